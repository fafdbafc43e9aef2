/*
 * Exercises a KZSimDb object against a test database: first how it opens and ends transactions,
 * then its plain state and its string helpers. startTransaction fills in an ownership flag and a
 * transaction pointer, AddPair inserts on that pointer, and the same flag and pointer go back to
 * completeTransaction, which answers 1 for success and 0 for failure. Pairs counts the rows
 * through the test database and Lines counts matching debug lines, so an outcome can be checked
 * both in the data and in the log.
 */
#include "KzSim/KzSimDb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/db/db_errors.h"
#include "platform/ev/ev_recorder.h"
#include "platform/base/fault.h"
#include "rows/Db/Tbl/APP_VMToPMMap.h"
#include "support/test_db.h"

namespace {

// Inserts a VM/PM pair through the library on `tran`; returns the code.
int AddPair(int vm, int pm, DBtran* tran) {
  APP_VMToPMMap map(tran);
  map.getDataPtr()->VMClientId = vm;
  map.getDataPtr()->PMClientId = pm;
  return map.rowInsert(false);
}

int Lines(const kzplatform::EventRecorder& rec, const std::string& text) {
  int n = 0;
  for (const auto& line : rec.debugLines("KZSimDb::completeTransaction")) {
    if (line.text == text) ++n;
  }
  return n;
}

// Members are built in the order declared, so the database and the recorder exist before the
// KZSimDb under test and outlive it.
class KzSimDbTran : public ::testing::Test {
 protected:
  int64_t Pairs() { return db_.QueryInt("SELECT COUNT(*) FROM APP_VMToPMMap"); }

