// Component platform/db: stands in for the closed database-access library, over SQLite.
// FifoGate: a lock handed from one holder to the next in the order they
// asked for it, used for the process's one write lock on the database file
// (the connection pool keeps its own queue, db_conn.cc).
//
// Not a mutex: the holder may leave it from another thread (a transaction
// may end on a thread other than the one that started it).
#ifndef KZ_PLATFORM_DB_GATE_H_
#define KZ_PLATFORM_DB_GATE_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kzdb {

class FifoGate {
 public:
  FifoGate() = default;
  FifoGate(const FifoGate&) = delete;
  FifoGate& operator=(const FifoGate&) = delete;

  // Takes the gate, after every caller that asked before this one has had
  // it, however long the queue: a caller waits as long as the gate passes
  // on. Returns true, or false when the gate stayed with one holder for
  // `wait` (a holder that does not end, perhaps waiting for this caller's
  // thread): this caller then leaves the queue and does not hold the gate.
  bool Enter(std::chrono::milliseconds wait);
  // Takes the gate only when nobody holds it or waits for it; never queues,
  // so a caller that can come back later is never counted among the queue.
  bool TryEnter();
  // Hands the gate to the longest waiter, or frees it.
  void Leave();

  // Callers queued behind the holder right now (for tests).
  size_t Waiting() const;

  // For tests: makes the wait of every queued caller run out now, and
  // returns once each has either gone on waiting (the gate passed on
  // since its wait began) or left the queue.
  void RunOutWaitsForTest();

 private:
  struct Waiter {
    std::condition_variable cv;
    bool granted = false;
    bool run_out = false;  // RunOutWaitsForTest's
  };

  mutable std::mutex mu_;
  std::condition_variable run_out_seen_;
  bool held_ = false;
  uint64_t handovers_ = 0;  // times the gate passed from a holder to the next
  std::deque<Waiter*> queue_;
};

// The process's writer gate: taken before BEGIN IMMEDIATE by every write
// transaction of the process and left when it ends.
FifoGate& WriterGate();

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_GATE_H_
