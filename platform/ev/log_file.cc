#include "platform/ev/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/base/cache_clock.h"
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
// seen without reading the settings file for every log line. Empty when the
// file changed so lately that a later edit could keep its stamp (a stamp
// that identifies nothing yet): the answer is then made again at each look.
// `now_ns` is the real-time clock read before the look at the file.
std::string CacheKey(const std::string& focus, int64_t now_ns) {
  std::string key = focus + '\n' + Home();
  struct stat st;
  if (!focus.empty() && stat(SettingsPath(focus).c_str(), &st) == 0) {
    if (!SettingsStatSettled(st, now_ns)) return "";
    key += '\n' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
           std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
           std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec);
  }
  return key;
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
  // A log it makes gets `mode` whatever the umask.
  const int fd = OpenMakingWithMode(path.c_str(),
                                    access | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

using Clock = CacheClock;

// How long the path is trusted to name the open file, and the rotation
// limits read from the settings, without a look: a look per line was a good
// part of a busy service's time. A rotation or removal by another process is
// followed within this.
constexpr Clock::duration kRecheckAfter = std::chrono::seconds(1);
// The share of the size limit a process appends, between looks at the
// file's size, before it looks again: other processes appending to the same
// file take it past its limit by no more than this each. Never less than
// kMinSizeLookBytes, so that at the smallest limits too a look at the file
// serves some lines rather than one each.
constexpr uint64_t kSizeLookShare = 64;
constexpr uint64_t kMinSizeLookBytes = 1024;

uint64_t SizeLookBudget(uint64_t max) {
  const uint64_t share = max / kSizeLookShare;
  return share < kMinSizeLookBytes ? kMinSizeLookBytes : share;
}
// Files kept open at once; opening one more retires another (closed at
// once, opened again when used again).
constexpr size_t kMaxOpenLogs = 64;

// One file kept open by the process. `mu` is held shared for a plain append
// (the kernel keeps O_APPEND writes whole, so the threads need not queue for
// each other) and exclusive for an open, a look at the file, a rotation and
// the refresh of the limits, so no line of this process goes into a file
// being renamed away.
struct OpenLog {
  std::shared_mutex mu;
  // Set, under `mu` held exclusive, when the entry leaves the table (one
  // more file opened, CloseLogFiles): its file is closed then and never
  // opened again in it; a writer finding it so looks the path up anew. So
  // a path has one entry at a time, one size count and one rotation, and a
  // thread keeping a retired entry keeps no descriptor.
  bool retired = false;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  // The file's size as last seen, plus what this process wrote or is
  // writing since: a line reserves its bytes here before it is written, so
  // threads together never take the file past its limit.
  std::atomic<uint64_t> size{0};
  // What this process appended since the last look at the file's size.
  std::atomic<uint64_t> unseen{0};
  LogRotation rotation;
  Clock::time_point checked;  // when the path was last looked up

  OpenLog() = default;
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;
  ~OpenLog() { Close(); }

  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  void TakeLimits(LogRotationSource source) {
    rotation = LogRotation();
    if (source != nullptr) rotation = source();
    if (rotation.keep < 1) rotation.keep = 1;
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
    unseen = 0;
    TakeLimits(source);
    checked = CacheClockNow();
    return true;
  }

  bool Names(const struct stat& st) const { return st.st_dev == dev && st.st_ino == ino; }

  // Under `mu` held exclusive.
  void Retire() {
    retired = true;
    Close();
  }

  enum class Shared { kWritten, kFailed, kNeedsExclusive, kRetired };

  // The append of a line that needs neither an open, nor a look at the
  // file, nor a rotation; the caller holds `mu` shared. Anything else is
  // left to the exclusive path. No system call but the write.
  Shared AppendShared(const std::string& data) {
    if (retired) return Shared::kRetired;
    if (fd < 0 || CacheClockNow() - checked >= kRecheckAfter) return Shared::kNeedsExclusive;
    const uint64_t n = data.size();
    const uint64_t max = rotation.max_bytes;
    if (max != 0) {
      const uint64_t before = size.fetch_add(n);
      const uint64_t appended = unseen.fetch_add(n) + n;
      if ((before != 0 && before + n > max) || appended > SizeLookBudget(max)) {
        size.fetch_sub(n);
        unseen.fetch_sub(n);
        return Shared::kNeedsExclusive;
      }
    }
    return WriteFull(fd, data.data(), data.size()) ? Shared::kWritten : Shared::kFailed;
  }

  // Opens the file when it is not open, and otherwise looks at it: once a
  // second at the path, following a file renamed or removed meanwhile (by
  // another process's rotation, or by hand), taking the rotation limits
  // anew; else at the open file's size, which other processes may have
  // grown, and whether a path still names it.
  bool Ready(const std::string& path, unsigned mode, LogRotationSource source) {
    if (fd < 0) return Open(path, mode, source);
    struct stat st;
    const Clock::time_point now = CacheClockNow();
    if (now - checked >= kRecheckAfter) {
      if (lstat(path.c_str(), &st) != 0 || !Names(st)) return Open(path, mode, source);
      TakeLimits(source);
      checked = now;
    } else if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
      return Open(path, mode, source);
    }
    size = static_cast<uint64_t>(st.st_size);
    unseen = 0;
    return true;
  }

  // Moves the file away to "<path>.1" when `incoming` more bytes would take
  // it past its limit. Other processes appending to the same file take the
  // file's lock for this, so one of them rotates and the others, finding
  // the path naming a new file, follow it.
  bool RotateIfFull(const std::string& path, unsigned mode, LogRotationSource source,
                    size_t incoming) {
    const uint64_t max = rotation.max_bytes;
    const uint64_t now_size = size;
    if (max == 0 || now_size == 0 || now_size + incoming <= max) return true;
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return true;  // unlocked: keep appending rather than lose lines
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !Names(st)) return Open(path, mode, source);
    size = static_cast<uint64_t>(st.st_size);
    if (st.st_size == 0 || static_cast<uint64_t>(st.st_size) + incoming <= max) {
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

// Bumped when an entry leaves OpenLogs(), so that the threads' kept
// entries (FindOpenLogKept) are looked up again.
std::atomic<uint64_t> g_open_logs_dropped{0};

std::shared_ptr<OpenLog> FindOpenLog(const std::string& path) {
  std::lock_guard<std::mutex> lock(OpenLogsMu());
  auto& files = OpenLogs();
  auto it = files.find(path);
  if (it != files.end()) return it->second;
  if (files.size() >= kMaxOpenLogs) {
    // Retired before it leaves the table, once a line being written in it
    // is done: no entry for its path is made while it still writes.
    {
      std::unique_lock<std::shared_mutex> retiring(files.begin()->second->mu);
      files.begin()->second->Retire();
    }
    files.erase(files.begin());
    g_open_logs_dropped.fetch_add(1, std::memory_order_acq_rel);
  }
  auto log = std::make_shared<OpenLog>();
  files.emplace(path, log);
  return log;
}

// What a thread keeps of the file it appended to last.
struct KeptLog {
  uint64_t dropped = 0;
  std::string path;
  std::shared_ptr<OpenLog> log;
  ~KeptLog();
};

// Set when the thread's KeptLog is destroyed: a line written after that (by
// a later thread-local's or a static's destructor) finds its entry in the
// table. Trivially destructible, so it outlives the thread's objects.
thread_local bool t_kept_log_gone = false;

KeptLog::~KeptLog() { t_kept_log_gone = true; }

// FindOpenLog for the file this thread appended to last, kept by the
// thread while no entry left the table: a line costs no lock of the table.
// `again`: the kept entry was found retired. `*hold` keeps the entry when
// the thread's own keeping is gone.
OpenLog* FindOpenLogKept(const std::string& path, bool again, std::shared_ptr<OpenLog>* hold) {
  if (t_kept_log_gone) {
    *hold = FindOpenLog(path);
    return hold->get();
  }
  thread_local KeptLog kept;
  const uint64_t dropped = g_open_logs_dropped.load(std::memory_order_acquire);
  if (again || kept.log == nullptr || kept.dropped != dropped || kept.path != path) {
    kept.log = FindOpenLog(path);
    kept.path = path;
    kept.dropped = dropped;
  }
  return kept.log.get();
}

// The offset just past the line that starts at `off` in `data` (its line
// break included), or the end of `data`.
size_t LineEnd(const std::string& data, size_t off) {
  const size_t nl = data.find('\n', off);
  return nl == std::string::npos ? data.size() : nl + 1;
}

}  // namespace

namespace {

// LogDirectory()'s answer and what it was derived from. The counts and the
// time of the last look are read without the lock by the check that the
// answer still holds; they are written under the lock, after the answer.
struct DirCache {
  std::mutex mu;
  std::string focus;  // guarded by mu, as are the three below
  std::string home;
  std::string key;
  std::string dir;
  std::atomic<bool> valid{false};
  std::atomic<uint64_t> writes{0};
  std::atomic<uint64_t> focus_changes{0};
  std::atomic<uint64_t> home_changes{0};
  std::atomic<int64_t> checked{0};  // ns on the caches' clock
  std::atomic<uint64_t> version{1};
};

DirCache& Dirs() {
  static auto* cache = new DirCache();
  return *cache;
}

int64_t Nanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// What the answer depends on that changes without a file: read before the
// focus and the home themselves, so no change is missed.
struct DirInputs {
  uint64_t writes = SettingsWriteCount();
  uint64_t focus_changes = KZPI_Focus::focusChangeCount();
  uint64_t home_changes = HomeChangeCount();
  Clock::time_point now = CacheClockNow();
};

// True when the kept answer still holds: nothing it depends on changed in
// this process and the last look is less than kRecheckAfter old.
bool DirStillHolds(const DirCache& c, const DirInputs& in) {
  return c.valid.load(std::memory_order_acquire) &&
         c.writes.load(std::memory_order_acquire) == in.writes &&
         c.focus_changes.load(std::memory_order_acquire) == in.focus_changes &&
         c.home_changes.load(std::memory_order_acquire) == in.home_changes &&
         Nanos(in.now) - c.checked.load(std::memory_order_acquire) <
             std::chrono::duration_cast<std::chrono::nanoseconds>(kRecheckAfter).count();
}

// Records that the kept answer was confirmed or made from `in`; under mu.
void DirConfirmed(DirCache& c, const DirInputs& in) {
  c.writes.store(in.writes, std::memory_order_release);
  c.focus_changes.store(in.focus_changes, std::memory_order_release);
  c.home_changes.store(in.home_changes, std::memory_order_release);
  c.checked.store(Nanos(in.now), std::memory_order_release);
  c.valid.store(true, std::memory_order_release);
}

}  // namespace

std::string LogDirectory() {
  try {
    DirCache& c = Dirs();
    const DirInputs in;
    if (DirStillHolds(c, in)) {
      std::lock_guard<std::mutex> lock(c.mu);
      if (!c.dir.empty()) return c.dir;
    }
    const std::string focus = KZPI_Focus::getFocus();
    const std::string home = Home();
    // The settings file's stamp: a dEVLOGFILES edited by hand or by another
    // process changes it.
    const std::string key = CacheKey(focus, SettingsClockNow());
    {
      std::lock_guard<std::mutex> lock(c.mu);
      if (!c.dir.empty() && !key.empty() && focus == c.focus && home == c.home && key == c.key) {
        DirConfirmed(c, in);
        return c.dir;
      }
    }
    std::string dir = ResolveLogDirectory(focus);
    std::lock_guard<std::mutex> lock(c.mu);
    c.version.fetch_add(1, std::memory_order_acq_rel);
    if (dir.empty()) {
      c.valid.store(false, std::memory_order_release);
      c.dir.clear();
      return dir;
    }
    c.focus = focus;
    c.home = home;
    c.key = key;
    c.dir = dir;
    DirConfirmed(c, in);
    return dir;
  } catch (...) {
    return "";
  }
}

uint64_t LogDirectoryVersion() {
  DirCache& c = Dirs();
  const DirInputs in;
  if (!DirStillHolds(c, in)) LogDirectory();
  return c.version.load(std::memory_order_acquire);
}

bool AppendToFile(const std::string& path, const std::string& data, unsigned mode,
                  LogRotationSource rotation) {
  if (path.empty()) return false;
  try {
    std::shared_ptr<OpenLog> hold;
    // An entry retired since it was found is looked up again: each time
    // the table holds the path's one entry, which only another retirement
    // between the look-up and the line could take away again.
    for (bool again = false;; again = true) {
      OpenLog* log = FindOpenLogKept(path, again, &hold);
      {
        std::shared_lock<std::shared_mutex> lock(log->mu);
        const OpenLog::Shared done = log->AppendShared(data);
        if (done == OpenLog::Shared::kRetired) continue;
        if (done != OpenLog::Shared::kNeedsExclusive) return done == OpenLog::Shared::kWritten;
      }
      std::unique_lock<std::shared_mutex> lock(log->mu);
      if (log->retired) continue;
      if (!log->Ready(path, mode, rotation)) return false;
      // Several lines are written as many as fit in the file at a time, the
      // file rotated between: no line is cut and no file taken past its
      // limit by more than the one line that alone exceeds it.
      size_t off = 0;
      while (off < data.size()) {
        const size_t first = LineEnd(data, off) - off;
        if (!log->RotateIfFull(path, mode, rotation, first)) return false;
        size_t take = data.size() - off;
        const uint64_t max = log->rotation.max_bytes;
        const uint64_t size = log->size;
        if (max != 0 && size + take > max) {
          take = first;
          for (size_t end = off + first; end < data.size();) {
            const size_t next = LineEnd(data, end);
            if (size + (next - off) > max) break;
            take = next - off;
            end = next;
          }
        }
        if (!WriteFull(log->fd, data.data() + off, take)) return false;
        log->size += take;
        log->unseen += take;
        off += take;
      }
      return true;
    }
  } catch (...) {
    return false;
  }
}

bool TruncateLogFile(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  try {
    for (;;) {
      std::shared_ptr<OpenLog> log = FindOpenLog(path);
      std::unique_lock<std::shared_mutex> lock(log->mu);
      if (log->retired) continue;
      // Opened anew, so the file emptied is the one the path names now.
      if (!log->Open(path, mode, nullptr) || ftruncate(log->fd, 0) != 0) return false;
      log->size = 0;
      log->checked = Clock::time_point();  // take the rotation limits again on the next line
      return true;
    }
  } catch (...) {
    return false;
  }
}

void CloseLogFiles() {
  std::unordered_map<std::string, std::shared_ptr<OpenLog>> closing;
  std::lock_guard<std::mutex> lock(OpenLogsMu());
  // Each retired before the table is emptied, as when one is dropped: a
  // thread keeping one finds it retired at its next line and opens the
  // file again in a new entry, under its path of then.
  for (auto& entry : OpenLogs()) {
    std::unique_lock<std::shared_mutex> retiring(entry.second->mu);
    entry.second->Retire();
  }
  closing.swap(OpenLogs());
  g_open_logs_dropped.fetch_add(1, std::memory_order_acq_rel);
}

FILE* OpenForAppend(const std::string& path, unsigned mode) {
  struct stat st;
  int fd = OpenAppendFd(path, O_RDWR, mode, &st);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a+");
  if (f == nullptr) close(fd);
  return f;
}

void AppendLocalTimeMillis(std::string* out) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // The text of the second, made once a second by each thread: a debug
  // line's time cost a good part of the line.
  thread_local time_t second = -1;
  thread_local char text[24];
  thread_local size_t length = 0;
  if (ts.tv_sec != second) {
    struct tm local;
    length = localtime_r(&ts.tv_sec, &local) != nullptr
                 ? std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &local)
                 : 0;
    if (length == 0) {
      std::memcpy(text, "0000/00/00 00:00:00", 19);
      length = 19;
    }
    second = ts.tv_sec;
  }
  const int ms = static_cast<int>(ts.tv_nsec / 1000000);
  const char millis[4] = {'.', static_cast<char>('0' + ms / 100),
                          static_cast<char>('0' + ms / 10 % 10), static_cast<char>('0' + ms % 10)};
  out->append(text, length);
  out->append(millis, sizeof(millis));
}

