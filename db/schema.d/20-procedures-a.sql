-- Tables that only the bodies of stored procedures and cursors read (the
-- installed-agent, version and removal-check procedures).
--
-- Where those bodies find what they need in the rest of the schema:
-- - An agent (application type) counts as installed on a client while
--   LicUsage holds an 'Install' record of it for the client whose LicType is
--   none of 71, 10 and 26: the rule of the cursor simGetAllInstalledApps,
--   shared by simGetAgentsInstalled, simGetIsNASInstalled and
--   simGetVersionInfo. The newest record (highest id) carries the release
--   (ReleaseId), the build (Build), the type code (LicType) and the time of
--   the installation (OpTime).
-- - A client's processor type is its current client property
--   "Processor Type" (APP_ClientProp, modified = 0), a decimal number.

-- Agent types that are configured on a client without installing a package
-- there (the types of KZSimDb::isDummyAppTypeWithoutPackage): an agent of
-- such a type alone makes a dummy client.
CREATE TABLE simAppTypeWithoutPackage (
  appTypeId INTEGER PRIMARY KEY
);
INSERT INTO simAppTypeWithoutPackage(appTypeId) VALUES
  (601), (604), (1016), (1020), (1076), (1077), (1081), (1089), (1092), (1100), (1101),
  (1103), (1113);
