/*
 * Keeps a process-wide table of rules keyed by operation name and decides, call by call, whether
 * an operation goes ahead, fails or stops the process. Rules arrive from the arming functions or
 * from the environment at load, and each is stored through ArmRule, which also raises the armed
 * flag. While that flag is false the inline check never gets to the table; afterwards
 * FaultCheckSlow counts and decides under the one mutex.
 */
#include "platform/base/fault.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace kzplatform {
namespace internal {
std::atomic<bool> g_fault_armed{false};
}  // namespace internal

namespace {

struct Rule {
  int nth = 0;  // 0: every call
  uint64_t code = 0;
  bool stop = false;  // stops the process instead of failing
  int calls = 0;
};

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}

std::map<std::string, Rule>& Rules() {
  static std::map<std::string, Rule> rules;
  return rules;
}

bool ParseRules(const std::string& text, std::vector<std::pair<std::string, Rule>>* out) {
  std::stringstream all(text);
  std::string item;
  while (std::getline(all, item, ',')) {
    if (item.empty()) continue;
    size_t eq = item.find('=');
    // The colon is sought only from the '=' on, so a key may contain one: "a:b=2:5" gives key
    // "a:b", call 2, code 5.
    size_t colon = item.find(':', eq == std::string::npos ? 0 : eq);
    if (eq == std::string::npos || colon == std::string::npos || eq == 0) return false;
    std::string key = item.substr(0, eq);
    std::string when = item.substr(eq + 1, colon - eq - 1);
    std::string code = item.substr(colon + 1);
    Rule r;
    char* end = nullptr;
    if (when == "*") {
      r.nth = 0;
    } else {
      long n = std::strtol(when.c_str(), &end, 10);
      if (when.empty() || *end != '\0' || n < 1) return false;
      r.nth = static_cast<int>(n);
    }
    // Decimal, or hexadecimal with 0x (a leading 0 is not octal); no sign,
    // nothing out of range.
    if (code == "stop") {
      r.stop = true;
      out->emplace_back(key, r);
      continue;
    }
    const bool hex = code.size() > 1 && code[0] == '0' && (code[1] == 'x' || code[1] == 'X');
    errno = 0;
    r.code = std::strtoull(code.c_str(), &end, hex ? 16 : 10);
    // strtoull alone would take "-1" and wrap it to a huge value, hence the digit test. A bare
    // "0x" leaves end at the x and is refused.
    if (code.empty() || !std::isdigit(static_cast<unsigned char>(code[0])) || *end != '\0' ||
        errno != 0 || r.code == 0) {
      return false;
    }
    out->emplace_back(key, r);
  }
  return true;
}

void ArmRule(const std::string& op, const Rule& r) {
  std::lock_guard<std::mutex> lock(Mu());
  // Overwrites the whole rule, so its call count starts again from 0.
  Rules()[op] = r;
  internal::g_fault_armed.store(true, std::memory_order_relaxed);
}

// Arms the rules of KZ_FAULTS when the library is loaded into a process.
struct EnvLoader {
  EnvLoader() {
    const char* text = std::getenv("KZ_FAULTS");
    if (text != nullptr && *text != '\0') FaultArmFromText(text);
  }
} g_env_loader;

}  // namespace

namespace internal {
uint64_t FaultCheckSlow(const char* op) {
  {
    std::lock_guard<std::mutex> lock(Mu());
    auto it = Rules().find(op);
    if (it == Rules().end()) return 0;
    Rule& r = it->second;
    // Counted before the comparison: with nth 3, calls 1 and 2 go ahead, the third fails and the
    // fourth goes ahead again.
    ++r.calls;
    if (r.nth != 0 && r.calls != r.nth) return 0;
    if (!r.stop) return r.code;
  }
  // Stopped outside the lock; once continued, the call goes ahead.
  std::raise(SIGSTOP);
  return 0;
}
}  // namespace internal

void FaultArm(const std::string& op, int nth, uint64_t code) {
  Rule r;
  r.nth = nth < 0 ? 0 : nth;
  r.code = code;
  ArmRule(op, r);
}

void FaultArmStop(const std::string& op, int nth) {
  Rule r;
  r.nth = nth < 0 ? 0 : nth;
  r.stop = true;
  ArmRule(op, r);
}

bool FaultArmFromText(const std::string& text) {
  std::vector<std::pair<std::string, Rule>> rules;
  // Parsed completely into a local list first, so a bad last item leaves the table untouched. When
  // a key appears twice, the later rule wins.
  if (!ParseRules(text, &rules)) return false;
  for (const auto& r : rules) ArmRule(r.first, r.second);
  return true;
}

void FaultClear() {
  std::lock_guard<std::mutex> lock(Mu());
  Rules().clear();
  // Lowered under the mutex that ArmRule holds while raising it, so flag and table agree whenever
  // the lock is free.
  internal::g_fault_armed.store(false, std::memory_order_relaxed);
}

int FaultCalls(const std::string& op) {
  std::lock_guard<std::mutex> lock(Mu());
  auto it = Rules().find(op);
  return it == Rules().end() ? 0 : it->second.calls;
}

}  // namespace kzplatform
