// The configured-subclient check: the installer's initiator against a real
// kzsimd, raw frames for what the initiator never sends, and in process a
// count whose client cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/pi/settings.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/test_db.h"

namespace {

const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";
constexpr char kTarget[] = "127.0.0.1";

class ConfiguredSCTest : public ::testing::Test {
 protected:
  // Client alpha (alpha.host), agent 33: in instance i1 subclient a (data
  // policy 5, no index policy) and b (5 and 5); in i2 subclient c (none and
  // 1, which is none too).
  void SetUp() override {
    ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname) VALUES "
                       "(10, 'alpha', 'alpha.host')"),
              "");
    Add("i1", "a", 5, 0);
    Add("i1", "b", 5, 5);
    Add("i2", "c", 0, 1);
  }

  void Add(const char* instance, const char* name, int data, int index) {
    ApplicationId app(2, 10, 33, instance, "bs", name);
    ASSERT_EQ(app.createApplicationId(), 0) << app.getErrorString();
    unsigned long id = 0;
    ASSERT_EQ(app.getAppId(id), 0);
    ASSERT_EQ(db_.Exec("UPDATE APP_Application SET dataArchGrpID = " + std::to_string(data) +
                       ", logArchGrpID = " + std::to_string(index) +
                       " WHERE id = " + std::to_string(id)),
              "");
  }

  kztest::TestDb db_{"inst", kSettings};
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(ConfiguredSCTest, TheInitiatorGetsTheCountsOrTheFailure) {
  kztest::KzsimdProcess server;
  ASSERT_GT(server.Start(db_.home().dir(), "inst"), 0);
  ASSERT_TRUE(server.FocusClient("client"));
  const struct {
    const char* what;
    const char* host;
    int appType;
    const char* instance;
    bool ok;
    int valid, invalid;
    unsigned long error;
  } cases[] = {
      {"every instance", "alpha.host", 33, nullptr, true, 3, 3, 0},
      {"an empty instance name counts every instance", "ALPHA.HOST", 33, "", true, 3, 3, 0},
      {"one instance", "alpha.host", 33, "i1", true, 3, 1, 0},
      {"the other instance", "alpha.host", 33, "I2", true, 0, 2, 0},
      {"unknown instance", "alpha.host", 33, "i9", true, 0, 0, 0},
      {"unknown client", "nobody.host", 33, "i1", true, 0, 0, 0},
      {"agent not there", "alpha.host", 14, nullptr, true, 0, 0, 0},
      {"the count fails: no agent type", "alpha.host", 0, nullptr, false, -1, -1, 0x4000006},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int valid = -1, invalid = -1;
    EXPECT_EQ(sim_->initiateCheckForConfiguredSC(c.appType, c.host, kTarget, valid, invalid,
                                                 c.instance),
              c.ok);
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(invalid, c.invalid);
    if (!c.ok) {
      EXPECT_EQ(sim_->getLastError(), c.error);
      EXPECT_EQ(sim_->getOperationStatus(), 2u);
    }
  }

  // A peer that sends no client name is answered with the count's refusal.
  SIM_CheckConfSCReq_t request;
  request.AppType = 33;
  unsigned long type = 0;
  std::vector<char> bytes;
  ASSERT_TRUE(kztest::AskDispatcher(SIM_REQ_CheckForConfiguredSC, &request, sizeof(request), &type,
                                    &bytes));
  EXPECT_EQ(type, SIM_RSP_CheckForConfiguredSC);
  ASSERT_EQ(bytes.size(), sizeof(SIM_CheckConfSCRsp_t));
  SIM_CheckConfSCRsp_t reply;
  std::memcpy(static_cast<void*>(&reply), bytes.data(), sizeof(reply));
  EXPECT_EQ(reply.Status, 2u);
  EXPECT_EQ(reply.ErrorCode, 0x4000006u);
  EXPECT_EQ(reply.ValidCount, 0u);

  // A Tessary id that reads 0 with no code from the platform is still a
  // failure with a code: the initiator would take none for 0x40001f9.
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Vurozir", "nTESSARYID", 0));
  char host[] = "alpha.host";
  request.ClientName = host;
  ASSERT_TRUE(kztest::AskDispatcher(SIM_REQ_CheckForConfiguredSC, &request, sizeof(request), &type,
                                    &bytes));
  ASSERT_EQ(bytes.size(), sizeof(SIM_CheckConfSCRsp_t));
  std::memcpy(static_cast<void*>(&reply), bytes.data(), sizeof(reply));
  EXPECT_EQ(reply.Status, 2u);
  EXPECT_EQ(reply.ErrorCode, 0x4000098u);
}

