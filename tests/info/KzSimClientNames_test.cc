// The client-name and identity exchanges through a real kzsimd on a real
// management database: each initiator against the service's dispatcher, the
// rows each request changes (or leaves alone) shown by a dump of the whole
// database, and the client-id lookups in process.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/db/db_tran.h"
#include "platform/pi/kzpi.h"
#include "platform/records/kz_client.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

const char kTarget[] = "127.0.0.1";
const char kHostile[] = "x' OR '1'='1";

// The clients every test starts from, beside the Vurozir's own (id 2,
// "vurozir" on "localhost"): 8 is a NetWare system, 6 Linux, 0 none.
const char kClients[] =
    "INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId) VALUES "
    "(10, 'alpha', 'alpha.example.test', 6), "
    "(11, 'ClientA', 'hosta.example.test', 6), "
    "(12, 'ClientB', 'hostb.example.test', 6), "
    "(13, 'bare', 'bare.example.test', 0), "
    "(14, 'O''Brien', 'obrien.example.test', 6), "
    "(20, 'nw1', 'nw1.example.test', 8), "
    "(21, 'nw1', 'nw1-old.example.test', 9), "
    "(22, 'nw2', 'nw2.example.test', 10);"
    "INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 4), (11, 4), (12, 4);";

// A Vurozir service on a database with the clients above, and a client
// installation "client" whose Vurozir it is, reached over the network.
class ClientNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kClients), "");
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }

  // Sends `request` as `type` to the dispatcher and leaves the reply of
  // `replyType` in the session's receive area; false when the exchange
  // failed.
  template <typename Request>
  bool Raw(unsigned long type, const Request& request, unsigned long replyType) {
    std::memcpy(sim_->setupSendData(sizeof(Request)), &request, sizeof(Request));
    sim_->setupRecvData();
    return sim_->handleNetworkOperationsNetware(type, replyType, kTarget, true, true);
  }
  template <typename Reply>
  const Reply& Answer() {
    return *reinterpret_cast<const Reply*>(sim_->getRecvArea());
  }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
  // The session areas are large: keep them off the stack.
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

// ---- GetHostNameInfo

TEST_F(ClientNamesTest, HostNameInfoAnswersEachCaseOfItsTable) {
  const struct {
    const char* shortName;
    const char* hostName;
    long code;
    const char* outShort;
    const char* outHost;
  } cases[] = {
      // Neither name known: a new client.
      {"newbie", "newbie.example.test", 1, "newbie", "newbie.example.test"},
      // The host name belongs to a client: its short name is the one to use.
      {"newbie", "alpha.example.test", 2, "alpha", "alpha.example.test"},
      {"newbie", "ALPHA.example.TEST", 2, "alpha", "ALPHA.example.TEST"},
      // The short name is known, the host name not: its registered host name.
      {"alpha", "elsewhere.example.test", 3, "alpha", "alpha.example.test"},
      // The host name is held under another short name.
      {"ClientA", "hostb.example.test", 4, "ClientA", ""},
      // Re-install, short names compared without regard to case.
      {"ClientA", "hosta.example.test", 5, "ClientA", "hosta.example.test"},
      {"clienta", "HOSTA.example.test", 5, "clienta", "HOSTA.example.test"},
      // A short name with no operating system recorded: whatever the host.
      {"bare", "hostb.example.test", 5, "bare", "hostb.example.test"},
      // Names with quotes are names, nothing else.
      {"O'Brien", "obrien.example.test", 5, "O'Brien", "obrien.example.test"},
      {kHostile, kHostile, 1, kHostile, kHostile},
      {"alpha", kHostile, 3, "alpha", "alpha.example.test"},
  };
  const std::vector<std::string> before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shortName) + " / " + c.hostName);
    std::string outShort = "unset", outHost = "unset";
    long code = 0;
    ASSERT_EQ(
        sim_->initiateGetHostNameInfo(kTarget, c.shortName, c.hostName, outShort, outHost, code), 1)
        << std::hex << sim_->getLastError();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(outShort, c.outShort);
    EXPECT_EQ(outHost, c.outHost);
  }
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
}

