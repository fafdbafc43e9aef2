// The console's de-configure, in process on a client installed by the
// host's install flow: what it refuses, and that a refusal leaves the
// database as it was.
#include "deconfigure_flow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "install_flow.h"
#include "install_request.h"
#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

using kztest::DiffDumps;
using kztest::DumpDatabase;

constexpr unsigned long kErrInvalidArgument = 0x4000005;

// "box1" (client 3): a Linux base client with the file-system agent (29)
// and a MediaAgent.
class DeConfigureFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const KZH_InstallClientReq_t install =
        kzhost::InstallRequest("box1", "box1.example.test", 6, 14, {29, 10, 1002});
    KZH_InstallClientRsp_t reply;
    kzhost::RunInstallClient(install, &reply, nullptr);
    ASSERT_EQ(reply.Status, 0u) << std::hex << reply.ErrorCode;
    kzhost::FreeInstallClientRsp(&reply);
  }
  void TearDown() override { kzplatform::FaultClear(); }

  static KZH_DeConfigureClientReq_t Request(const char* client, unsigned long platform,
                                            unsigned long app) {
    KZH_DeConfigureClientReq_t request;
    kzstrcpy(request.ClientName, client, sizeof(request.ClientName));
    request.PlatformType = platform;
    request.ApplicationType = app;
    return request;
  }

  std::vector<std::string> Dump() const { return DumpDatabase(db_.path()); }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

// A request without a usable name is refused before anything runs; a
// removal that fails answers its code; neither leaves a row changed.
TEST_F(DeConfigureFlowTest, RefusalsAnswerTheirCodeAndLeaveNothing) {
  KZH_DeConfigureClientReq_t unterminated = Request("", 4, 0);
  std::memset(unterminated.ClientName, 'a', sizeof(unterminated.ClientName));
  const struct {
    const char* what;
    KZH_DeConfigureClientReq_t request;
    unsigned long code;  // 0: any code
  } cases[] = {
      {"unterminated name", unterminated, kErrInvalidArgument},
      {"empty name", Request("", 4, 0), kErrInvalidArgument},
      {"no such client", Request("ghost", 4, 0), 0},
      {"no such client's agent", Request("ghost", 4, 29), 0},
  };
  const auto before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KZH_DeConfigureClientRsp_t reply;
    kzhost::RunDeConfigureClient(c.request, &reply, nullptr);
    EXPECT_EQ(reply.Status, 2);
    EXPECT_NE(reply.LastError, 0u);
    if (c.code != 0) {
      EXPECT_EQ(reply.LastError, c.code);
    }
    const auto diff = DiffDumps(before, Dump());
    EXPECT_TRUE(diff.empty()) << diff.ToString();
  }
}

// Forced, the base client goes with the agents still installed, which a
// removal request refuses; an agent goes alone.
TEST_F(DeConfigureFlowTest, DISABLED_TheBaseClientGoesWithItsAgentsAndAnAgentAlone) {
  const KZH_InstallClientReq_t install =
      kzhost::InstallRequest("box2", "box2.example.test", 6, 14, {29});
  KZH_InstallClientRsp_t installed;
  kzhost::RunInstallClient(install, &installed, nullptr);
  ASSERT_EQ(installed.Status, 0u) << std::hex << installed.ErrorCode;
  const unsigned long box2 = installed.ClientId;
  kzhost::FreeInstallClientRsp(&installed);
  const std::string id = std::to_string(box2);

  // The request refuses while agent 29 is installed.
  {
    std::unique_ptr<KZSim> sim(new KZSim());
    SIM_DeleteClientReq_t request;
    kzstrcpy(request.ClientName, "box2", sizeof(request.ClientName));
    request.PlatformType = 4;
    SIM_DeleteClientRsp_t reply;
    const auto before = Dump();
    sim->buildReplyDeleteClient(&request, &reply);
    EXPECT_EQ(reply.Status, 2);
    EXPECT_EQ(reply.LastError, 0x400017fu);
    EXPECT_TRUE(DiffDumps(before, Dump()).empty());
  }

  KZH_DeConfigureClientRsp_t reply;
  kzhost::RunDeConfigureClient(Request("box2", 4, 0), &reply, nullptr);
  EXPECT_EQ(reply.Status, 0) << std::hex << reply.LastError;
  EXPECT_EQ(reply.LastError, 0u);
  EXPECT_EQ(db_.QueryInt("SELECT status & 4 FROM APP_Client WHERE id = " + id), 4);
  EXPECT_EQ(db_.QueryInt("SELECT status & 2 FROM APP_ZYRName WHERE clientId = " + id +
                         " AND appTypeId = 29"),
            2);

  kzhost::RunDeConfigureClient(Request("box1", 4, 10), &reply, nullptr);
  EXPECT_EQ(reply.Status, 0) << std::hex << reply.LastError;
  EXPECT_EQ(db_.QueryInt("SELECT status & 2 FROM APP_ZYRName WHERE clientId = 3 AND "
                         "appTypeId = 10"),
            2);
  EXPECT_EQ(db_.QueryInt("SELECT status & 4 FROM APP_Client WHERE id = 3"), 0);
}

// A forced base removal removes the agents first; when a later one fails,
// the agents already removed come back with the rollback.
TEST_F(DeConfigureFlowTest, DISABLED_AFailureAfterTheFirstAgentRollsBackEverything) {
  const KZH_InstallClientReq_t install =
      kzhost::InstallRequest("box2", "box2.example.test", 6, 14, {29, 10});
  KZH_InstallClientRsp_t installed;
  kzhost::RunInstallClient(install, &installed, nullptr);
  ASSERT_EQ(installed.Status, 0u) << std::hex << installed.ErrorCode;
  kzhost::FreeInstallClientRsp(&installed);

  const auto before = Dump();
  kzplatform::FaultArm("sib.simCSMarkDeleteClientApplication", 2, 5);
  KZH_DeConfigureClientRsp_t reply;
  kzhost::RunDeConfigureClient(Request("box2", 4, 0), &reply, nullptr);
  EXPECT_EQ(kzplatform::FaultCalls("sib.simCSMarkDeleteClientApplication"), 2);
  kzplatform::FaultClear();
  EXPECT_EQ(reply.Status, 2);
  EXPECT_NE(reply.LastError, 0u);
  const auto diff = DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

}  // namespace
