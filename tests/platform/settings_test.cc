/*
 * Checks the settings kept in a text file per instance and the platform records that read them.
 * The tests of the first group write such a file through TempHome, change it with the kzplatform
 * calls and read it back. The later ones turn to the focus, a value shared by the whole process
 * that names the current instance; the records look their values up in that instance's settings.
 * Readers report a missing value by their answer or last error, so that it cannot be taken for a
 * stored zero or empty text.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fault.h"
#include "platform/kzpi.h"
#include "support/temp_home.h"

namespace {

using kztest::TempHome;

// The answer says whether a value was read, and the output is written only then. A missing key,
// section or instance all answer false.
TEST(Settings, AbsentIsNotZero) {
  TempHome home("inst", "[KZD]\nnZero = 0\nsEmpty =\n");
  int64_t n = 42;
  EXPECT_TRUE(kzplatform::SettingGetNumber("inst", "KZD", "nZero", &n));
  EXPECT_EQ(n, 0);
  // Set again, since the read above left 0 and an untouched output could not be told from a zeroed
  // one.
  n = 42;
  EXPECT_FALSE(kzplatform::SettingGetNumber("inst", "KZD", "nMissing", &n));
  EXPECT_EQ(n, 42);  // untouched
  EXPECT_FALSE(kzplatform::SettingGetNumber("inst", "Other", "nZero", &n));
  EXPECT_FALSE(kzplatform::SettingGetNumber("nosuch", "KZD", "nZero", &n));
  std::string s = "x";
  // A key with nothing after the equals sign exists: reading it as a string succeeds and replaces
  // the old "x" with an empty text.
  EXPECT_TRUE(kzplatform::SettingGetString("inst", "KZD", "sEmpty", &s));
  EXPECT_EQ(s, "");
  // A text that is not a number is not read as one.
  EXPECT_FALSE(kzplatform::SettingGetNumber("inst", "KZD", "sEmpty", &n));
}

// Covers adding a key to a section that another one follows, changing a key in place, and creating
// a section by writing into it. The neighbouring [B] must keep its own key.
TEST(Settings, WritesKeepOtherLinesAndSurviveReload) {
  TempHome home("inst", "# hand-written comment\n[A]\nk1 = v1\n\n[B]\nk = b\n");
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "A", "k2", "v2"));
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "A", "k1", "changed"));
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Machines/c1", "nPORT", 0x1234));
  // The raw file is read because the getters cannot show whether a comment line was kept.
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
  // The text "0x6" was stored as a string and is converted on reading, giving 6.
  ASSERT_TRUE(kzplatform::SettingGetNumber("inst", "KZD", "nMask", &n));
  EXPECT_EQ(n, 6);
  ASSERT_TRUE(kzplatform::SettingRemove("inst", "A", "k2"));
  EXPECT_FALSE(kzplatform::SettingGetString("inst", "A", "k2", &v));
  // Renaming takes the section's keys along: nPORT is then found under the new name.
  ASSERT_TRUE(kzplatform::SettingRenameSection("inst", "Machines/c1", "Machines/c2"));
  EXPECT_TRUE(kzplatform::SettingGetNumber("inst", "Machines/c2", "nPORT", &n));
}

// After a failed write a reader must still get the old value, so the new one may not stay behind
// in memory either.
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

// Each thread is joined before the next starts, so the value is set before it is read. A focus
// kept per thread would give the reader an empty text.
TEST(Focus, SetOnOneThreadSeenOnAnother) {
  TempHome home;
  std::thread t([] { KZPI_Focus::setFocus("Instance001"); });
  t.join();
  std::string seen;
  std::thread r([&] { seen = KZPI_Focus::getFocus(); });
  r.join();
  EXPECT_EQ(seen, "Instance001");
  // A null name clears the focus, which then reads as an empty text and not as null.
  KZPI_Focus::setFocus(nullptr);
  EXPECT_EQ(KZPI_Focus::getFocus(), "");
}

// No test line sets the focus here: a TempHome made with an instance name has already put that
// instance in focus.
TEST(PlatformRecords, ValuesComeFromTheFocusInstance) {
  TempHome home("inst",
                "[Base]\nnPLATFORMTYPE = 5\nsHOSTNAME = cs.example.com\n"
                "[Vurozir]\nsCSHOSTNAME = cs.example.com\nsCSCLIENTNAME = cs\nnTESSARYID = 2\n");
  KZPI_Vurozirr cs;
  EXPECT_EQ(cs.invalidKZPlatform(), 0);
  EXPECT_EQ(cs.getTessaryId(), 2u);
  EXPECT_EQ(cs.getVurozirrHostName(), "cs.example.com");
  KZPI_MediaAgent ma;
  // The file has no section for a MediaAgent, so the record is invalid and its last error says not
  // installed. Zero means valid for this call.
  EXPECT_NE(ma.invalidKZPlatform(), 0);
  EXPECT_EQ(ma.getLastError(), kzplatform::kPiNotInstalled);
  KZPI_EventManager ev;
  EXPECT_EQ(ev.getLogFilesDirectory(), home.path("log"));
  KZPI_Base base;
  EXPECT_EQ(base.getClientName(), "cs");
  KZPlatformInfo info;
  char buf[256];
  // Here non-zero means success, the reverse of invalidKZPlatform.
  ASSERT_NE(info.findVurozirrClientName(buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "cs");
  ASSERT_NE(info.getPhysicalMachine(), nullptr);
  EXPECT_STREQ(info.getPhysicalMachine(), "cs");
}

// Without a focus the getters answer an empty text or 0, and only getLastError tells that apart
// from a stored value. A focus on an instance that does not exist gives empty answers as well.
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
  // A non-zero start value shows that the failed read leaves the caller's default in place.
  unsigned long mask = 7;
  EXPECT_FALSE(info.getNumber("KZD", "nSIM_7_0_DEBUG", mask));
  EXPECT_EQ(mask, 7u);
}

}  // namespace
