// The virtual-client mark and the two installed-on-Vurozir checks on a real
// management database: in process (the fault plan failing each lookup), and
// through a real kzsimd with the initiators and raw frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/records/client_properties.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrClientLookup = 0x4000095;
constexpr unsigned long kErrSetVirtual = 0x400018d;
constexpr unsigned long kErrGetVirtual = 0x400018e;

// alpha (20) has agent 29 installed and agent 33 removed; beta (21) has no
// agent. The Vurozir's own client (2) has its platform packages 1000, 1001.
const char kClients[] =
    "INSERT INTO APP_Client(id, name, net_hostname) VALUES (20, 'alpha', 'alpha.test'), "
    "(21, 'beta', 'beta.test');"
    "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId) VALUES "
    "(20, 29, 0, 'Install', 14), (20, 33, 0, 'Install', 14);"
    "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (20, 29, 0), (20, 33, 2)";

// The rows of the virtual-client mark.
std::vector<std::string> MarkRows(const std::string& path) {
  return kztest::DumpRows(path, [](const std::string& table, const std::vector<std::string>&) {
    return table == "APP_ClientProp" ? std::string("attrName = 'Virtual Client'") : "";
  });
}

class VirtualClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db_.Exec(kClients), ""); }
  void TearDown() override { kzplatform::FaultClear(); }
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

// Set with 1 or 2 makes the client virtual, with 0 physical; a read tells
// which; the answer is the mark as it stands after the request.
TEST_F(VirtualClientTest, TheMarkIsSetReadAndCleared) {
  const struct {
    bool set;
    int value;
    bool isVirtual;
  } steps[] = {
      {false, 0, false}, {true, 1, true}, {false, 0, true}, {true, 0, false},
      {false, 1, false}, {true, 2, true}, {false, 0, true}, {true, -1, false},
  };
  std::string host = "ALPHA.test";
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.set) + " " + std::to_string(s.value));
    KZSimDb simDb;
    bool isVirtual = !s.isVirtual;
    std::string text = "untouched";
    EXPECT_EQ(simDb.setOrGetVirtualClientProp(host, s.set, s.value, isVirtual, text, nullptr), 0u);
    EXPECT_EQ(isVirtual, s.isVirtual);
    EXPECT_EQ(text, "untouched");
    bool stored = !s.isVirtual;
    EXPECT_EQ(ClientProperties(20).isVirtualClient(stored), 0);
    EXPECT_EQ(stored, s.isVirtual);
  }
}

// Each failure answers its code and text and writes nothing.
TEST_F(VirtualClientTest, FailuresAnswerTheirCodeAndWriteNothing) {
  const struct {
    const char* host;
    bool set;
    int failing;  // the statement the fault plan fails (0: none)
    unsigned long code;
    const char* text;
  } cases[] = {
      {"ghost.test", true, 0, kErrClientLookup,
       "KZClient.getClientId() failed for client [ghost.test]. Error [no client with host name "
       "[ghost.test] in the database"},
      {"alpha.test", true, 1, kErrClientLookup,
       "KZClient.lookup() failed for client [alpha.test]. Error [fault plan"},
      {"alpha.test", true, 2, kErrSetVirtual,
       "KZClient.setVirtualClient() failed for client [alpha.test]. Error [fault plan"},
      {"alpha.test", false, 2, kErrGetVirtual,
       "KZClient.isVirtualClient() failed for client [alpha.test]. Error [fault plan"},
  };
  const std::vector<std::string> before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.failing));
    std::string host = c.host, text;
    bool isVirtual = true;
    KZSimDb simDb;
    if (c.failing != 0) kzplatform::FaultArm("db.exec", c.failing, 10);
    EXPECT_EQ(simDb.setOrGetVirtualClientProp(host, c.set, 1, isVirtual, text, nullptr), c.code);
    kzplatform::FaultClear();
    EXPECT_EQ(simDb.getLastError(), c.code);
    EXPECT_FALSE(isVirtual);
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  }
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

