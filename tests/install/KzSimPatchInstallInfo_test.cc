// The service-pack level of a client and where it takes its patches from,
// on a real management database: the level read directly and through a
// real kzsimd, and the patch location written through kzsimd and in
// process, where every failing write leaves the database as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_global_param.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

const char kTarget[] = "127.0.0.1";
const char kNoPatchInfo[] = "Could not find patch info in the database..";
const char kCursorFailed[] = "fetchCursor failed for cursor [SimGetPatchInfo]. Error: ";

// Clients 20 (alpha) and 21 (beta); patch rows in id order, so the newest
// row of type 1000 of alpha has level 5 and of any client level 9.
const char kRows[] =
    "INSERT INTO APP_Client(id, name, net_hostname, releaseId) VALUES "
    "(20, 'alpha', 'alpha.test', 14), (21, 'beta', 'beta.test', 14);"
    "INSERT INTO PatchInfo(id, clientId, AppTypeId, HighestSP) VALUES "
    "(1, 20, 1000, 3), (2, 21, 1000, 8), (3, 20, 1000, 5), (4, 20, 33, 7), (5, 21, 1000, 9), "
    "(6, 21, 33, 4)";

class PatchInstallInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db_.Exec(kRows), ""); }
  void TearDown() override { kzplatform::FaultClear(); }
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

TEST_F(PatchInstallInfoTest, LevelOfTheNewestRowOrWhyThereIsNone) {
  const struct {
    const char* host;
    int appType;
    const char* fault;  // fails the first statement of that kind
    unsigned long code;
    int level;
    const char* text;  // the start of the error text
  } cases[] = {
      {"alpha.test", 1000, nullptr, 0, 5, ""},
      {"alpha.test", 33, nullptr, 0, 7, ""},
      // Type 0 is the platform type 1000.
      {"alpha.test", 0, nullptr, 0, 5, ""},
      {"beta.test", 0, nullptr, 0, 9, ""},
      // No host: type 1000 of any client; another type: -1 without a read.
      {"", 0, nullptr, 0, 9, ""},
      {"", 33, nullptr, 0, -1, ""},
      {"alpha.test", 44, nullptr, 0x4000193, -7, kNoPatchInfo},
      // An unknown host is found by the lookup as no row; the id read fails.
      {"ghost.test", 0, nullptr, 0x4000095, -7,
       "KZClient.getClientId() failed for client [ghost.test]. Error ["},
      {"alpha.test", 0, "db.exec", 0x4000095, -7,
       "KZClient.lookup() failed for client [alpha.test]. Error ["},
      {"", 0, "db.exec", 0x40000c8, -7, kCursorFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.appType));
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, 10);
    KZSimDb simDb;
    int level = -7;
    std::string text;
    EXPECT_EQ(simDb.GetSPLevel(level, text, c.host, c.appType, nullptr), c.code);
    kzplatform::FaultClear();
    EXPECT_EQ(simDb.getLastError(), c.code);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    if (c.code == 0) {
      EXPECT_EQ(text, "");
    }
  }
}

// Runs the writer in process with the n-th statement failing, for every n
// until it succeeds: each failure answers false with a code and leaves every
// row as it was (the FTP site included).
TEST_F(PatchInstallInfoTest, AFailingWriteChangesNothing) {
  ASSERT_EQ(KZGlobalParam().setVurozirFTPSite("ftp://old.test"), 0);
  const std::vector<std::string> before = Dump();
  char client[] = "alpha.test", site[] = "ftp://new.test", local[] = "/patches";
  bool succeeded = false;
  int failedAt = 0;  // the last statement whose failure was seen
  for (int n = 1; n < 40 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    kzplatform::FaultArm("db.exec", n, 10);
    KZSim sim;
    succeeded = sim.buildReplyUpdatePatchInstallInfo(client, site, local, nullptr, 1);
    kzplatform::FaultClear();
    if (!succeeded) {
      failedAt = n;
      EXPECT_NE(sim.getLastError(), 0u);
      const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
      EXPECT_TRUE(diff.empty()) << diff.ToString();
    }
  }
  ASSERT_TRUE(succeeded);
  // The site, the lookup, the flag and the location each failed once.
  EXPECT_GE(failedAt, 4);
  std::string value;
  EXPECT_EQ(KZGlobalParam().getVurozirFTPSite(value), 0);
  EXPECT_EQ(value, "ftp://new.test");
  EXPECT_EQ(ClientProperties(20).getPatchLocalLocation(value), 0);
  EXPECT_EQ(value, "/patches");

  // A commit that fails keeps nothing either.
  const std::vector<std::string> done = Dump();
  char other[] = "ftp://other.test";
  kzplatform::FaultArm("db.commit", 1, 5);
  KZSim sim;
  EXPECT_FALSE(sim.buildReplyUpdatePatchInstallInfo(client, other, local, nullptr, 2));
  kzplatform::FaultClear();
  EXPECT_NE(sim.getLastError(), 0u);
  EXPECT_TRUE(kztest::DiffDumps(done, Dump()).empty());
}

