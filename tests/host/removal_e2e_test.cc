// Removals of platforms, clients and agents end to end: requests through a
// real kzsimd on the removal fixture, each pinned with the dump of the
// database and the scan of the rows that still name the removed client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/db/db_conn.h"
#include "platform/net/CKzNetwork.h"
#include "rows/Db/Cursor/SimGetInstalledClientsCount.h"
#include "support/child_process.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/removal_fixture.h"
#include "support/removal_scan.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

using kztest::FixtureClients;
using kztest::Removal;
using kztest::RowsNaming;

// The removal exchanges beside DeleteClient: reply type - 1 is the request.
constexpr unsigned long kUnInstallZYRRsp = 0x40000c3;
// The request layouts (fixed parts; no owned texts).
constexpr size_t kDeleteClientSize = 296;
constexpr size_t kDeleteClientV2Size = 552;
constexpr size_t kNameField = 264;

// What a removal request answered.
struct Reply {
  std::string failure;  // "" when a reply came
  uint32_t status = 0;
  uint64_t code = 0;
};

void PutWord(std::vector<char>* body, size_t at, uint64_t value) {
  std::memcpy(body->data() + at, &value, sizeof(value));
}

// Copies `name` into its field at `at`, cut to leave the NUL inside.
void PutName(std::vector<char>* body, size_t at, const std::string& name) {
  std::memcpy(body->data() + at, name.data(), std::min(name.size(), kNameField - 1));
}

std::vector<char> DeleteClientV1(uint64_t clientId, const std::string& name, uint64_t platform,
                                 uint64_t agent) {
  std::vector<char> body(kDeleteClientSize, 0);
  PutWord(&body, 0, clientId);
  PutName(&body, 8, name);
  PutWord(&body, 272, platform);
  PutWord(&body, 288, agent);
  return body;
}

std::vector<char> DeleteClientV2(const std::string& name, uint64_t platform, uint64_t agent,
                                 const std::string& physical) {
  std::vector<char> body(kDeleteClientV2Size, 0);
  PutName(&body, 0, name);
  PutWord(&body, 264, platform);
  PutWord(&body, 280, agent);
  PutName(&body, 288, physical);
  return body;
}

// Sends one removal request to the service of the focus instance and reads
// its 16-byte reply.
Reply Send(unsigned long type, const std::vector<char>& body) {
  Reply reply;
  CKzNetwork net;
  CZhError e = kztest::AttachToService(&net, "");
  if (e.Success()) e = kztest::SendMessage(&net, type, body.data(), body.size());
  kzsDatabuf_v2 in;
  unsigned long got = 0;
  if (e.Success()) e = kztest::ReceiveMessage(&net, &got, &in);
  if (!e.Success()) {
    reply.failure = "exchange failed with " + std::to_string(e.GetErrorCode());
  } else if (got != type + 1 || in.getValidLen() < 16) {
    reply.failure = "unexpected reply " + std::to_string(got);
  } else {
    std::memcpy(&reply.status, in.getDataBuffer(), sizeof(reply.status));
    std::memcpy(&reply.code, in.getDataBuffer() + 8, sizeof(reply.code));
  }
  bool flag = false;
  net.Disconnect(10, flag);
  return reply;
}

// The tables holding rows of `rows` (lines of a dump).
std::vector<std::string> Tables(const std::vector<std::string>& rows) {
  std::vector<std::string> tables;
  for (const std::string& row : rows) tables.push_back(row.substr(0, row.find('|')));
  std::sort(tables.begin(), tables.end());
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  return tables;
}

// The comma-separated names of `list`.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) out.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// `sql` with {T}, {W} and {V} replaced by the ids of the target, the twin
// and the virtual client (numbers of our own fixture, never names).
std::string WithIds(std::string sql) {
  const auto& c = FixtureClients();
  const std::pair<const char*, unsigned long> ids[] = {
      {"{T}", c.target.id}, {"{W}", c.twin.id}, {"{V}", c.virtualClient.id}};
  for (const auto& id : ids) {
    for (size_t at; (at = sql.find(id.first)) != std::string::npos;) {
      sql.replace(at, 3, std::to_string(id.second));
    }
  }
  return sql;
}

