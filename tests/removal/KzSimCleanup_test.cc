// What a removal tidies, on a real database with the real sibling
// libraries: exactly which rows each clean-up removes or keeps, its answer
// when a part fails, and that the clean-ups done through the libraries are
// undone with the removal's transaction.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_recorder.h"
#include "platform/lib/sibling_calls.h"
#include "platform/lib/zh_library.h"
#include "removal/removal_scope_probe.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

class CleanupTest : public ::testing::Test {
 protected:
  ~CleanupTest() override { kzplatform::FaultClear(); }
  void Exec(const std::string& sql) { ASSERT_EQ(db_->Exec(sql), "") << sql; }
  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_->path()); }
  // A fresh database with the clients: 10 and 11 plain, 12 the physical node
  // of virtual client 20.
  void Fresh() {
    db_.reset();
    db_.reset(new kztest::TestDb("inst"));
    Exec(
        "INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'alder', 'alder.test'), "
        "(11, 'birch', 'birch.test'), (12, 'cedar', 'cedar.test'), (20, 'vm', 'vm.test');"
        "INSERT INTO APP_VMToPMMap VALUES (20, 12)");
  }
  // The removed lines of a diff that must add none.
  std::vector<std::string> Removed(const std::vector<std::string>& before) {
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    EXPECT_TRUE(diff.added.empty()) << diff.ToString();
    return diff.removed;
  }
  static std::string Patch(int id, int client, int type) {
    return "PatchInfo|" + std::to_string(id) + "|" + std::to_string(client) + "|0|" +
           std::to_string(type) + "|''|0|NULL|NULL|''|0|0|0|NULL|NULL";
  }

  std::unique_ptr<kztest::TestDb> db_;
};

// Patch rows: a companion type's rows go with their agent's, other clients'
// and other types' rows stay; a physical node of a VM keeps its rows for
// one agent (the map keeps no agent type) but not for the whole client.
TEST_F(CleanupTest, PatchRowsOfAnAgentGoWithTheirCompanions) {
  const struct {
    unsigned long client, type, code;
    std::vector<int> removed;  // ids of the rows below
  } cases[] = {
      {10, 1000, 0, {1, 2}},   {10, 0, 0, {1, 2, 3}},   {10, 1062, 0, {2}}, {12, 13, 0, {}},
      {12, 0, 0, {6, 7}},      {0, 13, 0x4000005, {}},  {99, 13, 100, {}},  {11, 1018, 0, {8, 9}},
      {11, 1070, 0, {10, 11}}, {11, 1082, 0, {12, 13}},
  };
  const int rows[][3] = {{1, 10, 1000}, {2, 10, 1062},  {3, 10, 13},    {4, 11, 1000},
                         {5, 11, 1062}, {6, 12, 13},    {7, 12, 1000},  {8, 11, 1018},
                         {9, 11, 1060}, {10, 11, 1070}, {11, 11, 1074}, {12, 11, 1082},
                         {13, 11, 1080}};
  for (const auto& c : cases) {
    Fresh();
    for (const auto& r : rows) {
      Exec("INSERT INTO PatchInfo(id, clientId, AppTypeId) VALUES (" + std::to_string(r[0]) + ", " +
           std::to_string(r[1]) + ", " + std::to_string(r[2]) + ")");
    }
    const auto before = Dump();
    KZSimDb db;
    EXPECT_EQ(db.DeletePatchInfoTbl(c.client, c.type, nullptr), c.code)
        << c.client << "/" << c.type;
    std::vector<std::string> want;
    for (int id : c.removed) want.push_back(Patch(id, rows[id - 1][1], rows[id - 1][2]));
    EXPECT_EQ(Removed(before), want) << c.client << "/" << c.type;
    if (c.code == 0x4000005) {
      EXPECT_EQ(db.getLastError(), 0x4000005u);
    }
  }
}

