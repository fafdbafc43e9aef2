// The records of the application tree (platform/records/): application
// ids, agent types, instances, backup sets, subclients and the list queries,
// on a real database with the build's schema.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_stmt_stats.h"
#include "platform/db/db_tran.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/application_type_gran_ad.h"
#include "platform/records/backup_set.h"
#include "platform/records/client_application_list.h"
#include "platform/records/instance.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/subclient.h"
#include "rows/Db/Cursor/AppGetClientInfo.h"
#include "support/test_db.h"

namespace {

using L = std::list<unsigned long>;
using N = std::list<std::string>;

// A number property of record class R: its getter and setter.
template <typename R>
struct NumberProperty {
  // Label for SCOPED_TRACE, so a failing check names the property it was running.
  const char* what;
  // Tables that use this hold plain member pointers. A default argument is not part of a member
  // pointer's type, so every call through get or set has to pass the transaction itself, here
  // nullptr.
  int (R::*get)(unsigned long&, DBtran*);
  int (R::*set)(unsigned long, DBtran*);
};

// Fixture for the tests on the tree records. gtest constructs a new fixture object for each test,
// so db_ and the three clients are set up again each time and a test can rely on the ids it
// inserts itself.
class AppTreeTest : public ::testing::Test {
 protected:
  // db_ is declared further down but is still constructed before this body runs. The check is
  // EXPECT and not ASSERT because ASSERT returns from the function, which a constructor does not
  // allow. Client 12 carries status 4, the mark of a deleted client; nodes of the tree use bit 2
  // for that instead.
  AppTreeTest() {
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, status) VALUES "
                       "(10, 'alpha', 'alpha.host', 0), (11, 'beta', 'beta.host', 0), "
                       "(12, 'gone', 'gone.host', 4)"),
              "");
  }
  // The argument is pasted straight after FROM, so it starts with a table name and may go on with
  // a WHERE clause. A quote inside a literal has to be doubled by the caller.
  int64_t Count(const std::string& where) { return db_.QueryInt("SELECT COUNT(*) FROM " + where); }

  // The number 2 in this text is the one the tests pass first to ApplicationId and to the list
  // queries of the domain. Changing it here alone would make them ask for another domain's rows.
  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

