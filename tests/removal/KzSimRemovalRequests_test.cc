// The removal requests DeleteClient, UnInstallZYR and UnInstallZYRV2: in
// process on a client installed by the host's install flow, the client side
// of DeleteClient, and hostile names through a real kzsimd. Every failure
// is checked against a dump of the whole database: nothing of it stays.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "support/db_dump.h"
#include "support/install_client.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

using kztest::DiffDumps;
using kztest::DumpDatabase;

const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrTransaction = 0x400000e;

enum class Version { kV1, kV2, kV3 };

const char* Name(Version v) {
  return v == Version::kV1 ? "DeleteClient" : v == Version::kV2 ? "UnInstallZYR" : "UnInstallZYRV2";
}

// What a removal request names; `physical` is read by V2 and V3 only.
struct Order {
  const char* client;
  unsigned long platform;
  unsigned long app;
  const char* physical;
};

// A name field spoiled on purpose: filled to the next field (its padding
// included) with no NUL, or filled to its declared end with the only NUL
// in the padding after it.
enum class Spoil { kNone, kClientName, kPhysicalName, kClientNameNulInPadding };

template <typename Request>
void SpoilName(Request* request, char* field, size_t declared, size_t next, Spoil how) {
  char* base = reinterpret_cast<char*>(request);
  const size_t at = static_cast<size_t>(field - base);
  if (how == Spoil::kClientNameNulInPadding) {
    std::memset(field, 'a', declared);
    std::memset(field + declared, 0, next - at - declared);
  } else {
    std::memset(field, 'a', next - at);
  }
}

struct Answer {
  int status;
  unsigned long code;
};

// Fills what the three requests share, spoiling the client name when asked.
template <typename Request>
void FillShared(Request* request, const Order& o, Spoil spoil) {
  kzstrcpy(request->ClientName, o.client, sizeof(request->ClientName));
  request->PlatformType = o.platform;
  request->ApplicationType = o.app;
  if (spoil == Spoil::kClientName || spoil == Spoil::kClientNameNulInPadding) {
    SpoilName(request, request->ClientName, sizeof(request->ClientName),
              offsetof(Request, PlatformType), spoil);
  }
}

template <typename Request, typename Reply>
Answer Build(KZSim& sim, Request* request, void (KZSim::*build)(Request*, Reply*)) {
  Reply reply;
  reply.Status = -1;
  (sim.*build)(request, &reply);
  return {reply.Status, reply.LastError};
}

template <typename Request, typename Reply>
Answer AskV2(KZSim& sim, const Order& o, Spoil spoil, void (KZSim::*build)(Request*, Reply*)) {
  Request request;
  FillShared(&request, o, spoil);
  kzstrcpy(request.PhysicalClientShortName, o.physical, sizeof(request.PhysicalClientShortName));
  if (spoil == Spoil::kPhysicalName) {
    SpoilName(&request, request.PhysicalClientShortName, sizeof(request.PhysicalClientShortName),
              sizeof(SIM_DeleteClientV2Req_t), spoil);
  }
  return Build(sim, &request, build);
}

// Asks the builder of `v` for `o` in process, on `sim`.
Answer Ask(KZSim& sim, Version v, const Order& o, Spoil spoil = Spoil::kNone) {
  if (v == Version::kV2) return AskV2(sim, o, spoil, &KZSim::buildReplyDeleteClientV2);
  if (v == Version::kV3) return AskV2(sim, o, spoil, &KZSim::buildReplyDeleteClientV3);
  SIM_DeleteClientReq_t request;
  FillShared(&request, o, spoil);
  return Build(sim, &request, &KZSim::buildReplyDeleteClient);
}

// "box1" (client 3): a Linux base client with the file-system agent (29),
// agent 10 and a MediaAgent, installed by the host's install flow.
class RemovalRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kztest::InstallClient("box1", {29, 10, 1002}), 3u); }
  void TearDown() override { kzplatform::FaultClear(); }

  std::vector<std::string> Dump() const { return DumpDatabase(db_.path()); }

  kztest::TestDb db_{"inst", kSettings};
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

