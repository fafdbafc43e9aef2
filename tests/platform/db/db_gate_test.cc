// The writer gate (writers of the process served in the order they came, the
// gate left on every end of a transaction) and the bounded connection pool,
// on a real database file.
#include "platform/db/db_gate.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/fault.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_debug.h"
#include "support/test_db.h"

namespace {

using kzdb::kOk;

// Waits (without a time limit of its own: the test's timeout is the limit)
// until `gate` has `n` callers queued.
void AwaitWaiting(const kzdb::FifoGate& gate, size_t n) {
  while (gate.Waiting() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Descriptors of this process open on the database file, its log or its
// shared-memory index.
int DatabaseDescriptors(const std::string& db_path) {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* e = readdir(dir)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    if (std::string(target, static_cast<size_t>(n)).rfind(db_path, 0) == 0) ++count;
  }
  closedir(dir);
  return count;
}

// Writers that find the gate taken enter in the order they came, each with
// the busy timeout at 0: had any fallen to SQLite's busy wait it would have
// failed at once instead of waiting its turn.
TEST(DbGate, WritersOfTheProcessEnterInTheOrderTheyCame) {
  kztest::TestDb db("inst");
  kzdb::SetBusyTimeoutMs(0);
  DBtran first;
  ASSERT_EQ(first.startTran(), kOk);
  constexpr int kWriters = 6;
  std::mutex mu;
  std::vector<int> order;
  std::vector<int> codes(kWriters, -1);
  std::vector<std::string> errors(kWriters);  // what a failed writer was told
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      DBtran tran;
      codes[i] = tran.startTran();
      {
        std::lock_guard<std::mutex> lock(mu);
        order.push_back(i);
      }
      if (codes[i] == kOk) {
        std::string error;
        std::shared_ptr<kzdb::Connection> conn;
        if (ConnectionForTran(&tran, &conn, &error) == kOk) {
          conn->Exec(("CREATE TABLE IF NOT EXISTS gate_order(n); INSERT INTO gate_order VALUES (" +
                      std::to_string(i) + ")")
                         .c_str());
        }
        codes[i] = tran.commitTran();
      }
      if (codes[i] != kOk) errors[i] = tran.getErrorStr();
    });
    // The next writer comes only once this one queues behind the others.
    AwaitWaiting(kzdb::WriterGate(), static_cast<size_t>(i) + 1);
  }
  ASSERT_EQ(first.commitTran(), kOk);
  for (auto& t : writers) t.join();
  kzdb::SetBusyTimeoutMs(30000);
  EXPECT_EQ(codes, std::vector<int>(kWriters, kOk)) << ::testing::PrintToString(errors);
  std::vector<int> expected;
  for (int i = 0; i < kWriters; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(db.QueryText("SELECT group_concat(n, ',') FROM (SELECT n FROM gate_order ORDER BY "
                         "rowid)"),
            "0,1,2,3,4,5");
}

// A caller that can come back later (the log's emptying) takes a free gate,
// and is never counted among the queue of a taken one: the writers queued
// keep their order and their count.
TEST(DbGate, TryEnterTakesOnlyAFreeGateAndNeverQueues) {
  kzdb::FifoGate gate;
  ASSERT_TRUE(gate.TryEnter());
  EXPECT_FALSE(gate.TryEnter());
  EXPECT_EQ(gate.Waiting(), 0u);
  std::thread waiter([&] {
    if (gate.Enter(std::chrono::hours(1))) gate.Leave();
  });
  AwaitWaiting(gate, 1);
  gate.Leave();  // straight to the waiter
  waiter.join();
  EXPECT_TRUE(gate.TryEnter());
  gate.Leave();
}

// A caller queued at the gate has written the lines its unit of work held:
// they are in the log however long it waits.
TEST(DbGate, AQueuedCallersHeldLinesAreInTheLog) {
  kztest::TestDb db("inst");
  EvDebugFileInstance instance;
  EvDebug writer;
  ASSERT_TRUE(writer.initialize(instance, EvDebug::getLogId("gate_wait"), 0, true, ""));
  kzdb::FifoGate gate;
  ASSERT_TRUE(gate.Enter(std::chrono::milliseconds(0)));
  std::thread waiter([&] {
    kzplatform::DebugLineBatch batch;
    writer.Debug("Gate", "before the wait");
    if (gate.Enter(std::chrono::hours(1))) gate.Leave();
  });
  AwaitWaiting(gate, 1);
  EXPECT_NE(kztest::ReadFile(writer.getLogFilePath()).find(" Gate 1 before the wait\n"),
            std::string::npos);
  gate.Leave();
  waiter.join();
}

