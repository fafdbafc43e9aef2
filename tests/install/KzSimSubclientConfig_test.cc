// Storage-policy associations and default content of a registered agent's
// subclients, and the count of a client's configured subclients, on a real
// database: each case pins which rows the operation wrote.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/instance.h"
#include "platform/records/subclient.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kTessary = 2;
constexpr unsigned long kClient = 10;
constexpr int kDeleted = AppTreeRecord::kDeleted;
constexpr int kDummy = Subclient::kDummy;
constexpr int kHidden = Subclient::kHidden;
constexpr int kNotReal = Subclient::kNotReal;

class SubclientConfigTest : public ::testing::Test {
 protected:
  SubclientConfigTest() {
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, status) VALUES "
                       "(10, 'alpha', 'alpha.host', 0)"),
              "");
    // Every write of an archive group, also of the value it had, and the
    // groups the database refuses (Refuse()).
    EXPECT_EQ(db_.Exec("CREATE TABLE GroupWrites(subclient TEXT, col TEXT, value INTEGER);"
                       "CREATE TABLE RefusedGroups(value INTEGER);"
                       "CREATE TRIGGER GroupData AFTER UPDATE OF dataArchGrpID ON APP_Application "
                       "BEGIN INSERT INTO GroupWrites VALUES(NEW.subclientName, 'data', "
                       "NEW.dataArchGrpID); END;"
                       "CREATE TRIGGER GroupIndex AFTER UPDATE OF logArchGrpID ON APP_Application "
                       "BEGIN INSERT INTO GroupWrites VALUES(NEW.subclientName, 'index', "
                       "NEW.logArchGrpID); END;"
                       "CREATE TRIGGER GroupRefused BEFORE UPDATE ON APP_Application "
                       "WHEN NEW.dataArchGrpID IN (SELECT value FROM RefusedGroups) "
                       "OR NEW.logArchGrpID IN (SELECT value FROM RefusedGroups) "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              "");
  }

  // Creates subclient `name` of agent `appType` on the client, in its own
  // instance `instance` (backup set "bs"), or in the shared default
  // instance's indexing backup set when `instance` is empty; then sets its
  // status bits and archive groups. Returns its application id.
  unsigned long Add(unsigned long appType, const std::string& instance, const std::string& name,
                    int status = 0, unsigned long data = 0, unsigned long index = 0) {
    std::unique_ptr<ApplicationId> app(
        instance.empty() ? new ApplicationId(kTessary, kClient, appType, KZ_DEFAULT_INSTANCE_ID,
                                             IndexingBackupSetName, name)
                         : new ApplicationId(kTessary, kClient, appType, instance, "bs", name));
    EXPECT_EQ(app->createApplicationId(), 0) << app->getErrorString();
    unsigned long id = 0;
    EXPECT_EQ(app->getAppId(id), 0);
    EXPECT_EQ(db_.Exec("UPDATE APP_Application SET subclientStatus = subclientStatus | " +
                       std::to_string(status) + ", dataArchGrpID = " + std::to_string(data) +
                       ", logArchGrpID = " + std::to_string(index) +
                       " WHERE id = " + std::to_string(id) + "; DELETE FROM GroupWrites"),
              "");
    return id;
  }

  // "name data index" of every subclient of agent `appType`, by id.
  std::vector<std::string> Groups(unsigned long appType) {
    std::vector<std::string> out;
    const int64_t n = db_.QueryInt("SELECT COUNT(*) FROM APP_Application WHERE appTypeId = " +
                                   std::to_string(appType));
    for (int64_t i = 0; i < n; ++i) {
      out.push_back(db_.QueryText(
          "SELECT subclientName || ' ' || dataArchGrpID || ' ' || logArchGrpID FROM "
          "APP_Application WHERE appTypeId = " +
          std::to_string(appType) + " ORDER BY id LIMIT 1 OFFSET " + std::to_string(i)));
    }
    return out;
  }

  // "subclient col value" of every archive-group write since the last Add.
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    const int64_t n = db_.QueryInt("SELECT COUNT(*) FROM GroupWrites");
    for (int64_t i = 0; i < n; ++i) {
      out.push_back(
          db_.QueryText("SELECT subclient || ' ' || col || ' ' || value FROM "
                        "GroupWrites ORDER BY rowid LIMIT 1 OFFSET " +
                        std::to_string(i)));
    }
    return out;
  }

  // From now on the database refuses to write archive group `group`.
  void Refuse(unsigned long group) {
    EXPECT_EQ(db_.Exec("INSERT INTO RefusedGroups VALUES(" + std::to_string(group) + ")"), "");
  }

  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_.path()); }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
  kzplatform::EventRecorder rec_;
};

