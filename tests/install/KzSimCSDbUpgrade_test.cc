// The steps of the Vurozir database's upgrade and import tools, on a real
// database with the real directory and schedule companions, each failure
// pinned by a dump of the whole database.
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimCSExports.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_recorder.h"
#include "platform/lib/sibling_calls.h"
#include "platform/lib/zh_library.h"
#include "platform/pi/kz_password.h"
#include "platform/pi/kzpi.h"
#include "support/db_dump.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

// Expected when a required argument is null, or when the new name handed to
// simAdjustCustomerDatabase is empty.
constexpr int kMissingArgument = 0x4000006;
// Stands for a failure that carries no code of its own; the version test gets it with a Tessary id
// of 0.
constexpr int kFailed = 0x40001f9;
// The Tessary id 2 ties the settings to row 2 of APP_Client and APP_Tessary, which the cases below
// change and read back. The debug level lets a password written to a dump show up in the log
// searches.
const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n[KZD]\nnSIM_7_0_DEBUG = 3\n";
// Distinctive enough that finding it in a log, event or recorded call can't be a coincidence; the
// search at the end of the mail test depends on that.
const char kDirectoryPassword[] = "Dir-Secret-7788";

// Every line the logs of `home` hold.
std::string AllLogs(const kztest::TempHome& home) {
  // The files are joined in whatever order readdir gives them, so the result suits a search for a
  // text but not a comparison. A missing directory gives "".
  std::string all;
  const std::string dir = home.path("log");
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      // The test on the first character also drops "." and "..", which can't be read as files.
      if (e->d_name[0] != '.') all += kztest::ReadFile(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return all;
}

// A procedure body of the database replaced for one case.
std::string Body(const std::string& procedure, const std::string& body) {
  // The body goes inside an SQL string literal, so its quotes are doubled: SELECT '' is stored
  // through the text SELECT ''''. The procedure name is pasted in as it is and must hold no quote.
  std::string quoted;
  for (char c : body) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return "UPDATE kz_procedure SET body = '" + quoted + "' WHERE name = '" + procedure + "';";
}

std::string Fails(const std::string& table, const std::string& when = "1") {
  // ABORT undoes the statement that fired the trigger and hands its text to the caller, which is
  // how "refused by the test" gets into the expected errors. Updates alone are refused, inserts
  // pass. The name follows the table, so a second trigger on the same table needs the first one
  // dropped.
  return "CREATE TRIGGER fail_" + table + " BEFORE UPDATE ON " + table + " WHEN " + when +
         " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;";
}

class CSDbUpgradeTest : public ::testing::Test {
 protected:
  // A derived fixture or a test with other needs can pass its own settings; they have to be there
  // when the database home is created, hence the constructor argument.
  explicit CSDbUpgradeTest(const std::string& settings = kSettings) : db_("inst", settings) {}
  // Armed faults live outside the fixture. When an ASSERT leaves a test early, its own FaultClear
  // is skipped, and without this one the fault would strike in the next test.
  ~CSDbUpgradeTest() override { kzplatform::FaultClear(); }

  // An ASSERT returns from the function it stands in, so a failing statement is reported here with
  // its SQL while the calling test runs on. Being a void function, it also lets a constructor run
  // checked SQL.
  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }
  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_.path()); }
  void Set(const char* section, const char* key, const std::string& value) {
    KZPlatformInfo info;
    // setString answers nonzero for success, the reverse of the 0 that the upgrade steps return.
    ASSERT_NE(info.setString(section, key, value.c_str(), static_cast<int>(value.size())), 0);
  }

  // Must stay the first member: the redirects below take their targets from db_.home(), and
  // members are built in the order of declaration and destroyed in reverse.
  kztest::TestDb db_;
  // The fixed system paths the steps name, kept inside the home.
  kztest::SystemPathRedirect marker_{"/tmp/EnableCrossOSCSDump",
                                     db_.home().path("EnableCrossOSCSDump")};
  // Without the redirects a test would write to, or be swayed by, files that really lie in /tmp on
  // the machine running it.
  kztest::SystemPathRedirect tmpLog_{"/tmp/KzSimInstall", db_.home().path("tmp-KzSimInstall")};
  kztest::SystemPathRedirect tmpLogFile_{"/tmp/KzSimInstall.log",
                                         db_.home().path("tmp-KzSimInstall.log")};
};

// ---- The version recorded in the database

