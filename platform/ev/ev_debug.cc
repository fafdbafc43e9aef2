#include "platform/ev/ev_debug.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/portability.h"
#include "platform/ev/ev_recorder.h"
#include "platform/ev/log_file.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"

namespace kzplatform {
namespace {

constexpr unsigned kDebugLogMode = 0640;

// A busy service writes some megabytes of debug log a minute; these bound
// each log to about 160 MB on disk while keeping a useful stretch of it.
constexpr int64_t kDefaultDebugLogBytes = 16 * 1024 * 1024;
constexpr int64_t kDefaultDebugLogFiles = 9;
// Below this a rotation would come every few lines.
constexpr int64_t kMinDebugLogBytes = 4096;
constexpr int64_t kMaxDebugLogFiles = 99;

// How the debug logs of the focus instance are bounded (docs/settings.md).
LogRotation DebugLogRotation() {
  LogRotation r;
  int64_t bytes = kDefaultDebugLogBytes;
  int64_t files = kDefaultDebugLogFiles;
  try {
    const std::string focus = KZPI_Focus::getFocus();
    int64_t v = 0;
    if (!focus.empty() && SettingGetNumber(focus, "EventManager", "nDBGLOGMAXBYTES", &v) && v > 0) {
      bytes = v < kMinDebugLogBytes ? kMinDebugLogBytes : v;
    }
    if (!focus.empty() && SettingGetNumber(focus, "EventManager", "nDBGLOGFILES", &v) && v > 0) {
      files = v > kMaxDebugLogFiles ? kMaxDebugLogFiles : v;
    }
  } catch (...) {
  }
  r.max_bytes = static_cast<uint64_t>(bytes);
  r.keep = static_cast<int>(files);
  return r;
}

bool ValidLogName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::mutex& RegistryMu() {
  static std::mutex mu;
  return mu;
}

// Log names by id; id 0 is the process's default log.
std::vector<std::string>& Names() {
  static std::vector<std::string> names = [] {
    std::string program = program_invocation_short_name;
    return std::vector<std::string>{ValidLogName(program) ? program : std::string("kzsim")};
  }();
  return names;
}

std::string LogName(int id) {
  std::lock_guard<std::mutex> lock(RegistryMu());
  const auto& names = Names();
  if (id < 0 || static_cast<size_t>(id) >= names.size()) return names[0];
  return names[static_cast<size_t>(id)];
}

bool KnownLogId(int id) {
  std::lock_guard<std::mutex> lock(RegistryMu());
  return id >= 0 && static_cast<size_t>(id) < Names().size();
}

void ToStderr(const std::string& line) {
  if (fwrite(line.data(), 1, line.size(), stderr) != line.size()) {
    // Nowhere left to report a lost debug line.
  }
}

}  // namespace

bool SetDefaultDebugLogName(const std::string& name) {
  if (!ValidLogName(name)) return false;
  std::lock_guard<std::mutex> lock(RegistryMu());
  try {
    Names()[0] = name;
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace kzplatform

using namespace kzplatform;

int EvDebug::getLogId(const char* name) {
  if (name == nullptr) return -1;
  try {
    const std::string wanted = name;
    if (!ValidLogName(wanted)) return -1;
    std::lock_guard<std::mutex> lock(RegistryMu());
    auto& names = Names();
    for (size_t i = 1; i < names.size(); ++i) {
      if (names[i] == wanted) return static_cast<int>(i);
    }
    names.push_back(wanted);
    return static_cast<int>(names.size() - 1);
  } catch (...) {
    return -1;
  }
}

bool EvDebug::initialize(EvDebugFileInstance& instance, int logId, int maxLevel, bool truncate,
                         const char* banner) {
  if (!KnownLogId(logId)) return false;
  log_id_ = logId;
  max_level_ = maxLevel > 0 ? maxLevel : 0;
  instance.log_id_ = logId;
  if (truncate) {
    try {
      std::string path = getLogFilePath();
      // An old log that cannot be emptied is appended to.
      if (!path.empty()) TruncateLogFile(path, kDebugLogMode);
    } catch (...) {
    }
  }
  if (banner != nullptr && *banner != '\0') Write(nullptr, "1", 1, false, banner);
  return true;
}

void EvDebug::CloseLogFile(bool detach) {
  if (!detach) return;
  log_id_ = 0;
  max_level_ = 0;
}

void EvDebug::setJobId(int64_t jobId) { job_id_ = jobId > 0 ? jobId : 0; }

void EvDebug::Debug(const char* tag, const char* text) const { Write(tag, "1", 1, false, text); }

void EvDebug::DebugLvl(const char* tag, int level, const char* text) const {
  char lvl[16];
  std::snprintf(lvl, sizeof(lvl), "%d", level);
  Write(tag, lvl, level, false, text);
}

void EvDebug::Error(const char* tag, const char* text) const { Write(tag, "ERROR", 0, true, text); }

void EvDebug::debug(int level, const char* text) const { DebugLvl(nullptr, level, text); }

void EvDebug::debug(const char* text) const { Write(nullptr, "1", 1, false, text); }

std::string EvDebug::getLogFilePath() const {
  try {
    std::string dir = LogDirectory();
    if (dir.empty()) return "";
    return dir + "/" + LogName(log_id_) + ".dbg";
  } catch (...) {
    return "";
  }
}

int EvDebug::printStringFormatted(char* buffer, size_t size, const char* text) {
  if (buffer == nullptr || size == 0) return 0;
  try {
    std::string line = LocalTimeText(true) + ' ' + std::to_string(GetCurrentProcessId()) + ' ' +
                       std::to_string(GetCurrentThreadId()) + ' ' + OneLine(text);
    size_t n = line.size() < size - 1 ? line.size() : size - 1;
    std::memcpy(buffer, line.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
  } catch (...) {
    buffer[0] = '\0';
    return 0;
  }
}

void EvDebug::Write(const char* tag, const char* level, int numeric_level, bool error,
                    const char* text) const {
  if (!error && numeric_level > 0 && max_level_ > 0 && numeric_level > max_level_) return;
  try {
    const bool has_tag = tag != nullptr && *tag != '\0';
    if (Recording()) {
      RecordedDebugLine d;
      d.log = LogName(log_id_);
      d.tag = has_tag ? tag : "";
      d.level = error ? 0 : numeric_level;
      d.error = error;
      d.jobId = job_id_;
      d.text = text == nullptr ? "" : text;
      RecordDebugLine(d);
    }
    std::string line = LocalTimeText(true);
    line.reserve(96 + (text == nullptr ? 0 : std::strlen(text)));
    line += ' ';
    line += std::to_string(GetCurrentProcessId());
    line += ' ';
    line += std::to_string(GetCurrentThreadId());
    line += ' ';
    if (has_tag) {
      AppendOneLine(tag, &line);
    } else {
      line += '-';
    }
    line += ' ';
    line += level;
    if (job_id_ > 0) line += " job=" + std::to_string(job_id_);
    line += ' ';
    AppendOneLine(text, &line);
    line += '\n';
    const std::string path = getLogFilePath();
    if (path.empty() || !AppendToFile(path, line, kDebugLogMode, DebugLogRotation)) ToStderr(line);
  } catch (...) {
    // A debug line that cannot be built is lost.
  }
}
