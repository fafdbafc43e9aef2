#include "platform/net/CKzNetwork.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/net/net_key.h"
#include "platform/net/net_socket.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace {

using kztest::LoopbackServer;
using kztest::TempHome;

constexpr unsigned long kEchoType = 0x7e000001;  // a test message with owned parts
constexpr unsigned long kPlainType = 0x7e000003;

struct Entry {
  unsigned long id;
  char* name;  // bare, NUL-terminated
};

struct EchoMsg {
  int status;
  unsigned int textLen;
  char* text;
  unsigned int count;
  Entry* entries;
};

void RegisterEcho() {
  kzplatform::NetLayout entry(sizeof(Entry));
  entry.CString(offsetof(Entry, name));
  ASSERT_TRUE(kzplatform::NetRegisterLayout(
      kEchoType,
      kzplatform::NetLayout(sizeof(EchoMsg))
          .Text(offsetof(EchoMsg, text), offsetof(EchoMsg, textLen))
          .List(offsetof(EchoMsg, entries), offsetof(EchoMsg, count), 4, 1u << 22, entry)));
}

kzsExecuteRemoteDllType Request(const char* service) {
  kzsExecuteRemoteDllType r;
  kzstrcpy(r.serviceKey, service, sizeof(r.serviceKey));
  kzstrcpy(r.processKey, "sLPSIMCINST", sizeof(r.processKey));
  return r;
}

class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() : home_("inst") { RegisterEcho(); }

  CZhError Attach(CKzNetwork* net, const char* service = "sLNSIM", const char* host = "127.0.0.1") {
    kzsExecuteRemoteDllType r = Request(service);
    return net->Attach_RemoteDLL(host, &r, "client7", -1, flag_);
  }

  TempHome home_;
  bool flag_ = false;
};

TEST_F(NetworkTest, AttachRecordReachesTheHost) {
  LoopbackServer server;
  server.ServeOne([](CKzNetwork& s) {
    unsigned int v = 0;
    EXPECT_TRUE(s.GetProtocolVersion(v).Success());
    EXPECT_EQ(v, 15u);
  });
  CKzNetwork net;
  net.SetAuthenticationMethod(1);
  kzsExecuteRemoteDllType r = Request("sLNSIMSERVER");
  r.jobId = 42;
  kzstrcpy(r.entryName, "simMessageHandler", sizeof(r.entryName));
  ASSERT_TRUE(net.Attach_RemoteDLL("localhost", &r, "client7", -1, flag_).Success());
  EXPECT_TRUE(net.IsConnected());
  unsigned int version = 0;
  EXPECT_TRUE(net.GetProtocolVersion(version).Success());
  EXPECT_EQ(version, CKzNetwork::kDefaultProtocolVersion);
  EXPECT_TRUE(net.Disconnect(120, flag_).Success());
  server.Wait();
  ASSERT_TRUE(server.attached());
  EXPECT_EQ(server.record().serviceKey, "sLNSIMSERVER");
  EXPECT_EQ(server.record().processKey, "sLPSIMCINST");
  EXPECT_EQ(server.record().entryName, "simMessageHandler");
  EXPECT_EQ(server.record().clientName, "client7");
  EXPECT_EQ(server.record().jobId, 42u);
  EXPECT_EQ(server.record().authenticationMethod, 1);
}

TEST_F(NetworkTest, AttachFailures) {
  LoopbackServer server;  // configures both keys for its port
  kzplatform::SettingSetString("inst", "Services", "sLNREFUSED",
                               std::to_string(kztest::UnusedPort()));
  struct Case {
    const char* what;
    const char* service;
    const char* host;
    unsigned int answer;  // what the server answers; 0: no server
    unsigned int code;
  };
  const Case cases[] = {
      {"nothing listens", "sLNREFUSED", "127.0.0.1", 0, 0x9000025},
      {"no port for the key", "sLNOTHER", "127.0.0.1", 0, kzplatform::kNetNoService},
      {"host does not resolve", "sLNSIM", "no-such-host.invalid", 0, kzplatform::kNetUnknownHost},
      {"null host", "sLNSIM", nullptr, 0, kzplatform::kNetBadArgument},
      {"connect form without a host", "sLNSIM", "*box*8400*8402", 0, kzplatform::kNetUnknownHost},
      {"host refuses", "sLNSIM", "127.0.0.1", 0x900001d, 0x900001d},
  };
  for (const Case& c : cases) {
    if (c.answer != 0) server.ServeOne(nullptr, c.answer);
    CKzNetwork net;
    CZhError e = Attach(&net, c.service, c.host);
    EXPECT_EQ(e.GetErrorCode(), c.code) << c.what;
    EXPECT_STRNE(e.AsString(), "") << c.what;
    EXPECT_FALSE(net.IsConnected()) << c.what;
    server.Wait();
  }
}

