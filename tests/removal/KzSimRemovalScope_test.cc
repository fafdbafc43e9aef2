// A forced whole-client removal looks its library entries up once for the
// removal, and deletes each agent's patch rows in one statement: every agent
// still reaches the library, exactly the client's patch rows go (other
// clients' rows of the same agent types stay), and nothing the removal kept
// outlives it (a second removal on the same object works the same way).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_stmt_stats.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/lib/sibling_calls.h"
#include "removal/removal_scope_probe.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";

// 10 "alder" and 11 "birch": base clients alike, each with the live agents
// 65 and 76 and agent 5 (listed by its install record only), and patch rows
// of every agent and of the base, the two clients' rows interleaved.
const char kFixture[] =
    "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId) VALUES "
    "(10, 'alder', 'alder.test', 2), (11, 'birch', 'birch.test', 2);"
    "INSERT INTO APP_Platform(clientId, platformType, install_dir) VALUES "
    "(10, 4, '/opt/base'), (11, 4, '/opt/base');"
    "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES "
    "(10, 65, 0), (10, 76, 0), (11, 65, 0), (11, 76, 0);"
    "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES "
    "(10, 65, 1, 'Install'), (10, 76, 1, 'Install'), (10, 5, 1, 'Install'), "
    "(11, 65, 1, 'Install'), (11, 76, 1, 'Install'), (11, 5, 1, 'Install');"
    "INSERT INTO PatchInfo(clientId, AppTypeId) VALUES "
    "(10, 65), (11, 65), (10, 65), (10, 76), (11, 76), (10, 5), (11, 5), (10, 5), "
    "(10, 1001), (11, 1001), (10, 1001), (11, 65);";

class RemovalScopeTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A fresh database with the fixture, and no calls recorded.
  void Fresh() {
    db_.reset();
    db_.reset(new kztest::TestDb("inst", kSettings));
    ev_.reset(new EvEvent);
    ASSERT_TRUE(ev_->initialize(kEvClientBase, 0x7282cb5e, 0, nullptr, ""));
    ASSERT_EQ(db_->Exec(kFixture), "");
    calls_.Clear();
  }
  void TearDown() override { kzplatform::FaultClear(); }

  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_->path()); }
  // The PatchInfo lines of `lines`.
  static std::set<std::string> PatchRows(const std::vector<std::string>& lines) {
    std::set<std::string> rows;
    for (const std::string& line : lines) {
      if (line.rfind("PatchInfo|", 0) == 0) rows.insert(line);
    }
    return rows;
  }
  // The PatchInfo lines of `lines` whose client is `clientId`.
  static std::set<std::string> PatchRowsOf(const std::vector<std::string>& lines, int clientId) {
    std::set<std::string> rows;
    for (const std::string& line : PatchRows(lines)) {
      const size_t client = line.find('|', line.find('|') + 1) + 1;
      if (line.compare(client, line.find('|', client) - client, std::to_string(clientId)) == 0) {
        rows.insert(line);
      }
    }
    return rows;
  }
  // The agent types simCSMarkDeleteClientApplication was called with for
  // `clientId`, in order.
  std::vector<std::string> AgentCalls(unsigned long clientId) const {
    std::vector<std::string> types;
    for (const auto& call : calls_.calls("simCSMarkDeleteClientApplication")) {
      bool ours = false;
      std::string type;
      for (const std::string& arg : call.args) {
        if (arg == "clientId=" + std::to_string(clientId)) ours = true;
        if (arg.rfind("appType=", 0) == 0) type = arg.substr(8);
      }
      if (ours) types.push_back(type);
    }
    return types;
  }

  // What a forced removal of client `clientId` read of that client, and the
  // lines of the map's asks (the mark's of that client only).
  struct Removal {
    int64_t clientReads = 0;
    int64_t markReads = 0;  // the virtual mark's own statement
    int64_t mapReads = 0;
    std::vector<std::string> virtualLines;
    size_t associationLines = 0;
  };
  Removal Remove(unsigned long clientId) {
    Removal r;
    kzplatform::EventRecorder rec;
    KZSimDb db(ev_.get());
    db.setForceDeConfig(true);
    kzdb::StartStatementStatistic(true);  // values bound: the mark's read told apart
    EXPECT_TRUE(db.markDeleteClient(clientId, nullptr, 4, nullptr, false, nullptr, 0));
    const std::string id = std::to_string(clientId);
    const std::string clientRead = "FROM APP_Client WHERE id = " + id;
    const std::string markRead =
        "FROM APP_ClientProp WHERE componentNameId = " + id + " AND +attrName = 'Virtual Client'";
    for (const auto& statement : kzdb::StopStatementStatistic()) {
      const std::string& sql = statement.sql;
      if (sql.size() >= clientRead.size() &&
          sql.compare(sql.size() - clientRead.size(), clientRead.size(), clientRead) == 0) {
        r.clientReads += statement.runs;
      }
      if (sql.find(markRead) != std::string::npos) r.markReads += statement.runs;
      if (sql.find("SELECT \"VMClientId\"") != std::string::npos) r.mapReads += statement.runs;
    }
    for (const auto& line : rec.debugLines("KZSIMClusterUtils::IsVirtualClient")) {
      if (line.text.find("[" + id + "]") != std::string::npos) r.virtualLines.push_back(line.text);
    }
    r.associationLines = rec.debugLines("KZSIMClusterUtils::IsAssociationPresent").size();
    return r;
  }

  std::unique_ptr<kztest::TestDb> db_;
  std::unique_ptr<EvEvent> ev_;
  kzplatform::SiblingCallRecorder calls_;
};

