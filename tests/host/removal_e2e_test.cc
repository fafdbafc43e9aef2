// Removals of platforms, clients and agents end to end: requests through a
// real kzsimd on the removal fixture, each pinned with the dump of the
// database and the scan of the rows that still name the removed client.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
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
  kV2,       // UnInstallZYR
  kConsole,  // kzsim deconfigure: the host's forced de-configure
};
enum class Subject { kTarget, kVirtual };
// V2's PhysicalClientShortName.
enum class Physical { kSubject, kTarget, kEmpty };

// One removal: a platform (agent 0) or an agent (platform 0) of a client.
struct Request {
  Road road;
  Subject subject;
  unsigned long platform;
  unsigned long agent;
  Physical physical;
};

struct SuccessCase {
  const char* name;
  const char* setup;            // SQL with {T}, {W}, {V}; "" for none
  unsigned long priorPlatform;  // removed through DeleteClient before (0 none)
  Request request;
  // The rows of the subject (of its agent; of every fixture agent for a
  // platform taken with its agents) the removal keeps: the scan's kept list,
  // and tables kept beyond it in this case.
  Removal kept;
  const char* alsoKept;
  const char* gone;     // tables left with no row naming the subject (or its agent)
  const char* changed;  // the only tables whose rows change
  const char* logLine;  // a line kzsimd logs ("" none)
};

struct RefusalCase {
  const char* name;
  const char* setup;
  Request request;
  uint64_t code;
  const char* logLine;
};

