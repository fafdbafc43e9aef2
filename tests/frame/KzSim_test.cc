/*
 * Drives KZSim sessions against a loopback server to fix how connecting, exchanging messages and
 * failing behave. A session is given a send and a receive area, connects, sends its request and
 * reads the reply into the receive area; afterwards the tests read its last error, operation
 * status and recorded events. The fault plan stands in for network errors and is process-wide, so
 * client and server steps must be ordered with care. Two further tests cover the message layouts
 * and a text shared between threads, and the last one runs many asking calls against a peer that
 * reports failure without a code.
 */
#include "KzSim/KzSim.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "KzSim/KzSimClientLists.h"
#include "KzSim/KzSimMsgLayouts.h"
#include "KzSim/KzValidateClient.h"
#include "platform/base/fault.h"
#include "platform/ev/ev.h"
#include "platform/net/net_socket.h"
#include "platform/pi/settings.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace {

using kztest::LoopbackServer;
using kztest::TempHome;

// Answers each request with `reply_type`, a reply of `reply_size` bytes
// whose error-first header carries the text "server text", until the client
// goes away.
std::function<void(CKzNetwork&)> Answer(unsigned long reply_type) {
  return [reply_type](CKzNetwork& s) {
    kzsDatabuf_v2 in;
    bool flag = false;
    unsigned long type = 0;
    // The loop ends when the receive stops succeeding, which is how the client's departure shows
    // up here.
    while (s.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag).Success()) {
      SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t rsp;
      // The reply only points at this array, so it has to stay in scope until the send is done.
      // Its size of 12 counts the NUL of the 11 characters.
      char text[] = "server text";
      rsp.Status = 2;
      rsp.ErrorCode = 0x4000095;
      rsp.ErrorText = text;
      rsp.ErrorTextLen = sizeof(text);
      rsp.UpgradeTime = type;  // tells the client what the server received
      kzsDatabuf_v2 out;
      out.setExternalBuffer(&rsp, sizeof(rsp));
      out.setValidLen(sizeof(rsp));
      if (s.SendXDRMessage(reply_type, &out, 0, -1, flag).IsError()) break;
      // A received message can own texts, so it is released, under the type it was received as,
      // before the buffer is used again.
      s.FreeReceivedMessage(type, &in);
    }
  };
}

// A home configured as platform type 5 whose Vurozir host is the loopback address, so that
// connections made from a record or from the settings also reach the test's server. The home is
// declared first because the event object and the sessions depend on its settings.
class KZSimTest : public ::testing::Test {
 protected:
  KZSimTest()
      : home_("inst",
              "[Base]\nnPLATFORMTYPE = 5\n[Vurozir]\nsCSHOSTNAME = 127.0.0.1\n"
              "sCSCLIENTNAME = vurozir1\n") {
    ev_.initialize(kEvClientVurozir, 1, 0, nullptr, "");
  }

  std::vector<kzplatform::RecordedEvent> Events(uint32_t id) {
    std::vector<kzplatform::RecordedEvent> out;
    // The matching events are copied, so a later Clear on the recorder does not affect a result
    // already taken.
    for (const auto& e : recorder_.events()) {
      if (e.msgId == id) out.push_back(e);
    }
    return out;
  }

  TempHome home_;
  EvEvent ev_;
  kzplatform::EventRecorder recorder_;
};

// The failure table of the exchange: whatever fails, one minor event, status
// 2, a disconnect with 120, and the last error by the network code.
TEST_F(KZSimTest, FailedSendOrReceive) {
  struct Case {
    const char* key;
    unsigned long code;
    unsigned long last_error;
  };
  // The code alone decides the last error, not the direction: 0x9000025 becomes 0x40001fa both for
  // a send and for a receive. The other codes tried, 0x9000011 and 0x5, both end as 0x40000bb.
  const Case cases[] = {
      {"net.send", 0x9000025, 0x40001fa},
      {"net.send", 0x9000011, 0x40000bb},
      {"net.recv", 0x9000025, 0x40001fa},
      {"net.recv", 0x5, 0x40000bb},
  };
  LoopbackServer server;
  for (const Case& c : cases) {
    // The fault plan is process-wide: the server touches the network only
    // once the client's exchange is over.
    std::promise<void> done;
    std::shared_future<void> client_done = done.get_future().share();
    // The server holds back until the promise is kept, so the first send or receive counted after
    // arming is the client's own.
    server.DrainAfter(client_done);
    recorder_.Clear();
    KZSim sim(&ev_);
    // The connection has to be made before the faults are armed, because connecting uses the
    // network too and would use up the rule meant for the exchange.
    ASSERT_TRUE(sim.dllConnect("127.0.0.1", 4, 1)) << c.key;
    sim.setupSendData(sizeof(SIM_DeleteClientReq_t));
    sim.setupRecvData();
    kzplatform::FaultArm(c.key, 1, c.code);
    // The rule would fire only at the thousandth call, so it merely makes FaultCalls count the
    // disconnects.
    kzplatform::FaultArm("net.disconnect", 1000, 1);  // counts the calls, fails none
    EXPECT_FALSE(sim.handleMessageOperations(SIM_REQ_DeleteClient, SIM_RSP_DeleteClient));
    EXPECT_EQ(sim.getLastError(), c.last_error) << c.key << " " << c.code;
    EXPECT_EQ(sim.getOperationStatus(), 2u);
    const auto events = Events(0x40001f5);
    ASSERT_EQ(events.size(), 1u) << c.key;
    EXPECT_EQ(events[0].level, kEvMinor);
    EXPECT_EQ(kzplatform::FaultCalls("net.disconnect"), 1) << c.key;
    EXPECT_EQ(sim.GetLastDisconnectTimeout(), 120);
    EXPECT_FALSE(sim.IsConnected());
    // The plan is cleared before the server is released. In the other order the server's own calls
    // could meet rules meant for the client.
    kzplatform::FaultClear();
    done.set_value();
    // The server must be finished before the next row starts another drain on it.
    server.Wait();
  }
}

// With both types 0 there is nothing to send and nothing to wait for, so the call succeeds
// although the session was never connected. The connect tests below rely on this to open a
// connection through the exchange calls.
TEST_F(KZSimTest, ExchangeWithoutTypesDoesNothing) {
  KZSim sim(&ev_);
  EXPECT_TRUE(sim.handleMessageOperations(0, 0));
  EXPECT_EQ(sim.getLastError(), 0u);
  EXPECT_EQ(sim.getOperationStatus(), 0u);
  EXPECT_TRUE(Events(0x40001f5).empty());
}

