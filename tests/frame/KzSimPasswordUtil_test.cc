/*
 * Checks the password helpers at two levels: simEncrypt and simDecrypt, which allocate their
 * result and return a code, and getEncryptPassword and getDecryptPassword, which fill a caller's
 * buffer and return true or false. The fault plan serves two ends here: it counts cipher calls, to
 * prove that a text was refused before the cipher ran, and it makes a chosen call fail. The tests
 * fix the length limits, the meaning of the length arguments and what the outputs hold after a
 * failure.
 */
#include "KzSim/KzSimPasswordUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/fault.h"
#include "platform/pi/kz_password.h"
#include "support/temp_home.h"

namespace {

using kztest::TempHome;

// A home with a domain key; the fault plan is used to count cipher calls.
class PasswordUtilTest : public ::testing::Test {
 protected:
  // Enciphered text of `plain` through simEncrypt (no length limit there).
  std::string Encrypted(const std::string& plain) {
    // simEncrypt takes a writable pointer, so it gets a copy of the text. Its result is allocated
    // with new[] and belongs to the caller, and the length it reports leaves out the NUL.
    std::string text = plain;
    char* out = nullptr;
    int len = 0;
    EXPECT_EQ(KZSimPasswordUtil::simEncrypt(&text[0], out, len), 0);
    std::string enc = out != nullptr ? std::string(out, len) : "";
    delete[] out;
    return enc;
  }

  // Counts cipher calls without failing any (the rule fires far too late).
  void CountCipherCalls() {
    // Arming a rule is what makes FaultCalls count. The count has to begin again with each arming,
    // or the calls made for lengths 0 and 511 would show up when 512 is refused.
    kzplatform::FaultArm("pw.encrypt", 1000000, 1);
    kzplatform::FaultArm("pw.decrypt", 1000000, 1);
  }

