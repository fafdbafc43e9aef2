-- Step 6: the table of NDMP hosts registered for a client (MMNDMPHostInfo),
-- which MediaClientLib empties of a client's rows when the client's NDMP
-- agent is removed. A new table: no existing row changes.
CREATE TABLE MMNDMPHostInfo (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ClientId INTEGER NOT NULL DEFAULT 0,
  HostName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  UserName TEXT NOT NULL DEFAULT '',
  Flags INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX MMNDMPHostInfo_client ON MMNDMPHostInfo(ClientId);
