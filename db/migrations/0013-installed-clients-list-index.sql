-- Step 13: an index that gives the installed-clients list its order. The
-- list sorted every install record of every client in one go, which spilled
-- to temporary files at 100,000 clients; walked client by client over this
-- index it needs no sort. Partial (the list's own filter), so that no other
-- query's plan changes. Index only: no row changes.
CREATE INDEX LicUsage_listed ON LicUsage(CId, AppType, LicType, Build)
  WHERE LicType NOT IN (71, 10, 26) AND InstallFlag = 0 AND Build <> '';
