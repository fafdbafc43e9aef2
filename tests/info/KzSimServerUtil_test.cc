// The server utilities: the Tessary's agent types, the ER path and
// application id, a client's version and the three compares in process on a
// real management database; GetTessaryInfo and GetVurozirrInfo through a
// real kzsimd, and their client sides against a peer that sends more than a
// caller's buffer holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "platform/records/kz_global_param.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

// The codes the tests expect. kMissingArgument and kERPathFailed are read from getLastError,
// kClientLookup and kNoClientForAppId come back as return values, and kNoValidPlatform is met both
// ways.
constexpr unsigned long kMissingArgument = 0x4000006;
constexpr unsigned long kERPathFailed = 0x40000d4;
constexpr unsigned long kClientLookup = 0x40000c4;
constexpr unsigned long kNoValidPlatform = 0x4000123;
constexpr unsigned long kNoClientForAppId = 0x400012e;
// The fault plan's code for a failed statement (SQLite's I/O error).
constexpr int kIoError = 10;

// Platform type 5 makes this home the Vurozir itself, so the utilities answer in process; the
// Tessary test below switches to 4 to be refused. Tessary id 2 and the client name are both needed
// by CreateERAppID, which fails differently for each when it is removed.
const char kVurozirSettings[] =
    "[Base]\nnPLATFORMTYPE = 5\n[Vurozir]\nnTESSARYID = 2\nsCSCLIENTNAME = vurozir\n";

// Client 10 at release 15 with agent 29 (application id 50); client 11
// without a release; install records of agent 29 on client 10, the newer
// (id 11) of release 3.
const char kClients[] =
    "INSERT INTO APP_Client(id, name, net_hostname, releaseId) VALUES "
    "(10, 'box10', 'box10.test', 15), (11, 'box11', 'box11.test', 0);"
    "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, subclientName, "
    "subclientStatus) VALUES (50, 10, 29, 1, 1, 'default', 0), (51, 10, 10, 1, 1, 'default', 2), "
    "(52, 11, 0, 1, 1, 'default', 0);"
    "INSERT INTO LicUsage(id, CId, AppType, OpType, ReleaseId) VALUES "
    "(10, 10, 29, 'Install', 5), (11, 10, 29, 'Install', 3);";

// Runs the utilities in process, with no service started. The test framework builds a new fixture
// for each test, so rows and settings changed by one test do not reach the next.
class ServerUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db_.Exec(kClients), ""); }
  // The fault plan is not a member of the fixture, so it would outlive a test that an ASSERT ends
  // while a fault is armed. Clearing it here keeps such a failure from spreading to later tests.
  void TearDown() override { kzplatform::FaultClear(); }

  // Members are built in this order and destroyed in reverse: the session is created when the home
  // and its database already stand, and goes before they do.
  kztest::TestDb db_{"inst", kVurozirSettings};
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

// The seed rows hold agent types 29, 10 and 0. Row 51, of type 10, has status 2 and is still
// listed, while row 52, of type 0, is not. The lists are compared in order, so {10, 29} also
// demands ascending types, although 29 was inserted first.
TEST_F(ServerUtilTest, AppTypesOfTheTessary) {
  const struct {
    const char* name;
    unsigned long key;
    long platformType;
    bool ok;
    unsigned long code;
    std::list<long> types;
    const char* sql;
  } cases[] = {
      // Deleted agents count; type 0 and the platform packages do not.
      {"the Vurozir", 7, 5, true, 0, {10, 29}, nullptr},
      {"key 0", 0, 5, false, kMissingArgument, {-1}, nullptr},
      {"not the Vurozir", 7, 4, false, kNoValidPlatform, {-1}, nullptr},
      {"no agent recorded",
       7,
       5,
       true,
       0,
       {},
       "DELETE FROM APP_Application WHERE appTypeId < 1000"},
  };
  // The cases share one database, and the SQL of the last one removes the agents for good. A case
  // that expects agents has to stand before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sql != nullptr) {
      ASSERT_EQ(db_.Exec(c.sql), "");
    }
    // Written for each case, because the case with platform type 4 would otherwise leave its
    // setting to the one after it.
    ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Base", "nPLATFORMTYPE", c.platformType));
    sim_->setLastError(0);
    long long first = 0;
    // The -1 tells a refused call from an empty answer: a refusal leaves the list as {-1}, while a
    // success replaces it, even with no types at all.
    std::list<long> types = {-1};
    EXPECT_EQ(sim_->getAppTypesOnTessary(first, c.key, types, false), c.ok);
    EXPECT_EQ(sim_->getLastError(), c.code);
    EXPECT_EQ(types, c.types);
  }
}

