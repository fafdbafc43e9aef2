// The agent settings requests through a real kzsimd: the initiators where
// this system has them, raw frames for the two it does not send.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/pi/settings.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/test_db.h"

namespace {

// These codes are compared as plain numbers with a reply's ErrorCode or an initiator's
// getLastError, so a code that changes on the service side fails these tests instead of passing
// along with it.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrNotFound = 0x4000091;
constexpr unsigned long kErrNoMediaAgent = 0x4000099;
constexpr unsigned long kErrHostLookup = 0x40000c4;
constexpr unsigned long kErrSnapEngine = 0x4000124;

const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";
// Compared whole with the reply's text, both for a request with no content and for one whose
// entries lack a path.
const char kMissingFirstBackupArguments[] =
    "[replyStartFirstBackup] The request structure has Missing arguments. Call will be aborted!";
// The index cache test searches the home for this text through a single-quoted shell argument, so
// it must hold no single quote and must not turn up in the home for another reason.
const char kPassword[] = "Sesame-4711";

// ma (10) is a MediaAgent, plain (11) a base client whose agent 29 has two
// subclients.
const char kClients[] =
    "INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'ma', 'ma.test'), "
    "(11, 'plain', 'plain.test');"
    "INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 2), (10, 4), (11, 4);"
    "INSERT INTO MMHost(ClientId, MmHostType, MmHostEnabled) VALUES (10, 1, 1);"
    "INSERT INTO APP_BackupSetName(id, clientId, appTypeId, instance, name) VALUES "
    "(50, 11, 29, 1, 'defaultBackupSet');"
    "INSERT INTO APP_Application(clientId, appTypeId, instance, backupSet, subclientName) "
    "VALUES (11, 29, 1, 50, 'default'), (11, 29, 1, 50, 'docs');";

// Points a request's text and its length (with the NUL) at `text`.
void SetText(char** field, unsigned int* len, std::string& text) {
  *field = &text[0];
  *len = static_cast<unsigned int>(text.size() + 1);
}

// Gives a test its own database and its own running kzsimd. Ask sends raw request structures over
// a fresh connection, while sim_ goes through the initiators; both reach the same service, and db_
// and Dump then show what it wrote.
class AgentSettingsExchange : public ::testing::Test {
 protected:
  // The client rows are in place before the service starts, and the focus client is set once it
  // runs. A failed ASSERT here makes gtest skip the test body, so no test runs against a
  // half-built setup.
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kClients), "");
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // The fixed part of the 32-byte reply to a frame sent to the dispatcher
  // (its text pointer cleared), and its error text into *text when asked.
  SIM_AgentSettingRsp_t Ask(unsigned long type, const void* request, size_t size,
                            std::string* text = nullptr) {
    CKzNetwork net;
    kzsDatabuf_v2 in;
    unsigned long got = 0;
    SIM_AgentSettingRsp_t reply;
    // The && chain stops at the first step that fails, so nothing is received after a failed send.
    // EXPECT is used because ASSERT returns without a value, which a function returning a reply
    // cannot do.
    EXPECT_TRUE(kztest::AttachToService(&net, "").Success() &&
                kztest::SendMessage(&net, type, request, size).Success() &&
                kztest::ReceiveMessage(&net, &got, &in).Success());
    // A reply's message type is the request's type plus one, which ties the answer to the question
    // asked.
    EXPECT_EQ(got, type + 1);
    // The length is checked before the copy, so a short or absent message is reported as a failure
    // and `reply` stays as it was constructed instead of being read from beyond the data.
    EXPECT_EQ(in.getValidLen(), sizeof(reply));
    if (in.getValidLen() == sizeof(reply)) {
      std::memcpy(static_cast<void*>(&reply), in.getDataBuffer(), 32);
      // The text lives in `in`: copied before it goes.
      if (text != nullptr) *text = reply.ErrorText != nullptr ? reply.ErrorText : "";
      // The copied pointer refers to memory owned by `in`, which is destroyed on return. Callers
      // who need the text must pass `text`.
      reply.ErrorText = nullptr;
    }
    return reply;
  }
  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_.path()); }

  // Members are destroyed in reverse order: sim_ first, then server_, and db_ last. Keep db_ above
  // server_, so that the home the service works in outlives the service object.
  kztest::TestDb db_{"inst", kSettings};
  kztest::KzsimdProcess server_;
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

