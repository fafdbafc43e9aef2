/*
 * Builds a re-enterable mutex and a counting semaphore from a standard mutex and condition
 * variable each. The inner mutex guards only the bookkeeping and is not kept between calls; what a
 * caller holds is the recorded ownership or a unit taken. Blocked threads sleep on the condition
 * variable, which releases the inner mutex so that another thread can leave or release.
 */
#include "platform/base/kz_lock_handles.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/base/fault.h"

// Invariant: owner is the default id exactly when depth is 0.
struct KzCriticalSectionH {
  std::mutex mu;
  std::condition_variable freed;
  std::thread::id owner;  // default id: nobody
  int depth = 0;
};

struct KzSemaphoreH {
  std::mutex mu;
  std::condition_variable available;
  int units = 0;
  int waiters = 0;
};

KzCriticalSectionH* KzAllocCriticalSection() {
  if (kzplatform::FaultCheck("lock.alloc") != 0) return nullptr;
  return new (std::nothrow) KzCriticalSectionH;
}

void KzFreeCriticalSection(KzCriticalSectionH* cs) { delete cs; }

int KzEnterCriticalSection(KzCriticalSectionH* cs, bool wait) {
  if (cs == nullptr) return EINVAL;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(cs->mu);
  if (cs->owner == self) {
    ++cs->depth;
    return 0;
  }
  if (!wait && cs->depth != 0) return EBUSY;
  // The condition is tested again after each wake, since another thread may have entered first.
  cs->freed.wait(lock, [cs] { return cs->depth == 0; });
  cs->owner = self;
  cs->depth = 1;
  return 0;
}

int KzLeaveCriticalSection(KzCriticalSectionH* cs) {
  if (cs == nullptr) return EINVAL;
  std::lock_guard<std::mutex> lock(cs->mu);
  if (cs->depth == 0 || cs->owner != std::this_thread::get_id()) return EPERM;
  if (--cs->depth == 0) {
    cs->owner = std::thread::id();
    cs->freed.notify_one();
  }
  return 0;
}

KzSemaphoreH* KzAllocSemaphore(int count) {
  if (count < 0 || kzplatform::FaultCheck("lock.alloc") != 0) return nullptr;
  KzSemaphoreH* sem = new (std::nothrow) KzSemaphoreH;
  if (sem != nullptr) sem->units = count;
  return sem;
}

void KzFreeSemaphore(KzSemaphoreH* sem) { delete sem; }

int KzWaitSemaphore(KzSemaphoreH* sem) {
  if (sem == nullptr) return EINVAL;
  std::unique_lock<std::mutex> lock(sem->mu);
  // A thread that finds a unit free raises and lowers this without releasing the mutex, so
  // KzSemaphoreWaiters never counts it.
  ++sem->waiters;
  sem->available.wait(lock, [sem] { return sem->units > 0; });
  --sem->waiters;
  --sem->units;
  return 0;
}

int KzReleaseSemaphore(KzSemaphoreH* sem, int count) {
  if (sem == nullptr || count < 1) return EINVAL;
  std::lock_guard<std::mutex> lock(sem->mu);
  // Compared by subtraction because the sum itself could overflow: INT_MAX - 1 units plus 2 is
  // refused here.
  if (sem->units > INT_MAX - count) return EOVERFLOW;
  sem->units += count;
  if (count == 1) {
    sem->available.notify_one();
  } else {
    sem->available.notify_all();
  }
  return 0;
}

int KzSemaphoreWaiters(KzSemaphoreH* sem) {
  if (sem == nullptr) return 0;
  std::lock_guard<std::mutex> lock(sem->mu);
  return sem->waiters;
}
