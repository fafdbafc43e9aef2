/*
 * Enciphers and deciphers passwords with a key read from a file in the home. Enciphering loads or
 * creates the key, seals the text behind a fresh nonce, then encodes the result after the prefix;
 * deciphering checks and decodes the form first, and loads the key only when output is wanted. The
 * class adds the two-pass length protocol and the last error on top of the file-local helpers,
 * which report through return codes. The key is loaded anew for each pass that writes output, so a
 * replaced key file takes effect at the next such call.
 */
#include "platform/pi/kz_password.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/pi/home.h"

namespace kzplatform {

std::string DomainKeyPath() { return HomePath("etc/domain.key"); }

}  // namespace kzplatform

namespace {

using kzplatform::FaultCheck32;

constexpr char kPrefix[] = "KZP1:";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr size_t kNonceLength = 12;
constexpr size_t kTagLength = 16;
constexpr size_t kKeyLength = 32;
// The order must agree with Sextet: a character's index here is the value it decodes to.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The key, wiped when it goes out of scope.
struct Key {
  unsigned char bytes[kKeyLength];
  // OPENSSL_cleanse is used because a plain memset on memory about to die may be optimized away.
  ~Key() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

// Unpadded base64url length of n bytes.
size_t EncodedLength(size_t n) { return (4 * n + 2) / 3; }

// Writes EncodedLength(n) characters and no NUL. Three bytes become four characters; one left over
// becomes two and two become three. The single byte 0x4D is shifted to 0x4D0000, whose top sextets
// are 19 and 16, giving "TQ".
void Encode(const unsigned char* in, size_t n, char* out) {
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  if (n - i == 1) {
    unsigned v = in[i] << 16;
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
  } else if (n - i == 2) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8);
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
  }
}

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Strict decoding: only the alphabet, no padding, no stray bits.
bool Decode(const char* in, size_t n, std::vector<unsigned char>* out) {
  // One character left after the groups of four carries 6 bits, too few for a byte.
  if (n % 4 == 1) return false;
  out->clear();
  out->reserve(n * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    int s = Sextet(in[i]);
    if (s < 0) return false;
    // Old bits are pushed out at the top of the unsigned value, and the masks below ignore those
    // still there. For "TQ", acc reaches 1232 with 12 bits; shifting by 4 yields 77, which is
    // 0x4D.
    acc = (acc << 6) | static_cast<unsigned>(s);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<unsigned char>((acc >> bits) & 0xff));
    }
  }
  // Without this check "TR" would decode to the same byte as "TQ", and one sealed value could be
  // written in several ways.
  return (acc & ((1u << bits) - 1)) == 0;  // leftover bits must be zero
}

// Closes a descriptor on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice, perhaps after the number was given to another
  // file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Reads the key file. Returns 0, ENOENT when there is none, or a kPw code.
