// OEM information, the VoreZavo interface name, job status and the
// installed-client count through a real kzsimd: the initiators where this
// system has them, raw frames for the requests nothing here sends; and the
// parts a child process cannot show (the V2 flag handed on, a failing count
// cursor) in process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimCSExports.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/lib/sibling_calls.h"
#include "platform/records/client_properties.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kNoOEMEntry = ~0UL;  // -1 as the reply's 64-bit code

const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";

// Beside the seed's Vurozir (client 2, a base client too): idle (10) and busy
// (11, a job of agent 29 running) base clients, gone (12) a client marked
// deleted whose job row stayed, pipe (13) a MediaAgent with the VoreZavo
// interface "eth1", dropped (14) whose base platform is marked deleted.
const char kClients[] =
    "INSERT INTO APP_Client(id, name, net_hostname, status) VALUES "
    "(10, 'idle', 'idle.test', 0), (11, 'busy', 'busy.test', 0), (12, 'gone', 'gone.test', 4), "
    "(13, 'pipe', 'pipe.test', 0), (14, 'dropped', 'dropped.test', 0);"
    "INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 4), (11, 4), (13, 2), (14, 4);"
    "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) VALUES "
    "(14, 'PlatformDeleted 4', '1');"
    "INSERT INTO JMRunningJob(clientId, appType) VALUES (11, 29), (12, 29);";

// The fixed part of the reply to a request sent to the dispatcher.
std::vector<char> Exchange(unsigned long type, unsigned long replyType, const void* request,
                           size_t size) {
  unsigned long got = 0;
  std::vector<char> reply;
  EXPECT_TRUE(kztest::AskDispatcher(type, request, size, &got, &reply));
  EXPECT_EQ(got, replyType);
  return reply;
}

// A reply of `T` from Exchange (its owned pointers no longer valid).
template <typename T>
T ReplyOf(const std::vector<char>& bytes) {
  T reply;
  EXPECT_EQ(bytes.size(), sizeof(T));
  if (bytes.size() == sizeof(T)) std::memcpy(static_cast<void*>(&reply), bytes.data(), sizeof(T));
  return reply;
}

class OEMJobExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kClients), "");
    ASSERT_EQ(ClientProperties(13).setDataPipeInterface("eth1"), 0);
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // Runs SQL on the service's database from outside; "" or the error.
  std::string Sql(const std::string& sql) { return db_.Exec(sql); }

  kztest::TestDb db_{"inst", kSettings};
  kztest::KzsimdProcess server_;
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

// What a job-status request names; an empty client fills its field with no
// NUL in it.
struct JobCase {
  const char* client;
  unsigned long appType;
  int status;
  unsigned long code;
  unsigned int jobStatus;
};

const JobCase kJobCases[] = {
    {"idle", 0, 0, 0, 0},
    {"busy", 0, 0, 0, 1},  // jobs running are an answer
    {"busy", 29, 0, 0, 1},
    {"busy", 10, 0, 0, 0},                 // the running job is another agent's
    {"gone", 29, 0, 0, 0},                 // already marked deleted: not checked
    {"ghost", 0, 2, kErrClientLookup, 1},  // a failure counts as busy
    {"", 0, 2, kErrInvalidArgument, 1},    // a name filling its field
};

template <typename Request>
void FillJobRequest(const JobCase& c, Request* request) {
  if (*c.client == '\0') {
    std::memset(request->ClientName, 'a', offsetof(Request, ApplicationType));
  } else {
    kzstrcpy(request->ClientName, c.client, sizeof(request->ClientName));
  }
  request->ApplicationType = c.appType;
}