const Version kVersions[] = {Version::kV1, Version::kV2, Version::kV3};

// A removal that is refused answers status 2 with the code the session also
// keeps, and its transaction is rolled back: the database is as it was.
TEST_F(RemovalRequestsTest, ARefusedRemovalAnswersItsCodeAndLeavesNothing) {
  const struct {
    Order order;
    unsigned long code;
  } cases[] = {
      {{"box1", 4, 0, "box1"}, 0x400017f},    // the base client while agents are installed
      {{"ghost", 2, 0, "ghost"}, 0x40000c4},  // no such client
      {{"ghost", 4, 10, "ghost"}, 0x400014a},
  };
  const auto before = Dump();
  for (Version v : kVersions) {
    for (const auto& c : cases) {
      const Order& o = c.order;
      SCOPED_TRACE(std::string(Name(v)) + " " + o.client + " " + std::to_string(o.platform) + "/" +
                   std::to_string(o.app));
      const Answer a = Ask(*sim_, v, o);
      EXPECT_EQ(a.status, 2);
      EXPECT_EQ(a.code, c.code);
      EXPECT_EQ(sim_->getLastError(), a.code);
      const auto diff = DiffDumps(before, Dump());
      EXPECT_TRUE(diff.empty()) << diff.ToString();
    }
  }
}

// Names off the wire are read only inside their field: a name without its
// NUL there is refused with 0x4000005, also when a NUL follows in the
// padding, before any removal runs.
TEST_F(RemovalRequestsTest, ANameThatDoesNotEndInItsFieldIsRefused) {
  const struct {
    Version v;
    Spoil spoil;
  } cases[] = {
      {Version::kV1, Spoil::kClientName},
      {Version::kV1, Spoil::kClientNameNulInPadding},
      {Version::kV2, Spoil::kClientName},
      {Version::kV2, Spoil::kPhysicalName},
      {Version::kV2, Spoil::kClientNameNulInPadding},
      {Version::kV3, Spoil::kClientName},
      {Version::kV3, Spoil::kPhysicalName},
  };
  const auto before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(c.v)) + " spoil " + std::to_string(static_cast<int>(c.spoil)));
    kzplatform::EventRecorder rec;
    const Answer a = Ask(*sim_, c.v, {"box1", 1, 0, "box1"}, c.spoil);
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.code, kErrInvalidArgument);
    EXPECT_EQ(sim_->getLastError(), kErrInvalidArgument);
    // Refused before the removal: it logged nothing.
    EXPECT_TRUE(rec.debugLines("simRunRemoval").empty());
    EXPECT_TRUE(DiffDumps(before, Dump()).empty());
  }
}

// V2 and V3 remove a virtual node when the physical short name differs from
// the client's name (exactly: letter case counts), an empty one included;
// the same name is no virtual node. On box1, in no map row, the agent goes
// unless a physical node is named that the database does not know.
TEST_F(RemovalRequestsTest, VirtualNodeRemovalOnlyWhenTheNamesDiffer) {
  const struct {
    const char* physical;
    bool virtualNode;
    unsigned long code;  // 0: removed
  } cases[] = {{"box1", false, 0}, {"", true, 0}, {"BOX1", true, 0}, {"node7", true, 0x4000091}};
  for (Version v : {Version::kV2, Version::kV3}) {
    const std::string tag =
        v == Version::kV2 ? "KZSim::buildReplyDeleteClientV2" : "KZSim::buildReplyDeleteClientV3";
    for (const auto& c : cases) {
      SCOPED_TRACE(tag + " [" + c.physical + "]");
      kzplatform::EventRecorder rec;
      const auto before = Dump();
      const Answer a = Ask(*sim_, v, {"box1", 4, 10, c.physical});
      bool logged = false;
      for (const auto& line : rec.debugLines(tag)) {
        logged = logged || line.text == std::string(
                                            "Removing the virtual node of [box1] on "
                                            "physical client [") +
                                            c.physical + "]";
      }
      EXPECT_EQ(logged, c.virtualNode);
      EXPECT_EQ(a.status, c.code == 0 ? 0 : 2);
      EXPECT_EQ(a.code, c.code) << std::hex << a.code;
      if (a.status != 0) {
        EXPECT_TRUE(DiffDumps(before, Dump()).empty());
        continue;
      }
      // Installed again for the next case.
      EXPECT_EQ(db_.QueryInt("SELECT status & 2 FROM APP_ZYRName WHERE clientId = 3 AND "
                             "appTypeId = 10"),
                2);
      ASSERT_EQ(kztest::InstallClient("box1", {10}), 3u);
    }
  }
}

