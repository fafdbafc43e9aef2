// The agent and domain settings stored at install and the settings the
// agent settings requests change, on a real database: what each writes, what
// a refusal leaves behind, and that a caller's transaction stays the
// caller's.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/db/db_tran.h"
#include "platform/lib/sibling_calls.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/application_type_sharepoint.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_tessary.h"
#include "support/db_dump.h"
#include "support/test_db.h"

namespace {

// Runs KZSimDb's settings, filter and first-backup methods against a database that each test gets
// from its own TestDb. The common fixture adds two clients; two derived fixtures add subclients,
// or a regular backup set and a storage policy. A typical test dumps the database, makes a call,
// then checks the returned code, the rows and the difference between the dumps. Refusals are
// provoked with bad arguments, SQL triggers or armed fault points, and a recorder captures the
// calls that would start a backup. Armed faults outlive the fixture object, so they have to be
// cleared before the next test.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrNoMediaAgent = 0x4000099;
constexpr unsigned long kErrClientLookup = 0x400009d;
constexpr unsigned long kErrHostLookup = 0x40000c4;
constexpr unsigned long kErrSetValue = 0x40000d2;
constexpr unsigned long kErrGlobalFilter = 0x400012b;
constexpr unsigned long kErrNoInstance = 0x400012d;
constexpr unsigned long kErrNoOEMEmail = 0x400015a;

// The id 2 is repeated as a literal throughout: the first argument of ApplicationId, the argument
// of KZTessary, and the APP_Client row whose csHostName the alert tests update. Change them
// together.
const char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";
// The tests pass this same text from their own writable arrays. If one of those copies changed and
// this did not, the searches for the plain password would look for a text that was never given.
const char kPassword[] = "Sesame-4711";

// ma (10) is a MediaAgent, plain (11) a base client only.
const char kClients[] =
    "INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'ma', 'ma.test'), "
    "(11, 'plain', 'plain.test');"
    "INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 2), (10, 4), (11, 4);"
    "INSERT INTO MMHost(ClientId, MmHostType, MmHostEnabled) VALUES (10, 1, 1);";

class AgentSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db_.Exec(kClients), ""); }
  // Google Test runs this even after a fatal assertion has ended the test body, so a fault armed
  // by a test that stopped early does not reach the next one.
  void TearDown() override { kzplatform::FaultClear(); }

  std::vector<std::string> Dump() { return kztest::DumpDatabase(db_.path()); }
  // Whether `text` is in any file under the home.
  bool InHome(const std::string& text) {
    std::string out;
    // With -F the text is matched literally, which the searches for log lines ending in an open
    // bracket need. The -- keeps a text that starts with a dash from being read as an option. The
    // text goes between single quotes, so it must not contain one itself. Because -l prints file
    // names, output of any length means a match.
    std::string cmd = "grep -rlF -- '" + text + "' '" + db_.home().dir() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[256];
    while (p != nullptr && fgets(buf, sizeof(buf), p) != nullptr) out += buf;
    if (p != nullptr) pclose(p);
    return !out.empty();
  }

  kztest::TestDb db_{"inst", kSettings};
};

