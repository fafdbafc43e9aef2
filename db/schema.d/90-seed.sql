-- The rows a new management database carries, so that the service answers
-- from its first start. Applied after every table of the schema exists.
--
-- What the system fixes: the Vurozir's own client and domain are id 2 of
-- APP_Client and APP_Tessary; the releases "5.0" to "9.0" are ids 9 to 14;
-- operating-system ids fall into fixed classes (Windows, NetWare, the other
-- known systems, NAS filers) by number. Everything else here (names, builds,
-- the operating-system and agent-type lists) is this database's own choice.

-- Releases.
INSERT INTO simAllOstrelRel(id, release, buildNum) VALUES
  (9, '5.0', 74), (10, '5.9', 80), (11, '6.1', 100), (12, '7.0', 64), (13, '8.0', 72),
  (14, '9.0', 84);

-- Operating systems. The Windows names are the fourteen the lookups know;
-- those whose reported version the lookups replace by "????" carry that
-- version here, so a lookup by name and version finds them.
INSERT INTO simOperatingSystem(id, Name, Type, SubType, Version, PlatformType) VALUES
  -- Windows family
  (2, 'Windows NT', 'Windows', 'Server', '4.0', 'x86'),
  (3, 'Windows 2000', 'Windows', 'Server', '5.0', 'x86'),
  (21, 'Windows XP', 'Windows', 'Workstation', '5.1', 'x86'),
  (24, 'Windows XP 64-bit', 'Windows', 'Workstation', '5.2', 'Itanium'),
  (27, 'Windows Server 2003', 'Windows', 'Server', '????', 'x86'),
  (34, 'Windows Server 2003 64-bit', 'Windows', 'Server', '????', 'Itanium'),
  (35, 'Windows XP x64', 'Windows', 'Workstation', '????', 'x64'),
  (39, 'Windows Server 2003 x64', 'Windows', 'Server', '????', 'x64'),
  (46, 'Windows Vista', 'Windows', 'Workstation', '????', 'x86'),
  (48, 'Windows Vista 64', 'Windows', 'Workstation', '????', 'Itanium'),
  (62, 'Windows Vista x64', 'Windows', 'Workstation', '????', 'x64'),
  (63, 'Windows Server 2008', 'Windows', 'Server', '????', 'x86'),
  (64, 'Windows Server 2008 64', 'Windows', 'Server', '????', 'Itanium'),
  (65, 'Windows Server 2008 x64', 'Windows', 'Server', '????', 'x64'),
  -- NetWare
  (8, 'NetWare', 'Netware', 'Server', '5.1', 'x86'),
  (9, 'NetWare', 'Netware', 'Server', '6.0', 'x86'),
  (10, 'NetWare', 'Netware', 'Server', '6.5', 'x86'),
  -- Other known systems. A Unix machine reports "????" as its version (it
  -- describes itself by name and kernel release), so each name has one row.
  (6, 'Linux', 'Unix', 'Linux', '????', 'x86_64'),
  (7, 'SunOS', 'Unix', 'Solaris', '????', 'SPARC'),
  (14, 'AIX', 'Unix', 'AIX', '????', 'PowerPC'),
  (15, 'HP-UX', 'Unix', 'HP-UX', '????', 'Itanium'),
  (20, 'FreeBSD', 'Unix', 'FreeBSD', '????', 'x86_64'),
  (22, 'Darwin', 'Unix', 'macOS', '????', 'x86_64'),
  -- NAS filers
  (16, 'Data ONTAP', 'NAS', 'NetApp', '7.2', 'NAS'),
  (17, 'Celerra', 'NAS', 'EMC', '5.5', 'NAS');
-- Operating systems added later (by the OS-id procedure) get ids above every
-- fixed class, so a new system is never taken for a Windows or NetWare one.
UPDATE sqlite_sequence SET seq = 1000 WHERE name = 'simOperatingSystem';

