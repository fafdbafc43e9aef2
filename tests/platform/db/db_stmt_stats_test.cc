#include "platform/db/db_stmt_stats.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_exec.h"
#include "support/test_db.h"

namespace {

constexpr char kByKey[] = "SELECT COUNT(*) FROM KzTestItem WHERE id = ?";
constexpr char kByNote[] = "SELECT COUNT(*) FROM KzTestItem WHERE note = ?";

// A table of 200 rows, indexed on its key only.
class StatementStatisticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                       "200) INSERT INTO KzTestItem(id, name, note) SELECT i, 'item' || i, "
                       "'note' || i FROM n"),
              "");
    std::string error;
    ASSERT_EQ(kzdb::AcquireConnection(&conn_, &error), kzdb::kOk) << error;
  }
  void TearDown() override { kzdb::StopStatementStatistic(); }

  // Runs `sql` with `param` through the library to its one row.
  void Query(const char* sql, const kzdb::Value& param) {
    kzdb::Result rows;
    ASSERT_EQ(kzdb::OpenStatement(conn_, sql, {param}, &rows), kzdb::kOk);
    ASSERT_EQ(rows.Prime(), kzdb::kOk);
  }

  static const kzdb::StatementRecord* Find(const std::vector<kzdb::StatementRecord>& records,
                                           const char* sql) {
    for (const auto& r : records) {
      if (r.sql == sql) return &r;
    }
    return nullptr;
  }

  kztest::TestDb db_;
  std::shared_ptr<kzdb::Connection> conn_;
};

TEST_F(StatementStatisticTest, TellsAWalkOfTheWholeTableFromALookupByKey) {
  kzdb::StartStatementStatistic();
  Query(kByKey, kzdb::Value::Int(150));
  Query(kByNote, kzdb::Value::Text("note150"));
  Query(kByNote, kzdb::Value::Text("note7"));
  const auto records = kzdb::StopStatementStatistic();

  const kzdb::StatementRecord* byKey = Find(records, kByKey);
  ASSERT_NE(byKey, nullptr);
  EXPECT_EQ(byKey->runs, 1);
  EXPECT_GT(byKey->vm_steps, 0);
  EXPECT_EQ(byKey->fullscan_steps, 0);

  const kzdb::StatementRecord* byNote = Find(records, kByNote);
  ASSERT_NE(byNote, nullptr);
  EXPECT_EQ(byNote->runs, 2);
  // Each run walks every row: the table's size shows in the steps.
  EXPECT_GE(byNote->fullscan_steps, 2 * 199);
}

// Runs made while the statistic is off are not recorded, and do not leak
// into the first run of the same cached statement after the start.
TEST_F(StatementStatisticTest, CountsOnlyRunsMadeWhileOn) {
  Query(kByNote, kzdb::Value::Text("note1"));
  EXPECT_TRUE(kzdb::StopStatementStatistic().empty());

  kzdb::StartStatementStatistic();
  Query(kByKey, kzdb::Value::Int(3));
  const auto records = kzdb::StopStatementStatistic();
  EXPECT_EQ(Find(records, kByNote), nullptr);
  ASSERT_NE(Find(records, kByKey), nullptr);

  kzdb::StartStatementStatistic();
  Query(kByNote, kzdb::Value::Text("note1"));
  const auto again = kzdb::StopStatementStatistic();
  const kzdb::StatementRecord* byNote = Find(again, kByNote);
  ASSERT_NE(byNote, nullptr);
  EXPECT_EQ(byNote->runs, 1);
  // One walk of the table, not two.
  EXPECT_GE(byNote->fullscan_steps, 199);
  EXPECT_LE(byNote->fullscan_steps, 200);
}

// With values, the runs of one statement are told apart by what was bound.
TEST_F(StatementStatisticTest, WithValuesRecordsEachBoundRunApart) {
  kzdb::StartStatementStatistic(true);
  Query(kByNote, kzdb::Value::Text("note7"));
  Query(kByNote, kzdb::Value::Text("note7"));
  Query(kByNote, kzdb::Value::Text("note8"));
  const auto records = kzdb::StopStatementStatistic();
  EXPECT_EQ(Find(records, kByNote), nullptr);
  const kzdb::StatementRecord* seven =
      Find(records, "SELECT COUNT(*) FROM KzTestItem WHERE note = 'note7'");
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->runs, 2);
  ASSERT_NE(Find(records, "SELECT COUNT(*) FROM KzTestItem WHERE note = 'note8'"), nullptr);

  // The next start without values records the text alone again.
  kzdb::StartStatementStatistic();
  Query(kByNote, kzdb::Value::Text("note7"));
  ASSERT_NE(Find(kzdb::StopStatementStatistic(), kByNote), nullptr);
}

}  // namespace