class RemovalE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(kztest::InstallRemovalFixture(home_.dir(), &error)) << error;
    ASSERT_GT(server_.Start(home_.dir(), kztest::kRemovalInstance), 0);
  }

  std::string Db() const { return home_.path("db/kzsim.db"); }
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(Db()); }
  std::string Sql(const std::string& sql) const { return kztest::ExecOnFile(Db(), WithIds(sql)); }

  // Runs kzsim with `args`; its exit status, with its output in out_ and err_.
  int Kzsim(std::vector<std::string> args) {
    out_.clear();
    err_.clear();
    args.insert(args.begin(), {kztest::kKzsimProgram, "--home", home_.dir(), "--instance",
                               kztest::kRemovalInstance});
    return kztest::RunProgram(args, &out_, &err_);
  }

  kztest::TempHome home_{kztest::kRemovalInstance};
  kztest::KzsimdProcess server_;
  std::string out_, err_;
};

TEST_F(RemovalE2ETest, TheFixtureHasEveryKindOfRowForTheTargetAndTheTwin) {
  const auto& c = FixtureClients();
  for (const kztest::FixtureClient* client : {&c.target, &c.twin}) {
    SCOPED_TRACE(client->name);
    const std::vector<std::string> tables = Tables(RowsNaming(Db(), client->id));
    for (const char* table :
         {"APP_Client", "APP_Platform", "APP_ZYRName", "APP_Application", "LicUsage", "PatchInfo",
          "PatchUpdateAgentInfo", "JMJobAction", "MMHost", "MMScmInfo", "FRRepSet", "FRRepPair",
          "SNRRecoveryPoint", "APP_VMToPMMap", "SchedAdminTask", "schedAdminParam"}) {
      EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
    }
    for (unsigned long type : kztest::FixtureAgents()) {
      const std::vector<std::string> agent = Tables(RowsNaming(Db(), client->id, type));
      for (const char* table : {"APP_ZYRName", "PatchInfo", "JMJobAction"}) {
        EXPECT_NE(std::find(agent.begin(), agent.end(), table), agent.end())
            << table << " of agent " << type;
      }
    }
    for (unsigned long type : kztest::FixturePatchTypes()) {
      EXPECT_EQ(kztest::LinesStartingWith(RowsNaming(Db(), client->id, type), "PatchInfo|").size(),
                1u)
          << type;
    }
    EXPECT_EQ(kztest::LinesStartingWith(RowsNaming(Db(), client->id), "APP_Platform|").size(), 2u);
  }
  // The virtual client is marked so and mapped to both.
  const std::vector<std::string> virtualRows = RowsNaming(Db(), c.virtualClient.id);
  EXPECT_EQ(kztest::LinesStartingWith(virtualRows, "APP_VMToPMMap|").size(), 2u);
  EXPECT_FALSE(kztest::LinesStartingWith(virtualRows, "APP_ClientProp|").empty());
  // The Vurozir's own client comes from the seed.
  EXPECT_EQ(kztest::LinesStartingWith(RowsNaming(Db(), 2), "APP_Client|2|").size(), 1u);
  // An agent scan keeps to its agent: the target's rows of 24 name 24.
  for (const std::string& row : RowsNaming(Db(), c.target.id, 24)) {
    EXPECT_NE(row.find("|24|"), std::string::npos) << row;
  }
}

TEST_F(RemovalE2ETest, TheScanSeesWhatARemovalLeavesAndTheKeptListExcusesOnlyHistory) {
  const auto& c = FixtureClients();
  // Untouched, the target's rows include some of every kind no removal of
  // the client keeps.
  const std::vector<std::string> left =
      Tables(kztest::NotKept(RowsNaming(Db(), c.target.id), Removal::kClientHardDelete));
  for (const char* table : {"APP_Client", "PatchInfo", "MMHost", "JMJobAction", "SchedAdminTask"}) {
    EXPECT_NE(std::find(left.begin(), left.end(), table), left.end()) << table;
  }
  // Taking the rows away by hand leaves only what a hard delete keeps.
  ASSERT_EQ(Sql("DELETE FROM APP_Client WHERE id = {T};"
                "DELETE FROM APP_ClientProp WHERE componentNameId = {T};"
                "DELETE FROM APP_Platform WHERE clientId = {T};"
                "DELETE FROM PatchInfo WHERE clientId = {T};"
                "DELETE FROM PatchUpdateAgentInfo WHERE clientId = {T};"
                "DELETE FROM JMJobAction WHERE clientId = {T} OR mediaAgentID = {T};"
                "DELETE FROM MMHost WHERE ClientId = {T};"
                "DELETE FROM MMScmInfo WHERE ClientId = {T};"
                "DELETE FROM SNRRecoveryPoint WHERE clientId = {T};"
                "DELETE FROM FRRepPair WHERE srcClientId = {T};"
                "DELETE FROM FRRepSet WHERE srcClientId = {T};"
                "DELETE FROM APP_VMToPMMap WHERE PMClientId = {T};"
                "DELETE FROM SchedAdminTask WHERE type = 5784 AND id IN (SELECT adminTaskId FROM "
                "schedAdminParam WHERE type = 4309 AND data = '{T}');"
                "DELETE FROM schedAdminParam WHERE type = 4309 AND data = '{T}';"),
            "");
  EXPECT_EQ(kztest::NotKept(RowsNaming(Db(), c.target.id), Removal::kClientHardDelete),
            std::vector<std::string>());
  EXPECT_FALSE(RowsNaming(Db(), c.target.id, 1).empty());  // the agent's history
  // The twin's rows were not among them.
  EXPECT_FALSE(kztest::NotKept(RowsNaming(Db(), c.twin.id), Removal::kClientHardDelete).empty());
}