// The cases share one database and depend on their order. Mode 1 sets the bit on both subclients
// of client 11, the undefined mode 7 must leave that count at 2, and mode 0 brings it to 0, where
// the two refused requests must leave it.
TEST_F(AgentSettingsExchange, GlobalFilterFrames) {
  struct Case {
    const char* client;
    unsigned int mode;
    unsigned int status;
    unsigned long code;
    int useBits;  // subclients with use-global-filter set afterwards
  } cases[] = {
      {"plain", 1, 0, 0, 2},
      {"plain", 7, 2, kErrInvalidArgument, 2},  // undefined: nothing changed
      {"plain", 0, 0, 0, 0},
      {"ghost", 1, 2, kErrNotFound, 0},
      {nullptr, 1, 2, kErrMissingArgument, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.client == nullptr ? "(null)" : c.client) + " mode " +
                 std::to_string(c.mode));
    // The request holds a bare pointer into this string, so the string has to live until Ask
    // returns. For the null case the request's name fields are left as constructed.
    std::string name = c.client == nullptr ? "" : c.client;
    SIM_EnableGlobalFiltersReq_t request;
    request.AppType = 29;
    request.Mode = c.mode;
    if (c.client != nullptr) {
      request.ClientName = &name[0];
      request.ClientNameLen = static_cast<unsigned int>(name.size() + 1);
    }
    const SIM_AgentSettingRsp_t reply = Ask(SIM_REQ_EnableGlobalFilter, &request, sizeof(request));
    EXPECT_EQ(reply.Status, c.status);
    EXPECT_EQ(reply.ErrorCode, c.code);
    // The count covers client 11 whichever client the request named, so a refused request that
    // still touched its subclients would show here.
    EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_Application WHERE clientId = 11 AND "
                           "(subclientStatus & 0x800) <> 0"),
              c.useBits);
  }
}

TEST_F(AgentSettingsExchange, SQLDiscoveryFrames) {
  // IFNULL turns a missing row into 'unset', so a setting that was never written can be told from
  // one written as 0.
  const char* kRead =
      "SELECT IFNULL((SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 11 AND "
      "attrName = 'Auto Discover SQL Instances 81' AND modified = 0), 'unset')";
  // On comes first, then off, so the second pass has to change a stored 1 to 0. The refused
  // requests below start from that 0.
  for (unsigned int enable : {1u, 0u}) {
    std::string name = "plain.test";
    SIM_EnableSQLInstanceAutoDiscoveryReq_t request;
    request.ClientName = &name[0];
    request.ClientNameLen = static_cast<unsigned int>(name.size() + 1);
    request.Enable = enable;
    const SIM_AgentSettingRsp_t reply =
        Ask(SIM_REQ_EnableSQLInstanceAutoDiscovery, &request, sizeof(request));
    EXPECT_EQ(reply.Status, 0u);
    EXPECT_EQ(db_.QueryText(kRead), enable != 0 ? "1" : "0");
  }
  std::string ghost = "ghost.test";
  SIM_EnableSQLInstanceAutoDiscoveryReq_t request;
  request.ClientName = &ghost[0];
  request.ClientNameLen = static_cast<unsigned int>(ghost.size() + 1);
  const SIM_AgentSettingRsp_t reply =
      Ask(SIM_REQ_EnableSQLInstanceAutoDiscovery, &request, sizeof(request));
  EXPECT_EQ(reply.Status, 2u);
  EXPECT_NE(reply.ErrorCode, 0u);
  // Without a client name: refused with its code, the setting as it was.
  SIM_EnableSQLInstanceAutoDiscoveryReq_t nameless;
  // Enable is 1 while the stored setting is 0, so a refusal that wrote the value anyway would turn
  // the final read into 1.
  nameless.Enable = 1;
  const SIM_AgentSettingRsp_t refused =
      Ask(SIM_REQ_EnableSQLInstanceAutoDiscovery, &nameless, sizeof(nameless));
  EXPECT_EQ(refused.Status, 2u);
  EXPECT_EQ(refused.ErrorCode, kErrMissingArgument);
  EXPECT_EQ(db_.QueryText(kRead), "0");
}

