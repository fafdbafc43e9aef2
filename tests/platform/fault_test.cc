/*
 * Exercises a fault table that makes chosen calls fail on demand: a key is armed with a call
 * number and a code, and a check of that key returns the code when its turn comes and 0 otherwise.
 * Faults are armed directly or parsed from text, and a 32-bit form narrows the code. The table is
 * shared by these free functions, so the tests clear it to keep armed keys from leaking into each
 * other.
 */
#include "platform/fault.h"

#include <gtest/gtest.h>

namespace {

TEST(FaultPlan, FiresOnTheNthCallOnly) {
  kzplatform::FaultClear();
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0u);
  // Counting starts here: the check made before arming is not part of the 4 calls reported below.
  kzplatform::FaultArm("net.send", 3, 0x9000025);
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0u);
  EXPECT_EQ(kzplatform::FaultCheck("net.recv"), 0u);  // other keys are not counted
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0u);
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0x9000025u);
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0u);
  EXPECT_EQ(kzplatform::FaultCalls("net.send"), 4);
  kzplatform::FaultClear();
}

TEST(FaultPlan, EveryCallAndTextForm) {
  kzplatform::FaultClear();
  // A star fires on every call, while 2:0x40 lets the first call pass and fails the second.
  ASSERT_TRUE(kzplatform::FaultArmFromText("db.commit=*:5,net.attach=2:0x40"));
  EXPECT_EQ(kzplatform::FaultCheck("db.commit"), 5u);
  EXPECT_EQ(kzplatform::FaultCheck("db.commit"), 5u);
  EXPECT_EQ(kzplatform::FaultCheck("net.attach"), 0u);
  EXPECT_EQ(kzplatform::FaultCheck("net.attach"), 0x40u);
  kzplatform::FaultClear();
  EXPECT_EQ(kzplatform::FaultCheck("db.commit"), 0u);
  for (const char* bad : {"x", "x=1", "x=0:5", "x=1:0", "=1:5", "x=a:5", "x=1:zz"}) {
    EXPECT_FALSE(kzplatform::FaultArmFromText(bad)) << bad;
  }
  EXPECT_EQ(kzplatform::FaultCheck("x"), 0u);
}

TEST(FaultPlan, CodesOfTheTextForm) {
  const struct {
    const char* text;
    bool armed;
    uint64_t code;
  } cases[] = {
      {"x=1:5", true, 5},
      {"x=1:010", true, 10},  // a leading 0 is not octal
      {"x=1:0x10", true, 16},
      {"x=1:0X9000025", true, 0x9000025},
      {"x=1:0x100000000", true, 0x100000000ull},
      {"x=1:18446744073709551615", true, UINT64_MAX},
      {"x=1:18446744073709551616", false, 0},  // out of range
      {"x=1:0x1ffffffffffffffff", false, 0},
      {"x=1:-5", false, 0},
      {"x=1:+5", false, 0},
      {"x=1: 5", false, 0},
      {"x=1:0x", false, 0},
      {"x=1:08x", false, 0},
  };
  for (const auto& c : cases) {
    // Clearing restarts the count for each row and keeps a refused text from seeing the previous
    // row's fault.
    kzplatform::FaultClear();
    EXPECT_EQ(kzplatform::FaultArmFromText(c.text), c.armed) << c.text;
    EXPECT_EQ(kzplatform::FaultCheck("x"), c.code) << c.text;
  }
  kzplatform::FaultClear();
}

TEST(FaultPlan, NarrowedCodesStayFailures) {
  const struct {
    uint64_t code;
    uint32_t narrowed;
  } cases[] = {
      {0, 0},
      {5, 5},
      {0xFFFFFFFFull, 0xFFFFFFFFu},
      {0x100000000ull, 0xFFFFFFFFu},  // low 32 bits all 0: still a failure
      {0xFFFFFFFF00000000ull, 0xFFFFFFFFu},
      {0x100000051ull, 0x51u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kzplatform::FaultCode32(c.code), c.narrowed) << std::hex << c.code;
    // Arming again replaces the old entry and restarts its count, so call 1 fires in every row
    // without a clear.
    kzplatform::FaultArm("x", 1, c.code);
    EXPECT_EQ(kzplatform::FaultCheck32("x"), c.narrowed) << std::hex << c.code;
  }
  kzplatform::FaultClear();
}

}  // namespace
