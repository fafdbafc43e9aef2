// A unit of work's debug lines held and written together: the files end up
// as they would line by line, and a crash or a thread's end loses none.
#include "platform/ev/ev_debug.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/portability.h"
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
        for (int i = 0; i < c.lines; ++i) logs[i % c.logs].writer.Debug("Batch::Tag", Text(i).c_str());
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
// the signal still ends it.
TEST(DebugLineBatch, ACrashLeavesTheHeldLines) {
  for (int sig : {SIGSEGV, SIGABRT}) {
    TempHome home("inst");
    Log log("crash");
    const std::string path = log.writer.getLogFilePath();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (!kzplatform::InstallCrashDebugFlush()) _exit(3);
      DebugLineBatch batch;
      for (int i = 0; i < 3; ++i) log.writer.Debug("Crash", Text(i).c_str());
      if (ReadFile(path) != "") _exit(4);
      if (sig == SIGABRT) abort();
      raise(sig);
      _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Ended by the signal (or by a sanitizer's report of it), never normally.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 1))
        << sig << " status " << status;
    const std::vector<std::string> files = Unstamped(path);
    std::string want;
    for (int i = 0; i < 3; ++i) want += std::to_string(pid) + " " + std::to_string(GetCurrentThreadId()) + " Crash 1 " + Text(i) + "\n";
    EXPECT_EQ(files.back(), want) << sig;
  }
}

// A thread that ends with a scope still open (never ended) leaves its lines.
TEST(DebugLineBatch, AThreadEndingInsideAScopeLeavesItsLines) {
  TempHome home("inst");
  Log log("ending");
  pthread_t thread;
  ASSERT_EQ(pthread_create(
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
