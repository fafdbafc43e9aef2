/*
 * Checks KZSimEvMgr through its three outputs: debug lines, posted events and install-status
 * lines. The first tests share a fixture whose EventRecorder captures debug lines and events,
 * which are then compared by text, level, id and typed arguments. The install-log tests build
 * their own TempHome instead, because the focused instance decides where a line goes, and mostly
 * read the written file back. Order matters: an EvEvent must be initialized before events are
 * posted, and a redirect of a /tmp name must be in place before the first logIt call.
 */
#include "KzSim/KzSimEvMgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/base/portability.h"
#include "platform/ev/ev.h"
#include "support/temp_home.h"

namespace {

using kzplatform::EventRecorder;
using kzplatform::RecordedDebugLine;
using kzplatform::RecordedEvent;
using kztest::ReadFile;
using kztest::SystemPathRedirect;
using kztest::TempHome;

// Falls back to an empty string when mduname fails. The install-log tests expect this name right
// after the "@" of a line.
std::string NodeName() {
  md_utsname_s uts;
  return mduname(&uts) == 0 ? uts.nodename : "";
}

// Gives "pid tid", the two numbers that open a line in the install-log file. It must be called on
// the thread that logs, or the second number will not match.
std::string Ids() {
  return std::to_string(static_cast<int>(GetCurrentProcessId())) + " " +
         std::to_string(static_cast<int>(GetCurrentThreadId()));
}

// Puts a backslash before each regex metacharacter, so "a.b" becomes "a\.b". Without it the dots
// of a host name would match any character and the layout check would be looser than it looks.
std::string Esc(const std::string& s) {
  return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::vector<std::string> Texts(const std::vector<RecordedDebugLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

// The home is declared before the recorder, so it exists before recording starts and is removed
// only after recording has ended.
class KzSimEvMgrTest : public testing::Test {
 protected:
  TempHome home_{"inst"};
  EventRecorder rec_;
};

// ---- Debug lines.

TEST_F(KzSimEvMgrTest, DebugTextIsWrittenUnchanged) {
  KZSimEvMgr mgr;
  // The markers sit in the argument, not in the format. Were the finished text formatted a second
  // time, "%s" and "%n" would read arguments that do not exist.
  mgr.Debug("KZSimDb::SetMaxRecPts", "client [%s]", "c1 %s %n %d");
  mgr.Debug("KZSimDb::SetMaxRecPts", 5, "level %d", 5);
  mgr.Error("KZSimDb::SetMaxRecPts", "error [%s]", "%s");
  // Unlike Debug, logInToFile puts its tag in front of the text as well as in the tag field, hence
  // "KZSim::op: arg [50%s]" below.
  mgr.logInToFile("KZSim::op", "arg [%s]", "50%s");
  mgr.logInToFile("KZSim::op", 3, "n=%d", 3);
  auto lines = rec_.debugLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "client [c1 %s %n %d]");
  // A call without a level is recorded at level 1.
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(lines[1].text, "level 5");
  EXPECT_EQ(lines[1].level, 5);
  EXPECT_EQ(lines[2].text, "error [%s]");
  EXPECT_TRUE(lines[2].error);
  EXPECT_EQ(lines[3].tag, "KZSim::op");
  EXPECT_EQ(lines[3].text, "KZSim::op: arg [50%s]");
  EXPECT_EQ(lines[4].text, "KZSim::op: n=3");
  EXPECT_EQ(lines[4].level, 3);
  // The same text reaches the debug log file.
  EvDebug d;
  EXPECT_NE(ReadFile(d.getLogFilePath()).find("KZSimDb::SetMaxRecPts 1 client [c1 %s %n %d]"),
            std::string::npos);
}

TEST_F(KzSimEvMgrTest, LongTextsAreCut) {
  KZSimEvMgr mgr;
  // Far above the limit of 2047 characters, so both calls have to cut.
  const std::string big(12000, 'x');
  mgr.Debug("t", "%s", big.c_str());
  mgr.logInToFile("t", "%s", big.c_str());
  auto lines = rec_.debugLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.size(), 2047u);
  EXPECT_EQ(lines[1].text.size(), 2047u);
  // The tag prefix counts towards the limit: 3 characters of "t: " leave room for 2044 of the
  // 12000 x's.
  EXPECT_EQ(lines[1].text.substr(0, 3), "t: ");
}

TEST_F(KzSimEvMgrTest, DebugOffSilencesOnlyTheGatedLines) {
  KZSimEvMgr mgr;
  mgr.debugOff();
  EXPECT_FALSE(mgr.getDebug());
  mgr.Debug("t", "gated");
  mgr.Debug("t", 2, "gated");
  mgr.logInToFile("t", "gated");
  // The error handlers are gated like Debug, but Error and eventHandlerDb below are not, so they
  // still write with debug off.
  mgr.eventHandlerErrorDebug(0x4000006);
  mgr.eventHandlerError(0x4000006);
  mgr.Error("t", "error stays");
  mgr.eventHandlerDb(0x400000c, "AIX");
  // Comparing the whole list also proves that the five gated calls left nothing behind.
  EXPECT_EQ(Texts(rec_.debugLines()),
            (std::vector<std::string>{"error stays", "Unknown operating system [AIX]."}));
  mgr.debugOn();
  mgr.Debug("t", "back");
  EXPECT_EQ(rec_.debugLines().back().text, "back");
}

TEST_F(KzSimEvMgrTest, StartAndEndOfAnApplicationLeaveDebugOn) {
  KZSimEvMgr mgr;
  mgr.debugOff();
  mgr.eventStartApp("kzsimd");
  EXPECT_TRUE(mgr.getDebug());
  // Switched off again so that the next check shows the effect of eventEndApp and not what
  // eventStartApp left on.
  mgr.debugOff();
  mgr.eventEndApp("kzsimd");
  EXPECT_TRUE(mgr.getDebug());
  mgr.eventFailedApp("kzsimd", 0x40001f9);
  auto lines = rec_.debugLines("kzsimd");
  // Three application calls give two lines under this tag: eventEndApp adds none. None of the
  // three posts an event either.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Application [kzsimd] started.");
  EXPECT_EQ(lines[1].text, "Application [kzsimd] failed with error [0x40001f9].");
  EXPECT_TRUE(rec_.events().empty());
}

// ---- Events.

TEST_F(KzSimEvMgrTest, EventsNeedAReadyHandle) {
  KZSimEvMgr none;
  none.eventHandler(simEvInfo, 0x400000f, "x");
  none.eventHandlerError(simEvMinor, 0x40001f5, "refused", 0x9000025);
  // Deliberately not initialized: having a handle is not enough, it must also be ready. The
  // manager without any handle and this one must behave alike.
  EvEvent unready;
  KZSimEvMgr with_unready(&unready);
  with_unready.eventHandlerError(0x4000006);
  with_unready.eventHandlerError(0x4000011, 7);
  EXPECT_TRUE(rec_.events().empty());
  // The texts are written all the same.
  EXPECT_EQ(rec_.debugLines().size(), 4u);
  EXPECT_EQ(rec_.debugLines()[1].text,
            "Network communication failed: [refused] error [0x9000025].");
}

TEST_F(KzSimEvMgrTest, EventHandlersPostTypedArguments) {
  EvEvent ev;
  // The second argument is the application key, which each posted event has to carry; it is
  // compared in the loop below.
  ASSERT_TRUE(ev.initialize(kEvClientBase, 0x7282cb5e, 0, nullptr, ""));
  KZSimEvMgr mgr(&ev);
  mgr.eventHandler(simEvInfo, 0x400000f, "kzsimd");
  // A null text adds no argument to the event, so the expected list is empty rather than holding
  // an empty text.
  mgr.eventHandler(simEvMinor, 0x4000006, nullptr);
  mgr.eventHandlerError(0x4000006);
  mgr.eventHandlerError(0);  // no event for id 0
  mgr.eventHandlerError(0x400000c, 42);
  mgr.eventHandlerError(simEvMinor, 0x40001f5, "refused", 0x9000025);
  // The null text and the zero code are both left out of the event. The debug text keeps its frame
  // with blanks: "[] error [0x]".
  mgr.eventHandlerError(simEvInfo, 0x40001f5, nullptr, 0);
  mgr.eventHandlerErrorDebug(0x4000123);    // text only
  mgr.eventHandlerDb(0x400000c, "AIX", 3);  // text only

  struct Want {
    int level;
    uint32_t id;
    EvArgList args;
  } want[] = {
      {kEvInfo, 0x400000f, {EvArgText("kzsimd")}},
      {kEvMinor, 0x4000006, {}},
      {kEvMinor, 0x4000006, {}},
      {kEvMinor, 0x400000c, {EvArgUInt64(42)}},
      {kEvMinor, 0x40001f5, {EvArgText("refused"), EvArgUInt64(0x9000025)}},
      {kEvInfo, 0x40001f5, {}},
  };
  auto events = rec_.events();
  // Nine calls make six events: id 0, eventHandlerErrorDebug and eventHandlerDb write text only.
  // The size is asserted first because the loop indexes want by the event's position.
  ASSERT_EQ(events.size(), sizeof(want) / sizeof(want[0]));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].level, want[i].level) << i;
    EXPECT_EQ(events[i].msgId, want[i].id) << i;
    EXPECT_EQ(events[i].args, want[i].args) << i;
    EXPECT_EQ(events[i].appKey, 0x7282cb5eu) << i;
  }
  // All nine calls write a line, in call order, including the three that post no event.
  EXPECT_EQ(Texts(rec_.debugLines()),
            (std::vector<std::string>{
                "Application [kzsimd] started.",
                "A required argument is missing.",
                "A required argument is missing.",
                "Unknown message 0x0",
                "Unknown operating system [42].",
                "Network communication failed: [refused] error [0x9000025].",
                "Network communication failed: [] error [0x].",
                "No valid platform is installed for the connection to the Vurozir.",
                // Arguments code, then text: the text's only marker takes the code.
                "Unknown operating system [3].",
            }));
}

