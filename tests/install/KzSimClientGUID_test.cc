// Client GUIDs on a real management database: CheckForGUID and CommitGUID
// in process (with the fault plan failing each lookup), through the
// initiators, and as raw frames through a real kzsimd.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/ev/ev_recorder.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrStoreGuid = 0x4000149;
constexpr unsigned long kErrGuidLookup = 0x4000150;
constexpr unsigned long kErrHostLookup = 0x4000152;
constexpr unsigned long kErrNoSuchHost = 0x4000153;

// alpha has a GUID, beta an empty one.
const char kClients[] =
    "INSERT INTO APP_Client(id, name, net_hostname, GUID) VALUES "
    "(20, 'alpha', 'alpha.test', 'AAAAAAAA-0000-4000-8000-000000000020'), "
    "(21, 'beta', 'beta.test', '')";
const char kAlphaGuid[] = "AAAAAAAA-0000-4000-8000-000000000020";
const char kUnknownGuid[] = "BBBBBBBB-0000-4000-8000-000000000099";
// Stands for "a new GUID" in the expectations.
const char kFresh[] = "<fresh>";

// A text of a reply: "(null)" for a null one.
std::string Shown(const char* text) { return text != nullptr ? text : "(null)"; }

// A made GUID: 36 characters of a version-4 UUID.
bool IsFreshGuid(const std::string& guid) {
  return guid.size() == 36 && guid[8] == '-' && guid[13] == '-' && guid[14] == '4' &&
         std::string("89abAB").find(guid[19]) != std::string::npos;
}

class ClientGUIDTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db_.Exec(kClients), ""); }
  void TearDown() override { kzplatform::FaultClear(); }
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }
  // Another writer of the database, from outside this process: it fails at
  // once (no busy wait) while anything holds the write lock.
  void ExpectAnotherWriterCommits() {
    EXPECT_EQ(kztest::ExecOnFile(db_.path(),
                                 "BEGIN IMMEDIATE; UPDATE APP_Client SET refTime = "
                                 "refTime + 1 WHERE id = 2; COMMIT"),
              "");
  }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

TEST_F(ClientGUIDTest, CreateAGUIDMakesADifferentVersion4TextEachTime) {
  std::string first = "stale", second;
  EXPECT_TRUE(KZSim::CreateAGUID(first));
  EXPECT_TRUE(KZSim::CreateAGUID(second));
  EXPECT_TRUE(IsFreshGuid(first)) << first;
  EXPECT_TRUE(IsFreshGuid(second)) << second;
  EXPECT_NE(first, second);
}

