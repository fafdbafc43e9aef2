// Client re-configuration: a client of release 14 through SetClientInfoV4 to
// a peer on 127.0.0.1, one of release 15 through the library Tarnwick, the
// record change in the caller's transaction, and every way an update is
// refused or set back.
#include "KzSim/KzRemoteClientUpdate.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSimPasswordUtil.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_recorder.h"
#include "platform/lib/sibling_calls.h"
#include "platform/pi/settings.h"
#include "platform/records/db_record.h"
#include "platform/records/kz_client.h"
#include "support/db_dump.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

constexpr unsigned long kInvalidArgument = 0x4000005;
constexpr unsigned long kNothingToChange = 0x400008c;
constexpr unsigned long kSetBackFailed = 0x400008e;
constexpr unsigned long kRecordWriteFailed = 0x400008f;
constexpr unsigned long kPeerCode = 0x4000abc;
constexpr unsigned long kNameTaken = 0x40001af;
const char kOldPassword[] = "0ld-Pa55";
const char kNewPassword[] = "n3w-Pa55";

// A Vurozir (platform types 1 and 4) with the debug dumps of its messages on.
const char kSettings[] =
    "[Base]\nnPLATFORMTYPE = 5\n[Vurozir]\nnTESSARYID = 2\nsCSCLIENTNAME = vurozir\n"
    "[KZD]\nnSIM_7_0_DEBUG = 3\n";

std::string Encipher(const char* plain) {
  char* out = nullptr;
  int length = 0;
  if (KZSimPasswordUtil::simEncrypt(const_cast<char*>(plain), out, length) != 0) return "";
  std::string text(out);
  delete[] out;
  return text;
}

std::string Decipher(const char* enciphered) {
  char* out = nullptr;
  int length = 0;
  if (KZSimPasswordUtil::simDecrypt(const_cast<char*>(enciphered), out, length) != 0) return "";
  std::string text(out);
  delete[] out;
  return text;
}

// What the peer received of a SetClientInfoV4 request.
struct Seen {
  SIM_SetClientInfoV4Req_t fixed;
  std::string password, clientHost, vurozirHost;
};

// A client's install service that takes one SetClientInfoV4 request.
std::function<void(CKzNetwork&)> SetClientInfoPeer(Seen* seen) {
  return kztest::AnswerOneRequestSeen(
      SIM_RSP_SetClientInfoV4, kztest::MessageBytes(SIM_SetClientInfoV4Rsp_t()),
      [seen](const char* body, size_t size) {
        ASSERT_EQ(size, sizeof(seen->fixed));
        std::memcpy(static_cast<void*>(&seen->fixed), body, size);
        if (seen->fixed.NetworkPassword != nullptr) {
          seen->password = Decipher(seen->fixed.NetworkPassword);
        }
        if (seen->fixed.ClientHostName != nullptr) seen->clientHost = seen->fixed.ClientHostName;
        if (seen->fixed.VurozirHostName != nullptr) {
          seen->vurozirHost = seen->fixed.VurozirHostName;
        }
        seen->fixed.NetworkPassword = seen->fixed.ClientHostName = nullptr;
        seen->fixed.VurozirHostName = nullptr;
      });
}

class RemoteClientUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string password = Encipher(kOldPassword);
    ASSERT_FALSE(password.empty());
    Exec(
        "INSERT INTO APP_Client(id, name, net_hostname, releaseId, client_password) VALUES "
        "(20, 'box14', '127.0.0.1', 14, '" +
        password +
        "'), "
        "(30, 'box15', 'box15.test', 15, '" +
        password +
        "'), "
        "(40, 'box12', '127.0.0.1', 12, '" +
        password +
        "');"
        "INSERT INTO APP_Platform(clientId, platformType) VALUES (20, 4), (30, 4), (40, 4)");
  }
  void TearDown() override { kzplatform::FaultClear(); }

  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }
  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_.path()); }

  // Runs the update in a transaction of the caller's, then commits it or
  // rolls it back.
  static bool UpdateIn(KZRemoteClientUpdate& update, bool commit) {
    DBtran tran(false);
    EXPECT_EQ(tran.startTran(), 0);
    const bool ok = update.update(&tran);
    if (commit) {
      EXPECT_EQ(tran.commitTran(), 0);
    } else {
      tran.rollbackTran();
    }
    return ok;
  }

  // The record's name and deciphered password.
  static std::pair<std::string, std::string> Record(unsigned long id) {
    KZClient client(id);
    EXPECT_EQ(client.lookup(), 0);
    std::string password;
    EXPECT_EQ(client.getNetworkPassword(password), 0);
    return {client.getName(), password};
  }

  // The log files that hold `text`.
  std::vector<std::string> LogsHolding(const std::string& text) const {
    std::vector<std::string> found;
    const std::string dir = db_.home().path("log");
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        if (e->d_name[0] != '.' && kztest::ReadFile(path).find(text) != std::string::npos) {
          found.push_back(path);
        }
      }
      closedir(d);
    }
    return found;
  }

  static std::vector<std::string> DebugTexts(const kzplatform::EventRecorder& recorder,
                                             const std::string& tag) {
    std::vector<std::string> texts;
    for (const auto& line : recorder.debugLines(tag)) texts.push_back(line.text);
    return texts;
  }

  kztest::TestDb db_{"inst", kSettings};
};

// An update with nothing to change is refused before any lookup, naming
// every flag in its error line; an empty new name, password, Vurozir host
// name or web-server name is no value to change.
TEST_F(RemoteClientUpdateTest, NothingToChangeIsRefused) {
  const struct {
    const char* name;
    const char* clientName;
    std::function<void(KZRemoteClientUpdate&)> set;
    const char* flags;
  } cases[] = {
      {"no value", "box14", [](KZRemoteClientUpdate&) {}, "box14), newCN(0"},
      {"no client name", "", [](KZRemoteClientUpdate& u) { u.setNewClientName("n"); },
       "), newCN(1"},
      {"empty name and password", "box14",
       [](KZRemoteClientUpdate& u) {
         u.setNewClientName("");
         u.setNewNetworkPassword("");
         u.setRemoteHostName(const_cast<char*>(""));
       },
       "box14), newCN(0"},
      {"empty Vurozir host and web-server names", "box14",
       [](KZRemoteClientUpdate& u) {
         u.setCSHostName(const_cast<char*>(""));
         u.setNewWebServerName("");
         u.setNewWebServerHostName("");
       },
       "box14), newCN(0"},
  };
  const std::vector<std::string> before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kzplatform::EventRecorder recorder;
    KZRemoteClientUpdate update(c.clientName);
    c.set(update);
    EXPECT_FALSE(UpdateIn(update, true));
    EXPECT_EQ(update.getLastError(), kNothingToChange);
    const auto lines = recorder.debugLines("KZRemoteClientUpdate::update");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].error);
    EXPECT_EQ(lines[0].text, std::string("Missing or no data given to update : clientName(") +
                                 c.flags +
                                 "), newCSCN(0), newNP(0), newJRD(0), newICD(0), "
                                 "m_bRemoteHostNameSet(0), m_bCSHostNameSet(0), "
                                 "newJvmMaxVal(0), newJvmMinVal(0), newWSN(0), newWSHN(0)");
  }
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
}

