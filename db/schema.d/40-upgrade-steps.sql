-- Tables of the Vurozir database's own upgrade steps.

-- The library the database's CLR functions were last asked to be created
-- from (procedure AppCreateCLRFunctions), in its one row (id 1), and the
-- result that procedure answers (0: created). SQLite loads no CLR functions:
-- the row keeps the request for whoever checks an upgrade, and retVal stands
-- for the outcome of the load, so a failed load can be set up and seen.
CREATE TABLE CLRFunctionLibrary (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  path TEXT NOT NULL DEFAULT '',
  retVal INTEGER NOT NULL DEFAULT 0
);