// ClientJobStatus through the initiator and by raw frame, and V2 (by raw
// frame only: nothing here sends it) with either flag: the same answers.
TEST_F(OEMJobExchange, ClientJobStatusAnswersTheJobsCheck) {
  for (const JobCase& c : kJobCases) {
    SCOPED_TRACE(std::string("[") + c.client + "] agent " + std::to_string(c.appType));
    SIM_JobsInProgressReq_t v1;
    FillJobRequest(c, &v1);
    auto r1 = ReplyOf<SIM_JobsInProgressRsp_t>(
        Exchange(SIM_REQ_JobsInProgress, SIM_RSP_JobsInProgress, &v1, sizeof(v1)));
    EXPECT_EQ(r1.Status, c.status);
    EXPECT_EQ(r1.LastError, c.code);
    EXPECT_EQ(r1.JobStatus, c.jobStatus);
    for (unsigned int flag : {0u, 1u}) {
      SIM_JobsInProgressV2Req_t v2;
      FillJobRequest(c, &v2);
      v2.Flag = flag;
      auto r2 = ReplyOf<SIM_JobsInProgressV2Rsp_t>(
          Exchange(SIM_REQ_JobsInProgressV2, SIM_RSP_JobsInProgressV2, &v2, sizeof(v2)));
      EXPECT_EQ(r2.Status, c.status) << "flag " << flag;
      EXPECT_EQ(r2.LastError, c.code) << "flag " << flag;
      EXPECT_EQ(r2.JobStatus, c.jobStatus) << "flag " << flag;
    }

    SIM_JobsInProgressRsp_t rsp;
    rsp.JobStatus = 7;
    const int ok = sim_->initiateClientJobStatus(&v1, &rsp, "127.0.0.1");
    EXPECT_EQ(ok, c.status == 0 ? 1 : 0);
    if (ok == 1) {
      EXPECT_EQ(rsp.Status, 0);
      EXPECT_EQ(rsp.LastError, 0u);
      EXPECT_EQ(rsp.JobStatus, c.jobStatus);
    } else {
      EXPECT_EQ(sim_->getLastError(), c.code);
      EXPECT_EQ(sim_->getOperationStatus(), 2u);
      EXPECT_EQ(rsp.JobStatus, 7u);  // a failure copies nothing
    }
  }
}

// GetDataPipeInterfaceName by raw frame: the name recorded for the client,
// or status 2 with the lookup's code and an empty name. The client side
// asks nothing.
TEST_F(OEMJobExchange, DataPipeInterfaceNameFoundAndNot) {
  const struct {
    const char* client;  // "": a name filling its field
    int status;
    unsigned long code;
    const char* name;
  } cases[] = {
      {"pipe", 0, 0, "eth1"},      {"PIPE", 0, 0, "eth1"},
      {"idle", 2, 0x4000096, ""},  // no name recorded
      {"ghost", 2, 0x4000095, ""}, {"", 2, kErrInvalidArgument, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.client + "]");
    SIM_GetDataPipeInterfaceNameReq_t request;
    if (*c.client == '\0') {
      std::memset(request.ClientName, 'a', sizeof(request.ClientName));
    } else {
      kzstrcpy(request.ClientName, c.client, sizeof(request.ClientName));
    }
    auto reply = ReplyOf<SIM_GetDataPipeInterfaceNameRsp_t>(
        Exchange(SIM_REQ_GetDataPipeInterfaceName, SIM_RSP_GetDataPipeInterfaceName, &request,
                 sizeof(request)));
    EXPECT_EQ(reply.Status, c.status);
    EXPECT_EQ(reply.LastError, c.code);
    EXPECT_EQ(
        std::string(reply.DataPipeInterfaceName,
                    strnlen(reply.DataPipeInterfaceName, sizeof(reply.DataPipeInterfaceName))),
        c.name);
  }

  SIM_GetDataPipeInterfaceNameReq_t request;
  kzstrcpy(request.ClientName, "pipe", sizeof(request.ClientName));
  SIM_GetDataPipeInterfaceNameRsp_t reply;
  std::memset(reply.DataPipeInterfaceName, 'x', sizeof(reply.DataPipeInterfaceName));
  kzplatform::FaultArm("net.attach", 0, 0);
  EXPECT_EQ(sim_->initiateGetDataPipeInterfaceName(&request, &reply, nullptr, "127.0.0.1"), 0);
  EXPECT_EQ(kzplatform::FaultCalls("net.attach"), 0);
  kzplatform::FaultClear();
  EXPECT_EQ(reply.DataPipeInterfaceName[0], 'x');
}