// Without a client name or host nothing is asked: the refusal is the
// missing argument, not the failed connection no service would give.
TEST_F(ConfiguredSCTest, ANullNameIsRefusedBeforeConnecting) {
  int valid = -1, invalid = -1;
  EXPECT_FALSE(sim_->initiateCheckForConfiguredSC(33, nullptr, kTarget, valid, invalid, nullptr));
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(sim_->getOperationStatus(), 3u);
  EXPECT_FALSE(sim_->initiateCheckForConfiguredSC(33, "alpha.host", nullptr, valid, invalid, ""));
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(valid, -1);
  EXPECT_FALSE(sim_->initiateCheckForConfiguredSC(33, "alpha.host", kTarget, valid, invalid, ""));
  EXPECT_NE(sim_->getLastError(), 0x4000006u) << "no service: the connection fails";
}

// What the initiator puts on the wire: an empty instance name goes as none
// (the Vurozir then counts every instance); a failure reply is posted as an
// error event with the reply's code.
TEST_F(ConfiguredSCTest, OnTheWireAnEmptyInstanceIsNoneAndAFailureIsAnEvent) {
  kztest::LoopbackServer server;
  SIM_CheckConfSCRsp_t counts;
  counts.ValidCount = 4;
  counts.InvalidCount = 1;
  const struct {
    const char* instance;
    bool none;
  } cases[] = {{"", true}, {nullptr, true}, {"i1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance != nullptr ? c.instance : "(null)");
    std::string sent;
    server.ServeOne(kztest::AnswerOneRequest(SIM_RSP_CheckForConfiguredSC,
                                             kztest::MessageBytes(counts), &sent));
    int valid = -1, invalid = -1;
    EXPECT_TRUE(
        sim_->initiateCheckForConfiguredSC(33, "alpha.host", kTarget, valid, invalid, c.instance));
    server.Wait();
    EXPECT_EQ(valid, 4);
    EXPECT_EQ(invalid, 1);
    ASSERT_EQ(sent.size(), sizeof(SIM_CheckConfSCReq_t));
    SIM_CheckConfSCReq_t request;
    std::memcpy(static_cast<void*>(&request), sent.data(), sizeof(request));
    EXPECT_EQ(request.InstanceName == nullptr, c.none);
    EXPECT_NE(request.ClientName, nullptr);
    EXPECT_EQ(request.AppType, 33);
  }

  EvEvent ev;
  ev.initialize(kEvClientVurozir, 1, 0, nullptr, "");
  kzplatform::EventRecorder recorder;
  std::unique_ptr<KZSim> sim(new KZSim(&ev));
  SIM_CheckConfSCRsp_t failed;
  failed.Status = 2;
  failed.ErrorCode = 0x40000c4;
  server.ServeOne(
      kztest::AnswerOneRequest(SIM_RSP_CheckForConfiguredSC, kztest::MessageBytes(failed)));
  int valid = -1, invalid = -1;
  EXPECT_FALSE(sim->initiateCheckForConfiguredSC(33, "alpha.host", kTarget, valid, invalid, ""));
  server.Wait();
  EXPECT_EQ(sim->getLastError(), 0x40000c4u);
  EXPECT_EQ(valid, -1);
  bool posted = false;
  for (const auto& e : recorder.events()) posted |= e.msgId == 0x40000c4 && e.level == kEvMinor;
  EXPECT_TRUE(posted);
}

// In process: a client that cannot be read fails the count with 0x40000c4.
TEST_F(ConfiguredSCTest, AnUnreadableClientFailsTheCount) {
  SIM_CheckConfSCReq_t request;
  char host[] = "alpha.host";
  request.ClientName = host;
  request.AppType = 33;
  int valid = 0, invalid = 0;
  bool flag = false;
  kzplatform::FaultArm("db.exec", 0, 10);
  EXPECT_FALSE(sim_->buildReplyCheckForConfiguredSC(&request, valid, invalid, flag));
  kzplatform::FaultClear();
  EXPECT_EQ(sim_->getLastError(), 0x40000c4u);
  EXPECT_TRUE(sim_->buildReplyCheckForConfiguredSC(&request, valid, invalid, flag));
  EXPECT_EQ(valid, 3);
  EXPECT_TRUE(flag);
}

}  // namespace
