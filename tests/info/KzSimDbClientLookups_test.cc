// The KZSimDb lookups of a client in the Tessary, its application ids, its
// VoreZavo interface name, agent upgrades and downgrades, and the storage
// questions asked of PeerInstallLib, on a real database with the seed rows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/db/db_errors.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/base/fault.h"
#include "platform/records/client_properties.h"
#include "platform/lib/sibling_calls.h"
#include "platform/lib/zh_library.h"
#include "support/test_db.h"

namespace {

// Counts the debug lines under `tag` whose whole text equals `text`. It returns a count rather
// than a flag so that a test can tell a message logged once from one logged per row.
int Lines(const kzplatform::EventRecorder& rec, const std::string& tag, const std::string& text) {
  int n = 0;
  for (const auto& line : rec.debugLines(tag)) n += line.text == text ? 1 : 0;
  return n;
}

// Beside the seed's Vurozir (client 2, platforms 1 and 4): alpha (10) a base
// client whose MediaAgent platform is marked deleted, gone (11) a client
// marked deleted, bare (12) a client without platforms.
class ClientLookupsTest : public ::testing::Test {
 protected:
  // `extra` is appended after the [Vurozir] section, so a derived fixture can add a further
  // section that is in place before any member of the fixture uses the database.
  explicit ClientLookupsTest(const std::string& extra = "")
      : db_("inst", "[Vurozir]\nnTESSARYID = 2\n" + extra), simdb_(&event_) {
    EXPECT_TRUE(event_.initialize(kEvClientVurozir, 1, 0, nullptr, ""));
    // Status 4 is what marks gone as deleted. For alpha's platform the mark is a property whose
    // name ends in the platform type, 2, while the APP_Platform row itself stays.
    Exec(
        "INSERT INTO APP_Client(id, name, net_hostname, status) VALUES "
        "(10, 'alpha', 'alpha.example.com', 0), (11, 'gone', 'gone.example.com', 4), "
        "(12, 'bare', 'bare.example.com', 0);"
        "INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 4), (10, 2), (11, 4);"
        "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) VALUES "
        "(10, 'PlatformDeleted 2', '1')");
  }
  // ASSERT_EQ needs a function returning void, so the constructors go through this helper instead
  // of asserting themselves. A failing statement ends this call and marks the test failed, but the
  // calling code runs on.
  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }
  // Whether an event of `msgId` was posted.
  bool Posted(uint32_t msgId) const { return !PostedText(msgId).empty(); }
  // The text of the last event of `msgId` posted ("" when none).
  std::string PostedText(uint32_t msgId) const {
    // An event with an empty text is reported as "?", because Posted() takes an empty result to
    // mean that no such event was posted. With several matching events the last one wins.
    std::string text;
    for (const auto& e : rec_.events()) {
      if (e.msgId == msgId) text = e.text.empty() ? "?" : e.text;
    }
    return text;
  }

  // Members are built in this order, whatever the initializer list says. The database with its
  // configuration comes first, the recorder exists before event_ is initialized, and event_ exists
  // before simdb_ is given its address. Reordering them would change what simdb_ starts with.
  kztest::TestDb db_;
  kzplatform::EventRecorder rec_;
  EvEvent event_;
  KZSimDb simdb_;
};

// ---- lookupTessaryClient

TEST_F(ClientLookupsTest, TessaryClientByNameAndPlatformTypes) {
  // The mask is tested against the platform types the client has. Mask 4 finds alpha through its
  // type 4 row, while 2 | 1 fails because type 2 is marked deleted and there is no type 1 row. A
  // null name ends like an unknown one, and quotes in a name are just part of the name looked up.
  // The deleted client has its own code and is the one failure that posts no event.
  const struct {
    const char* name;
    unsigned long mask;
    unsigned long code;  // 0: found
    unsigned long clientId;
    bool event;
  } cases[] = {
      {"vurozir", 0, 0, 2, false},
      {"VUROZIR", 1, 0, 2, false},
      {"alpha", 4, 0, 10, false},
      {"alpha", 2, 0x4000099, 0, true},  // its MediaAgent platform is marked deleted
      {"alpha", 2 | 1, 0x4000099, 0, true},
      {"bare", 4, 0x4000099, 0, true},
      {"bare", 0, 0, 12, false},  // mask 0: no platform-type check
      {"gone", 4, 0x400009b, 0, false},
      {"nobody", 0, 0x4000091, 0, true},
      {nullptr, 0, 0x4000091, 0, true},
      {"alpha' OR '1'='1", 0, 0x4000091, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name == nullptr ? "(null)" : c.name) + "/" + std::to_string(c.mask));
    // Drops the events of earlier cases. Several cases share a code, so an old event would
    // otherwise satisfy Posted() for a later one.
    rec_.Clear();
    // 77 is no id used here, so it shows whether a failing lookup wrote to its outputs.
    unsigned long tessaryId = 77, clientId = 77;
    EXPECT_EQ(simdb_.lookupTessaryClient(c.name, c.mask, &tessaryId, &clientId), c.code == 0);
    if (c.code == 0) {
      EXPECT_EQ(tessaryId, 2u);
      EXPECT_EQ(clientId, c.clientId);
    } else {
      EXPECT_EQ(simdb_.getLastError(), c.code);
      EXPECT_EQ(tessaryId + clientId, 77u + 77u);  // outputs untouched
      EXPECT_EQ(Posted(static_cast<uint32_t>(c.code)), c.event);
    }
  }
  // The outputs are optional.
  EXPECT_TRUE(simdb_.lookupTessaryClient("alpha", 0, nullptr, nullptr));
}

