// Client activation through PeerInstallLib, the application-record update
// through InstallPolicyLib, the migration counter and the pre-configuration
// entries, on a real database. Dumps of the whole database pin which rows
// each one changes.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/lib/sibling_calls.h"
#include "platform/records/backup_set.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

using Args = std::vector<std::string>;
using kztest::DiffDumps;
using kztest::DumpDatabase;

const char kTessary[] = "[Vurozir]\nnTESSARYID = 2\n";

// alpha (10) with release 12; its agent 48 has backup set 20, marked as the
// on-demand set, with subclient 30.
const char kRows[] =
    "INSERT INTO APP_Client(id, name, net_hostname, releaseId) VALUES "
    "(10, 'alpha', 'alpha.example.com', 12);"
    "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance) VALUES "
    "(20, 'defaultBackupSet', 10, 48, 1);"
    "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, subclientName, "
    "subclientStatus) VALUES (30, 10, 48, 1, 20, 'default', 8);";

constexpr uint64_t kIoError = 10;  // SQLITE_IOERR, through the fault plan

// One database with the rows above and a database object whose events go
// through a ready event object.
struct World {
  explicit World(const std::string& settings = kTessary) : db("inst", settings), simdb(&ev) {
    EXPECT_TRUE(ev.initialize(kEvClientVurozir, 1, 0, nullptr, ""));
    EXPECT_EQ(db.Exec(kRows), "");
  }
  ~World() { kzplatform::FaultClear(); }

  std::vector<std::string> Dump() const { return DumpDatabase(db.path()); }
  kztest::DumpDiff Changed(const std::function<void()>& work) const {
    const auto before = Dump();
    work();
    return DiffDumps(before, Dump());
  }
  // The QZCounter rows, one line each.
  std::vector<std::string> Counters() const {
    return kztest::LinesStartingWith(Dump(), "QZCounter|");
  }
  bool Logged(const std::string& tag, const std::string& text) const {
    for (const auto& line : rec.debugLines(tag)) {
      if (line.text == text) return true;
    }
    return false;
  }
  bool Posted(uint32_t msgId) const {
    for (const auto& e : rec.events()) {
      if (e.msgId == msgId) return true;
    }
    return false;
  }

  kztest::TestDb db;
  kzplatform::EventRecorder rec;
  kzplatform::SiblingCallRecorder calls;
  EvEvent ev;
  KZSimDb simdb;
};

TEST(ActivationTest, ActivationHandsItsArgumentsToPeerInstallLib) {
  World w;
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  EXPECT_TRUE(w.simdb.activateClient("ALPHA", 1, 9, SIM_JM_ACTIVITY_RESTORE, &tran));
  const auto calls = w.calls.calls("simCSActivateClient");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (Args{"tessaryId=2", "clientId=10", "value=1", "number=9",
                                 "focus=\"inst\"", "activityType=4", "tran=set"}));
  // The caller's transaction is the caller's to end.
  EXPECT_TRUE(tran.isOpen());
  EXPECT_EQ(tran.commitTran(), 0);
  EXPECT_EQ(w.db.QueryInt("SELECT action FROM JMJobAction WHERE clientId = 10 AND opType = 4"), 1);

  // The widest value the library takes goes through whole.
  EXPECT_TRUE(w.simdb.activateClient("alpha", static_cast<unsigned long>(INT_MAX), 0,
                                     SIM_JM_ACTIVITY_ALL, nullptr));
  const auto widest = w.calls.calls("simCSActivateClient");
  ASSERT_EQ(widest.size(), 2u);
  EXPECT_EQ(widest[1].args.at(2), "value=2147483647");
}

TEST(ActivationTest, ActivationRefusals) {
  const struct {
    const char* what;
    const char* settings;
    const char* name;
    unsigned long value;
    const char* fault;  // the library entry's first call fails with 0x4000777, or null
    unsigned long code;
    bool event;        // the code is posted as an error event
    const char* line;  // the line that says why, or null
  } cases[] = {
      {"no client name", kTessary, nullptr, 1, nullptr, 0x4000006, false,
       "No client name was given."},
      {"value wider than the library takes", kTessary, "alpha",
       static_cast<unsigned long>(INT_MAX) + 1, nullptr, 0x4000005, false,
       "The value [2147483648] for client [alpha] is out of range."},
      {"no Tessary id configured", "", "alpha", 1, nullptr, 0x4000123, false,
       "Failed to read tessaryID from the registry"},
      {"unknown client", kTessary, "nobody", 1, nullptr, 100, true, nullptr},
      {"the library refuses", kTessary, "alpha", 1, "sib.simCSActivateClient", 0x4000777, false,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w(c.settings);
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, 0x4000777);
    EXPECT_TRUE(w.Changed([&] {
                   EXPECT_FALSE(
                       w.simdb.activateClient(c.name, c.value, 0, SIM_JM_ACTIVITY_ALL, nullptr));
                 }).empty());
    EXPECT_EQ(w.simdb.getLastError(), c.code);
    EXPECT_EQ(w.Posted(static_cast<uint32_t>(c.code)), c.event);
    EXPECT_EQ(w.calls.calls("simCSActivateClient").size(), c.fault != nullptr ? 1u : 0u);
    if (c.line != nullptr) {
      EXPECT_TRUE(w.Logged("KZSimDb::activateClient", c.line));
    }
  }
}