  kztest::TestDb db_;
  kzplatform::EventRecorder recorder_;
  KZSimDb simdb_;
};

TEST_F(KzSimDbTran, OwnTransactionCommitsOnSuccess) {
  bool own = false;
  DBtran* tran = nullptr;
  simdb_.startTransaction(own, tran);
  ASSERT_TRUE(own);
  ASSERT_NE(tran, nullptr);
  EXPECT_TRUE(tran->isOpen());
  EXPECT_TRUE(tran->getArithAbort());
  ASSERT_EQ(AddPair(1, 2, tran), 0);
  // The count reads outside the open transaction, so the inserted row must stay invisible until
  // completeTransaction commits it; the same count gives 1 afterwards.
  EXPECT_EQ(Pairs(), 0);
  EXPECT_EQ(simdb_.completeTransaction(true, own, tran), 1);
  EXPECT_EQ(Pairs(), 1);
  EXPECT_EQ(Lines(recorder_, "Transaction rolledback"), 0);
}

TEST_F(KzSimDbTran, OwnTransactionRollsBackWhenNotOk) {
  bool own = false;
  DBtran* tran = nullptr;
  simdb_.startTransaction(own, tran);
  ASSERT_EQ(AddPair(1, 2, tran), 0);
  EXPECT_EQ(simdb_.completeTransaction(false, own, tran), 1);
  EXPECT_EQ(Pairs(), 0);
  EXPECT_EQ(Lines(recorder_, "Transaction rolledback"), 1);
}

// The operation a transaction is handed to never ends it.
TEST_F(KzSimDbTran, CallersTransactionIsNeverEndedByTheOperation) {
  DBtran callers;
  ASSERT_EQ(callers.startTran(), 0);
  DBtran* tran = &callers;
  // Preset to the wrong answer, so that startTransaction has to write false itself once a caller's
  // transaction has been set.
  bool own = true;
  simdb_.set_transaction(&callers);
  simdb_.startTransaction(own, tran);
  EXPECT_FALSE(own);
  EXPECT_EQ(tran, &callers);
  EXPECT_EQ(simdb_.get_transaction(), &callers);
  ASSERT_EQ(AddPair(1, 2, tran), 0);
  // Without ownership both outcomes return 1 and leave the transaction alone; the later insert of
  // pair 3,4 and the final count of 2 prove that neither call committed or rolled back.
  for (bool ok : {true, false}) EXPECT_EQ(simdb_.completeTransaction(ok, own, tran), 1);
  EXPECT_TRUE(callers.isOpen());
  EXPECT_EQ(Pairs(), 0);                  // not committed
  ASSERT_EQ(AddPair(3, 4, &callers), 0);  // and not rolled back
  ASSERT_EQ(callers.commitTran(), 0);
  EXPECT_EQ(Pairs(), 2);
  EXPECT_EQ(simdb_.completeTransaction(true, true, nullptr), 1);
}

TEST_F(KzSimDbTran, FailedCommitIsVisibleAndRollsBack) {
  bool own = false;
  DBtran* tran = nullptr;
  simdb_.startTransaction(own, tran);
  ASSERT_EQ(AddPair(1, 2, tran), 0);
  // The injected code 5 has to come back from getLastError as kSqliteErrorBase + 5, and the row
  // must be gone because a failed commit is followed by a rollback.
  kzplatform::FaultArm("db.commit", 1, 5);
  EXPECT_EQ(simdb_.completeTransaction(true, own, tran), 0);
  EXPECT_EQ(simdb_.getLastError(), static_cast<unsigned long>(kzdb::kSqliteErrorBase + 5));
  EXPECT_EQ(Pairs(), 0);
  EXPECT_EQ(Lines(recorder_, "Transaction rolledback"), 1);
  bool logged = false;
  for (const auto& line : recorder_.debugLines("KZSimDb::completeTransaction")) {
    logged = logged || (line.error && line.text.find("commit failed") != std::string::npos);
  }
  EXPECT_TRUE(logged);
}

TEST_F(KzSimDbTran, FailedStartRefusesWorkInsteadOfAutocommit) {
  kzplatform::FaultArm("db.begin", 1, 5);
  bool own = false;
  DBtran* tran = nullptr;
  simdb_.startTransaction(own, tran);
  EXPECT_TRUE(own);
  ASSERT_NE(tran, nullptr);
  EXPECT_EQ(simdb_.getLastError(), static_cast<unsigned long>(kzdb::kSqliteErrorBase + 5));
  // Even after a failed start the pointer is not null, and an insert on it is refused with
  // kErrTranNotOpen; otherwise the row would be written outside a transaction and survive the
  // failure.
  EXPECT_EQ(AddPair(1, 2, tran), kzdb::kErrTranNotOpen);
  EXPECT_EQ(simdb_.completeTransaction(true, own, tran), 0);
  EXPECT_EQ(Pairs(), 0);
}

TEST(KzSimDb, StartsWithTheDocumentedState) {
  KZSimDb db;
  EXPECT_EQ(db.getLastError(), 0u);
  std::string text = "x";
  EXPECT_EQ(db.getLastError(text), 0u);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(db.getWarningSettings());
  db.setWarningsToPass();
  EXPECT_FALSE(db.getWarningSettings());
  EXPECT_EQ(db.get_transaction(), nullptr);
  EXPECT_EQ(db.getPhysicalClientShortName(), "");
  EXPECT_EQ(db.getReleaseIdBfrUpgrade(), 0u);
  db.setPhysicalClientShortName("pm1");
  db.setReleaseIdBfrUpgrade(42);
  EXPECT_EQ(db.getPhysicalClientShortName(), "pm1");
  EXPECT_EQ(db.getReleaseIdBfrUpgrade(), 42u);
  EXPECT_EQ(db.getEvMgr().getEventHandle(), nullptr);
  db.errorHandlerDb(0x400000c, "text", 7);
  EXPECT_EQ(db.getLastError(), 0x400000cu);
}

TEST(KzSimDb, AppendString) {
  KZSimDb db;
  const struct {
    const char* to;
    const char* from;
    const char* result;
  } cases[] = {{"", "x", "x"}, {"a", "", "a"}, {"a", "b", "a\nb"}, {"", "", ""}};
  // A newline joins the two texts only when both have content: "a" and "b" give "a\nb", but "" and
  // "x" give just "x". The source string is emptied in each case.
  for (const auto& c : cases) {
    std::string to = c.to, from = c.from;
    db.appendString(to, from);
    EXPECT_EQ(to, c.result) << c.to << "+" << c.from;
    EXPECT_EQ(from, "");
  }
}

TEST(KzSimDb, RmTrailingSpaces) {
  KZSimDb db;
  const std::pair<const char*, const char*> cases[] = {
      {"ab  ", "ab"}, {"   ", " "}, {"", ""}, {"a", "a"}, {" a b ", " a b"}, {"a\t ", "a\t"}};
  // The first character is kept even when it is a space, so three spaces shrink to one, and a tab
  // ends the trimming.
  for (const auto& c : cases) {
    char buf[16];
    std::strcpy(buf, c.first);
    db.rmTrailingSpaces(buf);
    EXPECT_STREQ(buf, c.second) << "[" << c.first << "]";
  }
  db.rmTrailingSpaces(nullptr);
}

TEST(KzSimDb, SplitRelAndBuild) {
  KZSimDb db;
  const struct {
    const char* in;
    bool result;
    const char* build;
    const char* release;
  } cases[] = {
      {"11.80(27312)", true, "0(27312)", "11"},
      {"1180(B)", false, "0(B)", "1180"},
      {"abc", true, "", "ab"},
      {"abc(", false, "untouched", "untouched"},
      {"", false, "untouched", "untouched"},
      {"(27)", false, "untouched", "untouched"},
      {"9.0.0(BUILD84)", true, "0(BUILD84)", "9.0"},
  };
  // In "11.80(27312)" the build is the one character before the parenthesis with all that follows,
  // "0(27312)", and the release is "11". Rows that expect "untouched" require that a refusal
  // leaves both outputs as they were.
  for (const auto& c : cases) {
    std::string build = "untouched", release = "untouched";
    EXPECT_EQ(db.splitRelAndBuild(c.in, build, release), c.result) << c.in;
    EXPECT_EQ(build, c.build) << c.in;
    EXPECT_EQ(release, c.release) << c.in;
  }
}

}  // namespace
