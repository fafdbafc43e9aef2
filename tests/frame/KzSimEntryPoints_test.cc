// The entry points outside callers find by name, each run through its main
// path and its refusals on a real home and database, the initiators talking
// to a real kzsimd, against the exact lines of the install log (or of the
// debug log "KzSimInstall") each writes.
#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimCSExports.h"
#include "KzSim/KzSimPasswordUtil.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/lib/sibling_calls.h"
#include "platform/lib/zh_library.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

// The expected results are written in hexadecimal, while several log lines give the same codes in
// decimal: 0x4000006 is 67108864 + 6, which the log shows as 67108870, and 0x4000150 appears as
// 67109200.
constexpr int kInvalidArgument = 0x4000005;
constexpr int kMissingArgument = 0x4000006;
constexpr int kNoPlatform = 0x4000123;
constexpr int kMountPath = 0x4000162;
constexpr int kEncrypt = 0x40000b2;
constexpr int kFailed = 0x40001f9;
constexpr int kHostLookup = 0x40000c4;
constexpr int kGuidLookup = 0x4000150;
constexpr int kNotConfigured = static_cast<int>(kzplatform::kPiNotConfigured);
constexpr int kWriteFailed = static_cast<int>(kzplatform::kPiWriteFailed);

// These three passwords are distinctive texts because the end of the big test searches every file
// of the home for them; a common word could turn up there by chance.
const char kIndexingPassword[] = "Idx-Secret-5150";
const char kIndexCachePassword[] = "Ic-Secret-6262";
const char kMountSecret[] = "Mnt-Secret-7373";
// Must stay equal to the GUID of client 20 in the fixture rows, since the lookup by GUID is
// expected to find alpha.
const char kAlphaGuid[] = "AAAAAAAA-0000-4000-8000-000000000020";
const char kCs[] = "127.0.0.1";

// alpha (20) has agent 29 and a GUID; wide (21) has a GUID longer than a
// GUID, long (22) a name longer than a name buffer; mk (30) has the Marnock agent and one associated type-24
// subclient, nomk (31) none; ma (10) is a MediaAgent.
const char kFixture[] =
    "INSERT INTO APP_Client(id, name, net_hostname, GUID) VALUES "
    "(20, 'alpha', 'alpha.test', 'AAAAAAAA-0000-4000-8000-000000000020'), "
    "(21, 'wide', 'wide.test', 'WWWWWWWW-0000-4000-8000-000000000021-and-more'), "
    "(22, printf('%.600c', 'n'), 'long.test', 'LLLLLLLL-0000-4000-8000-000000000022'), "
    "(30, 'mk', 'mk.test', ''), (31, 'nomk', 'nomk.test', ''), (10, 'ma', 'ma.test', '');"
    "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId) VALUES "
    "(20, 29, 0, 'Install', 14);"
    "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES (20, 29, 0), (30, 72, 0);"
    "INSERT INTO APP_Application(id, clientId, appTypeId, dataArchGrpID, logArchGrpID, "
    "subclientName, subclientStatus) VALUES (500, 30, 24, 0, 0, 'live', 0);"
    "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal, modified) VALUES "
    "(500, 'Associated SnapShot Subclient', '1', 0);"
    "INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 2), (10, 4);"
    "INSERT INTO MMHost(ClientId, MmHostType, MmHostEnabled) VALUES (10, 1, 1);";

// A log file read from where a case began.
class LogTail {
 public:
  // Remembers the file's size at construction, so only what is appended afterwards is reported.
  // Create it before the call under test; a file that does not exist yet should simply count as
  // empty.
  explicit LogTail(std::string path) : path_(std::move(path)), from_(Read().size()) {}
  // The lines added since, of `who`, each as "<status> <severity> <text>".
  std::vector<std::string> Lines(const std::string& who, bool debugLog) const {
    std::vector<std::string> out;
    const std::string all = Read();
    // substr throws when its start lies beyond the end, so a log that has become shorter than the
    // remembered size is read as having no new lines.
    std::istringstream in(all.size() > from_ ? all.substr(from_) : "");
    for (std::string line; std::getline(in, line);) {
      if (debugLog) {
        // "... <who> ... <time> Status <severity> <text>"
        const size_t at = line.find(" " + who + " ");
        // The search begins at the name so that the word Status is looked for behind it; the 0
        // only keeps the argument valid when the name is missing, and the next line drops such a
        // line.
        const size_t status = line.find(" Status ", at == std::string::npos ? 0 : at);
        if (at == std::string::npos || status == std::string::npos) continue;
        // " Status " is eight characters long, so status + 8 is where the severity begins and the
        // next space ends it. A line ending in " Status Info done" comes back as "Status Info
        // done".
        const size_t text = line.find(' ', status + 8);
        out.push_back("Status " + line.substr(status + 8, text - status - 8) + " " +
                      line.substr(text + 1));
        continue;
      }
      // "<date> <time> <pid> <tid> <who>@<host> <status> <severity> <text>"
      size_t pos = 0;
      // Steps over four spaces, those after date, time, process and thread, which leaves pos just
      // before the writer's name. A line with fewer fields runs into npos and is skipped.
      for (int i = 0; i < 4 && pos != std::string::npos; ++i) pos = line.find(' ', pos + 1);
      // The comparison includes the "@", so a name that merely begins with the wanted one, such as
      // a longer entry name, does not match.
      if (pos == std::string::npos || line.compare(pos + 1, who.size() + 1, who + "@") != 0) {
        continue;
      }
      // The host ends at the next space; what follows is already in the form "<status> <severity>
      // <text>" that the cases compare with.
      const size_t rest = line.find(' ', pos + 1);
      out.push_back(line.substr(rest + 1));
    }
    return out;
  }

 private:
  std::string Read() const { return kztest::ReadFile(path_); }
  // path_ has to stay declared before from_: members are initialised in this order, and the size
  // in from_ is found by reading the file at path_.
  std::string path_;
  size_t from_;
};

