// KZSimDb's calls into the companion libraries: PeerInstallLib through the
// key "sLNSIMCS" and MediaAgentConfigLib opened around one call.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/ev/ev_recorder.h"
#include "platform/base/fault.h"
#include "platform/lib/sibling_calls.h"
#include "platform/lib/zh_library.h"
#include "support/test_db.h"

namespace {

using kzplatform::SiblingCall;
using Args = std::vector<std::string>;

// Drives KZSimDb's library wrappers and judges them by what shows outside: the returned value,
// getLastError(), the exact debug lines and the calls recorded on the way to a library entry.
// CompanionTest seeds two clients and a tessary id; its derived fixtures append an ini section
// that points the library key elsewhere, so loading or entry lookup fails. Other failures come
// from faults armed by name just before a call. A test that repeats an entry clears the recorded
// calls first, because Call() insists on exactly one.
int Lines(const kzplatform::EventRecorder& rec, const std::string& tag, const std::string& text) {
  int n = 0;
  for (const auto& line : rec.debugLines(tag)) n += line.text == text ? 1 : 0;
  return n;
}

class CompanionTest : public ::testing::Test {
 protected:
  // The extra text lands after the [Vurozir] section, so it has to open with its own section
  // header or its keys would be read as part of [Vurozir].
  explicit CompanionTest(const std::string& extra = "")
      : db_("inst", "[Vurozir]\nnTESSARYID = 2\n" + extra) {
    // EXPECT rather than ASSERT, because ASSERT returns from the enclosing function, which gtest
    // does not allow in a constructor. Status 4 is what makes client 11 the deleted one for the
    // tests below.
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname) VALUES "
                       "(10, 'alpha', 'alpha.example.com'), (11, 'gone', 'gone.example.com');"
                       "UPDATE APP_Client SET status = 4 WHERE id = 11"),
              "");
  }

  // The one call of `entry` recorded, or an empty call.
  SiblingCall Call(const std::string& entry) {
    // A wrong count marks the test failed but does not stop it, so the empty case still needs its
    // own return: calls[0] must not be read from an empty list. With several calls the first is
    // returned.
    auto calls = calls_.calls(entry);
    EXPECT_EQ(calls.size(), 1u) << entry;
    return calls.empty() ? SiblingCall() : calls[0];
  }

  // Members are built in this order and destroyed in reverse: the database and both recorders
  // exist before simdb_ is constructed and outlive it.
  kztest::TestDb db_;
  kzplatform::EventRecorder rec_;
  kzplatform::SiblingCallRecorder calls_;
  KZSimDb simdb_;
};

TEST_F(CompanionTest, JobsRunningAnswers) {
  EXPECT_TRUE(simdb_.loadSimCSAreJobsRunning("alpha", 33, true));
  EXPECT_EQ(simdb_.getLastError(), 0u);
  // The call passed a name and no focus. clientId=10 is the result of looking up "alpha", and
  // "inst" is the instance name given to db_.
  EXPECT_EQ(Call("simCSAreJobsRunning").args,
            (Args{"clientId=10", "appType=33", "focus=\"inst\"", "flag=true"}));

  // One running job turns the answer to false. The row has appType 33 while the call passes 0, and
  // the job still counts.
  ASSERT_EQ(db_.Exec("INSERT INTO JMRunningJob(clientId, appType) VALUES (10, 33)"), "");
  EXPECT_FALSE(simdb_.loadSimCSAreJobsRunning("alpha", 0, false));
  EXPECT_EQ(simdb_.getLastError(), 0x40000aeu);

  // An unknown name fails in the client lookup, with a code of its own. The 2 in the line is
  // nTESSARYID from the fixture's ini text.
  EXPECT_FALSE(simdb_.loadSimCSAreJobsRunning("nobody", 0, false));
  EXPECT_EQ(simdb_.getLastError(), 0x40000c4u);
  EXPECT_EQ(Lines(rec_, "KZSimDb::loadSimCSAreJobsRunning",
                  "Failed to lookup client [nobody] in tessary [2]"),
            1);
}