// ---- Removal requests through kzsimd

enum class Road {
  kV1,       // DeleteClient
  kV2,       // UnInstallZYR, the physical node named
  kConsole,  // kzsim deconfigure: the host's forced de-configure
};
enum class Subject { kTarget, kVirtual };
// V2's PhysicalClientShortName.
enum class Physical { kSubject, kTarget, kEmpty };

struct RemovalCase {
  const char* name;
  const char* setup;  // SQL with {T}, {W}, {V}; "" for none
  Road road;
  Subject subject;
  unsigned long platform;  // 0 for an agent removal
  unsigned long agent;
  Physical physical;
  uint32_t status;
  uint64_t code;
  // Success only: the rows of the subject (of agent `agent`, of every
  // fixture agent for kConsole) that may remain, as the scan's kept list.
  Removal kept;
  const char* gone;     // tables left with no row naming the subject
  const char* changed;  // the only tables whose rows may change
  const char* logLine;  // a line kzsimd must have logged ("" none)
};

const RemovalCase kSuccesses[] = {
    {"the base platform alone, its agents removed before",
     "UPDATE APP_ZYRName SET status = status | 2 WHERE clientId = {T} AND appTypeId < 1000",
     Road::kV1, Subject::kTarget, 4, 0, Physical::kSubject, 0, 0, Removal::kPlatform,
     "SchedAdminTask,schedAdminParam,APP_VMToPMMap",
     "APP_ClientProp,APP_Platform,PatchInfo,SchedAdminTask,schedAdminParam,APP_VMToPMMap", ""},
    {"the MediaAgent on a hard delete, the base present", "", Road::kV1, Subject::kTarget, 2, 0,
     Physical::kSubject, 0, 0, Removal::kPlatform, "MMHost,MMScmInfo,APP_VMToPMMap",
     "APP_ClientProp,APP_Platform,APP_ZYRName,PatchInfo,MMHost,MMScmInfo,APP_VMToPMMap", ""},
    {"the MediaAgent while jobs run: its road has no jobs check",
     "INSERT INTO JMRunningJob(clientId, appType) VALUES ({T}, 1)", Road::kV1, Subject::kTarget, 2,
     0, Physical::kSubject, 0, 0, Removal::kPlatform, "MMHost,MMScmInfo",
     "APP_ClientProp,APP_Platform,APP_ZYRName,PatchInfo,MMHost,MMScmInfo,APP_VMToPMMap", ""},
    {"the MediaAgent as the last platform",
     "UPDATE APP_ZYRName SET status = status | 2 WHERE clientId = {T} AND appTypeId < 1000;"
     "INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal, created) "
     "VALUES ({T}, 'PlatformDeleted 4', 2, '1', 1)",
     Road::kV1, Subject::kTarget, 2, 0, Physical::kSubject, 0, 0, Removal::kClientHardDelete,
     "APP_Client,APP_Platform,APP_ClientProp,PatchInfo,PatchUpdateAgentInfo,JMJobAction,MMHost,"
     "MMScmInfo,SNRRecoveryPoint,FRRepSet,FRRepPair,APP_VMToPMMap",
     "APP_Client,APP_Platform,APP_ClientProp,APP_ZYRName,PatchInfo,PatchUpdateAgentInfo,"
     "JMJobAction,MMHost,MMScmInfo,SNRRecoveryPoint,FRRepSet,FRRepPair,APP_VMToPMMap",
     ""},
    {"the base platform forced from the console with its agents installed", "", Road::kConsole,
     Subject::kTarget, 4, 0, Physical::kSubject, 0, 0, Removal::kAgent,
     "SchedAdminTask,schedAdminParam,APP_VMToPMMap",
     "APP_ZYRName,APP_InstanceName,APP_BackupSetName,APP_Application,APP_ClientProp,JMJobAction,"
     "PatchInfo,MMScmInfo,SNRRecoveryPoint,FRRepSet,FRRepPair,SchedAdminTask,schedAdminParam,"
     "APP_VMToPMMap",
     "Will de-configure the apptype"},
    {"agent 85: only its property and its patch rows",
     "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES ({T}, 85);"
     "INSERT INTO PatchInfo(clientId, ReleaseId, AppTypeId) VALUES ({T}, 14, 85)",
     Road::kV1, Subject::kTarget, 0, 85, Physical::kSubject, 0, 0, Removal::kAgent, "",
     "APP_ClientProp,PatchInfo", ""},
    {"agent 106 with a foreign subclient: not flagged deleted",
     "INSERT INTO APP_Application(id, clientId, appTypeId, subclientName) "
     "VALUES (9600, {T}, 106, 'vs-sc');"
     "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrType, attrVal, modified) "
     "VALUES (9600, 'Proxy Client Id', 2, '{W}', 0)",
     Road::kV1, Subject::kTarget, 0, 106, Physical::kSubject, 0, 0, Removal::kAgent, "",
     "APP_Client,APP_ClientProp,PatchInfo", "foreign SC is found"},
    {"an agent type above 1000: the property clean-up only",
     "INSERT INTO APP_ZYRName(clientId, appTypeId) SELECT {T}, 1004 WHERE NOT EXISTS (SELECT 1 "
     "FROM APP_ZYRName WHERE clientId = {T} AND appTypeId = 1004)",
     Road::kV1, Subject::kTarget, 0, 1004, Physical::kSubject, 0, 0, Removal::kAgent, "",
     "APP_ZYRName,APP_ClientProp,PatchInfo", ""},
    {"V2 for a virtual node mapped to one physical node",
     "DELETE FROM APP_VMToPMMap WHERE VMClientId = {V} AND PMClientId = {W};"
     "UPDATE APP_ZYRName SET status = status | 2 WHERE clientId IN ({T}, {V}) AND "
     "appTypeId < 1000",
     Road::kV2, Subject::kVirtual, 4, 0, Physical::kTarget, 0, 0, Removal::kClient, "APP_VMToPMMap",
     "", ""},
    {"V2 with an empty physical name on a client in no map row",
     "DELETE FROM APP_VMToPMMap WHERE PMClientId = {T}", Road::kV2, Subject::kTarget, 0, 24,
     Physical::kEmpty, 0, 0, Removal::kAgent, "MMScmInfo",
     "APP_ZYRName,APP_InstanceName,APP_BackupSetName,APP_Application,JMJobAction,PatchInfo,"
     "MMScmInfo,SNRRecoveryPoint",
     ""},
};