// Both installed checks give one answer: only a client that is not
// registered is "not installed" without a look at its agents; a lookup or
// check the database fails is a failure (0x4000095), never an answer.
TEST_F(VirtualClientTest, BothInstalledChecksAnswerAlike) {
  const struct {
    const char* name;
    long appType;
    int failing;  // the statement the fault plan fails (0: none)
    unsigned long code;
    bool installed;
  } cases[] = {
      {"", 1001, 0, 0, true},  // the Vurozir's own client
      {"", 29, 0, 0, false},
      {"ghost.test", 29, 0, 0, false},
      {"alpha.test", 29, 0, 0, true},
      {"ALPHA.test", 29, 0, 0, true},
      {"alpha.test", 33, 0, 0, false},  // removed
      {"alpha.test", 10, 0, 0, false},
      {"beta.test", 29, 0, 0, false},
      {"alpha.test", 29, 1, kErrClientLookup, false},  // the lookup
      {"alpha.test", 29, 2, kErrClientLookup, false},  // the installed check
      {"", 1001, 1, kErrClientLookup, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.appType) + " " +
                 std::to_string(c.failing));
    KZSimDb simDb;
    bool installed = !c.installed;
    std::string text;
    if (c.failing != 0) kzplatform::FaultArm("db.exec", c.failing, 10);
    EXPECT_EQ(
        simDb.IsAlreadyInstalledOnCS(c.name, static_cast<unsigned int>(c.appType), installed, text),
        c.code);
    kzplatform::FaultClear();
    EXPECT_EQ(installed, c.installed);
    EXPECT_EQ(text.empty(), c.code == 0) << text;

    std::string name = c.name;
    SIM_CheckIfInstalledOnCSReq_t request;
    request.ClientName = &name[0];
    request.AppType = c.appType;
    KZSim sim;
    installed = !c.installed;
    if (c.failing != 0) kzplatform::FaultArm("db.exec", c.failing, 10);
    EXPECT_EQ(sim.buildReplyCheckIfInstalledOnCS(&request, installed), c.code == 0);
    kzplatform::FaultClear();
    EXPECT_EQ(installed, c.installed);
    if (c.code != 0) {
      EXPECT_EQ(sim.getReplyErrorCode(), c.code);
    }
  }
  KZSim sim;
  bool installed = true;
  EXPECT_FALSE(sim.buildReplyCheckIfInstalledOnCS(nullptr, installed));
  EXPECT_EQ(sim.getReplyErrorCode(), kErrMissingArgument);
  // The handler answers that failure with installed 0, not the preset 1 the
  // builder left: the reply as it stands in the send area.
  kztest::LoopbackServer peer;
  peer.ServeOne(nullptr);
  ASSERT_TRUE(sim.dllConnect("127.0.0.1", 4, 0));
  kzplatform::FaultArm("net.send", 1, 0x9000025);
  EXPECT_FALSE(sim.replyCheckIfInstalledOnCS(nullptr));
  kzplatform::FaultClear();
  const auto* answer = reinterpret_cast<const SIM_CheckIfInstalledOnCSRsp_t*>(sim.getSendArea());
  EXPECT_EQ(answer->Status, 2u);
  EXPECT_EQ(answer->ErrorCode, kErrMissingArgument);
  EXPECT_EQ(answer->Installed, 0u);
  bool flag = false;
  sim.Disconnect(120, flag);
}

// The client sides refuse what they cannot send before connecting (nothing
// listens here), and the stub asks nothing.
TEST_F(VirtualClientTest, ClientSidesRefuseMissingArgumentsBeforeConnecting) {
  KZSim sim;
  char alpha[] = "alpha.test", empty[] = "", host[] = "127.0.0.1";
  const struct {
    long appType;
    char* name;
    char* host;
  } refused[] = {{0, alpha, host}, {29, empty, host}, {29, nullptr, host}, {29, alpha, nullptr}};
  for (const auto& r : refused) {
    bool installed = true;
    EXPECT_FALSE(sim.initiateCheckIfInstalledOnCS(r.appType, r.name, r.host, installed));
    EXPECT_FALSE(installed);
    EXPECT_EQ(sim.getLastError(), kErrMissingArgument);
    // Nothing was tried: the operation status stays as it was.
    EXPECT_EQ(sim.getOperationStatus(), 0u);
  }
  for (const auto& names : {std::vector<std::string>{"", "127.0.0.1"}, {"alpha.test", ""}}) {
    bool isVirtual = true;
    std::string text;
    EXPECT_EQ(sim.initiateSetGetVirtualClientProp(names[0], names[1], true, isVirtual, text),
              kErrMissingArgument);
    EXPECT_EQ(text, "Insufficient arguments passed to the function. Aborting!");
    EXPECT_EQ(sim.getOperationStatus(), 0u);
  }
  bool installed = true;
  unsigned int reserved = 7;
  EXPECT_EQ(
      sim.initiateIsAlreadyInstalledOnCS("alpha.test", 29, "nowhere.test", installed, reserved), 0);
  EXPECT_FALSE(installed);
  EXPECT_EQ(reserved, 0u);
}