// The one accepted case comes first, so the refusals after it are compared with a database that
// already holds the stored location; a refusal that cleared or overwrote it would show up as a
// difference.
TEST_F(AgentSettingsTest, IndexCacheIsStoredForAMediaAgentOnly) {
  struct Case {
    const char* host;
    const char* dir;
    std::string user;
    unsigned long code;
  } cases[] = {
      {"ma.test", "/ic", "icuser", 0},
      {"plain.test", "/ic", "icuser", kErrNoMediaAgent},  // no MMHost row: none is made
      {"ghost.test", "/ic", "icuser", kErrHostLookup},
      {"ma.test", "", "icuser", kErrMissingArgument},
      {nullptr, "/ic", "icuser", kErrMissingArgument},
      {"ma.test", "/ic", std::string(300, 'u'), kErrInvalidArgument},  // not read back whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host == nullptr ? "(null)" : c.host);
    // Taken anew for each case, because the first case changes the MMHost row and a single dump
    // from before the loop would blame that change on the later ones.
    const auto before = Dump();
    char password[] = "Sesame-4711";
    KZSimDb simDb;
    const int code =
        simDb.moveIndexCacheInfoToDB(const_cast<char*>(c.host), true, const_cast<char*>(c.dir),
                                     const_cast<char*>(c.user.c_str()), password, nullptr);
    EXPECT_EQ(static_cast<unsigned long>(code), c.code);
    const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
    if (c.code != 0) {
      EXPECT_TRUE(diff.empty()) << diff.ToString();
      continue;
    }
    EXPECT_EQ(db_.QueryText("SELECT IndexCachePathName || ',' || IndexCacheUser FROM MMHost "
                            "WHERE ClientId = 10"),
              "/ic,icuser");
    // This shows that something was stored for the password, and the search after the loop shows
    // that it is not the plain text. Neither check is enough alone.
    EXPECT_NE(db_.QueryText("SELECT IndexCachePassword FROM MMHost WHERE ClientId = 10"), "");
  }
  EXPECT_FALSE(InHome(kPassword));
  // The record's refusal (plain.test has no MMHost row) is logged as such.
  EXPECT_TRUE(InHome("setMediaAgentIndexCacheLocation failed"));
  // The text searched for just above is the beginning of this one, so that check passes for either
  // wording. This one tells the two apart.
  EXPECT_FALSE(InHome("setMediaAgentIndexCacheLocation failed. Error"));
}

TEST_F(AgentSettingsTest, IndexCacheNullAccountIsEmptyAndACallersTransactionStaysOpen) {
  DBtran tran(false);
  ASSERT_EQ(tran.startTran(), 0);
  KZSimDb simDb;
  char host[] = "ma.test", dir[] = "/cache";
  EXPECT_EQ(simDb.moveIndexCacheInfoToDB(host, false, dir, nullptr, nullptr, &tran), 0);
  EXPECT_TRUE(tran.isOpen());  // neither committed nor rolled back here
  // The rollback has to take the new path with it, which proves that the call wrote through the
  // transaction it was handed and not through one of its own.
  ASSERT_EQ(tran.rollbackTran(), 0);
  EXPECT_EQ(db_.QueryText("SELECT IFNULL(IndexCachePathName, '') FROM MMHost"), "");

  ASSERT_EQ(tran.startTran(), 0);
  EXPECT_EQ(simDb.moveIndexCacheInfoToDB(host, false, dir, nullptr, nullptr, &tran), 0);
  ASSERT_EQ(tran.commitTran(false), 0);
  // In SQL, joining NULL to a text gives NULL. Getting "/cache,," back therefore proves that the
  // null user and password were stored as empty texts, not as NULL.
  EXPECT_EQ(db_.QueryText("SELECT IndexCachePathName || ',' || IndexCacheUser || ',' || "
                          "IndexCachePassword FROM MMHost"),
            "/cache,,");
}

