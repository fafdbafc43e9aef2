// The replication manager's and the content-index engine's records
// (platform/records/) on a real database with the build's schema.
#include "platform/records/replication_mgr.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/records/content_index_engine.h"
#include "support/test_db.h"

namespace {

// GoogleTest builds a new fixture object for each test, so the rows are inserted again every time
// and a test may drop a table. The managers are never handed the database: they are plain local
// objects that have to find the one TestDb has set up.
class ReplicationMgrTest : public ::testing::Test {
 protected:
  // Exec answers an empty text on success and the error text otherwise. The check is an EXPECT
  // because fatal assertions cannot be used in a constructor.
  ReplicationMgrTest() {
    // Client 10 replicates set 1 to client 11; client 12 replicates set 2
    // to client 13. Recovery points: two of client 10 (one deleted), one of
    // set 1 kept on client 11, one of client 12.
    EXPECT_EQ(db_.Exec("INSERT INTO FRRepSet(id, name, srcClientId, destClientId) VALUES "
                       "(1, 'one', 10, 11), (2, 'two', 12, 13);"
                       "INSERT INTO FRRepPair(id, repSetId, srcClientId, destClientId) VALUES "
                       "(1, 1, 10, 11), (2, 2, 12, 13);"
                       "INSERT INTO SNRRecoveryPoint(clientId, appType, repSetId, isDeleted) "
                       "VALUES (10, 84, 0, 0), (10, 84, 0, 1), (11, 84, 1, 0), (12, 84, 2, 0)"),
              "");
  }
  // Only for calls that must succeed: a count of 0 from here means no matching point, not a failed
  // read. The default type of -1 does not filter: client 10's one live point has type 84 and is
  // still counted.
  int RPs(int client, int type = -1) {
    ReplicationMgr mgr;
    doesClientHaveAnyRPsArgs_t args;
    args.clientId = client;
    args.appType = type;
    doesClientHaveAnyRPsRet_t ret;
    EXPECT_TRUE(mgr.doesClientHaveAnyRP(args, ret)) << ret.errorText;
    return ret.nRP;
  }
  // One text for the state of all three tables, as id:isDeleted lists parted by '|'; "2:0|2:0|4:0"
  // is set 2, pair 2 and point 4, none marked. In SQL a NULL operand makes the whole concatenation
  // NULL, so every table must keep at least one row; those of client 12 see to that.
  std::string Rows() {
    return db_.QueryText(
        "SELECT (SELECT group_concat(id || ':' || isDeleted) FROM FRRepSet) || '|' || "
        "(SELECT group_concat(id || ':' || isDeleted) FROM FRRepPair) || '|' || "
        "(SELECT group_concat(id || ':' || isDeleted) FROM SNRRecoveryPoint)");
  }

