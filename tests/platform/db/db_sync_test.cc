// A write transaction's commit flushed after the writer gate is let go: the
// next writer works during the flush, the commit is reported only once its
// flush returned, a failed flush fails it and every later write to the
// file, a commit that wrote nothing is not flushed, only the gate's holder
// commits without SQLite's own sync, work for a transaction SQLite ended is
// refused, and a log removed before the flush is no stale file.
#include "platform/db/db_sync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/fault.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_gate.h"
#include "platform/db/db_tran.h"
#include "support/test_db.h"

namespace {

using kzdb::kOk;

void Insert(DBtran* tran, int n) {
  std::string error;
  std::shared_ptr<kzdb::Connection> conn;
  ASSERT_EQ(ConnectionForTran(tran, &conn, &error), kOk) << error;
  ASSERT_EQ(conn->Exec(("INSERT INTO sync_t VALUES (" + std::to_string(n) + ")").c_str()), kOk)
      << conn->last_error();
}

// The connection's synchronous level as SQLite holds it now (a statement
// prepared afresh: the pragma's answer is fixed when it is prepared).
int SyncLevel(kzdb::Connection* conn) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn->handle(), "PRAGMA synchronous", -1, &st, nullptr) != SQLITE_OK) {
    return -1;
  }
  const int level = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  return level;
}

int SyncLevelOf(DBtran* tran) {
  std::string error;
  std::shared_ptr<kzdb::Connection> conn;
  if (ConnectionForTran(tran, &conn, &error) != kOk) return -1;
  return SyncLevel(conn.get());
}

class DbSync : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db_.Exec("CREATE TABLE sync_t(n)"), ""); }
  void TearDown() override {
    kzdb::SetSyncHookForTest(nullptr);
    kzplatform::FaultClear();
    kzdb::SetBusyTimeoutMs(30000);
  }

  // Commits one row of kLongLogBytes in a write transaction of its own: the
  // log then holds about 4,350 pages of 4 KiB, past the checkpoint threshold.
  void CommitALongLog() { CommitBytes(kLongLogBytes); }

  // Commits one row of `bytes` in a write transaction of its own.
  void CommitBytes(int bytes) {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), kOk);
    std::string error;
    std::shared_ptr<kzdb::Connection> conn;
    ASSERT_EQ(ConnectionForTran(&tran, &conn, &error), kOk) << error;
    ASSERT_EQ(
        conn->Exec(("INSERT INTO sync_t VALUES (zeroblob(" + std::to_string(bytes) + "))")
                       .c_str()),
        kOk);
    conn.reset();
    ASSERT_EQ(tran.commitTran(), kOk) << tran.getErrorStr();
  }

  // Bytes of the log file now, 0 when there is none.
  off_t LogBytes() const {
    struct stat st;
    return stat((db_.path() + "-wal").c_str(), &st) == 0 ? st.st_size : 0;
  }

  static constexpr int kLongLogBytes = 17 << 20;
  kztest::TestDb db_{"inst"};
};

// The first writer is held inside its flush: a second writer then enters
// the gate, writes and commits (its own flush going ahead) while the first
// one's commit has not been reported; that report comes once its flush
// returns. The first one's row is visible meanwhile, before it is known
// durable.
TEST_F(DbSync, ASecondWriterFinishesWhileTheFirstOnesFlushIsHeld) {
  kzdb::SetBusyTimeoutMs(0);  // the second writer must find the write lock free
  std::mutex mu;
  std::condition_variable cv;
  bool first_in_flush = false;
  bool first_done = false;
  bool let_go = false;
  int other_flushes = 0;
  std::thread::id first_id;
  kzdb::SetSyncHookForTest([&](const std::string&) {
    std::unique_lock<std::mutex> lock(mu);
    if (std::this_thread::get_id() != first_id) {
      ++other_flushes;
      return;
    }
    first_in_flush = true;
    cv.notify_all();
    cv.wait(lock, [&] { return let_go; });
  });
  int first_code = -1;
  std::thread first([&] {
    {
      std::lock_guard<std::mutex> lock(mu);
      first_id = std::this_thread::get_id();
    }
    {
      DBtran tran;
      if (tran.startTran() == kOk) {
        Insert(&tran, 1);
        first_code = tran.commitTran();
      }
    }
    std::lock_guard<std::mutex> lock(mu);
    first_done = true;
    cv.notify_all();
  });
  // Lets the first writer's flush go and joins it on every way out.
  struct Release {
    std::mutex& mu;
    std::condition_variable& cv;
    bool& let_go;
    std::thread& first;
    void Now() {
      {
        std::lock_guard<std::mutex> lock(mu);
        let_go = true;
      }
      cv.notify_all();
      if (first.joinable()) first.join();
    }
    ~Release() { Now(); }
  } release{mu, cv, let_go, first};
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return first_in_flush || first_done; });
    ASSERT_TRUE(first_in_flush) << "the first commit was reported without its flush";
  }
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM sync_t WHERE n = 1"), 1);
  {
    DBtran second;
    ASSERT_EQ(second.startTran(), kOk);
    Insert(&second, 2);
    EXPECT_EQ(SyncLevelOf(&second), 1) << "the second writer did not get the gate";
    EXPECT_EQ(second.commitTran(), kOk);
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_FALSE(first_done);
    EXPECT_EQ(other_flushes, 1) << "the second writer's commit was not flushed after the gate";
  }
  release.Now();
  EXPECT_TRUE(first_done);
  EXPECT_EQ(first_code, kOk);
  EXPECT_EQ(db_.QueryText("SELECT group_concat(n, ',') FROM (SELECT n FROM sync_t ORDER BY n)"),
            "1,2");
}

