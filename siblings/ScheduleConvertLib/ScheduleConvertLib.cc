/*
 * Answers a conversion request without converting anything: the call is recorded, the fault plan
 * supplies the result code, and that code decides both the sentence written to the caller's buffer
 * and the return value.
 */
#include "siblings/ScheduleConvertLib/ScheduleConvertLib.h"

#include <cstdio>

#include "siblings/sibling_support.h"

int Convert(int mode, int scope, int userId, int reserved, char* message, int option,
            unsigned long* out, const std::string& text) {
  kzsib::Entry e("Convert");
  e.Arg("mode", mode).Arg("scope", scope).Arg("userId", userId).Arg("reserved", reserved);
  e.Arg("option", option).Arg("out", out == nullptr ? "null" : "set").Arg("text", text.c_str());
  // Fault also stores the record, so it runs after the last Arg.
  const uint64_t code = e.Fault();
  if (message != nullptr) {
    if (code != 0) {
      std::snprintf(message, kScheduleConvertMessageSize,
                    "Failed to convert the schedules [%s] of user [%d] to tasks: error [%llu]",
                    text.c_str(), userId, static_cast<unsigned long long>(code));
    } else {
      std::snprintf(message, kScheduleConvertMessageSize,
                    "Converted the schedules [%s] of user [%d] to tasks.", text.c_str(), userId);
    }
  }
  return static_cast<int>(code);
}
