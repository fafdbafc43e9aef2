// Stored procedures and the cursor of a client's installed agents and
// versions, of the Vurozir's own client after a database import, of the
// upgrade steps and of the operating-system catalogue, on small seeded
// databases.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/db/db_errors.h"
#include "rows/Db/Cursor/SimGetAllInstalledApps.h"
#include "rows/Db/Proc/AppCSNameChange.h"
#include "rows/Db/Proc/AppCreateCLRFunctions.h"
#include "rows/Db/Proc/SQLUnicodeSupport.h"
#include "rows/Db/Proc/SimFixCSClientInImportedDB.h"
#include "rows/Db/Proc/SimGetAgentsInstalled.h"
#include "rows/Db/Proc/SimGetIsNASInstalled.h"
#include "rows/Db/Proc/SimGetNewOSId.h"
#include "rows/Db/Proc/SimGetProcessorType.h"
#include "rows/Db/Proc/SimGetVersionInfo.h"
#include "rows/Db/Proc/SimGetVersionOfClient.h"
#include "rows/Db/Proc/SqlUpgradeSchedRestoreFiles.h"
#include "support/test_db.h"

namespace {

using kzdb::kNoRow;
using kzdb::kOk;

// Switches the accessors made in its scope to the old database base, where
// inputs travel as a formatted values clause.
class OldDatabaseBase {
 public:
  // The flag is static, so the switch reaches each accessor in the process, not just those of one
  // test. Keep the object in a scope of its own around the accessors that need it.
  OldDatabaseBase() { DBtable::b_newDBBase = 0; }
  // Sets 1 rather than the value found at construction, so an inner scope nested in another would
  // end the old base for both.
  ~OldDatabaseBase() { DBtable::b_newDBBase = 1; }
};

// An install record.
std::string Record(int client, int appType, int licType, const char* op, int release,
                   const char* build, int time) {
  // The trailing semicolon lets records be joined with + into one batch. The texts go between the
  // quotes as they are, so op and build must not contain a quote.
  return "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, OpTime) VALUES (" +
         std::to_string(client) + ", " + std::to_string(appType) + ", " + std::to_string(licType) +
         ", '" + op + "', " + std::to_string(release) + ", '" + build + "', " +
         std::to_string(time) + ");";
}

// An install record of client 10.
std::string Install(int appType, int licType, const char* op = "Install", int release = 14,
                    const char* build = "84", int time = 1000) {
  // With the defaults, two records of one test share the time 1000. Where a test then expects the
  // newest, the record inserted later has to win.
  return Record(10, appType, licType, op, release, build, time);
}

// ---- Installed agents

TEST(InstalledAgents, CountsWithAndWithoutAPackage) {
  struct Case {
    const char* what;
    std::string records;
    int withoutPackage;
    int others;
  };
  // Types 1016 and 601 count as agents without a package and 81 as another agent. An agent counts
  // once however many records it has: 1016 with type codes 0 and 5 gives 1, not 2.
  const Case cases[] = {
      {"nothing installed", "", 0, 0},
      {"an agent without a package", Install(1016, 0), 1, 0},
      {"the same agent twice", Install(1016, 0) + Install(1016, 5), 1, 0},
      {"and a real agent", Install(1016, 0) + Install(81, 0), 1, 1},
      {"platform packages are no agents",
       Install(1000, 0) + Install(1001, 0) + Install(1002, 0) + Install(1045, 0), 0, 0},
      {"type codes 71, 10 and 26 are no installs",
       Install(81, 71) + Install(82, 10) + Install(83, 26), 0, 0},
      {"an uninstall record", Install(81, 0, "Uninstall"), 0, 0},
      {"operation type in another case", Install(601, 0, "install"), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    // The extra record belongs to client 11 and is there in each case, so the counts of client 10
    // must stay 0 in the first case although the table is not empty.
    ASSERT_EQ(db.Exec(c.records + Record(11, 29, 0, "Install", 14, "84", 1)), "");
    SimGetAgentsInstalled proc(nullptr);
    proc.setValues(10);
    ASSERT_EQ(getOneRow(&proc, false, -1, 0), kOk);
    EXPECT_EQ(proc.getDataPtr()->agentsWithoutPhysicalPackage, c.withoutPackage);
    EXPECT_EQ(proc.getDataPtr()->otherAgentsInstalled, c.others);
  }
}

TEST(InstalledAgents, DistinctTypesWithTheirTypeCodes) {
  kztest::TestDb db;
  // Of these eight records three rows remain: the repeated 81/5 collapses into one, 81/6 stays
  // apart because its type code differs, 29/0 stays, and type codes 71, 10 and 26 and the
  // uninstall drop out.
  ASSERT_EQ(
      db.Exec(Install(81, 5) + Install(81, 5) + Install(81, 6) + Install(29, 0) + Install(33, 71) +
              Install(34, 10) + Install(42, 26) + Install(43, 0, "Uninstall")),
      "");
  // Client 12 has no records at all, so its turn checks that an empty result ends cleanly instead
  // of failing.
  for (int client : {10, 12}) {
    SCOPED_TRACE(client);
    SimGetAllInstalledApps cursor(nullptr);
    cursor.setValues(client);
    std::vector<std::pair<int, int>> rows;
    int code = cursor.openCursor();
    // An empty result may show already at the open or not until the first fetch, and both are
    // accepted. The loop fetches in either case and has to end with kNoRow.
    ASSERT_TRUE(code == kOk || code == kNoRow) << code;
    while ((code = cursor.fetchCursor(true)) == kOk) {
      rows.emplace_back(cursor.getDataPtr()->appType, cursor.getDataPtr()->licType);
    }
    EXPECT_EQ(code, kNoRow);
    cursor.closeCursor();
    if (client == 10) {
      // Comparing vectors checks the order too: rows come by application type, then type code,
      // although 29 was inserted after the 81 records.
      EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{29, 0}, {81, 5}, {81, 6}}));
    } else {
      EXPECT_TRUE(rows.empty());
    }
  }
}

