/*
 * Checks message texts, debug logs and events through the public calls, judging them by returned
 * strings, by the lines and events an EventRecorder captured, and by log files read back. Tests
 * that write logs first make a TempHome, because the log paths are worked out from the current
 * home and focus. An event is built in steps: arguments are queued on an EvEvent, then a call such
 * as MinorEvent uses them up, renders the catalogue text and appends one line to the event log.
 * Extra catalogues and the event connection are shared across the process, so the tests that touch
 * them also end that use.
 */
#include "platform/ev/ev.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/cache_clock.h"
#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/ev/log_file.h"
#include "platform/pi/settings.h"
#include "support/temp_home.h"

namespace {

using kzplatform::EventRecorder;
using kztest::ReadFile;
using kztest::TempHome;

// Checks only the form of a stamp: any digits pass, so a month of 99 would match too. It is kept
// as text, not as a std::regex, so that tests can join it with the ids and the expected rest of a
// line.
const char* kTimeRe = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

// Gives the two ids as they stand after the time stamp in a log line. The thread id is the
// caller's, so this must run on the same thread that wrote the line being matched.
std::string Ids() {
  return std::to_string(GetCurrentProcessId()) + " " + std::to_string(GetCurrentThreadId());
}

// A final line break adds no empty entry: "a\nb\n" and "a\nb" both give two lines, and empty text
// gives none. A blank line in the middle does count, so the tests that compare the number of lines
// would notice one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // An unfinished last line ends at the end of the text; pos then becomes size + 1, which stops
    // the loop.
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back; an
// empty path stays empty.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string Render(const char* text, const EvArgList& args) {
  return kzplatform::EvRenderText(text, args);
}

// ---- The catalogue and message texts.

TEST(EvCatalog, IsCleanAndHoldsEveryIdTheFrameUses) {
  std::vector<std::string> problems;
  EXPECT_TRUE(kzplatform::EvCatalogCheck(&problems));
  // Each problem becomes a failure of its own, so one run names every faulty entry instead of only
  // saying that the check failed.
  for (const auto& p : problems) ADD_FAILURE() << p;
  const uint32_t ids[] = {0x4000003, 0x4000005, 0x4000006, 0x400000a, 0x400000f, 0x4000011,
                          0x4000025, 0x4000091, 0x4000092, 0x4000095, 0x400009b, 0x40000b2,
                          0x40000bb, 0x40000c4, 0x4000123, 0x400015e, 0x4000162, 0x40001a2,
                          0x40001a3, 0x40001f5, 0x40001f9, 0x40001fa};
  for (uint32_t id : ids) EXPECT_NE(EvGetTextRaw(id, 0), nullptr) << std::hex << id;
  // The install manager's first texts run without a gap.
  for (uint32_t n = 1; n <= 0x11; ++n) EXPECT_NE(EvGetTextRaw(0x4000000 | n, 0), nullptr) << n;
}

// Raw means unrendered: the ^1%s marker must come through untouched, since rendering needs it
// later to place the argument. An unknown id has level 0, which lies below the real levels that
// EachLevelIsItsOwn finds to run from 1 to 4.
TEST(EvCatalog, RawTextKeepsItsMarkersInEveryLocale) {
  ASSERT_NE(EvGetTextRaw(0x400000f, 0), nullptr);
  EXPECT_STREQ(EvGetTextRaw(0x400000f, 0), "Application [^1%s] started.");
  EXPECT_STREQ(EvGetTextRaw(0x400000f, 1033), "Application [^1%s] started.");
  EXPECT_EQ(EvGetTextRaw(0x400000f, -1), nullptr);
  EXPECT_EQ(EvGetTextRaw(0x4000fff, 0), nullptr);
  EXPECT_EQ(kzplatform::EvCatalogLevel(0x4000092), kEvCritical);
  EXPECT_EQ(kzplatform::EvCatalogLevel(0x4000fff), 0);
}