// Nothing to do is a success that writes nothing: a platform the client
// lacks, and any platform of a client already marked deleted.
TEST_F(RemovalRequestsTest, NothingToRemoveAnswersSuccessAndWritesNothing) {
  const auto before = Dump();
  for (Version v : kVersions) {
    SCOPED_TRACE(Name(v));
    const Answer a = Ask(*sim_, v, {"box1", 1, 0, "box1"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.code, 0u);
    EXPECT_TRUE(DiffDumps(before, Dump()).empty());
  }
  ASSERT_EQ(db_.Exec("UPDATE APP_Client SET status = status | 4 WHERE id = 3"), "");
  const auto deleted = Dump();
  for (Version v : kVersions) {
    for (unsigned long platform : {4ul, 2ul}) {
      SCOPED_TRACE(std::string(Name(v)) + " platform " + std::to_string(platform));
      const Answer a = Ask(*sim_, v, {"box1", platform, 0, "box1"});
      EXPECT_EQ(a.status, 0);
      EXPECT_EQ(a.code, 0u);
      const auto diff = DiffDumps(deleted, Dump());
      EXPECT_TRUE(diff.empty()) << diff.ToString();
    }
  }
}

// A removal reported done is one that was kept: when the removal's own
// commit fails, the answer is 0x400000e and nothing stays.
TEST_F(RemovalRequestsTest, AFailedCommitIsAFailureAndLeavesNothing) {
  // A dry run on a twin of box1 counts the commits; the last one is the
  // request's own.
  ASSERT_NE(kztest::InstallClient("box2", {29, 10, 1002}), 0u);
  kzplatform::FaultArm("db.commit", 0, 0);
  const Answer dry = Ask(*sim_, Version::kV1, {"box2", 4, 10, "box2"});
  const int commits = kzplatform::FaultCalls("db.commit");
  kzplatform::FaultClear();
  ASSERT_EQ(dry.status, 0) << std::hex << dry.code;
  ASSERT_GE(commits, 1);

  const auto before = Dump();
  EvEvent ev;
  ASSERT_TRUE(ev.initialize(kEvClientBase, 0x7282cb5e, 0, nullptr, ""));
  std::unique_ptr<KZSim> sim(new KZSim());
  sim->initialize(&ev);
  kzplatform::EventRecorder rec;
  kzplatform::FaultArm("db.commit", commits, 5);
  const Answer a = Ask(*sim, Version::kV1, {"box1", 4, 10, "box1"});
  kzplatform::FaultClear();
  EXPECT_EQ(a.status, 2);
  EXPECT_EQ(a.code, kErrTransaction);
  const auto diff = DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
  // The removal announced itself done before the commit; the log must not
  // end there.
  const auto events = rec.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].msgId, 0x40000b9u);
  EXPECT_EQ(events.back().msgId, kErrTransaction);
}

