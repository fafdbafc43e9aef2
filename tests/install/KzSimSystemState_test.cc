// The system-state flag of Windows file-system subclients on a real
// database: whether an agent has a subclient carrying it, and clearing it on
// the default subclient of an agent or of a virtual client. Dumps of the
// whole database pin which rows each one changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/ev/ev_recorder.h"
#include "platform/records/client_properties.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

using kztest::DiffDumps;
using kztest::DumpDatabase;

// Subclient status bits: 8 the default subclient, 0x40 the system state.
// alpha (10): agent 11, default 30 and a second subclient 31, both with the
// flag. beta (11): agent 33, default 32 without it. virt (12, virtual):
// agent 33, default 40 and a second subclient 41 with the flag. bare (13,
// virtual): only agent 29. orphan (14): agent 42 whose subclient 50 names a
// backup set that is not there.
const char kRows[] =
    "INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'alpha', 'alpha.example.com'), "
    "(11, 'beta', 'beta.example.com'), (12, 'virt', 'virt.example.com'), "
    "(13, 'bare', 'bare.example.com'), (14, 'orphan', 'orphan.example.com');"
    "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance) VALUES "
    "(20, 'defaultBackupSet', 10, 11, 1), (21, 'defaultBackupSet', 11, 33, 1), "
    "(22, 'defaultBackupSet', 12, 33, 1), (23, 'defaultBackupSet', 13, 29, 1);"
    "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, subclientName, "
    "subclientStatus) VALUES (30, 10, 11, 1, 20, 'default', 72), (31, 10, 11, 1, 20, 'data', 64), "
    "(32, 11, 33, 1, 21, 'default', 8), (40, 12, 33, 1, 22, 'default', 72), "
    "(41, 12, 33, 1, 22, 'data', 64), (45, 13, 29, 1, 23, 'default', 72), "
    "(50, 14, 42, 1, 999, 'default', 8);";

// A trigger that refuses every change of a subclient's status word.
const char kRefuseStatusChange[] =
    "CREATE TRIGGER refuse_status BEFORE UPDATE OF subclientStatus ON APP_Application "
    "BEGIN SELECT RAISE(ABORT, 'status is read-only'); END;";

constexpr uint64_t kIoError = 10;  // SQLITE_IOERR, through the fault plan

// One database with the rows above; the fault plan is cleared at its end.
struct World {
  World() : db("inst") {
    EXPECT_EQ(db.Exec(kRows), "");
    EXPECT_EQ(ClientProperties(12).setVirtualClient(), 0);
    EXPECT_EQ(ClientProperties(13).setVirtualClient(), 0);
  }
  ~World() { kzplatform::FaultClear(); }

  // The rows `work` changed.
  kztest::DumpDiff Changed(const std::function<void()>& work) const {
    const auto before = DumpDatabase(db.path());
    work();
    return DiffDumps(before, DumpDatabase(db.path()));
  }
  int64_t Status(int id) const {
    return db.QueryInt("SELECT subclientStatus FROM APP_Application WHERE id = " +
                       std::to_string(id));
  }
  // Whether a debug line of `tag` starts with `text`.
  bool Logged(const std::string& tag, const std::string& text) const {
    for (const auto& line : rec.debugLines(tag)) {
      if (line.text.compare(0, text.size(), text) == 0) return true;
    }
    return false;
  }

  kztest::TestDb db;
  kzplatform::EventRecorder rec;
  KZSimDb simdb;
};