  TempHome home_;
  KZSimPasswordUtil util_;
};

TEST_F(PasswordUtilTest, EncryptLimitIs511Characters) {
  struct Case {
    size_t length;
    bool accepted;
  };
  for (const Case& c : {Case{0, true}, Case{511, true}, Case{512, false}, Case{4096, false}}) {
    SCOPED_TRACE(c.length);
    std::string plain(c.length, 'p');
    // The filler is not NUL, so strlen finds the right end only if the callee has terminated the
    // text.
    std::vector<char> out(4096, '\x7f');
    int out_len = -5;
    CountCipherCalls();
    EXPECT_EQ(util_.getEncryptPassword(&plain[0], out.data(), &out_len), c.accepted);
    if (c.accepted) {
      // Unlike simEncrypt, this call reports a length that includes the NUL. A refusal leaves the
      // length at the -5 set above.
      EXPECT_EQ(out_len, static_cast<int>(std::strlen(out.data())) + 1);
      EXPECT_EQ(out_len, KZPassword::EncryptedLength(static_cast<int>(c.length)) + 1);
    } else {
      EXPECT_EQ(out_len, -5);
      EXPECT_EQ(kzplatform::FaultCalls("pw.encrypt"), 0);  // refused before the cipher
    }
  }
}

TEST_F(PasswordUtilTest, DecryptLengthCheckAllows2048Characters) {
  // 1504 characters encipher to exactly 2048, the longest text that decryption accepts. The single
  // "A" appended later makes 2049, which is refused.
  const std::string plain(1504, 'q');
  const std::string enc = Encrypted(plain);
  ASSERT_EQ(enc.size(), 2048u);
  std::vector<char> out(2048, '\x7f');
  int cap = static_cast<int>(out.size());
  std::string text = enc;
  ASSERT_TRUE(util_.getDecryptPassword(&text[0], out.data(), &cap, nullptr));
  EXPECT_EQ(std::string(out.data()), plain);
  EXPECT_EQ(cap, 2048);  // the capacity is not changed

  text = enc + "A";
  CountCipherCalls();
  EXPECT_FALSE(util_.getDecryptPassword(&text[0], out.data(), &cap, nullptr));
  EXPECT_EQ(kzplatform::FaultCalls("pw.decrypt"), 0);  // refused before the cipher
}

TEST_F(PasswordUtilTest, RoundTripAndTampering) {
  char plain[] = "s3cr3t pass";
  char enc[1024];
  int enc_len = 0;
  ASSERT_TRUE(util_.getEncryptPassword(plain, enc, &enc_len));
  EXPECT_EQ(enc_len, static_cast<int>(std::strlen(enc)) + 1);
  EXPECT_EQ(std::strstr(enc, plain), nullptr);

  char out[64];
  int cap = sizeof(out);
  ASSERT_TRUE(util_.getDecryptPassword(enc, out, &cap, nullptr));
  EXPECT_STREQ(out, plain);

  // The character in the middle is replaced by one that surely differs: an 'A' becomes 'B',
  // anything else becomes 'A'. The decryption must then fail as not authentic and leave the
  // caller's buffer alone.
  enc[enc_len / 2] = enc[enc_len / 2] == 'A' ? 'B' : 'A';
  std::strcpy(out, "untouched");
  EXPECT_FALSE(util_.getDecryptPassword(enc, out, &cap, nullptr));
  EXPECT_STREQ(out, "untouched");
  char* raw = nullptr;
  int raw_len = 0;
  EXPECT_EQ(KZSimPasswordUtil::simDecrypt(enc, raw, raw_len), kzplatform::kPwNotAuthentic);
  EXPECT_EQ(raw, nullptr);  // freed, not handed back
}

TEST_F(PasswordUtilTest, DecryptedTextIsAlwaysTerminatedWithinTheCapacity) {
  std::string enc = Encrypted("12345678");
  struct Case {
    int capacity;
    bool ok;
    const char* expected;
  };
  // The 8 characters need 9 bytes with their NUL, so a capacity of 9 succeeds and 8 fails. A
  // result that does not fit leaves an empty string and no cut-off text.
  for (const Case& c : {Case{9, true, "12345678"}, Case{8, false, ""}, Case{1, false, ""}}) {
    SCOPED_TRACE(c.capacity);
    char out[16];
    std::memset(out, 'z', sizeof(out));
    int cap = c.capacity;
    EXPECT_EQ(util_.getDecryptPassword(&enc[0], out, &cap, nullptr), c.ok);
    EXPECT_EQ(cap, c.capacity);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(out[c.capacity], 'z');  // nothing written past the capacity
  }
  char untouched = 'z';
  // With no capacity there is no room even for the NUL, so the byte must stay as it was.
  int zero = 0;
  EXPECT_FALSE(util_.getDecryptPassword(&enc[0], &untouched, &zero, nullptr));
  EXPECT_EQ(untouched, 'z');
}

TEST_F(PasswordUtilTest, NullArguments) {
  char* out = nullptr;
  int len = 0;
  EXPECT_EQ(KZSimPasswordUtil::simEncrypt(nullptr, out, len), -1);
  EXPECT_EQ(KZSimPasswordUtil::simDecrypt(nullptr, out, len), -1);
  // Null input returns -1 without allocating, so there is nothing for the caller to free.
  EXPECT_EQ(out, nullptr);
  char text[] = "x";
  char buf[1024];
  int n = sizeof(buf);
  EXPECT_FALSE(util_.getEncryptPassword(nullptr, buf, &n));
  EXPECT_FALSE(util_.getEncryptPassword(text, nullptr, &n));
  EXPECT_FALSE(util_.getEncryptPassword(text, buf, nullptr));
  EXPECT_FALSE(util_.getDecryptPassword(nullptr, buf, &n, nullptr));
  EXPECT_FALSE(util_.getDecryptPassword(text, nullptr, &n, nullptr));
  EXPECT_FALSE(util_.getDecryptPassword(text, buf, nullptr, nullptr));
}

TEST_F(PasswordUtilTest, FailedPassesNeverReportSuccess) {
  char plain[] = "secret";
  const std::string enc = Encrypted(plain);
  struct Case {
    const char* key;
    int nth;
    bool encrypting;
    int expected;  // result of simEncrypt / simDecrypt
  };
  // Each helper calls the cipher twice: first to learn the size, then to fill the buffer. The
  // second number picks which of the two calls fails.
  const std::vector<Case> cases = {
      {"pw.encrypt", 1, true, 0x61},   // size query: the cipher's code
      {"pw.encrypt", 2, true, 0x62},   // second pass: the cipher's code, buffer freed
      {"pw.decrypt", 1, false, -1},    // size query: -1
      {"pw.decrypt", 2, false, 0x64},  // second pass: the cipher's code, buffer freed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "#" + std::to_string(c.nth));
    kzplatform::FaultClear();
    // The row that expects -1 is armed with 0x63, which shows that a failed size query in
    // simDecrypt hides the cipher's own code.
    kzplatform::FaultArm(c.key, c.nth, c.expected == -1 ? 0x63 : c.expected);
    char* out = nullptr;
    // 77 is a marker: a failed call must leave the length unchanged as well as the pointer null.
    int len = 77;
    std::string text = c.encrypting ? std::string(plain) : enc;
    int rc = c.encrypting ? KZSimPasswordUtil::simEncrypt(&text[0], out, len)
                          : KZSimPasswordUtil::simDecrypt(&text[0], out, len);
    EXPECT_EQ(rc, c.expected);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 77);

    // The first round has used up the armed call, so the plan is cleared and armed again before
    // the bool-returning helper is tried with the same fault.
    kzplatform::FaultClear();
    kzplatform::FaultArm(c.key, c.nth, 0x65);
    char buf[1024];
    int n = sizeof(buf);
    EXPECT_FALSE(c.encrypting ? util_.getEncryptPassword(&text[0], buf, &n)
                              : util_.getDecryptPassword(&text[0], buf, &n, nullptr));
  }
  kzplatform::FaultClear();
}

}  // namespace