TEST_F(ClientNamesTest, HostNameInfoWithoutAShortNameLooksNothingUp) {
  // The initiator refuses to send it; a peer that does gets code -1 and two
  // empty names, each an empty text of length 1.
  std::string outShort, outHost;
  long code = 0;
  EXPECT_EQ(
      sim_->initiateGetHostNameInfo(kTarget, "", "alpha.example.test", outShort, outHost, code), 0);
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);

  std::string host = "alpha.example.test";
  SIM_GetClientNameInfoReq_t request;
  request.HostName = &host[0];
  request.HostNameLen = static_cast<unsigned int>(host.size() + 1);
  ASSERT_TRUE(Raw(SIM_REQ_GetHostNameInfo, request, SIM_RSP_GetHostNameInfo));
  const auto& reply = Answer<SIM_GetClientNameInfoRsp_t>();
  EXPECT_EQ(reply.Status, 0u);
  EXPECT_EQ(reply.Code, -1);
  ASSERT_NE(reply.ShortName, nullptr);
  EXPECT_EQ(reply.ShortNameLen, 1u);
  EXPECT_STREQ(reply.ShortName, "");
  ASSERT_NE(reply.HostName, nullptr);
  EXPECT_EQ(reply.HostNameLen, 1u);
}

TEST_F(ClientNamesTest, HostNameInfoOnABrokenDatabaseFailsWithTheLookupsText) {
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_Client RENAME TO APP_Client_gone"), "");
  std::string outShort, outHost;
  long code = 0;
  EXPECT_EQ(sim_->initiateGetHostNameInfo(kTarget, "alpha", "alpha.example.test", outShort, outHost,
                                          code),
            0);
  EXPECT_EQ(sim_->getLastError(), 0x40000c4u);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  EXPECT_EQ(sim_->getFailureText().rfind("clCN.lookup failed with error [", 0), 0u)
      << sim_->getFailureText();
  EXPECT_EQ(gSimInstallErr.get(), sim_->getFailureText());

  // The failure reply still carries both names, each an empty text.
  std::string name = "alpha", host = "alpha.example.test";
  SIM_GetClientNameInfoReq_t request;
  request.ShortName = &name[0];
  request.ShortNameLen = static_cast<unsigned int>(name.size() + 1);
  request.HostName = &host[0];
  request.HostNameLen = static_cast<unsigned int>(host.size() + 1);
  ASSERT_TRUE(Raw(SIM_REQ_GetHostNameInfo, request, SIM_RSP_GetHostNameInfo));
  const auto& reply = Answer<SIM_GetClientNameInfoRsp_t>();
  EXPECT_EQ(reply.Status, 2u);
  EXPECT_EQ(reply.Code, 0x40000c4);
  ASSERT_NE(reply.ShortName, nullptr);
  EXPECT_EQ(reply.ShortNameLen, 1u);
  ASSERT_NE(reply.HostName, nullptr);
  EXPECT_EQ(reply.HostNameLen, 1u);
}

