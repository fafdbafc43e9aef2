// The registration of one agent at install, on a real database: fresh
// installs by class, re-installs of agents marked deleted or not, and the
// Lotus Notes instances found by their path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/db/db_tran.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

using kztest::DiffDumps;
using kztest::DumpDatabase;

constexpr unsigned long kTessary = 2;
constexpr unsigned long kClient = 3;

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { Client(kClient, 14); }

  // A client at release `releaseId` on Linux.
  void Client(unsigned long id, unsigned long releaseId) {
    ASSERT_EQ(
        db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, "
                 "releaseId) VALUES (" +
                 std::to_string(id) + ", 'box" + std::to_string(id) + "', 'box" +
                 std::to_string(id) + ".example.test', 6, " + std::to_string(releaseId) + ")"),
        "");
  }

  struct Outcome {
    unsigned long code = 0;
    unsigned long appNumber = 0;
    unsigned long newInstanceId = 0;
    bool reInstallNotDeleted = false;
  };

  // Registers `appType` on `clientId` in a transaction of the test's own,
  // committed whatever the outcome (as a caller that tolerates it would).
  Outcome Register(unsigned long appType, const std::string& instance = "",
                   bool markedDeleted = false, unsigned long clientId = kClient) {
    KZSimDb sim;
    sim.setFocus("inst");
    DBtran tran;
    EXPECT_EQ(tran.startTran(), 0);
    Outcome out;
    out.code = sim.createAppIdsIfReqd(kTessary, clientId, appType, instance, out.appNumber, 0,
                                      "box", &tran, markedDeleted);
    out.newInstanceId = sim.newInstanceId;
    out.reInstallNotDeleted = sim.reInstallNotDeleted;
    EXPECT_EQ(tran.commitTran(), 0);
    return out;
  }

  int64_t Count(const std::string& where) {
    return db_.QueryInt("SELECT COUNT(*) FROM APP_Application WHERE " + where);
  }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

TEST_F(RegistrationTest, AFreshInstallMakesTheAgentsApplicationIdAndNamesIt) {
  Outcome out = Register(10);
  ASSERT_EQ(out.code, 0u);
  EXPECT_FALSE(out.reInstallNotDeleted);
  EXPECT_EQ(static_cast<int64_t>(out.appNumber),
            db_.QueryInt("SELECT id FROM APP_Application WHERE clientId = 3 AND appTypeId = 10 "
                         "AND subclientName = 'default'"));
  EXPECT_EQ(static_cast<int64_t>(out.newInstanceId),
            db_.QueryInt("SELECT instance FROM APP_Application WHERE id = " +
                         std::to_string(out.appNumber)));
}

// What a fresh install answers is its agent's own row, whatever rows the
// install makes after it (a transaction-log or indexing subclient) or
// other agents made before.
TEST_F(RegistrationTest, AFreshInstallAnswersItsAgentsRow) {
  const struct {
    unsigned long appType;
    std::string instance;
  } cases[] = {
      {10, ""},
      {6, std::string("notes") + '\x12' + "/data/db1"},  // a transaction-log subclient after it
      {33, ""},                                          // an indexing subclient after it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appType);
    Outcome out = Register(c.appType, c.instance);
    ASSERT_EQ(out.code, 0u);
    const std::string agent = "FROM APP_Application WHERE clientId = 3 AND appTypeId = " +
                              std::to_string(c.appType) + " AND subclientName = 'default'";
    EXPECT_EQ(static_cast<int64_t>(out.appNumber), db_.QueryInt("SELECT id " + agent));
    EXPECT_EQ(static_cast<int64_t>(out.newInstanceId), db_.QueryInt("SELECT instance " + agent));
  }
}

TEST_F(RegistrationTest, TypesThatGetNoApplicationIdStillSucceed) {
  Client(4, 12);  // below release 8.0
  struct Case {
    unsigned long appType;
    unsigned long clientId;
    int64_t rows;  // application ids of the type afterwards
  } cases[] = {
      {58, kClient, 0},  // release 8.0 or later: none
      {58, 4, 1},        // earlier: its regular one
      {81, kClient, 0},
      {106, kClient, 0},
  };
  for (const Case& c : cases) {
    Outcome out = Register(c.appType, "", false, c.clientId);
    EXPECT_EQ(out.code, 0u) << c.appType;
    EXPECT_EQ(Count("clientId = " + std::to_string(c.clientId) + " AND appTypeId = " +
                    std::to_string(c.appType) + " AND subclientName = 'default'"),
              c.rows)
        << c.appType << " on client " << c.clientId;
  }
}

