// The client information requests through a real kzsimd: each initiator
// asks the service as the machine "box" registered on 127.0.0.1, and the
// handlers the initiators never reach (a second version to a nameless client,
// the time zone) are sent raw frames.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

const char kBox[] = "127.0.0.1";
constexpr unsigned long kNoSuchPlatform = 0x4000123;

class ClientInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The answering machine: a base client with a job-results directory, and
    // a media agent with an index cache, so that both versions could fill them.
    ASSERT_TRUE(Set("Base", "dBASEHOME", "/opt/kz"));
    ASSERT_TRUE(Set("Base", "dJOBRESULTSDIR", "/opt/kz/jobs"));
    ASSERT_TRUE(Set("MediaAgent", "dFSINDEXCACHE", "/opt/kz/cache"));
    ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, releaseId) "
                       "VALUES (30, 'box', '127.0.0.1', 14)"),
              "");
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Base", "nPLATFORMTYPE", 7));
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // A setting of the answering instance.
  static bool Set(const char* section, const char* key, const std::string& value) {
    return kzplatform::SettingSetString("inst", section, key, value);
  }
  void SetRelease(int release) {
    ASSERT_EQ(
        db_.Exec("UPDATE APP_Client SET releaseId = " + std::to_string(release) + " WHERE id = 30"),
        "");
  }

  // Sends `request` as `type` to the service's dispatcher and leaves the
  // reply of `replyType` in the session's receive area.
  template <typename Request>
  bool Raw(unsigned long type, const Request& request, unsigned long replyType) {
    std::memcpy(sim_->setupSendData(sizeof(Request)), &request, sizeof(Request));
    sim_->setupRecvData();
    return sim_->handleNetworkOperations(type, replyType, kBox, true, true);
  }
  template <typename Reply>
  const Reply& Answer() {
    return *reinterpret_cast<const Reply*>(sim_->getRecvArea());
  }

  std::string LogDir() const { return db_.home().path("log"); }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
  KZPI_PlatformBase platform_{4};
  std::unique_ptr<KZSim> sim_{new KZSim()};
  std::unique_ptr<SIM_GetClientInfoV2Rsp_t> rsp_{new SIM_GetClientInfoV2Rsp_t()};
};

// Releases up to 11 are asked with the first version at the host name, which
// has no directories of the second; later ones with the second at the
// client's connect form.
TEST_F(ClientInfoTest, TheClientsReleasePicksTheVersion) {
  const struct {
    int release;
    bool second;
  } cases[] = {{0, false}, {11, false}, {12, true}, {14, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    SetRelease(c.release);
    new (rsp_.get()) SIM_GetClientInfoV2Rsp_t();
    SIM_GetClientInfoV2Req_t req;
    req.RemotePlatformType = 4;
    ASSERT_EQ(sim_->initiateGetClientInfo(&platform_, req, *rsp_, kBox), 1)
        << std::hex << sim_->getLastError();
    EXPECT_EQ(sim_->getOperationStatus(), 0u);
    EXPECT_EQ(rsp_->Status, 0);
    EXPECT_EQ(rsp_->RemotePlatformType, 4u);
    EXPECT_STREQ(rsp_->BaseInstallDir, "/opt/kz");
    EXPECT_EQ(rsp_->LogFilesDir, LogDir());
    EXPECT_STREQ(rsp_->ClientName, "");
    EXPECT_STREQ(rsp_->RemoteHostName, "");
    EXPECT_STREQ(rsp_->JobResultsDir, c.second ? "/opt/kz/jobs" : "");
    EXPECT_STREQ(rsp_->IndexCacheDir, c.second ? "/opt/kz/cache" : "");
  }
}

// The second version fills the directories only for a named client, and
// each only where its platform class is installed.
TEST_F(ClientInfoTest, SecondVersionDirectoriesNeedAClientName) {
  std::string name = "box", host = "127.0.0.1";
  const struct {
    bool named;
    long installed;
    const char* jobResults;
    const char* indexCache;
  } cases[] = {{false, 7, "", ""},
               {true, 7, "/opt/kz/jobs", "/opt/kz/cache"},
               {true, 5, "/opt/kz/jobs", ""},
               {true, 3, "", "/opt/kz/cache"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.named) + " " + std::to_string(c.installed));
    ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Base", "nPLATFORMTYPE", c.installed));
    SIM_GetClientInfoV2Req_t req;
    req.RemotePlatformType = 1;
    if (c.named) {
      req.ClientName = &name[0];
      req.ClientNameLen = static_cast<unsigned int>(name.size() + 1);
      req.HostName = &host[0];
      req.HostNameLen = static_cast<unsigned int>(host.size() + 1);
    }
    ASSERT_TRUE(Raw(SIM_REQ_GetClientInfoV2, req, SIM_RSP_GetClientInfoV2));
    const auto& reply = Answer<SIM_GetClientInfoV2Rsp_t>();
    EXPECT_EQ(reply.Status, 0);
    EXPECT_EQ(reply.LastError, 0u);
    EXPECT_EQ(reply.RemotePlatformType, 1u);
    EXPECT_STREQ(reply.JobResultsDir, c.jobResults);
    EXPECT_STREQ(reply.IndexCacheDir, c.indexCache);
  }
}