// The debug log tells which way each request of names went.
TEST_F(ClientNamesTest, NameRequestsLogTheWayTheyWent) {
  auto info = [](const char* shortName, const char* hostName) {
    return [=](KZSim& sim) {
      std::string outShort, outHost;
      long code = 0;
      sim.initiateGetHostNameInfo(kTarget, shortName, hostName, outShort, outHost, code);
    };
  };
  auto set = [](const char* shortName, const char* hostName, long operation) {
    return
        [=](KZSim& sim) { sim.initiateSetHostNameInfo(kTarget, shortName, hostName, operation); };
  };
  const struct {
    std::function<void(KZSim&)> call;
    std::vector<std::string> lines;
  } cases[] = {
      {info("newbie", "newbie.example.test"),
       {"Could not find a client with host name [newbie.example.test] in the DB."}},
      {info("ClientA", "hostb.example.test"),
       {"A client with host name [hostb.example.test] with a different client short name "
        "[ClientB] is found in the DB. So this host name can not be used for re-installs"}},
      {info("ClientA", "hosta.example.test"),
       {"Re-installing with same client short name [ClientA] and host name "
        "[hosta.example.test]"}},
      {info("newbie", "alpha.example.test"),
       {"Found a client with host name [alpha.example.test] and short name [alpha] in the DB."}},
      {set("alpha", "alpha2.example.test", 1),
       {"Will set the hostname [alpha2.example.test] for the client with client name [alpha] if "
        "this is not a corbaner machine.",
        "Successfully set the host name [alpha2.example.test] for client with short name "
        "[alpha]"}},
      {set("alpha-renamed", "alpha2.example.test", 2),
       {"Will set the short name [alpha-renamed] for the client with host name "
        "[alpha2.example.test] if this is not a corbaner machine.",
        "Successfully set the short name [alpha-renamed] for client with host name "
        "[alpha2.example.test]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    c.call(*sim_);
    for (const std::string& line : c.lines) EXPECT_EQ(server_.LogLines(line).size(), 1u) << line;
  }
}

// A message is cut to 1,023 characters, however long the names it quotes.
TEST_F(ClientNamesTest, ALongNameCutsTheMessageAt1023Characters) {
  const std::string name(3000, 'q');
  gSimInstallErr.clear();
  EXPECT_EQ(sim_->initiateSetHostNameInfo(kTarget, name, "h.example.test", 1), 0);
  EXPECT_EQ(sim_->getLastError(), 0x40000c4u);
  const std::string text = gSimInstallErr.get();
  EXPECT_EQ(text.size(), 1023u);
  EXPECT_EQ(text, ("clCN.lookup for client with short name [" + name).substr(0, 1023));
}

// ---- SetHostNameInfo

TEST_F(ClientNamesTest, SetHostNameInfoChangesExactlyTheOneClientsName) {
  const struct {
    const char* shortName;
    const char* hostName;
    long operation;
    const char* row;  // the client's row, as the dump shows it afterwards
  } cases[] = {
      {"alpha", "alpha2.example.test", 1, "APP_Client|10|'alpha'|6|'alpha2.example.test'|"},
      {"alpha-renamed", "alpha2.example.test", 2,
       "APP_Client|10|'alpha-renamed'|6|'alpha2.example.test'|"},
      // The key is found without regard to case; the new name is as given.
      {"CLIENTB", "HostB2.example.test", 1, "APP_Client|12|'ClientB'|6|'HostB2.example.test'|"},
      {"O'Brien-2", "obrien.example.test", 2, "APP_Client|14|'O''Brien-2'|6|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shortName) + " / " + c.hostName);
    const std::vector<std::string> before = Dump();
    ASSERT_EQ(sim_->initiateSetHostNameInfo(kTarget, c.shortName, c.hostName, c.operation), 1)
        << std::hex << sim_->getLastError();
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    ASSERT_EQ(diff.added.size(), 1u) << diff.ToString();
    ASSERT_EQ(diff.removed.size(), 1u) << diff.ToString();
    EXPECT_EQ(diff.added[0].rfind(c.row, 0), 0u) << diff.ToString();
    // The same row, changed in place.
    const std::string id = diff.added[0].substr(0, diff.added[0].find('|', 11) + 1);
    EXPECT_EQ(diff.removed[0].rfind(id, 0), 0u) << diff.ToString();
  }
}

TEST_F(ClientNamesTest, SetHostNameInfoRefusalsChangeNothing) {
  const std::string kVurozir =
      "This client with host name [evil.example.test] and short name [vurozir] is a corbaner. "
      "Invalid operation. Can not change the names of the corbaner.";
  const struct {
    const char* shortName;
    const char* hostName;
    long operation;
    unsigned long code;
    std::string text;
  } cases[] = {
      // The Vurozir's own client keeps its names.
      {"vurozir", "evil.example.test", 1, 0x40001ac, kVurozir},
      {"VUROZIR", "localhost", 2, 0x40001ac,
       "This client with host name [localhost] and short name [VUROZIR] is a corbaner. "
       "Invalid operation. Can not change the names of the corbaner."},
      // Two clients must never share a name: later lookups by it would find
      // either.
      {"alpha", "hosta.example.test", 1, 0x40001af,
       "Another client already has the host name [hosta.example.test]. Can not set it for the "
       "client with short name [alpha]."},
      {"clientb", "alpha.example.test", 2, 0x40001af,
       "Another client already has the short name [clientb]. Can not set it for the client "
       "with host name [alpha.example.test]."},
      // No such client.
      {"ghost", "ghost.example.test", 1, 0x40000c4,
       "clCN.lookup for client with short name [ghost] failed with error [no client with name "
       "[ghost] in the database]"},
      {kHostile, kHostile, 2, 0x40000c4,
       "clHN.lookup for client with host name [x' OR '1'='1] failed with error [no client with "
       "host name [x' OR '1'='1] in the database]"},
      // The update itself fails (the trigger below refuses every update).
      {"alpha", "alpha9.example.test", 1, 0x40000c4,
       "clCN.update() to set the host name [alpha9.example.test] for client with short name "
       "[alpha] failed with error [client rows are read-only here]"},
  };
  ASSERT_EQ(db_.Exec("CREATE TRIGGER no_client_update BEFORE UPDATE ON APP_Client "
                     "BEGIN SELECT RAISE(ABORT, 'client rows are read-only here'); END"),
            "");
  const std::vector<std::string> before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shortName) + " / " + c.hostName);
    gSimInstallErr.clear();
    EXPECT_EQ(sim_->initiateSetHostNameInfo(kTarget, c.shortName, c.hostName, c.operation), 0);
    EXPECT_EQ(sim_->getLastError(), c.code);
    EXPECT_EQ(sim_->getOperationStatus(), 2u);
    EXPECT_EQ(gSimInstallErr.get(), c.text);
  }
  // An operation other than 1 and 2 succeeds and changes nothing either.
  EXPECT_EQ(sim_->initiateSetHostNameInfo(kTarget, "alpha", "new.example.test", 7), 1);
  // A peer's request without the new name (the initiator sends none such).
  std::string key = "alpha";
  SIM_SetClientNameInfoReq_t request;
  request.ShortName = &key[0];
  request.ShortNameLen = static_cast<unsigned int>(key.size() + 1);
  request.Operation = 1;
  ASSERT_TRUE(Raw(SIM_REQ_SetHostNameInfo, request, SIM_RSP_SetHostNameInfo));
  EXPECT_EQ(Answer<SIM_SetClientNameInfoRsp_t>().Status, 2u);
  EXPECT_EQ(Answer<SIM_SetClientNameInfoRsp_t>().ErrorCode, 0x4000006u);
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
  // Each refusal went out: the service has no failed handler to report.
  EXPECT_TRUE(server_.LogLines("KZSim::replySetHostNameInfo reported a failure").empty());
}