// Failures name the case.
void PrintTo(const SuccessCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

constexpr Request V1Platform(unsigned long platform) {
  return {Road::kV1, Subject::kTarget, platform, 0, Physical::kSubject};
}
constexpr Request V1Agent(unsigned long agent) {
  return {Road::kV1, Subject::kTarget, 0, agent, Physical::kSubject};
}

// The target's agents marked deleted, as earlier agent removals leave them.
#define KZ_AGENTS_REMOVED \
  "UPDATE APP_ZYRName SET status = status | 2 WHERE clientId = {T} AND appTypeId < 1000;"

const SuccessCase kSuccesses[] = {
    // The map row of the target as physical node goes (no force, not a
    // virtual-node removal), so its base patch rows go too.
    {"the base platform alone, its agents removed before", KZ_AGENTS_REMOVED, 0, V1Platform(4),
     Removal::kPlatform, "", "SchedAdminTask,schedAdminParam,APP_VMToPMMap",
     "APP_ClientProp,PatchInfo,SchedAdminTask,schedAdminParam,APP_VMToPMMap", ""},
    // A client without a MediaAgent: the client is marked deleted.
    {"the base platform as the client's last platform",
     KZ_AGENTS_REMOVED "DELETE FROM APP_Platform WHERE clientId = {T} AND platformType = 2;"
                       "DELETE FROM MMHost WHERE ClientId = {T};"
                       "DELETE FROM MMScmInfo WHERE ClientId = {T};"
                       "DELETE FROM PatchInfo WHERE clientId = {T} AND AppTypeId IN (1002, 1004)",
     0, V1Platform(4), Removal::kClient, "",
     "PatchInfo,SchedAdminTask,schedAdminParam,APP_VMToPMMap",
     "APP_Client,APP_ClientProp,PatchInfo,PatchUpdateAgentInfo,SchedAdminTask,schedAdminParam,"
     "APP_VMToPMMap",
     "So mark whole client deleted"},
    {"the MediaAgent on a hard delete, the base present", "", 0, V1Platform(2), Removal::kPlatform,
     "", "MMHost,MMScmInfo,APP_VMToPMMap",
     "APP_Client,APP_ClientProp,APP_Platform,APP_ZYRName,PatchInfo,MMHost,MMScmInfo,APP_VMToPMMap",
     ""},
    {"the MediaAgent while jobs run: its road has no jobs check",
     "INSERT INTO JMRunningJob(clientId, appType) VALUES ({T}, 1)", 0, V1Platform(2),
     Removal::kPlatform, "JMRunningJob", "MMHost,MMScmInfo",
     "APP_Client,APP_ClientProp,APP_Platform,APP_ZYRName,PatchInfo,MMHost,MMScmInfo,APP_VMToPMMap",
     ""},
    // The base went through a removal before; the MediaAgent's removal
    // then takes the client and every row that only describes it.
    {"the MediaAgent as the last platform", KZ_AGENTS_REMOVED, 4, V1Platform(2),
     Removal::kClientHardDelete, "",
     "APP_Client,APP_Platform,APP_ClientProp,PatchInfo,PatchUpdateAgentInfo,JMJobAction,MMHost,"
     "MMScmInfo,SNRRecoveryPoint,FRRepSet,FRRepPair",
     "APP_Client,APP_Platform,APP_ClientProp,APP_ZYRName,PatchInfo,PatchUpdateAgentInfo,"
     "JMJobAction,MMHost,MMScmInfo,SNRRecoveryPoint,FRRepSet,FRRepPair",
     "this is the last platform to be uninstalled"},
    // Each agent goes first; the base stays while the MediaAgent does.
    {"the base platform forced from the console with its agents installed",
     "",
     0,
     {Road::kConsole, Subject::kTarget, 4, 0, Physical::kSubject},
     Removal::kAgent,
     "",
     "SchedAdminTask,schedAdminParam,APP_VMToPMMap",
     "APP_ZYRName,APP_InstanceName,APP_BackupSetName,APP_Application,APP_ClientProp,JMJobAction,"
     "PatchInfo,MMScmInfo,SchedAdminTask,schedAdminParam,APP_VMToPMMap",
     "Will de-configure the apptype"},
    // 85 runs no check, so the map row stays, and a physical node of a
    // virtual client keeps its patch rows of a type.
    {"agent 85 on the physical node of a virtual client: only its property",
     "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES ({T}, 85);"
     "INSERT INTO PatchInfo(clientId, ReleaseId, AppTypeId) VALUES ({T}, 14, 85)",
     0, V1Agent(85), Removal::kAgent, "PatchInfo", "", "APP_ClientProp", ""},
    {"agent 85 on a client in no map row: its property and its patch rows",
     "DELETE FROM APP_VMToPMMap WHERE PMClientId = {T};"
     "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES ({T}, 85);"
     "INSERT INTO PatchInfo(clientId, ReleaseId, AppTypeId) VALUES ({T}, 14, 85)",
     0, V1Agent(85), Removal::kAgent, "", "PatchInfo", "APP_ClientProp,PatchInfo", ""},
    // The server-side mark-delete is skipped and the agent's row is not
    // flagged; the client becomes a dummy client.
    {"agent 106 with a foreign subclient",
     "INSERT INTO APP_Application(id, clientId, appTypeId, subclientName) "
     "VALUES (9600, {T}, 106, 'vs-sc');"
     "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrType, attrVal, modified) "
     "VALUES (9600, 'Proxy Client Id', 2, '{W}', 0)",
     0, V1Agent(106), Removal::kAgent, "", "PatchInfo",
     "APP_Client,APP_ClientProp,PatchInfo,APP_VMToPMMap", "foreign SC is found"},
    // Above 1000 only the property clean-up runs: no patch-row deletion.
    {"an agent type above 1000", "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES ({T}, 1004)",
     0, V1Agent(1004), Removal::kAgent, "PatchInfo", "APP_VMToPMMap",
     "APP_ZYRName,APP_ClientProp,APP_VMToPMMap", ""},
    // The node belongs to the virtual client alone: its base goes too.
    {"V2 for a virtual node mapped to one physical node",
     "DELETE FROM APP_VMToPMMap WHERE VMClientId = {V} AND PMClientId = {W};" KZ_AGENTS_REMOVED
     "UPDATE APP_ZYRName SET status = status | 2 WHERE clientId = {V} AND appTypeId < 1000",
     0,
     {Road::kV2, Subject::kVirtual, 4, 0, Physical::kTarget},
     Removal::kClient,
     "",
     "APP_VMToPMMap",
     "",
     ""},
    {"V2 with an empty physical name on a client in no map row",
     "DELETE FROM APP_VMToPMMap WHERE PMClientId = {T}",
     0,
     {Road::kV2, Subject::kTarget, 0, 24, Physical::kEmpty},
     Removal::kAgent,
     "",
     "PatchInfo,MMScmInfo",
     "APP_ZYRName,APP_InstanceName,APP_BackupSetName,APP_Application,JMJobAction,PatchInfo,"
     "MMScmInfo",
     ""},
};

// A NAS client writing through the target's drive pool; the target's
// MediaAgent platform is as the install flow recorded it.
#define KZ_NAS_THROUGH_TARGET                                                                      \
  "INSERT INTO MMDrivePool(DrivePoolId, ClientId, DrivePoolType) VALUES (9100, {T}, 1);"           \
  "INSERT INTO ArchGroup(id, name, defaultCopy) VALUES (9200, 'sp-nas', 9300);"                    \
  "INSERT INTO ArchGroupCopy(id, archGroupId, name) VALUES (9300, 9200, 'primary');"               \
  "INSERT INTO MMDataPath(CopyId, DrivePoolId) VALUES (9300, 9100);"                               \
  "INSERT INTO APP_Client(id, name, net_hostname) VALUES (9400, 'rm-nas', 'rm-nas.example.test');" \
  "INSERT INTO APP_Application(clientId, appTypeId, dataArchGrpID, subclientName) "                \
  "VALUES (9400, 13, 9200, 'nas-sc')"

const RefusalCase kRefusals[] = {
    {"the base platform while agents are installed", "", V1Platform(4), 0x400017f,
     "detected that there are configured ZYRs present"},
    {"the base platform while jobs run",
     "INSERT INTO JMRunningJob(clientId, appType) VALUES ({T}, 1)", V1Platform(4), 0x400017f,
     "Detected jobs running on this client"},
    {"an agent while its jobs run", "INSERT INTO JMRunningJob(clientId, appType) VALUES ({T}, 1)",
     V1Agent(1), 0x40000ae, ""},
    {"an agent with Marnock snapshot associations",
     "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES ({T}, 72);"
     "INSERT INTO APP_Application(id, clientId, appTypeId, subclientName) "
     "VALUES (9500, {T}, 24, 'mk-sc');"
     "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal, modified) "
     "VALUES (9500, 'Associated SnapShot Subclient', '1', 0)",
     V1Agent(24), 0x4000185, ""},
    {"agent 84 with recovery points",
     "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES ({T}, 84);"
     "INSERT INTO SNRRecoveryPoint(clientId, appType) VALUES ({T}, 84)",
     V1Agent(84), 0x40001ec, ""},
    {"a file system while a NAS policy writes through the MediaAgent", KZ_NAS_THROUGH_TARGET,
     V1Agent(1), 0x40001a4, ""},
    {"the MediaAgent with libraries configured",
     "INSERT INTO MMDrivePool(ClientId, DrivePoolType, LibraryId) VALUES ({T}, 1, 7)",
     V1Platform(2), 0x400009a, "There are some libraries configured"},
    {"the MediaAgent with a storage policy configured",
     "INSERT INTO ArchGroup(id, name, defaultCopy) VALUES (9200, 'sp-ma', 9300);"
     "INSERT INTO ArchGroupCopy(id, archGroupId, name) VALUES (9300, 9200, 'primary');"
     "INSERT INTO MMDataPath(CopyId, DrivePoolId, HostClientId) VALUES (9300, 0, {T})",
     V1Platform(2), 0x400009a, "storage policies configured"},
    // The virtual client stays on its other node: the map refuses it (what
    // went before, the named node's base included, is rolled back).
    {"V2 for the virtual client mapped to two physical nodes",
     KZ_AGENTS_REMOVED,
     {Road::kV2, Subject::kVirtual, 4, 0, Physical::kTarget},
     0x40001fc,
     "can not be uninstalled/de-configured"},
    // The named node belongs to the virtual client alone and goes first; its
    // own removal is refused (agents installed), which fails the virtual
    // client's with 0x40001db.
    {"V2 for the virtual client whose named node cannot go",
     "",
     {Road::kV2, Subject::kVirtual, 4, 0, Physical::kTarget},
     0x40001db,
     ""},
};

#undef KZ_NAS_THROUGH_TARGET
#undef KZ_AGENTS_REMOVED

class RemovalCaseTest : public RemovalE2ETest {
 protected:
  static const kztest::FixtureClient& SubjectOf(const Request& r) {
    return r.subject == Subject::kVirtual ? FixtureClients().virtualClient
                                          : FixtureClients().target;
  }

  // Runs `setup` on the database kzsimd serves.
  void Setup(const char* setup) {
    if (*setup != '\0') {
      ASSERT_EQ(Sql(setup), "");
    }
  }

  // Runs the removal `r` through kzsimd.
  Reply Remove(const Request& r) {
    const kztest::FixtureClient& subject = SubjectOf(r);
    if (r.road == Road::kConsole) return Deconfigure(subject, r);
    if (r.road == Road::kV1) {
      return Send(SIM_REQ_DeleteClient,
                  DeleteClientV1(subject.id, subject.name, r.platform, r.agent));
    }
    const std::string physical = r.physical == Physical::kTarget  ? FixtureClients().target.name
                                 : r.physical == Physical::kEmpty ? std::string()
                                                                  : subject.name;
    return Send(kUnInstallZYRRsp - 1, DeleteClientV2(subject.name, r.platform, r.agent, physical));
  }

  // kzsim deconfigure: exit status 0, or 1 with "error 0x<code>" (status 2).
  Reply Deconfigure(const kztest::FixtureClient& subject, const Request& r) {
    Reply reply;
    const bool platform = r.platform != 0;
    if (Kzsim({"deconfigure", "--client", subject.name, platform ? "--platform" : "--agent",
               std::to_string(platform ? r.platform : r.agent)}) == 0) {
      return reply;
    }
    reply.status = 2;
    const size_t at = err_.find("error 0x");
    if (at == std::string::npos) {
      reply.failure = "kzsim: " + out_ + err_;
    } else {
      reply.code = std::stoull(err_.substr(at + 6), nullptr, 16);
    }
    return reply;
  }

  // The rows naming the removed subject (or its agents) that neither the
  // scan's kept list nor `alsoKept` excuses.
  std::vector<std::string> Left(const SuccessCase& c) const {
    const unsigned long id = SubjectOf(c.request).id;
    std::vector<std::string> rows;
    if (c.kept != Removal::kAgent) {
      rows = kztest::NotKept(RowsNaming(Db(), id), c.kept);
    } else {
      std::vector<unsigned long> agents = {c.request.agent};
      if (c.request.agent == 0) agents = kztest::FixtureAgents();
      for (unsigned long agent : agents) {
        for (const std::string& row : kztest::NotKept(RowsNaming(Db(), id, agent), c.kept)) {
          rows.push_back(row);
        }
      }
    }
    const std::vector<std::string> also = Names(c.alsoKept);
    std::vector<std::string> left;
    for (const std::string& row : rows) {
      if (std::find(also.begin(), also.end(), row.substr(0, row.find('|'))) == also.end()) {
        left.push_back(row);
      }
    }
    return left;
  }

  void ExpectLogged(const char* line) const {
    if (*line != '\0') {
      EXPECT_FALSE(server_.LogLines(line).empty()) << "not logged: " << line;
    }
  }
};

class RemovalSuccessTest : public RemovalCaseTest,
                           public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(RemovalSuccessTest, ChangesOnlyItsRowsAndLeavesTheOthersAlone) {
  const SuccessCase& c = GetParam();
  Setup(c.setup);
  if (c.priorPlatform != 0) {
    const Reply prior = Remove(V1Platform(c.priorPlatform));
    ASSERT_EQ(prior.failure, "");
    ASSERT_EQ(prior.status, 0u) << std::hex << prior.code;
  }
  const std::vector<unsigned long> untouched = {FixtureClients().twin.id, 2};
  const std::vector<std::string> othersBefore = kztest::RowsNamingAny(Db(), untouched);
  const std::vector<std::string> before = Dump();

  const Reply reply = Remove(c.request);
  ASSERT_EQ(reply.failure, "");
  EXPECT_EQ(reply.status, 0u);
  EXPECT_EQ(reply.code, 0u) << std::hex << reply.code;

  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  std::vector<std::string> changed = Tables(diff.added);
  for (const std::string& table : Tables(diff.removed)) changed.push_back(table);
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::vector<std::string> allowed = Names(c.changed);
  std::sort(allowed.begin(), allowed.end());
  if (*c.changed != '\0') {
    std::vector<std::string> unexpected;
    std::set_difference(changed.begin(), changed.end(), allowed.begin(), allowed.end(),
                        std::back_inserter(unexpected));
    EXPECT_EQ(unexpected, std::vector<std::string>()) << diff.ToString();
  }
  EXPECT_EQ(Left(c), std::vector<std::string>()) << diff.ToString();
  // Of an agent removal, the rows of that agent.
  const std::vector<std::string> subjectRows =
      RowsNaming(Db(), SubjectOf(c.request).id, c.request.agent);
  for (const std::string& table : Names(c.gone)) {
    EXPECT_EQ(kztest::LinesStartingWith(subjectRows, table + "|"), std::vector<std::string>());
  }
  EXPECT_TRUE(kztest::SameRows(othersBefore, kztest::RowsNamingAny(Db(), untouched)));
  ExpectLogged(c.logLine);
}

INSTANTIATE_TEST_SUITE_P(Removals, RemovalSuccessTest, ::testing::ValuesIn(kSuccesses));

class RemovalRefusalTest : public RemovalCaseTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RemovalRefusalTest, RepliesItsCodeAndWritesNothing) {
  const RefusalCase& c = GetParam();
  Setup(c.setup);
  const std::vector<std::string> before = Dump();