// What creating an application id answers, and what it leaves behind.
TEST_F(AppTreeTest, CreateApplicationIdAnswers) {
  // The rows run in order on one database and build on each other: the second and third answer
  // kAppIdExists only because the first has created the place. Moving or removing a row can change
  // what later rows and the counts after the loop expect.
  const struct {
    const char* what;
    // A factory and not a ready object, since the rows use different constructors: by instance
    // name, by instance id, and by application id alone. Each record is made only when its row is
    // reached.
    std::function<ApplicationId*()> make;
    int code;
  } cases[] = {
      {"by instance name",
       [] { return new ApplicationId(2, 10, 33, "Instance001", "bs", "default"); }, 0},
      {"same place again",
       [] { return new ApplicationId(2, 10, 33, "Instance001", "bs", "default"); },
       kzrec::kAppIdExists},
      {"names compare without case",
       [] { return new ApplicationId(2, 10, 33, "INSTANCE001", "BS", "Default"); },
       kzrec::kAppIdExists},
      {"a second subclient",
       [] { return new ApplicationId(2, 10, 33, "Instance001", "bs", "sc2"); }, 0},
      {"the shared default instance",
       [] {
         // The instance is given by number here, so creation has to use the row that is already
         // there. The count of agent 33's instances after the loop stays 1, which shows that no
         // instance is added for this case.
         return new ApplicationId(2, 10, 33, KZ_DEFAULT_INSTANCE_ID, IndexingBackupSetName,
                                  IndexingSubclientName);
       },
       0},
      {"a quote in a name is a name",
       [] { return new ApplicationId(2, 10, 6, "O'Brien", "x' OR '1'='1", "default"); }, 0},
      {"unknown client", [] { return new ApplicationId(2, 99, 33, "i", "bs", "default"); }, 100},
      {"unknown instance id", [] { return new ApplicationId(2, 10, 33, 777ul, "bs", "default"); },
       100},
      {"empty subclient name", [] { return new ApplicationId(2, 10, 33, "i", "bs", ""); },
       kzrec::kErrBadTreePlace},
      {"agent type 0", [] { return new ApplicationId(2, 10, 0, "i", "bs", "default"); },
       kzrec::kErrBadTreePlace},
      {"an id that exists", [] { return new ApplicationId(2, 1); }, kzrec::kAppIdExists},
      {"an id that does not", [] { return new ApplicationId(2, 555); }, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // make returns a bare new object; the unique_ptr takes ownership so that it is freed at the
    // end of each round.
    std::unique_ptr<ApplicationId> app(c.make());
    const int code = app->createApplicationId();
    EXPECT_EQ(code, c.code) << app->getErrorString();
    // Every refusal has to leave a text for the user, whether it is a missing node, a bad place or
    // an application id that exists already.
    if (code != 0) {
      EXPECT_STRNE(app->getErrorString(), "");
    }
  }
  // Failed creations left nothing half made.
  EXPECT_EQ(Count("APP_InstanceName WHERE clientId = 99 OR name = 'i'"), 0);
  // The case with instance id 777 names a backup set as well. If that set were inserted before the
  // instance was checked, it would stay here as a row under an instance that does not exist.
  EXPECT_EQ(Count("APP_BackupSetName WHERE clientId = 99 OR (clientId = 10 AND instance = 777)"),
            0);
  // One instance and backup set for both subclients of agent 33.
  EXPECT_EQ(Count("APP_InstanceName WHERE clientId = 10 AND appTypeId = 33"), 1);
  // The name filter matters: the case in the shared default instance puts a second backup set
  // under client 10 and agent 33. The spelling "BS" must not have made a set of its own either.
  EXPECT_EQ(Count("APP_BackupSetName WHERE clientId = 10 AND appTypeId = 33 AND name = 'bs'"), 1);
  // Doubling the quote is only SQL spelling for the search; the stored name has to hold a single
  // quote, exactly as it was passed in.
  EXPECT_EQ(Count("APP_InstanceName WHERE name = 'O''Brien'"), 1);
  // Had the name been pasted into a statement unescaped, its first quote would have ended the
  // literal and the rest would have run as a condition. Finding the whole text in one row shows
  // that it was stored as a value.
  EXPECT_EQ(Count("APP_BackupSetName WHERE name = 'x'' OR ''1''=''1'"), 1);
}

// Follows one created place through the ways of reaching it: the ids in AppIdInfo, a second record
// that knows only the names, and the instance, backup set and subclient records handed out by the
// application id.
TEST_F(AppTreeTest, CreatedApplicationIdKnowsItsPlace) {
  ApplicationId app(2, 10, 33, "Instance001", "bs", "default");
  ASSERT_EQ(app.createApplicationId(), 0);
  AppIdInfo info;
  ASSERT_EQ(app.getAppIdInfo(info), 0);
  EXPECT_EQ(info.clientId, 10u);
  EXPECT_EQ(info.appType, 33u);
  EXPECT_EQ(db_.QueryText("SELECT name FROM APP_InstanceName WHERE id = " +
                          std::to_string(info.instanceId)),
            "Instance001");
  // Creation by name gives the client an instance row of its own. Landing in the shared default
  // instance would mix its nodes with those of other clients.
  EXPECT_NE(info.instanceId, KZ_DEFAULT_INSTANCE_ID);  // the agent's own instance

  // The same place found again, from another record.
  ApplicationId again(2, 10, 33, "instance001", "BS", "DEFAULT");
  // getAppId only searches and creates nothing. The names differ from the stored ones in case
  // alone, so it must arrive at the same subclient id.
  unsigned long number = 0;
  ASSERT_EQ(again.getAppId(number), 0);
  EXPECT_EQ(number, info.subclientId);
  ASSERT_EQ(again.createApplicationId(), kzrec::kAppIdExists);

  // The test uses these pointers while app is alive and does not delete them.
  Instance* instance = app.getInstance();
  BackupSet* backupSet = app.getBackupSet();
  Subclient* subclient = app.getSubclient();
  ASSERT_TRUE(instance != nullptr && backupSet != nullptr && subclient != nullptr);
  EXPECT_EQ(instance->getName(), "Instance001");
  EXPECT_EQ(backupSet->getId(), info.backupSetId);
  EXPECT_EQ(subclient->getName(), "default");
  EXPECT_TRUE(subclient->isDefault());  // the default subclient is marked as such

  // Only the subclient is missing here; instance and backup set both exist. getBackupSet still
  // answers null, because the record reaches its nodes through the application id as a whole and
  // not level by level.
  ApplicationId missing(2, 10, 33, "Instance001", "bs", "nope");
  EXPECT_EQ(missing.getAppId(number), 100);
  EXPECT_EQ(missing.getSubclient(), nullptr);
  EXPECT_EQ(missing.getBackupSet(), nullptr);
  EXPECT_STRNE(missing.getErrorString(), "");
}

// Deleted nodes count as absent: a place whose only subclient is deleted
// comes back whole (same id, path live); only a live subclient "exists".
TEST_F(AppTreeTest, CreateOverDeletedNodes) {
  // Marks run on the rows of the case's agent type only.
  const std::string kDeleteSubclient =
      "UPDATE APP_Application SET subclientStatus = 2 WHERE appTypeId = $T;";
  // Each $T is replaced by the agent type of the case before the statements run. The subclient
  // statement comes in through kDeleteSubclient, so this text marks all three levels.
  const std::string kDeletePath = kDeleteSubclient +
                                  "UPDATE APP_BackupSetName SET status = 2 WHERE appTypeId = $T;"
                                  "UPDATE APP_InstanceName SET status = 2 WHERE appTypeId = $T;";
  // Each case has an agent type of its own, 33 to 37, and therefore its own instance, backup set
  // and subclients. That keeps the marks of one case out of the status list read for another.
  const struct {
    const char* what;
    int appType;
    std::string marks;
    const char* subclient;
    int code;
    bool sameId;        // the first subclient is the one named
    const char* after;  // deleted bits of instance, backup set, subclients in id order
  } cases[] = {
      {"live subclient", 33, "", "S", kzrec::kAppIdExists, true, "0,0,0"},
      {"deleted subclient", 34, kDeleteSubclient, "S", 0, true, "0,0,0"},
      {"whole path deleted", 35, kDeletePath, "s", 0, true, "0,0,0"},
      {"new subclient under a deleted path", 36, kDeletePath, "S2", 0, false, "0,0,2,0"},
      {"a live one beside a deleted one", 37,
       kDeleteSubclient +
           "INSERT INTO APP_Application(clientId, appTypeId, instance, backupSet, subclientName) "
           "SELECT clientId, appTypeId, instance, backupSet, 'S' FROM APP_Application "
           "WHERE appTypeId = $T",
       "S", kzrec::kAppIdExists, false, "0,0,2,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string type = std::to_string(c.appType);
    // Builds a complete live path I/B/S first, so that the marks have something to delete and
    // firstId can later tell a revived row from a new one.
    ApplicationId first(2, 10, c.appType, "I", "B", "S");
    ASSERT_EQ(first.createApplicationId(), 0);
    unsigned long firstId = 0;
    ASSERT_EQ(first.getAppId(firstId), 0);
    std::string marks = c.marks;
    // The loop runs until no $T is left: kDeletePath holds three of them, the live case none. It
    // comes to an end because the digits put in never contain $T again.
    for (size_t at; (at = marks.find("$T")) != std::string::npos;) marks.replace(at, 2, type);
    ASSERT_EQ(db_.Exec(marks), "");

    // Only the last case holds two subclients named S, one deleted and one live. The search has to
    // settle on the live one, which is why that case expects kAppIdExists together with an id
    // other than firstId.
    ApplicationId again(2, 10, c.appType, "I", "B", c.subclient);
    EXPECT_EQ(again.createApplicationId(), c.code) << again.getErrorString();
    unsigned long id = 0;
    ASSERT_EQ(again.getAppId(id), 0);
    EXPECT_EQ(id == firstId, c.sameId);
    // Lists bit 2 of every node in the order of the UNION branches: instance, backup set, then
    // subclients by id. For the new subclient under a deleted path, "0,0,2,0" reads: instance live
    // again, backup set live again, the old S still deleted, the new S2 live.
    EXPECT_EQ(db_.QueryText("SELECT group_concat(d) FROM (SELECT status & 2 AS d FROM "
                            "APP_InstanceName WHERE appTypeId = " +
                            type +
                            " UNION ALL SELECT status & 2 FROM APP_BackupSetName WHERE "
                            "appTypeId = " +
                            type +
                            " UNION ALL SELECT * FROM (SELECT subclientStatus & 2 FROM "
                            "APP_Application WHERE appTypeId = " +
                            type + " ORDER BY id))"),
              c.after);
  }
}

// A subclient's row, tree ids and archive groups included, is one read: two
// reads outside a transaction could see two versions of the row.
TEST_F(AppTreeTest, SubclientRowIsReadInOneStatement) {
  ApplicationId app(2, 10, 33, "Instance001", "bs", "default");
  ASSERT_EQ(app.createApplicationId(), 0);
  AppIdInfo info;
  ASSERT_EQ(app.getAppIdInfo(info), 0);
  // Two different numbers, so that a swap of the columns would show: dataArchGrpID is read back as
  // the data archive group and logArchGrpID as the index archive group.
  ASSERT_EQ(db_.Exec("UPDATE APP_Application SET dataArchGrpID = 5, logArchGrpID = 6"), "");
  // Counts the database calls of one lookup. Armed with 0 the fault point makes no call fail here
  // and serves as a counter; the count is taken before FaultClear.
  auto statements = [](AppTreeRecord* node) {
    kzplatform::FaultArm("db.exec", 0, 0);
    EXPECT_EQ(node->lookup(), 0);
    const int calls = kzplatform::FaultCalls("db.exec");
    kzplatform::FaultClear();
    return calls;
  };
  Subclient subclient(info.subclientId);
  Instance instance(info.instanceId);
  // The instance lookup is the yardstick in place of a fixed number, so whatever a lookup costs in
  // general counts equally on both sides. A second read for the subclient's tree ids or archive
  // groups would make the left side larger.
  EXPECT_EQ(statements(&subclient), statements(&instance));
  EXPECT_EQ(subclient.getInstanceId(), info.instanceId);
  EXPECT_EQ(subclient.getBackupSetId(), info.backupSetId);
  EXPECT_EQ(subclient.getDataArchiveGroup(), 5u);
  EXPECT_EQ(subclient.getIndexArchiveGroup(), 6u);
}

// An application id's subclient comes from one read of its row, which also
// refreshes the record's place as getApplicationId would: a change of the
// row behind the record is seen, a row gone is the application id's 100. A
// created record holds what a read of its new row gives.
TEST_F(AppTreeTest, SubclientOfAnApplicationIdIsOneFreshRead) {
  // Two names because the status differs by name: a subclient called "default" gets the default
  // mark on creation. The comparison below therefore covers a marked and an ordinary subclient.
  for (const char* name : {"default", "Second"}) {
    SCOPED_TRACE(name);
    ApplicationId made(2, 10, 33, "Instance001", "bs", name);
    ASSERT_EQ(made.createApplicationId(), 0);
    // made still holds what creation left in memory, while read knows nothing but the id and loads
    // the row. The getters must agree pair by pair.
    ApplicationId read(2, made.getAppId());
    ASSERT_EQ(read.getApplicationId(), 0);
    EXPECT_EQ(made.getClientId(), read.getClientId());
    EXPECT_EQ(made.getAppTypeId(), read.getAppTypeId());
    EXPECT_EQ(made.getInstanceId(), read.getInstanceId());
    EXPECT_EQ(made.getBackupSetId(), read.getBackupSetId());
    EXPECT_EQ(made.getSubclientName(), read.getSubclientName());
    EXPECT_EQ(made.getSubclientStatus(), read.getSubclientStatus());
  }
  ApplicationId app(2, 10, 33, "Instance001", "bs", "default");
  unsigned long id = 0;
  ASSERT_EQ(app.getAppId(id), 0);
  // Starts with a space because it is appended to the end of other statements. In the update below
  // it limits only the last statement of the text, not the insert before it.
  const std::string row = " WHERE id = " + std::to_string(id);
  // Changes the row behind the back of app, which already knows its id. Instance, name and status
  // all change, so a value kept from the earlier search would show in the checks that follow.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_InstanceName(id, name, clientId, appTypeId) VALUES "
                     "(900, 'moved', 10, 33);"
                     "UPDATE APP_Application SET instance = 900, subclientName = 'renamed', "
                     "subclientStatus = 9" + row),
            "");
  // Armed only after the id has been found, so the count covers getSubclient alone. The calls are
  // read before FaultClear, and the clearing comes before the ASSERT, which could leave the test
  // early.
  kzplatform::FaultArm("db.exec", 0, 0);
  Subclient* subclient = app.getSubclient();
  EXPECT_EQ(kzplatform::FaultCalls("db.exec"), 1);
  kzplatform::FaultClear();
  ASSERT_NE(subclient, nullptr);
  EXPECT_EQ(subclient->getInstanceId(), 900u);
  // The application id itself has to move to instance 900 along with the subclient. Otherwise
  // getInstance below would still lead to Instance001.
  EXPECT_EQ(app.getInstanceId(), 900u);
  EXPECT_EQ(app.getSubclientName(), "renamed");
  EXPECT_EQ(app.getSubclientStatus(), 9);
  ASSERT_NE(app.getInstance(), nullptr);
  EXPECT_EQ(app.getInstance()->getName(), "moved");

  // With the row gone, the subclient handed out a moment ago must not be given out again from
  // memory. getSubclient reads afresh and answers null.
  ASSERT_EQ(db_.Exec("DELETE FROM APP_Application" + row), "");
  EXPECT_EQ(app.getSubclient(), nullptr);
  EXPECT_EQ(app.getLastError(), 100);
  EXPECT_EQ(std::string(app.getErrorString()),
            "no application id [" + std::to_string(id) + "] in the database");
  // An application id in text form, with the subclient's id as the last of its five parts. The
  // text is well formed, but that does not stand in for the row, so the answer is 100 here too.
  ApplicationId text("10:33:1:1:" + std::to_string(id));
  EXPECT_EQ(text.getSubclient(), nullptr);
  EXPECT_EQ(text.getLastError(), 100);
  // Text that cannot be taken apart is refused with a message that quotes it, not with the message
  // about an id that is not in the database.
  ApplicationId malformed("not an app id");
  EXPECT_EQ(malformed.getSubclient(), nullptr);
  EXPECT_EQ(std::string(malformed.getErrorString()), "[not an app id] is no application id");
}

