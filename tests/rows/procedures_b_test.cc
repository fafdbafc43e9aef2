// Stored procedures and cursors of the event-message tables, file
// replication, the release check, push-install lists, application types and
// agent removal, each on a small seeded database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/db/db_errors.h"
#include "platform/ev/ev_message.h"
#include "platform/base/portability.h"
#include "rows/Db/Cursor/AppGetClientInfo.h"
#include "rows/Db/Cursor/DistinctAppType.h"
#include "rows/Db/Cursor/EvBuildMsgArgInfo.h"
#include "rows/Db/Cursor/SimGetInstalledClientsCount.h"
#include "rows/Db/Cursor/SimGetInstalledClientsInfo.h"
#include "rows/Db/Cursor/SimGetLatestRelOfAppTypeOnAClient.h"
#include "rows/Db/Proc/AppZyrUninstall.h"
#include "rows/Db/Proc/Br_ntPopulateAlertTemplate.h"
#include "rows/Db/Proc/GetFRactivePairsForZyr.h"
#include "rows/Db/Proc/GetFRsetsWithDestClient.h"
#include "rows/Db/Proc/SetFRRepSetMaxConsistPts.h"
#include "rows/Db/Proc/SimGetOSType.h"
#include "rows/Db/Proc/SimIsClientFreshlyInstalledOnOrBeforeRelease.h"
#include "rows/Db/Proc/SimUnInstallDependencyCheck.h"
#include "rows/Db/TblCommon/EvLocaleMsgs.h"
#include "support/test_db.h"

namespace {

using kzdb::kNoRow;
using kzdb::kOk;

// Runs `sql` on the test's database and fails the test on error.
void Seed(const kztest::TestDb& db, const std::string& sql) { ASSERT_EQ(db.Exec(sql), "") << sql; }

// Every row of a procedure or cursor: open, fetch until the end, close.
template <class Accessor>
auto AllRows(Accessor* a) {
  using Row = std::remove_reference_t<decltype(*a->getDataPtr())>;
  // The row type is taken from getDataPtr, so the helper fits each accessor. Rows are copied
  // because they have to remain after the cursor is closed.
  std::vector<Row> rows;
  int code = a->openCursor();
  // kNoRow at open is a normal empty result. Another code fails the test with the accessor's
  // message, but the helper still goes on and returns what it has, so callers check the size
  // before they index.
  EXPECT_TRUE(code == kOk || code == kNoRow) << a->getErrorStr(code);
  while ((code = a->fetchCursor(true)) == kOk) rows.push_back(*a->getDataPtr());
  // The loop stops at any code other than kOk, and only kNoRow means that the list is complete.
  EXPECT_EQ(code, kNoRow) << a->getErrorStr(code);
  a->closeCursor();
  return rows;
}

// ---- Message-argument analysis

struct Marker {
  // The argument number written after the caret, which is also the key used to find the stored
  // row.
  int pos;
  // Place of the caret in the text, counted from 1. In `Copy of ^1%s` eight characters come before
  // it, so the value is 9.
  int index;
  const char* spec;
  // The code stored for the conversion, for example 11 for `s` and 5 for `d`. Letters that form no
  // known conversion are stored with -1 and still count as a marker.
  int type;
  // Is 1 for the hexadecimal forms lx, hx, llx and I64x. The type alone does not tell them apart,
  // since lu and lx are both 8.
  int hex;
  // The marker as it stands in the text. The stored length is compared with the length of this
  // string.
  const char* full;
};

// The expected markers are listed by position. An empty list means that the message gets an
// ArgCount of 0 and no argument rows.
struct MarkerCase {
  const char* text;
  std::vector<Marker> markers;
};

// Runs the analysis once and folds three results into one number: a failed open, a failed fetch,
// or else the error code from the returned row. A result of 0 means that all three went well. With
// a transaction the work becomes part of it, and the caller decides on commit or rollback.
int RunArgInfo(DBtran* tran) {
  EvBuildMsgArgInfo build(tran);
  build.setValues();
  int code = build.openCursor();
  if (code != kOk) return code;
  code = build.fetchCursor(true);
  if (code != kOk) return code;
  // ErrCode lies in the cursor's row, so it is read before the cursor is closed.
  int err = build.getDataPtr()->ErrCode;
  build.closeCursor();
  return err;
}

TEST(EvBuildMsgArgInfo, FindsEachPositionsFirstMarker) {
  // Positions are searched one after another from 1. In `^^1%s ^1%5 ^1%d` the caret at 2 is
  // escaped and the one at 7 has a digit after the percent sign, so the marker is the one at 12. A
  // run of letters is cut after 16, which leaves `abcdefghijklmnop` of the longest text.
  const std::vector<MarkerCase> cases = {
      {"Copy of ^1%s to ^2%s failed", {{1, 9, "s", 11, 0, "^1%s"}, {2, 17, "s", 11, 0, "^2%s"}}},
      // by position, not by order in the text
      {"^2%d then ^1%s", {{1, 11, "s", 11, 0, "^1%s"}, {2, 1, "d", 5, 0, "^2%d"}}},
      // counting stops at the first missing position
      {"^1%s and ^3%d", {{1, 1, "s", 11, 0, "^1%s"}}},
      // escaped, or not followed by a letter: skipped, the search goes on
      {"^^1%s", {}},
      {"^^1%s ^1%u", {{1, 7, "u", 6, 0, "^1%u"}}},
      {"x^1% ^1%d", {{1, 6, "d", 5, 0, "^1%d"}}},
      {"^1%5 ^1%", {}},
      // any caret right before escapes, however many precede it
      {"^^^1%s", {}},
      {"^^^1%s ^1%d", {{1, 8, "d", 5, 0, "^1%d"}}},
      // only a caret right before escapes
      {"^ ^1%s", {{1, 3, "s", 11, 0, "^1%s"}}},
      // skips of both kinds in a row; the next search starts right after the
      // skipped caret
      {"^^1%s ^1%5 ^1%d", {{1, 12, "d", 5, 0, "^1%d"}}},
      {"^1%^1%s", {{1, 4, "s", 11, 0, "^1%s"}}},
      // ^10% is no marker of position 1
      {"^10%s ^1%d", {{1, 7, "d", 5, 0, "^1%d"}}},
      {"^1%lu", {{1, 1, "lu", 8, 0, "^1%lu"}}},
      {"^1%lx ^2%hx ^3%llx",
       {{1, 1, "lx", 8, 1, "^1%lx"}, {2, 7, "hx", 4, 1, "^2%hx"}, {3, 13, "llx", 10, 1, "^3%llx"}}},
      {"^1%q", {{1, 1, "q", -1, 0, "^1%q"}}},
      {"^1%I64d ^2%I64x", {{1, 1, "I64d", 9, 0, "^1%I64d"}, {2, 9, "I64x", 10, 1, "^2%I64x"}}},
      // conversions match exactly, case included; a lower-case i64 is no
      // I64 conversion, its letter run is "i"
      {"^1%X", {{1, 1, "X", -1, 0, "^1%X"}}},
      {"^1%S ^2%D ^3%Lu", {{1, 1, "S", -1, 0, "^1%S"}, {2, 6, "D", -1, 0, "^2%D"},
                           {3, 11, "Lu", -1, 0, "^3%Lu"}}},
      {"^1%i64d ^2%HX", {{1, 1, "i", -1, 0, "^1%i"}, {2, 9, "HX", -1, 0, "^2%HX"}}},
      {"^1%abcdefghijklmnopqrst", {{1, 1, "abcdefghijklmnop", -1, 0, "^1%abcdefghijklmnop"}}},
      {"No arguments at all", {}},
  };
  kztest::TestDb db;
  // Each text becomes a message of its own, with the id 100 plus its index, so one run covers all
  // cases. The texts are pasted into SQL literals and must not contain an apostrophe.
  for (size_t i = 0; i < cases.size(); ++i) {
    Seed(db, "INSERT INTO EvLocaleMsgs(LocaleID, MessageID, Message) VALUES(3, " +
                 std::to_string(100 + i) + ", '" + cases[i].text + "')");
  }
  EXPECT_EQ(RunArgInfo(nullptr), 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    const std::string msg = "LocaleID = 3 AND MessageID = " + std::to_string(100 + i);
    // The stored count and the number of rows are checked before the details. The loop below looks
    // up only the expected positions and would not notice an extra row.
    EXPECT_EQ(db.QueryInt("SELECT ArgCount FROM EvLocaleMsgs WHERE " + msg),
              static_cast<int64_t>(cases[i].markers.size()));
    EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM EvLocaleMsgArgInfo WHERE " + msg),
              static_cast<int64_t>(cases[i].markers.size()));
    for (const Marker& m : cases[i].markers) {
      const std::string row =
          "SELECT ArgIndex || '|' || FmtSpecifier || '|' || DataType || '|' || "
          "HexFlag || '|' || FullFmtSpec || '|' || FullFmtSpecLen "
          "FROM EvLocaleMsgArgInfo WHERE " +
          msg + " AND ArgPos = " + std::to_string(m.pos);
      // The columns are joined into one text, so a failure shows the whole row at once. A NULL in
      // any of them makes the joined value NULL, and the comparison fails.
      EXPECT_EQ(db.QueryText(row), std::to_string(m.index) + "|" + m.spec + "|" +
                                       std::to_string(m.type) + "|" + std::to_string(m.hex) + "|" +
                                       m.full + "|" + std::to_string(std::strlen(m.full)));
    }
  }
}

