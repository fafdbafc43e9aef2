#include "KzSim/KzLocks.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/fault.h"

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

// The scheduler state of a thread of this process ('R' running, 'S' asleep,
// ...), or 0 when it cannot be read (the thread is gone).
char ThreadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  const size_t paren = stat.rfind(')');  // the name in parentheses may hold anything
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

TEST(KzSemaphore, SecondWaitOfCountOneWaitsForRelease) {
  KzSemaphore sem(1);
  ASSERT_EQ(sem.wait(), 0);
  std::atomic<pid_t> tid{0};
  std::atomic<bool> released{false};
  std::atomic<bool> acquired{false};
  bool released_first = false;
  std::thread waiter([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    EXPECT_EQ(sem.wait(), 0);
    released_first = released.load();
    acquired = true;
  });
  while (tid.load() == 0) std::this_thread::yield();
  // Wait until the waiter is asleep: nothing it runs before wait() sleeps, so
  // it is then blocked in wait(). A wait that does not block lets it finish
  // instead, which the checks below catch.
  for (char state = ThreadState(tid); state != 'S' && state != 0 && !acquired.load();
       state = ThreadState(tid)) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(acquired.load());
  released = true;
  ASSERT_EQ(sem.release(1), 0);
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_TRUE(released_first);   // it got past wait() only after the release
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
