// The management-database record classes (platform/records/) on a real
// database with the build's schema.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/records/application_id.h"
#include "platform/records/application_type_gran_ad.h"
#include "platform/records/client_application_list.h"
#include "platform/records/client_group_assoc.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"
#include "platform/records/kz_global_param.h"
#include "platform/records/kz_tessary.h"
#include "platform/records/kzmmdb_host.h"
#include "platform/records/kzmmdb_media_agent.h"
#include "platform/records/kzmmdb_scm_info.h"
#include "platform/records/virtual_server_subclient_configuration.h"
#include "support/test_db.h"

namespace {

// Fixture for the record tests: googletest builds a new object for each test, so the two client
// rows are inserted again every time and no test depends on changes another one made. Client 10
// starts with special flags 1 and client 11 with 0, which lets the flag tests tell a kept bit from
// a newly set one.
class RecordsTest : public ::testing::Test {
 protected:
  RecordsTest() {
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, "
                       "releaseId, specialClientFlags) VALUES "
                       "(10, 'alpha', 'alpha.example.com', 6, 13, 1), "
                       "(11, 'beta', 'beta.example.com', 21, 14, 0)"),
              "");
  }

  // Declared in the fixture, so it is constructed before the constructor body runs its insert. The
  // id 2 in the settings text is the same 2 the tests pass as the first argument of records such
  // as ApplicationId.
  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

// Each row is one way to name a client, with the code lookup() must return. Code 100 means no row
// was found, which covers an unknown name, an empty name and id 0 alike.
TEST_F(RecordsTest, ClientLookups) {
  const struct {
    KZClient client;
    int code;
    unsigned long id;
  } cases[] = {
      {KZClient(10ul), 0, 10},
      {KZClient("ALPHA", false, 0), 0, 10},  // names compare without regard to case
      {KZClient("beta.example.com", true, 0), 0, 11},
      {KZClient(2ul, "beta"), 0, 11},
      {KZClient(2ul, "beta.example.com", true, 0), 0, 11},
      {KZClient("beta.example.com", false, 0), 100, 0},  // a host name is no short name
      {KZClient("nobody", false, 0), 100, 0},
      {KZClient("", true, 0), 100, 0},
      {KZClient(0ul), 100, 0},
  };
  for (const auto& c : cases) {
    // The table is const and lookup() fills in the record it is called on, so each case works on a
    // copy.
    KZClient client = c.client;
    EXPECT_EQ(client.lookup(), c.code) << client.getErrorString();
    unsigned long id = 0;
    if (c.code == 0) {
      EXPECT_EQ(client.getClientId(id), 0);
      EXPECT_EQ(id, c.id);
    } else {
      // A failed lookup must also leave a text for its code, not only the number.
      EXPECT_STRNE(client.getErrorString(c.code), "");
    }
  }
  // The getters answer from the row that lookup() read; 6 and 13 are the operating system and
  // release the fixture inserted for client 10.
  KZClient alpha("alpha", false, 0);
  ASSERT_EQ(alpha.lookup(), 0);
  EXPECT_EQ(alpha.getShortName(), "alpha");
  EXPECT_EQ(alpha.getNetworkHostname(), "alpha.example.com");
  int os = 0;
  unsigned long release = 0;
  EXPECT_EQ(alpha.getOperatingSystemId(os), 0);
  EXPECT_EQ(alpha.getReleaseId(release), 0);
  EXPECT_EQ(os, 6);
  EXPECT_EQ(release, 13u);
}

