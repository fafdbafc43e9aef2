// The client configuration exchanges: SetClientInfoV4 and
// IsClientReleaseSupported against a peer on 127.0.0.1; GetClientConfigInfo
// and DockClient as raw requests to a real kzsimd, and DockClient's failing
// steps in process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/net/CKzNetwork.h"
#include "platform/pi/kz_password.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

// Refusal of the arguments themselves: a wrong platform type, no change asked for, or no host.
constexpr unsigned long kInvalidArgument = 0x4000005;
constexpr unsigned long kNoValidPlatform = 0x4000123;
constexpr unsigned long kClientLookup = 0x40000c4;
// Takes the place of the code when a peer reports a failure but sends 0 as its error code, so that
// a failure can't read as "no error".
constexpr unsigned long kPeerFailed = 0x40001c0;
// The answer when nothing listens on the port. The refusal test relies on no refusal sharing it.
constexpr unsigned long kConnectionLost = 0x40001fa;
// Searched for in the logs after the exchanges, with debug dumps on, so it must not resemble
// anything else written there.
const char kPassword[] = "s3cret-Pa55";

// A Vurozir (platform types 1 and 4) with debug dumps on.
const char kVurozirSettings[] =
    "[Base]\nnPLATFORMTYPE = 5\n[Vurozir]\nnTESSARYID = 2\nsCSCLIENTNAME = vurozir\n"
    "[KZD]\nnSIM_7_0_DEBUG = 3\n";

// A missing file reads as "", the same as an empty one, so tests that need a file to be absent use
// stat.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The stream is a temporary and closes at the end of the statement, so the content is in the
  // file when the function returns.
  std::ofstream(path, std::ios::trunc) << text;
}

// The plain text of an enciphered password ("" when it does not decipher).
std::string Decipher(const std::string& enciphered) {
  // Works in two calls: the first, without an output buffer, yields the length, the second fills
  // the text. The buffer has one character more for the NUL, which the resize cuts off again.
  KZPassword cipher(0);
  int length = 0;
  if (!cipher.decrypt(enciphered.c_str(), nullptr, &length)) return "";
  std::string plain(length + 1, '\0');
  if (!cipher.decrypt(enciphered.c_str(), &plain[0], &length)) return "";
  plain.resize(length);
  return plain;
}

std::string Encipher(const std::string& plain) {
  // The same two calls as in Decipher, so Decipher(Encipher(x)) gives x back, and "" means that
  // the cipher refused.
  KZPassword cipher(0);
  int length = 0;
  if (!cipher.encrypt(plain.c_str(), nullptr, &length)) return "";
  std::string text(length + 1, '\0');
  if (!cipher.encrypt(plain.c_str(), &text[0], &length)) return "";
  text.resize(length);
  return text;
}

// Every file under the home's log directory that holds `text`.
std::vector<std::string> LogFilesHolding(const std::string& dir, const std::string& text) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    const std::string path = dir + "/" + e->d_name;
    // The paths are returned, not a flag, so that a failed comparison with an empty list names the
    // files that hold the text.
    if (e->d_name[0] != '.' && ReadFile(path).find(text) != std::string::npos) {
      found.push_back(path);
    }
  }
  closedir(d);
  return found;
}

std::string Setting(const std::string& section, const std::string& key) {
  std::string value;
  // "<absent>" keeps a key that is not there apart from one stored with an empty value.
  if (!kzplatform::SettingGetString("inst", section, key, &value)) return "<absent>";
  return value;
}

// ---- The two client sides

// What the peer received of a SetClientInfoV4 request.
struct Received {
  // The text pointers in this copy lead into the received message and are dead once it is freed.
  // The password and the two host names are therefore kept as strings below.
  SIM_SetClientInfoV4Req_t fixed;
  std::string password, clientHost, vurozirHost;
  // A null pointer and an empty text would look alike in the strings, and the difference is part
  // of what is checked.
  bool passwordNull = true, clientHostNull = true, vurozirHostNull = true;
};

// A peer that takes one SetClientInfoV4 request into *got and answers `reply`.
std::function<void(CKzNetwork&)> TakeSetClientInfo(const SIM_SetClientInfoV4Rsp_t& reply,
                                                   Received* got) {
  // The reply is captured by value and got by pointer: the caller's Received has to live until
  // server.Wait() returns, and must not be read before that.
  return [reply, got](CKzNetwork& session) {
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    bool flag = false;
    // On a failed receive *got keeps its defaults, so the comparisons in the test report the loss.
    if (session.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag).IsError()) return;
    EXPECT_EQ(type, SIM_REQ_SetClientInfoV4);
    EXPECT_EQ(in.getValidLen(), sizeof(SIM_SetClientInfoV4Req_t));
    std::memcpy(static_cast<void*>(&got->fixed), in.getDataBuffer(), sizeof(got->fixed));
    auto take = [](const char* text, std::string* out, bool* null) {
      *null = text == nullptr;
      if (text != nullptr) *out = text;
    };
    take(got->fixed.NetworkPassword, &got->password, &got->passwordNull);
    take(got->fixed.ClientHostName, &got->clientHost, &got->clientHostNull);
    take(got->fixed.VurozirHostName, &got->vurozirHost, &got->vurozirHostNull);
    // The texts have been copied by now. The message is released before the buffer is used again
    // for the goodbye.
    session.FreeReceivedMessage(type, &in);
    // The captured reply is const inside the lambda, while the buffer wants a plain char pointer.
    // It refers to this copy without owning it, so the copy has to outlive the send.
    SIM_SetClientInfoV4Rsp_t copy = reply;
    kzsDatabuf_v2 out;
    out.setExternalBuffer(reinterpret_cast<char*>(&copy), sizeof(copy));
    out.setValidLen(sizeof(copy));
    session.SendXDRMessage(SIM_RSP_SetClientInfoV4, &out, 0, 10, flag);
    session.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag);  // its goodbye
  };
}

class ClientConfigPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old client name is looked up in the database before connecting. "box" is found through
    // this row, "ghost" is not.
    ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname) "
                       "VALUES (20, 'box', 'box.test')"),
              "");
  }
  // A test left early by an ASSERT would otherwise hand its armed fault to the next one.
  void TearDown() override { kzplatform::FaultClear(); }

  // SetClientInfoV4 for client "box" on 127.0.0.1 with the changes given.
  bool SetInfo(unsigned long platformType, const char* newClient, char* password,
               const char* jobResults = nullptr, const char* host = "127.0.0.1",
               const std::string& oldClient = "box") {
    // Fixes the arguments that the failure cases don't vary, leaving platform type, new name and
    // password to be chosen.
    return sim_->initiateSetClientInfoV4(host, platformType, "vurozir", newClient, password,
                                         nullptr, jobResults, nullptr, "box.test", "vz.test",
                                         oldClient);
  }

  // Declared before sim_, so the home and its settings are in place when the KZSim is built and
  // still there when it is destroyed.
  kztest::TestDb db_{"inst", kVurozirSettings};
  // Held by pointer because the failed-reply test replaces it with one that has an event object.
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

// Refusals come before any connection: nothing listens on the service port.
TEST_F(ClientConfigPeerTest, SetClientInfoV4RefusalsConnectNowhere) {
  // With an unused port a connection attempt would end in kConnectionLost. No row expects that
  // code, so a matching code shows that the refusal came first.
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Services", "sLNSIM", kztest::UnusedPort()));
  char password[] = "pw";
  const struct {
    const char* name;
    unsigned long platformType;
    const char* newClient;
    char* password;
    const char* host;
    // 5 is 1 + 4, the two types of a Vurozir. With 4 alone, part 1 is missing and the call is
    // refused with kNoValidPlatform.
    long installed;  // nPLATFORMTYPE
    const char* fault;
    const char* oldClient;
    unsigned long code;
    // The unknown client leaves the status at 0 although the call fails, so a caller has to go by
    // the return value and the last error.
    unsigned int status;
  } cases[] = {
      {"platform type 3", 3, "new", nullptr, "127.0.0.1", 5, nullptr, "box", kInvalidArgument, 3},
      {"no change given", 4, nullptr, nullptr, "127.0.0.1", 5, nullptr, "box", kInvalidArgument,
       3},
      {"no host", 4, "new", nullptr, nullptr, 5, nullptr, "box", kInvalidArgument, 3},
      {"not a Vurozir", 4, "new", nullptr, "127.0.0.1", 4, nullptr, "box", kNoValidPlatform, 3},
      {"the cipher fails", 4, nullptr, password, "127.0.0.1", 5, "pw.encrypt", "box", 0xA000107,
       2},
      {"unknown client", 2, "new", password, "127.0.0.1", 5, nullptr, "ghost", kClientLookup, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the cipher row armed; otherwise the row after it, which also has a password,
    // would fail in the cipher and not in the lookup.
    kzplatform::FaultClear();
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 0, 0xA000107);
    // Written anew for each row, since the row for a machine that is not a Vurozir changes it.
    ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Base", "nPLATFORMTYPE", c.installed));
    EXPECT_FALSE(sim_->initiateSetClientInfoV4(c.host, c.platformType, "vurozir", c.newClient,
                                               c.password, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, c.oldClient));
    EXPECT_EQ(sim_->getLastError(), c.code);
    EXPECT_EQ(sim_->getOperationStatus(), c.status);
  }
  // The log line names the host that was passed in, although it was the client name "ghost" that
  // could not be found.
  EXPECT_FALSE(LogFilesHolding(db_.home().path("log"),
                               "Failed to lookup for the client with host name : [127.0.0.1]")
                   .empty());
}