std::string LocalTimeText(bool millis) {
  std::string out;
  AppendLocalTimeMillis(&out);
  if (!millis) out.resize(out.size() - 4);  // without ".mmm"
  return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at `p` (shortest form, no
// surrogate, at most U+10FFFF), or 0 when none starts there.
size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  size_t n = 0;
  unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < n || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xbf) return 0;
  }
  return n;
}

void AppendEscaped(unsigned char c, std::string* out) {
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
}

}  // namespace

void AppendControlsEscaped(const char* text, size_t len, std::string* out) {
  out->reserve(out->size() + len);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + len;
  const auto* run = p;  // the start of bytes copied as they are
  while (p < end) {
    // Plain printable ASCII, most of every line, in one tight run.
    while (p < end && *p >= 0x20 && *p < 0x7f) ++p;
    if (p == end) break;
    const unsigned char c = *p;
    size_t escaped = 1;  // bytes to escape at p; 0: copy
    if (c >= 0x20 && c < 0x7f) {
      escaped = 0;
    } else if (c >= 0x80) {
      // Text stays as it is, but for the C1 controls: U+0080..U+009F, and
      // a byte 0x80..0x9F of no character, which a terminal that does not
      // read UTF-8 takes for one.
      const size_t n = Utf8Length(p, end);
      if (n == 2 && c == 0xc2 && p[1] < 0xa0) {
        escaped = 2;
      } else if (n != 0 || c >= 0xa0) {
        p += n != 0 ? n : 1;
        continue;
      }
    }
    if (escaped == 0) {
      ++p;
      continue;
    }
    out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    for (size_t i = 0; i < escaped; ++i) AppendEscaped(p[i], out);
    p += escaped;
    run = p;
  }
  out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(end - run));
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
