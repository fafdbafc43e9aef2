// The schema and the seed rows of a new management database, seen from a
// bare SQLite connection beside the library.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/db/db_errors.h"
#include "rows/Db/Tbl/APP_Client.h"
#include "rows/KZDBRowBase.h"
#include "support/test_db.h"

namespace {

using kzdb::kOk;

TEST(ManagementSchema, NewDatabasePassesIntegrityCheckAndHoldsTheSeedRows) {
  kztest::TestDb db;
  EXPECT_EQ(db.QueryText("PRAGMA integrity_check"), "ok");

  // The Vurozir's own client and domain, id 2 each, sharing one GUID.
  EXPECT_EQ(db.QueryInt("SELECT releaseId FROM APP_Client WHERE id = 2"), 14);
  EXPECT_EQ(db.QueryText("SELECT o.Type FROM APP_Client c JOIN simOperatingSystem o"
                         " ON o.id = c.simOperatingSystemId WHERE c.id = 2"),
            "Unix");
  EXPECT_EQ(db.QueryInt("SELECT clientId FROM APP_Tessary WHERE id = 2"), 2);
  std::string guid = db.QueryText("SELECT GUID FROM APP_Client WHERE id = 2");
  EXPECT_EQ(guid.size(), 36u);
  EXPECT_EQ(guid[14], '4');
  EXPECT_EQ(db.QueryText("SELECT csGUID FROM APP_Tessary WHERE id = 2"), guid);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_Platform WHERE clientId = 2"), 2);

  // The releases the install manager names by id.
  const struct {
    int id;
    const char* release;
  } releases[] = {{9, "5.0"}, {10, "5.9"}, {11, "6.1"}, {12, "7.0"}, {13, "8.0"}, {14, "9.0"}};
  for (const auto& r : releases) {
    EXPECT_EQ(
        db.QueryText("SELECT release FROM simAllOstrelRel WHERE id = " + std::to_string(r.id)),
        r.release);
  }

  // The platform packages are known agent types, and the Vurozir package has
  // its default application (the default application and instance ids).
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_ZYRType WHERE type IN (1000, 1001, 1002, 1004)"),
            4);
  EXPECT_EQ(db.QueryInt("SELECT instance FROM APP_Application WHERE appTypeId = 1000"), 1);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_InstanceName WHERE id = 1"), 1);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM evLocales WHERE kzLocaleId = 0"), 1);
}

// The install manager sorts operating-system ids into classes by number; the
// seed rows must agree with their type texts, and a system added later must
// not land inside a class.
TEST(ManagementSchema, OperatingSystemIdsAgreeWithTheirFamilies) {
  kztest::TestDb db;
  const std::set<int> windows = {2,  3,  21, 24, 27, 34,  35,  39,  46,  48,  62,  63, 64,
                                 65, 66, 67, 93, 94, 200, 208, 209, 210, 211, 212, 213};
  const std::set<int> netware = {8, 9, 10, 11, 12, 13, 31, 32, 37, 41, 99};
  for (int id = 1; id <= 213; ++id) {
    std::string type =
        db.QueryText("SELECT Type FROM simOperatingSystem WHERE id = " + std::to_string(id));
    if (type.empty()) continue;
    EXPECT_EQ(type == "Windows", windows.count(id) == 1) << id;
    EXPECT_EQ(type == "Netware", netware.count(id) == 1) << id;
  }
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM simOperatingSystem WHERE Type = 'Windows'"), 14);
  EXPECT_EQ(db.Exec("INSERT INTO simOperatingSystem(Name, Type) VALUES('Plan 9', 'Unix')"), "");
  EXPECT_GT(db.QueryInt("SELECT id FROM simOperatingSystem WHERE Name = 'plan 9'"), 213);
}