int ReadKey(const std::string& path, Key* key) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path; that failure is reported as
  // an unavailable key, not as a missing one, so no new key is made.
  Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ENOENT : kzplatform::kPwKeyUnavailable;
  struct stat st;
  // Type and mode are asked of the open descriptor, so they describe the very file that is read
  // next, even if the path is replaced meanwhile.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kzplatform::kPwKeyUnavailable;
  // A bit for group or others is enough to refuse the file: 0640 & 077 leaves 040, while 0600
  // leaves 0.
  if ((st.st_mode & 077) != 0) return kzplatform::kPwKeyExposed;
  char text[2 * kKeyLength + 16];
  size_t got = 0;
  while (got < sizeof(text)) {
    ssize_t n = read(fd.get(), text + got, sizeof(text) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kzplatform::kPwKeyUnavailable;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Line ends and blanks after the 64 digits are dropped, so a file written by hand with a final
  // newline is accepted.
  while (got > 0 && (text[got - 1] == '\n' || text[got - 1] == '\r' || text[got - 1] == ' ')) {
    --got;
  }
  int rc = 0;
  // The buffer has no NUL, so the length must be exactly 64 before the digits are decoded.
  if (got != 2 * kKeyLength) {
    rc = kzplatform::kPwKeyUnavailable;
  } else if (!kzplatform::DecodeHex(text, kKeyLength, key->bytes)) {
    rc = kzplatform::kPwKeyUnavailable;
  }
  OPENSSL_cleanse(text, sizeof(text));
  return rc;
}

// Makes a new key file. The file appears whole or not at all, and when
// another process or thread made one first, that one wins (link() never
// replaces). Returns 0 with the key in force in *key, or a kPw code.
int CreateKey(const std::string& path, Key* key) {
  std::string dir = path.substr(0, path.rfind('/'));
  if (!kzplatform::MakeDirs(dir)) return kzplatform::kPwKeyUnavailable;
  Key fresh;
  if (RAND_bytes(fresh.bytes, sizeof(fresh.bytes)) != 1) return kzplatform::kPwCryptoFailed;
  const int written = kzplatform::WriteHexKeyFileOnce(path, fresh.bytes, sizeof(fresh.bytes));
  if (written == 0) {
    std::memcpy(key->bytes, fresh.bytes, sizeof(key->bytes));
    return 0;
  }
  if (written != EEXIST) return kzplatform::kPwKeyUnavailable;
  // Another maker's key is already in place, so it is read and `fresh` is dropped. Using `fresh`
  // here would seal passwords under a key that is stored nowhere.
  int rc = ReadKey(path, key);
  // ENOENT is not a kPw code and would mean nothing to the caller, so a file that vanished in
  // between counts as an unavailable key.
  return rc == ENOENT ? kzplatform::kPwKeyUnavailable : rc;
}

// Reads the domain key; when there is none, makes one if `create`, else
// fails: a key made for deciphering could decipher nothing.
int LoadKey(Key* key, bool create) {
  const std::string path = kzplatform::DomainKeyPath();
  int rc = ReadKey(path, key);
  if (rc == ENOENT) rc = create ? CreateKey(path, key) : kzplatform::kPwKeyUnavailable;
  return rc;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Seals `plain` into nonce | ciphertext | tag. Returns 0 or a kPw code.
int Seal(const Key& key, const unsigned char* plain, size_t n, std::vector<unsigned char>* out) {
  // The buffer gets its full size at once, because the three pointers below would dangle if it
  // grew. For an 8-byte text it is 12 + 8 + 16 = 36 bytes, with the tag at offset 20.
  out->assign(kNonceLength + n + kTagLength, 0);
  unsigned char* nonce = out->data();
  unsigned char* body = nonce + kNonceLength;
  unsigned char* tag = body + n;
  // GCM needs a new nonce for each text under one key; a repeated one would expose how the texts
  // relate and weaken the tag. It also makes the same password encipher differently each time.
  if (RAND_bytes(nonce, kNonceLength) != 1) return kzplatform::kPwCryptoFailed;
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The order matters: cipher, nonce length, then key and nonce, then the prefix as authenticated
  // data (null output), then the text, and the tag only after the final call. For an empty text
  // `len` still holds the prefix's length, so offset 0 is used instead.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kPrefix),
                        kPrefixLength) != 1 ||
      (n > 0 && EVP_EncryptUpdate(ctx.get(), body, &len, plain, static_cast<int>(n)) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), body + (n > 0 ? len : 0), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, tag) != 1) {
    return kzplatform::kPwCryptoFailed;
  }
  return 0;
}