// A creation takes the ids of the rows it inserts from the inserts: no
// search runs again after its insert, the new application id's row is not
// read back, and the record still holds what a read of that row gives.
TEST_F(AppTreeTest, CreationReadsNothingTwice) {
  // Rows with known ids for the cases that are to find a node instead of creating it: instance 70
  // and, inside it, backup set 80.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_InstanceName(id, name, clientId, appTypeId) VALUES "
                     "(70, 'Kept', 10, 33);"
                     "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance) "
                     "VALUES (80, 'keptSet', 10, 33, 70)"),
            "");
  const struct {
    const char* instance;
    const char* backupSet;
  } cases[] = {
      {"Fresh", "freshSet"},  // all three rows new
      {"Kept", "newSet"},     // the instance found, the rest new
      {"Kept", "keptSet"},    // only the subclient new
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.instance) + "/" + c.backupSet);
    // The subclient is called "sc" every time and is still new every time, since each case puts it
    // in a different backup set.
    ApplicationId made(2, 10, 33, c.instance, c.backupSet, "sc");
    // The transaction is opened before the recording starts and committed after it stops, so the
    // records hold what createApplicationId runs and not the start and commit done by the test.
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    kzdb::StartStatementStatistic();
    const int code = made.createApplicationId(&tran);
    // The recording is stopped before the first ASSERT. An ASSERT that left the test earlier would
    // leave the statistic running.
    const std::vector<kzdb::StatementRecord> records = kzdb::StopStatementStatistic();
    ASSERT_EQ(code, 0);
    ASSERT_EQ(tran.commitTran(), 0);
    for (const kzdb::StatementRecord& r : records) {
      // A search repeated after its insert to fetch the new id would show here with 2 runs of the
      // same statement.
      EXPECT_EQ(r.runs, 1) << r.sql;
      // The text searched for is the start of a read of an application row by its id. The
      // comparison read further down does run such a statement, which is why it comes after the
      // recording.
      EXPECT_EQ(r.sql.find("FROM APP_Application WHERE id = "), std::string::npos) << r.sql;
    }
    ApplicationId read(2, made.getAppId());
    ASSERT_EQ(read.getApplicationId(), 0);
    EXPECT_EQ(made.getInstanceId(), read.getInstanceId());
    EXPECT_EQ(made.getBackupSetId(), read.getBackupSetId());
    EXPECT_EQ(made.getSubclientStatus(), read.getSubclientStatus());
    // Ties each id to its name: for "Kept" the instance id must be that of the planted row, for
    // "Fresh" that of the row just inserted. An id taken from the wrong insert would find no row
    // with this name.
    EXPECT_EQ(Count("APP_InstanceName WHERE id = " + std::to_string(read.getInstanceId()) +
                    " AND name = '" + c.instance + "'"),
              1);
    EXPECT_EQ(Count("APP_BackupSetName WHERE id = " + std::to_string(read.getBackupSetId()) +
                    " AND name = '" + c.backupSet + "'"),
              1);
  }
}

// A creation lands whole or not at all: the last insert failing leaves no
// instance or backup set behind.
TEST_F(AppTreeTest, FailedCreationLeavesNothing) {
  // A rehearsal to learn how many database calls a creation makes. The armed call number, 1000,
  // lies beyond what the creation needs, so nothing fails, as the ASSERT on 0 confirms. Client 11
  // and other names are used so that the creations below still have all their rows to insert.
  kzplatform::FaultArm("db.exec", 1000, 10);
  ASSERT_EQ(ApplicationId(2, 11, 33, "i1", "b1", "s1").createApplicationId(), 0);
  const int calls = kzplatform::FaultCalls("db.exec");
  kzplatform::FaultClear();
  // Fails the creation late, halfway and at its first call. With 12 calls, for example, that would
  // be calls 11, 6 and 1. The numbers follow from the rehearsal, so they move along when creation
  // takes more or fewer statements.
  for (int nth : {calls - 1, calls / 2, 1}) {
    SCOPED_TRACE(nth);
    kzplatform::FaultArm("db.exec", nth, 10);
    ApplicationId app(2, 10, 33, "i2", "b2", "s2");
    const int code = app.createApplicationId();
    // Cleared before anything is checked, so that the queries behind Count run without an armed
    // fault.
    kzplatform::FaultClear();
    EXPECT_TRUE(kzdb::IsError(code)) << code;
    EXPECT_EQ(Count("APP_InstanceName WHERE name = 'i2'"), 0);
    EXPECT_EQ(Count("APP_BackupSetName WHERE name = 'b2'"), 0);
    EXPECT_EQ(Count("APP_Application WHERE subclientName = 's2'"), 0);
  }
}

