-- The schema of the management database (SQLite), applied to a new database
-- file. Raise the version below with every change: a database made from
-- another version is refused (there are no migrations yet).
-- kz-schema-version: 1
--
-- Conventions: an identity column is "id INTEGER PRIMARY KEY" (SQLite's row
-- id, so an insert can hand the new id back); text columns that the system
-- compares by name are COLLATE NOCASE; every column a row class declares has
-- a default, so batches may insert partial rows. The bodies of the stored
-- procedures are not here: they come from their declarations (rows/**/*.kzdb).

-- One row per client machine of the domain; the Vurozir's own client is id 2.
CREATE TABLE APP_Client (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  simOperatingSystemId INTEGER NOT NULL DEFAULT 0,
  net_hostname TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  client_password TEXT NOT NULL DEFAULT '',
  refTime INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  offlineEntity INTEGER NOT NULL DEFAULT 0,
  offlineTimeStamp INTEGER NOT NULL DEFAULT 0,
  csHostName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  clientDescription TEXT,
  jobResultDir TEXT NOT NULL DEFAULT '',
  clientSkewTime INTEGER NOT NULL DEFAULT 0,
  kzdPort INTEGER NOT NULL DEFAULT 0,
  evmgrcPort INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0,
  releaseId INTEGER NOT NULL DEFAULT 0,
  spaceCheckFlags INTEGER NOT NULL DEFAULT 0,
  ccpId INTEGER NOT NULL DEFAULT 0,
  ccpTime INTEGER NOT NULL DEFAULT 0,
  origCCId INTEGER NOT NULL DEFAULT 0,
  GUID TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  specialClientFlags INTEGER NOT NULL DEFAULT 0,
  displayName TEXT NOT NULL DEFAULT '' COLLATE NOCASE
);
CREATE INDEX APP_Client_name ON APP_Client(name);

-- Virtual clients (cluster nodes) and the physical clients they run on.
CREATE TABLE APP_VMToPMMap (
  VMClientId INTEGER NOT NULL DEFAULT 0,
  PMClientId INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (VMClientId, PMClientId)
);
CREATE INDEX APP_VMToPMMap_PM ON APP_VMToPMMap(PMClientId);