// Opens nonce | ciphertext | tag into `plain` (n bytes of room). Returns 0 or
// a kPw code; on failure `plain` holds nothing of the text.
int Open(const Key& key, const std::vector<unsigned char>& sealed, unsigned char* plain) {
  // Needs at least 28 bytes, or the subtraction would wrap; Unwrap has made sure of that.
  const size_t n = sealed.size() - kNonceLength - kTagLength;
  const unsigned char* nonce = sealed.data();
  const unsigned char* body = nonce + kNonceLength;
  unsigned char tag[kTagLength];
  std::memcpy(tag, body + n, kTagLength);
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The prefix must be fed in exactly as Seal did, or the tag will not match. The update writes
  // plain text before anything is verified, hence the wipe on each failure path.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kPrefix),
                        kPrefixLength) != 1 ||
      (n > 0 && EVP_DecryptUpdate(ctx.get(), plain, &len, body, static_cast<int>(n)) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag) != 1) {
    OPENSSL_cleanse(plain, n);
    return kzplatform::kPwCryptoFailed;
  }
  // The final call is where the tag is compared, so only now may the text be used.
  if (EVP_DecryptFinal_ex(ctx.get(), plain + (n > 0 ? len : 0), &len) != 1) {
    OPENSSL_cleanse(plain, n);
    return kzplatform::kPwNotAuthentic;
  }
  return 0;
}

// Checks the enciphered form and decodes it into nonce | ciphertext | tag.
int Unwrap(const char* text, size_t n, std::vector<unsigned char>* sealed) {
  // The checks rely on their order: the minimum size is tested before the subtraction that would
  // wrap without it. The shortest accepted text, for an empty password, is 5 + 38 = 43 characters.
  if (n < kPrefixLength || std::memcmp(text, kPrefix, kPrefixLength) != 0 ||
      !Decode(text + kPrefixLength, n - kPrefixLength, sealed) ||
      sealed->size() < kNonceLength + kTagLength ||
      sealed->size() - kNonceLength - kTagLength >
          static_cast<size_t>(kzplatform::kPwMaxPlainLength)) {
    return kzplatform::kPwBadFormat;
  }
  return 0;
}

}  // namespace

KZPassword::KZPassword(int /*mode*/) : m_lastError(0) {}

KZPassword::~KZPassword() {
  if (!m_plain.empty()) OPENSSL_cleanse(&m_plain[0], m_plain.size());
}

int KZPassword::EncryptedLength(int plainLength) {
  // The range check keeps the result within int. For 8 bytes the result is 5 + EncodedLength(36) =
  // 5 + 48 = 53, without the NUL.
  if (plainLength < 0 || plainLength > kzplatform::kPwMaxPlainLength) return -1;
  return static_cast<int>(
      kPrefixLength + EncodedLength(kNonceLength + static_cast<size_t>(plainLength) + kTagLength));
}

int KZPassword::encrypt(const char* plain, char* out, int* len) {
  // A null text goes on with length 0, and encryptBytes refuses it by its pointer.
  return encryptBytes(plain, plain != nullptr ? std::strlen(plain) : 0, out, len);
}

int KZPassword::encrypt(const std::string& plain, char* out, int* len) {
  // The size is passed on, so NUL bytes inside the string are enciphered too, whereas the pointer
  // form stops at the first.
  return encryptBytes(plain.data(), plain.size(), out, len);
}

int KZPassword::encryptBytes(const char* plain, size_t n, char* out, int* len) {
  m_lastError = 0;
  if (uint32_t code = FaultCheck32("pw.encrypt")) return fail(static_cast<int>(code));
  if (plain == nullptr || len == nullptr ||
      n > static_cast<size_t>(kzplatform::kPwMaxPlainLength)) {
    return fail(kzplatform::kPwBadArgument);
  }
  const int needed = EncryptedLength(static_cast<int>(n));
  if (out == nullptr) {
    *len = needed;
    return 1;
  }
  // The capacity does not count the NUL: a `*len` of 53 promises a buffer of 54 bytes. `out` stays
  // untouched until sealing has succeeded.
  if (*len < needed) return fail(kzplatform::kPwBufferTooSmall);
  Key key;
  if (int rc = LoadKey(&key, true)) return fail(rc);
  std::vector<unsigned char> sealed;
  int rc = Seal(key, reinterpret_cast<const unsigned char*>(plain), n, &sealed);
  if (rc != 0) return fail(rc);
  std::memcpy(out, kPrefix, kPrefixLength);
  Encode(sealed.data(), sealed.size(), out + kPrefixLength);
  out[needed] = '\0';
  *len = needed;
  return 1;
}

