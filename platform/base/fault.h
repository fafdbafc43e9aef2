// Component platform/base: the platform's portability calls and lock handles; our fault plan.
// The fault plan: makes chosen platform operations fail on purpose, so that
// every failure path of the install manager can be exercised in tests.
//
// Operations are named by key ("net.send", "net.attach", "db.commit",
// "db.fetch" (a row fetch of an open cursor), "ev.init", ...). A rule fails
// either the n-th call of its key (counted from the moment the rule was
// armed) or every call, with a given code.
//
// Armed from tests through FaultArm(), or for a child process through the
// environment variable KZ_FAULTS, read once at load:
//   KZ_FAULTS="net.send=3:0x9000025,db.commit=*:5"
// which fails the third "net.send" with 0x9000025 and every "db.commit" with 5.
// The code "stop" instead stops the whole process at that call (SIGSTOP), so
// that a test can kill it at a known point, e.g. inside a transaction:
//   KZ_FAULTS="install.agent=2:stop"
//
// Codes are 64-bit, but most callers report 32-bit codes: they check with
// FaultCheck32, which never narrows a fault to 0 ("go ahead").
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

// A fault code narrowed to 32 bits: its low 32 bits, or 0xFFFFFFFF (-1 as
// an int) when those are all 0, so that a fault stays a failure.
constexpr uint32_t FaultCode32(uint64_t code) {
  return code == 0 || static_cast<uint32_t>(code) != 0 ? static_cast<uint32_t>(code) : 0xFFFFFFFFu;
}

// FaultCheck for callers whose failure codes are 32 bits wide.
inline uint32_t FaultCheck32(const char* op) { return FaultCode32(FaultCheck(op)); }

// Arms a rule: fail the `nth` call of `op` (1 = the next call), or every call
// when `nth` is 0, with `code`. Replaces an earlier rule for the same key.
// A rule with code 0 only counts the calls (FaultCalls).
void FaultArm(const std::string& op, int nth, uint64_t code);

// Arms a rule that stops the whole process with SIGSTOP at the `nth` call of
// `op` (every call when `nth` is 0); once continued (SIGCONT) that call goes
// ahead. Replaces an earlier rule for the same key.
void FaultArmStop(const std::string& op, int nth);

// Parses a KZ_FAULTS text and arms its rules. Codes are decimal, or
// hexadecimal with 0x. Returns false (and arms nothing) when the text is
// malformed or a code is 0 or out of range.
bool FaultArmFromText(const std::string& text);

// Removes every rule.
void FaultClear();

// Number of times `op` was checked since its rule was armed (0 without a rule).
int FaultCalls(const std::string& op);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_FAULT_H_
