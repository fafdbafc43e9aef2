// The default job-activity rows on a real management database: which rows
// each populate and clean operation writes or removes (pinned by a dump of
// the whole database), what a failed row leaves and reports, and the two
// cached defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzCslEvMgr.h"
#include "KzSim/PopulateActivity.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev.h"
#include "platform/ev/ev_recorder.h"
#include "rows/Db/Tbl/APP_Application.h"
#include "support/db_dump.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

// The Vurozir's agent-type-1000 subclient, whose id and instance every row
// carries, given ids that stand out (a new database has id 1, instance 1).
const char kDefaultsRow[] =
    "UPDATE APP_Application SET id = 41, instance = 7 WHERE appTypeId = 1000";

// A file that cannot be opened gives an empty string, not an error, so a check that some text is
// absent also passes when the log was never written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The dump line of a row written with action 2 and the defaults above.
std::string Row(int client, int mediaAgent, int appType, int opType, int appId = 41,
                int instance = 7) {
  // The fields follow the table's column order, starting with client, MediaAgent, agent type and
  // operation type. Row(1, 6, 0, 8) gives JMJobAction|1|6|0|8|2|41|0|0|0|0|7|'' and the quoted
  // empty text lets the clean test reuse the line as SQL values.
  return "JMJobAction|" + std::to_string(client) + "|" + std::to_string(mediaAgent) + "|" +
         std::to_string(appType) + "|" + std::to_string(opType) + "|2|" + std::to_string(appId) +
         "|0|0|0|0|" + std::to_string(instance) + "|''";
}

// The two defaults are cached per process, not per object or database, so a value cached by one
// test would outlive that test's database. The fixture therefore drops the cache at both ends of
// each test.
class PopulateActivityTest : public ::testing::Test {
 protected:
  // As a member, db_ is built before this body runs and destroyed after the destructor's body, so
  // both resets happen while the test's database exists.
  PopulateActivityTest() { PopulateActivity::resetDefaults(); }
  ~PopulateActivityTest() override { PopulateActivity::resetDefaults(); }

  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }

  // What `op`, run on a new object without a transaction, changed; it must
  // succeed.
  kztest::DumpDiff Changes(bool (*op)(PopulateActivity&)) const {
    // The dump is taken before the object is made, so the difference covers its constructor as
    // well as the operation. A failed operation is only noted, and the difference is still
    // returned.
    const std::vector<std::string> before = Dump();
    PopulateActivity activity(nullptr);
    EXPECT_TRUE(op(activity));
    return kztest::DiffDumps(before, Dump());
  }

  // The differences come back in text order, which is not the order of the numbers: operation type
  // 57 sorts before 5, because '7' is less than the '|' that ends the 5.
  static std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // Makes every insert (or delete) of JMJobAction rows matching `when` fail.
  void Refuse(const char* event, const std::string& when) {
    // ABORT undoes only the refused statement, so rows written earlier stay. The trigger is named
    // after its event, so one test can refuse one INSERT and one DELETE condition, but not two of
    // the same event. It fires per row, so a DELETE that matches nothing is not refused.
    ASSERT_EQ(
        db_.Exec(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                 " ON JMJobAction WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        "");
  }

  kztest::TestDb db_{"inst"};
};

TEST_F(PopulateActivityTest, PopulateServerWritesTheServerRowsThenThoseOfEachAgentType) {
  ASSERT_EQ(db_.Exec(kDefaultsRow), "");
  const kztest::DumpDiff diff = Changes([](PopulateActivity& a) { return a.populateServer(); });
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
  // The prefix and the tail together pin every column except agent type and operation type, and
  // show that no table but JMJobAction gained a row.
  for (const std::string& line : diff.added) {
    EXPECT_EQ(line.rfind("JMJobAction|1|1|", 0), 0u) << line;
    EXPECT_NE(line.find("|2|41|0|0|0|0|7|''"), std::string::npos) << line;
  }
  // The server rows come first, in their order.
  EXPECT_EQ(db_.QueryText("SELECT group_concat(opType) FROM (SELECT opType FROM JMJobAction "
                          "ORDER BY rowid LIMIT 10)"),
            "1,4,5,57,10,13,28,31,32,53");
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM JMJobAction WHERE appType = 0"), 10);
  // 78 agent types: 93 gets operation type 57, every other 4 and 5.
  EXPECT_EQ(db_.QueryInt("SELECT count(DISTINCT appType) FROM JMJobAction WHERE appType <> 0"), 78);
  EXPECT_EQ(db_.QueryText("SELECT group_concat(opType) FROM JMJobAction WHERE appType = 93"), "57");
  // Agent type 1000 cannot be among the 78, since populateSvrApptype would give it operation types
  // such as 10 and 13, which this count would find.
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM JMJobAction WHERE appType NOT IN (0, 93) AND "
                         "opType NOT IN (4, 5)"),
            0);
  // 10 server rows, two for each of 77 agent types and one for type 93 make 165.
  EXPECT_EQ(diff.added.size(), 10u + 77u * 2u + 1u);
}