TEST_F(KZSimTest, OwnedTextsTravelBothWays) {
  LoopbackServer server;
  server.ServeOne([](CKzNetwork& s) {
    kzsDatabuf_v2 in;
    bool flag = false;
    unsigned long type = 0;
    // Inside a lambda a failed ASSERT leaves only the lambda. The test body goes on and sees the
    // failure as a missing reply.
    ASSERT_TRUE(s.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag).Success());
    ASSERT_EQ(type, SIM_REQ_GetClientInfoV2);
    auto* req = reinterpret_cast<SIM_GetClientInfoV2Req_t*>(in.getDataBuffer());
    EXPECT_EQ(req->RemotePlatformType, 2u);
    EXPECT_STREQ(req->ClientName, "client one");
    EXPECT_STREQ(req->HostName, "host.one");
    // Answer with the request's texts joined in the reply's owned text.
    SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t rsp;
    // The reply points into this string, so it has to outlive the send below.
    std::string joined = std::string(req->ClientName) + "@" + req->HostName;
    rsp.ErrorText = &joined[0];
    rsp.ErrorTextLen = static_cast<unsigned int>(joined.size() + 1);
    kzsDatabuf_v2 out;
    out.setExternalBuffer(&rsp, sizeof(rsp));
    out.setValidLen(sizeof(rsp));
    ASSERT_TRUE(
        s.SendXDRMessage(SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease, &out, 0, -1, flag)
            .Success());
    // This receive only keeps the connection open until the client leaves, so that the reply is
    // not cut off by an early close.
    s.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag);
  });
  KZSim sim(&ev_);
  auto* req = reinterpret_cast<SIM_GetClientInfoV2Req_t*>(
      sim.setupSendData(sizeof(SIM_GetClientInfoV2Req_t)));
  // The send area is plain memory. Placement new runs the structure's constructor there, so the
  // members that the test does not set have their initial values.
  new (req) SIM_GetClientInfoV2Req_t();
  req->RemotePlatformType = 2;
  // simAllocText returns an owned copy and stores its length through the second argument, so
  // pointer and length are set together and agree.
  req->ClientName = simAllocText("client one", &req->ClientNameLen);
  req->HostName = simAllocText("host.one", &req->HostNameLen);
  sim.setupRecvData();
  EXPECT_TRUE(sim.handleNetworkOperations(SIM_REQ_GetClientInfoV2,
                                          SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease,
                                          "127.0.0.1", true, true));
  // Sending does not take over the request's texts, so the caller frees them once the exchange is
  // over.
  simFreeText(req->ClientName);
  simFreeText(req->HostName);
  auto* rsp =
      reinterpret_cast<SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t*>(sim.getRecvArea());
  // This check is fatal because a null text would make the comparison below fail in a confusing
  // way.
  ASSERT_NE(rsp->ErrorText, nullptr);
  EXPECT_STREQ(rsp->ErrorText, "client one@host.one");
  EXPECT_EQ(rsp->ErrorTextLen, sizeof("client one@host.one"));
  server.Wait();
}

// A reply of another type than the one asked for is not read as the reply.
TEST_F(KZSimTest, ReplyOfAnotherTypeIsRefused) {
  LoopbackServer server;
  server.ServeOne(Answer(SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease));
  KZSim sim(&ev_);
  // The client asks for the short delete reply of 16 bytes, while the server answers with a valid
  // message of 48 bytes. Only the type is wrong, so the refusal cannot come from a damaged frame.
  sim.setupSendData(sizeof(SIM_DeleteClientReq_t));
  // The pointer is kept so that the area can be inspected after the exchange. The loop below reads
  // 48 bytes, the full size of the reply that was refused.
  char* area = sim.setupRecvData();
  EXPECT_FALSE(sim.handleNetworkOperations(SIM_REQ_DeleteClient, SIM_RSP_DeleteClient, "127.0.0.1",
                                           true, true));
  EXPECT_EQ(sim.getLastError(), 0x40000bbu);
  EXPECT_EQ(sim.getOperationStatus(), 2u);
  EXPECT_EQ(Events(0x40001f5).size(), 1u);
  // Nothing of the other message is left to be taken for the reply.
  for (size_t i = 0; i < 48; ++i) ASSERT_EQ(area[i], 0) << i;
  server.Wait();
}

// A reply of the right type but shorter than its structure is a failed
// receive: the zeroed receive area is never read as status 0.
TEST_F(KZSimTest, ShortReplyIsRefused) {
  LoopbackServer server;
  struct Case {
    size_t size;
    bool accepted;
  };
  // The structure takes 16 bytes, so 15 is the longest reply that is still too short and the last
  // row is the first that is accepted. Size 0 covers a frame without a body.
  const Case cases[] = {{0, false}, {7, false}, {15, false}, {sizeof(SIM_DeleteClientRsp_t), true}};
  for (const Case& c : cases) {
    // The row is captured by reference. That holds because server.Wait() at the end of the loop
    // body lets the handler finish before the row changes.
    server.ServeOneRaw([&c, &server](int fd) {
      CKzNetwork s;
      // The handler gets a bare socket, so it has to set the server's key and answer the attach
      // itself before the client will send its request.
      s.SetAttachKey(server.key());
      if (s.AcceptAttach(fd, 10).IsError() || s.AnswerAttach(0).IsError()) return;
      kzsDatabuf_v2 in;
      unsigned long type = 0;
      bool flag = false;
      if (s.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag).IsError()) return;
      // Written by hand: the session itself refuses to send a short message
      // of a type whose structure it knows.
      kzplatform::NetFrameHeader h = {};
      h.magic = kzplatform::kNetFrameMagic;
      h.kind = kzplatform::kFrameMessage;
      h.format = kzplatform::kNetFrameFormat;
      h.type = SIM_RSP_DeleteClient;
      // Both lengths are set to the tested size, so the frame is consistent in itself and no owned
      // text follows the fixed part. Only the comparison with the structure behind the type can
      // reveal that it is short.
      h.fixed_len = static_cast<uint32_t>(c.size);
      h.body_len = c.size;
      std::string frame(reinterpret_cast<const char*>(&h), sizeof(h));
      // The body is all zeros, just like a fresh receive area. A receiver that skipped the length
      // check would report success for the short rows.
      frame.append(c.size, '\0');  // status 0, last error 0
      kzplatform::NetWriteAll(fd, frame.data(), frame.size());
      s.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag);  // until the client goes away
    });
    recorder_.Clear();
    KZSim sim(&ev_);
    sim.setupSendData(sizeof(SIM_DeleteClientReq_t));
    sim.setupRecvData();
    // The two flags at the end ask for the connect and the disconnect around the exchange, so one
    // call covers the whole session.
    EXPECT_EQ(sim.handleNetworkOperations(SIM_REQ_DeleteClient, SIM_RSP_DeleteClient, "127.0.0.1",
                                          true, true),
              c.accepted)
        << c.size;
    // The accepted row goes through the same handwritten frame as the refused ones, which proves
    // that the others fail for their length and not for the way the frame is built.
    EXPECT_EQ(sim.getLastError(), c.accepted ? 0u : 0x40000bbu) << c.size;
    EXPECT_EQ(sim.getOperationStatus(), c.accepted ? 0u : 2u) << c.size;
    EXPECT_EQ(Events(0x40001f5).size(), c.accepted ? 0u : 1u) << c.size;
    server.Wait();
  }
}

