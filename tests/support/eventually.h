// Waiting in tests for an effect another thread or process brings about.
#ifndef KZ_TESTS_SUPPORT_EVENTUALLY_H_
#define KZ_TESTS_SUPPORT_EVENTUALLY_H_

#include <chrono>
#include <thread>

namespace kztest {

// Polls `done` for up to five seconds: the effects waited for are due within
// one, so only a real fault runs out the bound.
template <typename Done>
bool Eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_EVENTUALLY_H_
