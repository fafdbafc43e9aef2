// Record operations of several statements handed the caller's open
// transaction: one that fails half-way leaves none of its statements behind
// even when the caller goes on and commits.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/records/application_id.h"
#include "platform/records/client_properties.h"
#include "platform/records/instance.h"
#include "platform/records/replication_mgr.h"
#include "platform/records/subclient.h"
#include "support/test_db.h"

namespace {

class PartialWorkTest : public ::testing::Test {
 protected:
  PartialWorkTest() {
    // Client 10 with agent 33's instance 5, backup set 6 and subclient 7,
    // all marked deleted; the subclient keeps 4 streams, the client a
    // property, the replication manager an engine, a set and its rows.
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, status) VALUES "
                       "(10, 'alpha', 'alpha.host', 0);"
                       "INSERT INTO APP_InstanceName(id, name, clientId, appTypeId, status) "
                       "VALUES (5, 'inst', 10, 33, 2);"
                       "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance, "
                       "status) VALUES (6, 'bs', 10, 33, 5, 2);"
                       "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, "
                       "subclientName, subclientStatus) VALUES (7, 10, 33, 5, 6, 'sc', 2);"
                       "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrType, "
                       "attrVal) VALUES (7, 'Max Number Of Streams', 2, '4');"
                       "INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal) "
                       "VALUES (10, 'Admin URL', 1, 'http://old');"
                       "INSERT INTO SNRSnapEngine(name, engineType, number1) VALUES ('eng', 1, 1);"
                       "INSERT INTO FRRepSet(id, name, srcClientId, destClientId) VALUES "
                       "(1, 'one', 10, 11);"
                       "INSERT INTO FRRepPair(id, repSetId, srcClientId, destClientId) VALUES "
                       "(1, 1, 10, 11);"
                       "INSERT INTO SNRRecoveryPoint(clientId, appType, repSetId) VALUES "
                       "(10, 84, 1)"),
              "");
  }

  // Every row of the tables the operations touch, as text.
  std::string Snapshot() {
    std::string all;
    for (const char* table :
         {"APP_InstanceName", "APP_BackupSetName", "APP_Application", "APP_SubClientProp",
          "APP_ClientProp", "SNRSnapEngine", "SNRRecoveryPoint", "FRRepPair", "FRRepSet"}) {
      const std::string columns =
          db_.QueryText(std::string("SELECT group_concat('quote(' || name || ')', ' || '','' || ') "
                                    "FROM pragma_table_info('") +
                        table + "')");
      all += std::string(table) + ": " +
             db_.QueryText("SELECT group_concat(" + columns + ", ';') FROM " + table) + "\n";
    }
    return all;
  }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

TEST_F(PartialWorkTest, FailedLastStatementUndoesTheWholeOperation) {
  const struct {
    const char* what;
    std::function<int(DBtran*)> work;  // 0 on success
  } cases[] = {
      {"AppTreeRecord::SetProperty (Subclient::setMaxNumberOfStreams)",
       [](DBtran* t) { return Subclient(7).setMaxNumberOfStreams(9, t); }},
      {"Instance::undeleteAll", [](DBtran* t) { return Instance(5).undeleteAll(t); }},
      {"Subclient::addToFiles(BackupContent)",
       [](DBtran* t) {
         BackupContent content;
         content.addToContent("/a");
         content.addToContent("/b");
         return Subclient(7).addToFiles(content, t);
       }},
      {"ApplicationId::createApplicationId",
       [](DBtran* t) {
         return ApplicationId(2, 10, 33, "newInst", "newSet", "newSc").createApplicationId(t);
       }},
      {"ReplicationMgr::AddSnapEngineInfo",
       [](DBtran* t) {
         AddSnapEngineInfoV3Args_t args;
         args.name = "eng";
         args.number1 = 2;
         AddSnapEngineInfoV3Ret_t ret;
         return ReplicationMgr().AddSnapEngineInfo(args, ret, t) ? 0 : ret.errorCode;
       }},
      {"ReplicationMgr::CleanupByClientId",
       [](DBtran* t) {
         CleanupByClientIdArgs_t args;
         args.clientId = 10;
         args.complete = true;
         CleanupByClientIdRet_t ret;
         return ReplicationMgr().CleanupByClientId(args, ret, t) ? 0 : ret.errorCode;
       }},
      {"ClientProperties::setProperty",
       [](DBtran* t) { return ClientProperties(10).setProperty("Admin URL", "http://new", 1, t); }},
  };
  const std::string before = Snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // How many statements the operation runs, in a transaction undone after.
    int statements = 0;
    {
      DBtran tran;
      ASSERT_EQ(tran.startTran(), 0);
      kzplatform::FaultArm("db.exec", 0, 0);
      EXPECT_EQ(c.work(&tran), 0);
      statements = kzplatform::FaultCalls("db.exec");
      kzplatform::FaultClear();
      ASSERT_EQ(tran.rollbackTran(), 0);
    }
    ASSERT_GT(statements, 1);
    // The last one fails; the caller goes on and commits.
    {
      DBtran tran;
      ASSERT_EQ(tran.startTran(), 0);
      kzplatform::FaultArm("db.exec", statements, 10);
      const int code = c.work(&tran);
      kzplatform::FaultClear();
      EXPECT_TRUE(kzdb::IsError(code)) << code;
      ASSERT_EQ(tran.commitTran(), 0);
    }
    EXPECT_EQ(Snapshot(), before);
  }
  unsigned long streams = 0;
  EXPECT_EQ(Subclient(7).getMaxNumberOfStreams(streams), 0);
  EXPECT_EQ(streams, 4u);  // the earlier value is still the current one
}