// Two removals on one object, one after the other: each agent of each
// client reaches the library, and each removal takes exactly its client's
// patch rows.
TEST_F(RemovalScopeTest, EachAgentReachesTheLibraryAndOnlyTheClientsPatchRowsGo) {
  KZSimDb db(ev_.get());
  db.setForceDeConfig(true);
  const std::vector<std::string> agents = {"65", "76", "5"};
  auto before = Dump();
  ASSERT_TRUE(db.markDeleteClient(10, nullptr, 4, nullptr, false, nullptr, 0));
  auto after = Dump();
  kztest::DumpDiff diff = kztest::DiffDumps(before, after);
  std::set<std::string> removed = PatchRows(diff.removed);
  EXPECT_EQ(removed, PatchRowsOf(before, 10)) << diff.ToString();
  EXPECT_EQ(PatchRows(diff.added), std::set<std::string>{});
  EXPECT_EQ(PatchRowsOf(after, 11), PatchRowsOf(before, 11));
  EXPECT_EQ(PatchRowsOf(before, 11).size(), 5u);
  // The stand-in 76 goes first under force.
  std::vector<std::string> calls = AgentCalls(10);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "76");
  std::sort(calls.begin(), calls.end());
  std::vector<std::string> want = agents;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(calls, want);
  EXPECT_TRUE(AgentCalls(11).empty());

  before = after;
  ASSERT_TRUE(db.markDeleteClient(11, nullptr, 4, nullptr, false, nullptr, 0));
  after = Dump();
  diff = kztest::DiffDumps(before, after);
  EXPECT_EQ(PatchRows(diff.removed), PatchRowsOf(before, 11)) << diff.ToString();
  EXPECT_EQ(PatchRows(after), std::set<std::string>{});
  calls = AgentCalls(11);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, want);
}

// An agent after the first whose library entry fails: the entry kept for
// the removal is still called for it, and the removal is taken back whole.
TEST_F(RemovalScopeTest, ALaterAgentsFailingEntryTakesTheRemovalBack) {
  const auto before = Dump();
  kzplatform::FaultArm("sib.simCSMarkDeleteClientApplication", 2, 0x4000099);
  KZSimDb db(ev_.get());
  db.setForceDeConfig(true);
  EXPECT_FALSE(db.markDeleteClient(10, nullptr, 4, nullptr, false, nullptr, 0));
  EXPECT_EQ(AgentCalls(10).size(), 2u);
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
}