// Each step runs on what the steps before it stored.
TEST_F(ServerUtilTest, ERPathGetSetAndValidate) {
  // The state carried from step to step is the path stored in the database. Reordering the steps
  // changes their results: the first two need nothing stored, and the later reads need the
  // complete path written by the second setERPathValues call.
  const struct {
    const char* name;
    std::function<bool(KZSim&, ERPath&)> run;
    bool ok;
    unsigned long code;
    ERPath path;  // what the caller's path holds afterwards
  } steps[] = {
      {"get, none stored",
       [](KZSim& s, ERPath& p) { return s.simOpERDestPath(p, simOpERPathGet); },
       false,
       kERPathFailed,
       {}},
      {"validate, none stored",
       [](KZSim& s, ERPath& p) { return s.simOpERDestPath(p, simOpERPathValidate); },
       false,
       kERPathFailed,
       {}},
      {"set an incomplete path",
       [](KZSim& s, ERPath& p) {
         // Setting does not check for completeness: a path with an empty second text is stored and
         // reported as a success. It is the validate step after it that turns the path down.
         p = {"site", "", "sub"};
         return s.simOpERDestPath(p, simOpERPathSet);
       },
       true,
       0,
       {"site", "", "sub"}},
      {"validate it",
       [](KZSim& s, ERPath& p) { return s.simOpERDestPath(p, simOpERPathValidate); },
       false,
       kERPathFailed,
       {}},
      {"set from three texts while the write fails",
       [](KZSim& s, ERPath&) {
         // The fault is armed around this one call and cleared before returning, so the steps that
         // follow have a working database. A failed write reports the database's own code here,
         // not kERPathFailed.
         kzplatform::FaultArm("db.exec", 0, kIoError);
         const bool ok = s.setERPathValues("site", "dest dir", "sub");
         kzplatform::FaultClear();
         return ok;
       },
       false,
       static_cast<unsigned long>(kzdb::FromSqlite(kIoError)),
       {}},
      {"set from three texts",
       [](KZSim& s, ERPath&) { return s.setERPathValues("site", "dest dir", "sub"); },
       true,
       0,
       {}},
      {"get it",
       [](KZSim& s, ERPath& p) { return s.simOpERDestPath(p, simOpERPathGet); },
       true,
       0,
       {"site", "dest dir", "sub"}},
      {"validate it again",
       [](KZSim& s, ERPath& p) { return s.simOpERDestPath(p, simOpERPathValidate); },
       true,
       0,
       {}},
      // A read that fails validates nothing.
      {"validate while the read fails",
       [](KZSim& s, ERPath& p) {
         // The stored path is complete at this point and was validated one step earlier, so the
         // refusal can come only from the failing read. Unlike the failed write above, it is
         // reported as kERPathFailed.
         kzplatform::FaultArm("db.exec", 0, kIoError);
         const bool ok = s.simOpERDestPath(p, simOpERPathValidate);
         kzplatform::FaultClear();
         return ok;
       },
       false,
       kERPathFailed,
       {}},
      {"operation 4",
       [](KZSim& s, ERPath& p) { return s.simOpERDestPath(p, static_cast<simOpERPath>(4)); },
       false,
       kERPathFailed,
       {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Successful steps expect code 0, so the code left by a failed step has to be cleared first.
    sim_->setLastError(0);
    // A new, empty path for each step shows what that step wrote. Get fills it with the stored
    // texts, while validate leaves it empty even when it succeeds.
    ERPath path;
    EXPECT_EQ(step.run(*sim_, path), step.ok);
    EXPECT_EQ(sim_->getLastError(), step.code);
    EXPECT_EQ(path.first, step.path.first);
    EXPECT_EQ(path.second, step.path.second);
    EXPECT_EQ(path.third, step.path.third);
  }
}

// The return value is a code, not the new id: 0 means the application is there, whether this call
// added it or found it.
TEST_F(ServerUtilTest, CreateERAppIDAnswersZeroAlsoWhenItExists) {
  char focus[] = "inst";
  EXPECT_EQ(sim_->CreateERAppID(focus), 0u);
  EXPECT_EQ(sim_->CreateERAppID(focus), 0u);
  // Two calls must leave one row. The join checks that it hangs on the backup set named
  // erBackupSet, under client 2 and application type 1000.
  EXPECT_EQ(db_.QueryInt("SELECT count(*) FROM APP_Application a JOIN APP_BackupSetName b "
                         "ON b.id = a.backupSet WHERE a.clientId = 2 AND a.appTypeId = 1000 "
                         "AND a.instance = 1 AND b.name = 'erBackupSet' "
                         "AND a.subclientName = 'erSubclient'"),
            1);
  EXPECT_EQ(sim_->CreateERAppID(nullptr), 0xFFFFFFFFu);
  // Without the Vurozir's client name nothing can be looked up.
  ASSERT_TRUE(kzplatform::SettingRemove("inst", "Vurozir", "sCSCLIENTNAME"));
  // The Tessary id is still configured here, so the failure is that of the client lookup. Once the
  // id is removed as well, the answer becomes 0xFFFFFFFF: a missing Tessary id takes precedence
  // over a missing client name.
  EXPECT_EQ(sim_->CreateERAppID(focus), kClientLookup);
  ASSERT_TRUE(kzplatform::SettingRemove("inst", "Vurozir", "nTESSARYID"));
  EXPECT_EQ(sim_->CreateERAppID(focus), 0xFFFFFFFFu);
}

// The latest release is that of the newest install record, not the highest number: record 10 holds
// release 5 and record 11 holds release 3, and the answer is 3.
TEST_F(ServerUtilTest, LatestReleaseOfAnAgentOnAClient) {
  int release = -1;
  EXPECT_EQ(sim_->GetRelOfAppTypeOnClient(10, 29, release, nullptr), 0u);
  EXPECT_EQ(release, 3);
  // Agent 10 has an application row on this client but no install record. That gives code 100, and
  // the output is set to 0 instead of keeping the 3 from the call before.
  EXPECT_EQ(sim_->GetRelOfAppTypeOnClient(10, 10, release, nullptr), 100u);
  EXPECT_EQ(release, 0);
}

// A version is less only when it is strictly below the one given: 15 against 15 is false, 15
// against 16 is true. A client without a recorded release counts as 0, so box11 is older than
// version 1. A client that is not found gives code 100 and false.
TEST_F(ServerUtilTest, VersionCompares) {
  using Compare = std::function<unsigned long(KZSim&, bool&)>;
  // IsClientVersionLessThan is overloaded on its first argument, and the type here picks the form:
  // long is a client id, a char pointer a host name, unsigned long an application id. Changing a
  // parameter's type or a literal's suffix would test another form. The oversized id, 4294967298,
  // has 2 as its low 32 bits.
  auto byId = [](long id, int version) -> Compare {
    return
        [=](KZSim& s, bool& less) { return s.IsClientVersionLessThan(id, version, less, nullptr); };
  };
  // The lambda owns its copy of the host name and is mutable, because the host form takes a
  // writable char pointer.
  auto byHost = [](std::string host, int version) -> Compare {
    return [=](KZSim& s, bool& less) mutable {
      return s.IsClientVersionLessThan(&host[0], version, less, nullptr);
    };
  };
  auto byAppId = [](unsigned long appId, int version) -> Compare {
    return [=](KZSim& s, bool& less) {
      return s.IsClientVersionLessThan(appId, version, less, nullptr);
    };
  };
  const struct {
    const char* name;
    Compare compare;
    unsigned long code;
    bool less;
  } cases[] = {
      {"by id, release 15 against 15", byId(10, 15), 0, false},
      {"by id, against 16", byId(10, 16), 0, true},
      {"by id, without a version row", byId(999, 16), 100, false},
      // An id beyond the procedure's int is no client, not client 2.
      {"by id, beyond an int", byId((1L << 32) + 2, 16), 100, false},
      {"by host, against 15", byHost("BOX10.test", 15), 0, false},
      {"by host, against 16", byHost("box10.test", 16), 0, true},
      {"by host, no release recorded", byHost("box11.test", 1), 0, true},
      {"by host, unknown", byHost("ghost.test", 16), 100, false},
      {"by host, none",
       [](KZSim& s, bool& less) { return s.IsClientVersionLessThan(nullptr, 16, less, nullptr); },
       100, false},
      {"by application id, against 16", byAppId(50, 16), 0, true},
      {"by application id, against 15", byAppId(50, 15), 0, false},
      {"by an unknown application id", byAppId(9999, 16), kNoClientForAppId, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected answer, so a call that leaves the flag alone fails
    // the check.
    bool less = !c.less;
    EXPECT_EQ(c.compare(*sim_, less), c.code);
    EXPECT_EQ(less, c.less);
  }
}

// By host name and by application id, a found client whose version cannot
// be read is "not older" only when it has no version row: a read that fails
// returns its code.
TEST_F(ServerUtilTest, CompareOfAFoundClientWhoseVersionIsMissingOrFails) {
  const struct {
    const char* name;
    std::function<unsigned long(KZSim&, bool&)> compare;
  } forms[] = {
      {"by host",
       [](KZSim& s, bool& less) {
         char host[] = "box10.test";
         return s.IsClientVersionLessThan(host, 16, less, nullptr);
       }},
      {"by application id",
       [](KZSim& s, bool& less) { return s.IsClientVersionLessThan(50UL, 16, less, nullptr); }},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    // The version read is the last statement: fail exactly that one.
    kzplatform::FaultArm("db.exec", 0, 0);
    bool less = true;
    // A rehearsal that must succeed: its purpose is to count the statements this form runs. The
    // count is taken for each form, since a lookup by host and one by application id need not run
    // the same number.
    ASSERT_EQ(form.compare(*sim_, less), 0u);
    const int reads = kzplatform::FaultCalls("db.exec");
    // With the lookup before it left working, the client is found and just the version read fails.
    // Failing an earlier statement would test the lookup instead.
    kzplatform::FaultArm("db.exec", reads, kIoError);
    // Set to true again, so the check below shows that a failed compare resets the flag.
    less = true;
    const unsigned long code = form.compare(*sim_, less);
    kzplatform::FaultClear();
    EXPECT_EQ(code, static_cast<unsigned long>(kzdb::FromSqlite(kIoError)));
    EXPECT_FALSE(less);
  }
  // Found clients the version procedure has no row for: one whose id is
  // beyond the procedure's int, and the client of an application id whose
  // client row is gone.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, releaseId) "
                     "VALUES (4294967306, 'big', 'big.test', 15);"
                     "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet) "
                     "VALUES (53, 77, 29, 1, 1)"),
            "");
  // The id 4294967306 is 2^32 + 10. Cut to 32 bits it would become client 10, whose release 15 is
  // below 16, and the compare would answer true; the expected false rules that out. Application 53
  // names client 77, which has no client row.
  const struct {
    const char* name;
    std::function<unsigned long(KZSim&, bool&)> compare;
  } missing[] = {
      {"by host",
       [](KZSim& s, bool& less) {
         char host[] = "big.test";
         return s.IsClientVersionLessThan(host, 16, less, nullptr);
       }},
      {"by application id",
       [](KZSim& s, bool& less) { return s.IsClientVersionLessThan(53UL, 16, less, nullptr); }},
  };
  for (const auto& form : missing) {
    SCOPED_TRACE(form.name);
    bool less = true;
    EXPECT_EQ(form.compare(*sim_, less), 0u);
    EXPECT_FALSE(less);
  }
  bool less = true;
  // The same missing client 77, asked for by its own id, gives code 100, while by application id
  // it gave 0 with the flag false. Callers of the id form can tell a missing version row from a
  // client that is not older.
  EXPECT_EQ(sim_->IsClientVersionLessThan(77L, 16, less, nullptr), 100u);
  EXPECT_FALSE(less);
}

// Without a Tessary id the compare by application id fails with the
// platform's code, also when the setting holds 0.
TEST_F(ServerUtilTest, CompareByApplicationIdNeedsTheTessaryId) {
  bool less = true;
  ASSERT_TRUE(kzplatform::SettingRemove("inst", "Vurozir", "nTESSARYID"));
  // A removed setting and a setting of 0 are told apart by their codes: the first gives
  // kPiNotConfigured, the second kNoValidPlatform.
  EXPECT_EQ(sim_->IsClientVersionLessThan(50UL, 16, less, nullptr), kzplatform::kPiNotConfigured);
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Vurozir", "nTESSARYID", 0));
  EXPECT_EQ(sim_->IsClientVersionLessThan(50UL, 16, less, nullptr), kNoValidPlatform);
  EXPECT_FALSE(less);
}

// The builders of the two replies want their buffers.
TEST_F(ServerUtilTest, BuildersRefuseMissingBuffers) {
  int id = 0;
  // Left unset on purpose: these buffers serve as non-null arguments, and their contents are not
  // looked at.
  char a[256], b[256];
  EXPECT_FALSE(sim_->buildReplyGetTessaryInfo(id, nullptr));
  EXPECT_EQ(sim_->getLastError(), kMissingArgument);
  // Both calls are expected to leave the same code, so without this reset the second check would
  // pass on what the first call left behind.
  sim_->setLastError(0);
  EXPECT_FALSE(sim_->buildReplyGetVurozirrInfo(id, a, nullptr, b));
  EXPECT_EQ(sim_->getLastError(), kMissingArgument);
}

// ---- GetTessaryInfo and GetVurozirrInfo through a real kzsimd.

const char kServerSettings[] =
    "[Vurozir]\nsCSHOSTNAME = localhost\n[Base]\nsVERSION = 9.0.0(BUILD84)\n";
const char kTarget[] = "127.0.0.1";

// The session acts as the client "client" and kzsimd serves the installation "inst". Tests change
// the rows and settings of "inst" while the service runs, and its answers follow those changes
// without a restart.
class ServerUtilExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  kztest::TestDb db_{"inst", kServerSettings};
  kztest::KzsimdProcess server_;
  std::unique_ptr<KZSim> sim_{new KZSim()};
};

