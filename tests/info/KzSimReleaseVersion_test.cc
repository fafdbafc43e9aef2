// The Vurozir release-version exchange: the session's reply handler behind a
// real kzsimd's dispatcher, the client side, and the in-process answer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "KzSim/KzTessary.h"
#include "platform/net/CKzNetwork.h"
#include "platform/pi/settings.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

using kztest::AttachToService;
using kztest::kReceiveLoopEntry;
using kztest::ReceiveMessage;
using kztest::SendMessage;

// A client installation "client" of the Vurozir that kzsimd serves.
class ReleaseVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // The loop's answer on a fresh connection.
  SIM_GetCSReleaseVersionRsp_t AskLoop() {
    SIM_GetCSReleaseVersionRsp_t reply;
    CKzNetwork net;
    SIM_GetCSReleaseVersionReq_t request;
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    if (AttachToService(&net, kReceiveLoopEntry).Success() &&
        SendMessage(&net, SIM_REQ_GetCSReleaseVersion, &request, sizeof(request)).Success() &&
        ReceiveMessage(&net, &type, &in).Success()) {
      std::memcpy(static_cast<void*>(&reply), in.getDataBuffer(), sizeof(reply));
    }
    return reply;
  }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(ReleaseVersionTest, ClientGetsTheVurozirsRelease) {
  char version[64];
  int size = sizeof(version);
  ASSERT_TRUE(sim_->initiateGetCSReleaseVersion(version, &size, 4))
      << std::hex << sim_->getLastError();
  EXPECT_STREQ(version, "9.0.0(BUILD84)");

  // The caller's buffer must hold the text and its terminator.
  size = 14;
  EXPECT_FALSE(sim_->initiateGetCSReleaseVersion(version, &size, 4));
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  size = 15;
  EXPECT_TRUE(sim_->initiateGetCSReleaseVersion(version, &size, 4));
  EXPECT_FALSE(sim_->initiateGetCSReleaseVersion(nullptr, &size, 4));
  EXPECT_FALSE(sim_->initiateGetCSReleaseVersion(version, &size, 2));
  EXPECT_EQ(sim_->getLastError(), 0x4000123u);
}

TEST_F(ReleaseVersionTest, FailureCarriesItsCode) {
  ASSERT_EQ(db_.Exec("DELETE FROM APP_Tessary WHERE id = 2"), "");
  char version[64];
  int size = sizeof(version);
  EXPECT_FALSE(sim_->initiateGetCSReleaseVersion(version, &size, 4));
  // The Tessary could not be read, so there is no client to ask about.
  EXPECT_EQ(sim_->getLastError(), 0x400000au);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
}

TEST_F(ReleaseVersionTest, NetwareSettingAnswersTheFixedTextOnTheSessionOnly) {
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Session", "nAllowNetwareInstalls", 1));
  ASSERT_EQ(db_.Exec("DELETE FROM LicUsage WHERE CId = 2 AND AppType = 1000"), "");
  char version[64];
  int size = sizeof(version);
  ASSERT_TRUE(sim_->initiateGetCSReleaseVersion(version, &size, 4));
  EXPECT_STREQ(version, "9.0.0(BUILD84)");
  // The receive loop reads the database whatever the setting says.
  SIM_GetCSReleaseVersionRsp_t loop = AskLoop();
  EXPECT_EQ(loop.Status, 2);
  EXPECT_EQ(loop.LastError, 100u);
}

// Without the Vurozir software's install record neither door passes an
// empty text off as its release.
TEST_F(ReleaseVersionTest, MissingInstallRecordFailsOnBothDoors) {
  ASSERT_EQ(db_.Exec("DELETE FROM LicUsage WHERE CId = 2 AND AppType = 1000"), "");
  char version[64] = "untouched";
  int size = sizeof(version);
  EXPECT_FALSE(sim_->initiateGetCSReleaseVersion(version, &size, 4));
  EXPECT_EQ(sim_->getLastError(), 0x400013du);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  EXPECT_STREQ(version, "untouched");
  SIM_GetCSReleaseVersionRsp_t loop = AskLoop();
  EXPECT_EQ(loop.Status, 2);
  EXPECT_EQ(loop.LastError, 100u);
  EXPECT_STREQ(loop.Version, "");
}

TEST(ReleaseVersionOnTheVurozirTest, AnsweredInProcess) {
  kztest::TestDb db("inst", "[Base]\nnPLATFORMTYPE = 5\n[Vurozir]\nnTESSARYID = 2\n");
  KZSim sim;
  char version[64];
  int size = sizeof(version);
  ASSERT_TRUE(sim.initiateGetCSReleaseVersion(version, &size, 1));
  EXPECT_STREQ(version, "9.0.0(BUILD84)");
  // The Tessary names the Vurozir's client: its cached id is kept.
  KZTessaryInfo tessary;
  EXPECT_EQ(tessary.clientId(), 2u);
  EXPECT_STREQ(tessary.aliasName(), "vurozir");
}

TEST(ReleaseVersionOnTheVurozirTest, NotTheVurozirsPlatform) {
  kztest::TestDb db("inst", "[Base]\nnPLATFORMTYPE = 4\n[Vurozir]\nnTESSARYID = 2\n");
  KZSim sim;
  SIM_GetCSReleaseVersionReq_t request;
  SIM_GetCSReleaseVersionRsp_t reply;
  sim.buildReplyGetCSReleaseVersion(&request, &reply);
  EXPECT_EQ(reply.Status, 2);
  EXPECT_EQ(reply.LastError, 0x4000123u);
}

TEST(ReleaseVersionOnTheVurozirTest, UnreadableTessaryIsAFailureNotAnEmptyRelease) {
  kztest::TestDb db("inst", "[Base]\nnPLATFORMTYPE = 5\n");  // no Tessary id
  KZSim sim;
  SIM_GetCSReleaseVersionReq_t request;
  SIM_GetCSReleaseVersionRsp_t reply;
  sim.buildReplyGetCSReleaseVersion(&request, &reply);
  EXPECT_EQ(reply.Status, 2);
  EXPECT_NE(reply.LastError, 0u);
  EXPECT_STREQ(reply.Version, "");
}

}  // namespace
