// Who may talk to kzsimd: the instance key it makes, the proof every attach
// must carry, and the bounds on its connections, against a real kzsimd.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSimMsgLayouts.h"
#include "KzSim/KzSimTypeDefs.h"
#include "connection.h"
#include "platform/net/CKzNetwork.h"
#include "platform/net/net_codec.h"
#include "platform/net/net_key.h"
#include "platform/net/net_socket.h"
#include "platform/pi/settings.h"
#include "support/child_process.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"

namespace {

using kztest::KzsimdProcess;
using kztest::RunProgram;

const std::string kKzsim = kztest::kKzsimProgram;
const std::string kKzsimd = kztest::kKzsimdProgram;

// A connection to the service made by hand, to send what no initiator would.
class RawPeer {
 public:
  explicit RawPeer(int port) {
    if (kzplatform::NetConnect("127.0.0.1", static_cast<uint16_t>(port), &fd_) != 0) fd_ = -1;
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // The next frame's kind and body; false when the connection ended first
  // (waiting up to 30 seconds).
  bool ReadFrame(uint16_t* kind, std::string* body) {
    kzplatform::NetFrameHeader h;
    if (fd_ < 0 || kzplatform::NetReadAll(fd_, reinterpret_cast<char*>(&h), sizeof(h), 30) != 0 ||
        h.magic != kzplatform::kNetFrameMagic || h.body_len > 65536) {
      return false;
    }
    body->assign(h.body_len, '\0');
    if (h.body_len > 0 && kzplatform::NetReadAll(fd_, &(*body)[0], body->size(), 30) != 0) {
      return false;
    }
    *kind = h.kind;
    return true;
  }

  // The service's challenge; "" when the first frame is something else or
  // the connection was closed without one.
  std::string ReadChallenge() {
    uint16_t kind = 0;
    std::string body;
    if (!ReadFrame(&kind, &body) || kind != kzplatform::kFrameChallenge) return "";
    return body;
  }

  bool Write(const std::string& bytes) {
    return fd_ >= 0 && kzplatform::NetWriteAll(fd_, bytes.data(), bytes.size()) == 0;
  }

  // The code of the service's answer to the attach; -1 when the connection
  // ended without one.
  int64_t AttachAnswer() {
    uint16_t kind = 0;
    std::string body;
    if (!ReadFrame(&kind, &body) || kind != kzplatform::kFrameAttachReply || body.size() < 4) {
      return -1;
    }
    uint32_t code;
    std::memcpy(&code, body.data(), sizeof(code));
    return code;
  }

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The body of an attach to the dispatcher from `client`: the record and
// the name, to be followed by a proof of `proof_len` bytes.
std::string AttachRecord(uint32_t proof_len, const std::string& client = "raw") {
  kzplatform::NetAttachWire wire;
  std::memset(&wire, 0, sizeof(wire));
  std::snprintf(wire.service, sizeof(wire.service), "%s", "sLNSIMSERVER");
  std::snprintf(wire.process, sizeof(wire.process), "%s", "sLPSIMCINST");
  wire.version = CKzNetwork::kDefaultProtocolVersion;
  wire.client_len = static_cast<uint32_t>(client.size() + 1);
  wire.proof_len = proof_len;
  std::string body(reinterpret_cast<const char*>(&wire), sizeof(wire));
  body.append(client.c_str(), client.size() + 1);
  return body;
}

// An attach frame proven with `key` for `nonce`.
std::string ProvenAttach(const kzplatform::NetKey& key, const std::string& nonce) {
  std::string body = AttachRecord(kzplatform::kNetProofBytes);
  unsigned char proof[kzplatform::kNetProofBytes];
  EXPECT_TRUE(kzplatform::NetAttachProof(key, reinterpret_cast<const unsigned char*>(nonce.data()),
                                         body.data(), body.size(), proof));
  body.append(reinterpret_cast<const char*>(proof), sizeof(proof));
  return kzplatform::NetFrameBytes(kzplatform::kFrameAttach, 0, 0, body);
}

// A request that writes: mark the Vurozir's own client "localhost" virtual.
std::string MarkVirtualRequest() {
  simRegisterMessageLayouts();
  static char name[] = "localhost";
  SIM_SetOrGetVirtualClientPropReq_t request;
  request.ClientHostName = name;
  request.ClientHostNameLen = sizeof(name);
  request.Set = 1;
  request.Value = 1;
  std::string body;
  const auto layout = kzplatform::NetFindLayout(SIM_REQ_SetOrGetVirtualClientProp);
  EXPECT_EQ(kzplatform::NetEncode(layout.get(), reinterpret_cast<const char*>(&request),
                                  sizeof(request), &body),
            0u);
  return kzplatform::NetFrameBytes(kzplatform::kFrameMessage, SIM_REQ_SetOrGetVirtualClientProp,
                                   sizeof(request), body);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class KzsimdAuthTest : public ::testing::Test {
 protected:
  void StartService() { ASSERT_GT(port_ = server_.Start(home_.dir(), "inst"), 0); }

  kzplatform::NetKey ServiceKey() const {
    kzplatform::NetKey key;
    EXPECT_EQ(kzplatform::ReadInstanceKey("inst", true, &key, nullptr),
              kzplatform::NetKeyStatus::kOk);
    return key;
  }

  std::vector<std::string> Dump() { return kztest::DumpDatabase(home_.path("db/kzsim.db")); }

  // Settings of instance `name` that lead to the service, as a second
  // account's or a client's installation has them.
  void PointAtService(const std::string& name) {
    ASSERT_TRUE(
        kzplatform::SettingSetString(name, "Services", "sLNSIMSERVER", std::to_string(port_)));
    ASSERT_TRUE(kzplatform::SettingSetString(name, "Services", "sLNSIM", std::to_string(port_)));
  }

  kztest::TempHome home_{"inst"};
  KzsimdProcess server_;
  int port_ = 0;
};

TEST_F(KzsimdAuthTest, FirstStartMakesAKeyOnlyItsOwnerMayReadAndAnOpenKeyIsRefused) {
  StartService();
  struct stat st;
  ASSERT_EQ(::stat(home_.path("etc/inst.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 65);
  const kzplatform::NetKey first = ServiceKey();
  EXPECT_EQ(server_.Stop(), 0);

  // A restart keeps the key; group read is how a second account is let in.
  struct Case {
    mode_t mode;
    bool served;
  } cases[] = {{0640, true},  {0600, true},  {0644, false}, {0604, false},
               {0660, false}, {0620, false}, {0601, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(home_.path("etc/inst.key").c_str(), c.mode), 0);
    if (c.served) {
      ASSERT_GT(server_.Start(home_.dir(), "inst"), 0);
      EXPECT_EQ(server_.Stop(), 0);
      continue;
    }
    std::string out, err;
    EXPECT_EQ(RunProgram({kKzsimd, "--home", home_.dir(), "--instance", "inst", "--port", "0"},
                         &out, &err),
              1);
    EXPECT_EQ(out, "");  // no "listening" line: nothing is served
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(c.mode));
    EXPECT_EQ(err, "kzsimd: the key " + home_.path("etc/inst.key") + " has mode " + mode +
                       ": others may access it or its group may write it (use 0600, or 0640); "
                       "nothing is served\n");
  }
  ASSERT_EQ(::chmod(home_.path("etc/inst.key").c_str(), 0600), 0);
  kzplatform::NetKey again = ServiceKey();
  EXPECT_EQ(std::memcmp(first.bytes(), again.bytes(), kzplatform::kNetKeyBytes), 0);
}

// Each attach below is followed at once by a request that writes, in the
// same write: a refused attach must leave it unread.
TEST_F(KzsimdAuthTest, AttachesWithoutTheRightProofAreRefusedBeforeAnythingIsDispatched) {
  StartService();
  const kzplatform::NetKey key = ServiceKey();
  kzplatform::NetKey other;
  unsigned char bytes[kzplatform::kNetKeyBytes];
  std::memset(bytes, 0x5a, sizeof(bytes));
  other.Set(bytes);

  // An attach proven and served on one connection, recorded for a replay on
  // another.
  std::string recorded;
  {
    RawPeer first(port_);
    const std::string nonce = first.ReadChallenge();
    ASSERT_EQ(nonce.size(), kzplatform::kNetNonceBytes);
    recorded = ProvenAttach(key, nonce);
    ASSERT_TRUE(first.Write(recorded));
    EXPECT_EQ(first.AttachAnswer(), 0);
  }
  const std::vector<std::string> before = Dump();
  const std::string request = MarkVirtualRequest();
  struct Case {
    const char* name;
    std::string (*attach)(const kzplatform::NetKey& key, const kzplatform::NetKey& other,
                          const std::string& nonce, const std::string& recorded);
  } cases[] = {
      {"no proof",
       [](const kzplatform::NetKey&, const kzplatform::NetKey&, const std::string&,
          const std::string&) {
         return kzplatform::NetFrameBytes(kzplatform::kFrameAttach, 0, 0, AttachRecord(0));
       }},
      {"another key's proof",
       [](const kzplatform::NetKey&, const kzplatform::NetKey& other, const std::string& nonce,
          const std::string&) { return ProvenAttach(other, nonce); }},
      {"a proof for another nonce",
       [](const kzplatform::NetKey& key, const kzplatform::NetKey&, const std::string& nonce,
          const std::string&) {
         std::string stale = nonce;
         stale[0] = static_cast<char>(stale[0] ^ 1);
         return ProvenAttach(key, stale);
       }},
      {"a replayed attach",
       [](const kzplatform::NetKey&, const kzplatform::NetKey&, const std::string&,
          const std::string& recorded) { return recorded; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(port_);
    const std::string nonce = peer.ReadChallenge();
    ASSERT_EQ(nonce.size(), kzplatform::kNetNonceBytes);
    ASSERT_TRUE(peer.Write(c.attach(key, other, nonce, recorded)));
    EXPECT_EQ(peer.AttachAnswer(), kzplatform::kNetKeyRefused);
    uint16_t kind = 0;
    std::string body;
    EXPECT_FALSE(peer.ReadFrame(&kind, &body));  // closed: no reply ever comes
  }
  {
    // A request in the same write as a refused attach is never dispatched.
    RawPeer peer(port_);
    const std::string nonce = peer.ReadChallenge();
    ASSERT_EQ(nonce.size(), kzplatform::kNetNonceBytes);
    peer.Write(ProvenAttach(other, nonce) + request);
    const int64_t answer = peer.AttachAnswer();
    // The refusal may be cut by the reset the unread request causes.
    EXPECT_TRUE(answer == kzplatform::kNetKeyRefused || answer == -1) << answer;
    uint16_t kind = 0;
    std::string body;
    EXPECT_FALSE(peer.ReadFrame(&kind, &body));
  }
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty())
      << kztest::DiffDumps(before, Dump()).ToString();
  const std::vector<std::string> refusals = server_.LogLines("Attach from");
  ASSERT_FALSE(refusals.empty());
  EXPECT_NE(refusals[0].find("Attach from 127.0.0.1:"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[0].find("refused"), std::string::npos) << refusals[0];

  // The right proof on a connection of its own is served.
  RawPeer peer(port_);
  const std::string nonce = peer.ReadChallenge();
  ASSERT_TRUE(peer.Write(ProvenAttach(key, nonce) + request));
  EXPECT_EQ(peer.AttachAnswer(), 0);
  uint16_t kind = 0;
  std::string body;
  ASSERT_TRUE(peer.ReadFrame(&kind, &body));
  EXPECT_EQ(kind, kzplatform::kFrameMessage);
  EXPECT_FALSE(kztest::DiffDumps(before, Dump()).empty());
}

// kzsim run as an account whose instance key is missing, or is not the
// service's, fails with one line, whatever the subcommand and its door.
TEST_F(KzsimdAuthTest, KzsimWithAMissingOrWrongKeyFailsWithItsOneLine) {
  StartService();
  PointAtService("nokey");
  PointAtService("otherkey");
  kzplatform::NetKey other;
  ASSERT_EQ(kzplatform::LoadOrCreateInstanceKey("otherkey", &other, nullptr),
            kzplatform::NetKeyStatus::kOk);
  const std::vector<std::string> before = Dump();
  struct Case {
    const char* instance;
    const char* why;
  } accounts[] = {{"nokey", "its key could not be read"}, {"otherkey", "its key was refused"}};
  const std::vector<std::vector<std::string>> commands = {
      {"release-version"},
      {"release-version", "--dispatcher"},
      {"virtual-client", "--client", "localhost", "--set"},
      {"attach", "--server"},
  };
  for (const Case& account : accounts) {
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(account.instance) + " " + command[0]);
      std::vector<std::string> args = {kKzsim, "--home", home_.dir(), "--instance",
                                       account.instance};
      args.insert(args.end(), command.begin(), command.end());
      std::string out, err;
      EXPECT_EQ(RunProgram(args, &out, &err), 1);
      const std::vector<std::string> lines = Lines(err);
      ASSERT_EQ(lines.size(), 1u) << err;
      EXPECT_EQ(lines[0], "kzsim: " + command[0] +
                              " failed with error 0x40000bb: not allowed to talk to this "
                              "instance: " +
                              account.why)
          << err;
    }
  }
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
  // The service itself still answers an account that holds its key.
  std::string out, err;
  EXPECT_EQ(RunProgram({kKzsim, "--home", home_.dir(), "--instance", "inst", "release-version"},
                       &out, &err),
            0)
      << err;
}

// The soft limit of open files of process `pid`, or 0.
uint64_t OpenFileLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.compare(0, 14, "Max open files") == 0) {
      return std::strtoull(line.c_str() + 14, nullptr, 10);
    }
  }
  return 0;
}

// The number on the line of /proc/`pid`/status that starts with `field`
// ("Threads:", "VmRSS:"), or -1.
int64_t StatusNumber(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, field.size(), field) == 0) return std::atoll(line.c_str() + field.size());
  }
  return -1;
}