// The worker's setters refuse what it cannot take; on its own it goes ahead
// with a host name and nothing else (the client's release read by that name),
// and without one has nothing to change.
TEST_F(RemoteClientUpdateTest, WorkerOnItsOwn) {
  const struct {
    const char* name;
    std::function<bool(KZRemoteClientPIDUpdate&)> set;
  } refused[] = {
      {"null host name", [](KZRemoteClientPIDUpdate& w) { return w.setRemoteHostName(nullptr); }},
      {"platform type 3", [](KZRemoteClientPIDUpdate& w) { return w.setRemotePlatformType(3); }},
      {"null Vurozir host name",
       [](KZRemoteClientPIDUpdate& w) { return w.setCSHostName(nullptr); }},
      {"password over 511 after a short one",
       [](KZRemoteClientPIDUpdate& w) {
         w.setNewNetworkPassword(kNewPassword);
         return w.setNewNetworkPassword(std::string(512, 'p').c_str());
       }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    KZRemoteClientPIDUpdate worker;
    EXPECT_FALSE(c.set(worker));
    EXPECT_EQ(worker.getLastError(), kInvalidArgument);
    // No byte of a password is left behind by a refusal.
    const char* kept = worker.getNewNetworkPassword();
    EXPECT_TRUE(std::all_of(kept, kept + 512, [](char ch) { return ch == '\0'; }));
  }
  KZRemoteClientPIDUpdate idle;
  EXPECT_FALSE(idle.update(nullptr));
  EXPECT_EQ(idle.getLastError(), kNothingToChange);

  kzplatform::SiblingCallRecorder calls;
  KZRemoteClientPIDUpdate worker("box15.test", 4);
  EXPECT_TRUE(worker.update(nullptr)) << std::hex << worker.getLastError();
  const auto made = calls.calls("RemoteClientUpdate");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].args[0], "clientId=0");
  EXPECT_EQ(made[0].args[4], "remoteHostName=\"box15.test\"");
}

// A client older than release 15 gets SetClientInfoV4 with its new values,
// the new password enciphered and the name it is known by (also a client of
// release 12, which is found by that name); its record changes in the
// caller's transaction: one row once committed, none after a rollback.
TEST_F(RemoteClientUpdateTest, Release14GetsSetClientInfoV4) {
  const struct {
    const char* client;
    unsigned long id;
    bool commit;
  } cases[] = {{"box14", 20, false}, {"box14", 20, true}, {"box12", 40, true}};
  for (const auto& c : cases) {
    const bool commit = c.commit;
    const std::string client = c.client;
    SCOPED_TRACE(client + (commit ? " committed" : " rolled back"));
    kztest::LoopbackServer server;
    Seen seen;
    server.ServeOne(SetClientInfoPeer(&seen));
    const std::vector<std::string> before = Dump();
    KZRemoteClientUpdate update(c.client);
    update.setNewClientName((client + "b").c_str());
    update.setNewVurozirClientName("onvz");
    update.setNewNetworkPassword(kNewPassword);
    update.setNewJobResultsDir("/jr");
    update.setNewIndexCacheDir("/ic");
    update.setCSHostName(const_cast<char*>("cs.test"));
    ASSERT_TRUE(UpdateIn(update, commit)) << std::hex << update.getLastError();
    server.Wait();

    EXPECT_EQ(seen.fixed.PlatformType, 4u);
    EXPECT_STREQ(seen.fixed.VurozirClientName, "vurozir");
    EXPECT_EQ(seen.fixed.NewClientName, client + "b");
    EXPECT_EQ(seen.fixed.OldClientName, client);
    EXPECT_STREQ(seen.fixed.NewJobResultsDir, "/jr");
    EXPECT_STREQ(seen.fixed.NewIndexCacheDir, "/ic");
    EXPECT_STREQ(seen.fixed.NewVurozirClientName, "onvz");
    EXPECT_EQ(seen.clientHost, "127.0.0.1");
    EXPECT_EQ(seen.vurozirHost, "cs.test");
    EXPECT_EQ(seen.password, kNewPassword);

    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    if (commit) {
      ASSERT_EQ(diff.added.size(), 1u) << diff.ToString();
      ASSERT_EQ(diff.removed.size(), 1u) << diff.ToString();
      EXPECT_EQ(
          diff.added[0].rfind("APP_Client|" + std::to_string(c.id) + "|'" + client + "b'|", 0), 0u)
          << diff.ToString();
      EXPECT_EQ(Record(c.id), std::make_pair(client + "b", std::string(kNewPassword)));
    } else {
      EXPECT_TRUE(diff.empty()) << diff.ToString();
    }
  }
  // The request's dump is in the logs, its password is not.
  EXPECT_FALSE(LogsHolding("NewClientName").empty());
  EXPECT_TRUE(LogsHolding(kNewPassword).empty());
  EXPECT_TRUE(LogsHolding(kOldPassword).empty());
}