// Extra catalogues come before the compiled-in one, a locale's own before
// those of every locale; the next-id walk sees all of them.
TEST(EvCatalog, ExtraCataloguesAndTheNextTextId) {
  // The destructor also runs when an ASSERT leaves the test early, so the extra texts cannot leak
  // into later tests in the same process.
  struct Clear {
    ~Clear() { kzplatform::EvClearExtraCatalogs(); }
  } clear;
  // Kept as a pointer: after the clearing below, the lookup must give back this very address, not
  // just equal text.
  const char* compiled = EvGetTextRaw(0x400000f, 0);
  ASSERT_NE(compiled, nullptr);
  std::vector<std::string> problems;
  // The ids are listed out of order on purpose, 5 before 2, so the walk below shows that ids come
  // back sorted. The first line shows that a # line is skipped.
  ASSERT_TRUE(kzplatform::EvInstallExtraCatalog(
      kzplatform::kEvEveryLocale, "# every locale\n7f000005\tinfo\tfive\n7f000002\tminor\ttwo\n",
      &problems));
  // The first line overrides an id that is also compiled in, the second adds one that only locale
  // 7 has. That lets the cases below tell an override, a fallback and a missing text apart.
  ASSERT_TRUE(kzplatform::EvInstallExtraCatalog(
      7, "400000f\tinfo\tOwn text of locale 7\n7f000003\tinfo\tthree in 7\n", &problems));

  struct Case {
    uint32_t id;
    int locale;
    const char* want;  // null: no text
  } cases[] = {
      {0x400000f, 0, "Application [^1%s] started."},
      {0x400000f, 7, "Own text of locale 7"},
      {0x7f000002, 0, "two"},
      {0x7f000002, 7, "two"},
      {0x7f000003, 0, nullptr},
      {0x7f000003, 7, "three in 7"},
      {0x7f000002, -1, nullptr},
  };
  for (const Case& c : cases) {
    const char* text = EvGetTextRaw(c.id, c.locale);
    if (c.want == nullptr) {
      EXPECT_EQ(text, nullptr) << std::hex << c.id << " " << std::dec << c.locale;
    } else {
      EXPECT_STREQ(text, c.want) << std::hex << c.id << " " << std::dec << c.locale;
    }
  }
  // Collects ids by feeding each result back in as the new start, until 0 says there are no more.
  // The start is left out and the end is included: from 0x400000e to 0x4000011 the walk gives f,
  // 10 and 11.
  auto walk = [](uint32_t after, uint32_t last, int locale) {
    std::vector<uint32_t> ids;
    for (uint32_t id = after; (id = EvGetNextTextId(id, last, locale)) != 0;) ids.push_back(id);
    return ids;
  };
  EXPECT_EQ(walk(0x7f000000, 0x7fffffff, 0), (std::vector<uint32_t>{0x7f000002, 0x7f000005}));
  // Locale 7 merges both extra catalogues: 2 comes from the one for every locale and 3 from its
  // own, while 5 lies past the limit of 4.
  EXPECT_EQ(walk(0x7f000000, 0x7f000004, 7), (std::vector<uint32_t>{0x7f000002, 0x7f000003}));
  EXPECT_EQ(walk(0x7f000000, 0x7fffffff, -1), std::vector<uint32_t>{});
  // Compiled-in ids are walked too, gaps and all.
  EXPECT_EQ(walk(0x400000e, 0x4000011, 0),
            (std::vector<uint32_t>{0x400000f, 0x4000010, 0x4000011}));

  // A faulty catalogue installs nothing; the one before stays.
  EXPECT_FALSE(kzplatform::EvInstallExtraCatalog(7, "400000f\tinfo\tnew\nnot a line\n", &problems));
  EXPECT_EQ(problems, std::vector<std::string>{"line 2: expected <id> TAB <level> TAB <text>"});
  EXPECT_STREQ(EvGetTextRaw(0x400000f, 7), "Own text of locale 7");
  EXPECT_FALSE(kzplatform::EvInstallExtraCatalog(-2, "", &problems));

  // Cleared, the compiled-in texts answer again; texts handed out stay valid.
  const char* own = EvGetTextRaw(0x400000f, 7);
  kzplatform::EvClearExtraCatalogs();
  EXPECT_EQ(EvGetTextRaw(0x400000f, 7), compiled);
  EXPECT_EQ(EvGetTextRaw(0x7f000002, 0), nullptr);
  // Reads through a pointer fetched before the clearing, so the store must not free its texts when
  // the catalogues are cleared.
  EXPECT_STREQ(own, "Own text of locale 7");
}

