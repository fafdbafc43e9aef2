// A unit of work's debug lines held and written together: the files end up
// as they would line by line, and a crash or a thread's end loses none.
#include "platform/ev/ev_debug.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/portability.h"
#include "platform/net/net_socket.h"
#include "support/temp_home.h"

namespace {

using kzplatform::DebugLineBatch;
using kztest::ReadFile;
using kztest::TempHome;

// The smallest rotation limit the settings allow.
const char kSmallLogs[] =
    "[EventManager]\n"
    "nDBGLOGMAXBYTES = 4096\n"
    "nDBGLOGFILES = 20\n";

// A debug log of its own, bound to a writer.
struct Log {
  explicit Log(const std::string& name) {
    EvDebugFileInstance instance;
    writer.initialize(instance, EvDebug::getLogId(name.c_str()), 0, true, "");
  }
  EvDebug writer;
};

// The log's files, oldest first.
std::vector<std::string> FilesOf(const std::string& path) {
  std::vector<std::string> files;
  for (int i = 20; i >= 1; --i) {
    const std::string rotated = path + "." + std::to_string(i);
    if (access(rotated.c_str(), F_OK) == 0) files.push_back(rotated);
  }
  files.push_back(path);
  return files;
}

// Each file's text with every line's time stamp cut off (the rest of a line
// is the same in any run); checks each stamp's form on the way.
std::vector<std::string> Unstamped(const std::string& path) {
  static const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} )");
  std::vector<std::string> out;
  for (const std::string& file : FilesOf(path)) {
    const std::string text = ReadFile(file);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << file;
    std::string cut;
    for (size_t pos = 0; pos < text.size();) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size() - 1;
      const std::string line = text.substr(pos, nl + 1 - pos);
      EXPECT_TRUE(std::regex_search(line, stamp)) << file << ": " << line;
      cut += line.substr(24);
      pos = nl + 1;
    }
    out.push_back(cut);
  }
  return out;
}

std::string Text(int n) { return "line " + std::to_string(n) + " " + std::string(90, 'x'); }

// The bytes in all of the log's files.
size_t BytesOf(const std::string& path) {
  size_t bytes = 0;
  for (const std::string& file : FilesOf(path)) bytes += ReadFile(file).size();
  return bytes;
}

// Under AddressSanitizer a fatal signal may end in its report (an exit, or
// an abort with abort_on_error) rather than in the signal.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// In a forked child about to crash on purpose: no core file, and the crash
// writer of the held lines in place (exit status 3 if it cannot be).
void ReadyToCrash() {
  const struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (!kzplatform::InstallCrashDebugFlush()) _exit(3);
}

TEST(DebugLineBatch, LinesReachTheFilesAsTheyWouldOneByOne) {
  const struct {
    const char* name;
    int lines;
    int logs;  // lines go to the logs in turn
    bool small_logs;
    bool held_to_the_end;  // all under the bound, one file: none written before the end
  } cases[] = {
      {"under the bound", 40, 1, false, true},
      {"past the bound", 1000, 1, false, false},
      {"two files in turn", 60, 2, false, false},
      {"across rotations at the smallest limit", 300, 1, true, false},
  };
  for (const auto& c : cases) {
    TempHome home("inst", c.small_logs ? kSmallLogs : "");
    std::vector<std::string> paths[2];
    for (const char* run : {"plain", "held"}) {
      std::vector<Log> logs;
      logs.reserve(2);
      for (int l = 0; l < c.logs; ++l) {
        logs.emplace_back(std::string(run) + std::to_string(l));
        paths[run[0] == 'h'].push_back(logs.back().writer.getLogFilePath());
      }
      auto write = [&] {
        for (int i = 0; i < c.lines; ++i)
          logs[i % c.logs].writer.Debug("Batch::Tag", Text(i).c_str());
      };
      if (run[0] == 'p') {
        write();
        continue;
      }
      {
        DebugLineBatch outer;
        {
          DebugLineBatch inner;  // an inner scope's end writes nothing
          write();
        }
        if (c.held_to_the_end) {
          EXPECT_EQ(ReadFile(paths[1][0]), "") << c.name;
        }
        // No more than the bound is ever held.
        size_t plain = 0;
        size_t written = 0;
        for (int l = 0; l < c.logs; ++l) {
          plain += BytesOf(paths[0][l]);
          written += BytesOf(paths[1][l]);
        }
        EXPECT_GE(written + 32 * 1024, plain) << c.name;
      }
    }
    for (int l = 0; l < c.logs; ++l) {
      const std::vector<std::string> plain = Unstamped(paths[0][l]);
      const std::vector<std::string> held = Unstamped(paths[1][l]);
      EXPECT_EQ(held, plain) << c.name << " log " << l;
      EXPECT_FALSE(held.back().empty()) << c.name;
      if (c.small_logs) {
        EXPECT_GT(held.size(), 3u) << c.name;
        for (const std::string& file : FilesOf(paths[1][l])) {
          EXPECT_LE(ReadFile(file).size(), 4096u) << c.name << " " << file;
        }
      }
    }
  }
}