TEST_F(ServerUtilExchangeTest, GetTessaryInfo) {
  // Longer than the 256-byte buffers, so the expected name is its first 255 characters, with the
  // last byte left for the terminator.
  const std::string kLong(300, 'n');
  const struct {
    const char* name;
    std::function<void(const kztest::TestDb&)> before;
    bool ok;
    unsigned long code;
    std::string tessaryName;
  } cases[] = {
      {"the Vurozir's Tessary", nullptr, true, 0, "vurozir"},
      {"a name longer than the server's buffer",
       [&](const kztest::TestDb& db) {
         ASSERT_EQ(db.Exec("UPDATE APP_Tessary SET aliasName = '" + kLong + "' WHERE id = 2"), "");
       },
       true, 0, kLong.substr(0, 255)},
      {"an empty name",
       [](const kztest::TestDb& db) {
         ASSERT_EQ(db.Exec("UPDATE APP_Tessary SET aliasName = '' WHERE id = 2"), "");
       },
       true, 0, ""},
      // A Tessary the database does not hold has no name to answer.
      {"an unknown Tessary",
       [](const kztest::TestDb&) {
         ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Vurozir", "nTESSARYID", 7));
       },
       false, 100, ""},
      // A Tessary id of 0 is none, and its failure keeps a code.
      {"Tessary id 0",
       [](const kztest::TestDb&) {
         ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Vurozir", "nTESSARYID", 0));
       },
       false, kNoValidPlatform, ""},
      {"no Tessary id",
       [](const kztest::TestDb&) {
         ASSERT_TRUE(kzplatform::SettingRemove("inst", "Vurozir", "nTESSARYID"));
       },
       false, kzplatform::kPiNotConfigured, ""},
  };
  // Changes to the database and settings pile up from case to case. The cases that expect success
  // come first, because the later ones replace or remove the Tessary id and nothing puts it back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before(db_);
    char focus[] = "client";
    char host[] = "127.0.0.1";
    char name[256];
    // With no zero byte in the buffer beforehand, an empty name passes only if the call really
    // wrote a terminator.
    std::memset(name, 'x', sizeof(name));
    int id = -1;
    sim_->setLastError(0);
    EXPECT_EQ(sim_->initiateGetTessaryInfo(focus, host, name, id), c.ok);
    EXPECT_EQ(sim_->getLastError(), c.code);
    if (c.ok) {
      EXPECT_EQ(std::string(name), c.tessaryName);
      EXPECT_EQ(id, 2);
    } else {
      // Status 2 marks a request that failed after it was sent; arguments refused before sending
      // give 3, as MissingArgumentsAreRefused checks.
      EXPECT_EQ(sim_->getOperationStatus(), 2u);
    }
  }
}