  const Reply reply = Remove(c.request);
  ASSERT_EQ(reply.failure, "");
  EXPECT_EQ(reply.status, 2u);
  EXPECT_EQ(reply.code, c.code) << std::hex << reply.code << " instead of " << c.code;
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
  ExpectLogged(c.logLine);
}

INSTANTIATE_TEST_SUITE_P(Removals, RemovalRefusalTest, ::testing::ValuesIn(kRefusals));

// Forced from the console while the MediaAgent stays, the base stays too,
// and so do its patch rows and its platform.
TEST_F(RemovalCaseTest, AForcedBaseThatStaysKeepsItsPatchRows) {
  const kztest::FixtureClient& target = FixtureClients().target;
  ASSERT_EQ(Remove({Road::kConsole, Subject::kTarget, 4, 0, Physical::kSubject}).failure, "");
  EXPECT_EQ(kztest::LinesStartingWith(RowsNaming(Db(), target.id, 1001), "PatchInfo|").size(), 1u);
  EXPECT_EQ(kztest::LinesStartingWith(RowsNaming(Db(), target.id), "APP_ClientProp|").size(), 1u)
      << "only the no-physical-machine mark";
}

// kzsim remove sends DeleteClient: exit status 0 on success, else 1 with the
// reply's code.
TEST_F(RemovalCaseTest, KzsimRemoveReportsTheReply) {
  const kztest::FixtureClient& target = FixtureClients().target;
  const struct {
    std::vector<std::string> args;
    int exit;
    const char* error;
  } cases[] = {
      {{"--agent", "47"}, 0, ""},
      {{"--client-id", std::to_string(target.id), "--agent", "24"}, 0, ""},
      {{"--platform", "4"}, 1, "error 0x400017f"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"remove", "--client", target.name};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Kzsim(args), c.exit) << out_ << err_;
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
  }
  const std::vector<std::string> rows = RowsNaming(Db(), target.id, 47);
  EXPECT_EQ(kztest::LinesStartingWith(rows, "PatchInfo|"), std::vector<std::string>());
}

