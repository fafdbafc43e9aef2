// The application ids of a newly installed agent on a real database: what
// each agent class gets, the create modes, the marks, the SharePoint set,
// the agent-type row, and that all of it is the caller's transaction's.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/kz_application_type.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

// Clients of the fixture: release 7.0 without an OS of interest, release
// 8.0 on an OS whose file-system subclients always use VSS.
constexpr unsigned long kOld = 10;
constexpr unsigned long kNew = 11;

// What one createNewAppID call answered.
struct Outcome {
  unsigned long code = 0;
  bool regular = false;
  bool tranLog = false;
  bool onDemand = false;
  bool flag1 = false;
  bool flag2 = false;
  bool tranLogStored = false;  // the transaction-log object names a row
};

class AppIdsTest : public ::testing::Test {
 protected:
  AppIdsTest() {
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, releaseId, simOperatingSystemId) VALUES "
                       "(10, 'old', 12, 0), (11, 'new', 13, 65)"),
              "");
  }

  Outcome Create(unsigned long appType, unsigned long clientId, unsigned int mode = 0,
                 const std::string& instance = "", const std::string& backupSet = "",
                 DBtran* tran = nullptr) {
    KZSimDb simDb;
    simDb.appIdCreateMode = mode;
    ApplicationId *regular = nullptr, *tranLog = nullptr, *onDemand = nullptr;
    Outcome out;
    out.code = simDb.createNewAppID(appType, 2, clientId, out.flag1, out.flag2, regular, tranLog,
                                    onDemand, tran, instance, backupSet);
    std::unique_ptr<ApplicationId> r(regular), t(tranLog), o(onDemand);
    out.regular = regular != nullptr;
    out.tranLog = tranLog != nullptr;
    out.onDemand = onDemand != nullptr;
    out.tranLogStored = tranLog != nullptr && tranLog->getApplicationId() == 0;
    return out;
  }

  // The client's application tree, one line per subclient in id order:
  // type|instance(status)|backup set(status)|subclient(status).
  // With a type other than 0, only that agent's subclients.
  std::string Tree(unsigned long clientId, unsigned long type = 0) {
    const std::string ofType = type == 0 ? "" : " AND a.appTypeId = " + std::to_string(type);
    return db_.QueryText(
        "SELECT group_concat(line, ' / ') FROM (SELECT a.appTypeId || '|' || i.name || '(' || "
        "i.status || ')|' || b.name || '(' || b.status || ')|' || a.subclientName || '(' || "
        "a.subclientStatus || ')' AS line FROM APP_Application a JOIN APP_InstanceName i ON i.id "
        "= a.instance JOIN APP_BackupSetName b ON b.id = a.backupSet WHERE a.clientId = " +
        std::to_string(clientId) + ofType + " ORDER BY a.id)");
  }

  // The current properties of the client's subclients, backup sets and
  // agents: name=value, sorted.
  std::string Props(unsigned long clientId) {
    const std::string c = std::to_string(clientId);
    return db_.QueryText(
        "SELECT group_concat(p, ', ') FROM (SELECT p FROM ("
        "SELECT attrName || '=' || attrVal AS p FROM APP_SubClientProp WHERE modified = 0 AND "
        "componentNameId IN (SELECT id FROM APP_Application WHERE clientId = " +
        c +
        ") "
        "UNION ALL SELECT attrName || '=' || attrVal FROM APP_BackupSetProp WHERE modified = 0 "
        "AND componentNameId IN (SELECT id FROM APP_BackupSetName WHERE clientId = " +
        c +
        ") "
        "UNION ALL SELECT attrName || '=' || attrVal FROM APP_ClientProp WHERE modified = 0 AND "
        "componentNameId = " +
        c + ") ORDER BY p)");
  }

  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }

  // Rows added and removed per table between two dumps: "T +a -r", sorted.
  static std::string Changes(const std::vector<std::string>& before,
                             const std::vector<std::string>& after) {
    const kztest::DumpDiff diff = kztest::DiffDumps(before, after);
    std::map<std::string, std::pair<int, int>> counts;
    for (const std::string& line : diff.added) ++counts[line.substr(0, line.find('|'))].first;
    for (const std::string& line : diff.removed) ++counts[line.substr(0, line.find('|'))].second;
    std::ostringstream out;
    for (const auto& c : counts) {
      out << (out.tellp() > 0 ? ", " : "") << c.first << " +" << c.second.first << " -"
          << c.second.second;
    }
    return out.str();
  }

  static std::string Log() { return kztest::ReadFile(EvDebug().getLogFilePath()); }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

