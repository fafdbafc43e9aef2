#include "platform/pi/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/cache_clock.h"
#include "platform/base/fault.h"
#include "platform/pi/kzpi.h"
#include "support/temp_home.h"

namespace {

using kztest::TempHome;

TEST(Settings, AbsentIsNotZero) {
  TempHome home("inst", "[KZD]\nnZero = 0\nsEmpty =\n");
  int64_t n = 42;
  EXPECT_TRUE(kzplatform::SettingGetNumber("inst", "KZD", "nZero", &n));
  EXPECT_EQ(n, 0);
  n = 42;
  EXPECT_FALSE(kzplatform::SettingGetNumber("inst", "KZD", "nMissing", &n));
  EXPECT_EQ(n, 42);  // untouched
  EXPECT_FALSE(kzplatform::SettingGetNumber("inst", "Other", "nZero", &n));
  EXPECT_FALSE(kzplatform::SettingGetNumber("nosuch", "KZD", "nZero", &n));
  std::string s = "x";
  EXPECT_TRUE(kzplatform::SettingGetString("inst", "KZD", "sEmpty", &s));
  EXPECT_EQ(s, "");
  // A text that is not a number is not read as one.
  EXPECT_FALSE(kzplatform::SettingGetNumber("inst", "KZD", "sEmpty", &n));
}

TEST(Settings, NumbersAreDecimalOrHexadecimal) {
  const struct {
    const char* text;
    bool number;
    int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"010", true, 10},  // a leading 0 is not octal
      {"08", true, 8},
      {"-012", true, -12},
      {"+7", true, 7},
      {"0x10", true, 16},
      {"0X1f", true, 31},
      {"-0x10", true, -16},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},  // out of range
      {"0x", false, 0},
      {"0x1g", false, 0},
      {"12abc", false, 0},
      {"1.5", false, 0},
      {"--1", false, 0},
      {"abc", false, 0},
  };
  for (const auto& c : cases) {
    TempHome home("inst", std::string("[KZD]\nnValue = ") + c.text + "\n");
    int64_t n = 42;
    EXPECT_EQ(kzplatform::SettingGetNumber("inst", "KZD", "nValue", &n), c.number) << c.text;
    EXPECT_EQ(n, c.number ? c.value : 42) << c.text;  // untouched when not a number
  }
}

TEST(Settings, WritesKeepOtherLinesAndSurviveReload) {
  TempHome home("inst", "# hand-written comment\n[A]\nk1 = v1\n\n[B]\nk = b\n");
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "A", "k2", "v2"));
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "A", "k1", "changed"));
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Machines/c1", "nPORT", 0x1234));
  std::string text = kztest::ReadFile(kzplatform::SettingsPath("inst"));
  EXPECT_NE(text.find("# hand-written comment"), std::string::npos);
  std::string v;
  ASSERT_TRUE(kzplatform::SettingGetString("inst", "A", "k1", &v));
  EXPECT_EQ(v, "changed");
  ASSERT_TRUE(kzplatform::SettingGetString("inst", "A", "k2", &v));
  EXPECT_EQ(v, "v2");
  ASSERT_TRUE(kzplatform::SettingGetString("inst", "B", "k", &v));
  EXPECT_EQ(v, "b");
  int64_t n = 0;
  ASSERT_TRUE(kzplatform::SettingGetNumber("inst", "Machines/c1", "nPORT", &n));
  EXPECT_EQ(n, 0x1234);
  // Hexadecimal values written by hand are numbers too.
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "KZD", "nMask", "0x6"));
  ASSERT_TRUE(kzplatform::SettingGetNumber("inst", "KZD", "nMask", &n));
  EXPECT_EQ(n, 6);
  ASSERT_TRUE(kzplatform::SettingRemove("inst", "A", "k2"));
  EXPECT_FALSE(kzplatform::SettingGetString("inst", "A", "k2", &v));
  ASSERT_TRUE(kzplatform::SettingRenameSection("inst", "Machines/c1", "Machines/c2"));
  EXPECT_TRUE(kzplatform::SettingGetNumber("inst", "Machines/c2", "nPORT", &n));
}

