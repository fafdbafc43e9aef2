// The local client's settings writes: renaming the client, typed values.
#include "platform/pi/kzpi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/pi/settings.h"
#include "support/temp_home.h"

namespace {

using kztest::TempHome;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A rename onto a name whose section exists would leave two sections under
// one name: it is refused and nothing changes.
TEST(PlatformInfoWrites, RenameOntoAnExistingClientChangesNothing) {
  TempHome home("inst",
                "[Base]\nsCLIENTNAME = old\n[Machines/old]\nsHOSTNAME = old.test\n"
                "[Machines/taken]\nsHOSTNAME = taken.test\n");
  const std::string before = ReadFile(home.path("etc/inst.conf"));
  KZPlatformInfo info;
  EXPECT_EQ(info.renameClientName("old", "taken"), 0);
  EXPECT_EQ(info.getLastError(), kzplatform::kPiWriteFailed);
  EXPECT_EQ(ReadFile(home.path("etc/inst.conf")), before);
  // A name of its own still moves the section.
  EXPECT_NE(info.renameClientName("old", "fresh"), 0);
  std::string host;
  EXPECT_TRUE(kzplatform::SettingGetString("inst", "Machines/fresh", "sHOSTNAME", &host));
  EXPECT_EQ(host, "old.test");
}

TEST(PlatformInfoWrites, OnlyTextValuesAreWritten) {
  TempHome home("inst");
  KZPlatformInfo info;
  EXPECT_EQ(info.setRegValue("Common", "sGUID", 1, "G", 1), 0);
  EXPECT_EQ(info.getLastError(), kzplatform::kPiWriteFailed);
  std::string value;
  EXPECT_FALSE(kzplatform::SettingGetString("inst", "Common", "sGUID", &value));
  EXPECT_NE(info.setRegValue("Common", "sGUID", 0, "G", 1), 0);
  EXPECT_TRUE(kzplatform::SettingGetString("inst", "Common", "sGUID", &value));
  EXPECT_EQ(value, "G");
}

}  // namespace