// A marker is a caret, an argument number counted from 1, a percent sign and a conversion. The
// number alone picks the argument: "^2%d then ^1%s" with x and -5 gives "-5 then x". A doubled
// caret yields one literal caret, a number past the list yields nothing, and an incomplete marker
// stays as it was written.
TEST(EvRender, SubstitutesByPositionOnly) {
  struct Case {
    const char* text;
    EvArgList args;
    std::string want;
  } cases[] = {
      {"Copy of ^1%s to ^2%s failed", {EvArgText("a"), EvArgText("b")}, "Copy of a to b failed"},
      {"^2%d then ^1%s", {EvArgText("x"), EvArgInt64(-5)}, "-5 then x"},
      {"code 0x^1%lx", {EvArgUInt64(255)}, "code 0xff"},
      {"code ^1%llX", {EvArgUInt64(255)}, "code FF"},
      {"n=^1%lu", {EvArgUInt64(18446744073709551615ULL)}, "n=18446744073709551615"},
      // An argument is inserted as it is, never read as a format.
      {"[^1%s]", {EvArgText("100%s %n %d")}, "[100%s %n %d]"},
      {"50% of ^1%s", {EvArgText("x")}, "50% of x"},
      {"^^1%s stays", {EvArgText("x")}, "^1%s stays"},
      {"missing [^1%s] and [^3%s]", {EvArgText("a")}, "missing [a] and []"},
      {"^1%5 and ^1% at the end ^1%", {EvArgText("x")}, "^1%5 and ^1% at the end ^1%"},
      {"a ^ b ^c ^%s", {EvArgText("x")}, "a ^ b ^c ^%s"},
      {"", {EvArgText("x")}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, c.args), c.want) << c.text;
  EXPECT_EQ(Render(nullptr, {}), "");
}

TEST(EvRender, LocTextRendersCutsAndNamesUnknownIds) {
  char buf[64];
  EXPECT_TRUE(
      EvGetLocText(0x4000011, {EvArgText("kzsimd"), EvArgUInt64(0x40001f9)}, buf, sizeof(buf)));
  EXPECT_STREQ(buf, "Application [kzsimd] failed with error [0x40001f9].");
  // Eight bytes hold seven characters and the terminator, hence "A requi". A cut text still
  // returns true.
  char small[8];
  EXPECT_TRUE(EvGetLocText(0x4000006, {}, small, sizeof(small)));
  EXPECT_STREQ(small, "A requi");
  // False means the id has no text, not that the buffer is empty: the id and the arguments are
  // still written out, so the message keeps its details.
  EXPECT_FALSE(EvGetLocText(0x4000fff, {EvArgText("a"), EvArgInt64(-7)}, buf, sizeof(buf)));
  EXPECT_STREQ(buf, "Unknown message 0x4000fff: a, -7");
  EXPECT_FALSE(EvGetLocText(0x4000fff, {}, nullptr, 0));
}

