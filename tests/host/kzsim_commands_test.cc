// kzsim's request subcommands against a kzsimd started on a fresh home, as
// the README shows them; and what kzsimd sets up on its first start.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "platform/pi/settings.h"
#include "support/child_process.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"

namespace {

using kztest::RunProgram;

const std::string kKzsim = KZ_BIN_DIR "/kzsim";
const std::string kKzsimd = KZ_BIN_DIR "/kzsimd";

class KzsimCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server_.Start(home_.dir(), "inst"), 0); }

  // Runs kzsim with `args` against the service; its exit status.
  int Kzsim(std::vector<std::string> args) {
    out_.clear();
    err_.clear();
    args.insert(args.begin(), {kKzsim, "--home", home_.dir(), "--instance", "inst"});
    return RunProgram(args, &out_, &err_);
  }

  // Runs SQL on the service's database from outside; "" or the error.
  std::string Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open(home_.path("db/kzsim.db").c_str(), &db) != SQLITE_OK) {
      error = "cannot open the database";
    } else {
      sqlite3_busy_timeout(db, 10000);
      char* message = nullptr;
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message != nullptr ? message : "error";
      }
      sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
  }

  kztest::TempHome home_{"inst"};
  kztest::KzsimdProcess server_;
  std::string out_, err_;
};

TEST_F(KzsimCommandsTest, FirstStartMakesTheDatabaseAndTheVurozirSettings) {
  EXPECT_EQ(access(home_.path("db/kzsim.db").c_str(), F_OK), 0);
  int64_t value = 0;
  EXPECT_TRUE(kzplatform::SettingGetNumber("inst", "Base", "nPLATFORMTYPE", &value));
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(kzplatform::SettingGetNumber("inst", "Vurozir", "nTESSARYID", &value));
  EXPECT_EQ(value, 2);
}

TEST_F(KzsimCommandsTest, EachExchangePrintsItsReply) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"os-lookup", "--name", "Linux"},
       "osId 6, osType 5, name \"Linux\", release \"????\", osVersion \"????\"\n"},
      {{"os-lookup", "--name", "Windows Server 2008", "--os-version", "6.0", "--dispatcher"},
       "osId 63, osType 6, name \"Windows Server 2008\", release \"????\", osVersion \"????\"\n"},
      {{"--json", "os-lookup", "--id", "65"},
       "{\"osId\": 65, \"osType\": 6, \"osFamily\": 0, \"vendorId\": 0, \"vendor\": \"\", "
       "\"name\": \"Windows Server 2008 x64\", \"release\": \"????\", \"osVersion\": \"????\"}\n"},
      {{"system-os-lookup", "--name", "NetWare"},
       "systemOSId 8, hardwareId 0, osId 8, hardwareName \"\"\n"},
      {{"release-version"}, "9.0.0(BUILD84)\n"},
      {{"--json", "release-version"}, "{\"version\": \"9.0.0(BUILD84)\"}\n"},
      {{"freshly-installed", "--client", "vurozir", "--release", "14"},
       "freshInstall 1, upgradeTime 0\n"},
      {{"freshly-installed", "--client", "vurozir", "--release", "13", "--dispatcher"},
       "freshInstall 0, upgradeTime 0\n"},
  };
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += arg + " ";
    SCOPED_TRACE(command);
    EXPECT_EQ(Kzsim(c.args), 0) << err_;
    EXPECT_EQ(out_, c.out);
  }
}

TEST_F(KzsimCommandsTest, FailuresExitWithTheCodeAndText) {
  EXPECT_EQ(Kzsim({"freshly-installed", "--client", "ghost", "--release", "14"}), 1);
  EXPECT_NE(err_.find("freshly-installed failed with error 0x4000095: Client lookup failed for "
                      "[ghost] with error: "),
            std::string::npos)
      << err_;
  EXPECT_EQ(Kzsim({"os-lookup", "--id", "999"}), 1);
  EXPECT_NE(err_.find("os-lookup failed with error 0x400000a"), std::string::npos) << err_;
}

// A failure line always ends in a text: the reply's, the catalogue's, or
// what the code means for the request.
TEST_F(KzsimCommandsTest, MissingReleaseRecordFailsWithATextOnBothDoors) {
  ASSERT_EQ(Sql("DELETE FROM LicUsage WHERE CId = 2 AND AppType = 1000"), "");
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"release-version"},
       "kzsim: release-version failed with error 0x64: the Vurozir found no install record of "
       "its software in the management database\n"},
      {{"release-version", "--dispatcher"},
       "kzsim: release-version failed with error 0x400013d: The release was not found in the "
       "management database.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(Kzsim(c.args), 1);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, c.line);
  }
}

TEST(KzsimdDatabaseTest, RefusesADatabaseItCannotUse) {
  kztest::TempHome home("inst");
  ASSERT_TRUE(kztest::WriteFile(home.path("db/kzsim.db"), "not a database, not at all"));
  std::string out, err;
  EXPECT_EQ(
      RunProgram({kKzsimd, "--home", home.dir(), "--instance", "inst", "--port", "0"}, &out, &err),
      1);
  EXPECT_NE(err.find("kzsimd: cannot open the management database"), std::string::npos) << err;
}

}  // namespace
