// The event-message tables rebuilt on a real management database: which rows
// each locale gets from the catalogue (compiled-in texts plus extra ones a
// test installs), the argument rows of the placeholders, what a failed step
// leaves (pinned by a dump of the whole database) and the lines written.
#include "KzSim/KzSimEventMessages.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/ev/ev_message.h"
#include "platform/ev/ev_recorder.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

constexpr char kTag[] = "KZSimDb::PopulateOstrelEventMessages";
constexpr unsigned long kErrRebuild = 0x400014e;
constexpr unsigned long kErrAlertTemplates = 0x40001ae;

std::string Hex(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%x", id);
  return buf;
}

std::string Line(uint32_t id, const std::string& text) {
  return Hex(id) + "\tinfo\t" + text + "\n";
}

// The subsystem of a message id by the id rule: the top byte up to 127,
// else the id shifted by 18 with bit 17 set and a number from 1.
int SubsystemOf(uint32_t id) {
  const uint32_t high = id >> 18;
  if ((id & 0x20000) != 0 && (id & 0x1FFFF) != 0 && high > 127 && high <= 153) {
    return static_cast<int>(high);
  }
  return static_cast<int>(id >> 24);
}

// Texts of every locale: subsystem 127 with a gap at number 2, subsystem
// 128 (whose first id is also an id of subsystem 2 by the top-byte rule),
// subsystem 2's number 0x20000 (bit 17 set and no number of subsystem 128),
// the last subsystem, and a text over 2,048 characters followed by a short
// one.
const std::string kLongText = std::string(2040, 'a') + "0123456789tail";
std::string EveryLocaleTexts() {
  return Line(0x7F000001, "Dashboard first ^1%s") + Line(0x7F000003, "Dashboard third") +
         Line(0x2020000, "Network bit seventeen") + Line(0x2020001, "Alert template first") + Line(0x2020002, "Alert template second") +
         Line(0x2660001, "Last subsystem") + Line(0x5000001, kLongText) + Line(0x5000002, "short");
}
// Texts of locale 9 only.
const uint32_t kGermanOnly = 0x4000ff0;
std::string GermanTexts() {
  return Line(kGermanOnly, "Nur deutsch ^1%s") + Line(0x400000f, "Anwendung [^1%s] gestartet.");
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Removes every extra catalogue and fault rule a test installed.
struct CatalogueAndFaults {
  ~CatalogueAndFaults() {
    kzplatform::EvClearExtraCatalogs();
    kzplatform::FaultClear();
  }
};

class EventMessagesTest : public ::testing::Test {
 protected:
  EventMessagesTest() {
    // Locale 9 listed twice, besides the seed's locale 0.
    EXPECT_EQ(db_.Exec("INSERT INTO evLocales(id, srcExt, LCID, locale, kzLocaleId) VALUES "
                       "(1, 'DEU', 1031, 'de_DE', 9), (2, 'DEA', 3079, 'de_AT', 9)"),
              "");
    Install(kzplatform::kEvEveryLocale, EveryLocaleTexts());
    Install(9, GermanTexts());
  }

  static void Install(int locale, const std::string& lines) {
    std::vector<std::string> problems;
    EXPECT_TRUE(kzplatform::EvInstallExtraCatalog(locale, lines, &problems));
    for (const auto& p : problems) ADD_FAILURE() << p;
  }

  unsigned long Run() {
    KZSimDb simdb;
    return simdb.PopulateOstrelEventMessages();
  }

  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }

  // The rows of one query, each row's columns joined by '|'.
  std::vector<std::string> Rows(const std::string& sql) const {
    std::vector<std::string> out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db_.path().c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << db_.path();
      sqlite3_close(h);
      return out;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(h) << ": " << sql;
    } else {
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const unsigned char* t = sqlite3_column_text(st, i);
          row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        out.push_back(row);
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
  }

  // The debug lines of the operation, in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& l : rec_.debugLines(kTag)) out.push_back(l.text);
    return out;
  }

  bool HasLine(const std::string& text) const {
    for (const auto& l : Lines()) {
      if (l == text) return true;
    }
    return false;
  }

  CatalogueAndFaults cleanup_;
  kztest::TestDb db_{"inst"};
  kzplatform::EventRecorder rec_;
};