// Covers one accepted move, two hosts the service refuses, and an empty directory refused locally.
// The operation status tells the refusals apart: 2 when the service answered with one, 3 when
// nothing was sent.
TEST_F(AgentSettingsExchange, IndexCacheOfAMediaAgentThroughTheInitiator) {
  char dir[] = "/data/ic", host[] = "ma.test", plain[] = "plain.test", ghost[] = "ghost.test",
       vurozir[] = "127.0.0.1";
  EXPECT_TRUE(
      sim_->initiateMoveIndexCacheInfoToDBNetware(dir, "icuser", kPassword, host, vurozir))
      << std::hex << sim_->getLastError();
  EXPECT_EQ(db_.QueryText("SELECT IndexCachePathName || ',' || IndexCacheUser FROM MMHost "
                          "WHERE ClientId = 10"),
            "/data/ic,icuser");
  // Taken after the accepted move, so the comparison below covers just the two refused hosts.
  const auto before = Dump();
  // make_pair decays the arrays to char pointers, which the initiator takes. A new KZSim for each
  // host keeps an error left by the earlier call from satisfying the checks.
  for (auto c : {std::make_pair(plain, kErrNoMediaAgent), std::make_pair(ghost, kErrHostLookup)}) {
    KZSim sim;
    EXPECT_FALSE(sim.initiateMoveIndexCacheInfoToDBNetware(dir, nullptr, nullptr, c.first, vurozir));
    EXPECT_EQ(sim.getLastError(), c.second);
    EXPECT_EQ(sim.getOperationStatus(), 2u);
  }
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
  // Missing or empty arguments are refused before anything is sent.
  char empty[] = "";
  EXPECT_FALSE(sim_->initiateMoveIndexCacheInfoToDBNetware(empty, "u", "p", host, vurozir));
  EXPECT_EQ(sim_->getLastError(), kErrMissingArgument);
  EXPECT_EQ(sim_->getOperationStatus(), 3u);
  // The service is stopped before the search, so its files no longer change while grep reads them.
  server_.Stop();
  std::string out;
  // grep -r walks the whole home, -F takes the password literally and -l prints just the names of
  // matching files, so a failure message lists where it was found without quoting the line.
  FILE* p = popen(("grep -rlF -- '" + std::string(kPassword) + "' '" + db_.home().dir() + "'")
                      .c_str(),
                  "r");
  char buf[256];
  while (p != nullptr && fgets(buf, sizeof(buf), p) != nullptr) out += buf;
  if (p != nullptr) pclose(p);
  EXPECT_EQ(out, "");  // the plain password is in no file of the home
}

TEST_F(AgentSettingsExchange, SnapEngineIdOrRefusalAndAlwaysDisconnected) {
  char name[] = "engine1", info1[] = "vendor", host[] = "127.0.0.1";
  SIM_IS_SnapEngineInfo info;
  info.EngineType = 3;
  info.Name = name;
  info.Info[0] = info1;
  info.Number1 = 80;
  int id = 0;
  ASSERT_TRUE(sim_->initiateAddSnapEngineInfo(&info, "engine1", host, id))
      << std::hex << sim_->getLastError();
  // The id handed back must be that of the stored row, not merely some nonzero number.
  EXPECT_EQ(id, db_.QueryInt("SELECT id FROM SNRSnapEngine WHERE name = 'engine1'"));
  EXPECT_EQ(db_.QueryText("SELECT engineType || ',' || number1 || ',' || info1 FROM SNRSnapEngine"),
            "3,80,vendor");
  // The initiator opens its own session and has to close it on success as well as after the
  // refusals below.
  EXPECT_FALSE(sim_->IsConnected());
  // No name: the replication manager refuses it.
  info.Name = nullptr;
  EXPECT_FALSE(sim_->initiateAddSnapEngineInfo(&info, "engine1", host, id));
  EXPECT_EQ(sim_->getLastError(), kErrSnapEngine);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  EXPECT_FALSE(sim_->IsConnected());
  EXPECT_FALSE(sim_->initiateAddSnapEngineInfo(&info, nullptr, host, id));
  EXPECT_EQ(sim_->getLastError(), kErrMissingArgument);
}

