// The KZSimDb lookups of operating systems, releases, the Tessary, clients
// and installed agents, on a real database with the seed rows.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <list>
#include <string>
#include <thread>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/db/db_conn.h"
#include "platform/ev/ev_recorder.h"
#include "rows/Db/Tbl/APP_Tessary.h"
#include "rows/Db/Tbl/SimAllOstrelRel.h"
#include "rows/Db/Tbl/SimOperatingSystem.h"
#include "support/test_db.h"

namespace {

// Each test gets a new fixture from gtest, and with it a new db_, so rows that one test adds do
// not reach the next. The lookups run in this process: a test adds rows with Exec, calls a lookup
// on simdb_, then checks the result, the code of getLastError and, where logging matters, the
// lines rec_ caught. Members are built in the order declared, so the database exists before the
// lookup object and outlives it.
class LookupsTest : public ::testing::Test {
 protected:
  // The assertion returns from this helper alone: a statement that fails marks the test as failed,
  // but the test body goes on.
  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }
  int64_t OSRows() const { return db_.QueryInt("SELECT COUNT(*) FROM simOperatingSystem"); }

  // The nTESSARYID setting makes Tessary 2 the local one, which getTessary answers for a request
  // without an id or number.
  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
  kzplatform::EventRecorder rec_;
  KZSimDb simdb_;
};

// A key of simOperatingSystem (id -1: by the texts).
struct OSKey : SimOperatingSystem_t {
  // The fields belong to the base struct, so they are filled in the body. Both texts are copied
  // within the size of their arrays.
  OSKey(int key, const char* name, const char* version) {
    id = key;
    kzstrcpy(Name, name, sizeof(Name));
    kzstrcpy(Version, version, sizeof(Version));
  }
};

// ---- queryOS