// Which service each connect variant asks for, and which of them announce
// authentication method 1.
TEST_F(KZSimTest, ServiceKeyOfEachConnectVariant) {
  LoopbackServer server;
  // The records carry a type and no host. They are reached through the configured Vurozir host,
  // which is why the test for missing settings can make them fail by removing that one value.
  KZPI_PlatformBase client_record(4);
  KZPI_PlatformBase vurozir_record(1);
  KZPI_ApplicationAgentBase agent(33);
  struct Case {
    const char* what;
    std::function<bool(KZSim&)> connect;
    const char* service;
    int auth;
  };
  // The number means different things in different calls. In dllConnect it describes the peer, so
  // 4 leads to sLNSIM and 1 to sLNSIMSERVER. In the pre-install calls by host it is the local
  // type, and there 1 leads to sLNSIM and 0 to sLNSIMSERVER. Among the rows, the pre-install and
  // netware variants announce method 1 and the plain ones 0.
  const Case cases[] = {
      {"dllConnect selector 4", [](KZSim& s) { return s.dllConnect("127.0.0.1", 4, 1); }, "sLNSIM",
       0},
      {"dllConnect selector 1", [](KZSim& s) { return s.dllConnect("127.0.0.1", 1, 0); },
       "sLNSIMSERVER", 0},
      {"pre-install local type 1", [](KZSim& s) { return s.dllConnectPreInstall("127.0.0.1", 1); },
       "sLNSIM", 1},
      {"pre-install local type 0", [](KZSim& s) { return s.dllConnectPreInstall("127.0.0.1", 0); },
       "sLNSIMSERVER", 1},
      {"pre-install server flag 0",
       [](KZSim& s) { return s.dllConnectPreInstall("127.0.0.1", 1, 0); }, "sLNSIM", 1},
      {"pre-install server flag 1",
       [](KZSim& s) { return s.dllConnectPreInstall("127.0.0.1", 0, 1); }, "sLNSIMSERVER", 1},
      {"netware local type 1",
       [](KZSim& s) { return s.dllConnectPreInstallNetware("127.0.0.1", 1); }, "sLNSIM", 1},
      {"netware local type 0",
       [](KZSim& s) { return s.dllConnectPreInstallNetware("127.0.0.1", 0); }, "sLNSIMSERVER", 1},
      {"platform record", [&](KZSim& s) { return s.dllConnect(&client_record); }, "sLNSIMSERVER",
       0},
      {"agent record", [&](KZSim& s) { return s.dllConnect(&agent); }, "sLNSIMSERVER", 0},
      {"pre-install, Vurozir record",
       [&](KZSim& s) { return s.dllConnectPreInstall(&vurozir_record); }, "sLNSIM", 1},
      {"pre-install, client record",
       [&](KZSim& s) { return s.dllConnectPreInstall(&client_record); }, "sLNSIMSERVER", 1},
      {"exchange by host",
       [](KZSim& s) { return s.handleNetworkOperations(0, 0, "127.0.0.1", true, false); }, "sLNSIM",
       0},
      {"exchange by host, remote platform 1",
       [](KZSim& s) {
         // The remote platform type changes the service of the same exchange call: without it the
         // row above reaches sLNSIM, with type 1 it is sLNSIMSERVER.
         s.setRemotePlatformType(1);
         return s.handleNetworkOperations(0, 0, "127.0.0.1", true, false);
       },
       "sLNSIMSERVER", 0},
      {"netware exchange",
       [](KZSim& s) { return s.handleNetworkOperationsNetware(0, 0, "127.0.0.1", true, false); },
       "sLNSIMSERVER", 1},
      {"pre-install exchange",
       [](KZSim& s) {
         return s.handleNetworkOperationsPreInstall(0, 0, "127.0.0.1", 1, true, false);
       },
       "sLNSIM", 1},
      {"exchange by record, pre-install flag on",
       [&](KZSim& s) {
         // The flag turns the ordinary exchange by record into a pre-install connection, so
         // service and method match those of the pre-install row with the same record.
         s.piConnectOn();
         return s.handleNetworkOperations(0, 0, &vurozir_record, true, false);
       },
       "sLNSIM", 1},
      {"Vurozir connection", [](KZSim& s) { return s.getVurozirrConnection(false, 1); },
       "sLNSIMSERVER", 0},
      {"Vurozir connection, pre-install", [](KZSim& s) { return s.getVurozirrConnection(true, 4); },
       "sLNSIMSERVER", 1},
  };
  for (const Case& c : cases) {
    // Without a handler the server only takes the attach, and the attach record is all that this
    // test looks at.
    server.ServeOne(nullptr);
    KZSim sim(&ev_);
    // The job id has to be set before connecting, because it travels in the attach.
    sim.setJobId(77);
    // This check is not fatal, so a failing row still disconnects and waits, and the server is
    // left ready for the next one.
    EXPECT_TRUE(c.connect(sim)) << c.what;
    bool flag = false;
    sim.Disconnect(120, flag);
    server.Wait();
    // The fields of the record mean something only after an attach, so the test stops here if none
    // arrived.
    ASSERT_TRUE(server.attached()) << c.what;
    EXPECT_EQ(server.record().serviceKey, c.service) << c.what;
    EXPECT_EQ(server.record().processKey, "sLPSIMCINST") << c.what;
    EXPECT_EQ(server.record().authenticationMethod, c.auth) << c.what;
    EXPECT_EQ(server.record().jobId, 77u) << c.what;
  }
}

TEST_F(KZSimTest, LocalVurozirPresentsItsClientName) {
  LoopbackServer server;
  server.ServeOne(nullptr);
  // This session is built from a flag and not from an event object. The client name the server
  // sees is the sCSCLIENTNAME that the fixture's home sets.
  KZSim sim(true);
  ASSERT_TRUE(sim.dllConnect("127.0.0.1", 1, 0));
  server.Wait();
  EXPECT_EQ(server.record().clientName, "vurozir1");
}

TEST_F(KZSimTest, MissingHostAndRecordWithoutVurozirHost) {
  // Without this setting a record has no host to lead to. The rows that use a record then report
  // the configuration error, while the rows with a null host report the missing argument.
  kzplatform::SettingRemove("inst", "Vurozir", "sCSHOSTNAME");
  KZPI_PlatformBase record(4);
  KZPI_ApplicationAgentBase agent(33);
  struct Case {
    const char* what;
    std::function<bool(KZSim&)> connect;
    unsigned long last_error;
  };
  const Case cases[] = {
      {"dllConnect", [](KZSim& s) { return s.dllConnect(nullptr, 4, 0); }, 0x4000006},
      {"pre-install", [](KZSim& s) { return s.dllConnectPreInstall(nullptr, 1); }, 0x4000006},
      {"pre-install 3", [](KZSim& s) { return s.dllConnectPreInstall(nullptr, 1, 1); }, 0x4000006},
      {"netware", [](KZSim& s) { return s.dllConnectPreInstallNetware(nullptr, 1); }, 0x4000006},
      {"exchange by host",
       [](KZSim& s) {
         // The cast is needed because the call is overloaded for a host and for a record, and a
         // bare nullptr would fit both.
         return s.handleNetworkOperations(1, 2, static_cast<const char*>(nullptr), true, true);
       },
       0x4000006},
      {"record", [&](KZSim& s) { return s.dllConnect(&record); }, kzplatform::kPiNotConfigured},
      {"agent", [&](KZSim& s) { return s.dllConnectPreInstall(&agent); },
       kzplatform::kPiNotConfigured},
  };
  for (const Case& c : cases) {
    KZSim sim(&ev_);
    EXPECT_FALSE(c.connect(sim)) << c.what;
    EXPECT_EQ(sim.getLastError(), c.last_error) << c.what;
    // Failures found before any connection is tried give status 3. A failed exchange gives 2, so a
    // caller can tell a bad argument or setting from a network fault.
    EXPECT_EQ(sim.getOperationStatus(), 3u) << c.what;
  }
}