// A client of release 15 goes through Tarnwick's entry with its sixteen
// arguments in order, the password only as present or absent; a new JVM
// maximum alone is enough to change.
TEST_F(RemoteClientUpdateTest, Release15GoesThroughTarnwick) {
  const struct {
    const char* name;
    std::function<void(KZRemoteClientUpdate&)> set;
    std::vector<std::string> args;
    const char* recordName;
  } cases[] = {
      {"every value",
       [](KZRemoteClientUpdate& u) {
         u.setNewClientName("box15b");
         u.setNewVurozirClientName("onvz");
         u.setNewNetworkPassword(kNewPassword);
         u.setNewJobResultsDir("/jr");
         u.setCSHostName(const_cast<char*>("cs.test"));
         u.setNewJvmMax(512);
         u.setNewJvmMin(128);
         u.setisWebServerNameChange(true);
         u.setPMHostName("pm.test");
         u.setCSGUID("GUID-1");
         u.setNewWebServerName("ws");
         u.setNewWebServerHostName("ws.test");
       },
       {"clientId=30", "newCSClientName=\"onvz\"", "csHostName=\"cs.test\"",
        "newClientName=\"box15b\"", "remoteHostName=\"box15.test\"", "networkPassword=present",
        "newJobResultsDir=\"/jr\"", "tran=set", "jvmMax=512", "jvmMin=128",
        "webServerNameChange=1", "oldClientName=\"box15\"", "pmHostName=\"pm.test\"",
        "csGUID=\"GUID-1\"", "newWebServerName=\"ws\"", "newWebServerHostName=\"ws.test\""},
       "box15b"},
      {"a JVM maximum alone", [](KZRemoteClientUpdate& u) { u.setNewJvmMax(1024); },
       {"clientId=30", "newCSClientName=null", "csHostName=\"\"", "newClientName=null",
        "remoteHostName=\"box15.test\"", "networkPassword=absent", "newJobResultsDir=null",
        "tran=set", "jvmMax=1024", "jvmMin=0", "webServerNameChange=0",
        "oldClientName=\"box15\"", "pmHostName=\"\"", "csGUID=\"\"", "newWebServerName=\"\"",
        "newWebServerHostName=\"\""},
       "box15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("UPDATE APP_Client SET name = 'box15' WHERE id = 30");
    kzplatform::SiblingCallRecorder calls;
    KZRemoteClientUpdate update("box15");
    c.set(update);
    ASSERT_TRUE(UpdateIn(update, true)) << std::hex << update.getLastError();
    const auto made = calls.calls("RemoteClientUpdate");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].args, c.args);
    EXPECT_EQ(Record(30).first, c.recordName);
  }
  EXPECT_EQ(Record(30).second, kNewPassword);
  EXPECT_TRUE(LogsHolding(kNewPassword).empty());
}