// ---- lookupClientAppIds

TEST_F(ClientLookupsTest, ClientAppIdsCountedByAgentType) {
  Exec(
      "INSERT INTO APP_Application(clientId, appTypeId) VALUES "
      "(10, 33), (10, 33), (10, 4), (12, 33)");
  // Type 0 counts the applications of every type: for alpha 2 of type 33 plus 1 of type 4 gives 3.
  // An unknown client such as 99 is no error; the call succeeds with a count of 0.
  const struct {
    unsigned long appType, clientId, count;
  } cases[] = {{33, 10, 2}, {4, 10, 1}, {0, 10, 3}, {5, 10, 0}, {33, 12, 1}, {33, 99, 0}};
  for (const auto& c : cases) {
    unsigned long count = 77;
    EXPECT_TRUE(simdb_.lookupClientAppIds(c.appType, c.clientId, &count));
    EXPECT_EQ(count, c.count) << c.appType << "/" << c.clientId;
  }
  // Makes the next database statement fail. The lookup must then return false, keep the database
  // error as its last error, post an event under that same code and leave the count at 77.
  kzplatform::FaultArm("db.exec", 1, 10);
  unsigned long count = 77;
  EXPECT_FALSE(simdb_.lookupClientAppIds(33, 10, &count));
  EXPECT_TRUE(kzdb::IsError(static_cast<int>(simdb_.getLastError())));
  EXPECT_EQ(count, 77u);
  EXPECT_TRUE(Posted(static_cast<uint32_t>(simdb_.getLastError())));
}

// ---- lookupDataPipeInterfaceName

TEST_F(ClientLookupsTest, DataPipeInterfaceNameOfAClient) {
  static const char kTag[] = "KZSimDb::lookupDataPipeInterfaceName";
  ASSERT_EQ(ClientProperties(10).setDataPipeInterface("eth1"), 0);
  // Room for the longest name the lookup returns, 256 characters, and the terminating null.
  char name[257];
  // Filling the buffer with a non-null byte means the comparison below holds only if the lookup
  // writes the terminator itself.
  std::memset(name, 'x', sizeof(name));
  ASSERT_TRUE(simdb_.lookupDataPipeInterfaceName("ALPHA", name));
  EXPECT_STREQ(name, "eth1");

  // 256 characters fit; more are cut there.
  ASSERT_EQ(ClientProperties(10).setDataPipeInterface(std::string(300, 'n')), 0);
  ASSERT_TRUE(simdb_.lookupDataPipeInterfaceName("alpha", name));
  EXPECT_EQ(std::string(name), std::string(256, 'n'));

  // A known client without an interface name and an unknown client fail with different codes,
  // 0x4000096 and 0x4000095. A null buffer has a third code, even though alpha has a name stored.
  EXPECT_FALSE(simdb_.lookupDataPipeInterfaceName("bare", name));
  EXPECT_EQ(simdb_.getLastError(), 0x4000096u);
  EXPECT_EQ(PostedText(0x4000096), "No VoreZavo interface name is recorded for the client.");
  EXPECT_FALSE(simdb_.lookupDataPipeInterfaceName("nobody", name));
  EXPECT_EQ(simdb_.getLastError(), 0x4000095u);
  EXPECT_EQ(Lines(rec_, kTag, "Failed to lookup the client nobody in the database"), 1);
  EXPECT_FALSE(simdb_.lookupDataPipeInterfaceName("alpha", nullptr));
  EXPECT_EQ(simdb_.getLastError(), 0x4000006u);
}

// ---- isUpgradeFromAppType and isDowngradeFromAppType