TEST(ActivationTest, ApplicationUpdateIsForwardedWhole) {
  World w;
  EXPECT_TRUE(w.simdb.updateSimClientApplication(10, 21, "9.0", 4, 33, 6, 3, nullptr));
  const auto calls = w.calls.calls("UpdateSimClientApplication");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (Args{"clientId=10", "osId=21", "releaseText=\"9.0\"", "unused1=4",
                                 "appType=33", "unused2=6", "number=3", "tran=null"}));
  EXPECT_FALSE(w.simdb.updateSimClientApplication(99, 21, "9.0", 4, 33, 6, 3, nullptr));
}

TEST(ActivationTest, MigrationCounterIsSeededOnce) {
  const struct {
    const char* what;
    const char* files;  // archFile rows, or null
    const char* counter;
  } cases[] = {
      {"no archive files", nullptr, "QZCounter|1|'startMigAFile'|0|0"},
      {"the largest archive file id", "INSERT INTO archFile(id) VALUES (3), (41), (7)",
       "QZCounter|1|'startMigAFile'|41|41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.files != nullptr) {
      ASSERT_EQ(w.db.Exec(c.files), "");
    }
    const auto first =
        w.Changed([&] { EXPECT_TRUE(w.simdb.updateCounterTblForMigration(nullptr)); });
    EXPECT_EQ(first.added, Args{c.counter}) << first.ToString();
    EXPECT_TRUE(first.removed.empty()) << first.ToString();

    // A later run finds it and changes nothing, not even after more files.
    ASSERT_EQ(w.db.Exec("INSERT INTO archFile(id) VALUES (90)"), "");
    const auto second =
        w.Changed([&] { EXPECT_TRUE(w.simdb.updateCounterTblForMigration(nullptr)); });
    EXPECT_TRUE(second.empty()) << second.ToString();
    EXPECT_TRUE(w.Logged("KZSimDb::updateCounterTblForMigration",
                         "There is already a counter by name startMigAFile in counter table."));
  }
}

TEST(ActivationTest, MigrationCounterInTheCallersTransaction) {
  World w;
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  EXPECT_TRUE(w.simdb.updateCounterTblForMigration(&tran));
  ASSERT_TRUE(tran.isOpen());
  EXPECT_EQ(tran.rollbackTran(), 0);
  EXPECT_TRUE(w.Counters().empty());
}

// A counter whose commit fails is not reported as set.
TEST(ActivationTest, MigrationCounterCommitFailureIsAFailure) {
  World w;
  kzplatform::FaultArm("db.commit", 1, kIoError);
  EXPECT_FALSE(w.simdb.updateCounterTblForMigration(nullptr));
  EXPECT_NE(w.simdb.getLastError(), 0u);
  EXPECT_TRUE(w.Counters().empty());
}

// No transaction, no counter: the start's code is the answer, and nothing
// is read.
TEST(ActivationTest, MigrationCounterWithoutATransaction) {
  World w;
  kzplatform::FaultArm("db.begin", 1, kIoError);
  EXPECT_TRUE(
      w.Changed([&] { EXPECT_FALSE(w.simdb.updateCounterTblForMigration(nullptr)); }).empty());
  EXPECT_EQ(w.simdb.getLastError(), static_cast<unsigned long>(kzdb::kSqliteErrorBase + kIoError));
  EXPECT_TRUE(w.rec.debugLines("KZSimDb::updateCounterTblForMigration").empty());
}

