// The checks that refuse an agent's removal, on a real database: in process
// for the KZSimDb checks, through a real kzsimd for their exchanges. Each
// check is one table over the small fixture below; after every refusal the
// dump of the database is what it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/records/kz_application_type.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

const char kTarget[] = "127.0.0.1";
const char kHostile[] = "x' OR '1'='1";
const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";

// NAS: 10 "ma" is a MediaAgent whose drive pool 100 takes the data of the
// NAS clients 11 (type 13, data policy 200) and 12 (type 88, log policy
// 201). 13 "plain" is no MediaAgent but owns drive pool 101, through which
// NAS client 14 writes (policy 202). Jobs run on "ma"; 15 "gone" is marked
// deleted and has a job too.
// Marnock: 20 "mk" has the Marnock agent (72) and three type-24 subclients
// with an association each: 500 counts, 501 is deleted, 502's property is
// modified. 21 "nomk" has an associated subclient but no Marnock agent.
// Replication: set 800 copies subclient 600 of 30 "src" to 31 "dst"; pair
// 900 of set 801 copies /data of 33 "pair" to 35 "far"; 32 "rp" holds a
// recovery point; 34 "none" has nothing.
// Partners: 40 has 76 and 87 installed, 41 has both marked deleted.
const char kFixture[] =
    "INSERT INTO APP_Client(id, name, net_hostname) VALUES "
    "(10, 'ma', 'ma.test'), (11, 'nas', 'nas.test'), (12, 'nas2', 'nas2.test'), "
    "(13, 'plain', 'plain.test'), (14, 'nas3', 'nas3.test'), (15, 'gone', 'gone.test'), "
    "(20, 'mk', 'mk.test'), (21, 'nomk', 'nomk.test'), "
    "(30, 'src', 'src.test'), (31, 'dst', 'dst.test'), (32, 'rp', 'rp.test'), "
    "(33, 'pair', 'pair.test'), (34, 'none', 'none.test'), (35, 'far', 'far.test'), "
    "(40, 'partners', 'partners.test'), (41, 'partners-gone', 'partners-gone.test');"
    "UPDATE APP_Client SET status = 4 WHERE id = 15;"
    "INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 2), (10, 4), (13, 4);"
    "INSERT INTO MMDrivePool(DrivePoolId, ClientId, DrivePoolType) VALUES (100, 10, 1), (101, 13, "
    "1);"
    "INSERT INTO ArchGroup(id, name, defaultCopy) VALUES "
    "(200, 'sp-nas', 300), (201, 'sp-nas2', 301), (202, 'sp-nas3', 302);"
    "INSERT INTO ArchGroupCopy(id, archGroupId, name) VALUES "
    "(300, 200, 'primary'), (301, 201, 'primary2'), (302, 202, 'primary3');"
    "INSERT INTO MMDataPath(CopyId, DrivePoolId) VALUES (300, 100), (301, 100), (302, 101);"
    "INSERT INTO APP_Application(id, clientId, appTypeId, dataArchGrpID, logArchGrpID, "
    "subclientName, subclientStatus) VALUES "
    "(400, 11, 13, 200, 0, 'nas-sc', 0), (401, 12, 88, 0, 201, 'nas2-sc', 0), "
    "(402, 14, 13, 202, 0, 'nas3-sc', 0), "
    "(500, 20, 24, 0, 0, 'live', 0), (501, 20, 24, 0, 0, 'deleted', 4), "
    "(502, 20, 24, 0, 0, 'modified', 0), (510, 21, 24, 0, 0, 'unmanaged', 0), "
    "(600, 30, 84, 0, 0, 'sc-docs', 0);"
    "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal, modified) VALUES "
    "(500, 'Associated SnapShot Subclient', '1', 0), "
    "(501, 'Associated SnapShot Subclient', '1', 0), "
    "(502, 'Associated SnapShot Subclient', '1', 1), "
    "(510, 'Associated SnapShot Subclient', '1', 0);"
    "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES "
    "(20, 72, 0), (40, 76, 0), (40, 87, 0), (41, 76, 2), (41, 87, 2);"
    "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId) VALUES "
    "(700, 'bs-default', 30, 84);"
    "INSERT INTO FRRepSet(id, name, srcClientId, backupSetId, subClientId, destClientId) VALUES "
    "(800, 'set1', 30, 700, 600, 31), (801, 'set2', 33, 0, 0, 35);"
    "INSERT INTO FRRepPair(id, repSetId, srcClientId, destClientId, srcPath, destPath) VALUES "
    "(900, 801, 33, 35, '/data', '/copy');"
    "INSERT INTO SNRRecoveryPoint(clientId, appType) VALUES (32, 84);"
    "INSERT INTO JMRunningJob(clientId, appType) VALUES (10, 1), (15, 1);";

class RefusalChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kFixture), "");
    ASSERT_TRUE(ev_.initialize(kEvClientBase, 0x7282cb5e, 0, nullptr, ""));
    simdb_.reset(new KZSimDb(&ev_));
    before_ = Dump();
  }
  void TearDown() override { kzplatform::FaultClear(); }

  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }
  std::string Changes() const { return kztest::DiffDumps(before_, Dump()).ToString(); }

  kztest::TestDb db_{"inst", kSettings};
  kzplatform::EventRecorder rec_;
  EvEvent ev_;
  std::unique_ptr<KZSimDb> simdb_;
  std::vector<std::string> before_;
};

// ---- Running jobs

TEST_F(RefusalChecksTest, RunningJobsRefuseWithTheirEventUnlessTheCheckDoesNotApply) {
  const char kRunning[] = "cannot complete since jobs are running on the client.";
  const struct Case {
    const char* client;
    unsigned long appType;
    bool force, skipJobs, migration, libraryFails;
    unsigned long want;
    uint32_t event;  // 0: none
  } cases[] = {
      {"ma", 1, false, false, false, false, 0x40000ae, 0x400014b},
      {"ma", 1, true, false, false, false, 0x40000ae, 0x4000173},
      {"ma", 0, false, false, false, false, 0x40000ae, 0x400014b},  // jobs of any type
      // Types and flags that are never checked.
      {"ma", 13, false, false, false, false, 0, 0},
      {"ma", 88, false, false, false, false, 0, 0},
      {"ma", 1011, false, false, false, false, 0, 0},
      {"ma", 1012, false, false, false, false, 0, 0},
      {"ma", 1, false, true, false, false, 0, 0},
      {"ma", 1, false, false, true, false, 0, 0},
      // A client already marked deleted passes; one without jobs too.
      {"gone", 1, false, false, false, false, 0, 0},
      {"nas", 1, false, false, false, false, 0, 0},
      // Not finding out refuses too, without the event.
      {"nobody", 1, false, false, false, false, 0x40000ae, 0},
      {kHostile, 1, false, false, false, false, 0x40000ae, 0},
      {"nas", 1, false, false, false, true, 0x40000ae, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " type " + std::to_string(c.appType));
    rec_.Clear();
    KZSimDb db(&ev_);
    db.setForceDeConfig(c.force);
    db.setSkipRunningJobsCheck(c.skipJobs);
    db.setTessaryMigrationRemoval(c.migration);
    if (c.libraryFails) kzplatform::FaultArm("sib.simCSAreJobsRunning", 0, 0x40000c8);
    EXPECT_EQ(db.CheckForRunningJobs(c.client, c.appType, "File System"), c.want);
    kzplatform::FaultClear();
    if (c.want != 0) {
      EXPECT_EQ(db.getLastError(), c.want);
    }
    const auto events = rec_.events();
    if (c.event == 0) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].msgId, c.event);
      EXPECT_EQ(events[0].level, kEvInfo);
      EXPECT_NE(events[0].text.find(std::string("[File System] on client [") + c.client + "] " +
                                    kRunning),
                std::string::npos)
          << events[0].text;
    }
    const auto lines = rec_.debugLines("KZSimDb::CheckForRunningJobs");
    ASSERT_EQ(lines.size(), c.want != 0 ? 1u : 0u);
    if (c.want != 0) {
      const std::string type = std::to_string(c.appType);
      EXPECT_EQ(lines[0].text, c.event != 0
                                   ? "Uninstall of AppType [" + type + "] on client [" + c.client +
                                         "] can NOT complete since jobs are running on this client."
                                   : "Uninstall of AppType [" + type + "], on client [" + c.client +
                                         "] can NOT complete since could not find if any jobs are "
                                         "running on this client.");
    }
  }
  EXPECT_EQ(Changes(), "");
}

