// The Tessary exchange through a real kzsimd, asked by a client installation
// whose Vurozir it is, and KZTessaryInfo's cache of its answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "KzSim/KzTessary.h"
#include "platform/base/fault.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kMissingArgument = 0x4000006;
constexpr unsigned long kFailureStatus = 0x400000a;

// Tessary 7 (number 5) under the Vurozir's own; Tessary 8 names a client
// the database does not hold.
const char kTessaries[] =
    "INSERT INTO APP_Tessary(id, number, clientId, parentId, aliasName) VALUES "
    "(7, 5, 2, 2, 'branch'), (8, 9, 99, 2, 'orphan')";

class TessaryExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kTessaries), "");
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  kztest::TestDb db_{"inst", "[Vurozir]\nsCSCLIENTNAME = vurozir\n"};
  kztest::KzsimdProcess server_;
  KZPI_PlatformBase platform_{4};
};

TEST_F(TessaryExchangeTest, AskedByIdByNumberOrTheVurozirsOwn) {
  const struct {
    const char* name;
    unsigned long id, number;
    bool ok;
    unsigned long wantId, wantNumber, wantParent;
    const char* alias;
    int64_t ownId = 2;  // the Vurozir's own Tessary id in its settings
  } cases[] = {
      {"both 0: the Vurozir's own", 0, 0, true, 2, 2, 0, "vurozir"},
      {"by number", 0, 5, true, 7, 5, 2, "branch"},
      {"by id", 7, 0, true, 7, 5, 2, "branch"},
      {"the id wins over the number", 7, 2, true, 7, 5, 2, "branch"},
      {"an unknown number", 0, 42, false, 0, 0, 0, ""},
      {"a Tessary whose client is gone", 8, 0, false, 0, 0, 0, ""},
      // Keys wider than the table's must not wrap onto Tessary 2 or 7.
      {"an id past 32 bits", 4294967298, 0, false, 0, 0, 0, ""},
      {"a number past 32 bits", 0, 4294967301, false, 0, 0, 0, ""},
      {"an id past the largest int", 2147483650, 0, false, 0, 0, 0, ""},
      {"an own id past 32 bits", 0, 0, false, 0, 0, 0, "", 4294967298},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Vurozir", "nTESSARYID", c.ownId));
    auto sim = std::make_unique<KZSim>();
    SIM_TessaryReq_t request;
    request.Id = c.id;
    request.Number = c.number;
    auto reply = std::make_unique<SIM_TessaryRsp_t>();
    ASSERT_EQ(sim->initiateTessary(&request, reply.get(), &platform_), c.ok)
        << std::hex << sim->getLastError();
    if (!c.ok) {
      EXPECT_EQ(sim->getLastError(), kFailureStatus);
      EXPECT_EQ(sim->getOperationStatus(), 2u);
      continue;
    }
    EXPECT_EQ(reply->Id, c.wantId);
    EXPECT_EQ(reply->Number, c.wantNumber);
    EXPECT_EQ(reply->ParentId, c.wantParent);
    EXPECT_EQ(reply->ClientId, 2u);
    EXPECT_STREQ(reply->AliasName, c.alias);
    EXPECT_STREQ(reply->ClientName, "vurozir");
    EXPECT_STREQ(reply->HostName, "localhost");
  }
  // Nothing is sent without a request or a reply.
  SIM_TessaryReq_t request;
  SIM_TessaryRsp_t reply;
  const struct {
    SIM_TessaryReq_t* request;
    SIM_TessaryRsp_t* reply;
    KZPI_PlatformBase* platform;
  } missing[] = {{nullptr, &reply, &platform_}, {&request, nullptr, &platform_},
                 {&request, &reply, nullptr}};
  for (const auto& m : missing) {
    KZSim sim;
    EXPECT_FALSE(sim.initiateTessary(m.request, m.reply, m.platform));
    EXPECT_EQ(sim.getLastError(), kMissingArgument);
    EXPECT_EQ(sim.getOperationStatus(), 3u);
  }
}

TEST_F(TessaryExchangeTest, InfoAsksOnceThenAnswersFromItsCache) {
  // The object's focus is the process focus: setting it moves the whole
  // process to that instance, and the lookup asks for it.
  KZPI_Focus::setFocus("elsewhere");
  KZTessaryInfo tessary;
  tessary.setFocus("client");
  EXPECT_EQ(KZPI_Focus::getFocus(), "client");
  EXPECT_EQ(tessary.id(), 2u);
  EXPECT_STREQ(tessary.aliasName(), "vurozir");
  // A change after the lookup is not seen by this object, only by a new one.
  ASSERT_EQ(db_.Exec("UPDATE APP_Tessary SET aliasName = 'renamed', number = 3 WHERE id = 2"), "");
  EXPECT_STREQ(tessary.aliasName(), "vurozir");
  EXPECT_EQ(tessary.number(), 2u);
  EXPECT_EQ(tessary.clientId(), 2u);
  EXPECT_STREQ(tessary.hostName(), "localhost");
  KZTessaryInfo fresh;
  EXPECT_STREQ(fresh.aliasName(), "renamed");
}

TEST_F(TessaryExchangeTest, InfoIsEmptyAfterAFailedLookupAndAsksAgain) {
  ASSERT_EQ(db_.Exec("DELETE FROM APP_Tessary WHERE id = 2"), "");
  KZTessaryInfo tessary;
  EXPECT_EQ(tessary.clientName(), nullptr);
  EXPECT_EQ(tessary.getLastError(), kFailureStatus);
  EXPECT_EQ(tessary.id(), 0u);
  EXPECT_EQ(tessary.parentId(), 0u);
  EXPECT_EQ(tessary.aliasName(), nullptr);
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Tessary(id, number, clientId, parentId, aliasName) "
                     "VALUES (2, 2, 2, 0, 'back')"),
            "");
  ASSERT_NE(tessary.clientName(), nullptr);
  EXPECT_STREQ(tessary.clientName(), "vurozir");
  EXPECT_STREQ(tessary.aliasName(), "back");
}

// A platform record that could not be made fails every lookup with the
// memory code, though a Vurozir would answer.
TEST_F(TessaryExchangeTest, InfoWithoutItsPlatformRecordFailsWithTheMemoryCode) {
  kzplatform::FaultArm("sim.alloc", 1, 1);
  KZTessaryInfo tessary;
  kzplatform::FaultClear();
  EXPECT_EQ(tessary.id(), 0u);
  EXPECT_EQ(tessary.clientName(), nullptr);
  EXPECT_EQ(tessary.getLastError(), SIM_ERR_OUT_OF_MEMORY);
}

}  // namespace