// Each road refuses a value it cannot carry (and any value too long to keep
// whole) before anything is sent, naming it; no row changes, even for a
// client whose record takes its identity when the worker fails.
TEST_F(RemoteClientUpdateTest, EachRoadRefusesWhatItCannotCarry) {
  Exec("UPDATE APP_Client SET status = 2");
  Exec("INSERT INTO APP_Client(id, name, net_hostname, releaseId) VALUES (50, 'boxlong', '" +
       std::string(257, 'h') + "', 14)");
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Services", "sLNSIM", kztest::UnusedPort()));
  const std::string longPath = "/" + std::string(299, 'd');
  const std::string longName(257, 'n');
  const struct {
    const char* clientName;
    std::function<void(KZRemoteClientUpdate&)> set;
    const char* line;
  } cases[] = {
      {"box14", [](KZRemoteClientUpdate& u) { u.setNewJvmMax(512); },
       "SetClientInfoV4 cannot carry the new JVM maximum"},
      {"box14", [](KZRemoteClientUpdate& u) { u.setNewJvmMin(128); },
       "SetClientInfoV4 cannot carry the new JVM minimum"},
      {"box14", [](KZRemoteClientUpdate& u) { u.setNewWebServerName("ws"); },
       "SetClientInfoV4 cannot carry the new web-server name"},
      {"box14", [](KZRemoteClientUpdate& u) { u.setNewWebServerHostName("ws.test"); },
       "SetClientInfoV4 cannot carry the new web-server host name"},
      {"box14", [&](KZRemoteClientUpdate& u) { u.setNewJobResultsDir(longPath.c_str()); },
       "SetClientInfoV4 cannot carry the new job-results directory"},
      {"box14", [&](KZRemoteClientUpdate& u) { u.setNewIndexCacheDir(longPath.c_str()); },
       "SetClientInfoV4 cannot carry the new index-cache directory"},
      {"box14", [&](KZRemoteClientUpdate& u) { u.setOldClientName(longName); },
       "SetClientInfoV4 cannot carry the old client name"},
      {"box14",
       [&](KZRemoteClientUpdate&) {
         ASSERT_TRUE(kzplatform::SettingSetString("inst", "Vurozir", "sCSCLIENTNAME", longName));
       },
       "SetClientInfoV4 cannot carry the Vurozir client name"},
      {"box15", [](KZRemoteClientUpdate& u) { u.setNewIndexCacheDir("/ic"); },
       "The library entry RemoteClientUpdate cannot carry the new index-cache directory"},
      {"box15",
       [](KZRemoteClientUpdate& u) {
         EXPECT_FALSE(u.setNewClientName(std::string(257, 'n').c_str()));
         EXPECT_EQ(u.getLastError(), kInvalidArgument);
       },
       "The new client name is longer than a client takes"},
      {"box15",
       [&](KZRemoteClientUpdate& u) {
         EXPECT_FALSE(u.setRemoteHostName(const_cast<char*>(longName.c_str())));
       },
       "The remote host name is longer than a client takes"},
      {"boxlong", [](KZRemoteClientUpdate&) {},
       "The remote host name is longer than a client takes"},
      {"box15",
       [](KZRemoteClientUpdate& u) {
         EXPECT_FALSE(u.setNewNetworkPassword(std::string(512, 'p')));
       },
       "The new network password is longer than a client takes"},
  };
  const std::vector<std::string> before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(kzplatform::SettingSetString("inst", "Vurozir", "sCSCLIENTNAME", "vurozir"));
    kzplatform::EventRecorder recorder;
    kzplatform::SiblingCallRecorder calls;
    KZRemoteClientUpdate update(c.clientName);
    update.setNewNetworkPassword(kNewPassword);
    c.set(update);
    EXPECT_FALSE(UpdateIn(update, true));
    EXPECT_EQ(update.getLastError(), kInvalidArgument);
    const auto lines = DebugTexts(recorder, "KZRemoteClientPIDUpdate");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("nothing was sent"), std::string::npos) << lines[0];
    EXPECT_TRUE(calls.calls().empty());
    EXPECT_TRUE(DebugTexts(recorder, "KZSim::initiateSetClientInfoV4").empty());
  }
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
}

