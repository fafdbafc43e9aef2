// The virtual-to-physical map's say on a removal, on a real database: for
// each kind of client and each removal flag, the answer, whether the removal
// may go on, and exactly which map and patch rows went in the caller's
// transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_tran.h"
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
  VMPMCheckTest() {
    Exec(
        "INSERT INTO APP_Client(id, name) VALUES (10, 'pm-a'), (11, 'pm-b'), (12, 'pm-c'), "
        "(13, 'pm-d'), (20, 'vm-x'), (21, 'vm-y'), (22, 'vm-z'), (30, 'plain')");
    for (unsigned long vm : {20ul, 21ul, 22ul})
      EXPECT_EQ(ClientProperties(vm).setVirtualClient(), 0);
    Seed();
  }
  // The map and patch rows of the fixture, afresh.
  void Seed() {
    Exec(
        "DELETE FROM APP_VMToPMMap; DELETE FROM PatchInfo;"
        "INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (20, 10), (20, 11), (20, 12), "
        "(21, 12), (22, 13)");
    for (int client : {10, 11, 12, 13, 20, 21, 22, 30}) {
      for (int type : {33, 1002}) {
        Exec("INSERT INTO PatchInfo(id, clientId, AppTypeId) VALUES (" + PatchId(client, type) +
             ", " + std::to_string(client) + ", " + std::to_string(type) + ")");
      }
    }
  }
  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }
  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_.path()); }
  static std::string PatchId(int client, int type) { return std::to_string(client * 10000 + type); }
  // The dump lines of a map row and of a patch row of the fixture.
  static std::string Map(int vm, int pm) {
    return "APP_VMToPMMap|" + std::to_string(vm) + "|" + std::to_string(pm);
  }
  static std::string Patch(int client, int type) {
    return "PatchInfo|" + PatchId(client, type) + "|" + std::to_string(client) + "|0|" +
           std::to_string(type) + "|''|0|NULL|NULL|''|0|0|0|NULL|NULL";
  }

  // Runs the check in a transaction of the test's, as a removal does, and
  // commits it; returns the rows it removed (it must add none).
  std::vector<std::string> Run(KZSimDb& simdb, int client, int appType, int physical, int& code,
                               bool& canUnInstall) {
    const auto before = Dump();
    DBtran tran(false);
    EXPECT_EQ(tran.startTran(), 0);
    canUnInstall = true;  // the check must set it either way
    code = simdb.CheckForVMPMAssociatons(client, appType, 0, physical, false, canUnInstall, &tran);
    EXPECT_EQ(tran.commitTran(), 0);
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    EXPECT_TRUE(diff.added.empty()) << diff.ToString();
    return diff.removed;
  }

  kztest::TestDb db_{"inst"};
};

TEST_F(VMPMCheckTest, EachKindOfClientAndFlag) {
  const struct Case {
    const char* what;
    int client, appType, physical;
    bool force, virtualNode;
    int code;
    bool canUnInstall;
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
    Seed();
    KZSimDb simdb;
    simdb.setForceDeConfig(c.force);
    simdb.setVirtualNodeUnInstall(c.virtualNode);
    int code = -1;
    bool can = true;
    std::vector<std::string> removed = Run(simdb, c.client, c.appType, c.physical, code, can);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(can, c.canUnInstall);
    if (c.code != 0) {
      EXPECT_EQ(simdb.getLastError(), static_cast<unsigned long>(c.code));
    }
    std::vector<std::string> want = c.removed;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(removed, want);
  }
}

// Map or patch rows that cannot be deleted fail the check with their code
// (the caller rolls back); nothing is left half-done in a committed
// transaction of the caller beyond what came before the failing step.
TEST_F(VMPMCheckTest, RowsThatCannotGoFailTheCheck) {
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
    EXPECT_EQ(tran.rollbackTran(), 0);
    EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
    Exec("DROP TRIGGER hold");
  }
}

// A client whose virtual mark cannot be read is no answer to go on with.
TEST_F(VMPMCheckTest, AnUnreadableVirtualMarkFailsTheCheck) {
  Exec("DROP TABLE APP_ClientProp");
  KZSimDb simdb;
  bool can = true;
  EXPECT_EQ(simdb.CheckForVMPMAssociatons(20, 33, 0, 10, false, can, nullptr), 0x40001ce);
  EXPECT_FALSE(can);
  EXPECT_EQ(simdb.getLastError(), 0x40001ceu);
}

}  // namespace