// Not a CompanionTest, since that fixture writes nTESSARYID into every configuration it builds.
TEST(CompanionNoTessary, JobsRunningNeedsTheTessaryId) {
  kztest::TestDb db("inst", "");
  kzplatform::EventRecorder rec;
  KZSimDb simdb;
  EXPECT_FALSE(simdb.loadSimCSAreJobsRunning("alpha", 0, false));
  EXPECT_EQ(simdb.getLastError(), kzplatform::kPiNotConfigured);
  EXPECT_EQ(
      Lines(rec, "KZSimDb::loadSimCSAreJobsRunning", "Failed to get tessaryID from the registry."),
      1);
}

// The companion library is configured as one that does not exist: a client
// already marked deleted is answered without it.
class MarkedDeletedTest : public CompanionTest {
 protected:
  MarkedDeletedTest() : CompanionTest("[Libraries]\nsLNSIMCS = NoSuchPeerLib\n") {}
};

TEST_F(MarkedDeletedTest, MarkedDeletedClientIsAnsweredWithoutTheLibrary) {
  // Success here comes with a nonzero last error, so a caller has to take the result from the
  // return value and the reason from the code.
  EXPECT_TRUE(simdb_.loadSimCSAreJobsRunning("gone", 0, false));
  EXPECT_EQ(simdb_.getLastError(), 0x400009bu);
  EXPECT_EQ(Lines(rec_, "KZSimDb::loadSimCSAreJobsRunning",
                  "Client [gone] has already been mark deleted. So will skip the running jobs "
                  "check."),
            1);
  EXPECT_TRUE(calls_.calls().empty());

  // Anyone else does need it.
  EXPECT_FALSE(simdb_.loadSimCSAreJobsRunning("alpha", 0, false));
  // The same configuration does fail once the library is needed, which shows that the answer for
  // "gone" came without a load.
  EXPECT_EQ(simdb_.getLastError(), kzplatform::kLibLoadFailed);
  EXPECT_EQ(Lines(rec_, "KZSimDb::loadSimCSAreJobsRunning", "Failed to load PeerInstallLib.dll"),
            1);
}

// A library without the entries: each operation fails with the resolver's
// error and its own line.
class MissingEntryTest : public CompanionTest {
 protected:
  // InstallPolicyLib can be loaded but lacks these entries, so the code is kLibNoEntry and not the
  // kLibLoadFailed of the fixture above.
  MissingEntryTest() : CompanionTest("[Libraries]\nsLNSIMCS = InstallPolicyLib\n") {}
};

TEST_F(MissingEntryTest, MissingEntryFailsWithTheResolversError) {
  EXPECT_FALSE(simdb_.loadSimCSActivateClient(2, 10, 1, 0, SIM_JM_ACTIVITY_BACKUP, nullptr));
  EXPECT_EQ(simdb_.getLastError(), kzplatform::kLibNoEntry);
  EXPECT_EQ(Lines(rec_, "KZSimDb::loadSimCSActivateClient",
                  "Failed to get entry point in PeerInstallLib.dll"),
            1);
  // This operation returns the code itself, zero meaning success, where its neighbours return a
  // bool and leave the code in getLastError().
  EXPECT_EQ(simdb_.loadSimCSDelScheduleEvents(2, 10, 0, 0, 0, 0, 2, nullptr),
            static_cast<unsigned long>(kzplatform::kLibNoEntry));
  EXPECT_EQ(
      Lines(rec_, "KZSimDb::loadSimCSDelScheduleEvents", "Failed to load PeerInstallLib.dll."), 1);
  EXPECT_FALSE(simdb_.loadSimCSMarkDeleteClientApplication(2, 10, 4, 0, nullptr, false));
  EXPECT_FALSE(simdb_.loadSimCSMarkDeleteClientInstance(2, 10, 4, 1, 0, nullptr, false));
  EXPECT_FALSE(simdb_.loadSimCSUpgradeDbFromAppType(43, 33, "alpha", 0, nullptr));
  EXPECT_EQ(simdb_.getLastError(), kzplatform::kLibNoEntry);
  EXPECT_TRUE(calls_.calls().empty());
}