TEST_F(ClientLookupsTest, UpgradeAndDowngradeByTheInstalledTypes) {
  struct Case {
    bool upgrade;
    unsigned long installing;
    std::vector<int> installed;  // agent types, in application-id order
    unsigned long from;          // 0: none found
  };
  // In the second case client 102 has types 4, 43 and 11, in that order. Type 4 is passed over for
  // an upgrade to 33 and 43 is reported, so 11 no longer matters. The pairs depend on direction:
  // 43 is found for a downgrade to 1, yet 11 is not found for a downgrade to 33.
  const Case cases[] = {
      {true, 11, {1}, 1},   {true, 33, {4, 43, 11}, 43},  // the first in application-id order
      {true, 81, {16}, 16}, {true, 45, {57}, 57},        {true, 11, {34}, 0},
      {true, 11, {}, 0},    {true, 12, {1, 4}, 0},  // no upgrade row
      {false, 1, {43}, 43}, {false, 57, {4, 56}, 56},    {false, 33, {11}, 0},
      {false, 12, {43}, 0},
  };
  // Each case gets a client id of its own, from 101 up, so the agents inserted for one case cannot
  // be found by the next.
  unsigned long clientId = 100;
  for (const Case& c : cases) {
    ++clientId;
    SCOPED_TRACE((c.upgrade ? "upgrade to " : "downgrade to ") + std::to_string(c.installing) +
                 " on client " + std::to_string(clientId));
    // One insert per type, in list order, gives the application ids the order that the expected
    // result depends on.
    for (int type : c.installed) {
      Exec("INSERT INTO APP_Application(clientId, appTypeId) VALUES (" + std::to_string(clientId) +
           ", " + std::to_string(type) + ")");
    }
    // Both outputs start at 7 to prove that the check resets them to 0 when it finds nothing.
    int found = 7;
    unsigned long from = 7;
    const bool ok =
        c.upgrade ? simdb_.isUpgradeFromAppType(found, c.installing, clientId, 2, from, nullptr)
                  : simdb_.isDowngradeFromAppType(found, c.installing, clientId, 2, from, nullptr);
    // The return value says that the check could be carried out, not that an agent was found. That
    // answer is in `found` and `from`, so cases without a match return true as well.
    EXPECT_TRUE(ok);
    EXPECT_EQ(found, c.from != 0 ? 1 : 0);
    EXPECT_EQ(from, c.from);
  }
}

// The fixture gives client 10 no applications, so the first call has no agent to report on and
// stays silent. After two agents are added, the second call logs a single line.
TEST_F(ClientLookupsTest, UpgradeOfATypeWithoutARowLogsOnlyWhenAgentsAreThere) {
  static const char kTag[] = "KZSimDb::isUpgradeFromAppType";
  static const char kLine[] = "AppType [12] cannot be upgraded to new release";
  int found = 0;
  unsigned long from = 0;
  ASSERT_TRUE(simdb_.isUpgradeFromAppType(found, 12, 10, 2, from, nullptr));
  EXPECT_EQ(Lines(rec_, kTag, kLine), 0);
  Exec("INSERT INTO APP_Application(clientId, appTypeId) VALUES (10, 1), (10, 4)");
  ASSERT_TRUE(simdb_.isUpgradeFromAppType(found, 12, 10, 2, from, nullptr));
  EXPECT_EQ(Lines(rec_, kTag, kLine), 1);  // once: it stops at the first agent
  EXPECT_EQ(found, 0);
}

// Type 4 is installed first but does not count for a downgrade to 1, so the line logged names 43.
TEST_F(ClientLookupsTest, DowngradeLogsItsParametersAndWhatItFound) {
  static const char kTag[] = "KZSimDb::isDowngradeFromAppType";
  Exec("INSERT INTO APP_Application(clientId, appTypeId) VALUES (10, 4), (10, 43)");
  int found = 0;
  unsigned long from = 0;
  ASSERT_TRUE(simdb_.isDowngradeFromAppType(found, 1, 10, 2, from, nullptr));
  EXPECT_EQ(Lines(rec_, kTag,
                  "Parameters: (currently installing) appType [1], clientId [10], tessaryId [2]"),
            1);
  EXPECT_EQ(Lines(rec_, kTag, "Found apptype [43] already installed on this client id [10]"), 1);
}