TEST_F(KZSimTest, AttachFailureKeepsStatusAndMapsTheCode) {
  // The service is pointed at a port where nobody listens, so the attach is refused by the system
  // itself and no fault rule is needed.
  kzplatform::SettingSetString("inst", "Services", "sLNSIM", std::to_string(kztest::UnusedPort()));
  KZSim sim(&ev_);
  kzplatform::EventRecorder lines;
  EXPECT_FALSE(sim.dllConnect("127.0.0.1", 4, 0));
  EXPECT_EQ(sim.getLastError(), 0x40001fau);
  // The status stays 0 here: a refused attach sets only the last error, and a caller that checks
  // the status alone would miss it.
  EXPECT_EQ(sim.getOperationStatus(), 0u);
  bool logged = false;
  for (const auto& l : lines.debugLines("KZSim::dllConnect")) {
    // The log prints the network code in decimal: 150994981 is 0x9000025, the code that becomes
    // 0x40001fa. Comparing the position with 0 demands that the line begins with this text.
    logged |= l.text.find(
                  "In sim call CKzNetwork::attach failed to system [127.0.0.1] with "
                  "error: [150994981]") == 0;
  }
  EXPECT_TRUE(logged);
  // Any network code other than the refusal should give the general error. The same session is
  // used again, so its last error has to be overwritten.
  kzplatform::FaultArm("net.attach", 1, 0x9000013);
  EXPECT_FALSE(sim.dllConnectPreInstall("127.0.0.1", 1));
  EXPECT_EQ(sim.getLastError(), 0x40000bbu);
}

TEST_F(KZSimTest, VurozirConnectionFailuresAlwaysLeave0x4000123) {
  // No platform of the type installed here (5 = Vurozir and base client).
  KZSim a(&ev_);
  EXPECT_FALSE(a.getVurozirrConnection(false, 2));
  EXPECT_EQ(a.getLastError(), 0x4000123u);
  // An attach refused with 0x9000025 (0x40001fa) is reported as 0x4000123.
  kzplatform::SettingSetString("inst", "Services", "sLNSIMSERVER",
                               std::to_string(kztest::UnusedPort()));
  KZSim b(&ev_);
  EXPECT_FALSE(b.getVurozirrConnection(false, 1));
  EXPECT_EQ(b.getLastError(), 0x4000123u);
  KZSim c(&ev_);
  EXPECT_FALSE(c.getVurozirrConnection(true, 1));
  EXPECT_EQ(c.getLastError(), 0x4000123u);
}

TEST_F(KZSimTest, DebugLevelGate) {
  struct Case {
    const char* what;
    const char* setting;  // null: absent
    bool focus;
    bool level1;
    bool level2;
  };
  // The setting is a bit mask tested against the level: 6 is 4 + 2, so level 2 is on and level 1
  // is off. An absent setting acts like 1, while an explicit 0 turns both levels off. Without a
  // focus the setting does not count at all.
  const Case cases[] = {
      {"no focus", "6", false, false, false},
      {"setting absent", nullptr, true, true, false},
      {"setting 0", "0", true, false, false},
      {"setting 6", "6", true, false, true},
  };
  for (const Case& c : cases) {
    // The value of the previous row is removed first, or the row with an absent setting would
    // still find it.
    kzplatform::SettingRemove("inst", "KZD", "nSIM_7_0_DEBUG");
    if (c.setting != nullptr)
      kzplatform::SettingSetString("inst", "KZD", "nSIM_7_0_DEBUG", c.setting);
    home_.SetFocus(c.focus ? "inst" : "");
    // A session keeps the mask it has read, so each row needs a session of its own to see its
    // setting.
    KZSim sim(&ev_);
    EXPECT_EQ(sim.isSIMDebugLevel(1), c.level1) << c.what;
    EXPECT_EQ(sim.isSIMDebugLevel(2), c.level2) << c.what;
  }
  // A read of 0 is not kept: the next test reads the setting again.
  home_.SetFocus("inst");
  kzplatform::SettingSetString("inst", "KZD", "nSIM_7_0_DEBUG", "0");
  KZSim sim(&ev_);
  EXPECT_FALSE(sim.isSIMDebugLevel(2));
  kzplatform::SettingSetString("inst", "KZD", "nSIM_7_0_DEBUG", "2");
  // The same session now sees level 2, since the earlier 0 did not stick. After this read the mask
  // is 2 for good, and that is why changing the setting to 1 below has no effect.
  EXPECT_TRUE(sim.isSIMDebugLevel(2));
  // A mask once read is kept.
  kzplatform::SettingSetString("inst", "KZD", "nSIM_7_0_DEBUG", "1");
  EXPECT_TRUE(sim.isSIMDebugLevel(2));
}

TEST_F(KZSimTest, ReplyTextIsFreedWhenTheSendFails) {
  LoopbackServer server;
  server.ServeOne(nullptr);
  KZSim sim(&ev_);
  ASSERT_TRUE(sim.dllConnect("127.0.0.1", 4, 0));
  auto* rsp = reinterpret_cast<SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t*>(
      sim.setupSendData(sizeof(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t)));
  new (rsp) SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t();
  // The text is owned by the reply in the send area, so on a failed send somebody has to free it.
  // sendReply does so, which is why it is handed the address of the pointer.
  rsp->ErrorText = simAllocText("failure text", &rsp->ErrorTextLen);
  // The rule is armed after the connection is up, so the first send it meets is the reply.
  kzplatform::FaultArm("net.send", 1, 0x9000025);
  kzplatform::EventRecorder lines;
  EXPECT_FALSE(sim.sendReply(SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease,
                             "KZSim::replyIsClientFreshlyInstalledOnOrBeforeRelease",
                             &rsp->ErrorText));
  // The pointer in the area is reset as well as freed, so a later clean-up of the area cannot free
  // the text twice.
  EXPECT_EQ(rsp->ErrorText, nullptr);
  EXPECT_EQ(sim.getOperationStatus(), 2u);
  // Asking for the lines under the caller's name shows that sendReply logs with the name passed to
  // it and not with its own.
  const auto logged = lines.debugLines("KZSim::replyIsClientFreshlyInstalledOnOrBeforeRelease");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].text, "Failed to send response message");
  bool flag = false;
  sim.Disconnect(120, flag);
}