TEST(InstalledAgents, NasAgentIsAnAnswerNotAnError) {
  struct Case {
    const char* what;
    std::string records;
    int code;
    int licType;
  };
  // Types 13 and 88 both count as an answer, 29 does not. The type code 0 in the kNoRow cases is a
  // filler that is never compared.
  const Case cases[] = {
      {"not installed", Install(29, 4), kNoRow, 0},
      {"NAS agent", Install(13, 3), kOk, 3},
      {"restore enabler", Install(88, 8), kOk, 8},
      {"the newest record", Install(13, 3) + Install(13, 9), kOk, 9},
      {"uninstalled", Install(13, 3, "Uninstall"), kNoRow, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    ASSERT_EQ(db.Exec(c.records), "");
    SimGetIsNASInstalled proc(nullptr);
    proc.setValues(10);
    // Opened and fetched by hand so that kNoRow can come from either step. The fetch runs after a
    // successful open alone, and code keeps the result of the last step made.
    int code = proc.openCursor();
    if (code == kOk) code = proc.fetchCursor(true);
    EXPECT_EQ(code, c.code);
    // The row buffer holds an answer only after kOk, so the type code is not looked at otherwise.
    if (code == kOk) {
      EXPECT_EQ(proc.getDataPtr()->InstalledLicType, c.licType);
    }
    proc.closeCursor();
  }
}

TEST(InstalledAgents, ProcessorTypeFromTheCurrentClientProperty) {
  struct Case {
    const char* what;
    const char* rows;
    int expected;
  };
  // A row with modified 0 is the current one, so of the values 9 (modified 100) and 3 (modified 0)
  // the answer is 3. The inserts that leave modified out count as current as well.
  const Case cases[] = {
      {"no property", "", 0},
      {"current property",
       "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) VALUES"
       " (10, 'Processor Type', '2')",
       2},
      {"history rows do not count",
       "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal, modified) VALUES"
       " (10, 'Processor Type', '9', 100), (10, 'Processor Type', '3', 0)",
       3},
      {"another client's property",
       "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) VALUES"
       " (11, 'Processor Type', '2')",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    ASSERT_EQ(db.Exec(c.rows), "");
    SimGetProcessorType proc(nullptr);
    proc.setValues(10);
    // A row is expected even for a client without the property: the answer is then 0, not kNoRow.
    ASSERT_EQ(getOneRow(&proc, false, -1, 0), kOk);
    EXPECT_EQ(proc.getDataPtr()->o_processorType, c.expected);
  }
}

// ---- Versions

TEST(Versions, VersionOfAnAgentFromItsNewestInstallRecord) {
  kztest::TestDb db;
  // Each record has its own time, so the expected row shows which one was picked. For selector 0
  // the uninstall at 4000 and type code 71 at 3000 are passed over, which leaves build 84 at 2000.
  ASSERT_EQ(db.Exec(Install(81, 5, "Install", 13, "72", 1000) +
                    Install(81, 7, "Install", 14, "84", 2000) +
                    Install(81, 71, "Install", 14, "90", 3000) +
                    Install(81, 7, "Uninstall", 14, "99", 4000)),
            "");
  struct Case {
    int appType;
    int selector;
    const char* release;  // null: no row
    const char* build;
    int releaseId;
    int time;
  };
  const Case cases[] = {
      {81, 0, "9.0", "84", 14, 2000},  // any install record but the type codes 71, 10, 26
      {81, 5, "8.0", "72", 13, 1000},
      {81, 71, "9.0", "90", 14, 3000},  // asked for by its type code
      {81, 9, nullptr, "", 0, 0},
      {29, 0, nullptr, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.appType) + "/" + std::to_string(c.selector));
    SimGetVersionInfo proc(nullptr);
    // The third input picks the type code: 0 takes the newest install record that counts, another
    // value takes records of just that code. So 71, skipped under 0, is found when asked for, and
    // 9 finds nothing.
    proc.setValues(10, c.appType, c.selector);
    int code = proc.openCursor();
    if (code == kOk) code = proc.fetchCursor(true);
    // Closing here covers the no-row path as well, which leaves by continue. The fetched row stays
    // readable in the accessor after the close.
    proc.closeCursor();
    if (c.release == nullptr) {
      EXPECT_EQ(code, kNoRow);
      continue;
    }
    ASSERT_EQ(code, kOk);
    const SimGetVersionInfo_t& row = *proc.getDataPtr();
    EXPECT_STREQ(row.Release, c.release);
    EXPECT_STREQ(row.Build, c.build);
    // The joined text is release, a dot and build, so release 9.0 with build 84 reads 9.0.84.
    EXPECT_EQ(std::string(row.RelBuild), std::string(c.release) + "." + c.build);
    EXPECT_EQ(row.ReleaseID, c.releaseId);
    EXPECT_EQ(row.InstallTime, c.time);
  }
}

TEST(Versions, TheVurozirsOwnVersionOnANewDatabase) {
  kztest::TestDb db;
  SimGetVersionInfo info(nullptr);
  // Nothing is inserted first: client 2 and its install record for type 1000 come with the new
  // database.
  info.setValues(2, 1000, 0);
  ASSERT_EQ(getOneRow(&info, false, -1, 0), kOk);
  EXPECT_STREQ(info.getDataPtr()->RelBuild, "9.0.0(BUILD84)");
  EXPECT_EQ(info.getDataPtr()->ReleaseID, 14);

  for (int base = 1; base >= 0; --base) {
    SCOPED_TRACE(base);
    // The old base is on only while the accessor is made and given its values. It is switched back
    // before the first ASSERT, because a failing ASSERT returns from the test and would leave the
    // flag at 0 for the tests that follow.
    DBtable::b_newDBBase = base;
    SimGetVersionOfClient client(nullptr);
    client.setValues(2);
    DBtable::b_newDBBase = 1;
    ASSERT_EQ(getOneRow(&client, false, -1, 0), kOk);
    EXPECT_STREQ(client.getDataPtr()->o_release, "9.0");
    EXPECT_STREQ(client.getDataPtr()->o_buildId, "0(BUILD84)");
    EXPECT_EQ(client.getDataPtr()->o_releaseID, 14);
    // Release "." build, as the release-string readers join them, is the
    // release-and-build text of the version read.
    EXPECT_EQ(std::string(client.getDataPtr()->o_release) + "." + client.getDataPtr()->o_buildId,
              info.getDataPtr()->RelBuild);
  }
  // An id that is not in the client table gives no row. This differs from a known client without a
  // release, which gives a row with empty texts.
  SimGetVersionOfClient unknown(nullptr);
  unknown.setValues(77);
  EXPECT_EQ(getOneRow(&unknown, false, -1, 0), kNoRow);
}

TEST(Versions, BuildOfAClientsSoftwareAsItsInstallRecordsCarryIt) {
  struct Case {
    const char* what;
    int releaseId;  // of client 10
    std::string records;
    const char* release;
    const char* build;
  };
  // The build comes from the newest counting install record whose release is the client's own;
  // without one, the release's build is used. In the second case release 13, type code 71, the
  // uninstall and the empty build all fall away, leaving 0(BUILD84). With release 0 the install
  // record is not used and both texts are empty.
  const Case cases[] = {
      {"newest install record of its release", 14,
       Install(81, 0, "Install", 14, "0(BUILD84)") + Install(82, 0, "Install", 14, "2(BUILD90)"),
       "9.0", "2(BUILD90)"},
      {"records that do not count", 14,
       Install(81, 0, "Install", 14, "0(BUILD84)") + Install(82, 0, "Install", 13, "0(BUILD72)") +
           Install(83, 71, "Install", 14, "9(BUILD99)") + Install(84, 0, "Uninstall", 14, "8(X)") +
           Install(85, 0, "Install", 14, ""),
       "9.0", "0(BUILD84)"},
      {"no install record: the release's build", 13, "", "8.0", "0(BUILD72)"},
      {"no release", 0, Install(81, 0, "Install", 14, "0(BUILD84)"), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    // The client row is needed here, unlike in the tests above, because its releaseId decides
    // which records count. Each case has a new database, so id 10 can be inserted again.
    ASSERT_EQ(db.Exec("INSERT INTO APP_Client(id, name, releaseId) VALUES (10, 'c10', " +
                      std::to_string(c.releaseId) + ");" + c.records),
              "");
    SimGetVersionOfClient client(nullptr);
    client.setValues(10);
    ASSERT_EQ(getOneRow(&client, false, -1, 0), kOk);
    EXPECT_STREQ(client.getDataPtr()->o_release, c.release);
    EXPECT_STREQ(client.getDataPtr()->o_buildId, c.build);
    EXPECT_EQ(client.getDataPtr()->o_releaseID, c.releaseId);
  }
}

// ---- The Vurozir's own client after an import

TEST(ImportedDatabase, OperatingSystemFamilyOfTheVurozirsClient) {
  struct Case {
    const char* what;
    const char* change;
    int windowsFlag;
    int osChanged;
    int errorCode;
  };
  // The seed's client 2 runs Linux (operating system 6).
  const Case cases[] = {
      {"Linux dump on Windows", "", 1, 1, 0},
      {"Linux dump on Linux", "", 0, 0, 0},
      {"Windows dump on Windows", "UPDATE APP_Client SET simOperatingSystemId = 21 WHERE id = 2", 1,
       0, 0},
      {"Windows dump on Linux", "UPDATE APP_Client SET simOperatingSystemId = 21 WHERE id = 2", 0,
       1, 0},
      {"unknown operating system", "UPDATE APP_Client SET simOperatingSystemId = 9999 WHERE id = 2",
       1, 0, 0},
      {"no client id 2", "DELETE FROM APP_Client WHERE id = 2", 1, 0, 1},
  };
  // The change flag is 1 when the family of client 2's system differs from the one the input
  // names: system 6 with input 1 gives 1, system 21 with input 1 gives 0. An unknown id such as
  // 9999 counts as unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    ASSERT_EQ(db.Exec(c.change), "");
    SimFixCSClientInImportedDB proc(nullptr);
    proc.setValues(c.windowsFlag);
    // A missing client 2 is not a failed call: the call still returns kOk with a row, and the
    // row's own error code is 1.
    ASSERT_EQ(getOneRow(&proc, true, -1, 0), kOk);
    EXPECT_EQ(proc.getDataPtr()->o_bOSChanged, c.osChanged);
    EXPECT_EQ(proc.getDataPtr()->o_errorCode, c.errorCode);
    ASSERT_NE(proc.getDataPtr()->o_errorStr, nullptr);
    // The message must be there on success too, not just when the error code is 1.
    EXPECT_NE(proc.getDataPtr()->o_errorStr[0], '\0');
  }
}

TEST(ImportedDatabase, RenamesTheVurozirsClient) {
  kztest::TestDb db;
  // Client 10 bears the old name that is passed below, so the test can tell whether the rename
  // stays with client 2.
  ASSERT_EQ(db.Exec("INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'vurozir', 'x')"),
            "");
  {
    OldDatabaseBase old;  // the texts travel in a values clause
    AppCSNameChange proc(nullptr);
    // The quote in the new name would end the literal early in a values clause if it were not
    // escaped on the way, and it must come back single in the row.
    proc.setValues("vurozir", "o'neill", "localhost", "cs.example", 0, "");
    ASSERT_EQ(getOneRow(&proc, true, -1, 0), kOk);
    EXPECT_EQ(proc.getDataPtr()->o_id, 2);
    EXPECT_STREQ(proc.getDataPtr()->o_name, "o'neill");
    EXPECT_STREQ(proc.getDataPtr()->o_hostname, "cs.example");
  }
  // The display name takes the new name as well, although no input is given for it.
  EXPECT_EQ(db.QueryText("SELECT name || '|' || net_hostname || '|' || displayName FROM "
                         "APP_Client WHERE id = 2"),
            "o'neill|cs.example|o'neill");
  EXPECT_EQ(db.QueryText("SELECT name FROM APP_Client WHERE id = 10"), "vurozir");

  // Empty new names leave the names as they are.
  AppCSNameChange keep(nullptr);
  // This accessor is made after the old-base scope has ended, so the procedure is also run with
  // inputs passed the new way.
  keep.setValues("o'neill", "", "cs.example", "", 0, "");
  ASSERT_EQ(getOneRow(&keep, true, -1, 0), kOk);
  EXPECT_STREQ(keep.getDataPtr()->o_name, "o'neill");
  EXPECT_STREQ(keep.getDataPtr()->o_hostname, "cs.example");
}

TEST(ImportedDatabase, ValuesClausesOnTheOldBase) {
  OldDatabaseBase old;
  AppCSNameChange names(nullptr);
  names.setValues("a", "b", "c", "d", 0, "");
  // The formatted text below is 20 characters long, so 43 is room asked for and not the length of
  // the clause.
  EXPECT_EQ(names.getLastValuesClauseCheck(), 43u);
  EXPECT_EQ(names.getFormattedText(), "'a','b','c','d',0,''");

  const std::string path(40, 'p');
  AppCreateCLRFunctions clr(nullptr);
  clr.setValues(path.c_str());
  // Here too the number exceeds the text, which is the 40 characters of the path plus two quotes,
  // 42 in all.
  EXPECT_EQ(clr.getLastValuesClauseCheck(), 45u);
  EXPECT_EQ(clr.getFormattedText(), "'" + path + "'");  // N'...' is read as '...'
}

// ---- Procedures with nothing to do in this database

TEST(NothingToDo, UpgradeAndImportStepsAnswerSuccess) {
  kztest::TestDb db;
  SqlUpgradeSchedRestoreFiles restore(nullptr);
  restore.setValues(10);
  ASSERT_EQ(getOneRow(&restore, false, -1, 0), kOk);
  EXPECT_EQ(restore.getDataPtr()->retVal, 0);

  SQLUnicodeSupport unicode(nullptr);
  // Starts as false so that a call which returns kOk without setting it fails the check below.
  bool exists = false;
  ASSERT_EQ(unicode.isObjectInDB(exists), kOk);
  EXPECT_TRUE(exists);
  ASSERT_EQ(unicode.openCursor(), kOk);
  ASSERT_EQ(unicode.fetchCursor(true), kOk);
  EXPECT_EQ(unicode.getDataPtr()->retVal, 0);
  unicode.closeCursor();

  AppCreateCLRFunctions clr(nullptr);
  clr.setValues("/opt/vurozir/lib/libviRUZ.so");
  ASSERT_EQ(getOneRow(&clr, false, -1, 0), kOk);
  EXPECT_EQ(clr.getDataPtr()->o_retVal, 0);
}

// ---- Operating-system catalogue

struct OsRow {
  // Has no default, unlike the other numbers, so whoever makes an OsRow must set it before reading
  // it.
  int code;
  int systemOsId = 0;
  int hardwareId = 0;
  int osId = 0;
  std::string name;
  std::string version;
};

OsRow NewOsId(const char* name) {
  SimGetNewOSId proc(nullptr);
  proc.setValues(name);
  OsRow r;
  r.code = getOneRow(&proc, false, -1, 0);
  // The row is read whatever the code was, so after kNoRow too the buffer must hold valid texts,
  // and the two checks below apply to that case as well.
  const SimGetNewOSId_t& row = *proc.getDataPtr();
  r.systemOsId = row.r_SystemOSid;
  r.hardwareId = row.r_HardwareId;
  r.osId = row.r_OSId;
  r.name = row.r_OSName;
  r.version = row.r_Version;
  EXPECT_STREQ(row.r_Release, row.r_Version);
  EXPECT_STREQ(row.r_HardwareName, "");
  return r;
}

TEST(OperatingSystems, FindsOrAddsTheCatalogueRowOfAName) {
  kztest::TestDb db;
  // Counted before the first call, as the base for the totals below: lookups of known names must
  // leave it unchanged.
  int64_t rows = db.QueryInt("SELECT COUNT(*) FROM simOperatingSystem");

  // Names match without regard to case, and the answer carries the catalogue's own spelling.
  OsRow xp = NewOsId("windows xp");
  ASSERT_EQ(xp.code, kOk);
  EXPECT_EQ(xp.osId, 21);
  EXPECT_EQ(xp.systemOsId, 21);
  EXPECT_EQ(xp.hardwareId, 0);
  EXPECT_EQ(xp.name, "Windows XP");
  EXPECT_EQ(xp.version, "5.1");
  EXPECT_EQ(NewOsId("NetWare").osId, 8);  // several versions: the lowest id

  OsRow added = NewOsId("Plan 9");
  ASSERT_EQ(added.code, kOk);
  EXPECT_GT(added.osId, 1000);
  EXPECT_EQ(added.name, "Plan 9");
  // The second call must find the row just added, in spite of the different case, and not add
  // another.
  EXPECT_EQ(NewOsId("PLAN 9").osId, added.osId);
  EXPECT_EQ(
      db.QueryText("SELECT Type FROM simOperatingSystem WHERE id = " + std::to_string(added.osId)),
      "Unix");
  // The type of an added row follows from its name: this one becomes Windows, while Plan 9 became
  // Unix.
  OsRow windows = NewOsId("Windows Server 2016");
  EXPECT_EQ(db.QueryText("SELECT Type FROM simOperatingSystem WHERE id = " +
                         std::to_string(windows.osId)),
            "Windows");
  // Two rows more, for Plan 9 and Windows Server 2016. The other three calls found existing rows.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM simOperatingSystem"), rows + 2);

  // A blank name is no operating system: nothing is added.
  EXPECT_EQ(NewOsId("").code, kNoRow);
  // A name of nothing but spaces is treated like an empty one.
  EXPECT_EQ(NewOsId("   ").code, kNoRow);
  {
    // Repeats the empty name with the input in a values clause, where it has to give the same
    // answer.
    OldDatabaseBase old;
    EXPECT_EQ(NewOsId("").code, kNoRow);
  }
  // Still two more than at the start, so none of the three blank calls added a row on either base.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM simOperatingSystem"), rows + 2);
}

}  // namespace