// The platform type sent follows the record's platforms: the Vurozir before
// a MediaAgent before the base client, which is also the type of a client
// with none.
TEST_F(RemoteClientUpdateTest, PlatformTypeFollowsTheRecordsPlatforms) {
  const struct {
    const char* platforms;
    unsigned long type;
  } cases[] = {{"(20, 2), (20, 4)", 2}, {"", 4}, {"(20, 1), (20, 2), (20, 4)", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Exec("DELETE FROM APP_Platform WHERE clientId = 20");
    if (*c.platforms != '\0') {
      Exec(std::string("INSERT INTO APP_Platform(clientId, platformType) VALUES ") + c.platforms);
    }
    kztest::LoopbackServer server;
    Seen seen;
    server.ServeOne(SetClientInfoPeer(&seen));
    KZRemoteClientUpdate update("box14");
    update.setNewJobResultsDir("/jr");
    EXPECT_TRUE(update.update(nullptr)) << std::hex << update.getLastError();
    server.Wait();
    EXPECT_EQ(seen.fixed.PlatformType, c.type);
  }
}

// The client is found by its id (before its name), else by its short name,
// else by its host name; an id or a name the database does not know fails
// with the lookup's result before the worker runs.
TEST_F(RemoteClientUpdateTest, ClientFoundByIdOrName) {
  const struct {
    const char* clientName;
    int clientId;
    unsigned long error;
  } cases[] = {
      {"box15", 0, 0}, {"box15.test", 0, 0}, {"box14", 30, 0}, {"box15", 99, 100}, {"ghost", 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clientName) + " " + std::to_string(c.clientId));
    kzplatform::SiblingCallRecorder calls;
    KZRemoteClientUpdate update(c.clientName);
    update.setClientID(c.clientId);
    update.setNewJvmMax(512);
    EXPECT_EQ(update.update(nullptr), c.error == 0);
    EXPECT_EQ(update.getLastError(), c.error);
    const auto made = calls.calls("RemoteClientUpdate");
    if (c.error != 0) {
      EXPECT_TRUE(made.empty());
      continue;
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].args[0], "clientId=30");
    EXPECT_EQ(made[0].args[4], "remoteHostName=\"box15.test\"");
  }

  // A failed read of the client's platforms (the statement after the
  // lookup) fails too, rather than send the base client's type; so does a
  // former password that cannot be read, which a set-back would need.
  const struct {
    const char* name;
    std::function<void()> arrange;
    bool newPassword;
    int error;
    const char* line;
  } unread[] = {
      {"platforms", [] { kzplatform::FaultArm("db.exec", 2, 5); }, false, kzdb::FromSqlite(5),
       "Failed to read the platforms of the client [box15]: error [0x%x]"},
      {"former password",
       [this] { Exec("UPDATE APP_Client SET client_password = 'garbage' WHERE id = 30"); }, true,
       kzrec::kErrBadPassword,
       "Failed to read the network password of the client [box15]: error [0x%x]"},
  };
  for (const auto& c : unread) {
    SCOPED_TRACE(c.name);
    kzplatform::EventRecorder recorder;
    kzplatform::SiblingCallRecorder calls;
    c.arrange();
    KZRemoteClientUpdate update("box15");
    update.setClientID(30);
    update.setNewJvmMax(512);
    if (c.newPassword) update.setNewNetworkPassword(kNewPassword);
    EXPECT_FALSE(update.update(nullptr));
    kzplatform::FaultClear();
    EXPECT_EQ(update.getLastError(), static_cast<unsigned long>(static_cast<unsigned>(c.error)));
    EXPECT_TRUE(calls.calls().empty());
    char line[128];
    std::snprintf(line, sizeof(line), c.line, static_cast<unsigned>(c.error));
    EXPECT_EQ(DebugTexts(recorder, "KZRemoteClientUpdate::update"), std::vector<std::string>{line});
  }
}

// Without Tarnwick the update fails with -1 and its debug line.
TEST_F(RemoteClientUpdateTest, TarnwickAbsent) {
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Libraries", "sLNKZINSTALLMGR",
                                           db_.home().path("lib/libNoSuchLibrary.so")));
  kzplatform::EventRecorder recorder;
  const std::vector<std::string> before = Dump();
  KZRemoteClientUpdate update("box15");
  update.setNewClientName("box15b");
  EXPECT_FALSE(UpdateIn(update, true));
  EXPECT_EQ(update.getLastError(), static_cast<unsigned long>(-1));
  EXPECT_EQ(DebugTexts(recorder, "KZRemoteClientPIDUpdate::update"),
            (std::vector<std::string>{
                "Failed to load Tarnwick.dll.",
                "Failed to configure client with CS. Please see log files for more details"}));
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
}