// A step that fails with 50193 counts as done: what the removal wrote
// before it (here the agent's patch rows) is committed and the answer is a
// success, the session keeping 50193. Any other code of that step rolls
// the same writes back.
TEST_F(RemovalRequestsTest, AStepFailingWith50193CommitsWhatCameBefore) {
  ASSERT_EQ(db_.Exec("INSERT INTO PatchInfo(clientId, AppTypeId) VALUES (3, 10), (3, 29)"), "");
  const struct {
    unsigned long code;
    int status;
    unsigned long answered;
  } cases[] = {{5, 2, 5}, {50193, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto before = Dump();
    kzplatform::FaultArm("sib.simCSMarkDeleteClientApplication", 1, c.code);
    const Answer a = Ask(*sim_, Version::kV1, {"box1", 4, 10, "box1"});
    kzplatform::FaultClear();
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.code, c.answered);
    EXPECT_EQ(sim_->getLastError(), c.code);
    const auto diff = DiffDumps(before, Dump());
    if (c.status != 0) {
      EXPECT_TRUE(diff.empty()) << diff.ToString();
      continue;
    }
    // The agent's patch row went; the agent's row is not flagged: the
    // removal stopped at that step.
    EXPECT_TRUE(diff.added.empty()) << diff.ToString();
    ASSERT_EQ(diff.removed.size(), 1u) << diff.ToString();
    EXPECT_EQ(diff.removed[0].rfind("PatchInfo|", 0), 0u) << diff.ToString();
    EXPECT_NE(diff.removed[0].find("|10|"), std::string::npos) << diff.ToString();
  }
}

// The reply goes out on the session; a send that fails is the handler's
// failure (status 2), whatever the reply said.
TEST_F(RemovalRequestsTest, AReplyThatCannotBeSentFailsTheHandler) {
  SIM_DeleteClientReq_t v1;
  kzstrcpy(v1.ClientName, "box1", sizeof(v1.ClientName));
  v1.PlatformType = 1;
  SIM_DeleteClientV2Req_t v2;
  kzstrcpy(v2.ClientName, "box1", sizeof(v2.ClientName));
  v2.PlatformType = 1;
  SIM_DeleteClientV3Req_t v3;
  kzstrcpy(v3.ClientName, "box1", sizeof(v3.ClientName));
  v3.PlatformType = 1;
  kzplatform::EventRecorder rec;
  EXPECT_FALSE(sim_->replyDeleteClient(&v1));
  EXPECT_FALSE(sim_->replyUnInstallZYR(&v2));
  EXPECT_FALSE(sim_->replyUnInstallZYRV2(&v3));
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  for (const char* tag :
       {"KZSim::replyDeleteClient", "KZSim::replyUnInstallZYR", "KZSim::replyUnInstallZYRV2"}) {
    const auto lines = rec.debugLines(tag);
    ASSERT_EQ(lines.size(), 1u) << tag;
    EXPECT_EQ(lines[0].text, "Failed to send response message");
  }
}

// At debug level 2 DeleteClient dumps its request and its reply; a name
// without its NUL is shown no further than its field.
TEST(DeleteClientDump, RequestAndReplyAreDumpedWithinTheirFields) {
  kztest::TestDb db{"inst", std::string(kSettings) + "[KZD]\nnSIM_7_0_DEBUG = 2\n"};
  std::unique_ptr<KZSim> sim(new KZSim());
  kzplatform::EventRecorder rec;
  Ask(*sim, Version::kV1, {"box1", 2, 0, ""}, Spoil::kClientName);
  std::vector<std::string> lines;
  for (const auto& l : rec.debugLines()) {
    if (l.tag.empty()) lines.push_back(l.text);
  }
  const std::vector<std::string> want = {
      "1   SIM DeleteClientReq: ",
      "        ClientId = 0",
      "        ClientName = " + std::string(sizeof(SIM_DeleteClientReq_t::ClientName), 'a'),
      "        PlatformType = 2",
      "        ApplicationType = 0",
      "1   SIM DeleteClientRsp: ",
      "        Status = 2",
      "        LastError = 0x04000005",
  };
  EXPECT_EQ(lines, want);
}