// Takes real message texts through the table's own row class, so the analysis is also tried on
// wording that was not made up for this test.
TEST(EvBuildMsgArgInfo, AnalysesTheTextsOfTheEventCatalogue) {
  kztest::TestDb db;
  // The messages are inserted and analysed in one transaction. RunArgInfo gets the same object so
  // that it works on rows that are not yet committed.
  DBtran tran;
  ASSERT_EQ(tran.startTran(), kOk);
  // The queries below use the same ids in decimal: 0x400000c is 67108876 and 0x4000011 is
  // 67108881.
  for (uint32_t id : {0x400000cu, 0x4000011u}) {
    const char* text = EvGetTextRaw(id, 0);
    ASSERT_NE(text, nullptr);
    EvLocaleMsgs row(&tran);
    row.getDataPtr()->MessageID = id;
    // The copy is limited to the size of the Message buffer, so a longer catalogue text cannot
    // write past the row.
    kzstrcpy(row.getDataPtr()->Message, text, sizeof(row.getDataPtr()->Message));
    ASSERT_EQ(row.rowInsert(true), kOk);
  }
  EXPECT_EQ(RunArgInfo(&tran), 0);
  // The commit comes before the checks because they read through `db` and not through the
  // transaction.
  ASSERT_EQ(tran.commitTran(), kOk);
  EXPECT_EQ(db.QueryInt("SELECT ArgCount FROM EvLocaleMsgs WHERE MessageID = 67108876"), 1);
  // "Application [^1%s] failed with error [0x^2%lx]."
  EXPECT_EQ(db.QueryText("SELECT group_concat(FullFmtSpec || ':' || DataType || ':' || HexFlag, "
                         "' ') FROM EvLocaleMsgArgInfo WHERE MessageID = 67108881"),
            "^1%s:11:0 ^2%lx:8:1");
}