TEST(Settings, FailedWriteChangesNothing) {
  TempHome home("inst", "[A]\nk = v\n");
  kzplatform::FaultArm("settings.write", 1, 5);
  EXPECT_FALSE(kzplatform::SettingSetString("inst", "A", "k", "new"));
  std::string v;
  ASSERT_TRUE(kzplatform::SettingGetString("inst", "A", "k", &v));
  EXPECT_EQ(v, "v");
  // A value with a line break would forge another key: refused.
  EXPECT_FALSE(kzplatform::SettingSetString("inst", "A", "k", "x\n[B]\nk = y"));
}

TEST(Settings, WritesThatWouldNotReadBackAreRefused) {
  const std::string original = "[A]\nk = v\n";
  const struct {
    const char* why;
    std::string instance, section, key, value;
  } cases[] = {
      {"value with a line break", "inst", "A", "k", "x\n[B]\nk = y"},
      {"section with a line break", "inst", "A]\nk = forged\n[A", "k", "v"},
      {"key with a line break", "inst", "A", "k = forged\nk2", "v"},
      {"key holding '='", "inst", "A", "k=forged", "v"},
      {"key read as a section", "inst", "A", "[B", "x]"},
      {"key read as a comment (#)", "inst", "A", "#k", "v"},
      {"key read as a comment (;)", "inst", "A", ";k", "v"},
      {"empty key", "inst", "A", "", "v"},
      {"key with blanks around", "inst", "A", " k", "v"},
      {"section with blanks around", "inst", "A ", "k", "v"},
      {"empty instance", "", "A", "k", "v"},
      {"instance '.'", ".", "A", "k", "v"},
      {"instance '..'", "..", "A", "k", "v"},
      {"instance holding '/'", "../inst", "A", "k", "v"},
      {"instance holding '/' (nested)", "x/inst", "A", "k", "v"},
  };
  for (const auto& c : cases) {
    TempHome home("inst", original);
    EXPECT_FALSE(kzplatform::SettingSetString(c.instance, c.section, c.key, c.value)) << c.why;
    EXPECT_EQ(kztest::ReadFile(kzplatform::SettingsPath("inst")), original) << c.why;
    for (const char* elsewhere :
         {"inst.conf", "etc/.conf", "etc/..conf", "etc/...conf", "etc/x/inst.conf"}) {
      EXPECT_EQ(kztest::ReadFile(home.path(elsewhere)), "") << c.why << ": " << elsewhere;
    }
  }
  // Removal and renaming refuse the same instance names and section names.
  TempHome home("inst", original);
  for (const char* bad : {"", ".", "..", "../inst"}) {
    EXPECT_FALSE(kzplatform::SettingRemove(bad, "A", "k")) << bad;
    EXPECT_FALSE(kzplatform::SettingRenameSection(bad, "A", "B")) << bad;
    EXPECT_FALSE(kzplatform::SettingGetString(bad, "A", "k", nullptr)) << bad;
  }
  EXPECT_FALSE(kzplatform::SettingRenameSection("inst", "A", "B]\nk = forged\n[C"));
  EXPECT_EQ(kztest::ReadFile(kzplatform::SettingsPath("inst")), original);
  // Names of the shapes the installation uses are written and read back.
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Machines/c1", "sNAME", "a = b [c]"));
  std::string v;
  ASSERT_TRUE(kzplatform::SettingGetString("inst", "Machines/c1", "sNAME", &v));
  EXPECT_EQ(v, "a = b [c]");
}