// The codec's registry against a table kept here by hand: every message type
// whose structure the catalogue defines, with the structure's size and every
// owned pointer it holds (kind, pointer, length; a bare text has no length).
// A structure that gains a pointer gains it here, and the test then demands
// its registration; a type registered in the catalogue's range must be here.
TEST(KZSimMsgLayouts, RegistryMatchesTheStructures) {
  // The layouts must be registered before anything is looked up, or the first NetFindLayout below
  // would give null.
  ASSERT_TRUE(simRegisterMessageLayouts());
  using kzplatform::NetFieldKind;
  using Ptr = std::tuple<NetFieldKind, size_t, size_t>;
  constexpr NetFieldKind kText = NetFieldKind::kText;
  constexpr NetFieldKind kBare = NetFieldKind::kCString;
  struct Case {
    unsigned long type;
    size_t size;
    std::set<Ptr> pointers;
  };
  using FreshReq = SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t;
  using FreshRsp = SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t;
  using InfoV2Req = SIM_GetClientInfoV2Req_t;
  using OSandSP = SIM_OSandSPinfoRsp_t;
  using NameInfoReq = SIM_GetClientNameInfoReq_t;
  using NameInfoRsp = SIM_GetClientNameInfoRsp_t;
  using Exists = SIM_CheckIfClientExistsReq_t;
  constexpr NetFieldKind kList = NetFieldKind::kList;
  // The get and the set request for host names share these two entries, because both types use the
  // same request structure.
  const Ptr kShortName(kText, offsetof(NameInfoReq, ShortName),
                       offsetof(NameInfoReq, ShortNameLen));
  const Ptr kHostName(kText, offsetof(NameInfoReq, HostName), offsetof(NameInfoReq, HostNameLen));
  // Many replies start with a common header whose text pointer is at 16 and whose length is at 8.
  // Naming the pair once keeps the rows short and lets a row that departs from it stand out.
  const Ptr kCommonText(kText, 16, 8);
  // Sizes and most offsets are written as plain numbers on purpose for the comparison: if a member
  // is added or changes its width, the structure no longer matches its row. A row with an empty
  // set says that the message owns no memory and travels as its fixed bytes only.
  const Case cases[] = {
      {SIM_REQ_OSLookup, 1552, {}},
      {SIM_RSP_OSLookup, 304, {}},
      {SIM_REQ_SystemOSLookup, 1552, {}},
      {SIM_RSP_SystemOSLookup, 240, {}},
      {SIM_REQ_SystemOSLookupV2, 1648, {}},
      {SIM_RSP_SystemOSLookupV2, 240, {}},
      {SIM_REQ_NetworkInterface, 8, {}},
      {SIM_RSP_NetworkInterface, 7240, {}},
      {SIM_REQ_AddHostsEntry, 524, {}},
      {SIM_RSP_AddHostsEntry, 536, {}},
      {SIM_REQ_Tessary, 16, {}},
      {SIM_RSP_Tessary, 816, {}},
      {SIM_REQ_TessaryInfo, 272, {}},
      {SIM_RSP_TessaryInfo, 264, {}},
      {SIM_REQ_ValidClient, 288, {}},
      {SIM_RSP_ValidClient, 40, {}},
      {SIM_REQ_DeleteClient, 296, {}},
      {SIM_RSP_DeleteClient, 16, {}},
      {SIM_REQ_UnInstallZYR, 552, {}},
      {SIM_RSP_UnInstallZYR, 16, {}},
      {SIM_REQ_UnInstallZYRV2, 560, {}},
      {SIM_RSP_UnInstallZYRV2, 16, {}},
      {SIM_REQ_GetDataPipeInterfaceName, 257, {}},
      {SIM_RSP_GetDataPipeInterfaceName, 280, {}},
      {SIM_REQ_GetClientInfo, 16, {}},
      {SIM_RSP_GetClientInfo, 1568, {}},
      {SIM_REQ_GetClientInfoV2,
       48,
       {{kText, offsetof(InfoV2Req, ClientName), offsetof(InfoV2Req, ClientNameLen)},
        {kText, offsetof(InfoV2Req, HostName), offsetof(InfoV2Req, HostNameLen)}}},
      {SIM_RSP_GetClientInfoV2, 1568, {}},
      {SIM_REQ_GetClientPatchInfo, 16, {}},
      {SIM_RSP_GetClientPatchInfo, 1040, {}},
      {SIM_REQ_GetClientTimeZoneInfo, 16, {}},
      {SIM_RSP_GetClientTimeZoneInfo, 632, {}},
      {SIM_REQ_JobsInProgress, 280, {}},
      {SIM_RSP_JobsInProgress, 24, {}},
      {SIM_RSP_JobsInProgressV2, 24, {}},
      {SIM_REQ_GetCSReleaseVersion, 8, {}},
      {SIM_RSP_GetCSReleaseVersion, 280, {}},
      {SIM_REQ_NASClientConfigured, 257, {}},
      {SIM_RSP_NASClientConfigured, 16, {}},
      {SIM_REQ_GetMAIndexCacheUserInfo, 528, {}},
      {SIM_RSP_GetMAIndexCacheUserInfo, 544, {}},
      {SIM_REQ_GetOEMInfo, 8, {}},
      {SIM_REQ_GetOEMInfoV2, 8, {}},
      {SIM_RSP_GetOEMInfo, 56, {kCommonText, {kText, 48, 40}}},
      {SIM_RSP_GetOEMInfoV2, 64, {kCommonText, {kText, 48, 40}}},
      {SIM_REQ_JobsInProgressV2, 288, {}},
      {SIM_REQ_GetNumOfClientsInstalled, 32, {}},
      {SIM_RSP_GetNumOfClientsInstalled, 40, {{kText, 24, 16}}},
      {SIM_REQ_GetOSandSPInfo, 8, {}},
      {SIM_RSP_GetOSandSPInfo,
       32,
       {{kBare, offsetof(OSandSP, OSText), 0}, {kBare, offsetof(OSandSP, SPText), 0}}},
      {SIM_REQ_SetMAIndexCacheDirInRegistry, 8, {{kBare, 0, 0}}},
      {SIM_RSP_SetMAIndexCacheDirInRegistry, 16, {}},
      {SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease,
       16,
       {{kBare, offsetof(FreshReq, ClientName), 0}}},
      {SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease,
       48,
       {{kText, offsetof(FreshRsp, ErrorText), offsetof(FreshRsp, ErrorTextLen)}}},
      {SIM_REQ_GetHostNameInfo, 40, {kShortName, kHostName}},
      {SIM_RSP_GetHostNameInfo,
       72,
       {{kText, 16, 8}, {kText, 32, 24}, {kText, offsetof(NameInfoRsp, ErrorText), 40}}},
      {SIM_REQ_SetHostNameInfo, 40, {kShortName, kHostName}},
      {SIM_RSP_SetHostNameInfo, 32, {kCommonText}},
      {SIM_REQ_GetClientIdFromHostName, 16, {{kText, 8, 0}}},
      {SIM_RSP_GetClientIdFromHostName, 40, {kCommonText}},
      {SIM_REQ_GetAllNetwareClientNames, 8, {}},
      {SIM_RSP_GetAllNetwareClientNames, 48, {kCommonText, {kList, 40, 32}}},
      {SIM_REQ_CheckIfClientExists,
       32,
       {{kText, 0, offsetof(Exists, ClientNameLen)}, {kText, 8, offsetof(Exists, HostNameLen)}}},
      {SIM_RSP_CheckIfClientExists, 32, {}},
      {SIM_REQ_ConfigDeConfigAppType, 32, {{kText, 8, 0}}},
      {SIM_RSP_ConfigDeConfigAppType, 32, {{kText, 24, 16}}},
      {SIM_REQ_CheckForMKAssocs, 24, {{kText, 16, 8}}},
      {SIM_RSP_CheckForMKAssocs, 32, {kCommonText}},
      {SIM_REQ_CheckIfZYRCanBeUnInstalled, 56, {{kText, 8, 0}}},
      {SIM_RSP_CheckIfZYRCanBeUnInstalled, 32, {kCommonText}},
      {SIM_REQ_CheckForFileRepSets, 40, {{kText, 8, 0}}},
      {SIM_RSP_CheckForFileRepSets, 48, {{kText, 40, 32}, {kList, 16, 8}}},
      {SIM_REQ_GetSPLevel, 24, {{kText, 8, 0}}},
      {SIM_RSP_GetSPLevel, 40, {kCommonText}},
      {SIM_REQ_UpdatePatchInstallInfo,
       40,
       {{kBare, 0, 0}, {kBare, 8, 0}, {kBare, 16, 0}, {kBare, 24, 0}}},
      {SIM_RSP_UpdatePatchInstallInfo, 16, {}},
      {SIM_REQ_SetInstallFlagForCluster, 48, {{kBare, 0, 0}, {kBare, 40, 0}}},
      {SIM_RSP_SetInstallFlagForCluster, 40, {{kText, 24, 16}}},
      {SIM_REQ_GetVMToPMAssocInfo, 48, {{kText, 16, 8}, {kText, 32, 24}}},
      {SIM_RSP_GetVMToPMAssocInfo, 40, {kCommonText}},
      {SIM_REQ_SetActiveFlagForCluster, 16, {{kBare, 0, 0}, {kBare, 8, 0}}},
      {SIM_RSP_SetActiveFlagForCluster, 32, {kCommonText}},
      {SIM_REQ_GetTessaryInfo, 8, {}},
      {SIM_RSP_GetTessaryInfo, 32, {{kBare, 16, 0}}},
      {SIM_REQ_GetVurozirrInfo, 8, {}},
      {SIM_RSP_GetVurozirrInfo, 48, {{kBare, 16, 0}, {kBare, 24, 0}, {kBare, 32, 0}}},
      // Agent settings requests.
      {SIM_REQ_EnableGlobalFilter, 32, {{kText, 24, 16}}},
      {SIM_RSP_EnableGlobalFilter, 32, {kCommonText}},
      {SIM_REQ_EnableSQLInstanceAutoDiscovery, 24, {{kText, 8, 0}}},
      {SIM_RSP_EnableSQLInstanceAutoDiscovery, 32, {kCommonText}},
      {SIM_REQ_MoveIndexCacheInfoToDB,
       40,
       {{kBare, 8, 0}, {kBare, 16, 0}, {kBare, 24, 0}, {kBare, 32, 0}}},
      {SIM_RSP_MoveIndexCacheInfoToDB, 16, {}},
      {SIM_REQ_AddSnapEngineInfo,
       104,
       {{kBare, 8, 0},
        {kBare, 32, 0},
        {kBare, 40, 0},
        {kBare, 48, 0},
        {kBare, 56, 0},
        {kBare, 64, 0},
        {kBare, 72, 0},
        {kBare, 96, 0}}},
      {SIM_RSP_AddSnapEngineInfo, 24, {}},
      {SIM_REQ_StartFirstBackup, 48, {{kText, 8, 0}, {kList, 24, 16}}},
      {SIM_RSP_StartFirstBackup, 32, {kCommonText}},
      {SIM_REQ_SetClientInfoV4, 1600, {{kText, 792, 784}, {kBare, 1320, 0}, {kBare, 1328, 0}}},
      {SIM_RSP_SetClientInfoV4, 16, {}},
      {SIM_REQ_GetClientConfigInfo, 8, {}},
      {SIM_RSP_GetClientConfigInfo, 2572, {}},
      {SIM_REQ_DockClient,
       40,
       {{kBare, 0, 0}, {kBare, 8, 0}, {kBare, 16, 0}, {kBare, 24, 0}, {kBare, 32, 0}}},
      {SIM_RSP_DockClient, 1584, {{kText, 16, 8}, {kBare, 32, 0}}},
      {SIM_REQ_IsClientReleaseSupported, 8, {{kBare, 0, 0}}},
      {SIM_RSP_IsClientReleaseSupported, 24, {}},
      {KZH_REQ_InstallClient, 1192, {}},
      {KZH_RSP_InstallClient, 56, {{kText, 16, 8}, {kList, 48, 44}}},
      {KZH_REQ_DeConfigureClient, 280, {}},
      {KZH_RSP_DeConfigureClient, 32, {{kText, 24, 16}}},
      {SIM_REQ_GetReplicationPolicies, 8, {}},
      {SIM_RSP_GetReplicationPolicies, 56, {{kText, 16, 8}, {kList, 48, 40}}},
      {SIM_REQ_ConfRepSetFromPolicy, 32, {{kBare, 8, 0}, {kBare, 16, 0}, {kBare, 24, 0}}},
      {SIM_RSP_ConfRepSetFromPolicy, 32, {{kText, 16, 8}}},
      {SIM_REQ_CheckForConfiguredSC, 24, {{kBare, 0, 0}, {kBare, 16, 0}}},
      {SIM_RSP_CheckForConfiguredSC, 40, {}},
      {SIM_REQ_ClientAppTypesList, 272, {}},
      {SIM_RSP_ClientAppTypesList, 27224, {}},
      {SIM_REQ_GetClientInfoList, 8, {}},
      {SIM_RSP_GetClientInfoList, 40, {{kList, 32, 24}}},
      {SIM_REQ_GetClientInfoListV2, 8, {}},
      {SIM_RSP_GetClientInfoListV2, 40, {{kList, 32, 24}}},
      // Installer settings.
      {SIM_REQ_IsScheduleExists, 32, {{kText, 24, 16}}},
      {SIM_RSP_IsScheduleExists, 40, {kCommonText}},
      {SIM_REQ_SetZYRVersion, 32, {{kBare, 8, 0}}},
      {SIM_RSP_SetZYRVersion, 32, {kCommonText}},
      {SIM_REQ_GetIndexCacheFromCSDB, 24, {{kText, 16, 8}}},
      {SIM_RSP_GetIndexCacheFromCSDB,
       80,
       {kCommonText, {kText, 40, 32}, {kText, 56, 48}, {kText, 72, 64}}},
      {SIM_REQ_GetCSInstanceFromCSDB, 8, {}},
      {SIM_RSP_GetCSInstanceFromCSDB, 64, {kCommonText, {kText, 40, 32}, {kText, 56, 48}}},
      {SIM_REQ_SetWebServerURL,
       72,
       {{kText, 16, 8}, {kText, 32, 24}, {kText, 48, 40}, {kText, 64, 56}}},
      {SIM_RSP_SetWebServerURL, 32, {kCommonText}},
      {SIM_REQ_GetAuthenticationForAgentInstalls, 16, {{kBare, 8, 0}}},
      {SIM_RSP_GetAuthenticationForAgentInstalls,
       64,
       {{kBare, 8, 0}, {kBare, 16, 0}, {kBare, 24, 0}}},
      {SIM_REQ_DoesUserHaveAuthenticationManagement, 24, {{kBare, 8, 0}}},
      {SIM_RSP_DoesUserHaveAuthenticationManagement, 24, {}},
      {SIM_REQ_GetCustomerDBMode, 8, {}},
      {SIM_RSP_GetCustomerDBMode, 24, {}},
      {SIM_REQ_SetProxyFSClientID, 24, {{kBare, 0, 0}, {kBare, 8, 0}}},
      {SIM_RSP_SetProxyFSClientID, 32, {kCommonText}},
      // Client GUIDs, the virtual-client property and the installed checks.
      {SIM_REQ_CheckForGUID, 24, {{kBare, 0, 0}, {kBare, 8, 0}, {kBare, 16, 0}}},
      {SIM_RSP_CheckForGUID, 48, {{kBare, 8, 0}, {kBare, 24, 0}, {kBare, 32, 0}, {kBare, 40, 0}}},
      {SIM_REQ_CommitGUIDForAClient, 24, {{kBare, 0, 0}, {kBare, 8, 0}, {kBare, 16, 0}}},
      {SIM_RSP_CommitGUIDForAClient, 24, {{kBare, 8, 0}}},
      {SIM_REQ_SetOrGetVirtualClientProp, 24, {{kText, 8, 0}}},
      {SIM_RSP_SetOrGetVirtualClientProp, 32, {{kText, 16, 8}}},
      {SIM_REQ_IsAlreadyInstalledOnCS, 24, {{kBare, 8, 0}}},
      {SIM_RSP_IsAlreadyInstalledOnCS, 40, {{kText, 32, 24}}},
      {SIM_REQ_CheckIfInstalledOnCS, 16, {{kBare, 0, 0}}},
      {SIM_RSP_CheckIfInstalledOnCS, 24, {}},
      // Client groups and the job results directory.
      {SIM_REQ_GetAllClientGroupsFromCS, 4, {}},
      {SIM_RSP_GetAllClientGroupsFromCS, 48, {kCommonText, {kList, 40, 32}}},
      {SIM_REQ_SetClientGroupsForClient, 56, {{kText, 32, 24}, {kList, 48, 40}}},
      {SIM_RSP_SetClientGroupsForClient, 32, {kCommonText}},
      {SIM_REQ_GetJobResultsDirFromCSDB, 24, {{kText, 16, 8}}},
      {SIM_RSP_GetJobResultsDirFromCSDB,
       80,
       {kCommonText, {kText, 40, 32}, {kText, 56, 48}, {kText, 72, 64}}},
  };
  // Layout fields become a set, so their order of registration does not matter. A bare text has no
  // length member, so its length offset is forced to 0 to match the way the table writes it.
  auto pointers = [](const kzplatform::NetLayout& layout) {
    std::set<Ptr> got;
    for (const auto& f : layout.fields()) {
      got.insert(Ptr(f.kind, f.ptr_offset, f.kind == kBare ? 0 : f.len_offset));
    }
    return got;
  };
  std::set<unsigned long> listed;
  for (const Case& c : cases) {
    listed.insert(c.type);
    auto layout = kzplatform::NetFindLayout(c.type);
    // A missing layout ends the test here, because the next lines read through the pointer.
    ASSERT_NE(layout, nullptr) << std::hex << c.type;
    EXPECT_EQ(layout->fixed_size(), c.size) << std::hex << c.type;
    EXPECT_EQ(pointers(*layout), c.pointers) << std::hex << c.type;
  }
  // This is the opposite direction: the loop above finds types that are listed but not registered,
  // and this one tries all 4096 numbers from 0x4000000 to 0x4000fff for types that are registered
  // but not listed.
  for (unsigned long type = 0x4000000; type < 0x4001000; ++type) {
    if (kzplatform::NetFindLayout(type) != nullptr) {
      EXPECT_EQ(listed.count(type), 1u) << "registered but not listed: " << std::hex << type;
    }
  }
  // Each NetWare name of the list travels as a name: its length, which leaves
  // out the NUL, is checked against its text.
  auto names = kzplatform::NetFindLayout(SIM_RSP_GetAllNetwareClientNames);
  ASSERT_NE(names, nullptr);
  for (const auto& f : names->fields()) {
    // The reply also has a plain text, so only its list is examined. The count takes 4 bytes,
    // although the pointer beside it takes 8.
    if (f.kind != kList) continue;
    EXPECT_EQ(f.count_width, 4u);
    EXPECT_EQ(f.element->fixed_size(), sizeof(SIM_NetwareClientName_t));
    EXPECT_EQ(pointers(*f.element),
              std::set<Ptr>({Ptr(kzplatform::NetFieldKind::kName, 8,
                                 offsetof(SIM_NetwareClientName_t, NameLen))}));
  }
  // The reply headers that replies defined later are registered with.
  EXPECT_EQ(pointers(simCommonReplyLayout(32)), std::set<Ptr>({Ptr(kText, 16, 8)}));
  // The two headers differ in where the text sits: the common one has the pointer at 16 and its
  // length at 8, the error-first one has them at 24 and 16. Choosing the wrong one for a new reply
  // would make the codec follow the wrong bytes.
  EXPECT_EQ(pointers(simErrorFirstReplyLayout(48)), std::set<Ptr>({Ptr(kText, 24, 16)}));
}