TEST(EvBuildMsgArgInfo, SearchesOnlyTheFirst1024Characters) {
  kztest::TestDb db;
  // Message 1's marker straddles the limit; message 2's ends on it.
  Seed(db, "INSERT INTO EvLocaleMsgs(LocaleID, MessageID, Message) VALUES(0, 1, '" +
               std::string(1022, '.') + "^1%s'), (0, 2, '" + std::string(1017, '.') + "^1%s')");
  EXPECT_EQ(RunArgInfo(nullptr), 0);
  // Behind 1022 dots the caret is character 1023 and the digit character 1024. The percent sign
  // and the letter lie beyond the searched part, so no marker is found.
  EXPECT_EQ(db.QueryInt("SELECT ArgCount FROM EvLocaleMsgs WHERE MessageID = 1"), 0);
  // Behind 1017 dots the caret is character 1018 and the letter character 1021, so the whole
  // marker is within the searched part. The query joins the specifier and the index to `s1018`.
  EXPECT_EQ(db.QueryText("SELECT FmtSpecifier || ArgIndex FROM EvLocaleMsgArgInfo "
                         "WHERE MessageID = 2"),
            "s1018");
}

TEST(EvBuildMsgArgInfo, RunsAgainWithTheSameRowsAndKeepsItsPercentSigns) {
  kztest::TestDb db;
  Seed(db, "INSERT INTO EvLocaleMsgs(LocaleID, MessageID, Message) VALUES(0, 7, 'a ^1%s b ^2%lu')");
  EvBuildMsgArgInfo build(nullptr);
  build.setValues();
  const std::string sql = EvBuildMsgArgInfo_t2::desc().sql;
  // Makes sure that the batch really contains a percent sign in quotes. Without one, the
  // comparison below would also pass for a text that had gone through a formatting step.
  ASSERT_NE(sql.find("'%'"), std::string::npos);
  EXPECT_EQ(build.getFormattedText(), sql);  // handed over untouched, not formatted
  EXPECT_EQ(build.getLastQuerySizeCheck(), 7740u);  // the declared length, not the batch's
  EXPECT_EQ(RunArgInfo(nullptr), 0);
  // The second run meets the rows of the first. The message has two markers, so the total must
  // still be 2, where adding without replacing would give 4.
  EXPECT_EQ(RunArgInfo(nullptr), 0);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM EvLocaleMsgArgInfo"), 2);
  EXPECT_EQ(db.QueryInt("SELECT ArgCount FROM EvLocaleMsgs"), 2);
}

TEST(EvBuildMsgArgInfo, AnEmptyMessageTableIsNotASuccess) {
  kztest::TestDb db;
  // Without any message the run must answer 100, so a caller that tests for 0 notices that nothing
  // was analysed.
  EXPECT_EQ(RunArgInfo(nullptr), 100);
}