TEST(CSDbVersion, CurrentVersionOfTheDatabase) {
  // Both are longer than the 32 characters the answer keeps of each part, so the case shows that
  // release and build are cut separately: 32 R and 32 B, 64 characters in all.
  const std::string longRelease(40, 'R'), longBuild(40, 'B');
  struct Case {
    const char* name;
    std::string sql;
    const char* settings;
    const char* host;
    int code;  // -2: a database code other than 100
    // A value of -1 here, together with "?" as the version, means the call left the caller's
    // outputs as they were before it.
    int releaseId;
    std::string version;
    const char* line;
  };
  // An unknown release and a missing version row count as successes with id 0 and an empty
  // version. The failing rows differ from them by a nonzero code and by untouched outputs.
  const Case cases[] = {
      {"the seed's Vurozir: release and build with no separator", "", kSettings, "localhost", 0,
       14, "9.00(BUILD84)", "Successful: Returning release = [9.00(BUILD84)]"},
      {"a release the database does not know", "UPDATE APP_Client SET releaseId = 0 WHERE id = 2",
       kSettings, "localhost", 0, 0, "", "Successful: Returning release = []"},
      {"no version row", Body("SimGetVersionOfClient", "SELECT '', '', 0 WHERE 0"), kSettings,
       "localhost", 0, 0, "", "Successful: Returning release = []"},
      {"the longest version fills the buffer",
       "UPDATE simAllOstrelRel SET release = '" + longRelease + "' WHERE id = 14;" +
           "UPDATE LicUsage SET Build = '" + longBuild + "' WHERE CId = 2",
       kSettings, "localhost", 0, 14, std::string(32, 'R') + std::string(32, 'B'),
       "Successful: Returning release = [RRR"},
      {"an unknown host", "", kSettings, "ghost.test", 100, -1, "?",
       "GetCurrentVersionOfCSDB() failed."},
      {"a database error", Body("SimGetVersionOfClient", "SELECT * FROM noSuchTable"), kSettings,
       "localhost", -2, -1, "?", "GetCurrentVersionOfCSDB() failed."},
      {"no Tessary id configured", "", "[Base]\n", "localhost",
       static_cast<int>(kzplatform::kPiNotConfigured), -1, "?", "GetCurrentVersionOfCSDB() failed."},
      {"a Tessary id of 0: a failure without a code", "", "[Vurozir]\nnTESSARYID = 0\n",
       "localhost", kFailed, -1, "?", "GetCurrentVersionOfCSDB() failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database and home for each row, because the SQL of a row changes stored data and its
    // log is searched from the beginning.
    kztest::TestDb db("inst", c.settings);
    ASSERT_EQ(db.Exec(c.sql), "");
    int releaseId = -1;
    char version[80];
    // The buffer is filled with '?' and then cut after one character. An untouched buffer
    // therefore reads "?", and a write past the permitted end shows as a changed '?'.
    std::memset(version, '?', sizeof(version));
    version[1] = '\0';
    const int code = simGetCurrentVersionOfCSDB(c.host, &releaseId, version);
    // The exact database code is not pinned, but it has to differ from 100, which is the answer
    // for an unknown host.
    if (c.code == -2) {
      EXPECT_NE(code, 0);
      EXPECT_NE(code, 100);
    } else {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_EQ(releaseId, c.releaseId);
    EXPECT_EQ(std::string(version), c.version);
    // The caller's 65 bytes and not one more.
    for (size_t i = 65; i < sizeof(version); ++i) ASSERT_EQ(version[i], '?') << i;
    const std::string log = kztest::ReadFile(db.home().path("log/KzSimInstall.log"));
    EXPECT_NE(log.find(std::string("Parameters passed to the function: csHostName = [") + c.host +
                       "]"),
              std::string::npos);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  kztest::TestDb db("inst", kSettings);
  const std::string logPath = db.home().path("log/KzSimInstall.log");
  char version[65];
  int releaseId = 0;
  struct Missing {
    const char* host;
    int* releaseId;
    char* version;
  };
  // One argument is null in each row, so that a check left out for one of the three can't hide
  // behind another.
  for (const Missing& m :
       {Missing{nullptr, &releaseId, version}, Missing{"localhost", nullptr, version},
        Missing{"localhost", &releaseId, nullptr}}) {
    // The three calls write to one log. Searching from its size before the call keeps the line of
    // an earlier row from satisfying a later one.
    const size_t seen = kztest::ReadFile(logPath).size();
    EXPECT_EQ(simGetCurrentVersionOfCSDB(m.host, m.releaseId, m.version), kMissingArgument);
    EXPECT_NE(kztest::ReadFile(logPath).find("Status Info There are/is missing argument(s).", seen),
              std::string::npos);
  }
  // The session's own answer, for a caller in process.
  KZSim sim;
  std::string text = "kept";
  releaseId = 3;
  // In process the outputs are references, which leaves the host as the one argument that can be
  // missing. The method answers false and the code is fetched with getLastError.
  EXPECT_FALSE(sim.GetCurrentVersionOfCSDB(nullptr, releaseId, text));
  EXPECT_EQ(sim.getLastError(), static_cast<unsigned long>(kMissingArgument));
  // The capitals show that the host is matched without regard to case.
  EXPECT_TRUE(sim.GetCurrentVersionOfCSDB("LOCALHOST", releaseId, text));
  EXPECT_EQ(releaseId, 14);
  EXPECT_EQ(text, "9.00(BUILD84)");
}

// ---- Adjusting an imported customer database

TEST(CSDbImport, AdjustCustomerDatabase) {
  // A placeholder: the code that SQLite's 5 maps to is worked out with kzdb::FromSqlite when the
  // result is compared.
  constexpr int kFaultCode = -3;  // the armed fault's code
  struct Case {
    const char* name;
    std::string packages;  // "" leaves the list unreadable
    bool marker;
    std::string sql;
    const char* newName;
    const char* newHost;
    int code;  // -2: a database code
    const char* line;
    // Written as point=nth:code. "db.fetch=2:5" lets the first fetch through and fails the second
    // with SQLite's code 5.
    const char* fault = "";  // fault plan armed for the call
  };
  // The rows follow the order of the steps: package check, arguments, transaction, fix procedure,
  // read of client 2, rename, alias, commit. "1, 4" is refused and "2,4" accepted, so the entry 1
  // decides; a list that can't be read counts as refused unless the marker exists.
  const Case cases[] = {
      {"no package list: the flag stays 1 and the Linux dump is refused", "", false, "", "cs2",
       "cs2.test", -1, "CS dump from different OS is not allowed"},
      {"a Windows package: refused likewise", "1, 4", false, "", "cs2", "cs2.test", -1,
       "CS dump from different OS is not allowed"},
      {"a list that cannot be read keeps the flag 1", "4,x", false, "", "cs2", "cs2.test", -1,
       "CS dump from different OS is not allowed"},
      {"the marker allows a dump of another OS", "", true, "", "cs2", "cs2.test", 0,
       "CS name is changed from [vurozir:localhost] to [cs2:cs2.test]."},
      {"no Windows package: an apostrophe verbatim", "2,4", false, "", "o'brien",
       "cs.o'brien.test", 0, "Unable to find Windows package info so non-windows flag is turned on"},
      {"no return data from the fix", "2", false,
       Body("SimFixCSClientInImportedDB", "SELECT 0, 0, '' WHERE 0"), "cs2", "cs2.test", 0,
       "CS client is fixed with no return data"},
      {"an empty new name", "2", false, "", "", "cs2.test", kMissingArgument,
       "Status Info There are/is missing argument(s)."},
      {"no new host name", "2", false, "", "cs2", nullptr, kMissingArgument,
       "Status Info There are/is missing argument(s)."},
      {"the transaction does not start", "2", false, "", "cs2", "cs2.test", kFaultCode,
       "Status Critical Failed to start a transaction: fault plan: ", "db.begin=1:5"},
      {"the fix procedure fails", "2", false,
       Body("SimFixCSClientInImportedDB", "SELECT * FROM noSuchTable"), "cs2", "cs2.test", -2,
       "Failed to change CS names: "},
      {"an imported database without client 2", "2", false, "DELETE FROM APP_Client WHERE id = 2",
       "cs2", "cs2.test", 1, "Failed to fix CS client: The imported database has no client"},
      {"the read of client 2 fails", "2", false, "", "cs2", "cs2.test", kFaultCode,
       "Status Critical Failed to get CS info: fault plan: ", "db.fetch=2:5"},
      {"the rename fails", "2", false, Fails("APP_Client"), "cs2", "cs2.test", -2,
       "Failed to change CS names: "},
      {"the alias update fails after the rename", "2", false, Fails("APP_Tessary"), "cs2",
       "cs2.test", -2, "Failed to update CS aliasName: "},
      {"the commit fails", "2", false, "", "cs2", "cs2.test", kFaultCode,
       "Failed to commit the changes: ", "db.commit=1:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kztest::TestDb db("inst", kSettings);
    // No fixture here, so each row redirects the marker itself; a marker lying in the real /tmp
    // would turn the refusals into successes.
    kztest::SystemPathRedirect marker("/tmp/EnableCrossOSCSDump", db.home().path("marker"));
    kztest::SystemPathRedirect tmpLog("/tmp/KzSimInstall.log",
                                      db.home().path("tmp-KzSimInstall.log"));
    if (c.marker) {
      // An empty file is enough, since its existence is what counts.
      ASSERT_TRUE(kztest::WriteFile(db.home().path("marker"), ""));
    }
    if (!c.packages.empty()) {
      ASSERT_NE(KZPlatformInfo().setString("Base", "sINSTALLEDPACKAGES", c.packages.c_str(),
                                           static_cast<int>(c.packages.size())),
                0);
    }
    ASSERT_EQ(db.Exec(c.sql), "");
    // Taken after the row's own SQL, so that a difference found later can come from the call
    // alone.
    const std::vector<std::string> before = kztest::DumpDatabase(db.path());
    // Armed as the last thing before the call, because the plan counts calls and the preparation
    // would use some of them up.
    ASSERT_TRUE(*c.fault == '\0' || kzplatform::FaultArmFromText(c.fault));
    const int code = simAdjustCustomerDatabase(nullptr, c.newName, c.newHost, nullptr, nullptr);
    // Disarmed before the log, the dump and the queries are read, so that a fault which did not
    // strike can't hit the checks.
    kzplatform::FaultClear();
    if (c.code == -2) {
      EXPECT_NE(code, 0);
    } else {
      EXPECT_EQ(code, c.code == kFaultCode ? kzdb::FromSqlite(5) : c.code);
    }
    // The install log every exported entry writes.
    const std::string log = kztest::ReadFile(db.home().path("log/KzSimInstall.log"));
    EXPECT_NE(log.find("Starting to adjust Customer Database"), std::string::npos);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // Any failure has to leave the database as it was. This matters most for the alias and commit
    // rows, where the rename has already been done in the transaction and must be rolled back. The
    // log may not claim a change either.
    if (code != 0) {
      EXPECT_EQ(kztest::DiffDumps(before, kztest::DumpDatabase(db.path())).ToString(), "");
      EXPECT_EQ(log.find("CS name is changed"), std::string::npos);
      continue;
    }
    const std::string name = c.newName, host = c.newHost;
    // displayName follows the new name as well, so the second marker-free success reads
    // o'brien|cs.o'brien.test|o'brien, with the apostrophes stored singly.
    EXPECT_EQ(db.QueryText("SELECT name || '|' || net_hostname || '|' || displayName FROM "
                           "APP_Client WHERE id = 2"),
              name + "|" + host + "|" + name);
    EXPECT_EQ(db.QueryText("SELECT aliasName FROM APP_Tessary WHERE id = 2"), name);
  }
}

// ---- Mail addresses of directory groups

class DirectoryGroupsTest : public CSDbUpgradeTest {
 protected:
  // ASSERT macros contain a return and don't compile in a constructor, so the checks here are
  // EXPECTs and the SQL goes through Exec.
  DirectoryGroupsTest() {
    KZPassword cipher;
    EXPECT_NE(cipher.putPlainPwd(kDirectoryPassword), 0);
    enc_ = cipher.getEncPwd();
    const std::string& enc = enc_;
    // 1 and 4 answer (4's password cannot be deciphered), 2 is of service
    // type 5, 3 cannot be reached.
    Exec("INSERT INTO UMDSProviders(id, domainName, hostName, login, password, serviceType) "
         "VALUES (1, 'corp', 'dc1.test', 'svc', '" + enc + "', 0), "
         "(2, 'corp', 'dc2.test', 'svc', '" + enc + "', 5), "
         "(3, 'corp', 'down.test', 'svc', '" + enc + "', 0), "
         "(4, 'lab', 'dc4.test', 'svc', 'not-enciphered', 2);"
         "INSERT INTO UMDSgroups(umdsProviderId, name, email) VALUES (1, 'Sales', ''), "
         "(1, 'O''Neil Team', ''), (1, 'Ops', 'ops-old@corp.test'), (1, 'Ghost', ''), "
         "(2, 'Sales', ''), (3, 'Sales', ''), (4, 'Eng', '');"
         "INSERT INTO UMGroups(umdsProviderId, name, email) VALUES (1, 'Sales', ''), "
         "(1, 'O''Neil Team', ''), (4, 'Eng', ''), (0, 'Sales', '');");
    // The two sales lines differ in case and the first must not be taken, so group names match
    // exactly; DC4.test serves the stored dc4.test, so hosts do not. Ghost has no line and stays
    // empty. The dc2.test line would fill a mail if service type 5 were not skipped.
    EXPECT_TRUE(kztest::WriteFile(db_.home().path("etc/directory-groups.txt"),
                                  "# host, group, mail\n"
                                  "dc1.test\tsales\tlower@corp.test\n"
                                  "dc1.test\tSales\tsales@corp.test\n"
                                  "dc1.test\tO'Neil Team\toneil@corp.test\n"
                                  "dc1.test\tOps\tops-new@corp.test\n"
                                  "dc2.test\tSales\tskipped@corp.test\n"
                                  "DC4.test\tEng\teng@lab.test\n"));
  }
  std::string Mails(const char* table) {
    return db_.QueryText(std::string("SELECT group_concat(umdsProviderId || ':' || name || '=' || "
                                     "email, ', ') FROM (SELECT * FROM ") +
                         table + " ORDER BY id)");
  }
  std::string enc_;  // the enciphered password stored for providers 1 to 3
};

TEST_F(DirectoryGroupsTest, MailsFilledOnceAndAFailingDirectoryAnswers2) {
  // Both recorders have to exist before the first call, or what it logs and passes on would be
  // missing from the search for the password.
  kzplatform::EventRecorder events;
  kzplatform::SiblingCallRecorder calls;
  std::string error;
  // 2 means that a directory failed while the rest was still done: provider 4 comes after the
  // unreachable 3 and its Eng group is filled all the same.
  EXPECT_EQ(UpgradeFillMailIdsForADGroups(error, nullptr), 2);
  EXPECT_NE(error.find("down.test"), std::string::npos) << error;
  // Kept aside because the second run below reuses error, and both texts are searched for the
  // password.
  const std::string firstError = error;
  // Ops keeps its old address although the directory offers a newer one: a mail that is already
  // there is not replaced.
  EXPECT_EQ(Mails("UMDSgroups"),
            "1:Sales=sales@corp.test, 1:O'Neil Team=oneil@corp.test, 1:Ops=ops-old@corp.test, "
            "1:Ghost=, 2:Sales=, 3:Sales=, 4:Eng=eng@lab.test");
  EXPECT_EQ(Mails("UMGroups"),
            "1:Sales=sales@corp.test, 1:O'Neil Team=oneil@corp.test, 4:Eng=eng@lab.test, 0:Sales=");
  // Each provider but the skipped one, its password handed on (the
  // undecipherable one as the placeholder) and recorded as present only.
  std::vector<std::string> hosts;
  for (const auto& call : calls.calls("GetAllADGroupInfo")) {
    hosts.push_back(call.args[0]);
    EXPECT_EQ(call.args[3], "password=present");
  }
  EXPECT_EQ(hosts, (std::vector<std::string>{"hostName=\"dc1.test\"", "hostName=\"down.test\"",
                                             "hostName=\"dc4.test\""}));

  // A second run changes nothing.
  const std::vector<std::string> before = Dump();
  // Ghost and provider 3's Sales are still empty and still get nothing, and down.test fails again,
  // hence the same 2 without a changed row.
  EXPECT_EQ(UpgradeFillMailIdsForADGroups(error, nullptr), 2);
  EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");

  // The password, clear or as stored, is in no text, log, event or recorded
  // call.
  std::string seen = firstError + error + AllLogs(db_.home());
  for (const auto& line : events.debugLines()) seen += line.text;
  for (const auto& event : events.events()) seen += event.text;
  for (const auto& call : calls.calls()) {
    for (const auto& arg : call.args) seen += arg;
  }
  // The third text is provider 4's stored password, which can't be deciphered and must not be
  // shown either.
  for (const std::string& secret :
       {std::string(kDirectoryPassword), enc_, std::string("not-enciphered")}) {
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
  }
}

TEST_F(DirectoryGroupsTest, StopsAtTheFirstFailedUpdate) {
  // Without a transaction each update stands: Sales is stored, the failed
  // O'Neil Team and the later Eng are not.
  Exec(Fails("UMDSgroups", "NEW.name = 'O''Neil Team'"));
  std::string error;
  // The result is 2 and not 1 because down.test has failed as well. Provider 3 comes after
  // provider 1, whose update fails, so the directories are asked before the first update is made.
  EXPECT_EQ(UpgradeFillMailIdsForADGroups(error, nullptr), 2);
  // The text of the failed update takes the place of the one about down.test.
  EXPECT_EQ(error, "Error Updating table [UMDSgroups] , Error [refused by the test]");
  // Sales is filled in both tables while O'Neil Team is in neither, so the updates go group by
  // group, UMDSgroups before UMGroups.
  EXPECT_EQ(Mails("UMDSgroups"),
            "1:Sales=sales@corp.test, 1:O'Neil Team=, 1:Ops=ops-old@corp.test, 1:Ghost=, "
            "2:Sales=, 3:Sales=, 4:Eng=");
  EXPECT_EQ(Mails("UMGroups"), "1:Sales=sales@corp.test, 1:O'Neil Team=, 4:Eng=, 0:Sales=");
}

TEST_F(DirectoryGroupsTest, FailuresOfTheLibraryAndOfTheUpdates) {
  // Providers 1, 3 and 4 are read in turn; 3's directory fails. The fetches
  // before 4's: 1, then 1's four groups and their end, then 3.
  const std::string faultText = "fault plan: " + kzdb::CodeText(kzdb::FromSqlite(5)) + "]";
  struct Case {
    const char* name;
    const char* fault;  // fault plan, or ""
    std::string sql;
    int result;
    std::string text;  // ending in "= ": followed by errno
  };
  // Fetch 8 is provider 4's row: 1 + 4 + 1 + 1 = 7 fetches come before it. Exec 1 reads the
  // providers, 2 the groups of provider 1 and 3 those of provider 4, as provider 3 has failed by
  // then. The row that deletes provider 3 must stay last, because the deletion lasts for the rest
  // of the loop.
  const Case cases[] = {
      {"the library does not load", "lib.load=1:0xB000002", "", 1,
       "Unable to load DirectoryGroupLib.dll ErrorCode = "},
      {"the entry is missing", "lib.entry=1:0xB000002", "", 1,
       "Unable to load GetAllADGroupInfo() from DirectoryGroupLib.dll ErrorCode = "},
      {"the providers cannot be read", "db.fetch=1:5", "", 1,
       "Error reading table [UMDSProviders] , Error [" + faultText},
      {"the providers cannot be read after a directory failed", "db.fetch=8:5", "", 2,
       "Error reading table [UMDSProviders] , Error [" + faultText},
      {"a provider's groups cannot be read", "db.exec=2:5", "", 1,
       "Error reading table [UMDSgroups] , Error [" + faultText},
      {"a provider's groups cannot be read after a directory failed", "db.exec=3:5", "", 2,
       "Error reading table [UMDSgroups] , Error [" + faultText},
      {"an update fails after a directory failed", "", Fails("UMDSgroups"), 2,
       "Error Updating table [UMDSgroups] , Error [refused by the test]"},
      {"an update fails", "", Fails("UMGroups") + "DELETE FROM UMDSProviders WHERE id = 3", 1,
       "Error Updating table [UMGroups] , Error [refused by the test]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(db_.Exec(c.sql), "");
    const std::vector<std::string> before = Dump();
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    // Armed after startTran and the dump, so the counts in the plan begin with the first call of
    // the function under test.
    ASSERT_TRUE(*c.fault == '\0' || kzplatform::FaultArmFromText(c.fault));
    std::string error;
    EXPECT_EQ(UpgradeFillMailIdsForADGroups(error, &tran), c.result);
    kzplatform::FaultClear();
    EXPECT_EQ(c.text.back() == ' ' ? error.substr(0, c.text.size()) : error, c.text);
    // The caller's transaction is left to the caller.
    EXPECT_TRUE(tran.isOpen());
    // An update refused in UMGroups comes after one that went through in UMDSgroups. That the dump
    // matches after this rollback shows the updates ran in the caller's transaction.
    tran.rollbackTran();
    EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
    // The database is shared by the rows, so a trigger left behind would fail the next one. IF
    // EXISTS covers the rows that made none.
    ASSERT_EQ(db_.Exec("DROP TRIGGER IF EXISTS fail_UMGroups; DROP TRIGGER IF EXISTS "
                       "fail_UMDSgroups"),
              "");
  }
}

// ---- CLR functions

TEST_F(CSDbUpgradeTest, CreateCLRFunctions) {
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // The expected path is built from the working directory, so the library is looked for where the
  // process runs and not in a fixed place.
  const std::string path = std::string(cwd) + "/libviRUZ.so";
  std::string error;
  EXPECT_EQ(CreateCLRFunctions(error, nullptr), 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(db_.QueryText("SELECT path FROM CLRFunctionLibrary WHERE id = 1"), path);

  // A non-zero result of the procedure fails with it.
  Exec("UPDATE CLRFunctionLibrary SET retVal = 7");
  EXPECT_EQ(CreateCLRFunctions(error, nullptr), 7);
  // The two numbers tell the causes apart: here the database reported 0 and the procedure 7,
  // further down it is the other way round.
  EXPECT_EQ(error, "Failed to run proc to create CLR functions for dllPath [" + path +
                       "] due to DB error [0], retVal [7].");

  // A database error: its code and in the text.
  Exec("DROP TABLE CLRFunctionLibrary");
  error.clear();
  const int code = CreateCLRFunctions(error, nullptr);
  // The number itself is left open, but the text has to carry the same one that was returned.
  EXPECT_NE(code, 0);
  EXPECT_EQ(error, "Failed to run proc to create CLR functions for dllPath [" + path +
                       "] due to DB error [" + std::to_string(code) + "], retVal [0].");
}

// ---- Transport mode of virtual-server subclients

TEST_F(CSDbUpgradeTest, TransportModeOfVirtualServerSubclients) {
  // Subclient 22 has application type 29 in place of 106 and serves as the one that must not get a
  // mode.
  Exec("INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'vm', 'vm.test');"
       "INSERT INTO APP_Application(id, clientId, appTypeId, subclientName) VALUES "
       "(20, 10, 106, 'default'), (21, 10, 106, 'vms'), (22, 10, 29, 'fs'), (23, 10, 106, 'x')");
  // The filter on modified = 0 picks the row in force, so a changed mode shows once with its new
  // value.
  const char kModes[] =
      "SELECT group_concat(componentNameId || '=' || attrVal, ', ') FROM (SELECT * FROM "
      "APP_SubClientProp WHERE attrName = 'Transport Mode' AND modified = 0 ORDER BY "
      "componentNameId)";
  // Without the setting, or with it at -1, nothing changes.
  const std::vector<std::string> before = Dump();
  std::string error;
  for (const char* mode : {"", "-1"}) {
    SCOPED_TRACE(mode);
    if (*mode != '\0') Set("VirtualServer", "VWTransportMode", mode);
    // A text already in error must survive, since the message is appended. The return value stays
    // 0: a missing setting is no failure.
    error = "earlier. ";
    EXPECT_EQ(UpgradeTransportModeForVMWare(error, nullptr), 0);
    EXPECT_EQ(error, "earlier. Error Registry VWTransportMode Key not present");
    EXPECT_EQ(kztest::DiffDumps(before, Dump()).ToString(), "");
  }

  Set("VirtualServer", "VWTransportMode", "3");
  error.clear();
  EXPECT_EQ(UpgradeTransportModeForVMWare(error, nullptr), 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(db_.QueryText(kModes), "20=3, 21=3, 23=3");

  // A subclient that fails is named; the others are set.
  Set("VirtualServer", "VWTransportMode", "5");
  // The trigger is on INSERT, unlike those from Fails, because a changed mode is stored as a new
  // row.
  Exec("CREATE TRIGGER fail_21 BEFORE INSERT ON APP_SubClientProp WHEN NEW.componentNameId = 21 "
       "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  EXPECT_EQ(UpgradeTransportModeForVMWare(error, &tran), 1);
  // The function reports 1 but leaves the transaction usable, so the caller can still commit what
  // worked. Subclient 21 keeps 3 as the mode in force: its failed change did not take the old row
  // away.
  ASSERT_EQ(tran.commitTran(), 0);
  EXPECT_EQ(error, "Error to Set Transport Mode for subclient [21] ");
  EXPECT_EQ(db_.QueryText(kModes), "20=5, 21=3, 23=5");

  // A failed read of the subclients.
  error.clear();
  kzplatform::FaultArm("db.fetch", 2, 10);
  EXPECT_EQ(UpgradeTransportModeForVMWare(error, nullptr), 1);
  kzplatform::FaultClear();
  // rfind with position 0 is a test for the beginning of the text; the wording of the database
  // error after it is left open.
  EXPECT_EQ(error.rfind("Error fetching subClient list . Error[", 0), 0u) << error;
}

// ---- Schedules to tasks

TEST_F(CSDbUpgradeTest, ConvertSchedulesToTask) {
  kzplatform::SiblingCallRecorder calls;
  unsigned long out = 0;
  std::string error;
  // No user flagged: user 1.
  Exec("UPDATE UMUsers SET flags = 0 WHERE id = 1");
  EXPECT_EQ(ConvertSchedulesToTask(error, &out, "daily"), 0);
  // Once a user with these flags exists, the conversion runs as user 5 and no longer falls back to
  // user 1.
  Exec("INSERT INTO UMUsers(id, name, login, flags) VALUES (5, 'owner', 'owner', 65)");
  // The out pointer is handed on even when it is null, which the recorded out="null" shows.
  EXPECT_EQ(ConvertSchedulesToTask(error, nullptr, "weekly"), 0);
  EXPECT_EQ(error, "");
  std::vector<std::vector<std::string>> args;
  for (const auto& call : calls.calls("Convert")) args.push_back(call.args);
  EXPECT_EQ(args, (std::vector<std::vector<std::string>>{
                      {"mode=2", "scope=0", "userId=1", "reserved=0", "option=1", "out=\"set\"",
                       "text=\"daily\""},
                      {"mode=2", "scope=0", "userId=5", "reserved=0", "option=1", "out=\"null\"",
                       "text=\"weekly\""}}));

  struct Case {
    const char* name;
    const char* fault;
    uint64_t code;
    std::string text;
    int result;
    std::string error;
  };
  const std::string longText(3000, 't');
  // The message buffer takes 1,023 characters and a NUL. The opening up to the bracket has 33, so
  // 990 of the 3,000 letters remain, and the closing bracket is added after the cut. User 5 in the
  // first row is the owner inserted above.
  const Case cases[] = {
      {"the library fails", "sib.Convert", 9, "daily", 9,
       "Error returned from ConvertToTask [Failed to convert the schedules [daily] of user [5] to "
       "tasks: error [9]]"},
      {"a message as long as its buffer", "sib.Convert", 9, longText, 9,
       "Error returned from ConvertToTask [" +
           ("Failed to convert the schedules [" + longText).substr(0, 1023) + "]"},
      {"the library does not load", "lib.load", 0xB000002, "daily", 1,
       "CRITICAL ERROR: LoadLibrary() Failed to load [libScheduleConvertLib.so] ErrorCode = "},
      {"the entry is missing", "lib.entry", 0xB000004, "daily", 1,
       "ERROR: GetProcAddress() Failed to import Convert()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kzplatform::FaultArm(c.fault, 1, c.code);
    error.clear();
    EXPECT_EQ(ConvertSchedulesToTask(error, &out, c.text), c.result);
    kzplatform::FaultClear();
    // A text ending in "= " is followed by the loader's errno.
    EXPECT_EQ(c.error.back() == ' ' ? error.substr(0, c.error.size()) : error, c.error);
  }
}

// ---- The plain names

TEST(CSDbUpgradeExports, FoundByTheirPlainNames) {
  // Looks the entries up as an installer would, in the built library and without a header. A name
  // mangled by C++ or left out of the exports is not found.
  CZhLibrary lib(false);
  ASSERT_TRUE(lib.Load(std::string(KZ_LIB_DIR) + "/libKzSim.so", true).Success());
  for (const char* name :
       {"simGetCurrentVersionOfCSDB", "simAdjustCustomerDatabase", "UpgradeFillMailIdsForADGroups",
        "CreateCLRFunctions", "UpgradeTransportModeForVMWare", "ConvertSchedulesToTask"}) {
    // Reset for each name, so that an address left from the previous one can't pass for a result.
    void* fn = nullptr;
    EXPECT_TRUE(lib.GetAddress(name, fn).Success()) << name;
    EXPECT_NE(fn, nullptr) << name;
  }
}

}  // namespace
