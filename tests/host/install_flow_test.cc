// The host's install flow: a client and its agents registered through kzsim
// and kzsimd, read back from the database; and, in process, that a failure
// at any point leaves nothing behind.
#include "install_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/fault.h"
#include "support/child_process.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

using kztest::DiffDumps;
using kztest::DumpDatabase;

// The lines of `lines` that start with `prefix`.
std::vector<std::string> Starting(const std::vector<std::string>& lines,
                                  const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  }
  return out;
}

class InstallFlowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server_.Start(home_.dir(), "inst"), 0); }

  int Kzsim(std::vector<std::string> args) {
    out_.clear();
    err_.clear();
    args.insert(args.begin(), {kztest::kKzsimProgram, "--home", home_.dir(), "--instance", "inst"});
    return kztest::RunProgram(args, &out_, &err_);
  }
  std::vector<std::string> Dump() { return DumpDatabase(home_.path("db/kzsim.db")); }

  kztest::TempHome home_{"inst"};
  kztest::KzsimdProcess server_;
  std::string out_, err_;
};

TEST_F(InstallFlowTest, ANewClientGetsItsRowPlatformAndEachAgentsApplicationIds) {
  const auto before = Dump();
  ASSERT_EQ(Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                   "--release", "14", "--agent", "29,10", "--json"}),
            0)
      << err_;
  EXPECT_NE(out_.find(R"("newClient": 1)"), std::string::npos) << out_;
  EXPECT_NE(out_.find(R"("appType": 29)"), std::string::npos) << out_;
  EXPECT_NE(out_.find(R"("appType": 10)"), std::string::npos) << out_;
  EXPECT_NE(out_.find(R"("reInstallNotDeleted": 0)"), std::string::npos) << out_;

  const auto diff = DiffDumps(before, Dump());
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
  // The client, its base-client platform, and the agent-type rows of the
  // base client and both agents.
  ASSERT_EQ(Starting(diff.added, "APP_Client|").size(), 1u) << diff.ToString();
  EXPECT_NE(Starting(diff.added, "APP_Client|")[0].find("'box1'|6|'box1.example.test'"),
            std::string::npos)
      << diff.ToString();
  EXPECT_EQ(Starting(diff.added, "APP_Platform|3|4|").size(), 1u) << diff.ToString();
  EXPECT_EQ(Starting(diff.added, "APP_ZYRName|").size(), 3u) << diff.ToString();
  EXPECT_EQ(Starting(diff.added, "LicUsage|").size(), 3u) << diff.ToString();
  // Each agent has its default subclient.
  std::vector<std::string> apps = Starting(diff.added, "APP_Application|");
  for (const char* type : {"|3|29|", "|3|10|"}) {
    EXPECT_TRUE(std::any_of(apps.begin(), apps.end(), [&](const std::string& l) {
      return l.find(type) != std::string::npos;
    })) << type << "\n"
        << diff.ToString();
  }

  // The client reads back through an existing request.
  ASSERT_EQ(Kzsim({"client-id", "--host", "box1.example.test"}), 0) << err_;
  EXPECT_NE(out_.find("3"), std::string::npos) << out_;
}

TEST_F(InstallFlowTest, AReinstallOfInstalledAgentsMakesNoNewRows) {
  const std::vector<std::string> install = {"install", "--client", "box1", "--host",
                                            "box1.example.test", "--os-id", "6", "--release",
                                            "14", "--agent", "29,10", "--json"};
  ASSERT_EQ(Kzsim(install), 0) << err_;
  const auto before = Dump();
  ASSERT_EQ(Kzsim(install), 0) << err_;
  EXPECT_NE(out_.find(R"("newClient": 0)"), std::string::npos) << out_;
  EXPECT_EQ(out_.find(R"("reInstallNotDeleted": 0)"), std::string::npos) << out_;
  const auto diff = DiffDumps(before, Dump());
  EXPECT_TRUE(Starting(diff.added, "APP_Application|").empty()) << diff.ToString();
  EXPECT_TRUE(Starting(diff.added, "APP_Client|").empty()) << diff.ToString();
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
}

TEST_F(InstallFlowTest, RefusalsLeaveTheDatabaseAsItWas) {
  ASSERT_EQ(Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                   "--release", "14", "--agent", "29"}),
            0)
      << err_;
  const auto before = Dump();
  struct Case {
    std::vector<std::string> args;
    std::string code;
  } cases[] = {
      // Another machine already holds the short name.
      {{"--client", "box1", "--host", "other.example.test", "--agent", "29"}, "0x40000bc"},
      // An agent type of no application-id class: the client row made
      // before it is rolled back too.
      {{"--client", "box2", "--host", "box2.example.test", "--agent", "29,653"}, "0x40001a0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"install", "--os-id", "6", "--release", "14"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Kzsim(args), 1) << out_;
    EXPECT_NE(err_.find(c.code), std::string::npos) << err_;
    const auto diff = DiffDumps(before, Dump());
    EXPECT_TRUE(diff.empty()) << c.code << "\n" << diff.ToString();
  }
}