// The trigger refuses rows for position 2, so message 2 fails at its second marker, when rows for
// position 1 may already be written. The seeded ArgCount of 5 fits neither message, which makes an
// update that survived visible.
TEST(EvBuildMsgArgInfo, AFailedInsertFailsTheRunAndRollsBackWithTheCaller) {
  kztest::TestDb db;
  Seed(db,
       "INSERT INTO EvLocaleMsgs(LocaleID, MessageID, Message, ArgCount) VALUES"
       "(0, 1, '^1%s', 5), (0, 2, '^1%s ^2%d', 5);"
       "CREATE TRIGGER refuse BEFORE INSERT ON EvLocaleMsgArgInfo WHEN NEW.ArgPos = 2 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  DBtran tran;
  ASSERT_EQ(tran.startTran(), kOk);
  int code = RunArgInfo(&tran);
  EXPECT_NE(code, kOk);
  // The failure must be an error of its own. kNoRow would look to a caller like an ordinary end of
  // the rows.
  EXPECT_NE(code, kNoRow);
  // The procedure leaves the undoing to its caller. After this rollback no argument rows may
  // remain, and the two seeded counts of 5 must still add up to 10.
  EXPECT_EQ(tran.rollbackTran(), kOk);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM EvLocaleMsgArgInfo"), 0);
  EXPECT_EQ(db.QueryInt("SELECT SUM(ArgCount) FROM EvLocaleMsgs"), 10);
}

// ---- Alert templates

TEST(Br_ntPopulateAlertTemplate, RefreshesTheTemplatesAndKeepsThemWithoutMessages) {
  kztest::TestDb db;
  // Template 99 has no message behind it. It must be gone after the run, so the refresh has to
  // replace the table's content and not just add to it.
  Seed(db,
       "INSERT INTO NTAlertTemplate(LocaleID, MessageID, templateText) VALUES(0, 99, 'old');"
       "INSERT INTO EvLocaleMsgs(SubsystemID, SubsystemName, LocaleID, MessageID, Message, "
       "ArgCount) VALUES(4, 'Install', 0, 67108865, 'Started ^1%s', 1)");
  {
    Br_ntPopulateAlertTemplate proc(nullptr);
    proc.setValues();
    EXPECT_EQ(proc.getBoundFlag(), 1);
    EXPECT_EQ(proc.getBoundInputCount(), 0u);
    // This procedure returns no result rows, so kNoRow is its success code here. The fetch that
    // follows repeats it.
    EXPECT_EQ(proc.openCursor(), kNoRow);
    EXPECT_EQ(proc.fetchCursor(true), kNoRow);
    proc.closeCursor();
  }
  EXPECT_EQ(db.QueryText("SELECT group_concat(MessageID || ':' || SubsystemName || ':' || "
                         "ArgCount || ':' || templateText) FROM NTAlertTemplate"),
            "67108865:Install:1:Started ^1%s");

  // With no messages left, a plain refresh would empty the template table. The run must succeed
  // and keep the one template from before.
  Seed(db, "DELETE FROM EvLocaleMsgs");
  Br_ntPopulateAlertTemplate again(nullptr);
  again.setValues();
  EXPECT_EQ(again.openCursor(), kNoRow);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM NTAlertTemplate"), 1);

  // b_newDBBase is static and shared by all accessors of the program. It is 0 while the object is
  // constructed and gets its values, then goes back to 1 at once, because later tests would
  // otherwise run in the other mode.
  DBtable::b_newDBBase = 0;
  Br_ntPopulateAlertTemplate old(nullptr);
  old.setValues();
  DBtable::b_newDBBase = 1;
  EXPECT_EQ(old.getBoundFlag(), 0);
  // In this mode the text consists of the argument list alone. The procedure has no arguments, so
  // the text is empty.
  EXPECT_EQ(old.getFormattedText(), "");
  Br_ntPopulateAlertTemplate_t2 row;
  EXPECT_EQ(row.getStructDef(), "");
  EXPECT_EQ(row.getSerialColNum(), 0xFFFFFFFFu);
}

// ---- Release check

TEST(SimIsClientFreshlyInstalledOnOrBeforeRelease, AnswersFromTheInstallRecords) {
  kztest::TestDb db;
  // Client 501: installed fresh at release 12 (time 100), upgraded to 13 at
  // 200 and to 14 at 300; a license record of type 71 does not count.
  // Client 502 has no record. Release 99 does not exist.
  Seed(db,
       "INSERT INTO APP_Client(id, name) VALUES(501, 'fresh'), (502, 'bare');"
       "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, OpTime) VALUES"
       "(501, 1000, 71, 'Install', 11, 50),"
       "(501, 1000, 1, 'Install', 12, 100), (501, 33, 1, 'Install', 12, 110),"
       "(501, 1000, 1, 'Upgrade', 13, 200), (501, 1000, 1, 'Upgrade', 14, 300)");
  struct Case {
    int client, release, flag, time, error;
  };
  // For release 12 the install at 12 counts and the first later upgrade is the one to 13, at time
  // 200. For 14 there is no later upgrade, so the time is 0. For 11 the answer is no: the sole
  // record at 11 has license type 71. An unknown client gives error 1 and an unknown release error
  // 2.
  const Case cases[] = {
      {501, 11, 0, 0, 0}, {501, 12, 1, 200, 0}, {501, 13, 1, 300, 0}, {501, 14, 1, 0, 0},
      {502, 13, 0, 0, 0}, {503, 13, 0, 0, 1},   {501, 99, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.client) + " at " + std::to_string(c.release));
    SimIsClientFreshlyInstalledOnOrBeforeRelease proc(nullptr);
    proc.setValues(c.client, c.release);
    // Errors found by the procedure come back inside the row, so the read itself succeeds in each
    // case.
    ASSERT_EQ(getOneRow(&proc, false, -1, 0), kOk);
    EXPECT_EQ(proc.getDataPtr()->o_Flag, c.flag);
    EXPECT_EQ(proc.getDataPtr()->o_TimeOfUpgrade, c.time);
    EXPECT_EQ(proc.getDataPtr()->o_errorCode, c.error);
    // The info text must be filled exactly when there is an error code, so a caller may rely on
    // either of them.
    EXPECT_EQ(proc.getDataPtr()->o_infoString[0] != '\0', c.error != 0);
  }
  DBtable::b_newDBBase = 0;
  SimIsClientFreshlyInstalledOnOrBeforeRelease old(nullptr);
  old.setValues(12, 3);
  DBtable::b_newDBBase = 1;
  // With b_newDBBase at 0, the text is the arguments joined by commas in the order of setValues.
  EXPECT_EQ(old.getFormattedText(), "12,3");
  EXPECT_EQ(old.getLastValuesClauseCheck(), 29u);
}

// ---- File replication

// Clients 601 (source), 602 (destination), 603; set 1 from 601's subclient
// to 602 with pair 11; a deleted set 2 to 602 with pair 12; a deleted pair 13
// of set 1; pair 14 from 603 to 601.
void SeedReplication(const kztest::TestDb& db) {
  // Set 2 and pairs 12 and 13 share their clients with the live rows. A query that forgot one of
  // the isDeleted columns would therefore return too many rows. The two maxConsistPts values
  // differ, so the test of the maximum can see both change.
  Seed(db,
       "INSERT INTO APP_Client(id, name) VALUES(601, 'src'), (602, 'dest'), (603, 'third');"
       "INSERT INTO APP_BackupSetName(id, name, clientId) VALUES(701, 'bs', 601);"
       "INSERT INTO APP_Application(id, clientId, appTypeId, backupSet, subclientName) "
       "VALUES(801, 601, 84, 701, 'sc');"
       "INSERT INTO FRRepSet(id, name, srcClientId, backupSetId, subClientId, destClientId, "
       "isDeleted, maxConsistPts) VALUES(1, 'set1', 601, 701, 801, 602, 0, 5),"
       "(2, 'set2', 601, 701, 801, 602, 1, 7);"
       "INSERT INTO FRRepPair(id, repSetId, srcClientId, destClientId, srcPath, destPath, "
       "currentState, isDeleted) VALUES(11, 1, 601, 602, '/a', '/b', 3, 0),"
       "(12, 2, 601, 602, '/c', '/d', 3, 0), (13, 1, 601, 602, '/e', '/f', 3, 1),"
       "(14, 1, 603, 601, '/g', '/h', 4, 0)");
}

