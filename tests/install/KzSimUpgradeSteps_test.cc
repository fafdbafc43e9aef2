// The upgrade steps of a re-installed agent on a real database: which rows
// each step changes (by a dump of every table before and after), what it
// answers, and the upgrade-steps flag on every path.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/db/db_exec.h"
#include "platform/db/db_stmt_stats.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_recorder.h"
#include "platform/records/kz_application_type.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

using kzplatform::EventRecorder;
using kztest::DiffDumps;
using kztest::DumpDatabase;

constexpr unsigned long kTessary = 2;
constexpr unsigned long kClient = 10;

// Procedure bodies that leave a trace, so that a test sees whether the SQL
// upgrade steps ran. The build's own bodies have nothing to do.
const char kRestoreTraced[] =
    "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) "
    "VALUES (:clientId, 'restore step ran', '1'); SELECT 0 AS retVal;";
const char kUnicodeTraced[] =
    "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) "
    "VALUES (0, 'unicode step ran', '1'); SELECT 0 AS retVal;";
const char kFailingBody[] = "SELECT retVal FROM NoSuchTable;";

// One client in a fresh database, with a KZSimDb and a recorder of its
// debug lines. Made afresh for each case: a connection keeps the procedure
// bodies it has run.
struct Client {
  Client() {
    Exec(
        "INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'alpha', 'alpha.host'), "
        "(11, 'beta', 'beta.host')");
  }
  void Exec(const std::string& sql) { EXPECT_EQ(db.Exec(sql), "") << sql; }
  void SetBody(const char* procedure, const std::string& body) {
    std::string quoted;
    for (char c : body) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    Exec("UPDATE kz_procedure SET body = '" + quoted + "' WHERE name = '" + procedure + "'");
  }
  std::vector<std::string> Dump() const { return DumpDatabase(db.path()); }
  int Lines(const std::string& tag, const std::string& text) const {
    int n = 0;
    for (const auto& line : rec.debugLines(tag)) n += line.text == text ? 1 : 0;
    return n;
  }
  int64_t Count(const std::string& from) const {
    return db.QueryInt("SELECT COUNT(*) FROM " + from);
  }

  kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
  EventRecorder rec;
  KZSimDb simdb;
};

// ---- Agents with nothing to bring up to date

TEST(ReinstallUpgradeSteps, AgentsWithoutStepsChangeNothing) {
  // Neither indexing nor 41/45/56/57; the SQL types without an upgrade run.
  for (unsigned long type : {1ul, 4ul, 16ul, 70ul, 81ul, 106ul}) {
    SCOPED_TRACE(type);
    Client c;
    c.SetBody("SqlUpgradeSchedRestoreFiles", kRestoreTraced);
    c.SetBody("SQLUnicodeSupport", kUnicodeTraced);
    const auto before = c.Dump();
    EXPECT_EQ(c.simdb.call59UpgradeFunctions(kTessary, kClient, type, nullptr), 0u);
    EXPECT_EQ(DiffDumps(before, c.Dump()).ToString(), "");
    const std::string t = std::to_string(type);
    EXPECT_EQ(
        c.Lines("call59UpgradeFunctions", "Successful for clientid [10] and apptype [" + t + "]."),
        1);
    EXPECT_EQ(c.Lines("createIndexingSC",
                      "No need to create indexing subclient for this apptype [" + t + "]"),
              1);
    EXPECT_FALSE(c.simdb.getUpgradeStepsFlag());
  }
}

// ---- The indexing subclient

TEST(ReinstallUpgradeSteps, IndexingSubclientIsMadeOnceAndMarked) {
  Client c;
  const auto before = c.Dump();
  ASSERT_EQ(c.simdb.call59UpgradeFunctions(kTessary, kClient, 33, nullptr), 0u);
  const auto made = c.Dump();
  const kztest::DumpDiff diff = DiffDumps(before, made);
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
  // One backup set, marked dummy, in the shared default instance; one
  // subclient in it, marked dummy and erase-backup.
  EXPECT_EQ(c.Count("APP_BackupSetName WHERE clientId = 10 AND appTypeId = 33 AND "
                    "name = 'indexingBackupSet' AND instance = 1 AND status = 16"),
            1);
  EXPECT_EQ(c.Count("APP_Application a JOIN APP_BackupSetName b ON b.id = a.backupSet "
                    "WHERE a.clientId = 10 AND a.appTypeId = 33 AND a.instance = 1 AND "
                    "b.name = 'indexingBackupSet' AND a.subclientName = 'indexingSubclient' AND "
                    "a.subclientStatus = 528"),
            1);
  for (const std::string& line : diff.added) {
    EXPECT_TRUE(line.rfind("APP_BackupSetName|", 0) == 0 || line.rfind("APP_Application|", 0) == 0)
        << line;
  }

  // Again: found, nothing changes.
  KZSimDb again;
  EXPECT_EQ(again.createIndexingSC(kTessary, kClient, 33, nullptr), 0u);
  EXPECT_EQ(DiffDumps(made, c.Dump()).ToString(), "");
  EXPECT_EQ(c.Lines("createIndexingSC",
                    "There is already a indexing subclient. So no need to create new."),
            1);
}

