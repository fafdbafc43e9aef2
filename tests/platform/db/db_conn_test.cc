// A savepoint's journal stays in memory: a change of many pages inside a
// savepoint (a record's Atomically, as a client's hard delete runs it) makes
// no file in SQLite's temporary directory, where such a file was made,
// written and unlinked for each of them, and a change of thousands of pages
// goes through as well.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_debug.h"
#include "platform/records/kz_client.h"
#include "support/test_db.h"

namespace {

// Points SQLite's temporary files to a directory of the test's own, watched
// for files made in it.
class WatchedTempDir {
 public:
  WatchedTempDir() {
    char tmpl[] = "/tmp/kz-sqlite-tmp.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    sqlite3_temp_directory = sqlite3_mprintf("%s", dir_.c_str());
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, dir_.c_str(), IN_CREATE);
  }
  ~WatchedTempDir() {
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = nullptr;
    if (fd_ >= 0) close(fd_);
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  bool ok() const { return fd_ >= 0; }
  // Whether a file was made in the directory since the watch began.
  bool AnyMade() const {
    char events[4096];
    return read(fd_, events, sizeof(events)) > 0;
  }

 private:
  std::string dir_;
  int fd_ = -1;
};

// Each row removes a client with `properties` property rows of some 230
// bytes inside its own savepoint.
TEST(DbConnection, ASavepointOfManyPagesMakesNoTemporaryFile) {
  const struct {
    const char* name;
    int properties;
  } cases[] = {
      {"a journal of about 0.7 MiB", 3000},
      // Past a spill bound of a few MiB this change failed with "disk full".
      {"a journal of about 7 MiB", 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kztest::TestDb db("inst");
    const std::string count = std::to_string(c.properties);
    ASSERT_EQ(db.Exec("INSERT INTO APP_Client(id, name, net_hostname) "
                      "VALUES (10, 'alder', 'alder.test');"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      count +
                      ") INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal, "
                      "created, modified) SELECT 10, 'property ' || i, 1, printf('%0200d', i), 0, "
                      "0 FROM n;"),
              "");
    WatchedTempDir temp;
    ASSERT_TRUE(temp.ok());

    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    KZClient client(10);
    EXPECT_EQ(client.remove(&tran), 0);  // inside a savepoint of its own
    EXPECT_FALSE(temp.AnyMade());
    tran.rollbackTran();
    EXPECT_EQ(db.QueryText("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 10"),
              count);
  }
}

// A connection waiting for another's write lock has first written the lines
// its thread held: a wait of up to the busy timeout does not keep them back.
TEST(DbConnection, WaitingForALockWritesTheHeldLines) {
  kztest::TestDb db("inst");
  EvDebugFileInstance instance;
  EvDebug writer;
  ASSERT_TRUE(writer.initialize(instance, EvDebug::getLogId("busy_wait"), 0, true, ""));
  kzdb::SetBusyTimeoutMs(20);
  std::unique_ptr<kzdb::Connection> holder;
  std::unique_ptr<kzdb::Connection> waiter;
  std::string error;
  const int opened_holder = kzdb::Connection::Open(db.path(), &holder, &error);
  const int opened_waiter = kzdb::Connection::Open(db.path(), &waiter, &error);
  kzdb::SetBusyTimeoutMs(30000);
  ASSERT_EQ(opened_holder, kzdb::kOk) << error;
  ASSERT_EQ(opened_waiter, kzdb::kOk) << error;
  ASSERT_EQ(holder->Exec("BEGIN IMMEDIATE"), kzdb::kOk);
  {
    kzplatform::DebugLineBatch batch;
    writer.Debug("Busy", "before the wait");
    EXPECT_EQ(waiter->Exec("BEGIN IMMEDIATE"), kzdb::FromSqlite(SQLITE_BUSY));
    EXPECT_NE(kztest::ReadFile(writer.getLogFilePath()).find(" Busy 1 before the wait\n"),
              std::string::npos);
  }
  EXPECT_EQ(holder->Exec("ROLLBACK"), kzdb::kOk);
}

}  // namespace
