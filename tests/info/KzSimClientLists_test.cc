// The push-install client lists and the client information lists: the
// converters, filters and file writers in process on a real management
// database; ClientAppTypesList, GetClientInfoList and its version 2 through a
// real kzsimd, the list form through simGetClientInfoList.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimClientLists.h"
#include "KzSim/KzSimLoadDll.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/db/db_errors.h"
#include "platform/net/CKzNetwork.h"
#include "platform/records/client_properties.h"
#include "rows/Db/Cursor/SimGetInstalledClientsInfo.h"
#include "support/install_client.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kMissingArgument = 0x4000006;
constexpr unsigned long kFileNotOpened = 0x40000d6;
// A client id past what an int holds.
constexpr unsigned long kWideId = 3000000000;
// The fault plan's code for a failed statement (SQLite's I/O error).
constexpr int kIoError = 10;

const char kSettings[] =
    "[Base]\nnPLATFORMTYPE = 5\n[Vurozir]\nnTESSARYID = 2\nsCSCLIENTNAME = vurozir\n"
    "sCSHOSTNAME = localhost\n";

// No client but the Vurozir's own, and no install record at all.
const char kNoInstalls[] = "DELETE FROM LicUsage;";

// Client `id` (short name "box<id>", host name `host`) on OS `os` at
// release 14 with `types` recorded and installed (build "0(BUILD84)");
// `status` 4 marks it deleted.
std::string Client(long long id, const std::string& host, int os, const std::vector<int>& types,
                   int status = 0) {
  std::ostringstream sql;
  sql << "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, releaseId, status) "
      << "VALUES (" << id << ", 'box" << id << "', '" << host << "', " << os << ", 14, " << status
      << ");";
  for (int type : types) {
    sql << "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (" << id << ", " << type << ");"
        << "INSERT INTO LicUsage(CId, AppType, OpType, ReleaseId, Build, SimOSID) VALUES (" << id
        << ", " << type << ", 'Install', 14, '0(BUILD84)', " << os << ");";
  }
  return sql.str();
}

