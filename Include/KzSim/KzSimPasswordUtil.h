// Exported utility through which installers turn a plain password into its
// stored (enciphered) form and back, with the platform's password cipher.
// It holds no state and logs nothing; no password ever reaches a log.
#ifndef KZSIM_KZSIMPASSWORDUTIL_H_
#define KZSIM_KZSIMPASSWORDUTIL_H_

class KZSimPasswordUtil {
 public:
  // Enciphers `plain` into a new, zero-filled array of outLen + 1 characters
  // that the caller frees with delete[]. Returns 0 and sets `out` and
  // `outLen` on success. Returns -1 for a null `plain` or a failed
  // allocation, else the cipher's error code (never 0); `out` is untouched
  // when the failure comes before the allocation and null after it.
  static int simEncrypt(char* plain, char*& out, int& outLen);

  // Deciphers `encrypted` the same way (the result is NUL-terminated).
  // Returns 0 on success; -1 for a null text or a failed size query; else
  // the cipher's error code (or -1 when it has none), with `out` null once
  // it had been allocated.
  static int simDecrypt(char* encrypted, char*& out, int& outLen);

  // Enciphers `plain` (at most 511 characters) into `out`, which must hold
  // the enciphered text and its NUL (KZPassword::EncryptedLength(length) + 1
  // bytes; 725 for 511 characters), and sets *outLen to that text's length
  // plus 1. False for a null argument, a longer text or a cipher failure.
  bool getEncryptPassword(char* plain, char* out, int* outLen);

  // Deciphers `encrypted` (at most 2048 characters) into `out`, whose
  // capacity in bytes is *outLen (not changed). The plain text and its NUL
  // must fit: otherwise false, with `out` empty when it has room for "".
  // False also for a null `encrypted`, `out` or `outLen`, a longer text or a
  // cipher failure. `extra` is ignored.
  bool getDecryptPassword(char* encrypted, char* out, int* outLen, char* extra);
};

#endif  // KZSIM_KZSIMPASSWORDUTIL_H_