// Each operation hands its arguments to its entry in order, with the focus
// where the entry takes it, and passes the entry's result on.
TEST_F(CompanionTest, ArgumentsArriveInOrderWithTheFocus) {
  // The transaction is really open, so "tran=set" in a record stands for a live one, and the last
  // check of the test can tell whether an operation closed it.
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  // Neighbouring ids get different values (3, 4, 5, 6, 7 in the first case), so two swapped
  // arguments change the recorded text. The lambdas capture tran by reference and must not outlive
  // this test body.
  const struct {
    const char* entry;
    std::function<bool()> call;
    Args args;
  } cases[] = {
      {"simCSDelScheduleEvents",
       [&] { return simdb_.loadSimCSDelScheduleEvents(2, 10, 3, 4, 5, 6, 7, &tran) == 0; },
       {"tessaryId=2", "clientId=10", "appType=3", "instanceId=4", "backupSetId=5", "subclientId=6",
        "level=7", "tran=set"}},
      {"simCSMarkDeleteClientInstance",
       [&] { return simdb_.loadSimCSMarkDeleteClientInstance(2, 10, 33, 8, 1, &tran, true); },
       {"tessaryId=2", "clientId=10", "appType=33", "instanceId=8", "mode=1", "focus=\"inst\"",
        "tran=set", "agentDeleted=true"}},
      {"simCSActivateClient",
       [&] {
         return simdb_.loadSimCSActivateClient(2, 10, 1, 9, SIM_JM_ACTIVITY_RESTORE, nullptr);
       },
       {"tessaryId=2", "clientId=10", "value=1", "number=9", "focus=\"inst\"", "activityType=4",
        "tran=null"}},
      {"simCSUpgradeDbFromAppType",
       [&] { return simdb_.loadSimCSUpgradeDbFromAppType(43, 33, "alpha", 1, 12, &tran); },
       {"newAppType=43", "oldAppType=33", "clientName=\"alpha\"", "laterPass=1", "value=12",
        "focus=\"inst\"", "tran=set"}},
      {"simCSMarkDeleteClientApplication",
       [&] { return simdb_.loadSimCSMarkDeleteClientApplication(2, 10, 33, 0, &tran, false); },
       {"tessaryId=2", "clientId=10", "appType=33", "mode=0", "focus=\"inst\"", "tran=set",
        "agentDeleted=false"}},
  };
  for (const auto& c : cases) {
    calls_.Clear();
    EXPECT_TRUE(c.call()) << c.entry;
    EXPECT_EQ(Call(c.entry).args, c.args) << c.entry;
  }
  // The loop has already called this entry once; without the clear, Call() would count two.
  calls_.Clear();
  // Without the value argument the transaction moves up to fifth place and the entry receives
  // value 0. Index 4 is the value: newAppType, oldAppType, clientName and laterPass come before
  // it.
  EXPECT_TRUE(simdb_.loadSimCSUpgradeDbFromAppType(33, 43, "alpha", 0, &tran));
  EXPECT_EQ(Call("simCSUpgradeDbFromAppType").args[4], "value=0");
  // The caller's transaction is the caller's to end.
  EXPECT_TRUE(tran.isOpen());
}

