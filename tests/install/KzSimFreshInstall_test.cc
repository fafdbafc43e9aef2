// Whether a client was freshly installed on or before a release, asked of a
// real kzsimd through its receive loop and through its dispatcher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/ev/ev_recorder.h"
#include "platform/net/CKzNetwork.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/test_db.h"

namespace {

using kztest::AttachToService;
using kztest::kReceiveLoopEntry;
using kztest::ReceiveMessage;
using kztest::SendMessage;

typedef SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t Request;
typedef SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t Reply;

// What one answer said, copied out of the receive buffer.
struct Answer {
  int status = -1;
  unsigned long errorCode = 0;
  unsigned int textLen = 0;
  std::string text;
  unsigned int freshInstall = 0;
  unsigned long upgradeTime = 0;
};

class FreshInstallTest : public ::testing::Test {
 protected:
  FreshInstallTest() {
    // "fresh" was installed at release 12 (7.0) and upgraded to 9.0.
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name) VALUES (20, 'fresh');"
                       "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, OpTime) "
                       "VALUES (20, 1001, 0, 'Install', 12, 1000), "
                       "(20, 1001, 0, 'Upgrade', 14, 1234567)"),
              "");
  }
  void SetUp() override { ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0); }

  // Asks through the receive loop on `net`; `padding` fills the four bytes
  // after the release id.
  Answer AskLoop(CKzNetwork* net, const char* client, unsigned int release,
                 unsigned char padding = 0) {
    Answer a;
    Request request;
    request.ClientName = const_cast<char*>(client);
    request.ReleaseId = release;
    std::memset(reinterpret_cast<char*>(&request) + 12, padding, 4);
    EXPECT_TRUE(SendMessage(net, SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease, &request,
                            sizeof(request))
                    .Success());
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    if (!ReceiveMessage(net, &type, &in).Success()) return a;
    EXPECT_EQ(type, SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease);
    const auto* r = reinterpret_cast<const Reply*>(in.getDataBuffer());
    a.status = r->Status;
    a.errorCode = r->ErrorCode;
    a.textLen = r->ErrorTextLen;
    if (r->ErrorText != nullptr) a.text = r->ErrorText;
    a.freshInstall = r->FreshInstall;
    a.upgradeTime = r->UpgradeTime;
    return a;
  }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
};

TEST_F(FreshInstallTest, ReceiveLoopAnswersKnownAndUnknownClients) {
  CKzNetwork net;
  ASSERT_TRUE(AttachToService(&net, kReceiveLoopEntry).Success());
  struct Case {
    const char* client;
    unsigned long release;
    unsigned int wantFresh;
    unsigned long wantTime;
  } known[] = {
      {"fresh", 13, 1, 1234567},  // installed on or before 8.0, upgraded later
      {"FRESH", 14, 1, 0},        // names compare without case; no later upgrade
      {"fresh", 11, 0, 0},        // installed after 6.1
      {"vurozir", 14, 1, 0},
  };
  for (const Case& c : known) {
    SCOPED_TRACE(std::string(c.client) + " " + std::to_string(c.release));
    Answer a = AskLoop(&net, c.client, c.release);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.errorCode, 0u);
    EXPECT_EQ(a.freshInstall, c.wantFresh);
    EXPECT_EQ(a.upgradeTime, c.wantTime);
    EXPECT_EQ(a.textLen, 0u);
  }

  // An unknown client is answered too: status 2, the code and the text,
  // whose length counts its NUL.
  Answer ghost = AskLoop(&net, "ghost", 14);
  EXPECT_EQ(ghost.status, 2);
  EXPECT_EQ(ghost.errorCode, 0x4000095u);
  EXPECT_EQ(ghost.text.rfind("Client lookup failed for [ghost] with error: ", 0), 0u) << ghost.text;
  EXPECT_EQ(ghost.textLen, ghost.text.size() + 1);

  // The release id is the 32 bits at 8: what follows it is padding.
  Answer padded = AskLoop(&net, "fresh", 13, 0xFF);
  EXPECT_EQ(padded.status, 0);
  EXPECT_EQ(padded.errorCode, 0u);
  EXPECT_EQ(padded.freshInstall, 1u);
  EXPECT_EQ(padded.upgradeTime, 1234567u);

  // The reader's failure (a release the database does not know).
  Answer badRelease = AskLoop(&net, "fresh", 999);
  EXPECT_EQ(badRelease.status, 2);
  EXPECT_EQ(badRelease.errorCode, 0x4000095u);
  EXPECT_EQ(badRelease.text, "Failed to get install/upgrade info for client [fresh]");

  // A request without a client name does not bring the loop down.
  Answer nameless = AskLoop(&net, nullptr, 14);
  EXPECT_EQ(nameless.status, 2);
  EXPECT_EQ(nameless.text.rfind("Client lookup failed for []", 0), 0u) << nameless.text;
  EXPECT_EQ(AskLoop(&net, "fresh", 13).freshInstall, 1u);
}