// Reads keep the parsed file: every way the file can change under a
// running service must still be seen by the next read.
TEST(Settings, EditsOutsideTheProcessAreSeenByTheNextRead) {
  const struct {
    const char* how;
    const char* after;  // the file's text after the edit; null: removed
    bool in_place;      // rewritten in place (an editor) instead of replaced
  } cases[] = {
      {"same size, in place", "[A]\nk = w\n", true},
      {"longer, in place", "[A]\nk = longer\n", true},
      {"replaced by a new file", "[A]\nk = new\n", false},
      {"key gone", "[A]\n", true},
      {"file removed", nullptr, false},
  };
  for (const auto& c : cases) {
    TempHome home("inst", "[A]\nk = v\n");
    const std::string path = kzplatform::SettingsPath("inst");
    std::string v;
    ASSERT_TRUE(kzplatform::SettingGetString("inst", "A", "k", &v)) << c.how;
    ASSERT_EQ(v, "v");
    if (c.after == nullptr) {
      ASSERT_EQ(std::remove(path.c_str()), 0);
    } else if (c.in_place) {
      std::FILE* f = std::fopen(path.c_str(), "r+");
      ASSERT_NE(f, nullptr);
      ASSERT_GE(std::fputs(c.after, f), 0) << c.how;
      std::fflush(f);
      ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(std::strlen(c.after))), 0);
      std::fclose(f);
    } else {
      ASSERT_TRUE(kztest::WriteFile(path + ".new", c.after));
      ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }
    v = "untouched";
    const bool found = kzplatform::SettingGetString("inst", "A", "k", &v);
    const std::string text = c.after != nullptr ? c.after : "";
    const size_t eq = text.find("k = ");
    EXPECT_EQ(found, eq != std::string::npos) << c.how;
    if (eq != std::string::npos) {
      EXPECT_EQ(v, text.substr(eq + 4, text.size() - eq - 5)) << c.how;
    }
  }
}

// The read every request makes takes what the settings said up to a second
// before, on the caches' clock: a change by hand is not taken before the
// second is out (so the read looks at no file) and is taken once it is; a
// write of the process itself is taken at once.
TEST(Settings, ARecentReadTakesAHandEditWithinASecond) {
  using std::chrono::milliseconds;
  const struct {
    const char* what;
    const char* before;  // the file's text first; null: no file
    const char* after;   // its text after the edit by hand
    bool found_before;
    int64_t value_before;
    bool found_after;
    int64_t value_after;
  } cases[] = {
      {"file made", nullptr, "[KZD]\nn = 6\n", false, 0, true, 6},
      {"value changed, same size", "[KZD]\nn = 2\n", "[KZD]\nn = 4\n", true, 2, true, 4},
      {"key removed", "[KZD]\nn = 2\n", "[KZD]\n", true, 2, false, 0},
      {"key absent throughout", "[KZD]\nm = 2\n", "[KZD]\nm = 3\n", false, 0, false, 0},
      {"not a number", "[KZD]\nn = 2\n", "[KZD]\nn = two\n", true, 2, false, 0},
  };
  for (const auto& c : cases) {
    TempHome home("inst", c.before != nullptr ? c.before : "");
    const std::string path = kzplatform::SettingsPath("inst");
    if (c.before == nullptr) {
      ASSERT_EQ(std::remove(path.c_str()), 0) << c.what;
    }
    kzplatform::TestCacheClock clock;
    auto check = [&](bool found, int64_t value, const char* when) {
      int64_t n = -1;
      EXPECT_EQ(kzplatform::SettingGetNumberRecent("inst", "KZD", "n", &n), found)
          << c.what << ", " << when;
      EXPECT_EQ(n, found ? value : -1) << c.what << ", " << when;  // untouched when not found
    };
    check(c.found_before, c.value_before, "first read");
    ASSERT_TRUE(kztest::WriteFile(path + ".new", c.after));
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    check(c.found_before, c.value_before, "just after the edit");
    clock.Advance(milliseconds(999));
    check(c.found_before, c.value_before, "999 ms after");
    clock.Advance(milliseconds(1));
    check(c.found_after, c.value_after, "a second after");
    // The process's own write is read at once.
    ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "KZD", "n", 9)) << c.what;
    check(true, 9, "after the process's own write");
  }
}

