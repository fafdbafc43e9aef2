// The cluster node requests through a real kzsimd, sent as frames (nothing
// of ours sends them): the map rows and patch rows each request changes,
// pinned by a dump of the whole database.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/records/client_properties.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

const char kTarget[] = "127.0.0.1";

// Physical clients pm1 (20) and pm2 (22), virtual client vm (21), all at
// release 14; the Vurozir's own client is vurozir (2). Patch rows of vm and
// of the Vurozir's client.
const char kRows[] =
    "INSERT INTO APP_Client(id, name, net_hostname, releaseId) VALUES "
    "(20, 'pm1', 'pm1.test', 14), (21, 'vm', 'vm.test', 14), (22, 'pm2', 'pm2.test', 14);"
    "INSERT INTO PatchInfo(clientId, AppTypeId) VALUES (21, 1033), (21, 1000), (2, 1033)";

// A reply's outcome.
struct Outcome {
  unsigned int status = 99;
  unsigned long code = 0;
  std::string text;
  unsigned int count = 0;
};

class ClusterNodeRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kRows), "");
    ASSERT_GT(server_.Start(db_.home().dir(), "inst", faults_), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }
  std::string Map() const {
    return db_.QueryText(
        "SELECT group_concat(VMClientId || '-' || PMClientId, ' ') FROM "
        "(SELECT * FROM APP_VMToPMMap ORDER BY VMClientId, PMClientId)");
  }
  int64_t PatchRows(int clientId) const {
    return db_.QueryInt("SELECT count(*) FROM PatchInfo WHERE clientId = " +
                        std::to_string(clientId));
  }

  template <typename Request, typename Reply>
  bool Send(unsigned long type, unsigned long replyType, const Request& request, Reply* reply) {
    std::memcpy(sim_->setupSendData(sizeof(request)), &request, sizeof(request));
    sim_->setupRecvData();
    if (!sim_->handleNetworkOperationsNetware(type, replyType, kTarget, true, true)) return false;
    std::memcpy(static_cast<void*>(reply), sim_->getRecvArea(), sizeof(Reply));
    return true;
  }

  // Texts of a reply are read before the next exchange reuses the area.
  template <typename Reply>
  static Outcome Read(const Reply& r) {
    Outcome o;
    o.status = r.Status;
    o.code = r.ErrorCode;
    if (r.ErrorText != nullptr) o.text.assign(r.ErrorText, strnlen(r.ErrorText, r.ErrorTextLen));
    return o;
  }

  // Records (set) or removes a node; a null name is sent as none.
  Outcome InstallFlag(const char* physical, const char* virtualName, int appType, bool set) {
    std::string p = physical != nullptr ? physical : "", v = virtualName ? virtualName : "";
    SIM_GetORSetInstallFlagForClusterReq_t request;
    request.PhysicalClientName = physical != nullptr ? &p[0] : nullptr;
    request.VirtualClientName = virtualName != nullptr ? &v[0] : nullptr;
    request.AppType = appType;
    request.Set = set ? 1 : 0;
    SIM_GetORSetInstallFlagForClusterRsp_t reply;
    if (!Send(SIM_REQ_SetInstallFlagForCluster, SIM_RSP_SetInstallFlagForCluster, request,
              &reply)) {
      return Outcome();
    }
    return Read(reply);
  }

  Outcome Count(const char* virtualName, const char* physical) {
    std::string p = physical != nullptr ? physical : "", v = virtualName ? virtualName : "";
    SIM_GetVMToPMAssocInfoReq_t request;
    if (virtualName != nullptr) {
      request.VirtualClientName = &v[0];
      request.VirtualClientNameLen = static_cast<unsigned int>(v.size() + 1);
    }
    if (physical != nullptr) {
      request.PhysicalClientName = &p[0];
      request.PhysicalClientNameLen = static_cast<unsigned int>(p.size() + 1);
    }
    request.AppType = 33;
    SIM_GetVMToPMAssocInfoRsp_t reply;
    if (!Send(SIM_REQ_GetVMToPMAssocInfo, SIM_RSP_GetVMToPMAssocInfo, request, &reply)) {
      return Outcome();
    }
    Outcome o = Read(reply);
    o.count = reply.Count;
    return o;
  }

  Outcome SetActive(const char* physical, const char* virtualName) {
    std::string p = physical != nullptr ? physical : "", v = virtualName ? virtualName : "";
    SIM_SetActivePhysicalReq_t request;
    request.PhysicalClientName = physical != nullptr ? &p[0] : nullptr;
    request.VirtualClientName = virtualName != nullptr ? &v[0] : nullptr;
    SIM_SetActivePhysicalRsp_t reply;
    if (!Send(SIM_REQ_SetActiveFlagForCluster, SIM_RSP_SetActiveFlagForCluster, request, &reply)) {
      return Outcome();
    }
    return Read(reply);
  }

  std::string faults_;
  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
  kztest::KzsimdProcess server_;
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(ClusterNodeRequestsTest, SetCountClearCount) {
  Outcome o = InstallFlag("pm1", "vm", 33, true);
  ASSERT_EQ(o.status, 0u) << std::hex << o.code << " " << o.text;
  EXPECT_EQ(Map(), "21-20");
  // The virtual client's patch rows go; patchInfo gains no row.
  EXPECT_EQ(PatchRows(21), 0);
  EXPECT_EQ(PatchRows(20), 0);
  o = Count("vm", "pm1");
  EXPECT_EQ(o.status, 0u);
  EXPECT_EQ(o.count, 1u);
  ASSERT_EQ(InstallFlag("pm2", "vm", 33, true).status, 0u);
  EXPECT_EQ(Count("vm", nullptr).count, 2u);
  // An unknown name counts as absent.
  EXPECT_EQ(Count("ghost", "pm2").count, 1u);
  o = Count("ghost", "nobody");
  EXPECT_EQ(o.status, 0u);
  EXPECT_EQ(o.count, 0u);

  ASSERT_EQ(InstallFlag("pm1", "vm", 33, false).status, 0u);
  EXPECT_EQ(Map(), "21-22");
  EXPECT_EQ(Count("vm", "pm1").count, 0u);
  // Without a physical name every node of the virtual client goes.
  ASSERT_EQ(InstallFlag("pm2", "vm", 33, true).status, 0u);
  ASSERT_EQ(InstallFlag(nullptr, "vm", 33, false).status, 0u);
  EXPECT_EQ(Map(), "");
  EXPECT_EQ(Count("vm", nullptr).count, 0u);
}