TEST(KZSimGuardedText, WrittenFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      // Letter and length are tied together: thread 0 writes 100 times 'a', thread 2 writes 102
      // times 'c'. Any text read back can therefore be checked on its own, whichever thread wrote
      // it.
      const std::string mine(100 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 2000; ++i) {
        gSimInstallErr = mine;
        // The text read may come from another thread. It is never empty, because each thread
        // writes before it reads and the clearing waits for all of them, so reading its first
        // character is valid.
        const std::string seen = gSimInstallErr.get();
        // Always one whole text, never a mix of two.
        ASSERT_EQ(seen.find_first_not_of(seen[0]), std::string::npos);
        // The first letter gives the expected length: a text of 'd' must have 103 characters. This
        // catches a text whose letters agree but whose end is cut off or left over.
        ASSERT_EQ(seen.size(), 100u + (seen[0] - 'a'));
      }
    });
  }
  for (auto& t : threads) t.join();
  // The text is global, so it is emptied after the last thread has been joined and does not reach
  // later tests.
  gSimInstallErr.clear();
}

// A peer that fails the request without saying why: status 2, error code 0.
template <typename Rsp, typename Status>
std::function<void(CKzNetwork&)> FailWithoutCode(unsigned long reply_type, Status Rsp::*status) {
  // The status is named by a pointer to member, so one template serves reply structures that keep
  // it at different offsets. Both arguments are captured by value, since the handler runs after
  // this function has returned.
  return [reply_type, status](CKzNetwork& s) {
    kzsDatabuf_v2 in;
    bool flag = false;
    unsigned long type = 0;
    if (!s.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag).Success()) return;
    s.FreeReceivedMessage(type, &in);
    // Value initialisation leaves the error code, the pointers and the counts at zero. The reply
    // is thus well formed and owns nothing, and the status is its only sign of failure.
    Rsp rsp{};
    rsp.*status = 2;
    kzsDatabuf_v2 out;
    out.setExternalBuffer(&rsp, sizeof(rsp));
    out.setValidLen(sizeof(rsp));
    if (s.SendXDRMessage(reply_type, &out, 0, -1, flag).IsError()) return;
    s.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag);  // until the client goes
  };
}