TEST(EvRender, EvPrintfGivesPlainTextOrNothing) {
  char buf[128];
  // The result is the number of characters stored, without the terminator. It is 31 here, and 4
  // for the same text in the five-byte buffer below, where snprintf would still return 31.
  EXPECT_EQ(EvEvent::evPrintf(0x4000006, buf, sizeof(buf), 0), 31);
  EXPECT_STREQ(buf, "A required argument is missing.");
  EXPECT_GT(EvEvent::evPrintf(0x400000c, buf, sizeof(buf), 42), 0);
  EXPECT_STREQ(buf, "Unknown operating system [42].");
  // Markers without an argument are dropped, never left for a printf to read.
  EXPECT_GT(EvEvent::evPrintf(0x400000f, buf, sizeof(buf), 0), 0);
  EXPECT_STREQ(buf, "Application [] started.");
  EXPECT_EQ(EvEvent::evPrintf(0x4000fff, buf, sizeof(buf), 0), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(EvEvent::evPrintf(0x4000006, nullptr, 100, 0), 0);
  char small[5];
  EXPECT_EQ(EvEvent::evPrintf(0x4000006, small, sizeof(small), 0), 4);
  EXPECT_STREQ(small, "A re");
}

// ---- Debug logs.

TEST(EvDebugLog, WritesOneVerbatimLinePerCall) {
  TempHome home("inst");
  EvDebug d;
  const std::string path = d.getLogFilePath();
  // rfind with a start of 0 can only match at the very beginning, so this is a test for a prefix.
  EXPECT_EQ(path.rfind(home.path("log/"), 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".dbg");

  // The percent signs must reach the file as they are; a writer that passed this text to printf
  // would read arguments that do not exist.
  d.Debug("KZSimDb::SetMaxRecPts", "value 100%s [%d] %n");
  d.DebugLvl("Tag", 7, "seven");
  d.Error("Tag", "broken");
  d.setJobId(42);
  // The inner line break is written as a backslash and an n, and the trailing one is dropped. That
  // keeps one call to one line, which the count of five below relies on.
  d.debug(3, "first\nsecond\n");
  // Job id 0 means no job: the job= field is gone from the next line instead of reading job=0.
  d.setJobId(0);
  d.debug("plain");

  std::vector<std::string> lines = Lines(ReadFile(path));
  ASSERT_EQ(lines.size(), 5u);
  const std::string head = std::string("^") + kTimeRe + " " + Ids() + " ";
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(head + R"(KZSimDb::SetMaxRecPts 1 value 100%s \[%d\] %n)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(head + "Tag 7 seven"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(head + "Tag ERROR broken"))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(head + R"(- 3 job=42 first\\nsecond)")))
      << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(head + "- 1 plain"))) << lines[4];
}

// A name with control characters cannot move an operator's cursor or
// recolour the log viewer: the debug log and the event log escape them as
// they escape a line break.
TEST(EvDebugLog, ControlCharactersAreEscapedInDebugAndEventLogs) {
  TempHome home("inst");
  // A hex escape in a C++ literal takes every hex digit that follows it. The bracket ends \x1b
  // here, but a letter from a to f in its place would be swallowed into the escape.
  const char kName[] = "box\x1b[31mred\x07\x7f\ttab";
  const std::string kEscaped = "box\\x1b[31mred\\x07\\x7f\\ttab";
  EvDebug d;
  d.Debug("Tag", (std::string("client [") + kName + "]").c_str());
  const std::string debug = ReadFile(d.getLogFilePath());
  EXPECT_NE(debug.find("Tag 1 client [" + kEscaped + "]\n"), std::string::npos) << debug;
  EXPECT_EQ(debug.find('\x1b'), std::string::npos);

  EvEvent ev;
  ASSERT_TRUE(ev.initialize(EvEvent::getEventClientType(1), 1, 0, nullptr, ""));
  ev << kName;
  EXPECT_TRUE(ev.MinorEvent(0x40001f5, -1, 0));
  const std::string events = ReadFile(EvEvent::getEventLogPath());
  EXPECT_NE(events.find("[" + kEscaped + "]"), std::string::npos) << events;
  EXPECT_EQ(events.find('\x1b'), std::string::npos);
  EXPECT_EQ(events.find('\x7f'), std::string::npos);
}

TEST(EvDebugLog, DedicatedLogByName) {
  TempHome home("inst");
  const int id = EvDebug::getLogId("KzSimInstall");
  ASSERT_GT(id, 0);
  // A name keeps its id on repeated calls, so callers may look it up again instead of storing it.
  EXPECT_EQ(EvDebug::getLogId("KzSimInstall"), id);
  EXPECT_NE(EvDebug::getLogId("OtherLog"), id);

  EvDebug d;
  EvDebugFileInstance instance;
  const std::string default_path = d.getLogFilePath();
  ASSERT_TRUE(d.initialize(instance, id, 0, false, ""));
  EXPECT_EQ(instance.getLogId(), id);
  EXPECT_EQ(d.getLogFilePath(), home.path("log/KzSimInstall.dbg"));
  d.Debug("who", "status line");
  // With false the writer stays bound to its log, and the next line still lands there. Only true,
  // two lines below, sends it back to the default log.
  d.CloseLogFile(false);
  d.Debug("who", "still dedicated");
  d.CloseLogFile(true);
  EXPECT_EQ(d.getLogFilePath(), default_path);
  d.Debug("who", "back on the default");

  const std::string dedicated = ReadFile(home.path("log/KzSimInstall.dbg"));
  EXPECT_NE(dedicated.find("who 1 status line"), std::string::npos);
  EXPECT_NE(dedicated.find("who 1 still dedicated"), std::string::npos);
  EXPECT_EQ(dedicated.find("back on the default"), std::string::npos);
  EXPECT_NE(ReadFile(default_path).find("back on the default"), std::string::npos);
}

TEST(EvDebugLog, RefusesUnsafeLogNames) {
  TempHome home("inst");
  const std::string too_long(65, 'a');
  // Each entry breaks the rule for names in a different way: null, empty, climbing out of the
  // directory, a separator, a leading dot, a space, and 65 characters. The last one points into
  // too_long, which must outlive the array.
  const char* bad[] = {nullptr, "", "../etc/passwd", "a/b", ".hidden", "sp ace", too_long.c_str()};
  EvDebug d;
  const std::string before = d.getLogFilePath();
  for (const char* name : bad) {
    EXPECT_EQ(EvDebug::getLogId(name), -1) << (name == nullptr ? "null" : name);
  }
  EvDebugFileInstance instance;
  // Since -1 is what getLogId returns for a refused name, passing that result on unchecked fails
  // here and leaves the writer on its earlier log.
  EXPECT_FALSE(d.initialize(instance, -1, 0, false, ""));
  EXPECT_FALSE(d.initialize(instance, 1 << 20, 0, false, ""));
  EXPECT_EQ(d.getLogFilePath(), before);
  EXPECT_FALSE(kzplatform::SetDefaultDebugLogName("../x"));
}

TEST(EvDebugLog, LevelLimitBannerAndTruncation) {
  TempHome home("inst");
  EvDebug d;
  EvDebugFileInstance instance;
  const int id = EvDebug::getLogId("LevelLog");
  ASSERT_TRUE(d.initialize(instance, id, 0, false, ""));
  d.Debug("t", "old line");
  // Binds the same log again with a limit of 2, emptied first and headed by a banner, so "old
  // line" is gone and four lines remain. Level 3 is dropped, 2 and -1 pass, and errors pass
  // whatever the limit. The limit of 0 used before does not hold back lines of level 1.
  ASSERT_TRUE(d.initialize(instance, id, 2, true, "banner text"));
  d.DebugLvl("t", 3, "too deep");
  d.DebugLvl("t", 2, "kept");
  d.DebugLvl("t", -1, "warn kept");
  d.Error("t", "error kept");
  std::vector<std::string> lines = Lines(ReadFile(home.path("log/LevelLog.dbg")));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(" - 1 banner text"), std::string::npos);
  EXPECT_NE(lines[1].find(" t 2 kept"), std::string::npos);
  EXPECT_NE(lines[2].find(" t -1 warn kept"), std::string::npos);
  EXPECT_NE(lines[3].find(" t ERROR error kept"), std::string::npos);
}

