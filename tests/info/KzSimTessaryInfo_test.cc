// The TessaryInfo exchange through a real kzsimd and against a peer that
// fills its whole answer, and the checks that a Vurozir answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

// getLastError() gives this for a null argument, with operation status 3; a reply that reports
// failure gives kFailureStatus with operation status 2.
constexpr unsigned long kMissingArgument = 0x4000006;
constexpr unsigned long kFailureStatus = 0x400000a;
constexpr unsigned long kNoValidPlatform = 0x4000123;
const char kHost[] = "127.0.0.1";

class TessaryInfoExchangeTest : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so no test runs against a kzsimd that
  // did not start.
  void SetUp() override {
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // Declared before server_, so it is destroyed after it: the home directory kzsimd was started on
  // outlives the process object.
  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
};

TEST_F(TessaryInfoExchangeTest, EachTypeIsAnsweredFromTheVurozirsSettings) {
  const std::string kLong(300, 'c');
  const struct {
    const char* name;
    const char* configuration;  // Vurozir/sCSLRELCONF of the Vurozir; null: absent
    long type;
    bool ok;
    std::string answer;
    // Rows that leave this out get 2. The one that sets it uses 4294967298, which is 2^32 + 2: cut
    // to 32 bits it would print "2" and look like the default.
    int64_t tessaryId = 2;  // Vurozir/nTESSARYID of the Vurozir
  } cases[] = {
      {"the Tessary id", nullptr, 1, true, "2"},
      {"an id past 32 bits, printed whole", nullptr, 1, true, "4294967298", 4294967298},
      {"the release configuration", "9.0 SP4", 2, true, "9.0 SP4"},
      {"a configuration longer than the field", kLong.c_str(), 2, true, kLong.substr(0, 256)},
      {"no configuration", nullptr, 2, true, ""},
      {"an unknown type", "9.0 SP4", 3, true, ""},
      {"type 0", nullptr, 0, true, ""},
  };
  // One kzsimd serves all the rows, so a setting written here has to show in the answer without a
  // restart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Vurozir", "nTESSARYID", c.tessaryId));
    if (c.configuration != nullptr) {
      ASSERT_TRUE(kzplatform::SettingSetString("inst", "Vurozir", "sCSLRELCONF", c.configuration));
    } else {
      // Clears what an earlier row stored. Without it the "no configuration" row would get the 256
      // characters left by the row before. The result goes unchecked, as the first two rows both
      // remove the setting and the second finds nothing there.
      kzplatform::SettingRemove("inst", "Vurozir", "sCSLRELCONF");
    }
    auto sim = std::make_unique<KZSim>();
    // 256 characters, the NUL at index 256 at the latest, and a guard byte at 257 that must still
    // be 'x' after the call. The fill also means that an empty answer passes only if a terminator
    // was written.
    char answer[258];
    std::memset(answer, 'x', sizeof(answer));
    ASSERT_EQ(sim->getTessaryInfo(c.type, answer, kHost), c.ok) << std::hex << sim->getLastError();
    EXPECT_EQ(std::string(answer), c.answer);
    EXPECT_EQ(answer[257], 'x');
  }
}

// "0" would read as a Tessary id: a Vurozir that has none fails the request.
TEST_F(TessaryInfoExchangeTest, NoTessaryIdIsAFailureNotZero) {
  for (const bool absent : {true, false}) {
    SCOPED_TRACE(absent ? "absent" : "0");
    if (absent) {
      ASSERT_TRUE(kzplatform::SettingRemove("inst", "Vurozir", "nTESSARYID"));
    } else {
      ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Vurozir", "nTESSARYID", 0));
    }
    auto sim = std::make_unique<KZSim>();
    // The text must survive the call: a failed request leaves the caller's buffer as it was.
    char answer[257] = "untouched";
    EXPECT_FALSE(sim->getTessaryInfo(1, answer, kHost));
    EXPECT_EQ(sim->getLastError(), kFailureStatus);
    EXPECT_EQ(sim->getOperationStatus(), 2u);
    EXPECT_STREQ(answer, "untouched");
  }
}

TEST_F(TessaryInfoExchangeTest, VurozirReachabilityChecks) {
  KZSim sim;
  EXPECT_TRUE(sim.verifyVurozirrInfo(4, false));
  EXPECT_TRUE(sim.verifyVurozirrInfo(4, true));
  EXPECT_TRUE(sim.verifyVurozirrName(kHost));
  // The client has no MediaAgent to connect as.
  EXPECT_FALSE(sim.verifyVurozirrInfo(2, false));
  EXPECT_EQ(sim.getLastError(), kNoValidPlatform);
  EXPECT_TRUE(sim.verifyVurozirrInfoForNetware(nullptr, 4, true));

  ASSERT_EQ(server_.Stop(), 0);
  // A new object, so its error codes cannot be left over from the calls made while kzsimd was up.
  KZSim down;
  EXPECT_FALSE(down.verifyVurozirrInfo(4, false));
  EXPECT_EQ(down.getLastError(), kNoValidPlatform);
  EXPECT_FALSE(down.verifyVurozirrName(kHost));
  // The same outage gives different codes: the check by name reports the lost connection, the one
  // by type reports that there is no valid platform.
  EXPECT_EQ(down.getLastError(), SIM_ERR_CONNECTION_LOST);
  // With kzsimd down, a null name still gives the argument code, so it is tested before any
  // connection is tried.
  EXPECT_FALSE(down.verifyVurozirrName(nullptr));
  EXPECT_EQ(down.getLastError(), kMissingArgument);
}