// Names are not unique: a name means its live client, whatever the ids of
// rows marked deleted under it; the lowest id among equals.
TEST_F(RecordsTest, NameFindsTheLiveClientBeforeADeletedOne) {
  // Row 20 has the lowest id of the gamma rows but status 4, so it must lose to 21 and 22; of
  // those two live rows the lower id, 21, wins. Status 5 contains bit 4 as well (5 = 4 | 1), so
  // both delta rows count as deleted.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, status) VALUES "
                     "(20, 'gamma', 'gamma.host', 4), (21, 'gamma', 'gamma.host', 0), "
                     "(22, 'gamma', 'gamma.host', 0), (30, 'delta', 'delta.host', 4), "
                     "(31, 'delta', 'delta.host', 5)"),
            "");
  const struct {
    const char* name;
    bool byHostName;
    unsigned long id;
    bool deleted;
  } cases[] = {
      {"gamma", false, 21, false},
      {"GAMMA.HOST", true, 21, false},
      {"delta", false, 31, true},  // only deleted rows: the newest of them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KZClient client(c.name, c.byHostName, 0);
    unsigned long id = 0;
    ASSERT_EQ(client.getClientId(id), 0);
    EXPECT_EQ(id, c.id);
    // Starts as the opposite of the expected answer, so a call that returned 0 without setting it
    // would fail the check below.
    bool deleted = !c.deleted;
    ASSERT_EQ(ClientProperties(id).isDeleted(deleted), 0);
    EXPECT_EQ(deleted, c.deleted);
  }
}

// getClientId looks a named client up when needed and reports why it could
// not.
TEST_F(RecordsTest, ClientIdOfANameNeedsALookup) {
  // A nonzero start shows that a failed getClientId() resets the id to 0 instead of leaving the
  // caller's old number in place.
  unsigned long id = 5;
  KZClient unknown("nobody", false, 0);
  EXPECT_EQ(unknown.getClientId(id), 100);
  EXPECT_EQ(id, 0u);
  // Only the first statement fails. The first getClientId() on beta therefore reports the error,
  // and the second call on the same object looks the name up again and succeeds: a failed lookup
  // is not remembered as the answer.
  kzplatform::FaultArm("db.exec", 1, 10);  // SQLITE_IOERR
  KZClient beta("beta", false, 0);
  int code = beta.getClientId(id);
  EXPECT_TRUE(kzdb::IsError(code));
  EXPECT_STRNE(beta.getErrorString(code), "");
  EXPECT_EQ(beta.getClientId(id), 0);
  EXPECT_EQ(id, 11u);
  unsigned long byPointer = 0;
  EXPECT_EQ(KZClient("BETA", false, 0).getClientId(&byPointer), 0);
  EXPECT_EQ(byPointer, 11u);
}

TEST_F(RecordsTest, DummyFlagIsWrittenBackWithTheOtherFlagsKept) {
  // Nothing calls lookup() here: isDummyClient() reads the row itself when the record has not been
  // read, which is also what allows the update() further down.
  KZClient client(10ul);
  bool dummy = true;
  ASSERT_EQ(client.isDummyClient(dummy), 0);
  EXPECT_FALSE(dummy);
  client.setDummyClient();
  ASSERT_EQ(client.update(), 0);
  // The row had flags 1 and the dummy bit is 2, so the stored word must become 3. A plain
  // overwrite would leave 2 and lose the other flag.
  EXPECT_EQ(db_.QueryInt("SELECT specialClientFlags FROM APP_Client WHERE id = 10"), 1 | 2);

  KZClient again(10ul);
  ASSERT_EQ(again.isDummyClient(dummy), 0);
  EXPECT_TRUE(dummy);
  // Clearing takes out only bit 2, so 3 goes back to 1. The name is checked as well because
  // update() must not blank columns the caller never touched.
  again.clearDummyClient();
  ASSERT_EQ(again.update(), 0);
  EXPECT_EQ(db_.QueryInt("SELECT specialClientFlags FROM APP_Client WHERE id = 10"), 1);
  EXPECT_EQ(db_.QueryText("SELECT name FROM APP_Client WHERE id = 10"), "alpha");
}

TEST_F(RecordsTest, UpdateNeedsARowThatWasReadAndIsStillThere) {
  // Setting a flag does not read the row, so this record still holds none of the stored values.
  // update() must refuse it, since writing it back could replace the client's name with an empty
  // one.
  KZClient unread(10ul);
  unread.setDummyClient();
  EXPECT_EQ(unread.update(), kzrec::kErrNotLookedUp);
  EXPECT_EQ(db_.QueryText("SELECT name FROM APP_Client WHERE id = 10"), "alpha");

  // Here the row was read but is deleted before the write. An update that matches no row is
  // reported as 100, not as success.
  KZClient gone(11ul);
  ASSERT_EQ(gone.lookup(), 0);
  ASSERT_EQ(db_.Exec("DELETE FROM APP_Client WHERE id = 11"), "");
  EXPECT_EQ(gone.update(), 100);
}

