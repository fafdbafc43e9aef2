// Removal and re-enabling of one agent instance, and the removal of an agent
// for a Tessary migration, in process on a real database with the real
// PeerInstallLib: the answer, the event, the library calls, and exactly
// which rows changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/lib/sibling_calls.h"
#include "platform/records/client_properties.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

// Agent type 24 is named, so the jobs-running event carries its name.
const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n[Agents/24]\nsNAME = File System\n";

// Clients and agents; each agent has an APP_ZYRName, APP_InstanceName,
// APP_Application (a subclient of that instance) and PatchInfo row, all of
// id client * 10000 + type. The instances of box's agents 24 and 51 are
// named "inst24" and "notes.nsf"; box's instance 100052 (a Lotus Notes
// type) starts marked deleted. busy has a job running; vm is a virtual
// client on nodes 17 and 18.
const char kFixture[] =
    "INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'box', 'box.test'), "
    "(14, 'busy', 'busy.test'), (17, 'node', 'node.test'), (18, 'node2', 'node2.test'), "
    "(20, 'vm', 'vm.test');"
    "INSERT INTO APP_ZYRName(id, clientId, appTypeId) VALUES (100024, 10, 24), (100051, 10, 51), "
    "(100052, 10, 52), (140024, 14, 24), (170024, 17, 24), (180024, 18, 24), (200024, 20, 24);"
    "INSERT INTO APP_InstanceName(id, clientId, appTypeId, name, status) SELECT id, clientId, "
    "appTypeId, CASE id WHEN 100024 THEN 'inst24' WHEN 100051 THEN 'notes.nsf' ELSE 'i' || id "
    "END, CASE id WHEN 100052 THEN 2 ELSE 0 END FROM APP_ZYRName WHERE id > 10000;"
    "INSERT INTO APP_Application(id, clientId, appTypeId, instance, subclientStatus) SELECT id, "
    "clientId, appTypeId, id, CASE id WHEN 100052 THEN 2 ELSE 0 END FROM APP_ZYRName WHERE id > "
    "10000;"
    "INSERT INTO PatchInfo(id, clientId, AppTypeId) SELECT id, clientId, appTypeId FROM "
    "APP_ZYRName WHERE id > 10000;"
    "INSERT INTO JMRunningJob(clientId, appType) VALUES (14, 24);"
    "INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (20, 17), (20, 18);";

class InstanceRemovalTest : public ::testing::Test {
 protected:
  void TearDown() override { kzplatform::FaultClear(); }
  // A fresh database with the fixture's rows; nothing recorded yet.
  void Fresh() {
    ev_.reset();
    db_.reset();
    db_.reset(new kztest::TestDb("inst", kSettings));
    ev_.reset(new EvEvent);
    ASSERT_TRUE(ev_->initialize(kEvClientBase, 0x7282cb5e, 0, nullptr, ""));
    ASSERT_EQ(db_->Exec(kFixture), "");
    ASSERT_EQ(ClientProperties(20).setVirtualClient(), 0);
    before_ = kztest::DumpDatabase(db_->path());
    rec_.Clear();
    calls_.Clear();
  }

