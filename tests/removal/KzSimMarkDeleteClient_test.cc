// Removal of a client's platforms and of the client, in process on a real
// database with the real sibling libraries: which rows each removal changes,
// that every refusal and failure leaves the database as it was (the steps
// done through the libraries included), and the update-agent row.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "rows/Db/Cursor/AppGetNumOfInstalledClients.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";

// 10 "alder" (Windows) has the base client and a MediaAgent (a host row,
// install directories), the file-system agent 1 already removed, the install
// record of its base package as the install flow writes it, patch rows of its
// platforms and agent, an update-agent row, job-activity rows and a scheduled
// task. 11 "birch" is a base client with a live agent 1 and rows of the same
// kinds; no removal of alder may touch them.
const char kFixture[] =
    "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId) VALUES "
    "(10, 'alder', 'alder.test', 2), (11, 'birch', 'birch.test', 2);"
    "INSERT INTO APP_Platform(clientId, platformType, install_dir) VALUES "
    "(10, 4, '/opt/base'), (10, 2, '/opt/ma'), (11, 4, '/opt/base');"
    "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, 1, 2), (11, 1, 0);"
    "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES "
    "(10, 1, 1, 'Install'), (11, 1, 1, 'Install');"
    "INSERT INTO LicUsage(CId, AppType, OpType, ReleaseId, SimOSID) VALUES "
    "(10, 1001, 'Install', 16, 2);"
    "INSERT INTO PatchInfo(clientId, AppTypeId) VALUES "
    "(10, 1001), (10, 1002), (10, 1), (11, 1001), (11, 1);"
    "INSERT INTO PatchUpdateAgentInfo(clientId, isDeleted) VALUES (10, 0), (11, 0);"
    "INSERT INTO JMJobAction(clientId, mediaAgentID, appType, opType) VALUES "
    "(10, 1, 0, 4), (10, 1, 0, 5), (11, 1, 0, 4);"
    "INSERT INTO MMHost(ClientId) VALUES (10);"
    "INSERT INTO SchedAdminTask(id, type) VALUES (50, 5784), (51, 5784);"
    "INSERT INTO schedAdminParam(adminTaskId, type, data) VALUES (50, 4309, '10'), "
    "(51, 4309, '11');";

// A mark `name` set on alder.
std::string Mark(const std::string& name) {
  return "INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal) VALUES (10, '" +
         name + "', 1, '1');";
}

// A platform of alder marked deleted by an earlier removal.
std::string PlatformDeleted(int type) { return Mark("PlatformDeleted " + std::to_string(type)); }

// A storage policy whose data path names alder as its host.
const char kStoragePolicy[] =
    "INSERT INTO ArchGroup(id, name) VALUES (200, 'sp');"
    "INSERT INTO ArchGroupCopy(id, archGroupId, name) VALUES (300, 200, 'primary');"
    "INSERT INTO MMDataPath(CopyId, DrivePoolId, HostClientId) VALUES (300, 0, 10);";

class MarkDeleteClientTest : public ::testing::Test {
 public:  // the helpers are used by the cases' checks
  void TearDown() override { kzplatform::FaultClear(); }