TEST_F(KzSimEvMgrTest, TerminateEndsOnlyAReadyHandle) {
  EvEvent ev;
  KZSimEvMgr mgr(&ev);
  // Must be harmless on a handle that was never initialized; the same call after initialize()
  // takes the ready state away.
  mgr.terminate();  // not ready: nothing to end
  ASSERT_TRUE(ev.initialize(kEvClientBase, 1, 0, nullptr, ""));
  mgr.terminate();
  EXPECT_FALSE(ev.getReady());
  // Ending the event does not detach it: the manager keeps the pointer until setEventHandle
  // replaces it.
  EXPECT_EQ(mgr.getEventHandle(), &ev);
  mgr.setEventHandle(nullptr);
  EXPECT_EQ(mgr.getEventHandle(), nullptr);
}

// logEvent takes arguments only for the exact tokens "%d" and "%s".
TEST_F(KzSimEvMgrTest, LogEventTokenTable) {
  EvEvent process;  // makes fresh event objects ready
  ASSERT_TRUE(process.initialize(kEvClientVurozir, 1, 0, nullptr, ""));
  // Has no handle of its own, yet its logEvent calls post, since they rely on the event
  // initialized above and not on getEventHandle().
  KZSimEvMgr mgr;
  const char* null_text = nullptr;

  mgr.logEvent(0x400000f, 1, "client %s job %d", "c1", 7);
  // The brackets make the token "[%d]", which is not an exact match, so the 7 is dropped. Level 2
  // is posted as critical, level 1 as info.
  mgr.logEvent(0x4000011, 2, "[%d]", 7);
  // Level 3 posts nothing, although its tokens are valid. That is why eight calls leave seven
  // entries in want.
  mgr.logEvent(0x4000011, 3, "%s %d", "c1", 7);
  mgr.logEvent(0x4000011, 1, "%s", null_text);
  // Split at blanks this gives "%d,", "%s:", "%x" and "%d%s", none of which is exactly "%d" or
  // "%s", so no argument is taken.
  mgr.logEvent(0x4000011, 1, "%d, %s: %x %d%s", 1, "a");
  // Tokens and arguments that do not match: a number is never read as a text.
  mgr.logEvent(0x4000011, 1, "%s %d", 5, "late");
  // Three tokens but one argument: the first "%d" takes 9 and the other two add nothing.
  mgr.logEvent(0x4000011, 2, "%d %d %s", 9);
  // Tabs and newlines separate tokens just as spaces do.
  mgr.logEvent(0x4000011, 1, "\t%d\n%s ", -3L, std::string("s"));

  struct Want {
    int level;
    EvArgList args;
  } want[] = {
      {kEvInfo, {EvArgText("c1"), EvArgInt64(7)}},
      {kEvCritical, {}},
      {kEvInfo, {EvArgText("(null)")}},
      {kEvInfo, {}},
      {kEvInfo, {}},
      {kEvCritical, {EvArgInt64(9)}},
      {kEvInfo, {EvArgInt64(-3), EvArgText("s")}},
  };
  auto events = rec_.events();
  ASSERT_EQ(events.size(), sizeof(want) / sizeof(want[0]));
  EXPECT_EQ(events[0].msgId, 0x400000fu);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].level, want[i].level) << i;
    EXPECT_EQ(events[i].args, want[i].args) << i;
  }
}

