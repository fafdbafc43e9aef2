// The client-group exchanges through a real kzsimd, sent as frames (nothing
// of ours sends them), each association pinned by a dump of the whole
// database; a reply that cannot be sent in process.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrGroupList = 0x40001d0;
constexpr unsigned long kErrGroupAssociation = 0x40001d1;

const char kTarget[] = "127.0.0.1";
const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n[KZD]\nnSIM_7_0_DEBUG = 2\n";

// box (10) is in group beta already; group 9 belongs to another Tessary.
const char kRows[] =
    "INSERT INTO APP_Client(id, name, net_hostname, status) VALUES (10, 'box', 'box.test', 0);"
    "INSERT INTO APP_ClientGroup(id, tessaryId, name) VALUES (3, 2, 'beta'), (4, 2, 'Alpha'), "
    "(5, 2, 'gamma'), (9, 7, 'aaa-elsewhere');"
    "INSERT INTO APP_ClientGroupAssoc(clientGroupId, clientId) VALUES (3, 10);";

struct Outcome {
  unsigned int status = 99;
  unsigned long code = 0;
  std::string text;
  std::vector<std::string> groups;  // "id name" per listed group
  bool array = false;               // the reply carried an array
};

// A group of a request: its name null when `name` is.
struct Group {
  unsigned int id;
  const char* name;
};

class ClientGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kRows), "");
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  template <typename Request, typename Reply>
  bool Send(unsigned long type, const Request& request, Reply* reply) {
    std::memcpy(sim_.setupSendData(sizeof(request)), &request, sizeof(request));
    sim_.setupRecvData();
    if (!sim_.handleNetworkOperationsNetware(type, type + 1, kTarget, true, true)) return false;
    std::memcpy(static_cast<void*>(reply), sim_.getRecvArea(), sizeof(Reply));
    return true;
  }
  template <typename Reply>
  static Outcome Common(const Reply& r) {
    Outcome o;
    o.status = r.Status;
    o.code = r.ErrorCode;
    if (r.ErrorText != nullptr) o.text.assign(r.ErrorText, strnlen(r.ErrorText, r.ErrorTextLen));
    return o;
  }

  Outcome List() {
    SIM_GetAllClientGroupsFromCSReq_t request;
    request.LocaleId = 1;
    SIM_GetAllClientGroupsFromCSRsp_t reply;
    if (!Send(SIM_REQ_GetAllClientGroupsFromCS, request, &reply)) return Outcome();
    Outcome o = Common(reply);
    o.array = reply.Groups != nullptr;
    for (unsigned int i = 0; reply.Groups != nullptr && i < reply.Count; ++i) {
      const SIM_ClientGroup_t& g = reply.Groups[i];
      o.groups.push_back(std::to_string(g.GroupId) + " " +
                         (g.Name == nullptr ? "(null)" : std::string(g.Name, g.NameLen - 1)));
    }
    return o;
  }
  Outcome Associate(const char* name, const std::vector<Group>& groups) {
    std::string nameText = name == nullptr ? "" : name;
    std::vector<std::string> texts;
    for (const Group& g : groups) texts.push_back(g.name == nullptr ? "" : g.name);
    std::vector<SIM_ClientGroup_t> list(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
      list[i].GroupId = groups[i].id;
      if (groups[i].name != nullptr) {
        list[i].Name = &texts[i][0];
        list[i].NameLen = static_cast<unsigned int>(texts[i].size() + 1);
      }
    }
    SIM_SetClientGroupsForClientReq_t request;
    request.LocaleId = 1;
    if (name != nullptr) {
      request.ShortName = &nameText[0];
      request.ShortNameLen = static_cast<unsigned int>(nameText.size() + 1);
    }
    request.Count = static_cast<unsigned int>(list.size());
    request.Groups = list.empty() ? nullptr : list.data();
    SIM_SetClientGroupsForClientRsp_t reply;
    return Send(SIM_REQ_SetClientGroupsForClient, request, &reply) ? Common(reply) : Outcome();
  }
  std::string GroupsOf(int clientId) const {
    return db_.QueryText(
        "SELECT IFNULL(group_concat(clientGroupId), '') FROM (SELECT clientGroupId FROM "
        "APP_ClientGroupAssoc WHERE clientId = " +
        std::to_string(clientId) + " ORDER BY clientGroupId)");
  }
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }

  kztest::TestDb db_{"inst", kSettings};
  kztest::KzsimdProcess server_;
  KZSim sim_;
};