// ---- Marnock snapshot associations

TEST_F(RefusalChecksTest, MKAssociationsCountLiveSubclientsOfClientsWithTheMarnockAgent) {
  const struct Case {
    int clientId;
    int appType;
    unsigned long want;  // of CheckForMKAssociations
    int count;           // of hasAnyMKAssociations
  } cases[] = {
      {20, 24, 0x4000185, 1},  // the deleted and the modified rows do not count
      {20, 25, 0, 0},          // no subclients of that type
      {20, 1, 0, 0},           // a type whose associations are not checked
      {21, 24, 0, 0},          // no Marnock agent: 0 despite the property
      {99, 24, 0, 0},          // no such client
      // One associated subclient of each of these types on "mk".
      {20, 40, 0x4000185, 1},
      {20, 47, 0x4000185, 1},
      {20, 48, 0x4000185, 1},
      {20, 50, 0x4000185, 1},
      {20, 76, 0x4000185, 1},
      {20, 87, 0x4000185, 1},
      {20, 26, 0, 1},  // types whose associations are not checked
      {20, 49, 0, 1},
  };
  for (int type : {40, 47, 48, 50, 76, 87, 26, 49}) {
    const std::string id = std::to_string(500 + 100 + type);
    ASSERT_EQ(db_.Exec("INSERT INTO APP_Application(id, clientId, appTypeId, subclientName) "
                       "VALUES (" +
                       id + ", 20, " + std::to_string(type) + ", 'sc" + id +
                       "');"
                       "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal, "
                       "modified) VALUES (" +
                       id + ", 'Associated SnapShot Subclient', '1', 0)"),
              "");
  }
  before_ = Dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.clientId) + " type " + std::to_string(c.appType));
    KZSimDb db;
    EXPECT_EQ(db.CheckForMKAssociations(c.clientId, c.appType, "mk.test", "agent", nullptr),
              c.want);
    if (c.want != 0) {
      EXPECT_EQ(db.getLastError(), c.want);
    }
    bool found = true;
    int count = -1;
    KZSimDb ask;
    EXPECT_EQ(ask.hasAnyMKAssociations(2, c.clientId, c.appType, "mk.test", found, count, nullptr),
              0u);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(found, c.count > 0);
    EXPECT_EQ(ask.getLastError(), c.count > 0 ? 0x4000178u : 0u);
  }
  EXPECT_EQ(Changes(), "");
}

TEST_F(RefusalChecksTest, MKCheckWithoutATransactionSeesTheRemovalsOwnWrites) {
  // A removal's transaction associates a subclient of "nomk" and installs the
  // Marnock agent there; the check, handed no transaction, joins it.
  bool own = false;
  DBtran* tran = nullptr;
  simdb_->startTransaction(own, tran);
  ASSERT_TRUE(own);
  KZApplicationType marnock(21, 72);
  ASSERT_EQ(marnock.create(tran), 0);
  EXPECT_EQ(simdb_->CheckForMKAssociations(21, 24, "nomk.test", "agent", tran), 0x4000185u);
  simdb_->completeTransaction(false, own, tran);
  EXPECT_EQ(Changes(), "");
  KZSimDb after;
  EXPECT_EQ(after.CheckForMKAssociations(21, 24, "nomk.test", "agent", nullptr), 0u);
}