// A client's connect form names its host before the first '*'; the port
// still comes from the service key.
TEST_F(NetworkTest, AConnectFormAttachesToItsHost) {
  LoopbackServer server;
  server.ServeOne(nullptr);
  CKzNetwork net;
  ASSERT_TRUE(Attach(&net, "sLNSIM", "127.0.0.1*box*8400*8402").Success());
  EXPECT_TRUE(net.Disconnect(120, flag_).Success());
  server.Wait();
  EXPECT_TRUE(server.attached());
}

// The connect form of a client: host, client and its two ports.
TEST(ConnectForm, JoinsHostClientAndPorts) {
  EXPECT_EQ(MangleHostName("box.test", "box", 8400, 8402), "box.test*box*8400*8402");
  EXPECT_EQ(MangleHostName(nullptr, nullptr, 1, 2), "**1*2");
}

TEST(AntiChatterFlag, IsClearedInTheInstanceInFocusOnly) {
  TempHome home("inst", "[Network]\nnChatterFlag = 1\n");
  EXPECT_TRUE(CKzNetwork::clearAntiChatterFlag().Success());
  int64_t flag = 1;
  EXPECT_TRUE(kzplatform::SettingGetNumber("inst", "Network", "nChatterFlag", &flag));
  EXPECT_EQ(flag, 0);
  home.SetFocus("");
  EXPECT_TRUE(CKzNetwork::clearAntiChatterFlag().IsError());
}

TEST_F(NetworkTest, OwnedTextsAndListsSurviveTheRoundTrip) {
  LoopbackServer server;
  server.ServeOne([](CKzNetwork& s) {
    // Echo every message back until the client goes away.
    kzsDatabuf_v2 in;
    bool flag = false;
    unsigned long type = 0;
    while (s.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag).Success()) {
      if (s.SendXDRMessage(type, &in, 0, -1, flag).IsError()) break;
      s.FreeReceivedMessage(type, &in);
    }
  });
  CKzNetwork net;
  ASSERT_TRUE(Attach(&net).Success());

  // A list of megabytes: the body is not capped, only the fixed part.
  const size_t n = 200000;
  std::vector<std::string> names(n);
  std::vector<Entry> entries(n);
  for (size_t i = 0; i < n; ++i) {
    names[i] = "client-" + std::to_string(i);
    entries[i].id = i;
    entries[i].name = &names[i][0];
  }
  char text[] = "error text";
  EchoMsg msg = {2, sizeof(text), text, static_cast<unsigned int>(n), entries.data()};
  kzsDatabuf_v2 out;
  out.setExternalBuffer(&msg, sizeof(msg));
  out.setValidLen(sizeof(msg));
  ASSERT_TRUE(net.SendXDRMessage(kEchoType, &out, 0, -1, flag_).Success());

  std::vector<char> area(65488, 0);
  kzsDatabuf_v2 in;
  in.setExternalBuffer(area.data(), area.size());
  unsigned long type = 0;
  kzsHostProtocolHeader header;
  ASSERT_TRUE(net.ReceiveXDRMessage(&type, &in, &header, 0, -1, flag_).Success());
  EXPECT_EQ(type, kEchoType);
  EXPECT_GT(header.bodyLength, 3000000u);
  EchoMsg* got = reinterpret_cast<EchoMsg*>(area.data());
  EXPECT_EQ(got->status, 2);
  ASSERT_NE(got->text, nullptr);
  EXPECT_NE(got->text, text);
  EXPECT_STREQ(got->text, "error text");
  ASSERT_EQ(got->count, n);
  EXPECT_EQ(got->entries[n - 1].id, n - 1);
  EXPECT_STREQ(got->entries[n - 1].name, "client-199999");
  EXPECT_STREQ(got->entries[17].name, "client-17");

  // Freeing releases the parts and leaves no pointer into them.
  EXPECT_GT(in.arena()->used(), 0u);
  EXPECT_TRUE(net.FreeReceivedMessage(type, &in).Success());
  EXPECT_EQ(got->text, nullptr);
  EXPECT_EQ(got->entries, nullptr);
  EXPECT_EQ(in.arena()->used(), 0u);

  // A message never freed is reclaimed by the next receive into the buffer.
  ASSERT_TRUE(net.SendXDRMessage(kEchoType, &out, 0, -1, flag_).Success());
  ASSERT_TRUE(net.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag_).Success());
  const size_t one = in.arena()->used();
  msg.count = 1;
  ASSERT_TRUE(net.SendXDRMessage(kEchoType, &out, 0, -1, flag_).Success());
  ASSERT_TRUE(net.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag_).Success());
  EXPECT_LT(in.arena()->used(), one / 1000);
  EXPECT_STREQ(got->entries[0].name, "client-0");
  net.Disconnect(120, flag_);
}

