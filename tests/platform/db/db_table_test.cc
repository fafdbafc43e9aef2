// The database library through real accessors (the test declarations of
// tests/rows/*.kzdb) on a real SQLite file.
#include "platform/db/db_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/fault.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_recorder.h"
#include "support/test_db.h"
#include "tests/rows/KzTestEcho.h"
#include "tests/rows/KzTestItem.h"
#include "tests/rows/KzTestItemsByName.h"
#include "tests/rows/KzTestLogIt.h"
#include "tests/rows/KzTestNative.h"
#include "tests/rows/KzTestNoItems.h"
#include "tests/rows/KzTestPair.h"

namespace {

using kzdb::kMoreThanOneRow;
using kzdb::kNoRow;
using kzdb::kOk;

class DbTable : public ::testing::Test {
 protected:
  // Inserts an item through the library and returns its id (0 on failure).
  int AddItem(const char* name, const char* note, DBtran* tran = nullptr) {
    KzTestItem t(tran);
    KzTestItem_t* row = t.getDataPtr();
    kzstrcpy(row->name, name, sizeof(row->name));
    if (note != nullptr) {
      row->note = new char[std::strlen(note) + 1];
      std::strcpy(row->note, note);
    }
    row->amount = 10;
    int code = t.rowInsert(false);
    EXPECT_EQ(code, kOk) << t.getErrorStr(code);
    return code == kOk ? row->id : 0;
  }
  int64_t Count(const std::string& where = "1") {
    return db_.QueryInt("SELECT COUNT(*) FROM KzTestItem WHERE " + where);
  }

  kztest::TestDb db_;
};

TEST_F(DbTable, CommitIsSeenFromAnotherConnectionAndRollbackIsNot) {
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), kOk);
    AddItem("committed", nullptr, &tran);
    EXPECT_EQ(Count(), 0);  // not before the commit
    ASSERT_EQ(tran.commitTran(false), kOk);
  }
  EXPECT_EQ(Count("name = 'committed'"), 1);
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), kOk);
    AddItem("rolled back", nullptr, &tran);
    ASSERT_EQ(tran.rollbackTran(), kOk);
  }
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), kOk);
    AddItem("abandoned", nullptr, &tran);
  }  // destroyed while open
  EXPECT_EQ(Count(), 1);
  DBtran idle;
  EXPECT_EQ(idle.commitTran(), kzdb::kErrTranNotOpen);
  EXPECT_EQ(idle.rollbackTran(), kzdb::kErrTranNotOpen);
}

TEST_F(DbTable, GetOneRowAnswersRowNoRowOrSeveral) {
  AddItem("a", "first");
  AddItem("b", nullptr);
  AddItem("b", nullptr);
  struct Case {
    const char* where;
    int code;
  } cases[] = {{"name = 'a'", kOk},
               {"name = 'zz'", kNoRow},
               {"name = 'b'", kMoreThanOneRow},
               {"name = 'A'", kOk}};  // names compare without case
  for (const Case& c : cases) {
    KzTestItem t(nullptr);
    t.setWhere("%s", c.where);
    EXPECT_EQ(getOneRow(&t, false, -1, 0), c.code) << c.where;
  }
  KzTestItem t(nullptr);
  t.setWhere("name = '%s'", "a");
  ASSERT_EQ(getOneRow(&t, false, -1, 0), kOk);
  EXPECT_STREQ(t.getDataPtr()->name, "a");
  ASSERT_NE(t.getDataPtr()->note, nullptr);
  EXPECT_STREQ(t.getDataPtr()->note, "first");
  EXPECT_EQ(t.getDataPtr()->amount, 10);
}