// A rename whose commit fails leaves nothing behind: the check and the
// update land together or not at all.
TEST_F(ClientNamesTest, SetHostNameInfoWhoseCommitFailsChangesNothing) {
  ASSERT_EQ(server_.Stop(), 0);
  ASSERT_GT(server_.Start(db_.home().dir(), "inst", "db.commit=*:5"), 0);
  ASSERT_TRUE(server_.FocusClient("client"));
  const std::vector<std::string> before = Dump();
  gSimInstallErr.clear();
  EXPECT_EQ(sim_->initiateSetHostNameInfo(kTarget, "alpha", "alpha9.example.test", 1), 0);
  EXPECT_EQ(sim_->getLastError(), 0x40000c4u);
  EXPECT_EQ(gSimInstallErr.get().rfind("clCN.update() to set the host name [alpha9.example.test] "
                                       "for client with short name [alpha] failed with error [",
                                       0),
            0u)
      << gSimInstallErr.get();
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
}

TEST_F(ClientNamesTest, TheVurozirsClientIsKnownByItsFlagNotItsId) {
  // Client 2 has the flag in a new database; moved to another client, the
  // refusal follows the flag.
  EXPECT_EQ(db_.QueryInt("SELECT specialClientFlags & 1 FROM APP_Client WHERE id = 2"), 1);
  ASSERT_EQ(db_.Exec("UPDATE APP_Client SET specialClientFlags = specialClientFlags & ~1 "
                     "WHERE id = 2; "
                     "UPDATE APP_Client SET specialClientFlags = 3 WHERE id = 11"),
            "");
  EXPECT_EQ(sim_->initiateSetHostNameInfo(kTarget, "ClientA", "a2.example.test", 1), 0);
  EXPECT_EQ(sim_->getLastError(), 0x40001acu);
  EXPECT_EQ(sim_->initiateSetHostNameInfo(kTarget, "vurozir", "cs.example.test", 1), 1);
  EXPECT_EQ(db_.QueryText("SELECT net_hostname FROM APP_Client WHERE id = 2"), "cs.example.test");

  KZClient record(11);
  unsigned long flags = 0;
  EXPECT_EQ(record.getFlags(KZClient::kSpecialFlagsSelector, flags), 0);
  EXPECT_EQ(flags, 3u);
  EXPECT_TRUE(sim_->isThisAVurozirr(record));
  EXPECT_NE(record.getFlags(2, flags), 0);
}

// A client whose flags cannot be read is refused as if it were the
// Vurozir's own: a failed read must never let its names change.
TEST_F(ClientNamesTest, AClientWhoseFlagsCannotBeReadCountsAsTheVurozirs) {
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_Client RENAME TO APP_Client_gone"), "");
  KZClient record(11);
  EXPECT_TRUE(sim_->isThisAVurozirr(record));
}