TEST_F(ClientGroupsTest, GroupsAreListedByNameWithoutRegardToCase) {
  // Names equal but for case keep the database's order.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_ClientGroup(id, tessaryId, name) VALUES (6, 2, 'Beta')"), "");
  const Outcome o = List();
  EXPECT_EQ(o.status, 0u);
  // The group of another Tessary is not listed.
  EXPECT_EQ(o.groups, (std::vector<std::string>{"4 Alpha", "3 beta", "6 Beta", "5 gamma"}));

  // More names equal but for case than an unstable sort leaves in place:
  // twenty spellings of "delta", still in the database's order.
  std::vector<std::string> want = {"4 Alpha", "3 beta", "6 Beta"};
  for (int i = 0; i < 20; ++i) {
    std::string name = "delta";
    for (int letter = 0; letter < 5; ++letter) {
      if ((i >> letter) & 1) name[letter] = static_cast<char>(name[letter] - 'a' + 'A');
    }
    const std::string id = std::to_string(100 + i);
    ASSERT_EQ(db_.Exec("INSERT INTO APP_ClientGroup(id, tessaryId, name) VALUES (" + id +
                       ", 2, '" + name + "')"),
              "");
    want.push_back(id + " " + name);
  }
  want.push_back("5 gamma");
  EXPECT_EQ(List().groups, want);

  ASSERT_EQ(db_.Exec("DELETE FROM APP_ClientGroupAssoc; DELETE FROM APP_ClientGroup "
                     "WHERE tessaryId = 2"),
            "");
  const Outcome none = List();
  EXPECT_EQ(none.status, 0u);
  EXPECT_TRUE(none.groups.empty());
  EXPECT_FALSE(none.array);

  ASSERT_EQ(db_.Exec("ALTER TABLE APP_ClientGroup RENAME TO APP_ClientGroupAway"), "");
  const Outcome broken = List();
  EXPECT_EQ(broken.status, 2u);
  EXPECT_EQ(broken.code, kErrGroupList);
  EXPECT_EQ(broken.text.rfind("Error getting client group list for tessary [2]. Error [", 0), 0u)
      << broken.text;
  EXPECT_FALSE(broken.array);
}

