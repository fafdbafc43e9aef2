// The client-side validation facade against a real kzsimd (the machine "box"
// registered on 127.0.0.1), and against a peer of another make that answers
// what this system's servers leave empty.
#include "KzSim/KzValidateClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kNotSet = 0x400008c;

// The requests to the remote machine, each as the facade's caller makes it.
struct RemoteCall {
  const char* name;
  std::function<int(KZValidateClient&)> call;
};

const RemoteCall kRemoteCalls[] = {
    {"getClientInfo", [](KZValidateClient& v) { return v.getClientInfo(); }},
    {"getOSandSPinfoFromClient",
     [](KZValidateClient& v) {
       std::string os, sp;
       return v.getOSandSPinfoFromClient(os, sp);
     }},
    {"getClientPatchInfo",
     [](KZValidateClient& v) {
       char buffer[16];
       return v.getClientPatchInfo(buffer, sizeof(buffer));
     }},
    {"getClientTimeZoneInfo",
     [](KZValidateClient& v) {
       std::unique_ptr<SIM_TimeZoneInfo_t> info(new SIM_TimeZoneInfo_t());
       return v.getClientTimeZoneInfo(*info);
     }},
    {"getMAIndexCacheUserInfo", [](KZValidateClient& v) { return v.getMAIndexCacheUserInfo(); }},
    {"setMAIndexCacheUserInfo",
     [](KZValidateClient& v) {
       char user[] = "cacheuser", password[] = "secret";
       return v.setMAIndexCacheUserInfo(user, password);
     }},
};

class ValidateClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kzplatform::SettingSetString("inst", "Base", "dBASEHOME", "/opt/kz"));
    ASSERT_TRUE(kzplatform::SettingSetString("inst", "Base", "sPATCHLIST", "SP1,SP2,SP3,SP4,SP5,SP6"));
    ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, releaseId) "
                       "VALUES (30, 'box', '127.0.0.1', 14)"),
              "");
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  std::string LogDir() const { return db_.home().path("log"); }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
};

// Until both the remote host name and the remote platform type are set,
// every request to the remote machine fails before anything is sent.
TEST_F(ValidateClientTest, RemoteRequestsNeedHostAndPlatformType) {
  const struct {
    const char* host;
    unsigned long platformType;
  } states[] = {{nullptr, 0}, {"127.0.0.1", 0}, {nullptr, 4}};
  for (const auto& call : kRemoteCalls) {
    for (const auto& state : states) {
      SCOPED_TRACE(std::string(call.name) + " " + (state.host ? state.host : "-") + " " +
                   std::to_string(state.platformType));
      KZValidateClient facade;
      facade.setRemoteHostName(state.host);
      facade.m_remotePlatformType = state.platformType;
      EXPECT_EQ(call.call(facade), 0);
      EXPECT_EQ(facade.getLastError(), kNotSet);
    }
  }
}

// A local platform record of a class not installed here stops every request
// to the remote machine; a class the remote machine lacks is its answer.
TEST_F(ValidateClientTest, PlatformClassesNotInstalled) {
  KZPI_PlatformBase mediaAgent(2);
  for (const auto& call : kRemoteCalls) {
    SCOPED_TRACE(call.name);
    KZValidateClient facade(&mediaAgent);
    EXPECT_EQ(facade.getLocalPlatformType(), 2u);
    facade.setRemoteHostName("127.0.0.1");
    facade.m_remotePlatformType = 4;
    EXPECT_EQ(call.call(facade), 0);
    EXPECT_EQ(facade.getLastError(), 0x4000123u);
  }
  KZValidateClient facade;
  facade.setRemoteHostName("127.0.0.1");
  facade.m_remotePlatformType = 2;
  EXPECT_EQ(facade.getClientInfo(), 0);
  EXPECT_EQ(facade.getLastError(), 0x4000123u);
  // A failed request leaves what the facade held.
  EXPECT_STREQ(facade.getRemoteHostName(), "127.0.0.1");
  EXPECT_EQ(facade.m_remotePlatformType, 2u);
}

// This system's servers leave the remote host name of their answer empty,
// so the facade forgets it and asks its caller for it again.
TEST_F(ValidateClientTest, ClientInfoKeepsTheAnswerAndEmptiesTheHostName) {
  KZValidateClient facade;
  facade.setRemoteHostName("127.0.0.1");
  facade.m_remotePlatformType = 4;
  ASSERT_EQ(facade.getClientInfo(), 1) << std::hex << facade.getLastError();
  EXPECT_STREQ(facade.getBaseInstallDir(), "/opt/kz");
  EXPECT_EQ(facade.getLogFilesDir(), LogDir());
  EXPECT_EQ(facade.m_remotePlatformType, 4u);
  EXPECT_STREQ(facade.getRemoteHostName(), "");

  std::string os, sp;
  EXPECT_EQ(facade.getOSandSPinfoFromClient(os, sp), 0);
  EXPECT_EQ(facade.getLastError(), kNotSet);
  facade.setRemoteHostName("127.0.0.1");
  EXPECT_EQ(facade.getOSandSPinfoFromClient(os, sp), 1) << std::hex << facade.getLastError();
  EXPECT_EQ(os, "");
  EXPECT_EQ(sp, "");
}

