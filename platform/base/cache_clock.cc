#include "platform/base/cache_clock.h"

namespace kzplatform {
namespace internal {
std::atomic<int64_t> g_cache_clock_stopped_at{0};
std::atomic<int64_t> g_cache_clock_moved{0};
}  // namespace internal

TestCacheClock::TestCacheClock() {
  internal::g_cache_clock_stopped_at.store(CacheClockTicked(), std::memory_order_release);
}

TestCacheClock::~TestCacheClock() {
  // The time spent stopped is taken off, so the clock goes on from where the
  // test left it.
  const int64_t stopped = internal::g_cache_clock_stopped_at.load(std::memory_order_acquire);
  internal::g_cache_clock_moved.fetch_add(stopped - CacheClockTicked(), std::memory_order_acq_rel);
  internal::g_cache_clock_stopped_at.store(0, std::memory_order_release);
}

void TestCacheClock::Advance(CacheClock::duration by) {
  internal::g_cache_clock_moved.fetch_add(
      std::chrono::duration_cast<std::chrono::nanoseconds>(by).count(), std::memory_order_acq_rel);
}

}  // namespace kzplatform