// The client side refuses a missing request, reply or host before it
// connects: with no service anywhere, a send would have failed with a
// network code instead.
TEST(DeleteClientInitiator, MissingArgumentsAreRefusedAndNothingIsSent) {
  kztest::TestDb db{"inst", kSettings};
  EvEvent ev;
  ASSERT_TRUE(ev.initialize(kEvClientBase, 0x7282cb5e, 0, nullptr, ""));
  std::unique_ptr<KZSim> sim(new KZSim());
  sim->initialize(&ev);
  SIM_DeleteClientReq_t request;
  kzstrcpy(request.ClientName, "box1", sizeof(request.ClientName));
  request.PlatformType = 4;
  SIM_DeleteClientRsp_t reply;
  const struct {
    SIM_DeleteClientReq_t* request;
    SIM_DeleteClientRsp_t* reply;
    const char* host;
  } cases[] = {
      {nullptr, &reply, "127.0.0.1"},
      {&request, nullptr, "127.0.0.1"},
      {&request, &reply, nullptr},
  };
  for (const auto& c : cases) {
    kzplatform::EventRecorder rec;
    EXPECT_FALSE(sim->initiateDeleteClient(c.request, c.reply, c.host));
    EXPECT_EQ(sim->getLastError(), kErrInvalidArgument);
    EXPECT_EQ(sim->getOperationStatus(), 3u);
    const auto events = rec.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msgId, kErrInvalidArgument);
  }
}

// DeleteClient over the network, to a real kzsimd: a failure reply is the
// initiator's failure with the reply's code.
class DeleteClientOverTheNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // Sends `size` bytes of `request` as `type` to the dispatcher on a fresh
  // connection; the reply's status and code.
  Answer Send(unsigned long type, unsigned long replyType, const void* request, size_t size) {
    unsigned long got = 0;
    std::vector<char> bytes;
    EXPECT_TRUE(kztest::AskDispatcher(type, request, size, &got, &bytes));
    EXPECT_EQ(got, replyType);
    if (bytes.size() != sizeof(SIM_DeleteClientRsp_t)) {
      ADD_FAILURE() << "reply of " << bytes.size() << " bytes";
      return {-1, 0};
    }
    SIM_DeleteClientRsp_t reply;
    std::memcpy(static_cast<void*>(&reply), bytes.data(), sizeof(reply));
    return {reply.Status, reply.LastError};
  }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(DeleteClientOverTheNetwork, AFailureReplyIsTheInitiatorsFailure) {
  const auto before = DumpDatabase(db_.path());
  SIM_DeleteClientReq_t request;
  kzstrcpy(request.ClientName, "ghost", sizeof(request.ClientName));
  request.PlatformType = 4;
  SIM_DeleteClientRsp_t reply;
  EXPECT_FALSE(sim_->initiateDeleteClient(&request, &reply, "127.0.0.1"));
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  EXPECT_EQ(sim_->getLastError(), 0x40000c4u);

  // A name that fills its field is refused by the service, whose code the
  // initiator keeps.
  std::memset(request.ClientName, 'a', sizeof(request.ClientName));
  EXPECT_FALSE(sim_->initiateDeleteClient(&request, &reply, "127.0.0.1"));
  EXPECT_EQ(sim_->getLastError(), kErrInvalidArgument);
  EXPECT_TRUE(DiffDumps(before, DumpDatabase(db_.path())).empty());
}

// Hostile requests straight to the dispatcher: each name filled to the next
// field, no NUL anywhere. Each is refused with 0x4000005 and the service
// goes on serving.
TEST_F(DeleteClientOverTheNetwork, HostileUnterminatedNamesAreRefused) {
  const auto before = DumpDatabase(db_.path());
  const struct {
    unsigned long type, replyType;
    size_t size;
  } cases[] = {
      {SIM_REQ_DeleteClient, SIM_RSP_DeleteClient, sizeof(SIM_DeleteClientReq_t)},
      {SIM_REQ_UnInstallZYR, SIM_RSP_UnInstallZYR, sizeof(SIM_DeleteClientV2Req_t)},
      {SIM_REQ_UnInstallZYRV2, SIM_RSP_UnInstallZYRV2, sizeof(SIM_DeleteClientV3Req_t)},
  };
  for (const auto& c : cases) {
    const std::string hostile(c.size, 'a');
    const Answer a = Send(c.type, c.replyType, hostile.data(), c.size);
    EXPECT_EQ(a.status, 2) << std::hex << c.type;
    EXPECT_EQ(a.code, kErrInvalidArgument) << std::hex << c.type;
  }
  EXPECT_TRUE(DiffDumps(before, DumpDatabase(db_.path())).empty());
}

}  // namespace
