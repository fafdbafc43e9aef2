// Component platform/base: the platform's portability calls and lock handles; our fault plan.
// The clock of the caches that trust one look at a file for a while instead
// of a look per use: the debug logs' path and limits, and the settings every
// request checks. It is the monotonic clock; a test may stop it and move it
// by hand, to show such a cache kept until its time is out and left after
// it, with no wait and no race with the machine's speed.
#ifndef KZ_PLATFORM_CACHE_CLOCK_H_
#define KZ_PLATFORM_CACHE_CLOCK_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace kzplatform {

using CacheClock = std::chrono::steady_clock;

namespace internal {
// While stopped: the time the clock stands at (ns, moved included); 0: running.
extern std::atomic<int64_t> g_cache_clock_stopped_at;
// While running: ns added to the monotonic clock by tests.
extern std::atomic<int64_t> g_cache_clock_moved;
}  // namespace internal

// The monotonic clock as the kernel last ticked it (CLOCK_MONOTONIC_COARSE:
// a few milliseconds fine, plenty for caches trusted for a second, and a
// read without a look at the time-stamp counter), in ns.
inline int64_t CacheClockTicked() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Now, on the caches' clock: the monotonic clock's time, coarse, plus what
// tests moved it; while a test stopped it, the one time it stands at. Costs
// a coarse clock read and two atomic loads.
inline CacheClock::time_point CacheClockNow() {
  const int64_t stopped = internal::g_cache_clock_stopped_at.load(std::memory_order_acquire);
  const int64_t ns = stopped != 0 ? stopped
                                  : CacheClockTicked() +
                                        internal::g_cache_clock_moved.load(std::memory_order_acquire);
  return CacheClock::time_point(
      std::chrono::duration_cast<CacheClock::duration>(std::chrono::nanoseconds(ns)));
}

// For tests: while one lives, the caches' clock stands still but for
// Advance. When it ends the clock runs on from where it stands, never back.
// One at a time.
class TestCacheClock {
 public:
  TestCacheClock();
  ~TestCacheClock();
  TestCacheClock(const TestCacheClock&) = delete;
  TestCacheClock& operator=(const TestCacheClock&) = delete;

  // Moves the stopped clock forward by `by`.
  void Advance(CacheClock::duration by);
};

}  // namespace kzplatform

#endif  // KZ_PLATFORM_CACHE_CLOCK_H_