TEST_F(CompanionTest, EntryFailureBecomesTheLastError) {
  // The fault hits the first call of the entry only, and its code must come through unchanged. The
  // second call gets past it and fails for a different reason: no client 99 was inserted.
  kzplatform::FaultArm("sib.simCSActivateClient", 1, 0x4000123);
  EXPECT_FALSE(simdb_.loadSimCSActivateClient(2, 10, 1, 0, SIM_JM_ACTIVITY_ALL, nullptr));
  EXPECT_EQ(simdb_.getLastError(), 0x4000123u);
  EXPECT_FALSE(simdb_.loadSimCSActivateClient(2, 99, 1, 0, SIM_JM_ACTIVITY_ALL, nullptr));
  EXPECT_EQ(simdb_.getLastError(), static_cast<unsigned long>(kSimCSClientNotFound));
  // An unfaulted run first, so the 0x77 that follows can only come from the fault.
  EXPECT_EQ(simdb_.loadSimCSDelScheduleEvents(2, 10, 0, 0, 0, 0, 2, nullptr), 0u);
  kzplatform::FaultArm("sib.simCSDelScheduleEvents", 1, 0x77);
  EXPECT_EQ(simdb_.loadSimCSDelScheduleEvents(2, 10, 0, 0, 0, 0, 2, nullptr), 0x77u);
  EXPECT_EQ(Lines(rec_, "KZSimDb::loadSimCSDelScheduleEvents",
                  "[simCSDelScheduleEvents] failed with error."),
            1);
}

// The storage policies come back in the caller's own list.
TEST_F(CompanionTest, MediaAgentStoragePoliciesReachTheCaller) {
  // The policy is reached through a chain of rows: client 10 owns drive pool 1, the pool's data
  // path names copy 50, and that copy belongs to group 5, the one id expected back.
  ASSERT_EQ(db_.Exec("INSERT INTO ArchGroup(id, name) VALUES (5, 'sp5');"
                     "INSERT INTO ArchGroupCopy(id, archGroupId) VALUES (50, 5);"
                     "INSERT INTO MMDrivePool(DrivePoolId, ClientId) VALUES (1, 10);"
                     "INSERT INTO MMDataPath(CopyId, DrivePoolId) VALUES (50, 1)"),
            "");
  std::vector<long> list;
  std::string error;
  ASSERT_EQ(simdb_.loadSimCSGetAllMASPs(10, list, error, nullptr), 0u) << error;
  EXPECT_EQ(list, std::vector<long>{5});
}

// Walks the three stages in order: load the library, find the entry, call it. The first two
// replace the armed 0x99 with a fixed code of their own (0x40001a2, 0x40001a3), while a failure of
// the entry itself, 0x66, is returned as it is.
TEST_F(CompanionTest, MediaAgentLibraryFailures) {
  static const char kTag[] = "KZSimDb::loadSimCSGetAllMASPs";
  std::vector<long> list;
  std::string error;
  kzplatform::FaultArm("lib.load", 1, 0x99);
  EXPECT_EQ(simdb_.loadSimCSGetAllMASPs(10, list, error, nullptr), 0x40001a2u);
  EXPECT_EQ(
      Lines(rec_, kTag,
            "[loadSimCSGetAllMASPs] Failed in loading the library [libMediaAgentConfigLib.so]. "
            "May not be present in the path or dependent dlls missing."),
      1);
  kzplatform::FaultArm("lib.entry", 1, 0x99);
  EXPECT_EQ(simdb_.loadSimCSGetAllMASPs(10, list, error, nullptr), 0x40001a3u);
  EXPECT_EQ(Lines(rec_, kTag,
                  "[loadSimCSGetAllMASPs] GetProcAddress() for function "
                  "simCSGetArchGroupListByMediaAgent() in [libMediaAgentConfigLib.so] failed."),
            1);
  kzplatform::FaultArm("sib.simCSGetArchGroupListByMediaAgent", 1, 0x66);
  EXPECT_EQ(simdb_.loadSimCSGetAllMASPs(10, list, error, nullptr), 0x66u);
  EXPECT_EQ(Lines(rec_, kTag,
                  "[loadSimCSGetAllMASPs] simCSGetArchGroupListByMediaAgent() failed with Error : "
                  "[simCSGetArchGroupListByMediaAgent failed (fault plan)]."),
            1);
}

}  // namespace