using Lines = std::vector<std::string>;

// Mode 1 gives the policy to every subclient that is not deleted, dummy,
// hidden or marked not real, as it is given (1 too); a subclient the
// database refuses stops the walk with 0x400012c; a caller's rollback
// leaves nothing.
TEST_F(SubclientConfigTest, ModeOneAssociatesUsableSubclients) {
  Add(33, "i1", "default", 0, 3, 3);
  Add(33, "i1", "gone", kDeleted, 3, 3);
  Add(33, "i1", "dummy", kDummy);
  Add(33, "i1", "hidden", kHidden);
  Add(33, "i1", "notreal", kNotReal);
  Add(33, "i1", "last");
  Refuse(666);
  const struct {
    const char* what;
    unsigned long policy;
    bool rollback;
    bool ok;
    Lines groups;
  } cases[] = {
      {"policy 5",
       5,
       false,
       true,
       {"default 5 5", "gone 3 3", "dummy 0 0", "hidden 0 0", "notreal 0 0", "last 5 5"}},
      {"policy 1 is written as given",
       1,
       false,
       true,
       {"default 1 1", "gone 3 3", "dummy 0 0", "hidden 0 0", "notreal 0 0", "last 1 1"}},
      {"rolled back by the caller",
       9,
       true,
       true,
       {"default 1 1", "gone 3 3", "dummy 0 0", "hidden 0 0", "notreal 0 0", "last 1 1"}},
      {"refused group",
       666,
       false,
       false,
       {"default 1 1", "gone 3 3", "dummy 0 0", "hidden 0 0", "notreal 0 0", "last 1 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KZSimDb db;
    db.spAssociationMode = 1;
    bool own = false;
    DBtran* tran = nullptr;
    if (c.rollback) db.startTransaction(own, tran);
    EXPECT_EQ(db.configureSubclient(kTessary, kClient, 33, 0, c.policy, 0, tran), c.ok);
    if (c.rollback) {
      EXPECT_EQ(db.completeTransaction(false, own, tran), 1);
    }
    EXPECT_EQ(Groups(33), c.groups);
    EXPECT_EQ(db.getLastError(), c.ok ? 0ul : 0x400012cul);
  }
  EXPECT_EQ(rec_.debugLines("KZSimDb::reAssociateAllSubClients").size(), 2u);
}

// Mode 2 writes each usable subclient's own groups back, only those above
// 1, and stops at a group the database refuses.
TEST_F(SubclientConfigTest, ModeTwoReappliesOwnGroupsAboveOne) {
  Add(33, "i1", "a", 0, 7, 0);
  Add(33, "i1", "b", 0, 1, 9);
  Add(33, "i1", "gone", kDeleted, 7, 7);
  Add(33, "i1", "hidden", kHidden, 4, 4);
  KZSimDb db;
  db.spAssociationMode = 2;
  const auto before = Dump();
  EXPECT_TRUE(db.configureSubclient(kTessary, kClient, 33, 0, 5, 0, nullptr));
  EXPECT_EQ(Writes(), (Lines{"a data 7", "b index 9", "hidden data 4", "hidden index 4"}));
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString().find("APP_Application|"),
            std::string::npos);

  Add(33, "i1", "refused", 0, 666, 0);
  Refuse(666);
  KZSimDb refused;
  refused.spAssociationMode = 2;
  EXPECT_FALSE(refused.configureSubclient(kTessary, kClient, 33, 0, 5, 0, nullptr));
  EXPECT_EQ(refused.getLastError(), 0x400012cul);
}

// A read that fails inside the walk fails the configuration without a code
// of its own: the registration's code tells the failure.
TEST_F(SubclientConfigTest, FailedReadsSetNoCodeOfTheirOwn) {
  Add(33, "i1", "a", 0, 7, 0);
  const struct {
    int nth;  // the failing statement
    const char* line;
  } cases[] = {{1, "clientApps.getApplications failed with error code ["},
               {2, "applId.getSubclient failed with error code ["}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nth);
    rec_.Clear();
    KZSimDb db;
    db.spAssociationMode = 1;
    kzplatform::FaultArm("db.exec", c.nth, 10);
    EXPECT_FALSE(db.configureSubclient(kTessary, kClient, 33, 0, 5, 0, nullptr));
    kzplatform::FaultClear();
    EXPECT_EQ(db.getLastError(), 0ul);
    const auto lines = rec_.debugLines("KZSimDb::configureSubclient");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.rfind(c.line, 0), 0u) << lines[0].text;
  }
}