// `n` clients from id 100 with agent 29, host names "h<id>".
std::string Clients(int n) {
  std::string sql;
  for (int i = 0; i < n; ++i) sql += Client(100 + i, "h" + std::to_string(100 + i), 6, {29});
  return sql;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ClientListsTest : public ::testing::Test {
 protected:
  void TearDown() override { kzplatform::FaultClear(); }

  kztest::TestDb db_{"inst", kSettings};
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(ClientListsTest, ReleaseAndBuildDigits) {
  const struct {
    const char* text;
    bool ok;
    int release, build;
  } cases[] = {
      {"11(80)", true, 11, 80},
      {"11.80", true, 1180, 0},
      {"10()", true, 10, 0},
      {"()", true, 0, 0},
      {"9.0(0(BUILD84))", true, 90, 84},
      {"9.0.0(BUILD84)", true, 900, 84},
      {"", false, -1, -1},
      {nullptr, false, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "null");
    std::string text = c.text != nullptr ? c.text : "";
    int release = -1, build = -1;
    EXPECT_EQ(sim_->ConvertReleaseAndBuildToIntegers(c.text != nullptr ? &text[0] : nullptr,
                                                     release, build),
              c.ok);
    EXPECT_EQ(release, c.release);
    EXPECT_EQ(build, c.build);
  }
  // More digits than an int holds read as the largest int, not as garbage.
  std::string many = std::string(300, '9') + "(" + std::string(300, '9') + ")";
  int release = 0, build = 0;
  ASSERT_TRUE(sim_->ConvertReleaseAndBuildToIntegers(&many[0], release, build));
  EXPECT_EQ(release, INT_MAX);
  EXPECT_EQ(build, INT_MAX);
}

// Versions as the database gives them: release text and the build of the
// newest install record (else "0(BUILD<release's build number>)").
TEST_F(ClientListsTest, VersionFilterKeepsTheOlderClients) {
  ASSERT_EQ(db_.Exec("INSERT INTO simAllOstrelRel(id, release, buildNum) VALUES "
                     "(100, '10', 0), (101, '11', 0), (102, '12', 0);"
                     "INSERT INTO APP_Client(id, name, net_hostname, releaseId) VALUES "
                     "(10, 'r10', 'r10', 100), (11, 'r11', 'r11', 101), (12, 'r11b80', 'x', 101),"
                     "(13, 'r12', 'r12', 102), (14, 'r10b5', 'y', 100), (15, 'none', 'z', 0),"
                     "(3000000000, 'wide12', 'w', 102);"
                     "INSERT INTO LicUsage(CId, AppType, OpType, ReleaseId, Build) VALUES "
                     "(12, 29, 'Install', 101, '80'), (14, 29, 'Install', 100, '5');"),
            "");
  const struct {
    const char* version;
    bool ok;
    std::list<unsigned long> kept;
    unsigned long error = 0;  // the last error of a failure
  } cases[] = {
      // 10/0, 11/0, 10/5 and the client without a release are older than
      // 11/80; 11/80 and 12/0 are not, nor is 12/0 under an id past an int.
      {"11(80)", true, {10, 11, 14, 15}},
      {"10(5)", true, {10, 15}},
      {"0(0)", true, {}},
      {"", false, {}, kMissingArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::list<unsigned long> ids = {kWideId, 15, 14, 13, 12, 11, 10, 10};
    std::string version = c.version;
    EXPECT_EQ(sim_->FilterOnQzVersion(ids, &version[0]), c.ok);
    EXPECT_EQ(ids, c.kept);
    if (!c.ok) {
      EXPECT_EQ(sim_->getLastError(), c.error);
    }
  }
}

TEST_F(ClientListsTest, NameListsAndOSFilter) {
  ASSERT_EQ(db_.Exec(Client(10, "b.test", 6, {29}) + Client(11, "a.test", 21, {29}) +
                     Client(12, "nt.test", 2, {29}) + Client(13, "", 6, {29}) +
                     Client(14, "a.test", 3, {29}) + Client(kWideId, "w.test", 6, {29})),
            "");
  // OS id 2 and an empty host name are left out, a gone client (99) is
  // skipped, an id past an int is read whole; sorted and unique.
  std::list<std::string> names = {"stale"};
  ASSERT_TRUE(sim_->ConvertIDListToNameList({10, 99, 11, 12, 13, 14, kWideId}, names));
  EXPECT_EQ(names, (std::list<std::string>{"a.test", "b.test", "w.test"}));

  const struct {
    unsigned long osType;
    std::list<unsigned long> kept;
  } cases[] = {{1, {12}}, {2, {14}}, {3, {11}}, {4, {}}, {5, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.osType);
    std::list<unsigned long> ids = {14, 13, 12, 11, 10};
    ASSERT_TRUE(sim_->FilterOnOSType(ids, c.osType));
    EXPECT_EQ(ids, c.kept);
  }
}

TEST_F(ClientListsTest, FileWriters) {
  // Media agents 10 and 11 and a media-agent record of a client that is
  // gone (99); agent 29 on 10 to 13 and on a client whose id is past an int.
  ASSERT_EQ(db_.Exec(Client(10, "m2.test", 6, {29, 1002}) + Client(11, "m1.test", 6, {29, 1002}) +
                     Client(12, "", 6, {29}) + Client(13, "m1.test", 6, {29}) +
                     Client(kWideId, "w.test", 6, {29}) +
                     "INSERT INTO MMHost(ClientId) VALUES (10), (11), (99);"),
            "");
  const std::string file = db_.home().path("names.txt");
  const struct {
    const char* name;
    bool second;
    long long type;
    const char* version;
    std::string file;
    bool ok;
    unsigned long code;
    std::vector<std::string> lines;
  } cases[] = {
      {"media agents", false, 1002, "", file, true, 0, {"m1.test", "m2.test"}},
      {"media agents, ids", true, 1002, "", file, true, 0, {"m1.test", "m2.test"}},
      // The names form answers an agent's clients by the lookup's names.
      {"agent 29", false, 29, "", file, true, 0,
       {"box10", "box11", "box12", "box13", "box3000000000"}},
      {"agent 29, ids", true, 29, "", file, true, 0, {"m1.test", "m2.test", "w.test"}},
      {"every client", false, 0, "", file, true, 0,
       {"localhost", "m1.test", "m2.test", "w.test"}},
      {"every client, ids", true, 0, "", file, true, 0,
       {"localhost", "m1.test", "m2.test", "w.test"}},
      {"older than 9.0(84)", true, 29, "90(84)", file, true, 0, {}},
      {"older than 9.0(85)", true, 29, "90(85)", file, true, 0,
       {"m1.test", "m2.test", "w.test"}},
      {"unopenable file", false, 29, "", "/nonexistent/dir/names.txt", false, kFileNotOpened, {}},
      {"unopenable file, ids", true, 29, "", "/nonexistent/dir/names.txt", false,
       kFileNotOpened, {}},
      // Names that do not reach the file are no success.
      {"a full device", false, 29, "", "/dev/full", false, kFileNotOpened, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file) << "old\n";
    char text[] = "text";
    std::string fileName = c.file;
    std::string version = c.version;
    sim_->setLastError(0);
    const bool ok =
        c.second ? sim_->initiateWriteAllClientNamesWithAppTypeOSTypeAndQzVersion(
                       text, c.type, &fileName[0], &version[0])
                 : sim_->initiateWriteAllClientNamesWithAppType(text, c.type, &fileName[0]);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(FileLines(file), c.lines);
    } else {
      EXPECT_EQ(sim_->getLastError(), c.code);
    }
  }
  char name[] = "x";
  EXPECT_FALSE(sim_->initiateWriteAllClientNamesWithAppType(nullptr, 29, name));
  EXPECT_EQ(sim_->getLastError(), kMissingArgument);
  // The ids form without a version text filters on none.
  char text[] = "text";
  std::string fileName = file;
  EXPECT_TRUE(sim_->initiateWriteAllClientNamesWithAppTypeOSTypeAndQzVersion(text, 29, &fileName[0],
                                                                            nullptr));
  EXPECT_EQ(FileLines(file), (std::vector<std::string>{"m1.test", "m2.test", "w.test"}));
}

// A read failing inside the version filter or the name conversion fails
// the writer, its file left empty rather than partial.
TEST_F(ClientListsTest, SecondWriterFailsOnAReadError) {
  ASSERT_EQ(db_.Exec(Client(10, "a.test", 6, {29}) + Client(11, "b.test", 6, {29})), "");
  const std::string file = db_.home().path("names.txt");
  for (const char* version : {"", "90(85)"}) {
    for (int nth = 2; nth <= 4; ++nth) {
      SCOPED_TRACE(std::string(version) + " read " + std::to_string(nth));
      std::ofstream(file) << "old\n";
      kzplatform::FaultArm("db.exec", nth, kIoError);
      char text[] = "text";
      std::string fileName = file, v = version;
      EXPECT_FALSE(sim_->initiateWriteAllClientNamesWithAppTypeOSTypeAndQzVersion(
          text, 29, &fileName[0], &v[0]));
      EXPECT_EQ(sim_->getLastError(), static_cast<unsigned long>(kzdb::FromSqlite(kIoError)));
      EXPECT_EQ(FileLines(file), std::vector<std::string>{});
      kzplatform::FaultClear();
    }
  }
}

// The steps of the query plan of `sql` on the database at `path`.
std::vector<std::string> PlanSteps(const std::string& path, const std::string& sql) {
  std::vector<std::string> steps;
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) ==
          SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* detail = sqlite3_column_text(st, sqlite3_column_count(st) - 1);
      steps.push_back(detail != nullptr ? reinterpret_cast<const char*>(detail) : "");
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return steps;
}

// The information list reads the records client by client in its order:
// its plan holds no sorter and no temporary table, either of which spilled
// to temporary files at 100,000 clients.
TEST_F(ClientListsTest, InfoListPlanHasNoTemporaryTable) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    char sql[4096];
    ASSERT_LT(std::snprintf(sql, sizeof(sql), SimGetInstalledClientsInfo_t2::desc().sql, mode),
              static_cast<int>(sizeof(sql)));
    const std::vector<std::string> steps = PlanSteps(db_.path(), sql);
    ASSERT_FALSE(steps.empty());
    bool byIndex = false;
    for (const std::string& step : steps) {
      EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << step;
      if (step.find("USING INDEX LicUsage_listed") != std::string::npos) byIndex = true;
    }
    EXPECT_TRUE(byIndex);
  }
}