  // A fresh database: the fixture, then `extra`.
  void Fresh(const std::string& extra) {
    ev_.reset();
    db_.reset();
    db_.reset(new kztest::TestDb("inst", kSettings));
    ev_.reset(new EvEvent);
    ASSERT_TRUE(ev_->initialize(kEvClientBase, 0x7282cb5e, 0, nullptr, ""));
    ASSERT_EQ(db_->Exec(kFixture), "");
    ASSERT_EQ(db_->Exec(extra), "") << extra;
    rec_.Clear();
  }
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_->path()); }
  int64_t Count(const std::string& from) const {
    return db_->QueryInt("SELECT COUNT(*) FROM " + from);
  }
  // The current value of alder's property `name`, "" when it has none.
  std::string Property(const std::string& name) const {
    return db_->QueryText(
        "SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 10 AND "
        "modified = 0 AND attrName = '" +
        name + "'");
  }
  bool Logged(const std::string& text) const {
    for (const char* tag : {"KZSimDb::markDeleteClient", "KZSimDb::areAllZYRsMarkedDeleted",
                            "KZSimDb::deConfigAllDummyAppTypes"}) {
      for (const auto& l : rec_.debugLines(tag)) {
        if (l.text.find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
  // The transaction handed to one run of a case: a caller's, started here,
  // when `callers`, else none (the removal starts its own).
  static DBtran* CallersTransaction(DBtran& tran, bool callers) {
    if (!callers) return nullptr;
    EXPECT_EQ(tran.startTran(), 0);
    return &tran;
  }
  // Runs `body(case, tran, given, before)` for each case twice: with no
  // transaction given (`given` null), then with a caller's (`given` is
  // `tran`, started), each time on a fresh database with the case's `extra`
  // rows, whose dump is `before`.
  template <typename Case, size_t N, typename Body>
  void EachRunOfEachCase(const Case (&cases)[N], Body body) {
    for (const Case& c : cases) {
      for (bool callers : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (callers ? ", caller's transaction" : ""));
        Fresh(c.extra);
        const auto before = Dump();
        DBtran tran(false);
        body(c, tran, CallersTransaction(tran, callers), before);
      }
    }
  }
  // After a failed removal: a caller's transaction (`given`) is still open
  // with nothing committed, and the caller's rollback leaves the database as
  // `before`; an own one is ended.
  void ExpectCallerRollsBack(DBtran& tran, const DBtran* given,
                             const std::vector<std::string>& before) const {
    const bool callers = given != nullptr;
    EXPECT_EQ(tran.isOpen(), callers);
    if (!callers) return;
    EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
    EXPECT_EQ(tran.rollbackTran(), 0);
    EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
  }
  // The tables a diff touches.
  static std::set<std::string> Tables(const kztest::DumpDiff& diff) {
    std::set<std::string> tables;
    for (const auto* side : {&diff.added, &diff.removed}) {
      for (const std::string& line : *side) tables.insert(line.substr(0, line.find('|')));
    }
    return tables;
  }

  kzplatform::EventRecorder rec_;
  std::unique_ptr<EvEvent> ev_;  // posts into the current home
  std::unique_ptr<kztest::TestDb> db_;
};

// ---- Removals that go through

TEST_F(MarkDeleteClientTest, EachRemovalChangesItsRowsOnly) {
  const struct Case {
    const char* what;
    std::string extra;
    bool force;
    unsigned long platform;
    bool hard;
    std::set<std::string> tables;  // the tables the removal changes
    std::function<void(MarkDeleteClientTest&)> check;
  } cases[] = {
      {"base only: its patch rows go, the MediaAgent's stay",
       "",
       false,
       4,
       false,
       {"APP_ClientProp", "PatchInfo", "SchedAdminTask", "schedAdminParam"},
       [](MarkDeleteClientTest& t) {
         EXPECT_EQ(t.Property("PlatformDeleted 4"), "1");
         EXPECT_EQ(t.Property("PlatformDeleted 2"), "");
         EXPECT_EQ(t.Property("No Physical Machine Present"), "1");
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 10 AND AppTypeId = 1001"), 0);
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 10"), 2);
         EXPECT_EQ(t.Count("SchedAdminTask WHERE id = 50") +
                       t.Count("schedAdminParam WHERE adminTaskId = 50"),
                   0);
       }},
      // A base that stays keeps its patch rows, also against the map
      // check that runs before the base decision (the scheduled tasks go
      // before that decision).
      {"an agent without a package of its own keeps the base and its patch rows",
       "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES (10, 601, 1, 'Install');"
       "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, 601, 2)",
       false,
       4,
       false,
       {"APP_ClientProp", "SchedAdminTask", "schedAdminParam"},
       [](MarkDeleteClientTest& t) {
         EXPECT_EQ(t.Property("PlatformDeleted 4"), "");
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 10"), 3);
         EXPECT_TRUE(t.Logged("Set DoNotUninstallBase for client [10]"));
       }},
      // The dummy agent that held the base is de-configured with it, so
      // the base goes after all, and with it the client.
      {"a dummy agent without a package does not keep the base",
       PlatformDeleted(2) +
           "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES (10, 1089, 3, 'Install');"
           "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (10, 1089)",
       false,
       4,
       false,
       {"APP_Client", "APP_ClientProp", "APP_ZYRName", "LicUsage", "PatchInfo",
        "PatchUpdateAgentInfo", "SchedAdminTask", "schedAdminParam"},
       [](MarkDeleteClientTest& t) {
         EXPECT_EQ(t.Property("PlatformDeleted 4"), "1");
         EXPECT_EQ(t.Count("APP_Client WHERE id = 10 AND (status & 4) <> 0"), 1);
         EXPECT_FALSE(t.Logged("Set DoNotUninstallBase"));
       }},
      {"forced last base removal takes the live agent along",
       PlatformDeleted(2) + "UPDATE APP_ZYRName SET status = 0 WHERE clientId = 10",
       true,
       4,
       false,
       {"APP_Client", "APP_ClientProp", "APP_ZYRName", "PatchInfo", "PatchUpdateAgentInfo",
        "SchedAdminTask", "schedAdminParam"},
       [](MarkDeleteClientTest& t) {
         EXPECT_EQ(t.Count("APP_ZYRName WHERE clientId = 10 AND appTypeId = 1 AND (status & 2) "
                           "<> 0"),
                   1);
         EXPECT_EQ(t.Property("PlatformDeleted 4"), "1");
         EXPECT_EQ(t.Count("APP_Client WHERE id = 10 AND (status & 4) <> 0"), 1);
       }},
      // Registered partner after its image-level agent: the walk takes 76
      // first, or 65 would refuse while 76 is there.
      {"forced last base removal takes 65 and its partner 76, registered in that order",
       PlatformDeleted(2) +
           "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, 65, 0), (10, 76, 0);"
           "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES "
           "(10, 65, 1, 'Install'), (10, 76, 1, 'Install')",
       true,
       4,
       false,
       {"APP_Client", "APP_ClientProp", "APP_ZYRName", "PatchInfo", "PatchUpdateAgentInfo",
        "SchedAdminTask", "schedAdminParam"},
       [](MarkDeleteClientTest& t) {
         EXPECT_EQ(t.Count("APP_ZYRName WHERE clientId = 10 AND appTypeId IN (65, 76) AND "
                           "(status & 2) <> 0"),
                   2);
         EXPECT_EQ(t.Count("APP_Client WHERE id = 10 AND (status & 4) <> 0"), 1);
       }},
      {"agent 106 blocks nothing without force",
       "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, 106, 0);"
       "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES (10, 106, 1, 'Install')",
       false,
       4,
       false,
       {"APP_ClientProp", "PatchInfo", "SchedAdminTask", "schedAdminParam"},
       [](MarkDeleteClientTest& t) { EXPECT_EQ(t.Property("PlatformDeleted 4"), "1"); }},
      {"dummy agents are de-configured with the base, the NRS agent stays",
       "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES "
       "(10, 1006, 3, 'Install'), (10, 1004, 3, 'Install');"
       "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (10, 1006), (10, 1004)",
       false,
       4,
       false,
       {"APP_ClientProp", "APP_ZYRName", "LicUsage", "PatchInfo", "SchedAdminTask",
        "schedAdminParam"},
       [](MarkDeleteClientTest& t) {
         EXPECT_EQ(t.Count("LicUsage WHERE CId = 10 AND AppType = 1006 AND OpType = 'Install'"), 0);
         EXPECT_EQ(t.Count("LicUsage WHERE CId = 10 AND AppType = 1006 AND OpType = 'Uninstall' "
                           "AND LicType = 3"),
                   1);
         EXPECT_EQ(t.Count("APP_ZYRName WHERE clientId = 10 AND appTypeId = 1006"), 0);
         EXPECT_EQ(t.Count("LicUsage WHERE CId = 10 AND AppType = 1004 AND OpType = 'Install'"), 1);
         EXPECT_EQ(t.Count("APP_ZYRName WHERE clientId = 10 AND appTypeId = 1004"), 1);
       }},
      {"forced base removal keeps the base of a MediaAgent, and its patch rows",
       "",
       true,
       4,
       false,
       {"APP_ClientProp", "SchedAdminTask", "schedAdminParam"},
       [](MarkDeleteClientTest& t) {
         EXPECT_EQ(t.Property("PlatformDeleted 4"), "");
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 10 AND AppTypeId = 1001"), 1);
         EXPECT_TRUE(
             t.Logged("MA is installed on the client [alder.test]. Not uninstalling Base "
                      "client."));
       }},
      // The install record is what lists the agent: under force its
      // removal runs like any other's.
      {"forced last base removal takes an agent listed without a row of its own",
       PlatformDeleted(2) +
           "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES (10, 5, 1, 'Install')",
       true,
       4,
       false,
       {"APP_Client", "APP_ClientProp", "PatchInfo", "PatchUpdateAgentInfo", "SchedAdminTask",
        "schedAdminParam"},
       [](MarkDeleteClientTest& t) {
         EXPECT_TRUE(
             t.Logged("Detected force-deconfigure of client [alder]. Will de-configure the "
                      "apptype [5]"));
         EXPECT_EQ(t.Property("PlatformDeleted 4"), "1");
       }},
      {"MediaAgent hard delete with the base present keeps the client",
       "",
       false,
       2,
       true,
       {"APP_ClientProp", "PatchInfo", "MMHost", "APP_Platform"},
       [](MarkDeleteClientTest& t) {
         EXPECT_EQ(t.Property("PlatformDeleted 2"), "1");
         EXPECT_EQ(t.Count("APP_Client WHERE id = 10 AND status = 0"), 1);
         EXPECT_EQ(t.db_->QueryText("SELECT install_dir FROM APP_Platform WHERE clientId = 10 "
                                    "AND platformType = 2"),
                   "");
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 10 AND AppTypeId = 1002"), 0);
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 10"), 2);
         EXPECT_EQ(t.Count("JMJobAction WHERE clientId = 10"), 2);
       }},
      {"MediaAgent as the last platform removes the client and its rows",
       PlatformDeleted(4),
       false,
       2,
       true,
       {"APP_Client", "APP_ClientProp", "APP_Platform", "PatchInfo", "PatchUpdateAgentInfo",
        "JMJobAction", "MMHost"},
       [](MarkDeleteClientTest& t) {
         for (const char* table :
              {"APP_Platform WHERE clientId = 10", "APP_ClientProp WHERE componentNameId = 10",
               "PatchInfo WHERE clientId = 10", "PatchUpdateAgentInfo WHERE clientId = 10",
               "JMJobAction WHERE clientId = 10", "MMHost WHERE ClientId = 10",
               "APP_Client WHERE id = 10"}) {
           EXPECT_EQ(t.Count(table), 0) << table;
         }
       }},
      {"forced MediaAgent hard delete without agents takes the base and the client",
       "",
       true,
       2,
       true,
       // The platform marks it wrote went with the client.
       {"APP_Client", "APP_Platform", "PatchInfo", "PatchUpdateAgentInfo", "JMJobAction", "MMHost",
        "SchedAdminTask", "schedAdminParam"},
       [](MarkDeleteClientTest& t) {
         EXPECT_TRUE(
             t.Logged("Un-Install of client [alder.test] detected that this is the last "
                      "platform to be uninstalled."));
         EXPECT_EQ(t.Count("APP_Client WHERE id = 10"), 0);
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 10"), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(c.extra);
    const auto before = Dump();
    KZSimDb db(ev_.get());
    db.setForceDeConfig(c.force);
    EXPECT_TRUE(db.markDeleteClient(10, nullptr, c.platform, nullptr, c.hard, nullptr, 0));
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    EXPECT_EQ(Tables(diff), c.tables) << diff.ToString();
    for (const auto* side : {&diff.added, &diff.removed}) {
      for (const std::string& line : *side) {
        EXPECT_EQ(line.find("birch"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(Count("PatchInfo WHERE clientId = 11") + Count("JMJobAction WHERE clientId = 11") +
                  Count("PatchUpdateAgentInfo WHERE clientId = 11 AND isDeleted = 0") +
                  Count("SchedAdminTask WHERE id = 51") +
                  Count("schedAdminParam WHERE adminTaskId = 51"),
              6);
    // The last event is the removal's own (a base removed along with the
    // MediaAgent posts its event first).
    const auto events = rec_.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().msgId, c.force ? 0x4000172u : 0x40000b9u);
    EXPECT_EQ(events.back().level, kEvInfo);
    const std::string type = c.platform == 2 ? "[MediaAgent]" : "[Client]";
    EXPECT_NE(events.back().text.find(type), std::string::npos) << events.back().text;
    EXPECT_NE(events.back().text.find("[alder.test]"), std::string::npos) << events.back().text;
    c.check(*this);
  }
}

// The whole client goes when its last platform goes: marked deleted (the
// update-agent row uninstalled, every patch row gone), and the installed
// client count answers one fewer.
TEST_F(MarkDeleteClientTest, LastBaseRemovalMarksTheClientDeletedAndCountsOneFewer) {
  Fresh(PlatformDeleted(2));
  auto installed = [] {
    AppGetNumOfInstalledClients cursor(nullptr);
    cursor.setValues(0);
    EXPECT_EQ(cursor.openCursor(), 0);
    EXPECT_EQ(cursor.fetchCursor(true), 0);
    const int n = cursor.getDataPtr()->numClientsInstalled;
    cursor.closeCursor();
    return n;
  };
  const int before = installed();
  KZSimDb db(ev_.get());
  EXPECT_TRUE(db.markDeleteClient(0, "alder", 4, nullptr, false, nullptr, 0));
  EXPECT_EQ(installed(), before - 1);
  EXPECT_EQ(Count("APP_Client WHERE id = 10 AND (status & 4) <> 0"), 1);
  EXPECT_EQ(Count("PatchUpdateAgentInfo WHERE clientId = 10 AND isDeleted = 2"), 1);
  EXPECT_EQ(Count("PatchInfo WHERE clientId = 10"), 0);
  EXPECT_EQ(Count("PatchInfo WHERE clientId = 11"), 2);
}

// ---- Refusals and failures: the database stays as it was

TEST_F(MarkDeleteClientTest, RefusalsAndFailuresWriteNothing) {
  const struct Case {
    const char* what;
    std::string extra;
    const char* fault;  // sibling entry failed by the fault plan, or null
    bool force;
    unsigned long platform;
    unsigned long code;
    const char* line;       // the debug line that gives the reason
    const char* errorText;  // what the caller's buffer gets
    unsigned long client;
  } cases[] = {
      {"an unknown client", "", nullptr, false, 4, 0x40000c4,
       "UnInstall of platform type [4] failed.", "", 99},
      {"an agent not removed", "UPDATE APP_ZYRName SET status = 0 WHERE clientId = 10", nullptr,
       false, 4, 0x400017f,
       "uninstall of KZPI_PT_CC for client [alder] detected that there are configured ZYRs "
       "present. Apptype still installed is [1]",
       "", 10},
      {"an agent listed installed without a row of its own",
       "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES (10, 5, 1, 'Install')", nullptr,
       false, 4, 0x400017f,
       "uninstall of KZPI_PT_CC for client [alder] detected that there are configured ZYRs "
       "present. Apptype still installed is [5]",
       "", 10},
      {"jobs running", "INSERT INTO JMRunningJob(clientId, appType) VALUES (10, 1)", nullptr, false,
       4, 0x400017f,
       "Uninstall of client [alder] can not continue. Detected jobs running on this client.", "",
       10},
      {"the agent list cannot be read", "ALTER TABLE LicUsage RENAME TO LicUsageAway", nullptr,
       false, 4, 0x400017f,
       "Could not determine whether there are Zyrs installed on client [alder]. Error [0x40000c8]",
       "", 10},
      // The agent's own removal refuses: nothing of the walk stays.
      {"forced, with an agent that cannot be removed",
       "UPDATE APP_ZYRName SET status = 0 WHERE clientId = 10;"
       "INSERT INTO APP_VMToPMMap VALUES (30, 10);"
       "CREATE TRIGGER hold BEFORE UPDATE ON APP_ZYRName WHEN OLD.clientId = 10 "
       "BEGIN SELECT RAISE(ABORT, 'held'); END",
       nullptr, true, 4, 0x400017f,
       "Force-DeConfigure of client [alder] failed. Reason: De-Configure of the apptype [1] on "
       "this "
       "client failed.",
       "", 10},
      {"a dummy agent cannot be de-configured",
       "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES (10, 1006, 3, 'Install')",
       "sib.PreConfigForDummyApptypes50Later", false, 4, 0x400017f,
       "Failed to de-configure the apptype [1006] on client [alder]", "", 10},
      {"the scheduled tasks cannot be deleted", "", "sib.simCSDelScheduleEvents", false, 4, 0x7777,
       "deleteScheduledEvent() failed on client [alder.test]. Error [0x7777]", "", 10},
      {"libraries configured", "INSERT INTO MMDrivePool(ClientId, LibraryId) VALUES (10, 5)",
       nullptr, false, 2, 0x400009a,
       "Un-Install of client [alder.test] failed. There are some libraries configured.", "", 10},
      {"storage policies configured", kStoragePolicy, nullptr, false, 2, 0x400009a,
       "Un-Install of client [alder.test] failed. There are storage policies configured for this "
       "MediaAgent.",
       "", 10},
      {"property clean-up fails", "", "sib.PreConfigForDummyApptypes50Later", false, 2, 0x400017c,
       "Un-Install of client [alder.test] failed. There are dependencies that need to be marked "
       "deleted.",
       "", 10},
      {"library check fails", "", "sib.simCSAnyMALibrariesConfigured", false, 2, 0x400009a,
       "Un-Install of client [alder.test]. Could not determine if any libraries configured.", "",
       10},
      {"scm rows cannot be removed",
       "INSERT INTO MMScmInfo(ClientId, AppTypeId) VALUES (10, 24);"
       "CREATE TRIGGER hold BEFORE DELETE ON MMScmInfo BEGIN SELECT RAISE(ABORT, 'held'); END",
       nullptr, false, 2, 0x400017d,
       "Un-Install of client [alder.test] failed. Could not remove entries from MMScmInfo table",
       "", 10},
      // The rows are removed after a library check found some: that
      // failure comes first.
      {"libraries configured and scm rows cannot be removed",
       "INSERT INTO MMDrivePool(ClientId, LibraryId) VALUES (10, 5);"
       "INSERT INTO MMScmInfo(ClientId, AppTypeId) VALUES (10, 24);"
       "CREATE TRIGGER hold BEFORE DELETE ON MMScmInfo BEGIN SELECT RAISE(ABORT, 'held'); END",
       nullptr, false, 2, 0x400017d,
       "Un-Install of client [alder.test] failed. Could not remove entries from MMScmInfo table",
       "", 10},
      // The failures below come after rows were marked, patched and removed.
      {"host rows cannot be removed",
       "CREATE TRIGGER hold BEFORE DELETE ON MMHost BEGIN SELECT RAISE(ABORT, 'held'); END",
       nullptr, false, 2, 0x4000180,
       "Un-Install of client [alder.test] failed. Could not remove host table entries.", "67109064",
       10},
      {"the client cannot be removed",
       PlatformDeleted(4) +
           "CREATE TRIGGER hold BEFORE DELETE ON APP_Client BEGIN SELECT RAISE(ABORT, 'held'); END",
       nullptr, false, 2, 0x40000c9,
       "Un-Install of client [alder.test] failed. Could not remove client.", "", 10},
      {"replication rows cannot be removed",
       "INSERT INTO SNRRecoveryPoint(id, clientId, appType) VALUES (1, 10, 47);"
       "CREATE TRIGGER hold BEFORE DELETE ON SNRRecoveryPoint BEGIN SELECT RAISE(ABORT, 'held'); "
       "END",
       nullptr, false, 2, 0x4000181,
       "Failed to delete replication and SNR specific entries for client [alder.test].", "", 10},
      {"the update-agent row cannot be removed", PlatformDeleted(4), "sib.cleanupUAInfo", false, 2,
       0x7777, "cleanupUAInfo failed (fault plan)", "", 10},
      {"the update-agent row is ambiguous",
       PlatformDeleted(2) + "INSERT INTO PatchUpdateAgentInfo(clientId, isDeleted) VALUES (10, 0)",
       nullptr, false, 4, 0x40000c7,
       "Failed to mark client [alder.test] as UNINSTALLED in PatchUpdateAgentInfo table::Query "
       "returned multiple records.",
       "", 10},
      // NetWare: the libraries are de-configured inside the removal, which
      // a storage policy then refuses; the libraries come back.
      {"NetWare libraries, then a storage policy",
       std::string("UPDATE APP_Client SET simOperatingSystemId = 8 WHERE id = 10;"
                   "INSERT INTO MMDrivePool(DrivePoolId, ClientId, LibraryId) VALUES (100, 10, 5);"
                   "INSERT INTO MMDataPath(CopyId, DrivePoolId) VALUES (300, 100);") +
           kStoragePolicy,
       nullptr, false, 2, 0x400009a,
       "This is Netware MA Un-Install/Force-deconfigure on client [alder.test].", "", 10},
      // The same for a virtual NetWare client on its last node, whose
      // libraries go before the map check; an agent then refuses.
      {"a virtual NetWare client's libraries, then an agent not removed",
       Mark("Virtual Client") +
           "UPDATE APP_Client SET simOperatingSystemId = 8 WHERE id = 10;"
           "INSERT INTO APP_VMToPMMap VALUES (10, 11);"
           "INSERT INTO MMDrivePool(DrivePoolId, ClientId, LibraryId) VALUES (100, 10, 5);"
           "UPDATE APP_ZYRName SET status = 0 WHERE clientId = 10",
       nullptr, false, 4, 0x400017f,
       "This is Netware MA Un-Install/Force-deconfigure on client [alder.test].", "", 10},
  };
  // Each case with a transaction of the removal's own, then with a
  // caller's: that one stays open with nothing committed, for the caller
  // to roll back.
  EachRunOfEachCase(cases, [&](const Case& c, DBtran& tran, DBtran* given,
                               const std::vector<std::string>& before) {
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 0, 0x7777);
    KZSimDb db(ev_.get());
    db.setForceDeConfig(c.force);
    char buffer[KZSimDb::kRemovalErrorTextSize] = {0};
    char* text = buffer;
    EXPECT_FALSE(db.markDeleteClient(c.client, nullptr, c.platform, &text, true, given, 0));
    kzplatform::FaultClear();
    EXPECT_EQ(db.getLastError(), c.code);
    EXPECT_STREQ(buffer, c.errorText);
    ExpectCallerRollsBack(tran, given, before);
    EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
    EXPECT_TRUE(rec_.events().empty());
    EXPECT_TRUE(Logged(c.line));
    EXPECT_TRUE(Logged("Un-Install of platform type [" + std::to_string(c.platform) +
                       "] on client [" + (c.client == 10 ? "alder.test" : "") + "] failed."));
  });
}

// The NetWare MediaAgent's libraries go inside the removal's transaction.
// Job-activity rows that cannot be removed fail the hard delete of the last
// platform; the failed delete posts its own event, the removal none.
TEST_F(MarkDeleteClientTest, JobActivityRowsThatCannotBeRemovedFailTheRemoval) {
  Fresh(PlatformDeleted(4) +
        "CREATE TRIGGER hold BEFORE DELETE ON JMJobAction BEGIN SELECT RAISE(ABORT, 'held'); END");
  const auto before = Dump();
  KZSimDb db(ev_.get());
  EXPECT_FALSE(db.markDeleteClient(10, nullptr, 2, nullptr, true, nullptr, 0));
  EXPECT_EQ(db.getLastError(), 0x40001b3u);
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
  EXPECT_TRUE(Logged("PopulateActivity::cleanClient() failed and so failing the uninstall of MA."));
  const auto events = rec_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, kEvMajor);
  EXPECT_NE(events[0].text.find("JMJobAction"), std::string::npos) << events[0].text;
}

// An agent list that cannot be read answers every bit of the result set.
TEST_F(MarkDeleteClientTest, DummyAgentsOfAnUnreadableAgentListAreAllBitsSet) {
  Fresh("ALTER TABLE LicUsage RENAME TO LicUsageAway");
  KZSimDb db(ev_.get());
  EXPECT_EQ(db.deConfigAllDummyAppTypes(10, 2, "alder", nullptr), ~0ul);
}

TEST_F(MarkDeleteClientTest, NetWareLibrariesGoWithTheRemoval) {
  Fresh(
      "UPDATE APP_Client SET simOperatingSystemId = 8 WHERE id = 10;"
      "INSERT INTO MMDrivePool(DrivePoolId, ClientId, LibraryId) VALUES (100, 10, 5);");
  KZSimDb db(ev_.get());
  EXPECT_TRUE(db.markDeleteClient(10, nullptr, 2, nullptr, false, nullptr, 0));
  EXPECT_EQ(Count("MMDrivePool"), 0);
  EXPECT_TRUE(Logged("This is Netware MA Un-Install/Force-deconfigure on client [alder.test]."));
}

// A node removal that names a physical node the database does not know
// fails: with no node id the map check would detach the virtual client
// (alder here, installed on birch and on client 12) from every node.
TEST_F(MarkDeleteClientTest, AnUnknownPhysicalNodeFailsTheNodeRemoval) {
  Fresh(
      "INSERT INTO APP_Client(id, name, net_hostname) VALUES (12, 'cedar', 'cedar.test');"
      "INSERT INTO APP_VMToPMMap VALUES (10, 11), (10, 12);");
  const auto before = Dump();
  KZSimDb db(ev_.get());
  db.setVirtualNodeUnInstall(true);
  db.setPhysicalClientShortName("ghost");
  EXPECT_FALSE(db.markDeleteClient(10, nullptr, 4, nullptr, true, nullptr, 0));
  EXPECT_EQ(db.getLastError(), 0x4000091u);
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
  EXPECT_TRUE(Logged("Could not find the physical client [ghost]."));
}

// The map check's say: a refusal keeps what the check detached when the
// removal owns its transaction (with a caller's it commits nothing), and a
// forced node removal of a physical client that virtual clients still use
// fails with the check's code. No case posts an event.
TEST_F(MarkDeleteClientTest, MapCheckRefusesTheRemoval) {
  const struct Case {
    const char* what;
    std::string extra;
    bool force;
    unsigned long platform;
    const char* node;  // the physical node named
    unsigned long code;
    const char* committed;  // what an own transaction leaves changed
  } cases[] = {
      // alder runs on birch and cedar; birch also carries client 13.
      {"a virtual client on two nodes, one of them named",
       Mark("Virtual Client") +
           "INSERT INTO APP_Client(id, name, net_hostname) VALUES (12, 'cedar', 'cedar.test');"
           "INSERT INTO APP_VMToPMMap VALUES (10, 11), (10, 12), (13, 11);",
       false, 4, "birch", 0x40001fc, "- APP_VMToPMMap|10|11\n"},
      // Virtual client 13 runs on alder alone.
      {"forced base removal of a node with a virtual client",
       "INSERT INTO APP_VMToPMMap VALUES (13, 10);", true, 4, "alder", 0x40001fb, ""},
      {"forced MediaAgent removal of a node with a virtual client",
       "INSERT INTO APP_VMToPMMap VALUES (13, 10);", true, 2, "alder", 0x40001db, ""},
  };
  EachRunOfEachCase(cases, [&](const Case& c, DBtran& tran, DBtran* given,
                               const std::vector<std::string>& before) {
    KZSimDb db(ev_.get());
    db.setForceDeConfig(c.force);
    db.setVirtualNodeUnInstall(true);
    db.setPhysicalClientShortName(c.node);
    EXPECT_FALSE(db.markDeleteClient(10, nullptr, c.platform, nullptr, false, given, 0));
    EXPECT_EQ(db.getLastError(), c.code);
    ExpectCallerRollsBack(tran, given, before);
    EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), given != nullptr ? "" : c.committed);
    EXPECT_TRUE(rec_.events().empty());
  });
}

// A commit that fails fails the removal: rolled back, logged, no event.
// The fault hits the last commit, the removal's own (the earlier ones end
// savepoints inside it).
TEST_F(MarkDeleteClientTest, AFailedCommitFailsTheRemovalWithoutAnEvent) {
  Fresh("");
  kzplatform::FaultArm("db.commit", 0, 0);
  {
    KZSimDb db(ev_.get());
    ASSERT_TRUE(db.markDeleteClient(10, nullptr, 4, nullptr, false, nullptr, 0));
  }
  const int commits = kzplatform::FaultCalls("db.commit");
  kzplatform::FaultClear();
  Fresh("");
  const auto before = Dump();
  kzplatform::FaultArm("db.commit", commits, 5);
  KZSimDb db(ev_.get());
  EXPECT_FALSE(db.markDeleteClient(10, nullptr, 4, nullptr, false, nullptr, 0));
  kzplatform::FaultClear();
  EXPECT_NE(db.getLastError(), 0u);
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
  EXPECT_TRUE(rec_.events().empty());
  EXPECT_TRUE(Logged("Un-Install of platform type [4] on client [alder.test] failed."));
}

// Nothing to do answers true with its code and writes nothing; a caller's
// transaction is left open to its caller.
TEST_F(MarkDeleteClientTest, NothingToDoAnswersTrueAndWritesNothing) {
  const struct Case {
    const char* what;
    std::string extra;
    unsigned long platform;
    unsigned long code;
  } cases[] = {
      {"a platform the client lacks", "", 1, 0x40000a3},
      {"a platform already marked deleted", PlatformDeleted(2), 2, 0x40000a3},
      {"a client marked deleted", "UPDATE APP_Client SET status = 4 WHERE id = 10", 4, 0x400009b},
  };
  EachRunOfEachCase(cases, [&](const Case& c, DBtran& tran, DBtran* given,
                               const std::vector<std::string>& before) {
    KZSimDb db(ev_.get());
    EXPECT_TRUE(db.markDeleteClient(0, "alder", c.platform, nullptr, true, given, 0));
    EXPECT_EQ(db.getLastError(), c.code);
    EXPECT_EQ(tran.isOpen(), given != nullptr);
    if (given != nullptr) {
      ASSERT_EQ(tran.commitTran(false), 0);
    }
    EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
    EXPECT_TRUE(rec_.events().empty());
  });
}

// ---- The update-agent row

TEST_F(MarkDeleteClientTest, UpdateAgentRowMarkedUninstalledOnlyWhenItIsOne) {
  const struct Case {
    const char* what;
    std::string rows;  // of client 20
    int result;
    const char* message;
    int uninstalled;  // rows of client 20 marked uninstalled afterwards
  } cases[] = {
      {"no row", "", 0, "No record found for this client in PatchUpdateAgentInfo", 0},
      {"an uninstalled row only", "(20, 2)", 0,
       "No record found for this client in PatchUpdateAgentInfo", 1},
      {"one live row", "(20, 0), (20, 2)", 0, "Successfully marked UA as UNINSTALLED", 2},
      {"two live rows", "(20, 0), (20, 0)", -1,
       "Query returned multiple records. Was expecting 1 or 0.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(c.rows.empty()
              ? ""
              : "INSERT INTO PatchUpdateAgentInfo(clientId, isDeleted) VALUES " + c.rows);
    const auto before = Dump();
    KZSimDb db(ev_.get());
    std::string message;
    EXPECT_EQ(db.setUAAsUninstalled(20, nullptr, message), c.result);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(Count("PatchUpdateAgentInfo WHERE clientId = 20 AND isDeleted = 2"), c.uninstalled);
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    EXPECT_EQ(diff.added.size(), c.uninstalled == 2 ? 1u : 0u) << diff.ToString();
  }
}

}  // namespace
