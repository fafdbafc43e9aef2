// Component platform/ev: stands in for the event library (events, debug logs, message texts).
// Where the platform's logs go and how a line reaches a log file: the debug
// logs and the event log of the event library, and the install-log files the
// install manager appends to.
#ifndef KZ_PLATFORM_LOG_FILE_H_
#define KZ_PLATFORM_LOG_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace kzplatform {

// The directory the debug logs and the event log go to:
//   1. the log-files directory of the focus instance
//      (KZPI_EventManager::getLogFilesDirectory), created when missing;
//   2. else HomePath("log") when that directory exists;
//   3. else "" (no log directory; callers decide what to do).
// The answer is kept per focus and home: a change of the settings made by
// this process is seen at once, one made by another process or by hand
// within about a second.
std::string LogDirectory();

// A number that changes whenever LogDirectory()'s answer may have: a caller
// that keeps the answer (or a path under it) with this number may use it
// for as long as the number stays the same. No lock and no system call
// while the focus, the home and this process's settings writes are as they
// were and the last look at the settings is less than a second old.
uint64_t LogDirectoryVersion();

// How a log file is kept bounded. With `max_bytes` > 0, a line that would
// take the file past `max_bytes` first moves it to "<path>.1" (the older
// "<path>.1" .. "<path>.<keep - 1>" move up one, "<path>.<keep>" is removed)
// and starts a new file; `keep` is at least 1. With `max_bytes` 0 the file
// grows without bound.
struct LogRotation {
  uint64_t max_bytes = 0;
  int keep = 1;
};

// Tells how the file being opened is bounded. Asked when a file is opened
// and at most about once a second after that, never for every line.
typedef LogRotation (*LogRotationSource)();

// Appends `data` (whole lines) to the file at `path` in a single write,
// creating the file with `mode` when missing. The file stays open across
// calls, shared by the threads of the process; other processes may append
// to it too (O_APPEND, one write per call, so lines never interleave). A
// line costs no look at the file: the path is looked up about once a second
// (on the caches' clock, platform/base/cache_clock.h), so a file renamed or
// removed behind the process's back (another process's rotation, a clean-up
// by hand) is followed within that second, its lines meanwhile going to the
// renamed or removed file. `rotation` (may be null: unbounded) bounds the
// file: its size is looked at after each sixty-fourth of the limit (at
// least 1 KiB) this process appends, so processes sharing a file take it
// past its limit by at most that each; the threads of one process never
// do. A rotation never cuts or loses a line, and no line of this process is
// written into a file while it is renamed away. Lines that together would
// take the file past its limit are written as many as fit, the file rotated
// between (one write per file). Never follows a symbolic
// link in the last component and writes only to a regular file owned by
// the effective user. Returns false when the file cannot be opened or
// written (the line is then not in the file).
bool AppendToFile(const std::string& path, const std::string& data, unsigned mode,
                  LogRotationSource rotation = nullptr);

// Empties the file at `path` (created with `mode` when missing); appends
// through AppendToFile continue at its new end. Returns false when the file
// cannot be opened or emptied.
bool TruncateLogFile(const std::string& path, unsigned mode);

// Closes every file AppendToFile keeps open (later appends open them
// again). For a process that changes its home, and for tests.
void CloseLogFiles();

// Opens `path` for appending with the same safeguards as AppendToFile (no
// symbolic link, regular file owned by the effective user, created with
// `mode`). Returns a stream opened "a+", or null on failure. The caller closes it.
FILE* OpenForAppend(const std::string& path, unsigned mode);

// The current local time as "%Y/%m/%d %H:%M:%S", with ".mmm" milliseconds
// appended when `millis` is true.
std::string LocalTimeText(bool millis);
// Appends LocalTimeText(true) to *out. Each thread formats the date and
// time once a second, the milliseconds for each call.
void AppendLocalTimeMillis(std::string* out);

// `text` made fit for a one-line log record: trailing line breaks dropped,
// other control characters escaped as AppendControlsEscaped does. Nothing
// else is changed (a '%' stays a '%').
std::string OneLine(const char* text);
// Appends OneLine(text) to *out.
void AppendOneLine(const char* text, std::string* out);
// Appends the `len` bytes of `text` to *out with every control character
// written as an escape: \n, \r, \t, else \xNN per byte. Those are C0 and
// DEL, the C1 controls U+0080..U+009F in UTF-8 (C2 80..C2 9F), and bytes
// 0x80..0x9F that are no part of a well-formed UTF-8 character; other text,
// UTF-8 or not, is copied as it is. A name that reaches a log or a terminal
// so cannot move its cursor or recolour it; what is stored stays as it was
// given.
void AppendControlsEscaped(const char* text, size_t len, std::string* out);
std::string ControlsEscaped(const std::string& text);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_LOG_FILE_H_