// Marking the new indexing set and subclient reads each of their rows once:
// the nodes the application id hands back are already freshly read.
TEST(ReinstallUpgradeSteps, IndexingSubclientMarksReadEachRowOnce) {
  Client c;
  kzdb::StartStatementStatistic();
  const unsigned long code = c.simdb.createIndexingSC(kTessary, kClient, 33, nullptr);
  const std::vector<kzdb::StatementRecord> records = kzdb::StopStatementStatistic();
  ASSERT_EQ(code, 0u);
  // Each read of a row by its id, once: the set's and the subclient's.
  int subclientReads = 0;
  for (const kzdb::StatementRecord& r : records) {
    if (r.sql.rfind("SELECT ", 0) != 0) continue;
    const bool set = r.sql.find(" FROM APP_BackupSetName WHERE id = ") != std::string::npos;
    const bool subclient = r.sql.find(" FROM APP_Application WHERE id = ") != std::string::npos;
    if (set || subclient) {
      EXPECT_EQ(r.runs, 1) << r.sql;
    }
    if (subclient && r.sql.find("dataArchGrpID") != std::string::npos) ++subclientReads;
  }
  EXPECT_EQ(subclientReads, 1);
  EXPECT_EQ(c.Count("APP_Application WHERE clientId = 10 AND appTypeId = 33 AND "
                    "subclientName = 'indexingSubclient' AND subclientStatus = 528"),
            1);
}

TEST(ReinstallUpgradeSteps, IndexingSubclientOfAgentsWithOwnInstances) {
  for (unsigned long type : {14ul, 54ul, 8ul}) {
    SCOPED_TRACE(type);
    const std::string t = std::to_string(type);
    {  // No instance of the agent on the client: GetDefaultInstance's code.
      Client c;
      const auto before = c.Dump();
      EXPECT_EQ(c.simdb.createIndexingSC(kTessary, kClient, type, nullptr), 0x40001c8u);
      EXPECT_EQ(c.simdb.getLastError(), 0x40001c8u);
      EXPECT_EQ(c.simdb.newInstanceId, 0u);
      EXPECT_EQ(DiffDumps(before, c.Dump()).ToString(), "");
      EXPECT_EQ(c.Lines("GetDefaultInstance",
                        "clientApps.getInstanceList() failed for clientid [10], apptypeid [" + t +
                            "]. The list is empty. So function returned empty list."),
                1);
      EXPECT_EQ(c.Lines("createIndexingSC",
                        "parameters passed : tessaryId - [2], clientId - [10], appType - [" + t +
                            "], m_instanceIdForIndxSC = [0]"),
                1);
      // Through the upgrade steps: the same code, the flag back as it was.
      EXPECT_EQ(c.simdb.call59UpgradeFunctions(kTessary, kClient, type, nullptr), 0x40001c8u);
      EXPECT_FALSE(c.simdb.getUpgradeStepsFlag());
    }
    {  // The agent's first live instance is chosen and kept.
      Client c;
      c.Exec(
          "INSERT INTO APP_InstanceName(id, name, clientId, appTypeId, status) VALUES "
          "(40, 'gone', 10, " +
          t + ", 2), (41, 'first', 10, " + t +
          ", 0), "
          "(42, 'second', 10, " +
          t + ", 0), (43, 'other', 11, " + t + ", 0)");
      EXPECT_EQ(c.simdb.createIndexingSC(kTessary, kClient, type, nullptr), 0u);
      EXPECT_EQ(c.simdb.newInstanceId, 41u);
      EXPECT_EQ(c.Count("APP_Application WHERE clientId = 10 AND instance = 41 AND "
                        "subclientName = 'indexingSubclient'"),
                1);
    }
  }
}