TEST_F(RegistrationTest, AReinstallNotMarkedDeletedChangesNothing) {
  Outcome first = Register(10);
  ASSERT_EQ(first.code, 0u);
  const auto before = DumpDatabase(db_.path());
  Outcome again = Register(10);
  EXPECT_EQ(again.code, 0u);
  EXPECT_TRUE(again.reInstallNotDeleted);
  // Type 10 reads back its application id number.
  EXPECT_EQ(again.appNumber, first.appNumber);
  const auto diff = DiffDumps(before, DumpDatabase(db_.path()));
  EXPECT_TRUE(kztest::LinesStartingWith(diff.added, "APP_Application|").empty()) << diff.ToString();
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
}

TEST_F(RegistrationTest, AReinstallMarkedDeletedBringsTheAgentBack) {
  ASSERT_EQ(Register(10).code, 0u);
  ASSERT_EQ(db_.Exec("UPDATE APP_Application SET subclientStatus = subclientStatus | 2 "
                     "WHERE clientId = 3 AND appTypeId = 10"),
            "");
  Outcome out = Register(10, "", true);
  EXPECT_EQ(out.code, 0u);
  EXPECT_FALSE(out.reInstallNotDeleted);
  EXPECT_EQ(Count("clientId = 3 AND appTypeId = 10 AND (subclientStatus & 2) <> 0"), 0);
}

TEST_F(RegistrationTest, LotusNotesInstancesAreFoundByTheirPath) {
  const std::string first = std::string("notes") + '\x12' + "/data/db1";
  Outcome made = Register(6, first);
  ASSERT_EQ(made.code, 0u);
  // Type 6 has its transaction-log subclient beside the default one.
  EXPECT_EQ(Count("clientId = 3 AND appTypeId = 6 AND subclientName = 'Transaction Logs'"), 1);
  EXPECT_EQ(Count("clientId = 3 AND appTypeId = 6 AND subclientName = 'default'"), 1);

  // The same path in other letters, whatever comes before the separator:
  // found, not marked deleted, so nothing is made or configured.
  const auto before = DumpDatabase(db_.path());
  Outcome same = Register(6, std::string("other") + '\x12' + "/DATA/DB1");
  EXPECT_EQ(same.code, 0u);
  EXPECT_TRUE(DiffDumps(before, DumpDatabase(db_.path())).empty());

  // Another path is a new instance with its own application ids.
  Outcome second = Register(6, std::string("notes") + '\x12' + "/data/db2");
  EXPECT_EQ(second.code, 0u);
  EXPECT_EQ(Count("clientId = 3 AND appTypeId = 6 AND subclientName = 'default'"), 2);
  EXPECT_NE(second.appNumber, 0u);

  // A requested name without the separator cannot be compared.
  EXPECT_EQ(Register(6, "no separator").code, 0x40000cdu);
}

TEST_F(RegistrationTest, AFailureInTheCallersTransactionLeavesNothingAfterItsRollback) {
  const auto before = DumpDatabase(db_.path());
  KZSimDb sim;
  sim.setFocus("inst");
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  unsigned long appNumber = 0;
  // The regular application id is made, then the second agent type fails.
  EXPECT_EQ(sim.createAppIdsIfReqd(kTessary, kClient, 10, "", appNumber, 0, "box", &tran, false),
            0u);
  EXPECT_EQ(sim.createAppIdsIfReqd(kTessary, kClient, 653, "", appNumber, 0, "box", &tran, false),
            0x40001a0u);
  ASSERT_EQ(tran.rollbackTran(), 0);
  EXPECT_TRUE(DiffDumps(before, DumpDatabase(db_.path())).empty());
}