// A caller waits as long as the gate passes on, however long the queue; it
// gives up only when the gate stayed with one holder for its whole wait.
// The waits are run out by the test, not by the clock.
TEST(DbGate, AQueueThatMovesIsWaitedOutAndAHolderThatStaysIsNot) {
  kzdb::FifoGate gate;
  ASSERT_TRUE(gate.Enter(std::chrono::milliseconds(0)));
  std::promise<void> second_leaves;
  std::future<bool> second = std::async(std::launch::async, [&] {
    const bool in = gate.Enter(std::chrono::hours(1));
    second_leaves.get_future().wait();
    if (in) gate.Leave();
    return in;
  });
  AwaitWaiting(gate, 1);
  std::future<bool> third =
      std::async(std::launch::async, [&] { return gate.Enter(std::chrono::hours(1)); });
  AwaitWaiting(gate, 2);
  gate.Leave();  // to the second: the queue moved during the third's wait
  gate.RunOutWaitsForTest();
  EXPECT_EQ(gate.Waiting(), 1u);
  gate.RunOutWaitsForTest();  // the second held it all this wait
  EXPECT_FALSE(third.get());
  EXPECT_EQ(gate.Waiting(), 0u);
  second_leaves.set_value();
  EXPECT_TRUE(second.get());
  EXPECT_TRUE(gate.Enter(std::chrono::milliseconds(0)));
  gate.Leave();
}

// A writer whose wait at the gate runs out while a write transaction of the
// process holds it is told why, never "locked": it does not go on to
// SQLite's busy wait behind its own process's writer, which holds the lock.
TEST(DbGate, AWriterWhoseGateWaitRunsOutIsToldWhyNotBusy) {
  kztest::TestDb db("inst");
  kzdb::SetBusyTimeoutMs(0);
  DBtran holder;
  ASSERT_EQ(holder.startTran(), kOk);
  kzplatform::FaultArm("db.gatewait", 1, 1);
  std::string text;
  const int code = std::async(std::launch::async, [&text] {
                     DBtran tran;
                     const int started = tran.startTran();
                     text = tran.getErrorStr();
                     return started;
                   }).get();
  kzplatform::FaultClear();
  kzdb::SetBusyTimeoutMs(30000);
  EXPECT_EQ(code, kzdb::kErrWriterGate) << text;
  EXPECT_NE(text.find("writer gate"), std::string::npos) << text;
  EXPECT_EQ(holder.commitTran(), kOk);
}