// A connection finds a table's statements by the address of its SELECT and
// the rest of the text. More distinct reads than the connection keeps
// statements (each LIMIT is a statement of its own) push the early ones out;
// every read, before and after, still gets its own row, and an update
// through the same accessor keyed by its whole text still lands.
TEST_F(DbTable, ReadsFindTheirRowsWhileTheStatementCacheTurnsOver) {
  const int first = AddItem("first", "one");
  const int second = AddItem("second", nullptr);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  DBtran tran;  // one connection for every read: the transaction's
  ASSERT_EQ(tran.startTran(), kOk);
  for (int round = 0; round < 2; ++round) {
    for (int top = 1; top <= 300; ++top) {
      const bool odd = (top % 2) != 0;
      KzTestItem t(&tran);
      t.setTop(top);
      t.setWhere("id = %d", odd ? first : second);
      int pos = 0;
      ASSERT_EQ(getNextRow(&t, &pos, -1, 0), kOk) << top;
      EXPECT_STREQ(t.getDataPtr()->name, odd ? "first" : "second") << top;
      EXPECT_EQ(getNextRow(&t, &pos, -1, 0), kNoRow) << top;
    }
  }
  KzTestItem change(&tran);
  change.setWhere("id = %d", second);
  EXPECT_EQ(change.rowUpdate("amount = %d", 77), kOk);
  ASSERT_EQ(tran.commitTran(), kOk);
  EXPECT_EQ(Count("amount = 77"), 1);
}

TEST_F(DbTable, NullReadsAsZeroEmptyOrNullPointer) {
  ASSERT_EQ(db_.Exec("INSERT INTO KzTestItem VALUES(5, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"),
            "");
  KzTestItem t(nullptr);
  KzTestItem_t* row = t.getDataPtr();
  kzstrcpy(row->name, "stale", sizeof(row->name));
  row->note = new char[2]{'x', 0};
  row->amount = row->created = 3;
  row->flags = 4;
  t.setWhere("id = %d", 5);
  ASSERT_EQ(getOneRow(&t, false, -1, 0), kOk);
  EXPECT_STREQ(row->name, "");
  EXPECT_EQ(row->note, nullptr);
  EXPECT_EQ(row->amount, 0);
  EXPECT_EQ(row->created, 0);
  EXPECT_EQ(row->flags, 0);
  EXPECT_EQ(row->stamp.year, 0);
}

TEST_F(DbTable, GetNextRowWalksToTheEndAndStaysThere) {
  for (const char* n : {"a", "b", "c"}) AddItem(n, nullptr);
  KzTestItem t(nullptr);
  t.setWhere("name <> '%s'", "b");
  int pos = 0;
  std::vector<std::string> seen;
  int code;
  while ((code = getNextRow(&t, &pos, -1, 0)) == kOk) seen.push_back(t.getDataPtr()->name);
  EXPECT_EQ(code, kNoRow);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(getNextRow(&t, &pos, -1, 0), kNoRow);
  pos = 0;  // a new read
  EXPECT_EQ(getNextRow(&t, &pos, -1, 0), kOk);
  t.setTop(1);
  pos = 0;
  EXPECT_EQ(getNextRow(&t, &pos, -1, 0), kOk);
  EXPECT_EQ(getNextRow(&t, &pos, -1, 0), kNoRow);
}

TEST_F(DbTable, IdentityInsertWritesTheNewIdBack) {
  KzTestItem t(nullptr);
  KzTestItem_t* row = t.getDataPtr();
  row->id = 77;  // left out of the insert
  kzstrcpy(row->name, "one", sizeof(row->name));
  row->ratio = 1.5f;
  row->stamp = {2024, 2, 29, 23, 59, 58, 123000000};
  ASSERT_EQ(t.rowInsert(false), kOk);
  EXPECT_EQ(row->id, 1);
  ASSERT_EQ(rowInsert(&t, true), kOk);
  EXPECT_EQ(row->id, 2);
  EXPECT_EQ(t.getDataPointer(), row);
  EXPECT_EQ(db_.QueryText("SELECT stamp FROM KzTestItem WHERE id = 2"),
            "2024-02-29 23:59:58.123000000");
  KzTestItem r(nullptr);
  r.setWhere("id = %d", 2);
  ASSERT_EQ(getOneRow(&r, false, -1, 0), kOk);
  EXPECT_EQ(r.getDataPtr()->ratio, 1.5f);
  EXPECT_EQ(r.getDataPtr()->stamp.day, 29);
  EXPECT_EQ(r.getDataPtr()->stamp.fraction, 123000000u);
}

