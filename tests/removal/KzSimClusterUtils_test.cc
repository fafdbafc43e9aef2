// The virtual-to-physical machine map on a real database: which rows each
// operation adds, removes, counts and lists, and its answer when the map
// cannot be read.
#include "KzSim/KzSimClusterUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "platform/records/client_properties.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

// Virtual clients 20 and 21; physical clients 10, 11 and 12. VM 20 runs on
// 10 and 11, VM 21 on 11 alone; 12 serves no VM.
class ClusterUtilsTest : public ::testing::Test {
 protected:
  ClusterUtilsTest() {
    Exec(
        "INSERT INTO APP_Client(id, name) VALUES (10, 'pm-a'), (11, 'pm-b'), (12, 'pm-c'), "
        "(20, 'vm-x'), (21, 'vm-y');"
        "INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (20, 10), (20, 11), (21, 11)");
    for (unsigned long vm : {20ul, 21ul}) EXPECT_EQ(ClientProperties(vm).setVirtualClient(), 0);
  }
  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }
  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_.path()); }
  static std::string MapRow(int vm, int pm) {
    return "APP_VMToPMMap|" + std::to_string(vm) + "|" + std::to_string(pm);
  }

  kztest::TestDb db_{"inst"};
  KZSIMClusterUtils map_;
};

TEST_F(ClusterUtilsTest, AddingAPairTwiceMakesOneRow) {
  const auto before = Dump();
  EXPECT_EQ(map_.AddEntryInVMPMMap(21, 12, 33, nullptr), 0u);
  EXPECT_EQ(map_.AddEntryInVMPMMap(21, 12, 34, nullptr), 0u);
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_EQ(diff.added, std::vector<std::string>{MapRow(21, 12)}) << diff.ToString();
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
}

// A map that cannot be read, or that refuses the row, adds nothing and says
// which.
TEST_F(ClusterUtilsTest, AddingAPairTheMapCannotTakeFails) {
  const struct {
    const char* setup;
    const char* undo;
    unsigned int code;
  } cases[] = {
      {"ALTER TABLE APP_VMToPMMap RENAME TO away", "ALTER TABLE away RENAME TO APP_VMToPMMap",
       0x100000a},
      {"CREATE TRIGGER hold BEFORE INSERT ON APP_VMToPMMap BEGIN SELECT RAISE(ABORT, 'held'); END",
       "DROP TRIGGER hold", 0x40001d5},
  };
  for (const auto& c : cases) {
    Exec(c.setup);
    const auto before = Dump();
    EXPECT_EQ(map_.AddEntryInVMPMMap(21, 12, 33, nullptr), c.code) << c.setup;
    EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "") << c.setup;
    Exec(c.undo);
  }
}

// An id that is not positive matches any; the application type narrows
// nothing, since the map does not keep it.
TEST_F(ClusterUtilsTest, RemovingDeletesEveryRowOfTheGivenIds) {
  const struct {
    int vm, pm;
    unsigned int code;
    std::vector<std::string> removed;
  } cases[] = {
      {0, 11, 0, {MapRow(20, 11), MapRow(21, 11)}},
      {20, 0, 0, {MapRow(20, 10), MapRow(20, 11)}},
      {20, 11, 0, {MapRow(20, 11)}},
      {21, -5, 0, {MapRow(21, 11)}},
      {99, 0, 0, {}},
      {0, 0, 0x4000006, {}},
      {-1, -1, 0x4000006, {}},
  };
  for (const auto& c : cases) {
    Exec(
        "DELETE FROM APP_VMToPMMap;"
        "INSERT INTO APP_VMToPMMap VALUES (20, 10), (20, 11), (21, 11)");
    const auto before = Dump();
    EXPECT_EQ(map_.RemoveEntryInVMPMMap(c.vm, c.pm, 1000, nullptr), c.code) << c.vm << "," << c.pm;
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    EXPECT_EQ(diff.removed, c.removed) << c.vm << "," << c.pm << "\n" << diff.ToString();
    EXPECT_TRUE(diff.added.empty()) << diff.ToString();
  }
}

// With neither id positive every row counts (no caller asks that). A map
// that cannot be read is an error, not a count of what was read so far.
TEST_F(ClusterUtilsTest, CountsTheAssociationsOfTheGivenIds) {
  const struct {
    int vm, pm, count;
  } cases[] = {{0, 11, 2}, {20, 0, 2}, {20, 11, 1}, {21, 10, 0}, {0, 12, 0}, {0, 0, 3}};
  for (const auto& c : cases) {
    int count = -1;
    EXPECT_EQ(map_.IsAssociationPresent(c.vm, 1000, c.pm, count, nullptr), 0u);
    EXPECT_EQ(count, c.count) << c.vm << "," << c.pm;
  }
  Exec("DROP TABLE APP_VMToPMMap");
  int count = -1;
  EXPECT_EQ(map_.IsAssociationPresent(0, 1000, 11, count, nullptr), 0x100000au);
}

