// KzInstallManagerDBReader on a real database with the build's schema and
// stored procedures.
#include "platform/records/install_manager_db_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_db.h"

namespace {

class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest() {
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name) VALUES (10, 'alpha'), (11, 'beta')"), "");
    // Client 10: installed fresh at release 12, upgraded to 14 at time 500.
    EXPECT_EQ(db_.Exec("INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, "
                       "OpTime) VALUES (10, 1001, 0, 'Install', 12, '64', 100), "
                       "(10, 1001, 0, 'Upgrade', 14, '84', 500)"),
              "");
  }
  kztest::TestDb db_{"inst", ""};
  KzInstallManagerDBReader reader_;
};

TEST_F(ReaderTest, FreshInstallCheck) {
  const struct {
    unsigned long client, release;
    int code, flag, value;
  } cases[] = {
      {10, 13, 0, 1, 500},   // fresh at 12, on or before 13; upgraded past it at 500
      {10, 11, 0, 0, 0},     // fresh install came after release 11
      {11, 13, 0, 0, 0},     // no install records
      {999, 13, 1, -1, -1},  // unknown client: the procedure's own error
  };
  for (const auto& c : cases) {
    int flag = -1, value = -1;
    EXPECT_EQ(reader_.IsClientFreshlyInstalledOnOrBeforeRelease(c.client, c.release, &flag, &value),
              c.code)
        << reader_.getErrorString();
    EXPECT_EQ(flag, c.flag) << c.client << "/" << c.release;
    EXPECT_EQ(value, c.value) << c.client << "/" << c.release;
  }
  EXPECT_NE(std::string(reader_.getErrorString(1)).find("999"), std::string::npos);
}

// A new database answers from its seed: the Vurozir's own install record.
TEST_F(ReaderTest, ReleaseVersionOfTheVurozir) {
  std::string version = "unchanged";
  ASSERT_EQ(reader_.GetCSReleaseVersion(2, 1000, 0x3000000, version), 0)
      << reader_.getErrorString();
  EXPECT_EQ(version, "9.0.0(BUILD84)");
  version = "unchanged";
  EXPECT_EQ(reader_.GetCSReleaseVersion(2, 1000, 7, version), 100);
  EXPECT_EQ(version, "unchanged");
}

}  // namespace