// The threads of process `pid`, or -1.
int64_t ThreadCount(pid_t pid) { return StatusNumber(pid, "Threads:"); }

// Each kind of connection has its own limit, and neither takes the other's
// places: a session whose proof holds beyond nMAXCONNECTIONS is closed
// without an answer, and the service serves again once sessions go; while
// the sessions stay, an unproven connection beyond nMAXUNPROVEN takes the
// place of the one that has waited longest, long before its deadline, and
// no unproven connection costs a thread. With the limits of the settings;
// with the defaults, the service holds 1,024 silent peers beside its 256
// sessions without replacing one, having made room for every place though
// started under the usual limit of 1,024 open files.
TEST_F(KzsimdAuthTest, ConnectionsBeyondTheirLimitsAreClosed) {
  struct Case {
    int64_t sessions;  // nMAXCONNECTIONS; 0: the setting absent
    int64_t unproven;  // nMAXUNPROVEN; 0: the setting absent
    size_t served;     // sessions the service holds
    size_t held;       // unproven connections it holds
    bool beyond;       // one more silent peer than it holds comes
  } cases[] = {{3, 2, 3, 2, true}, {0, 0, 256, 1024, false}};
  struct rlimit files;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.served);
    // This process holds as many connections as the service, and more.
    const rlim_t need = 2 * c.served + c.held + 128;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < need) {
      skipped = true;
      continue;
    }
    kztest::TempHome home("inst");
    if (c.sessions > 0) {
      ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Host", "nMAXCONNECTIONS", c.sessions));
    }
    if (c.unproven > 0) {
      ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Host", "nMAXUNPROVEN", c.unproven));
    }
    struct rlimit usual = files;
    usual.rlim_cur = std::min<rlim_t>(files.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    KzsimdProcess server;
    const int port = server.Start(home.dir(), "inst");
    struct rlimit mine = files;
    mine.rlim_cur = std::max(files.rlim_cur, need);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &mine), 0);
    ASSERT_GT(port, 0);
    EXPECT_GE(OpenFileLimit(server.pid()), 2 * c.served + c.held + 64);
    std::vector<std::unique_ptr<CKzNetwork>> sessions;
    for (size_t i = 0; i < c.served + 2; ++i) {
      sessions.emplace_back(new CKzNetwork);
      EXPECT_EQ(kztest::AttachToService(sessions.back().get(), "").GetErrorCode(),
                i < c.served ? 0u : kzplatform::kNetConnectionLost)
          << "session " << i + 1;
    }
    EXPECT_FALSE(server.LogLines("sessions are open, the most allowed").empty());
    const int64_t threads = ThreadCount(server.pid());
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (size_t i = 0; i < c.held + (c.beyond ? 1 : 0); ++i) {
      silent.emplace_back(new RawPeer(port));
      ASSERT_EQ(silent.back()->ReadChallenge().size(), kzplatform::kNetNonceBytes) << i;
    }
    EXPECT_LT(ThreadCount(server.pid()), threads + 8);
    if (c.beyond) {
      // The first gives its place to the last, closed without an answer
      // after the line that says so.
      uint16_t kind = 0;
      std::string body;
      EXPECT_FALSE(silent[0]->ReadFrame(&kind, &body));
      const std::vector<std::string> replaced = server.LogLines("closed before its attach");
      ASSERT_EQ(replaced.size(), 1u);
      EXPECT_NE(replaced[0].find(std::to_string(c.held) + " connections are attaching"),
                std::string::npos)
          << replaced[0];
    } else {
      const std::vector<std::string> replaced = server.LogLines("closed before its attach");
      EXPECT_TRUE(replaced.empty()) << replaced[0];
    }
    // The sessions go: their places are free again.
    sessions.clear();
    bool answered = false;
    for (int tries = 0; tries < 300 && !answered; ++tries) {
      CKzNetwork net;
      answered = kztest::AttachToService(&net, "").Success();
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(answered);
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  if (skipped) GTEST_SKIP() << "the hard limit of open files is too low for the default limits";
}