TEST_F(KzSimEvMgrTest, LogEventWithoutAReadyProcessPostsNothing) {
  // Unlike in the token table, no EvEvent is initialized here, so logEvent has nothing ready to
  // post through.
  KZSimEvMgr mgr;
  mgr.logEvent(0x400000f, 1, "%s", "c1");
  EXPECT_TRUE(rec_.events().empty());
}

// ---- Install-status lines.

TEST(KzSimEvMgrInstallLog, SetEventInfoPaths) {
  TempHome home("inst");
  // A non-empty dir wins whatever the focus is. A null or empty dir gives the focused instance's
  // log directory, or /tmp without a focus. A null or empty file gives the name KzSimInstall.
  const struct {
    const char* dir;
    const char* file;
    bool focus;
    std::string want;
  } cases[] = {
      {"/var/log", "x.log", true, "/var/log/x.log"},
      {"/var/log", nullptr, true, "/var/log/KzSimInstall"},
      {"/var/log", "", false, "/var/log/KzSimInstall"},
      {nullptr, nullptr, false, "/tmp/KzSimInstall"},
      {"", "KzSimInstall.log", false, "/tmp/KzSimInstall.log"},
      {nullptr, "KzSimInstall.log", true, home.path("log/KzSimInstall.log")},
      {nullptr, nullptr, true, home.path("log/KzSimInstall")},
  };
  for (const auto& c : cases) {
    // The focus is set before setEventInfo, which settles the path from it.
    home.SetFocus(c.focus ? "inst" : "");
    KZSimEvMgr mgr;
    EXPECT_EQ(mgr.setEventInfo(c.dir, c.file), 0);
    EXPECT_EQ(mgr.getEventFile(), c.want);
  }
  // A focus whose instance is not installed has no log directory: /tmp.
  home.SetFocus("notinstalled");
  KZSimEvMgr mgr;
  mgr.setEventInfo(nullptr, "KzSimInstall.log");
  EXPECT_EQ(mgr.getEventFile(), std::string("/tmp/KzSimInstall.log"));
}