int KZPassword::decrypt(const char* encrypted, char* out, int* len) {
  m_lastError = 0;
  if (uint32_t code = FaultCheck32("pw.decrypt")) return fail(static_cast<int>(code));
  if (encrypted == nullptr || len == nullptr) return fail(kzplatform::kPwBadArgument);
  std::vector<unsigned char> sealed;
  if (int rc = Unwrap(encrypted, std::strlen(encrypted), &sealed)) return fail(rc);
  // The cipher adds no padding, so the plain length follows from the decoded size and the size
  // query needs no key.
  const int needed = static_cast<int>(sealed.size() - kNonceLength - kTagLength);
  if (out == nullptr) {
    *len = needed;
    return 1;
  }
  if (*len < needed) return fail(kzplatform::kPwBufferTooSmall);
  Key key;
  if (int rc = LoadKey(&key, false)) {
    out[0] = '\0';
    return fail(rc);
  }
  if (int rc = Open(key, sealed, reinterpret_cast<unsigned char*>(out))) {
    out[0] = '\0';
    return fail(rc);
  }
  out[needed] = '\0';
  *len = needed;
  return 1;
}

int KZPassword::decrypt(const std::string& encrypted, char* out, int* len) {
  return decrypt(encrypted.c_str(), out, len);
}

int KZPassword::putEncPwd(const char* encrypted) {
  int n = 0;
  if (!decrypt(encrypted, nullptr, &n)) return 0;
  std::string plain(static_cast<size_t>(n) + 1, '\0');
  // The text goes into a local string first, so a failure here leaves the held pair as it was. The
  // size from the first pass serves as the capacity of the second, with one more byte for the NUL.
  if (!decrypt(encrypted, &plain[0], &n)) return 0;
  plain.resize(static_cast<size_t>(n));
  // The old password is wiped before the swap, since the swap hands its storage to `plain`, which
  // is released without a wipe.
  if (!m_plain.empty()) OPENSSL_cleanse(&m_plain[0], m_plain.size());
  m_plain.swap(plain);
  m_encrypted = encrypted;
  return 1;
}

int KZPassword::putPlainPwd(const char* plain) {
  int n = 0;
  if (!encrypt(plain, nullptr, &n)) return 0;
  std::string encrypted(static_cast<size_t>(n) + 1, '\0');
  if (!encrypt(plain, &encrypted[0], &n)) return 0;
  encrypted.resize(static_cast<size_t>(n));
  // Wiped before the assignment, which may free the old storage. A null `plain` has already failed
  // in encrypt and does not get here.
  if (!m_plain.empty()) OPENSSL_cleanse(&m_plain[0], m_plain.size());
  m_plain = plain;
  m_encrypted.swap(encrypted);
  return 1;
}

bool kzDecryptADPassword(const char* encrypted, std::string& plain) {
  if (!plain.empty()) OPENSSL_cleanse(&plain[0], plain.size());
  plain.clear();
  if (encrypted != nullptr && *encrypted != '\0') {
    KZPassword cipher(0);
    if (cipher.putEncPwd(encrypted)) {
      // Copying may fail to allocate; the handler wipes what is there and falls through to the
      // placeholder, so the caller still gets a plain false.
      try {
        plain.assign(cipher.getPlainPwd());
        return true;
      } catch (...) {
        if (!plain.empty()) OPENSSL_cleanse(&plain[0], plain.size());
        plain.clear();
      }
    }
  }
  // Short enough to fit the string's own storage: no allocation to fail.
  plain.assign(kzplatform::kADPasswordPlaceholder);
  return false;
}