// The removal reads its client once for the agents' patch rows, and keeps
// that no longer than it runs: a client gone after the removal is looked up
// again, and its patch rows are left with the failed lookup.
TEST_F(RemovalScopeTest, TheClientFoundIsNotKeptPastTheRemoval) {
  KZSimDb db(ev_.get());
  db.setForceDeConfig(true);
  ASSERT_TRUE(db.markDeleteClient(10, nullptr, 4, nullptr, false, nullptr, 0));
  ASSERT_EQ(db_->Exec("DELETE FROM APP_Client WHERE id = 10;"
                      "INSERT INTO PatchInfo(clientId, AppTypeId) VALUES (10, 65);"),
            "");
  EXPECT_EQ(db.DeletePatchInfoTbl(10, 0, nullptr), static_cast<unsigned long>(kzdb::kNoRow));
  EXPECT_EQ(db_->QueryText("SELECT COUNT(*) FROM PatchInfo WHERE clientId = 10"), "1");
}

// Within one removal every agent asks for the client's patch rows, and the
// client is read for the first of them only; outside a removal each asks
// again, and the next removal reads it afresh.
TEST_F(RemovalScopeTest, TheClientIsReadOncePerRemoval) {
  KZSimDb db(ev_.get());
  // The client reads of three patch-row deletions of client 10.
  auto clientReads = [&](bool inOneRemoval) {
    auto deletions = [&] {
      for (unsigned long type : {65ul, 76ul, 0ul}) {
        EXPECT_EQ(db.DeletePatchInfoTbl(10, type, nullptr), 0u) << type;
      }
    };
    kzdb::StartStatementStatistic();
    if (inOneRemoval) {
      RemovalScopeProbe::InOneRemoval(db, deletions);
    } else {
      deletions();
    }
    int64_t reads = 0;
    for (const auto& statement : kzdb::StopStatementStatistic()) {
      if (statement.sql.find("FROM APP_Client WHERE id = ?") != std::string::npos) {
        reads += statement.runs;
      }
    }
    return reads;
  };
  EXPECT_EQ(clientReads(true), 1);
  EXPECT_EQ(clientReads(false), 3);
  EXPECT_EQ(clientReads(true), 1);
}

// What an agent's removal asks of its client and of the map is read once per
// removal where nothing the removal does changes it: the client's names and
// its virtual mark; the map rows the patch-row step asks for right after
// the map check read them are not read again. The lines stay those of a
// read. Alder (3 agents) and birch (2: agent 5 is not installed there) show
// what one agent more costs.
TEST_F(RemovalScopeTest, AnAgentMoreReadsNeitherTheClientNorItsMarkAgain) {
  ASSERT_EQ(db_->Exec("DELETE FROM LicUsage WHERE CId = 11 AND AppType = 5;"), "");
  const Removal three = Remove(10);
  const Removal two = Remove(11);
  EXPECT_GT(three.clientReads, 0);
  EXPECT_EQ(three.clientReads, two.clientReads);
  EXPECT_EQ(three.markReads, 1);
  EXPECT_EQ(two.markReads, 1);
  // The map check's read and the read after the agent's own patch rows went.
  EXPECT_EQ(three.mapReads - two.mapReads, 2);
  // Each ask still has its lines: the netware check's, each agent's map
  // check's and the base's for the mark; two for each of the three map asks
  // of an agent.
  EXPECT_EQ(three.virtualLines,
            std::vector<std::string>(5, "Client id [10] is a physical node."));
  EXPECT_EQ(two.virtualLines.size(), 4u);
  EXPECT_EQ(three.associationLines - two.associationLines, 6u);
}

// A virtual client's mark, kept as well: birch, virtual on alder, with two
// agents still has the mark's line at each ask and its property read once.
TEST_F(RemovalScopeTest, AVirtualClientsMarkIsReadOncePerRemoval) {
  ASSERT_EQ(db_->Exec("DELETE FROM LicUsage WHERE CId = 11 AND AppType = 5;"
                      "INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal) "
                      "VALUES (11, 'Virtual Client', 1, '1');"
                      "INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (11, 10);"),
            "");
  const Removal r = Remove(11);
  EXPECT_EQ(r.markReads, 1);
  EXPECT_EQ(r.virtualLines, std::vector<std::string>(4, "Client id [11] is a virtual node."));
}

