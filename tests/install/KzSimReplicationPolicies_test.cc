// The replication-policy exchanges: raw frames to a real kzsimd for what a
// peer sees, and in process for what a child cannot show (the entry's
// arguments, a list that cannot be read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/lib/sibling_calls.h"
#include "platform/net/CKzNetwork.h"
#include "platform/records/backup_set.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

using Names = std::vector<std::string>;

constexpr unsigned long kPolicy = FileReplicationBackupSet::kReplicationPolicy;
const char kCompleted[] = "CC-buildReplyConfRepSetFromPolicy: Completed Successfully";

// Backup sets of the file-replication agent (1090) and their options: the
// policies of the Vurozir's own client are Gold, Silver and Bronze (in id
// order); the others are not (no policy bit, another client, marked
// deleted, another agent, another instance). An unflagged Silver in another
// instance, listed first by id, must not hide the policy Silver.
void AddSets(kztest::TestDb& db) {
  ASSERT_EQ(
      db.Exec("INSERT INTO APP_Client(id, name, net_hostname) VALUES "
              "(10, 'box1', 'box1.test'), (11, 'box2', 'box2.test');"
              "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance, status) "
              "VALUES (40, 'Gold', 2, 1090, 1, 0), (41, 'plain', 2, 1090, 1, 0), "
              "(42, 'Silver', 2, 1090, 1, 0), (43, 'Other', 10, 1090, 1, 0), "
              "(44, 'Dropped', 2, 1090, 1, 2), (45, 'Wrong', 2, 33, 1, 0), "
              "(46, 'Apart', 2, 1090, 30, 0), (47, 'Bronze', 2, 1090, 1, 0), "
              "(39, 'Silver', 2, 1090, 30, 0)"),
      "");
  const struct {
    unsigned long id, options;
  } options[] = {{40, kPolicy | 1}, {41, 1}, {42, kPolicy}, {43, kPolicy},
                 {44, kPolicy},     {45, kPolicy}, {46, kPolicy}, {47, kPolicy | 4}};
  for (const auto& o : options) {
    ASSERT_EQ(FileReplicationBackupSet(o.id).setReplicationOptions(o.options), 0);
  }
}

// What a policies reply said, copied out of the receive buffer.
struct Policies {
  long result = -1;
  std::string message;
  unsigned int messageLen = 0;
  unsigned long numPolicies = 0;
  unsigned int count = 0;
  bool array = false;
  Names names;
};

Policies Read(const SIM_GetReplicationPoliciesResp_t& r) {
  Policies p;
  EXPECT_EQ(r.Status, 0u);
  p.result = r.Result;
  p.messageLen = r.MessageLen;
  if (r.Message != nullptr) p.message = r.Message;
  p.numPolicies = r.NumPolicies;
  p.count = r.PolicyCount;
  p.array = r.Policies != nullptr;
  for (unsigned int i = 0; r.Policies != nullptr && i < r.PolicyCount; ++i) {
    p.names.push_back(r.Policies[i].PolicyName != nullptr ? r.Policies[i].PolicyName : "(null)");
  }
  return p;
}

// One request as raw frames to the dispatcher of the running kzsimd; the
// decoded reply stays in `in`.
template <typename Request>
const void* Ask(unsigned long type, const Request& request, kzsDatabuf_v2* in, CKzNetwork* net) {
  if (!kztest::AttachToService(net, "").Success()) return nullptr;
  if (!kztest::SendMessage(net, type, &request, sizeof(request)).Success()) return nullptr;
  unsigned long got = 0;
  if (!kztest::ReceiveMessage(net, &got, in).Success()) return nullptr;
  EXPECT_EQ(got, type + 1);
  return in->getDataBuffer();
}

Policies AskPolicies() {
  CKzNetwork net;
  kzsDatabuf_v2 in;
  SIM_GetReplicationPoliciesReq_t request;
  const void* reply = Ask(SIM_REQ_GetReplicationPolicies, request, &in, &net);
  if (reply == nullptr) return Policies();
  return Read(*static_cast<const SIM_GetReplicationPoliciesResp_t*>(reply));
}

// The result and message of a ConfRepSetFromPolicy reply.
std::pair<long, std::string> AskConf(const char* policy, const char* client,
                                     const char* destination) {
  CKzNetwork net;
  kzsDatabuf_v2 in;
  SIM_ConfRepsetFromPolicyReq_t request;
  request.PolicyName = const_cast<char*>(policy);
  request.ClientName = const_cast<char*>(client);
  request.DestinationClientName = const_cast<char*>(destination);
  const void* bytes = Ask(SIM_REQ_ConfRepSetFromPolicy, request, &in, &net);
  if (bytes == nullptr) return {-1, "no reply"};
  const auto* reply = static_cast<const SIM_ConfRepsetFromPolicyResp_t*>(bytes);
  EXPECT_EQ(reply->Status, 0u);
  EXPECT_EQ(reply->MessageLen, 4096u);
  return {reply->Result, reply->Message != nullptr ? reply->Message : "(null)"};
}