// An instance id left from another agent (or client) registered through the
// same object does not take this agent's indexing subclient.
TEST(ReinstallUpgradeSteps, IndexingSubclientOnlyInItsOwnAgentsInstance) {
  const struct {
    unsigned long type;
    unsigned long instance;  // newInstanceId on entry
    unsigned long expected;  // where the indexing subclient goes
  } cases[] = {
      {54, 50, 52},  // type 14's: the agent's own first instance instead
      {54, 51, 52},  // another client's
      {54, 52, 52},  // its own
      {33, 50, 1},   // the shared default instead
      {33, 1, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.type) + " in " + std::to_string(k.instance));
    Client c;
    c.Exec(
        "INSERT INTO APP_InstanceName(id, name, clientId, appTypeId, status) VALUES "
        "(50, 'a', 10, 14, 0), (51, 'b', 11, 54, 0), (52, 'c', 10, 54, 0)");
    c.simdb.newInstanceId = k.instance;
    EXPECT_EQ(c.simdb.createIndexingSC(kTessary, kClient, k.type, nullptr), 0u);
    EXPECT_EQ(c.Count("APP_Application WHERE subclientName = 'indexingSubclient'"), 1);
    EXPECT_EQ(c.Count("APP_Application WHERE subclientName = 'indexingSubclient' AND "
                      "clientId = 10 AND appTypeId = " +
                      std::to_string(k.type) + " AND instance = " + std::to_string(k.expected)),
              1);
  }
}

// ---- Active Directory: next backups full

TEST(ReinstallUpgradeSteps, ActiveDirectoryClearsLastBackupTimes) {
  Client c;
  c.Exec(
      "INSERT INTO APP_Application(id, clientId, appTypeId, subclientName) VALUES "
      "(101, 10, 41, 'a'), (102, 10, 41, 'b'), (103, 10, 33, 'fs'), (104, 11, 41, 'beta');"
      "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrType, attrVal, created, "
      "modified) VALUES "
      // 101 has the reason already (updated), 102 has none (inserted).
      "(101, 'sys:last incr', 2, '500', 1, 0), (101, 'sys:last full', 2, '400', 1, 0), "
      "(101, 'Reason last backup time cleared', 7, '3', 1, 0), "
      "(101, 'sys:last full', 2, '300', 1, 9), "  // history: kept
      "(102, 'sys:last full', 2, '600', 1, 0), "
      "(103, 'sys:last full', 2, '700', 1, 0), (104, 'sys:last incr', 2, '800', 1, 0)");
  const auto before = c.Dump();
  const int64_t t0 = time(nullptr);
  ASSERT_EQ(c.simdb.call59UpgradeFunctions(kTessary, kClient, 41, nullptr), 0u);
  const int64_t t1 = time(nullptr);

  const kztest::DumpDiff diff = DiffDumps(before, c.Dump());
  EXPECT_EQ(diff.removed,
            (std::vector<std::string>{
                "APP_SubClientProp|1|101|'sys:last incr'|2|'500'|1|0|0",
                "APP_SubClientProp|2|101|'sys:last full'|2|'400'|1|0|0",
                "APP_SubClientProp|3|101|'Reason last backup time cleared'|7|'3'|1|0|0",
                "APP_SubClientProp|5|102|'sys:last full'|2|'600'|1|0|0",
            }))
      << diff.ToString();
  ASSERT_EQ(diff.added.size(), 5u) << diff.ToString();
  EXPECT_EQ(std::vector<std::string>(diff.added.begin(), diff.added.begin() + 4),
            (std::vector<std::string>{
                "APP_SubClientProp|1|101|'sys:last incr'|2|'0'|1|0|0",
                "APP_SubClientProp|2|101|'sys:last full'|2|'0'|1|0|0",
                "APP_SubClientProp|3|101|'Reason last backup time cleared'|7|'10'|1|0|0",
                "APP_SubClientProp|5|102|'sys:last full'|2|'0'|1|0|0",
            }));
  EXPECT_EQ(c.Count("APP_SubClientProp WHERE id = 8 AND componentNameId = 102 AND attrName = "
                    "'Reason last backup time cleared' AND attrType = 7 AND attrVal = '10' AND "
                    "modified = 0 AND ccpId = 0 AND created BETWEEN " +
                    std::to_string(t0) + " AND " + std::to_string(t1)),
            1);
  EXPECT_EQ(c.Lines("convertAllNextBackupToFull", "subClientProp table were modified."), 1);
  EXPECT_EQ(c.Lines("call59UpgradeFunctions", "convertAllNextBackupToFull() succeeded."), 1);
}