// A companion that cannot be deleted is logged only: the agent's own rows
// still go and the companion's stay. A map that cannot be read deletes
// nothing and says so.
TEST_F(CleanupTest, PatchRowsWhenAPartFails) {
  Fresh();
  Exec(
      "INSERT INTO PatchInfo(id, clientId, AppTypeId) VALUES (1, 10, 1000), (2, 10, 1062);"
      "CREATE TRIGGER hold BEFORE DELETE ON PatchInfo WHEN OLD.AppTypeId = 1062 "
      "BEGIN SELECT RAISE(ABORT, 'held'); END");
  auto before = Dump();
  KZSimDb db;
  EXPECT_EQ(db.DeletePatchInfoTbl(10, 1000, nullptr), 0u);
  EXPECT_EQ(Removed(before), std::vector<std::string>{Patch(1, 10, 1000)});
  EXPECT_EQ(db.getLastError(), 0u);

  Exec("DROP TRIGGER hold; DROP TABLE APP_VMToPMMap");
  before = Dump();
  EXPECT_EQ(db.DeletePatchInfoTbl(10, 1062, nullptr), 0x100000au);
  EXPECT_EQ(Removed(before), std::vector<std::string>{});
}

// An agent row that cannot be deleted fails the deletion with the database's
// code: its own transaction takes the companion's deletion back, a caller's
// transaction stays open for the caller to end.
TEST_F(CleanupTest, PatchRowsKeptWhenTheAgentsRowCannotGo) {
  for (bool callers : {false, true}) {
    SCOPED_TRACE(callers);
    Fresh();
    Exec(
        "INSERT INTO PatchInfo(id, clientId, AppTypeId) VALUES (1, 10, 1000), (2, 10, 1062);"
        "CREATE TRIGGER hold BEFORE DELETE ON PatchInfo WHEN OLD.AppTypeId = 1000 "
        "BEGIN SELECT RAISE(ABORT, 'held'); END");
    const auto before = Dump();
    KZSimDb db;
    DBtran tran(false);
    if (callers) {
      ASSERT_EQ(tran.startTran(), 0);
    }
    const unsigned long code = db.DeletePatchInfoTbl(10, 1000, callers ? &tran : nullptr);
    EXPECT_EQ(code, 0x7DB00713u);  // the aborting trigger's constraint code
    EXPECT_EQ(db.getLastError(), code);
    EXPECT_EQ(tran.isOpen(), callers);
    if (callers) {
      ASSERT_EQ(tran.rollbackTran(), 0);
    }
    EXPECT_EQ(Removed(before), std::vector<std::string>{});
  }
}

// A deletion that fails says which step failed: one that never reached the
// rows (its own transaction did not start) logs the line of their first
// read, a row that cannot go the delete line. The deletion is all or none,
// inside a caller's transaction too: that caller committing keeps every row.
TEST_F(CleanupTest, PatchRowFailuresNameTheStepAndDeleteNone) {
  const char kRead[] = "PatchInfo.openCursor Failed while deleting patchInfo entries.";
  const char kDelete[] =
      "Failed to delete a row from patchInfo table for clientId [10], apptype [13]";
  const struct {
    const char* name;
    bool beginFails;  // every transaction start fails
    bool callers;     // in a caller's transaction, committed afterwards
    unsigned long code;
    const char* line;
  } cases[] = {
      {"the own transaction does not start", true, false,
       static_cast<unsigned long>(kzdb::kErrTranNotOpen), kRead},
      {"a row cannot go", false, false, 0x7DB00713u, kDelete},
      {"a row cannot go in the caller's transaction", false, true, 0x7DB00713u, kDelete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // The second of the client's rows is held.
    Exec(
        "INSERT INTO PatchInfo(id, clientId, AppTypeId) VALUES (1, 10, 13), (2, 10, 13);"
        "CREATE TRIGGER hold BEFORE DELETE ON PatchInfo WHEN OLD.id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'held'); END");
    const auto before = Dump();
    KZSimDb db;
    DBtran tran(false);
    if (c.callers) {
      ASSERT_EQ(tran.startTran(), 0);
    }
    if (c.beginFails) kzplatform::FaultArm("db.begin", 0, 5);
    kzplatform::EventRecorder rec;
    EXPECT_EQ(db.DeletePatchInfoTbl(10, 13, c.callers ? &tran : nullptr), c.code);
    kzplatform::FaultClear();
    EXPECT_EQ(db.getLastError(), c.code);
    std::vector<std::string> lines;
    for (const auto& line : rec.debugLines("DeletePatchInfoTbl")) lines.push_back(line.text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         c.line, "Parameters passed. clientId - [10]; appTypeId - [13]"}));
    if (c.callers) {
      ASSERT_EQ(tran.commitTran(), 0);
    }
    EXPECT_EQ(Removed(before), std::vector<std::string>{});
  }
}