// The account is read back through ApplicationTypeSharePointRemoteSQL, so the round trip covers
// both directions: the getter returns the plain password although no file under the home contains
// it.
TEST_F(AgentSettingsTest, SharePointAccountIsEncipheredAndARefusedNameStopsThePassword) {
  SIM_SetSQLInfoSharePointV2DBReq_t request;
  char user[] = "spadmin", password[] = "Sesame-4711", client[] = "plain.test";
  request.UserName = user;
  request.Password = password;
  request.ClientName = client;
  for (unsigned long type : {69UL, 78UL, 89UL}) {
    request.AppType = type;
    std::string errorText;
    EXPECT_EQ(KZSimDb().setSQLInfoSharePointDB(&request, errorText), 0u) << errorText;
    ApplicationTypeSharePointRemoteSQL agent(11, type);
    std::string readUser, readPassword;
    EXPECT_EQ(agent.getRemoteSQLServerUserName(readUser), 0);
    EXPECT_EQ(agent.getRemoteSQLServerPassword(readPassword), 0);
    EXPECT_EQ(readUser + "/" + readPassword, "spadmin/Sesame-4711");
  }
  EXPECT_FALSE(InHome(kPassword));

  // Another agent type changes nothing; a null text or an unknown client is
  // refused before anything is written.
  request.AppType = 33;
  std::string errorText;
  // One dump serves the unhandled agent type, the three null texts and the unknown client; the
  // single comparison after them covers all five calls.
  auto before = Dump();
  EXPECT_EQ(KZSimDb().setSQLInfoSharePointDB(&request, errorText), 0u);
  request.AppType = 78;
  // Goes through the addresses of the request's fields so that exactly one is null at a time. The
  // saved pointer is put back before the next round; otherwise the later rounds would be refused
  // for an earlier field.
  for (char** text : {&request.ClientName, &request.UserName, &request.Password}) {
    char* given = *text;
    *text = nullptr;
    EXPECT_EQ(KZSimDb().setSQLInfoSharePointDB(&request, errorText), kErrMissingArgument);
    EXPECT_EQ(errorText, "setSQLInfoSharePointDB: Invalid args passed.");
    *text = given;
  }
  char ghost[] = "ghost.test";
  request.ClientName = ghost;
  EXPECT_EQ(KZSimDb().setSQLInfoSharePointDB(&request, errorText), kErrHostLookup);
  EXPECT_EQ(errorText, "setSQLInfoSharePointDB: client.lookup() failed.");
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());

  // A refused user name: the password is not tried, the text holds both.
  request.ClientName = client;
  // The rows stored by the loop above are deleted so that the count at the end can be 0. The
  // trigger refuses the user name only: had the password been tried after it, its row would have
  // gone in and the count would not be 0.
  ASSERT_EQ(db_.Exec("DELETE FROM APP_ClientProp WHERE attrName LIKE 'Remote SQL%';"
                     "CREATE TRIGGER refuse BEFORE INSERT ON APP_ClientProp "
                     "WHEN NEW.attrName LIKE 'Remote SQL User Name%' "
                     "BEGIN SELECT RAISE(ABORT, 'no such login'); END;"),
            "");
  EXPECT_EQ(KZSimDb().setSQLInfoSharePointDB(&request, errorText), kErrSetValue);
  // Calling rfind with position 0 can match only at the start, so a result of 0 means "begins
  // with". The same idiom is used for the other error texts and for filtering the recorded
  // arguments.
  EXPECT_EQ(errorText.rfind("setSQLInfoSharePointDB: AppManager Error: Failed to set the remote "
                            "SQL user name. Error: ",
                            0),
            0u)
      << errorText;
  EXPECT_NE(errorText.find("no such login"), std::string::npos) << errorText;
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_ClientProp WHERE attrName LIKE 'Remote SQL%'"),
            0);
}