TEST(ReinstallUpgradeSteps, ActiveDirectoryCursorFailure) {
  Client c;
  const auto before = c.Dump();
  kzplatform::FaultArm("db.exec", 0, 10);  // SQLITE_IOERR on every statement
  const unsigned long code = c.simdb.call59UpgradeFunctions(kTessary, kClient, 41, nullptr);
  kzplatform::FaultClear();
  EXPECT_EQ(code, 0x4000182u);
  EXPECT_EQ(c.simdb.getLastError(), 0x4000182u);
  EXPECT_EQ(DiffDumps(before, c.Dump()).ToString(), "");
  EXPECT_EQ(c.Lines("call59UpgradeFunctions",
                    "Function convertAllNextBackupToFull() failed for clientId [10] and appType "
                    "[41]."),
            1);
  // Other types are left alone.
  EXPECT_EQ(c.simdb.convertAllNextBackupToFull(kTessary, kClient, 33, nullptr), 0u);
}

// Without the caller's transaction a statement that fails after the times
// were cleared leaves them as they were.
TEST(ReinstallUpgradeSteps, ActiveDirectoryFailureHalfWayKeepsTheTimes) {
  Client c;
  c.Exec(
      "INSERT INTO APP_Application(id, clientId, appTypeId, subclientName) VALUES (101, 10, 41, "
      "'a');"
      "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrType, attrVal, created, "
      "modified) VALUES (101, 'sys:last full', 2, '400', 1, 0), "
      "(101, 'Reason last backup time cleared', 7, '3', 1, 0);"
      "CREATE TRIGGER RefusedReason BEFORE UPDATE ON APP_SubClientProp WHEN NEW.attrName = "
      "'Reason last backup time cleared' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto before = c.Dump();
  EXPECT_EQ(c.simdb.convertAllNextBackupToFull(kTessary, kClient, 41, nullptr), 0x4000182u);
  EXPECT_EQ(DiffDumps(before, c.Dump()).ToString(), "");
}

// ---- Mailbox agents: auto-discovery

TEST(ReinstallUpgradeSteps, MailboxAgentsSwitchAutoDiscoveryOn) {
  for (unsigned long type : {45ul, 56ul, 57ul}) {
    SCOPED_TRACE(type);
    Client c;
    const auto before = c.Dump();
    ASSERT_EQ(c.simdb.call59UpgradeFunctions(kTessary, kClient, type, nullptr), 0u);
    bool on = false;
    ASSERT_EQ(ApplicationTypeExchangeMB(kClient, type).getAutoDiscoveryEnabled(on), 0);
    EXPECT_TRUE(on);
    const kztest::DumpDiff diff = DiffDumps(before, c.Dump());
    ASSERT_EQ(diff.added.size(), 1u) << diff.ToString();
    EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
    EXPECT_EQ(diff.added[0].rfind("APP_ClientProp|", 0), 0u) << diff.ToString();
    EXPECT_EQ(c.Lines("call59UpgradeFunctions", "setAutoDiscoveryEnabled() succeeded."), 1);
  }
}

// The flag is back at its entry value on success and on a failing step.
TEST(ReinstallUpgradeSteps, UpgradeStepsFlagKeepsItsEntryValue) {
  const struct {
    bool entry;
    bool fail;
    unsigned long code;
  } cases[] = {
      {false, false, 0}, {true, false, 0}, {false, true, 0x4000187}, {true, true, 0x4000187}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string("entry ") + (k.entry ? "set" : "clear") +
                 (k.fail ? ", failing" : ", succeeding"));
    Client c;
    c.simdb.setUpgradeStepsFlag(k.entry);
    const auto before = c.Dump();
    if (k.fail) kzplatform::FaultArm("db.exec", 0, 10);
    const unsigned long code = c.simdb.call59UpgradeFunctions(kTessary, kClient, 45, nullptr);
    kzplatform::FaultClear();
    EXPECT_EQ(code, k.code);
    EXPECT_EQ(c.simdb.getUpgradeStepsFlag(), k.entry);
    if (k.fail) {
      EXPECT_EQ(c.simdb.getLastError(), 0x4000187u);
      EXPECT_EQ(DiffDumps(before, c.Dump()).ToString(), "");
      int failed = 0;
      for (const auto& line : c.rec.debugLines("call59UpgradeFunctions")) {
        failed += line.text.rfind(
                      "ApplicationTypeExchangeMB::setAutoDiscoveryEnabled failed for "
                      "clientid [10] and apptype [45]. Error [",
                      0) == 0;
      }
      EXPECT_EQ(failed, 1);
    }
  }
}