// ---- A kill in the middle of removals

// The state of agent `type` of the target: untouched (its rows as in
// `before`), removed whole (flagged deleted, no patch row left), or neither.
enum class AgentState { kUntouched, kRemoved, kPartial };

AgentState StateOf(const std::string& db, unsigned long type,
                   const std::vector<std::string>& before) {
  const std::vector<std::string> rows = RowsNaming(db, FixtureClients().target.id, type);
  if (rows == before) return AgentState::kUntouched;
  const std::vector<std::string> agent = kztest::LinesStartingWith(rows, "APP_ZYRName|");
  // status is the fourth column of APP_ZYRName: id|clientId|appTypeId|status.
  bool flagged = agent.size() == 1;
  if (flagged) {
    std::string rest = agent[0];
    for (int i = 0; i < 4; ++i) rest = rest.substr(rest.find('|') + 1);
    flagged = (std::stoll(rest.substr(0, rest.find('|'))) & 2) != 0;
  }
  const bool patched = !kztest::LinesStartingWith(rows, "PatchInfo|").empty();
  return flagged && !patched ? AgentState::kRemoved : AgentState::kPartial;
}

class RemovalCrashTest : public RemovalCaseTest {
 protected:
  // Starts again on the same home; the database must be intact.
  void RestartAndCheckIntact() {
    ASSERT_GT(server_.Start(home_.dir(), kztest::kRemovalInstance), 0);
    EXPECT_EQ(kztest::QueryTextOnFile(Db(), "PRAGMA integrity_check"), "ok");
  }
};

