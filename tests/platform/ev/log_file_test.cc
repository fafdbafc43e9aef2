// Log files kept open and bounded: a debug log rotated by the sizes of the
// settings, every line kept whole, in order, across the files.
#include "platform/ev/log_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/cache_clock.h"
#include "platform/ev/ev.h"
#include "support/temp_home.h"

namespace {

using kztest::ReadFile;
using kztest::TempHome;

constexpr int kMaxBytes = 4096;
constexpr int kKeep = 3;

const char kSettings[] =
    "[EventManager]\n"
    "nDBGLOGMAXBYTES = 4096\n"
    "nDBGLOGFILES = 3\n";

// The debug log "<dir>/<name>.dbg" and its rotated files, oldest first.
std::vector<std::string> LogFiles(const std::string& base, int keep = kKeep) {
  std::vector<std::string> files;
  for (int i = keep + 1; i >= 1; --i) {
    const std::string rotated = base + "." + std::to_string(i);
    if (access(rotated.c_str(), F_OK) == 0) files.push_back(rotated);
  }
  files.push_back(base);
  return files;
}

// A numbered line of the test, made long enough that a file holds ~25.
std::string Text(int n) {
  char head[32];
  std::snprintf(head, sizeof(head), "line %05d ", n);
  return head + std::string(100, 'x');
}

TEST(DebugLogRotation, RotatesAtItsSizeKeepingEveryLineWhole) {
  const std::regex whole(
      R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \d+ \d+ t 1 line (\d{5}) x{100}$)");
  const struct {
    const char* name;
    int lines;
    bool oldest_dropped;  // more lines than the kept files hold
  } cases[] = {
      {"fits the kept files", 80, false},
      {"beyond the kept files", 400, true},
  };
  for (const auto& c : cases) {
    TempHome home("inst", kSettings);
    EvDebug d;
    EvDebugFileInstance instance;
    ASSERT_TRUE(d.initialize(instance, EvDebug::getLogId("Rotated"), 0, true, ""));
    for (int i = 0; i < c.lines; ++i) d.Debug("t", Text(i).c_str());

    const std::vector<std::string> files = LogFiles(home.path("log/Rotated.dbg"));
    EXPECT_EQ(access(home.path("log/Rotated.dbg." + std::to_string(kKeep + 1)).c_str(), F_OK), -1)
        << c.name;
    ASSERT_GE(files.size(), 3u) << c.name;
    if (c.oldest_dropped) {
      EXPECT_EQ(files.size(), static_cast<size_t>(kKeep + 1)) << c.name;
    }
    int next = -1;
    for (size_t f = 0; f < files.size(); ++f) {
      const std::string text = ReadFile(files[f]);
      ASSERT_FALSE(text.empty()) << c.name << " " << files[f];
      EXPECT_LE(text.size(), static_cast<size_t>(kMaxBytes)) << c.name << " " << files[f];
      EXPECT_EQ(text.back(), '\n') << c.name << " " << files[f];
      std::istringstream lines(text);
      std::string first_line;
      for (std::string line; std::getline(lines, line);) {
        if (first_line.empty()) first_line = line;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << c.name << " " << files[f] << ": " << line;
        const int n = std::stoi(m[1]);
        if (next >= 0) {
          EXPECT_EQ(n, next) << c.name << " " << files[f];
        } else {
          EXPECT_EQ(n == 0, !c.oldest_dropped) << c.name;
        }
        next = n + 1;
      }
      // A file was moved away only when the next line would not fit.
      if (f > 0) {
        const size_t before = ReadFile(files[f - 1]).size();
        EXPECT_GT(before + first_line.size() + 1, static_cast<size_t>(kMaxBytes)) << c.name;
      }
    }
    EXPECT_EQ(next, c.lines) << c.name;
  }
}

// The limits the rotation tests run over: the smallest the settings allow,
// and one whose sixty-fourth (the bytes a process appends between looks at
// the file's size) holds several lines, so that lines go by the shared path
// that reserves their bytes, and by the look, across rotations.
const struct {
  uint64_t max_bytes;
  int thread_lines;   // per thread, 8 threads
  int process_lines;  // per process, 4 processes
} kLimits[] = {{4096, 100, 300}, {65536, 300, 800}};

// What a process appends between looks at the file's size at `max_bytes`:
// a sixty-fourth of it, and no less than 1 KiB.
uint64_t LookBudget(uint64_t max_bytes) { return std::max<uint64_t>(max_bytes / 64, 1024); }

// Threads of one process share the open file and its rotation: no line is
// lost into a file being renamed away, none is cut, and together they never
// take a file past its size.
TEST(DebugLogRotation, ThreadsWritingAcrossRotationsLoseNoLine) {
  for (const auto& limit : kLimits) {
    TempHome home("inst", "[EventManager]\nnDBGLOGMAXBYTES = " + std::to_string(limit.max_bytes) +
                              "\nnDBGLOGFILES = 99\n");
    constexpr int kThreads = 8;
    const int lines_each = limit.thread_lines;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, lines_each] {
        EvDebug d;
        for (int i = 0; i < lines_each; ++i)
          d.Debug("t", ("w" + std::to_string(t) + " " + Text(i)).c_str());
      });
    }
    for (auto& t : threads) t.join();
    EvDebug d;
    const std::string base = d.getLogFilePath();
    const std::regex whole(R"(^\S+ \S+ \d+ \d+ t 1 w(\d) line (\d{5}) x{100}$)");
    std::vector<int> next(kThreads, 0);
    const std::vector<std::string> paths = LogFiles(base, 98);
    const int files = static_cast<int>(paths.size());
    for (const std::string& path : paths) {
      const std::string text = ReadFile(path);
      EXPECT_LE(text.size(), limit.max_bytes) << path;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << path << ": " << line;
        const int writer = std::stoi(m[1]);
        // Each writer's lines come in its own order, none missing.
        EXPECT_EQ(std::stoi(m[2]), next[writer]) << path;
        next[writer] = std::stoi(m[2]) + 1;
      }
    }
    EXPECT_GE(files, 4) << limit.max_bytes;
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], lines_each) << t;
  }
}