// Every initiator of names refuses a missing argument before it asks:
// 0x4000006 with operation status 3.
TEST_F(ClientNamesTest, InitiatorsRefuseMissingArgumentsWithStatusThree) {
  const struct {
    const char* name;
    std::function<void(KZSim&)> call;
  } cases[] = {
      {"GetHostNameInfo without a target",
       [](KZSim& sim) {
         std::string s, h;
         long code = 0;
         sim.initiateGetHostNameInfo("", "alpha", "alpha.example.test", s, h, code);
       }},
      {"SetHostNameInfo without a host name",
       [](KZSim& sim) { sim.initiateSetHostNameInfo(kTarget, "alpha", "", 1); }},
      {"GetClientIdFromHostName without a host name",
       [](KZSim& sim) {
         std::string text;
         unsigned long id = 0;
         sim.initiateGetClientIdFromHostName(kTarget, "", text, id);
       }},
      {"GetAllNetwareClientNames without a target",
       [](KZSim& sim) {
         std::string text;
         std::vector<std::string> names;
         sim.initiateGetAllNetwareClientNames("", text, names);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->setOperationStatus(0);
    sim_->setLastError(0);
    c.call(*sim_);
    EXPECT_EQ(sim_->getLastError(), 0x4000006u);
    EXPECT_EQ(sim_->getOperationStatus(), 3u);
  }
}

// A client marked deleted still holds its names: the lookups find it by them
// (its re-install relies on that), and no other client may take them.
TEST_F(ClientNamesTest, ADeletedClientKeepsItsNames) {
  ASSERT_EQ(db_.Exec("UPDATE APP_Client SET status = status | 4 WHERE id = 12"), "");
  const std::vector<std::string> before = Dump();
  const struct {
    const char* shortName;
    const char* hostName;
    long operation;
  } takers[] = {
      {"alpha", "hostb.example.test", 1},
      {"ClientB", "alpha.example.test", 2},
      {"clientb", "alpha.example.test", 2},
  };
  for (const auto& t : takers) {
    SCOPED_TRACE(std::string(t.shortName) + " / " + t.hostName);
    EXPECT_EQ(sim_->initiateSetHostNameInfo(kTarget, t.shortName, t.hostName, t.operation), 0);
    EXPECT_EQ(sim_->getLastError(), 0x40001afu);
  }
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");

  std::string text;
  unsigned long id = 0;
  EXPECT_EQ(sim_->initiateGetClientIdFromHostName(kTarget, "hostb.example.test", text, id), 0u);
  EXPECT_EQ(id, 12u);
  std::string outShort, outHost;
  long code = 0;
  ASSERT_EQ(sim_->initiateGetHostNameInfo(kTarget, "newbie", "hostb.example.test", outShort,
                                          outHost, code),
            1);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(outShort, "ClientB");
  // The deleted client itself may still be renamed.
  EXPECT_EQ(sim_->initiateSetHostNameInfo(kTarget, "ClientB", "hostb2.example.test", 1), 1);
}

// ---- GetClientIdFromHostName

TEST_F(ClientNamesTest, ClientIdFromHostName) {
  const struct {
    const char* host;
    unsigned long code;
    unsigned long id;
    std::string text;
  } cases[] = {
      {"alpha.example.test", 0, 10, ""},
      {"HOSTB.example.test", 0, 12, ""},
      {"obrien.example.test", 0, 14, ""},
      {"nowhere.example.test", 0x4000091, 0,
       "KZClient lookup returned no data. Client with host name nowhere.example.test not found "
       "in the database."},
      {kHostile, 0x4000091, 0,
       "KZClient lookup returned no data. Client with host name x' OR '1'='1 not found in the "
       "database."},
      // Refused before anything is asked: the id is left as it was.
      {"", 0x4000006, 99, "Insufficient arguments passed to the function. Aborting!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::string text;
    unsigned long id = 99;
    EXPECT_EQ(sim_->initiateGetClientIdFromHostName(kTarget, c.host, text, id), c.code);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(ClientNamesTest, ClientIdFromHostNameOnABrokenDatabase) {
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_Client RENAME TO APP_Client_gone"), "");
  std::string text;
  unsigned long id = 99;
  EXPECT_EQ(sim_->initiateGetClientIdFromHostName(kTarget, "alpha.example.test", text, id),
            0x40000c4u);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(text.rfind("KZClient lookup for client alpha.example.test failed. Reason: ", 0), 0u)
      << text;
  EXPECT_NE(text.find("APP_Client"), std::string::npos) << text;
}

TEST_F(ClientNamesTest, AHostNameRequestWithoutAHostNameIsAnsweredWithTheMissingArgument) {
  SIM_GetClientIdReq_t request;
  ASSERT_TRUE(Raw(SIM_REQ_GetClientIdFromHostName, request, SIM_RSP_GetClientIdFromHostName));
  const auto& reply = Answer<SIM_GetClientIdRsp_t>();
  EXPECT_EQ(reply.Status, 2u);
  EXPECT_EQ(reply.ErrorCode, 0x4000006u);
  ASSERT_NE(reply.ErrorText, nullptr);
  EXPECT_STREQ(reply.ErrorText,
               "[replyGetClientIdFromHostName] The request structure has Missing arguments. Call "
               "will be aborted!");
}

// ---- ValidClient

TEST_F(ClientNamesTest, ValidClientAnswersKnownAndUnknownClients) {
  const struct {
    const char* name;
    unsigned long platform, agent;
    unsigned long lastError, tessary, client, count;
  } cases[] = {
      {"vurozir", 4, 0, 0, 2, 2, 0},
      // The Vurozir package has one application id; the base client's agent
      // row has none; an agent type without a row is answered, not failed.
      {"vurozir", 1, 1000, 0, 2, 2, 1},
      {"VUROZIR", 0, 1001, 0, 2, 2, 0},
      {"alpha", 4, 33, 0, 2, 10, 0},
      // Unknown: status 0, 50193, ids 0.
      {"ghost", 4, 0, 50193, 0, 0, 0},
      {kHostile, 0, 1000, 50193, 0, 0, 0},
  };
  KZPI_PlatformBase platform(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SIM_ValidClientReq_t request;
    std::strncpy(request.ClientName, c.name, sizeof(request.ClientName) - 1);
    request.PlatformType = c.platform;
    request.ApplicationType = c.agent;
    SIM_ValidClientRsp_t reply;
    ASSERT_TRUE(sim_->initiateValidClient(&request, &reply, &platform, true))
        << std::hex << sim_->getLastError();
    EXPECT_EQ(reply.Status, 0);
    EXPECT_EQ(reply.LastError, c.lastError);
    EXPECT_EQ(reply.TessaryId, c.tessary);
    EXPECT_EQ(reply.ClientId, c.client);
    EXPECT_EQ(reply.NumberOfApplicationIds, c.count);
  }
}

TEST_F(ClientNamesTest, ValidClientFailures) {
  KZPI_PlatformBase platform(4);
  SIM_ValidClientReq_t request;
  SIM_ValidClientRsp_t reply;
  // A client that has none of the platform types asked for.
  std::strncpy(request.ClientName, "alpha", sizeof(request.ClientName) - 1);
  request.PlatformType = 2;
  EXPECT_FALSE(sim_->initiateValidClient(&request, &reply, &platform, false));
  EXPECT_EQ(sim_->getLastError(), 0x4000099u);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);

  EXPECT_FALSE(sim_->initiateValidClient(&request, nullptr, &platform, false));
  EXPECT_EQ(sim_->getLastError(), 0x4000006u);
  EXPECT_EQ(sim_->getOperationStatus(), 3u);
  KZPI_PlatformBase mediaAgent(2);  // not installed here
  EXPECT_FALSE(sim_->initiateValidClient(&request, &reply, &mediaAgent, false));
  EXPECT_EQ(sim_->getLastError(), 0x4000123u);
}

// A database that cannot be read is no answer about the client: the request
// fails with the lookup's code instead of passing for "unknown".
TEST_F(ClientNamesTest, ValidClientOnAnUnreadableClientTableFails) {
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_Client RENAME TO APP_Client_gone"), "");
  SIM_ValidClientReq_t request;
  std::strncpy(request.ClientName, "alpha", sizeof(request.ClientName) - 1);
  ASSERT_TRUE(Raw(SIM_REQ_ValidClient, request, SIM_RSP_ValidClient));
  EXPECT_EQ(Answer<SIM_ValidClientRsp_t>().Status, 2);
  EXPECT_EQ(Answer<SIM_ValidClientRsp_t>().LastError, 0x40000c4u);
  EXPECT_EQ(Answer<SIM_ValidClientRsp_t>().ClientId, 0u);
  EXPECT_FALSE(server_.LogLines("KZClient lookup failed with error [").empty());
}

// When the application ids cannot be listed, the agent's APP_ZYRName row
// decides: none, one or several rows leave the answer standing (count 0); a
// read error fails it with the list's code.
TEST_F(ClientNamesTest, ValidClientFallsBackToTheAgentRow) {
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_Application RENAME TO APP_Application_gone;"
                     "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (10, 33), (10, 34), "
                     "(10, 34);"),
            "");
  // Asks whether "alpha" has agent type `agent`; the reply.
  auto ask = [this](unsigned long agent) -> const SIM_ValidClientRsp_t& {
    SIM_ValidClientReq_t request;
    std::strncpy(request.ClientName, "alpha", sizeof(request.ClientName) - 1);
    request.ApplicationType = agent;
    EXPECT_TRUE(Raw(SIM_REQ_ValidClient, request, SIM_RSP_ValidClient));
    return Answer<SIM_ValidClientRsp_t>();
  };
  const struct {
    unsigned long agent;
    const char* rows;
  } cases[] = {{33, "one row"}, {34, "two rows"}, {35, "no row"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const auto& reply = ask(c.agent);
    EXPECT_EQ(reply.Status, 0);
    EXPECT_EQ(reply.ClientId, 10u);
    EXPECT_EQ(reply.TessaryId, 2u);
    EXPECT_EQ(reply.NumberOfApplicationIds, 0u);
  }
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_ZYRName RENAME TO APP_ZYRName_gone"), "");
  const auto& reply = ask(33);
  EXPECT_EQ(reply.Status, 2);
  EXPECT_NE(reply.LastError, 0u);
  EXPECT_NE(reply.LastError, 50193u);
  EXPECT_EQ(reply.ClientId, 0u);
  EXPECT_EQ(server_.LogLines("APP_ZYRName lookup failed with error [").size(), 1u);
}

TEST_F(ClientNamesTest, ValidClientReadsTheNameNoFurtherThanItsField) {
  // 257 name bytes and no NUL: the name is the 257 bytes, an unknown client.
  SIM_ValidClientReq_t request;
  std::memset(request.ClientName, 'a', sizeof(request.ClientName));
  ASSERT_TRUE(Raw(SIM_REQ_ValidClient, request, SIM_RSP_ValidClient));
  EXPECT_EQ(Answer<SIM_ValidClientRsp_t>().Status, 0);
  EXPECT_EQ(Answer<SIM_ValidClientRsp_t>().LastError, 50193u);
}

// ---- GetAllNetwareClientNames

TEST_F(ClientNamesTest, NetwareClientNamesAreListedOnce) {
  std::string text;
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(sim_->initiateGetAllNetwareClientNames(kTarget, text, names), 0u) << text;
  EXPECT_EQ(names, (std::vector<std::string>{"nw1", "nw2"}));
  // Each entry's length leaves out the NUL.
  SIM_GetAllNetwareClientNamesReq_t ask;
  ask.ListKind = 1;
  ASSERT_TRUE(Raw(SIM_REQ_GetAllNetwareClientNames, ask, SIM_RSP_GetAllNetwareClientNames));
  const auto& list = Answer<SIM_GetAllNetwareClientNamesRsp_t>();
  ASSERT_EQ(list.Count, 2u);
  ASSERT_NE(list.Names, nullptr);
  EXPECT_EQ(list.Names[1].NameLen, 3u);
  EXPECT_STREQ(list.Names[1].Name, "nw2");

  ASSERT_EQ(db_.Exec("UPDATE APP_Client SET simOperatingSystemId = 6 WHERE id >= 20"), "");
  ASSERT_EQ(sim_->initiateGetAllNetwareClientNames(kTarget, text, names), 0u) << text;
  EXPECT_TRUE(names.empty());

  // Another list kind answers no names.
  SIM_GetAllNetwareClientNamesReq_t request;
  request.ListKind = 2;
  ASSERT_TRUE(Raw(SIM_REQ_GetAllNetwareClientNames, request, SIM_RSP_GetAllNetwareClientNames));
  EXPECT_EQ(Answer<SIM_GetAllNetwareClientNamesRsp_t>().Status, 0u);
  EXPECT_EQ(Answer<SIM_GetAllNetwareClientNamesRsp_t>().Count, 0u);

  EXPECT_EQ(sim_->initiateGetAllNetwareClientNames("", text, names), 0x4000006u);
  EXPECT_EQ(text, "Insufficient arguments passed to the function. Aborting!");
}

TEST_F(ClientNamesTest, NetwareClientNamesOnABrokenDatabase) {
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_Client RENAME TO APP_Client_gone"), "");
  std::string text;
  std::vector<std::string> names;
  EXPECT_EQ(sim_->initiateGetAllNetwareClientNames(kTarget, text, names), 0x4000197u);
  EXPECT_EQ(text.rfind("openCursor failed for SimGetAllClientNames. DB Error: [", 0), 0u) << text;
}

// ---- CheckIfClientExists

TEST_F(ClientNamesTest, CheckIfClientExistsByNameAndByHostName) {
  const struct {
    const char* name;
    bool byName;
    unsigned int exists;
  } cases[] = {
      {"alpha", true, 1},
      {"ALPHA", true, 1},
      {"alpha.example.test", false, 1},
      {"alpha", false, 0},
      {"alpha.example.test", true, 0},
      {"ghost", true, 0},
      {kHostile, true, 0},
      {kHostile, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.byName ? " by name" : " by host name"));
    std::string name = c.name;
    SIM_CheckIfClientExistsReq_t request;
    request.ByName = c.byName ? 1 : 0;
    char** slot = c.byName ? &request.ClientName : &request.HostName;
    unsigned int* len = c.byName ? &request.ClientNameLen : &request.HostNameLen;
    *slot = &name[0];
    *len = static_cast<unsigned int>(name.size() + 1);
    ASSERT_TRUE(Raw(SIM_REQ_CheckIfClientExists, request, SIM_RSP_CheckIfClientExists));
    EXPECT_EQ(Answer<SIM_CheckIfClientExistsRsp_t>().Status, 0u);
    EXPECT_EQ(Answer<SIM_CheckIfClientExistsRsp_t>().Exists, c.exists);
  }
}

TEST_F(ClientNamesTest, CheckIfClientExistsAnswersStatusZeroWhenTheLookupFails) {
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_Client RENAME TO APP_Client_gone"), "");
  std::string name = "alpha";
  SIM_CheckIfClientExistsReq_t request;
  request.ByName = 1;
  request.ClientName = &name[0];
  request.ClientNameLen = 6;
  ASSERT_TRUE(Raw(SIM_REQ_CheckIfClientExists, request, SIM_RSP_CheckIfClientExists));
  EXPECT_EQ(Answer<SIM_CheckIfClientExistsRsp_t>().Status, 0u);
  EXPECT_EQ(Answer<SIM_CheckIfClientExistsRsp_t>().Exists, 0u);
  // The reason stays on the Vurozir, in its debug log.
  EXPECT_EQ(server_.LogLines("Lookup of the client with name [alpha] failed with error").size(),
            1u);
}

// ---- Client ids in process

// The short-name lookup reads in the caller's transaction: it sees the
// caller's uncommitted rename, and so does a lookup handed no transaction
// while the thread holds that one open.
TEST(ClientIdInProcessTest, ShortNameLookupRunsInTheCallersTransaction) {
  kztest::TestDb db("inst");
  ASSERT_EQ(db.Exec(kClients), "");
  KZSimDb simdb;
  std::string text;
  unsigned long id = 0;
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    KZClient alpha("alpha", false, 0);
    ASSERT_EQ(alpha.lookup(&tran), 0);
    alpha.setShortName("alpha-new");
    ASSERT_EQ(alpha.update(&tran), 0);
    KZSim sim;
    EXPECT_EQ(sim.getClientIdFromShortName("alpha-new", text, id, &tran), 0u) << text;
    EXPECT_EQ(id, 10u);
    id = 0;
    EXPECT_EQ(simdb.getClientIdFromShortName("ALPHA-NEW", text, id, nullptr), 0u) << text;
    EXPECT_EQ(id, 10u);
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  EXPECT_EQ(simdb.getClientIdFromShortName("alpha-new", text, id, nullptr), 0x4000091u);
  EXPECT_EQ(text,
            "KZClient lookup returned no data. Client with short name alpha-new not found in the "
            "database.");
  EXPECT_EQ(id, 0u);
}

// A client whose id reads as 0: an answer by host name, an error by short
// name.
TEST(ClientIdInProcessTest, AnIdOfZeroIsAnErrorOnlyByShortName) {
  kztest::TestDb db("inst");
  ASSERT_EQ(db.Exec("INSERT INTO APP_Client(id, name, net_hostname) "
                    "VALUES (0, 'zero', 'zero.example.test')"),
            "");
  KZSim sim;
  std::string text;
  unsigned long id = 99;
  EXPECT_EQ(sim.getClientIdFromHostName("zero.example.test", text, id), 0u) << text;
  EXPECT_EQ(id, 0u);
  id = 99;
  EXPECT_EQ(sim.getClientIdFromShortName("zero", text, id, nullptr), 0x400012eu);
  EXPECT_EQ(text,
            "KZClient.getClientId for client zero failed. Reason: "
            "client.getClientId(ulClientId) returned 0 for clientid!");
  EXPECT_EQ(id, 0u);
}

}  // namespace