// The client side of a connection whose host is the test itself, writing
// raw frames.
class RawHostTest : public NetworkTest {
 protected:
  void SetUp() override { Connect(); }

  // Attaches net_ to this test as its host (again, after a session ended).
  void Connect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The attach waits for its answer, which this test gives by hand.
    bool read = false;
    host_.ServeOneRaw([this, &read](int fd) {
      fd_ = fd;
      WriteFrame(kzplatform::kFrameChallenge, 0, 0, std::string(kzplatform::kNetNonceBytes, 'n'));
      kzplatform::NetFrameHeader h = {};
      read = kzplatform::NetReadAll(fd_, reinterpret_cast<char*>(&h), sizeof(h), 10) == 0 &&
             h.kind == kzplatform::kFrameAttach;
      std::vector<char> body(read ? h.body_len : 0);
      read = read && kzplatform::NetReadAll(fd_, body.data(), body.size(), 10) == 0;
      if (read) {
        const uint32_t reply[2] = {0, 15};
        WriteFrame(kzplatform::kFrameAttachReply, 0, 0,
                   std::string(reinterpret_cast<const char*>(reply), sizeof(reply)));
      }
    });
    kzsExecuteRemoteDllType r = Request("sLNSIM");
    attach_ = net_.Attach_RemoteDLL("127.0.0.1", &r, "", 10, flag_);
    host_.Wait();
    ASSERT_TRUE(read);
    ASSERT_TRUE(attach_.Success());
    in_.setExternalBuffer(area_, sizeof(area_));
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void WriteFrame(uint16_t kind, uint64_t type, size_t fixed_len, const std::string& body,
                  uint64_t body_len = UINT64_MAX, uint32_t magic = kzplatform::kNetFrameMagic) {
    kzplatform::NetFrameHeader h = {};
    h.magic = magic;
    h.kind = kind;
    h.format = kzplatform::kNetFrameFormat;
    h.type = type;
    h.fixed_len = static_cast<uint32_t>(fixed_len);
    h.body_len = body_len == UINT64_MAX ? body.size() : body_len;
    std::string frame(reinterpret_cast<const char*>(&h), sizeof(h));
    frame += body;
    ASSERT_EQ(kzplatform::NetWriteAll(fd_, frame.data(), frame.size()), 0u);
  }

  // A well-formed echo message with the text "hi" and no list.
  static std::string GoodEcho() {
    EchoMsg m = {0, 3, reinterpret_cast<char*>(1), 0, nullptr};
    std::string body(reinterpret_cast<const char*>(&m), sizeof(m));
    const uint32_t n = 3;
    body.append(reinterpret_cast<const char*>(&n), 4);
    body.append("hi", 3);
    return body;
  }

  unsigned int Receive() {
    unsigned long type = 0;
    return net_.ReceiveXDRMessage(&type, &in_, nullptr, 0, 10, flag_).GetErrorCode();
  }

  LoopbackServer host_;  // the port of "sLNSIM"; its connections are served by the test
  int fd_ = -1;
  CKzNetwork net_;
  CZhError attach_;
  alignas(16) char area_[256] = {};
  kzsDatabuf_v2 in_;
};