TEST(KzSimEvMgrInstallLog, FileModeLineLayout) {
  TempHome home("inst");
  KZSimEvMgr mgr;
  mgr.setEventInfo(nullptr, "KzSimInstall.log");
  // Leading newlines are dropped from the text, while the markers and the closing percent sign are
  // kept as they stand.
  mgr.logIt("simVerifyVurozirrName", "Info", "\n\nchecked [%s] 100%", '\n');
  // A terminator of 0 writes no line end, so the ids of the next call follow "Out" directly. The
  // expression below expects exactly that.
  mgr.logIt("sim_mduname", "Critical", "Out", 0);
  mgr.logIt("sim_mduname", "Critical", "After", '\n');
  const std::string text = ReadFile(home.path("log/KzSimInstall.log"));
  const std::string head = "^" + Ids() + R"( \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  const std::string host = Esc(NodeName());
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(head + "simVerifyVurozirrName@" + host + R"( Status Info checked \[%s\] 100%\n)" +
                 Ids() + R"( \S+ \S+ sim_mduname@)" + host + " Status Critical Out" + Ids() +
                 R"( \S+ \S+ sim_mduname@)" + host + " Status Critical After\n$")))
      << text;
  struct stat st;
  ASSERT_EQ(stat(home.path("log/KzSimInstall.log").c_str(), &st), 0);
  // Only the owner may read or write the log.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The install log escapes control characters of a line's parts, as the
