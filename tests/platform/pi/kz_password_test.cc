/*
 * Checks password encryption by taking texts through KZPassword and back, altering them or the key
 * file on the way, and comparing both the result and getLastError(). The Encrypt and Decrypt
 * helpers make the two calls a caller needs: one with a null buffer for the length, one that fills
 * a buffer of that size. Each test first creates a TempHome, because the key lives in a file under
 * the current home and is shared by the KZPassword objects used there. Fault plans outlive a
 * KZPassword object, so the tests that arm them clear them at the end.
 */
#include "platform/pi/kz_password.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/fault.h"
#include "support/temp_home.h"

namespace {

using kztest::TempHome;

// Both passes of encrypt; "" on failure.
std::string Encrypt(KZPassword& pw, const std::string& plain) {
  int len = 0;
  if (!pw.encrypt(plain, nullptr, &len)) return "";
  // The length leaves out the closing null, hence the extra byte. The filler is not null, so the
  // check after the second pass fails if no terminator was written.
  std::string out(len + 1, '\x7f');
  if (!pw.encrypt(plain, &out[0], &len)) return "";
  EXPECT_EQ(out[len], '\0');
  out.resize(len);
  return out;
}

// Both passes of decrypt; false on failure.
bool Decrypt(KZPassword& pw, const std::string& encrypted, std::string* plain) {
  int len = 0;
  if (!pw.decrypt(encrypted, nullptr, &len)) return false;
  std::string out(len + 1, '\x7f');
  // Both passes must succeed before *plain is assigned, so a failure leaves the caller's string as
  // it was; the altered-text test relies on this.
  if (!pw.decrypt(encrypted, &out[0], &len)) return false;
  EXPECT_EQ(out[len], '\0');
  out.resize(len);
  *plain = out;
  return true;
}

// Gives the permission bits alone, or -1 when stat fails, which the key tests take to mean that
// there is no file.
int Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(KZPassword, RoundTripsPrintablyWithPredictableLength) {
  TempHome home;
  KZPassword pw(0);
  for (const std::string& plain :
       {std::string(), std::string("a"), std::string("p\xc3\xa4sswort with spaces"),
        std::string(511, 'x'), std::string(1504, 'y')}) {
    SCOPED_TRACE(plain.size());
    std::string enc = Encrypt(pw, plain);
    ASSERT_EQ(enc.size(), static_cast<size_t>(KZPassword::EncryptedLength(plain.size())));
    EXPECT_EQ(enc.compare(0, 5, "KZP1:"), 0);
    // The search starts at 5 because the colon of the prefix is not in the alphabet. '=' is not in
    // it either, so the text carries no padding.
    EXPECT_EQ(enc.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 5),
              std::string::npos);
    // An empty password is found in any text and "a" may turn up by chance, so only the longer
    // ones are looked for.
    if (plain.size() >= 8) {
      EXPECT_EQ(enc.find(plain), std::string::npos);
    }
    std::string back;
    ASSERT_TRUE(Decrypt(pw, enc, &back));
    EXPECT_EQ(back, plain);
    EXPECT_EQ(pw.getLastError(), 0);
  }
  // After the prefix 2043 characters remain, at six bits each room for 1532 bytes: the 1504 of the
  // password and 28 more.
  EXPECT_EQ(KZPassword::EncryptedLength(1504), 2048);
  // A fresh nonce each time: the same password never gives the same text.
  EXPECT_NE(Encrypt(pw, "secret"), Encrypt(pw, "secret"));
}

