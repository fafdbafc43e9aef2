// PeerInstallLib's two installer-settings entries as the install manager
// loads them (dlopen of the built library), on a real database.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/fault.h"
#include "platform/lib/zh_library.h"
#include "siblings/PeerInstallLib/PeerInstallLib.h"
#include "support/test_db.h"

namespace {

// Provider 3 (corp) signs on once, provider 4 (lab) is disabled; users: admin
// (1, seeded), ops (5) no administrator, off (6) a disabled administrator,
// ann (7) of corp, bob@lab (8) of lab; client 12 is removed.
const char kRows[] =
    "INSERT INTO APP_Client(id, name, net_hostname, status) VALUES (10, 'alpha', 'alpha.test', 0), "
    "(12, 'gone', 'gone.test', 4);"
    "INSERT INTO UMDSProviders(id, domainName, dnsRoot, enabled, flags) VALUES "
    "(3, 'CORP', 'corp.example.test', 1, 1), (4, 'LAB', 'lab.example.test', 0, 0);"
    "INSERT INTO UMUsers(id, name, login, enabled, flags, umDSproviderId) VALUES "
    "(5, 'ops', 'ops', 1, 0, 0), (6, 'off', 'off', 0, 64, 0), (7, 'ann', 'ann', 1, 0, 3), "
    "(8, 'bob', 'bob@lab', 1, 0, 4);";

class PeerInstallSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kRows), "");
    ASSERT_TRUE(lib_.Load(std::string(KZ_LIB_DIR) + "/" +
                              CZhLibrary::GetLibraryNameForName("PeerInstallLib"),
                          true)
                    .Success());
    void* p = nullptr;
    lib_.GetAddress("simCSGetProviderInfoFromLoginName", p);
    provider_ = reinterpret_cast<decltype(&simCSGetProviderInfoFromLoginName)>(p);
    p = nullptr;
    lib_.GetAddress("simCSCanManageInstallation", p);
    manage_ = reinterpret_cast<decltype(&simCSCanManageInstallation)>(p);
    ASSERT_NE(provider_, nullptr);
    ASSERT_NE(manage_, nullptr);
  }

  // The entry's answer as one line: code, then its outputs.
  std::string Provider(const char* login) {
    long long id = -1;
    std::string domain = "x", fqdn = "x", principal = "x";
    bool configured = true, sso = true;
    const int code = provider_(login, id, domain, fqdn, principal, configured, sso);
    return std::to_string(code) + " " + std::to_string(id) + " [" + domain + "] [" + fqdn +
           "] [" + principal + "] " + (configured ? "1" : "0") + (sso ? "1" : "0");
  }
  bool Manage(long long user, long long type, long long client) {
    unsigned int scope = 7;
    return manage_(&user, &type, &client, &scope);
  }

  kztest::TestDb db_{"inst", ""};
  CZhLibrary lib_;
  decltype(&simCSGetProviderInfoFromLoginName) provider_ = nullptr;
  decltype(&simCSCanManageInstallation) manage_ = nullptr;
};

TEST_F(PeerInstallSettingsTest, ProviderOfALogin) {
  const struct {
    const char* login;
    const char* answer;
  } cases[] = {
      {"ann", "0 3 [CORP] [corp.example.test] [ann@corp.example.test] 11"},
      {"ANN", "0 3 [CORP] [corp.example.test] [ann@corp.example.test] 11"},
      {"bob@lab", "0 4 [LAB] [lab.example.test] [bob@lab] 00"},  // a principal name already
      {"admin", "0 0 [] [] [admin] 00"},                          // a local user
      {"nobody", "100 0 [] [] [] 00"},
      {"", "67108869 0 [] [] [] 00"},
      {nullptr, "67108869 0 [] [] [] 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Provider(c.login), c.answer) << (c.login == nullptr ? "(null)" : c.login);
  }
}

TEST_F(PeerInstallSettingsTest, WhoManagesInstallations) {
  const struct {
    long long user, type, client;
    bool answer;
  } cases[] = {
      {1, 2, 10, true},  {1, 2, 0, true},    // a client not registered yet
      {1, 2, 12, false},                     // a removed client
      {1, 2, 99, false}, {1, 3, 10, false},  // an unknown client; not a client
      {5, 2, 10, false}, {6, 2, 10, false},  // no administrator; a disabled one
      {42, 2, 10, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Manage(c.user, c.type, c.client), c.answer)
        << c.user << " " << c.type << " " << c.client;
  }
  long long user = 1, type = 2;
  EXPECT_FALSE(manage_(&user, &type, nullptr, nullptr));
}

TEST_F(PeerInstallSettingsTest, FaultPlanFailsBothEntries) {
  kzplatform::FaultArm("sib.simCSGetProviderInfoFromLoginName", 1, 0x55);
  EXPECT_EQ(Provider("ann"), "85 0 [] [] [] 00");
  EXPECT_EQ(Provider("ann").substr(0, 4), "0 3 ");
  kzplatform::FaultArm("sib.simCSCanManageInstallation", 1, 0x55);
  EXPECT_FALSE(Manage(1, 2, 10));
  EXPECT_TRUE(Manage(1, 2, 10));
  kzplatform::FaultClear();
}

}  // namespace
