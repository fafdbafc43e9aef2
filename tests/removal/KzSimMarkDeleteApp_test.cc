// Removal of one agent from a client, in process on a real database with the
// real sibling libraries: for each road an agent type takes, the answer, the
// event, and exactly which rows changed (by table and row id); each refusal
// writes nothing; the map check's refusal commits what it detached while a
// failure takes back everything the removal wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/records/client_properties.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";

// A client of the fixture and its agents. Each agent has its APP_ZYRName,
// APP_InstanceName, APP_Application (a subclient) and PatchInfo row, all of
// id client * 10000 + type.
struct FixtureClient {
  int id;
  const char* name;
  std::vector<int> agents;
};
const FixtureClient kClients[] = {
    {10, "box", {13, 24, 48, 85, 88, 106, 1006, 1014, 1019, 1064}},
    {11, "twin", {13, 24, 48, 85}},
    {12, "nw", {12}},
    {13, "vs", {106}},
    {14, "busy", {24}},
    {15, "mk", {24, 72}},
    {16, "rp", {84}},
    {17, "node", {24}},  // the physical node of virtual client 20
    {20, "vm", {24}},    // virtual, on 17 and 18
    {18, "node2", {24}},
};

// Beside the agents: box and twin have snapshot-engine rows of 24, box an
// archive file in its cloud, nw a MediaAgent patch row; subclient 130106 of
// vs is backed up by proxy client 11; busy has a running job; mk's
// subclient 150024 is associated with a Marnock snapshot; rp has a recovery
// point; box belongs to group 1, which keeps agent 48 for uninstalls.
const char kExtra[] =
    "INSERT INTO MMScmInfo(id, ClientId, AppTypeId) VALUES (1, 10, 24), (2, 11, 24);"
    "INSERT INTO archFile(id, name, cloudId) VALUES (1, 'a', 10), (2, 'b', 11);"
    "INSERT INTO PatchInfo(id, clientId, AppTypeId) VALUES (121002, 12, 1002);"
    "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal) VALUES "
    "(130106, 'Proxy Client Id', '11'), (150024, 'Associated SnapShot Subclient', '1');"
    "INSERT INTO JMRunningJob(clientId, appType) VALUES (14, 24);"
    "INSERT INTO SNRRecoveryPoint(clientId, appType) VALUES (16, 84);"
    "INSERT INTO APP_ClientGroup(id, name) VALUES (1, 'Keep');"
    "INSERT INTO APP_ClientGroupAssoc(clientGroupId, clientId) VALUES (1, 10);"
    "INSERT INTO simUnInstallBlock(clientGroupId, appTypeId, operation) VALUES (1, 48, 13);"
    "INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (20, 17), (20, 18);";

class MarkDeleteAppTest : public ::testing::Test {
 protected:
  void TearDown() override { kzplatform::FaultClear(); }
  // A fresh database with the fixture's rows.
  void Fresh() {
    ev_.reset();
    db_.reset();
    db_.reset(new kztest::TestDb("inst", kSettings));
    ev_.reset(new EvEvent);
    ASSERT_TRUE(ev_->initialize(kEvClientBase, 0x7282cb5e, 0, nullptr, ""));
    for (const FixtureClient& c : kClients) {
      const std::string id = std::to_string(c.id);
      Exec("INSERT INTO APP_Client(id, name, net_hostname) VALUES (" + id + ", '" + c.name +
           "', '" + c.name + ".test')");
      for (int type : c.agents) {
        const std::string row =
            std::to_string(c.id * 10000 + type) + ", " + id + ", " + std::to_string(type);
        Exec("INSERT INTO APP_ZYRName(id, clientId, appTypeId) VALUES (" + row + ");" +
             "INSERT INTO APP_InstanceName(id, clientId, appTypeId) VALUES (" + row + ");" +
             "INSERT INTO APP_Application(id, clientId, appTypeId) VALUES (" + row + ");" +
             "INSERT INTO PatchInfo(id, clientId, AppTypeId) VALUES (" + row + ")");
      }
    }
    Exec(kExtra);
    EXPECT_EQ(ClientProperties(20).setVirtualClient(), 0);
    before_ = Dump();
  }
  void Exec(const std::string& sql) { ASSERT_EQ(db_->Exec(sql), "") << sql; }
  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_->path()); }
  // The rows that changed since the fixture, as "+table|id" (added or new
  // value) and "-table|id" (removed or old value), sorted.
  std::vector<std::string> Changed() {
    const kztest::DumpDiff diff = kztest::DiffDumps(before_, Dump());
    std::vector<std::string> out;
    auto add = [&](const std::vector<std::string>& lines, const char* sign) {
      for (const std::string& line : lines) {
        const size_t second = line.find('|', line.find('|') + 1);
        out.push_back(sign + line.substr(0, second));
      }
    };
    add(diff.added, "+");
    add(diff.removed, "-");
    std::sort(out.begin(), out.end());
    return out;
  }
  // Both sides of rows changed in place.
  static std::vector<std::string> InPlace(const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const std::string& r : rows) {
      out.push_back("+" + r);
      out.push_back("-" + r);
    }
    return out;
  }
  std::vector<uint32_t> Events() {
    std::vector<uint32_t> ids;
    for (const auto& e : rec_.events()) ids.push_back(e.msgId);
    return ids;
  }

  std::unique_ptr<kztest::TestDb> db_;
  kzplatform::EventRecorder rec_;
  std::unique_ptr<EvEvent> ev_;
  std::vector<std::string> before_;
};