TEST_F(ClientGUIDTest, CheckForGUIDAnswersTheClientOrAFreshGuidAndStoresNothing) {
  const struct {
    const char* name;  // null: not sent
    const char* host;
    const char* guid;
    std::string outName, outHost, outGuid;  // "(null)": no text
  } cases[] = {
      // A registered GUID names its client, whatever the names say.
      {"x", "beta.test", kAlphaGuid, "alpha", "alpha.test", kAlphaGuid},
      {nullptr, nullptr, "aaaaaaaa-0000-4000-8000-000000000020", "alpha", "alpha.test",
       "aaaaaaaa-0000-4000-8000-000000000020"},
      // An unknown GUID without host name: that GUID only.
      {"newbox", nullptr, kUnknownGuid, "(null)", "(null)", kUnknownGuid},
      // An unknown GUID with a host name: the host's record, else the
      // request's names, and the request's GUID.
      {"x", "alpha.test", kUnknownGuid, "alpha", "alpha.test", kUnknownGuid},
      {"newbox", "newbox.test", kUnknownGuid, "newbox", "newbox.test", kUnknownGuid},
      {nullptr, "newbox.test", kUnknownGuid, "(null)", "newbox.test", kUnknownGuid},
      // No GUID: the host's stored GUID, or a fresh one for an empty stored
      // GUID or an unknown host.
      {nullptr, "ALPHA.test", "", "alpha", "alpha.test", kAlphaGuid},
      {nullptr, "beta.test", "", "beta", "beta.test", kFresh},
      {"newbox", "newbox.test", nullptr, "newbox", "newbox.test", kFresh},
      // Neither: nothing is looked up.
      {"newbox", nullptr, nullptr, "(null)", "(null)", "(null)"},
      {nullptr, "", "", "(null)", "(null)", "(null)"},
  };
  const std::vector<std::string> before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.name) + " " + Shown(c.host) + " " + Shown(c.guid));
    std::string name = Shown(c.name), host = Shown(c.host), guid = Shown(c.guid);
    SIM_CheckForGUIDReq_t request;
    request.ClientName = c.name != nullptr ? &name[0] : nullptr;
    request.HostName = c.host != nullptr ? &host[0] : nullptr;
    request.Guid = c.guid != nullptr ? &guid[0] : nullptr;
    SIM_CheckForGUIDRsp_t reply;
    SIM_CheckForGUIDRsp_t* out = &reply;
    KZSim sim;
    ASSERT_TRUE(sim.buildReplyCheckForGUID(&request, out));
    EXPECT_EQ(Shown(reply.ClientName), c.outName);
    EXPECT_EQ(Shown(reply.HostName), c.outHost);
    if (c.outGuid == kFresh) {
      EXPECT_TRUE(IsFreshGuid(Shown(reply.Guid))) << Shown(reply.Guid);
    } else {
      EXPECT_EQ(Shown(reply.Guid), c.outGuid);
    }
    EXPECT_EQ(reply.MessageText, nullptr);
    simFreeText(reply.ClientName);
    simFreeText(reply.HostName);
    simFreeText(reply.Guid);
  }
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