TEST_F(ClusterNodeRequestsTest, AgentType1049AndTheVurozirsOwnClient) {
  // 1049 writes no map row, yet the virtual client's patch rows go.
  std::vector<std::string> before = Dump();
  ASSERT_EQ(InstallFlag("pm1", "vm", 1049, true).status, 0u);
  kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.added.empty()) << diff.ToString();
  EXPECT_EQ(diff.removed.size(), 2u) << diff.ToString();
  EXPECT_EQ(PatchRows(21), 0);
  // The Vurozir's own client as the virtual client keeps its patch rows.
  const int64_t own = PatchRows(2);
  ASSERT_GE(own, 1);
  ASSERT_EQ(InstallFlag("pm1", "vurozir", 33, true).status, 0u);
  EXPECT_EQ(Map(), "2-20");
  EXPECT_EQ(PatchRows(2), own);
}

TEST_F(ClusterNodeRequestsTest, SetActiveStoresTheNode) {
  ASSERT_EQ(SetActive("pm2", "vm").status, 0u);
  unsigned long node = 0;
  EXPECT_EQ(ClientProperties(21).getCurrentPhysicalNode(node), 0);
  EXPECT_EQ(node, 22u);
  // Without a physical name the node is 0.
  ASSERT_EQ(SetActive(nullptr, "vm").status, 0u);
  EXPECT_EQ(ClientProperties(21).getCurrentPhysicalNode(node), 0);
  EXPECT_EQ(node, 0u);
}

// Each failure answers status 2 with its code (and the lookup's text) and
// changes nothing.
TEST_F(ClusterNodeRequestsTest, RefusalsAndFailuresChangeNothing) {
  ASSERT_EQ(db_.Exec("INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (21, 22)"), "");
  const std::vector<std::string> before = Dump();
  const std::string kNoGhost = "KZClient lookup returned no data. Client with short name ghost";
  const std::string kNoName = "KZClient lookup returned no data. Client with short name ";
  const struct {
    const char* what;
    std::function<Outcome()> send;
    unsigned long code;
    std::string text;  // the start of the error text
  } cases[] = {
      {"install flag without virtual name", [&] { return InstallFlag("pm1", nullptr, 33, true); },
       0x4000006, ""},
      {"clear without virtual name", [&] { return InstallFlag("pm1", nullptr, 33, false); },
       0x4000006, ""},
      {"set active without virtual name", [&] { return SetActive("pm1", nullptr); }, 0x4000006, ""},
      // An empty name, virtual or physical, is looked up and names no client.
      {"install flag, empty virtual name", [&] { return InstallFlag("pm1", "", 33, true); },
       0x4000091, kNoName},
      {"set active, empty virtual name", [&] { return SetActive("pm1", ""); }, 0x4000091, kNoName},
      {"install flag, empty physical name", [&] { return InstallFlag("", "vm", 33, true); },
       0x4000091, kNoName},
      {"clear, empty physical name", [&] { return InstallFlag("", "vm", 33, false); }, 0x4000091,
       kNoName},
      {"set active, empty physical name", [&] { return SetActive("", "vm"); }, 0x4000091, kNoName},
      // (vm, 0) goes in, then the release of client 0 cannot be read: all
      // of it rolls back.
      {"set without physical name", [&] { return InstallFlag(nullptr, "vm", 33, true); }, 0x40000c8,
       ""},
      {"unknown physical", [&] { return InstallFlag("ghost", "vm", 33, true); }, 0x4000091,
       kNoGhost},
      {"unknown virtual", [&] { return InstallFlag("pm1", "ghost", 33, false); }, 0x4000091,
       kNoGhost},
      {"set active, unknown virtual", [&] { return SetActive("pm1", "ghost"); }, 0x4000091,
       kNoGhost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = c.send();
    EXPECT_EQ(o.status, 2u);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text.rfind(c.text, 0), 0u) << o.text;
    if (c.text.empty()) {
      EXPECT_EQ(o.text, "");
    }
  }
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

class ClusterNodeCommitFailureTest : public ClusterNodeRequestsTest {
 protected:
  ClusterNodeCommitFailureTest() { faults_ = "db.commit=*:5"; }
};

// A change that cannot be committed is answered as a failure, not as done.
TEST_F(ClusterNodeCommitFailureTest, IsAFailureThatKeepsNothing) {
  const std::vector<std::string> before = Dump();
  for (bool set : {true, false}) {
    SCOPED_TRACE(set);
    const Outcome o = InstallFlag("pm1", "vm", 33, set);
    EXPECT_EQ(o.status, 2u);
    EXPECT_EQ(o.code, 0x400000eu);
  }
  // The association count commits its read transaction too: a failed commit
  // is a failure, not a count.
  const Outcome count = Count("vm", "pm1");
  EXPECT_EQ(count.status, 2u);
  EXPECT_EQ(count.code, 0x400000eu);
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

}  // namespace