// A record's work joins the transaction it is handed.
TEST_F(RecordsTest, UpdateRunsInTheCallersTransaction) {
  {
    // Both the read and the write are handed this transaction. If update() had worked outside it,
    // the rollback would not restore the flags and the query after the block would see 3 instead
    // of 1.
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    KZClient client(10ul);
    ASSERT_EQ(client.lookup(&tran), 0);
    client.setDummyClient();
    ASSERT_EQ(client.update(&tran), 0);
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  EXPECT_EQ(db_.QueryInt("SELECT specialClientFlags FROM APP_Client WHERE id = 10"), 1);
}

// Selector 1 reads the special flags word, in the transaction it is handed
// or, handed none, in the one the thread holds open.
TEST_F(RecordsTest, FlagWordBySelector) {
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  // Client 11's flags go from 0 to the dummy bit inside the open transaction and are not
  // committed. The cases below that expect kDummyClientFlag can pass only if getFlags() reads
  // within that transaction, whether it is handed in or found on the thread.
  KZClient writer(11ul);
  ASSERT_EQ(writer.lookup(&tran), 0);
  writer.setDummyClient();
  ASSERT_EQ(writer.update(&tran), 0);
  const struct {
    KZClient client;
    DBtran* tran;
    int selector;
    int code;
    unsigned long flags;
  } cases[] = {
      {KZClient(10ul), nullptr, 1, 0, 1},
      {KZClient("alpha", false, 0), &tran, 1, 0, 1},
      {KZClient(11ul), &tran, 1, 0, KZClient::kDummyClientFlag},
      {KZClient("BETA", false, 0), nullptr, 1, 0, KZClient::kDummyClientFlag},
      {KZClient(99ul), nullptr, 1, 100, 77},
      {KZClient(10ul), nullptr, 2, kzrec::kErrBadSelector, 77},
  };
  for (const auto& c : cases) {
    KZClient client = c.client;
    // 77 is a value no successful case returns: an unknown client or a bad selector must leave the
    // caller's word as it was.
    unsigned long flags = 77;
    EXPECT_EQ(client.getFlags(c.selector, flags, c.tran), c.code) << c.flags;
    EXPECT_EQ(flags, c.flags);
  }
  ASSERT_EQ(tran.rollbackTran(), 0);
}

// A record handed no transaction while the thread holds an open write
// transaction joins it: the write is seen by nothing else until the
// transaction ends, goes with its rollback, and does not wait on the
// thread's own lock (which would fail after the busy timeout).
TEST_F(RecordsTest, NullTransactionJoinsTheThreadsOpenTransaction) {
  // Rows for the writes below to change or delete; client 10 needs a platform, a host row and an
  // engine row, and group 30 must exist before the client can be put into it.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 2);"
                     "INSERT INTO APP_ClientGroup(id, tessaryId, name) VALUES (30, 2, 'g');"
                     "INSERT INTO MMHost(ClientId) VALUES (10);"
                     "INSERT INTO MMScmInfo(ClientId) VALUES (10);"),
            "");
  const struct {
    const char* what;
    // Each write is called without a transaction argument, so it has to find the thread's open one
    // by itself.
    std::function<int()> write;
    const char* probe;  // a number the write changes
  } cases[] = {
      {"client remove", [] { return KZClient(11ul).remove(); }, "SELECT COUNT(*) FROM APP_Client"},
      {"client update",
       [] {
         // Changes two tables in one update(), the client's status and its platform's directory,
         // and the probe adds both up. The lookup must come first, as update() refuses a record
         // that was not read; its error is returned in place of the update's.
         KZClient c(10ul);
         int code = c.lookup();
         c.setDeleted();
         c.setInstallDirectory(2, "/x");
         return code != 0 ? code : c.update();
       },
       "SELECT status + length(install_dir) FROM APP_Client, APP_Platform WHERE id = 10"},
      {"deleted platform", [] { return ClientProperties(10).setDeletedPlatform(2); },
       "SELECT COUNT(*) FROM APP_ClientProp"},
      {"GUID", [] { return ClientProperties(10).setGuid("g-1"); },
       "SELECT length(GUID) FROM APP_Client WHERE id = 10"},
      {"global parameter",
       [] {
         return KZGlobalParam().setERPath({"a", "b", "c"});
       },
       "SELECT COUNT(*) FROM globalParams"},
      {"alert sender", [] { return KZTessary(2).setAlertSendersAddress("a@b"); },
       "SELECT COUNT(*) FROM globalParams"},
      {"client groups", [] { return ClientGroupAssoc().setClientGroupList(10, {30}, 1); },
       "SELECT COUNT(*) FROM APP_ClientGroupAssoc"},
      {"index cache",
       [] { return KZMMDBHost().setMediaAgentIndexCacheLocation(10, "/ic", "", ""); },
       "SELECT length(IndexCachePathName) FROM MMHost"},
      {"media agent host", [] { return KZMMDBMediaAgent().DeleteHost("alpha.example.com"); },
       "SELECT COUNT(*) FROM MMHost"},
      {"snapshot engine rows", [] { return KZMMDBScmInfo().deleteScmInfo(10); },
       "SELECT COUNT(*) FROM MMScmInfo"},
  };
  // Every case ends with a commit, so its changes stay for the cases after it and the order of the
  // table matters. The index cache case needs client 10's MMHost row, which the media agent host
  // case then deletes. The starting value is therefore read anew for each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = db_.QueryInt(c.probe);
    {
      DBtran tran;
      ASSERT_EQ(tran.startTran(), 0);
      ASSERT_EQ(c.write(), 0);
      ASSERT_EQ(tran.rollbackTran(), 0);
    }
    // Read once the transaction is over: the old value shows that the write was part of it, since
    // a write made in a transaction of its own would have survived the rollback.
    EXPECT_EQ(db_.QueryInt(c.probe), before);
    // Committed, the same write shows: the probe sees it.
    {
      DBtran tran;
      ASSERT_EQ(tran.startTran(), 0);
      ASSERT_EQ(c.write(), 0);
      ASSERT_EQ(tran.commitTran(), 0);
    }
    EXPECT_NE(db_.QueryInt(c.probe), before);
    // Parameters committed by one case are removed so that they do not carry over into the next.
    ASSERT_EQ(db_.Exec("DELETE FROM globalParams"), "");
  }
}

