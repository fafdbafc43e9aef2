-- Step 9: every live MediaAgent gets its media-agent record (MMHost row).
-- Earlier builds never made one, so the index-cache requests failed for
-- every MediaAgent they installed. A client that is deleted, or whose
-- MediaAgent platform a removal marked deleted, gets none: the row is what
-- lists a client as a MediaAgent.
INSERT INTO MMHost (ClientId)
SELECT p.clientId FROM APP_Platform p JOIN APP_Client c ON c.id = p.clientId
WHERE p.platformType = 2 AND (c.status & 4) = 0
  AND NOT EXISTS (SELECT 1 FROM APP_ClientProp cp WHERE cp.componentNameId = p.clientId
                  AND cp.attrName = 'PlatformDeleted 2' AND cp.modified = 0 AND cp.attrVal = '1')
  AND NOT EXISTS (SELECT 1 FROM MMHost m WHERE m.ClientId = p.clientId);