// ---- SQL agents: the two upgrade procedures

TEST(ReinstallUpgradeSteps, SqlProceduresRunOnlyInAnUpgrade) {
  const struct {
    const char* what;
    unsigned long type;
    bool osUpgrade;
    bool upgradeRunning;  // the upgrade-steps flag on entry
    bool run;
  } cases[] = {
      {"no upgrade", 4, false, false, false},
      {"after an OS upgrade", 4, true, false, true},
      {"inside an upgrade run", 4, false, true, true},
      {"type 81 after an OS upgrade", 81, true, false, true},
      {"a mailbox agent after an OS upgrade", 45, true, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Client c;
    c.SetBody("SqlUpgradeSchedRestoreFiles", kRestoreTraced);
    c.SetBody("SQLUnicodeSupport", kUnicodeTraced);
    c.simdb.setOSUpgradeFlag(k.osUpgrade);
    c.simdb.setUpgradeStepsFlag(k.upgradeRunning);
    EXPECT_EQ(c.simdb.call59UpgradeFunctions(kTessary, kClient, k.type, nullptr), 0u);
    EXPECT_EQ(c.Count("APP_ClientProp WHERE componentNameId = 10 AND attrName = "
                      "'restore step ran'"),
              k.run ? 1 : 0);
    EXPECT_EQ(c.Count("APP_ClientProp WHERE attrName = 'unicode step ran'"), k.run ? 1 : 0);
    EXPECT_EQ(c.simdb.getUpgradeStepsFlag(), k.upgradeRunning);
  }
}

TEST(ReinstallUpgradeSteps, SqlProcedureFailures) {
  const struct {
    const char* what;
    const char* restoreBody;  // null: the build's
    const char* unicodeBody;  // null: the build's; "": not in the database
    bool restoreFails;
    const char* unicodeLine;  // of call59UpgradeFunctions, null when not reached
  } cases[] = {
      {"restore step fails", kFailingBody, kUnicodeTraced, true, nullptr},
      {"unicode step fails", nullptr, kFailingBody, false,
       "UnicodeSupportSQLClients for clientid [10] and apptype [4] failed with Error  [67109309]"},
      {"unicode step refuses", nullptr, "SELECT 3 AS retVal;", false,
       "UnicodeSupportSQLClients for clientid [10] and apptype [4] failed with Error  [67109309]"},
      {"no unicode procedure", nullptr, "", false,
       "UnicodeSupportSQLClients for clientid [10] and apptype [4] successful."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Client c;
    if (k.restoreBody != nullptr) c.SetBody("SqlUpgradeSchedRestoreFiles", k.restoreBody);
    if (k.unicodeBody != nullptr && *k.unicodeBody == '\0') {
      c.Exec("DELETE FROM kz_procedure WHERE name = 'SQLUnicodeSupport'");
    } else if (k.unicodeBody != nullptr) {
      c.SetBody("SQLUnicodeSupport", k.unicodeBody);
    }
    c.simdb.setOSUpgradeFlag(true);
    const unsigned long code = c.simdb.call59UpgradeFunctions(kTessary, kClient, 4, nullptr);
    EXPECT_EQ(c.simdb.getUpgradeStepsFlag(), false);
    if (k.restoreFails) {
      // The database's own code, not one of the install manager's.
      EXPECT_NE(code, 0u);
      EXPECT_NE(code >> 24, 0x4u);
      EXPECT_EQ(c.Count("APP_ClientProp WHERE attrName = 'unicode step ran'"), 0);
      EXPECT_EQ(c.rec.debugLines("UnicodeSupportSQLClients").size(), 0u);
      continue;
    }
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(c.Lines("call59UpgradeFunctions", k.unicodeLine), 1);
    EXPECT_EQ(c.Lines("call59UpgradeFunctions", "Successful for clientid [10] and apptype [4]."),
              1);
  }
}

TEST(ReinstallUpgradeSteps, UnicodeStepAnswers) {
  const struct {
    const char* what;
    const char* body;  // "": not in the database
    unsigned long code;
    std::vector<std::string> lines;
  } cases[] = {
      {"absent", "", 0, {}},
      {"succeeds",
       "SELECT 0 AS retVal;",
       0,
       {"Moving data from sqlnames table to sqlnames2 table",
        "SqlUnicodeSupport procedure returned[0]"}},
      {"refuses",
       "SELECT 5 AS retVal;",
       0x40001bd,
       {"Moving data from sqlnames table to sqlnames2 table",
        "SqlUnicodeSupport procedure returned[0]", "SqlUnicodeSupport succeeded and returned[5]"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Client c;
    if (*k.body == '\0') {
      c.Exec("DELETE FROM kz_procedure WHERE name = 'SQLUnicodeSupport'");
    } else {
      c.SetBody("SQLUnicodeSupport", k.body);
    }
    EXPECT_EQ(c.simdb.UnicodeSupportSQLClients(10, nullptr), k.code);
    EXPECT_EQ(c.simdb.getLastError(), k.code);
    std::vector<std::string> lines;
    for (const auto& line : c.rec.debugLines("UnicodeSupportSQLClients"))
      lines.push_back(line.text);
    EXPECT_EQ(lines, k.lines);
  }
}

// ---- The caller's transaction

// The procedure's cursor is closed on every path, also when it fails after
// the open or leaves rows unread: no statement is left running in the
// caller's transaction, so a table it read can be dropped and the
// transaction commits.
TEST(ReinstallUpgradeSteps, ProcedureCursorIsClosedOnEveryPath) {
  const struct {
    const char* what;
    const char* body;
    unsigned long code;
  } cases[] = {
      {"rows left unread", "SELECT 0 AS retVal FROM Probe;", 0},
      {"fails after the open", "SELECT abs(-9223372036854775807 - x) AS retVal FROM Probe;",
       0x40001bd},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Client c;
    c.Exec("CREATE TABLE Probe(x INTEGER); INSERT INTO Probe VALUES (1), (2)");
    c.SetBody("SQLUnicodeSupport", k.body);
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    EXPECT_EQ(c.simdb.UnicodeSupportSQLClients(10, &tran), k.code);
    std::shared_ptr<kzdb::Connection> conn;
    std::string error;
    ASSERT_EQ(ConnectionForTran(&tran, &conn, &error), 0) << error;
    int changes = 0;
    EXPECT_EQ(kzdb::RunChange(conn, "DROP TABLE Probe", {}, &changes), 0);
    EXPECT_EQ(tran.commitTran(), 0);
    EXPECT_EQ(c.Count("sqlite_master WHERE name = 'Probe'"), 0);
  }
}

TEST(ReinstallUpgradeSteps, CallersRollbackLeavesNothing) {
  Client c;
  // Something for every step to change: last-backup times for the
  // Active Directory reset, traced bodies for the SQL procedures.
  c.Exec(
      "INSERT INTO APP_Application(id, clientId, appTypeId, subclientName) VALUES (101, 10, 41, "
      "'a');"
      "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrType, attrVal, created, "
      "modified) VALUES (101, 'sys:last full', 2, '400', 1, 0)");
  c.SetBody("SqlUpgradeSchedRestoreFiles", kRestoreTraced);
  c.SetBody("SQLUnicodeSupport", kUnicodeTraced);
  c.simdb.setOSUpgradeFlag(true);
  const auto before = c.Dump();
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    for (unsigned long type : {33ul, 45ul, 41ul, 4ul}) {
      EXPECT_EQ(c.simdb.call59UpgradeFunctions(kTessary, kClient, type, &tran), 0u) << type;
    }
    // The steps did write, in the transaction.
    EXPECT_EQ(c.Lines("convertAllNextBackupToFull", "subClientProp table were modified."), 1);
    EXPECT_EQ(
        c.Lines("call59UpgradeFunctions", "SqlUpgradeSchedRestoreFiles :: retCode[0] client [10] "),
        1);
    EXPECT_EQ(c.Lines("UnicodeSupportSQLClients", "SqlUnicodeSupport procedure returned[0]"), 1);
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  EXPECT_EQ(DiffDumps(before, c.Dump()).ToString(), "");
}

}  // namespace