TEST_F(RecordsTest, ClientPropertiesKeepTheOldValueAsHistory) {
  ClientProperties props(10);
  std::string value = "unchanged";
  // A property that was never set gives 100 and leaves the caller's string alone, so a default
  // placed there beforehand survives.
  EXPECT_EQ(props.getProperty("Processor Type", value), 100);
  EXPECT_EQ(value, "unchanged");
  ASSERT_EQ(props.setProperty("Processor Type", "3", 2), 0);
  ASSERT_EQ(props.setProperty("Processor Type", "5", 2), 0);
  // Asks in lower case on purpose: property names are matched without regard to case.
  ASSERT_EQ(props.getProperty("processor type", value), 0);
  EXPECT_EQ(value, "5");
  // A row with modified = 0 is the current value, and a nonzero one is history. After setting 3
  // and then 5 there must be one history row holding 3 and a single current row; two current rows
  // would make the value ambiguous.
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 10 AND "
                         "modified <> 0 AND attrVal = '3'"),
            1);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_ClientProp WHERE modified = 0"), 1);
}

// A change of a property lands whole or not at all: a failed insert of the
// new value leaves the old one current.
TEST_F(RecordsTest, FailedPropertyChangeKeepsTheOldValue) {
  // Which transaction setProperty() runs in: one of its own, the one open on the thread without
  // being passed, or the one handed in by the caller.
  enum Tran { kNone, kThreads, kCallers };
  // The fault plan's checks of one statement: the insert's first check
  // follows the update's.
  kzplatform::FaultArm("db.exec", 1000, 10);
  ASSERT_EQ(ClientProperties(11).setProperty("Calibration", "x", 1), 0);
  // The plan is armed for call 1000, which is not reached, so it only counts. The update and the
  // insert take half of the checks each: with 4 checks in all, 4 / 2 + 1 = 3 is the insert's
  // first. Counting keeps the test independent of how many checks one statement makes.
  const int insert = kzplatform::FaultCalls("db.exec") / 2 + 1;
  kzplatform::FaultClear();
  const struct {
    const char* what;
    Tran tran;
    const char* fault;
    int nth;
  } cases[] = {
      {"insert fails, no transaction", kNone, "db.exec", insert},
      {"update fails, no transaction", kNone, "db.exec", 1},
      {"own transaction cannot start", kNone, "db.begin", 1},
      {"insert fails inside the thread's transaction", kThreads, "db.exec", insert},
      {"insert fails in the caller's transaction, rolled back", kCallers, "db.exec", insert},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty table and a single current value of 3, so history rows left
    // by an earlier case cannot disturb the count at the end.
    ASSERT_EQ(db_.Exec("DELETE FROM APP_ClientProp"), "");
    ClientProperties props(10);
    ASSERT_EQ(props.setProperty("Processor Type", "3", 2), 0);
    {
      DBtran outer;
      if (c.tran != kNone) {
        ASSERT_EQ(outer.startTran(), 0);
      }
      if (c.tran == kThreads) {  // work of the caller's own, which its commit keeps
        ASSERT_EQ(props.setProperty("Other", "kept", 1), 0);
      }
      // Armed only after the setup writes, so that the nth call is counted from the property
      // change under test.
      kzplatform::FaultArm(c.fault, c.nth, 10);
      // Only the kCallers case passes the transaction. With kThreads it is open but not passed,
      // and setProperty() has to join it.
      EXPECT_NE(props.setProperty("Processor Type", "5", 2, c.tran == kCallers ? &outer : nullptr),
                0);
      kzplatform::FaultClear();
      // The commit follows a failed change on purpose. The update that turned 3 into history must
      // already be undone by setProperty() itself, or this commit would make it permanent and
      // leave no current value.
      if (c.tran == kThreads) {
        ASSERT_EQ(outer.commitTran(), 0);
      } else if (c.tran == kCallers) {
        ASSERT_EQ(outer.rollbackTran(), 0);
      }
    }
    std::string value;
    ASSERT_EQ(props.getProperty("Processor Type", value), 0);
    EXPECT_EQ(value, "3");
    // No history row either: the old value is not only readable but was never marked as replaced.
    EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_ClientProp WHERE attrName = "
                           "'Processor Type' AND modified <> 0"),
              0);
    // Undoing the failed change must not reach back to the caller's earlier write in the same
    // transaction.
    if (c.tran == kThreads) {
      ASSERT_EQ(props.getProperty("Other", value), 0);
      EXPECT_EQ(value, "kept");
    }
  }
}

