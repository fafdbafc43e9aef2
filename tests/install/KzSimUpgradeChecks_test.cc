// The release and agent-type upgrade checks of an agent of a known client on
// a real database: what each answers, the rows it changes (a dump of every
// table before and after the caller's commit) and what it hands the sibling
// libraries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_recorder.h"
#include "platform/lib/sibling_calls.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

using kztest::DiffDumps;
using kztest::DumpDatabase;
using Args = std::vector<std::string>;

constexpr unsigned long kTessary = 2;
constexpr unsigned long kClient = 10;

// Procedure bodies that leave a trace, so that a test sees whether the SQL
// upgrade steps ran.
const char kRestoreTraced[] =
    "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) "
    "VALUES (:clientId, ''restore step ran'', ''1''); SELECT 0 AS retVal;";
const char kUnicodeTraced[] =
    "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) "
    "VALUES (0, ''unicode step ran'', ''1''); SELECT 0 AS retVal;";

// Client 10 "alpha" (Linux, release 8.0) with an install record of every
// agent type the cases use, and client 11 "beta" beside it; a KZSimDb, a
// transaction of the caller's, and recorders of debug lines and sibling
// calls. Made afresh for each case.
struct Known {
  Known() {
    Exec(
        "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, releaseId) VALUES "
        "(10, 'alpha', 'alpha.host', 6, 13), (11, 'beta', 'beta.host', 6, 13);"
        "INSERT INTO LicUsage(CId, AppType, OpType, ReleaseId, SimOSID) "
        "SELECT 10, t, 'Install', 13, 6 FROM (SELECT 4 AS t UNION SELECT 16 UNION SELECT 70 "
        "UNION SELECT 81 UNION SELECT 29 UNION SELECT 78)");
    Exec("UPDATE kz_procedure SET body = '" + std::string(kRestoreTraced) +
         "' WHERE name = 'SqlUpgradeSchedRestoreFiles';"
         "UPDATE kz_procedure SET body = '" + std::string(kUnicodeTraced) +
         "' WHERE name = 'SQLUnicodeSupport'");
  }
  void Exec(const std::string& sql) { EXPECT_EQ(db.Exec(sql), "") << sql; }
  std::vector<std::string> Dump() const { return DumpDatabase(db.path()); }
  // The caller's transaction, started at its first use (the set-up writes
  // through another connection first).
  DBtran* Tran() {
    if (!started) {
      EXPECT_EQ(tran.startTran(), 0);
      started = true;
    }
    return &tran;
  }
  // Commits the caller's transaction, so that a dump sees its work.
  void Commit() {
    EXPECT_EQ(Tran()->commitTran(), 0);
    started = false;
  }
  int64_t Count(const std::string& from) const {
    return db.QueryInt("SELECT COUNT(*) FROM " + from);
  }
  bool Check(const SIM_PreConfigAllAAT_t& req) {
    char nas[] = "alpha.host";
    return simdb.checkAndPreconfigIfUpgrade(&req, nas, kClient, kTessary, 0, nullptr, Tran());
  }
  // Application ids of `type` on the client: instance 1, one backup set.
  void AppIds(unsigned long client, unsigned long type, int firstId) {
    const std::string c = std::to_string(client), t = std::to_string(type);
    const std::string id = std::to_string(firstId);
    Exec("INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (" + c + ", " + t + ");"
         "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance) VALUES (" + id +
         ", 'set" + id + "', " + c + ", " + t + ", 1);"
         "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, "
         "subclientName) VALUES (" + id + ", " + c + ", " + t + ", 1, " + id + ", 'default')");
  }
  int Lines(const std::string& tag, const std::string& text) const {
    int n = 0;
    for (const auto& line : rec.debugLines(tag)) n += line.text == text ? 1 : 0;
    return n;
  }

  kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
  kzplatform::EventRecorder rec;
  kzplatform::SiblingCallRecorder calls;
  KZSimDb simdb;
  DBtran tran;
  bool started = false;
};

// A release upgrade of agent `type` to 9.0.
SIM_PreConfigAllAAT_t Upgrade(unsigned long type, unsigned long licenseType = 0) {
  SIM_PreConfigAllAAT_t req;
  req.ApplicationType = type;
  std::strcpy(req.ClientName, "alpha");
  std::strcpy(req.Release, "9.0");
  req.LicenseType = licenseType;
  return req;
}

