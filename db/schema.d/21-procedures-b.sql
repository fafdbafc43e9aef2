-- Tables that only the bodies of stored procedures read and write: file
-- replication, the groups that hold agents on their clients, and the alert
-- templates made from the event messages. Conventions as in db/schema.sql.

-- File-replication sets: the data of one source subclient replicated to a
-- destination client. srcClientId and destClientId -> APP_Client.id,
-- backupSetId -> APP_BackupSetName.id, subClientId -> APP_Application.id.
-- maxConsistPts is the most recovery points the set keeps; a set with
-- isDeleted non-zero no longer counts.
CREATE TABLE FRRepSet (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  srcClientId INTEGER NOT NULL DEFAULT 0,
  backupSetId INTEGER NOT NULL DEFAULT 0,
  subClientId INTEGER NOT NULL DEFAULT 0,
  destClientId INTEGER NOT NULL DEFAULT 0,
  maxConsistPts INTEGER NOT NULL DEFAULT 0,
  flags INTEGER NOT NULL DEFAULT 0,
  isDeleted INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX FRRepSet_dest ON FRRepSet(destClientId);
CREATE INDEX FRRepSet_src ON FRRepSet(srcClientId);

-- Replication pairs of a set: one source path copied to one destination
-- path. repSetId -> FRRepSet.id. A pair is active while isDeleted is 0 and
-- its set is not deleted; currentState is the replication's own state.
CREATE TABLE FRRepPair (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  repSetId INTEGER NOT NULL DEFAULT 0,
  srcClientId INTEGER NOT NULL DEFAULT 0,
  destClientId INTEGER NOT NULL DEFAULT 0,
  srcPath TEXT NOT NULL DEFAULT '',
  destPath TEXT NOT NULL DEFAULT '',
  currentState INTEGER NOT NULL DEFAULT 0,
  isDeleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX FRRepPair_src ON FRRepPair(srcClientId);
CREATE INDEX FRRepPair_dest ON FRRepPair(destClientId);
CREATE INDEX FRRepPair_set ON FRRepPair(repSetId);

-- Agents that the members of a client group must keep: while a row names a
-- group the client belongs to, the operation (13: uninstall) of the agent
-- type (0: every type) is refused on it. clientGroupId -> APP_ClientGroup.id.
CREATE TABLE simUnInstallBlock (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  clientGroupId INTEGER NOT NULL DEFAULT 0,
  appTypeId INTEGER NOT NULL DEFAULT 0,
  operation INTEGER NOT NULL DEFAULT 13
);
CREATE INDEX simUnInstallBlock_group ON simUnInstallBlock(clientGroupId);

-- The alert templates: one per event message and locale, refreshed from
-- EvLocaleMsgs by br_ntPopulateAlertTemplate.
CREATE TABLE NTAlertTemplate (
  LocaleID INTEGER NOT NULL DEFAULT 0,
  MessageID INTEGER NOT NULL DEFAULT 0,
  SubsystemID INTEGER NOT NULL DEFAULT 0,
  SubsystemName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  ArgCount INTEGER NOT NULL DEFAULT 0,
  templateText TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (LocaleID, MessageID)
);