TEST_F(DbTable, UpdateAndDeleteNeedAWhereAndSayWhenNothingMatched) {
  int id = AddItem("a", nullptr);
  AddItem("b", nullptr);
  KzTestItem t(nullptr);
  EXPECT_EQ(t.rowUpdate("amount = %d", 1), kzdb::kErrNoWhere);
  EXPECT_EQ(t.rowDelete(), kzdb::kErrNoWhere);
  EXPECT_NE(std::string(t.getErrorStr(kzdb::kErrNoWhere)).find("where"), std::string::npos);
  EXPECT_EQ(Count("amount = 10"), 2);

  t.setWhere("name = '%s'", "a");
  ASSERT_EQ(getOneRow(&t, false, -1, 0), kOk);
  EXPECT_EQ(t.rowUpdate("amount = %d", 99), kOk);  // the where of the read is still in force
  EXPECT_EQ(Count("amount = 99"), 1);
  // Without a format, the row buffer is written back.
  kzstrcpy(t.getDataPtr()->name, "renamed", sizeof(t.getDataPtr()->name));
  EXPECT_EQ(t.rowUpdate(), kOk);
  EXPECT_EQ(db_.QueryText("SELECT name FROM KzTestItem WHERE id = " + std::to_string(id)),
            "renamed");
  t.setWhere("name = '%s'", "nobody");
  EXPECT_EQ(t.rowUpdate("amount = %d", 1), kNoRow);
  EXPECT_EQ(t.rowDelete(), kNoRow);
  t.setWhere("name = '%s'", "b");
  EXPECT_EQ(t.rowDelete(), kOk);
  EXPECT_EQ(Count(), 1);
  // A where clause that cannot be formatted blocks reads and changes.
  int n = 0;
  EXPECT_EQ(t.setWhere("id = %d%n", 1, &n), kzdb::kErrBadFormat);
  EXPECT_EQ(t.rowDelete(), kzdb::kErrBadFormat);
  EXPECT_EQ(getOneRow(&t, false, -1, 0), kzdb::kErrBadFormat);
  EXPECT_EQ(Count(), 1);
}

TEST_F(DbTable, CursorWithoutRowsAnswers100ThenFetch100) {
  KzTestNoItems c(nullptr);
  EXPECT_EQ(c.fetchCursor(true), kzdb::kErrCursorNotOpen);
  EXPECT_EQ(c.openCursor(), kNoRow);
  EXPECT_EQ(c.fetchCursor(true), kNoRow);
  EXPECT_EQ(c.fetchCursor(true), kNoRow);
  EXPECT_EQ(c.closeCursor(), kOk);

  AddItem("x", "prefix-1");
  AddItem("y", "other");
  AddItem("z", "prefix-2");
  KzTestItemsByName byName(nullptr);
  byName.setValues("y", "prefix");
  ASSERT_EQ(byName.openCursor(), kOk);
  std::vector<std::string> names;
  int pos = 0;  // getNextRow continues an open cursor
  while (getNextRow(&byName, &pos, -1, 0) == kOk) names.push_back(byName.getDataPtr()->name);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(byName.fetchCursor(true), kNoRow);
  byName.closeCursor();
}

TEST_F(DbTable, ProcedureRunsItsStoredBodyWithBoundInputs) {
  AddItem("it's", nullptr);
  KzTestEcho p(nullptr);
  p.setValues("it's", 42);
  EXPECT_EQ(p.getBoundFlag(), 1);
  ASSERT_EQ(getOneRow(&p, false, -1, 0), kOk);
  EXPECT_STREQ(p.getDataPtr()->o_name, "it's");
  EXPECT_EQ(p.getDataPtr()->o_n, 42);
  EXPECT_EQ(p.getDataPtr()->o_count, 1);
  EXPECT_EQ(p.getDataPtr()->o_note, nullptr);
  bool exists = false;
  EXPECT_EQ(p.isObjectInDB(exists), kOk);
  EXPECT_TRUE(exists);

  // A batch: every statement runs, the last one answers.
  KzTestLogIt log(nullptr);
  log.setValues("one");
  ASSERT_EQ(log.openCursor(), kOk);
  ASSERT_EQ(log.fetchCursor(true), kOk);
  EXPECT_EQ(log.getDataPtr()->o_total, 1);
  log.closeCursor();
  log.setValues("two");
  ASSERT_EQ(getOneRow(&log, false, -1, 0), kOk);
  EXPECT_EQ(log.getDataPtr()->o_total, 2);

  ASSERT_EQ(db_.Exec("DELETE FROM kz_procedure WHERE name = 'KzTestEcho'"), "");
  kzdb::CloseIdleConnections();  // connections remember bodies they ran
  KzTestEcho gone(nullptr);
  gone.setValues("x", 1);
  int code = getOneRow(&gone, false, -1, 0);
  EXPECT_EQ(code, kzdb::kErrNoProcedure);
  EXPECT_NE(std::string(gone.getErrorStr(code)).find("KzTestEcho"), std::string::npos);
  EXPECT_EQ(gone.isObjectInDB(exists), kOk);
  EXPECT_FALSE(exists);
}