// Every field at its offset, the password enciphered with its NUL and a
// length that counts it; empty texts go out as null pointers. The connection
// goes to the new name's connect form, or the old name's when the new one is
// empty (the client has no ports stored: the default ones).
TEST_F(ClientConfigPeerTest, SetClientInfoV4SendsEveryFieldAndAnEncipheredPassword) {
  kzplatform::EventRecorder recorder;
  // Takes the last connect line recorded and then empties the recorder, so the second use can't
  // return the target of the first exchange. No connect line gives "".
  auto connectedTo = [&recorder]() {
    std::string target;
    for (const auto& line : recorder.debugLines("KZSim::initiateSetClientInfoV4")) {
      if (line.text.rfind("Connecting to [", 0) == 0) target = line.text;
    }
    recorder.Clear();
    return target;
  };
  kztest::LoopbackServer server;
  Received got;
  server.ServeOne(TakeSetClientInfo(SIM_SetClientInfoV4Rsp_t(), &got));
  // The parameter is a plain char pointer, so the call gets a writable copy and kPassword stays as
  // the value to compare with.
  char password[sizeof(kPassword)];
  std::memcpy(password, kPassword, sizeof(kPassword));
  ASSERT_TRUE(sim_->initiateSetClientInfoV4("127.0.0.1", 4, "vurozir", "box2", password, "onvz",
                                            "/jr", "/ic", "box.test", "vz.test", "box"))
      << std::hex << sim_->getLastError();
  // The peer fills got while the call runs; reading it before Wait would race with that.
  server.Wait();
  const SIM_SetClientInfoV4Req_t& r = got.fixed;
  EXPECT_EQ(r.PlatformType, 4u);
  EXPECT_STREQ(r.VurozirClientName, "vurozir");
  EXPECT_STREQ(r.NewVurozirClientName, "onvz");
  EXPECT_STREQ(r.NewClientName, "box2");
  EXPECT_STREQ(r.NewJobResultsDir, "/jr");
  EXPECT_STREQ(r.NewIndexCacheDir, "/ic");
  EXPECT_STREQ(r.OldClientName, "box");
  EXPECT_EQ(got.clientHost, "box.test");
  EXPECT_EQ(got.vurozirHost, "vz.test");
  // Has to hold before the lines below mean anything: without a password the string is empty and
  // its length says nothing.
  ASSERT_FALSE(got.passwordNull);
  EXPECT_EQ(got.password.compare(0, 5, "KZP1:"), 0) << got.password;
  // The length on the wire includes the NUL: a text of n characters is announced as n + 1, whereas
  // no password at all is announced as 0.
  EXPECT_EQ(r.NetworkPasswordLen, got.password.size() + 1);
  EXPECT_EQ(Decipher(got.password), kPassword);
  EXPECT_EQ(server.record().serviceKey, "sLNSIM");
  // The parts are host, client name, and the two default ports, joined by asterisks. The client
  // part is the new name box2 here and falls back to box in the second exchange.
  EXPECT_EQ(connectedTo(), "Connecting to [127.0.0.1*box2*8400*8402]");

  // No password, empty host names: length 0 and null pointers.
  kztest::LoopbackServer again;
  Received bare;
  again.ServeOne(TakeSetClientInfo(SIM_SetClientInfoV4Rsp_t(), &bare));
  // An empty password and an empty new name are accepted here, whereas the row without a change in
  // the refusal table passes null for both.
  char empty[] = "";
  ASSERT_TRUE(sim_->initiateSetClientInfoV4("127.0.0.1", 1, "vurozir", "", empty, nullptr,
                                            nullptr, nullptr, "", nullptr, "box"));
  again.Wait();
  EXPECT_EQ(bare.fixed.NetworkPasswordLen, 0u);
  EXPECT_TRUE(bare.passwordNull);
  EXPECT_TRUE(bare.clientHostNull);
  EXPECT_TRUE(bare.vurozirHostNull);
  EXPECT_STREQ(bare.fixed.NewClientName, "");
  EXPECT_EQ(connectedTo(), "Connecting to [127.0.0.1*box*8400*8402]");

  // An empty list is compared in place of a flag, so a failure prints the log files concerned.
  EXPECT_EQ(LogFilesHolding(db_.home().path("log"), kPassword), std::vector<std::string>());
}

// A failed reply sets its code as the last error (a failure without one
// reads as the peer's failure); 0x400015b is posted as a minor event naming
// the host.
TEST_F(ClientConfigPeerTest, SetClientInfoV4FailedReplies) {
  EvEvent event;
  // The event has to be initialised before the KZSim that is to post through it is built.
  ASSERT_TRUE(event.initialize(EvEvent::getEventClientType(1), 1, 0, nullptr, ""));
  sim_.reset(new KZSim(&event));
  // The last pair covers a peer that fails without saying why: 0 goes out and kPeerFailed is
  // reported.
  const struct {
    unsigned long code, want;
  } cases[] = {{0x400015b, 0x400015b}, {0x4000abc, 0x4000abc}, {0, kPeerFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // New for each row, so the single event expected below belongs to this exchange.
    kzplatform::EventRecorder recorder;
    kztest::LoopbackServer server;
    Received got;
    SIM_SetClientInfoV4Rsp_t failed;
    // The status alone makes the reply a failure, whatever the error code says.
    failed.Status = 2;
    failed.ErrorCode = c.code;
    server.ServeOne(TakeSetClientInfo(failed, &got));
    char password[] = "pw";
    EXPECT_FALSE(SetInfo(2, nullptr, password));
    server.Wait();
    EXPECT_EQ(sim_->getLastError(), c.want);
    const std::vector<kzplatform::RecordedEvent> events = recorder.events();
    // Must stop the test when it fails, because the next lines read events[0].
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, kEvMinor);
    // The event carries the code after the replacement, so a reply with 0 is posted as kPeerFailed
    // too.
    EXPECT_EQ(events[0].msgId, c.want);
    if (c.want == 0x400015b) {
      EXPECT_EQ(events[0].args, EvArgList{EvArgText("127.0.0.1")});
    }
  }
  // No peer at all: the network's code.
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Services", "sLNSIM", kztest::UnusedPort()));
  // The client is known and the host given, so the call gets as far as connecting and reports the
  // network's code.
  EXPECT_FALSE(SetInfo(4, "new", nullptr));
  EXPECT_EQ(sim_->getLastError(), kConnectionLost);
}

