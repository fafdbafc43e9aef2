// The fault plan: makes chosen platform operations fail on purpose, so that
// every failure path of the install manager can be exercised in tests.
//
// Operations are named by key ("net.send", "net.attach", "db.commit",
// "ev.init", ...). A rule fails either the n-th call of its key (counted from
// the moment the rule was armed) or every call, with a given code.
//
// Armed from tests through FaultArm(), or for a child process through the
// environment variable KZ_FAULTS, read once at load:
//   KZ_FAULTS="net.send=3:0x9000025,db.commit=*:5"
// which fails the third "net.send" with 0x9000025 and every "db.commit" with 5.
#ifndef KZ_PLATFORM_FAULT_H_
#define KZ_PLATFORM_FAULT_H_

#include <atomic>
#include <cstdint>
#include <string>

namespace kzplatform {

namespace internal {
extern std::atomic<bool> g_fault_armed;
uint64_t FaultCheckSlow(const char* op);
}  // namespace internal

// Returns 0 when `op` should go ahead, else the code it must fail with.
// Costs one relaxed load when nothing is armed.
inline uint64_t FaultCheck(const char* op) {
  if (!internal::g_fault_armed.load(std::memory_order_relaxed)) return 0;
  return internal::FaultCheckSlow(op);
}

// Arms a rule: fail the `nth` call of `op` (1 = the next call), or every call
// when `nth` is 0, with `code`. Replaces an earlier rule for the same key.
void FaultArm(const std::string& op, int nth, uint64_t code);

// Parses a KZ_FAULTS text and arms its rules. Returns false (and arms
// nothing) when the text is malformed.
bool FaultArmFromText(const std::string& text);

// Removes every rule.
void FaultClear();

// Number of times `op` was checked since its rule was armed (0 without a rule).
int FaultCalls(const std::string& op);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_FAULT_H_