TEST_F(AgentSettingsTest, ExchangeServerNameAndSearchWebServer) {
  // The server name belongs to an instance, so an application id has to exist first. Its number is
  // what the call receives, and the name is read back through a new ApplicationId built from that
  // number.
  ApplicationId appId(2, 11, 56, DefaultInstanceName, DefaultBackupSetName, DefaultSubclientName);
  ASSERT_EQ(appId.createApplicationId(), 0);
  unsigned long number = 0;
  ASSERT_EQ(appId.getAppId(number), 0);
  char server[] = "exch01";
  KZSimDb simDb;
  EXPECT_TRUE(simDb.SetExchangeServerNameInCSDB(server, 56, number, nullptr));
  std::string name;
  ASSERT_EQ(ApplicationId(2, number).getInstance()->getServerName(name), 0);
  EXPECT_EQ(name, "exch01");
  // No application id has this number. The method only answers false, so the reason has to be
  // taken from getLastError before the next call on the same object.
  EXPECT_FALSE(simDb.SetExchangeServerNameInCSDB(server, 56, 99999, nullptr));
  EXPECT_EQ(simDb.getLastError(), kErrNoInstance);
  EXPECT_FALSE(simDb.SetExchangeServerNameInCSDB(nullptr, 56, number, nullptr));
  EXPECT_EQ(simDb.getLastError(), kErrMissingArgument);

  // The search server: from "Desktop Search Server" when unset, kept when set.
  ASSERT_EQ(db_.Exec("INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) VALUES "
                     "(10, 'Desktop Search Server', '1')"),
            "");
  // Client 10 carries the property and client 11 has no search server yet, so 11 is given 10.
  EXPECT_EQ(simDb.preConfigWebServerforExch(11, nullptr), 0);
  unsigned long web = 0;
  ASSERT_EQ(ClientProperties(11).getWebServerForSearch(web), 0);
  EXPECT_EQ(web, 10u);
  // The value 2 differs from the 10 that would be picked, so a call that overwrote the setting
  // would appear in the comparison.
  ASSERT_EQ(ClientProperties(11).setWebServerForSearch(2), 0);
  const auto before = Dump();
  EXPECT_EQ(simDb.preConfigWebServerforExch(11, nullptr), 0);
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
}

TEST_F(AgentSettingsTest, AlertSenderIsTheOEMMailAtTheVurozirUnlessOneIsSet) {
  ASSERT_EQ(db_.Exec("UPDATE APP_Client SET csHostName = 'cs.test' WHERE id = 2;"
                     "INSERT INTO simMiniBrand(MiniBrandId) VALUES (7);"
                     "INSERT INTO simOEMProp(OemId, name, value) VALUES (7, 'e-mail', '')"),
            "");
  KZSimDb simDb;
  EXPECT_EQ(simDb.setFTPValues(7, nullptr), 0u);
  std::string sender;
  ASSERT_EQ(KZTessary(2).getAlertSendersAddress(sender), 0);
  // The sender is the e-mail value, an @ and the host name of client 2: an empty value and
  // "cs.test" give "@cs.test".
  EXPECT_EQ(sender, "@cs.test");  // an empty e-mail value
  EXPECT_EQ(simDb.setFTPValues(1, nullptr), 0u);
  ASSERT_EQ(KZTessary(2).getAlertSendersAddress(sender), 0);
  EXPECT_EQ(sender, "@cs.test");  // kept
  // A sender is already stored by now, yet the call fails: keeping the old sender does not excuse
  // an id that has no e-mail property.
  EXPECT_EQ(simDb.setFTPValues(99, nullptr), kErrNoOEMEmail);
}

// Without the Vurozir's host name no sender is stored: "<mail>@" reaches no
// one.
TEST_F(AgentSettingsTest, AlertSenderIsNotStoredWithoutTheVurozirsHostName) {
  ASSERT_EQ(db_.Exec("INSERT INTO simMiniBrand(MiniBrandId) VALUES (7);"
                     "INSERT INTO simOEMProp(OemId, name, value) VALUES (7, 'e-mail', 'mail');"
                     "UPDATE APP_Client SET csHostName = '' WHERE id = 2"),
            "");
  const auto before = Dump();
  const struct {
    const char* what;
    const char* fault;
  } cases[] = {{"no host name", nullptr}, {"the host name unread", "db.exec"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Armed just before the object is made and cleared before the next dump, so that the fault is
    // aimed at the call under test and not at the test's own queries.
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, 10);  // SQLITE_IOERR
    KZSimDb simDb;
    EXPECT_EQ(simDb.setFTPValues(7, nullptr), kErrHostLookup);
    EXPECT_EQ(simDb.getLastError(), kErrHostLookup);
    kzplatform::FaultClear();
    EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
  }
  // A sender already stored is kept: the host name is not needed then.
  ASSERT_EQ(KZTessary(2).setAlertSendersAddress("alerts@old.test", nullptr), 0);
  EXPECT_EQ(KZSimDb().setFTPValues(7, nullptr), 0u);
  std::string stored;
  ASSERT_EQ(KZTessary(2).getAlertSendersAddress(stored, nullptr), 0);
  EXPECT_EQ(stored, "alerts@old.test");
}