// A file's stamp is trusted only once no later change could carry the same
// one: file times come in granules of up to two seconds (whole seconds on
// some file systems, two on FAT), and an edit of the same size within the
// granule of the last change keeps the stamp. A stamp in the future is
// trusted as far ahead, or it would never be and the file be read anew at
// every read.
TEST(Settings, AStampIsTrustedOnlyOnceNoChangeCouldKeepIt) {
  const int64_t s = 1000000000;
  const struct {
    int64_t changed, now;
    bool settled;
  } cases[] = {
      {100 * s, 100 * s, false},
      {100 * s, 100 * s + s / 10, false},      // the same tick
      {100 * s, 101 * s - 1, false},           // whole-second times: the same second
      {100 * s, 101 * s + s / 2, false},       // two-second times
      {100 * s, 102 * s - 1, false},
      {100 * s, 102 * s, true},
      {100 * s, 3600 * s, true},
      {100 * s + 999999999, 102 * s, false},   // fine times of a late change
      // A stamp ahead of the clock (a clock set back, a file from a machine
      // ahead): a change now carries an earlier time, once two seconds lie
      // between.
      {100 * s + 1, 100 * s, false},
      {101 * s, 100 * s, false},
      {102 * s - 1, 100 * s, false},
      {102 * s, 100 * s, true},
      {3600 * s, 100 * s, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kzplatform::internal::SettingsStampSettled(c.changed, c.now), c.settled)
        << c.changed << " " << c.now;
  }
}

TEST(Focus, SetOnOneThreadSeenOnAnother) {
  TempHome home;
  std::thread t([] { KZPI_Focus::setFocus("Instance001"); });
  t.join();
  std::string seen;
  std::thread r([&] { seen = KZPI_Focus::getFocus(); });
  r.join();
  EXPECT_EQ(seen, "Instance001");
  KZPI_Focus::setFocus(nullptr);
  EXPECT_EQ(KZPI_Focus::getFocus(), "");
}