// A database failing after a removal has read the client for an earlier
// agent: the client is not read again, so the failure shows at the step that
// next reaches the database, which says so and fails the deletion, with the
// database's code where the step has it. Outside a removal the client lookup
// meets it first. Nothing is deleted either way.
TEST_F(CleanupTest, PatchRowsWhenTheDatabaseFailsAfterTheClientWasRead) {
  const unsigned long failed = static_cast<unsigned long>(kzdb::FromSqlite(5));
  const std::string code = std::to_string(static_cast<int>(failed));
  const struct {
    const char* name;
    bool inRemoval;
    unsigned long type, code;
    std::vector<std::string> lines;
  } cases[] = {
      {"outside a removal the lookup fails", false, 13, failed,
       {" client lookup failed with error [" + code + "]"}},
      {"in a removal the association read fails", true, 13, 0x100000a,
       {" association lookup failed with error [16777226]",
        "Parameters passed. clientId - [10]; appTypeId - [13]"}},
      {"in a removal the whole client's delete fails", true, 0, failed,
       {"Failed to delete a row from patchInfo table for clientId [10], apptype [0]",
        "Parameters passed. clientId - [10]; appTypeId - [0]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Exec("INSERT INTO PatchInfo(id, clientId, AppTypeId) VALUES (1, 10, 13), (2, 10, 1000)");
    KZSimDb db;
    auto second = [&] {
      kzplatform::EventRecorder rec;
      kzplatform::FaultArm("db.exec", 1, 5);
      EXPECT_EQ(db.DeletePatchInfoTbl(10, c.type, nullptr), c.code);
      kzplatform::FaultClear();
      std::vector<std::string> lines;
      for (const auto& line : rec.debugLines("DeletePatchInfoTbl")) lines.push_back(line.text);
      EXPECT_EQ(lines, c.lines);
    };
    const auto before = Dump();
    if (c.inRemoval) {
      RemovalScopeProbe::InOneRemoval(db, [&] {
        // The first agent's deletion reads the client (agent 76 has no rows).
        EXPECT_EQ(db.DeletePatchInfoTbl(10, 76, nullptr), 0u);
        second();
      });
    } else {
      second();
    }
    EXPECT_EQ(Removed(before), std::vector<std::string>{});
  }
}

// Which replication clean-up the removal of each agent makes, by the other
// agents of the client: recovery points gone (complete), marked deleted
// (partial) or left.
TEST_F(CleanupTest, ReplicationRowsByTheAgentsLeft) {
  enum Outcome { kLeft, kPartial, kComplete };
  const struct {
    unsigned long type, platform;
    // Agent types on the client: 1002 the MediaAgent platform; a negative
    // type was removed before (its install record stays, its row is marked).
    std::vector<int> others;
    bool result;
    Outcome outcome;
  } cases[] = {
      {0, 2, {24, 47}, true, kLeft},  {0, 2, {24}, true, kComplete},
      {0, 2, {50}, true, kLeft},      {0, 2, {-47, 24}, true, kComplete},
      {1002, 2, {}, true, kComplete}, {24, 4, {-50}, true, kComplete},
      {24, 4, {1002}, true, kLeft},   {24, 4, {47}, true, kLeft},
      {24, 4, {}, true, kComplete},   {47, 4, {1002}, true, kPartial},
      {50, 4, {24}, true, kPartial},  {47, 4, {}, true, kComplete},
      {13, 4, {24}, false, kLeft},    {13, 2, {24}, true, kLeft},
      {0, 0, {}, false, kLeft},
  };
  for (const auto& c : cases) {
    Fresh();
    Exec("INSERT INTO SNRRecoveryPoint(id, clientId, appType) VALUES (1, 10, 47), (2, 11, 47)");
    for (int t : c.others) {
      if (t == 1002) {
        Exec("INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 2)");
      } else if (t != 0) {
        const std::string type = std::to_string(t < 0 ? -t : t);
        Exec("INSERT INTO LicUsage(CId, AppType, OpType) VALUES (10, " + type +
             ", 'Install'); INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, " +
             type + ", " + (t < 0 ? "2" : "0") + ")");
      }
    }
    KZSimDb db;
    EXPECT_EQ(db.deleteReplicationAndSDMTblEntries(10, c.type, c.platform, nullptr), c.result)
        << c.type << "/" << c.platform;
    const int64_t left = db_->QueryInt("SELECT COUNT(*) FROM SNRRecoveryPoint WHERE id = 1");
    const int64_t marked = db_->QueryInt("SELECT isDeleted FROM SNRRecoveryPoint WHERE id = 1");
    EXPECT_EQ(left, c.outcome == kComplete ? 0 : 1) << c.type << "/" << c.platform;
    if (left == 1) {
      EXPECT_EQ(marked, c.outcome == kPartial ? 1 : 0) << c.type;
    }
    EXPECT_EQ(db_->QueryText("SELECT id || isDeleted FROM SNRRecoveryPoint WHERE id = 2"), "20");
  }
  // Client 0, and an installed-check that cannot read: false, nothing done.
  KZSimDb db;
  EXPECT_FALSE(db.deleteReplicationAndSDMTblEntries(0, 47, 4, nullptr));
  Exec("DROP TABLE APP_Platform");
  EXPECT_FALSE(db.deleteReplicationAndSDMTblEntries(10, 47, 4, nullptr));
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM SNRRecoveryPoint"), 2);
}

// The snapshot engines' descriptions go with the last agent that uses them,
// on any client; an agent kept on the same client keeps them.
TEST_F(CleanupTest, SnapshotEnginesGoWithTheirLastUser) {
  const struct {
    const char* agents;  // other rows besides the agent being removed
    unsigned long appType, platType;
    int engines;  // engine rows left of 3
  } cases[] = {
      {"", 24, 4, 1},
      {"INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (11, 24)", 24, 4, 3},
      // The same client keeps an agent that uses them.
      {"INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 2);"
       "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (10, 24)",
       0, 2, 3},
      {"INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (10, 47), (10, 50)", 47, 4, 3},
      {"INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (10, 47)", 47, 4, 1},
  };
  for (const auto& c : cases) {
    Fresh();
    Exec(
        "INSERT INTO SNRSnapEngine(name) VALUES ('EMC SnapView'), ('Microsoft Shadow Copy'), "
        "('Other Engine')");
    if (*c.agents != '\0') Exec(c.agents);
    KZSimDb db;
    EXPECT_TRUE(db.deleteReplicationAndSDMTblEntries(10, c.appType, c.platType, nullptr))
        << c.agents;
    EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM SNRSnapEngine"), c.engines) << c.agents;
  }
}

// A file-system agent goes last: any agent that depends on it and is not
// marked deleted refuses (flag false, last error 0x4000176, answer 0).
TEST_F(CleanupTest, FileSystemAgentGoesLast) {
  const struct {
    const char* agents;  // agents of client 10 besides its file system: (type, status)
    bool allRemoved;
  } cases[] = {
      {"", true},
      {", (10, 22, 2)", true},    // DB2, marked deleted
      {", (10, 10, 0)", true},    // Oracle: independent of the file system
      {", (10, 1000, 0)", true},  // the Vurozir agent
      // The client's own platform packages: the base client (of either OS
      // class) and the MediaAgent. Refusing for them would leave a client
      // whose base refuses to go while its file system is installed.
      {", (10, 1001, 0), (10, 1002, 0)", true},
      {", (10, 1045, 0)", true},
      {", (10, 22, 0)", false},  // DB2 still installed
      {", (10, 10, 0), (10, 22, 0)", false},
  };
  for (const auto& c : cases) {
    Fresh();
    Exec(std::string("INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, 33, 0)") +
         c.agents);
    KZSimDb db;
    bool allRemoved = true;
    EXPECT_EQ(db.areAllOtherZYRsUnInstalled(10, "alder", allRemoved, nullptr), 0u) << c.agents;
    EXPECT_EQ(allRemoved, c.allRemoved) << c.agents;
    EXPECT_EQ(db.getLastError(), c.allRemoved ? 0u : 0x4000176u) << c.agents;
  }
  Exec("DROP TABLE APP_ZYRName");
  KZSimDb db;
  bool allRemoved = true;
  EXPECT_EQ(db.areAllOtherZYRsUnInstalled(10, "alder", allRemoved, nullptr), 0x400014au);
  EXPECT_EQ(db.getLastError(), 0x400014au);
}

// NetWare MediaAgent libraries: the MediaAgent's drive pools and the data
// paths through them go; an entry answering zero, a missing library and a
// missing entry each give 0x4000163.
TEST_F(CleanupTest, NetWareMediaAgentLibraries) {
  const struct {
    const char* host;
    const char* fault;
    unsigned long code;
  } cases[] = {
      {"alder.test", nullptr, 0},
      {"nowhere.test", nullptr, 0x4000163},
      {"alder.test", "sib.ConfigureMediaAgent", 0x4000163},
      {"alder.test", "lib.load", 0x4000163},
      {"alder.test", "lib.entry", 0x4000163},
  };
  for (const auto& c : cases) {
    Fresh();
    Exec(
        "INSERT INTO MMDrivePool(DrivePoolId, ClientId) VALUES (1, 10), (2, 11);"
        "INSERT INTO MMDataPath(id, CopyId, DrivePoolId) VALUES (1, 5, 1), (2, 5, 2)");
    const auto before = Dump();
    KZSimDb db;
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, 0x51);
    EXPECT_EQ(db.DeconFigNWMALibs(c.host), c.code) << c.host << " " << (c.fault ? c.fault : "");
    kzplatform::FaultClear();
    const std::vector<std::string> removed = Removed(before);
    if (c.code == 0) {
      EXPECT_EQ(removed,
                (std::vector<std::string>{"MMDataPath|1|5|1|0|0", "MMDrivePool|1|10|0|0|''|0"}));
    } else {
      EXPECT_TRUE(removed.empty()) << c.host;
    }
  }
  EXPECT_TRUE(KZSimDb::isNetWareOS(12));
  EXPECT_FALSE(KZSimDb::isNetWareOS(6));
}

// NDMP hosts: the client's rows of that name go; none to remove is no
// failure; a library that fails answers -1; a name longer than the record
// reaches it cut to 263 characters.
TEST_F(CleanupTest, NdmpHostsOfTheClient) {
  Fresh();
  Exec(
      "INSERT INTO MMNDMPHostInfo(id, ClientId, HostName) VALUES (1, 10, 'alder'), "
      "(2, 10, 'other'), (3, 11, 'alder')");
  auto before = Dump();
  KZSimDb db;
  EXPECT_EQ(db.deleteEntriesFromMMS2NDMPHostInfoTbl(10, "alder"), 0u);
  EXPECT_EQ(Removed(before), std::vector<std::string>{"MMNDMPHostInfo|1|10|'alder'|''|0"});
  EXPECT_EQ(db.deleteEntriesFromMMS2NDMPHostInfoTbl(10, "alder"), 0u);
  EXPECT_EQ(db.deleteEntriesFromMMS2NDMPHostInfoTbl(0, "alder"), 0u);
  EXPECT_EQ(db.deleteEntriesFromMMS2NDMPHostInfoTbl(10, nullptr), 0u);
  kzplatform::FaultArm("sib.mmndmpDeleteNDMPHost", 1, static_cast<uint64_t>(-1));
  EXPECT_EQ(db.deleteEntriesFromMMS2NDMPHostInfoTbl(10, "other"), static_cast<unsigned long>(-1));

  kzplatform::SiblingCallRecorder recorder;
  const std::string longName(300, 'n');
  EXPECT_EQ(db.deleteEntriesFromMMS2NDMPHostInfoTbl(11, longName.c_str()), 0u);
  const auto calls = recorder.calls("mmndmpDeleteNDMPHost");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"clientId=11", "hostName=\"" + longName.substr(0, 263) + "\"",
                                      "operation=5"}));
}