TEST_F(RefusalChecksTest, MKRecordThatCannotBeReadFailsWithItsCode) {
  ASSERT_EQ(db_.Exec("INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (20, 72)"), "");
  before_ = Dump();
  bool found = false;
  int count = 0;
  EXPECT_EQ(simdb_->hasAnyMKAssociations(2, 20, 24, "mk.test", found, count, nullptr), 0x4000177u);
  EXPECT_EQ(simdb_->CheckForMKAssociations(20, 24, "mk.test", "agent", nullptr), 0x4000177u);
  EXPECT_EQ(Changes(), "");
}

// The association count that cannot be read is a failure with its own code,
// never a count of none.
TEST_F(RefusalChecksTest, MKAssociationsThatCannotBeCountedFail) {
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_SubClientProp RENAME TO away"), "");
  bool found = true;
  int count = -1;
  EXPECT_EQ(simdb_->hasAnyMKAssociations(2, 20, 24, "mk.test", found, count, nullptr), 0x40000c8u);
  EXPECT_EQ(simdb_->getLastError(), 0x40000c8u);
  EXPECT_FALSE(found);
  EXPECT_EQ(count, 0);
}

// Without this Vurozir's Tessary id no client is looked up.
TEST(RefusalGetInfoTest, WithoutATessaryIdNothingIsLookedUp) {
  kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 0\n"};
  ASSERT_EQ(db.Exec(kFixture), "");
  std::unique_ptr<KZSim> sim(new KZSim());
  unsigned long tessaryId = 7, clientId = 7;
  std::string text;
  EXPECT_EQ(sim->GetInfo("mk.test", tessaryId, clientId, text), 0x4000098u);
  EXPECT_EQ(tessaryId, 0u);
  EXPECT_EQ(clientId, 0u);
  EXPECT_EQ(text, "Failed to get the tessaryid from the registry with focus : inst");
}

// ---- Agent-type dependencies