// A flush that fails fails the commit with an I/O error: the transaction has
// ended (its rows are committed, not known durable), and the gate is free.
// The failure stays with the file, as the kernel may have dropped the pages
// it could not write: a write transaction begun meanwhile reports it at its
// commit without flushing, and no later write transaction starts. Readers
// go on.
TEST_F(DbSync, AFailedFlushFailsTheCommitAndEveryLaterWriteToTheFile) {
  kzdb::SetBusyTimeoutMs(0);
  const int io_error = kzdb::FromSqlite(SQLITE_IOERR_FSYNC);
  DBtran meanwhile;
  int flushes = 0;
  kzdb::SetSyncHookForTest([&](const std::string&) {
    if (++flushes > 1) return;
    ASSERT_EQ(meanwhile.startTran(), kOk);
    EXPECT_EQ(SyncLevelOf(&meanwhile), 1);  // it holds the gate
    Insert(&meanwhile, 2);
  });
  DBtran tran;
  ASSERT_EQ(tran.startTran(), kOk);
  Insert(&tran, 1);
  kzplatform::FaultArm("db.sync", 1, SQLITE_IOERR_FSYNC);
  EXPECT_EQ(tran.commitTran(), io_error);
  EXPECT_EQ(tran.getLastError(), io_error);
  EXPECT_NE(std::string(tran.getErrorStr()), "");
  EXPECT_FALSE(tran.isOpen());
  EXPECT_EQ(tran.rollbackTran(), kzdb::kErrTranNotOpen);
  ASSERT_TRUE(meanwhile.isOpen());
  EXPECT_EQ(meanwhile.commitTran(), io_error);
  EXPECT_FALSE(meanwhile.isOpen());
  EXPECT_EQ(kzplatform::FaultCalls("db.sync"), 1);  // its flush was not even tried
  DBtran next;
  EXPECT_EQ(next.startTran(), io_error);
  EXPECT_FALSE(next.isOpen());
  EXPECT_NE(std::string(next.getErrorStr()), "");
  DBtran reader;
  EXPECT_EQ(reader.startReadTran(), kOk);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM sync_t"), 2);
}