// Each line goes where the focus and home of its moment say: the thread's
// kept path of the log follows each change.
TEST(EvDebugLog, FollowsTheFocusLogDirectory) {
  TempHome home("inst");
  EvDebug d;
  // Taken while a log directory exists; later in this test getLogFilePath returns an empty string
  // and could not supply the name.
  const std::string name = BaseName(d.getLogFilePath());
  auto written = [&](const std::string& dir, const char* text) {
    return ReadFile(dir + "/" + name).find(text) != std::string::npos;
  };
  EXPECT_EQ(kzplatform::LogDirectory(), home.path("log"));
  d.Debug("t", "in the home's log directory");
  EXPECT_TRUE(written(home.path("log"), "in the home's log directory"));
  // A configured log-files directory takes over at once and is created.
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "EventManager", "dEVLOGFILES",
                                           home.path("custom/logs")));
  EXPECT_EQ(kzplatform::LogDirectory(), home.path("custom/logs"));
  d.Debug("t", "in the custom directory");
  EXPECT_TRUE(written(home.path("custom/logs"), "in the custom directory"));
  EXPECT_FALSE(written(home.path("log"), "in the custom directory"));
  EXPECT_EQ(d.getLogFilePath(), home.path("custom/logs/") + name);
  // Without a focus, the home's log directory; without that, none: the
  // line goes to standard error.
  home.SetFocus("");
  EXPECT_EQ(kzplatform::LogDirectory(), home.path("log"));
  d.Debug("t", "without a focus");
  EXPECT_TRUE(written(home.path("log"), "without a focus"));
  EXPECT_FALSE(written(home.path("custom/logs"), "without a focus"));
  home.Vacate();
  EXPECT_EQ(kzplatform::LogDirectory(), "");
  EXPECT_EQ(d.getLogFilePath(), "");
  testing::internal::CaptureStderr();
  d.Debug("t", "without a home");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("without a home"), std::string::npos);
  EXPECT_FALSE(written(home.path("log"), "without a home"));
}