// Each lookup the database fails ends the request with its code and the
// failure's line as the message; no texts are handed out.
TEST_F(ClientGUIDTest, CheckForGUIDFailuresAtEachLookup) {
  const struct {
    const char* host;
    const char* guid;
    int failing;  // the statement the fault plan fails
    unsigned long code;
    const char* message;  // its start
  } cases[] = {
      {nullptr, kAlphaGuid, 1, kErrGuidLookup,
       "pClientFrmGuid->getClientId failed for with error [fault plan"},
      {nullptr, kAlphaGuid, 2, kErrClientLookup,
       "client.lookup() failed for clientid [20] with error [fault plan"},
      {"alpha.test", kUnknownGuid, 2, kErrHostLookup,
       "pClient->lookup() failed for client [alpha.test] with error [fault plan"},
      {"alpha.test", "", 1, kErrHostLookup,
       "pClient->lookup() failed for client [alpha.test] with error [fault plan"},
      {"alpha.test", "", 2, kErrGuidLookup,
       "clProp.getGuid() for client hostname [alpha.test] failed with error [fault plan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.host) + " " + c.guid + " " + std::to_string(c.failing));
    std::string host = Shown(c.host), guid = c.guid;
    SIM_CheckForGUIDReq_t request;
    request.HostName = c.host != nullptr ? &host[0] : nullptr;
    request.Guid = &guid[0];
    SIM_CheckForGUIDRsp_t reply;
    SIM_CheckForGUIDRsp_t* out = &reply;
    KZSim sim;
    kzplatform::FaultArm("db.exec", c.failing, 10);
    EXPECT_FALSE(sim.buildReplyCheckForGUID(&request, out));
    kzplatform::FaultClear();
    EXPECT_EQ(sim.getReplyErrorCode(), c.code);
    EXPECT_EQ(Shown(reply.MessageText).rfind(c.message, 0), 0u) << Shown(reply.MessageText);
    EXPECT_EQ(reply.ClientName, nullptr);
    EXPECT_EQ(reply.HostName, nullptr);
    EXPECT_EQ(reply.Guid, nullptr);
    simFreeText(reply.MessageText);
  }
  SIM_CheckForGUIDRsp_t reply;
  SIM_CheckForGUIDRsp_t* out = &reply;
  KZSim sim;
  EXPECT_FALSE(sim.buildReplyCheckForGUID(nullptr, out));
  EXPECT_EQ(sim.getReplyErrorCode(), kErrMissingArgument);
  EXPECT_EQ(Shown(reply.MessageText), "Missing/Invalid arguments passed.");
  simFreeText(reply.MessageText);
}

// CommitGUID stores the GUID or changes nothing, each outcome with its line
// in the install log; no failure leaves the write lock held.
TEST_F(ClientGUIDTest, CommitGUIDStoresOrChangesNothing) {
  const struct {
    const char* host;  // null: not sent
    const char* guid;
    const char* fault;  // fails its first call ("db.exec": the n-th statement)
    int nth;
    unsigned long code;  // 0: stored
    const char* line;    // the start of its install-log line, after "Status "
  } cases[] = {
      {nullptr, kUnknownGuid, nullptr, 0, kErrMissingArgument,
       "Critical Missing/Invalid arguments passed."},
      {"beta.test", nullptr, nullptr, 0, kErrMissingArgument,
       "Critical Missing/Invalid arguments passed."},
      {"beta.test", "", nullptr, 0, kErrMissingArgument,
       "Critical Missing/Invalid arguments passed."},
      {"ghost.test", kUnknownGuid, nullptr, 0, kErrNoSuchHost,
       "Critical The client [ghost.test] is not found in the database."},
      {"beta.test", kUnknownGuid, "db.exec", 1, kErrClientLookup,
       "Critical client.lookup() failed for client [beta.test] with error [fault plan"},
      {"beta.test", kUnknownGuid, "db.exec", 2, kErrStoreGuid,
       "Critical clientProps.setGuid for client hostname [beta.test] failed with error [fault "
       "plan"},
      {"beta.test", kUnknownGuid, "db.commit", 1, kErrStoreGuid,
       "Critical Failed to commit the guid for client hostname [beta.test] with error [fault "
       "plan"},
      {"beta.test", kUnknownGuid, "db.begin", 1, kErrStoreGuid,
       "Critical Failed to start a transaction for client hostname [beta.test] with error "
       "[fault plan"},
      {"BETA.test", kUnknownGuid, nullptr, 0, 0,
       "Info Successfully set the guid for the client [BETA.test]."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.host) + " " + Shown(c.guid) + " " + Shown(c.fault));
    const std::vector<std::string> before = Dump();
    kzplatform::EventRecorder recorder;
    std::string host = Shown(c.host), guid = Shown(c.guid), name = "beta";
    SIM_CommitGUIDReq_t request;
    request.ClientName = &name[0];
    request.HostName = c.host != nullptr ? &host[0] : nullptr;
    request.Guid = c.guid != nullptr ? &guid[0] : nullptr;
    KZSim sim;
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, c.nth, 10);
    EXPECT_EQ(sim.buildReplyCommitGUIDForAClient(&request), c.code == 0);
    kzplatform::FaultClear();
    EXPECT_EQ(sim.getReplyErrorCode(), c.code);
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    if (c.code != 0) {
      EXPECT_TRUE(diff.empty()) << diff.ToString();
    } else {
      EXPECT_EQ(db_.QueryText("SELECT GUID FROM APP_Client WHERE id = 21"), kUnknownGuid);
    }
    bool logged = false;
    for (const auto& line : recorder.debugLines("buildReplyCommitGUIDForAClient")) {
      logged |= line.text.find(std::string("Status ") + c.line) != std::string::npos;
    }
    EXPECT_TRUE(logged) << c.line;
    ExpectAnotherWriterCommits();
  }
  // The refusal of an unknown host, in the install log.
  kzplatform::EventRecorder recorder;
  char ghost[] = "ghost.test", guid[] = "CCCCCCCC-0000-4000-8000-000000000001";
  SIM_CommitGUIDReq_t request;
  request.HostName = ghost;
  request.Guid = guid;
  KZSim sim;
  EXPECT_FALSE(sim.buildReplyCommitGUIDForAClient(&request));
  bool logged = false;
  for (const auto& line : recorder.debugLines("buildReplyCommitGUIDForAClient")) {
    logged |= line.log == "KzSimInstall" &&
              line.text.find(
                  "Status Critical The client [ghost.test] is not found in the "
                  "database.") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(ClientGUIDTest, InitiatorsRunTheBuildersInProcess) {
  KZSim sim;
  _SIM_GUID out;
  // Refused without a Vurozir host or a record.
  EXPECT_FALSE(sim.initiateCheckForGUID("beta", "beta.test", "", "", &out));
  EXPECT_EQ(sim.getLastError(), kErrMissingArgument);
  EXPECT_EQ(sim.getOperationStatus(), 3u);
  EXPECT_FALSE(sim.initiateCommitGUID("beta", "beta.test", kUnknownGuid, "cs.test", nullptr));
  EXPECT_EQ(sim.getLastError(), kErrMissingArgument);

  // beta has no GUID yet: a fresh one, which CommitGUID then stores.
  ASSERT_TRUE(sim.initiateCheckForGUID("", "beta.test", "", "cs.test", &out));
  EXPECT_EQ(Shown(out.clientName), "beta");
  EXPECT_EQ(Shown(out.hostName), "beta.test");
  const std::string fresh = Shown(out.guid);
  EXPECT_TRUE(IsFreshGuid(fresh)) << fresh;
  simFreeText(out.clientName);
  simFreeText(out.hostName);
  simFreeText(out.guid);
  ASSERT_TRUE(sim.initiateCommitGUID("", "beta.test", fresh, "cs.test", &out));
  ASSERT_TRUE(sim.initiateCheckForGUID("", "beta.test", "", "cs.test", &out));
  EXPECT_EQ(Shown(out.guid), fresh);
  simFreeText(out.clientName);
  simFreeText(out.hostName);
  simFreeText(out.guid);

  // A failure keeps the builder's code and leaves the record alone.
  EXPECT_FALSE(sim.initiateCommitGUID("", "ghost.test", fresh, "cs.test", &out));
  EXPECT_EQ(sim.getLastError(), kErrNoSuchHost);
  kzplatform::FaultArm("db.exec", 1, 10);
  EXPECT_FALSE(sim.initiateCheckForGUID("", "", kAlphaGuid, "cs.test", &out));
  kzplatform::FaultClear();
  EXPECT_EQ(sim.getLastError(), kErrGuidLookup);
  EXPECT_EQ(out.clientName, nullptr);
  EXPECT_EQ(out.guid, nullptr);
}

// ---- Through kzsimd: the two requests are served to any peer that sends
// them, though nothing of this system does.

class ClientGUIDExchangeTest : public ClientGUIDTest {
 protected:
  void SetUp() override {
    ClientGUIDTest::SetUp();
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // Sends `request` as `type`; the reply stays in the session's receive
  // area, texts included, until its next exchange.
  template <typename Request>
  const char* Ask(unsigned long type, const Request& request) {
    std::memcpy(sim_->setupSendData(sizeof(request)), &request, sizeof(request));
    sim_->setupRecvData();
    EXPECT_TRUE(sim_->handleNetworkOperationsNetware(type, type + 1, "127.0.0.1", true, true))
        << std::hex << sim_->getLastError();
    return sim_->getRecvArea();
  }

  kztest::KzsimdProcess server_;
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(ClientGUIDExchangeTest, FramesAnswerTheNamesAndStoreTheGuid) {
  char host[] = "newbox.test", guid[] = "";
  SIM_CheckForGUIDReq_t check;
  check.HostName = host;
  check.Guid = guid;
  auto* found = reinterpret_cast<const SIM_CheckForGUIDRsp_t*>(Ask(SIM_REQ_CheckForGUID, check));
  EXPECT_EQ(found->Status, 0u);
  EXPECT_EQ(found->ErrorCode, 0u);
  EXPECT_EQ(Shown(found->MessageText), "");
  EXPECT_EQ(found->ClientName, nullptr);
  EXPECT_EQ(Shown(found->HostName), "newbox.test");
  EXPECT_TRUE(IsFreshGuid(Shown(found->Guid)));

  char beta[] = "beta.test", stored[] = "CCCCCCCC-0000-4000-8000-000000000021";
  SIM_CommitGUIDReq_t commit;
  commit.HostName = beta;
  commit.Guid = stored;
  auto* done =
      reinterpret_cast<const SIM_CommitGUIDRsp_t*>(Ask(SIM_REQ_CommitGUIDForAClient, commit));
  EXPECT_EQ(done->Status, 0u);
  EXPECT_EQ(Shown(done->MessageText), "");
  EXPECT_EQ(db_.QueryText("SELECT GUID FROM APP_Client WHERE id = 21"), stored);

  char ghost[] = "ghost.test";
  commit.HostName = ghost;
  done = reinterpret_cast<const SIM_CommitGUIDRsp_t*>(Ask(SIM_REQ_CommitGUIDForAClient, commit));
  EXPECT_EQ(done->Status, 2u);
  EXPECT_EQ(done->ErrorCode, kErrNoSuchHost);
  EXPECT_EQ(Shown(done->MessageText), "");
  ExpectAnotherWriterCommits();

  // A GUID the peer did not send is an empty one.
  check.Guid = nullptr;
  check.HostName = beta;
  found = reinterpret_cast<const SIM_CheckForGUIDRsp_t*>(Ask(SIM_REQ_CheckForGUID, check));
  EXPECT_EQ(found->Status, 0u);
  EXPECT_EQ(Shown(found->ClientName), "beta");
  EXPECT_EQ(Shown(found->Guid), stored);
}

// A failure reaches the peer as status 2 with its code (and, for
// CheckForGUID, its text); nothing is stored.
TEST_F(ClientGUIDExchangeTest, FramesCarryFailuresToThePeer) {
  char beta[] = "beta.test", guid[] = "CCCCCCCC-0000-4000-8000-000000000021";
  const struct {
    char* host;
    char* guid;
  } refused[] = {{nullptr, guid}, {beta, nullptr}};
  for (const auto& r : refused) {
    SIM_CommitGUIDReq_t commit;
    commit.HostName = r.host;
    commit.Guid = r.guid;
    auto* done =
        reinterpret_cast<const SIM_CommitGUIDRsp_t*>(Ask(SIM_REQ_CommitGUIDForAClient, commit));
    EXPECT_EQ(done->Status, 2u);
    EXPECT_EQ(done->ErrorCode, kErrMissingArgument);
    EXPECT_EQ(Shown(done->MessageText), "");
  }
  EXPECT_EQ(db_.QueryText("SELECT GUID FROM APP_Client WHERE id = 21"), "");

  // The GUID column is gone under the running service.
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_Client RENAME COLUMN GUID TO GUID_gone"), "");
  char alpha[] = "AAAAAAAA-0000-4000-8000-000000000020";
  SIM_CheckForGUIDReq_t check;
  check.Guid = alpha;
  auto* found = reinterpret_cast<const SIM_CheckForGUIDRsp_t*>(Ask(SIM_REQ_CheckForGUID, check));
  EXPECT_EQ(found->Status, 2u);
  EXPECT_EQ(found->ErrorCode, kErrGuidLookup);
  EXPECT_EQ(
      Shown(found->MessageText).rfind("pClientFrmGuid->getClientId failed for with error [", 0), 0u)
      << Shown(found->MessageText);
  EXPECT_EQ(found->ClientName, nullptr);
  EXPECT_EQ(found->HostName, nullptr);
  EXPECT_EQ(found->Guid, nullptr);
}

}  // namespace