// A call without a transaction while the thread holds an open one joins
// it: no deadlock, and its write goes with that transaction's rollback.
TEST_F(AppTreeTest, NullTransactionJoinsTheThreadsOpenOne) {
  // made is created outside any transaction, so its rows are there before every case and outlast
  // every rollback. The cases refer to it and to info by reference.
  ApplicationId made(2, 10, 33, "Instance001", "bs", "default");
  ASSERT_EQ(made.createApplicationId(), 0);
  AppIdInfo info;
  ASSERT_EQ(made.getAppIdInfo(info), 0);
  // Gives the undeleting calls a mark to clear. On a live agent type or instance they would change
  // nothing, and the comparison after the rollback would prove nothing.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, 33, 2);"
                     "UPDATE APP_InstanceName SET status = 2 WHERE clientId = 10;"
                     "UPDATE APP_Application SET subclientStatus = subclientStatus | 64 "
                     "WHERE clientId = 10"),
            "");
  // A fingerprint of what the cases write: the counts of subclients and subclient properties catch
  // inserted rows, the status values catch updates. The archive group is not part of it and is
  // checked separately after each case.
  const std::string before = db_.QueryText(
      "SELECT group_concat(x, ',') FROM (SELECT COUNT(*) AS x FROM APP_Application UNION ALL "
      "SELECT status FROM APP_ZYRName WHERE clientId = 10 UNION ALL SELECT status FROM "
      "APP_InstanceName WHERE clientId = 10 UNION ALL SELECT subclientStatus FROM "
      "APP_Application WHERE clientId = 10 UNION ALL SELECT COUNT(*) FROM APP_SubClientProp)");
  // None of these calls is given a transaction. Each has to find the one the loop has opened on
  // the same thread.
  const struct {
    const char* what;
    std::function<int()> work;
  } cases[] = {
      {"createApplicationId",
       [] { return ApplicationId(2, 10, 33, "Instance001", "bs", "x").createApplicationId(); }},
      {"KZApplicationType::update",
       [] {
         KZApplicationType type(10, 33);
         type.setUndeleted();
         return type.update();
       }},
      {"Instance::undeleteAll", [&] { return Instance(info.instanceId).undeleteAll(); }},
      {"Subclient::clearSystemState",
       [&] { return Subclient(info.subclientId).clearSystemState(); }},
      {"Subclient::setFastContentIndexId",
       [&] { return Subclient(info.subclientId).setFastContentIndexId(7); }},
      {"ApplicationId::setDataArchiveGroup", [&] { return made.setDataArchiveGroup(5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The block ends the transaction's life before the state is compared, so the query that
      // follows reads what the database kept and nothing still open.
      DBtran tran;
      ASSERT_EQ(tran.startTran(), 0);
      // The call must report success inside the open transaction. Only then does the rollback that
      // follows show where its writes went.
      EXPECT_EQ(c.work(), 0);
      ASSERT_EQ(tran.rollbackTran(), 0);
    }
    // The same query as before the loop. A call that had committed in a transaction of its own
    // would leave its row or status behind here, and the strings would differ.
    EXPECT_EQ(db_.QueryText(
                  "SELECT group_concat(x, ',') FROM (SELECT COUNT(*) AS x FROM APP_Application "
                  "UNION ALL SELECT status FROM APP_ZYRName WHERE clientId = 10 UNION ALL SELECT "
                  "status FROM APP_InstanceName WHERE clientId = 10 UNION ALL SELECT "
                  "subclientStatus FROM APP_Application WHERE clientId = 10 UNION ALL SELECT "
                  "COUNT(*) FROM APP_SubClientProp)"),
              before);
    // Covers the last case: setDataArchiveGroup(5) has succeeded, and after the rollback the
    // column must be back at 0.
    EXPECT_EQ(db_.QueryInt("SELECT dataArchGrpID FROM APP_Application WHERE id = " +
                           std::to_string(info.subclientId)),
              0);
  }
}

// The agent type's row: no row, several rows, a failed read, and the
// deleted mark that removal sets and registration clears.
TEST_F(AppTreeTest, AgentTypeRowAndItsDeletedMark) {
  // Agent type 4 is inserted twice on purpose. The lookups expect 0 for one row, 100 for none and
  // 1004 for more than one, so a duplicate is reported and not settled by picking a row.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (10, 33), (10, 4), "
                     "(10, 4)"),
            "");
  const struct {
    unsigned long type;
    int code;
  } lookups[] = {{33, 0}, {34, 100}, {4, 1004}};
  for (const auto& c : lookups) {
    KZApplicationType type(10, c.type);
    EXPECT_EQ(type.lookup(), c.code) << c.type;
    bool deleted = true;
    // isDeleted passes on the code of the read, so a missing or ambiguous row cannot be taken for
    // a live agent. Callers have to look at the code before the flag.
    EXPECT_EQ(type.isDeleted(deleted), c.code);
  }

  KZApplicationType agent(10, 33);
  bool deleted = true;
  ASSERT_EQ(agent.isDeleted(deleted), 0);
  EXPECT_FALSE(deleted);
  // The mark sits in memory until update writes it. The check that follows uses a new record, so
  // it sees the row and not this object's memory.
  agent.setDeleted();
  ASSERT_EQ(agent.update(), 0);
  ASSERT_EQ(KZApplicationType(10, 33).isDeleted(deleted), 0);
  EXPECT_TRUE(deleted);
  KZApplicationType unread(10, 33);  // update without a lookup first
  unread.setUndeleted();
  ASSERT_EQ(unread.update(), 0);
  ASSERT_EQ(KZApplicationType(10, 33).isDeleted(deleted), 0);
  EXPECT_FALSE(deleted);

  agent.setDeleted();
  ASSERT_EQ(agent.update(), 0);
  ASSERT_EQ(KZApplicationType(10, 33).update(), 0);  // no change of its own: the mark stays
  ASSERT_EQ(KZApplicationType(10, 33).isDeleted(deleted), 0);
  EXPECT_TRUE(deleted);

  KZApplicationType fresh(11, 33);
  // update does not insert: for an agent type without a row it answers 100, and create has to be
  // called. A second create then answers kAppIdExists and leaves the single row alone.
  EXPECT_EQ(fresh.update(), 100);
  EXPECT_EQ(fresh.create(), 0);
  EXPECT_EQ(fresh.create(), kzrec::kAppIdExists);
  EXPECT_EQ(Count("APP_ZYRName WHERE clientId = 11 AND appTypeId = 33"), 1);

  // Dropping the table makes the next read fail for real instead of finding nothing. It has to
  // stay at the end, as every other step of this test needs the table.
  ASSERT_EQ(db_.Exec("DROP TABLE APP_ZYRName"), "");
  KZApplicationType broken(10, 33);
  const int code = broken.isDeleted(deleted);
  EXPECT_TRUE(kzdb::IsError(code)) << code;
  EXPECT_STRNE(broken.getErrorString(code), "");
}