// The ids of the compiled-in catalogue's texts by subsystem (1 to 153), read
// from the catalogue file itself.
std::map<int, std::set<uint32_t>> CatalogueFileIds() {
  std::map<int, std::set<uint32_t>> ids;
  std::ifstream in(std::string(KZ_SOURCE_DIR) + "/catalog/messages.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const uint32_t id =
        static_cast<uint32_t>(std::stoul(line.substr(0, line.find('\t')), nullptr, 16));
    const int s = SubsystemOf(id);
    if (s >= 1 && s <= 153) ids[s].insert(id);
  }
  return ids;
}

TEST_F(EventMessagesTest, EveryTextOfEachLocaleIsStoredOnceWithIdsByTheRule) {
  ASSERT_EQ(Run(), 0u);

  // Every catalogue text, across the gaps of the catalogue: the file's texts
  // plus the extra ones, once per distinct locale.
  std::map<int, std::set<uint32_t>> expected = CatalogueFileIds();
  // What the catalogue holds today: subsystem 4 runs without a gap only to
  // number 0x11, and subsystems 1, 0x13 and 0x14 have no number 1.
  ASSERT_GT(expected[4].size(), 0x11u);
  for (int s : {1, 0x13, 0x14}) {
    ASSERT_FALSE(expected[s].empty()) << s;
    EXPECT_EQ(expected[s].count(static_cast<uint32_t>(s) << 24 | 1), 0u) << s;
  }
  expected[2] = {0x2020000};
  expected[127] = {0x7F000001, 0x7F000003};
  expected[128] = {0x2020001, 0x2020002};
  expected[153] = {0x2660001};
  expected[5].insert({0x5000001, 0x5000002});
  std::map<int, std::map<int, std::set<uint32_t>>> byLocale{{0, expected}, {9, expected}};
  byLocale[9][4].insert(kGermanOnly);

  std::map<int, std::map<int, std::set<uint32_t>>> stored;
  for (const std::string& row : Rows("SELECT LocaleID, SubsystemID, MessageID FROM EvLocaleMsgs")) {
    int locale = 0, s = 0;
    long long id = 0;
    ASSERT_EQ(std::sscanf(row.c_str(), "%d|%d|%lld", &locale, &s, &id), 3) << row;
    stored[locale][s].insert(static_cast<uint32_t>(id));
  }
  EXPECT_EQ(stored, byLocale);

  // The counts per subsystem and locale, pinned for the extra texts.
  EXPECT_EQ(
      Rows("SELECT LocaleID, SubsystemID, COUNT(*) FROM EvLocaleMsgs "
           "WHERE SubsystemID IN (2, 127, 128, 153) GROUP BY 1, 2 ORDER BY 1, 2"),
      (std::vector<std::string>{"0|2|1", "0|127|2", "0|128|2", "0|153|1", "9|2|1", "9|127|2",
                                "9|128|2", "9|153|1"}));
  EXPECT_EQ(Rows("SELECT LocaleID, SubsystemID, MessageNum, Message FROM EvLocaleMsgs "
                 "WHERE MessageID = 0x2020000 ORDER BY 1"),
            (std::vector<std::string>{"0|2|131072|Network bit seventeen",
                                      "9|2|131072|Network bit seventeen"}));

  // Each row: the list's name, the number, the locale's own text; ids of
  // subsystems 127 and 128 by the rule.
  const std::string name127 = SsId_MsgList[127].name, name128 = SsId_MsgList[128].name;
  EXPECT_EQ(Rows("SELECT LocaleID, SubsystemID, SubsystemName, MessageID, MessageNum, Message, "
                 "hasKBArticle FROM EvLocaleMsgs WHERE SubsystemID IN (127, 128) AND LocaleID = 0 "
                 "ORDER BY MessageID"),
            (std::vector<std::string>{
                "0|128|" + name128 + "|" + std::to_string(0x2020001) + "|1|Alert template first|1",
                "0|128|" + name128 + "|" + std::to_string(0x2020002) + "|2|Alert template second|1",
                "0|127|" + name127 + "|" + std::to_string(0x7F000001) + "|1|Dashboard first ^1%s|1",
                "0|127|" + name127 + "|" + std::to_string(0x7F000003) + "|3|Dashboard third|1"}));
  for (const std::string& row : Rows("SELECT LocaleID, MessageID, Message FROM EvLocaleMsgs")) {
    int locale = 0, n = 0;
    long long id = 0;
    ASSERT_EQ(std::sscanf(row.c_str(), "%d|%lld|%n", &locale, &id, &n), 2) << row;
    const char* text = EvGetTextRaw(static_cast<uint32_t>(id), locale);
    ASSERT_NE(text, nullptr) << row;
    EXPECT_EQ(row.substr(static_cast<size_t>(n)), std::string(text).substr(0, 2048)) << row;
  }
  EXPECT_EQ(Rows("SELECT Message FROM EvLocaleMsgs WHERE LocaleID = 9 AND MessageID = 0x400000f"),
            std::vector<std::string>{"Anwendung [^1%s] gestartet."});

  // The alert templates follow the committed messages.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM NTAlertTemplate"),
            Rows("SELECT COUNT(*) FROM EvLocaleMsgs"));
}