// dEVLOGFILES edited by hand is taken up within a second, on the caches'
// clock, even by an edit that keeps the file's size, inode and modification
// time (as on a file system of whole-second times): not before the second
// is out, and by the first line after it.
TEST(EvDebugLog, AHandEditOfTheLogDirectoryIsTakenWithinASecond) {
  TempHome home("inst");
  const std::string path = kzplatform::SettingsPath("inst");
  // The names "one" and "two" are equally long, so the edited file keeps its size. Directories
  // with names of different lengths would let a plain size check notice the edit.
  ASSERT_TRUE(kztest::WriteFile(path, "[EventManager]\ndEVLOGFILES = " + home.path("one") + "\n"));
  kzplatform::TestCacheClock clock;
  EvDebug d;
  const std::string name = BaseName(d.getLogFilePath());
  auto written = [&](const char* dir, const char* text) {
    return ReadFile(home.path(dir) + "/" + name).find(text) != std::string::npos;
  };
  // This line makes the writer read and keep the setting. Without it, the first line after the
  // edit would simply read the new value, and nothing would be tested.
  d.Debug("t", "first");
  ASSERT_TRUE(written("one", "first"));
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // In place, the same size, the modification time put back.
  std::FILE* f = std::fopen(path.c_str(), "r+");
  ASSERT_NE(f, nullptr);
  const std::string edited = "[EventManager]\ndEVLOGFILES = " + home.path("two") + "\n";
  // Mode r+ does not truncate, and the new text is as long as the old, so writing from the start
  // replaces the file exactly in place.
  ASSERT_GE(std::fputs(edited.c_str(), f), 0);
  std::fclose(f);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  d.Debug("t", "just after the edit");
  clock.Advance(std::chrono::milliseconds(999));
  d.Debug("t", "999 ms after");
  EXPECT_TRUE(written("one", "just after the edit"));
  EXPECT_TRUE(written("one", "999 ms after"));
  // Together with the 999 ms above this makes 1000, so the two lines pin the limit from both
  // sides.
  clock.Advance(std::chrono::milliseconds(1));
  d.Debug("t", "a second after");
  EXPECT_TRUE(written("two", "a second after"));
  EXPECT_FALSE(written("one", "a second after"));
}

TEST(EvDebugLog, DoesNotWriteThroughASymbolicLink) {
  TempHome home("inst");
  EvDebug d;
  const std::string victim = home.path("victim");
  ASSERT_TRUE(kztest::WriteFile(victim, "untouched"));
  // The link must be made before the first line is written: asking for the path does not create
  // the log, and symlink fails if the name is already taken.
  ASSERT_EQ(symlink(victim.c_str(), d.getLogFilePath().c_str()), 0);
  testing::internal::CaptureStderr();
  d.Debug("t", "not through the link");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(victim), "untouched");
  // The line is not lost: it goes to standard error instead.
  EXPECT_NE(err.find("not through the link"), std::string::npos);
}

// Makes only the stamp, the ids and the text, with no tag or level, and drops the trailing line
// break. It returns the characters stored: 9 in a ten-byte buffer and 0 for a null buffer. A null
// text still gives a record.
TEST(EvDebugLog, PrintStringFormattedMakesARecordWithoutFormatting) {
  char buf[256];
  int n = EvDebug::printStringFormatted(buf, sizeof(buf), "100%s done\n");
  EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
  EXPECT_TRUE(
      std::regex_match(buf, std::regex(std::string("^") + kTimeRe + " " + Ids() + " 100%s done")))
      << buf;
  char small[10];
  EXPECT_EQ(EvDebug::printStringFormatted(small, sizeof(small), "x"), 9);
  EXPECT_EQ(EvDebug::printStringFormatted(nullptr, 10, "x"), 0);
  EXPECT_GT(EvDebug::printStringFormatted(buf, sizeof(buf), nullptr), 0);
}

// The recorder keeps the text from before the writer trims and escapes it, so the trailing line
// break is still there. It sees only what is written during its own life: the second recorder
// starts empty.
TEST(EvDebugLog, RecorderSeesLinesAsHandedOver) {
  TempHome home("inst");
  EvDebug d;
  {
    EventRecorder rec;
    d.DebugLvl("Tag::op", 4, "a %s b\n");
    d.Error("Other", "e");
    auto lines = rec.debugLines("Tag::op");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 4);
    EXPECT_FALSE(lines[0].error);
    EXPECT_EQ(lines[0].text, "a %s b\n");
    ASSERT_EQ(rec.debugLines().size(), 2u);
    EXPECT_TRUE(rec.debugLines()[1].error);
    rec.Clear();
    EXPECT_TRUE(rec.debugLines().empty());
  }
  EventRecorder later;
  EXPECT_TRUE(later.debugLines().empty());
}

// ---- Events.

class EvEventTest : public testing::Test {
 protected:
  // Declared before the recorder, so the home is set up first and torn down last.
  TempHome home_{"inst"};
  EventRecorder rec_;
};

// Adds a number as eight bytes, lowest first, the layout addArgument takes for both integer kinds.
// For 0x9000025, b[0] is 0x25 and b[3] is 0x09. The ASSERT requires a void function and leaves
// only this helper, not the calling test.
void AddLE(EvEvent& ev, int kind, uint64_t v) {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  ASSERT_TRUE(ev.addArgument(kind, b, sizeof(b)));
}

