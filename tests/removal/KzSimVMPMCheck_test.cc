// The virtual-to-physical map's say on a removal, on a real database: for
// each kind of client and each removal flag, the answer, whether the removal
// may go on, and exactly which map and patch rows went in the caller's
// transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/records/client_properties.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

// Physical clients 10, 11, 12, 13 and the ordinary client 30; virtual
// clients 20 (on 10, 11 and 12), 21 (on 12) and 22 (on 13 alone). So 10 and
// 11 serve 20 alone, 12 serves two virtual clients. Every client has patch
// rows of types 33 and 1002.
class VMPMCheckTest : public ::testing::Test {
 protected:
  // db_ is built by its in-class initializer before this body runs, so Exec already has a
  // database. The clients and the virtual marks are written once here; Seed leaves both alone, so
  // they stay the same through all the cases of a test.
  VMPMCheckTest() {
    Exec(
        "INSERT INTO APP_Client(id, name) VALUES (10, 'pm-a'), (11, 'pm-b'), (12, 'pm-c'), "
        "(13, 'pm-d'), (20, 'vm-x'), (21, 'vm-y'), (22, 'vm-z'), (30, 'plain')");
    // The mark, not the map, is what sets 20, 21 and 22 apart as virtual. Clients without it are
    // treated by the check as physical or ordinary, depending on whether a map row names them.
    for (unsigned long vm : {20ul, 21ul, 22ul})
      EXPECT_EQ(ClientProperties(vm).setVirtualClient(), 0);
    Seed();
  }
  // The map and patch rows of the fixture, afresh.
  void Seed() {
    // The old rows go first so that Seed can run again on the same database after a case has
    // committed its deletions.
    Exec(
        "DELETE FROM APP_VMToPMMap; DELETE FROM PatchInfo;"
        "INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (20, 10), (20, 11), (20, 12), "
        "(21, 12), (22, 13)");
    // Eight clients with two types each give 16 rows. Type 1001 gets none, so the cases that ask
    // with 1001 can only lose map rows or nothing.
    for (int client : {10, 11, 12, 13, 20, 21, 22, 30}) {
      for (int type : {33, 1002}) {
        Exec("INSERT INTO PatchInfo(id, clientId, AppTypeId) VALUES (" + PatchId(client, type) +
             ", " + std::to_string(client) + ", " + std::to_string(type) + ")");
      }
    }
  }
  // A failed ASSERT returns from this helper only: the caller runs on, with the failure recorded
  // and the SQL as its message.
  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }
  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_.path()); }
  // The id is fixed by client and type so that Patch can spell out the row beforehand. Client 10
  // with type 33 gives 100033, client 12 with type 1002 gives 121002; ids stay distinct as long as
  // types are below 10000.
  static std::string PatchId(int client, int type) { return std::to_string(client * 10000 + type); }
  // The dump lines of a map row and of a patch row of the fixture.
  static std::string Map(int vm, int pm) {
    // The virtual client comes first, then the physical one: Map(20, 10) is "APP_VMToPMMap|20|10".
    // The text is compared whole with the dump, so it has to follow the dump's format exactly.
    return "APP_VMToPMMap|" + std::to_string(vm) + "|" + std::to_string(pm);
  }
  static std::string Patch(int client, int type) {
    // Patch(10, 33) starts "PatchInfo|100033|10|0|33|". The other fields are what the columns hold
    // when Seed's INSERT doesn't name them, so a new column or a changed default in PatchInfo has
    // to be carried over here, or the cases that expect patch rows fail.
    return "PatchInfo|" + PatchId(client, type) + "|" + std::to_string(client) + "|0|" +
           std::to_string(type) + "|''|0|NULL|NULL|''|0|0|0|NULL|NULL";
  }

  // Runs the check in a transaction of the test's, as a removal does, and
  // commits it; returns the rows it removed (it must add none).
  std::vector<std::string> Run(KZSimDb& simdb, int client, int appType, int physical, int& code,
                               bool& canUnInstall) {
    // The dumps are taken before the transaction starts and after it commits, so the difference is
    // what the check really left in the database.
    const auto before = Dump();
    DBtran tran(false);
    EXPECT_EQ(tran.startTran(), 0);
    // Starting from true, a case that expects false passes only if the check itself wrote false.
    canUnInstall = true;  // the check must set it either way
    code = simdb.CheckForVMPMAssociatons(client, appType, 0, physical, false, canUnInstall, &tran);
    // The commit comes even when the check returned an error. An empty removed list in a refused
    // case therefore shows that the check had deleted nothing, not that a rollback hid it.
    EXPECT_EQ(tran.commitTran(), 0);
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    EXPECT_TRUE(diff.added.empty()) << diff.ToString();
    return diff.removed;
  }

  // gtest builds a new fixture object for each test, so every test has its own database and may
  // drop tables or add triggers without touching the next one.
  kztest::TestDb db_{"inst"};
};