// Both checks run on the caller's transaction and must leave it open, so that the caller can still
// commit it after them.
TEST_F(ClientLookupsTest, UpgradeChecksJoinTheCallersTransaction) {
  Exec("INSERT INTO APP_Application(clientId, appTypeId) VALUES (10, 1)");
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  int found = 0;
  unsigned long from = 0;
  ASSERT_TRUE(simdb_.isUpgradeFromAppType(found, 11, 10, 2, from, &tran));
  EXPECT_EQ(from, 1u);
  ASSERT_TRUE(simdb_.isDowngradeFromAppType(found, 4, 10, 2, from, &tran));
  EXPECT_TRUE(tran.isOpen());
  EXPECT_EQ(tran.commitTran(), 0);
}

// A failed read of the list (the first statement) or of an application id's
// type (the second) fails both checks with 0x40000b4 and finds nothing.
TEST_F(ClientLookupsTest, UpgradeChecksFailWhenAnApplicationIdCannotBeRead) {
  static const char kDown[] = "KZSimDb::isDowngradeFromAppType";
  Exec("INSERT INTO APP_Application(clientId, appTypeId) VALUES (10, 43)");
  // Client 10 has one application here, so statement 1 reads the list and statement 2 reads that
  // application's type.
  for (int nth : {1, 2}) {
    for (bool upgrade : {true, false}) {
      SCOPED_TRACE(std::to_string(nth) + (upgrade ? " upgrade" : " downgrade"));
      // Without this, a log line left from the previous round could satisfy the search for the
      // prefix below.
      rec_.Clear();
      kzplatform::FaultArm("db.exec", nth, 10);
      int found = 7;
      unsigned long from = 7;
      const bool ok = upgrade ? simdb_.isUpgradeFromAppType(found, 33, 10, 2, from, nullptr)
                              : simdb_.isDowngradeFromAppType(found, 1, 10, 2, from, nullptr);
      EXPECT_FALSE(ok);
      EXPECT_EQ(simdb_.getLastError(), 0x40000b4u);
      EXPECT_EQ(found, 0);
      EXPECT_EQ(from, 0u);
      if (!upgrade) {
        const std::string prefix = nth == 1 ? "ClientApplicationList.getApplications() failed."
                                            : "ClientApplicationList.getAppType() failed.";
        bool logged = false;
        // Only the start of the line is compared, which leaves the text after the prefix free to
        // vary.
        for (const auto& line : rec_.debugLines(kDown)) {
          logged |= line.text.compare(0, prefix.size(), prefix) == 0;
        }
        EXPECT_TRUE(logged);
      }
    }
  }
}

// ---- Storage questions answered by PeerInstallLib

// Storage policy 5 writes through a drive pool of alpha; bare has none.
class StorageLookupsTest : public ClientLookupsTest {
 protected:
  // Policy 5 reaches alpha through copy 50, the data path and drive pool 1. Policy 6 has no copy
  // and is tied to alpha only by the type 33 application, which is why a query for type 33 returns
  // it alone.
  explicit StorageLookupsTest(const std::string& extra = "") : ClientLookupsTest(extra) {
    Exec(
        "INSERT INTO ArchGroup(id, name) VALUES (5, 'sp5'), (6, 'sp6');"
        "INSERT INTO ArchGroupCopy(id, archGroupId) VALUES (50, 5);"
        "INSERT INTO MMDrivePool(DrivePoolId, ClientId) VALUES (1, 10);"
        "INSERT INTO MMDataPath(CopyId, DrivePoolId) VALUES (50, 1);"
        "INSERT INTO APP_Application(clientId, appTypeId, dataArchGrpID) VALUES (10, 33, 6)");
  }
  kzplatform::SiblingCallRecorder calls_;
};

TEST_F(StorageLookupsTest, ArchiveGroupListOfTheLocalTessary) {
  std::vector<SIM_ArchiveGroupName*> list;
  ASSERT_TRUE(simdb_.queryArchiveGroupList(list, 0));
  // The list holds raw pointers that the caller must free. They are taken over before the next
  // assertion, which could leave the test early.
  std::vector<std::unique_ptr<SIM_ArchiveGroupName>> owned(list.begin(), list.end());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->id, 5u);
  EXPECT_EQ(list[1]->name, "sp6");
  // Clearing drops the pointers alone; the objects stay with `owned`. The new entry is handed over
  // in the same way below.
  list.clear();
  ASSERT_TRUE(simdb_.queryArchiveGroupList(list, 33));
  owned.emplace_back(list.at(0));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->id, 6u);
  // Shows what reaches the library: the tessary id from the configuration, the application type
  // passed in, and the name the test database was created with.
  auto calls = calls_.calls("simCSGetArchiveGroupList");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args,
            (std::vector<std::string>{"tessaryId=2", "appType=33", "focus=\"inst\""}));

  // An error returned by the library call becomes the last error unchanged, and nothing is added
  // to the list.
  kzplatform::FaultArm("sib.simCSGetArchiveGroupList", 1, 0x4000123);
  list.clear();
  EXPECT_FALSE(simdb_.queryArchiveGroupList(list, 0));
  EXPECT_EQ(simdb_.getLastError(), 0x4000123u);
  EXPECT_TRUE(list.empty());
}