// "Do Not Backup" keeps its policy, in any letter case, for the agents that
// keep such a subclient; the next subclient is still associated.
TEST_F(SubclientConfigTest, DoNotBackupKeepsItsPolicy) {
  const struct {
    unsigned long appType;
    const char* name;
    const char* after;
  } cases[] = {
      {14, "Do Not Backup", "Do Not Backup 3 3"},
      {54, "DO NOT BACKUP", "DO NOT BACKUP 3 3"},
      {60, "do not backup", "do not backup 3 3"},
      {33, "Do Not Backup", "Do Not Backup 5 5"},  // a file system keeps no such subclient
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appType);
    Add(c.appType, "i1", "default");
    Add(c.appType, "i1", c.name, 0, 3, 3);
    Add(c.appType, "i1", "next");
    KZSimDb db;
    db.spAssociationMode = 1;
    EXPECT_TRUE(db.configureSubclient(kTessary, kClient, c.appType, 0, 5, 0, nullptr));
    EXPECT_EQ(Groups(c.appType), (Lines{"default 5 5", c.after, "next 5 5"}));
  }
}

// A content-indexing agent gets the policy as its index id only when it
// names a policy, and never an association.
TEST_F(SubclientConfigTest, ContentIndexingGetsIndexIdAboveOne) {
  const unsigned long sc = Add(93, "i1", "default");
  Add(93, "i1", "gone", kDeleted);
  const std::string line =
      "This is a content indexing client archGrpID =  FAST Content Indexing Id = [";
  const struct {
    unsigned long policy;
    int indexId;  // -1: none recorded
  } cases[] = {{1, -1}, {0, -1}, {5, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy);
    rec_.Clear();
    KZSimDb db;
    db.spAssociationMode = 1;
    EXPECT_TRUE(db.configureSubclient(kTessary, kClient, 93, 0, c.policy, 0, nullptr));
    EXPECT_EQ(db_.QueryInt("SELECT attrVal FROM APP_SubClientProp WHERE componentNameId = " +
                           std::to_string(sc) +
                           " AND attrName = 'FAST Content Index Id' AND modified = 0"),
              c.indexId);
    EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_SubClientProp WHERE attrName = 'FAST "
                           "Content Index Id' AND componentNameId <> " +
                           std::to_string(sc)),
              0);
    EXPECT_EQ(Groups(93), (Lines{"default 0 0", "gone 0 0"}));
    const auto lines = rec_.debugLines("KZSimDb::configureSubclient");
    ASSERT_EQ(lines.size(), 1u);  // once: the deleted subclient is passed over
    EXPECT_EQ(lines[0].text, line + std::to_string(c.policy) + "].");
  }
}

// Without an association mode and without an app id nothing changes, for
// every kind of agent other than the two with instance defaults.
TEST_F(SubclientConfigTest, NoModeAndNoAppIdChangesNothing) {
  for (unsigned long appType : {33ul, 9ul, 14ul, 35ul}) {
    Add(appType, "i1", "default", 0, 1, 0);
    Add(appType, "i1", "second");
  }
  for (unsigned int mode : {0u, 3u}) {
    for (unsigned long appType : {33ul, 9ul, 14ul, 35ul, 2ul}) {
      SCOPED_TRACE(std::to_string(mode) + "/" + std::to_string(appType));
      const auto before = Dump();
      KZSimDb db;
      db.spAssociationMode = mode;
      EXPECT_TRUE(db.configureSubclient(kTessary, kClient, appType, 0, 5, 0, nullptr));
      EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
    }
  }
}