TEST(ReplicationPolicies, OnlyTheFlaggedSetsOfTheVurozirInListOrder) {
  kztest::TestDb db("inst");
  AddSets(db);
  kztest::KzsimdProcess server;
  ASSERT_GT(server.Start(db.home().dir(), "inst"), 0);
  Policies p = AskPolicies();
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.message, "CC-buildReplyGetReplicationPolicies: Completed Successfully");
  EXPECT_EQ(p.messageLen, 4096u);
  EXPECT_EQ(p.names, (Names{"Gold", "Silver", "Bronze"}));
  EXPECT_EQ(p.count, 3u);
  EXPECT_EQ(p.numPolicies, 3u);
}

TEST(ReplicationPolicies, NoPolicyIsAnEmptyListAndSuccess) {
  kztest::TestDb db("inst");
  kztest::KzsimdProcess server;
  ASSERT_GT(server.Start(db.home().dir(), "inst"), 0);
  Policies p = AskPolicies();
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.count, 0u);
  EXPECT_EQ(p.numPolicies, 0u);
  EXPECT_FALSE(p.array);
}

// Memory that runs out for the array or for a name: a failure with its
// code and text, never a shorter list or counts above what is sent.
TEST(ReplicationPolicies, AnAllocationFailureIsAFailure) {
  const struct {
    const char* faults;
    const char* text;
  } cases[] = {
      {"sim.alloc=1:1", "Memory allocation for ReplicationPolicyList failed."},
      {"sim.alloc=3:1", "Memory allocation for RepPolicyName failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    kztest::TestDb db("inst");
    AddSets(db);
    kztest::KzsimdProcess server;
    ASSERT_GT(server.Start(db.home().dir(), "inst", c.faults), 0);
    Policies p = AskPolicies();
    EXPECT_EQ(p.result, 0x4000092);
    EXPECT_EQ(p.message, c.text);
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.numPolicies, 0u);
    EXPECT_FALSE(p.array);
  }
}

// In process: a list that cannot be read answers the list's code, not "no
// policies".
TEST(ReplicationPoliciesInProcess, AnUnreadableListIsAFailure) {
  kztest::TestDb db("inst");
  AddSets(db);
  KZSim sim;
  SIM_GetReplicationPoliciesReq_t request;
  SIM_GetReplicationPoliciesResp_t reply;
  kzplatform::FaultArm("db.exec", 0, 5);
  sim.buildReplyGetReplicationPolicies(&request, &reply);
  kzplatform::FaultClear();
  Policies p = Read(reply);
  EXPECT_NE(p.result, 0);
  EXPECT_EQ(p.message.rfind("ClientApplicationList::getBackupSetList failed with Error [", 0), 0u)
      << p.message;
  EXPECT_EQ(p.count, 0u);
  EXPECT_FALSE(p.array);
  KZSim::FreeGetReplicationPoliciesRspMem(&reply);
  EXPECT_EQ(reply.Message, nullptr);
}

// In process: more policies than a reply carries is a failure with its
// text, not a reply the codec refuses.
TEST(ReplicationPoliciesInProcess, MorePoliciesThanAReplyCarriesIsAFailure) {
  kztest::TestDb db("inst");
  const std::string count = std::to_string(SIM_MAX_REP_POLICIES + 1);
  ASSERT_EQ(
      db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + count +
              ") INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance, "
              "status) SELECT 1000 + i, 'p' || i, 2, 1090, 1, 0 FROM n;"
              "INSERT INTO APP_BackupSetProp(componentNameId, attrName, attrType, attrVal) "
              "SELECT id, 'Replication Options', 2, '" +
              std::to_string(kPolicy) + "' FROM APP_BackupSetName WHERE id > 1000"),
      "");
  KZSim sim;
  SIM_GetReplicationPoliciesReq_t request;
  SIM_GetReplicationPoliciesResp_t reply;
  sim.buildReplyGetReplicationPolicies(&request, &reply);
  Policies p = Read(reply);
  EXPECT_EQ(p.result, 0x4000092);
  EXPECT_EQ(p.message, "Too many replication policies [" + count + "]: a reply carries at most " +
                           std::to_string(SIM_MAX_REP_POLICIES) + ".");
  EXPECT_EQ(p.count, 0u);
  EXPECT_FALSE(p.array);
  KZSim::FreeGetReplicationPoliciesRspMem(&reply);
}