// Client 602 is the destination of both sets, but set 2 is deleted, so one row remains. The names
// in it come from the client, backup set and subclient tables.
TEST(GetFRsetsWithDestClient, ListsTheSetsReplicatingToTheClient) {
  kztest::TestDb db;
  SeedReplication(db);
  GetFRsetsWithDestClient dest(nullptr);
  dest.setValues(602);
  auto rows = AllRows(&dest);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].clientId, 601);
  EXPECT_EQ(rows[0].backupSetId, 701);
  EXPECT_EQ(rows[0].subClientId, 801);
  EXPECT_STREQ(rows[0].clientName, "src");
  EXPECT_STREQ(rows[0].backupSetName, "bs");
  EXPECT_STREQ(rows[0].subClientName, "sc");

  // Client 601 is the source of the sets and the destination of pair 14 only. That it gets no row
  // shows that the destination of the set decides, not that of a pair.
  GetFRsetsWithDestClient none(nullptr);
  none.setValues(601);
  EXPECT_EQ(none.openCursor(), kNoRow);
  EXPECT_EQ(none.fetchCursor(true), kNoRow);
}

// The copy has to end a full text buffer itself: one place goes to the terminator, so the copied
// length is one less than the buffer size.
TEST(GetFRsetsWithDestClient, CopyKeepsTheTerminator) {
  GetFRsetsWithDestClient_t from;
  from.clientId = 9;
  std::memset(from.clientName, 'n', sizeof(from.clientName));  // no terminator
  std::strcpy(from.subClientName, "sub");
  // The source buffer has no terminator at this point, so only the copy may be measured with
  // strlen.
  GetFRsetsWithDestClient_t to(from);
  EXPECT_EQ(to.clientId, 9);
  EXPECT_EQ(std::strlen(to.clientName), sizeof(to.clientName) - 1);
  EXPECT_STREQ(to.subClientName, "sub");
}

// The client may be at either end of a pair. Pair 12 drops out because its set is deleted, and
// pair 13 because it is deleted itself.
TEST(GetFRactivePairsForZyr, ListsTheClientsActivePairsEitherWay) {
  kztest::TestDb db;
  SeedReplication(db);
  GetFRactivePairsForZyr dest(nullptr);
  dest.setValues(602);
  std::vector<GetFRactivePairsForZyr_t> rows;
  int pos = 0;
  while (getNextRow(&dest, &pos, -1, 0) == kOk) rows.push_back(*dest.getDataPtr());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pairId, 11);
  EXPECT_EQ(rows[0].srcClientId, 601);
  EXPECT_EQ(rows[0].replicationSetId, 1);
  EXPECT_EQ(rows[0].destClientId, 602);
  EXPECT_EQ(rows[0].currentState, 3);
  EXPECT_STREQ(rows[0].srcClientName, "src");
  EXPECT_STREQ(rows[0].destClientName, "dest");
  EXPECT_STREQ(rows[0].repSetName, "set1");
  EXPECT_STREQ(rows[0].srcPath, "/a");
  EXPECT_STREQ(rows[0].destPath, "/b");

  GetFRactivePairsForZyr src(nullptr);
  src.setValues(601);
  auto both = AllRows(&src);
  // Client 601 is the source of pair 11 and the destination of pair 14, and both are listed in the
  // order of their ids. Their states are 3 and 4, so the list is not tied to a single state.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].pairId, 11);
  EXPECT_EQ(both[1].pairId, 14);

  GetFRactivePairsForZyr none(nullptr);
  none.setValues(604);
  // The loop above has moved `pos` on, and a new read must start from 0.
  pos = 0;
  EXPECT_EQ(getNextRow(&none, &pos, -1, 0), kNoRow);

  DBtable::b_newDBBase = 0;
  GetFRactivePairsForZyr old(nullptr);
  old.setValues(602);
  DBtable::b_newDBBase = 1;
  // A single argument gives a text without a comma.
  EXPECT_EQ(old.getFormattedText(), "602");
  EXPECT_EQ(old.getLastValuesClauseCheck(), 14u);
}

// The seeded maxima 5 and 7 both lie above the new value 3, so both must come down. The deleted
// set 2 is included.
TEST(SetFRRepSetMaxConsistPts, CapsEverySetAndRefusesANegativeMaximum) {
  kztest::TestDb db;
  SeedReplication(db);
  SetFRRepSetMaxConsistPts cap(nullptr);
  cap.setValues(3);
  ASSERT_EQ(cap.openCursor(), kOk);
  ASSERT_EQ(cap.fetchCursor(true), kOk);
  EXPECT_EQ(cap.getDataPtr()->retVal, 0);
  EXPECT_STREQ(cap.getDataPtr()->errString, "");
  cap.closeCursor();
  EXPECT_EQ(db.QueryText("SELECT group_concat(maxConsistPts) FROM FRRepSet"), "3,3");

  SetFRRepSetMaxConsistPts bad(nullptr);
  bad.setValues(-1);
  // The refusal arrives as a normal row with retVal 1 and a message, so a caller has to look at
  // retVal and not just at the read code. The sets keep the 3 from the step before.
  ASSERT_EQ(getOneRow(&bad, false, -1, 0), kOk);
  EXPECT_EQ(bad.getDataPtr()->retVal, 1);
  EXPECT_NE(bad.getDataPtr()->errString[0], '\0');
  EXPECT_EQ(db.QueryText("SELECT group_concat(maxConsistPts) FROM FRRepSet"), "3,3");
}

// ---- Push-install lists