  // The rows changed since the fixture, as "+table|id" and "-table|id", sorted.
  std::vector<std::string> Changed() {
    const kztest::DumpDiff diff =
        kztest::DiffDumps(before_, kztest::DumpDatabase(db_->path()));
    std::vector<std::string> out;
    for (const auto* side : {&diff.added, &diff.removed}) {
      for (const std::string& line : *side) {
        const size_t second = line.find('|', line.find('|') + 1);
        out.push_back((side == &diff.added ? "+" : "-") + line.substr(0, second));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The events posted, as "id [argument] [argument]...".
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& e : rec_.events()) {
      char id[16];
      snprintf(id, sizeof(id), "%x", e.msgId);
      std::string line = id;
      for (const auto& a : e.args) line += " [" + a.s + "]";
      out.push_back(line);
    }
    return out;
  }
  // How the operation's own transaction ended: "none" (never started),
  // "committed" or "rolled back".
  std::string Ended() {
    if (kzplatform::FaultCalls("db.begin") == 0) return "none";
    for (const auto& line : rec_.debugLines("KZSimDb::completeTransaction")) {
      if (line.text == "Transaction rolledback") return "rolled back";
    }
    return kzplatform::FaultCalls("db.commit") > 0 ? "committed" : "left open";
  }
  // The modes simCSMarkDeleteClientInstance was called with.
  std::vector<std::string> EntryModes() {
    std::vector<std::string> out;
    for (const auto& c : calls_.calls("simCSMarkDeleteClientInstance")) {
      for (const std::string& a : c.args) {
        if (a.rfind("mode=", 0) == 0) out.push_back(a);
      }
    }
    return out;
  }

  std::unique_ptr<kztest::TestDb> db_;
  std::unique_ptr<EvEvent> ev_;
  kzplatform::EventRecorder rec_;
  kzplatform::SiblingCallRecorder calls_;
  std::vector<std::string> before_;
};

TEST_F(InstanceRemovalTest, MarksDeletedOrReEnablesOneInstance) {
  const struct {
    const char* what;
    const char* client;
    unsigned long appType;
    unsigned long instanceId;
    bool reEnable;
    const char* fault;  // a fault-plan key failed with code 5, or null
    bool result;
    unsigned long code;  // the last error of a failure
    std::vector<std::string> changed, events, modes;
    const char* ended;  // how its own transaction ended (Ended())
  } cases[] = {
      // clang-format off
      {"an instance marked deleted", "box", 24, 100024, false, nullptr, true, 0,
       {"+APP_Application|100024", "+APP_InstanceName|100024", "-APP_Application|100024",
        "-APP_InstanceName|100024"}, {"400011c [inst24]"}, {"mode=0"}, "committed"},
      {"a Lotus Notes instance marked deleted", "box", 51, 100051, false, nullptr, true, 0,
       {"+APP_Application|100051", "+APP_InstanceName|100051", "-APP_Application|100051",
        "-APP_InstanceName|100051"}, {"400011e [notes.nsf]"}, {"mode=0"}, "committed"},
      {"instance id 0: nothing asked of the library, committed", "box", 24, 0, false, nullptr,
       true, 0, {}, {"400011c []"}, {}, "committed"},
      {"a Lotus Notes instance (type 52) re-enabled", "box", 52, 100052, true, nullptr, true, 0,
       {"+APP_Application|100052", "+APP_InstanceName|100052", "-APP_Application|100052",
        "-APP_InstanceName|100052"}, {"400011d [i100052]"}, {"mode=1"}, "committed"},
      {"type 51 re-enabled", "box", 51, 100051, true, nullptr, true, 0,
       {}, {"400011d [notes.nsf]"}, {"mode=1"}, "committed"},
      {"another type re-enabled", "box", 24, 100024, true, nullptr, true, 0,
       {}, {"400011b [inst24]"}, {"mode=1"}, "committed"},
      {"jobs running", "busy", 24, 140024, false, nullptr, false, 0x40000ae,
       {}, {"400014b [File System] [busy]"}, {}, "none"},
      {"whether jobs run cannot be found out", "box", 24, 100024, false, "sib.simCSAreJobsRunning",
       false, 5, {}, {}, {}, "none"},
      {"an unknown client", "ghost", 24, 100024, false, nullptr, false, 0x40000c4,
       {}, {}, {}, "none"},
      {"the library fails: rolled back", "box", 24, 100024, false,
       "sib.simCSMarkDeleteClientInstance", false, 5, {}, {}, {"mode=0"}, "rolled back"},
      {"the commit fails", "box", 24, 100024, false, "db.commit", false,
       kzdb::kSqliteErrorBase + 5, {}, {}, {"mode=0"}, "rolled back"},
      {"no transaction can start: nothing asked of the library", "box", 24, 100024, false,
       "db.begin", false, kzdb::kSqliteErrorBase + 5, {}, {}, {}, "rolled back"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    KZSimDb simdb(ev_.get());
    // Count the transactions started and the commits tried.
    kzplatform::FaultArm("db.begin", 0, 0);
    kzplatform::FaultArm("db.commit", 0, 0);
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, 5);
    EXPECT_EQ(simdb.markDeleteClientInstance(0, c.client, 4, c.appType, c.instanceId, nullptr,
                                             nullptr, c.reEnable),
              c.result);
    EXPECT_EQ(Ended(), c.ended);
    kzplatform::FaultClear();
    if (!c.result) {
      EXPECT_EQ(simdb.getLastError(), c.code);
    }
    EXPECT_EQ(Changed(), c.changed);
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(EntryModes(), c.modes);
    EXPECT_EQ(calls_.calls("simCSAreJobsRunning").size(), c.code == 0x40000c4 ? 0u : 1u);
  }
}

// An agent whose deleted mark cannot be read is not taken as "not deleted":
// the operation fails with the read's code before any transaction or change.
TEST_F(InstanceRemovalTest, AnUnreadableDeletedMarkFailsBeforeAnyChange) {
  for (bool reEnable : {false, true}) {
    SCOPED_TRACE(reEnable ? "re-enable" : "mark deleted");
    Fresh();
    // The table the mark is read from is gone from under its name.
    ASSERT_EQ(db_->Exec("ALTER TABLE APP_ZYRName RENAME TO APP_ZYRName_away"), "");
    before_ = kztest::DumpDatabase(db_->path());
    KZSimDb simdb(ev_.get());
    kzplatform::FaultArm("db.begin", 0, 0);
    EXPECT_FALSE(simdb.markDeleteClientInstance(0, "box", 4, 24, 100024, nullptr, nullptr,
                                                reEnable));
    EXPECT_EQ(kzplatform::FaultCalls("db.begin"), 0);
    kzplatform::FaultClear();
    EXPECT_EQ(simdb.getLastError(), static_cast<unsigned long>(kzdb::FromSqlite(1)));
    bool logged = false;
    for (const auto& line : rec_.debugLines("KZSimDb::markDeleteClientInstance")) {
      logged = logged || line.text.find("could not read whether the agent is deleted") !=
                             std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(calls_.calls("simCSAreJobsRunning").size(), 1u);
    EXPECT_EQ(EntryModes(), std::vector<std::string>{});
    EXPECT_EQ(Events(), std::vector<std::string>{});
    EXPECT_EQ(Changed(), std::vector<std::string>{});
  }
}

// In a caller's transaction the change stands or falls with the caller.
TEST_F(InstanceRemovalTest, ACallersTransactionIsLeftToTheCaller) {
  Fresh();
  KZSimDb simdb(ev_.get());
  DBtran tran(false);
  ASSERT_EQ(tran.startTran(), 0);
  EXPECT_TRUE(simdb.markDeleteClientInstance(10, "", 4, 24, 100024, nullptr, &tran, false));
  ASSERT_TRUE(tran.isOpen());
  EXPECT_EQ(tran.rollbackTran(), 0);
  EXPECT_EQ(Changed(), std::vector<std::string>{});
}

// The migration removal skips the running-jobs check and clears its flag
// after a success and after a failure; with no transaction of the caller's a
// refusal by the virtual-to-physical map commits what the check detached.
TEST_F(InstanceRemovalTest, AMigrationRemovalSetsItsFlagForTheCallOnly) {
  const struct {
    const char* what;
    const char* client;
    bool result;
    unsigned long code;
    std::vector<std::string> changed;
  } cases[] = {
      // clang-format off
      {"jobs running do not stop it", "busy", true, 0,
       {"+APP_Application|140024", "+APP_InstanceName|140024", "+APP_ZYRName|140024",
        "-APP_Application|140024", "-APP_InstanceName|140024", "-APP_ZYRName|140024",
        "-PatchInfo|140024"}},
      {"an unknown client", "ghost", false, 0x400014a, {}},
      {"the map refuses: what it detached is committed", "vm", false, 0x40001fc,
       {"-APP_VMToPMMap|20", "-APP_VMToPMMap|20"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    KZSimDb simdb(ev_.get());
    EXPECT_EQ(simdb.markDeleteClientApplicationForCCMig(0, c.client, 4, 24, nullptr), c.result);
    if (!c.result) {
      EXPECT_EQ(simdb.getLastError(), c.code);
    }
    EXPECT_EQ(Changed(), c.changed);
    EXPECT_TRUE(simdb.IsRunningJobsCheckNeeded(24)) << "the migration flag outlived the call";
  }
}

}  // namespace