TEST_F(RecordsTest, ClientDeletedMarkIsTheStatusBit) {
  // Starts true so that the false expected for a live client has to come from the call.
  bool deleted = true;
  EXPECT_EQ(ClientProperties(10).isDeleted(deleted), 0);
  EXPECT_FALSE(deleted);
  KZClient client(10ul);
  ASSERT_EQ(client.lookup(), 0);
  client.setDeleted();
  ASSERT_EQ(client.update(), 0);
  EXPECT_EQ(ClientProperties(10).isDeleted(deleted), 0);
  EXPECT_TRUE(deleted);
  // An unknown client is reported as 100, not as a client that is not deleted.
  EXPECT_EQ(ClientProperties(999).isDeleted(deleted), 100);
}

TEST_F(RecordsTest, ApplicationIdAndItsClient) {
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, "
                     "subclientName) VALUES (40, 11, 41, 3, 4, 'default')"),
            "");
  ApplicationId app(2, 40);
  // Reads row 40 and fills in the numbers the getters below return; the client is then reached
  // through the row's clientId, 11.
  ASSERT_EQ(app.getApplicationId(), 0);
  EXPECT_EQ(app.getAppTypeId(), 41u);
  EXPECT_EQ(app.getInstanceId(), 3u);
  EXPECT_EQ(app.getBackupSetId(), 4u);
  EXPECT_EQ(app.getSubclientName(), "default");
  unsigned long clientId = 0;
  ASSERT_EQ(app.getClient().getClientId(clientId), 0);
  EXPECT_EQ(clientId, 11u);
  // No row has id 41, although 41 is the application type of row 40. Id 0 is treated like any
  // other id without a row.
  EXPECT_EQ(ApplicationId(2, 41).getApplicationId(), 100);
  EXPECT_EQ(ApplicationId(2, 0).getApplicationId(), 100);
}