TEST(SimGetOSType, AnswersTheClientsOperatingSystem) {
  kztest::TestDb db;
  // Client 902 refers to operating system 9999, which is not in the system table. It stands for a
  // client whose system is not listed.
  Seed(db,
       "INSERT INTO simOperatingSystem(id, Name, Type, Version) "
       "VALUES(9001, 'Test OS', 'Unix', '5.1');"
       "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, releaseId) "
       "VALUES(901, 'c', 'c.example', 9001, 13), (902, 'd', 'd.example', 9999, 0)");
  SimGetOSType os(nullptr);
  os.setValues(901);
  auto rows = AllRows(&os);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].o_simOSId, 9001);
  EXPECT_STREQ(rows[0].o_simOSName, "Test OS");
  EXPECT_STREQ(rows[0].o_simOSRelease, "5.1");
  EXPECT_STREQ(rows[0].o_simOSType, "Unix");
  EXPECT_STREQ(rows[0].o_hostName, "c.example");
  // The expected release name is read from the database, so the test does not depend on the
  // wording of the seeded release table.
  EXPECT_EQ(std::string(rows[0].o_release),
            db.QueryText("SELECT release FROM simAllOstrelRel WHERE id = 13"));

  SimGetOSType unlisted(nullptr);
  unlisted.setValues(902);
  rows = AllRows(&unlisted);
  ASSERT_EQ(rows.size(), 1u);
  // A missing system row must not lose the client: the row comes back with the stored id and an
  // empty name. Only an unknown client, as below, gives no row at all.
  EXPECT_EQ(rows[0].o_simOSId, 9999);
  EXPECT_STREQ(rows[0].o_simOSName, "");

  SimGetOSType unknown(nullptr);
  unknown.setValues(903);
  EXPECT_EQ(unknown.openCursor(), kNoRow);
}

// Answers the count of one mode, or -1 unless exactly one row came back. No real count is
// negative, so such a result stands out.
int InstalledCount(int mode) {
  SimGetInstalledClientsCount count(nullptr);
  count.setValues(mode);
  auto rows = AllRows(&count);
  return rows.size() == 1 ? rows[0].nCount : -1;
}

TEST(SimGetInstalledClients, CountAndRowsOfEachMode) {
  kztest::TestDb db;
  // The seeded database may already hold installed clients, so the checks use the increase over
  // these two numbers and not fixed totals.
  const int before0 = InstalledCount(0), before1 = InstalledCount(1);
  // 1101: two agents installed at its release (its rows are inserted apart);
  // a record of another release and one of license type 71 are not listed.
  // 1102: no OS of its own, only an upgrade record with an OS.
  // 1103: only a record of license type 10.
  Seed(db,
       "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, releaseId) VALUES"
       "(1101, 'one', 'one.example', 5, 13), (1102, 'two', 'two.example', 0, 13),"
       "(1103, 'three', 'three.example', 5, 13);"
       "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, SimOSID) VALUES"
       "(1101, 1000, 1, 'Install', 13, '42', 5), (1102, 1000, 1, 'Upgrade', 13, '7', 5),"
       "(1101, 33, 1, 'Install', 13, '42', 5), (1101, 50, 71, 'Install', 13, '42', 5),"
       "(1101, 34, 1, 'Install', 12, '42', 5), (1103, 1000, 10, 'Install', 13, '1', 5)");
  // Mode 0 gains client 1101 alone. Mode 1 also gains 1102, whose operating system appears only in
  // its upgrade record. Client 1103 adds to neither, as its one record has license type 10.
  EXPECT_EQ(InstalledCount(0), before0 + 1);
  EXPECT_EQ(InstalledCount(1), before1 + 2);
  // A removed client keeps its package records but is no longer counted.
  Seed(db, "UPDATE APP_Client SET status = status | 4 WHERE id = 1101");
  EXPECT_EQ(InstalledCount(0), before0);
  EXPECT_EQ(InstalledCount(1), before1 + 1);
  // Clears just bit 4 again, so that client 1101 is back for the lists below and its other status
  // bits stay as they were.
  Seed(db, "UPDATE APP_Client SET status = status & ~4 WHERE id = 1101");

  const std::string release = db.QueryText("SELECT release FROM simAllOstrelRel WHERE id = 13");
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SimGetInstalledClientsInfo info(nullptr);
    info.setValues(mode);
    auto rows = AllRows(&info);
    std::vector<std::string> mine;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) {
        // The ids may repeat but must not fall, which keeps the rows of a client together.
        // EveryListedClientIsCounted below needs this order for its own counting.
        EXPECT_LE(rows[i - 1].clientId, rows[i].clientId);  // a client's rows adjacent
      }
      // Ids above 1100 are the clients of this test. Seeded clients are left out because their
      // number is not known here.
      if (rows[i].clientId > 1100) {
        mine.push_back(std::to_string(rows[i].clientId) + ":" + std::to_string(rows[i].appTypeId));
      }
    }
    if (mode == 0) {
      // Within a client the types ascend: 33 comes before 1000, although its record was inserted
      // later and with another client's record between them.
      EXPECT_EQ(mine, (std::vector<std::string>{"1101:33", "1101:1000"}));
    } else {
      EXPECT_EQ(mine, (std::vector<std::string>{"1101:33", "1101:1000", "1102:1000"}));
    }
    for (const auto& r : rows) {
      if (r.clientId != 1101) continue;
      // The release column joins the release name and the build with a dot, so build 42 ends it
      // with `.42`.
      EXPECT_EQ(std::string(r.release), release + ".42");
      EXPECT_STREQ(r.net_hostname, "one.example");
      EXPECT_STREQ(r.shortName, "one");
      EXPECT_EQ(r.simOSId, 5);
      EXPECT_EQ(r.simLicType, 1);
    }
  }
}

