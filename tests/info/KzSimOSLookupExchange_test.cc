// The OS-lookup exchanges from the client side: answered in process on the
// Vurozir itself, and over the network by a real kzsimd's dispatcher.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

// A client installation "client" in the Vurozir's home: a base client whose
// Vurozir is the kzsimd on 127.0.0.1, reached over the network.
class OSExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
  // The session areas are large: keep them off the stack.
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(OSExchangeTest, OSLookupOverTheNetwork) {
  SIM_OSLookupRsp_t reply;
  ASSERT_TRUE(sim_->initiateOSLookup(63, &reply, false, 4)) << std::hex << sim_->getLastError();
  EXPECT_EQ(reply.osId, 63u);
  EXPECT_EQ(reply.osType, 6u);
  EXPECT_STREQ(reply.name, "Windows Server 2008");
  // The local machine's own facts (this is a Linux machine).
  ASSERT_TRUE(sim_->initiateOSLookup(0, &reply, true, 4));
  EXPECT_EQ(reply.osId, 6u);
  EXPECT_STREQ(reply.name, "Linux");

  // A failed lookup still gets a reply; the initiator reports it.
  EXPECT_FALSE(sim_->initiateOSLookup(999, &reply, false, 4));
  EXPECT_EQ(sim_->getLastError(), 0x400000au);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);

  EXPECT_FALSE(sim_->initiateOSLookup(6, nullptr, false, 4));
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_FALSE(sim_->initiateOSLookup(6, &reply, false, 2));  // no MediaAgent here
  EXPECT_EQ(sim_->getLastError(), 0x4000123u);
}

TEST_F(OSExchangeTest, DispatcherMapsOSIdsForAnOlderPeer) {
  ASSERT_EQ(db_.Exec("INSERT INTO simOperatingSystem(id, Name, Type, Version) "
                     "VALUES (205, 'Windows 7 x64', 'Windows', '6.1')"),
            "");
  struct Case {
    unsigned int version;
    unsigned long want;
  } cases[] = {{14, 113}, {15, 205}};
  for (const Case& c : cases) {
    KZSim sim;
    sim.SetLocalProtocolVersion(c.version);
    SIM_OSLookupRsp_t reply;
    ASSERT_TRUE(sim.initiateOSLookup(205, &reply, false, 4));
    EXPECT_EQ(reply.osId, c.want) << c.version;
  }
}

TEST_F(OSExchangeTest, SystemOSLookups) {
  SIM_SystemOSLookupRsp_t reply;
  ASSERT_TRUE(sim_->initiateSystemOSLookup(0, &reply, false, 4));
  EXPECT_EQ(reply.systemOSId, 6u);
  EXPECT_EQ(reply.osId, 6u);
  // By id: the id stands, with hardware id all ones.
  ASSERT_TRUE(sim_->initiateSystemOSLookup(63, &reply, false, 4));
  EXPECT_EQ(reply.systemOSId, 63u);
  EXPECT_EQ(reply.hardwareId, ~0ul);

  // Version 2 is answered from its OS texts, whatever its systemOSId says.
  auto* v2 =
      new (sim_->setupSendData(sizeof(SIM_SystemOSLookupReqV2_t))) SIM_SystemOSLookupReqV2_t();
  v2->systemOSId = 63;
  v2->dwMajorVersion = 6;
  kzstrcpy(v2->osInfo.systemName, "NetWare", sizeof(v2->osInfo.systemName));
  auto* answer = reinterpret_cast<SIM_SystemOSLookupRsp_t*>(sim_->setupRecvData());
  sim_->setRemotePlatformType(1);
  ASSERT_TRUE(sim_->handleNetworkOperations(SIM_REQ_SystemOSLookupV2, SIM_RSP_SystemOSLookupV2,
                                            "127.0.0.1", true, true));
  EXPECT_EQ(answer->status, 0);
  EXPECT_EQ(answer->systemOSId, 8u);
  EXPECT_EQ(answer->osId, 8u);
}

TEST(OSExchangeOnTheVurozirTest, AnsweredInProcess) {
  // On the Vurozir itself (override 0) nothing goes over the network: no
  // service runs here at all.
  kztest::TestDb db("inst", "[Base]\nnPLATFORMTYPE = 5\n");
  KZSim sim;
  SIM_OSLookupRsp_t reply;
  ASSERT_TRUE(sim.initiateOSLookup(65, &reply, false, 1));
  EXPECT_STREQ(reply.name, "Windows Server 2008 x64");
  SIM_SystemOSLookupRsp_t system;
  ASSERT_TRUE(sim.initiateSystemOSLookup(63, &system, false, 1));
  EXPECT_EQ(system.osId, 63u);
}

}  // namespace
