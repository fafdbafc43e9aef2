#include "KzSim/KzLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault.h"

namespace {

// Constructs T with the platform allocation failing and returns the text
// thrown ("" when nothing was thrown).
template <typename T, typename... Args>
std::string ThrownWhenAllocationFails(Args... args) {
  kzplatform::FaultClear();
  kzplatform::FaultArm("lock.alloc", 1, 12);
  std::string text;
  try {
    T lock(args...);
  } catch (const char* thrown) {
    text = thrown;
  }
  kzplatform::FaultClear();
  return text;
}

TEST(KzLocks, ConstructorsThrowTheirTextWhenThePlatformLockCannotBeMade) {
  EXPECT_EQ(ThrownWhenAllocationFails<KzSemaphore>(1),
            "Not enough memory to initialize KzSemaphore");
  EXPECT_EQ(ThrownWhenAllocationFails<KzCriticalSection>(),
            "Not enough memory to initialize KzCriticalSection");
  // With the fault gone, construction succeeds and nothing is thrown.
  EXPECT_NO_THROW({
    KzSemaphore sem(1);
    KzCriticalSection cs;
  });
}

TEST(KzSemaphore, SecondWaitOfCountOneWaitsForRelease) {
  KzSemaphore sem(1);
  ASSERT_EQ(sem.wait(), 0);
  std::atomic<bool> started{false};
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    started = true;
    EXPECT_EQ(sem.wait(), 0);
    acquired = true;
  });
  while (!started.load()) std::this_thread::yield();
  // Only a hint: the waiter may not have reached wait() yet, but it cannot
  // have got past it before the release below.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());
  ASSERT_EQ(sem.release(1), 0);
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_NE(sem.release(0), 0);  // the platform call's refusal comes through
}

TEST(KzCriticalSectionLock, NullSectionDoesNothing) {
  { KzCriticalSectionLock lock(nullptr); }
  SUCCEED();
}

TEST(KzCriticalSectionLock, HoldsForItsScopeOnly) {
  KzCriticalSection cs;
  auto other_can_enter = [&] {
    int rc = -1;
    std::thread t([&] {
      rc = cs.enter(false);
      if (rc == 0) cs.leave();
    });
    t.join();
    return rc == 0;
  };
  {
    KzCriticalSectionLock lock(&cs);
    EXPECT_FALSE(other_can_enter());
    { KzCriticalSectionLock nested(&cs); }  // the holder may nest
    EXPECT_FALSE(other_can_enter());
  }
  EXPECT_TRUE(other_can_enter());
}

TEST(FXCriticalSection, NestedLockHeldAfterOneUnlockWithOwnerCleared) {
  FXCriticalSection cs;
  auto other_try = [&] {
    bool got = false;
    uint32_t owner_seen = 0;
    std::thread t([&] {
      got = cs.TryLock();
      if (got) {
        owner_seen = cs.GetLockOwner();
        EXPECT_EQ(owner_seen, GetCurrentThreadId());
        cs.Unlock();
      }
    });
    t.join();
    return got;
  };
  EXPECT_EQ(cs.GetLockOwner(), 0u);
  ASSERT_TRUE(cs.Lock());
  EXPECT_EQ(cs.GetLockOwner(), GetCurrentThreadId());
  ASSERT_TRUE(cs.Lock());
  cs.Unlock();
  EXPECT_EQ(cs.GetLockOwner(), 0u);  // cleared although the outer level holds it
  EXPECT_FALSE(other_try());
  cs.Unlock();
  EXPECT_TRUE(other_try());
  EXPECT_EQ(cs.GetLockOwner(), 0u);
}

TEST(FXCriticalSection, SerialisesThreads) {
  FXCriticalSection cs;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 20000; ++n) {
        ASSERT_TRUE(cs.Lock());
        long seen = counter;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        counter = seen + 1;
        cs.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 20000);
}

}  // namespace