// Each case on a database of its own: some break a table first.
TEST(RefusalAppTypeTest, DependenciesRefuseWithTheCodeOfEachCase) {
  const struct Case {
    const char* what;
    int clientId;
    int appType;
    const char* breakSql;  // run first on the case's database
    unsigned long want;
    const char* text;  // the start of the text copied into the caller's buffer
  } cases[] = {
      {"recovery points unreadable", 30, 84, "DROP TABLE SNRRecoveryPoint", 0x40001b7, ""},
      {"recovery points exist", 32, 84, "", 0x40001ec, ""},
      {"replication sets unreadable", 31, 84, "DROP TABLE FRRepSet", 0x40001ec, "GetFRsetsWith"},
      {"destination of a replication set", 31, 84, "", 0x40001b7, ""},
      // More sets than one reply carries refuse all the same.
      {"destination of 65,538 replication sets", 31, 84,
       "INSERT INTO FRRepSet(id, name, srcClientId, destClientId) WITH RECURSIVE n(i) AS "
       "(SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 66536) "
       "SELECT i, 'bulk' || i, 30, 31 FROM n",
       0x40001b7, ""},
      {"source of a replication pair", 33, 84, "", 0x40001b7, ""},
      {"nothing replicated", 34, 84, "", 0, ""},
      {"76 installed", 40, 65, "", 0x40001ed, ""},
      {"76 deleted", 41, 65, "", 0, ""},
      {"76 absent", 42, 65, "", 0, ""},
      {"87 installed", 40, 75, "", 0x40001ed, ""},
      {"87 deleted", 41, 75, "", 0, ""},
      {"NRS on a client that is no MediaAgent", 13, 1004, "", 0x40001a4, ""},
      {"NRS on the MediaAgent", 10, 1004, "", 0x40001a4, ""},
      {"NRS without NAS policies", 34, 1004, "", 0, ""},
      {"Windows file system on the MediaAgent", 10, 1, "", 0x40001a4, ""},
      {"Windows file system, no MediaAgent", 13, 11, "", 0, ""},
      {"Unix file system on the MediaAgent", 10, 4, "", 0, ""},
      {"another type", 10, 24, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db("inst", kSettings);
    ASSERT_EQ(db.Exec(kFixture), "");
    if (*c.breakSql != '\0') {
      ASSERT_EQ(db.Exec(c.breakSql), "");
    }
    const std::vector<std::string> before = kztest::DumpDatabase(db.path());
    // The caller's buffer is 16 bytes inside a larger one: nothing past it
    // is written.
    char area[32];
    std::memset(area, '#', sizeof(area));
    char* buffer = area;
    KZSimDb simdb;
    EXPECT_EQ(
        simdb.CheckIfAppTypeCanBeUninstalled(c.clientId, c.appType, &buffer, 16, "agent", nullptr),
        c.want);
    EXPECT_EQ(simdb.getLastError(), c.want);
    if (*c.text != '\0') {
      EXPECT_EQ(std::strlen(area), 15u);
      EXPECT_EQ(std::string(area).find(c.text), 0u) << area;
    } else {
      EXPECT_EQ(area[0], '#');
    }
    EXPECT_EQ(std::string(area + 16, 16), std::string(16, '#'));
    EXPECT_EQ(kztest::DiffDumps(before, kztest::DumpDatabase(db.path())).ToString(), "");
  }
}

// ---- NAS checks in process

// A client whose platform types cannot be read is no client that may go.
TEST_F(RefusalChecksTest, NASChecksAnswerByIdOrName) {
  const struct Case {
    bool nrs;
    const char* host;
    unsigned long clientId;
    bool platformsLost;
    unsigned long want;
  } cases[] = {
      {false, "", 10, false, 0x40001a4},       {false, "", 13, false, 0},
      {true, "", 13, false, 0x40001a4},        {true, "", 10, false, 0x40001a4},
      {false, "", 0, false, 0x4000006},        {true, "", 0, false, 0x4000006},
      {false, "ma.test", 0, false, 0x40001a4}, {false, "ma.test", 0, true, 0x40000c4},
      {false, "", 10, true, 0x40000c4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + std::to_string(c.clientId) + (c.nrs ? " NRS" : " ZYR") +
                 (c.platformsLost ? " lost" : ""));
    if (c.platformsLost) {
      ASSERT_EQ(db_.Exec("ALTER TABLE APP_Platform RENAME TO lost"), "");
    }
    std::string text;
    const unsigned long got =
        c.nrs ? simdb_->CheckIfNRSZYRCanBeUnInstalled(c.host, c.clientId, text, nullptr)
              : simdb_->CheckIfZYRCanBeUnInstalled(c.host, c.clientId, text, nullptr);
    if (c.platformsLost) {
      ASSERT_EQ(db_.Exec("ALTER TABLE lost RENAME TO APP_Platform"), "");
    }
    EXPECT_EQ(got, c.want) << text;
  }
  bool found = true;
  std::string a = "a", b = "b";
  unsigned long id = 7;
  EXPECT_EQ(simdb_->isThisSPAssociatedWithAnyNASClient(200, found, a, b, id, nullptr), 0u);
  EXPECT_TRUE(found);
  EXPECT_EQ(a + b + std::to_string(id), "ab7");
  EXPECT_EQ(Changes(), "");
}

// ---- Reply handlers whose reply cannot be sent

TEST_F(RefusalChecksTest, RepliesThatCannotBeSentReleaseWhatTheyHeld) {
  // An unconnected session: every send fails. The list of a found
  // association and the text of a failure are released all the same (the
  // sanitized build's leak check fails this test otherwise). More
  // associations than the reply can carry are refused.
  const char kBulk[] =
      "INSERT INTO FRRepSet(id, name, srcClientId, destClientId) WITH RECURSIVE n(i) AS "
      "(SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 66536) "
      "SELECT i, 'bulk' || i, 30, 31 FROM n";
  const struct Case {
    const char* host;
    bool nullName, bulk;
    unsigned long code;  // the reply's
  } cases[] = {{"dst.test", false, false, 0},
               {"far.test", false, false, 0},
               {"", true, false, 0x4000006},
               {"dst.test", false, true, 0x40001b7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.bulk ? " bulk" : ""));
    if (c.bulk) {
      ASSERT_EQ(db_.Exec(kBulk), "");
    }
    std::unique_ptr<KZSim> session(new KZSim());
    std::string host = c.host;
    SIM_CheckForFileRepSetsReq_t request;
    request.AppType = 84;
    if (!c.nullName) {
      request.ClientNetHostName = &host[0];
      request.ClientNameLen = static_cast<unsigned int>(host.size() + 1);
    }
    EXPECT_FALSE(session->replyCheckForFileRepSets(&request));
    EXPECT_EQ(session->getOperationStatus(), 2u);
    // The reply stays in the send area.
    const auto* reply =
        reinterpret_cast<const SIM_CheckForFileRepSetsRsp_t*>(session->setupSendData(0));
    EXPECT_EQ(reply->List, nullptr);
    EXPECT_EQ(reply->Count, 0u);
    EXPECT_EQ(reply->ErrorCode, c.code);
    SIM_CheckMKSCAssocsReq_t mk;
    mk.AppType = 24;
    EXPECT_FALSE(session->replyCheckForMKAssocs(&mk));
    if (c.bulk) {
      ASSERT_EQ(db_.Exec("DELETE FROM FRRepSet WHERE id >= 1000"), "");
    }
  }
  EXPECT_EQ(Changes(), "");
}