TEST_F(ClientInfoTest, RefusalsBeforeAnythingIsSent) {
  SIM_GetClientInfoV2Req_t req;
  req.RemotePlatformType = 4;
  rsp_->Status = 77;
  EXPECT_EQ(sim_->initiateGetClientInfo(nullptr, req, *rsp_, kBox), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(sim_->getOperationStatus(), 3u);
  for (const char* host : {"nowhere.example.test", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(sim_->initiateGetClientInfo(&platform_, req, *rsp_, host), 0);
    EXPECT_EQ(sim_->getLastError(), 0x40000c4u);
    SIM_OSandSPinfoReq_t osReq;
    SIM_OSandSPinfoRsp_t osRsp;
    EXPECT_EQ(sim_->initiateGetOSandSPInfo(&platform_, osReq, osRsp, host), 0);
    EXPECT_EQ(sim_->getLastError(), 0x40000c4u);
  }
  SIM_GetClientInfoReq_t plain;
  std::unique_ptr<SIM_GetClientPatchInfoRsp_t> patches(new SIM_GetClientPatchInfoRsp_t());
  EXPECT_EQ(sim_->initiateGetClientPatchInfo(nullptr, plain, *patches, kBox), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(sim_->getOperationStatus(), 3u);
  // A failure leaves the caller's reply as it was.
  EXPECT_EQ(rsp_->Status, 77);
}

// A machine without the asked platform class answers status 2 with
// 0x4000123, but still gives its patch list.
TEST_F(ClientInfoTest, AnAbsentPlatformClass) {
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Base", "nPLATFORMTYPE", 5));
  ASSERT_TRUE(Set("Agents/29", "sPATCHLIST", "hotfix 7"));
  for (int release : {0, 12}) {
    SCOPED_TRACE(release);
    SetRelease(release);
    SIM_GetClientInfoV2Req_t req;
    req.RemotePlatformType = 2;
    EXPECT_EQ(sim_->initiateGetClientInfo(&platform_, req, *rsp_, kBox), 0);
    EXPECT_EQ(sim_->getLastError(), kNoSuchPlatform);
    EXPECT_EQ(sim_->getOperationStatus(), 2u);
  }
  SIM_OSandSPinfoReq_t osReq;
  osReq.RemotePlatformType = 2;
  SIM_OSandSPinfoRsp_t osRsp;
  EXPECT_EQ(sim_->initiateGetOSandSPInfo(&platform_, osReq, osRsp, kBox), 0);
  EXPECT_EQ(sim_->getLastError(), kNoSuchPlatform);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);

  SIM_GetClientInfoReq_t req;
  req.RemotePlatformType = 2;
  req.RemoteAppType = 29;
  std::unique_ptr<SIM_GetClientPatchInfoRsp_t> patches(new SIM_GetClientPatchInfoRsp_t());
  ASSERT_EQ(sim_->initiateGetClientPatchInfo(&platform_, req, *patches, kBox), 1);
  EXPECT_EQ(patches->Status, 0);
  EXPECT_STREQ(patches->PatchList, "hotfix 7");
}

TEST_F(ClientInfoTest, PatchListsByAgentType) {
  const std::string longList(1100, 'p');
  ASSERT_TRUE(Set("Base", "sPATCHLIST", "SP2,SP3"));
  ASSERT_TRUE(Set("Agents/29", "sPATCHLIST", longList));
  const struct {
    unsigned long appType;
    std::string list;
  } cases[] = {{0, "SP2,SP3"}, {29, longList.substr(0, 1023)}, {30, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appType);
    SIM_GetClientInfoReq_t req;
    req.RemotePlatformType = 4;
    req.RemoteAppType = c.appType;
    std::unique_ptr<SIM_GetClientPatchInfoRsp_t> patches(new SIM_GetClientPatchInfoRsp_t());
    ASSERT_EQ(sim_->initiateGetClientPatchInfo(&platform_, req, *patches, kBox), 1);
    EXPECT_EQ(patches->Status, 0);
    EXPECT_EQ(patches->PatchList, c.list);
  }
}

TEST_F(ClientInfoTest, OSandServicePackAnswerStatusOnly) {
  SIM_OSandSPinfoReq_t req;
  req.RemotePlatformType = 4;
  SIM_OSandSPinfoRsp_t rsp;
  rsp.Status = 9;
  ASSERT_EQ(sim_->initiateGetOSandSPInfo(&platform_, req, rsp, kBox), 1)
      << std::hex << sim_->getLastError();
  EXPECT_EQ(rsp.Status, 0);
  EXPECT_EQ(rsp.LastError, 0u);
  EXPECT_EQ(rsp.OSText, nullptr);
  EXPECT_EQ(rsp.SPText, nullptr);
}

// The index-cache user is answered zeroed, for a get and for a set, and the
// password of a set shows in no log even at dump level 2.
TEST_F(ClientInfoTest, IndexCacheUserIsAnsweredEmpty) {
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "KZD", "nSIM_7_0_DEBUG", 3));
  ASSERT_TRUE(kzplatform::SettingSetNumber("client", "KZD", "nSIM_7_0_DEBUG", 3));
  const char kPassword[] = "Pw-4f9c2e71";
  std::unique_ptr<SIM_GetMAIndexCacheUserInfoReq_t> req(new SIM_GetMAIndexCacheUserInfoReq_t());
  std::unique_ptr<SIM_GetMAIndexCacheUserInfoRsp_t> rsp(new SIM_GetMAIndexCacheUserInfoRsp_t());
  for (unsigned int set : {0u, 1u}) {
    SCOPED_TRACE(set);
    req->RemotePlatformType = 2;
    req->SetFlag = set;
    if (set != 0) {
      std::strcpy(req->UserName, "cacheuser");
      std::strcpy(req->Password, kPassword);
    }
    rsp->Status = 5;
    std::strcpy(rsp->UserName, "old");
    ASSERT_EQ(sim_->initiateGetMAindexCacheUserInfo(&platform_, *req, *rsp, kBox), 1)
        << std::hex << sim_->getLastError();
    EXPECT_EQ(rsp->Status, 0);
    EXPECT_EQ(rsp->RemotePlatformType, 0u);
    EXPECT_STREQ(rsp->UserName, "");
    EXPECT_STREQ(rsp->Password, "");
    // The request stays in the session's send area, its password wiped.
    const auto* sent =
        reinterpret_cast<const SIM_GetMAIndexCacheUserInfoReq_t*>(sim_->getSendArea());
    EXPECT_STREQ(sent->UserName, set != 0 ? "cacheuser" : "");
    EXPECT_EQ(std::string(sent->Password, sizeof(sent->Password)),
              std::string(sizeof(sent->Password), '\0'));
  }
  EXPECT_EQ(sim_->initiateGetMAindexCacheUserInfo(nullptr, *req, *rsp, kBox), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(sim_->getOperationStatus(), 3u);

  ASSERT_GE(server_.Stop(), 0);
  bool dumped = false;
  for (const auto& entry : std::filesystem::directory_iterator(LogDir())) {
    const std::string text = kztest::ReadFile(entry.path().string());
    dumped = dumped || text.find("SIM GetMAIndexCacheUserInfoReq") != std::string::npos;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(dumped);
}

// The directory goes to the media agent's settings; one the settings store
// refuses comes back as its code, the file unchanged.
TEST_F(ClientInfoTest, IndexCacheDirectoryIsStoredOrRefused) {
  ASSERT_EQ(sim_->initiateSetMAIndexCacheDirInRegistry("/data/index cache", kBox), 1)
      << std::hex << sim_->getLastError();
  std::string stored;
  ASSERT_TRUE(kzplatform::SettingGetString("inst", "MediaAgent", "dFSINDEXCACHE", &stored));
  EXPECT_EQ(stored, "/data/index cache");
  EXPECT_FALSE(sim_->IsConnected());

  const std::string before = kztest::ReadFile(kzplatform::SettingsPath("inst"));
  EXPECT_EQ(sim_->initiateSetMAIndexCacheDirInRegistry("/data/a\nnSIM_7_0_DEBUG = 2", kBox), 0);
  EXPECT_EQ(sim_->getLastError(), kzplatform::kPiWriteFailed);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  EXPECT_FALSE(sim_->IsConnected());
  EXPECT_EQ(kztest::ReadFile(kzplatform::SettingsPath("inst")), before);

  // A request without a directory stores an empty one.
  ASSERT_TRUE(Raw(SIM_REQ_SetMAIndexCacheDirInRegistry, SIM_SetMAIndexCacheDirReq_t(),
                  SIM_RSP_SetMAIndexCacheDirInRegistry));
  EXPECT_EQ(Answer<SIM_SetMAIndexCacheDirRsp_t>().Status, 0);
  ASSERT_TRUE(kzplatform::SettingGetString("inst", "MediaAgent", "dFSINDEXCACHE", &stored));
  EXPECT_EQ(stored, "");
}

// The time-zone handler sends nothing: the next reply on the connection is
// that of the request after it.
TEST_F(ClientInfoTest, TimeZoneRequestsGetNoReply) {
  CKzNetwork net;
  ASSERT_TRUE(kztest::AttachToService(&net, "").Success());
  SIM_GetClientInfoReq_t req;
  req.RemotePlatformType = 4;
  ASSERT_TRUE(
      kztest::SendMessage(&net, SIM_REQ_GetClientTimeZoneInfo, &req, sizeof(req)).Success());
  SIM_OSandSPinfoReq_t next;
  next.RemotePlatformType = 4;
  ASSERT_TRUE(kztest::SendMessage(&net, SIM_REQ_GetOSandSPInfo, &next, sizeof(next)).Success());
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  ASSERT_TRUE(kztest::ReceiveMessage(&net, &type, &in).Success());
  EXPECT_EQ(type, SIM_RSP_GetOSandSPInfo);
}

// The initiator gives up at the reply limit of its settings, while a
// connection to the service that stays idle longer keeps being served, even
// with the same limit in the service's settings.
TEST_F(ClientInfoTest, TimeZoneInitiatorEndsAtTheReplyLimit) {
  ASSERT_TRUE(kzplatform::SettingSetNumber("client", "Network", "nREPLYTIMEOUT", 1));
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Network", "nREPLYTIMEOUT", 1));
  CKzNetwork idle;
  ASSERT_TRUE(kztest::AttachToService(&idle, "").Success());

  SIM_GetClientInfoReq_t req;
  req.RemotePlatformType = 4;
  std::unique_ptr<SIM_GetClientTimeZoneInfoRsp_t> rsp(new SIM_GetClientTimeZoneInfoRsp_t());
  rsp->Status = 3;
  EXPECT_EQ(sim_->initiateGetClientTimeZoneInfo(&platform_, req, *rsp, kBox), 0);
  EXPECT_EQ(sim_->getLastError(), 0x40000bbu);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  EXPECT_FALSE(sim_->IsConnected());
  EXPECT_EQ(rsp->Status, 3);
  EXPECT_EQ(sim_->initiateGetClientTimeZoneInfo(nullptr, req, *rsp, kBox), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);

  SIM_OSandSPinfoReq_t next;
  next.RemotePlatformType = 4;
  ASSERT_TRUE(kztest::SendMessage(&idle, SIM_REQ_GetOSandSPInfo, &next, sizeof(next)).Success());
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  ASSERT_TRUE(kztest::ReceiveMessage(&idle, &type, &in).Success());
  EXPECT_EQ(type, SIM_RSP_GetOSandSPInfo);
}

// A peer of another make, which fills every field of its replies and
// terminates none of their texts.
class ForeignPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, releaseId) "
                       "VALUES (30, 'box', '127.0.0.1', 0)"),
              "");
  }

  // Serves the next connection: answers its one request with a reply of
  // `replyType`, filled by `fill`.
  template <typename Reply>
  void AnswerWith(unsigned long replyType, void (*fill)(Reply*)) {
    std::unique_ptr<Reply> reply(new Reply());
    fill(reply.get());
    server_.ServeOne(kztest::AnswerOneRequest(replyType, kztest::MessageBytes(*reply)));
  }

  kztest::TestDb db_{"inst"};
  kztest::LoopbackServer server_;
  KZPI_PlatformBase platform_{4};
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(ForeignPeerTest, FirstVersionLeavesTheSecondsDirectoriesEmpty) {
  AnswerWith<SIM_GetClientInfoRsp_t>(SIM_RSP_GetClientInfo, [](SIM_GetClientInfoRsp_t* r) {
    r->RemotePlatformType = 4;
    std::memset(r->ClientName, 'n', sizeof(r->ClientName));
    std::memset(r->BaseInstallDir, 'b', sizeof(r->BaseInstallDir));
    std::memset(r->RemoteHostName, 'h', sizeof(r->RemoteHostName));
    std::memset(r->JobResultsDir, 'j', sizeof(r->JobResultsDir));
    std::memset(r->IndexCacheDir, 'i', sizeof(r->IndexCacheDir));
    std::memset(r->LogFilesDir, 'l', sizeof(r->LogFilesDir));
  });
  std::unique_ptr<SIM_GetClientInfoV2Rsp_t> rsp(new SIM_GetClientInfoV2Rsp_t());
  SIM_GetClientInfoV2Req_t req;
  req.RemotePlatformType = 4;
  ASSERT_EQ(sim_->initiateGetClientInfo(&platform_, req, *rsp, kBox), 1)
      << std::hex << sim_->getLastError();
  server_.Wait();
  EXPECT_EQ(rsp->RemotePlatformType, 4u);
  EXPECT_EQ(std::string(rsp->ClientName), std::string(256, 'n'));
  EXPECT_EQ(std::string(rsp->BaseInstallDir), std::string(256, 'b'));
  EXPECT_EQ(std::string(rsp->RemoteHostName), std::string(256, 'h'));
  EXPECT_EQ(std::string(rsp->LogFilesDir), std::string(256, 'l'));
  EXPECT_STREQ(rsp->JobResultsDir, "");
  EXPECT_STREQ(rsp->IndexCacheDir, "");
}

