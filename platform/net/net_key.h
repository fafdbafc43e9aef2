// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// The instance key of the network session and the attach proof made with it.
//
// Every instance has a secret of 256 bits in DIR/etc/<instance>.key under the
// home: 64 hexadecimal digits and a new line. The service makes it on its
// first start; every initiator reads it to prove, at attach, that it may
// talk to the instance (CKzNetwork.h says how). The file must be a regular
// file that others may not access at all and group members may at most read
// (mode 0600, or 0640 to let a second account's group use it): a key that
// others could read or change proves nothing, so the service refuses it.
//
// The key is a credential: no text of this file (nor of its callers) holds
// its bytes, and its memory is wiped when the holder goes.
#ifndef KZ_PLATFORM_NET_KEY_H_
#define KZ_PLATFORM_NET_KEY_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kzplatform {

constexpr size_t kNetKeyBytes = 32;    // the instance key
constexpr size_t kNetNonceBytes = 32;  // the service's challenge of each connection
constexpr size_t kNetProofBytes = 32;  // HMAC-SHA256 of the attach

// An instance key; wiped on destruction.
class NetKey {
 public:
  NetKey() = default;
  ~NetKey();
  NetKey(const NetKey& other);
  NetKey& operator=(const NetKey& other);

  bool valid() const { return valid_; }
  const unsigned char* bytes() const { return bytes_; }
  // Sets the key to the `kNetKeyBytes` bytes at `bytes`.
  void Set(const unsigned char* bytes);
  // Forgets the key (wipes it).
  void Clear();

 private:
  unsigned char bytes_[kNetKeyBytes] = {};
  bool valid_ = false;
};

// What reading an instance key found.
enum class NetKeyStatus {
  kOk,
  kMissing,     // no file
  kUnreadable,  // not a regular file (a link is not followed), not readable, or not 64 hex digits
  kExposed,     // others may access it, group members may write it, or (service) another account owns it
};

// DIR/etc/<instance>.key of the process home.
std::string InstanceKeyPath(const std::string& instance);

// Reads the key of `instance` into *key. `check_mode`: a file that others may
// access or group members may write is kExposed (the service's check; an
// initiator only needs to read it). *error (when given) gets a one-line
// reason naming the file, never its content.
NetKeyStatus ReadInstanceKey(const std::string& instance, bool check_mode, NetKey* key,
                             std::string* error);

// Reads the key of `instance`, making it first when there is none: 256 bits
// from OpenSSL's random source, written whole under a temporary name with
// mode 0600, flushed, then linked into place (never over an existing file:
// when two processes start at once the first link wins and both use it).
// The mode is checked as by ReadInstanceKey(check_mode = true).
NetKeyStatus LoadOrCreateInstanceKey(const std::string& instance, NetKey* key,
                                     std::string* error);

// The proof of an attach: HMAC-SHA256 under `key` of the service's `nonce`
// (kNetNonceBytes) followed by the `size` bytes of the attach record at
// `record`. False when the digest cannot be made.
bool NetAttachProof(const NetKey& key, const unsigned char* nonce, const char* record, size_t size,
                    unsigned char proof[kNetProofBytes]);

// Compares two proofs in a time that does not depend on where they differ.
bool NetProofEqual(const unsigned char* a, const unsigned char* b);

// Fills `nonce` (kNetNonceBytes) from OpenSSL's random source.
bool NetMakeNonce(unsigned char* nonce);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_NET_KEY_H_