TEST(ReleaseUpgradeCheck, AgentsWithNothingToDoChangeNothing) {
  const struct {
    unsigned long type;
    unsigned long notAnUpgrade;
  } cases[] = {{10, 0}, {12, 0}, {10, 1}, {29, 1}, {4, 1}, {78, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    Known c;
    const auto before = c.Dump();
    SIM_PreConfigAllAAT_t req = Upgrade(k.type);
    req.NotAnUpgrade = k.notAnUpgrade;
    EXPECT_TRUE(c.Check(req));
    c.Commit();
    EXPECT_EQ(DiffDumps(before, c.Dump()).ToString(), "");
    EXPECT_TRUE(c.calls.calls().empty());
    EXPECT_TRUE(c.rec.debugLines("KZSimDb::checkAndPreconfigIfUpgrade").empty());
    EXPECT_FALSE(c.simdb.reInstallNotDeleted);
  }
}

// Type 13 ignores the flag: the upgrade steps run (its indexing subclient)
// and the client is marked installed for it; no application record is
// updated (there are no NAS clients to update).
TEST(ReleaseUpgradeCheck, NasTypeMarksItsPlatformAndUpdatesNoRecord) {
  for (unsigned long notAnUpgrade : {0ul, 1ul}) {
    Known c;
    const auto before = c.Dump();
    SIM_PreConfigAllAAT_t req = Upgrade(13);
    req.NotAnUpgrade = notAnUpgrade;
    EXPECT_TRUE(c.Check(req));
    c.Commit();
    const auto diff = DiffDumps(before, c.Dump());
    EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
    const auto marks = kztest::LinesStartingWith(diff.added, "APP_ClientProp|");
    ASSERT_EQ(marks.size(), 1u) << diff.ToString();
    EXPECT_NE(marks[0].find("|10|'Installed 13'|"), std::string::npos) << marks[0];
    EXPECT_TRUE(kztest::LinesStartingWith(diff.added, "LicUsage|").empty()) << diff.ToString();
    EXPECT_TRUE(kztest::LinesStartingWith(diff.added, "APP_Client|").empty()) << diff.ToString();
    EXPECT_TRUE(c.calls.calls("UpdateSimClientApplication").empty());
    EXPECT_FALSE(c.simdb.reInstallNotDeleted);
  }
}

// The record update gets the client's OS id and the release text; its last
// number is the request's, or 3 for the SQL types whatever the request says.
TEST(ReleaseUpgradeCheck, RecordUpdateOfTheAgent) {
  const struct {
    unsigned long type;
    unsigned long number;
  } cases[] = {{4, 3}, {16, 3}, {70, 3}, {81, 3}, {29, 7}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    Known c;
    const auto before = c.Dump();
    EXPECT_TRUE(c.Check(Upgrade(k.type, 7)));
    EXPECT_TRUE(c.simdb.reInstallNotDeleted);
    const auto updates = c.calls.calls("UpdateSimClientApplication");
    ASSERT_EQ(updates.size(), 1u);
    const std::string t = std::to_string(k.type);
    EXPECT_EQ(updates[0].args, (Args{"clientId=10", "osId=6", "releaseText=\"9.0\"", "unused1=0",
                                     "appType=" + t, "unused2=0",
                                     "number=" + std::to_string(k.number), "tran=set"}));
    c.Commit();
    // The agent's install record and the client move to 9.0, beside the
    // record of the upgrade.
    EXPECT_EQ(c.Count("LicUsage WHERE CId = 10 AND AppType = " + t +
                      " AND OpType = 'Install' AND ReleaseId = 14"),
              1);
    EXPECT_EQ(c.Count("LicUsage WHERE CId = 10 AND AppType = " + t + " AND OpType = 'Upgrade' " +
                      "AND LicType = " + std::to_string(k.number)),
              1);
    EXPECT_EQ(c.Count("APP_Client WHERE id = 10 AND releaseId = 14"), 1);
    EXPECT_EQ(c.Lines("KZSimDb::checkAndPreconfigIfUpgrade",
                      "Successfully upgraded/updated version info for apptype [" + t +
                          "] on client [alpha]"),
              1);
    // Besides, only the indexing subclient of an agent that keeps one.
    for (const std::string& line : DiffDumps(before, c.Dump()).added) {
      EXPECT_TRUE(line.rfind("LicUsage|", 0) == 0 || line.rfind("APP_Client|", 0) == 0 ||
                  line.find("'indexing") != std::string::npos)
          << line;
    }
  }
}

TEST(ReleaseUpgradeCheck, FailuresAnswerTheirCode) {
  const struct {
    const char* what;
    unsigned long type;
    unsigned long client;
    const char* fault;      // a sibling entry to fail, or null
    unsigned long earlier;  // the last error before the check
    bool unterminated;      // the release text fills its field
    unsigned long code;
  } cases[] = {
      {"update fails", 29, kClient, "sib.UpdateSimClientApplication", 0, false, 0x40001bb},
      {"update fails after 0x40000c2", 29, kClient, "sib.UpdateSimClientApplication", 0x40000c2,
       false, 0x40000c2},
      {"update fails after another code", 29, kClient, "sib.UpdateSimClientApplication", 0x4000005,
       false, 0x40001bb},
      {"unknown client", 4, 99, nullptr, 0, false, 0x40000c4},
      // No instance of the agent for its indexing subclient.
      {"upgrade steps fail", 14, kClient, nullptr, 0, false, 0x40001c8},
      {"release text without its end", 29, kClient, nullptr, 0, true, 0x4000005},
      {"release text without its end, NAS", 13, kClient, nullptr, 0, true, 0x4000005},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Known c;
    const auto before = c.Dump();
    SIM_PreConfigAllAAT_t req = Upgrade(k.type);
    if (k.unterminated) std::memset(req.Release, '9', sizeof(req.Release));
    if (k.earlier != 0) c.simdb.errorHandlerDb(k.earlier, "earlier", 0);
    if (k.fault != nullptr) kzplatform::FaultArm(k.fault, 0, 1);
    char nas[] = "alpha.host";
    EXPECT_FALSE(
        c.simdb.checkAndPreconfigIfUpgrade(&req, nas, k.client, kTessary, 0, nullptr, c.Tran()));
    kzplatform::FaultClear();
    EXPECT_EQ(c.simdb.getLastError(), k.code);
    if (k.unterminated) {
      // Refused before any change: no upgrade step ran, no platform marked.
      c.Commit();
      const auto diff = DiffDumps(before, c.Dump());
      EXPECT_TRUE(diff.empty()) << diff.ToString();
    }
  }
  // Without a request there is nothing to check: refused, nothing called.
  {
    Known c;
    char nas[] = "alpha.host";
    EXPECT_FALSE(
        c.simdb.checkAndPreconfigIfUpgrade(nullptr, nas, kClient, kTessary, 0, nullptr, c.Tran()));
    EXPECT_EQ(c.simdb.getLastError(), 0x4000006u);
    EXPECT_TRUE(c.calls.calls().empty());
  }
  // The upgrade steps' failure is named with its client and type.
  Known c;
  EXPECT_FALSE(c.Check(Upgrade(14)));
  EXPECT_EQ(c.Lines("KZSimDb::checkAndPreconfigIfUpgrade",
                    "call59UpgradeFunctions() for clientid [10] apptype [14] failed."),
            1);
}

TEST(ReleaseUpgradeCheck, RecordUpdateNeedsATransaction) {
  Known c;
  char nas[] = "alpha.host";
  const SIM_PreConfigAllAAT_t req = Upgrade(29);
  EXPECT_FALSE(c.simdb.preConfigAATForUpgrades(&req, nas, kClient, kTessary, 0, nullptr, nullptr));
  EXPECT_EQ(c.simdb.getLastError(), 0x4000006u);
  EXPECT_TRUE(c.calls.calls().empty());
}

// An upgrade of the SharePoint agent makes its regular id and its
// "Databases" set once: a second run finds both.
TEST(ReleaseUpgradeCheck, SharePointUpgradeRunTwiceKeepsOneDatabasesSet) {
  Known c;
  ASSERT_TRUE(c.Check(Upgrade(78)));
  c.Commit();
  const auto once = c.Dump();
  EXPECT_EQ(c.Count("APP_BackupSetName WHERE clientId = 10 AND appTypeId = 78 AND "
                    "name = 'Databases'"),
            1);
  ASSERT_TRUE(c.Check(Upgrade(78)));
  c.Commit();
  EXPECT_EQ(c.Count("APP_BackupSetName WHERE clientId = 10 AND appTypeId = 78 AND "
                    "name = 'Databases'"),
            1);
  // Only the record of the second upgrade is new.
  for (const std::string& line : DiffDumps(once, c.Dump()).added) {
    EXPECT_EQ(line.rfind("LicUsage|", 0), 0u) << line;
  }

  // An instance name without its end is refused before anything changes:
  // no upgrade step, record update or backup set (committed, to see so).
  Known d;
  const auto untouched = d.Dump();
  SIM_PreConfigAllAAT_t req = Upgrade(78);
  std::memset(req.InstanceName, 'i', sizeof(req.InstanceName));
  EXPECT_FALSE(d.Check(req));
  EXPECT_EQ(d.simdb.getLastError(), 0x4000005u);
  d.Commit();
  EXPECT_EQ(DiffDumps(untouched, d.Dump()).ToString(), "");
}

// ---- Agent-type and operating-system upgrades

TEST(AgentTypeUpgrade, NothingFoundLeavesTheFlagClear) {
  Known c;
  c.AppIds(kClient, 29, 100);
  c.simdb.setOSUpgradeFlag(true);
  const auto before = c.Dump();
  char name[] = "alpha";
  EXPECT_EQ(c.simdb.checkAndDoOSUpgrade(81, name, kClient, kTessary, c.Tran()), 0u);
  EXPECT_FALSE(c.simdb.getOSUpgradeFlag());
  EXPECT_TRUE(c.calls.calls("simCSUpgradeDbFromAppType").empty());
  EXPECT_EQ(c.Lines("KZSimDb::checkAndDoOSUpgrade",
                    "No OS/Application upgrade detected on client [alpha]. Do not perform any OS "
                    "upgrade."),
            1);
  // So a later SQL agent's upgrade steps leave the procedures alone.
  EXPECT_EQ(c.simdb.call59UpgradeFunctions(kTessary, kClient, 4, c.Tran()), 0u);
  c.Commit();
  EXPECT_EQ(DiffDumps(before, c.Dump()).ToString(), "");
}

// Type 81 converts each older type it replaces, the passes after the first
// told so, and sets the flag: a later SQL agent's upgrade steps run both
// procedures. Another type converts once.
TEST(AgentTypeUpgrade, OlderTypesAreConvertedWithTheFlagSet) {
  const struct {
    unsigned long type;
    std::vector<unsigned long> older;
    std::vector<std::string> passes;  // oldAppType and laterPass of each call
  } cases[] = {
      {81, {70, 4}, {"oldAppType=70 laterPass=0", "oldAppType=4 laterPass=1"}},
      {14, {8}, {"oldAppType=8 laterPass=0"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    Known c;
    int id = 100;
    for (unsigned long older : k.older) c.AppIds(kClient, older, id++);
    char name[] = "alpha";
    EXPECT_EQ(c.simdb.checkAndDoOSUpgrade(k.type, name, kClient, kTessary, c.Tran()), 0u);
    EXPECT_TRUE(c.simdb.getOSUpgradeFlag());
    std::vector<std::string> passes;
    for (const auto& call : c.calls.calls("simCSUpgradeDbFromAppType")) {
      EXPECT_EQ(call.args[0], "newAppType=" + std::to_string(k.type));
      EXPECT_EQ(call.args[2], "clientName=\"alpha\"");
      passes.push_back(call.args[1] + " " + call.args[3]);
    }
    EXPECT_EQ(passes, k.passes);
    EXPECT_EQ(c.simdb.call59UpgradeFunctions(kTessary, kClient, 4, c.Tran()), 0u);
    c.Commit();
    EXPECT_EQ(c.Count("APP_Application WHERE clientId = 10 AND appTypeId = " +
                      std::to_string(k.type)),
              static_cast<int64_t>(k.older.size()));
    // One agent row of the new type, none of the older ones.
    EXPECT_EQ(c.Count("APP_ZYRName WHERE clientId = 10 AND appTypeId = " +
                      std::to_string(k.type)),
              1);
    for (unsigned long older : k.older) {
      EXPECT_EQ(c.Count("APP_ZYRName WHERE clientId = 10 AND appTypeId = " +
                        std::to_string(older)),
                0);
    }
    EXPECT_EQ(c.Count("APP_ClientProp WHERE attrName = 'restore step ran'"), 1);
    EXPECT_EQ(c.Count("APP_ClientProp WHERE attrName = 'unicode step ran'"), 1);
  }
}

// A server library that leaves the older type in place (here it converts
// another client's agents) ends the passes of type 81 after three upgrades.
TEST(AgentTypeUpgrade, RepeatedUpgradesAreBounded) {
  Known c;
  c.AppIds(kClient, 70, 100);
  char other[] = "beta";
  EXPECT_EQ(c.simdb.checkAndDoOSUpgrade(81, other, kClient, kTessary, c.Tran()), 0x4000210u);
  EXPECT_EQ(c.simdb.getLastError(), 0x4000210u);
  EXPECT_EQ(c.calls.calls("simCSUpgradeDbFromAppType").size(), 3u);
  EXPECT_EQ(c.Lines("KZSimDb::checkAndDoOSUpgrade",
                    "Old appType [70] is still found on client [beta] after [3] upgrades. "
                    "Giving up."),
            1);
}

TEST(AgentTypeUpgrade, Failures) {
  {  // No transaction.
    Known c;
    char name[] = "alpha";
    EXPECT_EQ(c.simdb.checkAndDoOSUpgrade(81, name, kClient, kTessary, nullptr), 0x4000024u);
  }
  {  // The server library's code.
    Known c;
    c.AppIds(kClient, 70, 100);
    kzplatform::FaultArm("sib.simCSUpgradeDbFromAppType", 1, 0x4000170);
    char name[] = "alpha";
    EXPECT_EQ(c.simdb.checkAndDoOSUpgrade(81, name, kClient, kTessary, c.Tran()), 0x4000170u);
    kzplatform::FaultClear();
    EXPECT_FALSE(c.simdb.getOSUpgradeFlag());
    EXPECT_EQ(c.Lines("KZSimDb::checkAndDoOSUpgrade",
                      "Failed to perform FS OS upgrade on client [alpha]."),
              1);
  }
}

}  // namespace