// The default storage policies of the agent's own instances: only unset
// ones (at most 1) take a given policy above 1, unless mode 1, which writes
// the given one everywhere. The shared default instance is never touched.
TEST_F(SubclientConfigTest, InstanceDefaultPolicies) {
  const unsigned long sc1 = Add(37, "inst1", "default");
  const unsigned long sc7 = Add(37, "inst7", "default");
  Add(37, "", IndexingSubclientName, kHidden);
  auto instanceOf = [&](unsigned long sc) {
    return static_cast<unsigned long>(
        db_.QueryInt("SELECT instance FROM APP_Application WHERE id = " + std::to_string(sc)));
  };
  const unsigned long inst1 = instanceOf(sc1);
  const unsigned long inst7 = instanceOf(sc7);
  // "index data command-line" of an instance.
  auto defaults = [&](unsigned long id) {
    DB2Instance instance(id);
    unsigned long index = 0, data = 0, cmd = 0;
    EXPECT_EQ(instance.getDefaultIndexSPLast(index), 0);
    EXPECT_EQ(instance.getDefaultDataSPLast(data), 0);
    EXPECT_EQ(instance.getDefaultCommandLineSPLast(cmd), 0);
    return std::to_string(index) + " " + std::to_string(data) + " " + std::to_string(cmd);
  };
  const struct {
    unsigned int mode;
    unsigned long policy;
    const char* inst1;
    const char* inst7;
  } cases[] = {
      {0, 5, "5 5 5", "5 7 5"},
      {0, 1, "0 1 0", "0 7 0"},
      {2, 5, "5 5 5", "5 7 5"},
      {1, 5, "5 5 5", "5 5 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.policy));
    ASSERT_EQ(db_.Exec("DELETE FROM APP_InstanceProp"), "");
    ASSERT_EQ(DB2Instance(inst1).setDefaultDataSP(1), 0);
    ASSERT_EQ(DB2Instance(inst7).setDefaultDataSP(7), 0);
    const int64_t shared = db_.QueryInt(
        "SELECT COUNT(*) FROM APP_InstanceProp WHERE "
        "componentNameId = 1");
    KZSimDb db;
    db.spAssociationMode = c.mode;
    EXPECT_TRUE(db.configureSubclient(kTessary, kClient, 37, 0, c.policy, 0, nullptr));
    EXPECT_EQ(defaults(inst1), c.inst1);
    EXPECT_EQ(defaults(inst7), c.inst7);
    EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_InstanceProp WHERE componentNameId = 1"),
              shared);
  }

  // A default the database refuses to write fails the configuration.
  ASSERT_EQ(db_.Exec("CREATE TRIGGER RefusedDefault BEFORE INSERT ON APP_InstanceProp "
                     "WHEN NEW.attrVal = '666' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            "");
  rec_.Clear();
  KZSimDb db;
  db.spAssociationMode = 1;
  EXPECT_FALSE(db.configureSubclient(kTessary, kClient, 37, 0, 666, 0, nullptr));
  EXPECT_EQ(db.getLastError(), 0x40001bful);
  const auto lines = rec_.debugLines("KZSimDb::associateInstanceLevelSPs");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text.rfind("clientApps.setDefaultIndexSP failed for instance id [" +
                                    std::to_string(inst1) + "] with error code [",
                                0),
            0u)
      << lines[1].text;
  EXPECT_EQ(lines[2].text,
            "Failed to configure the subclients for clientId [10] and appType [37]. Parameters "
            "passed [clientId = 10, appType = 37, archGrpID = 666]");

  // Outside mode 1 a default is written back: refused when it changes, no
  // write at all (so nothing to refuse) when it stays as it is.
  ASSERT_EQ(db_.Exec("DELETE FROM APP_InstanceProp"), "");
  ASSERT_EQ(db_.Exec("CREATE TRIGGER RefusedAny BEFORE INSERT ON APP_InstanceProp "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            "");
  for (unsigned long policy : {1ul, 5ul}) {
    SCOPED_TRACE(policy);
    KZSimDb writeBack;
    writeBack.spAssociationMode = 2;
    EXPECT_EQ(writeBack.configureSubclient(kTessary, kClient, 37, 0, policy, 0, nullptr),
              policy == 1);
    EXPECT_EQ(writeBack.getLastError(), policy == 1 ? 0ul : 0x40001bful);
  }
}

// The default content by class of agent, added to the subclient of the app
// id; configureSubclient adds it when handed an app id.
TEST_F(SubclientConfigTest, DefaultContentByClass) {
  const struct {
    unsigned long appType;
    Lines content;
  } cases[] = {
      {1, {"\\"}},
      {33, {"\\"}},
      {13, {"/"}},
      {131, {"/"}},
      {9, {"MDB:PRIV", "MDB:PUB", "DSA:DIR"}},
      {35, {"\\MB"}},
      {82, {"\\MB"}},
      {2, {}},
      {132, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appType);
    const unsigned long sc = Add(c.appType, "i1", "default");
    KZSimDb db;
    EXPECT_TRUE(db.configureSubclient(kTessary, kClient, c.appType, 0, 5, sc, nullptr));
    std::list<std::string> content;
    Subclient subclient(sc);
    ASSERT_EQ(subclient.getContent(content), 0);
    EXPECT_EQ(Lines(content.begin(), content.end()), c.content);
  }

  // An Exchange store the database refuses is passed over: only the root
  // and mailbox content fail.
  ASSERT_EQ(db_.Exec("CREATE TRIGGER RefusedStore BEFORE INSERT ON APP_SubClientProp "
                     "WHEN NEW.attrVal LIKE 'MDB:%' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            "");
  const unsigned long exchange = Add(9, "i2", "default");
  KZSimDb stores;
  EXPECT_TRUE(stores.configureSubclient(kTessary, kClient, 9, 0, 5, exchange, nullptr));
  EXPECT_EQ(stores.getLastError(), 0ul);
  std::list<std::string> content;
  ASSERT_EQ(Subclient(exchange).getContent(content), 0);
  EXPECT_EQ(Lines(content.begin(), content.end()), Lines{"DSA:DIR"});

  KZSimDb db;
  EXPECT_EQ(db.configureSubclients(33, kTessary, 9999, nullptr), 0);
  EXPECT_EQ(db.getLastError(), 0x40000d2ul);
  KZSimDb caller;
  EXPECT_FALSE(caller.configureSubclient(kTessary, kClient, 33, 0, 5, 9999, nullptr));
  EXPECT_EQ(caller.getLastError(), 0x40001bful);
}

// The default content and the instance defaults are written in the
// caller's transaction: its rollback leaves no row behind.
TEST_F(SubclientConfigTest, CallersRollbackLeavesNothing) {
  const struct {
    unsigned long appType;
    unsigned int mode;
  } cases[] = {{33, 0}, {9, 0}, {35, 0}, {37, 0}, {37, 1}, {62, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.appType) + "/" + std::to_string(c.mode));
    const unsigned long sc = Add(c.appType, "i" + std::to_string(c.mode), "default");
    const auto before = Dump();
    KZSimDb db;
    db.spAssociationMode = c.mode;
    bool own = false;
    DBtran* tran = nullptr;
    db.startTransaction(own, tran);
    ASSERT_TRUE(own);
    EXPECT_TRUE(db.configureSubclient(kTessary, kClient, c.appType, 0, 5, sc, tran));
    EXPECT_EQ(db.completeTransaction(false, own, tran), 1);
    EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
  }
}

// Valid and invalid associations of a client's agent: two per subclient
// that counts, none for the others.
TEST_F(SubclientConfigTest, CheckForConfiguredSCCounts) {
  Add(33, "i1", "a", 0, 5, 0);
  Add(33, "i1", "b", 0, 5, 5);
  Add(33, "i1", "gone", kDeleted, 5, 5);
  Add(33, "i1", "dummy", kDummy, 5, 5);
  Add(33, "i1", "hidden", kHidden, 5, 5);
  Add(33, "i2", "c", 0, 0, 1);
  Add(33, "", IndexingSubclientName, kHidden, 5, 5);

  const struct {
    const char* what;
    const char* host;
    int appType;
    const char* instance;
    bool ok;
    int valid, invalid;
    bool agentFound;
    unsigned long error;
  } cases[] = {
      {"whole agent", "alpha.host", 33, nullptr, true, 5, 3, true, 0},
      {"host name in another case, empty instance name: every instance", "ALPHA.HOST", 33, "",
       true, 5, 3, true, 0},
      {"one instance", "alpha.host", 33, "I1", true, 3, 1, true, 0},
      {"the other instance", "alpha.host", 33, "i2", true, 0, 2, true, 0},
      {"no such instance", "alpha.host", 33, "i9", true, 0, 0, false, 0},
      {"agent not on the client", "alpha.host", 14, nullptr, true, 0, 0, false, 0},
      {"unknown host", "nobody.host", 33, nullptr, true, 0, 0, false, 0x40000c4},
      {"no host", nullptr, 33, nullptr, false, -1, -1, false, 0x4000006},
      {"no type", "alpha.host", 0, nullptr, false, -1, -1, false, 0x4000006},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KZSimDb db;
    int valid = -1, invalid = -1;
    bool found = false;  // left as it is where no agent is looked for
    std::string host = c.host == nullptr ? "" : c.host;
    std::string instance = c.instance == nullptr ? "" : c.instance;
    EXPECT_EQ(
        db.CheckForConfiguredSC(c.host == nullptr ? nullptr : &host[0], c.appType, valid, invalid,
                                found, nullptr, c.instance == nullptr ? nullptr : &instance[0]),
        c.ok);
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(invalid, c.invalid);
    EXPECT_EQ(found, c.agentFound);
    EXPECT_EQ(db.getLastError(), c.error);
  }
  const auto lines = rec_.debugLines("KZSimDb::CheckForConfiguredSC");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().text,
            "Found [5] VALID and [3] INVALID subclient associations for apptype [33] and "
            "clientId [10]");

  // A client that cannot be read is not reported as having nothing.
  kzplatform::FaultArm("db.exec", 0, 10);
  KZSimDb db;
  int valid = 0, invalid = 0;
  bool found = true;
  char host[] = "alpha.host";
  EXPECT_FALSE(db.CheckForConfiguredSC(host, 33, valid, invalid, found, nullptr, nullptr));
  kzplatform::FaultClear();
  EXPECT_EQ(db.getLastError(), 0x40000c4ul);

  // Nor is an instance that cannot be read: the instance lookup is the last
  // statement of a check that finds no such instance.
  char instance[] = "i9";
  kzplatform::FaultArm("db.exec", 0, 0);
  EXPECT_TRUE(db.CheckForConfiguredSC(host, 33, valid, invalid, found, nullptr, instance));
  const int lookup = kzplatform::FaultCalls("db.exec");
  ASSERT_GT(lookup, 0);
  kzplatform::FaultArm("db.exec", lookup, 10);
  KZSimDb unreadable;
  EXPECT_FALSE(unreadable.CheckForConfiguredSC(host, 33, valid, invalid, found, nullptr, instance));
  kzplatform::FaultClear();
  EXPECT_EQ(unreadable.getLastError(), 0x40000c8ul);
}

// A subclient that cannot be had is an error, not an invalid association.
TEST_F(SubclientConfigTest, SubclientThatCannotBeHad) {
  const unsigned long sc = Add(33, "i1", "a", 0, 5, 5);
  // Hidden under the indexing subclient's name in other letters: not it.
  const unsigned long other = Add(33, "i1", "INDEXINGSUBCLIENT", kHidden, 5, 5);
  const struct {
    std::string text;
    unsigned long code;
    bool valid;
  } cases[] = {
      {ApplicationId::appIdText(kClient, 33, 0, 0, sc), 0, true},
      {ApplicationId::appIdText(kClient, 33, 0, 0, other), 0, false},
      {ApplicationId::appIdText(kClient, 33, 0, 0, 9999), 0x400012b, false},
      {"not an app id", 0x400012b, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    KZSimDb db;
    bool valid = !c.valid;
    unsigned long data = 7, index = 7;
    EXPECT_EQ(db.getAGIDsIfValidSC(c.text, valid, data, index, nullptr), c.code);
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(data, c.valid ? 5ul : 0ul);
    EXPECT_EQ(index, c.valid ? 5ul : 0ul);
  }
}

}  // namespace