// A Tessary id of 0 with no reason from the platform is still a failure,
// with a code of its own.
TEST(AgentSettingsNoTessary, ATessaryIdOfZeroIsAFailureWithACode) {
  // The shared fixture builds its database with id 2, so this test uses plain TEST and makes a
  // database with its own settings.
  kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 0\n"};
  constexpr unsigned long kErrNoTessaryId = 0x4000098;
  KZSimDb simDb;
  EXPECT_EQ(simDb.setFTPValues(7, nullptr), kErrNoTessaryId);
  EXPECT_EQ(simDb.getLastError(), kErrNoTessaryId);
  char server[] = "exch01";
  // A second object, so that the last error checked below cannot be the one left by setFTPValues.
  KZSimDb exchange;
  EXPECT_FALSE(exchange.SetExchangeServerNameInCSDB(server, 56, 1, nullptr));
  EXPECT_EQ(exchange.getLastError(), kErrNoTessaryId);
}

// Subclients of agent 29 on client 11: two of the user's, the indexing one,
// a hidden one (automatic filters) and a dummy one (filters in use).
class GlobalFilterTest : public AgentSettingsTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: it inserts client 11, which the application ids below
    // belong to.
    AgentSettingsTest::SetUp();
    for (const char* name : {"default", "docs", IndexingSubclientName, "hidden", "dummy"}) {
      ApplicationId id(2, 11, 29, DefaultInstanceName, DefaultBackupSetName, name);
      ASSERT_EQ(id.createApplicationId(), 0);
    }
    // Filters() reads bit 10 (0x400) as auto and bit 11 (0x800) as use. So 0x600 and 0x420 both
    // give 1:0, and 0x810 gives 0:1; the remaining bits, 0x200, 0x20 and 0x10, are what set these
    // three apart from the user's subclients. The SQL spells out the indexing subclient's name, so
    // it must stay equal to IndexingSubclientName.
    ASSERT_EQ(db_.Exec("UPDATE APP_Application SET subclientStatus = subclientStatus | 0x600 "
                       "WHERE subclientName = 'indexingSubclient';"
                       "UPDATE APP_Application SET subclientStatus = subclientStatus | 0x420 "
                       "WHERE subclientName = 'hidden';"
                       "UPDATE APP_Application SET subclientStatus = subclientStatus | 0x810 "
                       "WHERE subclientName = 'dummy'"),
              "");
  }
  // name:auto:use of each subclient of agent 29.
  std::string Filters() {
    // The inner query sorts by id, which is the order SetUp made the subclients in and the order
    // the expected texts use. For example, status 0x810 shifted right by 10 is 2, whose lowest bit
    // is 0, and shifted by 11 is 1, giving "dummy:0:1".
    return db_.QueryText(
        "SELECT group_concat(subclientName || ':' || ((subclientStatus >> 10) & 1) || ':' || "
        "((subclientStatus >> 11) & 1), ' ') FROM (SELECT * FROM APP_Application "
        "WHERE clientId = 11 AND appTypeId = 29 ORDER BY id)");
  }
};

// The modes run one after another on the same rows: 1 turns on use, 2 turns on both bits, and 0
// then has to clear both. The last three subclients start with one bit set, so writing mode 0 to
// them by mistake would show.
TEST_F(GlobalFilterTest, EachModeOnEveryUserSubclient) {
  struct Case {
    int mode;
    const char* filters;
  } cases[] = {
      {1, "default:0:1 docs:0:1 indexingSubclient:1:0 hidden:1:0 dummy:0:1"},
      {2, "default:1:1 docs:1:1 indexingSubclient:1:0 hidden:1:0 dummy:0:1"},
      {0, "default:0:0 docs:0:0 indexingSubclient:1:0 hidden:1:0 dummy:0:1"},
  };
  for (const Case& c : cases) {
    KZSimDb simDb;
    EXPECT_EQ(simDb.EnableGlobalFilters(11, 29, c.mode, nullptr), 0u);
    EXPECT_EQ(Filters(), c.filters) << "mode " << c.mode;
  }
}

