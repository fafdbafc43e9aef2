-- Step 10: install records stored without a build get their release's
-- build ("0(BUILD<n>)", as the Vurozir's own records carry it). Earlier
-- builds of the install flow stored none, and the lists of installed
-- clients take only records with a build, so no client they installed was
-- listed. A record of a release this database does not know keeps its
-- empty build.
UPDATE LicUsage
   SET Build = (SELECT '0(BUILD' || r.buildNum || ')' FROM simAllOstrelRel r
                 WHERE r.id = LicUsage.ReleaseId)
 WHERE Build = '' AND OpType = 'Install' COLLATE NOCASE
   AND EXISTS (SELECT 1 FROM simAllOstrelRel r WHERE r.id = LicUsage.ReleaseId);