// A new client name that another client holds as its short name, live or
// removed (its re-install finds it by the name), is refused on either road
// before anything is sent, and no row changes; the client's own name in
// other letters is no other client's.
TEST_F(RemoteClientUpdateTest, ANameAnotherClientHoldsIsRefused) {
  Exec("INSERT INTO APP_Client(id, name, net_hostname, status) VALUES (60, 'gone', 'gone.test', 4)");
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Services", "sLNSIM", kztest::UnusedPort()));
  const struct {
    const char* clientName;
    const char* newName;
    unsigned long error;
  } cases[] = {
      {"box15", "box14", kNameTaken},
      {"box14", "BOX15", kNameTaken},
      {"box15", "gone", kNameTaken},
      {"box15", "Box15", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clientName) + " -> " + c.newName);
    kzplatform::EventRecorder recorder;
    kzplatform::SiblingCallRecorder calls;
    const std::vector<std::string> before = Dump();
    KZRemoteClientUpdate update(c.clientName);
    update.setNewClientName(c.newName);
    EXPECT_EQ(UpdateIn(update, true), c.error == 0);
    EXPECT_EQ(update.getLastError(), c.error);
    if (c.error == 0) {
      EXPECT_EQ(calls.calls("RemoteClientUpdate").size(), 1u);
      continue;
    }
    EXPECT_TRUE(calls.calls().empty());
    EXPECT_TRUE(DebugTexts(recorder, "KZSim::initiateSetClientInfoV4").empty());
    EXPECT_EQ(DebugTexts(recorder, "KZRemoteClientUpdate::update"),
              std::vector<std::string>{"Another client already has the short name [" +
                                       std::string(c.newName) +
                                       "]. Can not set it for the client with short name [" +
                                       c.clientName + "]."});
    EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
  }
}

// A record that cannot be written sets the client back to the name it was
// known by (not the host name it was found by; the caller's old name when
// given), with its former password, and ends with 0x400008f and its major
// event; a set-back that fails adds the critical event 0x400008e, and so
// does one that has no former password to send (the names still go back).
TEST_F(RemoteClientUpdateTest, FailedRecordWriteSetsTheClientBack) {
  const std::string password = Encipher(kOldPassword);
  const struct {
    const char* name;
    const char* oldName;  // given by the caller ("" none)
    bool formerPassword;
    bool namesToo;  // else only the password changes
    bool setBackFails;
    const char* sentBack;
  } cases[] = {
      {"set back", "", true, true, false, "newClientName=\"box15\""},
      {"set back to the caller's old name", "elder", true, true, false, "newClientName=\"elder\""},
      {"set-back fails", "", true, true, true, "newClientName=\"box15\""},
      {"no former password", "", false, true, false, "newClientName=\"box15\""},
      {"no former password, nothing else", "", false, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DROP TRIGGER IF EXISTS no_write; UPDATE APP_Client SET client_password = '" +
         (c.formerPassword ? password : "") +
         "' WHERE id = 30; CREATE TRIGGER no_write BEFORE UPDATE ON APP_Client "
         "BEGIN SELECT RAISE(ABORT, 'writes refused'); END");
    const std::vector<std::string> before = Dump();
    kzplatform::FaultClear();
    if (c.setBackFails) kzplatform::FaultArm("sib.RemoteClientUpdate", 2, kPeerCode);
    kzplatform::EventRecorder recorder;
    kzplatform::SiblingCallRecorder calls;
    KZRemoteClientUpdate update("box15.test");
    if (c.namesToo) {
      update.setNewClientName("box15b");
      update.setNewVurozirClientName("onvz");
    }
    update.setNewNetworkPassword(kNewPassword);
    update.setOldClientName(c.oldName);
    EXPECT_FALSE(UpdateIn(update, true));
    EXPECT_EQ(update.getLastError(), kRecordWriteFailed);
    EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());

    // Without names nor a password to send back there is no set-back run.
    const auto made = calls.calls("RemoteClientUpdate");
    ASSERT_EQ(made.size(), c.namesToo ? 2u : 1u);
    EXPECT_EQ(made[0].args[5], "networkPassword=present");
    if (c.namesToo) {
      EXPECT_EQ(made[0].args[3], "newClientName=\"box15b\"");
      EXPECT_EQ(made[1].args[1], "newCSClientName=\"box15\"");
      EXPECT_EQ(made[1].args[3], c.sentBack);
      EXPECT_EQ(made[1].args[5],
                c.formerPassword ? "networkPassword=present" : "networkPassword=absent");
    }

    std::vector<std::pair<int, uint32_t>> events;
    for (const auto& e : recorder.events()) events.emplace_back(e.level, e.msgId);
    std::vector<std::pair<int, uint32_t>> want;
    if (c.setBackFails || !c.formerPassword) {
      want.emplace_back(kEvCritical, kSetBackFailed);
      ASSERT_FALSE(recorder.events().empty());
      ASSERT_EQ(recorder.events()[0].args.size(), 1u);
      EXPECT_EQ(recorder.events()[0].args[0].s, "box15.test");
    }
    want.emplace_back(kEvMajor, kRecordWriteFailed);
    EXPECT_EQ(events, want);
  }
  EXPECT_TRUE(LogsHolding(kNewPassword).empty());
  EXPECT_TRUE(LogsHolding(kOldPassword).empty());
}