// The yes/no settings of particular agents: off until set, and kept apart
// per agent type.
TEST_F(AppTreeTest, AgentSettingsAreKeptPerAgentType) {
  using Set = std::function<int(unsigned long type, bool on)>;
  using Get = std::function<int(unsigned long type, bool& on)>;
  // Each setting is reached through its own class but driven through the same two functions. Every
  // call builds a new object, so a value can pass from set to get only through the database. The
  // test adds no agent type row first, and the settings work without one.
  const struct {
    const char* what;
    Set set;
    Get get;
  } cases[] = {
      {"convert to full",
       [](unsigned long t, bool on) { return ApplicationTypeFS(10, t).setNewIndexIfFail(on); },
       [](unsigned long t, bool& on) { return ApplicationTypeFS(10, t).getNewIndexIfFail(on); }},
      {"mailbox discovery",
       [](unsigned long t, bool on) {
         return ApplicationTypeExchangeMB(10, t).setAutoDiscoveryEnabled(on);
       },
       [](unsigned long t, bool& on) {
         return ApplicationTypeExchangeMB(10, t).getAutoDiscoveryEnabled(on);
       }},
      {"SQL instance discovery",
       [](unsigned long t, bool on) {
         return ApplicationTypeMSSQL(10, t).setAutoDiscoverSQLInstances(on);
       },
       [](unsigned long t, bool& on) {
         return ApplicationTypeMSSQL(10, t).getAutoDiscoverSQLInstances(on);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as true so that the false expected below must have been written by the getter. A
    // setting that was never stored reads as off with code 0, not as 100.
    bool on = true;
    ASSERT_EQ(c.get(65, on), 0);
    EXPECT_FALSE(on);
    ASSERT_EQ(c.set(65, true), 0);
    ASSERT_EQ(c.get(65, on), 0);
    EXPECT_TRUE(on);
    // Type 66 is asked while type 65 is switched on. A setting stored for the client as a whole
    // would show up here.
    ASSERT_EQ(c.get(66, on), 0);
    EXPECT_FALSE(on);
    ASSERT_EQ(c.set(65, false), 0);
    ASSERT_EQ(c.get(65, on), 0);
    EXPECT_FALSE(on);
  }
  KZApplicationType agent(10, 33);
  std::string version;
  // The version behaves unlike the settings above: until one is stored the read answers 100, as
  // there is no value that could stand for "not set".
  EXPECT_EQ(agent.getZYRversion(version), 100);
  ASSERT_EQ(agent.setZYRversion("9.0.0(BUILD84)"), 0);
  ASSERT_EQ(agent.getZYRversion(version), 0);
  EXPECT_EQ(version, "9.0.0(BUILD84)");
  // A null version is refused with 100 and not stored as empty text.
  EXPECT_EQ(agent.setZYRversion(nullptr), 100);
}

// undeleteAll clears the marks of the instance's own nodes; nodes of other
// clients in the shared default instance keep theirs.
TEST_F(AppTreeTest, UndeleteAllClearsTheInstancesOwnNodes) {
  // One place in the client's own instance and two in the shared default instance, for clients 10
  // and 11, all for agent 33. Only the instance tells own from shared10, so undeleting by client
  // and agent type alone would clear too much.
  ApplicationId own(2, 10, 33, "Instance001", "bs", "default");
  ApplicationId shared10(2, 10, 33, KZ_DEFAULT_INSTANCE_ID, "bs", "default");
  ApplicationId shared11(2, 11, 33, KZ_DEFAULT_INSTANCE_ID, "bs", "default");
  for (ApplicationId* app : {&own, &shared10, &shared11}) ASSERT_EQ(app->createApplicationId(), 0);
  // Sets bit 2 on every row, those of the schema's seed included, and keeps the other status bits.
  // Four subclients are marked afterwards: one of the seed, own and the two shared ones.
  ASSERT_EQ(db_.Exec("UPDATE APP_InstanceName SET status = status | 2;"
                     "UPDATE APP_BackupSetName SET status = status | 2;"
                     "UPDATE APP_Application SET subclientStatus = subclientStatus | 2"),
            "");
  AppIdInfo info;
  ASSERT_EQ(own.getAppIdInfo(info), 0);
  Instance instance(info.instanceId);
  ASSERT_EQ(instance.undeleteAll(), 0);
  // Of the four marked subclients only the one of Instance001 is cleared, which leaves 4 - 1 = 3.
  EXPECT_EQ(Count("APP_Application WHERE (subclientStatus & 2) <> 0"),
            3);  // 1 of the seed, 2 shared
  EXPECT_EQ(Count("APP_BackupSetName WHERE instance = " + std::to_string(info.instanceId) +
                  " AND (status & 2) <> 0"),
            0);
  bool deleted = true;
  ASSERT_EQ(Instance(info.instanceId).isDeleted(deleted), 0);
  EXPECT_FALSE(deleted);
  std::string name;
  ASSERT_EQ(Instance(info.instanceId).getInstanceName(name), 0);
  EXPECT_EQ(name, "Instance001");

  ASSERT_EQ(Instance(KZ_DEFAULT_INSTANCE_ID).undeleteAll(), 0);  // the Vurozir's own only
  // The seed's subclient is now cleared as well, 3 - 1 = 2. The two left belong to clients 10 and
  // 11, which only use the shared instance.
  EXPECT_EQ(Count("APP_Application WHERE (subclientStatus & 2) <> 0"), 2);
  EXPECT_EQ(Instance(999).undeleteAll(), 100);
}

// update() writes only what is pending: once written, a change is not
// written again over what another writer did meanwhile; undeleteAll keeps
// the changes still pending.
TEST_F(AppTreeTest, UpdateWritesOnlyPendingChanges) {
  ApplicationId app(2, 10, 33, "Instance001", "bs", "default");
  ASSERT_EQ(app.createApplicationId(), 0);
  AppIdInfo info;
  ASSERT_EQ(app.getAppIdInfo(info), 0);
  // Begins at FROM so that both selects below can put their own column list in front of it.
  const std::string where = " FROM APP_InstanceName WHERE id = " + std::to_string(info.instanceId);

  Instance instance(info.instanceId);
  ASSERT_EQ(instance.lookup(), 0);
  instance.setDummy();
  instance.setName("first");
  ASSERT_EQ(instance.update(), 0);
  // Plays the other writer: it takes back both changes the record has just written, while the
  // record still remembers having made them.
  ASSERT_EQ(db_.Exec("UPDATE APP_InstanceName SET status = 0, name = 'other'"), "");
  instance.setDeleted();
  ASSERT_EQ(instance.update(), 0);
  // Only the deleted mark was pending, so the row goes from status 0 to 2 and keeps the name
  // 'other'. Had the earlier changes been written again, the name would be 'first' and the dummy
  // bit would be set too.
  EXPECT_EQ(db_.QueryText("SELECT name || ':' || status" + where), "other:2");

  // Pending dummy mark, then undeleteAll, then update.
  Instance pending(info.instanceId);
  ASSERT_EQ(pending.lookup(), 0);
  pending.setDummy();
  ASSERT_EQ(pending.undeleteAll(), 0);
  ASSERT_EQ(pending.update(), 0);
  // The row entered this part with status 2. undeleteAll takes that bit away and the later update
  // adds the pending dummy mark, so exactly kDummy is left. Losing the pending change would give
  // 0, and writing back the status read at the start would bring the deleted bit back.
  EXPECT_EQ(db_.QueryInt("SELECT status" + where), Instance::kDummy);
}

// Instance properties: the mail server, and a database instance's default
// storage policies, which read 0 until set and then the latest value.
TEST_F(AppTreeTest, InstanceServerNameAndDefaultPolicies) {
  ApplicationId app(2, 10, 37, DefaultOracleInstanceName, DefaultDummyBackupSetName, "default");
  ASSERT_EQ(app.createApplicationId(), 0);
  AppIdInfo info;
  ASSERT_EQ(app.getAppIdInfo(info), 0);

  std::string server = "untouched";
  // Without a stored server name the answer is 100 and the caller's string is left as it was, so a
  // default put there beforehand survives.
  EXPECT_EQ(MsExchangeMBoxInstance(info.instanceId).getServerName(server), 100);
  EXPECT_EQ(server, "untouched");
  ASSERT_EQ(Instance(info.instanceId).setServerName("mail-1"), 0);
  // Replaces the first name, and its quote has to come back unchanged. The test reads and writes
  // the property through Instance here, after asking through the mailbox class above.
  ASSERT_EQ(Instance(info.instanceId).setServerName("O'Mail"), 0);
  ASSERT_EQ(Instance(info.instanceId).getServerName(server), 0);
  EXPECT_EQ(server, "O'Mail");

  const NumberProperty<DB2Instance> policies[] = {
      {"index", &DB2Instance::getDefaultIndexSPLast, &DB2Instance::setDefaultIndexSP},
      {"data", &DB2Instance::getDefaultDataSPLast, &DB2Instance::setDefaultDataSP},
      {"command line", &DB2Instance::getDefaultCommandLineSPLast,
       &DB2Instance::setDefaultCommandLineSP},
  };
  unsigned long value = 0;
  for (const auto& p : policies) {
    SCOPED_TRACE(p.what);
    DB2Instance instance(info.instanceId);
    // A value that is never stored, so the 0 expected next must come from the getter and not from
    // the variable. Unlike the server name, a policy that was never set answers code 0.
    value = 99;
    ASSERT_EQ((instance.*p.get)(value, nullptr), 0);
    EXPECT_EQ(value, 0u);                         // never set
    ASSERT_EQ((instance.*p.set)(0, nullptr), 0);  // as it is: nothing written
    ASSERT_EQ((instance.*p.set)(5, nullptr), 0);
    ASSERT_EQ((instance.*p.set)(6, nullptr), 0);
    ASSERT_EQ((instance.*p.set)(6, nullptr), 0);  // as it is: no history row
  }
  // Three policies with two written values each, 5 and 6, make 6 rows. Setting 0 on an unset
  // policy or 6 a second time would raise the count if it wrote anything.
  EXPECT_EQ(Count("APP_InstanceProp WHERE attrName LIKE 'Default%'"), 6);
  // Each policy kept apart, the latest value current.
  for (const auto& p : policies) {
    SCOPED_TRACE(p.what);
    DB2Instance instance(info.instanceId);
    // Read in a second loop, after all three have been written. Inside the first loop, a policy
    // that overwrote an earlier one would go unnoticed.
    ASSERT_EQ((instance.*p.get)(value, nullptr), 0);
    EXPECT_EQ(value, 6u);
  }
  // Rows with modified = 0 are the current ones: one for each of the three policies and one for
  // the server name. Replaced values stay in the table but no longer count as current.
  EXPECT_EQ(Count("APP_InstanceProp WHERE modified = 0"), 4);
}

// The subclient's number properties: none reads 100, then the latest value.
TEST_F(AppTreeTest, SubclientNumberProperties) {
  ApplicationId app(2, 10, 33, KZ_DEFAULT_INSTANCE_ID, KZ_ON_DEMAND_BST, "default");
  ASSERT_EQ(app.createApplicationId(), 0);
  unsigned long id = 0;
  ASSERT_EQ(app.getAppId(id), 0);
  const NumberProperty<Subclient> numbers[] = {
      {"streams", &Subclient::getMaxNumberOfStreams, &Subclient::setMaxNumberOfStreams},
      {"new-index cycle", &Subclient::getNewIndexCycle, &Subclient::setNewIndexCycle},
  };
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.what);
    unsigned long value = 77;
    // Each call builds a new Subclient from the id and does no lookup first. The property calls
    // need only the id, and nothing can be carried over in an object.
    EXPECT_EQ((Subclient(id).*n.get)(value, nullptr), 100);
    ASSERT_EQ((Subclient(id).*n.set)(3, nullptr), 0);
    // The constant serves both properties merely as a second value, different from the 3 before
    // it; the getter has to return the later of the two.
    ASSERT_EQ((Subclient(id).*n.set)(KZ_DEF_NEW_IDX_CYCLE, nullptr), 0);
    ASSERT_EQ((Subclient(id).*n.get)(value, nullptr), 0);
    EXPECT_EQ(value, KZ_DEF_NEW_IDX_CYCLE);
  }
  bool vss = true;
  EXPECT_EQ(Subclient(id).getUseVSSAlways(vss), 100);
  // Goes back to true after false, so a value that is already in the history has to become the
  // current one again.
  for (bool on : {true, false, true}) {
    ASSERT_EQ(Subclient(id).setUseVSSAlways(on), 0);
    ASSERT_EQ(Subclient(id).getUseVSSAlways(vss), 0);
    EXPECT_EQ(vss, on);
  }
}