uint64_t g_small_files_max = kMaxBytes;

kzplatform::LogRotation SmallFiles() {
  kzplatform::LogRotation r;
  r.max_bytes = g_small_files_max;
  r.keep = 99;
  return r;
}

// Processes appending to one rotated file: each follows the others'
// rotations before its next line, so no line is lost or cut, and each takes
// a file past its size by no more than it appends between looks at it.
TEST(DebugLogRotation, ProcessesWritingAcrossRotationsLoseNoLine) {
  for (const auto& limit : kLimits) {
    TempHome home;
    g_small_files_max = limit.max_bytes;
    const std::string base = home.path("log/shared.log");
    constexpr int kProcs = 4;
    const int lines_each = limit.process_lines;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcs; ++p) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        bool ok = true;
        for (int i = 0; i < lines_each; ++i) {
          const std::string line = "p" + std::to_string(p) + " " + Text(i) + "\n";
          ok = kzplatform::AppendToFile(base, line, 0600, &SmallFiles) && ok;
        }
        _exit(ok ? 0 : 1);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::regex whole(R"(^p(\d) line (\d{5}) x{100}$)");
    std::vector<std::vector<bool>> seen(kProcs, std::vector<bool>(lines_each, false));
    const std::vector<std::string> paths = LogFiles(base, 98);
    const int files = static_cast<int>(paths.size());
    for (const std::string& path : paths) {
      const std::string text = ReadFile(path);
      EXPECT_LE(text.size(), limit.max_bytes + kProcs * LookBudget(limit.max_bytes)) << path;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << path << ": " << line;
        seen[std::stoi(m[1])][std::stoi(m[2])] = true;
      }
    }
    EXPECT_GE(files, 4) << limit.max_bytes;
    for (int p = 0; p < kProcs; ++p) {
      for (int i = 0; i < lines_each; ++i) EXPECT_TRUE(seen[p][i]) << "p" << p << " line " << i;
    }
  }
  g_small_files_max = kMaxBytes;
}