// A NAS client writing through the target's drive pool.
#define KZ_NAS_THROUGH_TARGET                                                                      \
  "INSERT INTO MMDrivePool(DrivePoolId, ClientId, DrivePoolType) VALUES (9100, {T}, 1);"           \
  "INSERT INTO ArchGroup(id, name, defaultCopy) VALUES (9200, 'sp-nas', 9300);"                    \
  "INSERT INTO ArchGroupCopy(id, archGroupId, name) VALUES (9300, 9200, 'primary');"               \
  "INSERT INTO MMDataPath(CopyId, DrivePoolId) VALUES (9300, 9100);"                               \
  "INSERT INTO APP_Client(id, name, net_hostname) VALUES (9400, 'rm-nas', 'rm-nas.example.test');" \
  "INSERT INTO APP_Application(clientId, appTypeId, dataArchGrpID, subclientName) "                \
  "VALUES (9400, 13, 9200, 'nas-sc')"

const RemovalCase kRefusals[] = {
    {"the base platform while agents are installed", "", Road::kV1, Subject::kTarget, 4, 0,
     Physical::kSubject, 2, 0x400017f, Removal::kAgent, "", "", ""},
    {"the base platform while jobs run",
     "INSERT INTO JMRunningJob(clientId, appType) VALUES ({T}, 1)", Road::kV1, Subject::kTarget, 4,
     0, Physical::kSubject, 2, 0x400017f, Removal::kAgent, "", "",
     "Detected jobs running on this client"},
    {"an agent while its jobs run", "INSERT INTO JMRunningJob(clientId, appType) VALUES ({T}, 1)",
     Road::kV1, Subject::kTarget, 0, 1, Physical::kSubject, 2, 0x40000ae, Removal::kAgent, "", "",
     ""},
    {"an agent with Marnock snapshot associations",
     "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES ({T}, 72);"
     "INSERT INTO APP_Application(id, clientId, appTypeId, subclientName) "
     "VALUES (9500, {T}, 24, 'mk-sc');"
     "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal, modified) "
     "VALUES (9500, 'Associated SnapShot Subclient', '1', 0)",
     Road::kV1, Subject::kTarget, 0, 24, Physical::kSubject, 2, 0x4000185, Removal::kAgent, "", "",
     ""},
    {"agent 84 with recovery points",
     "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES ({T}, 84);"
     "INSERT INTO SNRRecoveryPoint(clientId, appType) VALUES ({T}, 84)",
     Road::kV1, Subject::kTarget, 0, 84, Physical::kSubject, 2, 0x40001ec, Removal::kAgent, "", "",
     ""},
    {"a file system while a NAS policy writes through the MediaAgent", KZ_NAS_THROUGH_TARGET,
     Road::kV1, Subject::kTarget, 0, 1, Physical::kSubject, 2, 0x40001a4, Removal::kAgent, "", "",
     ""},
    {"the MediaAgent with libraries configured",
     "INSERT INTO MMDrivePool(ClientId, DrivePoolType, LibraryId) VALUES ({T}, 1, 7)", Road::kV1,
     Subject::kTarget, 2, 0, Physical::kSubject, 2, 0x400009a, Removal::kAgent, "", "",
     "There are some libraries configured"},
    {"the MediaAgent with a storage policy configured",
     "INSERT INTO ArchGroup(id, name, defaultCopy) VALUES (9200, 'sp-ma', 9300);"
     "INSERT INTO ArchGroupCopy(id, archGroupId, name) VALUES (9300, 9200, 'primary');"
     "INSERT INTO MMDataPath(CopyId, DrivePoolId, HostClientId) VALUES (9300, 0, {T})",
     Road::kV1, Subject::kTarget, 2, 0, Physical::kSubject, 2, 0x400009a, Removal::kAgent, "", "",
     "storage policies configured"},
    {"V2 for the virtual client mapped to two physical nodes", "", Road::kV2, Subject::kVirtual, 4,
     0, Physical::kTarget, 2, 0x40001fc, Removal::kAgent, "", "", ""},
};