  // Members are built before the constructor's body, which already runs SQL on this one.
  kztest::TestDb db_;
};

// Client 10 has two points of type 84, but the one with isDeleted 1 does not count. A type or
// client without points is a successful answer of 0.
TEST_F(ReplicationMgrTest, RecoveryPointsThatCount) {
  EXPECT_EQ(RPs(10), 1);
  EXPECT_EQ(RPs(10, 84), 1);
  EXPECT_EQ(RPs(10, 13), 0);
  EXPECT_EQ(RPs(99), 0);
  // With the table gone the query itself fails, which must look different from finding nothing.
  ASSERT_EQ(db_.Exec("DROP TABLE SNRRecoveryPoint"), "");
  ReplicationMgr mgr;
  doesClientHaveAnyRPsArgs_t args;
  args.clientId = 10;
  doesClientHaveAnyRPsRet_t ret;
  // Set to a non-zero value so that the 0 below proves the failing call resets the count.
  ret.nRP = 5;
  EXPECT_FALSE(mgr.doesClientHaveAnyRP(args, ret));
  EXPECT_EQ(ret.nRP, 0);
  EXPECT_TRUE(kzdb::IsError(ret.errorCode));
  EXPECT_FALSE(ret.errorText.empty());
}

// Cleaning a client up takes the sets it is in, with their pairs and
// points, and leaves other clients' rows alone.
TEST_F(ReplicationMgrTest, CleanupCompleteOrPartial) {
  // The expected rows are in the form Rows() gives. A complete clean-up deletes: for client 10,
  // its own points 1 and 2 go, and also point 3, which lies on client 11 but belongs to set 1. A
  // partial one keeps the same rows and turns their isDeleted to 1; point 2 had it already. Client
  // -1 is refused and changes nothing.
  const struct {
    int client;
    bool complete;
    bool ok;
    const char* rows;
  } cases[] = {
      {11, true, true, "2:0|2:0|1:0,2:1,4:0"},  // the destination: set 1 goes, points of 10 stay
      {10, true, true, "2:0|2:0|4:0"},
      {10, false, true, "1:1,2:0|1:1,2:0|1:1,2:1,3:1,4:0"},
      {-1, true, false, "1:0,2:0|1:0,2:0|1:0,2:1,3:0,4:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    // The previous case has changed the tables, so each case starts from the same rows. The points
    // get fixed ids here, which the expected texts rely on.
    ASSERT_EQ(db_.Exec("DELETE FROM FRRepSet; DELETE FROM FRRepPair; DELETE FROM SNRRecoveryPoint;"
                       "INSERT INTO FRRepSet(id, name, srcClientId, destClientId) VALUES "
                       "(1, 'one', 10, 11), (2, 'two', 12, 13);"
                       "INSERT INTO FRRepPair(id, repSetId, srcClientId, destClientId) VALUES "
                       "(1, 1, 10, 11), (2, 2, 12, 13);"
                       "INSERT INTO SNRRecoveryPoint(id, clientId, appType, repSetId, isDeleted) "
                       "VALUES (1, 10, 84, 0, 0), (2, 10, 84, 0, 1), (3, 11, 84, 1, 0), "
                       "(4, 12, 84, 2, 0)"),
              "");
    ReplicationMgr mgr;
    CleanupByClientIdArgs_t args;
    args.clientId = c.client;
    args.complete = c.complete;
    CleanupByClientIdRet_t ret;
    EXPECT_EQ(mgr.CleanupByClientId(args, ret), c.ok) << ret.errorText;
    EXPECT_EQ(Rows(), c.rows);
  }
}

// Without a transaction while the thread holds one: joined, and rolled
// back with it.
TEST_F(ReplicationMgrTest, NullTransactionJoinsTheThreadsOpenOne) {
  const std::string before = Rows();
  {
    // None of the calls below is given this transaction; they have to find it open on the thread.
    // Had one of them committed by itself, its rows would outlive the rollback.
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    ReplicationMgr mgr;
    CleanupByClientIdArgs_t args;
    args.clientId = 10;
    args.complete = true;
    CleanupByClientIdRet_t ret;
    EXPECT_TRUE(mgr.CleanupByClientId(args, ret)) << ret.errorText;
    AddSnapEngineInfoV3Args_t engine;
    engine.name = "EMC SnapView";
    AddSnapEngineInfoV3Ret_t added;
    EXPECT_TRUE(mgr.AddSnapEngineInfo(engine, added)) << added.errorText;
    std::string text;
    EXPECT_EQ(ContentIndexEngine().delCloudClient(10, text), 0);
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  EXPECT_EQ(Rows(), before);
  // The engine was added successfully above, so an empty table shows that its insert was undone
  // too.
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM SNRSnapEngine"), 0);
}

// Adding is an insert or an update, decided by the name without regard to case: the second call
// keeps the id and changes the existing row.
TEST_F(ReplicationMgrTest, SnapEnginesByName) {
  ReplicationMgr mgr;
  AddSnapEngineInfoV3Args_t args;
  args.name = "Microsoft Shadow Copy";
  args.engineType = 3;
  args.flags[1] = true;
  args.texts[5] = "sixth";
  AddSnapEngineInfoV3Ret_t first, again;
  ASSERT_TRUE(mgr.AddSnapEngineInfo(args, first)) << first.errorText;
  EXPECT_GT(first.id, 0);
  args.engineType = 4;
  args.name = "microsoft shadow copy";  // the same engine
  ASSERT_TRUE(mgr.AddSnapEngineInfo(args, again));
  EXPECT_EQ(again.id, first.id);
  // The row holds the second call's engineType, 4. The flags are packed into one number, flags[1]
  // being bit 1 and so 2, and texts[5] is stored in the column info6, which counts from one.
  EXPECT_EQ(db_.QueryText("SELECT engineType || ',' || flags || ',' || info6 FROM SNRSnapEngine"),
            "4,2,sixth");
  // An empty name is refused, and the id left in the result by the call before is reset to 0.
  args.name = "";
  EXPECT_FALSE(mgr.AddSnapEngineInfo(args, again));
  EXPECT_EQ(again.id, 0);

  // A database failure is a failure with its code and text, and no id.
  args.name = "Another Engine";
  kzplatform::FaultArm("db.exec", 1, 10);
  AddSnapEngineInfoV3Ret_t failed;
  EXPECT_FALSE(mgr.AddSnapEngineInfo(args, failed));
  // Cleared before the count below, which has to reach the database itself.
  kzplatform::FaultClear();
  EXPECT_TRUE(kzdb::IsError(failed.errorCode)) << failed.errorCode;
  EXPECT_FALSE(failed.errorText.empty());
  EXPECT_EQ(failed.id, 0);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM SNRSnapEngine WHERE name = 'Another Engine'"), 0);

  RemoveSnapEngineInfoByNameArgs_t remove;
  remove.name = "Microsoft Shadow Copy";
  RemoveSnapEngineInfoByNameRet_t removed;
  EXPECT_TRUE(mgr.RemoveSnapEngineInfoByName(remove, removed));
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM SNRSnapEngine"), 0);
  // The table is already empty here: removing a name that no row has is a success, not an error.
  remove.name = "x' OR '1'='1";
  EXPECT_TRUE(mgr.RemoveSnapEngineInfoByName(remove, removed));
}

// Detaching keeps the file's row and sets both its cloudId and its contentIndexTime to 0; the file
// of client 11 keeps its values.
TEST_F(ReplicationMgrTest, CloudClientIsDetachedFromItsFiles) {
  ASSERT_EQ(db_.Exec("INSERT INTO archFile(id, cloudId, contentIndexTime) VALUES (1, 10, 5), "
                     "(2, 11, 6)"),
            "");
  ContentIndexEngine engine;
  // Filled beforehand to show that a successful call empties the error text.
  std::string text = "stale";
  ASSERT_EQ(engine.delCloudClient(10, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(db_.QueryText("SELECT group_concat(id || ':' || cloudId || ':' || contentIndexTime) "
                          "FROM archFile"),
            "1:0:0,2:11:6");
  ASSERT_EQ(db_.Exec("DROP TABLE archFile"), "");
  // On failure the database's code is the return value and the text describes it.
  const int code = engine.delCloudClient(11, text);
  EXPECT_TRUE(kzdb::IsError(code)) << code;
  EXPECT_FALSE(text.empty());
}

}  // namespace
