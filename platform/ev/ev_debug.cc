#include "platform/ev/ev_debug.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

// Bumped when a registered name changes (the default log's).
std::atomic<uint64_t> g_name_changes{0};

// A unit of work's lines are held up to this and written together: one
// write(2) for a few hundred lines. Larger buffers gained nothing measurable.
constexpr size_t kHeldBytes = 32 * 1024;

// The held lines as a fatal-signal handler of the thread finds them: set
// only once the bytes it points at are whole. Plain data in the static TLS
// block, so the handler reads it without a call or an allocation. `pid` is
// the process that held them: a child of a fork crashing before it execs
// leaves its parent's lines to the parent.
struct HeldView {
  const char* data;
  size_t size;
  const char* path;
  pid_t pid;
};
__attribute__((tls_model("initial-exec"))) thread_local HeldView t_held = {nullptr, 0, nullptr, 0};

// What each thread keeps for its debug lines, in one thread-local block
// (one look-up of the thread's storage per line).
struct ThreadLines {
  std::string line;  // the line being built; grown once to the longest
  bool line_busy = false;
  uint32_t pid = 0;  // the process the ids were made in (a fork changes it)
  std::string ids;   // " <pid> <thread id> "
  int path_id = -1;  // the log of `path`, and what it was derived from
  uint64_t dir_version = 0;
  uint64_t names = 0;
  std::string path;
  // The lines of the open batch scopes, all for `held_path`; reserved to
  // kHeldBytes once, so they never move while a signal handler may read them.
  int batch_depth = 0;
  bool flushing = false;
  uint32_t held_pid = 0;  // a child of a fork leaves its parent's lines alone
  std::string held;
  std::string held_path;
  ~ThreadLines();
};

// Set when the thread's ThreadLines is destroyed: a line written after that
// (by a later thread-local's or a static's destructor) is built without it.
// Trivially destructible, so it outlives the thread's objects.
thread_local bool t_lines_gone = false;

void ToStderr(const std::string& line);

// Writes the thread's held lines to their file.
void FlushHeld(ThreadLines& kept) {
  if (kept.held.empty() || kept.flushing) return;
  // A crash from here on loses the lines rather than writing them twice.
  t_held.size = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  kept.flushing = true;
  try {
    if (kept.held_pid == GetCurrentProcessId() &&
        !AppendToFile(kept.held_path, kept.held, kDebugLogMode, DebugLogRotation)) {
      ToStderr(kept.held);
    }
  } catch (...) {
  }
  kept.held.clear();
  kept.flushing = false;
}

// Holds `line` for `path` until the outermost batch scope ends; false when
// it is to be written at once instead.
bool Hold(ThreadLines& kept, const std::string& path, const std::string& line) {
  if (kept.flushing) return false;  // a line made while the held ones are written
  if (!kept.held.empty() && (kept.held_path != path || kept.held_pid != GetCurrentProcessId() ||
                             kept.held.size() + line.size() > kHeldBytes)) {
    FlushHeld(kept);
  }
  if (line.size() > kHeldBytes) return false;
  if (kept.held.empty()) {
    t_held.data = nullptr;
    t_held.path = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (kept.held.capacity() < kHeldBytes) kept.held.reserve(kHeldBytes);
    kept.held_path = path;
    kept.held_pid = GetCurrentProcessId();
    t_held.data = kept.held.data();
    t_held.path = kept.held_path.c_str();
    t_held.pid = getpid();
  }
  kept.held.append(line);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_held.size = kept.held.size();
  return true;
}

ThreadLines::~ThreadLines() {
  // A thread that ends inside a batch scope leaves its lines.
  FlushHeld(*this);
  t_held = HeldView{nullptr, 0, nullptr, 0};
  t_lines_gone = true;
}

// The thread's block, or null once it is destroyed.
ThreadLines* Lines() {
  if (t_lines_gone) return nullptr;
  thread_local ThreadLines lines;
  return &lines;
}

// A thread's line buffer grown past this by a long line is given back after
// it, so one long line does not hold its size for the thread's life.
constexpr size_t kKeptLineCapacity = 8192;

// The file of the log `id`, as EvDebug::getLogFilePath() answers, kept by
// each thread for its last log while the log directory and the names stay
// as they were: a line costs no lock, no allocation and no look at a file
// for its path.
const std::string& LogFilePathOf(ThreadLines& kept, int id) {
  const uint64_t names = g_name_changes.load(std::memory_order_acquire);
  const uint64_t version = LogDirectoryVersion();
  if (kept.path_id == id && kept.dir_version == version && kept.names == names) return kept.path;
  const std::string dir = LogDirectory();
  kept.path = dir.empty() ? "" : dir + "/" + LogName(id) + ".dbg";
  kept.path_id = id;
  kept.dir_version = version;
  kept.names = names;
  return kept.path;
}

bool KnownLogId(int id) {
  std::lock_guard<std::mutex> lock(RegistryMu());
  return id >= 0 && static_cast<size_t>(id) < Names().size();
}

void AppendNumber(uint64_t n, std::string* out) {
  char digits[24];
  char* p = digits + sizeof(digits);
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out->append(p, static_cast<size_t>(digits + sizeof(digits) - p));
}