// The platform types a client has, with or without those marked deleted
// by their "PlatformDeleted <type>" property.
TEST_F(RecordsTest, ORdPlatformTypesLeaveOutMarkedPlatformsWhenAsked) {
  // Type 4 is inserted before type 2, so the expected {2, 4} also checks that the list is ordered.
  // Client 10's mark for type 4 has modified = 9, which makes it history without effect, and
  // client 11 has a mark but no platform.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 4), (10, 2);"
                     "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal, modified) "
                     "VALUES (10, 'PlatformDeleted 2', '1', 0), (10, 'PlatformDeleted 4', '1', 9),"
                     " (11, 'PlatformDeleted 4', '1', 0)"),
            "");
  const struct {
    KZClient client;
    bool excludeDeleted;
    // Three outcomes are kept apart: kPlatformsLeft when types remain, 0 when the client exists
    // but has none, and 100 when there is no such client. The mask combines the types, so 2 and 4
    // give 6, and leaving out the marked type 2 gives 4.
    int code;
    unsigned long mask;
    std::list<unsigned long> types;
  } cases[] = {
      {KZClient(10ul), false, KZClient::kPlatformsLeft, 6, {2, 4}},
      {KZClient(10ul), true, KZClient::kPlatformsLeft, 4, {4}},  // a history row marks nothing
      {KZClient("alpha", false, 0), true, KZClient::kPlatformsLeft, 4, {4}},
      {KZClient(11ul), false, 0, 0, {}},  // no platform left: 0, as removal reads it
      {KZClient(99ul), false, 100, 0, {}},
      {KZClient("nobody", false, 0), true, 100, 0, {}},
  };
  for (const auto& c : cases) {
    KZClient client = c.client;
    unsigned long mask = 77;
    // Filled in advance to show that the mask and the list are replaced, not added to, and are
    // emptied even when the client is not found.
    std::list<unsigned long> types = {77};
    EXPECT_EQ(client.getORdPlatformTypes(mask, c.excludeDeleted, types), c.code);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(types, c.types);
  }
  kzplatform::FaultArm("db.exec", 1, 10);
  KZClient client(10ul);
  unsigned long mask = 0;
  std::list<unsigned long> types;
  const int code = client.getORdPlatformTypes(mask, false, types);
  EXPECT_TRUE(kzdb::IsError(code));
  EXPECT_STRNE(client.getErrorString(code), "");
}

// Adds application rows to the base fixture, whose constructor has already inserted clients 10 and
// 11. Row 49 is inserted last, so a list that starts with it must be ordered by id and not by
// insertion. Row 51 has status 2 and is the deleted one; row 50's status 8 does not count as
// deleted.
class ApplicationListTest : public RecordsTest {
 protected:
  ApplicationListTest() {
    // Client 10: agent 33 in instances 101 and 102 (one subclient marked
    // deleted), agent 4; client 11: agent 33.
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, "
                       "subclientStatus) VALUES (50, 10, 33, 101, 5, 8), (51, 10, 33, 102, 6, 2), "
                       "(52, 10, 4, 103, 7, 0), (53, 11, 33, 104, 8, 0), (49, 10, 33, 101, 9, 0)"),
              "");
  }
  // Returns the list for one set of filters. It starts with a stale entry, so a call that appended
  // instead of replacing would show up in every comparison. The check is an EXPECT because
  // googletest's ASSERT macros cannot be used in a function that returns a value.
  std::list<std::string> Apps(unsigned long client, unsigned long type, unsigned long instance,
                              unsigned long backupSet, bool excludeDeleted) {
    ClientApplicationList apps;
    std::list<std::string> list = {"stale"};
    EXPECT_EQ(
        apps.getApplications(list, 2, client, type, instance, backupSet, nullptr, excludeDeleted),
        0);
    return list;
  }
};