TEST_F(GlobalFilterTest, UndefinedModeAndFailedWriteChangeNothing) {
  // Starts from mode 1 so that the later request for mode 0 has something to change; from a
  // cleared state, a write that was not rolled back could go unnoticed.
  ASSERT_EQ(KZSimDb().EnableGlobalFilters(11, 29, 1, nullptr), 0u);
  const auto before = Dump();
  EXPECT_EQ(KZSimDb().EnableGlobalFilters(11, 29, 3, nullptr), kErrInvalidArgument);
  EXPECT_EQ(KZSimDb().EnableGlobalFilters(11, 29, -1, nullptr), kErrInvalidArgument);
  // The second subclient's write fails: the first one's is rolled back too.
  ASSERT_EQ(db_.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON APP_Application "
                     "WHEN NEW.subclientName = 'docs' BEGIN SELECT RAISE(ABORT, 'locked'); END;"),
            "");
  EXPECT_EQ(KZSimDb().EnableGlobalFilters(11, 29, 0, nullptr), kErrGlobalFilter);
  ASSERT_EQ(db_.Exec("DROP TRIGGER refuse"), "");
  // The trigger was created after the first dump and is dropped before this one, so it cannot
  // count as a difference itself.
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
}

TEST_F(AgentSettingsTest, SQLInstanceDiscoveryOnAndOff) {
  for (bool on : {true, false}) {
    EXPECT_EQ(KZSimDb().enableSQLInstanceAutoDiscovery(11, on, nullptr), 0u);
    // Starts as the opposite of the expected value, so a getter that succeeds without filling it
    // in fails the check.
    bool read = !on;
    ASSERT_EQ(ApplicationTypeMSSQL(11, 81).getAutoDiscoverSQLInstances(read), 0);
    EXPECT_EQ(read, on);
  }
}

// The first backup: the agent's on-demand set found, made, or an unmarked
// one taken and marked; PeerInstallLib handed its ids.
class FirstBackupTest : public AgentSettingsTest {
 protected:
  void SetUp() override {
    AgentSettingsTest::SetUp();
    // Gives the agent an ordinary backup set beside which the on-demand one has to be found or
    // made, so picking the wrong set would show in the ids.
    ApplicationId regular(2, 11, 29, DefaultInstanceName, DefaultBackupSetName, "default");
    ASSERT_EQ(regular.createApplicationId(), 0);
    // The policy id 5 that the tests pass has to name a row here, or making a set is refused.
    ASSERT_EQ(db_.Exec("INSERT INTO ArchGroup(id, name) VALUES (5, 'sp5')"), "");
  }
  // The ids of the on-demand set's subclient.
  AppIdInfo OnDemandIds() {
    AppIdInfo info;
    ApplicationId set(2, 11, 29, KZ_DEFAULT_INSTANCE_ID, KZ_ON_DEMAND_BST, DefaultSubclientName);
    // Looks the set up by its names, so this also checks that the set exists. One test calls the
    // method for that check alone and drops the result.
    EXPECT_EQ(set.getAppIdInfo(info), 0);
    return info;
  }
  // The arguments the entry was called with, but the transaction.
  std::string EntryIds(const kzplatform::SiblingCallRecorder& rec) {
    const auto calls = rec.calls("simCSStartFirstBackup");
    // Any number of calls other than one gives a text that cannot equal Expected(), with the count
    // visible in the failure message. A test that starts several backups has to clear the recorder
    // in between.
    if (calls.size() != 1) return "calls: " + std::to_string(calls.size());
    std::string out;
    for (const std::string& a : calls[0].args) {
      if (a.rfind("tran=", 0) != 0) out += a + " ";
    }
    return out;
  }
  std::string Expected(const AppIdInfo& i) {
    std::ostringstream s;
    // Must match EntryIds() to the character, including the space after the last argument. The 2
    // is the number of entries in content_ and the paths are its entries in order, so a change
    // there has to be made here too.
    s << "tessaryId=2 clientId=11 appType=29 instanceId=" << i.instanceId
      << " backupSetId=" << i.backupSetId << " subclientId=" << i.subclientId
      << " content=2 path=\"/home\" path=\"/etc\" ";
    return s.str();
  }
  const std::vector<std::string> content_{"/home", "/etc"};
};