// Looks at the reply as the dispatcher sends it, without the client side. The null pointer seen
// here is what initiateGetTessaryInfo hands its caller as an empty string in the test above.
TEST_F(ServerUtilExchangeTest, AnEmptyTessaryNameTravelsAsANullPointer) {
  ASSERT_EQ(db_.Exec("UPDATE APP_Tessary SET aliasName = '' WHERE id = 2"), "");
  SIM_GetTessaryInfoReq_t request;
  unsigned long type = 0;
  std::vector<char> reply;
  ASSERT_TRUE(
      kztest::AskDispatcher(SIM_REQ_GetTessaryInfo, &request, sizeof(request), &type, &reply));
  ASSERT_EQ(type, SIM_RSP_GetTessaryInfo);
  // The size is asserted before the bytes are read as a reply structure; a shorter message would
  // be read past its end.
  ASSERT_GE(reply.size(), sizeof(SIM_GetTessaryInfoRsp_t));
  const auto* answer = reinterpret_cast<const SIM_GetTessaryInfoRsp_t*>(reply.data());
  EXPECT_EQ(answer->Status, 0u);
  EXPECT_EQ(answer->TessaryName, nullptr);
  EXPECT_EQ(answer->TessaryId, 2u);
}

TEST_F(ServerUtilExchangeTest, GetVurozirrInfo) {
  const struct {
    const char* name;
    std::function<void()> before;
    bool ok;
    unsigned long code;
    const char* shortName;
    const char* hostName;
    const char* version;
  } cases[] = {
      {"the Vurozir", nullptr, true, 0, "vurozir", "localhost", "9.0.0(BUILD84)"},
      {"no version configured",
       [] { ASSERT_TRUE(kzplatform::SettingRemove("inst", "Base", "sVERSION")); }, true, 0,
       "vurozir", "localhost", ""},
      {"a host name the database does not hold",
       [] {
         ASSERT_TRUE(kzplatform::SettingSetString("inst", "Vurozir", "sCSHOSTNAME", "ghost.test"));
       },
       false, 100, "", "", ""},
      {"an empty host name",
       [] { ASSERT_TRUE(kzplatform::SettingSetString("inst", "Vurozir", "sCSHOSTNAME", "")); },
       false, kzplatform::kPiNotConfigured, "", "", ""},
      {"no host name configured",
       [] { ASSERT_TRUE(kzplatform::SettingRemove("inst", "Vurozir", "sCSHOSTNAME")); }, false,
       kzplatform::kPiNotConfigured, "", "", ""},
  };
  // As in the Tessary test, settings removed by one case stay removed for the rest, so the two
  // successes have to come first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    // The "x" shows that a configured-but-empty or missing text is really written: without a
    // version setting the call must turn it into an empty string.
    char shortName[256] = "x", hostName[256] = "x", version[256] = "x";
    int id = -1;
    sim_->setLastError(0);
    EXPECT_EQ(sim_->initiateGetVurozirrInfo("client", kTarget, shortName, hostName, version, id),
              c.ok);
    EXPECT_EQ(sim_->getLastError(), c.code);
    // After a failure the texts and the id are not compared, so the empty strings in the failing
    // cases are placeholders, not a promise about the buffers.
    if (!c.ok) continue;
    EXPECT_STREQ(shortName, c.shortName);
    EXPECT_STREQ(hostName, c.hostName);
    EXPECT_STREQ(version, c.version);
    EXPECT_EQ(id, 2);
  }
}