// Status bits set in memory land with update(), each in its own place and
// without touching the others.
TEST_F(AppTreeTest, StatusBitsOfBackupSetsAndSubclients) {
  ApplicationId app(2, 10, 33, "Instance001", "bs", "default");
  ASSERT_EQ(app.createApplicationId(), 0);
  AppIdInfo info;
  ASSERT_EQ(app.getAppIdInfo(info), 0);
  const struct {
    const char* what;
    // Makes a new record on the same row each time, which lets the loop write through one object
    // and check through another.
    std::function<std::unique_ptr<AppTreeRecord>()> make;
    // The casts to BackupSet or Subclient hold only because each row of the table pairs them with
    // its own make. A row that mixed the two types would be undefined behaviour.
    std::function<void(AppTreeRecord*, bool)> set;
    std::function<bool(AppTreeRecord*)> is;
    int bit;
  } bits[] = {
      {"backup set SPDB", [&] { return std::make_unique<BackupSet>(info.backupSetId); },
       [](AppTreeRecord* r, bool on) { static_cast<BackupSet*>(r)->setSPDB(on); },
       [](AppTreeRecord* r) { return static_cast<BackupSet*>(r)->isSPDB(); }, BackupSet::kSPDB},
      {"backup set first backup", [&] { return std::make_unique<BackupSet>(info.backupSetId); },
       [](AppTreeRecord* r, bool on) { static_cast<BackupSet*>(r)->setFirstBackup(on); },
       [](AppTreeRecord* r) { return static_cast<BackupSet*>(r)->isFirstBackup(); },
       BackupSet::kFirstBackup},
      {"subclient SPDB", [&] { return std::make_unique<Subclient>(info.subclientId); },
       [](AppTreeRecord* r, bool on) { static_cast<Subclient*>(r)->setSPDB(on); },
       [](AppTreeRecord* r) { return static_cast<Subclient*>(r)->isSPDB(); }, Subclient::kSPDB},
      {"subclient auto global filter",
       [&] { return std::make_unique<Subclient>(info.subclientId); },
       [](AppTreeRecord* r, bool on) { static_cast<Subclient*>(r)->setAutoGlobalFilter(on); },
       [](AppTreeRecord* r) { return static_cast<Subclient*>(r)->isAutoGlobalFilter(); },
       Subclient::kAutoGlobalFilter},
      {"subclient use global filter", [&] { return std::make_unique<Subclient>(info.subclientId); },
       [](AppTreeRecord* r, bool on) { static_cast<Subclient*>(r)->setUseGlobalFilter(on); },
       [](AppTreeRecord* r) { return static_cast<Subclient*>(r)->isUseGlobalFilter(); },
       Subclient::kUseGlobalFilter},
      {"subclient transaction log", [&] { return std::make_unique<Subclient>(info.subclientId); },
       [](AppTreeRecord* r, bool on) {
         // There is only a call to set this mark, so false does nothing and the bit stays in the
         // row after the loop's last step. No case follows that could see it.
         if (on) static_cast<Subclient*>(r)->setTranLogSubclient();
       },
       [](AppTreeRecord* r) { return static_cast<Subclient*>(r)->isTranLogSubclient(); },
       Subclient::kTranLog},
  };
  for (const auto& b : bits) {
    SCOPED_TRACE(b.what);
    std::unique_ptr<AppTreeRecord> record = b.make();
    ASSERT_EQ(record->lookup(), 0);
    // All bits except the one under test, as they stood before the change. For the subclient this
    // includes the default mark, which must survive every update.
    const int others = record->getStatus() & ~b.bit;
    EXPECT_FALSE(b.is(record.get()));
    b.set(record.get(), true);
    ASSERT_EQ(record->update(), 0);
    std::unique_ptr<AppTreeRecord> reread = b.make();
    ASSERT_EQ(reread->lookup(), 0);
    EXPECT_TRUE(b.is(reread.get()));
    EXPECT_EQ(reread->getStatus() & ~b.bit, others);
    b.set(reread.get(), false);
    ASSERT_EQ(reread->update(), 0);
  }
}