TEST_F(ClientConfigPeerTest, IsClientReleaseSupportedAnswers) {
  // A nonzero flag means supported, as the 7 shows, but it counts only with a status of 0: the
  // failed rows send 1 and still answer false.
  const struct {
    const char* name;
    unsigned int status;
    unsigned long errorCode;
    unsigned int flag;
    unsigned long want;
    bool supported;
  } cases[] = {
      {"supported", 0, 0, 7, 0, true},
      {"not supported", 0, 0, 0, 0, false},
      {"failed without a code", 2, 0, 1, kPeerFailed, false},
      {"failed with a code", 2, 0x4000abc, 1, 0x4000abc, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kztest::LoopbackServer server;
    SIM_IsClientReleaseSupportedRsp_t reply;
    reply.Status = c.status;
    reply.ErrorCode = c.errorCode;
    reply.Supported = c.flag;
    // Captured by reference in the handler below, so it is declared outside and read after Wait.
    std::string release;
    server.ServeOne([reply, &release](CKzNetwork& session) {
      kzsDatabuf_v2 in;
      unsigned long type = 0;
      bool flag = false;
      if (session.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag).IsError()) return;
      EXPECT_EQ(type, SIM_REQ_IsClientReleaseSupported);
      EXPECT_EQ(in.getValidLen(), sizeof(SIM_IsClientReleaseSupportedReq_t));
      const char* text =
          reinterpret_cast<const SIM_IsClientReleaseSupportedReq_t*>(in.getDataBuffer())->Release;
      if (text != nullptr) release = text;
      session.FreeReceivedMessage(type, &in);
      SIM_IsClientReleaseSupportedRsp_t copy = reply;
      kzsDatabuf_v2 out;
      out.setExternalBuffer(reinterpret_cast<char*>(&copy), sizeof(copy));
      out.setValidLen(sizeof(copy));
      session.SendXDRMessage(SIM_RSP_IsClientReleaseSupported, &out, 0, 10, flag);
      session.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag);  // its goodbye
    });
    // Starts as the opposite of what is expected, so a call that never sets it fails the row.
    bool supported = !c.supported;
    EXPECT_EQ(sim_->initiateIsClientReleaseSupported("9.0.0(BUILD84)", "127.0.0.1", supported),
              c.want);
    server.Wait();
    EXPECT_EQ(supported, c.supported);
    // The return value and getReplyErrorCode have to agree; on success both are 0.
    EXPECT_EQ(sim_->getReplyErrorCode(), c.want);
    if (c.want != 0) {
      EXPECT_EQ(sim_->getLastError(), c.want);
    }
    EXPECT_EQ(release, "9.0.0(BUILD84)");
  }
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Services", "sLNSIM", kztest::UnusedPort()));
  // Starts as true to show that a failed connection sets it to false and does not leave a stale
  // yes.
  bool supported = true;
  EXPECT_EQ(sim_->initiateIsClientReleaseSupported("9.0", "127.0.0.1", supported),
            kConnectionLost);
  EXPECT_FALSE(supported);
  EXPECT_EQ(sim_->getFailureText(),
            "handleNetworkOperationsNetware() failed for message SIM_IS_CLIENT_REL_SUPPORTED_REQ");
}

// ---- The two server sides through a real kzsimd

class ClientConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The daemon runs on the fixture's home. The tests change settings while it is running and
    // expect the next answer to follow them, so it reads them for each request.
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    dir_ = db_.home().path("cfg");
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
  }

  // One GetClientConfigInfo; the reply's fixed part.
  SIM_GetClientConfigInfoRsp_t GetConfigInfo() {
    SIM_GetClientConfigInfoReq_t request;
    unsigned long type = 0;
    std::vector<char> reply;
    SIM_GetClientConfigInfoRsp_t answer;
    // Filled with a pattern first, so zeros in the answer are known to have come from the daemon.
    // Without a reply the pattern is returned and the comparisons fail.
    std::memset(static_cast<void*>(&answer), 0x5a, sizeof(answer));
    if (!kztest::AskDispatcher(SIM_REQ_GetClientConfigInfo, &request, sizeof(request), &type,
                               &reply)) {
      ADD_FAILURE() << "no reply";
      return answer;
    }
    EXPECT_EQ(type, SIM_RSP_GetClientConfigInfo);
    EXPECT_EQ(reply.size(), sizeof(answer));
    std::memcpy(static_cast<void*>(&answer), reply.data(), sizeof(answer));
    return answer;
  }

  // What one DockClient answered, copied out of the receive buffer.
  struct Docked {
    // 99 is neither the 0 of success nor the -1 of a refusal, so a lost reply is not mistaken for
    // an answer.
    long long result = 99;
    std::string msg, host, systemName;
    unsigned int capacity = 0;
  };
  Docked Dock(const char* client, const char* host, const char* vurozirHost, const char* guid,
              const char* password) {
    Docked d;
    CKzNetwork net;
    if (!kztest::AttachToService(&net, "").Success()) {
      ADD_FAILURE() << "attach";
      return d;
    }
    SIM_DockClientReq_t request;
    request.ClientName = const_cast<char*>(client);
    request.HostName = const_cast<char*>(host);
    request.VurozirHostName = const_cast<char*>(vurozirHost);
    request.Guid = const_cast<char*>(guid);
    request.EncPassword = const_cast<char*>(password);
    EXPECT_TRUE(kztest::SendMessage(&net, SIM_REQ_DockClient, &request, sizeof(request)).Success());
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    // Returning here leaves result at 99, which fails the comparison in the test.
    if (!kztest::ReceiveMessage(&net, &type, &in).Success()) return d;
    EXPECT_EQ(type, SIM_RSP_DockClient);
    const auto* r = reinterpret_cast<const SIM_DockClientRsp_t*>(in.getDataBuffer());
    d.result = r->Result;
    d.capacity = r->MsgCapacity;
    // A null text is left as "", so a refused docking, which sends no host name, reads as an empty
    // host.
    if (r->Msg != nullptr) d.msg = r->Msg;
    if (r->HostName != nullptr) d.host = r->HostName;
    d.systemName = r->OSInfo.systemName;
    return d;
  }

  // Debug dumps on, so that a password in one would show.
  kztest::TestDb db_{"inst", "[KZD]\nnSIM_7_0_DEBUG = 3\n"};
  // Declared after db_ and therefore destroyed first: the daemon goes before the home it works in.
  kztest::KzsimdProcess server_;
  std::string dir_;
};

TEST_F(ClientConfigServiceTest, GetClientConfigInfoOverATableOfPaths) {
  const std::string src = dir_ + "/src";
  const std::string xfer = dir_ + "/xfer";
  // On Linux a backslash is an ordinary character, so "win\x" is a single directory. The x under
  // xfer is needed because one image name is cut to "x/y.img" and its copy lands in that
  // subdirectory.
  for (const std::string& d : {src, xfer, src + "/win\\x", xfer + "/x", dir_ + "/adir"}) {
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
  }
  const std::string image(20000, 'i');  // more than two blocks
  WriteFile(src + "/pre.img", image);
  WriteFile(src + "/win\\x/y.img", "both");
  // The image for the device case is named "full", so that joined with /dev it hits the existing
  // device /dev/full.
  WriteFile(dir_ + "/full", "full");
  // An older, longer copy is replaced by the new one; an older copy of a
  // file that fails to copy stays as it was.
  WriteFile(xfer + "/pre.img", image + image);
  // The source of the failing read is a directory with this same name: it can be named as an image
  // but not read, and the older file here must survive.
  WriteFile(xfer + "/adir", "older");
  // A name of this run's own, so that a copy at the root would show.
  const std::string atRoot = "kzcfg-" + std::to_string(getpid()) + ".img";
  WriteFile(src + "/" + atRoot, "root");
  // Each "/." adds two characters without leaving the directory. The loop stops at 1,020 or 1,021,
  // and "/pre.img" brings the joined path to at least 1,028.
  std::string deep = xfer;  // an existing directory named in over 1,024 characters
  while (deep.size() < 1020) deep += "/.";

  // The base name begins after the last backslash if there is one, even when a slash follows:
  // ".../win\x/y.img" gives "x/y.img". A directory already ending in a separator gets no second
  // one, so "back\" yields the file "back\pre.img" beside src.
  const struct {
    const char* name;
    std::optional<std::string> directory;  // none leaves dFILEXFERDIR out
    std::string image;
    unsigned int copied;
    std::string base;
    std::string target;  // "" when nothing is written
    std::string content;
  } cases[] = {
      {"slashes", xfer, src + "/pre.img", 1, "pre.img", xfer + "/pre.img", image},
      {"trailing slash on the directory", xfer + "/", src + "/pre.img", 1, "pre.img",
       xfer + "/pre.img", image},
      {"backslash wins over a later slash", xfer, src + "/win\\x/y.img", 1, "x/y.img",
       xfer + "/x/y.img", "both"},
      {"directory ending in a backslash", dir_ + "/back\\", src + "/pre.img", 1, "pre.img",
       dir_ + "/back\\pre.img", image},
      {"path ending in a separator", xfer, src + "/", 0, "", "", ""},
      {"path without a separator", xfer, "pre.img", 0, "", "", ""},
      {"no transfer directory", std::nullopt, src + "/pre.img", 0, "", "", ""},
      // Not the root of the file system.
      {"an empty transfer directory", "", src + "/" + atRoot, 0, "", "", ""},
      // Already in place: answered as copied, and not emptied.
      {"the image is the target", src, src + "/pre.img", 1, "pre.img", src + "/pre.img", image},
      {"the image is the target by another path", src + "/.", src + "/pre.img", 1, "pre.img",
       src + "/pre.img", image},
      {"a device as the target", "/dev", dir_ + "/full", 0, "full", "", ""},
      {"a failing read", xfer, dir_ + "/adir", 0, "adir", xfer + "/adir", "older"},
      {"joined path too long", deep, src + "/pre.img", 0, "pre.img", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.directory) {
      ASSERT_TRUE(kzplatform::SettingRemove("inst", "Session", "dFILEXFERDIR"));
    } else {
      ASSERT_TRUE(kzplatform::SettingSetString("inst", "Session", "dFILEXFERDIR", *c.directory));
    }
    ASSERT_TRUE(kzplatform::SettingSetString("inst", "Session", "sPreImageFile", c.image));
    // Earlier rows have left a copy there. It is removed because the long path leads to the same
    // directory, and the stat after the loop has to show that nothing was written.
    if (c.name == std::string("joined path too long")) unlink((xfer + "/pre.img").c_str());
    const SIM_GetClientConfigInfoRsp_t r = GetConfigInfo();
    EXPECT_EQ(r.Status, 0u);
    // Whether the file was copied is told here alone; Status is 0 in the rows that copy nothing
    // too.
    EXPECT_EQ(r.Copied, c.copied);
    // The base name is filled in even if the copy then fails, as for "full", "adir" and the path
    // that is too long. It is empty when there was no name or no directory to work with.
    EXPECT_EQ(std::string(r.PreImageFile), c.base);
    EXPECT_EQ(r.Reserved1[0] | r.Reserved2[0] | r.Reserved3[0], 0);
    if (!c.target.empty()) {
      EXPECT_EQ(ReadFile(c.target), c.content);
    }
  }
  struct stat st;
  EXPECT_NE(stat((xfer + "/pre.img").c_str(), &st), 0) << "the long path was written";
  EXPECT_NE(stat(("/" + atRoot).c_str(), &st), 0) << "written at the root";
  // Replacing the target by renaming a temporary file over it would have turned the device into a
  // regular file.
  EXPECT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // No temporary copy is left behind.
  for (const std::string& d : {src, xfer}) {
    DIR* listing = opendir(d.c_str());
    ASSERT_NE(listing, nullptr);
    while (dirent* e = readdir(listing)) {
      EXPECT_EQ(std::string(e->d_name).find(".kzcopy"), std::string::npos) << d << e->d_name;
    }
    closedir(listing);
  }
  // A missing setting leaves the whole reply zero.
  ASSERT_TRUE(kzplatform::SettingRemove("inst", "Session", "sPreImageFile"));
  // A usable directory is set again after the rows above, so the missing image setting is the one
  // reason for the empty reply.
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Session", "dFILEXFERDIR", xfer));
  const SIM_GetClientConfigInfoRsp_t none = GetConfigInfo();
  const SIM_GetClientConfigInfoRsp_t zero;
  // Compares the bytes of the whole structure, reserved fields included, not merely the ones with
  // a meaning.
  EXPECT_EQ(std::memcmp(&none, &zero, sizeof(zero)), 0);
}

