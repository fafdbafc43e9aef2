-- The schema of the management database (SQLite), applied to a new database
-- file. Every change to it (here or in db/schema.d/) raises the version below
-- and adds the step db/migrations/NNNN-*.sql, NNNN the new version, that
-- brings a database of the previous version to this one (see
-- db/migrations/README.md). Databases are upgraded when opened; one of a
-- newer version than this is refused, untouched. Procedure bodies are not
-- schema: a changed body needs no step.
-- kz-schema-version: 13
--
-- Conventions:
-- - An identity column is "id INTEGER PRIMARY KEY AUTOINCREMENT": SQLite's
--   row id, so an insert can hand the new id back, and never reused after a
--   delete (other rows, logs and peers keep ids of removed rows).
-- - Integer columns are INTEGER, text columns TEXT: a text compared as text
--   (schedAdminParam.data, attrVal) must stay text.
-- - Name, type and attribute columns are COLLATE NOCASE: the system compares
--   them without regard to case.
-- - Every column a row class declares as a number or a fixed text has a
--   default, so batches may insert partial rows; unbounded texts (format s/u)
--   may be NULL.
-- - Foreign keys are not declared: the connection does not enforce them (the
--   callers remove and re-create rows in orders the keys would refuse); the
--   comments name them.
-- - Seed rows are in db/schema.d/90-seed.sql; tables of other components
--   come in their own files of db/schema.d/.
-- The bodies of the stored procedures are not here: they come from their
-- declarations (rows/**/*.kzdb).

-- ---------------------------------------------------------------------------
-- Clients, domain and their properties

-- One row per client machine of the domain; the Vurozir's own client is id 2.
-- simOperatingSystemId -> simOperatingSystem.id, releaseId -> simAllOstrelRel.id.
CREATE TABLE APP_Client (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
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
CREATE INDEX APP_Client_net_hostname ON APP_Client(net_hostname);
CREATE INDEX APP_Client_GUID ON APP_Client(GUID);

-- Name/value properties of clients, instances, backup sets and subclients:
-- componentNameId is the id of the client (APP_Client), instance
-- (APP_InstanceName), backup set (APP_BackupSetName) or subclient
-- (APP_Application). The current row of a property has modified = 0; older
-- values stay as history rows with the time they were replaced.
CREATE TABLE APP_ClientProp (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  componentNameId INTEGER NOT NULL DEFAULT 0,
  attrName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  attrType INTEGER NOT NULL DEFAULT 0,
  attrVal TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  created INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  ccpId INTEGER NOT NULL DEFAULT 0
);
-- The component's index carries modified too: a lookup of a component's
-- current property (componentNameId, attrName, modified = 0) then matches
-- three of its columns against two of the name's index, so SQLite plans it
-- on the component without statistics. On the name's index it walks that
-- property's current rows of every component ever configured (the
-- "PlatformDeleted 4" mark of each removed client in every install). So for
-- the backup sets' and subclients' properties below.
CREATE INDEX APP_ClientProp_component ON APP_ClientProp(componentNameId, attrName, modified);
CREATE INDEX APP_ClientProp_attr ON APP_ClientProp(attrName, modified);