// The regular application id of each agent class: where it sits, how it is
// marked, which flags it raises and which rows it writes.
TEST_F(AppIdsTest, RegularApplicationIdByClass) {
  const struct {
    unsigned long type;
    const char* instance;  // the instance name argument
    bool tranLog, flag1, flag2;
    const char* tree;
    const char* changes;
  } cases[] = {
      // The shared default instance; a Windows file system backs up its
      // system state and gets one stream.
      {1, "", false, false, false, "1|Instance001(0)|defaultBackupSet(0)|default(72)",
       "APP_Application +1 -0, APP_BackupSetName +1 -0, APP_SubClientProp +1 -0"},
      // Oracle: a dummy tree; both flags.
      {2, "", false, true, true, "2|defaultOracleInstance(16)|defaultBackupSet(16)|default(24)",
       "APP_Application +1 -0, APP_BackupSetName +1 -0, APP_InstanceName +1 -0"},
      // Lotus Notes with logs: the transaction-log object is built, not
      // created; its marker finds nothing to mark.
      {6, "notes1", true, false, false, "6|notes1(0)|defaultBackupSet(0)|default(8)",
       "APP_Application +1 -0, APP_BackupSetName +1 -0, APP_InstanceName +1 -0"},
      {45, "", false, false, false, "45|Instance001(0)|defaultArchiveSet(0)|default(8)",
       "APP_Application +1 -0, APP_BackupSetName +1 -0, APP_InstanceName +1 -0"},
      // Hidden subclient.
      {13, "", false, false, false, "13|Instance001(0)|defaultBackupSet(0)|default(40)",
       "APP_Application +1 -0, APP_BackupSetName +1 -0"},
      // Hidden backup set and subclient.
      {84, "", false, false, false, "84|Instance001(0)|defaultBackupSet(32)|default(40)",
       "APP_Application +1 -0, APP_BackupSetName +1 -0"},
      // A dummy tree in the shared default instance: the instance every
      // agent without one of its own shares is not marked.
      {85, "", false, false, false, "85|Instance001(0)|classicMigrationBackupSet(16)|default(24)",
       "APP_Application +1 -0, APP_BackupSetName +1 -0"},
      {93, "", false, false, false, "93|Instance001(0)|defaultContentBackupSet(0)|default(8)",
       "APP_Application +1 -0, APP_BackupSetName +1 -0"},
      {650, "", false, false, false, "650|Instance001(0)|defaultDummyBackupSet(0)|default(8)",
       "APP_Application +1 -0, APP_BackupSetName +1 -0, APP_InstanceName +1 -0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::vector<std::string> before = Dump();
    const Outcome out = Create(c.type, kOld, 0, c.instance);
    EXPECT_EQ(out.code, 0u);
    EXPECT_TRUE(out.regular);
    EXPECT_EQ(out.tranLog, c.tranLog);
    EXPECT_FALSE(out.tranLogStored);
    EXPECT_FALSE(out.onDemand);
    EXPECT_EQ(out.flag1, c.flag1);
    EXPECT_EQ(out.flag2, c.flag2);
    EXPECT_EQ(Changes(before, Dump()), c.changes);
    EXPECT_EQ(Tree(kOld, c.type), c.tree);
  }
  EXPECT_NE(Log().find("getSubclient() failed. Failed to get the subclient. Error ["),
            std::string::npos);
}

// Refusals and the types that get no application id here: nothing is
// written, and the types that return at once leave the out-parameters as
// the caller set them.
TEST_F(AppIdsTest, TypesWithoutARegularApplicationId) {
  ApplicationId sentinel(2, 1);
  const struct {
    unsigned long type;
    unsigned int mode;
    unsigned long clientId;
    const char* instance;
    unsigned long code;
    bool untouched;
  } cases[] = {
      {81, 0, kOld, "", 0, true},
      {106, 0, kOld, "", 0, true},
      {602, 0, kOld, "", 0, true},
      {127, 0, kOld, "", 0, true},
      {126, 0, kOld, "", 0, true},
      {0, 0, kOld, "", 0x14000021, false},
      {653, 0, kOld, "", 0x40001a0, false},
      // File-system type 4 has an on-demand set but no regular class.
      {4, 0, kOld, "", 0x40001a0, false},
      // The class check is the regular id's: mode 1 does not make one.
      {653, 1, kOld, "", 0, false},
      // A Lotus Notes agent needs its instance name.
      {6, 0, kOld, "", 0x40000cd, false},
      {1, 0, 99, "", 0x40000cd, false},
      // Without a regular id, the client lookup is what fails.
      {1, 1, 99, "", 0x40000c4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " mode " + std::to_string(c.mode));
    const std::vector<std::string> before = Dump();
    KZSimDb simDb;
    simDb.appIdCreateMode = c.mode;
    ApplicationId *regular = &sentinel, *tranLog = &sentinel, *onDemand = &sentinel;
    bool flag1 = false, flag2 = false;
    EXPECT_EQ(simDb.createNewAppID(c.type, 2, c.clientId, flag1, flag2, regular, tranLog, onDemand,
                                   nullptr, c.instance, ""),
              c.code);
    EXPECT_EQ(onDemand, &sentinel);
    if (c.untouched) {
      EXPECT_EQ(regular, &sentinel);
      EXPECT_EQ(tranLog, &sentinel);
    } else {
      if (regular != &sentinel) delete regular;  // a failed creation hands it back
      if (tranLog != &sentinel) delete tranLog;
    }
    EXPECT_EQ(Changes(before, Dump()), "");
  }
  const std::string log = Log();
  EXPECT_NE(log.find("Invalid appType [653] detected."), std::string::npos);
  EXPECT_NE(log.find("Failed to create regular appID for appType [6] on clientId [10]. Error : ["),
            std::string::npos);
  EXPECT_NE(log.find("client.lookup() failed with error Error Code [100]."), std::string::npos);
}

// A second registration finds every application id made by the first: no
// row changes, and the ids it found are not handed out.
TEST_F(AppIdsTest, SecondCallMakesNothingNew) {
  const struct {
    unsigned long type;
    unsigned int mode;
    const char* instance;
  } cases[] = {{1, 2, ""}, {2, 0, ""}, {6, 0, "notes1"}, {45, 0, ""}, {33, 1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const Outcome first = Create(c.type, kOld, c.mode, c.instance);
    ASSERT_EQ(first.code, 0u);
    const std::vector<std::string> before = Dump();
    const Outcome second = Create(c.type, kOld, c.mode, c.instance);
    EXPECT_EQ(second.code, 0u);
    EXPECT_FALSE(second.regular);
    EXPECT_FALSE(second.onDemand);
    EXPECT_EQ(second.tranLog, first.tranLog);
    EXPECT_EQ(Changes(before, Dump()), "");
  }
  EXPECT_NE(Log().find("Failed to create regular appID for appType [2] on clientId [10] since it "
                       "already exists."),
            std::string::npos);
  EXPECT_NE(Log().find("Failed to create OnDemand BackupSet appID for appType [1] on clientId "
                       "[10] since it already exists."),
            std::string::npos);
}

// The create modes: which ids each makes, and the on-demand set only for
// file-system agents other than 12.
TEST_F(AppIdsTest, CreateModes) {
  const struct {
    unsigned long type;
    unsigned int mode;
    bool regular, onDemand;
    const char* tree;  // of the agent's type, "" none
  } cases[] = {
      {1, 1, false, true, "1|Instance001(0)|defaultOnDemandBackupSet(0)|default(8)"},
      {11, 2, true, true,
       "11|Instance001(0)|defaultBackupSet(0)|default(72) / "
       "11|Instance001(0)|defaultOnDemandBackupSet(0)|default(8)"},
      {12, 1, false, false, ""},
      {12, 2, true, false, "12|Instance001(0)|defaultBackupSet(0)|default(8)"},
      {2, 1, false, false, ""},
      {33, 3, false, false, ""},
      {29, 1, false, true, "29|Instance001(0)|defaultOnDemandBackupSet(0)|default(8)"},
      {4, 1, false, false, ""},  // a database agent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " mode " + std::to_string(c.mode));
    const Outcome out = Create(c.type, kOld, c.mode);
    EXPECT_EQ(out.code, 0u);
    EXPECT_EQ(out.regular, c.regular);
    EXPECT_EQ(out.onDemand, c.onDemand);
    EXPECT_EQ(Tree(kOld, c.type), c.tree);
  }
  // The on-demand set is marked, its subclient gets the new-index cycle.
  EXPECT_EQ(db_.QueryText("SELECT group_concat(p.attrName || '=' || p.attrVal) FROM "
                          "APP_BackupSetProp p JOIN APP_BackupSetName b ON b.id = "
                          "p.componentNameId WHERE b.clientId = 10 AND b.appTypeId = 1 AND "
                          "p.modified = 0"),
            "OnDemand Backupset=1");
  EXPECT_EQ(db_.QueryText("SELECT group_concat(p.attrName || '=' || p.attrVal) FROM "
                          "APP_SubClientProp p JOIN APP_Application a ON a.id = p.componentNameId "
                          "WHERE a.clientId = 10 AND a.appTypeId = 1 AND p.modified = 0"),
            "New Index Cycle=" + std::to_string(KZ_DEF_NEW_IDX_CYCLE));
  EXPECT_NE(Log().find("This is not a FileSystem apptype. OnDemand BackupSet will be created only "
                       "for FileSystem(Unix and Windows) apptypes."),
            std::string::npos);
}

// SharePoint (78): from release 8.0 the default set is renamed "Documents",
// once; a named set keeps its name; in mode 1 on a VSS client there is no
// regular id to rename or mark.
TEST_F(AppIdsTest, SharePointBackupSetNames) {
  const struct {
    unsigned long clientId;
    unsigned int mode;
    const char* backupSet;
    const char* tree;
  } cases[] = {
      {kOld, 0, "", "78|Instance001(0)|defaultBackupSet(0)|default(8)"},
      {kNew, 0, "Databases", "78|Instance001(0)|Databases(0)|default(8)"},
      {kNew, 0, "",
       "78|Instance001(0)|Databases(0)|default(8) / "
       "78|Instance001(0)|Documents(0)|default(8)"},
      // Again: the renamed set is found, not made a second time.
      {kNew, 0, "",
       "78|Instance001(0)|Databases(0)|default(8) / "
       "78|Instance001(0)|Documents(0)|default(8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.clientId) + " [" + c.backupSet + "]");
    EXPECT_EQ(Create(78, c.clientId, c.mode, "", c.backupSet).code, 0u);
    EXPECT_EQ(Tree(c.clientId), c.tree);
  }
  EXPECT_NE(Log().find("set the default backupset name as Documents"), std::string::npos);

  const std::vector<std::string> before = Dump();
  const Outcome out = Create(78, kNew, 1);
  EXPECT_EQ(out.code, 0u);
  EXPECT_FALSE(out.regular);
  EXPECT_EQ(Changes(before, Dump()), "");
}

// A client on an OS whose file systems always use VSS: the regular id's
// subclient gets the property, also when the id existed already (and is
// then not handed out).
TEST_F(AppIdsTest, VSSAlwaysOnTheClientsOS) {
  ApplicationId existing(2, kNew, 33, KZ_DEFAULT_INSTANCE_ID, DefaultBackupSetName,
                         DefaultSubclientName);
  ASSERT_EQ(existing.createApplicationId(), 0);
  const Outcome found = Create(33, kNew);
  EXPECT_EQ(found.code, 0u);
  EXPECT_FALSE(found.regular);
  EXPECT_EQ(Props(kNew), "Use VSS Always=1");

  EXPECT_EQ(Create(7, kNew, 0, "notes").code, 0u);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_SubClientProp WHERE modified = 0 AND attrName "
                         "= 'Use VSS Always' AND attrVal = '1'"),
            2);
  EXPECT_EQ(Props(kOld), "");
  EXPECT_EQ(Create(33, kOld).code, 0u);
  EXPECT_EQ(Props(kOld), "Max Number Of Streams=1");
}

// Each marker sets its own bit of its own part; a part that cannot be read
// is logged and the marker still answers 1.
TEST_F(AppIdsTest, MarkersSetTheirPart) {
  const struct {
    const char* name;
    int (KZSimDb::*marker)(ApplicationId*&, DBtran*);
    const char* table;
    const char* where;  // the part of the application id
    int bit;
  } cases[] = {
      {"setDummyInstance", &KZSimDb::setDummyInstance, "APP_InstanceName",
       "id = (SELECT instance FROM APP_Application WHERE id = %)", 0x10},
      {"setDummyBackupset", &KZSimDb::setDummyBackupset, "APP_BackupSetName",
       "id = (SELECT backupSet FROM APP_Application WHERE id = %)", 0x10},
      {"setHiddenBackupset", &KZSimDb::setHiddenBackupset, "APP_BackupSetName",
       "id = (SELECT backupSet FROM APP_Application WHERE id = %)", 0x20},
      {"setDummySubClient", &KZSimDb::setDummySubClient, "APP_Application", "id = %", 0x10},
      {"setHiddenSubClient", &KZSimDb::setHiddenSubClient, "APP_Application", "id = %", 0x20},
      {"setTranLogSubclient", &KZSimDb::setTranLogSubclient, "APP_Application", "id = %", 0x80},
  };
  const char* kStatus[] = {"status",          "status",          "status",
                           "subclientStatus", "subclientStatus", "subclientStatus"};
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sc = "sc" + std::to_string(i);
    std::unique_ptr<ApplicationId> app(
        new ApplicationId(2, kOld, 7, "inst" + std::to_string(i), "bs", sc));
    ASSERT_EQ(app->createApplicationId(), 0);
    unsigned long id = 0;
    ASSERT_EQ(app->getAppId(id), 0);
    std::string where = c.where;
    where.replace(where.find('%'), 1, std::to_string(id));
    const std::string status = kStatus[i++];
    const int64_t was = db_.QueryInt("SELECT " + status + " FROM " + c.table + " WHERE " + where);
    const std::vector<std::string> before = Dump();
    KZSimDb simDb;
    ApplicationId* p = app.get();
    EXPECT_EQ((simDb.*c.marker)(p, nullptr), 1);
    EXPECT_EQ(db_.QueryInt("SELECT " + status + " FROM " + c.table + " WHERE " + where),
              was | c.bit);
    EXPECT_EQ(Changes(before, Dump()), std::string(c.table) + " +1 -1");

    // An application id that is not in the database.
    std::unique_ptr<ApplicationId> none(new ApplicationId(2, kOld, 7, "nowhere", "bs", "x"));
    p = none.get();
    EXPECT_EQ((simDb.*c.marker)(p, nullptr), 1);
    EXPECT_EQ(Changes(before, Dump()), std::string(c.table) + " +1 -1");
  }
  const std::string log = Log();
  for (const char* line : {"set the instance as Dummy.", "set the backupset as Dummy.",
                           "set the backupset as Hidden.", "set the subclient as Dummy.",
                           "set the subclient as hidden.", "set the subclient as TranLogSubclient.",
                           "getInstance() failed. Failed to get the instance. Error [",
                           "getBackupSet() failed. Failed to get the backupset. Error ["}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// The marks of an agent type that createNewAppID never marks itself (81),
// and an application id without a subclient.
TEST_F(AppIdsTest, AppManagerPropsOfOtherTypes) {
  std::unique_ptr<ApplicationId> app(new ApplicationId(2, kOld, 81, "sql", "bs", "default"));
  ASSERT_EQ(app->createApplicationId(), 0);
  KZSimDb simDb;
  ApplicationId* p = app.get();
  EXPECT_EQ(simDb.setAppMgrPropsOnAppID(p, 81, nullptr), 0u);
  EXPECT_EQ(Tree(kOld), "81|sql(16)|bs(32)|default(8)");

  std::unique_ptr<ApplicationId> none(new ApplicationId(2, kOld, 1, "x", "bs", "default"));
  p = none.get();
  EXPECT_EQ(simDb.setAppMgrPropsOnAppID(p, 1, nullptr), 0x40001b4u);
}

// Convert-to-full: set for 65 (also through createNewAppID), nothing for
// other types.
TEST_F(AppIdsTest, ConvertToFull) {
  KZSimDb simDb;
  EXPECT_EQ(simDb.ConvertToFull(kOld, 1, nullptr), 0u);
  EXPECT_EQ(Props(kOld), "");
  EXPECT_EQ(Create(65, kOld).code, 0u);
  EXPECT_EQ(Props(kOld), "Convert to Full backup on Indexing Failures 65=1");
  EXPECT_NE(Log().find("Successfully set the application level property [Convert to Full backup "
                       "on Indexing Failures] for clientid [10], apptype [65]."),
            std::string::npos);
}

// The SharePoint database set: made and marked once; a second upgrade finds
// it and changes nothing; mode 1 makes nothing and does not fail.
TEST_F(AppIdsTest, SharePointUpgradeTwice) {
  const struct {
    unsigned int mode;
    const char* changes;
  } cases[] = {
      {0, "APP_Application +1 -0, APP_BackupSetName +1 -0, APP_InstanceName +1 -0"},
      {0, ""},
      {1, ""},
  };
  for (const auto& c : cases) {
    KZSimDb simDb;
    simDb.appIdCreateMode = c.mode;
    unsigned long clientId = kOld;
    std::string instance;
    // Times of an earlier second: a row written again shows as changed.
    ASSERT_EQ(db_.Exec("UPDATE APP_Application SET modified = 1 WHERE clientId = 10; "
                       "UPDATE APP_BackupSetName SET modified = 1 WHERE clientId = 10"),
              "");
    const std::vector<std::string> before = Dump();
    EXPECT_EQ(simDb.sharePointAppTypeInsallUpgradeFunction(clientId, instance, nullptr), 0u);
    EXPECT_EQ(Changes(before, Dump()), c.changes);
  }
  // Backup set kSPDB 0x80; subclient default 0x8 and kSPDB 0x100.
  EXPECT_EQ(Tree(kOld), "78|Instance001(0)|Databases(128)|default(264)");
  // A set made without the marks (by createNewAppID alone) gets them from
  // the SharePoint step that finds it.
  {
    ASSERT_EQ(Create(78, kNew, 0, "", "Databases", nullptr).code, 0u);
    ASSERT_EQ(Tree(kNew), "78|Instance001(0)|Databases(0)|default(8)");
    KZSimDb simDb;
    unsigned long clientId = kNew;
    std::string instance;
    EXPECT_EQ(simDb.sharePointAppTypeInsallUpgradeFunction(clientId, instance, nullptr), 0u);
    EXPECT_EQ(Tree(kNew), "78|Instance001(0)|Databases(128)|default(264)");
  }
  // A failing createNewAppID is handed back, its objects deleted.
  KZSimDb simDb;
  unsigned long unknown = 99;
  std::string instance;
  EXPECT_EQ(simDb.sharePointAppTypeInsallUpgradeFunction(unknown, instance, nullptr), 0x40000cdu);
  EXPECT_NE(Log().find("createNewAppID failed with error [" + std::to_string(0x40000cd) + "]."),
            std::string::npos);
}

// The agent-type row: made when missing, undeleted when marked deleted, left
// alone when live.
TEST_F(AppIdsTest, AgentTypeRow) {
  ASSERT_EQ(db_.Exec("INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, 33, 2), "
                     "(10, 34, 0)"),
            "");
  const struct {
    unsigned long type;
    bool wasDeleted;
    const char* changes;
  } cases[] = {
      {1, false, "APP_ZYRName +1 -0"},
      {33, true, "APP_ZYRName +1 -1"},
      {34, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::vector<std::string> before = Dump();
    KZSimDb simDb;
    KZApplicationType type(kOld, c.type);
    bool wasDeleted = !c.wasDeleted;
    EXPECT_EQ(simDb.createRowInZYRNameTbl(type, wasDeleted, nullptr), 0u);
    EXPECT_EQ(wasDeleted, c.wasDeleted);
    EXPECT_EQ(Changes(before, Dump()), c.changes);
    EXPECT_EQ(db_.QueryInt("SELECT status FROM APP_ZYRName WHERE clientId = 10 AND appTypeId = " +
                           std::to_string(c.type)),
              0);
  }
  EXPECT_NE(Log().find("The application type in APP_ZYRName table has been un-deleted."),
            std::string::npos);
}

// Everything is written in the caller's transaction: its rollback leaves
// no row behind.
TEST_F(AppIdsTest, CallersRollbackLeavesNothing) {
  const std::vector<std::string> before = Dump();
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    const struct {
      unsigned long type;
      unsigned int mode;
      const char* instance;
    } cases[] = {{1, 2, ""}, {6, 0, "notes"}, {65, 0, ""}, {78, 0, ""}, {2, 0, ""}};
    for (const auto& c : cases) {
      const Outcome out = Create(c.type, kNew, c.mode, c.instance, "", &tran);
      EXPECT_EQ(out.code, 0u) << c.type;
      EXPECT_TRUE(out.regular) << c.type;
    }
    KZSimDb simDb;
    KZApplicationType type(kNew, 1);
    bool wasDeleted = false;
    EXPECT_EQ(simDb.createRowInZYRNameTbl(type, wasDeleted, &tran), 0u);
    unsigned long clientId = kNew;
    std::string instance;
    EXPECT_EQ(simDb.sharePointAppTypeInsallUpgradeFunction(clientId, instance, &tran), 0u);
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  EXPECT_EQ(Changes(before, Dump()), "");
}

// Writes the database refuses (a trigger stands for the failure): each is
// answered with its code and last error, and changes nothing else.
TEST_F(AppIdsTest, RefusedWritesAreReported) {
  ASSERT_EQ(db_.Exec("INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, 33, 2)"),
            "");
  const struct {
    const char* what;
    const char* trigger;  // the body's event: "BEFORE INSERT ON T"
    std::function<unsigned long(KZSimDb&)> call;
    unsigned long result;
    unsigned long lastError;
  } cases[] = {
      {"agent-type row not created", "BEFORE INSERT ON APP_ZYRName",
       [](KZSimDb& simDb) {
         KZApplicationType type(kOld, 1);
         bool wasDeleted = true;
         const unsigned long code = simDb.createRowInZYRNameTbl(type, wasDeleted, nullptr);
         EXPECT_FALSE(wasDeleted);
         return code == 0 ? 0ul : 1ul;
       },
       1, 0x400014d},
      {"agent-type row not undeleted", "BEFORE UPDATE ON APP_ZYRName",
       [](KZSimDb& simDb) {
         KZApplicationType type(kOld, 33);
         bool wasDeleted = false;
         const unsigned long code = simDb.createRowInZYRNameTbl(type, wasDeleted, nullptr);
         EXPECT_TRUE(wasDeleted);
         return code == 0 ? 0ul : 1ul;
       },
       1, 0x4000149},
      {"convert-to-full not set", "BEFORE INSERT ON APP_ClientProp",
       [](KZSimDb& simDb) { return simDb.ConvertToFull(kOld, 76, nullptr); }, 0x40001c7, 0x40001c7},
      // The system state cannot be set: logged, and the registration goes
      // on with its application id made.
      {"system state not set",
       "BEFORE UPDATE OF subclientStatus ON APP_Application WHEN NEW.subclientStatus & 64",
       [](KZSimDb& simDb) {
         ApplicationId *regular = nullptr, *tranLog = nullptr, *onDemand = nullptr;
         bool flag1 = false, flag2 = false;
         const unsigned long code = simDb.createNewAppID(1, 2, kOld, flag1, flag2, regular, tranLog,
                                                         onDemand, nullptr, "", "");
         EXPECT_NE(regular, nullptr);
         delete regular;
         return code;
       },
       0, 0x40001b4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(db_.Exec(std::string("CREATE TRIGGER refuse ") + c.trigger +
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              "");
    KZSimDb simDb;
    EXPECT_EQ(c.call(simDb), c.result);
    EXPECT_EQ(simDb.getLastError(), c.lastError);
    ASSERT_EQ(db_.Exec("DROP TRIGGER refuse"), "");
  }
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_ZYRName WHERE clientId = 10"), 1);
  EXPECT_EQ(db_.QueryInt("SELECT status FROM APP_ZYRName WHERE clientId = 10"), 2);
  EXPECT_EQ(Tree(kOld), "1|Instance001(0)|defaultBackupSet(0)|default(8)");
  EXPECT_EQ(Props(kOld), "");
  const std::string log = Log();
  for (const char* line :
       {"An appmanager error occurred while creating  application type in APP_ZYRName table. "
        "Error - [",
        "An appmanager error occurred while unDeleting application type in APP_ZYRName table. "
        "Error - [",
        "ApplicationTypeFS.setNewIndexIfFail(true) failed, Error [",
        "Win2KFsSubclientConfiguration::setSystemState failed. Error ["}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

}  // namespace