TEST_F(StorageLookupsTest, ArchiveGroupDeletedOnceNoPolicyWritesThroughTheMediaAgent) {
  static const char kTag[] = "KZSimDb::isArchiveGroupDeleted";
  const struct {
    const char* name;
    unsigned long clientId;
    bool deleted;
  } cases[] = {
      {"alpha", 0, false}, {"bare", 0, true}, {"", 12, true}, {"bare", 10, false},  // the id wins
  };
  for (const auto& c : cases) {
    // Starts at the opposite of the expected answer, so a call that leaves the output alone fails
    // the case.
    bool deleted = !c.deleted;
    EXPECT_TRUE(simdb_.isArchiveGroupDeleted(c.name, deleted, c.clientId, nullptr));
    EXPECT_EQ(deleted, c.deleted) << c.name << "/" << c.clientId;
  }
  bool deleted = true;
  EXPECT_FALSE(simdb_.isArchiveGroupDeleted("nobody", deleted, 0, nullptr));
  EXPECT_EQ(simdb_.getLastError(), 0x40000c4u);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(Lines(rec_, kTag, "AppMgr Failed to lookup client [nobody]"), 1);

  // A check that fails never says the archive groups are gone.
  kzplatform::FaultArm("sib.simCSIsMAConfigured", 1, 0x55);
  deleted = true;
  // The same call on bare answered true above. With the library call failing it still returns
  // true, but reports the groups as not deleted, so the return value does not reveal the failure.
  EXPECT_TRUE(simdb_.isArchiveGroupDeleted("bare", deleted, 0, nullptr));
  EXPECT_FALSE(deleted);
}

// A library without the entries: both fail with the resolver's error.
class StorageMissingEntryTest : public StorageLookupsTest {
 protected:
  // Points the library setting at InstallPolicyLib, which loads but lacks the entries these
  // queries need.
  StorageMissingEntryTest() : StorageLookupsTest("[Libraries]\nsLNSIMCS = InstallPolicyLib\n") {}
};

TEST_F(StorageMissingEntryTest, MissingEntriesFailWithTheResolversError) {
  std::vector<SIM_ArchiveGroupName*> list;
  EXPECT_FALSE(simdb_.queryArchiveGroupList(list, 0));
  EXPECT_EQ(simdb_.getLastError(), kzplatform::kLibNoEntry);
  bool deleted = true;
  EXPECT_FALSE(simdb_.isArchiveGroupDeleted("bare", deleted, 0, nullptr));
  EXPECT_EQ(simdb_.getLastError(), kzplatform::kLibNoEntry);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(Lines(rec_, "KZSimDb::isArchiveGroupDeleted", "Failed to load PeerInstallLib.dll"), 1);
  // The failure comes while the entry is being resolved, so no library call is recorded.
  EXPECT_TRUE(calls_.calls().empty());
}

// Uses no fixture, because the fixture's configuration sets the tessary id. Every lookup must fail
// here, even for the seeded client, and isArchiveGroupDeleted must still reset its output to
// false.
TEST(ClientLookupsNoTessaryTest, LookupsNeedTheTessaryId) {
  kztest::TestDb db("inst");  // no nTESSARYID
  KZSimDb simdb;
  unsigned long id = 0, count = 0;
  char name[257];
  EXPECT_FALSE(simdb.lookupTessaryClient("vurozir", 0, &id, &id));
  EXPECT_EQ(simdb.getLastError(), kzplatform::kPiNotConfigured);
  EXPECT_FALSE(simdb.lookupClientAppIds(0, 2, &count));
  EXPECT_EQ(simdb.getLastError(), kzplatform::kPiNotConfigured);
  EXPECT_FALSE(simdb.lookupDataPipeInterfaceName("vurozir", name));
  EXPECT_EQ(simdb.getLastError(), kzplatform::kPiNotConfigured);
  std::vector<SIM_ArchiveGroupName*> list;
  EXPECT_FALSE(simdb.queryArchiveGroupList(list, 0));
  bool deleted = true;
  EXPECT_FALSE(simdb.isArchiveGroupDeleted("vurozir", deleted, 0, nullptr));
  EXPECT_FALSE(deleted);
}

}  // namespace