// ---- The client side against a peer that sends what it likes.

class TessaryInfoPeerTest : public ::testing::Test {
 protected:
  kztest::TempHome home_{"client", "[Base]\nnPLATFORMTYPE = 4\n"};
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(TessaryInfoPeerTest, AFullAnswerIsCutTo256CharactersAndTerminated) {
  kztest::LoopbackServer peer;
  // Only Answer is filled in; the Status set by default construction has to read as success for
  // the call below to return true.
  SIM_TessaryInfoRsp_t full;
  std::memset(full.Answer, 'a', sizeof(full.Answer));  // no NUL in the field
  std::string sent;
  // The peer has to be serving before the call, which blocks this thread until the answer arrives.
  // It fills sent, so sent is read only after Wait().
  peer.ServeOne(kztest::AnswerOneRequest(SIM_RSP_TessaryInfo, kztest::MessageBytes(full), &sent));
  char answer[258];
  answer[257] = '#';
  ASSERT_TRUE(sim_->getTessaryInfo(2, answer, kHost)) << std::hex << sim_->getLastError();
  peer.Wait();
  EXPECT_EQ(std::string(answer), std::string(256, 'a'));
  EXPECT_EQ(answer[257], '#');
  // The request names its type and the host asked.
  ASSERT_EQ(sent.size(), sizeof(SIM_TessaryInfoReq_t));
  SIM_TessaryInfoReq_t request;
  std::memcpy(static_cast<void*>(&request), sent.data(), sizeof(request));
  EXPECT_EQ(request.InfoType, 2u);
  EXPECT_STREQ(request.HostName, kHost);
}

// A refused call sends nothing: the peer's first request is the one asked
// after them.
TEST_F(TessaryInfoPeerTest, MissingArgumentsAreRefusedBeforeSending) {
  char answer[257];
  SIM_TessaryInfoReq_t request;
  // Differs from the type 3 asked at the end, so a request that slipped out of a refused call
  // would be recognised by its type.
  request.InfoType = 1;
  SIM_TessaryInfoRsp_t reply;
  KZPI_PlatformBase platform;
  const struct {
    const char* name;
    std::function<bool(KZSim&)> call;
  } cases[] = {
      {"no answer buffer", [&](KZSim& s) { return s.getTessaryInfo(1, nullptr, kHost); }},
      {"no host", [&](KZSim& s) { return s.getTessaryInfo(1, answer, nullptr); }},
      {"no request",
       [&](KZSim& s) { return s.requestTessaryInfo(&platform, nullptr, &reply, true, true, kHost); }},
      {"no host to send to",
       [&](KZSim& s) { return s.requestTessaryInfo(&platform, &request, &reply, true, true, nullptr); }},
  };
  kztest::LoopbackServer peer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each row, so the code and status checked below come from that row's call.
    KZSim sim;
    EXPECT_FALSE(c.call(sim));
    EXPECT_EQ(sim.getLastError(), kMissingArgument);
    EXPECT_EQ(sim.getOperationStatus(), 3u);
  }
  std::string sent;
  peer.ServeOne(kztest::AnswerOneRequest(SIM_RSP_TessaryInfo,
                                         kztest::MessageBytes(SIM_TessaryInfoRsp_t()), &sent));
  ASSERT_TRUE(sim_->getTessaryInfo(3, answer, kHost)) << std::hex << sim_->getLastError();
  peer.Wait();
  ASSERT_EQ(sent.size(), sizeof(SIM_TessaryInfoReq_t));
  SIM_TessaryInfoReq_t first;
  std::memcpy(static_cast<void*>(&first), sent.data(), sizeof(first));
  EXPECT_EQ(first.InfoType, 3u);
}

TEST_F(TessaryInfoPeerTest, AFailureStatusFailsWithTheFailureCode) {
  kztest::LoopbackServer peer;
  SIM_TessaryInfoRsp_t failed;
  failed.Status = 2;
  // The reply carries text as well as a failure status; the buffer check at the end shows that the
  // status is looked at before the answer is copied.
  std::strcpy(failed.Answer, "not to be taken");
  peer.ServeOne(kztest::AnswerOneRequest(SIM_RSP_TessaryInfo, kztest::MessageBytes(failed)));
  char answer[257] = "untouched";
  EXPECT_FALSE(sim_->getTessaryInfo(1, answer, kHost));
  peer.Wait();
  EXPECT_EQ(sim_->getLastError(), kFailureStatus);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  EXPECT_STREQ(answer, "untouched");
}

}  // namespace