// Rows 20 and 21 bear the same name apart from case, and 20 is deleted. Searching for "O'Brien"
// must give 21, although 20 is spelled exactly like it: being live counts for more than the exact
// spelling. Names with quotes and the empty name are simply names that are not found.
TEST_F(AppTreeTest, InstanceByNameTakesTheNameAsItIs) {
  ASSERT_EQ(db_.Exec("INSERT INTO APP_InstanceName(id, name, clientId, appTypeId, status) VALUES "
                     "(20, 'O''Brien', 10, 6, 2), (21, 'o''brien', 10, 6, 0), "
                     "(22, 'other', 10, 6, 0)"),
            "");
  const struct {
    const char* name;
    int code;
    unsigned long id;
  } cases[] = {
      {"O'Brien", 0, 21},  // the live one before the deleted one
      {"x' OR '1'='1", 100, 0},
      {"other", 0, 22},
      {"", 100, 0},
  };
  for (const auto& c : cases) {
    InstanceByName byName;
    // Preset to a value no row has, so the 0 expected for unknown names shows that the call resets
    // the id as well as answering 100.
    unsigned long id = 77;
    EXPECT_EQ(byName.getInstanceId(10, 6, c.name, &id), c.code) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
}

TEST_F(AppTreeTest, SubclientFlagsPropertiesAndContent) {
  ApplicationId app(2, 10, 33, "Instance001", "bs", "default");
  ASSERT_EQ(app.createApplicationId(), 0);
  unsigned long id = 0;
  ASSERT_EQ(app.getAppId(id), 0);

  // The system-state bit is written at once, other bits kept.
  Win2KFsSubclientConfiguration config(id);
  // No update call follows: this setter writes straight to the row, and the new Subclient below
  // already sees the bit.
  ASSERT_EQ(config.setSystemState(), 0);
  bool systemState = false;
  ASSERT_EQ(Subclient(id).isSystemState(systemState), 0);
  EXPECT_TRUE(systemState);
  ASSERT_EQ(Win2KFsSubclientConfiguration(id).clearSystemState(), 0);
  ASSERT_EQ(Subclient(id).isSystemState(systemState), 0);
  EXPECT_FALSE(systemState);
  // Compares the whole status and not a single bit: after setting and clearing, only the default
  // mark from creation may be left.
  EXPECT_EQ(
      db_.QueryInt("SELECT subclientStatus FROM APP_Application WHERE id = " + std::to_string(id)),
      Subclient::kDefault);
  // An id without a row is reported with 100. An update that matched no row must not pass for a
  // success.
  EXPECT_EQ(Subclient(999).clearSystemState(), 100);
  EXPECT_EQ(Subclient(999).lookup(), 100);

  // Marks set in memory land with update().
  Subclient* sc = app.getSubclient();
  ASSERT_NE(sc, nullptr);
  sc->setDummy();
  sc->setEraseBackupSubclient();
  // A bit written by another record since this one was read is kept.
  ASSERT_EQ(Win2KFsSubclientConfiguration(id).setSystemState(), 0);
  // sc was read before the other record wrote the system-state bit, so its copy of the status
  // lacks that bit. update has to bring its own two marks into the row as it now stands; writing
  // the old copy back would wipe the bit out.
  ASSERT_EQ(sc->update(), 0);
  ASSERT_EQ(Subclient(id).isSystemState(systemState), 0);
  EXPECT_TRUE(systemState);
  Subclient reread(id);
  ASSERT_EQ(reread.lookup(), 0);
  EXPECT_TRUE(reread.isDummy() && reread.isEraseBackupSubclient() && reread.isDefault());
  EXPECT_FALSE(reread.isHidden());

  unsigned long number = 0;
  EXPECT_EQ(reread.getFastContentIndexId(number), 100);
  // Stored twice with different values so that the read below has to choose the latest, 13.
  ASSERT_EQ(reread.setFastContentIndexId(12), 0);
  ASSERT_EQ(reread.setFastContentIndexId(13), 0);
  ASSERT_EQ(Subclient(id).getFastContentIndexId(number), 0);
  EXPECT_EQ(number, 13u);

  ASSERT_EQ(reread.addToFiles("/"), 0);
  ASSERT_EQ(reread.addToFiles("\\MB"), 0);
  // Adding a path that is already there counts as success but adds no second entry; the content
  // list at the end shows "/" once.
  ASSERT_EQ(reread.addToFiles("/"), 0);  // once only
  ASSERT_EQ(reread.addToFiles("/home/Data"), 0);
  ASSERT_EQ(reread.addToFiles("/home/data"), 0);  // another path on a case-sensitive system
  EXPECT_EQ(reread.addToFiles(""), 100);
  // Collects several entries in memory; nothing belongs to the subclient until addToFiles takes
  // the whole collection.
  BackupContent databases;
  // The two texts come back the other way round with a colon between them: ("PRIV", "MDB") is
  // listed as "MDB:PRIV".
  ASSERT_EQ(databases.addToContent(ExchangeDBProperty("PRIV", "MDB", false)), 0);
  ASSERT_EQ(databases.addToContent(ExchangeDBProperty("DIR", "DSA", false)), 0);
  // An empty entry is refused with 100 and leaves the two already collected in place.
  EXPECT_EQ(databases.addToContent(""), 100);
  ASSERT_EQ(reread.addToFiles(databases), 0);
  // An empty collection is refused just like an empty path, so a caller cannot take "nothing
  // added" for a success.
  EXPECT_EQ(reread.addToFiles(BackupContent()), 100);
  N content;
  ASSERT_EQ(Subclient(id).getContent(content), 0);
  // The entries come back in the order they were added, single paths first and then those of the
  // collection.
  EXPECT_EQ(content, (N{"/", "\\MB", "/home/Data", "/home/data", "MDB:PRIV", "DSA:DIR"}));

  // Storage policies through the application id.
  unsigned long previous = 9;
  // The last argument receives the group that is being replaced: 0 on this first call, and 5 when
  // 7 is set further down. The index group set in between must not show up there.
  ASSERT_EQ(app.setDataArchiveGroup(5, nullptr, &previous), 0);
  EXPECT_EQ(previous, 0u);
  ASSERT_EQ(app.setIndexArchiveGroup(6), 0);
  ASSERT_EQ(app.setDataArchiveGroup(7, nullptr, &previous), 0);
  EXPECT_EQ(previous, 5u);
  Subclient groups(id);
  ASSERT_EQ(groups.lookup(), 0);
  EXPECT_EQ(groups.getDataArchiveGroup(), 7u);
  EXPECT_EQ(groups.getIndexArchiveGroup(), 6u);
  std::string error;
  // With no row for the id the call answers 100 and hands its message out through the last
  // argument, as the temporary record is gone after this line.
  EXPECT_EQ(ApplicationId(2, 999).setDataArchiveGroup(5, nullptr, nullptr, &error), 100);
  EXPECT_FALSE(error.empty());
}

TEST_F(AppTreeTest, BackupSetMarksAndReplicationOptions) {
  ApplicationId app(2, 11, 84, KZ_DEFAULT_INSTANCE_ID, "policy", "default");
  ASSERT_EQ(app.createApplicationId(), 0);
  BackupSet* set = app.getBackupSet();
  ASSERT_NE(set, nullptr);
  // The new name waits in memory until update. The record came from getBackupSet and has been read
  // already, which update on a backup set requires, as the end of this test shows.
  set->setBackupSetName("Documents");
  ASSERT_EQ(set->update(), 0);
  // A second class on the same row: FileReplicationBackupSet takes the id of the plain backup set
  // and must see the name just written.
  FileReplicationBackupSet policy(set->getId());
  ASSERT_EQ(policy.lookup(), 0);
  std::string name;
  ASSERT_EQ(policy.getBackupSetName(name), 0);
  EXPECT_EQ(name, "Documents");
  EXPECT_FALSE(policy.isDummy());
  // Starts at 1 so that the 0 read for options never set is seen to come from the call, which
  // answers code 0 and not 100.
  unsigned long options = 1;
  ASSERT_EQ(policy.getReplicationOptions(options), 0);
  EXPECT_EQ(options, 0u);
  ASSERT_EQ(policy.setReplicationOptions(FileReplicationBackupSet::kReplicationPolicy | 1), 0);
  ASSERT_EQ(FileReplicationBackupSet(set->getId()).getReplicationOptions(options), 0);
  EXPECT_EQ(options, FileReplicationBackupSet::kReplicationPolicy | 1);
  EXPECT_EQ(BackupSet(999).lookup(), 100);
  BackupSet unread(set->getId());
  // A backup set refuses to write before it has been looked up. KZApplicationType differs here:
  // its update also works on a record that was never read.
  EXPECT_EQ(unread.update(), kzrec::kErrNotLookedUp);
}

// The on-demand mark a backup set gets is the one the client-info cursor of
// the first-backup exchange finds it by.
TEST_F(AppTreeTest, OnDemandMarkIsWhatTheClientInfoCursorFinds) {
  // Two backup sets in the same instance, of which only onDemand is marked later. The cursor gets
  // just the three numbers of its setValues call, so the mark alone decides which set it finds.
  ApplicationId regular(2, 10, 33, "Instance001", DefaultBackupSetName, "default");
  ApplicationId onDemand(2, 10, 33, "Instance001", KZ_ON_DEMAND_BST, "default");
  ASSERT_EQ(regular.createApplicationId(), 0);
  ASSERT_EQ(onDemand.createApplicationId(), 0);
  AppIdInfo info;
  ASSERT_EQ(onDemand.getAppIdInfo(info), 0);
  // Runs the cursor once and returns its code. The row is copied out before closeCursor because
  // getDataPtr points to the cursor's own data. Each step runs only if the one before gave 0, but
  // the cursor is closed on every path.
  auto cursorRow = [](AppGetClientInfo_t* row) {
    AppGetClientInfo cursor(nullptr);
    cursor.setValues(2, 10, 33);
    int code = cursor.openCursor();
    if (code == 0) code = cursor.fetchCursor(true);
    if (code == 0) *row = *cursor.getDataPtr();
    cursor.closeCursor();
    return code;
  };
  AppGetClientInfo_t row;
  EXPECT_EQ(cursorRow(&row), 100);  // no set is marked yet

  BackupSet set(info.backupSetId);
  bool marked = true;
  ASSERT_EQ(set.isOnDemand(marked), 0);
  EXPECT_FALSE(marked);
  // Written at once, without a call to update; the new BackupSet in the next line already reads
  // it.
  ASSERT_EQ(set.setOnDemand(true), 0);
  ASSERT_EQ(BackupSet(info.backupSetId).isOnDemand(marked), 0);
  EXPECT_TRUE(marked);
  ASSERT_EQ(cursorRow(&row), 0);
  EXPECT_EQ(row.instanceId, static_cast<int>(info.instanceId));
  EXPECT_EQ(row.backupSetId, static_cast<int>(info.backupSetId));
  EXPECT_EQ(row.subClientId, static_cast<int>(info.subclientId));

  ASSERT_EQ(set.setOnDemand(false), 0);
  // Asked of the same object that has been used since before the first mark, so it must not answer
  // from an older read.
  ASSERT_EQ(set.isOnDemand(marked), 0);
  EXPECT_FALSE(marked);
  EXPECT_EQ(cursorRow(&row), 100);
  // The earlier marks stay as history rows.
  EXPECT_EQ(Count("APP_BackupSetProp WHERE attrName = 'OnDemand Backupset' AND componentNameId = " +
                  std::to_string(info.backupSetId) + " AND modified <> 0"),
            1);
}

// The indexing subclient of an agent without an instance of its own lands
// in the instance whose name the registration walk knows as the indexing one.
TEST_F(AppTreeTest, IndexingSubclientSitsInTheInstanceNamedIndexingInstanceName) {
  ApplicationId indexing(2, 10, 33, KZ_DEFAULT_INSTANCE_ID, IndexingBackupSetName,
                         IndexingSubclientName);
  ASSERT_EQ(indexing.createApplicationId(), 0);
  Instance* instance = indexing.getInstance();
  ASSERT_NE(instance, nullptr);
  // Creation was given only the instance's id, so this name comes from the row the database
  // already had. The constant and that row have to agree.
  EXPECT_EQ(instance->getName(), IndexingInstanceName);
}

// Adds a small tree with fixed ids to the clients of AppTreeTest, whose constructor runs first, so
// that the list tests can compare exact ids.
class AppListTest : public AppTreeTest {
 protected:
  // In the status columns 2 marks a deleted node and 8 a default subclient, so subclient 50 with
  // 10 = 8 + 2 is a deleted default. Client group 5 belongs to domain 7 and must stay out of the
  // lists for domain 2.
  AppListTest() {
    // Client 10: agents 33 (own instance 30, deleted instance 31; backup
    // sets 40 and 41, the latter deleted; default subclient 51, deleted
    // default 50) and 4 (deleted); client 11: agent 33 in the shared
    // default instance. Client 12 is marked deleted.
    EXPECT_EQ(
        db_.Exec("INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (10, 33, 0), "
                 "(10, 4, 2), (11, 33, 0), (12, 33, 0);"
                 "INSERT INTO APP_InstanceName(id, name, clientId, appTypeId, status) VALUES "
                 "(30, 'one', 10, 33, 0), (31, 'two', 10, 33, 2);"
                 "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance, status) "
                 "VALUES (40, 'bs', 10, 33, 30, 64), (41, 'old', 10, 33, 30, 2), "
                 "(42, 'shared', 11, 33, 1, 0);"
                 "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, "
                 "subclientName, subclientStatus) VALUES (50, 10, 33, 30, 40, 'default', 10), "
                 "(51, 10, 33, 30, 40, 'default', 8), (52, 10, 33, 30, 40, 'other', 0), "
                 "(53, 11, 33, 1, 42, 'default', 8);"
                 "INSERT INTO APP_ClientGroup(id, tessaryId, name) VALUES (3, 2, 'servers'), "
                 "(4, 2, 'desktops'), (5, 7, 'elsewhere')"),
        "");
  }
};

TEST_F(AppListTest, ListsOfAClient) {
  ClientApplicationList apps;
  L ids, flags;
  N names;
  // The last argument decides about deleted agents: with 0 the deleted type 4 is listed too, while
  // the default used in the next call leaves it out.
  ASSERT_EQ(apps.getApplicationTypes(ids, names, 10, nullptr, 0), 0);
  EXPECT_EQ(ids, (L{4, 33}));
  ASSERT_EQ(apps.getApplicationTypes(ids, names, 10), 0);
  EXPECT_EQ(ids, (L{33}));
  // Ids and names are parallel lists. The call replaces what the lists held, otherwise the two
  // entries of the call before would still be here.
  EXPECT_EQ(names.size(), 1u);

  // Only the client's own instances: never the shared default one its
  // subclients also use (here an indexing subclient of client 10, and
  // client 11's), which callers would take as the agent's default instance
  // and write instance defaults to for every client.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance) "
                     "VALUES (43, 'indexingBackupSet', 10, 33, 1);"
                     "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, "
                     "subclientName, subclientStatus) VALUES (60, 10, 33, 1, 43, "
                     "'indexingSubclient', 528)"),
            "");
  // With 1 as the last argument the deleted instance 31 is left out, with 0 in the next call it is
  // listed.
  ASSERT_EQ(apps.getInstanceList(ids, names, 2, 10, 33, nullptr, 1), 0);
  EXPECT_EQ(ids, (L{30}));
  ASSERT_EQ(apps.getInstanceList(ids, names, 2, 10, 33, nullptr, 0), 0);
  EXPECT_EQ(names, (N{"one", "two"}));
  // Client 11 has nodes only in the shared instance, so its list is empty. That is a success with
  // code 0, not a 100.
  ASSERT_EQ(apps.getInstanceList(ids, names, 2, 11, 33), 0);
  EXPECT_TRUE(ids.empty() && names.empty());

  // The flags are the status values in the same order as the ids: 64 for set 40 and 2 for the
  // deleted set 41.
  ASSERT_EQ(apps.getBackupSetList(ids, names, flags, 10, 33, 30, nullptr, 0), 0);
  EXPECT_EQ(ids, (L{40, 41}));
  EXPECT_EQ(flags, (L{64, 2}));
  ASSERT_EQ(apps.getBackupSetList(ids, names, flags, 11, 33, KZ_DEFAULT_INSTANCE_ID), 0);
  EXPECT_EQ(names, (N{"shared"}));
  // Instance 30 belongs to client 10. Asking for it with client 11 must give nothing, so the
  // client counts as well as the instance.
  ASSERT_EQ(apps.getBackupSetList(ids, names, flags, 11, 33, 30), 0);
  EXPECT_TRUE(ids.empty() && names.empty() && flags.empty());

  const struct {
    unsigned long client, type, id;
  } defaults[] = {{10, 33, 51}, {11, 33, 53}, {10, 4, 0}, {99, 33, 0}};
  // Client 10 gets 51 and not 50, since 50 is deleted. The indexing subclient 60 does not qualify
  // either: its status 528 = 512 + 16 lacks the 8. Where there is no default the code is still 0
  // and the id is set to 0, so callers have to check the id.
  for (const auto& c : defaults) {
    unsigned long id = 77;
    ASSERT_EQ(apps.getDefaultSubclient(c.client, c.type, id), 0);
    EXPECT_EQ(id, c.id) << c.client << "/" << c.type;
  }
}

