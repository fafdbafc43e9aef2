// The writer gate (writers of the process served in the order they came, the
// gate left on every end of a transaction) and the bounded connection pool,
// on a real database file.
#include "platform/db/db_gate.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/fault.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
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
    });
    // The next writer comes only once this one queues behind the others.
    AwaitWaiting(kzdb::WriterGate(), static_cast<size_t>(i) + 1);
  }
  ASSERT_EQ(first.commitTran(), kOk);
  for (auto& t : writers) t.join();
  kzdb::SetBusyTimeoutMs(30000);
  EXPECT_EQ(codes, std::vector<int>(kWriters, kOk));
  std::vector<int> expected;
  for (int i = 0; i < kWriters; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(db.QueryText("SELECT group_concat(n, ',') FROM (SELECT n FROM gate_order ORDER BY "
                         "rowid)"),
            "0,1,2,3,4,5");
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
      {"failed start",
       [&] {
         kzplatform::FaultArm("db.begin", 1, 5);
         DBtran t;
         EXPECT_NE(t.startTran(), kOk);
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
      // Held until the bound's worth of threads hold one, or all are done.
      while (holding.load() < kBound && served.load() < kThreads) std::this_thread::yield();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(served.load(), kThreads);
  EXPECT_LE(peak.load(), before + 2 * kBound + 1);
  EXPECT_LE(DatabaseDescriptors(db.path()), before + 2 * kBound + 1);
}

}  // namespace