TEST_F(EventMessagesTest, TextOverTheColumnIsCutAndTheNextOneIsClean) {
  // A cut that would split a UTF-8 character backs off to its first byte;
  // one ending right at the cut is kept whole.
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
  const struct Case {
    uint32_t id;
    std::string text;
    std::string stored;
  } cases[] = {
      {0x5000010, std::string(2047, 'b') + e + "tail", std::string(2047, 'b')},
      {0x5000011, std::string(2046, 'c') + euro + "tail", std::string(2046, 'c')},
      {0x5000012, std::string(2047, 'c') + euro, std::string(2047, 'c')},
      {0x5000013, std::string(2046, 'd') + e + "x", std::string(2046, 'd') + e},
      {0x5000014, "short " + e, "short " + e},
  };
  std::string lines;
  for (const Case& c : cases) lines += Line(c.id, c.text);
  Install(0, lines);
  ASSERT_EQ(Run(), 0u);
  for (int locale : {0, 9}) {
    const std::string where =
        " FROM EvLocaleMsgs WHERE LocaleID = " + std::to_string(locale) + " AND MessageID = ";
    EXPECT_EQ(Rows("SELECT Message" + where + std::to_string(0x5000001)),
              std::vector<std::string>{kLongText.substr(0, 2048)});
    EXPECT_EQ(Rows("SELECT Message" + where + std::to_string(0x5000002)),
              std::vector<std::string>{"short"});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Rows("SELECT Message FROM EvLocaleMsgs WHERE LocaleID = 0 AND MessageID = " +
                   std::to_string(c.id)),
              std::vector<std::string>{c.stored})
        << Hex(c.id);
  }
}

