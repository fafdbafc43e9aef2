#include "platform/ev/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/base/portability.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"

namespace kzplatform {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Identifies one state of the focus's settings, so a changed dEVLOGFILES is
// seen without reading the settings file for every log line.
std::string CacheKey(const std::string& focus) {
  std::string key = focus + '\n' + Home();
  struct stat st;
  if (!focus.empty() && stat(SettingsPath(focus).c_str(), &st) == 0) {
    key += '\n' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
           std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
  }
  return key;
}

std::mutex& CacheMu() {
  static std::mutex mu;
  return mu;
}

std::string ResolveLogDirectory(const std::string& focus) {
  if (!focus.empty()) {
    KZPI_EventManager records;
    std::string dir = records.getLogFilesDirectory();
    if (!dir.empty() && (IsDirectory(dir) || MakeDirs(dir))) return dir;
  }
  std::string dir = HomePath("log");
  return IsDirectory(dir) ? dir : "";
}

// Opens for appending without following a link or blocking on a FIFO, and
// accepts only a regular file of our own. Returns the descriptor (and its
// *st) or -1.
int OpenAppendFd(const std::string& path, int access, unsigned mode, struct stat* st) {
  if (path.empty()) return -1;
  int fd;
  do {
    fd = open(path.c_str(), access | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
              static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

using Clock = std::chrono::steady_clock;

// How long the rotation limits read from the settings are trusted.
constexpr Clock::duration kRecheckAfter = std::chrono::seconds(1);
// Files kept open at once; beyond, one is closed (reopened when used again).
constexpr size_t kMaxOpenLogs = 64;

// One file kept open by the process. `mu` is held shared for a plain append
// (the kernel keeps O_APPEND writes whole, so the threads need not queue for
// each other) and exclusive for an open, a rotation and the refresh of the
// limits, so no line of this process goes into a file being renamed away.
struct OpenLog {
  std::shared_mutex mu;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t size = 0;  // as last seen, plus what this process wrote since
  LogRotation rotation;
  Clock::time_point checked;
  std::atomic<uint64_t> writing{0};  // bytes of lines being written on the shared path

  OpenLog() = default;
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;
  ~OpenLog() { Close(); }

  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  // (Re)opens `path`, taking the rotation limits anew.
  bool Open(const std::string& path, unsigned mode, LogRotationSource source) {
    Close();
    struct stat st;
    fd = OpenAppendFd(path, O_WRONLY, mode, &st);
    if (fd < 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    size = static_cast<uint64_t>(st.st_size);
    rotation = LogRotation();
    if (source != nullptr) rotation = source();
    if (rotation.keep < 1) rotation.keep = 1;
    checked = Clock::now();
    return true;
  }

  bool Names(const struct stat& st) const { return st.st_dev == dev && st.st_ino == ino; }

  enum class Shared { kWritten, kFailed, kNeedsExclusive };

  // The append of a line that needs neither an open, nor a rotation, nor a
  // new reading of the limits; the caller holds `mu` shared. Anything else
  // is left to the exclusive path. The bytes of the lines being written
  // count against the limit too: a line is announced before the file is
  // looked at and withdrawn after it is written, so of any two lines written
  // at once the later announced sees the other either in the file or
  // announced, and threads together never take the file past its limit.
  Shared AppendShared(const std::string& path, const std::string& data) {
    if (fd < 0 || Clock::now() - checked >= kRecheckAfter) return Shared::kNeedsExclusive;
    const uint64_t others = writing.fetch_add(data.size());
    struct Withdraw {
      std::atomic<uint64_t>& count;
      uint64_t bytes;
      ~Withdraw() { count.fetch_sub(bytes); }
    } withdraw{writing, data.size()};
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !Names(st)) return Shared::kNeedsExclusive;
    const uint64_t now_size = static_cast<uint64_t>(st.st_size) + others;
    if (rotation.max_bytes != 0 && now_size != 0 && now_size + data.size() > rotation.max_bytes) {
      return Shared::kNeedsExclusive;
    }
    return WriteFull(fd, data.data(), data.size()) ? Shared::kWritten : Shared::kFailed;
  }

  // Opens the file when it is not open, and follows a file renamed or
  // removed meanwhile (by another process's rotation, or by hand) before
  // every line: a line written to a file no path names any more is lost.
  // The file's size is taken anew on each look, since other processes may
  // append to it; the rotation limits only once the last reading is old.
  bool Ready(const std::string& path, unsigned mode, LogRotationSource source) {
    if (fd < 0) return Open(path, mode, source);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !Names(st)) return Open(path, mode, source);
    size = static_cast<uint64_t>(st.st_size);
    const Clock::time_point now = Clock::now();
    if (now - checked < kRecheckAfter) return true;
    rotation = LogRotation();
    if (source != nullptr) rotation = source();
    if (rotation.keep < 1) rotation.keep = 1;
    checked = now;
    return true;
  }

  // Moves the file away to "<path>.1" when `incoming` more bytes would take
  // it past its limit. Other processes appending to the same file take the
  // file's lock for this, so one of them rotates and the others, finding
  // the path naming a new file, follow it.
  bool RotateIfFull(const std::string& path, unsigned mode, LogRotationSource source,
                    size_t incoming) {
    const uint64_t max = rotation.max_bytes;
    if (max == 0 || size == 0 || size + incoming <= max) return true;
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return true;  // unlocked: keep appending rather than lose lines
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !Names(st)) return Open(path, mode, source);
    size = static_cast<uint64_t>(st.st_size);
    if (size == 0 || size + incoming <= max) {
      flock(fd, LOCK_UN);
      return true;
    }
    for (int i = rotation.keep - 1; i >= 1; --i) {
      rename((path + '.' + std::to_string(i)).c_str(),
             (path + '.' + std::to_string(i + 1)).c_str());
    }
    rename(path.c_str(), (path + ".1").c_str());
    return Open(path, mode, source);  // closing the old file drops its lock
  }
};

std::mutex& OpenLogsMu() {
  static std::mutex mu;
  return mu;
}

std::unordered_map<std::string, std::shared_ptr<OpenLog>>& OpenLogs() {
  static auto* files = new std::unordered_map<std::string, std::shared_ptr<OpenLog>>();
  return *files;
}

std::shared_ptr<OpenLog> FindOpenLog(const std::string& path) {
  std::lock_guard<std::mutex> lock(OpenLogsMu());
  auto& files = OpenLogs();
  auto it = files.find(path);
  if (it != files.end()) return it->second;
  // A writer still holding the dropped entry finishes its line on it.
  if (files.size() >= kMaxOpenLogs) files.erase(files.begin());
  auto log = std::make_shared<OpenLog>();
  files.emplace(path, log);
  return log;
}

}  // namespace

std::string LogDirectory() {
  try {
    const uint64_t writes = SettingsWriteCount();  // before the look, so no write is missed
    const std::string focus = KZPI_Focus::getFocus();
    const std::string home = Home();
    const Clock::time_point now = Clock::now();
    static std::string cached_focus;
    static std::string cached_home;
    static std::string cached_key;
    static std::string cached_dir;
    static uint64_t cached_writes = 0;
    static Clock::time_point checked;
    {
      // Trusted without a look at the settings file while this process has
      // not written settings and the last look is recent.
      std::lock_guard<std::mutex> lock(CacheMu());
      if (!cached_dir.empty() && focus == cached_focus && home == cached_home &&
          writes == cached_writes && now - checked < kRecheckAfter) {
        return cached_dir;
      }
    }
    const std::string key = CacheKey(focus);
    {
      std::lock_guard<std::mutex> lock(CacheMu());
      if (!cached_dir.empty() && key == cached_key) {
        cached_writes = writes;
        checked = now;
        return cached_dir;
      }
    }
    std::string dir = ResolveLogDirectory(focus);
    if (!dir.empty()) {
      std::lock_guard<std::mutex> lock(CacheMu());
      cached_focus = focus;
      cached_home = home;
      cached_key = key;
      cached_dir = dir;
      cached_writes = writes;
      checked = now;
    }
    return dir;
  } catch (...) {
    return "";
  }
}

bool AppendToFile(const std::string& path, const std::string& data, unsigned mode,
                  LogRotationSource rotation) {
  if (path.empty()) return false;
  try {
    std::shared_ptr<OpenLog> log = FindOpenLog(path);
    {
      std::shared_lock<std::shared_mutex> lock(log->mu);
      const OpenLog::Shared done = log->AppendShared(path, data);
      if (done != OpenLog::Shared::kNeedsExclusive) return done == OpenLog::Shared::kWritten;
    }
    std::unique_lock<std::shared_mutex> lock(log->mu);
    if (!log->Ready(path, mode, rotation)) return false;
    if (!log->RotateIfFull(path, mode, rotation, data.size())) return false;
    if (!WriteFull(log->fd, data.data(), data.size())) return false;
    log->size += data.size();
    return true;
  } catch (...) {
    return false;
  }
}

bool TruncateLogFile(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  try {
    std::shared_ptr<OpenLog> log = FindOpenLog(path);
    std::unique_lock<std::shared_mutex> lock(log->mu);
    // Opened anew, so the file emptied is the one the path names now.
    if (!log->Open(path, mode, nullptr) || ftruncate(log->fd, 0) != 0) return false;
    log->size = 0;
    log->checked = Clock::time_point();  // take the rotation limits again on the next line
    return true;
  } catch (...) {
    return false;
  }
}

void CloseLogFiles() {
  std::unordered_map<std::string, std::shared_ptr<OpenLog>> closing;
  std::lock_guard<std::mutex> lock(OpenLogsMu());
  closing.swap(OpenLogs());
}

FILE* OpenForAppend(const std::string& path, unsigned mode) {
  struct stat st;
  int fd = OpenAppendFd(path, O_RDWR, mode, &st);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a+");
  if (f == nullptr) close(fd);
  return f;
}

std::string LocalTimeText(bool millis) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t now = tv.tv_sec;
  struct tm local;
  char text[48] = {0};
  if (localtime_r(&now, &local) == nullptr) return "0000/00/00 00:00:00";
  std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &local);
  std::string out = text;
  if (millis) {
    char ms[8];
    std::snprintf(ms, sizeof(ms), ".%03d", static_cast<int>(tv.tv_usec / 1000));
    out += ms;
  }
  return out;
}