// The installed base clients: the Vurozir's own (2), idle and busy; not
// dropped, whose base platform is marked deleted, nor pipe, a MediaAgent.
// Other platform types answer 0, and so does a Vurozir without base clients.
TEST_F(OEMJobExchange, InstalledClientCount) {
  const struct {
    const char* sql;
    int platformType;
    long count;
  } cases[] = {
      {"", 4, 3},
      {"", 2, 0},
      {"", 1, 0},
      {"", 0, 0},
      {"DELETE FROM APP_Platform WHERE platformType = 4", 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " type " + std::to_string(c.platformType));
    ASSERT_EQ(Sql(c.sql), "");
    long count = -1;
    std::string errorText = "untouched";
    EXPECT_EQ(sim_->getNumOfClientsInstalled("127.0.0.1", count, c.platformType, errorText), 1);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(errorText, "untouched");
  }
  long count = -1;
  std::string errorText;
  EXPECT_EQ(sim_->getNumOfClientsInstalled("", count, 4, errorText), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(sim_->getOperationStatus(), 3u);
  EXPECT_EQ(count, -1);
}

// The OEM of the installation, as InstallPolicyLib finds it: the seed's
// default brand, then a brand named by "OEM Id" whose flags have bit 0.
// Version 1 carries no flag.
TEST_F(OEMJobExchange, OEMInformationOfBothVersions) {
  const struct {
    const char* sql;
    int id;
    const char* name;
    bool flag;
  } cases[] = {
      {"", 1, "Default", false},
      {"INSERT INTO simMiniBrand(MiniBrandId, name, flags) VALUES (2, 'Acme', 1);"
       "INSERT INTO globalParams(name, value) VALUES ('OEM Id', '2')",
       2, "Acme", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Sql(c.sql), "");
    int id = -1;
    std::string name, extra = "untouched";
    EXPECT_EQ(sim_->getOEMInfo("127.0.0.1", id, name, extra), 1);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(name, c.name);
    bool flag = !c.flag;
    id = -1;
    name.clear();
    EXPECT_EQ(sim_->getOEMInfoV2("127.0.0.1", id, flag, name, extra), 1);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(extra, "untouched");

    // On the wire: V2 sends the flag as 0 or 1.
    SIM_GetOEMInfoReq_t request;
    auto bytes = Exchange(SIM_REQ_GetOEMInfoV2, SIM_RSP_GetOEMInfoV2, &request, sizeof(request));
    ASSERT_EQ(bytes.size(), sizeof(SIM_GetOEMInfoV2Rsp_t));
    unsigned int wireFlag = 9;
    std::memcpy(&wireFlag, bytes.data() + offsetof(SIM_GetOEMInfoV2Rsp_t, OemFlag),
                sizeof(wireFlag));
    EXPECT_EQ(wireFlag, c.flag ? 1u : 0u);
  }
  int id = -1;
  std::string name, extra;
  EXPECT_EQ(sim_->getOEMInfo("", id, name, extra), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(sim_->getOperationStatus(), 3u);
}

// A Vurozir whose InstallPolicyLib has no "GetOEMInfo" entry (another
// library under its name in the home's lib/): status 2 with -1, the id and
// an empty name sent as they stand; the initiators fail with -1.
TEST(OEMInfoWithoutTheEntry, AnswersStatus2WithMinusOne) {
  kztest::TestDb db("inst", kSettings);
  ASSERT_EQ(mkdir(db.home().path("lib").c_str(), 0755), 0);
  ASSERT_TRUE(kztest::WriteFile(db.home().path("lib/libInstallPolicyLib.so"),
                                kztest::ReadFile(KZ_LIB_DIR "/libPatchBaselineLib.so")));
  kztest::KzsimdProcess server;
  ASSERT_GT(server.Start(db.home().dir(), "inst"), 0);
  ASSERT_TRUE(server.FocusClient("client"));
  for (unsigned long type : {SIM_REQ_GetOEMInfo, SIM_REQ_GetOEMInfoV2}) {
    SCOPED_TRACE(std::to_string(type));
    SIM_GetOEMInfoReq_t request;
    const auto bytes = Exchange(type, type + 1, &request, sizeof(request));
    ASSERT_EQ(bytes.size(), type == SIM_REQ_GetOEMInfo ? 56u : 64u);
    const auto reply = ReplyOf<SIM_GetOEMInfoRsp_t>(
        std::vector<char>(bytes.begin(), bytes.begin() + sizeof(SIM_GetOEMInfoRsp_t)));
    EXPECT_EQ(reply.Status, 2u);
    EXPECT_EQ(reply.ErrorCode, kNoOEMEntry);
    EXPECT_EQ(reply.OemId, 0u);
    EXPECT_EQ(reply.OemNameLen, 1u);  // an empty name
  }
  std::unique_ptr<KZSim> sim(new KZSim());
  int id = 5;
  bool flag = true;
  std::string name = "untouched", extra;
  EXPECT_EQ(sim->getOEMInfo("127.0.0.1", id, name, extra), 0);
  EXPECT_EQ(sim->getLastError(), kNoOEMEntry);
  EXPECT_EQ(sim->getOperationStatus(), 2u);
  EXPECT_EQ(sim->getOEMInfoV2("127.0.0.1", id, flag, name, extra), 0);
  EXPECT_EQ(sim->getLastError(), kNoOEMEntry);
  EXPECT_EQ(id, 5);
  EXPECT_TRUE(flag);
  EXPECT_EQ(name, "untouched");
}

// In process: the exported entry answers as the OEM request does, and
// names itself by the entry KZSim::setLibraryInfoForKZD gives; the builder
// keeps the component's result.
TEST(OEMInfoInProcess, TheExportedEntryAnswersTheOEM) {
  kztest::TestDb db("inst", kSettings);
  std::string library, entry;
  KZSim::setLibraryInfoForKZD(library, entry);
  EXPECT_EQ(entry, "getOEMInfoForKZD");
  std::string name, errorText = "untouched";
  long id = 0;
  bool flag = true;
  EXPECT_EQ(getOEMInfoForKZD(name, errorText, id, flag), 1);
  EXPECT_EQ(name, "Default");
  EXPECT_EQ(id, 1);
  EXPECT_FALSE(flag);
  EXPECT_EQ(errorText, "untouched");
  kzplatform::FaultArm("sib.GetOEMInfo", 1, 0x4000055);
  KZSim sim;
  EXPECT_EQ(sim.buildReplyGetOEMInfo(name, errorText, id, flag), 0);
  kzplatform::FaultClear();
  EXPECT_EQ(sim.getReplyErrorCode(), 0x4000055u);

  // A reply that cannot be sent (no connection) fails the handler; its
  // texts are released all the same (the sanitized run checks for leaks).
  SIM_GetOEMInfoReq_t request;
  EXPECT_FALSE(sim.replyGetOEMInfo(&request));
  EXPECT_FALSE(sim.replyGetOEMInfoV2(&request));
  EXPECT_EQ(sim.getOperationStatus(), 2u);
}

// In process: V2 hands its flag to PeerInstallLib's jobs check, V1 always
// false; the request's operation type is not read.
TEST(ClientJobStatusInProcess, TheV2FlagReachesTheJobsCheck) {
  kztest::TestDb db("inst", kSettings);
  ASSERT_EQ(db.Exec(kClients), "");
  std::unique_ptr<KZSim> sim(new KZSim());
  kzplatform::SiblingCallRecorder calls;
  using Args = std::vector<std::string>;
  for (unsigned int flag : {0u, 1u, 7u}) {
    SIM_JobsInProgressV2Req_t request;
    kzstrcpy(request.ClientName, "busy", sizeof(request.ClientName));
    request.ApplicationType = 29;
    request.OperationType = 99;
    request.Flag = flag;
    SIM_JobsInProgressV2Rsp_t reply;
    sim->buildReplyClientJobStatusV2(&request, &reply);
    EXPECT_EQ(reply.JobStatus, 1u);
    const auto c = calls.calls("simCSAreJobsRunning");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].args, (Args{"clientId=11", "appType=29", "focus=\"inst\"",
                               flag != 0 ? "flag=true" : "flag=false"}));
    calls.Clear();
  }
  SIM_JobsInProgressReq_t v1;
  kzstrcpy(v1.ClientName, "busy", sizeof(v1.ClientName));
  SIM_JobsInProgressRsp_t reply;
  sim->buildReplyClientJobStatus(&v1, &reply);
  const auto c = calls.calls("simCSAreJobsRunning");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].args.back(), "flag=false");
}