// The loop's two reads share a read transaction; when none can start they
// run each on its own and the answers are the same.
TEST_F(FreshInstallTest, ReceiveLoopAnswersWhenNoReadTransactionStarts) {
  server_.Stop();
  ASSERT_GT(server_.Start(db_.home().dir(), "inst", "db.begin=*:5"), 0);
  CKzNetwork net;
  ASSERT_TRUE(AttachToService(&net, kReceiveLoopEntry).Success());
  Answer a = AskLoop(&net, "fresh", 13);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.freshInstall, 1u);
  EXPECT_EQ(a.upgradeTime, 1234567u);
  Answer ghost = AskLoop(&net, "ghost", 14);
  EXPECT_EQ(ghost.status, 2);
  EXPECT_EQ(ghost.text.rfind("Client lookup failed for [ghost] with error: ", 0), 0u) << ghost.text;
}

TEST_F(FreshInstallTest, DispatcherAnswersThroughTheSessionsForm) {
  KZSim sim;
  Reply reply;
  std::string text = "untouched";
  ASSERT_TRUE(sim.initiateIsClientFreshlyInstalledOnOrBeforeRelease("fresh", 13, "127.0.0.1",
                                                                    &reply, &text))
      << std::hex << sim.getLastError();
  EXPECT_EQ(reply.Status, 0);
  EXPECT_EQ(reply.FreshInstall, 1u);
  EXPECT_EQ(reply.UpgradeTime, 1234567u);
  EXPECT_EQ(reply.ErrorText, nullptr);

  // This form keeps status 0 and says what failed by its code and text.
  EXPECT_FALSE(sim.initiateIsClientFreshlyInstalledOnOrBeforeRelease("ghost", 13, "127.0.0.1",
                                                                     &reply, &text));
  EXPECT_EQ(sim.getLastError(), 0x4000095u);
  EXPECT_EQ(reply.Status, 0);
  EXPECT_EQ(reply.ErrorCode, 0x4000095u);
  EXPECT_EQ(text, "Client lookup failed");

  EXPECT_FALSE(sim.initiateIsClientFreshlyInstalledOnOrBeforeRelease("fresh", 999, "127.0.0.1",
                                                                     &reply, &text));
  EXPECT_EQ(reply.ErrorCode, ~0ul);
  EXPECT_EQ(text, "Unable to get the release upgrade time from database");

  EXPECT_FALSE(sim.initiateIsClientFreshlyInstalledOnOrBeforeRelease(nullptr, 13, "127.0.0.1",
                                                                     &reply, &text));
  EXPECT_EQ(sim.getLastError(), 0x4000006u);

  // A release id wider than the request's 32 bits is refused, not cut to 13.
  EXPECT_FALSE(sim.initiateIsClientFreshlyInstalledOnOrBeforeRelease(
      "fresh", (1ul << 32) | 13, "127.0.0.1", &reply, &text));
  EXPECT_EQ(sim.getLastError(), 0x4000005u);
  EXPECT_EQ(sim.getOperationStatus(), 3u);
}

// The session's form tells a failed send by its operation status alone: no
// line, and no event, whatever the answer was.
TEST(FreshInstallSessionForm, AFailedSendWritesNoLine) {
  kztest::TestDb db("inst");
  kztest::LoopbackServer server;
  server.ServeOne(nullptr);
  KZSim sim;
  ASSERT_TRUE(sim.dllConnect("127.0.0.1", 4, 0));
  Request request;
  std::string name = "vurozir";
  request.ClientName = &name[0];
  request.ReleaseId = 14;
  kzplatform::EventRecorder recorded;
  kzplatform::FaultArm("net.send", 1, 0x9000025);
  EXPECT_FALSE(sim.replyIsClientFreshlyInstalledOnOrBeforeRelease(&request));
  kzplatform::FaultClear();
  EXPECT_EQ(sim.getOperationStatus(), 2u);
  EXPECT_TRUE(recorded.debugLines("KZSim::replyIsClientFreshlyInstalledOnOrBeforeRelease").empty());
  EXPECT_TRUE(recorded.events().empty());
  bool flag = false;
  sim.Disconnect(120, flag);
}

}  // namespace