struct Road {
  const char* what;
  const char* client;
  unsigned long appType;
  bool force;
  bool result;
  unsigned long code;                                // the last error of a refusal
  std::vector<std::string> inPlace, removed, added;  // "table|id"
  std::vector<uint32_t> events;
};

// Every road an agent type takes and every refusal before the map check.
TEST_F(MarkDeleteAppTest, EachAgentTypeTakesItsRoad) {
  const Road roads[] = {
      // clang-format off
      // what, client, type, force, result, code, {in place}, {removed}, {added}, {events}
      {"85: the client property and patch rows only", "box", 85, false, true, 0,
       {}, {"PatchInfo|100085"}, {"APP_ClientProp|2"}, {}},
      {"a direct dummy type: de-configured, no checks", "box", 1014, false, true, 0,
       {}, {"PatchInfo|101014"}, {}, {}},
      {"13: property clean-up", "box", 13, false, true, 0,
       {}, {"APP_ZYRName|100013", "PatchInfo|100013"}, {}, {0x40000b9}},
      {"88: property clean-up", "box", 88, false, true, 0,
       {}, {"APP_ZYRName|100088", "PatchInfo|100088"}, {}, {0x40000b9}},
      {"above 1000: property clean-up", "box", 1019, false, true, 0,
       {}, {"APP_ZYRName|101019", "PatchInfo|101019"}, {}, {0x40000b9}},
      {"a dummy type above 1000", "box", 1006, false, true, 0,
       {}, {"APP_ZYRName|101006", "PatchInfo|101006"}, {}, {0x40000b9}},
      {"1064: the cloud client's files detached", "box", 1064, false, true, 0,
       {"archFile|1"}, {"APP_ZYRName|101064", "PatchInfo|101064"}, {}, {0x40000b9}},
      {"24: marked deleted, its snapshot-engine rows gone", "box", 24, false, true, 0,
       {"APP_Application|100024", "APP_InstanceName|100024", "APP_ZYRName|100024"},
       {"MMScmInfo|1", "PatchInfo|100024"}, {}, {0x40000b9}},
      {"48: the same without force, though a group keeps it", "box", 48, false, true, 0,
       {"APP_Application|100048", "APP_InstanceName|100048", "APP_ZYRName|100048"},
       {"MMScmInfo|1", "PatchInfo|100048"}, {}, {0x40000b9}},
      {"24 under force: the de-configure event", "box", 24, true, true, 0,
       {"APP_Application|100024", "APP_InstanceName|100024", "APP_ZYRName|100024"},
       {"MMScmInfo|1", "PatchInfo|100024"}, {}, {0x4000172}},
      {"12: with the MediaAgent patch rows", "nw", 12, false, true, 0,
       {"APP_Application|120012", "APP_InstanceName|120012", "APP_ZYRName|120012"},
       {"PatchInfo|120012", "PatchInfo|121002"}, {}, {0x40000b9}},
      {"106 with a foreign subclient: the agent stays", "vs", 106, false, true, 0,
       {}, {"PatchInfo|130106"}, {}, {0x40000b9}},
      {"106 with a foreign subclient under force", "vs", 106, true, true, 0,
       {"APP_Application|130106", "APP_InstanceName|130106", "APP_ZYRName|130106"},
       {"PatchInfo|130106"}, {}, {0x4000172}},
      {"106 without a foreign subclient", "box", 106, false, true, 0,
       {"APP_Application|100106", "APP_InstanceName|100106", "APP_ZYRName|100106"},
       {"PatchInfo|100106"}, {}, {0x40000b9}},
      {"88 not recorded on the client (a physical node): nothing to flag", "twin", 88, false,
       true, 0, {}, {}, {}, {0x40000b9}},
      // Neither runs the refusal checks: jobs running stop neither.
      {"85 on a client with jobs running", "busy", 85, false, true, 0,
       {}, {}, {"APP_ClientProp|2"}, {}},
      {"a direct dummy type on a client with jobs running", "busy", 1014, false, true, 0,
       {}, {}, {}, {}},
      // Refusals: nothing written.
      {"an unknown client", "nobody", 24, false, false, 0x400014a, {}, {}, {}, {}},
      {"jobs running", "busy", 24, false, false, 0x40000ae, {}, {}, {}, {0x400014b}},
      {"Marnock associations", "mk", 24, false, false, 0x4000185, {}, {}, {}, {}},
      {"recovery points on 84", "rp", 84, false, false, 0x40001ec, {}, {}, {}, {}},
      {"a group keeps the agent, under force", "box", 48, true, false, 0x40001f8, {}, {}, {}, {}},
      // clang-format on
  };
  for (const Road& r : roads) {
    SCOPED_TRACE(r.what);
    Fresh();
    rec_.Clear();
    KZSimDb simdb(ev_.get());
    simdb.setForceDeConfig(r.force);
    EXPECT_EQ(simdb.markDeleteClientApplication(0, r.client, 4, r.appType, 0, nullptr, nullptr, 0),
              r.result);
    if (!r.result) {
      EXPECT_EQ(simdb.getLastError(), r.code);
    }
    std::vector<std::string> want = InPlace(r.inPlace);
    for (const std::string& row : r.removed) want.push_back("-" + row);
    for (const std::string& row : r.added) want.push_back("+" + row);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Changed(), want);
    EXPECT_EQ(Events(), r.events);
    // No agent type has a configured name here: the event names none.
    for (const auto& e : rec_.events()) {
      ASSERT_FALSE(e.args.empty());
      EXPECT_EQ(e.args[0].s, "");
    }
    // An agent row that changed is flagged deleted.
    for (const std::string& row : r.inPlace) {
      if (row.rfind("APP_ZYRName|", 0) != 0) continue;
      EXPECT_EQ(db_->QueryInt("SELECT status & 2 FROM APP_ZYRName WHERE id = " + row.substr(12)),
                2);
    }
  }
}