TEST_F(DbTable, OldDatabaseBaseFormatsTheValuesClause) {
  AddItem("n", nullptr);
  DBtable::b_newDBBase = 0;
  KzTestEcho p(nullptr);
  p.setValues("n", 5);
  KzTestNative native(nullptr);
  native.setValues(12, 3);
  DBtable::b_newDBBase = 1;
  EXPECT_EQ(p.getRowObject(), nullptr);
  EXPECT_EQ(p.getBoundFlag(), 0);
  EXPECT_EQ(p.getLastValuesClauseCheck(), 14u + 1 + 5 + 1);  // %d, N'%s' with 1 char, a comma
  EXPECT_EQ(p.getFormattedText(), "'n',5");
  EXPECT_EQ(native.getLastValuesClauseCheck(), 29u);
  EXPECT_EQ(native.getFormattedText(), "12,3");
  ASSERT_EQ(getOneRow(&p, false, -1, 0), kOk);
  EXPECT_STREQ(p.getDataPtr()->o_name, "n");
  EXPECT_EQ(p.getDataPtr()->o_n, 5);
  EXPECT_EQ(p.getDataPtr()->o_count, 1);
}

int NativeSum(kzdb::ProcContext& ctx) {
  std::vector<std::vector<kzdb::Value>> rows;
  int code = ctx.Query("SELECT COUNT(*) FROM KzTestItem", {}, &rows);
  if (code != kzdb::kOk) return code;
  ctx.AddRow({kzdb::Value::Int(ctx.IntInput(0) + ctx.IntInput(1) + rows[0][0].i),
              kzdb::Value::Text("sum")});
  ctx.AddRow({kzdb::Value::Int(-1), kzdb::Value::Null()});
  return kzdb::kOk;
}

TEST_F(DbTable, NativeProcedureBody) {
  AddItem("a", nullptr);
  KzTestNative p(nullptr);
  bool exists = true;
  ASSERT_EQ(p.isObjectInDB(exists), kOk);
  EXPECT_FALSE(exists);
  kzdb::RegisterNativeProcedure("kztestnative", &NativeSum);
  p.setValues(2, 3);
  EXPECT_EQ(getOneRow(&p, false, -1, 0), kMoreThanOneRow);
  ASSERT_EQ(p.openCursor(), kOk);
  ASSERT_EQ(p.fetchCursor(true), kOk);
  EXPECT_EQ(p.getDataPtr()->o_sum, 6);
  EXPECT_STREQ(p.getDataPtr()->o_text, "sum");
  ASSERT_EQ(p.fetchCursor(true), kOk);
  EXPECT_STREQ(p.getDataPtr()->o_text, "");
  EXPECT_EQ(p.fetchCursor(true), kNoRow);
  ASSERT_EQ(p.isObjectInDB(exists), kOk);
  EXPECT_TRUE(exists);
  kzdb::RegisterNativeProcedure("KzTestNative", nullptr);
}

