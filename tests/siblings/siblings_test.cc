// The sibling libraries as the install manager loads them (dlopen of the
// built libraries), each entry doing its part on a real database.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/db/db_tran.h"
#include "platform/base/fault.h"
#include "platform/lib/zh_library.h"
#include "platform/records/record_sql.h"
#include "siblings/InstallPolicyLib/InstallPolicyLib.h"
#include "siblings/MediaAgentConfigLib/MediaAgentConfigLib.h"
#include "siblings/MediaClientLib/MediaClientLib.h"
#include "siblings/PatchBaselineLib/PatchBaselineLib.h"
#include "siblings/PeerInstallLib/PeerInstallLib.h"
#include "support/test_db.h"

namespace {

// One sibling library, loaded from the build for the test.
class Sibling {
 public:
  // Load's result is kept in err_ instead of being asserted here, because a constructor cannot use
  // gtest's ASSERT macros. The owner checks ok() before it looks up an entry.
  explicit Sibling(const char* base) {
    err_ = lib_.Load(std::string(KZ_LIB_DIR) + "/" + CZhLibrary::GetLibraryNameForName(base), true);
  }
  // Looks the entry up by its exported name and casts the address to Fn. The cast checks nothing,
  // so Fn must be the entry's exact signature; ENTRY takes care of that. The result points into
  // lib_, so the Sibling has to outlive every use of it.
  template <typename Fn>
  Fn Get(const char* entry) {
    void* fn = nullptr;
    lib_.GetAddress(entry, fn);
    return reinterpret_cast<Fn>(fn);
  }
  bool ok() const { return err_.Success(); }

 private:
  CZhLibrary lib_;
  CZhError err_;
};

// Takes the type from the header's declaration and the lookup name from the same token, so the two
// cannot drift apart. decltype does not evaluate its operand, so the test program needs no
// link-time reference to the library.
#define ENTRY(lib, name) lib.Get<decltype(&name)>(#name)

// Gives each test its own database with clients 10 and 11 on release 12, and four loaded
// libraries. Tests add the rows they need through Exec, call entries through ENTRY, and read the
// outcome back with Count or db_.QueryText.
class SiblingsTest : public ::testing::Test {
 protected:
  SiblingsTest()
      : policy_("InstallPolicyLib"),
        patch_("PatchBaselineLib"),
        peer_("PeerInstallLib"),
        media_("MediaAgentConfigLib") {
    // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(policy_.ok() && patch_.ok() && peer_.ok() && media_.ok());
    Exec(
        "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, releaseId) VALUES "
        "(10, 'alpha', 'alpha.example.com', 6, 12), (11, 'beta', 'beta.example.com', 6, 12)");
  }
  // A fatal failure here leaves Exec alone; the calling test or constructor runs on. The SQL text
  // is printed so that the broken statement can be found.
  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }
  // The argument is pasted after FROM, so it may carry a WHERE clause of its own, as in
  // Count("LicUsage WHERE CId = 10").
  int64_t Count(const std::string& from) { return db_.QueryInt("SELECT COUNT(*) FROM " + from); }

  // Declared ahead of the libraries: members are built in this order and destroyed in reverse, so
  // the database exists before the first library loads and goes after the last one.
  kztest::TestDb db_{"inst", ""};
  Sibling policy_, patch_, peer_, media_;
};

// ---- InstallPolicyLib

TEST_F(SiblingsTest, OEMIsTheConfiguredBrandElseTheFirst) {
  auto info = ENTRY(policy_, GetOEMInfo);
  auto id = ENTRY(policy_, GetOEMId);
  std::string name, error;
  long oem = 0;
  // Starts as the opposite of the expected answer, so the EXPECT_FALSE below proves that the entry
  // wrote it.
  bool flag = true;
  ASSERT_EQ(info(name, oem, flag), 0);
  EXPECT_EQ(name, "Default");
  EXPECT_EQ(oem, 1);
  EXPECT_FALSE(flag);

  // The 'OEM Id' parameter is text and names the brand by its id. With it set to '3' the answer
  // moves from brand 1 to brand 3, whose flags value of 1 comes back as a true flag.
  Exec(
      "INSERT INTO simMiniBrand(MiniBrandId, name, flags) VALUES (3, 'Partner', 1);"
      "INSERT INTO globalParams(name, value) VALUES ('OEM Id', '3')");
  ASSERT_EQ(info(name, oem, flag), 0);
  EXPECT_EQ(name, "Partner");
  EXPECT_TRUE(flag);
  int oemId = 0;
  EXPECT_EQ(id(oemId, error, nullptr), 0);
  EXPECT_EQ(oemId, 3);

  // The parameter still says 3 but no brand row is left to match or fall back on, so the entry
  // answers 100 and fills in the error text.
  Exec("DELETE FROM simMiniBrand");
  EXPECT_EQ(id(oemId, error, nullptr), 100);
  EXPECT_FALSE(error.empty());
}