void AppendControlsEscaped(const char* text, size_t len, std::string* out) {
  out->reserve(out->size() + len);
  const char* p = text;
  const char* end = text + len;
  while (p < end) {
    // Runs without a control character are copied whole.
    const char* ctl = p;
    while (ctl < end && static_cast<unsigned char>(*ctl) >= 0x20 && *ctl != 0x7f) ++ctl;
    out->append(p, static_cast<size_t>(ctl - p));
    if (ctl == end) break;
    const unsigned char c = static_cast<unsigned char>(*ctl);
    if (c == '\n') {
      out->append("\\n");
    } else if (c == '\r') {
      out->append("\\r");
    } else if (c == '\t') {
      out->append("\\t");
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02x", c);
      out->append(hex);
    }
    p = ctl + 1;
  }
}

std::string ControlsEscaped(const std::string& text) {
  std::string out;
  AppendControlsEscaped(text.data(), text.size(), &out);
  return out;
}

void AppendOneLine(const char* text, std::string* out) {
  if (text == nullptr) return;
  size_t len = std::char_traits<char>::length(text);
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
  AppendControlsEscaped(text, len, out);
}

std::string OneLine(const char* text) {
  std::string out;
  AppendOneLine(text, &out);
  return out;
}

}  // namespace kzplatform