// Uses records that the two queries could judge differently: a client without an operating system
// of its own, a record with InstallFlag 1, and an install record with an empty build next to an
// upgrade record.
TEST(SimGetInstalledClients, EveryListedClientIsCounted) {
  kztest::TestDb db;
  Seed(db,
       "INSERT INTO APP_Client(id, name, simOperatingSystemId, releaseId) VALUES"
       "(1201, 'a', 5, 13), (1202, 'b', 5, 12), (1203, 'c', 0, 13);"
       "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, SimOSID, "
       "InstallFlag) VALUES"
       "(1201, 1000, 1, 'Install', 13, '1', 5, 0), (1202, 1000, 1, 'Upgrade', 12, '1', 5, 0),"
       "(1203, 1000, 1, 'Install', 13, '1', 5, 0), (1201, 33, 1, 'Install', 13, '1', 5, 1),"
       "(1202, 1000, 1, 'Install', 12, '', 5, 0)");
  for (int mode : {0, 1}) {
    SimGetInstalledClientsInfo info(nullptr);
    info.setValues(mode);
    std::vector<int> clients;
    for (const auto& r : AllRows(&info)) {
      // Comparing with the last id alone is enough to count distinct clients, because the list
      // keeps the rows of a client next to each other.
      if (clients.empty() || clients.back() != r.clientId) clients.push_back(r.clientId);
    }
    // Checks one direction only: the count may be higher than the number of clients listed, but a
    // listed client that is not counted fails the test.
    EXPECT_LE(static_cast<int>(clients.size()), InstalledCount(mode)) << mode;
  }
}

// ---- Application types and backup sets

TEST(DistinctAppType, TypesBelow1000WithOrWithoutDeletedSubclients) {
  kztest::TestDb db;
  // Status bit 2 marks a deleted subclient. Type 777 has one live and one deleted subclient. Type
  // 778 has only deleted ones, with status 2 and 10, where 10 is 8 + 2. Type 1500 is there to be
  // left out by the limit of 1000.
  Seed(db,
       "INSERT OR REPLACE INTO APP_ZYRType(type, name, AppGroup1) VALUES(777, 'Kept', 3),"
       "(778, 'Gone', 4);"
       "INSERT INTO APP_Application(clientId, appTypeId, subclientStatus) VALUES"
       "(1301, 777, 0), (1301, 777, 2), (1301, 778, 2), (1302, 778, 10), (1301, 1500, 0)");
  // Returns the two types of this test as one text in the order received and ignores seeded types.
  // The limit is still checked on every row.
  auto types = [](int includeDeleted) {
    DistinctAppType cursor(nullptr);
    cursor.setValues(includeDeleted);
    std::vector<DistinctAppType_t> rows = AllRows(&cursor);
    std::string out;
    for (const auto& r : rows) {
      EXPECT_LT(r.appType, 1000);
      if (r.appType == 777 || r.appType == 778) {
        out += std::to_string(r.appType) + ":" + r.appTypeName + ":" + std::to_string(r.appGroup) +
               " ";
      }
    }
    return out;
  };
  // Type 777 has two subclients but appears once. Asking for deleted ones as well adds 778 and
  // does not repeat 777.
  EXPECT_EQ(types(0), "777:Kept:3 ");
  EXPECT_EQ(types(1), "777:Kept:3 778:Gone:4 ");
}

TEST(SimGetLatestRelOfAppTypeOnAClient, TheNewestInstallRecordWins) {
  kztest::TestDb db;
  // Record 5011 has the highest id among the records that count, so its release 3 wins over the
  // higher release 5 of record 5010. Records 5012 to 5014 are newer but are an upgrade, a record
  // of license type 26 and a record of another type.
  Seed(db,
       "INSERT INTO LicUsage(id, CId, AppType, LicType, OpType, ReleaseId) VALUES"
       "(5010, 1401, 33, 1, 'Install', 5), (5011, 1401, 33, 1, 'Install', 3),"
       "(5012, 1401, 33, 1, 'Upgrade', 9), (5013, 1401, 33, 26, 'Install', 8),"
       "(5014, 1401, 34, 1, 'Install', 7)");
  SimGetLatestRelOfAppTypeOnAClient latest(nullptr);
  latest.setValues(1401, 33);
  auto rows = AllRows(&latest);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].relId, 3);

  SimGetLatestRelOfAppTypeOnAClient none(nullptr);
  none.setValues(1401, 35);
  EXPECT_EQ(none.openCursor(), kNoRow);
}

TEST(AppGetClientInfo, TheOnDemandBackupSetOfTheAgent) {
  kztest::TestDb db;
  // Backup set 1502 is the on-demand set; 1503 was one (modified) and 1501
  // never was.
  Seed(db,
       "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet) VALUES"
       "(1511, 1500, 33, 1520, 1501), (1512, 1500, 33, 1520, 1503),"
       "(1513, 1500, 33, 1521, 1502), (1514, 1500, 34, 1521, 1502);"
       "INSERT INTO APP_BackupSetProp(componentNameId, attrName, attrVal, modified) VALUES"
       "(1502, 'OnDemand Backupset', '1', 0), (1503, 'OnDemand Backupset', '1', 77),"
       "(1501, 'OnDemand Backupset', '0', 0)");
  // The first argument takes three different values and the answer must stay the same, so it has
  // no influence here.
  for (int tessary : {0, 2, 77}) {
    AppGetClientInfo info(nullptr);
    info.setValues(tessary, 1500, 33);
    auto rows = AllRows(&info);
    ASSERT_EQ(rows.size(), 1u) << tessary;
    // Subclient 1513 is the only one of type 33 whose backup set has a current property with value
    // 1. Subclient 1514 uses the same set but has type 34.
    EXPECT_EQ(rows[0].instanceId, 1521);
    EXPECT_EQ(rows[0].backupSetId, 1502);
    EXPECT_EQ(rows[0].subClientId, 1513);
  }
  AppGetClientInfo none(nullptr);
  none.setValues(2, 1500, 35);
  EXPECT_EQ(none.openCursor(), kNoRow);
}