// ---- Through a real kzsimd.

struct AppTypesMessage {
  unsigned int status, last;
  unsigned long count;
  std::vector<std::string> names;
};

// The messages answering one ClientAppTypesList request, up to the last;
// `unterminated` fills the version field with no NUL.
std::vector<AppTypesMessage> AskAppTypes(unsigned long type, const std::string& version,
                                         bool unterminated = false) {
  SIM_ClientAppTypeListReq_t request;
  request.AppType = type;
  kzstrcpy(request.Version, version.c_str(), sizeof(request.Version));
  if (unterminated) std::memset(request.Version, '9', sizeof(request.Version));
  CKzNetwork net;
  std::vector<AppTypesMessage> messages;
  if (!kztest::AttachToService(&net, "").Success() ||
      !kztest::SendMessage(&net, SIM_REQ_ClientAppTypesList, &request, sizeof(request))
           .Success()) {
    ADD_FAILURE() << "request not sent";
    return messages;
  }
  while (messages.size() < 10) {
    unsigned long replyType = 0;
    kzsDatabuf_v2 in;
    if (!kztest::ReceiveMessage(&net, &replyType, &in).Success() ||
        replyType != SIM_RSP_ClientAppTypesList ||
        in.getValidLen() < sizeof(SIM_ClientAppTypeListRsp_t)) {
      ADD_FAILURE() << "no reply";
      break;
    }
    const auto* reply = reinterpret_cast<const SIM_ClientAppTypeListRsp_t*>(in.getDataBuffer());
    AppTypesMessage m{reply->Status, reply->LastMessage, reply->Count, {}};
    for (const auto& entry : reply->Entries) {
      EXPECT_EQ(entry.ClientId, 0u);
      if (entry.HostName[0] != '\0') m.names.push_back(entry.HostName);
    }
    messages.push_back(m);
    if (reply->LastMessage == 1) break;
  }
  return messages;
}

