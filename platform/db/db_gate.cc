#include "platform/db/db_gate.h"

#include <algorithm>

#include "platform/ev/ev_debug.h"

namespace kzdb {

bool FifoGate::Enter(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!held_ && queue_.empty()) {
    held_ = true;
    return true;
  }
  // The thread's held debug lines are not kept back by a long wait: written
  // before it queues, so a queued caller's lines are in the file.
  lock.unlock();
  kzplatform::FlushDebugLines();
  lock.lock();
  if (!held_ && queue_.empty()) {
    held_ = true;
    return true;
  }
  // Each waiter sleeps on its own condition: a leave wakes the next one
  // only, never the whole queue.
  Waiter me;
  queue_.push_back(&me);
  // The wait is measured from the last time the gate passed on: a long
  // queue that moves is waited out, only a holder that stays is not.
  uint64_t seen = handovers_;
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (!me.granted) {
    const bool timed_out = me.cv.wait_until(lock, deadline) == std::cv_status::timeout;
    if (me.granted || !(timed_out || me.run_out)) continue;
    const bool run_out = me.run_out;
    me.run_out = false;
    if (run_out) run_out_seen_.notify_all();
    if (handovers_ != seen) {
      seen = handovers_;
      deadline = std::chrono::steady_clock::now() + wait;
      continue;
    }
    queue_.erase(std::find(queue_.begin(), queue_.end(), &me));
    return false;
  }
  return true;  // handed over by Leave, which took us off the queue
}

bool FifoGate::TryEnter() {
  std::lock_guard<std::mutex> lock(mu_);
  if (held_ || !queue_.empty()) return false;
  held_ = true;
  return true;
}

void FifoGate::Leave() {
  std::lock_guard<std::mutex> lock(mu_);
  if (queue_.empty()) {
    held_ = false;
    return;
  }
  Waiter* next = queue_.front();
  queue_.pop_front();
  ++handovers_;
  if (next->run_out) {
    next->run_out = false;
    run_out_seen_.notify_all();
  }
  next->granted = true;  // held_ stays true: the gate passes straight on
  next->cv.notify_one();
}

size_t FifoGate::Waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

void FifoGate::RunOutWaitsForTest() {
  std::unique_lock<std::mutex> lock(mu_);
  for (Waiter* w : queue_) {
    w->run_out = true;
    w->cv.notify_one();
  }
  run_out_seen_.wait(lock, [this] {
    return std::none_of(queue_.begin(), queue_.end(), [](const Waiter* w) { return w->run_out; });
  });
}

FifoGate& WriterGate() {
  static FifoGate* gate = new FifoGate();  // never destroyed: transactions may outlive main
  return *gate;
}

}  // namespace kzdb