TEST_F(AppListTest, ListsOfTheDomain) {
  ClientApplicationList apps;
  L ids;
  N names;
  // Client 2 comes with the schema's seed. With 2 as the last argument the deleted client 12 is
  // left out; with 0 in the next call it appears.
  ASSERT_EQ(apps.getClientList(ids, names, 2, nullptr, 2), 0);
  EXPECT_EQ(ids, (L{2, 10, 11}));
  ASSERT_EQ(apps.getClientList(ids, names, 2, nullptr, 0), 0);
  EXPECT_EQ(ids, (L{2, 10, 11, 12}));
  // Client 12 has a live row for agent 33 and is still missing here, because the client itself is
  // deleted.
  ASSERT_EQ(apps.getClientListByAppType(ids, names, 2, 33), 0);
  EXPECT_EQ(names, (N{"alpha", "beta"}));
  ASSERT_EQ(apps.getClientListByAppType(ids, names, 2, 4), 0);  // deleted agent
  EXPECT_TRUE(ids.empty());
  ASSERT_EQ(apps.getClientListByAppType(ids, names, 2, 0), 0);
  EXPECT_TRUE(ids.empty());
  // Group 5 is missing because it belongs to domain 7.
  ASSERT_EQ(apps.getClientGroupList(ids, names, 2, nullptr, 4), 0);
  EXPECT_EQ(ids, (L{3, 4}));
  EXPECT_EQ(names, (N{"servers", "desktops"}));
}

// Whether another live client has an agent type: deleted agents and deleted
// clients do not count, and the excepted client's own agent does not either.
TEST_F(AppListTest, AnAgentTypeOnAnotherLiveClient) {
  // Type 41 on client 11 only; type 7 on the deleted client 12 only.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (11, 41, 0), "
                     "(12, 7, 0)"),
            "");
  // An except of 0 leaves out nobody. Type 33 is on clients 10 and 11, so it is still found
  // without 10; type 41 is on client 11 only, so leaving out 11 gives false. Type 4 exists only as
  // a deleted agent, type 7 only on a deleted client.
  const struct {
    unsigned long type, except;
    bool found;
  } cases[] = {
      {33, 0, true},   {33, 10, true}, {41, 0, true}, {41, 10, true},
      {41, 11, false}, {4, 0, false},  {7, 0, false}, {99, 0, false},
  };
  ClientApplicationList apps;
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so a call that never wrote its answer would fail
    // the check.
    bool found = !c.found;
    ASSERT_EQ(apps.isAppTypeOnAnyOtherClient(c.type, c.except, found), 0);
    EXPECT_EQ(found, c.found) << c.type << " except " << c.except;
  }
}

// A failed read empties the lists and says why.
TEST_F(AppListTest, FailedListReadEmptiesTheLists) {
  const struct {
    const char* what;
    std::function<int(ClientApplicationList&, L&, N&)> call;
  } cases[] = {
      {"types",
       [](ClientApplicationList& a, L& i, N& n) { return a.getApplicationTypes(i, n, 10); }},
      {"instances",
       [](ClientApplicationList& a, L& i, N& n) { return a.getInstanceList(i, n, 2, 10, 33); }},
      {"backup sets",
       [](ClientApplicationList& a, L& i, N& n) {
         // This call fills a third list the shared signature has no place for, so it is preset and
         // checked here.
         L flags = {9};
         const int code = a.getBackupSetList(i, n, flags, 10, 33, 0);
         EXPECT_TRUE(flags.empty());
         return code;
       }},
      {"clients", [](ClientApplicationList& a, L& i, N& n) { return a.getClientList(i, n, 2); }},
      {"groups",
       [](ClientApplicationList& a, L& i, N& n) { return a.getClientGroupList(i, n, 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClientApplicationList apps;
    // The lists start with an entry each, so the check for empty lists shows that the failed call
    // cleared them and did not merely add nothing.
    L ids = {9};
    N names = {"stale"};
    // Fails the first database call, which is the list's own read.
    kzplatform::FaultArm("db.exec", 1, 10);
    const int code = c.call(apps, ids, names);
    // Cleared before the checks so that no later case, nor the end of the test, runs with the
    // fault still armed.
    kzplatform::FaultClear();
    EXPECT_TRUE(kzdb::IsError(code)) << code;
    EXPECT_TRUE(ids.empty() && names.empty());
    EXPECT_STRNE(apps.getErrorString(code), "");
  }
}

}  // namespace