TEST_F(ApplicationListTest, ApplicationsAreNarrowedByEachGivenNumber) {
  using L = std::list<std::string>;
  // Each entry reads client:type:instance:backup set:application id. A 0 for type, instance or
  // backup set leaves that number out of the filter, while client 0 matches nothing, as the last
  // of these checks shows.
  EXPECT_EQ(Apps(10, 0, 0, 0, false),
            (L{"10:33:101:9:49", "10:33:101:5:50", "10:33:102:6:51", "10:4:103:7:52"}));
  EXPECT_EQ(Apps(10, 33, 0, 0, false), (L{"10:33:101:9:49", "10:33:101:5:50", "10:33:102:6:51"}));
  EXPECT_EQ(Apps(10, 33, 101, 0, false), (L{"10:33:101:9:49", "10:33:101:5:50"}));
  EXPECT_EQ(Apps(10, 33, 101, 5, false), (L{"10:33:101:5:50"}));
  EXPECT_EQ(Apps(10, 33, 0, 0, true), (L{"10:33:101:9:49", "10:33:101:5:50"}));
  EXPECT_EQ(Apps(10, 5, 0, 0, false), L{});
  EXPECT_EQ(Apps(0, 0, 0, 0, false), L{});

  kzplatform::FaultArm("db.exec", 1, 10);
  ClientApplicationList apps;
  // On a failed read the old entries must be gone too, so that a caller who overlooks the code
  // does not work on a stale list.
  L list = {"stale"};
  const int code = apps.getApplications(list, 2, 10, 0);
  EXPECT_TRUE(kzdb::IsError(code));
  EXPECT_TRUE(list.empty());
  EXPECT_STRNE(apps.getErrorString(code), "");
}

// The application type is read from the row: a type converted since the
// list was made is what the caller sees.
TEST_F(ApplicationListTest, AppIdTextReadsItsRow) {
  std::list<std::string> list = Apps(11, 0, 0, 0, false);
  ASSERT_EQ(list.size(), 1u);
  ApplicationId app(list.front());
  unsigned long type = 0;
  ASSERT_EQ(app.getAppType(type), 0);
  EXPECT_EQ(type, 33u);
  // The text in the list still says 33 after this. A new ApplicationId built from the same text
  // must return 43, so the type in the text is not what getAppType() reports.
  ASSERT_EQ(db_.Exec("UPDATE APP_Application SET appTypeId = 43 WHERE id = 53"), "");
  ASSERT_EQ(ApplicationId(list.front()).getAppType(type), 0);
  EXPECT_EQ(type, 43u);
  EXPECT_EQ(app.getInstanceId(), 104u);
  EXPECT_EQ(ApplicationId::appIdText(11, 33, 104, 8, 53), list.front());

  ASSERT_EQ(db_.Exec("DELETE FROM APP_Application WHERE id = 53"), "");
  // With the row gone the text alone is not enough: the call gives 100 and leaves the caller's
  // number at 5.
  type = 5;
  EXPECT_EQ(ApplicationId(list.front()).getAppType(type), 100);
  EXPECT_EQ(type, 5u);
}

// The text must be exactly five numbers of plain digits separated by colons. The cases break this
// with too few or too many parts, an empty part, a letter, a trailing space, a sign, and a number
// too large for 64 bits, which must be refused and not wrapped round to some other id.
TEST_F(ApplicationListTest, MalformedAppIdTextNamesNoApplicationId) {
  for (const char* text :
       {"", "10:33:101:5", "10:33:101:5:50:1", "10:33:101:5:x50", "10::101:5:50", "10:33:101:5:50 ",
        "-10:33:101:5:50", "10:33:101:5:+50", "10:33:101:5:99999999999999999999999", "50"}) {
    // The braces are needed: with parentheses this line would declare a function named app.
    ApplicationId app{std::string(text)};
    unsigned long type = 7;
    EXPECT_EQ(app.getAppType(type), 100) << text;
    EXPECT_EQ(type, 7u);
    EXPECT_NE(std::string(app.getErrorString()).find("is no application id"), std::string::npos)
        << app.getErrorString();
  }
  unsigned long type = 0;
  // The same text as the trailing-space case without the space, showing that it is the form that
  // was refused and not the row.
  EXPECT_EQ(ApplicationId(std::string("10:33:101:5:50")).getAppType(type), 0);
  EXPECT_EQ(type, 33u);
}

