// The job results directory through a real kzsimd, sent as frames (nothing
// of ours sends it); a reply that cannot be sent in process. The password
// must reach the peer and nothing else.
#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/records/client_properties.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kErrNotFound = 0x4000091;
constexpr unsigned long kErrClientLookup = 0x40000c4;

const char kTarget[] = "127.0.0.1";
const char kPassword[] = "Jr-Secret-6174";
// Dump level 2: every request and reply is written to the debug log.
const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n[KZD]\nnSIM_7_0_DEBUG = 2\n";

// full (10) has a directory, user and password; bare (11) a directory only;
// none (12) nothing; broken (13) a stored password that does not decipher.
const char kRows[] =
    "INSERT INTO APP_Client(id, name, net_hostname, status, jobResultDir) VALUES "
    "(10, 'full', 'full.test', 0, '/jr/full'), (11, 'bare', 'bare.test', 0, '/jr/bare'), "
    "(12, 'none', 'none.test', 0, ''), (13, 'broken', 'broken.test', 0, '/jr/broken');"
    "INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal) VALUES "
    "(13, 'Job Results Dir User Name', 1, 'jruser'), "
    "(13, 'Job Results Dir Password', 1, 'not-a-cipher-text');";

std::string Text(const char* text, unsigned int len) {
  return text == nullptr ? "(null)" : std::string(text, strnlen(text, len));
}

struct Outcome {
  unsigned int status = 99;
  unsigned long code = 0;
  std::string text;
  std::vector<std::string> values;  // directory, user, password; "(null)" for none
};

// Every line the logs of `home` hold.
std::string AllLogs(const kztest::TempHome& home) {
  std::string all;
  const std::string dir = home.path("log");
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') all += kztest::ReadFile(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return all;
}

class JobResultsDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kRows), "");
    ClientProperties full(10);
    ASSERT_EQ(full.setJobResultsDirUserName("jruser"), 0);
    ASSERT_EQ(full.setJobResultsDirUserPassword(kPassword), 0);
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  Outcome Ask(const char* name, bool withLength = true) {
    std::string nameText = name == nullptr ? "" : name;
    SIM_GetJobResultsDirReq_t request;
    if (name != nullptr) {
      request.ShortName = &nameText[0];
      request.ShortNameLen = withLength ? static_cast<unsigned int>(nameText.size() + 1) : 0;
    }
    std::memcpy(sim_.setupSendData(sizeof(request)), &request, sizeof(request));
    sim_.setupRecvData();
    if (!sim_.handleNetworkOperationsNetware(SIM_REQ_GetJobResultsDirFromCSDB,
                                             SIM_RSP_GetJobResultsDirFromCSDB, kTarget, true,
                                             true)) {
      return Outcome();
    }
    SIM_GetJobResultsDirRsp_t r;
    std::memcpy(static_cast<void*>(&r), sim_.getRecvArea(), sizeof(r));
    Outcome o;
    o.status = r.Status;
    o.code = r.ErrorCode;
    if (r.ErrorText != nullptr) o.text = Text(r.ErrorText, r.ErrorTextLen);
    o.values = {Text(r.JobResultsDir, r.JobResultsDirLen), Text(r.UserName, r.UserNameLen),
                Text(r.Password, r.PasswordLen)};
    return o;
  }

  kztest::TestDb db_{"inst", kSettings};
  kztest::KzsimdProcess server_;
  KZSim sim_;
};

TEST_F(JobResultsDirTest, TheClientsDirectoryAndAccount) {
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    unsigned int status;
    unsigned long code;
    V values;
  } cases[] = {
      {"full", 0, 0, {"/jr/full", "jruser", kPassword}},
      {"FULL", 0, 0, {"/jr/full", "jruser", kPassword}},
      {"bare", 0, 0, {"/jr/bare", "(null)", "(null)"}},
      {"none", 0, 0, {"(null)", "(null)", "(null)"}},
      {nullptr, 0, 0, {"(null)", "(null)", "(null)"}},
      {"", 0, 0, {"(null)", "(null)", "(null)"}},
      {"ghost", 2, kErrNotFound, {"(null)", "(null)", "(null)"}},
      // The password does not decipher: what was read before goes out with
      // the failure.
      {"broken", 2, kErrNotFound, {"/jr/broken", "jruser", "(null)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    const Outcome o = Ask(c.name);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.values, c.values);
  }
  // A name whose length is 0 is no name.
  EXPECT_EQ(Ask("full", false).values, (V{"(null)", "(null)", "(null)"}));
  EXPECT_EQ(Ask("ghost").text,
            "KZClient lookup returned no data. Client with short name ghost not found in the "
            "database.");
  EXPECT_EQ(Ask("broken").text.rfind(
                "KZClient getJobResultsDirUserPassword() for client broken failed. Reason: ", 0),
            0u);

  // The client cannot be read at all.
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_Client RENAME TO APP_ClientAway"), "");
  const Outcome unread = Ask("full");
  EXPECT_EQ(unread.status, 2u);
  EXPECT_EQ(unread.code, kErrClientLookup);
  EXPECT_EQ(unread.text.rfind("KZClient lookup for client full failed. Reason: ", 0), 0u)
      << unread.text;
}

// The handler ran at dump level 2: the logs hold its dumps, never the
// password, on success and on failure.
TEST_F(JobResultsDirTest, ThePasswordIsInNoLogOrDump) {
  EXPECT_EQ(Ask("full").values[2], kPassword);
  EXPECT_EQ(Ask("broken").status, 2u);
  const std::string logs = AllLogs(db_.home());
  EXPECT_NE(logs.find("SIM GetJobResultsDirRsp"), std::string::npos);
  EXPECT_NE(logs.find("/jr/full"), std::string::npos);
  EXPECT_EQ(logs.find(kPassword), std::string::npos);
}

// In process: a reply that cannot be sent (no connection) fails the
// handler; its texts are released all the same (the sanitized run checks
// for leaks), after a success, a failure that carries values and one
// without them.
TEST(JobResultsDirInProcess, AnUnsentReplyLeavesNothingAllocated) {
  kztest::TestDb db("inst", kSettings);
  ASSERT_EQ(db.Exec(kRows), "");
  ClientProperties full(10);
  ASSERT_EQ(full.setJobResultsDirUserName("jruser"), 0);
  ASSERT_EQ(full.setJobResultsDirUserPassword(kPassword), 0);
  KZSim sim;
  for (const char* name : {"full", "broken", "ghost"}) {
    SCOPED_TRACE(name);
    std::string text = name;
    SIM_GetJobResultsDirReq_t request;
    request.ShortName = &text[0];
    request.ShortNameLen = static_cast<unsigned int>(text.size() + 1);
    EXPECT_FALSE(sim.replyGetJobResultsDirFromCSDB(&request));
    EXPECT_EQ(sim.getOperationStatus(), 2u);
  }
  EXPECT_EQ(sim.getLastError(), kErrNotFound);
}

}  // namespace