TEST_F(DbTable, SqliteErrorsAreMappedAndCarryTheirText) {
  KzTestPair pair(nullptr);
  pair.getDataPtr()->left = 1;
  pair.getDataPtr()->right = 2;
  kzstrcpy(pair.getDataPtr()->label, "secret-label", sizeof(pair.getDataPtr()->label));
  ASSERT_EQ(pair.rowInsert(false), kOk);
  int code = pair.rowInsert(false);
  EXPECT_EQ(code, kzdb::kSqliteErrorBase + 1555);  // SQLITE_CONSTRAINT_PRIMARYKEY
  std::string text = pair.getErrorStr(code);
  EXPECT_NE(text.find("UNIQUE constraint failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  // A syntax error near a value keeps the value out of the text.
  KzTestItem t(nullptr);
  t.setWhere("name = 'x' 'secret-value'");
  code = getOneRow(&t, false, -1, 0);
  EXPECT_TRUE(kzdb::IsError(code));
  EXPECT_EQ(std::string(t.getErrorStr(code)).find("secret"), std::string::npos);
  EXPECT_EQ(std::string(t.getErrorStr(kNoRow)), "no row");
}

// A write through a null transaction while the thread holds an open one
// joins it: it neither waits for its own write lock nor fails, and it ends
// with that transaction.
TEST_F(DbTable, NullTransactionJoinsTheThreadsOpenTransaction) {
  kzdb::SetBusyTimeoutMs(200);
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), kOk);
    int id = AddItem("joined", nullptr, nullptr);
    EXPECT_EQ(id, 1);
    KzTestItem seen(nullptr);  // a read sees the transaction's own change
    seen.setWhere("id = %d", id);
    EXPECT_EQ(getOneRow(&seen, false, -1, 0), kOk);
    // Another thread has no open transaction: it cannot write while ours holds the lock.
    std::thread other([&] {
      KzTestItem t(nullptr);
      kzstrcpy(t.getDataPtr()->name, "other", sizeof(t.getDataPtr()->name));
      EXPECT_EQ(t.rowInsert(false), kzdb::kSqliteErrorBase + 5);  // SQLITE_BUSY
    });
    other.join();
    ASSERT_EQ(tran.rollbackTran(), kOk);
  }
  EXPECT_EQ(Count(), 0);  // the joined write went with the rollback
  kzdb::SetBusyTimeoutMs(30000);
}

// Transactions of the process queue for the write lock among themselves:
// with no busy wait at all, eight threads committing at once each still get
// it, and no write is lost.
TEST_F(DbTable, ConcurrentTransactionsOfTheProcessQueueInsteadOfFailingBusy) {
  kzdb::SetBusyTimeoutMs(0);
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < kEach; ++i) {
        DBtran tran;
        if (tran.startTran() != kOk) {
          ++failures;
          continue;
        }
        KzTestItem item(&tran);
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
        kzstrcpy(item.getDataPtr()->name, name.c_str(), sizeof(item.getDataPtr()->name));
        if (item.rowInsert(false) != kOk || tran.commitTran(false) != kOk) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  kzdb::SetBusyTimeoutMs(30000);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Count(), kThreads * kEach);
}

// A read transaction takes no write lock: it starts and reads while another
// thread holds an open write transaction (with no busy wait at all, a reader
// that needed the lock would fail at once), sees only committed rows, keeps
// its snapshot until it ends, and is not joined by the thread's other work.
TEST_F(DbTable, ReadTransactionGoesOnWhileAnotherThreadHoldsTheWriteLock) {
  AddItem("committed", nullptr);
  std::promise<void> written, read_done;
  std::thread writer([&] {
    DBtran tran;
    const int started = tran.startTran();
    EXPECT_EQ(started, kOk);
    if (started == kOk) AddItem("uncommitted", nullptr, &tran);
    written.set_value();
    read_done.get_future().wait();
    EXPECT_EQ(tran.commitTran(), kOk);
  });
  written.get_future().wait();
  kzdb::SetBusyTimeoutMs(0);
  {
    DBtran reader;
    ASSERT_EQ(reader.startReadTran(), kOk);
    EXPECT_FALSE(reader.isNested());
    EXPECT_EQ(kzdb::ThreadOpenTransaction(), nullptr);  // not joined by null-transaction work
    KzTestItem seen(&reader);
    seen.setWhere("name = '%s'", "committed");
    EXPECT_EQ(getOneRow(&seen, false, -1, 0), kOk);
    seen.setWhere("name = '%s'", "uncommitted");
    EXPECT_EQ(getOneRow(&seen, false, -1, 0), kNoRow);
    read_done.set_value();
    writer.join();
    // The writer has committed; the reader's snapshot is the one it began with.
    EXPECT_EQ(getOneRow(&seen, false, -1, 0), kNoRow);
    EXPECT_EQ(reader.commitTran(), kOk);
  }
  kzdb::SetBusyTimeoutMs(30000);
  EXPECT_EQ(Count("name = 'uncommitted'"), 1);
}