// One client information entry as a test compares it.
struct Listed {
  unsigned long id;
  std::string host;
  unsigned long kinds;
  std::vector<unsigned long> types;
  std::string version;
  unsigned long os;
  std::string shortName;
  unsigned int isVirtual;
  bool operator==(const Listed& o) const {
    return id == o.id && host == o.host && kinds == o.kinds && types == o.types &&
           version == o.version && os == o.os && shortName == o.shortName &&
           isVirtual == o.isVirtual;
  }
};

std::ostream& operator<<(std::ostream& out, const Listed& l) {
  out << "{" << l.id << " " << l.host << " kinds " << l.kinds << " types [";
  for (unsigned long t : l.types) out << t << " ";
  return out << "] " << l.version << " os " << l.os << " " << l.shortName << " " << l.isVirtual
             << "}";
}

// Sends `request` as one raw frame and copies the reply's head into *head
// (its Entries pointer valid while `in` lives); false without a reply.
template <typename Request, typename Reply>
bool AskRaw(unsigned long requestType, unsigned long replyType, const Request& request,
            kzsDatabuf_v2* in, const Reply** reply) {
  CKzNetwork net;
  unsigned long got = 0;
  if (!kztest::AttachToService(&net, "").Success() ||
      !kztest::SendMessage(&net, requestType, &request, sizeof(request)).Success() ||
      !kztest::ReceiveMessage(&net, &got, in).Success() || got != replyType) {
    ADD_FAILURE() << "no reply";
    return false;
  }
  *reply = reinterpret_cast<const Reply*>(in->getDataBuffer());
  return true;
}