// A set made from a policy for box1 towards box2: named after the policy,
// the policy's options less its bit; asked again, the same set.
TEST(ConfRepSetFromPolicy, MakesTheSetOnce) {
  kztest::TestDb db("inst");
  AddSets(db);
  kztest::KzsimdProcess server;
  ASSERT_GT(server.Start(db.home().dir(), "inst"), 0);
  const auto before = kztest::DumpDatabase(db.path());
  for (int pass = 0; pass < 2; ++pass) {
    const auto answer = AskConf("Gold", "box1", "box2");
    EXPECT_EQ(answer.first, 0);
    EXPECT_EQ(answer.second, kCompleted);
  }
  const int64_t made = db.QueryInt(
      "SELECT id FROM APP_BackupSetName WHERE clientId = 10 AND appTypeId = 1090 AND "
      "name = 'Gold' AND instance = 1");
  ASSERT_GT(made, 47);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_BackupSetName WHERE name = 'Gold'"), 2);
  unsigned long options = 0;
  ASSERT_EQ(FileReplicationBackupSet(static_cast<unsigned long>(made)).getReplicationOptions(options),
            0);
  EXPECT_EQ(options, 1u);
  const auto diff = kztest::DiffDumps(before, kztest::DumpDatabase(db.path()));
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();

  // What cannot be made changes nothing and says why.
  const auto after = kztest::DumpDatabase(db.path());
  const struct {
    const char* policy;
    const char* client;
    const char* destination;
    long result;
    const char* text;
  } failures[] = {
      {"plain", "box1", "box2", 100, "No replication policy is named [plain]"},
      {"Other", "box1", "box2", 100, "No replication policy is named [Other]"},
      {"Gold", "ghost", "box2", 0x4000091, "The client or the destination client was not found"},
      {"Gold", "box1", nullptr, 0x4000091, "The client or the destination client was not found"},
      {nullptr, "box1", "box2", 100, "No replication policy is named []"},
      {"Apart", "box1", "box2", 100, "No replication policy is named [Apart]"},
      // The set would be the policy itself.
      {"Gold", "vurozir", "box2", 0x4000005,
       "The replication set cannot be made on the client holding the policy"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(std::string(f.policy != nullptr ? f.policy : "(null)") + " " +
                 (f.client != nullptr ? f.client : "(null)"));
    const auto answer = AskConf(f.policy, f.client, f.destination);
    EXPECT_EQ(answer.first, f.result);
    EXPECT_EQ(answer.second, f.text);
  }
  EXPECT_EQ(kztest::DiffDumps(after, kztest::DumpDatabase(db.path())).ToString(), "");
}

// In process: the entry gets the texts at 16, 8 and 24 in that order (null
// ones as empty texts); a missing or failing entry answers its code.
TEST(ConfRepSetFromPolicyInProcess, TheEntrysArgumentsAndFailures) {
  kztest::TestDb db("inst");
  AddSets(db);
  kzplatform::SiblingCallRecorder calls;
  KZSim sim;
  SIM_ConfRepsetFromPolicyReq_t request;
  request.ClientName = const_cast<char*>("box1");
  request.PolicyName = const_cast<char*>("Silver");
  request.DestinationClientName = const_cast<char*>("box2");
  SIM_ConfRepsetFromPolicyResp_t reply;
  sim.buildReplyConfRepSetFromPolicy(&request, &reply);
  EXPECT_EQ(reply.Result, 0);
  ASSERT_NE(reply.Message, nullptr);
  EXPECT_EQ(std::string(reply.Message), kCompleted);
  delete[] reply.Message;
  auto c = calls.calls("simCSConfRepSetFromPolicy");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].args, (Names{"policyName=\"Silver\"", "clientName=\"box1\"",
                              "destinationClientName=\"box2\""}));

  calls.Clear();
  SIM_ConfRepsetFromPolicyReq_t empty;
  SIM_ConfRepsetFromPolicyResp_t none;
  sim.buildReplyConfRepSetFromPolicy(&empty, &none);
  delete[] none.Message;
  c = calls.calls("simCSConfRepSetFromPolicy");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].args, (Names{"policyName=\"\"", "clientName=\"\"", "destinationClientName=\"\""}));
  EXPECT_EQ(none.Result, 100);

  kzplatform::FaultArm("sib.simCSConfRepSetFromPolicy", 1, 0x40000c8);
  SIM_ConfRepsetFromPolicyResp_t failed;
  sim.buildReplyConfRepSetFromPolicy(&request, &failed);
  kzplatform::FaultClear();
  EXPECT_EQ(failed.Result, 0x40000c8);
  EXPECT_EQ(sim.getReplyErrorCode(), 0x40000c8u);
  delete[] failed.Message;
}

TEST(ConfRepSetFromPolicyInProcess, AMissingEntryAnswersTheLoadersCode) {
  kztest::TestDb db("inst", "[Libraries]\nsLNSIMCS = InstallPolicyLib\n");
  KZSim sim;
  SIM_ConfRepsetFromPolicyReq_t request;
  SIM_ConfRepsetFromPolicyResp_t reply;
  sim.buildReplyConfRepSetFromPolicy(&request, &reply);
  EXPECT_NE(reply.Result, 0);
  EXPECT_EQ(static_cast<unsigned long>(reply.Result), sim.getReplyErrorCode());
  ASSERT_NE(reply.Message, nullptr);
  EXPECT_NE(std::string(reply.Message), "") << "the loader's text";
  delete[] reply.Message;
}

}  // namespace