// A copy whose write fails (the file-size limit) answers not copied and
// leaves the older target and no temporary file. In process: the limit is
// this process's.
TEST(GetClientConfigInfoInProcess, AFailedWriteIsNotCopied) {
  kztest::TestDb db("inst");
  const std::string src = db.home().dir() + "/pre.img";
  const std::string xfer = db.home().dir() + "/xfer";
  ASSERT_EQ(mkdir(xfer.c_str(), 0700), 0);
  // 20,000 bytes against the limit of 8,192 set below, so the copy begins to write and fails
  // partway.
  WriteFile(src, std::string(20000, 'i'));
  WriteFile(xfer + "/pre.img", "older");
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Session", "dFILEXFERDIR", xfer));
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Session", "sPreImageFile", src));
  KZSim sim;
  SIM_GetClientConfigInfoRsp_t reply;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
  // copy can handle.
  void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers the soft limit and keeps the hard one, as a process without privileges could not raise
  // that again.
  small.rlim_cur = 8192;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  sim.buildreplyGetClientConfigInfo(nullptr, &reply);
  // Put back before the first check, because the limit holds for the whole process, including a
  // log or report written by the test itself.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedSignal);
  EXPECT_EQ(reply.Copied, 0u);
  EXPECT_EQ(std::string(reply.PreImageFile), "pre.img");
  EXPECT_EQ(ReadFile(xfer + "/pre.img"), "older");
  DIR* listing = opendir(xfer.c_str());
  ASSERT_NE(listing, nullptr);
  while (dirent* e = readdir(listing)) {
    EXPECT_EQ(std::string(e->d_name).find(".kzcopy"), std::string::npos) << e->d_name;
  }
  closedir(listing);
  // The same copy without the limit goes through.
  sim.buildreplyGetClientConfigInfo(nullptr, &reply);
  // With the same input succeeding now, the failure above can be put down to the limit and not to
  // the paths.
  EXPECT_EQ(reply.Copied, 1u);
  EXPECT_EQ(ReadFile(xfer + "/pre.img"), std::string(20000, 'i'));
}