TEST(PlatformRecords, ValuesComeFromTheFocusInstance) {
  TempHome home("inst",
                "[Base]\nnPLATFORMTYPE = 5\nsHOSTNAME = cs.example.com\n"
                "[Vurozir]\nsCSHOSTNAME = cs.example.com\nsCSCLIENTNAME = cs\nnTESSARYID = 2\n");
  KZPI_Vurozirr cs;
  EXPECT_EQ(cs.invalidKZPlatform(), 0);
  EXPECT_EQ(cs.getTessaryId(), 2u);
  EXPECT_EQ(cs.getVurozirrHostName(), "cs.example.com");
  KZPI_MediaAgent ma;
  EXPECT_NE(ma.invalidKZPlatform(), 0);
  EXPECT_EQ(ma.getLastError(), kzplatform::kPiNotInstalled);
  KZPI_EventManager ev;
  EXPECT_EQ(ev.getLogFilesDirectory(), home.path("log"));
  KZPI_Base base;
  EXPECT_EQ(base.getClientName(), "cs");
  KZPlatformInfo info;
  char buf[256];
  ASSERT_NE(info.findVurozirrClientName(buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "cs");
  ASSERT_NE(info.getPhysicalMachine(), nullptr);
  EXPECT_STREQ(info.getPhysicalMachine(), "cs");
}

// An agent type without a configured name still gets one to show, and the
// last error tells it apart from a configured one.
TEST(PlatformRecords, AgentNamesSayWhetherTheyAreConfigured) {
  TempHome home("inst", "[Agents/24]\nsNAME = Snap Engine\n[Agents/25]\nsNAME = \n");
  const struct {
    unsigned long type;
    const char* name;
    bool configured;
  } cases[] = {{24, "Snap Engine", true}, {25, "Agent 25", false}, {26, "Agent 26", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    KZPI_ApplicationAgentBase agent(c.type);
    EXPECT_EQ(agent.getAATName(), c.name);
    EXPECT_EQ(agent.getLastError() == 0, c.configured);
  }
}

// The job-results directory, patch lists and version come from their keys;
// one that is absent reads as "" with the last error set.
TEST(PlatformRecords, JobResultsPatchListsAndVersion) {
  TempHome home("inst",
                "[Base]\nnPLATFORMTYPE = 5\ndJOBRESULTSDIR = /jr\nsPATCHLIST = SP2,SP3\n"
                "sVERSION = 11.0.0(BUILD80)\n[Agents/29]\nsPATCHLIST = hotfix 7\n");
  KZPI_Parrel parrel;
  EXPECT_EQ(parrel.invalidKZPlatform(), 0);
  EXPECT_EQ(parrel.getJobResultsDirectory("anyone"), "/jr");
  const struct {
    int appType;
    const char* list;
    bool configured;
  } cases[] = {{0, "SP2,SP3", true}, {29, "hotfix 7", true}, {30, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appType);
    KZPI_PlatformBase platform(2);  // not installed here: its lists are still read
    EXPECT_EQ(platform.getPatchList(c.appType), c.list);
    EXPECT_EQ(platform.getLastError() == 0, c.configured);
  }
  KZPI_PlatformBase vurozir(1);
  EXPECT_EQ(vurozir.getVersion(), "11.0.0(BUILD80)");

  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Base", "nPLATFORMTYPE", 2));
  ASSERT_TRUE(kzplatform::SettingRemove("inst", "Base", "dJOBRESULTSDIR"));
  ASSERT_TRUE(kzplatform::SettingRemove("inst", "Base", "sVERSION"));
  KZPI_Parrel none;
  EXPECT_NE(none.invalidKZPlatform(), 0);
  EXPECT_EQ(none.getJobResultsDirectory("anyone"), "");
  KZPI_PlatformBase unversioned(2);
  EXPECT_EQ(unversioned.getVersion(), "");
  EXPECT_EQ(unversioned.getLastError(), kzplatform::kPiNotConfigured);
}

TEST(PlatformRecords, NoFocusOrNoInstanceYieldsNothing) {
  TempHome home;
  KZPI_EventManager ev;
  EXPECT_EQ(ev.getLogFilesDirectory(), "");
  EXPECT_EQ(ev.getLastError(), kzplatform::kPiNoFocus);
  KZPI_Vurozirr cs;
  EXPECT_EQ(cs.getTessaryId(), 0u);
  EXPECT_EQ(cs.getLastError(), kzplatform::kPiNoFocus);
  KZPI_Focus::setFocus("notinstalled");
  KZPI_EventManager ev2;
  EXPECT_EQ(ev2.getLogFilesDirectory(), "");
  KZPlatformInfo info;
  unsigned long mask = 7;
  EXPECT_FALSE(info.getNumber("KZD", "nSIM_7_0_DEBUG", mask));
  EXPECT_EQ(mask, 7u);
}

TEST(PlatformRecords, InstalledPackagesAreReadOrNot) {
  TempHome home("inst", "[Base]\n");
  const struct {
    const char* setting;  // null: absent
    bool read;
    std::vector<unsigned long> ids;
  } cases[] = {
      {"1,2, 4\t1002", true, {1, 2, 4, 1002}},
      {"", true, {}},
      {nullptr, false, {}},
      {"2,x", false, {}},
      {"-1", false, {}},
      {"99999999999999999999999", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "absent" : c.setting);
    if (c.setting == nullptr) {
      ASSERT_TRUE(kzplatform::SettingRemove("inst", "Base", "sINSTALLEDPACKAGES"));
    } else {
      ASSERT_TRUE(kzplatform::SettingSetString("inst", "Base", "sINSTALLEDPACKAGES", c.setting));
    }
    KZPlatformInfo info;
    std::vector<unsigned long> ids = {7};
    EXPECT_EQ(info.GetListOfInstalledPackages(ids), c.read);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(info.getLastError(), c.read ? 0u : kzplatform::kPiNotConfigured);
  }
}

}  // namespace