TEST_F(DbTable, SecondTransactionOfAThreadNestsAsASavepoint) {
  DBtran outer;
  ASSERT_EQ(outer.startTran(), kOk);
  AddItem("outer", nullptr, &outer);
  {
    DBtran inner;
    ASSERT_EQ(inner.startTran(), kOk);
    EXPECT_TRUE(inner.isNested());
    AddItem("undone", nullptr, &inner);
    ASSERT_EQ(inner.rollbackTran(), kOk);
  }
  {
    DBtran inner;
    ASSERT_EQ(inner.startTran(), kOk);
    AddItem("kept", nullptr, &inner);
    ASSERT_EQ(inner.commitTran(), kOk);
  }
  {
    // A read transaction nests too, and sees the outer one's changes.
    DBtran reader;
    ASSERT_EQ(reader.startReadTran(), kOk);
    EXPECT_TRUE(reader.isNested());
    KzTestItem seen(&reader);
    seen.setWhere("name = '%s'", "kept");
    EXPECT_EQ(getOneRow(&seen, false, -1, 0), kOk);
    ASSERT_EQ(reader.commitTran(), kOk);
  }
  EXPECT_EQ(Count(), 0);  // nothing is final before the outer commit
  ASSERT_EQ(outer.commitTran(), kOk);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Count("name = 'undone'"), 0);
}

TEST_F(DbTable, FaultPlanFailsEachStep) {
  {
    kzplatform::FaultArm("db.begin", 1, 5);
    DBtran tran;
    EXPECT_EQ(tran.startTran(), kzdb::kSqliteErrorBase + 5);
    EXPECT_FALSE(tran.isOpen());
  }
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), kOk);
    AddItem("x", nullptr, &tran);
    kzplatform::FaultArm("db.commit", 1, 5);
    EXPECT_EQ(tran.commitTran(), kzdb::kSqliteErrorBase + 5);
    EXPECT_TRUE(tran.isOpen());  // still open: the caller can roll it back
  }
  EXPECT_EQ(Count(), 0);
  kzplatform::FaultArm("db.exec", 1, 10);
  KzTestItem t(nullptr);
  EXPECT_EQ(getOneRow(&t, false, -1, 0), kzdb::kSqliteErrorBase + 10);
  EXPECT_EQ(getOneRow(&t, false, -1, 0), kNoRow);
  kzdb::CloseIdleConnections();
  kzplatform::FaultArm("db.open", 1, 14);
  EXPECT_EQ(getOneRow(&t, false, -1, 0), kzdb::kSqliteErrorBase + 14);
  EXPECT_NE(std::string(t.getErrorStr(kzdb::kSqliteErrorBase + 14)).find("cannot open"),
            std::string::npos);
  kzplatform::FaultClear();
}

TEST_F(DbTable, ACursorEndsWithItsTransaction) {
  AddItem("a", nullptr);
  AddItem("b", nullptr);
  DBtran tran;
  ASSERT_EQ(tran.startTran(), kOk);
  KzTestItem t(&tran);
  EXPECT_EQ(tran.objectCount(), 1u);
  ASSERT_EQ(t.openCursor(), kOk);
  ASSERT_EQ(t.fetchCursor(), kOk);
  ASSERT_EQ(tran.commitTran(), kOk);
  EXPECT_EQ(t.fetchCursor(), kzdb::kErrCursorEnded);
}