// Every file under `dir` that holds `text`.
void FilesHolding(const std::string& dir, const std::string& text, std::vector<std::string>* out) {
  // A directory that cannot be opened adds nothing. Results are appended to out without clearing
  // it, so the caller starts with an empty list.
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Without this the walk would enter the directory itself and its parent again and never end.
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (e->d_type == DT_DIR) {
      FilesHolding(path, text, out);
    } else if (kztest::ReadFile(path).find(text) != std::string::npos) {
      out->push_back(path);
    }
  }
  closedir(d);
}

TEST(EntryPointExports, EveryEntryIsFoundByItsPlainName) {
  CZhLibrary lib(false);
  // The library is loaded at run time and searched by name, the way an outside caller does it. A
  // C++-mangled export would link well enough in other tests but would not be found here.
  ASSERT_TRUE(lib.Load(std::string(KZ_LIB_DIR) + "/libKzSim.so", true).Success());
  for (const char* name :
       {"simInitLogAndEventCS", "simVurozirrOverride", "simGetVurozirrEntityNames",
        "simVerifyVurozirrInfoForNetware", "simVerifyVurozirrName", "simCheckIfInstalledOnCS",
        "simConfigureMountPath", "simCheckForMKAssocs", "simSetIndexingUserNamePwd",
        "simGetClientEntryFromDB", "simMoveMAIndexCacheInfotoDB", "simIsAlreadyInstalledOnCS",
        "simPopulateOstrelEventMessages", "simUpdateCSSimOSId", "DbDatetimeToUlongTime"}) {
    void* fn = nullptr;
    EXPECT_TRUE(lib.GetAddress(name, fn).Success()) << name;
    EXPECT_NE(fn, nullptr) << name;
  }
}

// Sets TZ for as long as it lives, then puts the process's zone back.
class ZoneScope {
 public:
  // Saves the old zone in a string at once, because the pointer from getenv need not stay valid
  // after setenv. tzset makes the C library take up the new value.
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    // An unset TZ and an empty one mean different things, so a variable that was not there before
    // is removed again instead of being set to "".
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Local time of the zone in force, daylight saving included: summer time in
// EST5EDT is four hours behind UTC, not five.
TEST(EntryPointExports, DatabaseDateTimeIsLocalTime) {
  // Noon on 1 July in EST5EDT is 16:00 UTC, which is 1593619200; treating it as standard time
  // would give 17:00 and a result 3600 seconds higher. The UTC row checks the plain conversion
  // without any offset.
  const struct {
    const char* zone;
    DB_DATETIME dt;
    unsigned long expected;
  } cases[] = {
      {"UTC", {2020, 12, 31, 18, 23, 57}, 1609439037UL},
      {"EST5EDT", {2020, 7, 1, 12, 0, 0}, 1593619200UL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // The scope lives for one pass of the loop, so the process's zone is back in place before the
    // next row sets its own.
    ZoneScope zone(c.zone);
    DB_DATETIME dt = c.dt;
    EXPECT_EQ(DbDatetimeToUlongTime(dt), c.expected);
  }
}

TEST(EntryPointExports, UpdateOfTheOSIdIsANoOp) {
  DB_DATETIME any{2020, 1, 1, 0, 0, 0};
  // A null pointer is accepted as well, because the argument has no influence on the result.
  EXPECT_EQ(simUpdateCSSimOSId(nullptr), 0);
  EXPECT_EQ(simUpdateCSSimOSId(&any), 0);
}

// Runs the entry points against one seeded database home with a live kzsimd on it. The server is
// shared by all cases of the test, while the client installation is put back by ResetClient before
// each of them.
class EntryPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rows are inserted before the server starts, so its first request already finds them. The
    // client comes last because it is set up through the running server.
    ASSERT_EQ(db_.Exec(kFixture), "");
    ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0);
    ResetClient();
  }
  // Armed faults belong to the process and not to the fixture; a test that stops early would
  // otherwise hand its fault to the next one.
  void TearDown() override { kzplatform::FaultClear(); }

  // The client installation "client" whose Vurozir is the service, with the
  // override set and a Vurozir client name.
  void ResetClient() {
    // Cases change the override, the platform type and the Vurozir host name, and later ones
    // expect the usual values, so FocusClient has to bring those back. The keys it does not cover
    // are written or removed below.
    ASSERT_TRUE(server_.FocusClient("client"));
    ASSERT_TRUE(kzplatform::SettingSetString("client", "Vurozir", "sCSCLIENTNAME", "vurozir"));
    ASSERT_TRUE(kzplatform::SettingSetNumber("client", "KZD", "nSIM_7_0_DEBUG", 3));
    // Both indexing keys are removed, so that a case which expects "<absent>" cannot see what an
    // earlier successful case stored.
    kzplatform::SettingRemove("client", "MediaAgent", "sINDEXINGUSER");
    kzplatform::SettingRemove("client", "MediaAgent", "pINDEXINGPWD");
  }
  void Set(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(kzplatform::SettingSetString("client", section, key, value));
  }
  std::string Get(const char* section, const char* key) {
    // The marker survives when the read finds no key, which lets a case tell a missing setting
    // from an empty one.
    std::string value = "<absent>";
    kzplatform::SettingGetString("client", section, key, &value);
    return value;
  }

  // Dump level (bit 2) on the service's home, so its message dumps are
  // written and searched for secrets too.
  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n[KZD]\nnSIM_7_0_DEBUG = 3\n"};
  // Declared after db_ so that it is destroyed first: the server is gone before the home and
  // database it works on are taken away.
  kztest::KzsimdProcess server_;
};

