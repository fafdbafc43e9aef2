/*
 * Manages the secret file of an instance and makes and compares the proofs derived from it.
 * LoadOrCreateInstanceKey reads the file, creates it only if it is missing, and reads it again;
 * ReadInstanceKey inspects the opened file before decoding its text. For an attach, NetMakeNonce
 * gives the challenge, NetAttachProof computes the digest over it and the record, and
 * NetProofEqual compares two digests.
 */
#include "platform/net/net_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/portability.h"
#include "platform/pi/home.h"

namespace kzplatform {

namespace {

// Hexadecimal text of a key: two digits a byte and a new line.
constexpr size_t kKeyTextBytes = 2 * kNetKeyBytes + 1;

// Mode bits a key file may not have: any for others, write for the group.
constexpr mode_t kExposedBits = S_IWGRP | S_IRWXO;

// A descriptor closed on scope exit.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Decodes the key text (`size` bytes, trailing white space allowed).
bool DecodeKey(const char* text, size_t size, NetKey* key) {
  while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r' || text[size - 1] == ' ')) {
    --size;
  }
  // A text of 64 digits plus "\r\n" is trimmed from 66 to 64 bytes and passes; 63 or 65 digits
  // stop here, before DecodeHex, which is told only how many bytes to produce.
  if (size != 2 * kNetKeyBytes) return false;
  unsigned char bytes[kNetKeyBytes];
  const bool ok = kzplatform::DecodeHex(text, kNetKeyBytes, bytes);
  if (ok) key->Set(bytes);
  // OPENSSL_cleanse is used because the compiler may drop a plain memset of a buffer that is about
  // to go out of scope.
  OPENSSL_cleanse(bytes, sizeof(bytes));
  return ok;
}

NetKeyStatus Fail(NetKeyStatus status, const std::string& text, std::string* error) {
  if (error != nullptr) *error = text;
  return status;
}

// Writes a fresh key to `path` unless a file is there already.
bool CreateKeyFile(const std::string& path, std::string* error) {
  unsigned char bytes[kNetKeyBytes];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    *error = "no random bytes for the key " + path;
    return false;
  }
  const int rc = kzplatform::WriteHexKeyFileOnce(path, bytes, sizeof(bytes));
  OPENSSL_cleanse(bytes, sizeof(bytes));
  // EEXIST counts as success: another process has put its key there first, and the caller reads
  // that one.
  if (rc != 0 && rc != EEXIST) {
    *error = "cannot write the key " + path + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

}  // namespace

NetKey::~NetKey() { Clear(); }

NetKey::NetKey(const NetKey& other) { *this = other; }

NetKey& NetKey::operator=(const NetKey& other) {
  if (this != &other) {
    std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
    // Copying an unset key gives an unset key, since the flag travels with the bytes.
    valid_ = other.valid_;
  }
  return *this;
}

void NetKey::Set(const unsigned char* bytes) {
  std::memcpy(bytes_, bytes, sizeof(bytes_));
  valid_ = true;
}

void NetKey::Clear() {
  OPENSSL_cleanse(bytes_, sizeof(bytes_));
  valid_ = false;
}

std::string InstanceKeyPath(const std::string& instance) {
  return HomePath("etc/" + instance + ".key");
}

NetKeyStatus ReadInstanceKey(const std::string& instance, bool check_mode, NetKey* key,
                             std::string* error) {
  // Clearing first means that every failure below leaves *key invalid, whatever it held before.
  key->Clear();
  const std::string path = InstanceKeyPath(instance);
  // No link is followed, and a FIFO put there does not block the open.
  FileCloser f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) {
    const int e = errno;
    if (e == ELOOP) {
      return Fail(NetKeyStatus::kUnreadable, "the key " + path + " is a symbolic link", error);
    }
    // Only ENOENT becomes kMissing, the one status on which LoadOrCreateInstanceKey writes a file.
    return Fail(e == ENOENT ? NetKeyStatus::kMissing : NetKeyStatus::kUnreadable,
                "cannot read the key " + path + ": " + std::strerror(e), error);
  }
  struct stat st;
  // Checks use the descriptor, not the path, so they apply to the very file that is read below
  // even if the path is replaced meanwhile.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return Fail(NetKeyStatus::kUnreadable, "the key " + path + " is not a regular file", error);
  }
  if (check_mode && st.st_uid != ::geteuid()) {
    return Fail(NetKeyStatus::kExposed,
                "the key " + path + " belongs to another account (uid " +
                    std::to_string(st.st_uid) + "), not to the one running this service",
                error);
  }
  // Mode 0640 shares no bit with kExposedBits (0027) and passes; 0644 leaves 0004 and is refused.
  if (check_mode && (st.st_mode & kExposedBits) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Fail(NetKeyStatus::kExposed,
                "the key " + path + " has mode " + mode +
                    ": others may access it or its group may write it (use 0600, or 0640)",
                error);
  }
  // The 8 bytes beyond the regular 65 let a 65th digit show up as a wrong length instead of being
  // cut off unseen.
  char text[kKeyTextBytes + 8];
  size_t got = 0;
  // A read may return less than asked, so it repeats until end of file, an error or a full buffer;
  // DecodeKey then judges what arrived.
  while (got < sizeof(text)) {
    const ssize_t n = ::read(f.fd, text + got, sizeof(text) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const bool ok = DecodeKey(text, got, key);
  OPENSSL_cleanse(text, sizeof(text));
  if (!ok) {
    return Fail(NetKeyStatus::kUnreadable,
                "the key " + path + " is not 64 hexadecimal digits", error);
  }
  return NetKeyStatus::kOk;
}

NetKeyStatus LoadOrCreateInstanceKey(const std::string& instance, NetKey* key,
                                     std::string* error) {
  NetKeyStatus status = ReadInstanceKey(instance, true, key, error);
  // An exposed or unreadable file is reported as it is, never replaced by a new key.
  if (status != NetKeyStatus::kMissing) return status;
  std::string why;
  if (!CreateKeyFile(InstanceKeyPath(instance), &why)) {
    return Fail(NetKeyStatus::kUnreadable, why, error);
  }
  // Reading back, rather than keeping the generated bytes, yields the key that is really in the
  // file when another process created it first.
  return ReadInstanceKey(instance, true, key, error);
}

bool NetAttachProof(const NetKey& key, const unsigned char* nonce, const char* record, size_t size,
                    unsigned char proof[kNetProofBytes]) {
  if (!key.valid()) return false;
  // The explicit length matters because a nonce may contain zero bytes. Its fixed size also keeps
  // the border between nonce and record unambiguous.
  std::string data(reinterpret_cast<const char*>(nonce), kNetNonceBytes);
  data.append(record, size);
  unsigned int len = 0;
  return HMAC(EVP_sha256(), key.bytes(), static_cast<int>(kNetKeyBytes),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), proof,
              &len) != nullptr &&
         len == kNetProofBytes;
}

bool NetProofEqual(const unsigned char* a, const unsigned char* b) {
  return CRYPTO_memcmp(a, b, kNetProofBytes) == 0;
}

bool NetMakeNonce(unsigned char* nonce) { return RAND_bytes(nonce, kNetNonceBytes) == 1; }

}  // namespace kzplatform
