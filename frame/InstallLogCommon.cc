/*
 * Settles where an install-log line goes, and stamps, formats and appends it. The directory comes
 * from the argument, the focus or the fallback, in that order. A line is complete in memory before
 * it is written.
 */
#include "frame/InstallLogCommon.h"

#include <cstdarg>
#include <ctime>

#include "platform/base/portability.h"
#include "platform/ev/log_file.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"

namespace kzsim_internal {

std::string InstallLogPath(const char* dir, const char* file, const std::string& fallbackDir) {
  const bool has_dir = dir != nullptr && *dir != '\0';
  const bool has_file = file != nullptr && *file != '\0';
  if (has_dir && has_file) return std::string(dir) + "/" + file;
  std::string directory;
  if (has_dir) {
    directory = dir;
  } else if (!KZPI_Focus::getFocus().empty()) {
    KZPI_EventManager records;
    directory = records.getLogFilesDirectory();
  }
  // Covers both no focus and a focus that yields no directory; an empty one would put the file at
  // the root.
  if (directory.empty()) directory = fallbackDir;
  return directory + "/" + (has_file ? file : "KzSimInstall");
}

std::string InstallLogTime() {
  time_t now = mdtime();
  struct tm local;
  char text[32] = {0};
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &local);
  }
  return text;
}

std::string FormatLine(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string line;
  if (n > 0) {
    // One byte more for the terminator: with n of 5 the line holds 6, then is cut back to 5.
    line.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&line[0], line.size(), fmt, again);
    line.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return line;
}

bool AppendInstallLogLine(const std::string& path, const std::string& line) {
  // Kept open across lines and written in a single write, so lines of
  // concurrent threads and processes interleave whole.
  return kzplatform::AppendToFile(kzplatform::SystemPath(path), line, kInstallLogMode);
}

}  // namespace kzsim_internal