// Every declared identity column is AUTOINCREMENT: an id given out once is
// never given out again, even after the row with the highest id is deleted.
TEST(ManagementSchema, IdentitiesAreNeverReused) {
  kztest::TestDb db;
  for (const KZDBObjectDesc* const* p = kzdb_catalog_list(); *p != nullptr; ++p) {
    const KZDBObjectDesc& d = **p;
    if (d.kind != 1 || d.identity[0] == '\0') continue;
    EXPECT_EQ(db.QueryInt(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"
                                      " AND name = '") +
                          d.dbName + "' COLLATE NOCASE AND sql LIKE '%AUTOINCREMENT%'"),
              1)
        << d.source;
  }
  int first = 0;
  {
    APP_Client c(nullptr);
    kzstrcpy(c.getDataPtr()->name, "gone", sizeof(c.getDataPtr()->name));
    ASSERT_EQ(c.rowInsert(false), kOk);
    first = c.getDataPtr()->id;
    ASSERT_EQ(c.setWhere("id = %d", first), kOk);
    ASSERT_EQ(c.rowDelete(), kOk);
  }
  APP_Client c(nullptr);
  kzstrcpy(c.getDataPtr()->name, "next", sizeof(c.getDataPtr()->name));
  ASSERT_EQ(c.rowInsert(false), kOk);
  EXPECT_GT(c.getDataPtr()->id, first);
}

// Comparisons the system's own where texts make: text stays text, names
// ignore case.
TEST(ManagementSchema, ColumnsCompareAsTheSystemAsks) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec("INSERT INTO SchedAdminTask(id, type) VALUES(5, 5784), (6, 5784);"
                    "INSERT INTO schedAdminParam(adminTaskId, type, data)"
                    " VALUES(5, 4309, '7'), (6, 4309, '07')"),
            "");
  EXPECT_EQ(db.QueryText("SELECT group_concat(id) FROM SchedAdminTask WHERE type = 5784 and id in"
                         " ( select adminTaskId from schedAdminParam where type = 4309 and data ="
                         " CAST(7 AS varchar(20)))"),
            "5");
  EXPECT_EQ(db.QueryInt("SELECT id FROM APP_Client WHERE name = 'VUROZIR'"), 2);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_ZYRType WHERE name = 'mediaagent'"), 1);
}

// The tables that only cursor and procedure batches and the record classes
// read, with the columns those texts name.
TEST(ManagementSchema, TablesWithoutRowClassesHaveTheColumnsTheBatchesName) {
  kztest::TestDb db;
  const char* const reads[] = {
      "SELECT componentNameId, attrName, attrType, attrVal, created, modified, ccpId"
      " FROM APP_SubClientProp",
      "SELECT componentnameid, attrName, attrVal, modified FROM APP_BackupSetProp",
      "SELECT componentNameId, attrName, attrVal, modified FROM APP_InstanceProp",
      "SELECT id, name, defaultCopy FROM ArchGroup",
      "SELECT Id, archgroupId, name FROM ArchGroupCopy",
      "SELECT CopyId, DrivePoolId FROM MMDataPath",
      "SELECT DrivePoolId, ClientId, DrivePoolType FROM MMDrivePool",
      "SELECT id, CId, AppType, ReleaseId, Build, OpType, InstallFlag, SimOSID, LicType, OpTime"
      " FROM LicUsage",
      "SELECT type, name, AppGroup1 FROM APP_ZYRType",
      "SELECT id, name, clientId, appTypeId FROM APP_InstanceName",
      "SELECT id, name, clientId, appTypeId, instance FROM APP_BackupSetName",
      "SELECT MiniBrandId, name FROM simMiniBrand",
      "SELECT id, name FROM schedule",
      "SELECT adminTaskId, type, data FROM schedAdminParam",
      "SELECT ClientId FROM MMScmInfo",
      "SELECT id, tessaryId, name FROM APP_ClientGroup",
      "SELECT clientGroupId, clientId FROM APP_ClientGroupAssoc",
      "SELECT name, value FROM globalParams",
      "SELECT id, srcExt, LCID, locale, displayString, kzLocaleId, displayLocaleName FROM "
      "evLocales",
      "SELECT SubsystemID, SubsystemName, LocaleID, MessageID, MessageNum, Message, ArgCount,"
      " hasKBArticle FROM EvLocaleMsgs",
      "SELECT LocaleID, MessageID, ArgPos, ArgIndex, FmtSpecifier, DataType, HexFlag, FullFmtSpec,"
      " FullFmtSpecLen FROM EvLocaleMsgArgInfo",
  };
  for (const char* sql : reads) EXPECT_EQ(db.Exec(std::string("EXPLAIN ") + sql), "") << sql;
}

}  // namespace
