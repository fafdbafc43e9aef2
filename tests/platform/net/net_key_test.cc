// The instance key file and the attach proof made with it; and the attach
// as an initiator in this process sees it against a peer with a key.
#include "platform/net/net_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/net/CKzNetwork.h"
#include "platform/base/portability.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace {

using kzplatform::NetKey;
using kzplatform::NetKeyStatus;

std::string Hex(const NetKey& key) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < kzplatform::kNetKeyBytes; ++i) {
    text += kDigits[key.bytes()[i] >> 4];
    text += kDigits[key.bytes()[i] & 15];
  }
  return text;
}

TEST(InstanceKey, IsMadeOnceWithOwnerOnlyModeAndReadBack) {
  kztest::TempHome home("inst");
  NetKey made, read;
  ASSERT_EQ(kzplatform::LoadOrCreateInstanceKey("inst", &made, nullptr), NetKeyStatus::kOk);
  struct stat st;
  ASSERT_EQ(::stat(home.path("etc/inst.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(kztest::ReadFile(home.path("etc/inst.key")), Hex(made) + "\n");
  // A second start reads the key it made; it never makes another.
  ASSERT_EQ(kzplatform::LoadOrCreateInstanceKey("inst", &read, nullptr), NetKeyStatus::kOk);
  EXPECT_EQ(Hex(read), Hex(made));
  // Another instance gets a key of its own.
  NetKey other;
  ASSERT_EQ(kzplatform::LoadOrCreateInstanceKey("other", &other, nullptr), NetKeyStatus::kOk);
  EXPECT_NE(Hex(other), Hex(made));
}

TEST(InstanceKey, ModeAndContentDecideWhetherItIsTaken) {
  kztest::TempHome home("inst");
  const std::string path = home.path("etc/inst.key");
  const std::string good = std::string(64, 'a') + "\n";
  struct Case {
    std::string text;
    mode_t mode;
    NetKeyStatus checked;    // as the service reads it
    NetKeyStatus unchecked;  // as an initiator reads it
  } cases[] = {
      {good, 0600, NetKeyStatus::kOk, NetKeyStatus::kOk},
      {good, 0640, NetKeyStatus::kOk, NetKeyStatus::kOk},
      {good, 0400, NetKeyStatus::kOk, NetKeyStatus::kOk},
      {good, 0644, NetKeyStatus::kExposed, NetKeyStatus::kOk},
      {good, 0660, NetKeyStatus::kExposed, NetKeyStatus::kOk},
      {good, 0602, NetKeyStatus::kExposed, NetKeyStatus::kOk},
      {std::string(64, 'A'), 0600, NetKeyStatus::kOk, NetKeyStatus::kOk},
      {std::string(62, 'a') + "\n", 0600, NetKeyStatus::kUnreadable, NetKeyStatus::kUnreadable},
      {std::string(66, 'a') + "\n", 0600, NetKeyStatus::kUnreadable, NetKeyStatus::kUnreadable},
      {std::string(63, 'a') + "g\n", 0600, NetKeyStatus::kUnreadable, NetKeyStatus::kUnreadable},
      {"g" + std::string(63, 'a') + "\n", 0600, NetKeyStatus::kUnreadable,
       NetKeyStatus::kUnreadable},
      {"", 0600, NetKeyStatus::kUnreadable, NetKeyStatus::kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.mode));
    ::unlink(path.c_str());
    ASSERT_TRUE(kztest::WriteFile(path, c.text));
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    NetKey key;
    std::string error;
    EXPECT_EQ(kzplatform::ReadInstanceKey("inst", true, &key, &error), c.checked);
    EXPECT_EQ(key.valid(), c.checked == NetKeyStatus::kOk);
    // The reason names the file, never what it holds.
    if (!c.text.empty()) {
      EXPECT_EQ(error.find(c.text.substr(0, 16)), std::string::npos) << error;
    }
    EXPECT_EQ(kzplatform::ReadInstanceKey("inst", false, &key, nullptr), c.unchecked);
    // The service never replaces a key it refuses.
    EXPECT_EQ(kzplatform::LoadOrCreateInstanceKey("inst", &key, nullptr), c.checked);
    EXPECT_EQ(kztest::ReadFile(path), c.text);
  }
  ::unlink(path.c_str());
  NetKey key;
  EXPECT_EQ(kzplatform::ReadInstanceKey("inst", true, &key, nullptr), NetKeyStatus::kMissing);
}

// What stands at the key path must be a regular file of its own: a FIFO
// (which would block a plain open) and a link are refused at once, by the
// service and by an initiator; the service also refuses another account's file.
TEST(InstanceKey, OnlyARegularFileOfTheServiceAccountIsTaken) {
  kztest::TempHome home("inst");
  const std::string path = home.path("etc/inst.key");
  const std::string target = home.path("etc/target.key");
  ASSERT_TRUE(kztest::WriteFile(target, std::string(64, 'a') + "\n"));
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool (*make)(const std::string& path, const std::string& target);
  } cases[] = {
      {"fifo", [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"symlink",
       [](const std::string& p, const std::string& t) { return ::symlink(t.c_str(), p.c_str()) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    ASSERT_TRUE(c.make(path, target));
    NetKey key;
    std::string error;
    EXPECT_EQ(kzplatform::ReadInstanceKey("inst", true, &key, &error), NetKeyStatus::kUnreadable);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(kzplatform::ReadInstanceKey("inst", false, &key, nullptr), NetKeyStatus::kUnreadable);
    EXPECT_EQ(kzplatform::LoadOrCreateInstanceKey("inst", &key, nullptr), NetKeyStatus::kUnreadable);
    EXPECT_FALSE(key.valid());
  }
  ::unlink(path.c_str());
  // Another account's key: only root can make one here.
  if (::geteuid() != 0) return;
  ASSERT_TRUE(kztest::WriteFile(path, std::string(64, 'a') + "\n"));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(::chown(path.c_str(), 1, 1), 0);
  NetKey key;
  std::string error;
  EXPECT_EQ(kzplatform::ReadInstanceKey("inst", true, &key, &error), NetKeyStatus::kExposed);
  EXPECT_NE(error.find("belongs to another account"), std::string::npos) << error;
  EXPECT_EQ(kzplatform::ReadInstanceKey("inst", false, &key, nullptr), NetKeyStatus::kOk);
}

TEST(InstanceKey, ProofDependsOnKeyNonceAndEveryByteOfTheRecord) {
  unsigned char bytes[kzplatform::kNetKeyBytes] = {1, 2, 3};
  NetKey key, other;
  key.Set(bytes);
  bytes[31] = 9;
  other.Set(bytes);
  unsigned char nonce[kzplatform::kNetNonceBytes] = {7};
  const std::string record = "the attach record";
  unsigned char proof[kzplatform::kNetProofBytes], again[kzplatform::kNetProofBytes];
  ASSERT_TRUE(kzplatform::NetAttachProof(key, nonce, record.data(), record.size(), proof));
  ASSERT_TRUE(kzplatform::NetAttachProof(key, nonce, record.data(), record.size(), again));
  EXPECT_TRUE(kzplatform::NetProofEqual(proof, again));

  ASSERT_TRUE(kzplatform::NetAttachProof(other, nonce, record.data(), record.size(), again));
  EXPECT_FALSE(kzplatform::NetProofEqual(proof, again));
  nonce[31] = 1;
  ASSERT_TRUE(kzplatform::NetAttachProof(key, nonce, record.data(), record.size(), again));
  EXPECT_FALSE(kzplatform::NetProofEqual(proof, again));
  nonce[31] = 0;
  std::string changed = record;
  changed.back() = 'e';
  ASSERT_TRUE(kzplatform::NetAttachProof(key, nonce, changed.data(), changed.size(), again));
  EXPECT_FALSE(kzplatform::NetProofEqual(proof, again));

  EXPECT_FALSE(kzplatform::NetAttachProof(NetKey(), nonce, record.data(), record.size(), again));
}

// The initiator's side: a key it cannot read sends nothing; a key the peer
// does not hold is refused; either way the thread's key failure says which.
TEST(InstanceKey, AttachFailsWithTheKeyFailureItMet) {
  kztest::TempHome home("inst");
  kztest::LoopbackServer server;  // holds the key of "inst"
  kzsExecuteRemoteDllType request;
  kzstrcpy(request.serviceKey, "sLNSIM", sizeof(request.serviceKey));
  bool flag = false;
  {
    server.ServeOne(nullptr);
    CKzNetwork net;
    EXPECT_TRUE(net.Attach_RemoteDLL("127.0.0.1", &request, "c", 10, flag).Success());
    EXPECT_EQ(CKzNetwork::LastAttachKeyFailure(), 0u);
    server.Wait();
    EXPECT_TRUE(server.attached());
  }
  const std::string path = home.path("etc/inst.key");
  {
    // No key: the peer accepts the connection but sees no attach.
    ::unlink(path.c_str());
    server.ServeOne(nullptr);
    CKzNetwork net;
    EXPECT_EQ(net.Attach_RemoteDLL("127.0.0.1", &request, "c", 10, flag).GetErrorCode(),
              kzplatform::kNetKeyUnreadable);
    EXPECT_EQ(CKzNetwork::LastAttachKeyFailure(), kzplatform::kNetKeyUnreadable);
    EXPECT_FALSE(net.IsConnected());
    server.Wait();
    EXPECT_FALSE(server.attached());
  }
  {
    ASSERT_TRUE(kztest::WriteFile(path, std::string(64, 'b') + "\n"));
    server.ServeOne(nullptr);
    CKzNetwork net;
    CZhError error = net.Attach_RemoteDLL("127.0.0.1", &request, "c", 10, flag);
    EXPECT_EQ(error.GetErrorCode(), kzplatform::kNetKeyRefused);
    EXPECT_EQ(CKzNetwork::LastAttachKeyFailure(), kzplatform::kNetKeyRefused);
    EXPECT_EQ(std::string(error.AsString()).find("bbbb"), std::string::npos);
    server.Wait();
    EXPECT_FALSE(server.attached());
  }
}

}  // namespace