TEST_F(EventMessagesTest, PlaceholdersGiveArgumentRowsByConversion) {
  struct Case {
    const char* conversion;
    int dataType;
    int hexFlag;
  } cases[] = {{"c", 1, 0},   {"hd", 3, 0},   {"hu", 4, 0},   {"hx", 4, 1},   {"d", 5, 0},
               {"u", 6, 0},   {"x", 6, 1},    {"ld", 7, 0},   {"lu", 8, 0},   {"lx", 8, 1},
               {"lld", 9, 0}, {"I64d", 9, 0}, {"llu", 10, 0}, {"llx", 10, 1}, {"I64x", 10, 1},
               {"s", 11, 0},  {"ls", 12, 0},  {"a", 13, 0},   {"q", -1, 0},
               {"S", -1, 0},  {"X", -1, 0}};
  std::string lines;
  uint32_t id = 0x6000001;
  for (const Case& c : cases) lines += Line(id++, std::string("v ^1%") + c.conversion + " end");
  const uint32_t escaped = id++, none = id++, two = id++;
  lines += Line(escaped, "a ^^1%s b ^1%lu");
  lines += Line(none, "No placeholder at all, 100% plain.");
  lines += Line(two, "^2%s before ^1%d");
  Install(0, lines);
  ASSERT_EQ(Run(), 0u);

  auto argRows = [this](uint32_t messageId) {
    return Rows(
        "SELECT ArgPos, ArgIndex, FmtSpecifier, DataType, HexFlag, FullFmtSpec, "
        "FullFmtSpecLen FROM EvLocaleMsgArgInfo WHERE LocaleID = 0 AND MessageID = " +
        std::to_string(messageId) + " ORDER BY ArgPos");
  };
  auto argCount = [this](uint32_t messageId) {
    return Rows("SELECT ArgCount FROM EvLocaleMsgs WHERE LocaleID = 0 AND MessageID = " +
                std::to_string(messageId));
  };
  id = 0x6000001;
  for (const Case& c : cases) {
    const std::string spec = std::string("^1%") + c.conversion;
    EXPECT_EQ(argRows(id),
              (std::vector<std::string>{
                  "1|3|" + std::string(c.conversion) + "|" + std::to_string(c.dataType) + "|" +
                  std::to_string(c.hexFlag) + "|" + spec + "|" + std::to_string(spec.size())}))
        << c.conversion;
    EXPECT_EQ(argCount(id++), std::vector<std::string>{"1"}) << c.conversion;
  }
  // The doubled caret is skipped; the marker after it counts where it stands.
  EXPECT_EQ(argRows(escaped), std::vector<std::string>{"1|11|lu|8|0|^1%lu|5"});
  EXPECT_EQ(argCount(escaped), std::vector<std::string>{"1"});
  EXPECT_TRUE(argRows(none).empty());
  EXPECT_EQ(argCount(none), std::vector<std::string>{"0"});
  EXPECT_EQ(argRows(two), (std::vector<std::string>{"1|13|d|5|0|^1%d|4", "2|1|s|11|0|^2%s|4"}));
  EXPECT_EQ(argCount(two), std::vector<std::string>{"2"});
  // Only locale 0 has these texts.
  EXPECT_TRUE(
      Rows("SELECT 1 FROM EvLocaleMsgs WHERE LocaleID = 9 AND MessageID = " + std::to_string(none))
          .empty());
}

