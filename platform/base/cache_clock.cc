#include "platform/base/cache_clock.h"

namespace kzplatform {
namespace internal {
std::atomic<int64_t> g_cache_clock_stopped_at{0};
std::atomic<int64_t> g_cache_clock_moved{0};
}  // namespace internal

// A reader sees either the stopped time alone or the running clock alone:
// each change of the two is made where no reader looks, so the clock seen
// never goes back.
TestCacheClock::TestCacheClock() {
  internal::g_cache_clock_stopped_at.store(
      CacheClockTicked() + internal::g_cache_clock_moved.load(std::memory_order_acquire),
      std::memory_order_release);
}

TestCacheClock::~TestCacheClock() {
  // Runs on from where the test left it: the offset set while readers still
  // see the stopped time, then the stop lifted.
  const int64_t stopped = internal::g_cache_clock_stopped_at.load(std::memory_order_acquire);
  internal::g_cache_clock_moved.store(stopped - CacheClockTicked(), std::memory_order_release);
  internal::g_cache_clock_stopped_at.store(0, std::memory_order_release);
}

void TestCacheClock::Advance(CacheClock::duration by) {
  internal::g_cache_clock_stopped_at.fetch_add(
      std::chrono::duration_cast<std::chrono::nanoseconds>(by).count(), std::memory_order_acq_rel);
}

}  // namespace kzplatform
