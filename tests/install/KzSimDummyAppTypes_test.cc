// Dummy agent types on a real management database: the release text of a
// client, the installed mark of an agent type, the install-policy
// forwarders, and ConfigDeConfigAppType through a real kzsimd (the rows it
// changes pinned by a dump of the whole database).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/lib/sibling_calls.h"
#include "platform/records/client_properties.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

// Host the initiator and the raw requests are sent to. The loopback address is enough because the
// fixture starts its own kzsimd next to the test.
const char kTarget[] = "127.0.0.1";
// Must stay equal to the net_hostname in kClient: requests name the client by this host, and the
// tests then look for rows of client 20.
const char kHost[] = "dummy.example.test";
const char kInsufficient[] = "Insufficient arguments passed to the function. Aborting!";

// Client 20 runs release 14 (9.0); the Vurozir's own client is 2.
const char kClient[] =
    "INSERT INTO APP_Client(id, name, net_hostname, releaseId) VALUES "
    "(20, 'dummy', 'dummy.example.test', 14)";

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed search
// in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tables a change touched, one name per changed row.
std::vector<std::string> Tables(const kztest::DumpDiff& diff) {
  // Names of added rows come before those of removed rows, and a table appears again for each
  // further row, so a comparison with an exact list also pins the number of rows.
  std::vector<std::string> tables;
  for (const auto* lines : {&diff.added, &diff.removed}) {
    for (const std::string& line : *lines) tables.push_back(line.substr(0, line.find('|')));
  }
  return tables;
}

// googletest builds a new fixture for each test, so each one gets its own TestDb with client 20
// already inserted.
class DummyAppTypesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db_.Exec(kClient), ""); }
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }

  kztest::TestDb db_{"inst"};
};

TEST_F(DummyAppTypesTest, ReleaseStringOfAClientOrTheReadFailure) {
  const struct {
    unsigned long clientId;
    unsigned long code;
    const char* release;
    int releaseId;
    const char* build;
  } cases[] = {
      {2, 0, "9.0.0(BUILD84)", 14, "0(BUILD84)"},
      {20, 0, "9.0.0(BUILD84)", 14, "0(BUILD84)"},
      // No version row: the outputs are cleared.
      {77, 0x40000c8, "", 0, ""},
      {0, 0x40000c8, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clientId);
    KZSimDb simDb;
    // The outputs start with values no case expects. For clients 77 and 0 this proves that the
    // call cleared them, since an output left alone would still read "stale" or -1.
    std::string release = "stale", build = "stale";
    int releaseId = -1;
    EXPECT_EQ(simDb.GetReleaseString(c.clientId, release, releaseId, build, nullptr), c.code);
    EXPECT_EQ(release, c.release);
    EXPECT_EQ(releaseId, c.releaseId);
    EXPECT_EQ(build, c.build);
  }
}