// Appends " <pid> <thread id> ", made once per thread (and again in a
// child after a fork, whose process id differs); each time without `kept`.
void AppendIds(ThreadLines* kept, std::string* out) {
  const uint32_t pid = GetCurrentProcessId();
  if (kept == nullptr) {
    *out += ' ' + std::to_string(pid) + ' ' + std::to_string(GetCurrentThreadId()) + ' ';
    return;
  }
  if (kept->ids.empty() || kept->pid != pid) {
    kept->pid = pid;
    kept->ids = ' ' + std::to_string(pid) + ' ' + std::to_string(GetCurrentThreadId()) + ' ';
  }
  out->append(kept->ids);
}

struct sigaction g_crash_former[NSIG];

// Writes the crashing thread's held lines with write(2) only, then lets the
// former action (the default: a core) take the signal again. A real fault
// (si_code > 0) comes again on return, at the faulting instruction, so the
// core shows it as it was; only a sent signal (kill, raise, abort) is raised
// again. A stack overflow's SIGSEGV finds no stack for this handler (none is
// set with SA_ONSTACK): the process ends at once and the held lines are lost.
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  WriteHeldDebugLinesInSignal();
  sigaction(sig, &g_crash_former[sig], nullptr);
  errno = saved;
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

}  // namespace

void WriteHeldDebugLinesInSignal() {
  const HeldView view = t_held;
  if (view.data == nullptr || view.size == 0 || view.path == nullptr) return;
  if (view.pid != getpid()) return;  // a forked child's copy of its parent's lines
  t_held.size = 0;
  // Never waits on a FIFO or a device put in the log's place.
  const int fd = OpenMakingWithMode(
      view.path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kDebugLogMode);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  size_t done = 0;
  while (done < view.size) {
    const ssize_t n = write(fd, view.data + done, view.size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

bool InstallCrashDebugFlush() {
  static const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  struct sigaction sa = {};
  sa.sa_sigaction = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  // Once only: the second delivery goes to the former action.
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
  for (int sig : kSignals) {
    if (sigaction(sig, &sa, &g_crash_former[sig]) != 0) return false;
  }
  return true;
}

DebugLineBatch::DebugLineBatch() {
  ThreadLines* kept = Lines();
  if (kept != nullptr) ++kept->batch_depth;
}

DebugLineBatch::~DebugLineBatch() {
  ThreadLines* kept = Lines();
  if (kept == nullptr || kept->batch_depth == 0) return;
  if (--kept->batch_depth == 0) FlushHeld(*kept);
}

void FlushDebugLines() {
  ThreadLines* kept = Lines();
  if (kept != nullptr) FlushHeld(*kept);
}

namespace {

void ToStderr(const std::string& line) {
  if (fwrite(line.data(), 1, line.size(), stderr) != line.size()) {
    // Nowhere left to report a lost debug line.
  }
}

}  // namespace

bool SetDefaultDebugLogName(const std::string& name) {
  if (!ValidLogName(name)) return false;
  FlushDebugLines();
  std::lock_guard<std::mutex> lock(RegistryMu());
  try {
    Names()[0] = name;
  } catch (...) {
    return false;
  }
  g_name_changes.fetch_add(1, std::memory_order_acq_rel);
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
    FlushDebugLines();  // lines held for the old file go there first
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
    // Built in the thread's own buffer: no allocation once it has grown
    // to the longest line. A line written while another is being written
    // on the same thread, or once the thread's block is destroyed, takes
    // its own.
    ThreadLines* kept = Lines();
    bool no_flag = false;
    bool* busy_flag = kept != nullptr ? &kept->line_busy : &no_flag;
    std::string own;
    struct Busy {
      bool* flag;
      bool was;
      ~Busy() { *flag = was; }
    } busy{busy_flag, kept == nullptr || *busy_flag};
    std::string& line = busy.was ? own : kept->line;
    *busy_flag = true;
    line.clear();
    AppendLocalTimeMillis(&line);
    AppendIds(kept, &line);
    if (has_tag) {
      AppendOneLine(tag, &line);
    } else {
      line += '-';
    }
    line += ' ';
    line += level;
    if (job_id_ > 0) {
      line += " job=";
      AppendNumber(static_cast<uint64_t>(job_id_), &line);
    }
    line += ' ';
    AppendOneLine(text, &line);
    line += '\n';
    // A nested line leaves the kept path alone: the outer line is using it.
    std::string nested_path;
    if (busy.was) nested_path = getLogFilePath();
    const std::string& path = busy.was ? nested_path : LogFilePathOf(*kept, log_id_);
    if (path.empty()) {
      ToStderr(line);
    } else if (busy.was || kept->batch_depth == 0 || !Hold(*kept, path, line)) {
      // A line made while another is built goes after the thread's held ones.
      if (busy.was && kept != nullptr) FlushHeld(*kept);
      if (!AppendToFile(path, line, kDebugLogMode, DebugLogRotation)) ToStderr(line);
    }
    if (!busy.was && line.capacity() > kKeptLineCapacity) std::string().swap(line);
  } catch (...) {
    // A debug line that cannot be built is lost.
  }
}