TEST_F(FirstBackupTest, MakesMarksAndStartsTheOnDemandSet) {
  kzplatform::SiblingCallRecorder rec;
  std::string errorText;
  EXPECT_EQ(KZSimDb().StartFirstBackup("plain.test", content_, 29, 5, errorText, nullptr), 0u)
      << errorText;
  const AppIdInfo info = OnDemandIds();
  EXPECT_EQ(EntryIds(rec), Expected(info));
  // The mark is bit 0x100 of the set's status, read as 256. The policy id 5 has to arrive in both
  // the data and the log column.
  EXPECT_EQ(db_.QueryText("SELECT (status & 0x100) || ',' || dataArchGrpID || ',' || logArchGrpID "
                          "FROM APP_BackupSetName b, APP_Application a WHERE b.id = a.backupSet "
                          "AND a.id = " + std::to_string(info.subclientId)),
            "256,5,5");

  // Asked again, the marked set is found: nothing new is made.
  rec.Clear();
  const auto before = Dump();
  EXPECT_EQ(KZSimDb().StartFirstBackup("plain.test", content_, 29, 5, errorText, nullptr), 0u);
  EXPECT_EQ(EntryIds(rec), Expected(info));
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
}

TEST_F(FirstBackupTest, AnUnmarkedSetIsTakenAndMarked) {
  ApplicationId set(2, 11, 29, KZ_DEFAULT_INSTANCE_ID, KZ_ON_DEMAND_BST, DefaultSubclientName);
  ASSERT_EQ(set.createApplicationId(), 0);  // left without its on-demand mark
  kzplatform::SiblingCallRecorder rec;
  std::string errorText;
  EXPECT_EQ(KZSimDb().StartFirstBackup("plain.test", content_, 29, 5, errorText, nullptr), 0u)
      << errorText;
  EXPECT_EQ(EntryIds(rec), Expected(OnDemandIds()));
  // A count of 1 shows that the existing set was taken over and no second one was made beside it.
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_BackupSetName WHERE name = "
                         "'defaultOnDemandBackupSet'"),
            1);
}

TEST_F(FirstBackupTest, FailuresAnswerTheirCodes) {
  std::string errorText;
  EXPECT_EQ(KZSimDb().StartFirstBackup("ghost.test", content_, 29, 5, errorText, nullptr),
            kErrClientLookup);
  EXPECT_EQ(errorText.rfind("KZClient.getClientId() failed for client [ghost.test]", 0), 0u);

  // The entry's refusal is the answer; the set it was handed stays made.
  kzplatform::FaultArm("sib.simCSStartFirstBackup", 1, 0x4000777);
  // The code armed for the entry has to come back unchanged, not replaced by one of KZSimDb's own.
  EXPECT_EQ(KZSimDb().StartFirstBackup("plain.test", content_, 29, 5, errorText, nullptr),
            0x4000777u);
  kzplatform::FaultClear();
  OnDemandIds();

  // A set that cannot be marked fails the request and leaves nothing.
  ASSERT_EQ(db_.Exec("CREATE TRIGGER refuse BEFORE INSERT ON APP_BackupSetProp "
                     "BEGIN SELECT RAISE(ABORT, 'locked'); END;"),
            "");
  const auto before = Dump();
  kzplatform::SiblingCallRecorder rec;
  // Uses agent 33 because agent 29 already has a marked set from the step above. That set would be
  // found without inserting a property, and the trigger would never fire.
  EXPECT_EQ(KZSimDb().StartFirstBackup("plain.test", content_, 33, 5, errorText, nullptr),
            0x40000cdu);
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
  EXPECT_TRUE(rec.calls("simCSStartFirstBackup").empty());
}

