-- Step 11: the table where the procedure AppCreateCLRFunctions keeps the
-- library path it was asked to create the CLR functions from and the result
-- it answers. New, so no row of an older database is touched.
CREATE TABLE CLRFunctionLibrary (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  path TEXT NOT NULL DEFAULT '',
  retVal INTEGER NOT NULL DEFAULT 0
);
