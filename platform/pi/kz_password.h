// Component platform/pi: stands in for the installation information (focus, settings, cipher).
// KZPassword: the password cipher. Turns a plain password into a printable
// enciphered text and back, with AES-256-GCM under the domain key.
//
// Enciphered form: "KZP1:" followed by the unpadded base64url text of
// nonce (12 random bytes) | ciphertext | tag (16 bytes). The prefix is
// authenticated too, so any change to the text makes deciphering fail.
//
// The domain key is shared by every installation of one domain (a client
// enciphers, the Vurozir deciphers). It lives in the home as etc/domain.key
// (64 hexadecimal digits, mode 0600), is made by the first encipherment when
// absent (deciphering without it fails), and is refused when group or others
// may access it. docs/password-key.md says
// how to provision it. Neither a password nor the key is ever logged.
//
// Two-pass protocol of encrypt and decrypt: a call with a null `out` stores
// the length of the result in *len; a second call with `out` holding *len + 1
// bytes writes the result and its NUL and stores its length in *len. Both
// return non-zero on success and 0 on failure, with the reason in
// getLastError(). The fault plan fails encrypt under "pw.encrypt" and decrypt
// under "pw.decrypt" (each call, size queries included, is checked).
#ifndef KZ_PLATFORM_KZ_PASSWORD_H_
#define KZ_PLATFORM_KZ_PASSWORD_H_

#include <cstddef>
#include <string>

namespace kzplatform {

// Last-error codes of KZPassword.
constexpr int kPwBadArgument = 0xA000101;     // null text or length, text too long
constexpr int kPwBufferTooSmall = 0xA000102;  // *len on the second pass is below the result
constexpr int kPwBadFormat = 0xA000103;       // not an enciphered password of this cipher
constexpr int kPwNotAuthentic = 0xA000104;    // wrong key, or the text was altered
constexpr int kPwKeyUnavailable = 0xA000105;  // the domain key cannot be read or made
constexpr int kPwKeyExposed = 0xA000106;      // the key file is open to group or others
constexpr int kPwCryptoFailed = 0xA000107;    // the crypto library failed

// Longest plain text the cipher takes.
constexpr int kPwMaxPlainLength = 65536;

// Path of the domain key file under the current home.
std::string DomainKeyPath();

}  // namespace kzplatform

class KZPassword {
 public:
  // `mode` is kept for callers that pass 0; every mode uses the domain key.
  explicit KZPassword(int mode = 0);
  // Wipes the held password.
  ~KZPassword();
  KZPassword(const KZPassword&) = delete;
  KZPassword& operator=(const KZPassword&) = delete;

  // Enciphers `plain` (two passes, see above). The result length depends
  // only on the plain text's length (EncryptedLength). Fails for a null
  // `plain` or `len`, a text longer than kPwMaxPlainLength, a capacity below
  // the result, or a domain key that cannot be had.
  int encrypt(const char* plain, char* out, int* len);
  int encrypt(const std::string& plain, char* out, int* len);

  // Deciphers `encrypted` (two passes). The size query checks the form only;
  // the second pass fails with kPwNotAuthentic for a wrong key or an altered
  // text, and then leaves `out` empty ("").
  int decrypt(const char* encrypted, char* out, int* len);
  int decrypt(const std::string& encrypted, char* out, int* len);

  // The reason of the last failure; 0 after a success.
  int getLastError() const { return m_lastError; }

  // Deciphers `encrypted` and holds both forms. Non-zero on success; on
  // failure the held password is unchanged and getLastError() says why.
  int putEncPwd(const char* encrypted);
  // Enciphers `plain` and holds both forms; results as putEncPwd.
  int putPlainPwd(const char* plain);
  // The held password, plain or enciphered ("" when none is held).
  const char* getPlainPwd() const { return m_plain.c_str(); }
  const char* getEncPwd() const { return m_encrypted.c_str(); }

  // Length of the enciphered text of a plain text of `plainLength` bytes.
  static int EncryptedLength(int plainLength);

 private:
  int encryptBytes(const char* plain, size_t n, char* out, int* len);
  int fail(int code) {
    m_lastError = code;
    return 0;
  }

  int m_lastError;
  std::string m_plain;
  std::string m_encrypted;
};

namespace kzplatform {
// What kzDecryptADPassword gives for a password it cannot decipher: a fixed
// text that is no one's password, so the directory refuses the login rather
// than taking an empty password as an anonymous one.
constexpr char kADPasswordPlaceholder[] = "********";
}  // namespace kzplatform

// The clear text of a directory provider's stored password (enciphered with
// KZPassword) into `plain` (its earlier content wiped). True on success;
// false for a null or empty text, one that is not an enciphered password of
// this cipher or one enciphered under another key, `plain` then being
// kzplatform::kADPasswordPlaceholder. The caller wipes `plain` after use.
bool kzDecryptADPassword(const char* encrypted, std::string& plain);

#endif  // KZ_PLATFORM_KZ_PASSWORD_H_
