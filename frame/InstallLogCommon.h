// What the two install-log writers (KZSimEvMgr and KZCslEvMgr) share: the
// rule that picks the install-log file, the time stamp of a line, and the
// formatting and single-write append of one line.
#ifndef KZSIM_FRAME_INSTALLLOGCOMMON_H_
#define KZSIM_FRAME_INSTALLLOGCOMMON_H_

#include <cstdio>
#include <string>

namespace kzsim_internal {

// Install-log files are created readable by their owner only: the /tmp
// fallback name is predictable, so nobody else may read or pre-empt it.
constexpr unsigned kInstallLogMode = 0600;

// The install-log path for setEventInfo(dir, file): dir + "/" + file when
// both are given; otherwise the directory is dir, else the log-files
// directory of the focus, else `fallbackDir`, and the file name is file, else
// "KzSimInstall".
std::string InstallLogPath(const char* dir, const char* file, const std::string& fallbackDir);

// The current local time as "%Y/%m/%d %H:%M:%S" ("" when it cannot be read).
std::string InstallLogTime();

// printf into a string of the needed length ("" when the format fails).
std::string FormatLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends `line` to `path` (after system-path redirection) in a single
// write, without following links, on a file kept open across calls
// (kzplatform::AppendToFile). Returns false when the file does not open or
// the write fails.
bool AppendInstallLogLine(const std::string& path, const std::string& line);

}  // namespace kzsim_internal

#endif  // KZSIM_FRAME_INSTALLLOGCOMMON_H_