// debug log does, so a client's name reaches a terminal harmless.
TEST(KzSimEvMgrInstallLog, ControlCharactersAreEscaped) {
  TempHome home("inst");
  KZSimEvMgr mgr;
  mgr.setEventInfo(nullptr, "KzSimInstall.log");
  // The newline inside the text is written as a backslash and an n, while the one passed as
  // terminator ends the line for real.
  mgr.logIt("who\x1b", "Info\x07", "client [a\x1b[2Jb\x7f]\nnext", '\n');
  const std::string text = ReadFile(home.path("log/KzSimInstall.log"));
  EXPECT_NE(text.find(" who\\x1b@"), std::string::npos) << text;
  EXPECT_NE(text.find(" Status Info\\x07 client [a\\x1b[2Jb\\x7f]\\nnext\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(KzSimEvMgrInstallLog, DefaultsToTmpWithoutAFocus) {
  TempHome home;
  // Sends the fixed /tmp name to a file in the temporary home, so the test leaves the machine's
  // real log alone. The manager still reports the /tmp name.
  SystemPathRedirect tmp("/tmp/KzSimInstall", home.path("KzSimInstall"));
  KZSimEvMgr mgr;
  mgr.logIt("who", "Info", "first", '\n');
  EXPECT_EQ(mgr.getEventFile(), std::string("/tmp/KzSimInstall"));
  EXPECT_NE(ReadFile(tmp.target()).find(" who@" + NodeName() + " Status Info first\n"),
            std::string::npos);
}

TEST(KzSimEvMgrInstallLog, NeverWritesThroughALinkAtTheTmpName) {
  TempHome home;
  SystemPathRedirect tmp("/tmp/KzSimInstall.log", home.path("KzSimInstall.log"));
  const std::string victim = home.path("victim");
  ASSERT_TRUE(kztest::WriteFile(victim, "untouched"));
  // The link stands where the log file would be opened; following it would add the line to victim.
  ASSERT_EQ(symlink(victim.c_str(), tmp.target().c_str()), 0);
  KZSimEvMgr mgr;
  mgr.setEventInfo(nullptr, "KzSimInstall.log");
  mgr.logIt("who", "Info", "line", '\n');
  EXPECT_EQ(ReadFile(victim), "untouched");
}

TEST(KzSimEvMgrInstallLog, DedicatedLogMode) {
  TempHome home("inst");
  EventRecorder rec;
  KZSimEvMgr mgr;
  // With a focused instance this routes logIt to the debug log of that name, even though
  // setEventInfo has also chosen a file.
  mgr.setEvDbgLogFile("KzSimInstall");
  mgr.setEventInfo(nullptr, "KzSimInstall.log");
  mgr.logIt("KZSim::initiateDeleteClient", "Failed", "\nrefused %s", '\n');
  auto lines = rec.debugLines("KZSim::initiateDeleteClient");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].log, "KzSimInstall");
  // This layout has no ids, caller or host. The caller is the recorded line's tag instead, and the
  // leading newline is dropped here too.
  EXPECT_TRUE(std::regex_match(
      lines[0].text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Status Failed refused %s)")))
      << lines[0].text;
  EXPECT_NE(ReadFile(home.path("log/KzSimInstall.dbg")).find("Status Failed refused %s"),
            std::string::npos);
  // Nothing reached the install-log file.
  EXPECT_EQ(ReadFile(home.path("log/KzSimInstall.log")), "");
}

TEST(KzSimEvMgrInstallLog, DedicatedLogNeedsAFocus) {
  TempHome home;
  SystemPathRedirect tmp("/tmp/KzSimInstall", home.path("KzSimInstall"));
  KZSimEvMgr mgr;
  // Without a focus the dedicated log is not used and logIt falls back to the install file in
  // /tmp.
  mgr.setEvDbgLogFile("KzSimInstall");
  mgr.logIt("who", "Info", "to the file", '\n');
  EXPECT_NE(ReadFile(tmp.target()).find("Status Info to the file"), std::string::npos);
}

}  // namespace