TEST_F(LookupsTest, QueryOSFindsTheRowItsKeyNames) {
  Exec(
      "INSERT INTO simOperatingSystem(id, Name, Type, Version) VALUES "
      "(300, 'Solaris', 'Unix', '10'), (301, 'Solaris', 'Unix', '11'), "
      "(302, 'Padded  ', 'Unix', '2.0  ')");
  // The version counts for Solaris, where '12' finds nothing, but not for Windows XP, where '5.9'
  // still gives row 21. The last case escapes its question marks because two of them followed by a
  // quote would form a trigraph.
  struct Case {
    int id;
    const char* name;
    const char* version;
    int wantId;  // 0: no row
  } cases[] = {
      {63, "", "", 63},                      // by id, texts not consulted
      {-1, "Solaris", "11", 301},            // by name and version
      {-1, "solaris", "10", 300},            // names compare without case
      {-1, "Windows XP", "5.9", 21},         // XP: the version is left out
      {-1, "WINDOWS XP 64-BIT", "9.9", 24},  // in any case
      {-1, "Solaris", "12", 0},              // no such version
      {-1, "Solaris", "", 0},                // by name: two rows are no answer
      {-1, "", "5.1", 0},                    // by version alone: two rows
      {-1, "Linux' OR '1'='1", "????", 0},   // a text is a value, never SQL
      {-1, "Linux", "\?\?\?\?' OR 'x'='x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.version);
    OSKey key(c.id, c.name, c.version);
    // A new row for each case, so that an id left by an earlier case cannot pass for this one's.
    SimOperatingSystem_t row;
    const bool ok = simdb_.queryOS(&key, &row, nullptr);
    EXPECT_EQ(ok, c.wantId != 0);
    if (ok) {
      EXPECT_EQ(row.id, c.wantId);
    } else {
      // No row and more than one row give the same code: 'Solaris' with '12' matches none,
      // 'Solaris' without a version matches 300 and 301.
      EXPECT_EQ(simdb_.getLastError(), 0x4000134u);
    }
  }
  // Trailing blanks of the row's name and version are dropped.
  OSKey key(302, "", "");
  // The row is fetched by id, so its trailing blanks play no part in the match and show only in
  // what is handed back.
  SimOperatingSystem_t row;
  ASSERT_TRUE(simdb_.queryOS(&key, &row, nullptr));
  EXPECT_STREQ(row.Name, "Padded");
  EXPECT_STREQ(row.Version, "2.0");
}

// The two refusals differ in their code: 0x4000006 for no key at all, 0x4000005 for a key with
// neither an id nor a text.
TEST_F(LookupsTest, QueryOSRefusesMissingAndEmptyKeys) {
  EXPECT_FALSE(simdb_.queryOS(nullptr, nullptr, nullptr));
  EXPECT_EQ(simdb_.getLastError(), 0x4000006u);
  OSKey empty(-1, "", "");
  EXPECT_FALSE(simdb_.queryOS(&empty, nullptr, nullptr));
  EXPECT_EQ(simdb_.getLastError(), 0x4000005u);
}

TEST_F(LookupsTest, QueryOSLogsAHostileWhereTextOnOneLine) {
  // The line break inside the name must come out as '?' in the log, so that 'forged line' cannot
  // start a line of its own. The loop below requires this of every queryOS line and looks for the
  // exact message in one of them.
  OSKey key(-1, "x\nforged line", "1");
  EXPECT_FALSE(simdb_.queryOS(&key, nullptr, nullptr));
  bool found = false;
  for (const auto& line : rec_.debugLines("queryOS")) {
    EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;
    found |= line.text ==
             "getOneRow returned NO DATA for the where statement [version = '1' AND name = "
             "'x?forged line'] on simos table.";
  }
  EXPECT_TRUE(found);
  // A failed lookup without a caller's transaction still logs its rollback.
  const auto rolled = rec_.debugLines("KZSimDb::completeTransaction");
  ASSERT_EQ(rolled.size(), 1u);
  EXPECT_EQ(rolled[0].text, "Transaction rolledback");
  // In the caller's transaction the caller ends it: no line.
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  EXPECT_FALSE(simdb_.queryOS(&key, nullptr, &tran));
  // The count is still 1 after a second failed lookup, so that lookup added no rollback line while
  // it ran in the caller's transaction.
  EXPECT_EQ(rec_.debugLines("KZSimDb::completeTransaction").size(), 1u);
  EXPECT_EQ(tran.rollbackTran(), 0);
}

TEST_F(LookupsTest, QueryOSJoinsTheCallersTransaction) {
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  SimOperatingSystem_t row;
  OSKey key(6, "", "");
  EXPECT_TRUE(simdb_.queryOS(&key, &row, &tran));
  // Still the caller's to end.
  EXPECT_TRUE(tran.isOpen());
  EXPECT_EQ(tran.commitTran(), 0);
}

// The lookup is one statement, run without a transaction of its own: inside
// the transaction it is given, or the one its thread holds, it sees that
// transaction's rows not yet committed.
TEST_F(LookupsTest, QueryOSSeesTheTransactionItRunsIn) {
  // With id -1 the key goes by its texts, so the test need not know the id that the insert gives
  // the new row.
  OSKey added(-1, "Plan 9", "4");
  SimOperatingSystem_t row;
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    SimOperatingSystem os(&tran);
    kzstrcpy(os.getDataPtr()->Name, "Plan 9", sizeof(os.getDataPtr()->Name));
    kzstrcpy(os.getDataPtr()->Version, "4", sizeof(os.getDataPtr()->Version));
    ASSERT_EQ(os.rowInsert(false), 0);
    // The cast gives both list elements the same type, without which the loop's list could not be
    // deduced. The null round covers the transaction that the thread holds.
    for (DBtran* given : {&tran, static_cast<DBtran*>(nullptr)}) {
      // Emptied before each round, or the name found in the first would satisfy the check in the
      // second.
      row = SimOperatingSystem_t();
      EXPECT_TRUE(simdb_.queryOS(&added, &row, given)) << (given != nullptr);
      EXPECT_STREQ(row.Name, "Plan 9");
    }
    EXPECT_EQ(tran.rollbackTran(), 0);
  }
  // The rollback took the row away, so the two hits above can only have come from the open
  // transaction.
  EXPECT_FALSE(simdb_.queryOS(&added, &row, nullptr));
}