// A log removed while the process keeps it open (a clean-up by hand) is
// made again once the second in which the path is trusted is out: the lines
// meanwhile go to the removed file (the process looks at no file per line),
// the next ones to the new file.
TEST(LogFiles, ARemovedFileIsMadeAgain) {
  TempHome home;
  kzplatform::TestCacheClock clock;
  const std::string path = home.path("log/removed.log");
  ASSERT_TRUE(kzplatform::AppendToFile(path, "one\n", 0600));
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_TRUE(kzplatform::AppendToFile(path, "into the removed file\n", 0600));
  clock.Advance(std::chrono::milliseconds(999));
  ASSERT_TRUE(kzplatform::AppendToFile(path, "still into it\n", 0600));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  clock.Advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(kzplatform::AppendToFile(path, "two\n", 0600));
  ASSERT_TRUE(kzplatform::AppendToFile(path, "last\n", 0600));
  EXPECT_EQ(ReadFile(path), "two\nlast\n");
}

// A log rotated by another process (renamed away, a new file made in its
// place) is followed once the second in which the path is trusted is out:
// the lines meanwhile go on into the renamed file, the next ones into the
// new one, and none is lost.
TEST(LogFiles, ARotationByAnotherProcessIsFollowed) {
  TempHome home;
  kzplatform::TestCacheClock clock;
  const std::string path = home.path("log/rotated.log");
  ASSERT_TRUE(kzplatform::AppendToFile(path, "before\n", 0600));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool moved = rename(path.c_str(), (path + ".1").c_str()) == 0;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    _exit(moved && fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(kzplatform::AppendToFile(path, "just after\n", 0600));
  clock.Advance(std::chrono::milliseconds(999));
  ASSERT_TRUE(kzplatform::AppendToFile(path, "999 ms after\n", 0600));
  EXPECT_EQ(ReadFile(path), "");
  clock.Advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(kzplatform::AppendToFile(path, "a second after\n", 0600));
  EXPECT_EQ(ReadFile(path + ".1"), "before\njust after\n999 ms after\n");
  EXPECT_EQ(ReadFile(path), "a second after\n");
}

// Control characters are escaped byte by byte, the C1 ones too, whether
// written in UTF-8 or as bytes of no character; other text stays as it is.
TEST(LogFiles, ControlCharactersAreEscapedAndTextKept) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain %s text", "plain %s text"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0\x1b[31m\x7f", 10), "nul\\x00\\x1b[31m\\x7f"},
      // C1 in UTF-8: U+0080, U+009B (CSI), U+009F; U+00A0 and after are text.
      {"\xc2\x80\xc2\x9b[2J\xc2\x9f", "\\xc2\\x80\\xc2\\x9b[2J\\xc2\\x9f"},
      {"\xc2\xa0" "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc2\xa0" "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // Continuation bytes 0x80..0x9F inside a character are no controls.
      {"\xe2\x80\x94 \xe2\x9c\x93", "\xe2\x80\x94 \xe2\x9c\x93"},
      // A raw CSI, a character cut short, an overlong form: bytes 0x80..0x9F
      // of no character are escaped, other bytes kept.
      {"x\x9b[2Jy", "x\\x9b[2Jy"},
      {"\xe2\x82", "\xe2\\x82"},
      {"\xc0\x80\xe0\x80\x80", "\xc0\\x80\xe0\\x80\\x80"},
      {"\xed\xa0\x80", "\xed\xa0\\x80"},  // a surrogate
      {"\xff\xfe", "\xff\xfe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kzplatform::ControlsEscaped(c.in), c.out) << c.out;
  }
}


// ---- Files kept open while other threads retire them.

// The descriptors of this process open on files under `dir`, by the file
// each names.
std::vector<std::string> OpenFilesUnder(const std::string& dir) {
  std::vector<std::string> open;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return open;
  for (struct dirent* e; (e = readdir(fds)) != nullptr;) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    const std::string file(target, static_cast<size_t>(n));
    if (file.rfind(dir + "/", 0) == 0) open.push_back(file);
  }
  closedir(fds);
  return open;
}