// A physical client without VMs fails the list (0x40001cf, empty); a
// virtual client is not looked up at all (0, empty).
TEST_F(ClusterUtilsTest, ListsTheVirtualClientsOfAPhysicalClient) {
  const struct {
    int client;
    std::vector<int> vms;
    unsigned int code;
  } cases[] = {{11, {20, 21}, 0}, {10, {20}, 0}, {12, {}, 0x40001cf}, {20, {}, 0}};
  for (const auto& c : cases) {
    std::vector<int> vms = {7};
    EXPECT_EQ(map_.GetListOfVMs(c.client, vms, nullptr), c.code) << c.client;
    EXPECT_EQ(vms, c.vms) << c.client;
    vms = {7};
    EXPECT_EQ(map_.GetListOfVMs(c.client, 1000, vms, nullptr), c.code) << c.client;
    EXPECT_EQ(vms, c.vms) << c.client;
  }
  bool isVirtual = false;
  EXPECT_EQ(map_.IsVirtualClient(20, isVirtual, nullptr), 0u);
  EXPECT_TRUE(isVirtual);
  EXPECT_EQ(map_.IsVirtualClient(10, isVirtual, nullptr), 0u);
  EXPECT_FALSE(isVirtual);

  std::vector<int> vms;
  Exec("DROP TABLE APP_VMToPMMap");
  EXPECT_EQ(map_.GetListOfVMs(11, vms, nullptr), 0x40001cfu);
  Exec("DROP TABLE APP_ClientProp");
  EXPECT_EQ(map_.IsVirtualClient(20, isVirtual, nullptr), 0x40001ceu);
  EXPECT_FALSE(isVirtual);
  EXPECT_EQ(map_.GetListOfVMs(11, vms, nullptr), 0x40001ceu);
}

TEST_F(ClusterUtilsTest, TheExclusiveNodesOfAVirtualClient) {
  const struct {
    int vm;
    std::vector<int> pms;
  } cases[] = {{20, {10}}, {21, {}}, {99, {}}};
  for (const auto& c : cases) {
    std::vector<int> pms = {7};
    EXPECT_EQ(map_.GetAllPMsMappedToOnlyAVM(c.vm, 1000, pms, nullptr), 0u);
    EXPECT_EQ(pms, c.pms) << c.vm;
  }
}

TEST_F(ClusterUtilsTest, TheVirtualClientsOfAPhysicalClientWithTheirNames) {
  std::list<SimGetAllVMsMappedToAPM_t> rows;
  EXPECT_EQ(map_.GetAllVMsMappedToAPM(11, 1018, rows, nullptr), 0u);
  std::vector<std::string> got;
  for (const auto& r : rows) {
    got.push_back(std::to_string(r.out_VMClientId) + " " + r.out_VMName + " " +
                  std::to_string(r.out_PMClientId) + " " + r.out_PMName + " " +
                  std::to_string(r.out_AppType));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"20 vm-x 11 pm-b 1018", "21 vm-y 11 pm-b 1018"}));
  EXPECT_EQ(map_.GetAllVMsMappedToAPM(12, 1018, rows, nullptr), 0u);
  EXPECT_TRUE(rows.empty());
}

// The table name stays a name and the where text a filter of that table:
// anything else fails without running, and changes nothing.
TEST_F(ClusterUtilsTest, RowCountTakesATableNameAndAFilterOnly) {
  const struct {
    const char* table;
    const char* where;
    unsigned int code, count;
  } cases[] = {
      {"APP_VMToPMMap", "PMClientId = 11", 0, 2},
      {"APP_VMToPMMap", "PMClientId = 12", 0, 0},
      {"NoSuchTable", "1 = 1", 0x100000a, 0},
      {"APP_VMToPMMap\" WHERE 1 = 1; DELETE FROM \"APP_VMToPMMap", "1 = 1", 0x100000a, 0},
      {"APP_VMToPMMap", "1 = 1; DELETE FROM APP_VMToPMMap", 0x100000a, 0},
      {"APP_VMToPMMap", "1 = 1 UNION SELECT COUNT(*) FROM APP_Client", 0x100000a, 0},
  };
  const auto before = Dump();
  for (const auto& c : cases) {
    unsigned int count = 77;
    EXPECT_EQ(map_.GetRowCount(c.table, c.where, count, nullptr), c.code) << c.table << c.where;
    EXPECT_EQ(count, c.count) << c.table << " " << c.where;
  }
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
}

}  // namespace