TEST_F(EventMessagesTest, SuccessWritesItsLinesInOrder) {
  ASSERT_EQ(Run(), 0u);
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Starting...");
  EXPECT_TRUE(HasLine("Processing the subsystem [" + std::string(SsId_MsgList[4].name) +
                      "] with subSystemId [4] and localeid [9]"));
  EXPECT_TRUE(HasLine("Processing the subsystem [" + std::string(SsId_MsgList[153].name) +
                      "] with subSystemId [153] and localeid [0]"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Populate Event messages completed Successfully.");
  EXPECT_EQ(lines.back(), "Successfully populated the alert templates in the database.");
  // Two locales, each subsystem once per locale.
  int processing = 0;
  for (const auto& l : lines) processing += l.rfind("Processing the subsystem", 0) == 0 ? 1 : 0;
  EXPECT_EQ(processing, 2 * kSsIdMsgListLast);
}

// A failed step of the message rebuild keeps every old row and answers
// 0x400014e, without the success line and the alert step.
TEST_F(EventMessagesTest, FailedRebuildKeepsTheOldRows) {
  struct Case {
    const char* name;
    std::string sql;         // run on the database before the rebuild
    const char* fault;       // a fault rule's key, or null
    int nth;                 // ... its call
    const char* lineEnding;  // the end of the failure's line
  } cases[] = {
      {"message start", "", "db.begin", 1,
       "Could not start the transaction of the event messages."},
      {"arg info delete", "", "db.exec", 1, "Failed to delete EvLocaleMsgArgInfo table"},
      {"messages delete", "", "db.exec", 2, "Failed to delete EvLocaleMsgs table"},
      {"locales open", "", "db.exec", 3,
       "Fetching locales from EvLocales table. Open Cursor Failed"},
      {"locales fetch", "", "db.fetch", 1,
       "Fetching locales from EvLocales table. Fetch Cursor Failed"},
      {"first insert", "", "db.exec", 4, "Could not Insert into the HalmLocaleMsgs Table."},
      // after the four fetches of the three locale rows
      {"argument build fetch", "", "db.fetch", 5,
       "Building HalmLocaleMsgArgInfo Table. Fetch Cursor Failed"},
      {"refused insert",
       "CREATE TRIGGER refuse BEFORE INSERT ON EvLocaleMsgs WHEN NEW.MessageID = 0x7F000003 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       nullptr, 0, "Could not Insert into the HalmLocaleMsgs Table."},
      {"refused argument row",
       "CREATE TRIGGER refuse BEFORE INSERT ON EvLocaleMsgArgInfo "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       nullptr, 0, "Building HalmLocaleMsgArgInfo Table. Open Cursor Failed"},
      {"no locale row", "DELETE FROM evLocales", nullptr, 0,
       "*ERROR* Building HalmLocaleMsgArgInfo Table"},
      {"failed commit", "", "db.commit", 1, "Could not commit the event messages."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(db_.Exec("DROP TRIGGER IF EXISTS refuse"), "");
    Install(0, "");
    ASSERT_EQ(Run(), 0u);
    // A text a successful rebuild would add.
    Install(0, Line(0x4000ff1, "New text ^1%s"));
    ASSERT_EQ(db_.Exec(c.sql), "");
    const std::vector<std::string> before = Dump();
    rec_.Clear();
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, c.nth, 5);
    EXPECT_EQ(Run(), kErrRebuild);
    kzplatform::FaultClear();
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    EXPECT_TRUE(diff.empty()) << diff.ToString();
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(EndsWith(lines.back(), c.lineEnding)) << lines.back();
    EXPECT_FALSE(HasLine("Populate Event messages completed Successfully."));
    if (c.sql.rfind("DELETE", 0) == 0) {
      ASSERT_EQ(db_.Exec("INSERT INTO evLocales(id, srcExt, LCID, locale, kzLocaleId) VALUES "
                         "(0, 'ENU', 1033, 'en_US', 0), (1, 'DEU', 1031, 'de_DE', 9), "
                         "(2, 'DEA', 3079, 'de_AT', 9)"),
                "");
    }
  }
}

// The messages are committed even when the alert templates fail.
TEST_F(EventMessagesTest, FailedAlertTemplatesKeepTheNewMessages) {
  struct Case {
    const char* name;
    const char* sql;
    const char* fault;
    int nth;
    const char* lineEnding;
  } cases[] = {
      {"refused template",
       "CREATE TRIGGER refuse BEFORE INSERT ON NTAlertTemplate "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       nullptr, 0, "Br_ntPopulateAlertTemplate.openCursor Failed."},
      // after the four locale fetches and the argument build's
      {"template fetch", "", "db.fetch", 6, "Br_ntPopulateAlertTemplate.fetchCursor Failed."},
      {"alert start", "", "db.begin", 2, "Could not start the transaction of the alert templates."},
      {"failed commit", "", "db.commit", 2, "Could not commit the alert templates."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(db_.Exec("DROP TRIGGER IF EXISTS refuse"), "");
    Install(0, "");
    ASSERT_EQ(Run(), 0u);
    const std::vector<std::string> templatesBefore =
        kztest::DumpRows(db_.path(), [](const std::string& t, const std::vector<std::string>&) {
          return t == "NTAlertTemplate" ? "1" : "";
        });
    Install(0, Line(0x4000ff1, "New text ^1%s"));
    ASSERT_EQ(db_.Exec(c.sql), "");
    rec_.Clear();
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, c.nth, 5);
    EXPECT_EQ(Run(), kErrAlertTemplates);
    kzplatform::FaultClear();
    EXPECT_EQ(
        Rows("SELECT Message, ArgCount FROM EvLocaleMsgs WHERE LocaleID = 0 AND MessageID = " +
             std::to_string(0x4000ff1)),
        std::vector<std::string>{"New text ^1%s|1"});
    EXPECT_EQ(Rows("SELECT ArgPos, FmtSpecifier FROM EvLocaleMsgArgInfo WHERE LocaleID = 0 AND "
                   "MessageID = " +
                   std::to_string(0x4000ff1)),
              std::vector<std::string>{"1|s"});
    EXPECT_EQ(kztest::DumpRows(db_.path(),
                               [](const std::string& t, const std::vector<std::string>&) {
                                 return t == "NTAlertTemplate" ? "1" : "";
                               }),
              templatesBefore);
    EXPECT_TRUE(HasLine("Populate Event messages completed Successfully."));
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(EndsWith(lines.back(), c.lineEnding)) << lines.back();
  }
}

}  // namespace