// Threads that each write a line, wait, and write more when let go.
class IdleWriters {
 public:
  template <typename First, typename Rest>
  IdleWriters(int n, First first, Rest rest) {
    for (int t = 0; t < n; ++t) {
      threads_.emplace_back([this, t, first, rest] {
        first(t);
        {
          std::unique_lock<std::mutex> lock(mu_);
          ++idle_;
          cv_.notify_all();
          cv_.wait(lock, [this] { return go_; });
        }
        rest(t);
      });
    }
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this, n] { return idle_ == n; });
  }
  // Lets them go and waits for their end.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      go_ = true;
      cv_.notify_all();
    }
    for (auto& t : threads_) t.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int idle_ = 0;
  bool go_ = false;
  std::vector<std::thread> threads_;
};

// More logs than the process keeps open (64), each kept by an idle thread:
// a file whose entry was dropped, or closed by CloseLogFiles, holds no
// descriptor, and no path is open twice. Then the threads write on while
// another closes all the files again and again: no line is lost, cut or
// out of order, across rotations.
TEST(LogThreads, RetiredFilesAreClosedAndNoLineIsLost) {
  TempHome home;
  const std::string dir = home.path("log");
  constexpr int kThreads = 72;
  constexpr int kLines = 60;
  g_small_files_max = kMaxBytes;
  auto path_of = [&dir](int t) { return dir + "/t" + std::to_string(t) + ".log"; };
  auto line_of = [](int t, int i) { return "t" + std::to_string(t) + " " + Text(i) + "\n"; };
  std::atomic<int> failed{0};
  std::atomic<bool> writing{true};
  IdleWriters writers(
      kThreads,
      [&](int t) {
        if (!kzplatform::AppendToFile(path_of(t), line_of(t, 0), 0600, &SmallFiles)) ++failed;
      },
      [&](int t) {
        for (int i = 1; i < kLines; ++i) {
          if (!kzplatform::AppendToFile(path_of(t), line_of(t, i), 0600, &SmallFiles)) ++failed;
        }
      });
  std::vector<std::string> open = OpenFilesUnder(dir);
  EXPECT_LE(open.size(), 64u);
  std::sort(open.begin(), open.end());
  EXPECT_EQ(std::adjacent_find(open.begin(), open.end()), open.end()) << "a file open twice";
  kzplatform::CloseLogFiles();
  EXPECT_EQ(OpenFilesUnder(dir).size(), 0u);

  std::thread closer([&writing] {
    while (writing) {
      kzplatform::CloseLogFiles();
      std::this_thread::yield();
    }
  });
  writers.Finish();
  writing = false;
  closer.join();
  EXPECT_EQ(failed, 0);
  EXPECT_LE(OpenFilesUnder(dir).size(), 64u);

  const std::regex whole(R"(^t(\d+) line (\d{5}) x{100}$)");
  for (int t = 0; t < kThreads; ++t) {
    int next = 0;
    for (int i = 99; i >= 0; --i) {
      const std::string path = i == 0 ? path_of(t) : path_of(t) + "." + std::to_string(i);
      if (access(path.c_str(), F_OK) != 0) continue;
      const std::string text = ReadFile(path);
      EXPECT_LE(text.size(), static_cast<size_t>(kMaxBytes)) << path;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << path << ": " << line;
        EXPECT_EQ(std::stoi(m[1]), t) << path;
        EXPECT_EQ(std::stoi(m[2]), next) << path;
        next = std::stoi(m[2]) + 1;
      }
    }
    EXPECT_EQ(next, kLines) << path_of(t);
  }
}

// Writes a debug line when the thread ends, after the thread's own objects
// of the debug log are gone (made before them, so destroyed after them).
struct LineAtThreadEnd {
  ~LineAtThreadEnd() {
    EvDebug d;
    d.Debug("t", "written by a destructor after the thread's log objects");
  }
};

// A line written when the thread's log objects are gone is still written,
// whole, without them (the sanitized build sees any use of them).
TEST(LogThreads, ALineAfterTheThreadsLogObjectsIsWritten) {
  TempHome home("inst");
  std::thread([] {
    thread_local LineAtThreadEnd at_end;
    (void)&at_end;
    EvDebug d;
    d.Debug("t", "a line long enough to need the heap for the thread's buffer");
  }).join();
  EvDebug d;
  const std::string text = ReadFile(d.getLogFilePath());
  EXPECT_NE(text.find(" t 1 a line long enough to need the heap for the thread's buffer\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" t 1 written by a destructor after the thread's log objects\n"),
            std::string::npos)
      << text;
}

}  // namespace
