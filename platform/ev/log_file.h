// Component platform/ev: stands in for the event library (events, debug logs, message texts).
// Where the platform's logs go and how a line reaches a log file: the debug
// logs and the event log of the event library, and the install-log files the
// install manager appends to.
#ifndef KZ_PLATFORM_LOG_FILE_H_
#define KZ_PLATFORM_LOG_FILE_H_

#include <cstdio>
#include <string>

namespace kzplatform {

// The directory the debug logs and the event log go to:
//   1. the log-files directory of the focus instance
//      (KZPI_EventManager::getLogFilesDirectory), created when missing;
//   2. else HomePath("log") when that directory exists;
//   3. else "" (no log directory; callers decide what to do).
// The answer is cached per focus, home and settings-file change.
std::string LogDirectory();

// Appends `data` to the file at `path` with a single write, creating the file
// with `mode` when missing. Never follows a symbolic link in the last
// component and writes only to a regular file owned by the effective user.
// Returns false when the file cannot be opened or written.
bool AppendToFile(const std::string& path, const std::string& data, unsigned mode);

// Opens `path` for appending with the same safeguards as AppendToFile (no
// symbolic link, regular file owned by the effective user, created with
// `mode`). Returns a stream opened "a+", or null on failure. The caller closes it.
FILE* OpenForAppend(const std::string& path, unsigned mode);

// The current local time as "%Y/%m/%d %H:%M:%S", with ".mmm" milliseconds
// appended when `millis` is true.
std::string LocalTimeText(bool millis);

// `text` made fit for a one-line log record: trailing line breaks dropped,
// other CR and LF written as the two characters \r and \n. Nothing else is
// changed (a '%' stays a '%').
std::string OneLine(const char* text);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_LOG_FILE_H_