TEST_F(RawHostTest, MalformedMessagesAreRefusedAndTheStreamStaysInStep) {
  const EchoMsg* got = reinterpret_cast<const EchoMsg*>(area_);
  struct Case {
    const char* what;
    std::string body;
    size_t fixed_len;
    unsigned int code;
  };
  std::string no_nul = GoodEcho();
  no_nul.back() = 'x';
  std::string long_len = GoodEcho();
  const uint32_t huge = 1u << 20;
  std::memcpy(&long_len[offsetof(EchoMsg, textLen)], &huge, 4);
  std::memcpy(&long_len[sizeof(EchoMsg)], &huge, 4);
  std::string many = GoodEcho();
  const uint32_t count = (1u << 22) + 1;
  std::memcpy(&many[offsetof(EchoMsg, count)], &count, 4);
  many[offsetof(EchoMsg, entries)] = 1;
  const std::string big_fixed(65489, '\0');
  const std::string too_big_for_area(300, '\0');
  const EchoMsg no_list = {0, 0, nullptr, 500, nullptr};
  const std::string count_without_list(reinterpret_cast<const char*>(&no_list), sizeof(no_list));
  const Case cases[] = {
      {"text without its NUL", no_nul, sizeof(EchoMsg), kzplatform::kNetMalformed},
      {"text length beyond the frame", long_len, sizeof(EchoMsg), kzplatform::kNetMalformed},
      {"count beyond its bound", many, sizeof(EchoMsg), kzplatform::kNetMalformed},
      {"fixed part beyond the frame", GoodEcho(), GoodEcho().size() + 1, kzplatform::kNetMalformed},
      {"fixed part of 65,489 bytes", big_fixed, big_fixed.size(), kzplatform::kNetTooLarge},
      {"fixed part larger than the receive area", too_big_for_area, too_big_for_area.size(),
       kzplatform::kNetTooLarge},
      {"fixed part shorter than the structure", GoodEcho().substr(0, 8), 8,
       kzplatform::kNetMalformed},
      {"count with the list marked absent", count_without_list, sizeof(EchoMsg),
       kzplatform::kNetMalformed},
  };
  for (const Case& c : cases) {
    WriteFrame(kzplatform::kFrameMessage, kEchoType, c.fixed_len, c.body);
    EXPECT_EQ(Receive(), c.code) << c.what;
    EXPECT_EQ(got->text, nullptr) << c.what;
    EXPECT_TRUE(net_.IsConnected()) << c.what;
  }
  // Still in step: the next good message arrives whole.
  WriteFrame(kzplatform::kFrameMessage, kEchoType, sizeof(EchoMsg), GoodEcho());
  ASSERT_EQ(Receive(), 0u);
  EXPECT_STREQ(got->text, "hi");
}

// A receive takes whatever has arrived, which may end inside a header or a
// body, or run into the next frames: however the peer's writes cut the
// stream, each frame is received whole and in order, and a body larger than
// what one receive takes is read to its end.
TEST_F(RawHostTest, FramesArriveWholeHoweverTheStreamIsCut) {
  std::string big(6000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  auto frame = [](uint64_t type, size_t fixed_len, const std::string& body) {
    return kzplatform::NetFrameBytes(kzplatform::kFrameMessage, type,
                                     static_cast<uint32_t>(fixed_len), body);
  };
  const std::string a = frame(kEchoType, sizeof(EchoMsg), GoodEcho());
  const std::string b = frame(kPlainType, big.size(), big);
  const std::string stream = a + b + a;
  std::vector<size_t> byte_by_byte;
  for (size_t i = 1; i < a.size() + 40; ++i) byte_by_byte.push_back(i);
  struct Case {
    const char* what;
    std::vector<size_t> cuts;  // offsets in the stream where a write ends
  };
  const Case cases[] = {
      {"one write", {}},
      {"inside the first header", {10}},
      {"inside the second header", {a.size() + 20}},
      {"inside the large body", {a.size() + 32 + 5000}},
      {"just after the large body", {a.size() + b.size() + 3}},
      {"a byte a write", byte_by_byte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<size_t> ends = c.cuts;
    ends.push_back(stream.size());
    // The first piece is there before the receiver starts; the rest comes
    // while it receives.
    ASSERT_EQ(kzplatform::NetWriteAll(fd_, stream.data(), ends[0]), 0u);
    std::future<std::vector<std::string>> got = std::async(std::launch::async, [this] {
      std::vector<std::string> out;
      kzsDatabuf_v2 own;
      for (int i = 0; i < 3; ++i) {
        unsigned long type = 0;
        if (net_.ReceiveXDRMessage(&type, &own, nullptr, 0, 10, flag_).IsError()) break;
        out.push_back(type == kEchoType
                          ? std::string(reinterpret_cast<const EchoMsg*>(own.getDataBuffer())->text)
                          : std::string(own.getDataBuffer(), own.getValidLen()));
        net_.FreeReceivedMessage(type, &own);
      }
      return out;
    });
    for (size_t i = 1; i < ends.size(); ++i) {
      ASSERT_EQ(kzplatform::NetWriteAll(fd_, stream.data() + ends[i - 1], ends[i] - ends[i - 1]),
                0u);
    }
    const std::vector<std::string> frames = got.get();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], "hi");
    EXPECT_TRUE(frames[1] == big);
    EXPECT_EQ(frames[2], "hi");
  }
}