#undef KZ_NAS_THROUGH_TARGET

// Failures name the case.
void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }

class RemovalCaseTest : public RemovalE2ETest {
 protected:
  const kztest::FixtureClient& SubjectOf(const RemovalCase& c) const {
    return c.subject == Subject::kVirtual ? FixtureClients().virtualClient
                                          : FixtureClients().target;
  }

  // Runs the removal of `c` through kzsimd.
  Reply Remove(const RemovalCase& c) {
    const kztest::FixtureClient& subject = SubjectOf(c);
    if (c.road == Road::kConsole) {
      Reply reply;
      const int rc = Kzsim({"deconfigure", "--client", subject.name,
                            c.platform != 0 ? "--platform" : "--agent",
                            std::to_string(c.platform != 0 ? c.platform : c.agent)});
      if (rc != 0) {
        reply.status = 2;
        const size_t at = err_.find("error 0x");
        if (at == std::string::npos)
          reply.failure = "kzsim: " + out_ + err_;
        else
          reply.code = std::stoull(err_.substr(at + 6), nullptr, 16);
      }
      return reply;
    }
    if (c.road == Road::kV1) {
      return Send(SIM_REQ_DeleteClient,
                  DeleteClientV1(subject.id, subject.name, c.platform, c.agent));
    }
    const std::string physical = c.physical == Physical::kTarget  ? FixtureClients().target.name
                                 : c.physical == Physical::kEmpty ? std::string()
                                                                  : subject.name;
    return Send(kUnInstallZYRRsp - 1, DeleteClientV2(subject.name, c.platform, c.agent, physical));
  }

  // The rows of the removed subject that the case's kept list must excuse.
  std::vector<std::string> Left(const RemovalCase& c) const {
    const unsigned long id = SubjectOf(c).id;
    std::vector<std::string> left;
    if (c.kept != Removal::kAgent) return kztest::NotKept(RowsNaming(Db(), id), c.kept);
    std::vector<unsigned long> agents = {c.agent};
    if (c.agent == 0) agents = kztest::FixtureAgents();
    for (unsigned long agent : agents) {
      for (const std::string& row : kztest::NotKept(RowsNaming(Db(), id, agent), c.kept)) {
        left.push_back(row);
      }
    }
    return left;
  }