TEST(ActivationTest, MigrationCounterFailures) {
  const struct {
    const char* what;
    const char* sql;
    const char* line;
  } cases[] = {
      {"archive files unreadable", "ALTER TABLE archFile RENAME TO archFileGone",
       "getOneRow failed for ArchFile table. Where clause : [id = (SELECT MAX(id) FROM ArchFile)]"},
      {"counters unreadable", "ALTER TABLE QZCounter RENAME TO QZCounterGone",
       "getOneRow failed for ArchFile table. Where clause : [name = 'startMigAFile']"},
      {"counter not written",
       "INSERT INTO archFile(id) VALUES (5);"
       "CREATE TRIGGER refuse_counter BEFORE INSERT ON QZCounter "
       "BEGIN SELECT RAISE(ABORT, 'no counters'); END;",
       "Failed to insert row into counter table for value [startMigAFile] and archFileID[5]."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    ASSERT_EQ(w.db.Exec(c.sql), "");
    EXPECT_TRUE(
        w.Changed([&] { EXPECT_FALSE(w.simdb.updateCounterTblForMigration(nullptr)); }).empty());
    EXPECT_EQ(w.simdb.getLastError(), 0x40000c8u);
    EXPECT_TRUE(w.Logged("KZSimDb::updateCounterTblForMigration", c.line));

    // In the caller's transaction the failure is the caller's to handle:
    // the transaction stays open and takes further work.
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    EXPECT_FALSE(w.simdb.updateCounterTblForMigration(&tran));
    EXPECT_EQ(w.simdb.getLastError(), 0x40000c8u);
    ASSERT_TRUE(tran.isOpen());
    EXPECT_EQ(BackupSet(20).setOnDemand(false, &tran), 0);
    EXPECT_EQ(tran.commitTran(), 0);
    bool onDemand = true;
    ASSERT_EQ(BackupSet(20).isOnDemand(onDemand), 0);
    EXPECT_FALSE(onDemand);
  }
}

TEST(ActivationTest, PreConfigurationEntriesAcceptAndDoNothing) {
  World w;
  const struct {
    const char* what;
    std::function<int()> call;
    int result;
  } cases[] = {
      {"EXDB", [&] { return w.simdb.processEXDBAgent(nullptr); }, 1},
      {"EXDB V2", [&] { return w.simdb.processEXDBAgentV2(nullptr); }, 1},
      {"EXMB", [&] { return w.simdb.processEXMBAgent(nullptr); }, 0},
      {"EXMB V2", [&] { return w.simdb.processEXMBAgentV2(nullptr); }, 1},
      {"NetWare V2", [&] { return w.simdb.processNetwareAgentV2(nullptr); }, 1},
      {"NAS MediaAgent", [&] { return w.simdb.configNASMediaAgent(nullptr); }, 1},
      {"client V2", [&] { return w.simdb.processClientV2(nullptr, nullptr); }, 1},
      {"client V3", [&] { return w.simdb.processClientV3(nullptr, nullptr); }, 1},
      {"client V4", [&] { return w.simdb.processClientV4(nullptr, nullptr); }, 1},
      {"system-state subclient",
       [&] { return w.simdb.createSystemStateSC(2, 10, 11, nullptr, 1, 20); }, 0},
      {"system-state subclient of an upgrade",
       [&] { return w.simdb.createSystemStateSCForW2KClientUpgradesTo50(2, 10, 11, nullptr); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(w.Changed([&] { EXPECT_EQ(c.call(), c.result); }).empty());
  }
  EXPECT_TRUE(w.calls.calls().empty());
}

// Only a marked set is written: each write adds a property row, so an
// unmarked set, or one already cleared, stays as it is.
TEST(ActivationTest, ProxyHostSetIsNoLongerTheOnDemandSet) {
  const struct {
    const char* what;
    int mark;  // the set's mark before the call: 1, 0, or -1 for none
    bool changes;
  } cases[] = {
      {"marked", 1, true},
      {"never marked", -1, false},
      {"mark already cleared", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.mark >= 0) {
      ASSERT_EQ(BackupSet(20).setOnDemand(c.mark == 1), 0);
    }
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    const auto diff = w.Changed([&] {
      EXPECT_EQ(w.simdb.preConfigForProxyHost(2, 30, &tran), 0);
      EXPECT_EQ(tran.commitTran(), 0);
    });
    EXPECT_EQ(diff.empty(), !c.changes) << diff.ToString();
    bool onDemand = true;
    ASSERT_EQ(BackupSet(20).isOnDemand(onDemand), 0);
    EXPECT_FALSE(onDemand);
  }

  // An application id that is not there, or a database that cannot be read:
  // 0 all the same, and nothing changes.
  World w;
  ASSERT_EQ(BackupSet(20).setOnDemand(true), 0);
  EXPECT_TRUE(
      w.Changed([&] { EXPECT_EQ(w.simdb.preConfigForProxyHost(2, 99, nullptr), 0); }).empty());
  kzplatform::FaultArm("db.exec", 0, kIoError);
  EXPECT_TRUE(
      w.Changed([&] { EXPECT_EQ(w.simdb.preConfigForProxyHost(2, 30, nullptr), 0); }).empty());
}

}  // namespace
