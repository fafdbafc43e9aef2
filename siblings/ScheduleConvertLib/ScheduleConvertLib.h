// ScheduleConvertLib: the scheduler companion of the install manager, which
// turns the schedules of an upgraded database into tasks. Opened by its
// platform file name and kept loaded; each entry is looked up by its name.
//
// This build carries no scheduler: "Convert" records the call, fills its
// message and answers. The fault plan fails it under "sib.Convert" with the
// armed code.
#ifndef KZ_SIBLINGS_SCHEDULECONVERTLIB_H_
#define KZ_SIBLINGS_SCHEDULECONVERTLIB_H_

#include <cstddef>
#include <string>

// The size in bytes of the message buffer a caller hands to Convert: the
// entry writes at most this many bytes, its NUL included.
constexpr size_t kScheduleConvertMessageSize = 1024;

extern "C" {

// Converts the schedules of `mode` and `scope` into tasks owned by user
// `userId`, with `option`; `reserved` is not read, and `out` and `text` are
// the caller's, handed on. Fills `message` (kScheduleConvertMessageSize
// bytes, when not null) with what was done or why it failed, cut to fit and
// terminated. 0 on success, else the armed fault's code.
int Convert(int mode, int scope, int userId, int reserved, char* message, int option,
            unsigned long* out, const std::string& text);

}  // extern "C"

#endif  // KZ_SIBLINGS_SCHEDULECONVERTLIB_H_