// An OS lookup only reads: it answers while another connection holds the
// write lock with a change not yet committed (with no busy wait, a lookup
// that needed the lock would fail at once), and does not see that change.
TEST_F(LookupsTest, QueryOSAnswersWhileAWriterHoldsTheLock) {
  // The two promises fix the order: the writer inserts and sets written, this thread does its
  // lookups and sets looked, and only then does the writer commit. Its transaction therefore stays
  // open during both lookups.
  std::promise<void> written, looked;
  std::thread writer([&] {
    DBtran tran;
    const int started = tran.startTran();
    // An EXPECT with an if, not an ASSERT: a return at this point would skip written.set_value()
    // and leave the main thread waiting for ever.
    EXPECT_EQ(started, 0);
    if (started == 0) {
      SimOperatingSystem os(&tran);
      kzstrcpy(os.getDataPtr()->Name, "Plan 9", sizeof(os.getDataPtr()->Name));
      kzstrcpy(os.getDataPtr()->Version, "4", sizeof(os.getDataPtr()->Version));
      EXPECT_EQ(os.rowInsert(false), 0);
    }
    written.set_value();
    looked.get_future().wait();
    EXPECT_EQ(tran.commitTran(), 0);
  });
  written.get_future().wait();
  // Set to zero only after the writer has done its insert, and raised to 30000 again before the
  // writer is let go to commit.
  kzdb::SetBusyTimeoutMs(0);
  SimOperatingSystem_t row;
  OSKey known(6, "", "");
  EXPECT_TRUE(simdb_.queryOS(&known, &row, nullptr));
  EXPECT_EQ(row.id, 6);
  OSKey uncommitted(-1, "Plan 9", "4");
  EXPECT_FALSE(simdb_.queryOS(&uncommitted, &row, nullptr));
  EXPECT_EQ(simdb_.getLastError(), 0x4000134u);
  kzdb::SetBusyTimeoutMs(30000);
  looked.set_value();
  // The join comes before the last lookup, so the commit has ended by then and the row must be
  // found.
  writer.join();
  EXPECT_TRUE(simdb_.queryOS(&uncommitted, &row, nullptr));
  EXPECT_STREQ(row.Name, "Plan 9");
}

// ---- lookupSystemOS

TEST_F(LookupsTest, LookupSystemOSGivesTheIdsOfTheReportedName) {
  const int64_t before = OSRows();
  SIM_OS_Info_t info;
  kzstrcpy(info.systemName, "windows server LONGHORN x64", sizeof(info.systemName));
  // hardwareId starts at 9 so that the 0 expected below shows that the lookup wrote it.
  unsigned long systemOSId = 0, hardwareId = 9, osId = 0;
  ASSERT_TRUE(simdb_.lookupSystemOS(&info, systemOSId, hardwareId, osId));
  EXPECT_EQ(osId, 65u);  // "Windows Server 2008 x64"
  EXPECT_EQ(systemOSId, 65u);
  EXPECT_EQ(hardwareId, 0u);
  EXPECT_EQ(OSRows(), before);

  // A name the table does not know is added, above every fixed id.
  kzstrcpy(info.systemName, "Haiku'); DROP TABLE simOperatingSystem; --", sizeof(info.systemName));
  // The quote and the SQL in the name must be stored as plain text. The count of before + 1 shows
  // that the table is still there, and the query below reads the name back unchanged.
  ASSERT_TRUE(simdb_.lookupSystemOS(&info, systemOSId, hardwareId, osId));
  EXPECT_GT(osId, 1000u);
  EXPECT_EQ(OSRows(), before + 1);
  EXPECT_EQ(db_.QueryText("SELECT Name FROM simOperatingSystem WHERE id = " + std::to_string(osId)),
            "Haiku'); DROP TABLE simOperatingSystem; --");
}