// An accessor that outlives its transaction lets go of it, whether it was
// registered or its registration was refused (it then stays usable without
// one): it never reaches the destroyed transaction again, works on its own
// connection, and is destroyed after it without harm.
TEST_F(DbTable, TransactionDestroyedFirstDetachesItsAccessors) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "registration refused" : "registered");
    auto* tran = new DBtran();
    ASSERT_EQ(tran->startTran(), kOk);
    if (refused) kzplatform::FaultArm("db.addobject", 1, 1);
    {
      KzTestItem t(tran);
      kzplatform::FaultClear();
      EXPECT_EQ(tran->objectCount(), refused ? 0u : 1u);
      EXPECT_EQ(t.getTransaction(), tran);
      kzstrcpy(t.getDataPtr()->name, "in the transaction", sizeof(t.getDataPtr()->name));
      ASSERT_EQ(t.rowInsert(false), kOk);
      delete tran;  // rolls the insert back
      EXPECT_EQ(t.getTransaction(), nullptr);
      EXPECT_EQ(getOneRow(&t, false, -1, 0), kNoRow);  // works on its own connection
      kzstrcpy(t.getDataPtr()->name, "after it", sizeof(t.getDataPtr()->name));
      ASSERT_EQ(t.rowInsert(false), kOk);  // in autocommit
    }
    EXPECT_EQ(Count("name = 'after it'"), 1);
    EXPECT_EQ(Count(), 1);
    ASSERT_EQ(db_.Exec("DELETE FROM KzTestItem"), "");
  }
}

// Hostile texts go through every path that formats a caller's text into SQL;
// each changes only its target and leaves the rest of the database alone.
TEST_F(DbTable, HostileTextsChangeNothingOutsideTheirTarget) {
  const char* const hostile[] = {
      "x'; DROP TABLE KzTestLog; --",
      "x' OR '1'='1",
      "x'); DELETE FROM KzTestItem; --",
      "x\"; DELETE FROM KzTestItem; /*",
      "x*/ OR 1=1 --",
      "N'x' OR 1=1",
      "x%s%d%n",
      "x' || (SELECT group_concat(name) FROM sqlite_master) || '",
  };
  ASSERT_EQ(db_.Exec("INSERT INTO KzTestLog(what) VALUES('keep')"), "");
  int keeper = AddItem("keeper", "keeper-note");
  int64_t objects = db_.QueryInt("SELECT COUNT(*) FROM sqlite_master");
  for (const char* h : hostile) {
    SCOPED_TRACE(h);
    int id = AddItem(h, h);  // insert: bound from the row buffer
    ASSERT_NE(id, 0);
    {  // where clause
      KzTestItem t(nullptr);
      t.setWhere("name = '%s'", h);
      ASSERT_EQ(getOneRow(&t, false, -1, 0), kOk);
      EXPECT_EQ(t.getDataPtr()->id, id);
      EXPECT_STREQ(t.getDataPtr()->note, h);
      // update clause, national literal
      EXPECT_EQ(t.rowUpdate("note = N'%s', amount = %d", h, 7), kOk);
    }
    {  // where inside a longer literal
      KzTestItem t(nullptr);
      t.setWhere("note LIKE '%s%%' AND id = %d", h, id);
      ASSERT_EQ(getOneRow(&t, false, -1, 0), kOk);
      EXPECT_EQ(t.getDataPtr()->amount, 7);
    }
    {  // cursor text
      KzTestItemsByName c(nullptr);
      c.setValues(h, h);
      ASSERT_EQ(c.openCursor(), kOk);
      ASSERT_EQ(c.fetchCursor(true), kOk);
      EXPECT_EQ(c.getDataPtr()->id, id);
      EXPECT_EQ(c.fetchCursor(true), kNoRow);
    }
    for (int base : {1, 0}) {  // procedure inputs: bound, and the old base's values clause
      DBtable::b_newDBBase = base;
      KzTestEcho p(nullptr);
      p.setValues(h, 1);
      DBtable::b_newDBBase = 1;
      ASSERT_EQ(getOneRow(&p, false, -1, 0), kOk);
      EXPECT_STREQ(p.getDataPtr()->o_name, h);
      EXPECT_EQ(p.getDataPtr()->o_count, 1);
    }
    {  // delete by where
      KzTestItem t(nullptr);
      t.setWhere("name = N'%s'", h);
      EXPECT_EQ(t.rowDelete(), kOk);
    }
  }
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM sqlite_master"), objects);
  EXPECT_EQ(db_.QueryText("SELECT what FROM KzTestLog"), "keep");
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(db_.QueryInt("SELECT amount FROM KzTestItem WHERE id = " + std::to_string(keeper)), 10);
}