TEST_F(ClientGroupsTest, RequestsThatStoreNothingSucceed) {
  const auto before = Dump();
  const struct {
    const char* what;
    const char* name;
    std::vector<Group> groups;
  } cases[] = {
      {"no groups", "box", {}},
      {"null group names", "box", {{4, nullptr}, {5, nullptr}}},
      {"empty short name", "", {{4, "Alpha"}}},
      {"null short name", nullptr, {{4, "Alpha"}}},
      {"no group found", "box", {{4, "nosuch"}, {5, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Associate(c.name, c.groups);
    EXPECT_EQ(o.status, 0u);
    EXPECT_EQ(o.code, 0u);
    EXPECT_EQ(o.text, "");
  }
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

TEST_F(ClientGroupsTest, KnownGroupsAreAddedByName) {
  // The unknown group is skipped, the id given is not read (gamma is 5),
  // names compare without regard to case, and beta stays.
  const Outcome o = Associate("BOX", {{77, "nosuch"}, {4, "GAMMA"}, {0, nullptr}});
  EXPECT_EQ(o.status, 0u);
  EXPECT_EQ(GroupsOf(10), "3,5");
  // The group of another Tessary is not one of this Tessary's.
  EXPECT_EQ(Associate("box", {{9, "aaa-elsewhere"}}).status, 0u);
  EXPECT_EQ(GroupsOf(10), "3,5");
}

TEST_F(ClientGroupsTest, FailuresStoreNothing) {
  const Outcome ghost = Associate("ghost", {{4, "Alpha"}});
  EXPECT_EQ(ghost.status, 2u);
  EXPECT_EQ(ghost.code, kErrClientLookup);
  EXPECT_EQ(ghost.text, "Failed to lookup the client [ghost]");

  // The association cannot be written: nothing of it lands.
  ASSERT_EQ(db_.Exec("CREATE TRIGGER refuse BEFORE INSERT ON APP_ClientGroupAssoc WHEN "
                     "NEW.clientGroupId = 5 BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
            "");
  const auto before = Dump();
  const Outcome refused = Associate("box", {{4, "Alpha"}, {5, "gamma"}});
  EXPECT_EQ(refused.status, 2u);
  EXPECT_EQ(refused.code, kErrGroupAssociation);
  EXPECT_EQ(refused.text.rfind("Failed to associate the client to the client groups. AppManager "
                               "Error : [",
                               0),
            0u)
      << refused.text;
  EXPECT_NE(refused.text.find("refused"), std::string::npos) << refused.text;

  // A group that cannot be read fails the request instead of leaving the
  // client out of it.
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_ClientGroup RENAME TO APP_ClientGroupAway"), "");
  const Outcome unread = Associate("box", {{4, "Alpha"}});
  EXPECT_EQ(unread.status, 2u);
  EXPECT_EQ(unread.code, kErrGroupAssociation);
  EXPECT_EQ(unread.text.rfind("AppManager Failed to lookup the server group [Alpha] in the "
                              "database. Error [",
                              0),
            0u)
      << unread.text;
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.ToString().find("APP_ClientGroupAssoc") == std::string::npos)
      << diff.ToString();
  EXPECT_EQ(GroupsOf(10), "3");
}

TEST(ClientGroupOrder, NamesCompareInLowerCase) {
  const struct {
    const char* a;
    const char* b;
    bool smaller;
  } cases[] = {
      {"Alpha", "beta", true}, {"beta", "Alpha", false}, {"ALPHA", "alpha", false},
      {"a", "B", true},        {"Zed", "a", false},      {"", "a", true},
  };
  for (const auto& c : cases) {
    _SIM_CLIENT_GROUP a, b;
    a.groupName = c.a;
    b.groupName = c.b;
    EXPECT_EQ(UserDefinedSmaller(a, b), c.smaller) << c.a << " < " << c.b;
  }
}

// In process: a reply that cannot be sent (no connection) fails the
// handler; its texts and list are released all the same (the sanitized run
// checks for leaks), on the success and the failure path.
TEST(ClientGroupsInProcess, AnUnsentReplyLeavesNothingAllocated) {
  kztest::TestDb db("inst", kSettings);
  ASSERT_EQ(db.Exec(kRows), "");
  KZSim sim;
  SIM_GetAllClientGroupsFromCSReq_t list;
  EXPECT_FALSE(sim.replyGetAllClientGroupsFromCS(&list));
  EXPECT_EQ(sim.getOperationStatus(), 2u);

  char name[] = "ghost";
  char group[] = "Alpha";
  SIM_ClientGroup_t groups[1];
  groups[0].Name = group;
  groups[0].NameLen = sizeof(group);
  SIM_SetClientGroupsForClientReq_t set;
  set.ShortName = name;
  set.ShortNameLen = sizeof(name);
  set.Count = 1;
  set.Groups = groups;
  EXPECT_FALSE(sim.replySetClientGroupsForClient(&set));
  EXPECT_EQ(sim.getLastError(), kErrClientLookup);

  ASSERT_EQ(db.Exec("ALTER TABLE APP_ClientGroup RENAME TO APP_ClientGroupAway"), "");
  EXPECT_FALSE(sim.replyGetAllClientGroupsFromCS(&list));
  EXPECT_EQ(sim.getLastError(), kErrGroupList);
}

}  // namespace