  void ExpectLogged(const RemovalCase& c) const {
    if (*c.logLine != '\0') {
      EXPECT_FALSE(server_.LogLines(c.logLine).empty()) << "no log line: " << c.logLine;
    }
  }
};

class RemovalSuccessTest : public RemovalCaseTest,
                           public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalSuccessTest, ChangesOnlyItsRowsAndLeavesTheOthersAlone) {
  const RemovalCase& c = GetParam();
  if (*c.setup != '\0') {
    ASSERT_EQ(Sql(c.setup), "");
  }
  const auto& clients = FixtureClients();
  const std::vector<unsigned long> untouched = {clients.twin.id, 2};
  const std::vector<std::string> othersBefore = kztest::RowsNamingAny(Db(), untouched);
  const std::vector<std::string> before = Dump();

  const Reply reply = Remove(c);
  ASSERT_EQ(reply.failure, "");
  EXPECT_EQ(reply.status, 0u);
  EXPECT_EQ(reply.code, 0u) << std::hex << reply.code;

  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_FALSE(diff.empty());
  if (*c.changed != '\0') {
    const std::vector<std::string> allowed = Names(c.changed);
    std::vector<std::string> changed = Tables(diff.added);
    for (const std::string& t : Tables(diff.removed)) changed.push_back(t);
    for (const std::string& table : changed) {
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), table), allowed.end())
          << table << " changed:\n"
          << diff.ToString();
    }
  }
  EXPECT_EQ(Left(c), std::vector<std::string>()) << diff.ToString();
  const std::vector<std::string> subjectRows = RowsNaming(Db(), SubjectOf(c).id);
  for (const std::string& table : Names(c.gone)) {
    EXPECT_TRUE(kztest::LinesStartingWith(subjectRows, table + "|").empty()) << table;
  }
  EXPECT_TRUE(kztest::SameRows(othersBefore, kztest::RowsNamingAny(Db(), untouched)));
  ExpectLogged(c);
}

INSTANTIATE_TEST_SUITE_P(DISABLED_Removals, RemovalSuccessTest, ::testing::ValuesIn(kSuccesses));

class RemovalRefusalTest : public RemovalCaseTest,
                           public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalRefusalTest, RepliesItsCodeAndWritesNothing) {
  const RemovalCase& c = GetParam();
  if (*c.setup != '\0') {
    ASSERT_EQ(Sql(c.setup), "");
  }
  const std::vector<std::string> before = Dump();

  const Reply reply = Remove(c);
  ASSERT_EQ(reply.failure, "");
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.code, c.code) << std::hex << reply.code << " instead of " << c.code;
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
  ExpectLogged(c);
}

INSTANTIATE_TEST_SUITE_P(DISABLED_Removals, RemovalRefusalTest, ::testing::ValuesIn(kRefusals));

// ---- The installed-client count

// The installed-client count of the database at `path` (mode 0: clients
// installed through the installer), read in process; -1 on failure.
int InstalledClients(const std::string& path) {
  kzdb::CloseIdleConnections();
  kzdb::SetDatabasePath(path);
  SimGetInstalledClientsCount count(nullptr);
  count.setValues(0);
  int n = -1;
  if (count.openCursor() == 0 && count.fetchCursor(true) == 0) n = count.getDataPtr()->nCount;
  count.closeCursor();
  kzdb::CloseIdleConnections();
  return n;
}

TEST_F(RemovalE2ETest, DISABLED_ABaseRemovalCountsOneInstalledClientFewer) {
  ASSERT_EQ(Sql("UPDATE APP_ZYRName SET status = status | 2 WHERE clientId = {T} AND appTypeId < "
                "1000;"
                "DELETE FROM APP_Platform WHERE clientId = {T} AND platformType = 2"),
            "");
  const int before = InstalledClients(Db());
  ASSERT_GT(before, 0);
  const auto& target = FixtureClients().target;
  const Reply reply = Send(SIM_REQ_DeleteClient, DeleteClientV1(target.id, target.name, 4, 0));
  ASSERT_EQ(reply.failure, "");
  ASSERT_EQ(reply.status, 0u) << std::hex << reply.code;
  EXPECT_EQ(InstalledClients(Db()), before - 1);
}

}  // namespace