// A peer's failure reply without a code still fails the request, with the
// code of a failed operation.
TEST_F(VirtualClientTest, AFailureReplyWithoutACodeStillFails) {
  kztest::LoopbackServer peer;
  KZSim sim;
  SIM_CheckIfInstalledOnCSRsp_t failed;
  failed.Status = 2;
  failed.Installed = 1;
  peer.ServeOne(
      kztest::AnswerOneRequest(SIM_RSP_CheckIfInstalledOnCS, kztest::MessageBytes(failed)));
  char alpha[] = "alpha.test", host[] = "127.0.0.1";
  bool installed = true;
  EXPECT_FALSE(sim.initiateCheckIfInstalledOnCS(29, alpha, host, installed));
  peer.Wait();
  EXPECT_FALSE(installed);
  EXPECT_EQ(sim.getLastError(), 0x40001f9u);
  EXPECT_EQ(sim.getOperationStatus(), 2u);

  SIM_SetOrGetVirtualClientPropRsp_t refused;
  refused.Status = 2;
  refused.IsVirtual = 1;
  peer.ServeOne(
      kztest::AnswerOneRequest(SIM_RSP_SetOrGetVirtualClientProp, kztest::MessageBytes(refused)));
  bool isVirtual = false;
  std::string text;
  EXPECT_EQ(sim.initiateSetGetVirtualClientProp("alpha.test", host, false, isVirtual, text),
            0x40001f9u);
  peer.Wait();
  EXPECT_FALSE(isVirtual);
}

// ---- Through kzsimd