// Over SetClientInfoV4 too the client is set back: to the name its record
// had (a client of release 12, no old name given by the caller), under which
// it is also found, and to its former password, which the peer deciphers.
TEST_F(RemoteClientUpdateTest, FailedRecordWriteSetsBackOverSetClientInfoV4) {
  Exec(
      "CREATE TRIGGER no_write BEFORE UPDATE ON APP_Client "
      "BEGIN SELECT RAISE(ABORT, 'writes refused'); END");
  kztest::LoopbackServer server;
  Seen sent, sentBack;
  server.ServeOne(SetClientInfoPeer(&sent));
  KZRemoteClientUpdate update("box12");
  update.setNewClientName("box12b");
  update.setNewVurozirClientName("onvz");
  update.setNewNetworkPassword(kNewPassword);
  bool ok = true;
  std::thread updater([&] { ok = UpdateIn(update, true); });
  server.ServeOne(SetClientInfoPeer(&sentBack));  // once the first request is answered
  updater.join();
  server.Wait();
  EXPECT_FALSE(ok);
  EXPECT_EQ(update.getLastError(), kRecordWriteFailed);
  EXPECT_STREQ(sent.fixed.NewClientName, "box12b");
  EXPECT_EQ(sent.password, kNewPassword);
  EXPECT_STREQ(sentBack.fixed.NewClientName, "box12");
  EXPECT_STREQ(sentBack.fixed.OldClientName, "box12");
  EXPECT_STREQ(sentBack.fixed.NewVurozirClientName, "box12");
  EXPECT_EQ(sentBack.password, kOldPassword);
  EXPECT_EQ(Record(40), std::make_pair(std::string("box12"), std::string(kOldPassword)));
}

// A worker that reached out and failed leaves the record as it was, unless
// the record takes the client's identity (status bit 0x2): then the record
// changes all the same and the result stays false.
TEST_F(RemoteClientUpdateTest, FailedWorkerChangesOnlyARecordThatTakesTheIdentity) {
  for (const int status : {0, KZClient::kTakesIdentityFromRecord}) {
    SCOPED_TRACE(status);
    Exec("UPDATE APP_Client SET status = " + std::to_string(status) + " WHERE id = 30");
    kzplatform::FaultArm("sib.RemoteClientUpdate", 1, kPeerCode);
    KZRemoteClientUpdate update("box15");
    update.setNewClientName("box15b");
    EXPECT_FALSE(UpdateIn(update, true));
    EXPECT_EQ(update.getLastError(), kPeerCode);
    EXPECT_EQ(Record(30).first, status == 0 ? "box15" : "box15b");
  }
}

}  // namespace
