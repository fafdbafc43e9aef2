// Component platform/lib: stands in for the platform's run-time library loading.
// A record, for tests, of the calls the sibling libraries (InstallPolicyLib,
// PeerInstallLib, ...) received in this process: the entry's name and its
// arguments in the order they arrived. Recording costs one relaxed load when
// no recorder exists.
#ifndef KZ_PLATFORM_SIBLING_CALLS_H_
#define KZ_PLATFORM_SIBLING_CALLS_H_

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kzplatform {

// One call of a sibling entry. Each argument is "name=value" (a transaction
// as "tran=null" or "tran=set"; a text in double quotes; a password never).
struct SiblingCall {
  std::string entry;
  std::vector<std::string> args;
};

class SiblingCallRecorder {
 public:
  // Starts recording.
  SiblingCallRecorder();
  // Stops recording.
  ~SiblingCallRecorder();
  SiblingCallRecorder(const SiblingCallRecorder&) = delete;
  SiblingCallRecorder& operator=(const SiblingCallRecorder&) = delete;

  // Copies of the calls recorded so far, oldest first.
  std::vector<SiblingCall> calls() const;
  // The calls of one entry.
  std::vector<SiblingCall> calls(const std::string& entry) const;
  void Clear();

 private:
  friend void RecordSiblingCall(const SiblingCall& call);
  mutable std::mutex mu_;
  std::vector<SiblingCall> calls_;
};

namespace internal {
extern std::atomic<int> g_sibling_recorders;
}  // namespace internal

inline bool RecordingSiblingCalls() {
  return internal::g_sibling_recorders.load(std::memory_order_relaxed) > 0;
}

// Hands a call to every live recorder (used by the sibling libraries).
void RecordSiblingCall(const SiblingCall& call);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_SIBLING_CALLS_H_
