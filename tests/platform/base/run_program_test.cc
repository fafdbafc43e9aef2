// Running an installation program without a shell and reading its output.
#include "platform/base/run_program.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/pi/home.h"
#include "support/temp_home.h"

namespace {

// A bound no test's program comes near; the programs here end by themselves.
constexpr int kNoDeadline = 10 * 60 * 1000;

// Writes an executable shell script `body` at `path`.
void WriteScript(const std::string& path, const std::string& body,
                 const std::string& firstLine = "#!/bin/sh\n") {
  ASSERT_TRUE(kztest::WriteFile(path, firstLine + body));
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// The number a script wrote into `path`.
pid_t PidIn(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = -1;
  in >> pid;
  return pid;
}

// True when `pid` runs no more: gone, or a zombie awaiting its reaper.
bool EndedNow(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && line.compare(close, 3, ") Z") == 0;
}

// True once `pid` has ended: a killed process dies a moment after the kill
// returns, so this waits for it (a bound, not a measure: 10 seconds).
bool Ended(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    if (EndedNow(pid)) return true;
    ::usleep(10 * 1000);
  }
  return false;
}

TEST(RunProgram, ReadsTheWholeOutputAndTheExitStatus) {
  kztest::TempHome home;
  const std::string big(100000, 'x');
  const struct {
    const char* name;
    std::string firstLine;
    std::string body;
    std::string output;
    int status;
  } cases[] = {
      {"lines", "#!/bin/sh\n", "echo OK; echo 192.0.2.1\nexit 3\n", "OK\n192.0.2.1\n", 3},
      {"more than a pipe holds", "#!/bin/sh\n", "printf '%s' " + big + "\n", big, 0},
      {"nothing", "#!/bin/sh\n", "exit 0\n", "", 0},
      {"standard input is empty", "#!/bin/sh\n", "cat\n", "", 0},
      // Run by /bin/sh as a script file.
      {"no #! line", "", "echo OK 192.0.2.2\n", "OK 192.0.2.2\n", 0},
      {"a comment first", "# lists addresses\n", "echo OK\nexit 4\n", "OK\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteScript(home.path("bin/prog"), c.body, c.firstLine);
    std::string output = "stale";
    kzplatform::ProgramRun run;
    ASSERT_TRUE(kzplatform::RunProgramOutput(home.path("bin/prog"), 1 << 20, kNoDeadline, &output,
                                             &run));
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_FALSE(run.cut);
    EXPECT_FALSE(run.timedOut);
  }
}

// The path is a file name, never shell text.
TEST(RunProgram, APathWithBlanksAndShellCharactersIsOnlyAPath) {
  kztest::TempHome home;
  const std::string dir = home.path("a b;$(touch x)'c");
  ASSERT_TRUE(kzplatform::MakeDirs(dir)) << dir;
  WriteScript(dir + "/prog", "echo ran\n");
  std::string output;
  ASSERT_TRUE(kzplatform::RunProgramOutput(dir + "/prog", 100, kNoDeadline, &output));
  EXPECT_EQ(output, "ran\n");
}

TEST(RunProgram, AMissingOrNotExecutableProgramDoesNotRun) {
  kztest::TempHome home;
  std::string output = "stale";
  kzplatform::ProgramRun run;
  EXPECT_FALSE(kzplatform::RunProgramOutput(home.path("bin/none"), 100, kNoDeadline, &output, &run));
  EXPECT_EQ(output, "");
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.startError, ENOENT);
  ASSERT_TRUE(kztest::WriteFile(home.path("bin/plain"), "#!/bin/sh\necho no\n"));
  EXPECT_FALSE(
      kzplatform::RunProgramOutput(home.path("bin/plain"), 100, kNoDeadline, &output, &run));
  EXPECT_EQ(run.startError, EACCES);
}

// A program that prints without end is cut off at the bound and waited
// for, even when the caller ignores SIGPIPE (as kzsimd does): the program
// must not inherit that and print into the closed pipe forever.
TEST(RunProgram, OutputPastTheBoundEndsTheProgram) {
  kztest::TempHome home;
  WriteScript(home.path("bin/yes"), "while :; do echo 192.0.2.1; done\n");
  struct sigaction ignore = {};
  struct sigaction before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  std::string output;
  kzplatform::ProgramRun run;
  const bool started =
      kzplatform::RunProgramOutput(home.path("bin/yes"), 4096, kNoDeadline, &output, &run);
  ::sigaction(SIGPIPE, &before, nullptr);
  ASSERT_TRUE(started);
  EXPECT_TRUE(run.cut);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(output.size(), 4096u);
  EXPECT_EQ(output.compare(0, 10, "192.0.2.1\n"), 0);
}

// A program that does not end by the deadline, or leaves a child holding
// its output, is killed with its whole group and reaped; what it printed
// is dropped.
TEST(RunProgram, APastDeadlineKillsTheProgramAndItsChildren) {
  kztest::TempHome home;
  const std::string pids = "echo $$ > '" + home.path("main.pid") + "'\n";
  const std::string child = "echo $! > '" + home.path("child.pid") + "'\n";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"a background child holds the output", pids + "echo OK 192.0.2.3\nsleep 1000 &\n" + child},
      {"the output closed, the program still running",
       pids + "echo OK 192.0.2.3\nexec >&-\nsleep 1000 &\n" + child + "wait\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteScript(home.path("bin/hang"), c.body);
    std::string output = "stale";
    kzplatform::ProgramRun run;
    ASSERT_TRUE(kzplatform::RunProgramOutput(home.path("bin/hang"), 4096, 1000, &output, &run));
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitStatus, -1);
    EXPECT_EQ(output, "");
    const pid_t script = PidIn(home.path("main.pid"));
    const pid_t sleeper = PidIn(home.path("child.pid"));
    ASSERT_GT(script, 0);
    // Reaped already: no child of ours is left to wait for.
    EXPECT_EQ(::waitpid(script, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // On a machine slow enough that the deadline came before the script
    // started its child there is no child to have ended.
    if (sleeper > 0) {
      EXPECT_TRUE(Ended(sleeper));
    }
  }
}

}  // namespace