// A MediaClientLib without the NDMP entry answers the loader's code and is
// closed again; one with it stays loaded.
TEST_F(CleanupTest, AnNdmpLibraryWithoutTheEntryIsClosed) {
  Fresh();
  // A library without the entry under MediaClientLib's name, in a
  // directory of its own.
  std::string source;
  for (const std::string& dir : kzplatform::LibrarySearchPath()) {
    if (source.empty() && access((dir + "/libMediaClientLib.so").c_str(), R_OK) == 0) {
      source = dir;
    }
  }
  ASSERT_FALSE(source.empty());
  const std::string dir = db_->home().path("ndmplib");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string stranger = dir + "/libMediaClientLib.so";
  {
    std::ifstream in(KZ_TEST_STRANGER_LIB, std::ios::binary);
    std::ofstream out(stranger, std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(out.good());
  }
  auto loaded = [](const std::string& file) {
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  };
  kzplatform::SetLibrarySearchPath({dir});
  KZSimDb db;
  EXPECT_EQ(db.deleteEntriesFromMMS2NDMPHostInfoTbl(10, "alder"), kzplatform::kLibNoEntry);
  EXPECT_FALSE(loaded(stranger));
  kzplatform::SetLibrarySearchPath({source});
  EXPECT_EQ(db.deleteEntriesFromMMS2NDMPHostInfoTbl(10, "alder"), 0u);
  kzplatform::ResetLibrarySearchPath();
  EXPECT_TRUE(loaded(source + "/libMediaClientLib.so"));
}

// The NDMP agent's removal takes its hosts along; a failing de-configure
// stops it unless a migration removes the client.
TEST_F(CleanupTest, UninstallingAPackageLessAgent) {
  Fresh();
  Exec("INSERT INTO MMNDMPHostInfo(id, ClientId, HostName) VALUES (1, 10, 'alder')");
  KZSimDb db;
  kzplatform::FaultArm("sib.PreConfigForDummyApptypes50Later", 1, 0x77);
  EXPECT_EQ(db.unInstallProperty(10, 1029, "alder", nullptr), 0x77u);
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM MMNDMPHostInfo"), 1);
  kzplatform::FaultArm("sib.mmndmpDeleteNDMPHost", 1, static_cast<uint64_t>(-1));
  EXPECT_EQ(db.unInstallProperty(10, 1029, "alder", nullptr), static_cast<unsigned long>(-1));
  EXPECT_EQ(db.unInstallProperty(10, 1029, "alder", nullptr), 0u);
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM MMNDMPHostInfo"), 0);
}

// Handed no transaction while the removal's is open on the thread, the
// clean-ups work inside it: its rollback undoes every one of them, its
// commit keeps them.
TEST_F(CleanupTest, CleanupsJoinTheRemovalsTransaction) {
  for (bool commit : {false, true}) {
    Fresh();
    Exec(
        "INSERT INTO MMNDMPHostInfo(ClientId, HostName) VALUES (10, 'alder');"
        "INSERT INTO MMDrivePool(ClientId) VALUES (10);"
        "INSERT INTO PatchInfo(clientId, AppTypeId) VALUES (10, 13)");
    const auto before = Dump();
    {
      DBtran tran;
      ASSERT_EQ(tran.startTran(), 0);
      KZSimDb db;
      EXPECT_EQ(db.deleteEntriesFromMMS2NDMPHostInfoTbl(10, "alder"), 0u);
      EXPECT_EQ(db.DeconFigNWMALibs("alder.test"), 0u);
      EXPECT_EQ(db.DeletePatchInfoTbl(10, 0, nullptr), 0u);
      EXPECT_EQ(commit ? tran.commitTran(false) : tran.rollbackTran(), 0);
    }
    const std::vector<std::string> removed = kztest::DiffDumps(before, Dump()).removed;
    EXPECT_EQ(removed.size(), commit ? 3u : 0u) << kztest::DiffDumps(before, Dump()).ToString();
  }
}

}  // namespace