// A failure reply whose code is 0 is still a failure on every asking side:
// it comes back as 0x40001f9, never as a success with nothing in it.
TEST(KZSimFailureReply, WithoutACodeIsAFailureOnEveryAskingSide) {
  // Platform type 4 and the override setting differ from the other fixture, while the Vurozir host
  // is again the loopback address, so that asking calls which take their host from the settings
  // reach the same server.
  TempHome home("inst",
                "[Base]\nnPLATFORMTYPE = 4\n[Vurozir]\nnCSOVERRIDE = 1\n"
                "sCSHOSTNAME = 127.0.0.1\n");
  const char kHost[] = "127.0.0.1";
  // These outputs are shared by the rows and are not checked afterwards. The rows run one after
  // another, so sharing them causes no clash.
  std::string text, s1, s2;
  long nameCode = 0;
  unsigned long id = 0;
  int count = 0;
  bool flag = false;
  std::vector<std::string> list;
  // Each asking side's answer as a code: its own, or its last error when it
  // answers only failed or not. A facade asks through a session of its own.
  const struct Case {
    const char* name;
    std::function<void(CKzNetwork&)> peer;
    std::function<unsigned long(KZSim&)> ask;
    bool facade = false;
  } cases[] = {
      {"GetHostNameInfo",
       FailWithoutCode(SIM_RSP_GetHostNameInfo, &SIM_GetClientNameInfoRsp_t::Status),
       [&](KZSim& sim) -> unsigned long {
         // This call answers 1 for success. Anything else is a failure, and the reason then has to
         // be taken from the session's last error.
         return sim.initiateGetHostNameInfo(kHost, "a", "a.test", s1, s2, nameCode) == 1
                    ? 0
                    : sim.getLastError();
       }},
      {"SetHostNameInfo",
       FailWithoutCode(SIM_RSP_SetHostNameInfo, &SIM_SetClientNameInfoRsp_t::Status),
       [&](KZSim& sim) -> unsigned long {
         return sim.initiateSetHostNameInfo(kHost, "a", "a.test", 1) == 1 ? 0 : sim.getLastError();
       }},
      {"GetClientIdFromHostName",
       FailWithoutCode(SIM_RSP_GetClientIdFromHostName, &SIM_GetClientIdRsp_t::Status),
       [&](KZSim& sim) { return sim.initiateGetClientIdFromHostName(kHost, "a.test", text, id); }},
      {"GetAllNetwareClientNames",
       FailWithoutCode(SIM_RSP_GetAllNetwareClientNames,
                       &SIM_GetAllNetwareClientNamesRsp_t::Status),
       [&](KZSim& sim) { return sim.initiateGetAllNetwareClientNames(kHost, text, list); }},
      {"CheckForMKAssocs",
       FailWithoutCode(SIM_RSP_CheckForMKAssocs, &SIM_CheckMKSCAssocsRsp_t::Status),
       [&](KZSim& sim) {
         return sim.initiateCheckForMKAssocs(24, kHost, "a.test", "", text, count);
       }},
      {"NASClientConfigured",
       FailWithoutCode(SIM_RSP_NASClientConfigured, &SIM_ArchiveGroupPresentRsp_t::Status),
       [&](KZSim& sim) -> unsigned long {
         KZPI_Vurozirr vurozir;
         SIM_ArchiveGroupPresentReq_t request;
         // The request is built by hand and has to carry a client name, since this call takes the
         // whole structure and not separate arguments.
         std::strcpy(request.ClientName, "a");
         SIM_ArchiveGroupPresentRsp_t reply;
         return sim.initiateNASClientConfigured(&request, &reply, &vurozir) ? 0
                                                                            : sim.getLastError();
       }},
      {"CheckIfZYRCanBeUnInstalled",
       FailWithoutCode(SIM_RSP_CheckIfZYRCanBeUnInstalled,
                       &SIM_CheckIfNASCanBeUnInstalledRsp_t::Status),
       [&](KZSim& sim) {
         return sim.initiateCheckIfZYRCanBeUnInstalled(kHost, "a.test", 1, text, flag);
       }},
      {"CheckForFileRepSets",
       FailWithoutCode(SIM_RSP_CheckForFileRepSets, &SIM_CheckForFileRepSetsRsp_t::Status),
       [&](KZSim& sim) {
         return sim.initiateCheckForFileRepSets("a.test", 84, kHost, flag, list, text);
       }},
      {"ConfigDeConfigAppType",
       FailWithoutCode(SIM_RSP_ConfigDeConfigAppType, &SIM_ConfigDeConfigAppTypeRsp_t::Status),
       [&](KZSim& sim) {
         return sim.initiateConfigDeConfigAppType("a.test", 1001, 3, true, kHost, text);
       }},
      {"CheckForConfiguredSC",
       FailWithoutCode(SIM_RSP_CheckForConfiguredSC, &SIM_CheckConfSCRsp_t::Status),
       [&](KZSim& sim) -> unsigned long {
         int valid = 0, invalid = 0;
         const bool ok = sim.initiateCheckForConfiguredSC(33, "a.test", kHost, valid, invalid, "");
         return ok ? 0 : sim.getLastError();
       }},
      {"GetSPLevel", FailWithoutCode(SIM_RSP_GetSPLevel, &SIM_GetSPLevelRsp_t::Status),
       [&](KZSim& sim) { return sim.initiateGetSPLevel(kHost, text, count, "a.test", 1000); }},
      {"UpdatePatchInstallInfo",
       FailWithoutCode(SIM_RSP_UpdatePatchInstallInfo, &SIM_UpdatePatchInfoRsp_t::Status),
       [&](KZSim& sim) -> unsigned long {
         // The parameters are writable character pointers, so the texts are held in local arrays
         // and not passed as literals.
         char client[] = "a.test", host[] = "127.0.0.1";
         return sim.initiateUpdatePatchInstallInfo(client, host, nullptr, nullptr, nullptr, 1) == 1
                    ? 0
                    : sim.getLastError();
       }},
      {"StartFirstBackup",
       FailWithoutCode(SIM_RSP_StartFirstBackup, &SIM_AgentSettingRsp_t::Status),
       [&](KZSim& sim) {
         return sim.initiateStartFirstBackup("a", kHost, {"/data"}, text, 29, 1);
       }},
      {"MoveIndexCacheInfoToDB",
       FailWithoutCode(SIM_RSP_MoveIndexCacheInfoToDB, &SIM_MoveIndexCacheToDBRsp_t::Status),
       [&](KZSim& sim) -> unsigned long {
         char dir[] = "/cache", ma[] = "a.test", host[] = "127.0.0.1";
         return sim.initiateMoveIndexCacheInfoToDBNetware(dir, "", "", ma, host)
                    ? 0
                    : sim.getLastError();
       }},
      {"AddSnapEngineInfo",
       FailWithoutCode(SIM_RSP_AddSnapEngineInfo, &SIM_AddSnapEngineInfoRsp_t::Status),
       [&](KZSim& sim) -> unsigned long {
         SIM_IS_SnapEngineInfo info{};
         char host[] = "127.0.0.1";
         int engine = 0;
         return sim.initiateAddSnapEngineInfo(&info, "engine", host, engine) ? 0
                                                                            : sim.getLastError();
       }},
      {"SetMAIndexCacheDirInRegistry",
       FailWithoutCode(SIM_RSP_SetMAIndexCacheDirInRegistry, &SIM_SetMAIndexCacheDirRsp_t::Status),
       [&](KZSim& sim) -> unsigned long {
         return sim.initiateSetMAIndexCacheDirInRegistry("/cache", kHost) == 1
                    ? 0
                    : sim.getLastError();
       }},
      {"setMAIndexCacheDirInReg",
       FailWithoutCode(SIM_RSP_SetMAIndexCacheDirInRegistry, &SIM_SetMAIndexCacheDirRsp_t::Status),
       [&](KZSim&) { return KZValidateClient().setMAIndexCacheDirInReg("/cache", kHost); }, true},
      {"GetClientInfoList",
       FailWithoutCode(SIM_RSP_GetClientInfoList, &SIM_GetClientInfoListRsp_t::Status),
       [&](KZSim& sim) -> unsigned long {
         SIM_IS_ClientInfo* records = nullptr;
         unsigned long n = 0;
         char host[] = "127.0.0.1";
         // On failure the last error is returned at once and nothing is freed. Only a success
         // hands over an array, which the caller then releases with delete[].
         if (!sim.initiateGetClientInfoList(&records, n, "inst", host)) return sim.getLastError();
         delete[] records;
         return 0;
       }},
      {"simGetClientInfoList",
       FailWithoutCode(SIM_RSP_GetClientInfoList, &SIM_GetClientInfoListRsp_t::Status),
       [&](KZSim&) -> unsigned long {
         SIM_IS_ClientInfoList clients;
         char focus[] = "inst", host[] = "127.0.0.1";
         const unsigned long code = simGetClientInfoList(&clients, focus, host);
         // The code is saved first, because the list is released in either case, including after
         // the failure expected here.
         simFreeClientInfoList(&clients);
         return code;
       },
       true},
  };
  LoopbackServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server takes one connection per row, so an asking call that connected twice would not
    // get its second answer.
    server.ServeOne(c.peer);
    std::unique_ptr<KZSim> sim(new KZSim());  // the session areas are large
    EXPECT_EQ(c.ask(*sim), 0x40001f9u);
    // A facade works through a session of its own, so the one created here stays unused and its
    // last error and status would say nothing.
    if (!c.facade) {
      EXPECT_EQ(sim->getLastError(), 0x40001f9u);
      EXPECT_EQ(sim->getOperationStatus(), 2u);
    }
    // The session is destroyed before the wait because the peer's last receive lasts until the
    // client has gone. Waiting first could leave both sides waiting for each other.
    sim.reset();
    server.Wait();
  }
}

}  // namespace