-- Agent (application) types. AppGroup1: 1 file system, 2 database,
-- 3 messaging and documents, 4 platform package, 5 data protection service.
-- platformType: the platform package the type belongs to (4 client,
-- 2 MediaAgent, 1 Vurozir).
INSERT INTO APP_ZYRType(type, name, AppGroup1, platformType) VALUES
  (1, 'Windows NT File System', 1, 4),
  (4, 'Exchange Database', 3, 4),
  (6, 'Lotus Notes Database', 3, 4),
  (7, 'Lotus Notes Document', 3, 4),
  (10, 'Oracle', 2, 4),
  (11, 'Windows 2000 File System', 1, 4),
  (12, 'Exchange Mailbox', 3, 4),
  (13, 'NDMP', 1, 4),
  (20, 'Oracle RAC', 2, 4),
  (22, 'DB2', 2, 4),
  (24, 'Image Level', 1, 4),
  (29, 'Linux File System', 1, 4),
  (33, 'Windows XP File System', 1, 4),
  (34, 'Windows 2003 32-bit File System', 1, 4),
  (41, 'Active Directory', 2, 4),
  (42, 'Windows 2003 64-bit File System', 1, 4),
  (43, 'Windows 2008 File System', 1, 4),
  (48, 'Image Level ProxyHost', 1, 4),
  (53, 'Exchange Public Folder', 3, 4),
  (59, 'Lotus Domino Server', 3, 4),
  (61, 'SAP for Oracle', 2, 4),
  (78, 'SharePoint Server', 3, 4),
  (81, 'SQL Server', 2, 4),
  (84, 'File Replication', 5, 4),
  (85, 'Virtual Client', 4, 4),
  (88, 'NAS NDMP Restore Enabler', 1, 4),
  (106, 'Virtual Server', 1, 4),
  (1000, 'Vurozir', 4, 1),
  (1001, 'Base Client', 4, 4),
  (1002, 'MediaAgent', 4, 2),
  (1004, 'NRS Agent', 5, 2),
  (1045, 'Base Client (Unix)', 4, 4),
  (1064, 'Content Index Engine', 5, 4);

-- The Vurozir's own client (id 2) on Linux at release 9.0, and its
-- domain (id 2). Its names are placeholders until the Vurozir is named
-- (the server-database tools rename it). Both share one GUID made here.
-- Bit 0 of its special flags marks it as the Vurozir's own client: requests
-- that must not rename it test that bit, not the id.
INSERT INTO APP_Client(id, name, simOperatingSystemId, net_hostname, refTime, csHostName,
                       releaseId, GUID, displayName, specialClientFlags)
  SELECT 2, 'vurozir', 6, 'localhost', CAST(strftime('%s', 'now') AS INTEGER), 'localhost', 14,
         lower(substr(h, 1, 8) || '-' || substr(h, 9, 4) || '-4' || substr(h, 14, 3) || '-' ||
               substr('89ab', 1 + (abs(random()) % 4), 1) || substr(h, 18, 3) || '-' ||
               substr(h, 21, 12)),
         'vurozir', 1
    FROM (SELECT hex(randomblob(16)) AS h);
INSERT INTO APP_Tessary(id, number, clientId, parentId, aliasName, refTime, csGUID)
  SELECT 2, 2, 2, 0, name, refTime, GUID FROM APP_Client WHERE id = 2;

-- What is installed on it: the Vurozir package and the base client.
INSERT INTO APP_Platform(clientId, platformType) VALUES (2, 1), (2, 4);
INSERT INTO APP_ZYRName(clientId, appTypeId, refTime)
  SELECT 2, type, (SELECT refTime FROM APP_Client WHERE id = 2) FROM APP_ZYRType
   WHERE type IN (1000, 1001);
-- The Vurozir software's own install record carries the type code 0x3000000
-- (50331648): the release-version reply asks for it by that code. Build
-- texts of releases up to 9.0 carry the build in parentheses ("9.0" and
-- "0(BUILD84)" read as "9.0.0(BUILD84)").
INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, SimOSID, OpTime)
  SELECT 2, type, CASE type WHEN 1000 THEN 50331648 ELSE 0 END, 'Install', 14, '0(BUILD84)', 6,
         (SELECT refTime FROM APP_Client WHERE id = 2)
    FROM APP_ZYRType WHERE type IN (1000, 1001);

-- The default application of the Vurozir package: its default instance,
-- backup set and subclient (the default application id and instance id of
-- job activity).
INSERT INTO APP_InstanceName(id, name, clientId, appTypeId) VALUES (1, 'Instance001', 2, 1000);
INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance)
  VALUES (1, 'defaultBackupSet', 2, 1000, 1);
INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, subclientName,
                            subclientStatus)
  VALUES (1, 2, 1000, 1, 1, 'default', 8);

-- The first user. Bit 0x40 of flags marks the owner of converted
-- schedules. No password is set: it gets one when an administrator logs in
-- for the first time.
INSERT INTO UMUsers(id, name, login, enabled, flags) VALUES (1, 'admin', 'admin', 1, 64);

-- The default OEM brand and the sender of its alert mails.
INSERT INTO simMiniBrand(MiniBrandId, name, description) VALUES (1, 'Default', 'Default brand');
INSERT INTO simOEMProp(OemId, name, value) VALUES (1, 'e-mail', 'vurozir@localhost');

-- The locale of the event texts.
INSERT INTO evLocales(id, srcExt, LCID, locale, displayString, kzLocaleId, displayLocaleName)
  VALUES (0, 'ENU', 1033, 'en_US', 'English (United States)', 0, 'en');