// One content entry under an open transaction is its one statement, no
// savepoint: its failure leaves nothing even when the caller commits. With
// no transaction open it still runs in one of its own (the writer gate, the
// note of an earlier failure forgotten at its begin), as several entries do.
TEST_F(PartialWorkTest, OneContentEntryIsOneStatementOnlyInsideATransaction) {
  const std::string before = Snapshot();
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    kzplatform::FaultArm("db.exec", 1, 10);
    kzplatform::FaultArm("db.begin", 0, 0);
    BackupContent content;
    content.addToContent("/only");
    Subclient subclient(7);
    EXPECT_TRUE(kzdb::IsError(subclient.addToFiles(content, &tran)));
    EXPECT_EQ(kzplatform::FaultCalls("db.exec"), 1);
    EXPECT_EQ(kzplatform::FaultCalls("db.begin"), 0);
    kzplatform::FaultClear();
    ASSERT_EQ(tran.commitTran(), 0);
  }
  EXPECT_EQ(Snapshot(), before);

  const struct {
    const char* what;
    bool given;     // the caller's transaction handed in
    bool open;      // that transaction open on this thread
    int entries;
    int begins;     // transactions and savepoints begun by the add
  } cases[] = {
      {"one entry, the caller's open transaction", true, true, 1, 0},
      {"one entry, the thread's open transaction", false, true, 1, 0},
      {"one entry, no transaction", false, false, 1, 1},
      {"one entry, a transaction not started", true, false, 1, 1},
      {"two entries, the caller's open transaction", true, true, 2, 1},
  };
  int added = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BackupContent content;
    for (int i = 0; i < c.entries; ++i) content.addToContent("/p" + std::to_string(++added));
    DBtran tran;
    if (c.open) {
      ASSERT_EQ(tran.startTran(), 0);
    }
    kzdb::NoteFailure(kzdb::FromSqlite(13), "database or disk is full");
    kzplatform::FaultArm("db.begin", 0, 0);
    Subclient subclient(7);
    EXPECT_EQ(subclient.addToFiles(content, c.given ? &tran : nullptr), 0);
    EXPECT_EQ(kzplatform::FaultCalls("db.begin"), c.begins);
    kzplatform::FaultClear();
    // A begin forgets what an earlier failure noted; one statement alone
    // inside the caller's transaction leaves it be.
    EXPECT_EQ(kzdb::ConditionCode(), c.begins == 0 ? kzdb::FromSqlite(13) : kzdb::kOk);
    kzdb::ClearConditionText();
    if (c.open) {
      ASSERT_EQ(tran.commitTran(), 0);
    }
  }
  std::list<std::string> paths;
  ASSERT_EQ(Subclient(7).getContent(paths), 0);
  EXPECT_EQ(paths.size(), static_cast<size_t>(added));
}

}  // namespace
