// The Tessary exchange through a real kzsimd, asked by a client installation
// whose Vurozir it is, and KZTessaryInfo's cache of its answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "KzSim/KzTessary.h"
#include "platform/pi/kzpi.h"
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
  } cases[] = {
      {"both 0: the Vurozir's own", 0, 0, true, 2, 2, 0, "vurozir"},
      {"by number", 0, 5, true, 7, 5, 2, "branch"},
      {"by id", 7, 0, true, 7, 5, 2, "branch"},
      {"the id wins over the number", 7, 2, true, 7, 5, 2, "branch"},
      {"an unknown number", 0, 42, false, 0, 0, 0, ""},
      {"a Tessary whose client is gone", 8, 0, false, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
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
  // The object's focus is the instance it asks for, whatever the process's was.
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

}  // namespace