TEST_F(LookupsTest, LookupSystemOSFailures) {
  unsigned long a = 0, b = 0, c = 0;
  EXPECT_FALSE(simdb_.lookupSystemOS(nullptr, a, b, c));
  EXPECT_EQ(simdb_.getLastError(), 0x4000006u);
  SIM_OS_Info_t blank;  // the procedure adds nothing for a blank name
  EXPECT_FALSE(simdb_.lookupSystemOS(&blank, a, b, c));
  EXPECT_EQ(simdb_.getLastError(), 0x40000bau);
  // back() takes the newest line, the one of the blank name. Its three empty fields show what the
  // lookup had to go by.
  EXPECT_EQ(rec_.debugLines("lookupSystemOS").back().text,
            "Could not get system OS for [PlatformType = , version = , os name = ].");
}

// ---- queryOstrelRelease

TEST_F(LookupsTest, QueryOstrelReleaseByIdOrReleaseText) {
  Exec("INSERT INTO simAllOstrelRel(id, release, buildNum) VALUES (40, '10', 5)");
  // An id of 0 means a search by release text. '10.5' has no row of its own, is cut to '10' and
  // finds row 40. '9.0.1' is cut at its first dot to '9', not to '9.0', so it misses the row of
  // 9.0. A text without a dot is not extended either.
  struct Case {
    int id;
    const char* release;
    int wantId;  // 0: none
  } cases[] = {
      {14, "", 14},
      {0, "8.0", 13},   // the release itself
      {0, "10.5", 40},  // else the text before its first dot
      {0, "9.0.1", 0},  // "9" is no release
      {0, "9", 0},      // without a dot: exactly
      {0, "9.0' OR '1'='1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    SimAllOstrelRel_t key;
    key.id = c.id;
    kzstrcpy(key.release, c.release, sizeof(key.release));
    SimAllOstrelRel_t row;
    const bool ok = simdb_.queryOstrelRelease(&key, &row, nullptr);
    EXPECT_EQ(ok, c.wantId != 0);
    if (ok) {
      EXPECT_EQ(row.id, c.wantId);
    } else {
      EXPECT_EQ(simdb_.getLastError(), 0x400013du);
    }
  }
  // A key with neither id nor release gives 0x4000006 here, the code queryOS keeps for a null key.
  SimAllOstrelRel_t empty;
  EXPECT_FALSE(simdb_.queryOstrelRelease(&empty, nullptr, nullptr));
  EXPECT_EQ(simdb_.getLastError(), 0x4000006u);
}

// ---- queryTessary and getTessary

TEST_F(LookupsTest, QueryTessaryBySetFields) {
  Exec("INSERT INTO APP_Client(id, name, net_hostname) VALUES (7, 'seven', 'seven.example.com')");
  Exec(
      "INSERT INTO APP_Tessary(id, number, clientId, parentId, aliasName) "
      "VALUES (5, 50, 7, 2, 'it''s ours')");
  // A numeric field of -1 takes no part in the search, nor does an empty alias. A key with all of
  // them unset is refused with 0x4000005 instead of matching every row.
  auto unset = [](APP_Tessary_t* k) { k->id = k->number = k->clientId = k->parentId = -1; };
  APP_Tessary_t row;
  APP_Tessary_t byClient;
  unset(&byClient);
  byClient.clientId = 7;
  ASSERT_TRUE(simdb_.queryTessary(&byClient, &row));
  EXPECT_EQ(row.id, 5);
  APP_Tessary_t byAlias;
  unset(&byAlias);
  kzstrcpy(byAlias.aliasName, "it's ours", sizeof(byAlias.aliasName));
  ASSERT_TRUE(simdb_.queryTessary(&byAlias, &row));
  EXPECT_EQ(row.number, 50);
  // The alias still matches row 5, but its number is 50, so the two conditions together find
  // nothing.
  byAlias.number = 51;  // every set field must match
  EXPECT_FALSE(simdb_.queryTessary(&byAlias, &row));
  EXPECT_EQ(simdb_.getLastError(), 0x400013fu);
  APP_Tessary_t none;
  unset(&none);
  EXPECT_FALSE(simdb_.queryTessary(&none, &row));
  EXPECT_EQ(simdb_.getLastError(), 0x4000005u);

  SIM_TessaryReq_t request;
  SIM_TessaryRsp_t reply;
  request.Number = 50;
  ASSERT_TRUE(simdb_.getTessary(&request, &reply));
  EXPECT_EQ(reply.Id, 5u);
  EXPECT_EQ(reply.ClientId, 7u);
  EXPECT_STREQ(reply.HostName, "seven.example.com");
  request.Number = 0;  // both 0: the local Tessary
  ASSERT_TRUE(simdb_.getTessary(&request, &reply));
  EXPECT_EQ(reply.Id, 2u);
  EXPECT_EQ(reply.ClientId, 2u);
  EXPECT_STREQ(reply.AliasName, "vurozir");
  // 4294967298 is 2 to the power of 32 plus 2. Cut to 32 bits it would become 2, the id of the
  // local Tessary.
  request.Id = 4294967298;  // past the table's int keys: refused, not Tessary 2
  EXPECT_FALSE(simdb_.getTessary(&request, &reply));
  EXPECT_EQ(simdb_.getLastError(), 0x4000005u);
}

// ---- Installed agents, versions, names

TEST_F(LookupsTest, InstalledAppsInRowOrder) {
  std::list<_appTypeCodePair> apps;
  ASSERT_TRUE(simdb_.lookupAllInstalledClApps(2, apps, nullptr));
  // The Vurozir software's install record carries its own type code.
  EXPECT_EQ(apps, (std::list<_appTypeCodePair>{{1000, 0x3000000}, {1001, 0}}));
  apps.clear();
  // A client without agents, or without a row, is a success with an empty list. Only a failed read
  // returns false, as the armed fault shows.
  EXPECT_TRUE(simdb_.lookupAllInstalledClApps(99, apps, nullptr));
  EXPECT_TRUE(apps.empty());

  // Makes the next database statement fail with SQLite's code 10.
  kzplatform::FaultArm("db.exec", 1, 10);
  EXPECT_FALSE(simdb_.lookupAllInstalledClApps(2, apps, nullptr));
  EXPECT_EQ(simdb_.getLastError(), 0x40000c8u);
}

TEST_F(LookupsTest, VersionInfoOfAnInstalledAgent) {
  Exec("INSERT INTO simAllOstrelRel(id, release, buildNum) VALUES (15, '10.0', 1)");
  Exec("INSERT INTO APP_Client(id, name) VALUES (8, 'eight'), (9, 'nine'), (10, 'ten')");
  Exec(
      "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, OpTime) VALUES "
      "(8, 1001, 0, 'Install', 14, '0(BUILD84)x', 1000000000), "
      "(9, 1001, 0, 'Install', 15, '(B7)', 1000000000), "
      "(10, 1001, 0, 'Install', 14, '84', 1000000000)");
  // For client 8 the release and build are joined with a dot to '9.0.0(BUILD84)x' and cut after
  // the ')'. For client 9 they are joined without a dot. For client 10 there is no ')' to cut at,
  // so the joined text ends up empty while release and build are still filled.
  struct Case {
    int clientId;
    const char* release;
    const char* build;
    int releaseId;
    const char* releaseBuild;
  } cases[] = {
      {8, "9.0", "0(BUILD84)x", 14, "9.0.0(BUILD84)"},  // old release: cut after ')'
      {9, "10.0", "(B7)", 15, "10.0(B7)"},              // newer: joined as they stand
      {10, "9.0", "84", 14, ""},                        // old, no ')': nothing left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientId);
    std::string release, build, releaseBuild, timeText;
    // The -5 is a value no case expects, so a release id that is never written would be noticed.
    int releaseId = -5, installTime = -5;
    ASSERT_EQ(simdb_.GetVersionInfo(release, build, releaseBuild, releaseId, installTime, timeText,
                                    c.clientId, 1001, 0, nullptr),
              0u);
    EXPECT_EQ(release, c.release);
    EXPECT_EQ(build, c.build);
    EXPECT_EQ(releaseId, c.releaseId);
    EXPECT_EQ(releaseBuild, c.releaseBuild);
    EXPECT_FALSE(timeText.empty());
  }
  // No install record: success with every output cleared.
  std::string release = "x", build = "x", releaseBuild = "x", timeText = "x";
  int releaseId = 5, installTime = 5;
  // A caller cannot tell a missing record by the return code, which is 0 here too. It has to look
  // at the emptied outputs; a failed read has its own code, as the last call shows.
  EXPECT_EQ(simdb_.GetVersionInfo(release, build, releaseBuild, releaseId, installTime, timeText,
                                  77, 1001, 0, nullptr),
            0u);
  EXPECT_EQ(release + build + releaseBuild + timeText, "");
  EXPECT_EQ(releaseId + installTime, 0);

  kzplatform::FaultArm("db.exec", 1, 10);
  EXPECT_EQ(simdb_.GetVersionInfo(release, build, releaseBuild, releaseId, installTime, timeText, 8,
                                  1001, 0, nullptr),
            0x40001c9u);
}

TEST_F(LookupsTest, NASInstalled) {
  // Both start at the opposite of what is expected, so the first call must write them even when it
  // finds nothing.
  int value = -1;
  bool installed = true;
  EXPECT_EQ(simdb_.GetIsNASInstalled(2, value, installed, nullptr), 0u);
  EXPECT_FALSE(installed);
  EXPECT_EQ(value, 0);
  Exec(
      "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId) "
      "VALUES (2, 13, 42, 'Install', 14)");
  // The value handed back is the LicType of the install record, 42 in the row just added.
  EXPECT_EQ(simdb_.GetIsNASInstalled(2, value, installed, nullptr), 0u);
  EXPECT_TRUE(installed);
  EXPECT_EQ(value, 42);
}

TEST_F(LookupsTest, AppTypeNameFitsTheCallersBuffer) {
  char name[32];
  // The length goes in as the buffer's size and comes out as the text's length: 32 becomes 7 for
  // 'Vurozir'. With 5, four characters and the NUL fit, and the length stays 5. A text that fits
  // is at most size - 1 long, so an unchanged length marks a cut one.
  int length = sizeof(name);
  ASSERT_TRUE(simdb_.getApptypeName(1000, 2, name, &length));
  EXPECT_STREQ(name, "Vurozir");
  EXPECT_EQ(length, 7);
  length = 5;  // cut to length - 1, length kept
  ASSERT_TRUE(simdb_.getApptypeName(1000, 2, name, &length));
  EXPECT_STREQ(name, "Vuro");
  EXPECT_EQ(length, 5);
  length = 0;
  EXPECT_FALSE(simdb_.getApptypeName(1000, 2, name, &length));
  // Set again before each use, since the call both reads and writes it.
  length = sizeof(name);
  EXPECT_FALSE(simdb_.getApptypeName(4242, 2, name, &length));
  EXPECT_FALSE(simdb_.getApptypeName(1000, 2, nullptr, &length));
}

// ---- Clients

TEST_F(LookupsTest, ClientInfoByIdOrName) {
  unsigned long id = 0, tessaryId = 0;
  std::string shortName, hostName;
  // An id of 0 means a search by name, which ignores case: 'VUROZIR' finds 'vurozir'. The result
  // is an error code with 0 for success, unlike the lookups that return bool.
  EXPECT_EQ(simdb_.getClientInfo(0, "VUROZIR", id, tessaryId, shortName, hostName, nullptr), 0u);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(tessaryId, 2u);
  EXPECT_EQ(shortName, "vurozir");
  EXPECT_EQ(hostName, "localhost");
  EXPECT_EQ(simdb_.getClientInfo(0, "", id, tessaryId, shortName, hostName, nullptr), 0x4000005u);
  EXPECT_EQ(
      simdb_.getClientInfo(0, "nobody' OR '1'='1", id, tessaryId, shortName, hostName, nullptr),
      0x40000c4u);
  EXPECT_EQ(simdb_.getLastError(), 0x40000c4u);
}

TEST_F(LookupsTest, NASClientConfiguredIsNeverTrueForAFoundClient) {
  // The return value says whether the client was found, the flag whether it is configured. The
  // flag starts as true, so the false below was written by the call.
  bool configured = true;
  char name[] = "vurozir";
  EXPECT_TRUE(simdb_.isNASClientConfigured(name, configured, nullptr));
  EXPECT_FALSE(configured);
  char unknown[] = "nobody";
  EXPECT_FALSE(simdb_.isNASClientConfigured(unknown, configured, nullptr));
}

TEST_F(LookupsTest, OSInfoClientProperty) {
  // The four texts are stored in one value with ':-' between them. Reading splits at the first
  // three separators only, so the last text may hold one itself: 'a:-b' comes back whole.
  ASSERT_TRUE(simdb_.setOSInfoInClientProp(2, "Linux", "6.1", "x86_64", "a:-b", nullptr));
  EXPECT_EQ(db_.QueryText("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 2 AND "
                          "attrName = 'simOSInfo' AND modified = 0"),
            "Linux:-6.1:-x86_64:-a:-b");
  std::string s1, s2, s3, s4;
  ASSERT_TRUE(simdb_.getOSInfoInClientProp(2, s1, s2, s3, s4, nullptr));
  EXPECT_EQ(s1 + "|" + s2 + "|" + s3 + "|" + s4, "Linux|6.1|x86_64|a:-b");
  EXPECT_FALSE(simdb_.setOSInfoInClientProp(2, "Linux", nullptr, "x", "y", nullptr));

  // Too few separators: the texts found before the gap stay set.
  Exec("INSERT INTO APP_Client(id, name) VALUES (3, 'three')");
  // Creates the property row that the UPDATE below changes.
  ASSERT_TRUE(simdb_.setOSInfoInClientProp(3, "", "", "", "", nullptr));
  Exec("UPDATE APP_ClientProp SET attrVal = 'AIX:-7.2' WHERE componentNameId = 3");
  // 'AIX:-7.2' has one separator. 'AIX' ends at it and is set; '7.2' has none after it, so the
  // second text and those behind it keep 'old'. A caller must not use the outputs after a false.
  s1 = s2 = s3 = s4 = "old";
  EXPECT_FALSE(simdb_.getOSInfoInClientProp(3, s1, s2, s3, s4, nullptr));
  EXPECT_EQ(s1 + "|" + s2 + "|" + s3 + "|" + s4, "AIX|old|old|old");
  EXPECT_FALSE(simdb_.getOSInfoInClientProp(77, s1, s2, s3, s4, nullptr));
}

TEST(LookupsNoTessaryTest, TessaryIdFromTheSettingsIsNeeded) {
  // Not on the fixture, whose settings hold the id. Without it even a request that names client 2
  // fails. The tests ask only for a nonzero code, not for a certain one.
  kztest::TestDb db("inst");  // no nTESSARYID
  KZSimDb simdb;
  SIM_TessaryReq_t request;
  EXPECT_FALSE(simdb.getTessary(&request, nullptr));
  EXPECT_NE(simdb.getLastError(), 0u);
  unsigned long id = 0, tessaryId = 0;
  std::string shortName, hostName;
  EXPECT_NE(simdb.getClientInfo(2, "", id, tessaryId, shortName, hostName, nullptr), 0u);
}

}  // namespace
