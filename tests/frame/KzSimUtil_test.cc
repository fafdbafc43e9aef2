/*
 * Checks the small helpers around KZSim: version parsing, operating system families, encryption
 * and its buffer, event logging, the exported entry points and the choice of log file. Tests that
 * need settings or a log directory build a temporary home first, and those that look at events or
 * debug lines create a recorder before the call they watch. Most helpers are static or free
 * functions, so little state passes between the steps of a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimCSExports.h"
#include "platform/ev/ev.h"
#include "platform/pi/kz_password.h"
#include "support/temp_home.h"

namespace {

using kztest::TempHome;

TEST(KZSimUtil, VersionNumber) {
  struct Case {
    const char* text;
    int rc;
    unsigned long release;  // 99 when untouched
  };
  // The dots drop out and reading ends at the bracket: "8.0.0(BUILD84)" gives 800 and "9.0" gives
  // 90. Text without leading digits still succeeds with 0. Empty or null text returns -1 and
  // leaves the caller's value at 99.
  const Case cases[] = {
      {"8.0.0(BUILD84)", 0, 800}, {"9.0", 0, 90}, {"(BUILD84)", 0, 0}, {"x", 0, 0}, {"", -1, 99},
      {nullptr, -1, 99},
  };
  for (const Case& c : cases) {
    unsigned long release = 99;
    std::string copy = c.text != nullptr ? c.text : "";
    EXPECT_EQ(KZSim::getVersionNumber(c.text != nullptr ? &copy[0] : nullptr, release), c.rc);
    EXPECT_EQ(release, c.release) << (c.text ? c.text : "(null)");
  }
}

TEST(KZSimUtil, OperatingSystemFamilies) {
  // The ids 0, 3, 11 and 15 belong to none of the three families, so no test may treat "not Unix"
  // as "Windows".
  for (int id = 0; id <= 15; ++id) {
    const bool unix_like =
        id == 1 || id == 4 || id == 5 || id == 6 || id == 7 || id == 13 || id == 14;
    const bool windows = id == 2 || id == 8 || id == 9 || id == 12;
    EXPECT_EQ(KZSim::isOSFamilyType_Unix(id), unix_like) << id;
    EXPECT_EQ(KZSim::isOSFamilyType_Windows(id), windows) << id;
    EXPECT_EQ(KZSim::isOSFamilyType_Netware(id), id == 10) << id;
  }
}

TEST(KZSimUtil, EncryptGivesTheCiphersTextAndIsFreed) {
  TempHome home("inst");
  KZSim sim;
  char* out = nullptr;
  int length = 0;
  char plain[] = "plain secret";
  ASSERT_EQ(sim.simEncrypt(plain, out, length), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(static_cast<int>(std::strlen(out)), length);
  KZPassword cipher(0);
  char back[64] = {};
  // One byte is held back, and the array starts zeroed, so the decrypted text is terminated in any
  // case.
  int n = sizeof(back) - 1;
  ASSERT_NE(cipher.decrypt(out, back, &n), 0);
  EXPECT_STREQ(back, "plain secret");
  // The buffer has to go back through simFreeBuffer, which takes the pointer by reference and sets
  // it to null, so a second call does no harm.
  KZSim::simFreeBuffer(out);
  EXPECT_EQ(out, nullptr);
  KZSim::simFreeBuffer(out);  // a null pointer is left alone

  EXPECT_EQ(sim.simEncrypt(nullptr, out, length), 0x4000006);
  EXPECT_EQ(sim.getLastError(), 0x4000006u);
}

TEST(KZSimUtil, LogEventNumberBySeverity) {
  TempHome home("inst", "[Base]\nnPLATFORMTYPE = 1\n");
  kzplatform::EventRecorder recorder;
  // Only the second argument and the text differ between these two calls. The value 1 records an
  // event and a debug line, while 5 gives the debug line alone, hence one event and two lines
  // below.
  simLogEventNumber(1, 1, 0x400000f, "agent", nullptr);
  simLogEventNumber(1, 5, 0x400000f, "other", nullptr);
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, kEvInfo);
  EXPECT_EQ(events[0].msgId, 0x400000fu);
  EXPECT_EQ(events[0].appKey, 0x389c59fu);
  ASSERT_EQ(events[0].args.size(), 1u);
  const auto lines = recorder.debugLines("Tarnwick");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Application [agent] started.");
  EXPECT_EQ(lines[1].text, "Application [other] started.");
  // An argument is text, never a format.
  recorder.Clear();
  simLogEventNumber(1, 5, 0x400000f, "%s%n", nullptr);
  ASSERT_EQ(recorder.debugLines("Tarnwick").size(), 1u);
  EXPECT_EQ(recorder.debugLines("Tarnwick")[0].text, "Application [%s%n] started.");
}

TEST(KZSimUtil, ExportedEntriesWithoutTheirOutputs) {
  TempHome home("inst");
  kzplatform::EventRecorder recorder;
  EXPECT_EQ(simGetEventMessage(0x4000006, nullptr, 100, 0), 0);
  char text[128];
  EXPECT_GT(simGetEventMessage(0x4000006, text, sizeof(text), 0), 0);
  EXPECT_STREQ(text, "A required argument is missing.");
  // A null argument returns 0, yet the call still writes its In and Out lines to the install log.
  EXPECT_EQ(sim_mduname(nullptr), 0);
  const std::string log = kztest::ReadFile(home.path("log/KzSimInstall"));
  EXPECT_NE(log.find("sim_mduname@"), std::string::npos) << log;
  EXPECT_NE(log.find(" Status Critical In\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Status Critical Out\n"), std::string::npos) << log;
  _simProcessMessage(1, 2, 3, 4);
}

}  // namespace

namespace {

TEST(KZSimUtil, InitLoggingPicksTheDedicatedLogOrTheInstallLog) {
  TempHome home("inst");
  kzplatform::EventRecorder recorder;
  {
    KZSimEvMgr manager;
    KZSim::simInitLogging(manager, "");
    manager.logIt("who", "Info", "line", '\n');
    bool dedicated = false;
    for (const auto& l : recorder.debugLines("who")) dedicated |= l.log == "KzSimInstall";
    EXPECT_TRUE(dedicated);
  }
  // Without a focus the manager falls back to an event file of its own. The block above ends the
  // first manager before the focus changes.
  home.SetFocus("");
  KZSimEvMgr manager;
  KZSim::simInitLogging(manager, "");
  const std::string file = manager.getEventFile();
  // The part after the last slash is compared. Without a slash, rfind gives npos and npos + 1
  // wraps to 0, so the whole name is used.
  EXPECT_EQ(file.substr(file.rfind('/') + 1), "KzSimInstall.log") << file;
}

}  // namespace