TEST_F(InstallFlowTest, AGivenStoragePolicyIsAssociatedWithTheNewSubclients) {
  ASSERT_EQ(kztest::ExecOnFile(home_.path("db/kzsim.db"),
                               "INSERT INTO ArchGroup(id, name) VALUES (5, 'sp5')"),
            "");
  ASSERT_EQ(Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                   "--release", "14", "--agent", "29", "--storage-policy", "5"}),
            0)
      << err_;
  // The default subclient of the agent writes to policy 5.
  const auto apps = Starting(Dump(), "APP_Application|");
  EXPECT_TRUE(std::any_of(apps.begin(), apps.end(), [](const std::string& l) {
    return l.find("|3|29|") != std::string::npos && l.find("|5|5|") != std::string::npos;
  })) << [&] {
    std::string all;
    for (const auto& l : apps) all += l + "\n";
    return all;
  }();
}

// A request of a client "box1" with one file-system agent.
KZH_InstallClientReq_t FileSystemRequest() {
  KZH_InstallClientReq_t request;
  std::strcpy(request.ClientName, "box1");
  std::strcpy(request.HostName, "box1.example.test");
  request.OsId = 6;
  request.ReleaseId = 14;
  request.AgentCount = 1;
  request.AppTypes[0] = 29;
  return request;
}

constexpr char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";

// In process: a failed commit, an inner one or the install's own at its end,
// is a failure and leaves no row.
TEST(InstallFlowInProcess, AFailedCommitIsAFailureAndLeavesNothing) {
  const KZH_InstallClientReq_t request = FileSystemRequest();
  int commits = 0;
  {
    // A dry run counts the commits; the last one is the install's own.
    kztest::TestDb dry{"inst", kSettings};
    kzplatform::FaultArm("db.commit", 0, 0);
    KZH_InstallClientRsp_t reply;
    kzhost::RunInstallClient(request, &reply, nullptr);
    commits = kzplatform::FaultCalls("db.commit");
    kzplatform::FaultClear();
    ASSERT_EQ(reply.Status, 0u);
    kzhost::FreeInstallClientRsp(&reply);
  }
  ASSERT_GT(commits, 1);
  const struct {
    int nth;
    unsigned long code;  // 0: any failing code
  } cases[] = {
      {1, 0},                // a savepoint inside the client's creation
      {commits, 0x400000e},  // the install's own commit
  };
  for (const auto& c : cases) {
    kztest::TestDb db{"inst", kSettings};
    const auto before = DumpDatabase(db.path());
    kzplatform::FaultArm("db.commit", c.nth, 5);
    KZH_InstallClientRsp_t reply;
    kzhost::RunInstallClient(request, &reply, nullptr);
    kzplatform::FaultClear();
    EXPECT_EQ(reply.Status, 2u) << c.nth;
    EXPECT_NE(reply.ErrorCode, 0u) << c.nth;
    if (c.code != 0) {
      EXPECT_EQ(reply.ErrorCode, c.code) << c.nth;
    }
    EXPECT_EQ(reply.ClientId, 0u);
    kzhost::FreeInstallClientRsp(&reply);
    const auto diff = DiffDumps(before, DumpDatabase(db.path()));
    EXPECT_TRUE(diff.empty()) << c.nth << "\n" << diff.ToString();
  }
}

// A Tessary id of 0 is no id: the install fails before it writes, whether or
// not the read gave a reason.
TEST(InstallFlowInProcess, ATessaryIdOfZeroIsRefused) {
  kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 0\n"};
  const auto before = DumpDatabase(db.path());
  KZH_InstallClientRsp_t reply;
  kzhost::RunInstallClient(FileSystemRequest(), &reply, nullptr);
  EXPECT_EQ(reply.Status, 2u);
  EXPECT_NE(reply.ErrorCode, 0u);
  EXPECT_EQ(reply.ClientId, 0u);
  kzhost::FreeInstallClientRsp(&reply);
  EXPECT_TRUE(DiffDumps(before, DumpDatabase(db.path())).empty());
}

TEST(InstallFlowInProcess, AnUnterminatedOrEmptyRequestIsRefused) {
  kztest::TestDb db{"inst", kSettings};
  const auto before = DumpDatabase(db.path());
  KZH_InstallClientReq_t unterminated;
  std::memset(unterminated.ClientName, 'a', sizeof(unterminated.ClientName));
  std::strcpy(unterminated.HostName, "h");
  unterminated.AgentCount = 1;
  unterminated.AppTypes[0] = 29;
  KZH_InstallClientReq_t noAgents;
  std::strcpy(noAgents.ClientName, "box1");
  std::strcpy(noAgents.HostName, "h");
  KZH_InstallClientReq_t tooMany = noAgents;
  tooMany.AgentCount = KZH_MAX_INSTALL_AGENTS + 1;
  for (const KZH_InstallClientReq_t* r : {&unterminated, &noAgents, &tooMany}) {
    KZH_InstallClientRsp_t reply;
    kzhost::RunInstallClient(*r, &reply, nullptr);
    EXPECT_EQ(reply.Status, 2u);
    EXPECT_EQ(reply.ErrorCode, 0x4000006u);
    kzhost::FreeInstallClientRsp(&reply);
  }
  EXPECT_TRUE(DiffDumps(before, DumpDatabase(db.path())).empty());
}

}  // namespace