TEST_F(EvEventTest, NothingIsPostedWithoutAReadyObject) {
  EvEvent ev;
  EXPECT_FALSE(ev.getReady());
  ev << "client";
  AddLE(ev, kEvArgUInt64, 7);
  EXPECT_FALSE(ev.MinorEvent(0x40001f5));
  EXPECT_FALSE(ev.InfoEvent(0x400000f, -1, 0));
  EXPECT_TRUE(rec_.events().empty());
  EXPECT_EQ(ReadFile(EvEvent::getEventLogPath()), "");
  // The arguments were used up: a later ready post does not carry them.
  ASSERT_TRUE(ev.initialize(kEvClientBase, 1, 0, nullptr, ""));
  EXPECT_TRUE(ev.InfoEvent(0x4000001));
  ASSERT_EQ(rec_.events().size(), 1u);
  EXPECT_TRUE(rec_.events()[0].args.empty());
}

TEST_F(EvEventTest, PostsLevelIdAndTypedArguments) {
  EvEvent ev;
  ASSERT_TRUE(ev.initialize(EvEvent::getEventClientType(1), 0x7282cb5e, 0, nullptr, ""));
  EXPECT_TRUE(ev.getReady());
  ev << "connection \"refused\"";
  AddLE(ev, kEvArgUInt64, 0x9000025);
  // The cast keeps the bits of -5, and the signed kind makes them read back as -5 instead of a
  // huge number.
  AddLE(ev, kEvArgInt64, static_cast<uint64_t>(-5));
  EXPECT_TRUE(ev.MinorEvent(0x40001f5, -1, 0));

  auto events = rec_.events();
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  EXPECT_EQ(e.level, kEvMinor);
  EXPECT_EQ(e.msgId, 0x40001f5u);
  EXPECT_EQ(e.clientType, kEvClientVurozir);
  EXPECT_EQ(e.appKey, 0x7282cb5eu);
  EXPECT_EQ(e.args, (EvArgList{EvArgText("connection \"refused\""), EvArgUInt64(0x9000025),
                               EvArgInt64(-5)}));
  EXPECT_EQ(e.text, "Network communication failed: [connection \"refused\"] error [0x9000025].");

  std::vector<std::string> lines = Lines(ReadFile(EvEvent::getEventLogPath()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(EvEvent::getEventLogPath(), home_.path("log/Events.log"));
  // The arguments stand before the bar with their type letter, and quotes inside a text are
  // escaped. The number appears as decimal 150994981 here, though the rendered text shows the same
  // value as 0x9000025.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(std::string("^") + kTimeRe + " " + Ids() +
                           R"( Minor 0x40001f5 ct=1 key=0x7282cb5e s:"connection \\"refused\\"")"
                           R"( u:150994981 i:-5 \| Network communication failed: .*)")))
      << lines[0];
}

TEST_F(EvEventTest, EachLevelIsItsOwn) {
  EvEvent ev;
  ASSERT_TRUE(ev.initialize(kEvClientBase, 1, 0, nullptr, ""));
  // All four calls post the same id, so the recorded level must come from the method called and
  // not from the catalogue.
  EXPECT_TRUE(ev.InfoEvent(0x4000001));
  EXPECT_TRUE(ev.MinorEvent(0x4000001));
  EXPECT_TRUE(ev.MajorEvent(0x4000001));
  EXPECT_TRUE(ev.CriticalEvent(0x4000001, 77, 0));
  auto events = rec_.events();
  ASSERT_EQ(events.size(), 4u);
  const char* words[] = {"Info", "Minor", "Major", "Critical"};
  std::vector<std::string> lines = Lines(ReadFile(EvEvent::getEventLogPath()));
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].level, i + 1);
    EXPECT_NE(lines[i].find(std::string(" ") + words[i] + " 0x4000001 "), std::string::npos);
  }
  EXPECT_EQ(events[3].jobId, 77);
  EXPECT_NE(lines[3].find(" job=77 "), std::string::npos);
}

TEST_F(EvEventTest, ArgumentsOfUnknownKindOrSizeAreRefused) {
  EvEvent ev;
  uint64_t v = 1;
  uint32_t small = 1;
  EXPECT_FALSE(ev.addArgument(8, &v, 8));
  EXPECT_FALSE(ev.addArgument(kEvArgInt64, &small, 4));
  EXPECT_FALSE(ev.addArgument(kEvArgUInt64, nullptr, 8));
  // The length given decides, not a terminator: three bytes of "abcdef" become "abc".
  EXPECT_TRUE(ev.addArgument(kEvArgText, "abcdef", 3));
  // A null text is replaced by "(null)" and still takes its place in the list, so later arguments
  // keep their positions.
  ev << nullptr;
  ASSERT_TRUE(ev.initialize(kEvClientBase, 1, 0, nullptr, ""));
  EXPECT_TRUE(ev.InfoEvent(0x4000001));
  ASSERT_EQ(rec_.events().size(), 1u);
  EXPECT_EQ(rec_.events()[0].args, (EvArgList{EvArgText("abc"), EvArgText("(null)")}));
}