TEST_F(ClientConfigServiceTest, DockClientStoresItsSettings) {
  // Docking changes settings and nothing else; the dump compared further down shows that the
  // database rows stay the same.
  const std::vector<std::string> rowsBefore = kztest::DumpDatabase(db_.path());
  const std::string enciphered = Encipher(kPassword);
  // Encipher answers "" on failure, and going on with that would test a different request.
  ASSERT_FALSE(enciphered.empty());
  Docked d = Dock("newbox", "newbox.test", "vz.test", "GUID-1", enciphered.c_str());
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.msg, "CC-buildReplyDockClient: Completed Successfully");
  EXPECT_EQ(d.capacity, 4096u);
  EXPECT_EQ(d.host, "newbox.test");
  EXPECT_EQ(d.systemName, "Linux");
  EXPECT_EQ(Setting("Vurozir", "sCSHOSTNAME"), "vz.test");
  EXPECT_EQ(Setting("Common", "sGUID"), "GUID-1");
  // The host name is kept in a section named after the client, which is why a rename has to move
  // the section.
  EXPECT_EQ(Setting("Machines/newbox", "sHOSTNAME"), "newbox.test");
  EXPECT_EQ(Setting("Base", "sCLIENTNAME"), "newbox");
  EXPECT_EQ(Setting("Network", "nChatterFlag"), "0");
  const std::string stored = Setting("Session", "pCntInfo");
  EXPECT_EQ(stored.compare(0, 5, "KZP1:"), 0) << stored;
  // Compared after deciphering, so the check doesn't depend on the stored text being the same as
  // the one sent.
  EXPECT_EQ(Decipher(stored), kPassword);
  EXPECT_EQ(kztest::DumpDatabase(db_.path()), rowsBefore);

  // Renamed again: the client's section follows its name.
  d = Dock("box3", "box3.test", "vz2.test", "GUID-2", enciphered.c_str());
  EXPECT_EQ(d.result, 0);
  // The section of the former name must be gone and not merely copied, or the machine would be
  // listed twice.
  EXPECT_EQ(Setting("Machines/newbox", "sHOSTNAME"), "<absent>");
  EXPECT_EQ(Setting("Machines/box3", "sHOSTNAME"), "box3.test");

  // An empty client name: no rename, no password; the host name is read
  // under "Machines/".
  ASSERT_TRUE(kzplatform::SettingRemove("inst", "Session", "pCntInfo"));
  d = Dock("", "ignored", "vz3.test", "GUID-3", nullptr);
  // The host name is read back as the last step, so this failure comes after the Vurozir host and
  // the GUID have been stored, and they stay stored.
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(d.msg, "CC-buildReplyDockClient: getString Failed, key:<Machines/>");
  EXPECT_EQ(Setting("Vurozir", "sCSHOSTNAME"), "vz3.test");
  EXPECT_EQ(Setting("Common", "sGUID"), "GUID-3");
  // The key was removed just before the call, so its absence shows that a request without a client
  // name stores no password.
  EXPECT_EQ(Setting("Session", "pCntInfo"), "<absent>");
  EXPECT_EQ(Setting("Base", "sCLIENTNAME"), "box3");
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Machines/", "sHOSTNAME", "plain.test"));
  // With a host name under "Machines/" the same kind of request succeeds. A null client name is
  // treated like the empty one.
  d = Dock(nullptr, nullptr, "vz3.test", "GUID-3", nullptr);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.host, "plain.test");

  EXPECT_EQ(LogFilesHolding(db_.home().path("log"), kPassword), std::vector<std::string>());
}

