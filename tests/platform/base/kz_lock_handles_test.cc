/*
 * Checks the semaphore and critical section handles across threads: blocking, waking, ownership
 * and refused arguments. Allocation gives a handle or null, and the other calls checked here
 * return 0 or an errno value. Where a test must know that a thread is blocked, it polls the
 * semaphore's waiter count instead of sleeping. Threads are joined before the handle they use is
 * freed.
 */
#include "platform/base/kz_lock_handles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>

#include "platform/base/fault.h"

namespace {

// Runs `fn` on another thread and returns its result.
template <typename Fn>
int OnOtherThread(Fn fn) {
  // join() orders the thread's write before the read below, so a plain int is enough.
  int result = -1;
  std::thread t([&] { result = fn(); });
  t.join();
  return result;
}

TEST(KzSemaphoreHandle, SecondWaitBlocksUntilRelease) {
  KzSemaphoreH* sem = KzAllocSemaphore(1);
  ASSERT_NE(sem, nullptr);
  ASSERT_EQ(KzWaitSemaphore(sem), 0);

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    EXPECT_EQ(KzWaitSemaphore(sem), 0);
    acquired = true;
  });
  // Once the waiter is counted it is inside the wait with no unit to take.
  while (KzSemaphoreWaiters(sem) == 0) std::this_thread::yield();
  // The only unit was taken above, so the waiter cannot have passed before the release.
  EXPECT_FALSE(acquired.load());
  ASSERT_EQ(KzReleaseSemaphore(sem, 1), 0);
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(KzSemaphoreWaiters(sem), 0);
  KzFreeSemaphore(sem);
}

TEST(KzSemaphoreHandle, ReleaseWakesAsManyWaitersAsUnits) {
  KzSemaphoreH* sem = KzAllocSemaphore(0);
  ASSERT_NE(sem, nullptr);
  std::atomic<int> passed{0};
  auto take = [&] {
    if (KzWaitSemaphore(sem) == 0) ++passed;
  };
  std::thread a(take);
  std::thread b(take);
  while (KzSemaphoreWaiters(sem) != 2) std::this_thread::yield();
  // Both threads are already waiting, so this one call must wake two; if it woke only one, a join
  // below would hang.
  ASSERT_EQ(KzReleaseSemaphore(sem, 2), 0);
  a.join();
  b.join();
  EXPECT_EQ(passed.load(), 2);
  KzFreeSemaphore(sem);
}

TEST(KzSemaphoreHandle, RefusesBadArguments) {
  EXPECT_EQ(KzAllocSemaphore(-1), nullptr);
  EXPECT_EQ(KzWaitSemaphore(nullptr), EINVAL);
  EXPECT_EQ(KzReleaseSemaphore(nullptr, 1), EINVAL);
  // One below the limit: releasing 2 would pass INT_MAX and must leave the count unchanged, which
  // the release of 1 further down relies on.
  KzSemaphoreH* sem = KzAllocSemaphore(INT_MAX - 1);
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(KzReleaseSemaphore(sem, 0), EINVAL);
  EXPECT_EQ(KzReleaseSemaphore(sem, -3), EINVAL);
  EXPECT_EQ(KzReleaseSemaphore(sem, 2), EOVERFLOW);
  EXPECT_EQ(KzReleaseSemaphore(sem, 1), 0);  // exactly INT_MAX is fine
  KzFreeSemaphore(sem);
  KzFreeSemaphore(nullptr);
}

TEST(KzCriticalSectionHandle, OwnerReentersOthersWaitUntilLastLeave) {
  KzCriticalSectionH* cs = KzAllocCriticalSection();
  ASSERT_NE(cs, nullptr);
  // The second argument chooses whether to wait: with true a held section blocks the caller, with
  // false it returns EBUSY at once.
  ASSERT_EQ(KzEnterCriticalSection(cs, true), 0);
  ASSERT_EQ(KzEnterCriticalSection(cs, false), 0);  // same thread: enters again
  EXPECT_EQ(OnOtherThread([&] { return KzEnterCriticalSection(cs, false); }), EBUSY);
  // Leaving from a thread that does not hold it changes nothing.
  EXPECT_EQ(OnOtherThread([&] { return KzLeaveCriticalSection(cs); }), EPERM);
  ASSERT_EQ(KzLeaveCriticalSection(cs), 0);
  // Two enters need two leaves, so after the first leave the section is still held.
  EXPECT_EQ(OnOtherThread([&] { return KzEnterCriticalSection(cs, false); }), EBUSY);
  ASSERT_EQ(KzLeaveCriticalSection(cs), 0);
  EXPECT_EQ(KzLeaveCriticalSection(cs), EPERM);  // no level left
  // Enter and leave run in the same thread, as only the holder may leave.
  EXPECT_EQ(OnOtherThread([&] {
              int rc = KzEnterCriticalSection(cs, false);
              if (rc == 0) rc = KzLeaveCriticalSection(cs);
              return rc;
            }),
            0);
  KzFreeCriticalSection(cs);
  EXPECT_EQ(KzEnterCriticalSection(nullptr, true), EINVAL);
  EXPECT_EQ(KzLeaveCriticalSection(nullptr), EINVAL);
}

TEST(KzCriticalSectionHandle, BlockedEnterProceedsAfterLeave) {
  KzCriticalSectionH* cs = KzAllocCriticalSection();
  ASSERT_NE(cs, nullptr);
  ASSERT_EQ(KzEnterCriticalSection(cs, true), 0);
  std::atomic<bool> inside{false};
  std::thread other([&] {
    EXPECT_EQ(KzEnterCriticalSection(cs, true), 0);
    inside = true;
    EXPECT_EQ(KzLeaveCriticalSection(cs), 0);
  });
  // Holds whether or not the other thread has reached its enter yet.
  EXPECT_FALSE(inside.load());  // cannot be inside while this thread holds it
  ASSERT_EQ(KzLeaveCriticalSection(cs), 0);
  other.join();
  EXPECT_TRUE(inside.load());
  KzFreeCriticalSection(cs);
}

TEST(KzLockHandles, AllocationFollowsTheFaultPlan) {
  kzplatform::FaultClear();
  kzplatform::FaultArm("lock.alloc", 1, 12);
  EXPECT_EQ(KzAllocCriticalSection(), nullptr);
  // The first rule was spent on the critical section, so the key is armed again for the semaphore.
  kzplatform::FaultArm("lock.alloc", 1, 12);
  EXPECT_EQ(KzAllocSemaphore(1), nullptr);
  kzplatform::FaultClear();
  KzSemaphoreH* sem = KzAllocSemaphore(1);
  EXPECT_NE(sem, nullptr);
  KzFreeSemaphore(sem);
}

}  // namespace