// The builder's refusals and failed lookups: nothing is written, and a
// lookup the database fails answers with the database's own code.
TEST_F(PatchInstallInfoTest, RefusedOrFailedLookupAnswersItsCode) {
  ASSERT_EQ(KZGlobalParam().setVurozirFTPSite("ftp://old.test"), 0);
  const std::vector<std::string> before = Dump();
  const struct {
    const char* client;  // null for none
    const char* fault;   // fails the first statement
    unsigned long code;
  } cases[] = {
      {nullptr, nullptr, 0x4000006},
      {"", nullptr, 0x4000006},
      {"ghost.test", nullptr, 0x4000091},
      {"alpha.test", "db.exec", static_cast<unsigned long>(kzdb::FromSqlite(10))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client == nullptr ? "(null)" : c.client);
    std::string name = c.client == nullptr ? "" : c.client;
    char local[] = "/patches";
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, 10);
    KZSim sim;
    EXPECT_FALSE(sim.buildReplyUpdatePatchInstallInfo(c.client == nullptr ? nullptr : &name[0],
                                                      nullptr, local, nullptr, 1));
    kzplatform::FaultClear();
    EXPECT_EQ(sim.getLastError(), c.code);
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    EXPECT_TRUE(diff.empty()) << diff.ToString();
  }
}

// ---- Through kzsimd

class PatchInstallInfoExchangeTest : public PatchInstallInfoTest {
 protected:
  void SetUp() override {
    PatchInstallInfoTest::SetUp();
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  kztest::KzsimdProcess server_;
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(PatchInstallInfoExchangeTest, TheLevelComesBackOrTheFailureWithItsText) {
  const struct {
    const char* host;
    int appType;
    unsigned long code;
    int level;
    const char* text;
  } cases[] = {
      {"alpha.test", 33, 0, 7, ""},
      {"beta.test", 0, 0, 9, ""},
      // Without a host name the agent type is not looked at.
      {"", 33, 0, 9, ""},
      {"alpha.test", 44, 0x4000193, 0, kNoPatchInfo},
      {"ghost.test", 33, 0x4000095, 0,
       "KZClient.getClientId() failed for client [ghost.test]. Error ["},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.appType));
    std::string text = "stale";
    int level = -7;
    EXPECT_EQ(sim_->initiateGetSPLevel(kTarget, text, level, c.host, c.appType), c.code);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    if (c.code != 0) {
      EXPECT_EQ(sim_->getLastError(), c.code);
      EXPECT_EQ(sim_->getOperationStatus(), 2u);
    }
  }
  std::string text;
  int level = 0;
  EXPECT_EQ(sim_->initiateGetSPLevel("", text, level, "alpha.test", 33), 0x4000006u);
  EXPECT_EQ(text, "Insufficient arguments passed to the function. Aborting!");
}

TEST_F(PatchInstallInfoExchangeTest, TheFlagAlwaysTheLocationWithFlagOneTheSiteWhenGiven) {
  ASSERT_EQ(KZGlobalParam().setVurozirFTPSite("ftp://old.test"), 0);
  char host[] = "127.0.0.1", alpha[] = "alpha.test", beta[] = "beta.test";
  char site[] = "ftp://new.test", local[] = "/data/patches", other[] = "/elsewhere";
  char fourth[] = "carried";
  // Flag 1 with a location sets both, and the site.
  ASSERT_EQ(sim_->initiateUpdatePatchInstallInfo(alpha, host, site, local, fourth, 1), 1)
      << std::hex << sim_->getLastError();
  // Another flag sets only the flag; no site keeps the site.
  ASSERT_EQ(sim_->initiateUpdatePatchInstallInfo(beta, host, nullptr, other, nullptr, 2), 1);
  std::string value;
  int flag = 0;
  EXPECT_EQ(KZGlobalParam().getVurozirFTPSite(value), 0);
  EXPECT_EQ(value, "ftp://new.test");
  EXPECT_EQ(ClientProperties(20).getPatchLocationFlag(flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ClientProperties(20).getPatchLocalLocation(value), 0);
  EXPECT_EQ(value, "/data/patches");
  EXPECT_EQ(ClientProperties(21).getPatchLocationFlag(flag), 0);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(ClientProperties(21).getPatchLocalLocation(value), 100);

  // An unknown client changes nothing, the site included.
  const std::vector<std::string> before = Dump();
  char ghost[] = "ghost.test", newer[] = "ftp://newer.test";
  EXPECT_EQ(sim_->initiateUpdatePatchInstallInfo(ghost, host, newer, local, nullptr, 1), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000091u);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  // Refused before anything is sent.
  EXPECT_EQ(sim_->initiateUpdatePatchInstallInfo(nullptr, host, newer, local, nullptr, 1), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(sim_->initiateUpdatePatchInstallInfo(alpha, nullptr, newer, local, nullptr, 1), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  // A request without client name, which no initiator here sends.
  SIM_UpdatePatchInfoReq_t request;
  request.FTPSite = newer;
  request.Flag = 1;
  std::memcpy(sim_->setupSendData(sizeof(request)), &request, sizeof(request));
  sim_->setupRecvData();
  ASSERT_TRUE(sim_->handleNetworkOperationsNetware(
      SIM_REQ_UpdatePatchInstallInfo, SIM_RSP_UpdatePatchInstallInfo, kTarget, true, true));
  const auto* reply = reinterpret_cast<const SIM_UpdatePatchInfoRsp_t*>(sim_->getRecvArea());
  EXPECT_EQ(reply->Status, 2u);
  EXPECT_EQ(reply->ErrorCode, 0x4000006u);
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

}  // namespace