// In process: a count whose cursor cannot be read fails with 0x40000c8 and
// says why; a fresh Vurozir counts its own base client.
TEST(InstalledClientCountInProcess, ACursorFailureIs0x40000c8) {
  kztest::TestDb db("inst", kSettings);
  KZSimDb simdb;
  long count = -1;
  std::string errorText;
  EXPECT_EQ(simdb.getNumOfClientsInstalled(count, errorText), 0u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(errorText, "");
  kzplatform::FaultArm("db.exec", 0, 5);
  EXPECT_EQ(simdb.getNumOfClientsInstalled(count, errorText), 0x40000c8u);
  kzplatform::FaultClear();
  EXPECT_EQ(count, 0);
  EXPECT_EQ(simdb.getLastError(), 0x40000c8u);
  EXPECT_EQ(errorText.rfind("openCursor failed. Error :- ", 0), 0u) << errorText;
}

// The initiator refuses a missing request, reply or host before it
// connects: nothing is attached.
TEST(ClientJobStatusInProcess, TheInitiatorRefusesMissingArguments) {
  kztest::TestDb db("inst", kSettings);
  std::unique_ptr<KZSim> sim(new KZSim());
  SIM_JobsInProgressReq_t request;
  kzstrcpy(request.ClientName, "idle", sizeof(request.ClientName));
  SIM_JobsInProgressRsp_t reply;
  const struct {
    SIM_JobsInProgressReq_t* request;
    SIM_JobsInProgressRsp_t* reply;
    const char* host;
  } cases[] = {
      {nullptr, &reply, "127.0.0.1"}, {&request, nullptr, "127.0.0.1"}, {&request, &reply, ""}};
  kzplatform::FaultArm("net.attach", 0, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(sim->initiateClientJobStatus(c.request, c.reply, c.host), 0);
    EXPECT_EQ(sim->getLastError(), kErrInvalidArgument);
    EXPECT_EQ(sim->getOperationStatus(), 3u);
  }
  // The request's own refusals: no host, or no request to copy.
  const struct {
    const char* host;
    SIM_JobsInProgressReq_t* request;
  } direct[] = {{nullptr, &request}, {"127.0.0.1", nullptr}};
  for (const auto& c : direct) {
    sim->setLastError(0);
    sim->setOperationStatus(0);
    EXPECT_EQ(sim->requestClientJobStatus(c.host, c.request, &reply, true, true), 0);
    EXPECT_EQ(sim->getLastError(), kErrInvalidArgument);
    EXPECT_EQ(sim->getOperationStatus(), 3u);
  }
  EXPECT_EQ(kzplatform::FaultCalls("net.attach"), 0);
  kzplatform::FaultClear();
}

}  // namespace