// A process that crashes inside a unit of work still leaves its lines, and
// the signal still ends it: a sent one raised again, a real fault recurring.
TEST(DebugLineBatch, ACrashLeavesTheHeldLines) {
  const struct {
    const char* name;
    int sig;
  } cases[] = {
      {"raised", SIGSEGV},
      {"abort", SIGABRT},
      {"null store", SIGSEGV},
  };
  for (const auto& c : cases) {
    TempHome home("inst");
    Log log("crash");
    const std::string path = log.writer.getLogFilePath();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ReadyToCrash();
      DebugLineBatch batch;
      for (int i = 0; i < 3; ++i) log.writer.Debug("Crash", Text(i).c_str());
      if (ReadFile(path) != "") _exit(4);
      if (c.name[0] == 'a') abort();
      if (c.name[0] == 'r') raise(c.sig);
      volatile int* volatile nowhere = nullptr;
      *nowhere = 1;
      _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const bool by_signal = WIFSIGNALED(status) && WTERMSIG(status) == c.sig;
    const bool by_report =
        kSanitized && (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 1));
    EXPECT_TRUE(by_signal || by_report) << c.name << " status " << status;
    const std::vector<std::string> files = Unstamped(path);
    std::string want;
    for (int i = 0; i < 3; ++i)
      want += std::to_string(pid) + " " + std::to_string(GetCurrentThreadId()) + " Crash 1 " +
              Text(i) + "\n";
    EXPECT_EQ(files.back(), want) << c.name;
  }
}

// A child of a fork that crashes before it execs leaves its copy of the
// parent's held lines alone: the parent writes them, once.
TEST(DebugLineBatch, AForkedChildsCrashLeavesTheParentsLines) {
  TempHome home("inst");
  Log log("forked");
  const std::string path = log.writer.getLogFilePath();
  {
    DebugLineBatch batch;
    log.writer.Debug("Parent", "held before the fork");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ReadyToCrash();
      abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
  }
  const std::string text = ReadFile(path);
  const size_t at = text.find(" Parent 1 held before the fork\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.find(" Parent 1 held before the fork\n", at + 1), std::string::npos) << text;
}

// The crash writer never writes into a FIFO put in the log's place (nor
// waits on one that has no reader).
TEST(DebugLineBatch, TheCrashWriterWritesOnlyToAFile) {
  TempHome home("inst");
  Log log("fifo");
  const std::string path = log.writer.getLogFilePath();
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  {
    DebugLineBatch batch;
    log.writer.Debug("Fifo", "held");
    kzplatform::WriteHeldDebugLinesInSignal();
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0);
  }
  close(reader);
}

// A thread that sends a frame has written the lines it held first: the peer
// with the answer finds them in the log.
TEST(DebugLineBatch, TheHeldLinesAreWrittenBeforeASend) {
  TempHome home("inst");
  Log log("send");
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    DebugLineBatch batch;
    log.writer.Debug("Send", "before the reply");
    EXPECT_EQ(kzplatform::NetWriteAll(fds[0], "x", 1), 0u);
    EXPECT_NE(ReadFile(log.writer.getLogFilePath()).find(" Send 1 before the reply\n"),
              std::string::npos);
  }
  close(fds[0]);
  close(fds[1]);
}

// Threads each in a unit of work write to one log at the smallest rotation
// limit: no file passes it, and each thread's lines are there once, in order.
TEST(DebugLineBatch, ThreadsInScopesShareOneRotatedLog) {
  TempHome home("inst", kSmallLogs);
  Log log("shared");
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      DebugLineBatch batch;
      const std::string tag = "T" + std::to_string(t);
      for (int i = 0; i < kLines; ++i) log.writer.Debug(tag.c_str(), Text(i).c_str());
    });
  }
  for (auto& t : threads) t.join();
  std::string all;
  for (const std::string& file : FilesOf(log.writer.getLogFilePath())) {
    const std::string text = ReadFile(file);
    EXPECT_LE(text.size(), 4096u) << file;
    all += text;
  }
  for (int t = 0; t < kThreads; ++t) {
    const std::string mark = " T" + std::to_string(t) + " 1 ";
    std::string got;
    std::string want;
    for (int i = 0; i < kLines; ++i) want += Text(i) + "\n";
    for (size_t at = all.find(mark); at != std::string::npos; at = all.find(mark, at + 1)) {
      const size_t end = all.find('\n', at);
      got += all.substr(at + mark.size(), end + 1 - at - mark.size());
    }
    EXPECT_EQ(got, want) << t;
  }
}

// A thread that ends with a scope still open (never ended) leaves its lines.
TEST(DebugLineBatch, AThreadEndingInsideAScopeLeavesItsLines) {
  TempHome home("inst");
  Log log("ending");
  pthread_t thread;
  ASSERT_EQ(
      pthread_create(
          &thread, nullptr,
          [](void* arg) -> void* {
            // Made in storage that is never destroyed: the scope outlives the thread.
            alignas(DebugLineBatch) static thread_local unsigned char room[sizeof(DebugLineBatch)];
            new (room) DebugLineBatch();
            const EvDebug& writer = static_cast<Log*>(arg)->writer;
            for (int i = 0; i < 5; ++i) writer.Debug("Ending", Text(i).c_str());
            return nullptr;
          },
          &log),
      0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  const std::string text = ReadFile(log.writer.getLogFilePath());
  size_t at = 0;
  for (int i = 0; i < 5; ++i) {
    at = text.find(" Ending 1 " + Text(i) + "\n", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
}

}  // namespace