class VirtualClientExchangeTest : public VirtualClientTest {
 protected:
  void SetUp() override {
    VirtualClientTest::SetUp();
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // Sends `request` as `type`; the reply stays in the session's receive
  // area, texts included, until its next exchange.
  template <typename Reply, typename Request>
  const Reply* Ask(unsigned long type, const Request& request) {
    std::memcpy(sim_->setupSendData(sizeof(request)), &request, sizeof(request));
    sim_->setupRecvData();
    EXPECT_TRUE(sim_->handleNetworkOperationsNetware(type, type + 1, "127.0.0.1", true, true))
        << std::hex << sim_->getLastError();
    return reinterpret_cast<const Reply*>(sim_->getRecvArea());
  }

  kztest::KzsimdProcess server_;
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(VirtualClientExchangeTest, TheInitiatorSetsReadsAndClears) {
  const struct {
    bool set;
    bool value;  // isVirtual handed in
    bool isVirtual;
  } steps[] = {
      {true, true, true}, {false, false, true}, {true, false, false}, {false, true, false}};
  for (const auto& s : steps) {
    bool isVirtual = s.value;
    std::string text;
    EXPECT_EQ(
        sim_->initiateSetGetVirtualClientProp("alpha.test", "127.0.0.1", s.set, isVirtual, text),
        0u)
        << text;
    EXPECT_EQ(isVirtual, s.isVirtual);
  }
  const std::vector<std::string> before = MarkRows(db_.path());
  bool isVirtual = true;
  std::string text;
  EXPECT_EQ(sim_->initiateSetGetVirtualClientProp("ghost.test", "127.0.0.1", true, isVirtual, text),
            kErrClientLookup);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  EXPECT_EQ(text,
            "KZClient.getClientId() failed for client [ghost.test]. Error [no client with host "
            "name [ghost.test] in the database");
  EXPECT_EQ(MarkRows(db_.path()), before);
}

TEST_F(VirtualClientExchangeTest, RawFramesSetWithAnyValueAndRefuseANameless) {
  char alpha[] = "alpha.test";
  SIM_SetOrGetVirtualClientPropReq_t request;
  request.ClientHostName = alpha;
  request.ClientHostNameLen = sizeof(alpha);
  request.Set = 1;
  request.Value = 2;
  auto* reply = Ask<SIM_SetOrGetVirtualClientPropRsp_t>(SIM_REQ_SetOrGetVirtualClientProp, request);
  EXPECT_EQ(reply->Status, 0u);
  EXPECT_EQ(reply->IsVirtual, 1u);
  bool stored = false;
  EXPECT_EQ(ClientProperties(20).isVirtualClient(stored), 0);
  EXPECT_TRUE(stored);

  // The wire's word is unsigned: any value of 1 or more sets the mark.
  const struct {
    unsigned int value;
    bool isVirtual;
  } values[] = {{0, false}, {0x80000000u, true}, {0, false}, {0xFFFFFFFFu, true}, {0, false}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.value);
    request.Value = v.value;
    reply = Ask<SIM_SetOrGetVirtualClientPropRsp_t>(SIM_REQ_SetOrGetVirtualClientProp, request);
    EXPECT_EQ(reply->Status, 0u);
    EXPECT_EQ(reply->IsVirtual, v.isVirtual ? 1u : 0u);
    EXPECT_EQ(ClientProperties(20).isVirtualClient(stored), 0);
    EXPECT_EQ(stored, v.isVirtual);
  }

  request.ClientHostName = nullptr;
  request.ClientHostNameLen = 0;
  reply = Ask<SIM_SetOrGetVirtualClientPropRsp_t>(SIM_REQ_SetOrGetVirtualClientProp, request);
  EXPECT_EQ(reply->Status, 2u);
  EXPECT_EQ(reply->ErrorCode, kErrMissingArgument);
  ASSERT_NE(reply->ErrorText, nullptr);
  EXPECT_STREQ(reply->ErrorText,
               "[replySetGetVirtualClientProp] The request structure has Missing arguments. Call "
               "will be aborted!");
}

// Both checks through the service: the frames of IsAlreadyInstalledOnCS
// (no sender here) and of CheckIfInstalledOnCS (an empty or null name only
// as a frame), the initiator of the latter; a broken database is a failure.
TEST_F(VirtualClientExchangeTest, InstalledChecksThroughTheService) {
  const struct {
    const char* name;  // null: not sent
    unsigned int appType;
    bool installed;
  } cases[] = {
      {"", 1001, true},          {nullptr, 1001, true},    {nullptr, 29, false},
      {"ghost.test", 29, false}, {"alpha.test", 29, true}, {"alpha.test", 33, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(null)") + " " +
                 std::to_string(c.appType));
    std::string name = c.name != nullptr ? c.name : "";
    char* sent = c.name != nullptr ? &name[0] : nullptr;
    SIM_IsAlreadyInstalledOnCSReq_t already;
    already.ClientName = sent;
    already.AppType = c.appType;
    auto* a = Ask<SIM_IsAlreadyInstalledOnCSRsp_t>(SIM_REQ_IsAlreadyInstalledOnCS, already);
    EXPECT_EQ(a->Status, 0u);
    EXPECT_EQ(a->Installed, c.installed ? 1u : 0u);
    EXPECT_EQ(a->reserved, 0u);
    SIM_CheckIfInstalledOnCSReq_t check;
    check.ClientName = sent;
    check.AppType = c.appType;
    auto* b = Ask<SIM_CheckIfInstalledOnCSRsp_t>(SIM_REQ_CheckIfInstalledOnCS, check);
    EXPECT_EQ(b->Status, 0u);
    EXPECT_EQ(b->Installed, c.installed ? 1u : 0u);
    if (!name.empty()) {
      bool installed = !c.installed;
      char host[] = "127.0.0.1";
      EXPECT_TRUE(sim_->initiateCheckIfInstalledOnCS(c.appType, &name[0], host, installed));
      EXPECT_EQ(installed, c.installed);
    }
  }

  // The table the check reads is gone.
  ASSERT_EQ(db_.Exec("DROP TABLE LicUsage"), "");
  std::string name = "alpha.test";
  // The wire's agent type is unsigned: the text names it as sent.
  for (const unsigned int appType : {29u, 0x80000000u}) {
    SIM_IsAlreadyInstalledOnCSReq_t already;
    already.ClientName = &name[0];
    already.AppType = appType;
    auto* a = Ask<SIM_IsAlreadyInstalledOnCSRsp_t>(SIM_REQ_IsAlreadyInstalledOnCS, already);
    EXPECT_EQ(a->Status, 2u);
    EXPECT_EQ(a->ErrorCode, kErrClientLookup);
    EXPECT_EQ(a->Installed, 0u);
    ASSERT_NE(a->ErrorText, nullptr);
    EXPECT_EQ(std::string(a->ErrorText),
              "IsAlreadyInstalledOnCS() failed :-  Failed to find out whether agent type [" +
                  std::to_string(appType) + "] is installed on client [alpha.test]");
  }
  bool installed = true;
  char host[] = "127.0.0.1";
  EXPECT_FALSE(sim_->initiateCheckIfInstalledOnCS(29, &name[0], host, installed));
  EXPECT_FALSE(installed);
  EXPECT_EQ(sim_->getLastError(), kErrClientLookup);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
}

}  // namespace