TEST(SystemStateTest, PresenceIsFoundOnWindowsFileSystemAgentsOnly) {
  World w;
  const struct {
    const char* what;
    unsigned long client;
    unsigned long appType;
    unsigned long code;
    bool present;
    bool completed;  // the whole list was looked through
  } cases[] = {
      {"default subclient with the flag", 10, 11, 0, true, false},
      {"no subclient with the flag", 11, 33, 0, false, true},
      {"agent without application ids", 10, 33, 0, false, true},
      {"not a Windows file-system agent", 13, 29, 0, false, false},
      {"subclient whose backup set is gone", 14, 42, 0x400012b, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.rec.Clear();
    KZSimDb simdb;
    bool present = !c.present;
    EXPECT_EQ(simdb.checkIfSystemStateSCPresent(2, c.client, c.appType, present, nullptr), c.code);
    EXPECT_EQ(present, c.present);
    EXPECT_EQ(simdb.getLastError(), c.code);
    EXPECT_EQ(w.Logged("KZSimDb::checkIfSystemStateSCPresent", "Completed successfully."),
              c.completed);
  }
}

TEST(SystemStateTest, PresenceOfOtherAgentTypesNeedsNoDatabase) {
  World w;
  kzplatform::FaultArm("db.exec", 0, kIoError);
  bool present = true;
  EXPECT_EQ(w.simdb.checkIfSystemStateSCPresent(2, 10, 1, present, nullptr), 0u);
  EXPECT_FALSE(present);
  EXPECT_EQ(w.simdb.checkIfSystemStateSCPresent(2, 10, 11, present, nullptr), 0x4000140u);
  EXPECT_FALSE(present);
  EXPECT_TRUE(w.Logged("KZSimDb::checkIfSystemStateSCPresent",
                       "Could not get the appid list from appmanager"));
}

TEST(SystemStateTest, ClearingTouchesTheDefaultSubclientOnly) {
  World w;
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  const auto diff = w.Changed([&] {
    EXPECT_EQ(w.simdb.clear42SysStateFlag(2, 10, 11, &tran), 0u);
    EXPECT_EQ(tran.commitTran(), 0);
  });
  EXPECT_EQ(diff.added.size(), 1u) << diff.ToString();
  EXPECT_EQ(w.Status(30), 8);
  EXPECT_EQ(w.Status(31), 64);

  // Nothing to clear: another agent type, or an agent without a default.
  for (unsigned long appType : {29ul, 34ul}) {
    SCOPED_TRACE(appType);
    EXPECT_TRUE(w.Changed([&] {
                   EXPECT_EQ(w.simdb.clear42SysStateFlag(2, 13, appType, nullptr), 0u);
                 }).empty());
  }
  EXPECT_TRUE(w.Logged("KZSimDb::clear42SysStateFlag",
                       "ClientApplicationList::getDefaultSubclient retirned subclientid as 0. So "
                       "not clearing the system state flag."));
}

TEST(SystemStateTest, ClearingFailuresAreReported) {
  const struct {
    const char* what;
    const char* sql;   // run before the call, or null
    uint64_t fault;    // every "db.exec" fails with it, or 0
    const char* line;  // the start of the line that says why
  } cases[] = {
      {"default subclient unreadable", nullptr, kIoError,
       "ClientApplicationList::getDefaultSubclient failed. Error"},
      {"flag not cleared", kRefuseStatusChange, 0,
       "Win2KFsSubclientConfiguration::clearSystemState failed. Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.sql != nullptr) {
      ASSERT_EQ(w.db.Exec(c.sql), "");
    }
    if (c.fault != 0) kzplatform::FaultArm("db.exec", 0, c.fault);
    EXPECT_TRUE(w.Changed([&] {
                   EXPECT_EQ(w.simdb.clear42SysStateFlag(2, 10, 11, nullptr), 0x4000184u);
                 }).empty());
    EXPECT_EQ(w.simdb.getLastError(), 0x4000184u);
    EXPECT_TRUE(w.Logged("KZSimDb::clear42SysStateFlag", c.line));
  }
}

TEST(SystemStateTest, VirtualClientLosesTheFlagOnItsDefaultSubclient) {
  World w;
  const auto diff =
      w.Changed([&] { EXPECT_EQ(w.simdb.ClearSystemStateIfVirtualClient(12, nullptr), 0); });
  EXPECT_EQ(diff.added.size(), 1u) << diff.ToString();
  EXPECT_EQ(w.Status(40), 8);
  EXPECT_EQ(w.Status(41), 64);

  // A physical client keeps its flags; a virtual one without a default
  // Windows subclient has nothing to clear.
  for (int client : {10, 13}) {
    SCOPED_TRACE(client);
    EXPECT_TRUE(w.Changed([&] {
                   EXPECT_EQ(w.simdb.ClearSystemStateIfVirtualClient(client, nullptr), 0);
                 }).empty());
  }
}

// The cursor names a default subclient that the lookup no longer finds, as
// after a removal between the two reads: a view shows the cursor a row whose
// id is no whole number, so no row has the id it reads.
TEST(SystemStateTest, VirtualClientWhoseSubclientIsGoneSucceeds) {
  World w;
  ASSERT_EQ(w.db.Exec("ALTER TABLE APP_Application RENAME TO APP_ApplicationRows;"
                      "CREATE VIEW APP_Application AS SELECT * FROM APP_ApplicationRows UNION ALL "
                      "SELECT 7.5, 13, 33, 1, 23, 0, 0, 0, 0, 0, 'gone', 72, 0, 0, 0, ''"),
            "");
  EXPECT_TRUE(w.Changed([&] {
                 EXPECT_EQ(w.simdb.ClearSystemStateIfVirtualClient(13, nullptr), 0);
               }).empty());
  EXPECT_EQ(w.simdb.getLastError(), 0u);
}

TEST(SystemStateTest, VirtualClientFailuresAreReported) {
  const struct {
    const char* what;
    const char* sql;    // run before the call, or null
    const char* fault;  // its first call fails, or null
    int code;
    const char* line;  // the start of the line that says why
  } cases[] = {
      // The virtual-client mark is the first read.
      {"virtual-client mark unreadable", nullptr, "db.exec", 0x40001ce,
       "ClientProperties::isVirtualClient failed. Error ["},
      {"cursor fails", nullptr, "db.fetch", 0x40001b9,
       "SimGetWndsDefSC.openCursor failed. Error ["},
      {"subclient unreadable", "ALTER TABLE APP_Application RENAME COLUMN dataArchGrpID TO gone",
       nullptr, 0x40001ba, "Subclient.lookup failed. Error: ["},
      {"flag not cleared", kRefuseStatusChange, nullptr, 0x40001ba,
       "Win2KFsSubclientConfiguration::clearSystemState failed. Error ["},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.sql != nullptr) {
      ASSERT_EQ(w.db.Exec(c.sql), "");
    }
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, kIoError);
    const auto diff =
        w.Changed([&] { EXPECT_EQ(w.simdb.ClearSystemStateIfVirtualClient(12, nullptr), c.code); });
    EXPECT_TRUE(diff.empty()) << diff.ToString();
    EXPECT_EQ(w.simdb.getLastError(), static_cast<unsigned long>(c.code));
    EXPECT_TRUE(w.Logged("KZSimDb::ClearSystemStateIfVirtualClient", c.line));
    EXPECT_TRUE(w.Logged("KZSimDb::ClearSystemStateIfVirtualClient",
                         "Failed to clear the system state flag for clientid [12]"));
  }
}

}  // namespace