// What arrived beyond the last frame belongs to its connection: after a new
// attach the session reads the new host's frames, not the old one's.
TEST_F(RawHostTest, BytesOfAClosedConnectionNeverReachTheNextOne) {
  const std::string two = kzplatform::NetFrameBytes(kzplatform::kFrameMessage, kEchoType,
                                                    sizeof(EchoMsg), GoodEcho()) +
                          kzplatform::NetFrameBytes(kzplatform::kFrameMessage, kPlainType, 0, "");
  ASSERT_EQ(kzplatform::NetWriteAll(fd_, two.data(), two.size()), 0u);
  ASSERT_EQ(Receive(), 0u);
  Connect();
  WriteFrame(kzplatform::kFrameMessage, kEchoType, sizeof(EchoMsg), GoodEcho());
  unsigned long type = 0;
  ASSERT_TRUE(net_.ReceiveXDRMessage(&type, &in_, nullptr, 0, 10, flag_).Success());
  EXPECT_EQ(type, kEchoType);
}

// A session that attached out waits for a reply no longer than the
// settings' limit when its caller gives none.
TEST_F(RawHostTest, AReplyThatNeverComesEndsAtTheReplyLimit) {
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Network", "nREPLYTIMEOUT", 1));
  Connect();
  unsigned long type = 0;
  EXPECT_EQ(net_.ReceiveXDRMessage(&type, &in_, nullptr, 0, -1, flag_).GetErrorCode(),
            kzplatform::kNetTimeout);
  EXPECT_FALSE(net_.IsConnected());
}

TEST_F(RawHostTest, BrokenFramesEndTheSession) {
  WriteFrame(kzplatform::kFrameMessage, kEchoType, sizeof(EchoMsg), GoodEcho(), UINT64_MAX,
             0xdeadbeef);
  EXPECT_EQ(Receive(), kzplatform::kNetMalformed);
  EXPECT_FALSE(net_.IsConnected());
  EXPECT_EQ(Receive(), kzplatform::kNetNotConnected);
}

TEST_F(RawHostTest, AFrameLargerThanTheLimitIsNotRead) {
  WriteFrame(kzplatform::kFrameMessage, kPlainType, 8, "", kzplatform::kNetMaxBody + 1);
  EXPECT_EQ(Receive(), kzplatform::kNetTooLarge);
  EXPECT_FALSE(net_.IsConnected());
}

TEST_F(RawHostTest, AClaimedBodyThatNeverArrivesIsAConnectionLost) {
  // The header claims nearly the whole limit, then the peer hangs up: the
  // receiver must fail as a lost connection (and reads, not allocates, what
  // the header claims).
  WriteFrame(kzplatform::kFrameMessage, kPlainType, 8, "12345678", kzplatform::kNetMaxBody);
  ::close(fd_);
  fd_ = -1;
  EXPECT_EQ(Receive(), 0x9000025u);
  EXPECT_FALSE(net_.IsConnected());
}

// The host's idle close cuts only the wait it measured: a stale time leaves
// the session alone (and its next request is served), the current one ends
// the waiting receive as a lost connection.
TEST_F(RawHostTest, AnIdleCloseCutsOnlyTheWaitItMeasured) {
  auto waiting = [this] {
    int64_t since = 0;
    while ((since = net_.WaitingSince()) == 0) std::this_thread::yield();
    return since;
  };
  std::future<unsigned int> got = std::async(std::launch::async, [this] { return Receive(); });
  const int64_t first = waiting();
  EXPECT_FALSE(net_.ShutdownIfWaitingSince(first - 1));
  WriteFrame(kzplatform::kFrameMessage, kEchoType, sizeof(EchoMsg), GoodEcho());
  EXPECT_EQ(got.get(), 0u);

  got = std::async(std::launch::async, [this] { return Receive(); });
  const int64_t second = waiting();
  EXPECT_TRUE(net_.ShutdownIfWaitingSince(second));
  EXPECT_EQ(got.get(), kzplatform::kNetConnectionLost);
  EXPECT_EQ(net_.WaitingSince(), 0);
  EXPECT_FALSE(net_.IsConnected());
  EXPECT_FALSE(net_.ShutdownIfWaitingSince(second));
}