// A client that a MediaAgent hard delete takes away inside a removal is no
// longer known to that removal: its patch rows asked for afterwards find no
// client and stay.
TEST_F(RemovalScopeTest, AClientHardDeletedInTheRemovalIsLookedUpAgain) {
  // Alder keeps no agent, so the base and the client go with the MediaAgent.
  ASSERT_EQ(db_->Exec("DELETE FROM APP_ZYRName WHERE clientId = 10;"
                      "DELETE FROM LicUsage WHERE CId = 10;"
                      "INSERT INTO APP_Platform(clientId, platformType, install_dir) "
                      "VALUES (10, 2, '/opt/ma');"
                      "INSERT INTO MMHost(ClientId) VALUES (10);"
                      "INSERT INTO PatchUpdateAgentInfo(clientId, isDeleted) VALUES (10, 0);"),
            "");
  KZSimDb db(ev_.get());
  db.setForceDeConfig(true);
  RemovalScopeProbe::InOneRemoval(db, [&] {
    ASSERT_TRUE(db.markDeleteClient(10, nullptr, 2, nullptr, true, nullptr, 0));
    ASSERT_EQ(db_->QueryText("SELECT COUNT(*) FROM APP_Client WHERE id = 10"), "0");
    ASSERT_EQ(db_->Exec("INSERT INTO PatchInfo(clientId, AppTypeId) VALUES (10, 65)"), "");
    // The mark read now ("not virtual": no row) does not make it known again.
    kzplatform::EventRecorder rec;
    bool canUnInstall = false;
    EXPECT_NE(db.CheckForVMPMAssociatons(10, 65, 0, 10, false, canUnInstall, nullptr), 0);
    std::vector<std::string> lines;
    for (const auto& line : rec.debugLines("DeletePatchInfoTbl")) lines.push_back(line.text);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        " client lookup failed with error [" + std::to_string(kzdb::kNoRow) + "]"),
              lines.end());
    EXPECT_EQ(db.DeletePatchInfoTbl(10, 0, nullptr), static_cast<unsigned long>(kzdb::kNoRow));
    // Nor are its names: they were read before the hard delete.
    unsigned long id = 0, tessaryId = 0;
    std::string shortName, hostName;
    EXPECT_NE(db.getClientInfo(10, "", id, tessaryId, shortName, hostName, nullptr), 0u);
  });
  EXPECT_EQ(db_->QueryText("SELECT COUNT(*) FROM PatchInfo WHERE clientId = 10"), "1");
}

// PeerInstallLib is loaded once for a removal, only a load that worked is
// kept, and nothing kept outlives the removal. Each row fails the n-th
// library load of a first removal (client 10); a second removal on the same
// object (client 11) then loads the library afresh, once, and succeeds.
TEST_F(RemovalScopeTest, TheLibraryIsLoadedOncePerRemoval) {
  constexpr unsigned long kLoadFailed = 0xB000002;
  constexpr unsigned long kAgentsLeft = 0x400017f;  // an agent could not be removed
  const struct {
    const char* name;
    int failedLoad;
    bool removed;
    size_t agentsReached;
  } cases[] = {
      {"the library cannot be loaded", 1, false, 0},
      // Every agent after the first would load it again without the scope.
      {"a second load would fail", 2, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const auto before = Dump();
    KZSimDb db(ev_.get());
    db.setForceDeConfig(true);
    kzplatform::FaultArm("lib.load", c.failedLoad, kLoadFailed);
    EXPECT_EQ(db.markDeleteClient(10, nullptr, 4, nullptr, false, nullptr, 0), c.removed);
    EXPECT_EQ(kzplatform::FaultCalls("lib.load"), c.removed ? 1 : c.failedLoad);
    EXPECT_EQ(AgentCalls(10).size(), c.agentsReached);
    if (!c.removed) {
      EXPECT_EQ(db.getLastError(), kAgentsLeft);
      EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
    }

    kzplatform::FaultArm("lib.load", 1, 0);  // counts only
    EXPECT_TRUE(db.markDeleteClient(11, nullptr, 4, nullptr, false, nullptr, 0));
    EXPECT_EQ(kzplatform::FaultCalls("lib.load"), 1);
    EXPECT_EQ(AgentCalls(11).size(), 3u);
    kzplatform::FaultClear();
  }
}

}  // namespace
