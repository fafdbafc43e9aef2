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
#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "support/db_dump.h"
#include "support/install_client.h"
#include "support/test_db.h"

namespace {

using kztest::DiffDumps;
using kztest::DumpDatabase;

constexpr unsigned long kErrInvalidArgument = 0x4000005;

// "box1" (client 3): a Linux base client with the file-system agent (29),
// agent 10 and a MediaAgent.
class DeConfigureFlowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kztest::InstallClient("box1", {29, 10, 1002}), 3u); }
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
    unsigned long code;
  } cases[] = {
      {"unterminated name", unterminated, kErrInvalidArgument},
      {"empty name", Request("", 4, 0), kErrInvalidArgument},
      {"no such client", Request("ghost", 4, 0), 0x40000c4},
      {"no such client's agent", Request("ghost", 4, 10), 0x400014a},
  };
  const auto before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KZH_DeConfigureClientRsp_t reply;
    kzhost::RunDeConfigureClient(c.request, &reply, nullptr);
    EXPECT_EQ(reply.Status, 2);
    EXPECT_EQ(reply.LastError, c.code);
    const auto diff = DiffDumps(before, Dump());
    EXPECT_TRUE(diff.empty()) << diff.ToString();
  }
}

// A removal the database could not store (a full disk) answers the
// catalogue's text with the database's own after it; a refusal carries no
// text, the catalogue explains its code.
TEST_F(DeConfigureFlowTest, AFullDiskSaysSoAfterTheCataloguesText) {
  const auto before = Dump();
  kzplatform::FaultArm("db.commit", 0, 13);
  KZH_DeConfigureClientRsp_t reply;
  kzhost::RunDeConfigureClient(Request("box1", 4, 10), &reply, nullptr);
  kzplatform::FaultClear();
  EXPECT_EQ(reply.Status, 2);
  ASSERT_NE(reply.ErrorText, nullptr) << std::hex << reply.LastError;
  EXPECT_EQ(std::string(reply.ErrorText),
            "A management database transaction failed. (fault plan: SQLite error 13 (database or "
            "disk is full))");
  EXPECT_EQ(reply.ErrorTextLen, std::strlen(reply.ErrorText) + 1);
  simFreeText(reply.ErrorText);
  EXPECT_TRUE(DiffDumps(before, Dump()).empty());

  kzhost::RunDeConfigureClient(Request("ghost", 4, 0), &reply, nullptr);
  EXPECT_EQ(reply.LastError, 0x40000c4u);
  EXPECT_EQ(reply.ErrorText, nullptr);
}

// Forced, the base client goes with the agents still installed, which a
// removal request refuses; an agent goes alone.
TEST_F(DeConfigureFlowTest, TheBaseClientGoesWithItsAgentsAndAnAgentAlone) {
  const unsigned long box2 = kztest::InstallClient("box2", {29});
  ASSERT_NE(box2, 0u);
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
TEST_F(DeConfigureFlowTest, AFailureAfterTheFirstAgentRollsBackEverything) {
  ASSERT_NE(kztest::InstallClient("box2", {29, 10}), 0u);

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