// A missing argument or output buffer is refused before anything is sent.
TEST_F(ServerUtilExchangeTest, MissingArgumentsAreRefused) {
  char focus[] = "client";
  char host[] = "127.0.0.1";
  char a[256], b[256], c[256];
  // Each call passes null for exactly one argument and valid values for the others, so a refusal
  // can be put down to that argument.
  const std::function<bool(KZSim&)> calls[] = {
      [&](KZSim& s) {
        int id = 0;
        return s.initiateGetTessaryInfo(nullptr, host, a, id);
      },
      [&](KZSim& s) {
        int id = 0;
        return s.initiateGetTessaryInfo(focus, nullptr, a, id);
      },
      [&](KZSim& s) {
        int id = 0;
        return s.initiateGetTessaryInfo(focus, host, nullptr, id);
      },
      [&](KZSim& s) {
        int id = 0;
        return s.initiateGetVurozirrInfo(nullptr, host, a, b, c, id);
      },
      [&](KZSim& s) {
        int id = 0;
        return s.initiateGetVurozirrInfo(focus, nullptr, a, b, c, id);
      },
      [&](KZSim& s) {
        int id = 0;
        return s.initiateGetVurozirrInfo(focus, host, nullptr, b, c, id);
      },
      [&](KZSim& s) {
        int id = 0;
        return s.initiateGetVurozirrInfo(focus, host, a, nullptr, c, id);
      },
      [&](KZSim& s) {
        int id = 0;
        return s.initiateGetVurozirrInfo(focus, host, a, b, nullptr, id);
      },
  };
  int i = 0;
  for (const auto& call : calls) {
    SCOPED_TRACE(i++);
    // A new session for each call, so the code and status cannot be left over from the call
    // before.
    KZSim sim;
    EXPECT_FALSE(call(sim));
    EXPECT_EQ(sim.getLastError(), kMissingArgument);
    EXPECT_EQ(sim.getOperationStatus(), 3u);
  }
  // The error code alone would not show that nothing was sent. The service's log has no line from
  // either reply handler, so no such request reached it.
  EXPECT_TRUE(server_.LogLines("replyGetTessaryInfo").empty());
  EXPECT_TRUE(server_.LogLines("replyGetVurozirrInfo").empty());
}