// One call has three effects: the Install row and the client move to the new release and operating
// system, and an Upgrade row is added to the history. "9.0(84)" resolves to release 14, so the
// part in parentheses does not hinder the lookup.
TEST_F(SiblingsTest, UpdateSimClientApplicationMovesTheAgentToTheRelease) {
  auto update = ENTRY(policy_, UpdateSimClientApplication);
  Exec(
      "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, SimOSID) VALUES "
      "(10, 4, 5, 'Install', 12, '64', 6)");
  EXPECT_TRUE(update(10, 21, "9.0(84)", 0, 4, 0, 0, nullptr));
  EXPECT_EQ(db_.QueryText("SELECT ReleaseId || '/' || SimOSID FROM LicUsage WHERE CId = 10 AND "
                          "OpType = 'Install'"),
            "14/21");
  // The Upgrade row takes licence type 5 and build 64 over from the Install row; neither was
  // passed in the call.
  EXPECT_EQ(db_.QueryText("SELECT ReleaseId || '/' || LicType || '/' || Build FROM LicUsage "
                          "WHERE OpType = 'Upgrade'"),
            "14/5/64");
  EXPECT_EQ(db_.QueryText("SELECT releaseId || '/' || simOperatingSystemId FROM APP_Client "
                          "WHERE id = 10"),
            "14/21");

  // A release or a client the database does not know changes nothing.
  EXPECT_FALSE(update(10, 6, "3.1", 0, 4, 0, 0, nullptr));
  EXPECT_FALSE(update(99, 6, "9.0", 0, 4, 0, 0, nullptr));
  // A null release is refused like an unknown one, with false.
  EXPECT_FALSE(update(10, 6, nullptr, 0, 4, 0, 0, nullptr));
  // The one Upgrade row is that of the first call; none of the three refused calls added another.
  EXPECT_EQ(Count("LicUsage WHERE OpType = 'Upgrade'"), 1);
}

TEST_F(SiblingsTest, DummyAgentConfigureAndDeconfigure) {
  auto preconfig = ENTRY(policy_, PreConfigForDummyApptypes50Later);
  auto installed = ENTRY(policy_, IsInstalled);
  std::string error;
  // Set to true first, so that the false answer for an agent not yet configured must come from the
  // entry.
  bool is = true;
  ASSERT_EQ(installed(is, 10, 1016, 0, error, nullptr), 0);
  EXPECT_FALSE(is);
  // Configuring twice must give the same state as once: one name row and one Install row, not two
  // of each.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(preconfig(10, 1016, 7, true, nullptr), 0);
  EXPECT_EQ(Count("APP_ZYRName WHERE clientId = 10 AND appTypeId = 1016"), 1);
  EXPECT_EQ(Count("LicUsage WHERE CId = 10 AND AppType = 1016 AND OpType = 'Install' AND "
                  "LicType = 7"),
            1);
  ASSERT_EQ(installed(is, 10, 1016, 0, error, nullptr), 0);
  EXPECT_TRUE(is);
  // The fourth argument narrows the question to a licence type. The agent was configured with 7,
  // so 0 finds it and 8 does not.
  ASSERT_EQ(installed(is, 10, 1016, 8, error, nullptr), 0);
  EXPECT_FALSE(is);

  // With false the same entry undoes the configuration: the name and Install rows go, and one
  // Uninstall row stays behind as history.
  ASSERT_EQ(preconfig(10, 1016, 7, false, nullptr), 0);
  EXPECT_EQ(Count("APP_ZYRName WHERE clientId = 10"), 0);
  EXPECT_EQ(Count("LicUsage WHERE CId = 10 AND OpType = 'Install'"), 0);
  EXPECT_EQ(Count("LicUsage WHERE CId = 10 AND OpType = 'Uninstall'"), 1);
  EXPECT_EQ(preconfig(99, 1016, 7, true, nullptr), kSimCSClientNotFound);
}

// ---- PatchBaselineLib

TEST_F(SiblingsTest, CleanupUAInfoRemovesOnlyThatClientsRows) {
  auto cleanup = ENTRY(patch_, cleanupUAInfo);
  // Two rows for client 10 show that the cleanup takes all of a client's rows and not just the
  // first; the row of client 11 must survive.
  Exec("INSERT INTO PatchUpdateAgentInfo(clientId) VALUES (10), (10), (11)");
  std::string error;
  ASSERT_EQ(cleanup(10, nullptr, error), 0);
  EXPECT_EQ(Count("PatchUpdateAgentInfo WHERE clientId = 10"), 0);
  EXPECT_EQ(Count("PatchUpdateAgentInfo WHERE clientId = 11"), 1);
  EXPECT_EQ(cleanup(10, nullptr, error), 0);  // nothing left is no failure
}

// ---- PeerInstallLib