// Asks GetClientInfoListV2; the status and the entries filled.
unsigned int AskInfoListV2(unsigned int installed, std::vector<Listed>* listed) {
  SIM_GetClientInfoListV2Req_t request;
  request.bInstalledClients = installed;
  kzsDatabuf_v2 in;
  const SIM_GetClientInfoListV2Rsp_t* reply = nullptr;
  if (!AskRaw(SIM_REQ_GetClientInfoListV2, SIM_RSP_GetClientInfoListV2, request, &in, &reply)) {
    return 99;
  }
  EXPECT_EQ(reply->LastMessage, 1u);
  for (unsigned long i = 0; reply->Entries != nullptr && i < reply->Filled; ++i) {
    const SIM_ClientInfoV3_t& e = reply->Entries[i];
    Listed l{e.ClientId, e.NetworkHostName != nullptr ? e.NetworkHostName : "",
             e.AgentKind, {}, e.Version, e.OsId,
             e.ShortName != nullptr ? e.ShortName : "", e.Virtual};
    EXPECT_EQ(e.TypeCount32, e.TypeCount);
    for (unsigned long t = 0; e.Types != nullptr && t < e.TypeCount; ++t) {
      EXPECT_EQ(e.Types[t].reserved, 0u);
      l.types.push_back(e.Types[t].AppType);
    }
    listed->push_back(l);
  }
  return reply->Status;
}

// Asks GetClientInfoListV2 and expects a success with exactly `expected`.
void ExpectInfoListV2(unsigned int installed, const std::vector<Listed>& expected) {
  SCOPED_TRACE(installed);
  std::vector<Listed> listed;
  EXPECT_EQ(AskInfoListV2(installed, &listed), 0u);
  EXPECT_EQ(listed, expected);
}

class ClientListsExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0); }

  kztest::TestDb db_{"inst", kSettings};
  kztest::KzsimdProcess server_;
};

TEST_F(ClientListsExchangeTest, ClientAppTypesListAnswersInMessagesOf99Names) {
  const struct {
    int clients;
    std::vector<size_t> names;  // per message
    std::vector<unsigned long> counts;
  } cases[] = {
      {0, {0}, {0}},
      {99, {99}, {99}},
      {100, {99, 1}, {100, 1}},
      {250, {99, 99, 52}, {250, 250, 52}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clients);
    ASSERT_EQ(db_.Exec("DELETE FROM APP_ZYRName WHERE clientId >= 100;"
                       "DELETE FROM APP_Client WHERE id >= 100;" +
                       Clients(c.clients)),
              "");
    const std::vector<AppTypesMessage> messages = AskAppTypes(29, "");
    ASSERT_EQ(messages.size(), c.names.size());
    std::vector<std::string> all;
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].status, 0u);
      EXPECT_EQ(messages[i].last, i + 1 == messages.size() ? 1u : 0u);
      EXPECT_EQ(messages[i].count, c.counts[i]);
      EXPECT_EQ(messages[i].names.size(), c.names[i]);
      all.insert(all.end(), messages[i].names.begin(), messages[i].names.end());
    }
    std::vector<std::string> expected;
    for (int i = 0; i < c.clients; ++i) expected.push_back("h" + std::to_string(100 + i));
    EXPECT_EQ(all, expected);
  }
}

TEST_F(ClientListsExchangeTest, ClientAppTypesListFiltersAndFailures) {
  ASSERT_EQ(db_.Exec("INSERT INTO simAllOstrelRel(id, release, buildNum) VALUES "
                     "(100, '10', 0), (101, '11', 0), (102, '12', 0);" +
                     Client(10, "m2.test", 6, {29, 1002}) + Client(11, "nt.test", 2, {29}) +
                     Client(12, "", 6, {29}) + Client(13, "m1.test", 6, {29, 1002}) +
                     Client(14, "gone.test", 6, {29}, 4) + Client(kWideId, "w.test", 6, {29}) +
                     "INSERT INTO MMHost(ClientId) VALUES (10), (13), (99);"
                     "UPDATE APP_Client SET releaseId = 100 WHERE id = 10;"
                     "UPDATE APP_Client SET releaseId = 102 WHERE id = 13;"),
            "");
  const struct {
    const char* name;
    unsigned long type;
    const char* version;
    std::vector<std::string> names;
  } cases[] = {
      // OS id 2, an empty host name and a deleted client are left out; an
      // id past an int is not.
      {"agent 29", 29, "", {"m1.test", "m2.test", "w.test"}},
      {"media agents", 1002, "", {"m1.test", "m2.test"}},
      {"every client", 0, "", {"localhost", "m1.test", "m2.test", "w.test"}},
      {"older than 11(80)", 29, "11(80)", {"m2.test"}},
      {"older than 10(0)", 29, "10(0)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<AppTypesMessage> messages = AskAppTypes(c.type, c.version);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].status, 0u);
    EXPECT_EQ(messages[0].count, c.names.size());
    EXPECT_EQ(messages[0].names, c.names);
  }
  // A version text that does not end in its field is refused, not read on.
  const std::vector<AppTypesMessage> refused = AskAppTypes(29, "", true);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 2u);
  EXPECT_EQ(refused[0].count, 0u);
  // A conversion that cannot read a client's OS answers a failure, not a
  // shorter list.
  ASSERT_EQ(db_.Exec("DROP TABLE simOperatingSystem"), "");
  const std::vector<AppTypesMessage> failed = AskAppTypes(29, "");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].status, 2u);
  EXPECT_EQ(failed[0].last, 1u);
  EXPECT_EQ(failed[0].count, 0u);
  EXPECT_TRUE(failed[0].names.empty());
}