// A peer that takes the session and drops it: the exchange fails, and the
// session is still taken down.
TEST(AgentSettingsDroppedPeer, AFailedExchangeStillDisconnects) {
  // Built without the fixture, so no kzsimd is started here and the loopback peer plays the
  // service.
  kztest::TestDb db{"inst", kSettings};
  kztest::LoopbackServer peer;
  peer.ServeOne(nullptr);
  char name[] = "engine1", host[] = "127.0.0.1";
  SIM_IS_SnapEngineInfo info;
  info.Name = name;
  int id = 0;
  KZSim sim;
  EXPECT_FALSE(sim.initiateAddSnapEngineInfo(&info, "engine1", host, id));
  EXPECT_NE(sim.getLastError(), 0u);
  EXPECT_FALSE(sim.IsConnected());
  peer.Wait();
}

TEST_F(AgentSettingsExchange, FirstBackupThroughTheInitiator) {
  ASSERT_EQ(db_.Exec("INSERT INTO ArchGroup(id, name) VALUES (5, 'sp5')"), "");
  std::string errorText;
  // This initiator returns the error code itself, with 0 for success, unlike the bool initiators
  // above. The last argument, 5, is the storage policy inserted just before.
  EXPECT_EQ(sim_->initiateStartFirstBackup("plain.test", "127.0.0.1", {"/home"}, errorText, 29, 5),
            0u)
      << errorText;
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_BackupSetName WHERE clientId = 11 AND "
                         "name = 'defaultOnDemandBackupSet' AND (status & 0x100) <> 0"),
            1);
  EXPECT_NE(sim_->initiateStartFirstBackup("ghost.test", "127.0.0.1", {"/home"}, errorText, 29, 5),
            0u);
  // rfind with position 0 can match only at the start, so this is a prefix test and leaves room
  // for further text after the client name.
  EXPECT_EQ(errorText.rfind("KZClient.getClientId() failed for client [ghost.test]", 0), 0u)
      << errorText;
  EXPECT_EQ(sim_->getOperationStatus(), 2u);

  // Empty content is refused before any connection: a stopped service is
  // never reached.
  server_.Stop();
  KZSim sim;
  EXPECT_EQ(sim.initiateStartFirstBackup("plain.test", "127.0.0.1", {}, errorText, 29, 5),
            kErrMissingArgument);
  EXPECT_EQ(errorText, "Insufficient arguments passed to the function. Aborting!");
  // So are more paths than the message carries: the caller's mistake, not a
  // memory shortage.
  const std::vector<std::string> tooMany(SIM_MAX_FIRST_BACKUP_PATHS + 1, "/p");
  // One path over the limit: 4096 + 1 = 4097 entries. With the service still stopped, the range
  // code also shows that the count is checked before connecting.
  EXPECT_EQ(sim.initiateStartFirstBackup("plain.test", "127.0.0.1", tooMany, errorText, 29, 5),
            kErrInvalidArgument);
  EXPECT_EQ(errorText, "Too many paths for the first backup: at most 4096 are allowed.");
  EXPECT_EQ(sim.getLastError(), kErrInvalidArgument);
}