// The log-files directory fits only a buffer longer than it (its NUL).
TEST_F(ValidateClientTest, LogFilesDirNeedsRoomForItsTerminator) {
  KZValidateClient facade;
  facade.setRemoteHostName("127.0.0.1");
  facade.m_remotePlatformType = 4;
  const std::string dir = LogDir();
  std::string buffer(dir.size() + 8, 'x');
  int size = static_cast<int>(dir.size());
  EXPECT_EQ(facade.getLogFilesDir(&buffer[0], &size), 0);  // asks the machine, still too small
  EXPECT_EQ(size, static_cast<int>(dir.size()));
  size = static_cast<int>(dir.size()) + 1;
  ASSERT_EQ(facade.getLogFilesDir(&buffer[0], &size), 1);
  EXPECT_EQ(size, static_cast<int>(dir.size()));
  EXPECT_STREQ(buffer.c_str(), dir.c_str());
  EXPECT_EQ(facade.getLogFilesDir(nullptr, &size), 0);
  EXPECT_EQ(facade.getLogFilesDir(&buffer[0], nullptr), 0);
}

TEST_F(ValidateClientTest, PatchListIsCutToTheBuffer) {
  KZValidateClient facade;
  facade.setRemoteHostName("127.0.0.1");
  facade.m_remotePlatformType = 4;
  char buffer[16];
  ASSERT_EQ(facade.getClientPatchInfo(buffer, sizeof(buffer)), 1) << std::hex
                                                                   << facade.getLastError();
  EXPECT_STREQ(buffer, "SP1,SP2,SP3,SP4");
  EXPECT_STREQ(facade.getPatchList(), "SP1,SP2,SP3,SP4,SP5,SP6");

  // No room even for the terminator: refused with the buffer untouched.
  for (int size : {0, -1}) {
    SCOPED_TRACE(size);
    buffer[0] = 'k';
    EXPECT_EQ(facade.getClientPatchInfo(buffer, size), 0);
    EXPECT_EQ(facade.getLastError(), kNotSet);
    EXPECT_EQ(buffer[0], 'k');
  }
}

// The index-cache directory is set on the media agent's settings; an empty
// argument is refused without touching the last error.
TEST_F(ValidateClientTest, IndexCacheDirectory) {
  KZValidateClient facade;
  EXPECT_EQ(facade.setMAIndexCacheDirInReg("", "127.0.0.1"), 0x4000006u);
  EXPECT_EQ(facade.setMAIndexCacheDirInReg("/cache", ""), 0x4000006u);
  EXPECT_EQ(facade.getLastError(), 0u);
  EXPECT_EQ(facade.setMAIndexCacheDirInReg("/var/cache/kz", "127.0.0.1"), 0u);
  std::string stored;
  ASSERT_TRUE(kzplatform::SettingGetString("inst", "MediaAgent", "dFSINDEXCACHE", &stored));
  EXPECT_EQ(stored, "/var/cache/kz");
  // The settings store refuses a newline: its code comes back.
  EXPECT_EQ(facade.setMAIndexCacheDirInReg("/a\nb", "127.0.0.1"), 0xA000003u);
  EXPECT_EQ(facade.getLastError(), 0xA000003u);
}

// A set of the index-cache user sends the password, which no log holds even
// at dump level 2. This system's media agents answer a zeroed reply, whose
// platform type of 0 the facade takes, so the caller sets it again.
TEST_F(ValidateClientTest, IndexCachePasswordIsInNoLog) {
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "KZD", "nSIM_7_0_DEBUG", 3));
  ASSERT_TRUE(kzplatform::SettingSetNumber("client", "KZD", "nSIM_7_0_DEBUG", 3));
  KZValidateClient facade;
  facade.setRemoteHostName("127.0.0.1");
  facade.m_remotePlatformType = 2;
  char user[] = "cacheuser", password[] = "Pw-77e1b0c5";
  ASSERT_EQ(facade.setMAIndexCacheUserInfo(user, password), 1) << std::hex
                                                                << facade.getLastError();
  EXPECT_EQ(facade.m_remotePlatformType, 0u);
  EXPECT_STREQ(facade.getIndexCacheUser(), "");
  EXPECT_EQ(facade.getMAIndexCacheUserInfo(), 0);
  EXPECT_EQ(facade.getLastError(), kNotSet);
  facade.m_remotePlatformType = 2;
  EXPECT_EQ(facade.getMAIndexCacheUserInfo(), 1) << std::hex << facade.getLastError();
  EXPECT_EQ(facade.setMAIndexCacheUserInfo(nullptr, password), 0);
  EXPECT_EQ(facade.getLastError(), kNotSet);
  ASSERT_GE(server_.Stop(), 0);
  for (const auto& entry : std::filesystem::directory_iterator(LogDir())) {
    EXPECT_EQ(kztest::ReadFile(entry.path().string()).find("Pw-77e1b0c5"), std::string::npos)
        << entry.path();
  }
}