// The list form: simGetClientInfoList reverses the Vurozir's order, and
// each client's types.
TEST_F(ClientListsExchangeTest, ClientInfoList) {
  ASSERT_TRUE(server_.FocusClient("client"));
  const Listed kVurozir{2, "localhost", 5, {1001}, "9.0.0(BUILD84)", 6, "", 0};
  unsigned long flowId = 0;
  const struct {
    const char* name;
    std::string sql;
    std::function<void()> before;
    std::vector<Listed> listed;  // in the Vurozir's order
  } cases[] = {
      {"the Vurozir's own", "", nullptr, {kVurozir}},
      {"agents of every kind",
       Client(10, "a.test", 21, {30, 1000, 20, 1002}), nullptr,
       {kVurozir, {10, "a.test", 7, {20, 30}, "9.0.0(BUILD84)", 21, "", 0}}},
      {"no installed client", kNoInstalls, nullptr, {}},
      // A removed client takes no entry of a live one.
      {"a removed client first",
       std::string(kNoInstalls) + Client(10, "gone.test", 6, {29}, 4) + Client(11, "b.test", 6, {29}) +
           Client(12, "c.test", 6, {1002}),
       nullptr,
       {{11, "b.test", 4, {29}, "9.0.0(BUILD84)", 6, "", 0},
        {12, "c.test", 2, {}, "9.0.0(BUILD84)", 6, "", 0}}},
      {"installed by the install flow", kNoInstalls,
       [&] {
         db_.home().SetFocus("inst");
         flowId = kztest::InstallClient("flow", {29});
       },
       // Id 0 stands for the id the install gave; 1045 is the base client.
       {{0, "flow.example.test", 4, {29, 1045}, "9.0.0(BUILD84)", 6, "", 0}}},
      {"a dummy type configured",
       std::string(kNoInstalls) +
           "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, releaseId) "
           "VALUES (10, 'box10', 'd.test', 6, 14);",
       [&] {
         db_.home().SetFocus("inst");
         ASSERT_EQ(simPreConfigForDummyApptypes50Later(10, 1016, 7, true, nullptr), 0);
       },
       {{10, "d.test", 4, {1016}, "9.0.0(BUILD84)", 6, "", 0}}},
      {"an id past an int", std::string(kNoInstalls) + Client(kWideId, "w.test", 6, {29}), nullptr,
       {{kWideId, "w.test", 4, {29}, "9.0.0(BUILD84)", 6, "", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(db_.Exec("DELETE FROM APP_ZYRName WHERE clientId > 2; DELETE FROM LicUsage WHERE "
                       "CId > 2; DELETE FROM APP_Client WHERE id > 2;" + c.sql),
              "");
    if (c.before) c.before();
    SIM_IS_ClientInfoList list;
    char focus[] = "client";
    char host[] = "127.0.0.1";
    ASSERT_EQ(simGetClientInfoList(&list, focus, host), 0u);
    EXPECT_EQ(list.count, c.listed.size());
    std::vector<Listed> got;
    for (const SIM_IS_ClientInfo* r : list.clients) {
      Listed l{r->clientId, r->nwHostName, r->agentKind, {}, r->version, r->osId, "", 0};
      EXPECT_EQ(r->numTypes, r->appTypes.size());
      l.types.assign(r->appTypes.rbegin(), r->appTypes.rend());
      got.insert(got.begin(), l);
    }
    std::vector<Listed> expected = c.listed;
    for (Listed& l : expected) {
      if (l.id == 0) l.id = flowId;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(simFreeClientInfoList(&list), 0u);
    EXPECT_TRUE(list.clients.empty());
  }
  // A read that fails answers a failure, not a shorter list.
  ASSERT_EQ(db_.Exec("DROP TABLE simAllOstrelRel"), "");
  SIM_IS_ClientInfoList list;
  char focus[] = "client";
  char host[] = "127.0.0.1";
  EXPECT_NE(simGetClientInfoList(&list, focus, host), 0u);
  EXPECT_TRUE(list.clients.empty());
  // The install log has each call's lines.
  std::ifstream in(db_.home().path("log/KzSimInstall.log"));
  std::stringstream log;
  log << in.rdbuf();
  for (const char* text : {"simGetClientInfoList", "Starting...", "Completed successfully.",
                           "Error: initiateGetClientInfoList() failed. Failed to get Client Info "
                           "List"}) {
    EXPECT_NE(log.str().find(text), std::string::npos) << text;
  }
}

TEST_F(ClientListsExchangeTest, ClientInfoListArguments) {
  char focus[] = "client";
  char host[] = "127.0.0.1";
  char empty[] = "";
  SIM_IS_ClientInfoList list;
  EXPECT_EQ(simGetClientInfoList(nullptr, focus, host), kMissingArgument);
  EXPECT_EQ(simGetClientInfoList(&list, empty, host), kMissingArgument);
  EXPECT_EQ(simGetClientInfoList(&list, focus, nullptr), kMissingArgument);
  EXPECT_EQ(simFreeClientInfoList(nullptr), kMissingArgument);
}

TEST_F(ClientListsExchangeTest, ClientInfoListV2) {
  // 10: installed, virtual; 11: a package record only (no install), with an
  // OS on it; an id past an int: installed, virtual.
  ASSERT_EQ(db_.Exec(kNoInstalls), "");
  ExpectInfoListV2(1, {});
  ASSERT_EQ(db_.Exec(Client(10, "v.test", 6, {29}) +
                     "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, "
                     "releaseId) VALUES (11, 'box11', 'p.test', 6, 14);"
                     "INSERT INTO LicUsage(CId, AppType, OpType, ReleaseId, Build, SimOSID) "
                     "VALUES (11, 33, 'Upgrade', 14, '0(BUILD84)', 6);" +
                     Client(kWideId, "w.test", 6, {29})),
            "");
  ASSERT_EQ(ClientProperties(10).setVirtualClient(nullptr), 0);
  ASSERT_EQ(ClientProperties(kWideId).setVirtualClient(nullptr), 0);
  const Listed wide{kWideId, "w.test", 4, {29}, "9.0.0(BUILD84)", 6, "box3000000000", 1};
  const struct {
    unsigned int installed;
    std::vector<Listed> listed;
  } cases[] = {
      {1, {{10, "v.test", 4, {29}, "9.0.0(BUILD84)", 6, "box10", 1}, wide}},
      {0,
       {{10, "v.test", 4, {29}, "9.0.0(BUILD84)", 6, "box10", 1},
        {11, "p.test", 4, {33}, "9.0.0(BUILD84)", 6, "box11", 0},
        wide}},
  };
  for (const auto& c : cases) ExpectInfoListV2(c.installed, c.listed);
}

// The order and contents of the list where its records tie: clients by id
// whatever order they were written in; a client's records by type, then
// license type, then build byte by byte (case apart: "A" before "a", both
// kept), a repeated record once; its version is that of its first record.
// Records of another license kind, without a build, not installed or of
// another release are not listed.
TEST_F(ClientListsExchangeTest, ClientInfoListOrderOfTies) {
  auto rec = [](int client, int type, int lic, const char* op, const char* build, int os = 6,
                int release = 14, int installFlag = 0) {
    std::ostringstream sql;
    sql << "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, SimOSID, "
        << "InstallFlag) VALUES (" << client << ", " << type << ", " << lic << ", '" << op
        << "', " << release << ", '" << build << "', " << os << ", " << installFlag << ");";
    return sql.str();
  };
  ASSERT_EQ(db_.Exec(std::string(kNoInstalls) +
                     "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId, "
                     "releaseId) VALUES (31, 'box31', 'Zed.test', 6, 14), "
                     "(12, 'Box12', 'alpha.test', 6, 14), (25, 'box25', 'up.test', 6, 14), "
                     "(20, 'box20', 'ALPHA.test', 6, 14);" +
                     rec(31, 29, 5, "Install", "b") + rec(31, 29, 3, "Install", "a") +
                     rec(31, 29, 3, "Install", "A") + rec(31, 29, 3, "Install", "A") +
                     rec(31, 20, 7, "install", "z") + rec(31, 20, 71, "Install", "0") +
                     rec(31, 33, 0, "Install", "") + rec(31, 34, 0, "Install", "x", 6, 14, 1) +
                     rec(31, 35, 0, "Install", "old", 6, 13) + rec(12, 29, 9, "Install", "a") +
                     rec(12, 29, 2, "Install", "c") + rec(12, 1002, 0, "Install", "x") +
                     rec(12, 1000, 0, "Install", "x") + rec(20, 40, 1, "Upgrade", "u") +
                     rec(20, 29, 2, "Install", "b") + rec(20, 29, 2, "Install", "B") +
                     rec(20, 41, 1, "Upgrade", "v", 0) + rec(25, 33, 1, "Upgrade", "u1")),
            "");
  const struct {
    unsigned int installed;
    std::vector<Listed> listed;
  } cases[] = {
      {1,
       {{12, "alpha.test", 7, {29, 29}, "9.0.c", 6, "Box12", 0},
        {20, "ALPHA.test", 4, {29, 29}, "9.0.B", 6, "box20", 0},
        {31, "Zed.test", 4, {20, 29, 29, 29}, "9.0.z", 6, "box31", 0}}},
      {0,
       {{12, "alpha.test", 7, {29, 29}, "9.0.c", 6, "Box12", 0},
        {20, "ALPHA.test", 4, {29, 29, 40}, "9.0.B", 6, "box20", 0},
        {25, "up.test", 4, {33}, "9.0.u1", 6, "box25", 0},
        {31, "Zed.test", 4, {20, 29, 29, 29}, "9.0.z", 6, "box31", 0}}},
  };
  for (const auto& c : cases) ExpectInfoListV2(c.installed, c.listed);
}

// A row fetch that fails part way answers a failure with the database's
// code over either version, not the rows read so far.
TEST_F(ClientListsExchangeTest, ClientInfoListFetchFailure) {
  ASSERT_EQ(db_.Exec(std::string(kNoInstalls) + Client(10, "a.test", 6, {29}) +
                     Client(11, "b.test", 6, {29})),
            "");
  const unsigned long expected = static_cast<unsigned int>(kzdb::FromSqlite(kIoError));
  for (bool v2 : {false, true}) {
    SCOPED_TRACE(v2 ? "V2" : "V1");
    server_.Stop();
    // The count's row, the first client's row, then the second's.
    ASSERT_GT(server_.Start(db_.home().dir(), "inst", "db.fetch=3:" + std::to_string(kIoError)),
              0);
    kzsDatabuf_v2 in;
    auto expectFailed = [&](const auto* r) {
      EXPECT_EQ(r->Status, 2u);
      EXPECT_EQ(r->LastMessage, 1u);
      EXPECT_EQ(r->Filled, 0u);
      EXPECT_EQ(r->Allocated, 0u);
      EXPECT_EQ(r->ErrorCode, expected);
    };
    if (v2) {
      SIM_GetClientInfoListV2Req_t request;
      request.bInstalledClients = 1;
      const SIM_GetClientInfoListV2Rsp_t* r = nullptr;
      ASSERT_TRUE(
          AskRaw(SIM_REQ_GetClientInfoListV2, SIM_RSP_GetClientInfoListV2, request, &in, &r));
      expectFailed(r);
    } else {
      const SIM_GetClientInfoListReq_t request;
      const SIM_GetClientInfoListRsp_t* r = nullptr;
      ASSERT_TRUE(AskRaw(SIM_REQ_GetClientInfoList, SIM_RSP_GetClientInfoList, request, &in, &r));
      expectFailed(r);
    }
  }
}

}  // namespace
