/*
 * Tests the event writer KZCslEvMgr by the files it leaves behind, the path it reports and the
 * descriptors the process holds. Each test works in a TempHome, and those that reach the default
 * path /tmp/KzSimInstall redirect it into that directory. Apart from the fresh-writer case, a
 * writer is first given its file with setEventInfo and then used through logIt or open and close.
 * Once setEvDbgLogFile has named a debug log, lines go there instead, which the last test also
 * checks through an EventRecorder.
 */
#include "KzSim/KzCslEvMgr.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <type_traits>

#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/ev/ev.h"
#include "platform/pi/kzpi.h"
#include "support/temp_home.h"

namespace {

using kzplatform::EventRecorder;
using kztest::ReadFile;
using kztest::SystemPathRedirect;
using kztest::TempHome;

std::string NodeName() {
  md_utsname_s uts;
  return mduname(&uts) == 0 ? uts.nodename : "";
}

// Process id, then thread id, in the order the log line carries them.
std::string Ids() {
  return std::to_string(static_cast<int>(GetCurrentProcessId())) + " " +
         std::to_string(static_cast<int>(GetCurrentThreadId()));
}

// Puts a backslash before each regex metacharacter, so a host name such as "a.b" becomes "a\.b"
// and its dot matches only a dot.
std::string Esc(const std::string& s) {
  return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Checks the shape of the timestamp only, as the moment of writing can't be known.
const char* kTime = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})";