TEST_F(EvEventTest, InitialisationCanFail) {
  EvEvent ev;
  // The armed fault hits only the first initialize; the second one succeeds on the same object, so
  // a failure does not spoil it for a retry.
  kzplatform::FaultArm("ev.init", 1, 5);
  EXPECT_FALSE(ev.initialize(kEvClientBase, 1, 0, nullptr, ""));
  EXPECT_FALSE(ev.getReady());
  EXPECT_TRUE(ev.initialize(kEvClientBase, 1, 0, nullptr, ""));
  ev.terminate();
  EXPECT_FALSE(ev.getReady());
  // Without any log directory there is no event log to post to.
  home_.Vacate();
  EXPECT_FALSE(ev.initialize(kEvClientBase, 1, 0, nullptr, ""));
  EXPECT_FALSE(ev.getReady());
}

TEST_F(EvEventTest, FreshObjectsShareTheProcessConnection) {
  EvEvent fresh_before;
  EXPECT_FALSE(fresh_before.getReady());
  {
    auto first = std::make_unique<EvEvent>();
    ASSERT_TRUE(first->initialize(kEvClientMediaAgent, 0x389c59f, 0, nullptr, "loop"));
    EvEvent second;
    // Never initialized itself: it is ready because it was created while the first object held the
    // connection. Its event also carries the client type and key the first object gave, as checked
    // at the end.
    EXPECT_TRUE(second.getReady());
    first->terminate();
    // An object that ended its use stays ended, though others still share.
    EXPECT_FALSE(first->getReady());
    EXPECT_FALSE(first->InfoEvent(0x4000001));
    first.reset();
    // The second object keeps its share after the first one ended.
    EXPECT_TRUE(second.getReady());
    EXPECT_TRUE(second.CriticalEvent(0x4000092));
    // A copy holds a share of its own, so ending the original leaves the copy able to post.
    EvEvent copy(second);
    second.terminate();
    EXPECT_TRUE(copy.InfoEvent(0x4000001));
  }
  // Every share is gone: a fresh object is not ready.
  EvEvent fresh_after;
  EXPECT_FALSE(fresh_after.getReady());
  EXPECT_FALSE(fresh_before.getReady());
  auto events = rec_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].clientType, kEvClientMediaAgent);
  EXPECT_EQ(events[0].appKey, 0x389c59fu);
  EXPECT_NE(ReadFile(EvEvent::getEventLogPath()).find(R"(src="loop")"), std::string::npos);
}

// The callback is a plain function without a context argument, so it finds its target through this
// global. It must be set before the first event is posted, as Collect does not check it for null.
std::vector<std::string>* g_callback_lines = nullptr;
void Collect(const char* line) { g_callback_lines->push_back(line); }

TEST_F(EvEventTest, CallbackReceivesEachLine) {
  std::vector<std::string> seen;
  g_callback_lines = &seen;
  EvEvent ev;
  ASSERT_TRUE(ev.initialize(kEvClientBase, 2, 0, Collect, ""));
  ev << "x";
  EXPECT_TRUE(ev.InfoEvent(0x400000f));
  ASSERT_EQ(seen.size(), 1u);
  // The callback gets the line without its line break; with one added, it equals the file's
  // content exactly.
  EXPECT_EQ(seen[0] + "\n", ReadFile(EvEvent::getEventLogPath()));
  g_callback_lines = nullptr;
}

TEST(EvEventClientType, FollowsThePlatformBits) {
  // Bits 1, 2 and 4 are tried from the lowest up and the first one set wins: 7 gives the type of
  // 1, and 6 that of 2. Other bits are ignored, so 12 counts as 4 and 8 alone is unknown.
  const struct {
    unsigned long platform;
    int want;
  } cases[] = {{0, kEvClientUnknown}, {1, kEvClientVurozir}, {2, kEvClientMediaAgent},
               {4, kEvClientBase},    {7, kEvClientVurozir}, {6, kEvClientMediaAgent},
               {8, kEvClientUnknown}, {12, kEvClientBase}};
  for (const auto& c : cases)
    EXPECT_EQ(EvEvent::getEventClientType(c.platform), c.want) << c.platform;
}

}  // namespace
