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
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!me.granted) {
    if (me.cv.wait_until(lock, deadline) == std::cv_status::timeout && !me.granted) {
      queue_.erase(std::find(queue_.begin(), queue_.end(), &me));
      return false;
    }
  }
  return true;  // handed over by Leave, which took us off the queue
}

void FifoGate::Leave() {
  std::lock_guard<std::mutex> lock(mu_);
  if (queue_.empty()) {
    held_ = false;
    return;
  }
  Waiter* next = queue_.front();
  queue_.pop_front();
  next->granted = true;  // held_ stays true: the gate passes straight on
  next->cv.notify_one();
}

size_t FifoGate::Waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

FifoGate& WriterGate() {
  static FifoGate* gate = new FifoGate();  // never destroyed: transactions may outlive main
  return *gate;
}

}  // namespace kzdb