// The Tessary's agent types are asked only on the Vurozir.
TEST_F(ValidateClientTest, AppTypesOnTessaryOnlyOnTheVurozir) {
  KZValidateClient facade;
  long long first = 0;
  std::list<long> types{99};
  EXPECT_EQ(facade.getAppTypesOnTessary(first, 1, types, false), 0);
  EXPECT_EQ(facade.getLastError(), 0x4000123u);
  EXPECT_TRUE(types.empty());

  ASSERT_TRUE(kzplatform::SettingSetNumber("client", "Base", "nPLATFORMTYPE", 5));
  KZValidateClient onVurozir;
  EXPECT_EQ(onVurozir.getAppTypesOnTessary(first, 0, types, false), 0);
  EXPECT_EQ(onVurozir.getLastError(), 0x4000006u);
}

// The job status is asked of the Vurozir, with no remote host name, for the
// client the last answer named; this system's servers name none.
TEST_F(ValidateClientTest, JobStatusIsAskedOfTheVurozir) {
  KZValidateClient facade;
  facade.m_jobCheckAppType = 29;
  EXPECT_EQ(facade.isJobInProgress(), 0);
  EXPECT_EQ(facade.getLastError(), 0x40000c4u);  // no client named ""
}

// A peer that names its client: the facade keeps the name and asks the
// Vurozir (the same peer here) about that client's jobs.
class ValidateClientForeignPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, releaseId) "
                       "VALUES (30, 'box', '127.0.0.1', 0)"),
              "");
    ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Base", "nPLATFORMTYPE", 4));
    ASSERT_TRUE(kzplatform::SettingSetString("inst", "Vurozir", "sCSHOSTNAME", "127.0.0.1"));
  }

  // Answers the next connection's one request with a reply of `replyType`
  // filled by `fill`, keeping the request's bytes in *request.
  template <typename Reply>
  void AnswerWith(unsigned long replyType, std::function<void(Reply*)> fill,
                  std::string* request) {
    std::unique_ptr<Reply> reply(new Reply());
    fill(reply.get());
    server_.ServeOne(kztest::AnswerOneRequest(replyType, kztest::MessageBytes(*reply), request));
  }

  kztest::TestDb db_{"inst"};
  kztest::LoopbackServer server_;
};

TEST_F(ValidateClientForeignPeerTest, JobStatusForTheClientTheAnswerNamed) {
  KZValidateClient facade;
  facade.setRemoteHostName("127.0.0.1");
  facade.m_remotePlatformType = 4;
  std::string request;
  AnswerWith<SIM_GetClientInfoRsp_t>(
      SIM_RSP_GetClientInfo,
      [](SIM_GetClientInfoRsp_t* r) {
        r->RemotePlatformType = 4;
        std::strcpy(r->ClientName, "box");
        std::strcpy(r->RemoteHostName, "box.example.test");
        std::strcpy(r->LogFilesDir, "/logs");
      },
      &request);
  ASSERT_EQ(facade.getClientInfo(), 1) << std::hex << facade.getLastError();
  server_.Wait();
  EXPECT_EQ(facade.getClientName(), "box");
  EXPECT_STREQ(facade.getRemoteHostName(), "box.example.test");
  EXPECT_STREQ(facade.getLogFilesDir(), "/logs");
  // The directories the first version leaves empty keep what they held.
  EXPECT_STREQ(facade.getJobResultsDir(), "");

  facade.setRemoteHostName(nullptr);
  facade.m_jobCheckAppType = 29;
  AnswerWith<SIM_JobsInProgressRsp_t>(
      SIM_RSP_JobsInProgress, [](SIM_JobsInProgressRsp_t* r) { r->JobStatus = 1; }, &request);
  ASSERT_EQ(facade.isJobInProgress(), 1) << std::hex << facade.getLastError();
  server_.Wait();
  EXPECT_EQ(facade.getJobStatus(), 1u);
  ASSERT_EQ(request.size(), sizeof(SIM_JobsInProgressReq_t));
  const auto* asked = reinterpret_cast<const SIM_JobsInProgressReq_t*>(request.data());
  EXPECT_STREQ(asked->ClientName, "box");
  EXPECT_EQ(asked->ApplicationType, 29u);
}

}  // namespace