// Stopped inside the base removal's transaction (at the deletion of its
// scheduled tasks, after its map rows went) and killed: nothing of the
// removal is left, and the same removal then succeeds whole.
TEST_F(RemovalCrashTest, KilledInsideARemovalLeavesNothingOfIt) {
  ASSERT_EQ(Sql("UPDATE APP_ZYRName SET status = status | 2 WHERE clientId = {T} AND "
                "appTypeId < 1000"),
            "");
  ASSERT_EQ(server_.Stop(), 0);
  const std::vector<std::string> before = Dump();
  ASSERT_GT(
      server_.Start(home_.dir(), kztest::kRemovalInstance, "sib.simCSDelScheduleEvents=1:stop"), 0);
  Reply reply;
  std::thread sender([&] { reply = Remove(V1Platform(4)); });
  const bool stopped = kztest::WaitUntilStopped(server_.pid());
  server_.Stop(SIGKILL);
  sender.join();
  ASSERT_TRUE(stopped) << "kzsimd did not stop at the seam";
  EXPECT_NE(reply.failure, "");  // no answer came

  RestartAndCheckIntact();
  EXPECT_TRUE(kztest::SameRows(before, Dump()));
  reply = Remove(V1Platform(4));
  ASSERT_EQ(reply.failure, "");
  EXPECT_EQ(reply.status, 0u) << std::hex << reply.code;
  const std::vector<std::string> rows = RowsNaming(Db(), FixtureClients().target.id);
  EXPECT_EQ(kztest::LinesStartingWith(rows, "SchedAdminTask|"), std::vector<std::string>());
  EXPECT_EQ(
      kztest::LinesStartingWith(RowsNaming(Db(), FixtureClients().target.id, 1001), "PatchInfo|"),
      std::vector<std::string>());
}