// A failure reply is dumped as it is sent: at dump level 3 the log shows
// its status and code, not the zeroed reply they were later put in.
TEST_F(AgentSettingsExchange, FailureRepliesAreDumpedAsSent) {
  // The level is set while the service is down, so the new process finds it at its start. The
  // restart repeats the start and focus steps of SetUp.
  server_.Stop();
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "KZD", "nSIM_7_0_DEBUG", 3));
  ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
  ASSERT_TRUE(server_.FocusClient("client"));
  // The requests below keep pointers into these strings, and `backup` also points at `entry`, so
  // they must all outlive the loop. Both client names are unknown to the database, which is what
  // makes the three requests fail.
  std::string shortName = "ghost", hostName = "ghost.test", path = "/home";
  SIM_EnableGlobalFiltersReq_t filter;
  SetText(&filter.ClientName, &filter.ClientNameLen, shortName);
  filter.AppType = 29;
  filter.Mode = 1;
  SIM_EnableSQLInstanceAutoDiscoveryReq_t discovery;
  SetText(&discovery.ClientName, &discovery.ClientNameLen, hostName);
  discovery.Enable = 1;
  SIM_BkupSrcFile_t entry;
  SetText(&entry.Path, &entry.PathLen, path);
  SIM_StartFirstBackupReq_t backup;
  SetText(&backup.ClientName, &backup.ClientNameLen, hostName);
  backup.Content = &entry;
  backup.ContentCount = 1;
  backup.AppType = 29;
  const struct {
    unsigned long type;
    const void* request;
    size_t size;
  } cases[] = {
      {SIM_REQ_EnableGlobalFilter, &filter, sizeof(filter)},
      {SIM_REQ_EnableSQLInstanceAutoDiscovery, &discovery, sizeof(discovery)},
      {SIM_REQ_StartFirstBackup, &backup, sizeof(backup)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type));
    const SIM_AgentSettingRsp_t reply = Ask(c.type, c.request, c.size);
    ASSERT_EQ(reply.Status, 2u);
    ASSERT_NE(reply.ErrorCode, 0u);
    // The reply's dump is the last one written.
    const std::vector<std::string> statuses = server_.LogLines("        Status = ");
    const std::vector<std::string> codes = server_.LogLines("        ErrorCode = ");
    ASSERT_FALSE(statuses.empty());
    ASSERT_FALSE(codes.empty());
    char code[32];
    // %08lX pads to eight upper-case digits, so the unknown client's 0x4000091 is looked for as
    // 0x04000091. Even a 16-digit code fits: 14 characters of prefix, 16 digits and the NUL make
    // 31 of the 32 bytes.
    std::snprintf(code, sizeof(code), "ErrorCode = 0x%08lX", reply.ErrorCode);
    EXPECT_NE(statuses.back().find("Status = 2"), std::string::npos) << statuses.back();
    EXPECT_NE(codes.back().find(code), std::string::npos) << codes.back();
  }
}

// A frame without content, or with an agent type or storage policy that an
// int cannot hold (it would be served as another), is refused with nothing
// changed.
TEST_F(AgentSettingsExchange, FirstBackupFramesItCannotServeAreRefused) {
  ASSERT_EQ(db_.Exec("INSERT INTO ArchGroup(id, name) VALUES (5, 'sp5')"), "");
  const struct {
    const char* what;
    unsigned int entries;  // with a path, or (pathless) without one
    bool pathless;
    // The out-of-range values are picked so that their low 32 bits are valid: 0x10000001d cut to
    // 32 bits is 0x1d, or 29, and 0x100000005 becomes 5. A service that narrowed before checking
    // would accept them. They need an unsigned long of 64 bits.
    unsigned long appType, storagePolicy, code;
    const char* text;
  } cases[] = {
      {"no content", 0, false, 29, 0, kErrMissingArgument, kMissingFirstBackupArguments},
      // A storage policy that is one: only the missing paths refuse it.
      {"entries all without a path", 2, true, 29, 5, kErrMissingArgument,
       kMissingFirstBackupArguments},
      {"agent type past an int", 1, false, 0x10000001d, 5, kErrInvalidArgument,
       "The agent type [4294967325] or the storage policy [5] is out of range."},
      {"storage policy past an int", 1, false, 29, 0x100000005, kErrInvalidArgument,
       "The agent type [29] or the storage policy [4294967301] is out of range."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "plain.test";
    std::string path = "/home";
    // Built anew for each case, so a path set for one does not leak into the next. In the pathless
    // case both entries are still counted and sent, but neither has a path.
    SIM_BkupSrcFile_t entries[2];
    if (!c.pathless) SetText(&entries[0].Path, &entries[0].PathLen, path);
    SIM_StartFirstBackupReq_t request;
    SetText(&request.ClientName, &request.ClientNameLen, name);
    if (c.entries != 0) {
      request.Content = entries;
      request.ContentCount = c.entries;
    }
    request.AppType = c.appType;
    request.StoragePolicyId = c.storagePolicy;
    const auto before = Dump();
    std::string text;
    const SIM_AgentSettingRsp_t reply =
        Ask(SIM_REQ_StartFirstBackup, &request, sizeof(request), &text);
    EXPECT_EQ(reply.Status, 2u);
    EXPECT_EQ(reply.ErrorCode, c.code);
    EXPECT_EQ(text, c.text);
    // The whole database is compared, so a backup set or subclient created before the refusal
    // would be caught too.
    EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
  }
}

}  // namespace
