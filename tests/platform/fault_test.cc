#include "platform/fault.h"

#include <gtest/gtest.h>

namespace {

TEST(FaultPlan, FiresOnTheNthCallOnly) {
  kzplatform::FaultClear();
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0u);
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

}  // namespace
