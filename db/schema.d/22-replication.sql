-- Tables of the replication manager (platform/records/replication_mgr.h):
-- the snapshot engines registered with it and the recovery points of
-- replicated clients. Conventions as in db/schema.sql.

-- Snapshot engines by name ("EMC SnapView", "Microsoft Shadow Copy", ...).
-- engineType, flags (four yes/no bits, bit 0 the first), number1, number2
-- and info1 to info7 hold the fields of the registration in the order the
-- registering client sends them.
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

-- Recovery points of a client's replicated data. clientId -> APP_Client.id,
-- appType -> APP_ZYRType.type, repSetId -> FRRepSet.id. A point with
-- isDeleted non-zero no longer counts.
CREATE TABLE SNRRecoveryPoint (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  clientId INTEGER NOT NULL DEFAULT 0,
  appType INTEGER NOT NULL DEFAULT 0,
  repSetId INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0,
  isDeleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX SNRRecoveryPoint_client ON SNRRecoveryPoint(clientId, appType);
CREATE INDEX SNRRecoveryPoint_set ON SNRRecoveryPoint(repSetId);
