-- Tables that only the sibling libraries (siblings/) read and write.

-- The jobs running now, one row each (a job's row goes when it ends).
-- PeerInstallLib's running-jobs check reads it. clientId and mediaAgentId ->
-- APP_Client.id, appType -> APP_ZYRType.type; opType is the job-manager
-- activity type of the job.
CREATE TABLE JMRunningJob (
  jobId INTEGER PRIMARY KEY AUTOINCREMENT,
  clientId INTEGER NOT NULL DEFAULT 0,
  appType INTEGER NOT NULL DEFAULT 0,
  mediaAgentId INTEGER NOT NULL DEFAULT 0,
  opType INTEGER NOT NULL DEFAULT 0,
  startTime INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX JMRunningJob_client ON JMRunningJob(clientId, appType);

-- NDMP hosts registered for a client, kept by MediaClientLib; a client's
-- rows go when it is removed. ClientId -> APP_Client.id.
CREATE TABLE MMNDMPHostInfo (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ClientId INTEGER NOT NULL DEFAULT 0,
  HostName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  UserName TEXT NOT NULL DEFAULT '',
  Flags INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX MMNDMPHostInfo_client ON MMNDMPHostInfo(ClientId);