// The map check's refusal is an answer: a removal in its own transaction
// commits what the check detached (the virtual client's map rows) and says
// false with 0x40001fc; the agent itself stays.
TEST_F(MarkDeleteAppTest, TheMapRefusalCommitsWhatTheCheckDetached) {
  Fresh();
  KZSimDb simdb(ev_.get());
  EXPECT_FALSE(simdb.markDeleteClientApplication(0, "vm", 4, 24, 0, nullptr, nullptr, 0));
  EXPECT_EQ(simdb.getLastError(), 0x40001fcu);
  EXPECT_EQ(Changed(), (std::vector<std::string>{"-APP_VMToPMMap|20", "-APP_VMToPMMap|20"}));
  EXPECT_TRUE(Events().empty());
}

// Removing an agent from the physical node of a virtual client detaches the
// node from the map, marks the agent and deletes its patch rows, all in one
// transaction: when the patch rows cannot go, the removal fails with
// 0x4000143 and nothing of it stays.
TEST_F(MarkDeleteAppTest, PatchRowsThatCannotGoFailTheRemovalAndTakeBackEverything) {
  const struct {
    bool held;
    bool result;
    std::vector<std::string> changed;
  } cases[] = {
      {false,
       true,
       {"+APP_Application|170024", "+APP_InstanceName|170024", "+APP_ZYRName|170024",
        "-APP_Application|170024", "-APP_InstanceName|170024", "-APP_VMToPMMap|20",
        "-APP_ZYRName|170024", "-PatchInfo|170024"}},
      {true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    Fresh();
    if (c.held) {
      Exec("CREATE TRIGGER hold BEFORE DELETE ON PatchInfo BEGIN SELECT RAISE(ABORT, 'held'); END");
      before_ = Dump();
    }
    KZSimDb simdb(ev_.get());
    EXPECT_EQ(simdb.markDeleteClientApplication(17, "", 4, 24, 0, nullptr, nullptr, 0), c.result);
    if (!c.result) {
      EXPECT_EQ(simdb.getLastError(), 0x4000143u);
    }
    EXPECT_EQ(Changed(), c.changed);
  }
}

// A node removal detaches only the named physical node from the virtual
// client (and its patch rows, now that it serves none), then the virtual
// client, still on its other node, is refused and that detachment committed.
// A node that cannot be found is no node: nothing is detached.
TEST_F(MarkDeleteAppTest, ANodeRemovalDetachesOnlyTheNamedNode) {
  const struct {
    const char* node;
    unsigned long code;
    std::vector<std::string> changed;
  } cases[] = {
      {"node", 0x40001fc, {"-APP_VMToPMMap|20", "-PatchInfo|170024"}},
      {"ghost", 0x4000091, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    Fresh();
    KZSimDb simdb(ev_.get());
    simdb.setVirtualNodeUnInstall(true);
    simdb.setPhysicalClientShortName(c.node);
    EXPECT_FALSE(simdb.markDeleteClientApplication(20, "", 4, 24, 0, nullptr, nullptr, 0));
    EXPECT_EQ(simdb.getLastError(), c.code);
    EXPECT_EQ(Changed(), c.changed);
  }
}

// SQL that makes `what` ("DELETE ON <table>"...) fail.
std::string Held(const char* what) {
  return std::string("CREATE TRIGGER hold BEFORE ") + what +
         " BEGIN SELECT RAISE(ABORT, 'held'); END";
}

// Each refusal or failure after the client is found takes back everything
// the removal wrote and names its cause in the last error.
TEST_F(MarkDeleteAppTest, EachFailureWritesNothing) {
  const struct {
    const char* what;
    std::string extra;     // SQL run on the fixture first
    const char* faultKey;  // a fault-plan key failed with SQLite code 5, or null
    const char* client;
    unsigned long appType;
    unsigned long code;
  } cases[] = {
      // clang-format off
      {"no transaction can start", "", "db.begin", "box", 24, kzdb::kSqliteErrorBase + 5},
      {"the removal procedure cannot run", "DROP TABLE APP_Application", nullptr, "box", 24,
       0x400014a},
      {"the DC agent's property cannot be written",
       Held("INSERT ON APP_ClientProp"), nullptr, "box", 85, 0x400017c},
      {"the cloud client's files cannot be detached",
       Held("UPDATE ON archFile"), nullptr, "box", 1064, 0x400017c},
      {"the property clean-up fails",
       Held("DELETE ON APP_ZYRName"), nullptr, "box", 13, 0x400017c},
      {"a file-system agent while other agents remain",
       "INSERT INTO APP_ZYRName(id, clientId, appTypeId) VALUES (110001, 11, 1)", nullptr,
       "twin", 1, 0x4000176},
      {"the snapshot-engine rows cannot go",
       Held("DELETE ON MMScmInfo"), nullptr, "box", 24, 0x400017d},
      {"the agent's deleted flag cannot be set",
       Held("UPDATE ON APP_ZYRName"), nullptr, "box", 24, 0x4000149},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Exec(c.extra);
    before_ = Dump();
    rec_.Clear();
    KZSimDb simdb(ev_.get());
    if (c.faultKey != nullptr) kzplatform::FaultArm(c.faultKey, 1, 5);
    EXPECT_FALSE(
        simdb.markDeleteClientApplication(0, c.client, 4, c.appType, 0, nullptr, nullptr, 0));
    kzplatform::FaultClear();
    EXPECT_EQ(simdb.getLastError(), c.code);
    EXPECT_EQ(Changed(), std::vector<std::string>{});
    EXPECT_TRUE(Events().empty());
  }
}

// Inside a caller's transaction the map check's refusal commits nothing:
// what the check detached stands or falls with the caller.
TEST_F(MarkDeleteAppTest, TheMapRefusalInACallersTransactionCommitsNothing) {
  Fresh();
  KZSimDb simdb(ev_.get());
  DBtran tran(false);
  ASSERT_EQ(tran.startTran(), 0);
  EXPECT_FALSE(simdb.markDeleteClientApplication(0, "vm", 4, 24, 0, nullptr, &tran, 0));
  EXPECT_EQ(simdb.getLastError(), 0x40001fcu);
  ASSERT_TRUE(tran.isOpen());
  EXPECT_EQ(tran.rollbackTran(), 0);
  EXPECT_EQ(Changed(), std::vector<std::string>{});
}

// A console removal of a client's base removes its agents without asking
// their groups: a group that keeps an agent for uninstalls refuses only the
// agent's own console de-configure.
TEST_F(MarkDeleteAppTest, AnAgentRemovedWithItsClientSkipsTheDependencyProcedure) {
  Fresh();
  Exec(
      "INSERT INTO APP_Client(id, name, net_hostname) VALUES (19, 'grp', 'grp.test');"
      "INSERT INTO APP_Platform(clientId, platformType, install_dir) VALUES (19, 4, '/opt/b');"
      "INSERT INTO APP_ZYRName(id, clientId, appTypeId) VALUES (190048, 19, 48);"
      "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES (19, 48, 1, 'Install');"
      "INSERT INTO APP_ClientGroupAssoc(clientGroupId, clientId) VALUES (1, 19);");
  KZSimDb simdb(ev_.get());
  simdb.setForceDeConfig(true);
  EXPECT_TRUE(simdb.markDeleteClient(19, "", 4, nullptr, false, nullptr, 0));
  EXPECT_EQ(db_->QueryInt("SELECT status & 2 FROM APP_ZYRName WHERE id = 190048"), 2);
  for (const auto& l : rec_.debugLines("KZSimDb::markDeleteClientApplication")) {
    EXPECT_EQ(l.text.find("SIM UnInstall Dependency Check"), std::string::npos) << l.text;
  }
}

}  // namespace