// ---- The exchanges, through a real kzsimd

class RefusalExchangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kFixture), "");
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
    before_ = Dump();
  }

  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }
  std::string Changes() const { return kztest::DiffDumps(before_, Dump()).ToString(); }

  kztest::TestDb db_{"inst", kSettings};
  kztest::KzsimdProcess server_;
  // The session areas are large: keep them off the stack.
  std::unique_ptr<KZSim> sim_{new KZSim()};
  std::vector<std::string> before_;
};

TEST_F(RefusalExchangesTest, MKAssocsAnswerTheCountOrAFailure) {
  const struct Case {
    const char* host;
    unsigned long appType;
    unsigned long want;
    int count;
    const char* text;
  } cases[] = {
      {"mk.test", 24, 0, 1, ""},
      {"MK.TEST", 24, 0, 1, ""},
      {"nomk.test", 24, 0, 0, ""},  // no agent 72: 0 despite the property
      {"mk.test", 25, 0, 0, ""},
      {"", 24, 0x4000005, 0, "clientNetHostName being passed is NULL and so will abort here."},
      {"nobody.test", 24, 0x40000c4, 0, "Could not find a client with netHostName nobody.test"},
      {kHostile, 24, 0x40000c4, 0, "Could not find a client with netHostName x' OR '1'='1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::string text;
    int count = -1;
    EXPECT_EQ(sim_->initiateCheckForMKAssocs(c.appType, kTarget, c.host, "", text, count), c.want);
    EXPECT_EQ(text, c.text);
    if (c.want == 0) {
      EXPECT_EQ(count, c.count);
    } else {
      EXPECT_EQ(sim_->getOperationStatus(), 2u);
      EXPECT_EQ(sim_->getLastError(), c.want);
    }
  }
  EXPECT_EQ(Changes(), "");
}

TEST_F(RefusalExchangesTest, CanUninstallRefusesWhileNASPoliciesWriteThroughTheMediaAgent) {
  const struct Case {
    const char* host;
    unsigned long appType;
    unsigned long want;
    bool refused;
    const char* text;  // "" none; else a part of it
  } cases[] = {
      // Only the first row is named.
      {"ma.test", 1, 0, true,
       "SimCheckIFSPAssociatedToNAS.fetchCursor returned the following SP association "
       "information : nasClientId [11] net_hostname [nas.test] archGroupId [200] archGroupName "
       "[sp-nas] archGroupCopyId [300] archGroupCopyName [primary]"},
      {"plain.test", 1, 0, false, ""},  // no MediaAgent: the statement does not run
      // The NRS route runs for a client that is no MediaAgent too.
      {"plain.test", 1004, 0, true,
       "SimCanUninstallNRS.fetchCursor returned the following SP association information : "
       "nasClientId [14] net_hostname [nas3.test] archGroupId [202] archGroupName [sp-nas3] "
       "archGroupCopyId [302] archGroupCopyName [primary3]"},
      {"ma.test", 1004, 0, true, "nasClientId [11]"},
      {"none.test", 1004, 0, false, ""},
      // An unknown host is client 0: it passes.
      {"nobody.test", 1, 0, false, ""},
      {"nobody.test", 1004, 0, false, ""},
      {kHostile, 1004, 0, false, ""},
      {"", 1, 0x4000006, false,
       "[replyCheckIfZYRCanBeUnInstalled] The request structure has Missing arguments. Call "
       "will be aborted!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " type " + std::to_string(c.appType));
    std::string text;
    bool refused = !c.refused;
    EXPECT_EQ(sim_->initiateCheckIfZYRCanBeUnInstalled(kTarget, c.host, c.appType, text, refused),
              c.want);
    EXPECT_EQ(refused, c.refused);
    if (*c.text == '\0') {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
      EXPECT_EQ(text.find("nas2"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(Changes(), "");
}

TEST_F(RefusalExchangesTest, CanUninstallRequestOfItsOwnLayoutCarriesTheTypeAtOffset48) {
  // The request as a peer lays it out: 56 bytes, the type at 48.
  unsigned char raw[56] = {};
  std::string host = "plain.test";
  const unsigned int len = static_cast<unsigned int>(host.size() + 1);
  char* name = &host[0];
  const unsigned long type = 1004;
  std::memcpy(raw, &len, sizeof(len));
  std::memcpy(raw + 8, &name, sizeof(name));
  std::memcpy(raw + 48, &type, sizeof(type));
  std::memcpy(sim_->setupSendData(sizeof(raw)), raw, sizeof(raw));
  sim_->setupRecvData();
  ASSERT_TRUE(sim_->handleNetworkOperationsNetware(
      SIM_REQ_CheckIfZYRCanBeUnInstalled, SIM_RSP_CheckIfZYRCanBeUnInstalled, kTarget, true, true));
  const auto* reply =
      reinterpret_cast<const SIM_CheckIfNASCanBeUnInstalledRsp_t*>(sim_->getRecvArea());
  EXPECT_EQ(reply->Status, 2u);
  EXPECT_EQ(reply->ErrorCode, 0x40001a4u);
}

TEST_F(RefusalExchangesTest, NASClientConfiguredIsNeverConfiguredForAKnownClient) {
  KZPI_Vurozirr vurozir;
  const struct Case {
    const char* client;
    bool ok;
    unsigned int configured;
  } cases[] = {
      {"ma", true, 0},
      {"MA", true, 0},
      {"nobody", false, 1},
      {kHostile, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    SIM_ArchiveGroupPresentReq_t request;
    std::strncpy(request.ClientName, c.client, sizeof(request.ClientName) - 1);
    SIM_ArchiveGroupPresentRsp_t reply;
    reply.ArchiveGroupConfigured = 7;
    EXPECT_EQ(sim_->initiateNASClientConfigured(&request, &reply, &vurozir), c.ok);
    if (c.ok) {
      EXPECT_EQ(reply.ArchiveGroupConfigured, c.configured);
      EXPECT_EQ(reply.Status, 0);
    } else {
      // The lookup's own code: no such client.
      EXPECT_EQ(sim_->getLastError(), 100u);
      EXPECT_EQ(sim_->getOperationStatus(), 2u);
      EXPECT_EQ(reply.ArchiveGroupConfigured, 7u);
    }
  }
  EXPECT_FALSE(sim_->initiateNASClientConfigured(nullptr, nullptr, &vurozir));
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(sim_->getOperationStatus(), 3u);
  EXPECT_EQ(Changes(), "");
}

TEST_F(RefusalExchangesTest, FileRepSetsListTheAssociationsOfAClient) {
  const struct Case {
    const char* host;
    unsigned long want;
    std::vector<std::string> associations;
  } cases[] = {
      {"dst.test", 0, {"src,sc-docs"}},          // only the destination of a set
      {"rp.test", 0, {","}},                     // recovery points only
      {"pair.test", 0, {"pair,/data"}},          // the source of an active pair
      {"far.test", 0, {"pair,", "pair,/data"}},  // destination of a set and of its pair
      {"none.test", 0, {}},
      {"nobody.test", 0, {}},  // an unknown host is client 0
      {kHostile, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    bool found = !c.associations.empty();
    found = !found;
    std::vector<std::string> associations;
    std::string text;
    EXPECT_EQ(sim_->initiateCheckForFileRepSets(c.host, 84, kTarget, found, associations, text),
              c.want);
    EXPECT_EQ(associations, c.associations);
    EXPECT_EQ(found, !c.associations.empty());
    // The description of what was found is not sent on success.
    EXPECT_EQ(text, "");
  }
  // The initiator refuses to send without a name; a peer that sends a null
  // name is answered 0x4000006.
  std::vector<std::string> associations;
  std::string text;
  bool found = false;
  EXPECT_EQ(sim_->initiateCheckForFileRepSets("", 84, kTarget, found, associations, text),
            0x4000006u);
  SIM_CheckForFileRepSetsReq_t request;
  request.AppType = 84;
  std::memcpy(sim_->setupSendData(sizeof(request)), &request, sizeof(request));
  sim_->setupRecvData();
  ASSERT_TRUE(sim_->handleNetworkOperationsNetware(
      SIM_REQ_CheckForFileRepSets, SIM_RSP_CheckForFileRepSets, kTarget, true, true));
  const auto* reply = reinterpret_cast<const SIM_CheckForFileRepSetsRsp_t*>(sim_->getRecvArea());
  EXPECT_EQ(reply->Status, 2u);
  EXPECT_EQ(reply->ErrorCode, 0x4000006u);
  EXPECT_EQ(Changes(), "");
}

TEST_F(RefusalExchangesTest, FileRepSetsFailureIsAFailureReplyWithItsText) {
  ASSERT_EQ(db_.Exec("DROP TABLE FRRepPair"), "");
  std::vector<std::string> associations;
  std::string text;
  bool found = false;
  EXPECT_EQ(sim_->initiateCheckForFileRepSets("pair.test", 84, kTarget, found, associations, text),
            0x40001b7u);
  EXPECT_EQ(text, "GetFRactivePairsForZyr.openCursor Failed");
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  EXPECT_TRUE(associations.empty());
}

TEST_F(RefusalExchangesTest, InitiatorsReportAFailedExchange) {
  // The request cannot be sent: the MK and file-replication initiators
  // answer 0x40000bb, the NAS one the session's code with its own text.
  const struct Case {
    const char* what;
    std::function<unsigned long(KZSim&, std::string&)> ask;
    unsigned long want;
    const char* text;
  } cases[] = {
      {"mk-assocs",
       [](KZSim& s, std::string& text) {
         int count = 0;
         return s.initiateCheckForMKAssocs(24, kTarget, "mk.test", "", text, count);
       },
       0x40000bb, ""},
      {"can-uninstall",
       [](KZSim& s, std::string& text) {
         bool refused = true;
         const unsigned long code =
             s.initiateCheckIfZYRCanBeUnInstalled(kTarget, "ma.test", 1, text, refused);
         EXPECT_FALSE(refused);
         return code;
       },
       0x40001fa,
       "handleNetworkOperationsNetware() failed for message "
       "SIM_CHECK_IF_NAS_CAN_BE_UNINSTALLED_REQ."},
      {"file-rep-sets",
       [](KZSim& s, std::string& text) {
         bool found = false;
         std::vector<std::string> list;
         return s.initiateCheckForFileRepSets("dst.test", 84, kTarget, found, list, text);
       },
       0x40000bb, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kzplatform::FaultArm("net.send", 0, 0x9000025);
    std::string text;
    EXPECT_EQ(c.ask(*sim_, text), c.want);
    kzplatform::FaultClear();
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
