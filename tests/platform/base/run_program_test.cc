// Running an installation program without a shell and reading its output.
#include "platform/base/run_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/pi/home.h"
#include "support/temp_home.h"

namespace {

// Writes an executable shell script `body` at `path`.
void WriteScript(const std::string& path, const std::string& body) {
  ASSERT_TRUE(kztest::WriteFile(path, "#!/bin/sh\n" + body));
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

TEST(RunProgram, ReadsTheWholeOutputAndTheExitStatus) {
  kztest::TempHome home;
  const std::string big(100000, 'x');
  const struct {
    const char* name;
    std::string body;
    std::string output;
    int status;
  } cases[] = {
      {"lines", "echo OK; echo 192.0.2.1\nexit 3\n", "OK\n192.0.2.1\n", 3},
      {"more than a pipe holds", "printf '%s' " + big + "\n", big, 0},
      {"nothing", "exit 0\n", "", 0},
      {"standard input is empty", "cat\n", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteScript(home.path("bin/prog"), c.body);
    std::string output = "stale";
    int status = -5;
    ASSERT_TRUE(kzplatform::RunProgramOutput(home.path("bin/prog"), 1 << 20, &output, &status));
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(status, c.status);
  }
}

// The path is a file name, never shell text.
TEST(RunProgram, APathWithBlanksAndShellCharactersIsOnlyAPath) {
  kztest::TempHome home;
  const std::string dir = home.path("a b;$(touch x)'c");
  ASSERT_TRUE(kzplatform::MakeDirs(dir)) << dir;
  WriteScript(dir + "/prog", "echo ran\n");
  std::string output;
  ASSERT_TRUE(kzplatform::RunProgramOutput(dir + "/prog", 100, &output));
  EXPECT_EQ(output, "ran\n");
}

TEST(RunProgram, AMissingOrNotExecutableProgramDoesNotRun) {
  kztest::TempHome home;
  std::string output = "stale";
  EXPECT_FALSE(kzplatform::RunProgramOutput(home.path("bin/none"), 100, &output));
  EXPECT_EQ(output, "");
  ASSERT_TRUE(kztest::WriteFile(home.path("bin/plain"), "#!/bin/sh\necho no\n"));
  EXPECT_FALSE(kzplatform::RunProgramOutput(home.path("bin/plain"), 100, &output));
}

// A program that prints without end is cut off at the bound and waited for.
TEST(RunProgram, OutputPastTheBoundEndsTheProgram) {
  kztest::TempHome home;
  WriteScript(home.path("bin/yes"), "while :; do echo 192.0.2.1; done\n");
  std::string output;
  ASSERT_TRUE(kzplatform::RunProgramOutput(home.path("bin/yes"), 4096, &output));
  EXPECT_EQ(output.size(), 4096u);
  EXPECT_EQ(output.compare(0, 10, "192.0.2.1\n"), 0);
}

}  // namespace