TEST_F(EntryPointsTest, EachEntryAgainstItsLines) {
  // Outputs of the calls, preset by each case's set-up.
  uint32_t out = 0;
  bool installed = false;
  SIM_VurozirrEntityNames names;
  char name[kSimGuidNameSize], host[kSimGuidNameSize], guid[kSimGuidSize];
  _SIM_GUID in;
  _SIM_GUID found;
  found.clientName = name;
  found.hostName = host;
  found.guid = guid;
  // Restores the pointers as well as the contents, because one case sets found.guid to null. The
  // '#' filler shows afterwards whether a buffer was written: a refused call must leave it in
  // place.
  const auto presetFound = [&] {
    found.clientName = name;
    found.hostName = host;
    found.guid = guid;
    std::memset(name, '#', sizeof(name));
    std::memset(host, '#', sizeof(host));
    std::memset(guid, '#', sizeof(guid));
  };
  // Writable arrays are used here since these arguments are passed without const, which a string
  // literal would not allow.
  char focus[] = "client";
  char password[sizeof(kIndexingPassword)];
  std::memcpy(password, kIndexingPassword, sizeof(password));
  const std::string longHost(300, 'h');
  // The stored (enciphered) forms of the seeded passwords, as the cases find
  // them in the settings and the database.
  std::vector<std::string> enciphered;

  struct Case {
    const char* name;
    // The name under which the lines are logged, which is not always the function's own:
    // simVerifyVurozirrName writes as simVerifyVurozirrInfo and simGetClientEntryFromDB as
    // simCheckForGUID.
    const char* who;
    // Runs after the client is reset and just before the call, to change settings, preset outputs
    // or arm a fault. Left null when a case needs nothing.
    std::function<void()> before;
    std::function<int()> call;
    int code;
    // The full list in order, not a selection: one line too many or too few fails the case, and an
    // empty list means that the call must write none under that name.
    std::vector<std::string> lines;
    std::function<void()> after = nullptr;
    // Selects which of the two logs should hold the lines; the other one is then required to have
    // none from this writer.
    bool debugLog = false;  // lines in the debug log "KzSimInstall"
  };
  const std::string start0 = "Status Info Starting with parameters: PlatformType = [0x4], vm = [client]";
  const std::string completed = "Status Info Completed Successfully!";
  const std::string missing = "Status Critical Error: A required argument is missing.";
  // The table's order matters. Rows written to the database stay there for later cases, as with
  // the index cache path, and the enciphered passwords are collected on the way for the search at
  // the end. The lambdas capture by reference, so they all work on the same local outputs.
  const Case cases[] = {
      // ---- simVurozirrOverride
      {"the override is set", "simVurozirrOverride", [&] { out = 7; },
       [&] { return simVurozirrOverride(4, &out, focus); }, 0,
       {start0, "Status Info VurozirrOverride = [true]", completed},
       [&] { EXPECT_EQ(out, 1u); }},
      {"the override is off", "simVurozirrOverride",
       [&] {
         // The preset 7 is neither of the two possible answers, so an expected 0 proves that the
         // call wrote it.
         out = 7;
         Set("Vurozir", "nCSOVERRIDE", "0");
       },
       [&] { return simVurozirrOverride(4, &out, focus); }, 0,
       {start0, "Status Info VurozirrOverride = [false]", completed},
       [&] { EXPECT_EQ(out, 0u); }},
      {"a null focus: no focus set, the lines still in KzSimInstall.log", "simVurozirrOverride",
       [&] { out = 7; }, [&] { return simVurozirrOverride(4, &out, nullptr); }, 0,
       {"Status Info Starting with parameters: PlatformType = [0x4], vm = []",
        "Status Info VurozirrOverride = [true]", completed},
       [&] { EXPECT_EQ(out, 1u); }},
      {"no out pointer", "simVurozirrOverride", nullptr,
       [&] { return simVurozirrOverride(4, nullptr, focus); }, kMissingArgument,
       {start0, missing}},
      {"a platform not installed", "simVurozirrOverride", [&] { out = 7; },
       [&] { return simVurozirrOverride(2, &out, focus); }, kNoPlatform,
       {"Status Info Starting with parameters: PlatformType = [0x2], vm = [client]",
        "Status Critical Error: No valid platform is installed for the connection to the "
        "Vurozir."},
       [&] { EXPECT_EQ(out, 7u); }},
      {"an override value that is no answer", "simVurozirrOverride",
       [&] { Set("Vurozir", "nCSOVERRIDE", "4294967295"); },
       [&] { return simVurozirrOverride(4, &out, focus); }, kFailed,
       {start0, "Status Critical Error: The operation failed."}},

      // ---- simGetVurozirrEntityNames
      {"names with the override on: not local", "simGetVurozirrEntityNames",
       [&] { std::memset(&names, '#', sizeof(names)); },
       [&] { return simGetVurozirrEntityNames(4, &names, focus); }, 0,
       {start0, "Status Info VurozirrOverride = [true]", "Status Info VurozirrLocal = [false]",
        "Status Info VurozirrClientName = [vurozir]", "Status Info VurozirrHostName = [127.0.0.1]",
        completed},
       [&] {
         // With the override on, the local flag is 0; the next case turns it off and changes the
         // platform type, and then expects 1.
         EXPECT_EQ(names.overrideFlag, 1u);
         EXPECT_EQ(names.localFlag, 0u);
         EXPECT_STREQ(names.vurozirHostName, "127.0.0.1");
         EXPECT_STREQ(names.vurozirClientName, "vurozir");
       }},
      {"names with the override off on a Vurozir: local", "simGetVurozirrEntityNames",
       [&] {
         std::memset(&names, '#', sizeof(names));
         Set("Vurozir", "nCSOVERRIDE", "0");
         Set("Base", "nPLATFORMTYPE", "5");
       },
       [&] { return simGetVurozirrEntityNames(4, &names, focus); }, 0,
       {start0, "Status Info VurozirrOverride = [false]", "Status Info VurozirrLocal = [true]",
        "Status Info VurozirrClientName = [vurozir]", "Status Info VurozirrHostName = [127.0.0.1]",
        completed},
       [&] {
         EXPECT_EQ(names.overrideFlag, 0u);
         EXPECT_EQ(names.localFlag, 1u);
       }},
      {"a host name longer than the field is cut and terminated", "simGetVurozirrEntityNames",
       [&] {
         // The filler leaves no zero byte in the record, so the terminator after the cut text has
         // to come from the call itself.
         std::memset(&names, '#', sizeof(names));
         Set("Vurozir", "sCSHOSTNAME", longHost);
       },
       [&] { return simGetVurozirrEntityNames(4, &names, focus); }, 0,
       {start0, "Status Info VurozirrOverride = [true]", "Status Info VurozirrLocal = [false]",
        "Status Info VurozirrClientName = [vurozir]",
        "Status Info VurozirrHostName = [" + longHost.substr(0, 257) + "]", completed},
       [&] {
         // Of the 300 characters 257 are kept, the log line shows the same cut text, and the
         // client name must be intact, so the long value has not spilled into the neighbouring
         // field.
         EXPECT_EQ(std::string(names.vurozirHostName), longHost.substr(0, 257));
         EXPECT_STREQ(names.vurozirClientName, "vurozir");
       }},
      {"an empty client name: a failure without a code", "simGetVurozirrEntityNames",
       [&] {
         // An empty setting produces no error code of its own, so the general kFailed is expected,
         // and the record must still hold the filler. A missing setting, in the next case, reports
         // kNotConfigured instead.
         std::memset(&names, '#', sizeof(names));
         Set("Vurozir", "sCSCLIENTNAME", "");
       },
       [&] { return simGetVurozirrEntityNames(4, &names, focus); }, kFailed,
       {start0, "Status Critical Error: The operation failed."},
       [&] { EXPECT_EQ(names.vurozirHostName[0], '#'); }},
      {"no client name configured", "simGetVurozirrEntityNames",
       [&] { kzplatform::SettingRemove("client", "Vurozir", "sCSCLIENTNAME"); },
       [&] { return simGetVurozirrEntityNames(4, &names, focus); }, kNotConfigured,
       {start0, "Status Critical Error: 0xA000002"}},
      {"no record", "simGetVurozirrEntityNames", nullptr,
       [&] { return simGetVurozirrEntityNames(4, nullptr, focus); }, kMissingArgument,
       {start0, missing}},

      // ---- simVerifyVurozirrInfoForNetware
      {"the NetWare check", "simVerifyVurozirrInfoForNetware", nullptr,
       [&] { return simVerifyVurozirrInfoForNetware("setup.ini", 4, focus); }, 0,
       {"Status Info Starting with parameters: iniFile = [setup.ini], platformType = [4], vm = "
        "[client]",
        completed}},
      {"the NetWare check without a file", "simVerifyVurozirrInfoForNetware", nullptr,
       [&] { return simVerifyVurozirrInfoForNetware(nullptr, 4, focus); }, kMissingArgument,
       {"Status Info Starting with parameters: iniFile = [], platformType = [4], vm = [client]",
        missing}},

      // ---- simVerifyVurozirrName
      {"the Vurozir answers", "simVerifyVurozirrInfo", nullptr,
       [&] { return simVerifyVurozirrName(kCs, focus); }, 0,
       {"Status Info Starting with parameters: csHostName = [127.0.0.1], vm=[client]", completed}},
      {"no Vurozir host name", "simVerifyVurozirrInfo", nullptr,
       [&] { return simVerifyVurozirrName(nullptr, focus); }, kMissingArgument,
       {"Status Info Starting with parameters: csHostName = [], vm=[client]",
        "Status Critical verifyVurozirrName() failed with error [67108870]."}},
      {"the Vurozir does not answer", "simVerifyVurozirrInfo",
       [&] { kzplatform::FaultArm("net.attach", 1, 0x9000025); },
       [&] { return simVerifyVurozirrName(kCs, focus); }, 0x40001fa,
       {"Status Info Starting with parameters: csHostName = [127.0.0.1], vm=[client]",
        "Status Critical verifyVurozirrName() failed with error [67109370]."}},

      // ---- simCheckIfInstalledOnCS
      {"an installed agent", "simCheckIfInstalledOnCS", [&] { out = 7; },
       [&] { return simCheckIfInstalledOnCS(&out, 29, "alpha.test", kCs, focus); }, 0,
       {"Status Info Parameters : clientHostName = [alpha.test], csHostName = [127.0.0.1], "
        "appType = [29], vm=[client]",
        "Status Info completed successfully."},
       [&] { EXPECT_EQ(out, 1u); }},
      {"an agent not installed", "simCheckIfInstalledOnCS", [&] { out = 7; },
       [&] { return simCheckIfInstalledOnCS(&out, 10, "alpha.test", kCs, focus); }, 0,
       {"Status Info Parameters : clientHostName = [alpha.test], csHostName = [127.0.0.1], "
        "appType = [10], vm=[client]",
        "Status Info completed successfully."},
       [&] { EXPECT_EQ(out, 0u); }},
      {"agent type 0", "simCheckIfInstalledOnCS", [&] { out = 7; },
       [&] { return simCheckIfInstalledOnCS(&out, 0, "alpha.test", kCs, focus); },
       kMissingArgument, {"Status Critical Invalid parameters passed"},
       [&] { EXPECT_EQ(out, 0u); }},
      {"no out pointer: nothing written", "simCheckIfInstalledOnCS", nullptr,
       [&] { return simCheckIfInstalledOnCS(nullptr, 29, "alpha.test", kCs, focus); },
       kMissingArgument, {}},
      {"the initiator refuses an empty name", "simCheckIfInstalledOnCS", [&] { out = 7; },
       [&] { return simCheckIfInstalledOnCS(&out, 29, "", kCs, focus); }, kMissingArgument,
       {"Status Info Parameters : clientHostName = [], csHostName = [127.0.0.1], appType = [29], "
        "vm=[client]",
        "Status Critical initiateCheckIfInstalledOnCS failed with error [67108870]."},
       [&] { EXPECT_EQ(out, 0u); }},

      // ---- simConfigureMountPath
      {"a magnetic library created", "simConfigureMountPath", nullptr,
       [&] { return simConfigureMountPath("client", "ma", "lib1", "/mnt/lib1", "u", kMountSecret); },
       0,
       {"Status Info Starting with parameters: psLocalHostname = [client], psMediaAgentName = "
        "[ma], psLibAlias = [lib1], psMountPath = [/mnt/lib1]",
        "Status Info Successfully created a magnetic library."}},
      {"only the second value given", "simConfigureMountPath", nullptr,
       [&] { return simConfigureMountPath("client", "ma", "lib2", "/mnt/lib2", "", kMountSecret); },
       0,
       {"Status Info Starting with parameters: psLocalHostname = [client], psMediaAgentName = "
        "[ma], psLibAlias = [lib2], psMountPath = [/mnt/lib2]",
        "Status Info Successfully created a magnetic library."}},
      {"the entry fails", "simConfigureMountPath",
       [&] { kzplatform::FaultArm("sib.ConfigureMountPath", 1, 77); },
       [&] { return simConfigureMountPath("client", "ma", "lib1", "/mnt/lib1", "u", kMountSecret); },
       kMountPath,
       {"Status Info Starting with parameters: psLocalHostname = [client], psMediaAgentName = "
        "[ma], psLibAlias = [lib1], psMountPath = [/mnt/lib1]",
        "Status Critical ConfigureMountPath() failed with error [ConfigureMountPath failed (fault "
        "plan): error [77]]."}},
      {"the library does not load", "simConfigureMountPath",
       [&] { kzplatform::FaultArm("lib.load", 1, 5); },
       [&] { return simConfigureMountPath("client", "ma", "lib1", "/mnt/lib1", "u", kMountSecret); },
       kMountPath,
       {"Status Info Starting with parameters: psLocalHostname = [client], psMediaAgentName = "
        "[ma], psLibAlias = [lib1], psMountPath = [/mnt/lib1]",
        "Status Critical Failed in loading the library MediaAgentConfigLib.dll or "
        "libMediaAgentConfigLib.so. May not be present in the path or dependent dlls missing."}},
      {"the entry is missing", "simConfigureMountPath",
       [&] { kzplatform::FaultArm("lib.entry", 1, 5); },
       [&] { return simConfigureMountPath("client", "ma", "lib1", "/mnt/lib1", "u", kMountSecret); },
       kMountPath,
       {"Status Info Starting with parameters: psLocalHostname = [client], psMediaAgentName = "
        "[ma], psLibAlias = [lib1], psMountPath = [/mnt/lib1]",
        "Status Critical GetProcAddress() for function ConfigureMountPath() in "
        "MediaAgentConfigLib.dll failed."}},
      {"no mount path", "simConfigureMountPath", nullptr,
       [&] { return simConfigureMountPath("client", "ma", "lib1", nullptr, "u", kMountSecret); },
       kMissingArgument, {"Status Critical Invalid parameter passed"}},

      // ---- simCheckForMKAssocs
      {"a client with an associated subclient", "simCheckForMKAssocs", [&] { out = 7; },
       [&] { return simCheckForMKAssocs(24, kCs, "mk.test", focus, &out); }, 0,
       {"Status Info Starting with parameters: apptype = [24], pCSHostName = [127.0.0.1], "
        "pClientNetHostName = [mk.test], focus = [client]",
        "Status Info There are [1] subclients associated with Marnock SnapShots."},
       [&] { EXPECT_EQ(out, 1u); }},
      {"a client with none", "simCheckForMKAssocs", [&] { out = 7; },
       [&] { return simCheckForMKAssocs(24, kCs, "nomk.test", focus, &out); }, 0,
       {"Status Info Starting with parameters: apptype = [24], pCSHostName = [127.0.0.1], "
        "pClientNetHostName = [nomk.test], focus = [client]",
        "Status Info There are NO subclients associated with Marnock SnapShots."},
       [&] { EXPECT_EQ(out, 0u); }},
      {"an empty client host name: refused without a line", "simCheckForMKAssocs",
       [&] { out = 7; }, [&] { return simCheckForMKAssocs(24, kCs, "", focus, &out); },
       kInvalidArgument, {}, [&] { EXPECT_EQ(out, 7u); }},
      {"an unknown client", "simCheckForMKAssocs", [&] { out = 7; },
       [&] { return simCheckForMKAssocs(24, kCs, "nobody.test", focus, &out); }, kHostLookup,
       {"Status Info Starting with parameters: apptype = [24], pCSHostName = [127.0.0.1], "
        "pClientNetHostName = [nobody.test], focus = [client]",
        "Status Critical sim.initiateCheckForMKAssocs() failed with error [Could not find a "
        "client with netHostName nobody.test]."},
       [&] { EXPECT_EQ(out, 7u); }},

      // ---- simSetIndexingUserNamePwd
      {"the indexing credentials stored", "simSetIndexingUserNamePwd", nullptr,
       [&] { return simSetIndexingUserNamePwd("icuser", password, focus); }, 0,
       {"Status Info Starting with Parameters: sIndexingUser = [icuser], sIndexingPwd = [*****], "
        "focus = [client]",
        "Status Info Successfuly set Indexing user name in registry.",
        "Status Info Successfuly set Indexing user password in registry."},
       [&] {
         EXPECT_EQ(Get("MediaAgent", "sINDEXINGUSER"), "icuser");
         // The stored text must differ from the password and yet decrypt back to it, which rules
         // out both a clear copy and a damaged one. It is also kept for the later search of all
         // files.
         std::string stored = Get("MediaAgent", "pINDEXINGPWD");
         EXPECT_NE(stored, kIndexingPassword);
         enciphered.push_back(stored);
         char* plain = nullptr;
         int length = 0;
         ASSERT_EQ(KZSimPasswordUtil::simDecrypt(&stored[0], plain, length), 0);
         // The string is built from pointer and length, so it does not depend on a terminator. The
         // buffer handed back by simDecrypt is released here with delete[].
         EXPECT_EQ(std::string(plain, length), kIndexingPassword);
         delete[] plain;
       }},
      {"the user name cannot be stored", "simSetIndexingUserNamePwd",
       [&] { kzplatform::FaultArm("settings.write", 1, 1); },
       [&] { return simSetIndexingUserNamePwd("icuser", password, focus); }, kWriteFailed,
       {"Status Info Starting with Parameters: sIndexingUser = [icuser], sIndexingPwd = [*****], "
        "focus = [client]",
        "Status Critical Failed to set Indexing user name in registry."},
       [&] { EXPECT_EQ(Get("MediaAgent", "sINDEXINGUSER"), "<absent>"); }},
      {"the password cannot be stored: no user name left without it",
       "simSetIndexingUserNamePwd", [&] { kzplatform::FaultArm("settings.write", 2, 1); },
       [&] { return simSetIndexingUserNamePwd("icuser", password, focus); }, kWriteFailed,
       {"Status Info Starting with Parameters: sIndexingUser = [icuser], sIndexingPwd = [*****], "
        "focus = [client]",
        "Status Critical Failed to set ER Tape Password"},
       [&] {
         // The user name is written first and the password second, so a failure of the second
         // write must take the first back; a user name without its password would be half a
         // credential.
         EXPECT_EQ(Get("MediaAgent", "sINDEXINGUSER"), "<absent>");
         EXPECT_EQ(Get("MediaAgent", "pINDEXINGPWD"), "<absent>");
       }},
      {"the password cannot be stored: the earlier pair kept", "simSetIndexingUserNamePwd",
       [&] {
         // The old pair is stored before the fault is armed, so these two writes do not use up its
         // count: the 2 then falls on the password, after the new user name has been written.
         Set("MediaAgent", "sINDEXINGUSER", "olduser");
         Set("MediaAgent", "pINDEXINGPWD", "old-enciphered");
         kzplatform::FaultArm("settings.write", 2, 1);
       },
       [&] { return simSetIndexingUserNamePwd("icuser", password, focus); }, kWriteFailed,
       {"Status Info Starting with Parameters: sIndexingUser = [icuser], sIndexingPwd = [*****], "
        "focus = [client]",
        "Status Critical Failed to set ER Tape Password"},
       [&] {
         // The new user name was already in place when the password failed, so finding "olduser"
         // shows that the earlier value was put back and not just removed.
         EXPECT_EQ(Get("MediaAgent", "sINDEXINGUSER"), "olduser");
         EXPECT_EQ(Get("MediaAgent", "pINDEXINGPWD"), "old-enciphered");
       }},
      {"the password cannot be enciphered", "simSetIndexingUserNamePwd",
       [&] { kzplatform::FaultArm("pw.encrypt", 1, kEncrypt); },
       [&] { return simSetIndexingUserNamePwd("icuser", password, nullptr); }, kEncrypt,
       {"Status Info Starting with Parameters: sIndexingUser = [icuser], sIndexingPwd = [*****], "
        "focus = [No focus passed]",
        "Event Info sim.simEncrypt() failed with error. Error: Failed to encrypt the password."},
       [&] { EXPECT_EQ(Get("MediaAgent", "sINDEXINGUSER"), "<absent>"); }},
      {"no password", "simSetIndexingUserNamePwd", nullptr,
       [&] { return simSetIndexingUserNamePwd("icuser", nullptr, focus); }, kMissingArgument,
       {"Status Critical Invalid parameters passed"}},

      // ---- simGetClientEntryFromDB
      {"a client found by its GUID", "simCheckForGUID",
       [&] {
         presetFound();
         in = _SIM_GUID();
         // Only the GUID is given as a search key. The cast is needed because the field is not
         // const.
         in.guid = const_cast<char*>(kAlphaGuid);
       },
       [&] { return simGetClientEntryFromDB(&in, &found, kCs); }, 0,
       {std::string("Status Critical Parameters : pGUID_IN->guid = [") + kAlphaGuid + "]",
        "Status Info completed successfully."},
       [&] {
         EXPECT_STREQ(name, "alpha");
         EXPECT_STREQ(host, "alpha.test");
         EXPECT_STREQ(guid, kAlphaGuid);
       },
       true},
      {"a found GUID longer than its buffer is refused", "simCheckForGUID",
       [&] {
         presetFound();
         in = _SIM_GUID();
         // This client's GUID has 45 characters, too many for the buffer of 37 bytes with its
         // terminator.
         in.clientName = const_cast<char*>("wide");
         in.hostName = const_cast<char*>("wide.test");
       },
       [&] { return simGetClientEntryFromDB(&in, &found, kCs); }, kMissingArgument,
       {"Status Critical Parameters : pGUID_IN->clientName = [wide], csHostName = [127.0.0.1]",
        "Status Critical Parameters : pGUID_IN->clientHostName = [wide.test]",
        "Status Critical The found GUID does not fit its buffer of 37 bytes."},
       [&] {
         // The name would have fitted, but it is not written either: the sizes are checked before
         // anything is copied, so the caller never gets a half-filled entry.
         EXPECT_EQ(name[0], '#');
         EXPECT_EQ(guid[0], '#');
       },
       true},
      {"a long found GUID with no buffer for it is not asked for", "simCheckForGUID",
       [&] {
         presetFound();
         // With no buffer there is nothing to overflow, so the same client that was refused above
         // is now accepted, and its name and host name are returned.
         found.guid = nullptr;
         in = _SIM_GUID();
         in.clientName = const_cast<char*>("wide");
         in.hostName = const_cast<char*>("wide.test");
       },
       [&] { return simGetClientEntryFromDB(&in, &found, kCs); }, 0,
       {"Status Critical Parameters : pGUID_IN->clientName = [wide], csHostName = [127.0.0.1]",
        "Status Critical Parameters : pGUID_IN->clientHostName = [wide.test]",
        "Status Info completed successfully."},
       [&] {
         EXPECT_STREQ(name, "wide");
         EXPECT_STREQ(host, "wide.test");
         // The array itself is untouched, since its address was not handed over in this case.
         EXPECT_EQ(guid[0], '#');
       },
       true},
      {"a found name longer than its buffer is refused", "simCheckForGUID",
       [&] {
         presetFound();
         in = _SIM_GUID();
         // The search is by host name because this client's own name is the oversized value: 600
         // characters against a buffer of 511 bytes.
         in.hostName = const_cast<char*>("long.test");
       },
       [&] { return simGetClientEntryFromDB(&in, &found, kCs); }, kMissingArgument,
       {"Status Critical Parameters : pGUID_IN->clientHostName = [long.test]",
        "Status Critical The found client name does not fit its buffer of 511 bytes."},
       [&] {
         EXPECT_EQ(name[0], '#');
         EXPECT_EQ(host[0], '#');
       },
       true},
      {"the lookup fails", "simCheckForGUID",
       [&] {
         presetFound();
         in = _SIM_GUID();
         in.guid = const_cast<char*>(kAlphaGuid);
         // This global text is set by hand so that its appearance as the third log line can be
         // recognised; the entry reports it after the code of the failed lookup.
         gSimInstallErr = "the last failed request";
         kzplatform::FaultArm("db.exec", 1, 10);
       },
       [&] { return simGetClientEntryFromDB(&in, &found, kCs); }, kGuidLookup,
       {std::string("Status Critical Parameters : pGUID_IN->guid = [") + kAlphaGuid + "]",
        "Status Critical initiateCheckForGUID failed with error [67109200].",
        "Status Critical the last failed request"},
       [&] { EXPECT_EQ(name[0], '#'); },
       true},
      {"no found entry", "simCheckForGUID", nullptr,
       [&] { return simGetClientEntryFromDB(&in, nullptr, kCs); }, kMissingArgument,
       {"Status Critical Invalid parameters passed"}, nullptr, true},

      // ---- simMoveMAIndexCacheInfotoDB
      {"the index cache over the NetWare path", "simMoveMAIndexCacheInfotoDB", nullptr,
       [&] {
         // The third argument selects the NetWare path, which takes the Vurozir's name from the
         // call. With 0 there the name may be null, as the next case shows.
         return simMoveMAIndexCacheInfotoDB("ma.test", "/data/ic", 1, kCs, "client", "icuser",
                                            kIndexCachePassword);
       },
       0,
       {"Status Info Starting with Parameters: maHostName=[ma.test], indexCacheDir=[/data/ic], "
        "userName=[icuser]",
        "Status Info Starting with Parameters: maHostName=[ma.test], indexCacheDir=[/data/ic], "
        "csHostName=[127.0.0.1]",
        "Status Info Function Completed Successfully"},
       [&] {
         // Reads the row directly from the database, so the check covers the whole way from the
         // entry through the server to the table, not just the returned code.
         EXPECT_EQ(db_.QueryText("SELECT IndexCachePathName || ',' || IndexCacheUser FROM MMHost "
                                 "WHERE ClientId = 10"),
                   "/data/ic,icuser");
         // The stored form can only be read back from the database; it is added to the list of
         // texts that must not occur in logs or dumps.
         enciphered.push_back(
             db_.QueryText("SELECT IndexCachePassword FROM MMHost WHERE ClientId = 10"));
       },
       true},
      {"the index cache through the local MediaAgent", "simMoveMAIndexCacheInfotoDB",
       [&] { Set("Base", "nPLATFORMTYPE", "6"); },
       [&] {
         // The Vurozir is not named here, so it has to come from the client's settings, and the
         // platform type set above lets the call take the client for a MediaAgent.
         return simMoveMAIndexCacheInfotoDB("ma.test", "/data/ic2", 0, nullptr, "client", "icuser",
                                            kIndexCachePassword);
       },
       0,
       {"Status Info Starting with Parameters: maHostName=[ma.test], indexCacheDir=[/data/ic2], "
        "userName=[icuser]",
        "Status Info Function Completed Successfully"},
       [&] {
         EXPECT_EQ(db_.QueryText("SELECT IndexCachePathName FROM MMHost WHERE ClientId = 10"),
                   "/data/ic2");
         enciphered.push_back(
             db_.QueryText("SELECT IndexCachePassword FROM MMHost WHERE ClientId = 10"));
       },
       true},
      {"no local MediaAgent", "simMoveMAIndexCacheInfotoDB", nullptr,
       [&] {
         // The same call as before without the changed platform type: the reset client is no
         // MediaAgent, so it is refused with kNoPlatform before anything is sent.
         return simMoveMAIndexCacheInfotoDB("ma.test", "/data/ic3", 0, nullptr, "client", "icuser",
                                            kIndexCachePassword);
       },
       kNoPlatform,
       {"Status Info Starting with Parameters: maHostName=[ma.test], indexCacheDir=[/data/ic3], "
        "userName=[icuser]",
        "Status Critical Invalid platform: Platform registry does not exist."},
       nullptr, true},
      {"a local MediaAgent with an empty Vurozir host: a failure without a code",
       "simMoveMAIndexCacheInfotoDB",
       [&] {
         Set("Base", "nPLATFORMTYPE", "6");
         // An empty host name makes the initiator fail while its error code stays 0, which is why
         // the log shows [0] although the entry returns kFailed.
         Set("Vurozir", "sCSHOSTNAME", "");
       },
       [&] {
         return simMoveMAIndexCacheInfotoDB("ma.test", "/data/ic6", 0, nullptr, "client", "icuser",
                                            kIndexCachePassword);
       },
       kFailed,
       {"Status Info Starting with Parameters: maHostName=[ma.test], indexCacheDir=[/data/ic6], "
        "userName=[icuser]",
        "Status Critical sim.initiateMoveIndexCacheInfoToDB() failed with error [0]."},
       [&] {
         // Still the path stored by the earlier successful local case, so "/data/ic6" never
         // reached the table. Moving or removing that case breaks this check.
         EXPECT_EQ(db_.QueryText("SELECT IndexCachePathName FROM MMHost WHERE ClientId = 10"),
                   "/data/ic2");
       },
       true},
      {"an unknown MediaAgent", "simMoveMAIndexCacheInfotoDB", nullptr,
       [&] {
         // No client has this host name, so the server's lookup fails with 0x40000c4, which the
         // last log line gives as 67109060.
         return simMoveMAIndexCacheInfotoDB("ghost.test", "/data/ic4", 1, kCs, "client", "icuser",
                                            kIndexCachePassword);
       },
       kHostLookup,
       {"Status Info Starting with Parameters: maHostName=[ghost.test], indexCacheDir=[/data/ic4], "
        "userName=[icuser]",
        "Status Info Starting with Parameters: maHostName=[ghost.test], indexCacheDir=[/data/ic4], "
        "csHostName=[127.0.0.1]",
        "Status Critical sim.initiateMoveIndexCacheInfoToDBNetware() failed with error "
        "[67109060]."},
       nullptr, true},
      {"the NetWare path without a Vurozir", "simMoveMAIndexCacheInfotoDB", nullptr,
       [&] {
         return simMoveMAIndexCacheInfotoDB("ma.test", "/data/ic5", 1, nullptr, "client", "icuser",
                                            kIndexCachePassword);
       },
       kMissingArgument, {"Status Critical Invalid parameter(s)"}, nullptr, true},

      // ---- simIsAlreadyInstalledOnCS: the initiator's answer, no line
      {"the initiator's answer (not installed) passed through", "simIsAlreadyInstalled",
       [&] {
         // Both outputs start with values that differ from the expected answer, so false and 0 can
         // only come from the call.
         installed = true;
         out = 7;
       },
       [&] { return simIsAlreadyInstalledOnCS("alpha", 29, kCs, &installed, &out, "client"); }, 0,
       {},
       [&] {
         EXPECT_FALSE(installed);
         EXPECT_EQ(out, 0u);
       }},
      {"no out pointer for the installed answer", "simIsAlreadyInstalled", [&] { out = 7; },
       [&] { return simIsAlreadyInstalledOnCS("alpha", 29, kCs, nullptr, &out, "client"); },
       kMissingArgument, {}, [&] { EXPECT_EQ(out, 7u); }},

      // ---- simPopulateOstrelEventMessages: the rebuild's result, no line
      {"the event messages rebuilt", "simPopulateOstrelEventMessages", nullptr,
       [&] { return simPopulateOstrelEventMessages(focus); }, 0, {},
       [&] {
         // 67108870 is 0x4000006, the code used above for a missing argument; finding at least one
         // row for it shows that the messages were really rebuilt in the database.
         EXPECT_GT(db_.QueryInt("SELECT COUNT(*) FROM EvLocaleMsgs WHERE MessageID = 67108870"),
                   0);
       }},
      {"the rebuild fails", "simPopulateOstrelEventMessages",
       [&] { kzplatform::FaultArm("db.commit", 0, 5); },
       [&] { return simPopulateOstrelEventMessages(focus); }, 0x400014e, {}},
      {"the rebuild without a focus", "simPopulateOstrelEventMessages", nullptr,
       [&] { return simPopulateOstrelEventMessages(nullptr); }, kMissingArgument, {}},
  };

  // Created before the loop and kept to the end, so it gathers the library calls of every case for
  // the two checks that follow it.
  kzplatform::SiblingCallRecorder recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset comes before the log positions are taken, so that anything it logs is not counted
    // as output of the case.
    ResetClient();
    const LogTail install(db_.home().path("log/KzSimInstall.log"));
    const LogTail debug(db_.home().path("log/KzSimInstall.dbg"));
    if (c.before) c.before();
    EXPECT_EQ(c.call(), c.code);
    // Cleared before the results are read, because an armed fault that was not used up could
    // otherwise hit the settings and database reads of the checks.
    kzplatform::FaultClear();
    // Both logs are compared for every case, so a line written to the wrong one is noticed twice:
    // as missing here and as surplus there.
    EXPECT_EQ(install.Lines(c.who, false), c.debugLog ? std::vector<std::string>() : c.lines);
    EXPECT_EQ(debug.Lines(c.who, true), c.debugLog ? c.lines : std::vector<std::string>());
    if (c.after) c.after();
  }

  // The mount path's entry was handed its names, each value as given (never
  // its text) and a zeroed output word.
  const auto calls = recorder.calls("ConfigureMountPath");
  // Of the six mount path cases only these reach the library's entry: the failed load, the missing
  // entry and the null mount path end before the call, so they must not be recorded.
  ASSERT_EQ(calls.size(), 3u);  // the two successes and the armed failure
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"localHostName=\"client\"", "maName=\"ma\"",
                                      "libAlias=\"lib1\"", "mountPath=\"/mnt/lib1\"",
                                      "value1=present", "value2=present", "out=0",
                                      "errorTextSize=1024"}));
  // This case passed an empty user name and a password: the empty value counts as absent, and the
  // other is noted only as present, without its text.
  EXPECT_EQ(calls[1].args,
            (std::vector<std::string>{"localHostName=\"client\"", "maName=\"ma\"",
                                      "libAlias=\"lib2\"", "mountPath=\"/mnt/lib2\"",
                                      "value1=absent", "value2=present", "out=0",
                                      "errorTextSize=1024"}));
  // No seeded password, clear or enciphered, in any recorded call or any
  // file of the home (debug and install logs, message dumps, the event log);
  // only the settings and the database hold the enciphered forms.
  server_.Stop();
  // Checks that message dumps exist at all before they are searched; without them, finding no
  // password in the files would say little.
  std::vector<std::string> dumps;
  FilesHolding(db_.home().dir(), "SIM MoveIndexCacheToDBReq", &dumps);
  EXPECT_FALSE(dumps.empty()) << "the message dumps were not written";
  // One comes from the indexing credentials and two from the index cache cases. If a case stops
  // early and collects nothing, the search below would cover less than it claims.
  ASSERT_EQ(enciphered.size(), 3u);
  // The three clear passwords have to come first, because the loop below tells them from the
  // enciphered ones by index alone.
  std::vector<std::string> secrets = {kIndexingPassword, kIndexCachePassword, kMountSecret};
  for (const std::string& stored : enciphered) {
    // An empty text is contained in every file, so it would report each of them as a leak.
    ASSERT_FALSE(stored.empty());
    secrets.push_back(stored);
  }
  const auto holdsThemLegitimately = [&](const std::string& path) {
    const std::string etc = db_.home().path("etc/");
    // Both conditions are needed: the path must begin with the home's etc directory and end in
    // ".conf", so another file in that directory, or a .conf file elsewhere, gets no exception.
    const bool settings = path.compare(0, etc.size(), etc) == 0 &&
                          path.size() > 5 && path.compare(path.size() - 5, 5, ".conf") == 0;
    // Only the beginning is compared, so files whose names extend the database's, such as the
    // journals SQLite keeps beside it, are covered too.
    return settings || path.compare(0, db_.path().size(), db_.path()) == 0;
  };
  for (size_t i = 0; i < secrets.size(); ++i) {
    const std::string& secret = secrets[i];
    SCOPED_TRACE(secret);
    const bool clear = i < 3;
    std::vector<std::string> files, leaks;
    FilesHolding(db_.home().dir(), secret, &files);
    for (const auto& f : files) {
      // A clear password is an error in any file, including the settings and the database; an
      // enciphered one only outside of those two.
      if (clear || !holdsThemLegitimately(f)) leaks.push_back(f);
    }
    EXPECT_EQ(leaks, std::vector<std::string>());
    for (const auto& call : recorder.calls()) {
      // Recorded arguments are searched for both forms without exception, since the recorder is
      // meant to note no more than whether a value was present.
      for (const auto& arg : call.args) EXPECT_EQ(arg.find(secret), std::string::npos) << arg;
    }
  }
}

}  // namespace