// Direct dummy agent types: patch rows, then the virtual-to-physical map by
// the client's kind and the force flag. Client 21 is virtual, mapped to the
// physical clients 20 and 22; 23 is physical and in no map row. (A mapped
// physical node keeps its patch rows of an agent type.)
TEST_F(DummyAppTypesTest, DirectDummyTypesCleanTheirPatchRowsAndMapRows) {
  // Only clients are inserted here. The map and patch rows are written anew for each case in the
  // loop, because the cases delete them.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, releaseId) VALUES "
                     "(21, 'vm', 'vm.example.test', 14), (22, 'pm2', 'pm2.example.test', 14), "
                     "(23, 'pm3', 'pm3.example.test', 14)"),
            "");
  // This mark is what makes 21 the virtual client of the table below; the inserted row alone does
  // not say so.
  ASSERT_EQ(ClientProperties(21).setVirtualClient(), 0);
  const struct {
    const char* what;
    unsigned long clientId, appType;
    bool configure, force;
    unsigned long code;
    std::vector<std::string> removed;  // rows gone, as "table|values"
  } cases[] = {
      {"configure writes nothing", 20, 1033, true, false, 0, {}},
      {"no version row: nothing", 77, 1033, false, false, 0x40000c8, {}},
      {"missing argument", 0, 1033, false, false, 0x4000006, {}},
      {"base client: patch rows only", 23, 1045, false, true, 0, {"PatchInfo|23|1045"}},
      {"physical, no force: patch rows only", 23, 1033, false, false, 0, {"PatchInfo|23|1033"}},
      {"virtual, no force: its map rows", 21, 1033, false, false, 0,
       {"PatchInfo|21|1033", "APP_VMToPMMap|21|20", "APP_VMToPMMap|21|22"}},
      {"physical under force: its map rows", 22, 1033, false, true, 0, {"APP_VMToPMMap|21|22"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same rows.
    ASSERT_EQ(db_.Exec("DELETE FROM APP_VMToPMMap; DELETE FROM PatchInfo;"
                       "INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (21, 20), "
                       "(21, 22); INSERT INTO PatchInfo(clientId, AppTypeId) VALUES (23, 1045), "
                       "(23, 1033), (21, 1033), (22, 1033)"),
              "");
    // Taken after the rows are reset, so the diff holds only what the call itself removed.
    const auto before = Dump();
    // A new object for each case keeps the force flag and the last error of one case out of the
    // next.
    KZSimDb simDb;
    simDb.setForceDeConfig(c.force);
    EXPECT_EQ(simDb.preConfigDirectDummyAppTypes(2, c.clientId, c.appType, c.configure, nullptr),
              c.code);
    const auto diff = kztest::DiffDumps(before, Dump());
    // De-configuring may only delete here; an added line would also reveal a row that was updated
    // instead of removed.
    EXPECT_TRUE(diff.added.empty()) << diff.ToString();
    std::vector<std::string> removed;
    for (const std::string& line : diff.removed) {
      // "PatchInfo|<id>|<clientId>|<release>|<type>|..." -> "PatchInfo|<clientId>|<type>"
      std::vector<std::string> f;
      size_t start = 0;
      // Splits at each bar and keeps empty fields, so the column indexes used below stay right.
      // For "a|b" the loop pushes "a" and moves start to 2, finds no further bar, and the push
      // after the loop adds "b".
      for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
        f.push_back(line.substr(start, bar - start));
      }
      f.push_back(line.substr(start));
      // The PatchInfo id in f[1] is dropped because the inserts above leave it to the database, so
      // the table of cases cannot name it. Map rows need no such step: their first two columns are
      // the virtual and the physical client, as in "APP_VMToPMMap|21|20".
      removed.push_back(f[0] == "PatchInfo" ? f[0] + "|" + f[2] + "|" + f[4]
                                            : f[0] + "|" + f[1] + "|" + f[2]);
    }
    // Both lists are sorted because the order of the dump's lines is not part of what is tested.
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected = c.removed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected) << diff.ToString();
  }
}