TEST_F(PopulateActivityTest, EachPopulateOperationWritesItsRows) {
  ASSERT_EQ(db_.Exec(kDefaultsRow), "");
  // The operations that take an agent type choose the operation types by it: on the server 1000
  // gets six, 93 gets only 57 and 33 gets 4 and 5, while for a client 1000 gets just 4 and 5.
  const struct {
    const char* what;
    bool (*run)(PopulateActivity&);
    std::vector<std::string> rows;
  } cases[] = {
      {"server agent type 1000",
       [](PopulateActivity& a) { return a.populateSvrApptype(nullptr, 1000); },
       {Row(1, 1, 1000, 10), Row(1, 1, 1000, 13), Row(1, 1, 1000, 28), Row(1, 1, 1000, 31),
        Row(1, 1, 1000, 32), Row(1, 1, 1000, 53)}},
      {"server agent type 93",
       [](PopulateActivity& a) { return a.populateSvrApptype(nullptr, 93); },
       {Row(1, 1, 93, 57)}},
      {"server agent type 33",
       [](PopulateActivity& a) { return a.populateSvrApptype(nullptr, 33); },
       {Row(1, 1, 33, 4), Row(1, 1, 33, 5)}},
      {"client",
       [](PopulateActivity& a) { return a.populateClient(nullptr, 20); },
       {Row(20, 1, 0, 4), Row(20, 1, 0, 5), Row(20, 1, 0, 57)}},
      {"client agent type 93",
       [](PopulateActivity& a) { return a.populateClientApptype(nullptr, 20, 93); },
       {Row(20, 1, 93, 57)}},
      {"client agent type 1000",
       [](PopulateActivity& a) { return a.populateClientApptype(nullptr, 20, 1000); },
       {Row(20, 1, 1000, 4), Row(20, 1, 1000, 5)}},
      {"MediaAgent",
       [](PopulateActivity& a) { return a.populateMediaAgent(nullptr, 6); },
       {Row(1, 6, 0, 8)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one database, so rows left by the previous case must go before the next
    // dump.
    ASSERT_EQ(db_.Exec("DELETE FROM JMJobAction"), "");
    const kztest::DumpDiff diff = Changes(c.run);
    EXPECT_EQ(diff.added, Sorted(c.rows)) << diff.ToString();
    EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
  }
}

TEST_F(PopulateActivityTest, EachCleanOperationRemovesOnlyItsRows) {
  // Each row to be removed has near neighbours that must stay. Row(20, 5, 33, 4) differs from the
  // rows of client 20 that are cleaned by its MediaAgent, and Row(1, 7, 0, 8) from that of
  // MediaAgent 6 by its number alone.
  const std::vector<std::string> seeded = {
      Row(1, 1, 0, 1), Row(1, 1, 0, 4),  Row(1, 1, 33, 4),  Row(1, 1, 93, 57), Row(1, 6, 0, 8),
      Row(1, 7, 0, 8), Row(20, 1, 0, 4), Row(20, 1, 33, 5), Row(20, 5, 33, 4), Row(21, 1, 0, 4),
  };
  const struct {
    const char* what;
    bool (*run)(PopulateActivity&);
    std::vector<std::string> removed;
  } cases[] = {
      {"client 20 on MediaAgent 1, every agent type",
       [](PopulateActivity& a) { return a.cleanClient(nullptr, 20); },
       {Row(20, 1, 0, 4), Row(20, 1, 33, 5)}},
      {"client 20, agent type 33",
       [](PopulateActivity& a) { return a.cleanClientApptype(nullptr, 20, 33); },
       {Row(20, 1, 33, 5)}},
      {"the server's agent-type-0 rows",
       [](PopulateActivity& a) { return a.cleanServer(nullptr); },
       {Row(1, 1, 0, 1), Row(1, 1, 0, 4)}},
      {"the server's agent type 93",
       [](PopulateActivity& a) { return a.cleanSvrApptype(nullptr, 93); },
       {Row(1, 1, 93, 57)}},
      {"MediaAgent 6",
       [](PopulateActivity& a) { return a.cleanMediaAgent(nullptr, 6); },
       {Row(1, 6, 0, 8)}},
      // Nothing to delete is no failure.
      {"a client without rows", [](PopulateActivity& a) { return a.cleanClient(nullptr, 99); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(db_.Exec("DELETE FROM JMJobAction"), "");
    for (const std::string& line : seeded) {
      // Turns a dump line back into an insert: without the table name and with commas for bars,
      // Row(1, 6, 0, 8) becomes 1,6,0,8,2,41,0,0,0,0,7,''. This holds only while no value contains
      // a bar and the dump keeps the column order.
      std::string values = line.substr(std::string("JMJobAction|").size());
      for (char& ch : values) {
        if (ch == '|') ch = ',';
      }
      ASSERT_EQ(db_.Exec("INSERT INTO JMJobAction VALUES (" + values + ")"), "");
    }
    const kztest::DumpDiff diff = Changes(c.run);
    EXPECT_EQ(diff.removed, Sorted(c.removed)) << diff.ToString();
    EXPECT_TRUE(diff.added.empty()) << diff.ToString();
  }
}

TEST_F(PopulateActivityTest, AFailedServerRowStopsTheRunAndIsLoggedToItsFile) {
  ASSERT_EQ(db_.Exec(kDefaultsRow), "");
  // Type 57 is the fourth server row, after 1, 4 and 5, so the refusal falls in the middle of the
  // server rows and before the first agent type.
  Refuse("INSERT", "NEW.appType = 0 AND NEW.opType = 57");
  PopulateActivity activity(nullptr);
  EXPECT_FALSE(activity.populateServer());
  // The rows before the failure stay (the caller decides); no per-type row.
  EXPECT_EQ(db_.QueryText("SELECT group_concat(opType) FROM JMJobAction"), "1,4,5");
  const std::string log = ReadFile(db_.home().path("log/populateServer.txt"));
  EXPECT_NE(log.find(" PopulateActivity:populateServer@"), std::string::npos) << log;
  EXPECT_NE(log.find(" Event Critical Database Error; JMJobAction Table; Error = "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("populateSvrApptype"), std::string::npos) << log;
}

TEST_F(PopulateActivityTest, AFailedAgentTypeRowLeavesTheRunSuccessful) {
  ASSERT_EQ(db_.Exec(kDefaultsRow), "");
  Refuse("INSERT", "NEW.appType = 93");
  PopulateActivity activity(nullptr);
  EXPECT_TRUE(activity.populateServer());
  // Only the single row of type 93 is missing from the full 165, which leaves 164.
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM JMJobAction"), 10 + 77 * 2);
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM JMJobAction WHERE appType = 126"), 2);
  const std::string log = ReadFile(db_.home().path("log/populateServer.txt"));
  // The run reports success, yet the failed row is logged under the method that wrote it, not
  // under populateServer.
  EXPECT_NE(log.find(" PopulateActivity:populateSvrApptype@"), std::string::npos) << log;
}

TEST_F(PopulateActivityTest, EventBoundFailuresReachTheCallersEventObject) {
  kzplatform::EventRecorder recorder;
  EvEvent ev;
  ASSERT_TRUE(ev.initialize(kEvClientVurozir, 1, 0, nullptr, ""));
  // The clean needs a row to delete, because the trigger fires per row and deleting nothing counts
  // as success.
  ASSERT_EQ(db_.Exec("INSERT INTO JMJobAction(clientId, mediaAgentID) VALUES (20, 1)"), "");
  Refuse("DELETE", "1");
  PopulateActivity activity(nullptr);
  EXPECT_FALSE(activity.cleanClient(&ev, 20));
  const std::vector<kzplatform::RecordedEvent> events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, kEvMajor);
  EXPECT_EQ(events[0].msgId, 0x13000098u);
  EXPECT_NE(events[0].text.find("[JMJobAction]"), std::string::npos) << events[0].text;
  EXPECT_NE(events[0].text.find("refused"), std::string::npos) << events[0].text;
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM JMJobAction"), 1);

  // populateClient writes types 4, 5 and 57 in that order, so refusing 5 must also keep 57 from
  // being written.
  Refuse("INSERT", "NEW.opType = 5");
  EXPECT_FALSE(activity.populateClient(&ev, 20));
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM JMJobAction WHERE opType = 57"), 0);
  // The recorder has been listening since before the failed clean, so this count spans both
  // failures: one such line in all.
  int lines = 0;
  for (const kzplatform::RecordedDebugLine& line : recorder.debugLines()) {
    if (line.text.rfind("JMJobAction Table: ", 0) == 0) ++lines;
  }
  EXPECT_EQ(lines, 1);
}

TEST_F(PopulateActivityTest, RowsWithoutTheDefaultsGetZeroUntilTheDefaultsAppear) {
  ASSERT_EQ(db_.Exec("DELETE FROM APP_Application WHERE appTypeId = 1000"), "");
  PopulateActivity activity(nullptr);
  // A missing default does not fail the operation: the row is written with 0 for both the
  // subclient id and the instance.
  ASSERT_TRUE(activity.populateMediaAgent(nullptr, 6));
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Application(id, clientId, appTypeId, instance) "
                     "VALUES (41, 2, 1000, 7)"),
            "");
  // The next row looks again and finds them; once found they are kept.
  ASSERT_TRUE(activity.populateMediaAgent(nullptr, 7));
  // Changing the source row after it was found tells a cached value from a fresh read: MediaAgent
  // 9 must still get 41 and 7, not 42 and 8.
  ASSERT_EQ(db_.Exec("UPDATE APP_Application SET id = 42, instance = 8 WHERE id = 41"), "");
  ASSERT_TRUE(activity.populateMediaAgent(nullptr, 9));
  std::vector<std::string> rows;
  for (const std::string& line : Dump()) {
    if (line.rfind("JMJobAction|", 0) == 0) rows.push_back(line);
  }
  EXPECT_EQ(rows,
            (std::vector<std::string>{Row(1, 6, 0, 8, 0, 0), Row(1, 7, 0, 8), Row(1, 9, 0, 8)}));
}

// The lookup's own transaction nests in the caller's rather than waiting for
// it; a default that exists only in that transaction is not kept once it
// rolls back.
TEST_F(PopulateActivityTest, DefaultsAreReadInsideTheCallersTransaction) {
  for (bool insideOnly : {false, true}) {
    SCOPED_TRACE(insideOnly);
    // Without this the second pass would see the 41 cached by the first and never look inside the
    // transaction.
    PopulateActivity::resetDefaults();
    ASSERT_EQ(
        db_.Exec(insideOnly ? "DELETE FROM APP_Application WHERE appTypeId = 1000" : kDefaultsRow),
        "");
    DBtran tran(false);
    ASSERT_EQ(tran.startTran(), 0);
    int appId = 41;
    if (insideOnly) {
      APP_Application table(&tran);
      APP_Application_t* row = table.getDataPtr();
      row->clientId = 2;
      row->appTypeId = 1000;
      row->instance = 7;
      ASSERT_EQ(table.rowInsert(), 0);
      // The id is assigned by the insert, so it can be read from the row only afterwards.
      appId = row->id;
    }
    PopulateActivity activity(&tran);
    ASSERT_TRUE(activity.populateClient(nullptr, 20));
    EXPECT_EQ(PopulateActivity::getDefaultAppId(), appId);
    ASSERT_EQ(tran.rollbackTran(), 0);
    EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM JMJobAction"), 0);
    // With the cache dropped by the rollback, the inside-only row is gone and the answer is 0. In
    // the other pass the row was committed before the transaction began, so 41 remains.
    EXPECT_EQ(PopulateActivity::getDefaultAppId(), insideOnly ? 0 : 41);
  }
}

// The Tessary id comes from the installation's settings; without one only
// the install-log form writes a line.
TEST(PopulateActivityTessary, IdFromTheSettingsOrMinusOneWithALine) {
  const struct {
    const char* settings;
    int id;
    bool line;
  } cases[] = {{"[Vurozir]\nnTESSARYID = 2\n", 2, false}, {"", -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    kztest::TempHome home("inst", c.settings);
    KZCslEvMgr log;
    log.setEventInfo(nullptr, "tessary.log");
    PopulateActivity activity(nullptr);
    EXPECT_EQ(activity.getTessaryID(static_cast<EvEvent*>(nullptr)), c.id);
    EXPECT_EQ(activity.getTessaryID(&log), c.id);
    // A log that was never created reads as empty and so counts as having no line, which is what
    // the case with an id expects.
    const std::string text = ReadFile(home.path("log/tessary.log"));
    EXPECT_EQ(text.find(" Event Critical Could not get the Tessary ID from the registry\n") !=
                  std::string::npos,
              c.line)
        << text;
  }
}

// Threads that all ask while nothing is cached agree on the one value.
TEST(PopulateActivityThreads, ConcurrentFirstUsersAgreeOnTheDefaults) {
  kztest::TestDb db("inst");
  PopulateActivity::resetDefaults();
  ASSERT_EQ(db.Exec(kDefaultsRow), "");
  // Both vectors have their full size before the threads start, and each thread writes only its
  // own element, so no lock is needed. They are read only after the joins.
  std::vector<int> appIds(8), instances(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < appIds.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      appIds[i] = PopulateActivity::getDefaultAppId();
      instances[i] = PopulateActivity::getDefaultInstanceId();
    });
  }
  for (std::thread& t : threads) t.join();
  PopulateActivity::resetDefaults();
  EXPECT_EQ(appIds, std::vector<int>(8, 41));
  EXPECT_EQ(instances, std::vector<int>(8, 7));
}

// Another thread's open write transaction does not hold up the lookup: it
// only reads, and sees the committed row.
TEST(PopulateActivityThreads, TheDefaultIsReadWhileAnotherThreadWrites) {
  kztest::TestDb db("inst");
  PopulateActivity::resetDefaults();
  ASSERT_EQ(db.Exec(kDefaultsRow), "");
  std::promise<int> started;
  std::promise<void> done;
  std::thread writer([&] {
    DBtran tran(false);
    started.set_value(tran.startTran());
    // Keeps the transaction open until the main thread has done its lookup. It then ends with its
    // scope, on the thread that started it.
    done.get_future().wait();
  });
  // Blocks until the writer has tried to start its transaction, so the lookup cannot run too
  // early. If the start failed, the lookup is skipped and -1 stands in.
  const bool writing = started.get_future().get() == 0;
  const int appId = writing ? PopulateActivity::getDefaultAppId() : -1;
  // The writer must be released before the join, or both threads would wait forever. The fatal
  // check comes after the join, since returning with a joinable thread would end the process.
  done.set_value();
  writer.join();
  PopulateActivity::resetDefaults();
  ASSERT_TRUE(writing);
  EXPECT_EQ(appId, 41);
}

}  // namespace