// ---- The client sides against a peer that sends long texts.

// Answers one request of the connection with `reply` of `type`.
template <typename Reply>
std::function<void(CKzNetwork&)> AnswerWith(unsigned long type, const Reply& reply) {
  // The reply is turned into message bytes when AnswerWith is called, not when the request
  // arrives, so the structure has to be filled in before that.
  return kztest::AnswerOneRequest(type, kztest::MessageBytes(reply));
}

// No kzsimd runs here. The peer is a loopback server inside the test, which can send texts and
// replies that the real service's own limits would not produce.
class ServerUtilPeerTest : public ::testing::Test {
 protected:
  kztest::TempHome home_{"client", "[Base]\nnPLATFORMTYPE = 4\n"};
  std::unique_ptr<KZSim> sim_{new KZSim()};
  // The reply structures hold plain char pointers into this string, so it must stay alive and
  // unchanged while a reply is built from it.
  std::string long_ = std::string(300, 'a');
};

TEST_F(ServerUtilPeerTest, PeerTextsAreCutToTheCallersBuffer) {
  kztest::LoopbackServer server;
  SIM_GetTessaryInfoRsp_t tessary;
  tessary.TessaryName = &long_[0];
  tessary.TessaryId = 9;
  // The answer is set up before the client calls, because the call below blocks this thread until
  // it has its reply. Wait then lets the exchange finish before the server is used again.
  server.ServeOne(AnswerWith(SIM_RSP_GetTessaryInfo, tessary));
  // The byte after each buffer must stay as it was.
  char name[257];
  // The client side is given no buffer size and takes 256 bytes for granted. 255 characters and a
  // terminator fill them exactly, and the guard at index 256 catches a write of one byte too many.
  name[256] = '#';
  int id = 0;
  char focus[] = "client";
  char host[] = "127.0.0.1";
  ASSERT_TRUE(sim_->initiateGetTessaryInfo(focus, host, name, id));
  server.Wait();
  EXPECT_EQ(std::string(name), long_.substr(0, 255));
  EXPECT_EQ(name[256], '#');
  EXPECT_EQ(id, 9);

  // The version pointer is left unset, so one reply covers both long texts and a missing one.
  SIM_GetVurozirrInfoRsp_t vurozir;
  vurozir.ShortName = &long_[0];
  vurozir.HostName = &long_[0];
  vurozir.ClientId = 4;
  server.ServeOne(AnswerWith(SIM_RSP_GetVurozirrInfo, vurozir));
  char texts[3][257];
  for (auto& t : texts) {
    std::memset(t, 'x', sizeof(t));
    t[256] = '#';
  }
  ASSERT_TRUE(
      sim_->initiateGetVurozirrInfo("client", "127.0.0.1", texts[0], texts[1], texts[2], id));
  server.Wait();
  EXPECT_EQ(std::string(texts[0]), long_.substr(0, 255));
  EXPECT_EQ(std::string(texts[1]), long_.substr(0, 255));
  EXPECT_STREQ(texts[2], "");  // a null text
  for (const auto& t : texts) EXPECT_EQ(t[256], '#');
  EXPECT_EQ(id, 4);
}

// A failure reply without a code still fails with one.
TEST_F(ServerUtilPeerTest, AFailureReplyWithoutACodeKeepsACode) {
  kztest::LoopbackServer server;
  SIM_GetTessaryInfoRsp_t failed;
  // Only the status is set. Were the reply's missing code passed on as it is, the caller would see
  // a false return with no error, so the client side puts in a code of its own.
  failed.Status = 2;
  server.ServeOne(AnswerWith(SIM_RSP_GetTessaryInfo, failed));
  char name[256] = "unchanged";
  int id = 5;
  char focus[] = "client";
  char host[] = "127.0.0.1";
  EXPECT_FALSE(sim_->initiateGetTessaryInfo(focus, host, name, id));
  server.Wait();
  EXPECT_EQ(sim_->getLastError(), 0x40001f9u);
  EXPECT_EQ(sim_->getOperationStatus(), 2u);
  // A failed exchange leaves the caller's name and id as they were, so values from an earlier
  // success survive it.
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(id, 5);
}

}  // namespace