CREATE TABLE APP_InstanceProp (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  componentNameId INTEGER NOT NULL DEFAULT 0,
  attrName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  attrType INTEGER NOT NULL DEFAULT 0,
  attrVal TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  created INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  ccpId INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX APP_InstanceProp_component ON APP_InstanceProp(componentNameId, attrName);

CREATE TABLE APP_BackupSetProp (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  componentNameId INTEGER NOT NULL DEFAULT 0,
  attrName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  attrType INTEGER NOT NULL DEFAULT 0,
  attrVal TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  created INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  ccpId INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX APP_BackupSetProp_component ON APP_BackupSetProp(componentNameId, attrName, modified);
CREATE INDEX APP_BackupSetProp_attr ON APP_BackupSetProp(attrName, modified);

CREATE TABLE APP_SubClientProp (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  componentNameId INTEGER NOT NULL DEFAULT 0,
  attrName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  attrType INTEGER NOT NULL DEFAULT 0,
  attrVal TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  created INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  ccpId INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX APP_SubClientProp_component ON APP_SubClientProp(componentNameId, attrName, modified);
CREATE INDEX APP_SubClientProp_attr ON APP_SubClientProp(attrName, modified);

-- The managed domains (Tessary); the Vurozir's own domain is id 2.
-- clientId -> APP_Client.id, parentId -> APP_Tessary.id.
CREATE TABLE APP_Tessary (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  number INTEGER NOT NULL DEFAULT 0,
  clientId INTEGER NOT NULL DEFAULT 0,
  parentId INTEGER NOT NULL DEFAULT 0,
  aliasName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  flags INTEGER NOT NULL DEFAULT 0,
  refTime INTEGER NOT NULL DEFAULT 0,
  userName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  userPassword TEXT NOT NULL DEFAULT '',
  smtpServer TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  timeZone TEXT NOT NULL DEFAULT '',
  ipAddress TEXT NOT NULL DEFAULT '',
  modified INTEGER NOT NULL DEFAULT 0,
  ccOpMode INTEGER NOT NULL DEFAULT 0,
  drIpAddress TEXT NOT NULL DEFAULT '',
  encNumber TEXT NOT NULL DEFAULT '',
  csGUID TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  type INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX APP_Tessary_number ON APP_Tessary(number);
CREATE INDEX APP_Tessary_clientId ON APP_Tessary(clientId);

-- Which platform packages are installed on a client, and where: platform
-- type 1 the Vurozir, 2 the MediaAgent, 4 the base client.
CREATE TABLE APP_Platform (
  clientId INTEGER NOT NULL DEFAULT 0,
  platformType INTEGER NOT NULL DEFAULT 0,
  install_dir TEXT NOT NULL DEFAULT '',
  refTime INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (clientId, platformType)
);
CREATE INDEX APP_Platform_type ON APP_Platform(platformType);

-- Virtual clients (cluster nodes) and the physical clients they run on.
CREATE TABLE APP_VMToPMMap (
  VMClientId INTEGER NOT NULL DEFAULT 0,
  PMClientId INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (VMClientId, PMClientId)
);
CREATE INDEX APP_VMToPMMap_PM ON APP_VMToPMMap(PMClientId);

-- Client groups of a domain and the clients in each.
CREATE TABLE APP_ClientGroup (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tessaryId INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  description TEXT NOT NULL DEFAULT '',
  flags INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX APP_ClientGroup_name ON APP_ClientGroup(tessaryId, name);

CREATE TABLE APP_ClientGroupAssoc (
  clientGroupId INTEGER NOT NULL DEFAULT 0,
  clientId INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (clientGroupId, clientId)
);
CREATE INDEX APP_ClientGroupAssoc_client ON APP_ClientGroupAssoc(clientId);

-- Global parameters of the domain by name (patch directory, customer
-- database mode, ER site, ...).
CREATE TABLE globalParams (
  name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  value TEXT NOT NULL DEFAULT '',
  modified INTEGER NOT NULL DEFAULT 0
);

-- ---------------------------------------------------------------------------
-- Agents and the application tree of a client: agent type, instance, backup
-- set, subclient

-- The agent (application) types the system knows. type is the application
-- type number used everywhere else.
CREATE TABLE APP_ZYRType (
  type INTEGER PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  AppGroup1 INTEGER NOT NULL DEFAULT 0,
  platformType INTEGER NOT NULL DEFAULT 0,
  flags INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX APP_ZYRType_name ON APP_ZYRType(name);

-- One row per agent type installed on a client. clientId -> APP_Client.id,
-- appTypeId -> APP_ZYRType.type.
CREATE TABLE APP_ZYRName (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  clientId INTEGER NOT NULL DEFAULT 0,
  appTypeId INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0,
  refTime INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  ccpId INTEGER NOT NULL DEFAULT 0,
  ccpTime INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX APP_ZYRName_client ON APP_ZYRName(clientId, appTypeId);
CREATE INDEX APP_ZYRName_type ON APP_ZYRName(appTypeId);

-- Instances of an agent on a client.
CREATE TABLE APP_InstanceName (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  clientId INTEGER NOT NULL DEFAULT 0,
  appTypeId INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  GUID TEXT NOT NULL DEFAULT '' COLLATE NOCASE
);
CREATE INDEX APP_InstanceName_client ON APP_InstanceName(clientId, appTypeId, name);

-- Backup sets of an instance. instance -> APP_InstanceName.id.
CREATE TABLE APP_BackupSetName (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  clientId INTEGER NOT NULL DEFAULT 0,
  appTypeId INTEGER NOT NULL DEFAULT 0,
  instance INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  GUID TEXT NOT NULL DEFAULT '' COLLATE NOCASE
);
CREATE INDEX APP_BackupSetName_client ON APP_BackupSetName(clientId, appTypeId, instance, name);

-- One row per subclient (an application id). clientId -> APP_Client.id,
-- appTypeId -> APP_ZYRType.type, instance -> APP_InstanceName.id, backupSet
-- -> APP_BackupSetName.id, dataArchGrpID and logArchGrpID -> archGroup.id.
-- subclientStatus bits: 2 deleted, 4 not a real subclient (tested by the
-- association checks), 8 the default subclient.
CREATE TABLE APP_Application (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  clientId INTEGER NOT NULL DEFAULT 0,
  appTypeId INTEGER NOT NULL DEFAULT 0,
  instance INTEGER NOT NULL DEFAULT 0,
  backupSet INTEGER NOT NULL DEFAULT 0,
  appNumber INTEGER NOT NULL DEFAULT 0,
  dataArchGrpID INTEGER NOT NULL DEFAULT 0,
  logArchGrpID INTEGER NOT NULL DEFAULT 0,
  refTime INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  subclientName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  subclientStatus INTEGER NOT NULL DEFAULT 0,
  ccpId INTEGER NOT NULL DEFAULT 0,
  ccpTime INTEGER NOT NULL DEFAULT 0,
  origCCId INTEGER NOT NULL DEFAULT 0,
  GUID TEXT NOT NULL DEFAULT '' COLLATE NOCASE
);
CREATE INDEX APP_Application_client ON APP_Application(clientId, appTypeId);
CREATE INDEX APP_Application_type ON APP_Application(appTypeId);
CREATE INDEX APP_Application_backupSet ON APP_Application(backupSet);

-- One record per package operation on a client (install, upgrade, uninstall):
-- CId -> APP_Client.id, AppType -> APP_ZYRType.type, ReleaseId ->
-- simAllOstrelRel.id, SimOSID -> simOperatingSystem.id. OpTime is the time
-- of the operation in seconds.
CREATE TABLE LicUsage (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  CId INTEGER NOT NULL DEFAULT 0,
  AppType INTEGER NOT NULL DEFAULT 0,
  LicType INTEGER NOT NULL DEFAULT 0,
  OpType TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  ReleaseId INTEGER NOT NULL DEFAULT 0,
  Build TEXT NOT NULL DEFAULT '',
  InstallFlag INTEGER NOT NULL DEFAULT 0,
  SimOSID INTEGER NOT NULL DEFAULT 0,
  OpTime INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX LicUsage_client ON LicUsage(CId, AppType);
-- The installed-clients list's records in the list's order: walked client by
-- client, it needs no sort of the whole list (see
-- rows/Db/Cursor/SimGetInstalledClientsInfo.kzdb). Partial, so that only the
-- list, whose WHERE has these terms, can use it.
CREATE INDEX LicUsage_listed ON LicUsage(CId, AppType, LicType, Build)
  WHERE LicType NOT IN (71, 10, 26) AND InstallFlag = 0 AND Build <> '';

-- Patch records of each agent on a client. clientId -> APP_Client.id,
-- ReleaseId -> simAllOstrelRel.id, AppTypeId -> APP_ZYRType.type.
CREATE TABLE PatchInfo (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  clientId INTEGER NOT NULL DEFAULT 0,
  ReleaseId INTEGER NOT NULL DEFAULT 0,
  AppTypeId INTEGER NOT NULL DEFAULT 0,
  BuildIdString TEXT NOT NULL DEFAULT '',
  HighestSP INTEGER NOT NULL DEFAULT 0,
  AdditionalPatches TEXT,
  MissingPatches TEXT,
  Node TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  IsActive INTEGER NOT NULL DEFAULT 0,
  SpMinorVersion INTEGER NOT NULL DEFAULT 0,
  StatusFlag INTEGER NOT NULL DEFAULT 0,
  BaselineDeltaSP TEXT,
  BaselineDeltaUpdate TEXT
);
CREATE INDEX PatchInfo_client ON PatchInfo(clientId, AppTypeId);

-- Clients that serve as software update agents. isDeleted: 0 active,
-- 2 uninstalled.
CREATE TABLE PatchUpdateAgentInfo (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  clientId INTEGER NOT NULL DEFAULT 0,
  isLocalDrive INTEGER NOT NULL DEFAULT 0,
  cachePath TEXT NOT NULL DEFAULT '',
  username TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  passwd TEXT NOT NULL DEFAULT '',
  isEnabled INTEGER NOT NULL DEFAULT 0,
  autoSyncWithCS INTEGER NOT NULL DEFAULT 0,
  inSyncWithCS INTEGER NOT NULL DEFAULT 0,
  isDeleted INTEGER NOT NULL DEFAULT 0,
  packageStatus INTEGER NOT NULL DEFAULT 0,
  SWSharePath TEXT NOT NULL DEFAULT ''
);
CREATE INDEX PatchUpdateAgentInfo_client ON PatchUpdateAgentInfo(clientId, isDeleted);

-- ---------------------------------------------------------------------------
-- Operating systems, releases, OEMs

-- The operating systems by id. Type "Windows", "Unix" or "Netware" tells
-- the families apart. Ids of new systems start above the fixed id ranges the
-- install manager classifies (see the seed file).
CREATE TABLE simOperatingSystem (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  Name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  Type TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  SubType TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  Version TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  PlatformType TEXT NOT NULL DEFAULT '' COLLATE NOCASE
);
CREATE INDEX simOperatingSystem_name ON simOperatingSystem(Name, Version);

-- The software releases by id, with their release text ("9.0") and build.
CREATE TABLE simAllOstrelRel (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  release TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  buildNum INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX simAllOstrelRel_release ON simAllOstrelRel(release);

-- OEM brands and their named settings. simOEMProp.OemId ->
-- simMiniBrand.MiniBrandId.
CREATE TABLE simMiniBrand (
  MiniBrandId INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  description TEXT NOT NULL DEFAULT '',
  flags INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE simOEMProp (
  OemId INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  value TEXT,
  PRIMARY KEY (OemId, name)
);

-- ---------------------------------------------------------------------------
-- Storage: policies, copies, data paths, drive pools, media agents, archive
-- files

-- Storage policies (archive groups); defaultCopy -> ArchGroupCopy.id.
CREATE TABLE ArchGroup (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  defaultCopy INTEGER NOT NULL DEFAULT 0,
  type INTEGER NOT NULL DEFAULT 0,
  flags INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ArchGroup_name ON ArchGroup(name);

-- Copies of a storage policy; archGroupId -> ArchGroup.id.
CREATE TABLE ArchGroupCopy (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  archGroupId INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  copy INTEGER NOT NULL DEFAULT 0,
  type INTEGER NOT NULL DEFAULT 0,
  flags INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ArchGroupCopy_group ON ArchGroupCopy(archGroupId);

-- Drive pools of a media agent (ClientId -> APP_Client.id).
CREATE TABLE MMDrivePool (
  DrivePoolId INTEGER PRIMARY KEY AUTOINCREMENT,
  ClientId INTEGER NOT NULL DEFAULT 0,
  DrivePoolType INTEGER NOT NULL DEFAULT 0,
  LibraryId INTEGER NOT NULL DEFAULT 0,
  DrivePoolName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  Flags INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX MMDrivePool_client ON MMDrivePool(ClientId);

-- The data paths of a policy copy: which drive pool a copy writes through.
-- CopyId -> ArchGroupCopy.id, DrivePoolId -> MMDrivePool.DrivePoolId.
CREATE TABLE MMDataPath (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  CopyId INTEGER NOT NULL DEFAULT 0,
  DrivePoolId INTEGER NOT NULL DEFAULT 0,
  HostClientId INTEGER NOT NULL DEFAULT 0,
  Flag INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX MMDataPath_copy ON MMDataPath(CopyId);
CREATE INDEX MMDataPath_pool ON MMDataPath(DrivePoolId);
CREATE INDEX MMDataPath_host ON MMDataPath(HostClientId);

-- One row per media agent, keyed by its client.
CREATE TABLE MMHost (
  ClientId INTEGER PRIMARY KEY,
  MmHostType INTEGER NOT NULL DEFAULT 0,
  MmHostSoftState INTEGER NOT NULL DEFAULT 0,
  MmHostEnabled INTEGER NOT NULL DEFAULT 0,
  OfflineReason INTEGER NOT NULL DEFAULT 0,
  OfflineTimeStamp INTEGER NOT NULL DEFAULT 0,
  PatchLevel INTEGER NOT NULL DEFAULT 0,
  IndexCacheUser TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  IndexCachePassword TEXT NOT NULL DEFAULT '',
  IndexCachePathName TEXT NOT NULL DEFAULT '',
  IsIndexShared INTEGER NOT NULL DEFAULT 0,
  Attribute INTEGER NOT NULL DEFAULT 0,
  ScanIntervalInSec INTEGER NOT NULL DEFAULT 0,
  Descript TEXT,
  MaxReservations INTEGER NOT NULL DEFAULT 0,
  RMStatus INTEGER NOT NULL DEFAULT 0,
  RMStatusUpdateTime INTEGER NOT NULL DEFAULT 0,
  RolesBitMask INTEGER NOT NULL DEFAULT 0
);

-- Snapshot-engine (SCM) information of a client's agents.
CREATE TABLE MMScmInfo (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ClientId INTEGER NOT NULL DEFAULT 0,
  AppTypeId INTEGER NOT NULL DEFAULT 0,
  EngineName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  Info TEXT NOT NULL DEFAULT '',
  modified INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX MMScmInfo_client ON MMScmInfo(ClientId);

-- Archive files; archGroupId -> ArchGroup.id.
CREATE TABLE archFile (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '',
  tessaryId INTEGER NOT NULL DEFAULT 0,
  archGroupId INTEGER NOT NULL DEFAULT 0,
  objName1 TEXT NOT NULL DEFAULT '',
  flags INTEGER NOT NULL DEFAULT 0,
  appId INTEGER NOT NULL DEFAULT 0,
  fileType INTEGER NOT NULL DEFAULT 0,
  cTime INTEGER NOT NULL DEFAULT 0,
  jobId INTEGER NOT NULL DEFAULT 0,
  backupLevel INTEGER NOT NULL DEFAULT 0,
  isValid INTEGER NOT NULL DEFAULT 0,
  cloudId INTEGER NOT NULL DEFAULT 0,
  contentIndexTime INTEGER NOT NULL DEFAULT 0,
  nPushedItems INTEGER NOT NULL DEFAULT 0
);

-- Named counters ("startMigAFile", ...).
CREATE TABLE QZCounter (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  next_h INTEGER NOT NULL DEFAULT 0,
  next_l INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX QZCounter_name ON QZCounter(name);

-- ---------------------------------------------------------------------------
-- Jobs, schedules and scheduled administrative tasks

-- Job activity: an action per client, media agent, application type and
-- operation type. No key: the populator writes and deletes by filters.
CREATE TABLE JMJobAction (
  clientId INTEGER NOT NULL DEFAULT 0,
  mediaAgentID INTEGER NOT NULL DEFAULT 0,
  appType INTEGER NOT NULL DEFAULT 0,
  opType INTEGER NOT NULL DEFAULT 0,
  action INTEGER NOT NULL DEFAULT 0,
  appId INTEGER NOT NULL DEFAULT 0,
  clientGroupId INTEGER NOT NULL DEFAULT 0,
  enableTimeZone INTEGER NOT NULL DEFAULT 0,
  enableTime INTEGER NOT NULL DEFAULT 0,
  UNCenableTime INTEGER NOT NULL DEFAULT 0,
  instanceID INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT ''
);
CREATE INDEX JMJobAction_client ON JMJobAction(clientId, appType, mediaAgentID);

CREATE TABLE schedule (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  type INTEGER NOT NULL DEFAULT 0,
  freqType INTEGER NOT NULL DEFAULT 0,
  startTime INTEGER NOT NULL DEFAULT 0,
  flags INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0
);

-- Scheduled administrative tasks (type 5784 per client, 5785 the Vurozir's
-- own); scheduleId -> schedule.id, userId -> UMUsers.id.
CREATE TABLE SchedAdminTask (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scheduleId INTEGER NOT NULL DEFAULT 0,
  userId INTEGER NOT NULL DEFAULT 0,
  sequenceNumber_h INTEGER NOT NULL DEFAULT 0,
  sequenceNumber_l INTEGER NOT NULL DEFAULT 0,
  type INTEGER NOT NULL DEFAULT 0,
  flags INTEGER NOT NULL DEFAULT 0,
  alertId INTEGER NOT NULL DEFAULT 0,
  jobDescription TEXT
);
CREATE INDEX SchedAdminTask_type ON SchedAdminTask(type);

-- Parameters of a scheduled task; data is text (a client id is compared as
-- its decimal text). adminTaskId -> SchedAdminTask.id.
CREATE TABLE schedAdminParam (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  adminTaskId INTEGER NOT NULL DEFAULT 0,
  type INTEGER NOT NULL DEFAULT 0,
  data TEXT NOT NULL DEFAULT ''
);
CREATE INDEX schedAdminParam_type ON schedAdminParam(type, data);
CREATE INDEX schedAdminParam_task ON schedAdminParam(adminTaskId);

-- ---------------------------------------------------------------------------
-- Users, directory providers and groups

-- umDSproviderId -> UMDSProviders.id.
CREATE TABLE UMUsers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  description TEXT,
  login TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  password TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  datePasswordSet INTEGER NOT NULL DEFAULT 0,
  dateExpires INTEGER NOT NULL DEFAULT 0,
  policy INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 0,
  flags INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  pVer INTEGER NOT NULL DEFAULT 0,
  Pager TEXT NOT NULL DEFAULT '',
  lastLogInTime INTEGER NOT NULL DEFAULT 0,
  credSetTime INTEGER NOT NULL DEFAULT 0,
  umDSproviderId INTEGER NOT NULL DEFAULT 0,
  userGuid TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  origUserGuid TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  origCCId INTEGER NOT NULL DEFAULT 0,
  salt TEXT NOT NULL DEFAULT '',
  companyId INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX UMUsers_login ON UMUsers(login);

CREATE TABLE UMDSProviders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  domainName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  hostName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  description TEXT NOT NULL DEFAULT '',
  login TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  password TEXT NOT NULL DEFAULT '',
  trustedHostUser TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  trustedHostPW TEXT NOT NULL DEFAULT '',
  flags INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 0,
  serviceType INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL DEFAULT 0,
  dnsRoot TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  dnsRootStatus INTEGER NOT NULL DEFAULT 0,
  useSecureLdap INTEGER NOT NULL DEFAULT 0,
  origCCId INTEGER NOT NULL DEFAULT 0,
  GUID TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  port INTEGER NOT NULL DEFAULT 0,
  resourceId INTEGER NOT NULL DEFAULT 0,
  checkTime INTEGER NOT NULL DEFAULT 0,
  ownerId INTEGER NOT NULL DEFAULT 0,
  ownerCompany INTEGER NOT NULL DEFAULT 0
);

-- Groups read from a directory provider (umdsProviderId -> UMDSProviders.id).
CREATE TABLE UMDSgroups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  umdsProviderId INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  description TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  lastCredSetTime INTEGER NOT NULL DEFAULT 0,
  oldId INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX UMDSgroups_provider ON UMDSgroups(umdsProviderId, name);

-- User groups of the domain; a group from a directory carries its provider.
CREATE TABLE UMGroups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  groupFlags INTEGER NOT NULL DEFAULT 0,
  allCapabilities INTEGER NOT NULL DEFAULT 0,
  allAssociations INTEGER NOT NULL DEFAULT 0,
  selfAssociation INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  description TEXT NOT NULL DEFAULT '',
  origCCId INTEGER NOT NULL DEFAULT 0,
  GUID TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  umdsProviderId INTEGER NOT NULL DEFAULT 0,
  email TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  lastCredSetTime INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX UMGroups_provider ON UMGroups(umdsProviderId, name);

-- ---------------------------------------------------------------------------
-- Localised event messages

-- The locales in which event texts exist; kzLocaleId is the LocaleID of the
-- message tables.
CREATE TABLE evLocales (
  id INTEGER PRIMARY KEY,
  srcExt TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  LCID INTEGER NOT NULL DEFAULT 0,
  locale TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  displayString TEXT NOT NULL DEFAULT '',
  kzLocaleId INTEGER NOT NULL DEFAULT 0,
  displayLocaleName TEXT NOT NULL DEFAULT '' COLLATE NOCASE
);

CREATE TABLE EvLocaleMsgs (
  SubsystemID INTEGER NOT NULL DEFAULT 0,
  SubsystemName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  LocaleID INTEGER NOT NULL DEFAULT 0,
  MessageID INTEGER NOT NULL DEFAULT 0,
  MessageNum INTEGER NOT NULL DEFAULT 0,
  Message TEXT NOT NULL DEFAULT '',
  ArgCount INTEGER NOT NULL DEFAULT 0,
  hasKBArticle INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (LocaleID, MessageID)
);

-- One row per argument marker of a message text; (LocaleID, MessageID) ->
-- EvLocaleMsgs.
CREATE TABLE EvLocaleMsgArgInfo (
  LocaleID INTEGER NOT NULL DEFAULT 0,
  MessageID INTEGER NOT NULL DEFAULT 0,
  ArgPos INTEGER NOT NULL DEFAULT 0,
  ArgIndex INTEGER NOT NULL DEFAULT 0,
  FmtSpecifier TEXT NOT NULL DEFAULT '',
  DataType INTEGER NOT NULL DEFAULT 0,
  HexFlag INTEGER NOT NULL DEFAULT 0,
  FullFmtSpec TEXT NOT NULL DEFAULT '',
  FullFmtSpecLen INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (LocaleID, MessageID, ArgPos)
);