// The host side of the attach over a socket pair: records whose lengths do
// not add up are refused as malformed before any proof is looked at, with
// no answer and nothing of the record taken.
TEST_F(RawHostTest, AnAttachWhoseLengthsDoNotAddUpIsMalformed) {
  auto record = [](uint32_t client_len, uint32_t proof_len) {
    kzplatform::NetAttachWire wire;
    std::memset(&wire, 0, sizeof(wire));
    std::snprintf(wire.service, sizeof(wire.service), "%s", "sLNSIM");
    wire.client_len = client_len;
    wire.proof_len = proof_len;
    return std::string(reinterpret_cast<const char*>(&wire), sizeof(wire));
  };
  const std::string proof(kzplatform::kNetProofBytes, 'p');
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"proof_len 16", record(4, 16) + std::string("raw", 4) + std::string(16, 'p')},
      {"proof_len 64", record(4, 64) + std::string("raw", 4) + std::string(64, 'p')},
      {"lengths above the rest", record(4, 32) + std::string("raw", 4) + std::string(31, 'p')},
      {"lengths below the rest", record(4, 32) + std::string("raw", 4) + proof + "x"},
      {"no name, proof cut short", record(0, 32) + std::string(20, 'p')},
      {"shorter than the record", record(0, 32).substr(0, 799)},
      {"record alone, proof claimed", record(0, 32)},
      {"client_len near 2^32", record(0xFFFFFFF0u, 32) + proof},
  };
  kzplatform::NetKey key;
  unsigned char bytes[kzplatform::kNetKeyBytes];
  std::memset(bytes, 7, sizeof(bytes));
  key.Set(bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const std::string frame = kzplatform::NetFrameBytes(kzplatform::kFrameAttach, 0, 0, c.body);
    ASSERT_EQ(kzplatform::NetWriteAll(sv[1], frame.data(), frame.size()), 0u);
    CKzNetwork host;
    host.SetAttachKey(key);
    host.AdoptSocket(sv[0]);
    EXPECT_EQ(host.ReadAttach(5).GetErrorCode(), kzplatform::kNetMalformed);
    EXPECT_FALSE(host.IsConnected());
    EXPECT_TRUE(host.GetAttachRecord().serviceKey.empty());
    EXPECT_TRUE(host.GetAttachRecord().clientName.empty());
    // The challenge, then the end: no answer of any kind.
    kzplatform::NetFrameHeader h = {};
    ASSERT_EQ(kzplatform::NetReadAll(sv[1], reinterpret_cast<char*>(&h), sizeof(h), 5), 0u);
    EXPECT_EQ(h.kind, kzplatform::kFrameChallenge);
    std::string nonce(h.body_len, '\0');
    ASSERT_EQ(kzplatform::NetReadAll(sv[1], &nonce[0], nonce.size(), 5), 0u);
    char more = 0;
    EXPECT_EQ(::read(sv[1], &more, 1), 0);
    ::close(sv[1]);
  }
}

TEST_F(RawHostTest, AbortReachesTheReceiverAsItsCode) {
  struct Case {
    uint64_t sent;
    unsigned int received;
  };
  const Case cases[] = {
      {0x900001d, 0x900001d},
      {0, kzplatform::kNetConnectionLost},
      // Wider than a session code: never cut to its low half (here 0, a success).
      {0x100000000, kzplatform::kNetSocketError},
  };
  for (const Case& c : cases) {
    struct {
      int32_t status;
      uint32_t pad;
      uint64_t code;
      int32_t severity;
      uint32_t pad2;
    } abort = {2, 0, c.sent, 2, 0};
    WriteFrame(kzplatform::kFrameAbort, 0, 0,
               std::string(reinterpret_cast<char*>(&abort), sizeof(abort)));
    unsigned long type = 0;
    CZhError error = net_.ReceiveXDRMessage(&type, &in_, nullptr, 0, 10, flag_);
    EXPECT_EQ(error.GetErrorCode(), c.received) << std::hex << c.sent;
    char sent[32];
    std::snprintf(sent, sizeof(sent), "error 0x%llx", static_cast<unsigned long long>(c.sent));
    EXPECT_NE(std::string(error.AsString()).find(sent), std::string::npos) << error.AsString();
    EXPECT_FALSE(net_.IsConnected());
    ASSERT_NO_FATAL_FAILURE(Connect());
  }
}

