// Installs and de-configures do not work more where many clients were
// removed before. Each de-configured client leaves its property rows behind
// (its "PlatformDeleted 4" mark among them), and a lookup of one client's
// current property planned on the shared attribute name walks those of
// every removed client. Two databases, alike but for the number of removed
// clients' property rows (copies of those one real de-configure left), get
// the same install, de-configure and re-install with the statement
// statistic on: every statement must take about the same steps on both.
// Nothing is timed: the figures are SQLite's own counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "deconfigure_flow.h"
#include "platform/base/portability.h"
#include "platform/db/db_stmt_stats.h"
#include "support/client_population.h"
#include "support/install_client.h"
#include "support/statement_steps.h"
#include "support/test_db.h"

namespace {

constexpr int kRemovedClients = 2000;

void DeConfigure(const char* client) {
  KZH_DeConfigureClientReq_t request;
  kzstrcpy(request.ClientName, client, sizeof(request.ClientName));
  request.PlatformType = 4;
  KZH_DeConfigureClientRsp_t reply;
  kzhost::RunDeConfigureClient(request, &reply, nullptr);
  EXPECT_EQ(reply.Status, 0) << client << ": 0x" << std::hex << reply.LastError;
  simFreeText(reply.ErrorText);
}

// Installs and de-configures "gone", then gives `copies` more components
// the property rows it left (of the client, its instances, backup sets and
// subclients), as that many earlier de-configures would have.
void RemoveClients(const kztest::TestDb& db, int copies) {
  ASSERT_NE(kztest::InstallClient("gone", {29, 10, 1}), 0u);
  DeConfigure("gone");
  for (const char* table : kztest::kComponentPropertyTables) {
    EXPECT_EQ(db.Exec(kztest::CopyComponentPropertiesSql(table, "gone", copies, 1000000)), "")
        << table;
  }
  EXPECT_GE(db.QueryInt("SELECT COUNT(*) FROM APP_ClientProp WHERE attrName = 'PlatformDeleted 4' "
                        "AND modified = 0 AND attrVal = '1'"),
            copies + 1);
}

// What an install of a new client, its de-configure and its re-install ran.
std::vector<kzdb::StatementRecord> InstallRemoveReinstall() {
  kzdb::StartStatementStatistic();
  EXPECT_NE(kztest::InstallClient("fresh", {29, 10, 1}), 0u);
  DeConfigure("fresh");
  EXPECT_NE(kztest::InstallClient("fresh", {29}), 0u);
  return kzdb::StopStatementStatistic();
}

TEST(InstallFlowHistoryTest, NoStatementWorksMoreWithMoreRemovedClients) {
  std::vector<kzdb::StatementRecord> few, many;
  {
    kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
    ASSERT_NO_FATAL_FAILURE(RemoveClients(db, 0));
    few = InstallRemoveReinstall();
  }
  {
    kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
    ASSERT_NO_FATAL_FAILURE(RemoveClients(db, kRemovedClients));
    many = InstallRemoveReinstall();
  }
  ASSERT_FALSE(few.empty());
  const std::string grown = kztest::GrownStatements(few, many);
  EXPECT_TRUE(grown.empty()) << "statements of an install, de-configure and re-install that work "
                                "more beside "
                             << kRemovedClients << " removed clients than beside one:\n"
                             << grown;
}

}  // namespace
