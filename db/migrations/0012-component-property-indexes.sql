-- Step 12: the component indexes of the client, backup-set and subclient
-- properties carry modified as their third column. A lookup of one
-- component's current property (componentNameId, attrName, modified = 0)
-- was planned on the (attrName, modified) index, a tie of two matched
-- columns, and walked that property's current rows of every component: each
-- removed client's "PlatformDeleted 4" mark slowed every later install. With
-- three matched columns the component's index wins. Indexes only: no row
-- changes.
DROP INDEX APP_ClientProp_component;
CREATE INDEX APP_ClientProp_component ON APP_ClientProp(componentNameId, attrName, modified);
DROP INDEX APP_BackupSetProp_component;
CREATE INDEX APP_BackupSetProp_component ON APP_BackupSetProp(componentNameId, attrName, modified);
DROP INDEX APP_SubClientProp_component;
CREATE INDEX APP_SubClientProp_component ON APP_SubClientProp(componentNameId, attrName, modified);