TEST(KZPassword, AlteredTextsAreRefused) {
  TempHome home;
  KZPassword pw;
  const std::string enc = Encrypt(pw, "secret");
  ASSERT_FALSE(enc.empty());
  struct Case {
    const char* what;
    std::string text;
    int error;  // 0: any failure
  };
  std::string flipped_body = enc;
  // Changing one character into another of the same alphabet keeps the form valid, so the refusal
  // has to come from authentication. The test for 'A' makes sure that the character really
  // changes.
  flipped_body[25] = flipped_body[25] == 'A' ? 'B' : 'A';
  std::string flipped_nonce = enc;
  flipped_nonce[6] = flipped_nonce[6] == 'A' ? 'B' : 'A';
  std::string flipped_tag = enc;
  // The last character is avoided: without padding its low bits may belong to no byte, and 'A' and
  // 'B' differ only in the lowest bit.
  flipped_tag[enc.size() - 2] = flipped_tag[enc.size() - 2] == 'A' ? 'B' : 'A';
  std::string other_version = enc;
  // Index 3 is the digit in "KZP1:", so the prefix becomes "KZP2:".
  other_version[3] = '2';
  const std::vector<Case> cases = {
      {"body", flipped_body, kzplatform::kPwNotAuthentic},
      {"nonce", flipped_nonce, kzplatform::kPwNotAuthentic},
      {"tag", flipped_tag, kzplatform::kPwNotAuthentic},
      {"shortened", enc.substr(0, enc.size() - 4), 0},  // refused as form or as forgery
      {"version", other_version, kzplatform::kPwBadFormat},
      {"padding", enc + "=", kzplatform::kPwBadFormat},
      {"plain text", "secret", kzplatform::kPwBadFormat},
      {"too short", "KZP1:AAAA", kzplatform::kPwBadFormat},
      {"empty", "", kzplatform::kPwBadFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    EXPECT_FALSE(Decrypt(pw, c.text, &out));
    if (c.error != 0) {
      EXPECT_EQ(pw.getLastError(), c.error);
    }
    EXPECT_NE(pw.getLastError(), 0);
    EXPECT_EQ(out, "untouched");
  }
  // The failing second pass leaves no part of a text in the buffer.
  int len = 0;
  // The size query accepts a forged text. Its success says nothing about authenticity, which is
  // settled only in the pass that fills the buffer.
  ASSERT_TRUE(pw.decrypt(flipped_body, nullptr, &len));
  std::vector<char> buf(len + 1, 'z');
  EXPECT_FALSE(pw.decrypt(flipped_body, buf.data(), &len));
  EXPECT_EQ(std::string(buf.data()), "");
}

TEST(KZPassword, RefusesBadArgumentsAndSmallBuffers) {
  TempHome home;
  KZPassword pw;
  int len = 0;
  char buf[16];
  // The cast gives the null a character pointer type; a bare nullptr could match a std::string
  // parameter too.
  EXPECT_FALSE(pw.encrypt(static_cast<const char*>(nullptr), nullptr, &len));
  EXPECT_EQ(pw.getLastError(), kzplatform::kPwBadArgument);
  EXPECT_FALSE(pw.encrypt("x", nullptr, nullptr));
  EXPECT_FALSE(pw.decrypt(static_cast<const char*>(nullptr), nullptr, &len));
  EXPECT_EQ(pw.getLastError(), kzplatform::kPwBadArgument);
  // One character over the limit is refused in the size query already.
  EXPECT_FALSE(pw.encrypt(std::string(kzplatform::kPwMaxPlainLength + 1, 'x'), nullptr, &len));
  // On input len is the room without the closing null, here 15 of 16 bytes.
  len = sizeof(buf) - 1;
  EXPECT_FALSE(pw.encrypt("x", buf, &len));
  EXPECT_EQ(pw.getLastError(), kzplatform::kPwBufferTooSmall);
  // These 19 characters are more than the 15 that the buffer has room for.
  std::string enc = Encrypt(pw, "0123456789abcdefXYZ");
  len = sizeof(buf) - 1;
  EXPECT_FALSE(pw.decrypt(enc, buf, &len));
  EXPECT_EQ(pw.getLastError(), kzplatform::kPwBufferTooSmall);
}

TEST(KZPassword, KeyIsMadeOwnerOnlyAndSharedByCopy) {
  TempHome client;
  const std::string key_path = kzplatform::DomainKeyPath();
  KZPassword pw;
  int len = 0;
  ASSERT_TRUE(pw.encrypt("secret", nullptr, &len));
  EXPECT_EQ(Mode(key_path), -1);  // a size query needs no key
  const std::string enc = Encrypt(pw, "secret");
  ASSERT_FALSE(enc.empty());
  EXPECT_EQ(Mode(key_path), 0600);
  const std::string key_text = kztest::ReadFile(key_path);
  // 64 hexadecimal digits, which make 32 bytes, and one closing character that is not a digit.
  EXPECT_EQ(key_text.size(), 65u);
  EXPECT_EQ(key_text.find_first_not_of("0123456789abcdef"), 64u);

  {
    // Another installation of the same domain: the key file copied over.
    TempHome server;
    ASSERT_TRUE(kztest::WriteFile(kzplatform::DomainKeyPath(), key_text));
    // Set explicitly because a key file that others can read is refused, whatever mode the write
    // gave it.
    ASSERT_EQ(chmod(kzplatform::DomainKeyPath().c_str(), 0600), 0);
    KZPassword there;
    std::string back;
    ASSERT_TRUE(Decrypt(there, enc, &back));
    EXPECT_EQ(back, "secret");
  }
  {
    // Without the key nothing is deciphered, and no key is made for it.
    TempHome stranger;
    KZPassword there;
    std::string back;
    EXPECT_FALSE(Decrypt(there, enc, &back));
    EXPECT_EQ(there.getLastError(), kzplatform::kPwKeyUnavailable);
    EXPECT_EQ(Mode(kzplatform::DomainKeyPath()), -1);
    // With a key of its own it still cannot read it.
    ASSERT_FALSE(Encrypt(there, "mine").empty());
    // The same text now fails for another reason: a key exists, but it is not the one that the
    // text was made with.
    EXPECT_FALSE(Decrypt(there, enc, &back));
    EXPECT_EQ(there.getLastError(), kzplatform::kPwNotAuthentic);
  }
}

TEST(KZPassword, RefusesExposedOrMalformedKeyFiles) {
  TempHome home;
  KZPassword pw;
  ASSERT_FALSE(Encrypt(pw, "secret").empty());
  const std::string key_path = kzplatform::DomainKeyPath();
  const std::string key_text = kztest::ReadFile(key_path);

  ASSERT_EQ(chmod(key_path.c_str(), 0644), 0);
  // Encryption must fail here rather than make a new key, as texts encrypted earlier could not be
  // read with another one.
  EXPECT_EQ(Encrypt(pw, "secret"), "");
  EXPECT_EQ(pw.getLastError(), kzplatform::kPwKeyExposed);
  EXPECT_EQ(kztest::ReadFile(key_path), key_text);  // never replaced

  // The first text is far too short; the second has the right length of 65, but its 64th character
  // is no hexadecimal digit.
  for (const std::string& bad : {std::string("abc\n"), key_text.substr(0, 63) + "g\n"}) {
    ASSERT_TRUE(kztest::WriteFile(key_path, bad));
    // Without this the 0644 set above could still be in force and the error would be
    // kPwKeyExposed.
    ASSERT_EQ(chmod(key_path.c_str(), 0600), 0);
    EXPECT_EQ(Encrypt(pw, "secret"), "");
    EXPECT_EQ(pw.getLastError(), kzplatform::kPwKeyUnavailable);
  }
}

TEST(KZPassword, ConcurrentFirstUseAgreesOnOneKey) {
  TempHome home;
  // Sized before the threads start, so each writes to an element of its own and the vector never
  // moves.
  std::vector<std::string> texts(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < texts.size(); ++i) {
    threads.emplace_back([&texts, i] {
      KZPassword pw;
      texts[i] = Encrypt(pw, "pw" + std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  // A single object reads all eight texts, which fails if any thread encrypted with a key that did
  // not end up in the file.
  KZPassword pw;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string back;
    ASSERT_TRUE(Decrypt(pw, texts[i], &back)) << i;
    EXPECT_EQ(back, "pw" + std::to_string(i));
  }
  // Only the key file is left in etc/, no temporary files.
  DIR* dir = opendir(home.path("etc").c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(dir);
  EXPECT_EQ(names, std::vector<std::string>{"domain.key"});
}

TEST(KZPassword, FaultPlanFailsTheChosenPass) {
  TempHome home;
  KZPassword pw;
  // The count picks the call: the size query is the first and passes, the second fails with 0x51.
  // The plan is then spent, so the next Encrypt succeeds without a clear.
  kzplatform::FaultArm("pw.encrypt", 2, 0x51);
  EXPECT_EQ(Encrypt(pw, "secret"), "");
  EXPECT_EQ(pw.getLastError(), 0x51);
  const std::string enc = Encrypt(pw, "secret");
  ASSERT_FALSE(enc.empty());
  kzplatform::FaultArm("pw.decrypt", 1, 0x52);
  std::string back;
  EXPECT_FALSE(Decrypt(pw, enc, &back));
  EXPECT_EQ(pw.getLastError(), 0x52);
  kzplatform::FaultClear();
}

TEST(KZPassword, WideFaultCodesStillFail) {
  TempHome home;
  KZPassword pw;
  const std::string enc = Encrypt(pw, "secret");
  ASSERT_FALSE(enc.empty());
  // A code has 64 bits and the last error is an int. Cut to 32 bits, 0x100000000 would be 0 and
  // read as success, so -1 stands in for it.
  const struct {
    uint64_t code;
    int lastError;
  } cases[] = {
      {0x100000000ull, -1},  // low 32 bits all 0
      {0xFFFFFFFF00000000ull, -1},
      {0x100000051ull, 0x51},  // the low 32 bits when they are not 0
  };
  for (const auto& c : cases) {
    kzplatform::FaultArm("pw.encrypt", 1, c.code);
    EXPECT_EQ(Encrypt(pw, "secret"), "") << std::hex << c.code;
    EXPECT_EQ(pw.getLastError(), c.lastError) << std::hex << c.code;
    kzplatform::FaultArm("pw.decrypt", 1, c.code);
    std::string back;
    EXPECT_FALSE(Decrypt(pw, enc, &back)) << std::hex << c.code;
    EXPECT_EQ(pw.getLastError(), c.lastError) << std::hex << c.code;
  }
  kzplatform::FaultClear();
}

TEST(KZPassword, HoldsAPasswordInBothForms) {
  TempHome home;
  KZPassword sender;
  ASSERT_TRUE(sender.putPlainPwd("secret"));
  EXPECT_STREQ(sender.getPlainPwd(), "secret");
  KZPassword receiver;
  EXPECT_STREQ(receiver.getPlainPwd(), "");
  ASSERT_TRUE(receiver.putEncPwd(sender.getEncPwd()));
  EXPECT_STREQ(receiver.getPlainPwd(), "secret");
  // A new encryption would give a different text, so equality shows that the receiver keeps the
  // text it was given.
  EXPECT_STREQ(receiver.getEncPwd(), sender.getEncPwd());
  // A failed load keeps what was held.
  EXPECT_FALSE(receiver.putEncPwd("KZP1:garbage"));
  EXPECT_FALSE(receiver.putEncPwd(nullptr));
  EXPECT_STREQ(receiver.getPlainPwd(), "secret");
}

TEST(KZPassword, DirectoryPasswordsOrThePlaceholder) {
  TempHome home;
  KZPassword sender;
  ASSERT_TRUE(sender.putPlainPwd("dir-secret"));
  // Longer than the result, so leftovers of the old text would show.
  std::string plain = "an earlier, longer text";
  EXPECT_TRUE(kzDecryptADPassword(sender.getEncPwd(), plain));
  EXPECT_EQ(plain, "dir-secret");
  // The cast is needed for the list to have one element type, const char*.
  for (const char* bad : {static_cast<const char*>(nullptr), "", "plain text", "KZP1:garbage"}) {
    SCOPED_TRACE(bad == nullptr ? "null" : bad);
    // Set again for each case; otherwise the placeholder from the previous round would pass the
    // check.
    plain = "dir-secret";
    EXPECT_FALSE(kzDecryptADPassword(bad, plain));
    EXPECT_EQ(plain, kzplatform::kADPasswordPlaceholder);
  }
}

}  // namespace