// A set would be given the id as its storage policy: an id that names none
// is refused before anything is written or started.
TEST_F(FirstBackupTest, AnIdThatIsNoStoragePolicyIsRefused) {
  const auto before = Dump();
  kzplatform::SiblingCallRecorder rec;
  // SetUp inserted policy 5, which none of these ids names; zero and a negative id are refused
  // with the same code as an unknown one.
  for (int policy : {0, 1, 99, -5}) {
    SCOPED_TRACE(policy);
    std::string errorText;
    KZSimDb simDb;
    EXPECT_EQ(simDb.StartFirstBackup("plain.test", content_, 29, policy, errorText, nullptr),
              kErrMissingArgument);
    EXPECT_EQ(simDb.getLastError(), kErrMissingArgument);
    EXPECT_NE(errorText.find("is not a storage policy."), std::string::npos) << errorText;
  }
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
  EXPECT_TRUE(rec.calls("simCSStartFirstBackup").empty());

  // A set already made and marked never reads the id: the backup starts.
  std::string errorText;
  ASSERT_EQ(KZSimDb().StartFirstBackup("plain.test", content_, 29, 5, errorText, nullptr), 0u)
      << errorText;
  // The id 0 was refused above, but the call before this one has made and marked the set, so now
  // it is not looked at.
  EXPECT_EQ(KZSimDb().StartFirstBackup("plain.test", content_, 29, 0, errorText, nullptr), 0u)
      << errorText;
  // The recorder was not cleared after the refusals, so a count of 2 also confirms that they
  // started nothing.
  EXPECT_EQ(rec.calls("simCSStartFirstBackup").size(), 2u);
}

// The on-demand set's cursor cannot be opened: the log says so, not that a
// fetch failed.
TEST_F(FirstBackupTest, AFailedCursorOpenIsLoggedAsSuch) {
  // Renamed only after SetUp has made its rows, so the lookup of the on-demand set's property is
  // what meets the missing table.
  ASSERT_EQ(db_.Exec("ALTER TABLE APP_BackupSetProp RENAME TO APP_BackupSetProp_gone"), "");
  std::string errorText;
  EXPECT_EQ(KZSimDb().StartFirstBackup("plain.test", content_, 29, 5, errorText, nullptr),
            0x40000c8u);
  // The text handed to the caller names the fetch here too, so the log is the place where a failed
  // open can be told from a failed fetch.
  EXPECT_EQ(errorText, "fetchCursor failed for cursor [AppGetClientInfo]. Error: ");
  EXPECT_TRUE(InHome("openCursor failed. Error ["));
  EXPECT_FALSE(InHome("fetchCursor failed. Error ["));
}

// Inside a caller's transaction the set is the caller's to commit; the
// backup is still started.
TEST_F(FirstBackupTest, ACallersTransactionIsLeftOpen) {
  DBtran tran(false);
  ASSERT_EQ(tran.startTran(), 0);
  kzplatform::SiblingCallRecorder rec;
  std::string errorText;
  EXPECT_EQ(KZSimDb().StartFirstBackup("plain.test", content_, 29, 5, errorText, &tran), 0u)
      << errorText;
  EXPECT_TRUE(tran.isOpen());
  EXPECT_EQ(rec.calls("simCSStartFirstBackup").size(), 1u);
  // The recorded call is not undone by this, but the set is: the count of 0 below proves that it
  // was made inside the caller's transaction.
  ASSERT_EQ(tran.rollbackTran(), 0);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_BackupSetName WHERE name = "
                         "'defaultOnDemandBackupSet'"),
            0);
}

}  // namespace