TEST_F(DummyAppTypesTest, InstalledMarkChangesOnlyWhenThereIsSomethingToDo) {
  const struct {
    const char* what;
    unsigned long clientId;
    bool markedBefore;
    bool configure;
    unsigned long code;
    // The two "already" flags tell a call that found nothing to do from one that did the work:
    // both return 0, but only the latter changes rows.
    bool alreadyInstalled, alreadyUninstalled, changes, markedAfter;
    bool failRead;  // the database fails the first statement
  } cases[] = {
      {"configure", 20, false, true, 0, false, false, true, true, false},
      {"configure again", 20, true, true, 0, true, false, false, true, false},
      {"de-configure", 20, true, false, 0, false, false, true, false, false},
      {"de-configure what is not there", 20, false, false, 0, false, true, false, false, false},
      // A client without a row cannot take the mark.
      {"configure on an unknown client", 99, false, true, 0x400012f, false, false, false, false,
       false},
      {"the mark cannot be read", 20, false, true, 0x4000131, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Client 20 is used with and without the mark, so properties left by the case before must go
    // first.
    ASSERT_EQ(db_.Exec("DELETE FROM APP_ClientProp"), "");
    if (c.markedBefore) {
      // The starting mark is set through ClientProperties and not through the method under test,
      // so "configure again" does not depend on an earlier configure having worked.
      ASSERT_EQ(ClientProperties(c.clientId).setInstalled(1001), 0);
    }
    const std::vector<std::string> before = Dump();
    KZSimDb simDb;
    // Armed after the dump and the setup of the case, so that their statements do not use up the
    // rule meant for the call's first one.
    if (c.failRead) kzplatform::FaultArm("db.exec", 1, 10);
    EXPECT_EQ(simDb.ConfigDeconfigAppType(c.clientId, 1001, c.configure, "dummy", nullptr), c.code);
    // Cleared before the second dump and the reading of the mark, which also use the database and
    // must not meet the rule.
    kzplatform::FaultClear();
    EXPECT_EQ(simDb.getLastError(), c.code);
    EXPECT_EQ(simDb.getAlreadyInstalledFlag(), c.alreadyInstalled);
    EXPECT_EQ(simDb.getAlreadyUninstalledFlag(), c.alreadyUninstalled);
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    EXPECT_EQ(!diff.empty(), c.changes) << diff.ToString();
    // When nothing changed the loop has no rounds; otherwise each changed row has to be in the
    // property table, so a write anywhere else fails the case.
    for (const std::string& table : Tables(diff)) EXPECT_EQ(table, "APP_ClientProp");
    // Starts as false, so a client whose mark is not found counts as unmarked, which is what the
    // case of client 99 expects.
    bool marked = false;
    ClientProperties(c.clientId).isInstalled(1001, marked);
    EXPECT_EQ(marked, c.markedAfter);
  }
  // Its lines go to a log of their own.
  const std::string log = ReadFile(db_.home().path("log/ConfigDeconfigAppType.dbg"));
  EXPECT_NE(log.find("Successfully set INSTALL property for client [dummy], appType [1001]"),
            std::string::npos)
      << log;
  // This line belongs to the case that fails for client 99, so it also pins that the arguments are
  // logged when the call does not succeed.
  EXPECT_NE(log.find("Arguments passed are: clientid [99], appType [1001], bConfigure [1], "
                     "strclient [dummy]"),
            std::string::npos)
      << log;
}

TEST_F(DummyAppTypesTest, BothForwarderFormsHandTheArgumentsToTheInstallPolicyLibrary) {
  kzplatform::SiblingCallRecorder calls;
  KZSimDb simDb;
  EXPECT_EQ(simDb.preConfigForDummyApptypes50Later(20, 1016, 7, true, nullptr), 0);
  // The longer form takes one more leading number, here 3. It does not show up in the recorded
  // arguments below, which have the same five entries for both forms.
  EXPECT_EQ(simDb.preConfigForDummyApptypes50Later(3, 20, 1016, 7, false, nullptr), 0);
  // Client 99 has no row and the call fails, yet it is counted among the three recorded calls: the
  // refusal does not come from a check made ahead of the library call.
  EXPECT_EQ(simDb.preConfigForDummyApptypes50Later(99, 1016, 7, true, nullptr), 0x4000091);
  const std::vector<kzplatform::SiblingCall> made = calls.calls("PreConfigForDummyApptypes50Later");
  ASSERT_EQ(made.size(), 3u);
  using Args = std::vector<std::string>;
  EXPECT_EQ(made[0].args,
            (Args{"clientId=20", "appType=1016", "passThrough=7", "configure=true", "tran=null"}));
  EXPECT_EQ(made[1].args,
            (Args{"clientId=20", "appType=1016", "passThrough=7", "configure=false", "tran=null"}));
  // The end state of both successful calls for client 20: the second, with configure false, took
  // away the name row and left the usage row reading Uninstall.
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM APP_ZYRName WHERE clientId = 20"), 0);
  EXPECT_EQ(db_.QueryText("SELECT OpType FROM LicUsage WHERE CId = 20 AND AppType = 1016"),
            "Uninstall");
}

// ---- ConfigDeConfigAppType through kzsimd

class ConfigDeConfigAppTypeTest : public DummyAppTypesTest {
 protected:
  // The client row is inserted before the server starts. faults_ is read here, so a derived
  // fixture has to set it in its constructor; a later change would not reach the server process.
  void SetUp() override {
    DummyAppTypesTest::SetUp();
    ASSERT_GT(server_.Start(db_.home().dir(), "inst", faults_), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // Sends a configure request of agent type 1001 for the client `name` (none
  // when null) to the dispatcher; the reply in the session's receive area, or
  // null when the exchange failed.
  const SIM_ConfigDeConfigAppTypeRsp_t* Raw(const char* name) {
    // A local copy gives the request a writable buffer. The memcpy below copies only the pointer
    // to it, so the string has to live until the exchange is over.
    std::string text = name != nullptr ? name : "";
    SIM_ConfigDeConfigAppTypeReq_t request;
    if (name != nullptr) {
      request.ClientName = &text[0];
      // The length counts the terminating null: the 18 characters of kHost are sent as 19.
      request.ClientNameLen = static_cast<unsigned int>(text.size() + 1);
    }
    request.AppType = 1001;
    request.PassThrough = 3;
    request.Configure = 1;
    std::memcpy(sim_->setupSendData(sizeof(request)), &request, sizeof(request));
    sim_->setupRecvData();
    if (!sim_->handleNetworkOperationsNetware(SIM_REQ_ConfigDeConfigAppType,
                                              SIM_RSP_ConfigDeConfigAppType, kTarget, true, true)) {
      return nullptr;
    }
    // The reply lies in memory that belongs to sim_. Callers must not free it, and should finish
    // reading it before the next Raw call, which sets up the receive area again.
    return reinterpret_cast<const SIM_ConfigDeConfigAppTypeRsp_t*>(sim_->getRecvArea());
  }

  std::string faults_;
  kztest::KzsimdProcess server_;
  // Members are destroyed in reverse order, so the session goes before the server process, and
  // both go before the database held by the base class.
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(ConfigDeConfigAppTypeTest, AKnownClientIsConfiguredThenDeconfiguredByTheLibrary) {
  std::vector<std::string> before = Dump();
  // A successful call must leave the caller's text alone, which an empty starting value could not
  // show.
  std::string text = "untouched";
  ASSERT_EQ(sim_->initiateConfigDeConfigAppType(kHost, 1001, 3, true, kTarget, text), 0u)
      << std::hex << sim_->getLastError() << " " << text;
  EXPECT_EQ(text, "untouched");
  kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  // Two names mean exactly two changed rows, one in each table.
  EXPECT_EQ(Tables(diff), (std::vector<std::string>{"APP_ZYRName", "LicUsage"})) << diff.ToString();
  // The library got the client's id, the agent type and the pass-through number.
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM APP_ZYRName WHERE clientId = 20 AND "
                         "appTypeId = 1001"),
            1);
  EXPECT_EQ(db_.QueryInt("SELECT LicType FROM LicUsage WHERE CId = 20 AND AppType = 1001 AND "
                         "OpType = 'Install'"),
            3);

  before = Dump();
  // The pass-through number is now 5 instead of 3, so the usage row checked below cannot be
  // passing on the value of the first request.
  ASSERT_EQ(sim_->initiateConfigDeConfigAppType(kHost, 1001, 5, false, kTarget, text), 0u);
  diff = kztest::DiffDumps(before, Dump());
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM APP_ZYRName WHERE clientId = 20"), 0);
  EXPECT_EQ(db_.QueryText("SELECT OpType || ' ' || LicType FROM LicUsage WHERE CId = 20"),
            "Uninstall 5");
  // The usage row counts on both sides, its old Install form as removed and its new Uninstall form
  // as added. The deleted name row is the second removed line.
  EXPECT_EQ(diff.added.size(), 1u) << diff.ToString();
  EXPECT_EQ(diff.removed.size(), 2u) << diff.ToString();
}

TEST_F(ConfigDeConfigAppTypeTest, FailuresComeBackWithTheirCodeAndText) {
  const std::vector<std::string> before = Dump();
  std::string text;
  EXPECT_EQ(sim_->initiateConfigDeConfigAppType("ghost.example.test", 1001, 3, true, kTarget, text),
            0x4000095u);
  EXPECT_EQ(sim_->getLastError(), 0x4000095u);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  // rfind with position 0 tests for a prefix; the error number that follows the bracket is left
  // open.
  EXPECT_EQ(text.rfind("KZClient.getClientId() failed for client [ghost.example.test]. Error [", 0),
            0u)
      << text;

  // Refused before anything is sent.
  const struct {
    const char* client;
    const char* host;
    int appType, passThrough;
  } refused[] = {
      {"", kTarget, 1001, 3},
      {kHost, "", 1001, 3},
      {kHost, kTarget, 0, 3},
      {kHost, kTarget, 1001, 0},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.client) + " " + r.host + " " + std::to_string(r.appType) + " " +
                 std::to_string(r.passThrough));
    // Emptied each time so that the message of the previous case cannot satisfy the comparison.
    text.clear();
    EXPECT_EQ(
        sim_->initiateConfigDeConfigAppType(r.client, r.appType, r.passThrough, true, r.host, text),
        0x4000006u);
    EXPECT_EQ(text, kInsufficient);
  }

  // Requests no initiator here sends: without a name, and with a name longer
  // than any client's.
  const std::string longName(600, 'a');
  const struct {
    const char* name;
    unsigned long code;
    const char* text;
  } raw[] = {
      {nullptr, 0x4000006,
       "[replyConfigDeConfigAppType] The request structure has Missing arguments. Call will be "
       "aborted!"},
      {longName.c_str(), 0x4000005,
       "[replyConfigDeConfigAppType] The client name is longer than 511 characters. Call will be "
       "aborted!"},
  };
  for (const auto& r : raw) {
    // Raw goes around the initiator's argument checks, so these answers come from the checks on
    // the server's side. The name of 600 characters is over its limit of 511.
    const SIM_ConfigDeConfigAppTypeRsp_t* reply = Raw(r.name);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Status, 2u);
    EXPECT_EQ(reply->ErrorCode, r.code);
    ASSERT_NE(reply->ErrorText, nullptr);
    EXPECT_EQ(std::string(reply->ErrorText), r.text);
    EXPECT_EQ(reply->ErrorTextLen, std::strlen(r.text) + 1);
  }
  // The first dump was taken at the start of the test, so this one comparison covers the unknown
  // client, the refused calls and the raw requests together.
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

class ConfigDeConfigAppTypeLibraryFailureTest : public ConfigDeConfigAppTypeTest {
 protected:
  ConfigDeConfigAppTypeLibraryFailureTest() {
    // Set in the constructor because googletest runs SetUp after it, and SetUp hands the string to
    // the server. The code at the end of the rule is the one the reply must carry.
    faults_ = "sib.PreConfigForDummyApptypes50Later=*:0x40000ff";
  }
};

TEST_F(ConfigDeConfigAppTypeLibraryFailureTest, TheLibrarysCodeIsTheReplysCodeWithoutText) {
  // kHost is a known client, so the request gets past the name lookup and reaches the library call
  // that the rule makes fail.
  const SIM_ConfigDeConfigAppTypeRsp_t* reply = Raw(kHost);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->Status, 2u);
  EXPECT_EQ(reply->ErrorCode, 0x40000ffu);
  // Without a text the length is 0 and the pointer null, whereas a reply with a text counts its
  // terminating null. Readers of a failed reply must therefore check the pointer first.
  EXPECT_EQ(reply->ErrorTextLen, 0u);
  EXPECT_EQ(reply->ErrorText, nullptr);
}

}  // namespace