// Every way a write transaction ends lets the next writer in, nested
// savepoints included (named by their depth, so the same names come back).
TEST(DbGate, EveryEndOfAWriteTransactionLeavesTheGate) {
  kztest::TestDb db("inst");
  ASSERT_EQ(db.Exec("CREATE TABLE gate_t(n)"), "");
  auto insert = [](DBtran* tran, int n) {
    std::string error;
    std::shared_ptr<kzdb::Connection> conn;
    ASSERT_EQ(ConnectionForTran(tran, &conn, &error), kOk) << error;
    ASSERT_EQ(conn->Exec(("INSERT INTO gate_t VALUES (" + std::to_string(n) + ")").c_str()), kOk);
  };
  const std::vector<std::pair<const char*, std::function<void()>>> ends = {
      {"commit",
       [&] {
         DBtran t;
         ASSERT_EQ(t.startTran(), kOk);
         insert(&t, 1);
         EXPECT_EQ(t.commitTran(), kOk);
       }},
      {"rollback",
       [&] {
         DBtran t;
         ASSERT_EQ(t.startTran(), kOk);
         insert(&t, 100);
         EXPECT_EQ(t.rollbackTran(), kOk);
       }},
      {"destroyed while open",
       [&] {
         DBtran t;
         ASSERT_EQ(t.startTran(), kOk);
         insert(&t, 100);
       }},
      {"failed commit, then rolled back",
       [&] {
         DBtran t;
         ASSERT_EQ(t.startTran(), kOk);
         insert(&t, 100);
         kzplatform::FaultArm("db.commit", 1, 5);
         EXPECT_NE(t.commitTran(), kOk);
         EXPECT_EQ(t.rollbackTran(), kOk);
       }},
      {"failed commit, then destroyed",
       [&] {
         DBtran t;
         ASSERT_EQ(t.startTran(), kOk);
         insert(&t, 100);
         kzplatform::FaultArm("db.commit", 1, 5);
         EXPECT_NE(t.commitTran(), kOk);
       }},
      {"its connection's transaction ended under it",
       [&] {
         DBtran t;
         ASSERT_EQ(t.startTran(), kOk);
         std::string error;
         std::shared_ptr<kzdb::Connection> conn;
         ASSERT_EQ(ConnectionForTran(&t, &conn, &error), kOk);
         ASSERT_EQ(conn->Exec("ROLLBACK"), kOk);
         t.commitTran();  // fails: nothing is open any more
       }},
      {"nested savepoints, inner ones rolled back and committed, twice over",
       [&] {
         DBtran outer;
         ASSERT_EQ(outer.startTran(), kOk);
         for (int round = 0; round < 2; ++round) {
           DBtran kept;
           ASSERT_EQ(kept.startTran(), kOk);
           ASSERT_TRUE(kept.isNested());
           insert(nullptr, 2 + round);
           {
             DBtran undone;
             ASSERT_EQ(undone.startTran(), kOk);
             insert(nullptr, 100);
             EXPECT_EQ(undone.rollbackTran(), kOk);
           }
           EXPECT_EQ(kept.commitTran(), kOk);
         }
         {
           DBtran dropped;
           ASSERT_EQ(dropped.startTran(), kOk);
           insert(nullptr, 100);
         }  // destroyed open: its savepoint rolled back
         EXPECT_EQ(outer.commitTran(), kOk);
       }},
      {"failed start, before the gate",
       [&] {
         kzplatform::FaultArm("db.begin", 1, 5);
         DBtran t;
         EXPECT_NE(t.startTran(), kOk);
       }},
      {"its connection failing to open after the gate",
       [&] {
         kzdb::CloseIdleConnections();  // the writer's connection is opened afresh
         kzplatform::FaultArm("db.open", 1, 14);
         DBtran t;
         EXPECT_NE(t.startTran(), kOk);
       }},
      {"BEGIN IMMEDIATE refused: another process holds the write lock",
       [&] {
         sqlite3* other = nullptr;
         ASSERT_EQ(sqlite3_open(db.path().c_str(), &other), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
         kzdb::SetBusyTimeoutMs(0);
         DBtran t;
         EXPECT_NE(t.startTran(), kOk);
         kzdb::SetBusyTimeoutMs(30000);
         sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
         sqlite3_close(other);
       }},
      {"memory running out after the gate",
       [&] {
         kzplatform::FaultArm("db.startalloc", 1, 1);
         DBtran t;
         EXPECT_THROW(t.startTran(), std::bad_alloc);
         // Left by the start itself, not only when the transaction goes.
         ASSERT_TRUE(kzdb::WriterGate().Enter(std::chrono::milliseconds(0)));
         kzdb::WriterGate().Leave();
         EXPECT_FALSE(t.isOpen());
       }},
  };
  for (const auto& end : ends) {
    end.second();
    kzplatform::FaultClear();
    // Free at once: taken without waiting.
    ASSERT_TRUE(kzdb::WriterGate().Enter(std::chrono::milliseconds(0))) << end.first;
    kzdb::WriterGate().Leave();
  }
  EXPECT_EQ(db.QueryText("SELECT group_concat(n, ',') FROM (SELECT n FROM gate_t ORDER BY rowid)"),
            "1,2,3");
}

// The connection a transaction or a lone accessor of the calling thread
// works on.
kzdb::Connection* ConnectionOf(DBtran* tran) {
  std::string error;
  std::shared_ptr<kzdb::Connection> conn;
  EXPECT_EQ(ConnectionForTran(tran, &conn, &error), kOk) << error;
  return conn.get();
}

// Waits (the test's timeout is the limit) until the current pool has `n`
// readers queued.
void AwaitPoolWaiting(size_t n) {
  while (kzdb::CurrentPoolState().waiting < n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Threads that each take a connection and hold it until told to let go.
class Holders {
 public:
  ~Holders() {
    for (size_t i = 0; i < count_; ++i) Release(static_cast<int>(i));
  }

  // Starts a holder: with a read transaction (its connection), or a bare
  // pooled connection. Its index.
  int Add(bool read_tran) {
    const size_t i = count_++;
    Slot& slot = slots_[i];
    std::shared_future<std::function<void()>> then = slot.then.get_future().share();
    slot.thread = std::thread([&slot, read_tran, then] {
      DBtran tran;
      std::string error;
      std::shared_ptr<kzdb::Connection> conn;
      if (read_tran) {
        if (tran.startReadTran() == kOk) ConnectionForTran(&tran, &conn, &error);
      } else {
        kzdb::AcquireConnection(&conn, &error);
      }
      if (conn != nullptr && conn->Exec("SELECT COUNT(*) FROM sqlite_master") == kOk) {
        slot.conn = conn.get();
      }
      slot.ready = true;
      const std::function<void()>& work = then.get();
      if (work) work();
    });
    return static_cast<int>(i);
  }

  // Waits (the test's timeout is the limit) until holder i holds its connection.
  void AwaitHeld(int i) const {
    while (!slots_[static_cast<size_t>(i)].ready.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  kzdb::Connection* conn(int i) const { return slots_[static_cast<size_t>(i)].conn; }
  // Holder i runs `work` while it still holds its connection, then lets go
  // of it; waits for that unless told otherwise.
  void Release(int i, std::function<void()> work = nullptr, bool wait = true) {
    Slot& slot = slots_[static_cast<size_t>(i)];
    if (!slot.released) {
      slot.released = true;
      slot.then.set_value(std::move(work));
    }
    if (wait && slot.thread.joinable()) slot.thread.join();
  }

 private:
  struct Slot {
    std::promise<std::function<void()>> then;
    std::thread thread;
    std::atomic<bool> ready{false};
    kzdb::Connection* conn = nullptr;  // set before ready
    bool released = false;
  };
  Slot slots_[16];
  size_t count_ = 0;
};

// The gate's holder is served at once while readers hold every other place
// and one more queues, also when a reader holding a connection waits at the
// gate behind it; the writer that waited at the gate gets the connection
// the one before it wrote on. Busy timeout 0: no writer falls into SQLite's
// busy wait.
TEST(DbGate, TheGatesHolderIsServedWhileReadersFillThePool) {
  kztest::TestDb db("inst");
  ASSERT_EQ(db.Exec("CREATE TABLE gate_t(n)"), "");
  kzdb::CloseIdleConnections();
  kzdb::SetBusyTimeoutMs(0);
  kzdb::Connection* writer_conn = nullptr;
  {
    DBtran first;
    ASSERT_EQ(first.startTran(), kOk);
    writer_conn = ConnectionOf(&first);
    ASSERT_EQ(first.commitTran(), kOk);
  }
  Holders readers;
  for (int i = 0; i < 7; ++i) readers.AwaitHeld(readers.Add(i % 2 == 0));
  const int queued = readers.Add(false);
  AwaitPoolWaiting(1);
  EXPECT_EQ(kzdb::CurrentPoolState().open, 8u);

  DBtran tran;
  ASSERT_EQ(tran.startTran(), kOk);
  EXPECT_EQ(ConnectionOf(&tran), writer_conn);
  // A reader that holds a connection now wants to write: it waits at the
  // gate, still holding its connection.
  std::atomic<int> second_code{-1};
  kzdb::Connection* second_conn = nullptr;
  readers.Release(
      1,
      [&] {
        DBtran second;
        second_code = second.startTran();
        if (second_code == kOk) {
          second_conn = ConnectionOf(&second);
          second_code = second.commitTran();
        }
      },
      false);
  AwaitWaiting(kzdb::WriterGate(), 1);
  {
    std::string error;
    std::shared_ptr<kzdb::Connection> conn;
    ASSERT_EQ(ConnectionForTran(&tran, &conn, &error), kOk);
    ASSERT_EQ(conn->Exec("INSERT INTO gate_t VALUES (1)"), kOk);
  }
  ASSERT_EQ(tran.commitTran(), kOk);
  readers.Release(1);
  EXPECT_EQ(second_code.load(), kOk);
  EXPECT_EQ(second_conn, writer_conn);
  EXPECT_LE(kzdb::CurrentPoolState().open, 8u);

  // The queued reader gets the place the released one left.
  readers.AwaitHeld(queued);
  EXPECT_NE(readers.conn(queued), nullptr);
  kzdb::SetBusyTimeoutMs(30000);
  EXPECT_EQ(db.QueryText("SELECT group_concat(n, ',') FROM gate_t"), "1");
}

// A full pool: the reader that comes next queues and gets the very
// connection the first holder lets go; a thread that holds a connection
// already is not queued (the holders may be waiting for it), and what it
// opens past the bound closes when let go.
TEST(DbPool, AQueuedReaderGetsTheConnectionLetGo) {
  kztest::TestDb db("inst");
  kzdb::CloseIdleConnections();
  DBtran writer;  // the writer's place taken too
  ASSERT_EQ(writer.startTran(), kOk);
  Holders readers;
  for (int i = 0; i < 7; ++i) readers.AwaitHeld(readers.Add(i % 2 == 0));
  EXPECT_EQ(kzdb::CurrentPoolState().open, 8u);
  EXPECT_EQ(kzdb::CurrentPoolState().waiting, 0u);

  const int queued = readers.Add(false);
  AwaitPoolWaiting(1);
  EXPECT_EQ(kzdb::CurrentPoolState().open, 8u);
  kzdb::Connection* let_go = readers.conn(3);
  readers.Release(3);
  readers.AwaitHeld(queued);
  EXPECT_EQ(readers.conn(queued), let_go);
  EXPECT_EQ(kzdb::CurrentPoolState().open, 8u);

  // Full again: a holder asking for a second connection is served past the
  // bound without queueing.
  std::atomic<bool> served{false};
  readers.Release(
      0,
      [&] {
        std::string error;
        std::shared_ptr<kzdb::Connection> second;
        served = kzdb::AcquireConnection(&second, &error) == kOk;
      },
      false);
  while (!served.load() && kzdb::CurrentPoolState().waiting == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(served.load());
  readers.Release(0);
  // Its extra connection closed: back within the bound.
  EXPECT_EQ(kzdb::CurrentPoolState().open, 8u);
  EXPECT_EQ(writer.commitTran(), kOk);
}

// A burst of threads, each wanting a connection, opens no more than the
// pool's bound at once (each connection holds the file and its log, the
// shared-memory index is one per process), and every one is served.
TEST(DbPool, ABurstStaysWithinTheBound) {
  kztest::TestDb db("inst");
  kzdb::CloseIdleConnections();
  constexpr int kBound = 8;
  constexpr int kThreads = 32;
  const int before = DatabaseDescriptors(db.path());
  std::atomic<int> peak{0};
  std::atomic<size_t> peak_open{0};
  std::atomic<int> served{0};
  std::atomic<int> holding{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      std::string error;
      std::shared_ptr<kzdb::Connection> conn;
      if (kzdb::AcquireConnection(&conn, &error) != kOk) return;
      ++holding;
      if (conn->Exec("SELECT COUNT(*) FROM sqlite_master") == kOk) ++served;
      int now = DatabaseDescriptors(db.path());
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      size_t open = kzdb::CurrentPoolState().open;
      size_t most = peak_open.load();
      while (open > most && !peak_open.compare_exchange_weak(most, open)) {
      }
      // Held until the readers' places (all but the writer's) are taken, or
      // all are done.
      while (holding.load() < kBound - 1 && served.load() < kThreads) std::this_thread::yield();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(served.load(), kThreads);
  // Readers alone: every place but the writer's.
  EXPECT_EQ(peak_open.load(), static_cast<size_t>(kBound - 1));
  EXPECT_LE(peak.load(), before + 2 * kBound + 1);
  EXPECT_LE(DatabaseDescriptors(db.path()), before + 2 * kBound + 1);
}

// A connection of the process that closes never makes another one of the
// process, opening beside it, answer "locked": with the busy wait at 0 every
// open is served at once. (SQLite, closing a connection, tries the file's
// exclusive lock for a moment, and a first lock taken meanwhile fails
// without any busy wait.)
TEST(DbPool, AConnectionClosingNeverMakesAnOpeningOneAnswerBusy) {
  kztest::TestDb db("inst");  // keeps a connection of its own open
  kzdb::SetBusyTimeoutMs(0);
  constexpr int kRounds = 300;
  std::mutex mu;
  std::vector<std::string> failures;
  auto open_and_close = [&] {
    for (int i = 0; i < kRounds; ++i) {
      std::unique_ptr<kzdb::Connection> conn;
      std::string error;
      if (kzdb::Connection::Open(db.path(), &conn, &error) != kOk) {
        std::lock_guard<std::mutex> lock(mu);
        failures.push_back(error);
      }
    }
  };
  std::thread other(open_and_close);
  open_and_close();
  other.join();
  kzdb::SetBusyTimeoutMs(30000);
  EXPECT_EQ(failures.size(), 0u) << ::testing::PrintToString(failures);
}

}  // namespace