// Many short runs, each on a fresh fixture: the target's agents removed one
// after another, the service killed after a random short delay and started
// again. Each agent is then untouched or removed whole, removed whole when
// its success was answered, and only in the order sent. The seed is in the
// trace so a failing run can be replayed.
TEST_F(RemovalCrashTest, KilledAtRandomPointsLeavesEachRemovalWholeOrAbsent) {
  constexpr int kRuns = 10;
  const std::vector<unsigned long> order = {47, 24, 106, 11, 1};
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMs(0, 60);
  std::vector<std::vector<std::string>> before;
  for (unsigned long type : order)
    before.push_back(RowsNaming(Db(), FixtureClients().target.id, type));
  ASSERT_EQ(server_.Stop(), 0);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::string error;
    ASSERT_TRUE(kztest::InstallRemovalFixture(home_.dir(), &error)) << error;
    ASSERT_GT(server_.Start(home_.dir(), kztest::kRemovalInstance), 0);
    std::vector<bool> answered(order.size(), false);
    std::thread sender([&] {
      for (size_t i = 0; i < order.size(); ++i) {
        const Reply reply = Remove(V1Agent(order[i]));
        if (!reply.failure.empty()) return;
        answered[i] = reply.status == 0;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    server_.Stop(SIGKILL);
    sender.join();

    RestartAndCheckIntact();
    bool removedSoFar = true;
    for (size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE("agent " + std::to_string(order[i]));
      const AgentState state = StateOf(Db(), order[i], before[i]);
      EXPECT_NE(state, AgentState::kPartial);
      if (answered[i]) {
        EXPECT_EQ(state, AgentState::kRemoved);
      }
      // A removal is only there when every one sent before it is.
      if (state == AgentState::kRemoved) {
        EXPECT_TRUE(removedSoFar);
      }
      removedSoFar = removedSoFar && state == AgentState::kRemoved;
    }
    ASSERT_EQ(server_.Stop(), 0);
    if (HasFailure()) return;
  }
}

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

TEST_F(RemovalE2ETest, ABaseRemovalCountsOneInstalledClientFewer) {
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