// The re-enable of what a removal marked deleted goes through PeerInstallLib;
// an entry that cannot be had leaves no code behind (a lookup failing with
// code 0), and the registration must still fail.
TEST_F(RegistrationTest, AReEnableThatFailsWithoutACodeIsAFailure) {
  const std::string notes = std::string("notes") + '\x12' + "/data/db1";
  ASSERT_EQ(Register(10).code, 0u);
  ASSERT_EQ(Register(6, notes).code, 0u);
  ASSERT_EQ(db_.Exec("UPDATE APP_ZYRName SET status = status | 2 WHERE clientId = 3 AND "
                     "appTypeId = 10"),
            "");
  ASSERT_EQ(db_.Exec("UPDATE APP_InstanceName SET status = status | 2 WHERE clientId = 3 AND "
                     "appTypeId = 6 AND name = '" +
                     notes + "'"),
            "");
  struct Case {
    unsigned long appType;
    std::string instance;
    bool markedDeleted;
  } cases[] = {
      {10, "", true},     // the agent marked deleted
      {6, notes, false},  // a Lotus Notes instance marked deleted
  };
  for (const Case& c : cases) {
    // A fault code whose low 32 bits are 0: the lookup fails with code 0.
    kzplatform::FaultArm("lib.entry", 0, 0x100000000ULL);
    Outcome out = Register(c.appType, c.instance, c.markedDeleted);
    kzplatform::FaultClear();
    EXPECT_EQ(out.code, 0x400014cu) << c.appType;
  }
}

// The registration's failures, each with the code that names its step; the
// subclient configuration can be left to the caller. Each case has a client
// of its own; `undo` takes its setup away again.
TEST_F(RegistrationTest, FailuresAnswerTheCodeOfTheirStep) {
  const std::string notes = std::string("notes") + '\x12' + "/data/db1";
  const char kNoRoot[] = "ALTER TABLE globalParams RENAME TO away";
  const char kRoot[] = "ALTER TABLE away RENAME TO globalParams";
  const struct Case {
    const char* what;
    std::vector<std::string> instances;  // Lotus Notes instances registered first
    std::string setup, undo;
    unsigned long appType;
    std::string instance;
    bool markedDeleted;
    bool skipSubclientConfig;
    unsigned long code;
  } cases[] = {
      // Without the table the agent's root comes from, no default content.
      {"subclient configuration fails", {}, kNoRoot, kRoot, 10, "", false, false, 0x4000198},
      {"subclient configuration left to the caller", {}, kNoRoot, kRoot, 10, "", false, true, 0},
      {"the Lotus Notes agent cannot be un-deleted",
       {notes},
       "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (12, 6, 2);"
       "CREATE TRIGGER hold BEFORE UPDATE ON APP_ZYRName BEGIN SELECT RAISE(ABORT, 'held'); END",
       "DROP TRIGGER hold",
       6,
       notes,
       true,
       false,
       0x400014c},
      {"a stored Lotus Notes instance without a path", {"plain"}, "", "", 6, notes, false, false,
       0x40000cd},
      {"the transaction-log application id cannot be made",
       {},
       "CREATE TRIGGER hold BEFORE INSERT ON APP_Application WHEN NEW.subclientName = "
       "'Transaction Logs' BEGIN SELECT RAISE(ABORT, 'held'); END",
       "DROP TRIGGER hold",
       6,
       notes,
       false,
       false,
       0x40000cd},
  };
  unsigned long clientId = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client(clientId, 14);
    for (const std::string& instance : c.instances) {
      ASSERT_EQ(Register(6, instance, false, clientId).code, 0u);
    }
    ASSERT_EQ(db_.Exec(c.setup), "");
    KZSimDb sim;
    sim.setFocus("inst");
    sim.skipSubclientConfig = c.skipSubclientConfig;
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    unsigned long appNumber = 0;
    EXPECT_EQ(sim.createAppIdsIfReqd(kTessary, clientId, c.appType, c.instance, appNumber, 0,
                                     "box", &tran, c.markedDeleted),
              c.code);
    if (c.code != 0) {
      EXPECT_EQ(sim.getLastError(), c.code);
    }
    EXPECT_EQ(tran.rollbackTran(), 0);
    ASSERT_EQ(db_.Exec(c.undo), "");
    ++clientId;
  }
}

}  // namespace