// Texts a peer left unterminated are cut at their field's last byte.
TEST_F(ForeignPeerTest, UnterminatedTextsAreCutWithinTheirFields) {
  AnswerWith<SIM_GetClientPatchInfoRsp_t>(
      SIM_RSP_GetClientPatchInfo,
      [](SIM_GetClientPatchInfoRsp_t* r) { std::memset(r->PatchList, 'p', sizeof(r->PatchList)); });
  SIM_GetClientInfoReq_t req;
  req.RemotePlatformType = 4;
  std::unique_ptr<SIM_GetClientPatchInfoRsp_t> patches(new SIM_GetClientPatchInfoRsp_t());
  ASSERT_EQ(sim_->initiateGetClientPatchInfo(&platform_, req, *patches, kBox), 1);
  server_.Wait();
  EXPECT_EQ(std::string(patches->PatchList), std::string(1023, 'p'));

  AnswerWith<SIM_GetMAIndexCacheUserInfoRsp_t>(SIM_RSP_GetMAIndexCacheUserInfo,
                                               [](SIM_GetMAIndexCacheUserInfoRsp_t* r) {
                                                 std::memset(r->UserName, 'u', sizeof(r->UserName));
                                                 std::memset(r->Password, 'w', sizeof(r->Password));
                                               });
  std::unique_ptr<SIM_GetMAIndexCacheUserInfoReq_t> userReq(new SIM_GetMAIndexCacheUserInfoReq_t());
  std::unique_ptr<SIM_GetMAIndexCacheUserInfoRsp_t> user(new SIM_GetMAIndexCacheUserInfoRsp_t());
  ASSERT_EQ(sim_->initiateGetMAindexCacheUserInfo(&platform_, *userReq, *user, kBox), 1);
  server_.Wait();
  EXPECT_EQ(std::string(user->UserName), std::string(256, 'u'));
  EXPECT_EQ(std::string(user->Password), std::string(256, 'w'));

  AnswerWith<SIM_GetClientTimeZoneInfoRsp_t>(
      SIM_RSP_GetClientTimeZoneInfo, [](SIM_GetClientTimeZoneInfoRsp_t* r) {
        r->TimeZoneInfo.Bias = 60;
        std::memset(r->TimeZoneInfo.StandardName, 's', sizeof(r->TimeZoneInfo.StandardName));
        std::memset(r->TimeZoneInfo.DaylightName, 'd', sizeof(r->TimeZoneInfo.DaylightName));
      });
  std::unique_ptr<SIM_GetClientTimeZoneInfoRsp_t> zone(new SIM_GetClientTimeZoneInfoRsp_t());
  ASSERT_EQ(sim_->initiateGetClientTimeZoneInfo(&platform_, req, *zone, kBox), 1);
  server_.Wait();
  EXPECT_EQ(zone->TimeZoneInfo.Bias, 60u);
  EXPECT_EQ(std::string(zone->TimeZoneInfo.StandardName), std::string(256, 's'));
  EXPECT_EQ(std::string(zone->TimeZoneInfo.DaylightName), std::string(256, 'd'));
}

}  // namespace