TEST_F(RawHostTest, APeerThatGoesAwayIsAConnectionLost) {
  ::close(fd_);
  fd_ = -1;
  EXPECT_EQ(Receive(), 0x9000025u);
  // A send on the closed session fails too, without a signal killing the process.
  char data[8] = {};
  kzsDatabuf_v2 out;
  out.setExternalBuffer(data, sizeof(data));
  out.setValidLen(sizeof(data));
  EXPECT_TRUE(net_.SendXDRMessage(kPlainType, &out, 0, -1, flag_).IsError());
}

TEST_F(RawHostTest, OwnStorageReadsAsZerosBeyondTheMessage) {
  kzsDatabuf_v2 own;
  unsigned long type = 0;
  WriteFrame(kzplatform::kFrameMessage, kPlainType, 64, std::string(64, '\x7f'));
  ASSERT_TRUE(net_.ReceiveXDRMessage(&type, &own, nullptr, 0, 10, flag_).Success());
  WriteFrame(kzplatform::kFrameMessage, kPlainType, 8, std::string(8, '\x01'));
  ASSERT_TRUE(net_.ReceiveXDRMessage(&type, &own, nullptr, 0, 10, flag_).Success());
  EXPECT_EQ(own.getValidLen(), 8u);
  EXPECT_EQ(own.getDataBuffer()[7], '\x01');
  for (int i = 8; i < 64; ++i) ASSERT_EQ(own.getDataBuffer()[i], 0) << i;
}

TEST_F(NetworkTest, FaultPlanFailsEachCallWithItsCode) {
  LoopbackServer server;
  // The fault plan is process-wide: the server touches the network only once
  // the client is done.
  std::promise<void> done;
  std::shared_future<void> client_done = done.get_future().share();
  server.DrainAfter(client_done);
  CKzNetwork net;
  kzplatform::FaultArm("net.attach", 1, 0x5101);
  EXPECT_EQ(Attach(&net).GetErrorCode(), 0x5101u);
  ASSERT_TRUE(Attach(&net).Success());

  char data[8] = {};
  kzsDatabuf_v2 buf;
  buf.setExternalBuffer(data, sizeof(data));
  buf.setValidLen(sizeof(data));
  unsigned long type = 0;
  unsigned int version = 0;
  kzsStatus status;
  struct Case {
    const char* key;
    std::function<CZhError()> call;
  };
  const Case cases[] = {
      {"net.send", [&] { return net.SendXDRMessage(kPlainType, &buf, 0, -1, flag_); }},
      {"net.recv", [&] { return net.ReceiveXDRMessage(&type, &buf, nullptr, 0, 10, flag_); }},
      {"net.free", [&] { return net.FreeReceivedMessage(kPlainType, &buf); }},
      {"net.version", [&] { return net.GetProtocolVersion(version); }},
      {"net.abort", [&] { return net.AbortConnection(status, 0, flag_); }},
      {"net.disconnect", [&] { return net.Disconnect(120, flag_); }},
  };
  unsigned int code = 0x5200;
  for (const Case& c : cases) {
    kzplatform::FaultArm(c.key, 1, ++code);
    EXPECT_EQ(c.call().GetErrorCode(), code) << c.key;
    // A code wider than 32 bits whose low half is 0 still fails the call.
    kzplatform::FaultArm(c.key, 1, 0x100000000);
    CZhError wide = c.call();
    EXPECT_EQ(wide.GetErrorCode(), kzplatform::kNetSocketError) << c.key;
    EXPECT_NE(std::string(wide.AsString()).find("0x100000000"), std::string::npos) << c.key;
    // Only a failed disconnect ends the session: its socket is not kept.
    EXPECT_EQ(net.IsConnected(), std::string(c.key) != "net.disconnect") << c.key;
  }
  kzplatform::FaultClear();
  EXPECT_TRUE(net.Disconnect(120, flag_).Success());
  done.set_value();
  // The peer was not left waiting on the faulted disconnect's socket.
  server.Wait();
}

}  // namespace
