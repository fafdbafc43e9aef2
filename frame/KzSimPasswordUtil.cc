/*
 * Encrypts and decrypts passwords with KZPassword in two layers. The sim methods ask the cipher
 * for the output length, allocate a buffer and pass its ownership to the caller. The get methods
 * limit the input length, call the sim methods and copy the result into the caller's own buffer.
 * Zero means success in the lower layer, true in the upper one.
 */
#include "KzSim/KzSimPasswordUtil.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/pi/kz_password.h"

namespace {

const size_t kMaxPlainLength = 511;
const size_t kMaxEncryptedLength = 2048;

// A cipher failure must never read as success, even when the cipher has no
// error code to give.
int FailureCode(const KZPassword& cipher) {
  int code = cipher.getLastError();
  return code != 0 ? code : -1;
}

// Frees a buffer that may hold a password, wiping it first.
void WipeAndFree(char*& buffer, int length) {
  if (buffer == nullptr) return;
  // The extra byte is the terminator, so length must be the one used for the allocation.
  if (length > 0) explicit_bzero(buffer, static_cast<size_t>(length) + 1);
  delete[] buffer;
  buffer = nullptr;
}

}  // namespace

// On success the caller owns out and must release it with delete[]; outLen leaves out the
// terminator and is written only then.
int KZSimPasswordUtil::simEncrypt(char* plain, char*& out, int& outLen) {
  if (plain == nullptr) return -1;
  KZPassword cipher(0);
  std::string text(plain);
  int result = 0;
  int len = 0;
  if (!cipher.encrypt(text, nullptr, &len)) {
    result = FailureCode(cipher);
  } else if (len < 0 || (out = new (std::nothrow) char[len + 1]) == nullptr) {
    result = -1;
  } else {
    std::memset(out, 0, static_cast<size_t>(len) + 1);
    // The second call may change len, while the wipe needs the allocated length.
    int capacity = len;
    if (cipher.encrypt(text, out, &len)) {
      outLen = len;
    } else {
      result = FailureCode(cipher);
      WipeAndFree(out, capacity);
    }
  }
  // The branches above set result instead of returning so that they all reach this wipe of the
  // plain copy.
  if (!text.empty()) explicit_bzero(&text[0], text.size());
  return result;
}

int KZSimPasswordUtil::simDecrypt(char* encrypted, char*& out, int& outLen) {
  if (encrypted == nullptr) return -1;
  KZPassword cipher(0);
  std::string text(encrypted);
  int len = 0;
  // A failed size query gives -1 here, not the cipher's own code as in simEncrypt.
  if (!cipher.decrypt(text, nullptr, &len) || len < 0) return -1;
  out = new (std::nothrow) char[len + 1];
  if (out == nullptr) return FailureCode(cipher);
  std::memset(out, 0, static_cast<size_t>(len) + 1);
  int capacity = len;
  if (!cipher.decrypt(text, out, &len)) {
    int result = FailureCode(cipher);
    WipeAndFree(out, capacity);
    return result;
  }
  outLen = len;
  return 0;
}

bool KZSimPasswordUtil::getEncryptPassword(char* plain, char* out, int* outLen) {
  if (plain == nullptr || out == nullptr || outLen == nullptr) return false;
  // Looking one byte past the limit is enough to tell 511 characters, accepted, from 512, refused.
  if (strnlen(plain, kMaxPlainLength + 1) > kMaxPlainLength) return false;
  char* encrypted = nullptr;
  int len = 0;
  if (simEncrypt(plain, encrypted, len) != 0) return false;
  // The terminator is copied and counted: 24 encrypted characters give *outLen 25.
  std::memcpy(out, encrypted, static_cast<size_t>(len) + 1);
  *outLen = len + 1;
  delete[] encrypted;
  return true;
}

// *outLen is the capacity of out on entry and is not updated. A password of 8 characters needs a
// capacity of at least 9.
bool KZSimPasswordUtil::getDecryptPassword(char* encrypted, char* out, int* outLen,
                                           char* /*extra*/) {
  if (encrypted == nullptr || out == nullptr || outLen == nullptr) return false;
  if (strnlen(encrypted, kMaxEncryptedLength + 1) > kMaxEncryptedLength) return false;
  char* plain = nullptr;
  int len = 0;
  if (simDecrypt(encrypted, plain, len) != 0) return false;
  // A password cut to fit would be a wrong password: refuse instead, and
  // never leave `out` without its terminator.
  const bool fits = *outLen > len;
  if (fits) {
    std::memcpy(out, plain, static_cast<size_t>(len) + 1);
  } else if (*outLen > 0) {
    out[0] = '\0';
  }
  WipeAndFree(plain, len);
  return fits;
}