// Credentials live in several tables: no value of a statement may reach a
// log line or an error text, whatever fails.
TEST_F(DbTable, NoValueReachesTheLogsOrTheErrorTexts) {
  const char kSecret[] = "pa55-secret";
  const char kSecretWord[] = "hunter2pass";
  kzplatform::EventRecorder recorder;
  std::vector<std::string> texts;
  {
    KzTestPair pair(nullptr);
    kzstrcpy(pair.getDataPtr()->label, kSecret, sizeof(pair.getDataPtr()->label));
    ASSERT_EQ(pair.rowInsert(false), kOk);
    int code = pair.rowInsert(false);  // duplicate key
    texts.push_back(pair.getErrorStr(code));
  }
  {
    KzTestItem t(nullptr);
    t.setWhere("name = '%s' AND", kSecret);  // a syntax error after the value
    texts.push_back(t.getErrorStr(getOneRow(&t, false, -1, 0)));
    t.setWhere("note = '%s'", kSecret);
    kzplatform::FaultArm("db.exec", 1, 5);
    texts.push_back(t.getErrorStr(t.rowUpdate("name = '%s'", kSecret)));
    kzplatform::FaultClear();
  }
  {
    ASSERT_EQ(db_.Exec("DROP TABLE KzTestLog"), "");
    KzTestLogIt p(nullptr);  // its batch fails at the insert of the value
    p.setValues(kSecret);
    int code = p.openCursor();
    EXPECT_TRUE(kzdb::IsError(code));
    texts.push_back(p.getErrorStr(code));
  }
  {
    // Statement text that SQLite quotes back in its messages: an unterminated
    // literal (a fragment the caller built, a quote through %c), a bare word
    // and a malformed number.
    const std::string unclosed = std::string("name = '") + kSecret;
    const std::string word = std::string("name = 'x' ") + kSecretWord;
    const std::string number = std::string("id = 7") + kSecretWord;
    KzTestItem t(nullptr);
    for (const std::string* where : {&unclosed, &word, &number}) {
      ASSERT_EQ(t.setWhere("%s", where->c_str()), kOk);
      int code = getOneRow(&t, false, -1, 0);
      EXPECT_TRUE(kzdb::IsError(code)) << *where;
      texts.push_back(t.getErrorStr(code));
    }
    ASSERT_EQ(t.setWhere("name = %c%s", '\'', kSecret), kOk);
    texts.push_back(t.getErrorStr(getOneRow(&t, false, -1, 0)));
  }
  {
    DBtran tran;  // registration refused: the constructor logs
    ASSERT_EQ(tran.startTran(), kOk);
    kzplatform::FaultArm("db.addobject", 1, 1);
    KzTestItem t(&tran);
    kzplatform::FaultClear();
    t.setWhere("name = '%s'", kSecret);
    EXPECT_EQ(getOneRow(&t, false, -1, 0), kNoRow);
  }
  EXPECT_FALSE(recorder.debugLines().empty());
  for (const auto& line : recorder.debugLines()) texts.push_back(line.text);
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    EXPECT_EQ(text.find(kSecretWord), std::string::npos) << text;
  }
}

TEST(DbSchema, PathComesFromTheInstanceSettingOrTheTestOverride) {
  kztest::TempHome home("inst", "[Database]\nsDBPATH = db/other.db\n");
  kzdb::CloseIdleConnections();
  EXPECT_EQ(kzdb::DatabasePath(), home.path("db/other.db"));
  kzdb::SetDatabasePath(home.path("mine.db"));
  EXPECT_EQ(kzdb::DatabasePath(), home.path("mine.db"));
  std::string error;
  EXPECT_EQ(kzdb::ExecSql("SELECT 1", &error), kOk) << error;
  kzdb::SetDatabasePath("");
  kzdb::CloseIdleConnections();
  EXPECT_EQ(kztest::ReadFile(home.path("mine.db")).substr(0, 15), "SQLite format 3");
}

}  // namespace