TEST_F(KzsimdAuthTest, AnIdleAttachedConnectionIsClosedByTheHost) {
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Host", "nIDLETIMEOUT", 1));
  StartService();
  for (const char* entry : {"", kztest::kReceiveLoopEntry}) {
    SCOPED_TRACE(entry);
    CKzNetwork net;
    ASSERT_TRUE(kztest::AttachToService(&net, entry).Success());
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    bool flag = false;
    // Generous: the host closes it about a second after the attach.
    EXPECT_EQ(net.ReceiveXDRMessage(&type, &in, nullptr, 0, 60, flag).GetErrorCode(),
              kzplatform::kNetConnectionLost);
  }
  // The host writes its line after it shut the socket: wait for both lines
  // rather than read the log the moment the client saw the close.
  size_t closed = 0;
  for (int i = 0; i < 300 && (closed = server_.LogLines("closed: no request for").size()) < 2;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(closed, 2u);
}

// A replaced key holds for new attaches at once; a connection attached with
// the old one keeps its session.
TEST_F(KzsimdAuthTest, ARotatedKeyHoldsForNewAttachesWhileAttachedSessionsGoOn) {
  StartService();
  const kzplatform::NetKey old_key = ServiceKey();
  CKzNetwork attached;
  ASSERT_TRUE(kztest::AttachToService(&attached, "").Success());

  ASSERT_EQ(::unlink(home_.path("etc/inst.key").c_str()), 0);
  kzplatform::NetKey new_key;
  ASSERT_EQ(kzplatform::LoadOrCreateInstanceKey("inst", &new_key, nullptr),
            kzplatform::NetKeyStatus::kOk);

  {
    RawPeer stale(port_);
    const std::string nonce = stale.ReadChallenge();
    ASSERT_TRUE(stale.Write(ProvenAttach(old_key, nonce)));
    EXPECT_EQ(stale.AttachAnswer(), kzplatform::kNetKeyRefused);
  }
  CKzNetwork fresh;
  EXPECT_TRUE(kztest::AttachToService(&fresh, "").Success());

  simRegisterMessageLayouts();
  static char name[] = "localhost";
  SIM_SetOrGetVirtualClientPropReq_t request;
  request.ClientHostName = name;
  request.ClientHostNameLen = sizeof(name);
  ASSERT_TRUE(
      kztest::SendMessage(&attached, SIM_REQ_SetOrGetVirtualClientProp, &request, sizeof(request))
          .Success());
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  ASSERT_TRUE(kztest::ReceiveMessage(&attached, &type, &in).Success());
  EXPECT_EQ(type, SIM_RSP_SetOrGetVirtualClientProp);
}

// Peers that never prove themselves take no session's place and are held
// only for the short attach deadline: with as many silent peers as there
// are sessions, a real kzsim is served, and each peer is dropped without an
// answer, the drop logged with the peer's address.
TEST_F(KzsimdAuthTest, SilentPeersCannotKeepARealClientOut) {
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Host", "nMAXCONNECTIONS", 3));
  StartService();
  std::vector<std::unique_ptr<RawPeer>> silent;
  for (int i = 0; i < 3; ++i) {
    silent.emplace_back(new RawPeer(port_));
    ASSERT_EQ(silent.back()->ReadChallenge().size(), kzplatform::kNetNonceBytes) << i;
  }
  bool served = false;
  std::string err;
  for (int tries = 0; tries < 60 && !served; ++tries) {
    std::string out;
    served = RunProgram({kKzsim, "--home", home_.dir(), "--instance", "inst", "release-version"},
                        &out, &err) == 0;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(served) << err;
  for (auto& peer : silent) {
    uint16_t kind = 0;
    std::string body;
    EXPECT_FALSE(peer->ReadFrame(&kind, &body));  // dropped without an answer
  }
  const std::vector<std::string> failed = server_.LogLines("failed:");
  ASSERT_FALSE(failed.empty());
  EXPECT_NE(failed[0].find("Attach from 127.0.0.1:"), std::string::npos) << failed[0];
}

// A connection to 127.0.0.1:`port` whose connect gives up after 200 ms, so
// that a storm's thread sees its stop in time however full the listener's
// queue is; -1 when it did not connect.
int QuickConnect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct timeval limit = {0, 200 * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Peers without the key, on threads of their own until it ends: `threads`
// threads of `peers` connections each. A peer that `speaks` reads its
// challenge and then sends `trickle` a byte every 50 ms (nothing when it is
// empty), and reconnects as soon as the service cuts it. A flood's peers
// never read: each thread opens connections as fast as it can and keeps its
// last `peers` open.
class Storm {
 public:
  Storm(int port, size_t threads, size_t peers, bool speaks, std::string trickle)
      : port_(port), trickle_(std::move(trickle)) {
    for (size_t t = 0; t < threads; ++t) {
      threads_.emplace_back([this, peers, speaks] { speaks ? Reconnect(peers) : Flood(peers); });
    }
  }
  ~Storm() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }
  Storm(const Storm&) = delete;
  Storm& operator=(const Storm&) = delete;

  // Connections made so far.
  uint64_t connections() const { return connections_.load(); }

 private:
  struct Peer {
    int fd = -1;
    size_t sent = 0;
  };

  int Connect() {
    const int fd = QuickConnect(port_);
    if (fd >= 0) connections_.fetch_add(1);
    return fd;
  }

  void Reconnect(size_t count) {
    std::vector<Peer> peers(count);
    auto next_byte = std::chrono::steady_clock::now();
    while (!stop_.load()) {
      std::vector<struct pollfd> fds;
      for (Peer& p : peers) {
        if (p.fd < 0) {
          p.fd = Connect();
          p.sent = 0;
        }
        fds.push_back({p.fd, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 20) > 0) {
        for (size_t i = 0; i < peers.size(); ++i) {
          if (fds[i].revents == 0 || peers[i].fd < 0) continue;
          char drop[256];
          const ssize_t r = ::recv(peers[i].fd, drop, sizeof(drop), MSG_DONTWAIT);
          if (r > 0 || (r < 0 && (errno == EAGAIN || errno == EINTR))) continue;
          ::close(peers[i].fd);  // cut: back at once
          peers[i].fd = -1;
        }
      }
      if (trickle_.empty() || std::chrono::steady_clock::now() < next_byte) continue;
      next_byte += std::chrono::milliseconds(50);
      for (Peer& p : peers) {
        if (p.fd < 0 || p.sent >= trickle_.size()) continue;
        if (::send(p.fd, trickle_.data() + p.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++p.sent;
      }
    }
    for (Peer& p : peers) {
      if (p.fd >= 0) ::close(p.fd);
    }
  }

  void Flood(size_t keep) {
    std::deque<int> open;
    while (!stop_.load()) {
      const int fd = Connect();
      if (fd < 0) continue;
      open.push_back(fd);
      if (open.size() > keep) {
        ::close(open.front());
        open.pop_front();
      }
    }
    for (int fd : open) ::close(fd);
  }

  const int port_;
  const std::string trickle_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> connections_{0};
  std::vector<std::thread> threads_;
};

// Strangers who reconnect as fast as they are cut, or open connections as
// fast as they can, hold only the unproven connections' share of places: a
// key holder, whose proof takes about a millisecond, is served on nearly
// every ask all the while. Answers are counted, not time.
TEST_F(KzsimdAuthTest, StrangersReconnectingWithoutTheKeyCannotShutOutAKeyHolder) {
  StartService();
  const std::string wrong = kzplatform::NetFrameBytes(
      kzplatform::kFrameAttach, 0, 0,
      AttachRecord(kzplatform::kNetProofBytes) + std::string(kzplatform::kNetProofBytes, 'p'));
  struct Case {
    const char* name;
    size_t threads, peers;
    bool speaks;
    const std::string trickle;
  } cases[] = {
      {"256 silent peers", 4, 64, true, ""},
      {"256 peers trickling a wrong proof", 4, 64, true, wrong},
      {"a flood of new connections, each thread keeping its last 64", 8, 64, false, ""},
  };
  constexpr int kAsks = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Storm storm(port_, c.threads, c.peers, c.speaks, c.trickle);
    // Every stranger is there, and has come back once after being cut,
    // before the first ask.
    for (int i = 0; i < 1500 && storm.connections() < 2 * c.threads * c.peers; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int served = 0;
    std::string last_error;
    for (int ask = 0; ask < kAsks; ++ask) {
      std::string out, err;
      if (RunProgram({kKzsim, "--home", home_.dir(), "--instance", "inst", "release-version"}, &out,
                     &err) == 0) {
        ++served;
      } else {
        last_error = err;
      }
    }
    const uint64_t made = storm.connections();
    RecordProperty(std::string("served: ") + c.name, served);
    RecordProperty(std::string("stranger connections: ") + c.name, std::to_string(made));
    EXPECT_GE(served, kAsks - 2) << served << " of " << kAsks
                                 << " asks served while the storm made " << made
                                 << " connections; the last failure: " << last_error;
  }
}

// The resident size of process `pid` in KiB (its VmRSS), or -1.
int64_t ResidentKiB(pid_t pid) { return StatusNumber(pid, "VmRSS:"); }

// Peers without the key hold a place only for the attach's one deadline
// (5 s from the challenge), however they trickle, and a first frame that is
// no attach has the same deadline or is refused from its header. Once they
// are closed, a real kzsim is served.
TEST_F(KzsimdAuthTest, TricklingPeersAreClosedAtTheAttachDeadline) {
  using Clock = std::chrono::steady_clock;
  StartService();
  const std::string attach = kzplatform::NetFrameBytes(
      kzplatform::kFrameAttach, 0, 0,
      AttachRecord(kzplatform::kNetProofBytes) + std::string(kzplatform::kNetProofBytes, 'p'));
  const std::string request = MarkVirtualRequest();
  const size_t header = sizeof(kzplatform::NetFrameHeader);
  struct Case {
    const char* name;
    size_t peers;
    const std::string& stream;
    size_t at_once;  // bytes of the first write; then one a second
  } cases[] = {
      {"an attach a byte a second", 256, attach, 1},
      {"an attach's header, then its body a byte a second", 8, attach, header},
      {"a request before any attach, a byte a second", 8, request, 1},
      {"a request's header before any attach, then its body a byte a second", 8, request, header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<Clock::time_point> challenged;
    for (size_t i = 0; i < c.peers; ++i) {
      peers.emplace_back(new RawPeer(port_));
      ASSERT_EQ(peers.back()->ReadChallenge().size(), kzplatform::kNetNonceBytes) << i;
      challenged.push_back(Clock::now());
    }
    std::vector<size_t> sent(c.peers, 0);
    std::vector<bool> open(c.peers, true);
    size_t still_open = c.peers;
    Clock::duration longest{};
    // The trickle goes on far past the deadline: one restarted by each byte
    // would keep every peer.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
    Clock::time_point next_byte = Clock::now();
    while (still_open > 0 && Clock::now() < give_up) {
      if (Clock::now() >= next_byte) {
        for (size_t i = 0; i < c.peers; ++i) {
          if (!open[i] || sent[i] >= c.stream.size()) continue;
          const size_t n = std::min(sent[i] == 0 ? c.at_once : 1, c.stream.size() - sent[i]);
          // A write into a connection the service closed fails; its read tells.
          if (::send(peers[i]->fd(), c.stream.data() + sent[i], n, MSG_NOSIGNAL | MSG_DONTWAIT) ==
              static_cast<ssize_t>(n)) {
            sent[i] += n;
          }
        }
        next_byte += std::chrono::seconds(1);
      }
      std::vector<struct pollfd> fds;
      std::vector<size_t> which;
      for (size_t i = 0; i < c.peers; ++i) {
        if (!open[i]) continue;
        fds.push_back({peers[i]->fd(), POLLIN, 0});
        which.push_back(i);
      }
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        char drop[256];
        const ssize_t r = ::recv(fds[k].fd, drop, sizeof(drop), MSG_DONTWAIT);
        if (r > 0 || (r < 0 && (errno == EAGAIN || errno == EINTR))) continue;
        const size_t i = which[k];
        open[i] = false;
        --still_open;
        longest = std::max(longest, Clock::now() - challenged[i]);
      }
    }
    EXPECT_EQ(still_open, 0u) << "peers still open after 30 s of trickling";
    // About 5 s; generous for a loaded machine, yet far below for ever.
    EXPECT_LT(longest, std::chrono::seconds(20))
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    // A real client is served right after.
    bool served = false;
    std::string out, err;
    for (int tries = 0; tries < 20 && !served; ++tries) {
      served = RunProgram({kKzsim, "--home", home_.dir(), "--instance", "inst", "release-version"},
                          &out, &err) == 0;
      if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(served) << err;
  }
  EXPECT_FALSE(server_.LogLines("failed:").empty());
}

// Before its proof holds, a peer gets no more read than the largest valid
// attach: a frame announcing more is refused from its header, its body
// never read, and the service's resident size does not grow with it.
TEST_F(KzsimdAuthTest, AFrameLargerThanTheLargestAttachIsRefusedFromItsHeader) {
  StartService();
  // The largest valid attach: the longest client name and a (wrong) proof.
  const std::string largest = AttachRecord(kzplatform::kNetProofBytes,
                                           std::string(kzplatform::kNetMaxClientName - 1, 'n')) +
                              std::string(kzplatform::kNetProofBytes, 'p');
  ASSERT_EQ(largest.size(), kzplatform::kNetMaxAttachBody);
  constexpr uint64_t kTenMB = 10 * 1000 * 1000;
  struct Case {
    const char* name;
    uint16_t kind;
    uint64_t announced;
    int64_t answer;  // -1: closed without one
  } cases[] = {
      {"the largest attach, wrongly proven", kzplatform::kFrameAttach, largest.size(),
       kzplatform::kNetKeyRefused},
      {"a byte more", kzplatform::kFrameAttach, largest.size() + 1, -1},
      {"a 10 MB attach", kzplatform::kFrameAttach, kTenMB, -1},
      {"a 10 MB request before any attach", kzplatform::kFrameMessage, kTenMB, -1},
  };
  // Sends the frame's header and as much of the body it announces as the
  // service takes before it closes.
  auto run = [this, &largest](const Case& c) {
    SCOPED_TRACE(c.name);
    RawPeer peer(port_);
    ASSERT_EQ(peer.ReadChallenge().size(), kzplatform::kNetNonceBytes);
    struct timeval limit = {30, 0};
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    kzplatform::NetFrameHeader h = {};
    h.magic = kzplatform::kNetFrameMagic;
    h.kind = c.kind;
    h.format = kzplatform::kNetFrameFormat;
    h.body_len = c.announced;
    std::string body = largest;
    body.resize(64 * 1024, 'x');
    bool written = peer.Write(std::string(reinterpret_cast<const char*>(&h), sizeof(h)));
    for (uint64_t sent = 0; written && sent < c.announced;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(body.size(), c.announced - sent));
      written = peer.Write(body.substr(0, n));
      sent += n;
    }
    EXPECT_EQ(peer.AttachAnswer(), c.answer);
  };
  // Each kind once first, so that what the first connection of a kind leaves
  // behind (a thread's stack, the log's buffers) is in the baseline.
  run(cases[0]);
  run(cases[1]);
  const pid_t pid = server_.pid();
  const int64_t before = ResidentKiB(pid);
  ASSERT_GT(before, 0);
  for (const Case& c : cases) run(c);
  // The least of a few readings: a connection's thread may still be ending.
  int64_t grown = INT64_MAX;
  for (int i = 0; i < 10 && grown >= 1024; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    grown = std::min(grown, ResidentKiB(pid) - before);
  }
  RecordProperty("resident_growth_kib", std::to_string(grown));
  EXPECT_LT(grown, 1024) << "resident size grew from " << before << " KiB by " << grown << " KiB";
}

// The key file is checked at each attach as at the start: an owner or a
// mode changed in place is noticed as a replaced key is, and the key holds
// again once the file is put right.
TEST_F(KzsimdAuthTest, AKeyWhoseOwnerOrModeChangesInPlaceIsRefusedUntilPutRight) {
  StartService();
  const std::string key = home_.path("etc/inst.key");
  struct Case {
    const char* name;
    bool needs_root;
    int (*change)(const char* path);
  } cases[] = {
      {"read by others", false, [](const char* path) { return ::chmod(path, 0604); }},
      {"written by the group", false, [](const char* path) { return ::chmod(path, 0620); }},
      {"owned by another account", true,
       [](const char* path) { return ::chown(path, 65534, static_cast<gid_t>(-1)); }},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) {
      skipped = true;
      continue;
    }
    CKzNetwork before;
    ASSERT_TRUE(kztest::AttachToService(&before, "").Success());
    ASSERT_EQ(c.change(key.c_str()), 0);
    CKzNetwork during;
    EXPECT_EQ(kztest::AttachToService(&during, "").GetErrorCode(), kzplatform::kNetKeyRefused);
    ASSERT_EQ(::chown(key.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    CKzNetwork after;
    EXPECT_TRUE(kztest::AttachToService(&after, "").Success());
  }
  EXPECT_FALSE(server_.LogLines("changed and is refused").empty());
  if (skipped) GTEST_SKIP() << "changing the key's owner needs root";
}

// A line about a peer is let through at most once a second per peer
// address: another peer's still is, and the port does not make another peer.
TEST(PeerThrottle, LetsALineThroughOncePerPeerAddress) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  kzhost::PeerThrottle throttle;
  struct Case {
    const char* peer;
    int64_t at_ms;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:40000", 0, true},     {"127.0.0.1:40001", 0, false},  // same address, other port
      {"127.0.0.2:40000", 0, true},                                     // another peer
      {"127.0.0.1:40000", 999, false},                                  // within the second
      {"127.0.0.1:40000", 1000, true},                                  // a second later
      {"127.0.0.1:40002", 1500, false},  // the second counts from the last line let through
      {"127.0.0.2:40000", 2500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " at " + std::to_string(c.at_ms));
    EXPECT_EQ(throttle.Allow(kzhost::PeerAddress(c.peer), t0 + std::chrono::milliseconds(c.at_ms)),
              c.allowed);
  }
}

}  // namespace