TEST_F(RecordsTest, DataPipeInterfaceAndSimOSInfoAreClientProperties) {
  ClientProperties alpha(10);
  std::string value = "unchanged";
  EXPECT_EQ(alpha.getDataPipeInterface(value), 100);
  EXPECT_EQ(alpha.getSimOSInfo(value), 100);
  EXPECT_EQ(value, "unchanged");
  // Both properties follow the rules of setProperty(): the second interface replaces the first for
  // readers, and the operating system text comes back unchanged, separators included.
  ASSERT_EQ(alpha.setDataPipeInterface("eth1"), 0);
  ASSERT_EQ(alpha.setSimOSInfo("Linux:-6.1:-x86_64:-1"), 0);
  ASSERT_EQ(alpha.setDataPipeInterface("eth2"), 0);
  ASSERT_EQ(alpha.getDataPipeInterface(value), 0);
  EXPECT_EQ(value, "eth2");
  ASSERT_EQ(alpha.getSimOSInfo(value), 0);
  EXPECT_EQ(value, "Linux:-6.1:-x86_64:-1");
  EXPECT_EQ(ClientProperties(11).getDataPipeInterface(value), 100);
}

// The password is kept only enciphered.
TEST_F(RecordsTest, GranularADAccountKeepsThePasswordEnciphered) {
  // The account belongs to one client and one application type, here 11 and 41; the type is part
  // of the property name, as the query for 'AD User Password 41' shows.
  ApplicationTypeGranAD agent(11, 41);
  std::string user, password;
  EXPECT_EQ(agent.getADUserName(user), 100);
  ASSERT_EQ(agent.setADUserName("CORP\\backup"), 0);
  ASSERT_EQ(agent.setADUserPassword("s3cret pass"), 0);
  // A null password is turned down with 100 and changes nothing: the password set before it is
  // still read back below.
  EXPECT_EQ(agent.setADUserPassword(nullptr), 100);
  ASSERT_EQ(agent.getADUserName(user), 0);
  ASSERT_EQ(agent.getADUserPassword(password), 0);
  EXPECT_EQ(user, "CORP\\backup");
  EXPECT_EQ(password, "s3cret pass");
  std::string stored = db_.QueryText(
      "SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 11 AND "
      "attrName = 'AD User Password 41' AND modified = 0");
  // The prefix marks an enciphered value. The query after it searches all property rows, history
  // included, for a piece of the plain text.
  EXPECT_EQ(stored.compare(0, 5, "KZP1:"), 0) << stored;
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_ClientProp WHERE attrVal LIKE '%s3cret%'"), 0);

  // A stored text that is not a password of this domain is refused.
  ASSERT_EQ(db_.Exec("UPDATE APP_ClientProp SET attrVal = 'KZP1:AAAA' WHERE attrName = "
                     "'AD User Password 41'"),
            "");
  // The replaced text has the right prefix but does not decipher, so the prefix alone is not
  // accepted, and the caller gets an error code instead of a wrong password.
  EXPECT_EQ(agent.getADUserPassword(password), kzrec::kErrBadPassword);
}

TEST_F(RecordsTest, ProxyClientOfAVirtualServerSubclient) {
  VirtualServerSubclientConfiguration config(40);
  unsigned long proxy = 9;
  EXPECT_EQ(config.getPRoxyClient(proxy), 100);
  EXPECT_EQ(proxy, 9u);
  ASSERT_EQ(config.setPRoxyClient(11), 0);
  ASSERT_EQ(config.getPRoxyClient(proxy), 0);
  EXPECT_EQ(proxy, 11u);
  // Setting client 0 removes the proxy, after which reading gives 100 as if none had ever been
  // set.
  ASSERT_EQ(config.setPRoxyClient(0), 0);
  EXPECT_EQ(config.getPRoxyClient(proxy), 100);
  // Removed: no current row, the earlier value kept as history.
  EXPECT_EQ(db_.QueryText("SELECT group_concat(attrVal || ':' || (modified <> 0)) FROM "
                          "APP_SubClientProp WHERE componentNameId = 40 AND attrName = "
                          "'Proxy Client Id'"),
            "11:1");
  ASSERT_EQ(config.setPRoxyClient(0), 0);  // removing nothing is fine
}

}  // namespace
