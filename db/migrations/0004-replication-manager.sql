-- Step 4: the replication manager's own tables, SNRSnapEngine (the snapshot
-- engines registered with it) and SNRRecoveryPoint (the recovery points of
-- replicated clients), which agent removal asks about and client removal
-- cleans up. New tables only: no existing row is touched.

CREATE TABLE SNRSnapEngine (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  engineType INTEGER NOT NULL DEFAULT 0,
  flags INTEGER NOT NULL DEFAULT 0,
  number1 INTEGER NOT NULL DEFAULT 0,
  number2 INTEGER NOT NULL DEFAULT 0,
  info1 TEXT NOT NULL DEFAULT '',
  info2 TEXT NOT NULL DEFAULT '',
  info3 TEXT NOT NULL DEFAULT '',
  info4 TEXT NOT NULL DEFAULT '',
  info5 TEXT NOT NULL DEFAULT '',
  info6 TEXT NOT NULL DEFAULT '',
  info7 TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX SNRSnapEngine_name ON SNRSnapEngine(name);
CREATE TABLE SNRRecoveryPoint (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  clientId INTEGER NOT NULL DEFAULT 0,
  appType INTEGER NOT NULL DEFAULT 0,
  repSetId INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0,
  isDeleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX SNRRecoveryPoint_client ON SNRRecoveryPoint(clientId, appType);