TEST(KzCslEvMgr, FileModeLineLayout) {
  TempHome home("inst");
  KZCslEvMgr w;
  EXPECT_EQ(w.setEventInfo(nullptr, "KzSimInstall.log"), 0);
  EXPECT_EQ(w.getEventFile(), home.path("log/KzSimInstall.log"));
  w.logIt("simCheckIfInstalledOnCS", "Status", "Info", "\n\nagent [%s] 100%", '\n');
  // A last argument of 0 appends nothing, so the next record starts right behind "%s" on the same
  // line; the pattern below has no newline there. The "%s" must come out as it went in, since the
  // text is not a format.
  w.logIt("simCheckIfInstalledOnCS", "Status", "Critical", "Error: %s", 0);
  w.logIt("simCheckIfInstalledOnCS", "Status", "Info", "done", '\n');
  const std::string host = Esc(NodeName());
  const std::string line = std::string(kTime) + " " + Ids() + " simCheckIfInstalledOnCS@" + host;
  EXPECT_TRUE(
      std::regex_match(ReadFile(home.path("log/KzSimInstall.log")),
                       std::regex("^" + line + R"( Status Info agent \[%s\] 100%\n)" + line +
                                  " Status Critical Error: %s" + line + " Status Info done\n$")))
      << ReadFile(home.path("log/KzSimInstall.log"));
  // The file is closed after each line; the path stays.
  EXPECT_EQ(w.getEventFile(), home.path("log/KzSimInstall.log"));
  struct stat st;
  ASSERT_EQ(stat(home.path("log/KzSimInstall.log").c_str(), &st), 0);
  // Only the owner may read or write the log; the mask drops the file type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KzCslEvMgr, ControlCharactersAreEscaped) {
  TempHome home("inst");
  KZCslEvMgr w;
  EXPECT_EQ(w.setEventInfo(nullptr, "KzSimInstall.log"), 0);
  // The literal is split after \x07 because a hex escape takes every hex digit that follows, and
  // the "b" would become part of it.
  w.logIt("who", "Status", "Info", "client [a\x1b]0;title\x07" "b\x7f]", '\n');
  const std::string text = ReadFile(home.path("log/KzSimInstall.log"));
  EXPECT_NE(text.find(" Status Info client [a\\x1b]0;title\\x07b\\x7f]\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(KzCslEvMgr, FreshWriterWithoutFocusWritesToTmp) {
  TempHome home;
  SystemPathRedirect tmp("/tmp/KzSimInstall", home.path("KzSimInstall"));
  KZCslEvMgr w;
  w.logIt("populateServer", "Status", "Info", "first", '\n');
  // The writer reports the path it asked for; the redirect only changes where the bytes land.
  EXPECT_EQ(w.getEventFile(), std::string("/tmp/KzSimInstall"));
  EXPECT_TRUE(
      std::regex_match(ReadFile(home.path("KzSimInstall")),
                       std::regex(std::string("^") + kTime + " " + Ids() + " populateServer@" +
                                  Esc(NodeName()) + " Status Info first\n$")));
}

TEST(KzCslEvMgr, RetriesTheDefaultPathOnceThenLosesTheLine) {
  TempHome home("inst");
  KZCslEvMgr w;
  w.setEventInfo(home.path("no/such/dir").c_str(), "x.log");
  {
    SystemPathRedirect tmp("/tmp/KzSimInstall", home.path("fallback"));
    EXPECT_TRUE(w.open());
    w.close();
    // After the fallback open and the close the path reads empty, so the unusable one is set again
    // before logIt gets its turn.
    EXPECT_EQ(w.getEventFile(), std::string(""));
    w.setEventInfo(home.path("no/such/dir").c_str(), "x.log");
    w.logIt("who", "Status", "Info", "to the fallback", '\n');
    EXPECT_EQ(w.getEventFile(), std::string("/tmp/KzSimInstall"));
    EXPECT_NE(ReadFile(home.path("fallback")).find("who@"), std::string::npos);
  }
  {
    // Now the default path can't be opened either: open reports false, and logIt has to drop its
    // line quietly.
    SystemPathRedirect tmp("/tmp/KzSimInstall", home.path("no/such/dir/either"));
    w.setEventInfo(home.path("no/such/dir").c_str(), "x.log");
    EXPECT_FALSE(w.open());
    EXPECT_EQ(w.getEventFile(), std::string(""));
    w.setEventInfo(home.path("no/such/dir").c_str(), "x.log");
    w.logIt("who", "Status", "Info", "lost", '\n');  // no crash, nothing written
    EXPECT_EQ(w.getEventFile(), std::string(""));
  }
}

// Open descriptors of this process (the directory's own one included, the
// same on every call).
int OpenFds() {
  DIR* d = opendir("/proc/self/fd");
  // -1 trips the ASSERT_GT in the test below, so a failed count is not compared as if it were
  // real.
  if (d == nullptr) return -1;
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// A copy would share the open file and close it twice.
static_assert(!std::is_copy_constructible<KZCslEvMgr>::value, "KZCslEvMgr must not be copyable");
static_assert(!std::is_copy_assignable<KZCslEvMgr>::value, "KZCslEvMgr must not be copyable");

TEST(KzCslEvMgr, RepeatedOpensAndLinesLeakNoDescriptor) {
  TempHome home("inst");
  SystemPathRedirect tmp("/tmp/KzSimInstall", home.path("fallback"));
  const struct {
    const char* name;
    bool fallback;  // the set path cannot open: each open falls back to the default one
    // Captureless lambdas convert to this plain function pointer, so each case can carry its own
    // sequence of calls.
    void (*round)(KZCslEvMgr&);
  } cases[] = {
      {"open then logIt", false,
       [](KZCslEvMgr& w) {
         w.open();
         w.logIt("who", "Status", "Info", "x", '\n');
       }},
      {"open twice then logIt", false,
       [](KZCslEvMgr& w) {
         w.open();
         w.open();
         w.logIt("who", "Status", "Info", "x", '\n');
       }},
      {"open twice then close", false,
       [](KZCslEvMgr& w) {
         w.open();
         w.open();
         w.close();
       }},
      {"fallback open then logIt", true,
       [](KZCslEvMgr& w) {
         w.open();
         w.logIt("who", "Status", "Info", "x", '\n');
       }},
  };
  for (const auto& c : cases) {
    const int before = OpenFds();
    ASSERT_GT(before, 0);
    {
      KZCslEvMgr w;
      for (int i = 0; i < 20; ++i) {
        // Set anew in each round, so that every fallback round starts from the path that can't be
        // opened.
        w.setEventInfo(c.fallback ? home.path("no/such/dir").c_str() : nullptr,
                       c.fallback ? "x.log" : "KzSimInstall.log");
        c.round(w);
        // Each round ends in logIt or close, either of which must give the descriptor back, even
        // after two opens in a row.
        EXPECT_EQ(OpenFds(), before) << c.name << ", round " << i;
      }
      // A writer destroyed while its file is open closes it.
      EXPECT_TRUE(w.open()) << c.name;
      EXPECT_EQ(OpenFds(), before + 1) << c.name;
    }
    EXPECT_EQ(OpenFds(), before) << c.name;
  }
  // Both files must hold lines; otherwise steady counts could simply mean that nothing was ever
  // opened.
  EXPECT_NE(ReadFile(home.path("log/KzSimInstall.log")).find("who@"), std::string::npos);
  EXPECT_NE(ReadFile(home.path("fallback")).find("who@"), std::string::npos);
}

TEST(KzCslEvMgr, HostFallsBackWhenTheNodeNameIsUnknown) {
  TempHome home("inst");
  // With the node name lookup made to fail, the writer puts "Vurozir" after the @ sign.
  kzplatform::FaultArm("os.uname", 0, 1);
  KZCslEvMgr w;
  w.setEventInfo(nullptr, "KzSimInstall.log");
  w.logIt("who", "Status", "Info", "x", '\n');
  EXPECT_NE(ReadFile(home.path("log/KzSimInstall.log")).find(" who@Vurozir Status Info x\n"),
            std::string::npos);
}

TEST(KzCslEvMgr, DebugLogModeLevels) {
  TempHome home("inst");
  EventRecorder rec;
  KZCslEvMgr w;
  w.setEventInfo(nullptr, "KzSimInstall.log");
  w.setEvDbgLogFile("populateServer");
  // Info and Minor map to levels 1 and 2 and keep their text. Warn and Critical both map to -1, so
  // the severity is put before the text to tell them apart: "\nmessage %s" logged as Warn becomes
  // "Warn message %s", its leading newline dropped.
  const struct {
    const char* severity;
    int level;
    const char* text;
  } cases[] = {
      {"Info", 1, "message %s"},
      {"Minor", 2, "message %s"},
      {"Warn", -1, "Warn message %s"},
      {"Critical", -1, "Critical message %s"},
  };
  for (const auto& c : cases) w.logIt("op", "Status", c.severity, "\nmessage %s", '\n');
  auto lines = rec.debugLines("op");
  // ASSERT, not EXPECT: the loop indexes four entries and would run past a shorter list.
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].log, "populateServer");
    EXPECT_EQ(lines[i].level, cases[i].level) << cases[i].severity;
    EXPECT_EQ(lines[i].text, cases[i].text) << cases[i].severity;
    EXPECT_EQ(lines[i].jobId, 0);
  }
  // The job id applies to lines logged from here on; the earlier ones were checked with 0.
  w.setJobId(1234);
  w.logIt("op", "Status", "Info", "with job", '\n');
  EXPECT_EQ(rec.debugLines("op").back().jobId, 1234);
  EXPECT_NE(ReadFile(home.path("log/populateServer.dbg")).find(" op 1 job=1234 with job"),
            std::string::npos);
  EXPECT_NE(ReadFile(home.path("log/populateServer.dbg")).find(" op -1 Warn message %s"),
            std::string::npos);
  // In debug mode none of the lines may reach the event file, though its name was set first.
  EXPECT_EQ(ReadFile(home.path("log/KzSimInstall.log")), "");
}

}  // namespace