TEST_F(VMPMCheckTest, EachKindOfClientAndFlag) {
  // A physical of 0 names no node. A node's patch rows depend on whom else it serves: 10 serves 20
  // alone, so detaching it also takes Patch(10, 33), while 12 still serves 21 and keeps its rows.
  // With 10 named and no force, 20 is left on 11 and 12, so canUnInstall is false.
  const struct Case {
    const char* what;
    int client, appType, physical;
    bool force, virtualNode;
    int code;
    bool canUnInstall;
    // The complete list of rows that must go, in whatever order reads best; an empty list asserts
    // that nothing was deleted.
    std::vector<std::string> removed;
  } cases[] = {
      // clang-format off
      {"virtual on three nodes, one node named: only it is detached, the VM stays",
       20, 33, 10, false, false, 0, false, {Map(20, 10), Patch(10, 33)}},
      {"virtual on three nodes, a shared node named: its map row only",
       20, 33, 12, false, false, 0, false, {Map(20, 12)}},
      {"virtual on three nodes, no node named: every map row of the VM, nodes kept",
       20, 1001, 0, false, false, 0, false, {Map(20, 10), Map(20, 11), Map(20, 12)}},
      {"virtual under force: its own nodes' patch rows too, the shared node's stay",
       20, 33, 0, true, false, 0, true,
       {Map(20, 10), Map(20, 11), Map(20, 12), Patch(10, 33), Patch(11, 33)}},
      {"virtual under force, one node named: its other own node goes too, and no row keeps the VM",
       20, 33, 10, true, true, 0, true,
       {Map(20, 10), Map(20, 11), Map(20, 12), Patch(10, 33), Patch(11, 33)}},
      {"virtual with one association",
       22, 33, 0, false, false, 0, true, {Map(22, 13)}},
      {"virtual with one association, its node named",
       22, 33, 13, false, false, 0, true, {Map(22, 13), Patch(13, 33)}},
      {"physical of two VMs, plain removal: its map rows go",
       12, 33, 0, false, false, 0, true, {Map(20, 12), Map(21, 12)}},
      {"physical of two VMs, node removal of the base platform: kept",
       12, 1001, 0, false, true, 0, false, {}},
      {"physical of two VMs, node removal of the MediaAgent: kept",
       12, 1002, 0, false, true, 0, false, {}},
      {"physical of two VMs, node removal of an agent: may go, nothing written",
       12, 33, 0, false, true, 0, true, {}},
      {"physical of two VMs, forced client-level de-configure",
       12, 1001, 0, true, true, 0x40001fb, false, {}},
      {"physical of two VMs, forced MediaAgent node removal",
       12, 1002, 0, true, true, 0x40001db, false, {}},
      {"physical of one VM, forced agent node removal",
       13, 33, 0, true, true, 0x40001db, false, {}},
      {"physical under force outside a client removal: the map keeps it and its patch rows",
       12, 33, 0, true, false, 0, true, {}},
      {"ordinary client: its patch rows of the type go, the node named is not read",
       30, 33, 99, false, false, 0, true, {Patch(30, 33)}},
      {"ordinary client under force",
       30, 1002, 0, true, true, 0, true, {Patch(30, 1002)}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before committed its deletions, so the map and patch rows have to be put back
    // first.
    Seed();
    // A new object for each case keeps the flags and the last error of one case out of the next.
    KZSimDb simdb;
    simdb.setForceDeConfig(c.force);
    simdb.setVirtualNodeUnInstall(c.virtualNode);
    int code = -1;
    bool can = true;
    std::vector<std::string> removed = Run(simdb, c.client, c.appType, c.physical, code, can);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(can, c.canUnInstall);
    // The last error is compared only for refusals, where it must equal the returned code; the
    // cases that return 0 claim nothing about it.
    if (c.code != 0) {
      EXPECT_EQ(simdb.getLastError(), static_cast<unsigned long>(c.code));
    }
    std::vector<std::string> want = c.removed;
    // The table lists rows in reading order, while the dump difference comes in its own; sorting
    // the expected rows lets the two vectors be compared element by element.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(removed, want);
  }
}

// Map or patch rows that cannot be deleted fail the check with their code
// (the caller rolls back); nothing is left half-done in a committed
// transaction of the caller beyond what came before the failing step.
TEST_F(VMPMCheckTest, RowsThatCannotGoFailTheCheck) {
  // The code tells which table refused: 0x4000143 for patch rows, 0x40001d6 for map rows. Each
  // case needs a matching row in the refusing table, since a row trigger does not fire for a
  // DELETE that matches nothing.
  const struct Case {
    const char* what;
    const char* trigger;  // on the table that refuses deletes
    int client, appType, physical;
    bool force;
    int code;
  } cases[] = {
      {"own node's patch rows of a VM", "PatchInfo", 20, 33, 10, false, 0x4000143},
      {"patch rows of a plain client", "PatchInfo", 30, 33, 0, false, 0x4000143},
      {"patch rows of a physical node under force", "PatchInfo", 30, 33, 0, true, 0x4000143},
      {"map rows of a VM", "APP_VMToPMMap", 22, 33, 0, false, 0x40001d6},
      {"map rows of a physical node", "APP_VMToPMMap", 12, 33, 0, false, 0x40001d6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // RAISE(ABORT) undoes the failing statement but leaves the transaction open with its earlier
    // changes, so the check has to report the failure and the rollback stays with the caller.
    Exec(std::string("CREATE TRIGGER hold BEFORE DELETE ON ") + c.trigger +
         " BEGIN SELECT RAISE(ABORT, 'held'); END");
    const auto before = Dump();
    KZSimDb simdb;
    simdb.setForceDeConfig(c.force);
    bool can = true;
    DBtran tran(false);
    ASSERT_EQ(tran.startTran(), 0);
    EXPECT_EQ(simdb.CheckForVMPMAssociatons(c.client, c.appType, 0, c.physical, false, can, &tran),
              c.code);
    EXPECT_EQ(simdb.getLastError(), static_cast<unsigned long>(c.code));
    // The test plays the caller here. The rollback brings back whatever went before the failing
    // step, which is also why this loop needs no Seed between cases.
    EXPECT_EQ(tran.rollbackTran(), 0);
    EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
    // Each case creates its trigger under the same name, so the next CREATE TRIGGER would fail if
    // this one were still there.
    Exec("DROP TRIGGER hold");
  }
}

// A client whose virtual mark cannot be read is no answer to go on with.
TEST_F(VMPMCheckTest, AnUnreadableVirtualMarkFailsTheCheck) {
  // With the property table gone, reading the mark of client 20 fails outright, which differs from
  // finding no mark: that would make the client a physical or ordinary one.
  Exec("DROP TABLE APP_ClientProp");
  KZSimDb simdb;
  // Set to true so that the EXPECT_FALSE below proves the check withdrew the permission itself.
  bool can = true;
  EXPECT_EQ(simdb.CheckForVMPMAssociatons(20, 33, 0, 10, false, can, nullptr), 0x40001ce);
  EXPECT_FALSE(can);
  EXPECT_EQ(simdb.getLastError(), 0x40001ceu);
}

// The check inside real client removals: the virtual client vm-z (22) runs
// on pm-d (13) alone; both have the base client and its patch rows.
class NodeRemovalTest : public ::testing::Test {
 public:
  void Fresh(const std::string& extra) {
    ev_.reset();
    // Released on its own first, because reset(new ...) would construct the new database while the
    // old one still existed.
    db_.reset();
    db_.reset(new kztest::TestDb("inst", "[Vurozir]\nnTESSARYID = 2\n"));
    ev_.reset(new EvEvent);
    ASSERT_TRUE(ev_->initialize(kEvClientBase, 0x7282cb5e, 0, nullptr, ""));
    Exec(
        "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId) VALUES "
        "(13, 'pm-d', 'pm-d.test', 2), (22, 'vm-z', 'vm-z.test', 2);"
        "INSERT INTO APP_Platform(clientId, platformType, install_dir) VALUES "
        "(13, 4, '/opt/base'), (22, 4, '/opt/base');"
        "INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (22, 13);"
        "INSERT INTO PatchInfo(clientId, AppTypeId) VALUES (13, 1001), (22, 1001);");
    ASSERT_EQ(ClientProperties(22).setVirtualClient(), 0);
    // Runs after the base rows and the virtual mark are in place, so a case can replace those rows
    // or add a trigger that does not disturb the setup.
    Exec(extra);
    // Taken after the case's own SQL, so a comparison with it shows only what the removal changed.
    before_ = Dump();
    // Drops what earlier cases and this setup logged; otherwise Logged could find a line from
    // another removal.
    rec_.Clear();
  }
  void Exec(const std::string& sql) { ASSERT_EQ(db_->Exec(sql), "") << sql; }
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_->path()); }
  // The text is placed straight after FROM, so it may carry a WHERE clause as well as the table
  // name.
  int64_t Count(const std::string& from) const {
    return db_->QueryInt("SELECT COUNT(*) FROM " + from);
  }
  // Removing the base leaves a property row on the client as its mark. The count must be exactly
  // 1, so a duplicate mark does not pass as deleted.
  bool BaseDeleted(int client) const {
    return Count("APP_ClientProp WHERE componentNameId = " + std::to_string(client) +
                 " AND modified = 0 AND attrName = 'PlatformDeleted 4' AND attrVal = '1'") == 1;
  }
  // Matches part of a line, and only among the debug lines recorded under CheckForVMPMAssociatons.
  bool Logged(const std::string& text) const {
    for (const auto& l : rec_.debugLines("KZSimDb::CheckForVMPMAssociatons")) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  kzplatform::EventRecorder rec_;
  std::unique_ptr<EvEvent> ev_;
  std::unique_ptr<kztest::TestDb> db_;
  // Public like the helpers, since the check lambdas reach them through a NodeRemovalTest
  // reference, which protected access would not allow from the derived test class.
  std::vector<std::string> before_;
};

TEST_F(NodeRemovalTest, TheCheckInsideAClientRemoval) {
  // Swaps the base platform of both clients for type 2, so that it is the last platform each one
  // has. The 1001 patch rows from Fresh stay beside the new 1002 rows.
  const char kMediaAgentsOnly[] =
      "DELETE FROM APP_Platform; INSERT INTO APP_Platform(clientId, platformType, install_dir) "
      "VALUES (13, 2, '/opt/ma'), (22, 2, '/opt/ma');"
      "INSERT INTO PatchInfo(clientId, AppTypeId) VALUES (13, 1002), (22, 1002);";
  // The code is compared only when result is false, every text in logged must be found, and check
  // looks at the database after the removal has returned.
  const struct Case {
    const char* what;
    std::string extra;
    unsigned long client, platform;
    bool force, virtualNode;
    bool result;
    unsigned long code;
    std::vector<std::string> logged;
    std::function<void(NodeRemovalTest&)> check;
  } cases[] = {
      {"a node removal of the base takes the node that serves the virtual client alone",
       "",
       22,
       4,
       false,
       true,
       true,
       0,
       {"markDeleteClient :: removed  clientId = 13  and curRec->platformType =4 "},
       [](NodeRemovalTest& t) {
         // The removal was asked for client 22, yet the marks and rows looked at are those of 13:
         // the check removes the node in the same run.
         EXPECT_TRUE(t.BaseDeleted(13));
         EXPECT_EQ(t.Count("APP_VMToPMMap"), 0);
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 13"), 0);
       }},
      {"the node's own removal fails: the virtual client's fails and nothing stays",
       "CREATE TRIGGER hold BEFORE INSERT ON APP_ClientProp WHEN NEW.componentNameId = 13 "
       "BEGIN SELECT RAISE(ABORT, 'held'); END",
       22,
       4,
       false,
       true,
       false,
       0x40001db,
       {"markDeleteClient :: Failed in removing  clientId = 13 and curRec->platformType = 4"},
       [](NodeRemovalTest& t) { EXPECT_TRUE(kztest::DiffDumps(t.before_, t.Dump()).empty()); }},
      {"a node whose base stays (an agent without a package) keeps its base patch rows",
       "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES (13, 601, 1, 'Install');"
       "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (13, 601, 2)",
       22,
       4,
       false,
       true,
       true,
       0,
       {},
       [](NodeRemovalTest& t) {
         // Agent 601 keeps the base of 13 in place, so its 1001 patch row stays too. The map row
         // goes all the same, which unties 22 from the node.
         EXPECT_FALSE(t.BaseDeleted(13));
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 13 AND AppTypeId = 1001"), 1);
         EXPECT_EQ(t.Count("APP_VMToPMMap"), 0);
       }},
      {"forced MediaAgent removal: the node goes with its last platform, the node's one "
       "virtual client being the removal's own",
       kMediaAgentsOnly,
       22,
       2,
       true,
       true,
       true,
       0,
       {"There is only ONE virtual clients vecVMs[0].out_VMClientId = [22] associated only to "
        "this physical client",
        "Not failing the uninstall/deconfigure"},
       [](NodeRemovalTest& t) {
         // Here the client row itself is gone, where a base removal leaves the client with a
         // deleted mark. The patch row count covers both the 1001 and the 1002 row.
         EXPECT_EQ(t.Count("APP_Client WHERE id = 13"), 0);
         EXPECT_EQ(t.Count("APP_VMToPMMap"), 0);
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 13"), 0);
       }},
      {"forced removal of the physical node's base: its map rows go with it",
       "",
       13,
       4,
       true,
       false,
       true,
       0,
       {"This is a de-configure request from the GUI.",
        "All checks passed for this physical client [13] for the de-configure to go ahead."},
       [](NodeRemovalTest& t) {
         EXPECT_TRUE(t.BaseDeleted(13));
         EXPECT_EQ(t.Count("APP_VMToPMMap"), 0);
         EXPECT_EQ(t.Count("PatchInfo WHERE clientId = 13"), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(c.extra);
    KZSimDb simdb(ev_.get());
    simdb.setForceDeConfig(c.force);
    // The node is given by its short name, "pm-d" being client 13. The last case removes 13 itself
    // and so names no node.
    if (c.virtualNode) {
      simdb.setVirtualNodeUnInstall(true);
      simdb.setPhysicalClientShortName("pm-d");
    }
    // The fifth argument is true only for the MediaAgent case, platform 2, which is the one
    // expected to take the client row away.
    EXPECT_EQ(
        simdb.markDeleteClient(c.client, "", c.platform, nullptr, c.platform == 2, nullptr, 0),
        c.result);
    if (!c.result) {
      EXPECT_EQ(simdb.getLastError(), c.code);
    }
    for (const std::string& line : c.logged) EXPECT_TRUE(Logged(line)) << line;
    c.check(*this);
  }
}

}  // namespace