// A missing text a step needs, or one the settings would not read back as
// sent, fails before anything is stored.
TEST_F(ClientConfigServiceTest, DockClientRefusesHostileTextsChangingNothing) {
  const std::string enciphered = Encipher(kPassword);
  // The settings file is compared as raw text, which also catches a change in order, spacing or an
  // added key.
  const std::string before = ReadFile(db_.home().path("etc/inst.conf"));
  // A host name and a password are required when a client name is given; the last row has no
  // client name and gets past the null password to the GUID. The texts with line breaks would
  // otherwise become lines of the file: "v\nsGUID = forged" would add a key, "box]\n[Common" a
  // section.
  const struct {
    const char* client;
    const char* host;
    const char* vurozirHost;
    const char* guid;
    const char* password;
    const char* text;
  } cases[] = {
      {"box", "h", nullptr, "g", enciphered.c_str(), "The Vurozir host name is missing"},
      {"box", "h", "v", nullptr, enciphered.c_str(), "The GUID is missing"},
      {"box", nullptr, "v", "g", enciphered.c_str(), "The host name is missing"},
      {"box", "h", "v", "g", nullptr, "The client password is missing"},
      {" box", "h", "v", "g", enciphered.c_str(), "The client name has blanks at either end"},
      {"box]\n[Common", "h", "v", "g", enciphered.c_str(), "The client name holds a line break"},
      {"box", "h", "v\nsGUID = forged", "g", enciphered.c_str(),
       "The Vurozir host name holds a line break"},
      {"box", "h\r", "v", "g", enciphered.c_str(), "The host name holds a line break"},
      {"", "h", "v", "g\t", nullptr, "The GUID has blanks at either end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Docked d = Dock(c.client, c.host, c.vurozirHost, c.guid, c.password);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.msg, std::string("CC-buildReplyDockClient: ") + c.text);
    EXPECT_EQ(d.host, "");
    EXPECT_EQ(ReadFile(db_.home().path("etc/inst.conf")), before);
  }
}

// ---- DockClient's failing steps, in process

TEST(ClientConfigStepsTest, EachFailingStepAnswersItsTextAndKeepsWhatCameBefore) {
  // A home without a database is enough, since docking works on settings alone. The client starts
  // as "phys", so the request has a rename to do.
  kztest::TempHome home("inst", "[Base]\nsCLIENTNAME = phys\n");
  const std::string enciphered = Encipher(kPassword);
  // Settings writes in order: 1 the Vurozir host, 2 the rename, 3 the
  // client's host name, 4 the password, 5 the anti-chatter flag, 6 the GUID.
  const struct {
    const char* name;
    const char* fault;
    // Counted from the moment of arming, following the order listed above: 5 with settings.write
    // lets four writes through and fails the flag.
    int nth;
    const char* password;
    const char* text;
    // What must be stored after the failure, as nothing is undone. A GUID failure at write 6
    // leaves the Vurozir host and the password in place and only the GUID missing.
    bool vurozirHost, password_, guid;
  } cases[] = {
      {"OS facts", "os.uname", 1, nullptr, "getLocalOSInfo Failed", false, false, false},
      {"Vurozir host", "settings.write", 1, nullptr, "setString Failed", false, false, false},
      {"password does not decipher", nullptr, 0, "KZP1:AAAA", "decrypt client password Failed",
       true, false, false},
      {"password store", "settings.write", 4, nullptr, "setPassword Failed", true, false, false},
      {"anti-chatter flag", "settings.write", 5, nullptr, "setNumber for nChatterFlag Failed",
       true, true, false},
      {"GUID", "settings.write", 6, nullptr, "Failed to set field sGUID to value <G-1>", true, true,
       false},
      // A failed host-name write does not stop the docking; the read at
      // its end finds no host name.
      {"host name", "settings.write", 3, nullptr, "getString Failed, key:<Machines/dock>", true,
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes through the nine pairs of key and section though three of them exist. Removing a key
    // that is not there counts as success.
    for (const char* key : {"sCSHOSTNAME", "pCntInfo", "sGUID"}) {
      for (const char* section : {"Vurozir", "Session", "Common"}) {
        ASSERT_TRUE(kzplatform::SettingRemove("inst", section, key));
      }
    }
    ASSERT_TRUE(kzplatform::SettingRemove("inst", "Machines/dock", "sHOSTNAME"));
    kzplatform::FaultClear();
    // Armed after the removals, so they can't use up the count of writes.
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, c.nth, 0xA000003);
    KZSim sim;
    SIM_DockClientReq_t request;
    request.ClientName = const_cast<char*>("dock");
    request.HostName = const_cast<char*>("dock.test");
    request.VurozirHostName = const_cast<char*>("vz.test");
    request.Guid = const_cast<char*>("G-1");
    // A null in the table stands for the valid password; one row sends a text that does not
    // decipher.
    request.EncPassword = const_cast<char*>(c.password != nullptr ? c.password
                                                                   : enciphered.c_str());
    SIM_DockClientRsp_t reply;
    sim.buildReplyDockClient(&request, &reply);
    // Disarmed before the settings are read for the checks.
    kzplatform::FaultClear();
    EXPECT_EQ(reply.Result, -1);
    EXPECT_STREQ(reply.Msg, (std::string("CC-buildReplyDockClient: ") + c.text).c_str());
    EXPECT_EQ(reply.HostName, nullptr);
    // Both sides are yes or no: the value is stored exactly when the row says that its step came
    // before the failure.
    EXPECT_EQ(Setting("Vurozir", "sCSHOSTNAME") == "vz.test", c.vurozirHost);
    EXPECT_EQ(Setting("Session", "pCntInfo") != "<absent>", c.password_);
    EXPECT_EQ(Setting("Common", "sGUID") == "G-1", c.guid);
    // The texts of a reply belong to the caller, who gives them back with simFreeText. HostName is
    // null in these rows and is passed on all the same.
    simFreeText(reply.Msg);
    simFreeText(reply.HostName);
  }
}

// changeClientName moves the client's section and the machine's name.
TEST(ClientConfigStepsTest, ChangeClientNameRenamesTheLocalClient) {
  kztest::TempHome home("inst", "[Base]\nsCLIENTNAME = old\n[Machines/old]\nsHOSTNAME = old.test\n");
  KZPlatformInfo info;
  // Nonzero is success here, unlike the Result of a docking, where 0 is.
  EXPECT_NE(changeClientName(info, "old", "new"), 0);
  EXPECT_EQ(Setting("Base", "sCLIENTNAME"), "new");
  EXPECT_EQ(Setting("Machines/new", "sHOSTNAME"), "old.test");
  EXPECT_EQ(Setting("Machines/old", "sHOSTNAME"), "<absent>");
  // An empty name or one with a line break is refused with 0, and the name set before stays in
  // force.
  EXPECT_EQ(changeClientName(info, "new", ""), 0);
  EXPECT_EQ(changeClientName(info, "new", "bad\nname"), 0);
  EXPECT_EQ(Setting("Base", "sCLIENTNAME"), "new");
}

}  // namespace