TEST_F(SiblingsTest, JobsRunningReadsTheRunningJobs) {
  auto running = ENTRY(peer_, simCSAreJobsRunning);
  // With no job rows the answer is 0, which gives the later kSimCSJobsRunning answers something to
  // differ from.
  EXPECT_EQ(running(10, 0, "inst", false), 0);
  Exec("INSERT INTO JMRunningJob(clientId, appType) VALUES (10, 33)");
  // An application type of 0 asks about any type. With one job of type 33 on client 10, types 0
  // and 33 find it, while type 4 and client 11 find nothing.
  const struct {
    unsigned long client, type;
    int answer;
  } cases[] = {{10, 0, kSimCSJobsRunning}, {10, 33, kSimCSJobsRunning}, {10, 4, 0}, {11, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(running(c.client, c.type, "inst", true), c.answer) << c.client << "/" << c.type;
  }
}

// Task 1 is the one task that has both type 5784 and a 4309 parameter of '10'. Task 2 carries '11'
// and task 3 has type 5785, so each fails one half of the condition and stays.
TEST_F(SiblingsTest, DelScheduleEventsRemovesTheClientsTasksOnly) {
  auto del = ENTRY(peer_, simCSDelScheduleEvents);
  Exec(
      "INSERT INTO SchedAdminTask(id, type) VALUES (1, 5784), (2, 5784), (3, 5785);"
      "INSERT INTO schedAdminParam(adminTaskId, type, data) VALUES "
      "(1, 4309, '10'), (1, 1, 'x'), (2, 4309, '11'), (3, 4309, '10')");
  ASSERT_EQ(del(2, 10, 0, 0, 0, 0, 2, nullptr), 0);
  EXPECT_EQ(db_.QueryText("SELECT group_concat(id) FROM SchedAdminTask"), "2,3");
  // Both parameters of task 1 go with it, including the one of type 1 that played no part in the
  // match. Of four parameter rows two remain.
  EXPECT_EQ(Count("schedAdminParam WHERE adminTaskId = 1"), 0);
  EXPECT_EQ(Count("schedAdminParam"), 2);
}

// Adds a small tree: client 10 has instances 101 and 102 of type 33 and 103 of type 4, with one
// subclient in each, and client 11 has a subclient of type 33. The last two subclients show
// whether an entry strays to another type or client.
class AgentTreeTest : public SiblingsTest {
 protected:
  // The base constructor has run by now, so the database and both clients exist. Subclient 120
  // starts at status 8 and instance 102 at 1, so that a mark which overwrote the status instead of
  // adding a bit would show.
  AgentTreeTest() {
    Exec(
        "INSERT INTO APP_InstanceName(id, clientId, appTypeId, status) VALUES "
        "(101, 10, 33, 0), (102, 10, 33, 1), (103, 10, 4, 0);"
        "INSERT INTO APP_Application(id, clientId, appTypeId, instance, subclientStatus) VALUES "
        "(120, 10, 33, 101, 8), (121, 10, 33, 102, 0), (122, 10, 4, 103, 0), "
        "(123, 11, 33, 0, 0)");
  }
  // Joins one column of a table in id order, so a position in the text stands for a fixed row:
  // 120, 121, 122, 123 for subclients and 101, 102, 103 for instances. The lower bound on id
  // leaves out rows with smaller ids.
  std::string Status(const char* table, const char* column) {
    return db_.QueryText(std::string("SELECT group_concat(") + column + ") FROM (SELECT " + column +
                         " FROM " + table + " WHERE id > 100 ORDER BY id)");
  }
};

TEST_F(AgentTreeTest, MarkDeleteAndReEnableAnAgent) {
  auto mark = ENTRY(peer_, simCSMarkDeleteClientApplication);
  // Deleting sets bit 2 and keeps the rest: 8 becomes 10, 0 becomes 2, and instance 102 goes from
  // 1 to 3. Type 4 and client 11 stay as they were.
  ASSERT_EQ(mark(2, 10, 33, 0, "inst", nullptr, false), 0);
  EXPECT_EQ(Status("APP_Application", "subclientStatus"), "10,2,0,0");
  EXPECT_EQ(Status("APP_InstanceName", "status"), "2,3,0");
  // A 1 as fourth argument takes the mark back by clearing bit 2 alone, so 10 returns to 8 and 3
  // to 1 instead of both falling to 0.
  ASSERT_EQ(mark(2, 10, 33, 1, "inst", nullptr, true), 0);
  EXPECT_EQ(Status("APP_Application", "subclientStatus"), "8,0,0,0");
  EXPECT_EQ(Status("APP_InstanceName", "status"), "0,1,0");
}

TEST_F(AgentTreeTest, MarkDeleteAnInstance) {
  auto mark = ENTRY(peer_, simCSMarkDeleteClientInstance);
  // The mark reaches instance 102 and its subclient 121. Subclient 120 has the same client and
  // type but sits in instance 101, so it keeps its 8.
  ASSERT_EQ(mark(2, 10, 33, 102, 0, "inst", nullptr, false), 0);
  EXPECT_EQ(Status("APP_Application", "subclientStatus"), "8,2,0,0");
  EXPECT_EQ(Status("APP_InstanceName", "status"), "0,3,0");
  ASSERT_EQ(mark(2, 10, 33, 102, 1, "inst", nullptr, false), 0);
  EXPECT_EQ(Status("APP_InstanceName", "status"), "0,1,0");
}

// Handed a transaction, an entry works inside it and leaves its end to the
// caller.
TEST_F(AgentTreeTest, EntriesJoinTheCallersTransaction) {
  auto mark = ENTRY(peer_, simCSMarkDeleteClientApplication);
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    ASSERT_EQ(mark(2, 10, 33, 0, "inst", &tran, false), 0);
    // Still open after a successful call, so the entry has not committed. The rollback below must
    // then undo the entry's marks as well.
    EXPECT_TRUE(tran.isOpen());
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  // 120 and 121 are back at 8 and 0, not at the 10 and 2 that the same call leaves when no
  // transaction is passed.
  EXPECT_EQ(Status("APP_Application", "subclientStatus"), "8,0,0,0");
}

TEST_F(AgentTreeTest, UpgradeDbFromAppTypeConvertsTheClientsRecords) {
  auto upgrade = ENTRY(peer_, simCSUpgradeDbFromAppType);
  Exec("INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (10, 33), (11, 33)");
  // The client is given by name and matched without regard to case: "ALPHA" finds 'alpha'. The new
  // type comes before the old one in the arguments.
  ASSERT_EQ(upgrade(43, 33, "ALPHA", 0, 0, "inst", nullptr), 0);
  EXPECT_EQ(Count("APP_Application WHERE appTypeId = 43"), 2);
  EXPECT_EQ(Count("APP_InstanceName WHERE appTypeId = 43 AND clientId = 10"), 2);
  EXPECT_EQ(Count("APP_ZYRName WHERE appTypeId = 43 AND clientId = 10"), 1);
  // Client 11 has the old type too, and its subclient must keep it: the conversion covers the
  // named client alone.
  EXPECT_EQ(Count("APP_Application WHERE clientId = 11 AND appTypeId = 33"), 1);
  EXPECT_EQ(upgrade(43, 33, "nobody", 0, 0, "inst", nullptr), kSimCSClientNotFound);
  // A null name is answered like an unknown one.
  EXPECT_EQ(upgrade(43, 33, nullptr, 0, 0, "inst", nullptr), kSimCSClientNotFound);
}

// Where the new type is there already, the older type's rows fold into its
// own: the agent row goes, a same-named instance (and a same-named backup set
// in it) takes the older one's subclients; the rest are renamed.
TEST_F(AgentTreeTest, UpgradeDbFromAppTypeMergesIntoTheNewTypesRows) {
  auto upgrade = ENTRY(peer_, simCSUpgradeDbFromAppType);
  // Instance 101 'one' meets 104 'ONE', and backup set 130 'default' meets 132 'Default', so both
  // pairs match once case is ignored. Instance 102 'two' and set 131 'other' have no counterpart
  // and must survive under the new type.
  Exec(
      "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (10, 33), (10, 43);"
      "UPDATE APP_InstanceName SET name = 'one' WHERE id = 101;"
      "UPDATE APP_InstanceName SET name = 'two' WHERE id = 102;"
      "INSERT INTO APP_InstanceName(id, name, clientId, appTypeId) VALUES (104, 'ONE', 10, 43);"
      "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance) VALUES "
      "(130, 'default', 10, 33, 101), (131, 'other', 10, 33, 101), (132, 'Default', 10, 43, 104);"
      "UPDATE APP_Application SET backupSet = 130 WHERE id = 120;"
      "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet) VALUES "
      "(124, 10, 33, 101, 131), (125, 10, 43, 104, 132)");
  ASSERT_EQ(upgrade(43, 33, "ALPHA", 0, 0, "inst", nullptr), 0);
  EXPECT_EQ(db_.QueryText("SELECT group_concat(appTypeId) FROM APP_ZYRName WHERE clientId = 10"),
            "43");
  // 101 has folded into 104 and is gone, 102 keeps its id under type 43, and 103 is of type 4 and
  // is not touched.
  EXPECT_EQ(db_.QueryText("SELECT group_concat(id || ':' || appTypeId) FROM (SELECT * FROM "
                          "APP_InstanceName WHERE clientId = 10 ORDER BY id)"),
            "102:43,103:4,104:43");
  // 130 has folded into 132. 131 stays a set of its own but moves from instance 101 to 104, since
  // its old instance no longer exists.
  EXPECT_EQ(db_.QueryText("SELECT group_concat(id || ':' || instance || ':' || appTypeId) FROM "
                          "(SELECT * FROM APP_BackupSetName WHERE id > 100 ORDER BY id)"),
            "131:104:43,132:104:43");
  // Subclient 120 follows both merges, from 101 to 104 and from 130 to 132. 124 changes its
  // instance but keeps set 131, 121 stays in 102, and 125 was in the right place already.
  EXPECT_EQ(db_.QueryText("SELECT group_concat(id || ':' || instance || ':' || backupSet || ':' || "
                          "appTypeId) FROM (SELECT * FROM APP_Application WHERE clientId = 10 AND "
                          "id IN (120, 121, 124, 125) ORDER BY id)"),
            "120:104:132:43,121:102:0:43,124:104:131:43,125:104:132:43");
}

TEST_F(SiblingsTest, ActivateClientSetsTheActivitySwitch) {
  auto activate = ENTRY(peer_, simCSActivateClient);
  // Three calls leave two rows: the second backup call replaces the action of the first, 1 by 0,
  // while restore has a row of its own. The table thus holds one switch for each client and
  // operation.
  ASSERT_EQ(activate(2, 10, 1, 0, "inst", SIM_JM_ACTIVITY_BACKUP, nullptr), 0);
  ASSERT_EQ(activate(2, 10, 0, 0, "inst", SIM_JM_ACTIVITY_BACKUP, nullptr), 0);
  ASSERT_EQ(activate(2, 10, 1, 0, "inst", SIM_JM_ACTIVITY_RESTORE, nullptr), 0);
  EXPECT_EQ(db_.QueryText("SELECT group_concat(opType || ':' || action) FROM (SELECT * FROM "
                          "JMJobAction WHERE clientId = 10 ORDER BY opType)"),
            "2:0,4:1");
  EXPECT_EQ(activate(2, 99, 1, 0, "inst", SIM_JM_ACTIVITY_ALL, nullptr), kSimCSClientNotFound);
}

// Storage policies, copies and data paths: policy 5 writes through drive
// pool 1 of client 10; policy 6 through pool 2 of client 11 with client 10
// as the data path's host; copy 80 belongs to a policy that is gone.
class StorageTest : public SiblingsTest {
 protected:
  // Policy 7 has no copy, and policy 1 is the placeholder that lists leave out. Pool 3 names
  // client 12, which the base fixture does not create; the tests that ask about it insert it
  // themselves.
  StorageTest() {
    Exec(
        "INSERT INTO ArchGroup(id, name) VALUES (1, 'none'), (5, 'sp5'), (6, 'sp6'), (7, 'sp7');"
        "INSERT INTO ArchGroupCopy(id, archGroupId) VALUES (50, 5), (60, 6), (80, 8);"
        "INSERT INTO MMDrivePool(DrivePoolId, ClientId) VALUES (1, 10), (2, 11), (3, 12);"
        "INSERT INTO MMDataPath(CopyId, DrivePoolId, HostClientId) VALUES "
        "(50, 1, 0), (60, 2, 10), (80, 3, 0)");
  }
};

TEST_F(StorageTest, ArchiveGroupListAppendsOwnedRecords) {
  auto list = ENTRY(peer_, simCSGetArchiveGroupList);
  // Policy 7 is used for data by client 10, and for both data and logs by client 11, yet it must
  // be listed once for type 33. Type 4 reaches policy 6 through its log column alone.
  Exec(
      "INSERT INTO APP_Application(clientId, appTypeId, dataArchGrpID, logArchGrpID) VALUES "
      "(10, 33, 7, 0), (10, 4, 0, 6), (11, 33, 7, 7)");
  auto names = [](const std::vector<SIM_ArchiveGroupName*>& groups) {
    std::string text;
    for (const SIM_ArchiveGroupName* g : groups) text += std::to_string(g->id) + g->name + " ";
    return text;
  };
  // The entry allocates the records and the caller has to free them; these pointers do so when the
  // test ends.
  std::vector<std::unique_ptr<SIM_ArchiveGroupName>> owned;
  // Takes over the records from the given index on. What lies before it belongs to the caller and
  // must not be deleted.
  auto own = [&owned](std::vector<SIM_ArchiveGroupName*>& groups, size_t from) {
    for (size_t i = from; i < groups.size(); ++i) owned.emplace_back(groups[i]);
  };
  const struct {
    unsigned long appType;
    const char* want;
  } cases[] = {
      {0, "5sp5 6sp6 7sp7 "},  // every policy; 1 is none
      {33, "7sp7 "},
      {4, "6sp6 "},
      {42, ""},
  };
  for (const auto& c : cases) {
    // A record on the stack stands first in the list, to show that the entry appends. It is
    // skipped by own(groups, 1) and erased before the names are compared.
    SIM_ArchiveGroupName mine;
    std::vector<SIM_ArchiveGroupName*> groups = {&mine};
    ASSERT_EQ(list(2, groups, c.appType, "inst"), 0);
    own(groups, 1);
    EXPECT_EQ(groups[0], &mine) << "appended after what the caller had";
    groups.erase(groups.begin());
    EXPECT_EQ(names(groups), c.want) << c.appType;
  }
  // A failure hands back nothing to free.
  kzplatform::FaultArm("db.exec", 1, 10);
  std::vector<SIM_ArchiveGroupName*> groups;
  EXPECT_NE(list(2, groups, 0, "inst"), 0);
  EXPECT_TRUE(groups.empty());
}

TEST_F(StorageTest, MediaAgentIsConfiguredWhileAPolicyWritesThroughIt) {
  auto configured = ENTRY(peer_, simCSIsMAConfigured);
  Exec("INSERT INTO APP_Client(id, name) VALUES (12, 'gamma'), (13, 'delta')");
  const struct {
    unsigned long client;
    int answer;
  } cases[] = {
      {10, kSimCSMAConfigured},  // its drive pool, and host of another path
      {11, kSimCSMAConfigured},  // its drive pool
      {12, 0},                   // only a copy of a policy that is gone
      {13, 0},
      {99, kSimCSClientNotFound},
  };
  for (const auto& c : cases)
    EXPECT_EQ(configured(2, c.client, "inst", nullptr), c.answer) << c.client;
  // Client 10 was reached in two ways, through pool 1 for policy 5 and as host of the path for
  // copy 60. Each is removed in turn, and the answer changes only when both are gone.
  Exec("DELETE FROM ArchGroup WHERE id = 5");
  EXPECT_EQ(configured(2, 10, "inst", nullptr), kSimCSMAConfigured);  // still host of 6's path
  Exec("DELETE FROM MMDataPath WHERE CopyId = 60");
  // The data path of copy 50 is still there, but its policy is not, so it no longer counts.
  EXPECT_EQ(configured(2, 10, "inst", nullptr), 0);
  kzplatform::FaultArm("db.exec", 1, 10);
  // A database error must not come back as 0, since 0 means that the MediaAgent is not configured
  // and a caller would act on that.
  EXPECT_NE(configured(2, 10, "inst", nullptr), 0);
}

// The libraries of a MediaAgent's drive pools, each once, found by its host
// name; inside a caller's transaction the count sees what it removed.
TEST_F(StorageTest, LibrariesConfiguredToAMediaAgentHost) {
  auto libraries = ENTRY(peer_, simCSAnyMALibrariesConfigured);
  // Client 14 has the host name of client 10 but status 4, so library 9 must stay out of the
  // count. Library 7 is on two pools and counts once: 0, 7 and 8 make 3.
  Exec(
      "INSERT INTO APP_Client(id, name, net_hostname, status) VALUES "
      "(12, 'gamma', 'gamma.example.com', 0), (14, 'alpha-old', 'alpha.example.com', 4);"
      "INSERT INTO MMDrivePool(ClientId, LibraryId) VALUES (10, 7), (10, 7), (10, 8), (14, 9)");
  const struct {
    const char* host;
    int answer;
    int count;
  } cases[] = {
      {"alpha.example.com", 0, 3},  // pool 1's library 0, 7 twice, 8; not the deleted copy's
      {"ALPHA.example.com", 0, 3},
      {"beta.example.com", 0, 1},
      {"gamma.example.com", 0, 1},
      {"alpha", kSimCSClientNotFound, 0},  // a short name is no host name
      {"", kSimCSClientNotFound, 0},
      {"x' OR '1'='1", kSimCSClientNotFound, 0},
  };
  for (const auto& c : cases) {
    // Starts at -1, so the 0 expected for an unknown host proves that the entry resets the count
    // on that path too.
    int count = -1;
    EXPECT_EQ(libraries(c.host, count, "inst"), c.answer) << c.host;
    EXPECT_EQ(count, c.count) << c.host;
  }
  int count = -1;
  EXPECT_EQ(libraries(nullptr, count, "inst"), kSimCSClientNotFound);
  // The entry has no transaction parameter, yet it counts 0 after a delete that is not committed,
  // so it must read inside the transaction opened here.
  DBtran tran(false);
  ASSERT_EQ(tran.startTran(), 0);
  ASSERT_EQ(
      kzrec::Change(&tran, "DELETE FROM MMDrivePool WHERE ClientId = 10", {}, nullptr, nullptr), 0);
  EXPECT_EQ(libraries("alpha.example.com", count, "inst"), 0);
  EXPECT_EQ(count, 0);
  // Brings the pools back before the failure check, and ends the transaction so that the last call
  // runs outside it.
  ASSERT_EQ(tran.rollbackTran(), 0);
  kzplatform::FaultArm("db.exec", 1, 10);
  EXPECT_NE(libraries("alpha.example.com", count, "inst"), 0);
  kzplatform::FaultClear();
}

// ---- MediaAgentConfigLib

TEST_F(SiblingsTest, StoragePoliciesOfAMediaAgent) {
  auto list = ENTRY(media_, simCSGetArchGroupListByMediaAgent);
  // Copies 50 and 51 both lead to policy 5, which must appear once. Policy 6 counts because client
  // 10 hosts its path, though the pool is client 11's; policy 7 has no tie to client 10.
  Exec(
      "INSERT INTO ArchGroup(id, name) VALUES (5, 'sp5'), (6, 'sp6'), (7, 'sp7');"
      "INSERT INTO ArchGroupCopy(id, archGroupId) VALUES (50, 5), (51, 5), (60, 6), (70, 7);"
      "INSERT INTO MMDrivePool(DrivePoolId, ClientId) VALUES (1, 10), (2, 11);"
      "INSERT INTO MMDataPath(CopyId, DrivePoolId, HostClientId) VALUES "
      "(50, 1, 0), (51, 1, 0), (60, 2, 10), (70, 2, 11)");
  // The 99 must vanish: this entry replaces what the list held, unlike simCSGetArchiveGroupList,
  // which appends.
  std::vector<long> policies = {99};
  std::string error;
  ASSERT_EQ(list(10, policies, error, nullptr), 0) << error;
  EXPECT_EQ(policies, (std::vector<long>{5, 6}));
  // Client 12 is not in the database here, and that is no error: the answer is 0 with an empty
  // list.
  ASSERT_EQ(list(12, policies, error, nullptr), 0);
  EXPECT_TRUE(policies.empty());
}

// ---- Every entry can be made to fail through the fault plan.

TEST_F(SiblingsTest, FaultPlanFailsEachEntry) {
  std::string s;
  long l = 0;
  bool b = false;
  int i = 0;
  std::vector<long> v;
  // Each call turns its entry's answer into one code, 0 for success. The arguments are chosen to
  // succeed on the base fixture's few rows, because the second call of each case must return 0.
  const struct {
    const char* entry;
    std::function<long()> call;
  } cases[] = {
      {"GetOEMInfo", [&] { return static_cast<long>(ENTRY(policy_, GetOEMInfo)(s, l, b)); }},
      {"GetOEMId", [&] { return static_cast<long>(ENTRY(policy_, GetOEMId)(i, s, nullptr)); }},
      {"UpdateSimClientApplication",
       [&] {
         // This entry answers with a bool, so false is mapped to the armed code and true to 0 to
         // fit the common check.
         return ENTRY(policy_, UpdateSimClientApplication)(10, 6, "9.0", 0, 4, 0, 0, nullptr)
                    ? 0L
                    : 0x55L;
       }},
      {"PreConfigForDummyApptypes50Later",
       [&] {
         return static_cast<long>(
             ENTRY(policy_, PreConfigForDummyApptypes50Later)(10, 1016, 0, true, nullptr));
       }},
      {"IsInstalled",
       [&] { return static_cast<long>(ENTRY(policy_, IsInstalled)(b, 10, 4, 0, s, nullptr)); }},
      {"cleanupUAInfo",
       [&] { return static_cast<long>(ENTRY(patch_, cleanupUAInfo)(10, nullptr, s)); }},
      {"simCSAreJobsRunning",
       [&] { return static_cast<long>(ENTRY(peer_, simCSAreJobsRunning)(10, 0, "inst", false)); }},
      {"simCSDelScheduleEvents",
       [&] {
         return static_cast<long>(
             ENTRY(peer_, simCSDelScheduleEvents)(2, 10, 0, 0, 0, 0, 2, nullptr));
       }},
      {"simCSMarkDeleteClientInstance",
       [&] {
         return static_cast<long>(
             ENTRY(peer_, simCSMarkDeleteClientInstance)(2, 10, 4, 1, 0, "inst", nullptr, false));
       }},
      {"simCSActivateClient",
       [&] {
         return static_cast<long>(
             ENTRY(peer_, simCSActivateClient)(2, 10, 1, 0, "inst", SIM_JM_ACTIVITY_ALL, nullptr));
       }},
      {"simCSUpgradeDbFromAppType",
       [&] {
         return static_cast<long>(
             ENTRY(peer_, simCSUpgradeDbFromAppType)(43, 33, "alpha", 0, 0, "inst", nullptr));
       }},
      {"simCSMarkDeleteClientApplication",
       [&] {
         return static_cast<long>(
             ENTRY(peer_, simCSMarkDeleteClientApplication)(2, 10, 4, 0, "inst", nullptr, false));
       }},
      {"simCSGetArchiveGroupList",
       [&] {
         // Type 4242 has no policies, so the list is empty on success as well. Any record handed
         // back turns the result into -1 and fails both checks.
         std::vector<SIM_ArchiveGroupName*> groups;
         const long code = ENTRY(peer_, simCSGetArchiveGroupList)(2, groups, 4242, "inst");
         return groups.empty() ? code : -1L;
       }},
      {"simCSIsMAConfigured",
       [&] {
         // Client 11 has no pools or paths in this fixture, so the plain answer is 0 and not
         // kSimCSMAConfigured.
         return static_cast<long>(ENTRY(peer_, simCSIsMAConfigured)(2, 11, "inst", nullptr));
       }},
      {"simCSAnyMALibrariesConfigured",
       [&] {
         return static_cast<long>(
             ENTRY(peer_, simCSAnyMALibrariesConfigured)("alpha.example.com", i, "inst"));
       }},
      {"simCSGetArchGroupListByMediaAgent",
       [&] {
         return static_cast<long>(
             ENTRY(media_, simCSGetArchGroupListByMediaAgent)(10, v, s, nullptr));
       }},
  };
  for (const auto& c : cases) {
    // The plan is armed for one pass, so the first call must return 0x55 and the second must work
    // again. The cases share one database, so rows written by one are there for the next.
    kzplatform::FaultArm(std::string("sib.") + c.entry, 1, 0x55);
    EXPECT_EQ(c.call(), 0x55) << c.entry;
    EXPECT_EQ(c.call(), 0) << c.entry << " fails only when armed";
  }
}

// ---- MediaClientLib, and MediaAgentConfigLib's library de-configuration

// The NDMP host rows of one client and name go: 0 when some did, 1 when
// none was there; a record or an operation it does not know is -1.
TEST_F(SiblingsTest, NdmpHostsOfAClientAndName) {
  // Loaded here and not in the fixture, since no other test uses this library.
  Sibling client("MediaClientLib");
  ASSERT_TRUE(client.ok());
  auto del = ENTRY(client, mmndmpDeleteNDMPHost);
  Exec(
      "INSERT INTO MMNDMPHostInfo(ClientId, HostName) VALUES (10, 'alpha'), (10, 'ALPHA2'), "
      "(11, 'alpha')");
  MMNDMPHostRecord_t host = {};
  // "Alpha" matches the row 'alpha' whatever the case, but not 'ALPHA2': the whole name has to
  // agree.
  std::strcpy(host.hostName, "Alpha");
  EXPECT_EQ(del(10, &host, kMMNDMPDeleteClientHosts), 0);
  EXPECT_EQ(del(10, &host, kMMNDMPDeleteClientHosts), 1);
  EXPECT_EQ(del(10, &host, 4), -1);
  EXPECT_EQ(del(10, nullptr, kMMNDMPDeleteClientHosts), -1);
  EXPECT_EQ(Count("MMNDMPHostInfo WHERE ClientId = 10"), 1);
  EXPECT_EQ(Count("MMNDMPHostInfo WHERE ClientId = 11"), 1);
  // A record without a terminator is read to its end only.
  std::memset(host.hostName, 'x', sizeof(host.hostName));
  EXPECT_EQ(del(10, &host, kMMNDMPDeleteClientHosts), 1);
}

// De-configuring a MediaAgent's libraries removes its drive pools and the
// data paths through them, and nothing of another MediaAgent; a host that
// is no client answers 0 with code 100 and the reason, cut to the buffer.
TEST_F(SiblingsTest, ConfigureMediaAgentRemovesTheLibrariesOfItsHost) {
  auto configure = ENTRY(media_, ConfigureMediaAgent);
  Exec(
      "INSERT INTO MMDrivePool(DrivePoolId, ClientId) VALUES (1, 10), (2, 10), (3, 11);"
      "INSERT INTO MMDataPath(CopyId, DrivePoolId) VALUES (5, 1), (5, 2), (5, 3)");
  // Sixteen bytes are too few for the message, which forces the cut checked below.
  char error[16] = "untouched";
  unsigned long code = 7;
  // The return value runs against the other entries: non-zero is success and 0 is failure, with
  // the reason in code. Success leaves code alone, hence the 7 set beforehand.
  EXPECT_NE(configure("inst", "alpha.example.com", kMAForceDeconfigureLibraries, error, &code,
                      sizeof(error)),
            0);
  EXPECT_EQ(code, 7u);
  // Pools 1 and 2 of client 10 are gone with their two data paths; pool 3 of client 11 and its
  // path remain.
  EXPECT_EQ(Count("MMDrivePool"), 1);
  EXPECT_EQ(Count("MMDataPath WHERE DrivePoolId = 3"), 1);
  EXPECT_EQ(Count("MMDataPath"), 1);
  EXPECT_EQ(configure("inst", "gamma", kMAForceDeconfigureLibraries, error, &code, sizeof(error)),
            0);
  EXPECT_EQ(code, 100u);
  // Fifteen characters and the terminator fill the buffer of 16.
  EXPECT_EQ(std::string(error), "No client has t");
  // An operation of 3 is refused, and null outputs with size 0 are accepted on the way. The pool
  // count stays at 1.
  EXPECT_EQ(configure("inst", "beta", 3, nullptr, nullptr, 0), 0);
  EXPECT_EQ(Count("MMDrivePool"), 1);
  kzplatform::FaultArm("sib.ConfigureMediaAgent", 1, 0x66);
  EXPECT_EQ(configure("inst", "beta", kMAForceDeconfigureLibraries, error, &code, sizeof(error)),
            0);
  EXPECT_EQ(code, 0x66u);
  // The same call succeeds once the armed failure is spent. "beta" is the client's name and not
  // its host name, so this entry takes either, where simCSAnyMALibrariesConfigured wants the host
  // name.
  EXPECT_NE(configure("inst", "beta", kMAForceDeconfigureLibraries, error, &code, sizeof(error)),
            0);
  EXPECT_EQ(Count("MMDrivePool"), 0);
}

}  // namespace