// A write transaction whose commit wrote nothing to the log has nothing to
// flush, also right after one that wrote.
TEST_F(DbSync, OnlyACommitThatWroteTheLogIsFlushed) {
  int flushes = 0;
  kzdb::SetSyncHookForTest([&](const std::string&) { ++flushes; });
  const struct {
    const char* name;
    const char* sql;
    int want;
  } cases[] = {
      {"an insert", "INSERT INTO sync_t VALUES (1)", 1},
      {"nothing run", nullptr, 0},
      {"a read", "SELECT COUNT(*) FROM sync_t", 0},
      {"a delete of no row", "DELETE FROM sync_t WHERE n = 99", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flushes = 0;
    DBtran tran;
    ASSERT_EQ(tran.startTran(), kOk);
    if (c.sql != nullptr) {
      std::string error;
      std::shared_ptr<kzdb::Connection> conn;
      ASSERT_EQ(ConnectionForTran(&tran, &conn, &error), kOk) << error;
      ASSERT_EQ(conn->Exec(c.sql), kOk) << conn->last_error();
    }
    EXPECT_EQ(tran.commitTran(), kOk) << tran.getErrorStr();
    EXPECT_EQ(flushes, c.want);
  }
}

// SQLite ended the write transaction underneath (here a ROLLBACK run on its
// connection, as its automatic rollback after an I/O error or a full disk
// would): work handed to it, or to a transaction nested in it, is refused
// rather than committed alone at once and never flushed.
TEST_F(DbSync, WorkForAWriteTransactionEndedUnderneathIsRefused) {
  const struct {
    const char* name;
    std::function<int(DBtran*)> work;
  } cases[] = {
      {"a statement through the transaction",
       [](DBtran* outer) {
         std::string error;
         std::shared_ptr<kzdb::Connection> conn;
         return ConnectionForTran(outer, &conn, &error);
       }},
      {"a statement through the thread's open transaction",
       [](DBtran*) {
         std::string error;
         std::shared_ptr<kzdb::Connection> conn;
         return ConnectionForTran(nullptr, &conn, &error);
       }},
      {"a nested transaction",
       [](DBtran*) {
         DBtran inner;
         int code = inner.startTran();
         return code == kOk ? inner.commitTran() : code;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DBtran outer;
    ASSERT_EQ(outer.startTran(), kOk);
    {
      std::string error;
      std::shared_ptr<kzdb::Connection> conn;
      ASSERT_EQ(ConnectionForTran(&outer, &conn, &error), kOk) << error;
      ASSERT_EQ(conn->Exec("ROLLBACK"), kOk) << conn->last_error();
    }
    EXPECT_EQ(c.work(&outer), kzdb::kErrTranEnded);
  }
}

// Only a write transaction that holds the gate commits without SQLite's
// sync; its connection between transactions, a nested transaction's outer
// one, readers and autocommit work keep synchronous=FULL (2; NORMAL is 1).
TEST_F(DbSync, OnlyTheGatesHolderLeavesTheFlushToTheCommit) {
  struct Case {
    const char* name;
    std::function<int()> level;
    int want;
  };
  const std::vector<Case> cases = {
      {"a write transaction",
       [] {
         DBtran t;
         return t.startTran() == kOk ? SyncLevelOf(&t) : -1;
       },
       1},
      {"a transaction nested in it",
       [] {
         DBtran outer;
         DBtran inner;
         return outer.startTran() == kOk && inner.startTran() == kOk ? SyncLevelOf(&inner) : -1;
       },
       1},
      {"a read transaction",
       [] {
         DBtran t;
         return t.startReadTran() == kOk ? SyncLevelOf(&t) : -1;
       },
       2},
      {"autocommit work", [] { return SyncLevelOf(nullptr); }, 2},
      {"the writer's connection after a commit",
       [] {
         {
           DBtran t;
           if (t.startTran() != kOk || t.commitTran() != kOk) return -1;
         }
         std::string error;
         std::shared_ptr<kzdb::Connection> conn;
         return kzdb::AcquireWriterConnection(&conn, &error) == kOk ? SyncLevel(conn.get()) : -1;
       },
       2},
      {"the writer's connection after a rollback",
       [] {
         {
           DBtran t;
           if (t.startTran() != kOk || t.rollbackTran() != kOk) return -1;
         }
         std::string error;
         std::shared_ptr<kzdb::Connection> conn;
         return kzdb::AcquireWriterConnection(&conn, &error) == kOk ? SyncLevel(conn.get()) : -1;
       },
       2},
      {"the writer's connection held past its transaction's end",
       [] {
         std::shared_ptr<kzdb::Connection> kept;
         DBtran t;
         std::string error;
         if (t.startTran() != kOk || ConnectionForTran(&t, &kept, &error) != kOk) return -1;
         return t.commitTran() == kOk ? SyncLevel(kept.get()) : -1;
       },
       2},
      {"the writer's connection after its transaction was ended under it",
       [] {
         {
           DBtran t;
           std::string error;
           std::shared_ptr<kzdb::Connection> conn;
           if (t.startTran() != kOk || ConnectionForTran(&t, &conn, &error) != kOk ||
               conn->Exec("ROLLBACK") != kOk) {
             return -1;
           }
           conn.reset();
           if (t.commitTran() == kOk) return -1;  // nothing was open any more
         }
         std::string error;
         std::shared_ptr<kzdb::Connection> conn;
         return kzdb::AcquireWriterConnection(&conn, &error) == kOk ? SyncLevel(conn.get()) : -1;
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.level(), c.want);
  }
}

// The log the commit wrote is removed (the last connection closed, which
// folds it into the file) before the flush: the flush then flushes the
// file, and the commit succeeds with its row kept. The next commit writes a
// new log and flushes that one.
TEST_F(DbSync, ALogRemovedBeforeTheFlushIsNotTakenForAFailure) {
  const std::string wal = db_.path() + "-wal";
  int calls = 0;
  bool removed = false;
  kzdb::SetSyncHookForTest([&](const std::string& wal_path) {
    EXPECT_EQ(wal_path, wal);
    if (++calls == 1) {
      kzdb::CloseIdleConnections();
      removed = access(wal.c_str(), F_OK) != 0;
    }
  });
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), kOk);
    Insert(&tran, 1);
    EXPECT_EQ(tran.commitTran(), kOk) << tran.getErrorStr();
  }
  ASSERT_TRUE(removed) << "the log was still there: the case was not made";
  DBtran next;
  ASSERT_EQ(next.startTran(), kOk);
  Insert(&next, 2);
  EXPECT_EQ(next.commitTran(), kOk) << next.getErrorStr();
  EXPECT_EQ(access(wal.c_str(), F_OK), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM sync_t"), 2);
}

// A commit that leaves the log longer than SQLite's checkpoint threshold is
// still followed by a checkpoint (run by the writer inside the gate after
// its commit, not by SQLite inside the commit): the file holds the rows.
TEST_F(DbSync, ALongLogIsStillCheckpointedAfterTheCommit) {
  struct stat before;
  ASSERT_EQ(stat(db_.path().c_str(), &before), 0);
  CommitALongLog();
  struct stat after;
  ASSERT_EQ(stat(db_.path().c_str(), &after), 0);
  EXPECT_GT(after.st_size, before.st_size + kLongLogBytes);
}

}  // namespace

namespace {

// The checkpoint a long log calls for never waits in the pool: with every
// reader's place lent it still runs, on the writer's own connection.
TEST_F(DbSync, TheCheckpointDoesNotWaitInThePoolBehindReaders) {
  struct stat before;
  ASSERT_EQ(stat(db_.path().c_str(), &before), 0);
  {
    std::vector<std::shared_ptr<kzdb::Connection>> readers(7);
    for (auto& conn : readers) {
      std::string error;
      ASSERT_EQ(kzdb::AcquireConnection(&conn, &error), kOk) << error;
    }
    CommitALongLog();
    struct stat now;
    ASSERT_EQ(stat(db_.path().c_str(), &now), 0);
    EXPECT_GT(now.st_size, before.st_size + kLongLogBytes);
    EXPECT_EQ(kzdb::CurrentPoolState().waiting, 0u);
  }
  DBtran next;
  ASSERT_EQ(next.startTran(), kOk);
  Insert(&next, 1);
  ASSERT_EQ(next.commitTran(), kOk) << next.getErrorStr();
  struct stat after;
  ASSERT_EQ(stat(db_.path().c_str(), &after), 0);
  EXPECT_GT(after.st_size, before.st_size + kLongLogBytes);
}

// Writers that keep coming: each long commit hands the gate straight to the
// next writer, already queued behind it, as under load. The checkpoint in
// the gate lets that writer start the log over (one run beside it would
// not), so six commits of 4,350 pages (100 MiB of log, had it never started
// over) leave a log of about two of them at most.
TEST_F(DbSync, TheLogStaysBoundedWhileWritersKeepComing) {
  constexpr int kCommits = 6;
  std::mutex mu;
  off_t largest = 0;
  std::vector<int> codes;
  std::function<void(int)> write = [&](int i) {
    DBtran tran;
    int code = tran.startTran();
    std::string error;
    std::shared_ptr<kzdb::Connection> conn;
    if (code == kOk) code = ConnectionForTran(&tran, &conn, &error);
    if (code == kOk) {
      code = conn->Exec(
          ("INSERT INTO sync_t VALUES (zeroblob(" + std::to_string(kLongLogBytes) + "))").c_str());
    }
    conn.reset();
    std::thread next;
    if (i + 1 < kCommits) {
      next = std::thread(write, i + 1);
      while (kzdb::WriterGate().Waiting() < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (code == kOk) code = tran.commitTran();
    {
      std::lock_guard<std::mutex> lock(mu);
      codes.push_back(code);
      largest = std::max(largest, LogBytes());
    }
    if (next.joinable()) next.join();
  };
  write(0);
  EXPECT_EQ(codes, std::vector<int>(kCommits, kOk));
  EXPECT_GT(largest, kLongLogBytes);
  EXPECT_LT(largest, 3 * kLongLogBytes);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM sync_t"), kCommits);
}

// A reader holds a snapshot of a short log while long commits follow: the
// checkpoint after them folds the log up to that snapshot and no further,
// the log cannot start over, and the reader still reads what it began with.
// Once it ends, the next long commit's checkpoint folds the whole log, the
// commit after it starts the log over and shrinks the file to the bound,
// and once the writers stop the log is emptied.
TEST_F(DbSync, ACheckpointProgressesPastNoReaderAndTheLogShrinksOnceTheyEnd) {
  // An empty log first, so the reader's snapshot ends in the log, not
  // before it (a snapshot of a log folded whole keeps any checkpoint out).
  ASSERT_EQ(db_.Exec("PRAGMA wal_checkpoint(TRUNCATE)"), "");
  CommitBytes(1 << 20);  // about 260 pages: short of the threshold
  std::shared_ptr<kzdb::Connection> reader;
  std::string error;
  ASSERT_EQ(kzdb::AcquireConnection(&reader, &error), kOk) << error;
  ASSERT_EQ(reader->Exec("BEGIN; SELECT COUNT(*) FROM sync_t;"), kOk) << reader->last_error();
  for (int i = 0; i < 3; ++i) CommitALongLog();
  const kzdb::CheckpointRecord held = kzdb::LastCheckpoint();
  EXPECT_GE(held.folded, 256);  // the reader's snapshot: the first commit's pages
  EXPECT_LT(held.folded, kzdb::kCheckpointFrames);
  EXPECT_GE(held.log, held.folded + 3 * kLongLogBytes / 4096);
  EXPECT_GT(LogBytes(), 3 * kLongLogBytes);
  {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader->handle(), "SELECT COUNT(*) FROM sync_t", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
  }
  ASSERT_EQ(reader->Exec("COMMIT"), kOk);
  reader.reset();

  CommitALongLog();
  const kzdb::CheckpointRecord whole = kzdb::LastCheckpoint();
  EXPECT_EQ(whole.folded, whole.log);
  CommitBytes(1000);
  EXPECT_LE(LogBytes(), kzdb::kLogKeepBytes);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM sync_t"), 6);

  // No writer comes any more: the log is emptied a second or so after the
  // last long commit (had that been before the short one, the log holds
  // the short one alone).
  constexpr off_t kShortCommitLog = 64 << 10;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (LogBytes() > kShortCommitLog && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(LogBytes(), kShortCommitLog);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM sync_t"), 6);
}

}  // namespace

namespace {

// Once the log was emptied after the writers stopped, another process holds
// the write lock for a short while: the next write transaction of this
// process waits it out, as the busy timeout says, rather than answering
// BUSY at once (the emptying ran its checkpoint on the writer's connection
// with no busy wait).
TEST_F(DbSync, AWriterAfterTheQuietEmptyingWaitsOutAnotherProcesssLock) {
  kzdb::SetBusyTimeoutMs(120000);  // far past the other holder's hold
  CommitALongLog();
  // Only the emptying truncates the log: the checkpoint after the commit
  // leaves its length on disk.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (LogBytes() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(LogBytes(), 0) << "the log was not emptied: the case was not made";

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_.path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> close_other(other, sqlite3_close);
  sqlite3_busy_timeout(other, 60000);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(other);
  // Lets the lock go a little after this process's writer came to it; the
  // pause only makes the writer meet the lock (a pause cut short by a slow
  // machine lets the test pass, never fail).
  std::atomic<bool> writing{false};
  int released = -1;
  std::thread holder([&] {
    while (!writing.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  int started;
  int committed = -1;
  {
    DBtran tran;
    writing = true;
    started = tran.startTran();
    if (started == kOk) {
      Insert(&tran, 1);
      committed = tran.commitTran();
    }
  }
  holder.join();
  EXPECT_EQ(released, SQLITE_OK);
  ASSERT_EQ(started, kOk) << "the writer did not wait out the other process's lock";
  EXPECT_EQ(committed, kOk);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM sync_t WHERE n = 1"), 1);
}

}  // namespace
