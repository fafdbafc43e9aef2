// The installation record of the management database: its SQL instance name.
#include "platform/pi/kzpi_database.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace {

TEST(KZPIDataBase, InstanceIsTheSettingElseTheFocus) {
  kztest::TempHome home("inst", "[Database]\nsINSTANCE = VUROZIR\\SQL1\n");
  EXPECT_EQ(KZPI_DataBase().getInstance(), "VUROZIR\\SQL1");
  home.SetFocus("other");  // an instance without settings of its own
  KZPI_DataBase other;
  EXPECT_EQ(other.getInstance(), "other");
  EXPECT_EQ(other.getLastError(), 0u);
  home.SetFocus("");
  KZPI_DataBase none;
  EXPECT_EQ(none.getInstance(), "");
  EXPECT_EQ(none.getLastError(), kzplatform::kPiNoFocus);
}

}  // namespace