// ---- Agent removal

TEST(SimUnInstallDependencyCheck, AGroupThatKeepsTheAgentRefusesItsRemoval) {
  kztest::TestDb db;
  // Client 1601 is in groups 1611 (keeps type 33) and 1612 (keeps every type
  // from operation 14 only).
  Seed(db,
       "INSERT INTO APP_ClientGroup(id, name) VALUES(1611, 'Keep FS'), (1612, 'Frozen');"
       "INSERT INTO APP_ClientGroupAssoc(clientGroupId, clientId) VALUES(1611, 1601),"
       "(1612, 1601);"
       "INSERT INTO simUnInstallBlock(clientGroupId, appTypeId, operation) VALUES"
       "(1611, 33, 13), (1612, 0, 14)");
  struct Case {
    int client, type, group, operation, allowed, groupId;
    const char* name;
  };
  // A group of 0 means that all groups of the client are looked at. With group 1612 named, the
  // block of 1611 on type 33 is not considered, and the removal is allowed although the client is
  // also in 1611. Client 1602 is in no group and is allowed too.
  const Case cases[] = {
      {1601, 33, 0, 13, 0, 1611, "Keep FS"}, {1601, 34, 0, 13, 1, 0, ""},
      {1602, 33, 0, 13, 1, 0, ""},           {1601, 34, 0, 14, 0, 1612, "Frozen"},
      {1601, 33, 1612, 13, 1, 0, ""},        {1601, 33, 1611, 13, 0, 1611, "Keep FS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.client) + "/" + std::to_string(c.type) + "/" +
                 std::to_string(c.group) + "/" + std::to_string(c.operation));
    SimUnInstallDependencyCheck check(nullptr);
    check.setValues(c.client, c.type, c.group, c.operation);
    // The row comes back whether the removal is allowed or not. When it is allowed, the group id
    // is 0 and the name is empty.
    ASSERT_EQ(getOneRow(&check, false, -1, 0), kOk);
    EXPECT_EQ(check.getDataPtr()->o_unInstallAllowed, c.allowed);
    EXPECT_EQ(check.getDataPtr()->o_groupID, c.groupId);
    EXPECT_STREQ(check.getDataPtr()->o_groupName, c.name);
  }
  DBtable::b_newDBBase = 0;
  SimUnInstallDependencyCheck old(nullptr);
  old.setValues(12, 33, 0, 13);
  DBtable::b_newDBBase = 1;
  // The four arguments appear in the order client, type, group, operation, with the group 0
  // written out and not left empty.
  EXPECT_EQ(old.getFormattedText(), "12,33,0,13");
  EXPECT_EQ(old.getLastValuesClauseCheck(), 59u);
}

TEST(AppZyrUninstall, ReportsAndMarksOnlyWhenAsked) {
  kztest::TestDb db;
  // Type 34 has a subclient but no row in APP_ZYRName, so the procedure can be asked about an
  // agent that the client does not have by name.
  Seed(db,
       "INSERT INTO APP_Client(id, name) VALUES(1701, 'c');"
       "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES(1701, 33);"
       "INSERT INTO APP_Application(clientId, appTypeId, subclientStatus) VALUES"
       "(1701, 33, 8), (1701, 33, 0), (1701, 34, 0)");
  // Runs the procedure once, returns its info text and stores its return code in `code`. If no row
  // came back the code is -1, which none of the checks accepts.
  auto run = [](int client, int type, int flags, int* code) {
    AppZyrUninstall proc(nullptr);
    proc.setValues(client, type, flags);
    auto rows = AllRows(&proc);
    EXPECT_EQ(rows.size(), 1u);
    *code = rows.empty() ? -1 : rows[0].retCode;
    return rows.empty() ? std::string() : std::string(rows[0].infoString);
  };
  int code = -1;
  // With flags 0 the procedure only reports. It names the two subclients of type 33, and the query
  // below must still find their old states.
  EXPECT_NE(run(1701, 33, 0, &code).find("[2] subclients"), std::string::npos);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(db.QueryText("SELECT group_concat(subclientStatus) FROM APP_Application "
                         "WHERE clientId = 1701"),
            "8,0,0");
  // With flags 1 the deleted bit 2 is added to the existing bits: 8 becomes 10 and 0 becomes 2.
  // The subclient of type 34 keeps its 0.
  run(1701, 33, 1, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(db.QueryText("SELECT group_concat(subclientStatus) FROM APP_Application "
                         "WHERE clientId = 1701"),
            "10,2,0");
  // The two failures have codes of their own: 1 for a client that does not exist, and 2 for an
  // existing client without this agent.
  run(1799, 33, 0, &code);
  EXPECT_EQ(code, 1);
  run(1701, 34, 0, &code);
  EXPECT_EQ(code, 2);

  DBtable::b_newDBBase = 0;
  AppZyrUninstall old(nullptr);
  old.setValues(12, 33, 0);
  DBtable::b_newDBBase = 1;
  // The text again holds just the arguments, here client, type and flags.
  EXPECT_EQ(old.getFormattedText(), "12,33,0");
  EXPECT_EQ(old.getLastValuesClauseCheck(), 44u);
}

}  // namespace
