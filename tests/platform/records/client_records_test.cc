// The client-side record classes (client record and properties, GUIDs,
// domain, global parameters, client groups, media-agent records) on a real
// database with the build's schema.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/pi/kz_password.h"
#include "platform/records/client_from_guid.h"
#include "platform/records/client_group_assoc.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"
#include "platform/records/kz_client_group.h"
#include "platform/records/kz_global_param.h"
#include "platform/records/kz_tessary.h"
#include "platform/records/kzmmdb_host.h"
#include "platform/records/kzmmdb_media_agent.h"
#include "platform/records/kzmmdb_scm_info.h"
#include "rows/Db/Cursor/AppGetNumOfInstalledClients.h"
#include "support/test_db.h"

namespace {

// Clients 10 (MediaAgent and base client, in group 30) and 11 (base client,
// in groups 30 and 31); client 12 marked deleted under 10's GUID.
class ClientRecordsTest : public ::testing::Test {
 protected:
  ClientRecordsTest() {
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, GUID, status) VALUES "
                       "(10, 'alpha', 'alpha.example.com', 'aaaa-1', 0), "
                       "(11, 'O''Brien', 'obrien.example.com', 'bbbb-2', 0), "
                       "(12, 'alpha', 'alpha.example.com', 'aaaa-1', 4);"
                       "INSERT INTO APP_Platform(clientId, platformType, install_dir) VALUES "
                       "(10, 2, '/opt/ma'), (10, 4, '/opt/base'), (11, 4, '/opt/base');"
                       "INSERT INTO APP_ClientGroup(id, tessaryId, name) VALUES "
                       "(30, 2, 'Servers'), (31, 2, 'Desktops'), (32, 3, 'Servers');"
                       "INSERT INTO APP_ClientGroupAssoc(clientGroupId, clientId) VALUES "
                       "(30, 10), (30, 11), (31, 11);"),
              "");
  }

  int InstalledClients() {
    AppGetNumOfInstalledClients cursor(nullptr);
    cursor.setValues(0);
    if (cursor.openCursor() != 0 || cursor.fetchCursor(true) != 0) return -1;
    int count = cursor.getDataPtr()->numClientsInstalled;
    cursor.closeCursor();
    return count;
  }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
};

// A deleted platform mark is what the platform list and the installed-client
// count read: marking the base platform takes the client out of both; the
// client is left with no platform only when the last one is marked.
TEST_F(ClientRecordsTest, DeletedPlatformMarkIsReadByThePlatformListAndTheCount) {
  const int installed = InstalledClients();  // the Vurozir's own client is one
  ASSERT_GE(installed, 2);
  ClientProperties props(10);
  bool deleted = true;
  ASSERT_EQ(props.isDeletedPlatform(4, deleted), 0);
  EXPECT_FALSE(deleted);

  ASSERT_EQ(props.setDeletedPlatform(4), 0);
  ASSERT_EQ(props.isDeletedPlatform(4, deleted), 0);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(InstalledClients(), installed - 1);
  unsigned long mask = 0;
  std::list<unsigned long> types;
  EXPECT_EQ(KZClient(10ul).getORdPlatformTypes(mask, true, types), KZClient::kPlatformsLeft);
  EXPECT_EQ(mask, 2u);

  ASSERT_EQ(props.setDeletedPlatform(2), 0);
  EXPECT_EQ(KZClient(10ul).getORdPlatformTypes(mask, true, types), 0);
  EXPECT_EQ(mask, 0u);
  EXPECT_TRUE(types.empty());
  // Without the marks the platforms are still there.
  EXPECT_EQ(KZClient(10ul).getORdPlatformTypes(mask, false, types), KZClient::kPlatformsLeft);
  EXPECT_EQ(mask, 6u);
}

// Marks read false until set, and follow every change (set, then cleared).
TEST_F(ClientRecordsTest, MarksAreFalseUntilSet) {
  ClientProperties props(11);
  const struct {
    const char* what;
    std::function<int(bool&)> read;
    std::function<int()> set;
    std::function<int()> clear;
  } cases[] = {
      {"installed", [&](bool& b) { return props.isInstalled(13, b); },
       [&] { return props.setInstalled(13); }, [&] { return props.setUninstalled(13); }},
      {"virtual client", [&](bool& b) { return props.isVirtualClient(b); },
       [&] { return props.setVirtualClient(); }, [&] { return props.clearVirtualClient(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool mark = true;
    ASSERT_EQ(c.read(mark), 0);
    EXPECT_FALSE(mark);
    ASSERT_EQ(c.set(), 0);
    ASSERT_EQ(c.read(mark), 0);
    EXPECT_TRUE(mark);
    ASSERT_EQ(c.clear(), 0);
    ASSERT_EQ(c.read(mark), 0);
    EXPECT_FALSE(mark);
  }
  bool installed = true;
  ASSERT_EQ(props.isInstalled(14, installed), 0);  // another type's mark is not this one's
  EXPECT_FALSE(installed);
}

// A property is never written for a client that has no row, also not the
// last mark the removal sets after the client may be gone: the write
// answers kClientGone and leaves no row behind.
TEST_F(ClientRecordsTest, PropertiesOfAClientThatIsGoneAreNotWritten) {
  ASSERT_EQ(KZClient(11ul).remove(), 0);
  const struct {
    const char* what;
    std::function<int(ClientProperties&)> set;
  } cases[] = {
      {"no physical machine present",
       [](ClientProperties& p) { return p.setNoPhysicalMachinePresent(1); }},
      {"current physical node", [](ClientProperties& p) { return p.setCurrentPhysicalNode(10); }},
      {"named property", [](ClientProperties& p) { return p.setProperty("Any", "1", 1); }},
  };
  for (unsigned long client : {11ul, 99ul}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " of client " + std::to_string(client));
      ClientProperties props(client);
      EXPECT_EQ(c.set(props), kzrec::kClientGone);
      EXPECT_STRNE(props.getErrorString(), "");
    }
  }
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId IN (11, 99)"),
            0);
}

// A getter of an int as one of an unsigned long.
std::function<int(unsigned long&)> OfInt(std::function<int(int&)> get) {
  return [get](unsigned long& v) {
    int n = 7;
    int code = get(n);
    v = static_cast<unsigned long>(n);
    return code;
  };
}

// Number properties: 100 and 0 until set, then the value.
TEST_F(ClientRecordsTest, NumberPropertiesAnswerNoRowUntilSet) {
  ClientProperties props(10);
  using Get = std::function<int(unsigned long&)>;
  using Set = std::function<int(unsigned long)>;
  const struct {
    const char* what;
    Get get;
    Set set;
  } cases[] = {
      {"current physical node", [&](unsigned long& v) { return props.getCurrentPhysicalNode(v); },
       [&](unsigned long v) { return props.setCurrentPhysicalNode(v); }},
      {"web server for search", [&](unsigned long& v) { return props.getWebServerForSearch(v); },
       [&](unsigned long v) { return props.setWebServerForSearch(v); }},
      {"proxy FS client", [&](unsigned long& v) { return props.getProxyFSClientId(v); },
       [&](unsigned long v) { return props.setProxyFSClientId(v); }},
      {"patch location flag", OfInt([&](int& n) { return props.getPatchLocationFlag(n); }),
       [&](unsigned long v) { return props.setPatchLocationFlag(static_cast<int>(v)); }},
      {"no physical machine present",
       OfInt([&](int& n) { return props.getNoPhysicalMachinePresent(n); }),
       [&](unsigned long v) { return props.setNoPhysicalMachinePresent(static_cast<int>(v)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned long value = 9;
    EXPECT_EQ(c.get(value), 100);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(c.set(11), 0);
    ASSERT_EQ(c.set(12), 0);
    ASSERT_EQ(c.get(value), 0);
    EXPECT_EQ(value, 12u);
  }
}

// Passwords are kept enciphered and handed back deciphered.
TEST_F(ClientRecordsTest, PasswordsAreStoredEnciphered) {
  const char kPlain[] = "s3cret pa'ss";
  ClientProperties props(10);
  KZGlobalParam params;
  KZClient client(11ul);
  ASSERT_EQ(client.lookup(), 0);
  ASSERT_EQ(props.setJobResultsDirUserPassword(kPlain), 0);
  ASSERT_EQ(params.setVurozirPatchDirectoryPassword(kPlain), 0);
  ASSERT_EQ(client.setNetworkPassword(kPlain), 0);
  ASSERT_EQ(client.update(), 0);

  const struct {
    const char* what;
    std::function<int(std::string&)> get;
  } cases[] = {
      {"job results directory",
       [&](std::string& p) { return props.getJobResultsDirUserPassword(p); }},
      {"patch directory",
       [&](std::string& p) { return params.getVurozirPatchDirectoryPassword(p); }},
      {"network", [&](std::string& p) { return KZClient(11ul).getNetworkPassword(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string password;
    ASSERT_EQ(c.get(password), 0);
    EXPECT_EQ(password, kPlain);
  }
  EXPECT_EQ(
      db_.QueryInt("SELECT (SELECT COUNT(*) FROM APP_ClientProp WHERE attrVal LIKE '%s3cret%')"
                   " + (SELECT COUNT(*) FROM globalParams WHERE value LIKE '%s3cret%')"
                   " + (SELECT COUNT(*) FROM APP_Client WHERE client_password LIKE "
                   "'%s3cret%')"),
      0);
}

// Accounts that are not configured read as 0 with an empty text: a client
// without a job-results account and a Vurozir without an updates cache are
// plain cases their callers answer, not failures. The support-portal account
// stays 100: without it no portal link can be built.
TEST_F(ClientRecordsTest, AccountsNotConfiguredReadEmpty) {
  ClientProperties props(11);
  KZGlobalParam params;
  const struct {
    const char* what;
    std::function<int(std::string&)> get;
    int code;
  } cases[] = {
      {"network password", [](std::string& t) { return KZClient(10ul).getNetworkPassword(t); }, 0},
      {"job results user", [&](std::string& t) { return props.getJobResultsDirUserName(t); }, 0},
      {"job results password",
       [&](std::string& t) { return props.getJobResultsDirUserPassword(t); }, 0},
      {"patch directory", [&](std::string& t) { return params.getVurozirPatchDirectory(t); }, 0},
      {"patch user", [&](std::string& t) { return params.getVurozirPatchDirectoryUserName(t); }, 0},
      {"patch password", [&](std::string& t) { return params.getVurozirPatchDirectoryPassword(t); },
       0},
      {"support-portal user", [&](std::string& t) { return params.getSorvellUserName(t); }, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "untouched";
    EXPECT_EQ(c.get(text), c.code);
    EXPECT_EQ(text, c.code == 0 ? "" : "untouched");
  }
}

// A GUID finds its live client, whatever the case; names from the wire are
// looked up as themselves.
TEST_F(ClientRecordsTest, GuidFindsItsLiveClient) {
  const struct {
    const char* guid;
    int code;
    unsigned long id;
  } cases[] = {
      {"AAAA-1", 0, 10}, {"bbbb-2", 0, 11},        {"cccc", 100, 0},
      {"", 100, 0},      {"x' OR '1'='1", 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guid);
    ClientFromGUID lookup(c.guid);
    unsigned long id = 99;
    EXPECT_EQ(lookup.getClientId(id), c.code);
    EXPECT_EQ(id, c.id);
  }
  ClientProperties props(11);
  ASSERT_EQ(props.setGuid("dddd-4"), 0);
  std::string guid;
  ASSERT_EQ(props.getGuid(guid), 0);
  EXPECT_EQ(guid, "dddd-4");
  unsigned long id = 0;
  ASSERT_EQ(ClientFromGUID(std::string("DDDD-4")).getClientId(id), 0);
  EXPECT_EQ(id, 11u);
  EXPECT_EQ(ClientProperties(99).setGuid("eeee"), 100);
  EXPECT_EQ(ClientProperties(99).getGuid(guid), 100);
}

// Removing a client takes its row, platforms, properties and group
// memberships, nothing of another client's, and lands whole or not at all.
TEST_F(ClientRecordsTest, RemoveTakesTheClientsOwnRowsOnly) {
  ASSERT_EQ(ClientProperties(10).setVirtualClient(), 0);
  ASSERT_EQ(ClientProperties(11).setVirtualClient(), 0);
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Application(id, clientId, appTypeId) VALUES (50, 10, 29)"),
            "");
  // Rows of the client: its row, platforms, properties, group memberships
  // as the digits of one number.
  auto count = [&](const std::string& id) {
    return db_.QueryInt(
        "SELECT (SELECT COUNT(*) FROM APP_Client WHERE id = " + id +
        ") * 1000 + (SELECT COUNT(*) FROM APP_Platform WHERE clientId = " + id +
        ") * 100 + (SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = " + id +
        ") * 10 + (SELECT COUNT(*) FROM APP_ClientGroupAssoc WHERE clientId = " + id + ")");
  };
  ASSERT_EQ(count("10"), 1211);
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    ASSERT_EQ(KZClient(10ul).remove(&tran), 0);
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  EXPECT_EQ(count("10"), 1211);

  ASSERT_EQ(KZClient("ALPHA", false, 0).remove(), 0);
  EXPECT_EQ(count("10"), 0);
  EXPECT_EQ(count("11"), 1112);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_Client WHERE id = 12"), 1);
  // The application tree is the agents' removal's.
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_Application WHERE id = 50"), 1);
  EXPECT_EQ(KZClient(10ul).remove(), 100);
  EXPECT_EQ(KZClient(0ul).remove(), 100);
}

// The values of the client row the callers read, with the ports' defaults,
// and the install directories written back by update.
TEST_F(ClientRecordsTest, ClientRowValuesAndInstallDirectories) {
  ASSERT_EQ(db_.Exec("UPDATE APP_Client SET jobResultDir = '/jr', csHostName = 'cs.example.com', "
                     "kzdPort = 9400 WHERE id = 10"),
            "");
  KZClient client("alpha.example.com", true, 0);
  std::string text;
  unsigned long port = 0;
  ASSERT_EQ(client.getjobResultDirectory(text), 0);
  EXPECT_EQ(text, "/jr");
  ASSERT_EQ(client.getCSHostname(text), 0);
  EXPECT_EQ(text, "cs.example.com");
  ASSERT_EQ(client.getKZDPort(port), 0);
  EXPECT_EQ(port, 9400u);
  ASSERT_EQ(client.getevmgrcPort(port), 0);
  EXPECT_EQ(port, 8402u);
  ASSERT_EQ(KZClient(11ul).getKZDPort(port), 0);
  EXPECT_EQ(port, 8400u);
  ASSERT_EQ(client.getNetworkHostnameMangled(text), 0);
  EXPECT_EQ(text, "alpha.example.com*alpha*9400*8402");
  text = "untouched";
  EXPECT_EQ(KZClient(99ul).getNetworkHostname(text), 100);
  EXPECT_EQ(KZClient(99ul).getShortName(text), 100);
  EXPECT_EQ(text, "untouched");
  ASSERT_EQ(KZClient(11ul).getShortName(text), 0);
  EXPECT_EQ(text, "O'Brien");

  client.setInstallDirectory(2, "");
  client.setInstallDirectory(1, "/nowhere");  // a platform the client does not have
  client.setjobResultDirectory("/jr2");
  ASSERT_EQ(client.update(), 0);
  KZClient again(10ul);
  ASSERT_EQ(again.getInstallDirectory(2, text), 0);
  EXPECT_EQ(text, "");
  ASSERT_EQ(again.getInstallDirectory(4, text), 0);
  EXPECT_EQ(text, "/opt/base");
  EXPECT_EQ(again.getInstallDirectory(1, text), 100);
  ASSERT_EQ(again.getjobResultDirectory(text), 0);
  EXPECT_EQ(text, "/jr2");
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_Platform WHERE clientId = 10"), 2);
}

// update() writes back only what the record changed: what another record
// wrote since the lookup, in the same transaction, is kept (a new
// job-results directory and password, the dummy flag), and a bit the record
// clears is cleared alone.
TEST_F(ClientRecordsTest, UpdateKeepsWhatOthersChangedSinceTheLookup) {
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  KZClient stale(10ul);
  ASSERT_EQ(stale.lookup(&tran), 0);
  {
    KZClient other(10ul);
    ASSERT_EQ(other.lookup(&tran), 0);
    other.setjobResultDirectory("/jr-new");
    other.setDummyClient();
    ASSERT_EQ(other.setNetworkPassword("pw"), 0);
    ASSERT_EQ(other.update(&tran), 0);
  }
  stale.setDeleted();
  ASSERT_EQ(stale.update(&tran), 0);
  ASSERT_EQ(tran.commitTran(), 0);

  KZClient after(10ul);
  std::string text;
  ASSERT_EQ(after.getjobResultDirectory(text), 0);
  EXPECT_EQ(text, "/jr-new");
  ASSERT_EQ(after.getNetworkPassword(text), 0);
  EXPECT_EQ(text, "pw");
  EXPECT_EQ(after.getStatus(), KZClient::kDeletedStatus);
  EXPECT_EQ(after.getSpecialFlags(), KZClient::kDummyClientFlag);

  ASSERT_EQ(db_.Exec("UPDATE APP_Client SET status = status | 16 WHERE id = 10"), "");
  after.clearDeleted();
  ASSERT_EQ(after.update(), 0);
  EXPECT_EQ(db_.QueryInt("SELECT status * 100 + specialClientFlags FROM APP_Client WHERE id = 10"),
            1600 + KZClient::kDummyClientFlag);
}

TEST_F(ClientRecordsTest, GlobalParameters) {
  KZGlobalParam params;
  int mode = 7;
  bool on = true;
  ASSERT_EQ(params.getCustomerDBMode(mode), 0);  // never set: off
  EXPECT_EQ(mode, 0);
  ASSERT_EQ(params.getUseSecureAgentInstall(on), 0);
  EXPECT_FALSE(on);
  ASSERT_EQ(params.setCustomerDBMode(true), 0);
  ASSERT_EQ(params.setUseSecureAgentInstall(true), 0);
  ASSERT_EQ(params.getCustomerDBMode(mode), 0);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(params.getUseSecureAgentInstall(on), 0);
  EXPECT_TRUE(on);

  std::string site;
  EXPECT_EQ(params.getVurozirFTPSite(site), 100);
  EXPECT_EQ(params.setVurozirFTPSite(nullptr), 100);
  ASSERT_EQ(params.setVurozirFTPSite("ftp://x' OR '1'='1"), 0);
  ASSERT_EQ(params.getVurozirFTPSite(site), 0);
  EXPECT_EQ(site, "ftp://x' OR '1'='1");

  const struct {
    unsigned long appType;
    const char* delimiter;
  } delimiters[] = {{33, "\\"}, {29, "/"}, {10, "/"}, {999, "/"}, {24, ":"}};
  ASSERT_EQ(params.setParam("DirDelimiter 24", ":"), 0);
  for (const auto& d : delimiters) {
    std::string delimiter;
    ASSERT_EQ(params.getDirDelimiter(d.appType, delimiter), 0);
    EXPECT_EQ(delimiter, d.delimiter) << d.appType;
  }
}

// The ER site is stored as one record and valid only whole.
TEST_F(ClientRecordsTest, ERSiteIsOneRecord) {
  KZGlobalParam params;
  ERPath path;
  EXPECT_EQ(params.getERPath(path), 100);
  EXPECT_EQ(params.isERPathValid(), KZGlobalParam::kERPathNotValid);
  ASSERT_EQ(params.setERPath({"host", "", "dir"}), 0);
  EXPECT_EQ(params.isERPathValid(), KZGlobalParam::kERPathNotValid);
  ASSERT_EQ(params.setERPath({"host", "share", "dir"}), 0);
  EXPECT_EQ(params.isERPathValid(), 0);

  // A failed store leaves the old site whole.
  kzplatform::FaultArm("db.exec", 2, 10);
  EXPECT_TRUE(kzdb::IsError(params.setERPath({"other", "other", "other"})));
  kzplatform::FaultClear();
  ASSERT_EQ(params.getERPath(path), 0);
  EXPECT_EQ(path.first + "|" + path.second + "|" + path.third, "host|share|dir");
}

TEST_F(ClientRecordsTest, DomainNameAndAlertSender) {
  KZTessary domain(2);
  std::string text = "x";
  ASSERT_EQ(domain.getTessaryName(text), 0);
  EXPECT_EQ(text, "vurozir");
  ASSERT_EQ(domain.getAlertSendersAddress(text), 0);  // none set: empty, no failure
  EXPECT_EQ(text, "");
  ASSERT_EQ(domain.setAlertSendersAddress("alerts@cs.example.com"), 0);
  ASSERT_EQ(KZTessary(2).getAlertSendersAddress(text), 0);
  EXPECT_EQ(text, "alerts@cs.example.com");
  EXPECT_EQ(KZTessary(9).getTessaryName(text), 100);
  EXPECT_EQ(KZTessary(9).getAlertSendersAddress(text), 100);
  EXPECT_EQ(KZTessary(9).setAlertSendersAddress("a@b"), 100);
}

TEST_F(ClientRecordsTest, ClientGroupLookupIsWithinItsDomain) {
  const struct {
    unsigned long tessary;
    const char* name;
    int code;
    unsigned long id;
  } cases[] = {
      {2, "servers", 0, 30}, {3, "Servers", 0, 32},       {2, "Laptops", 100, 0},
      {2, "", 100, 0},       {2, "x' OR '1'='1", 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KZClientGroup group(c.tessary, c.name);
    EXPECT_EQ(group.lookup(), c.code);
    EXPECT_EQ(group.getClientGroupId(), c.id);
  }
  KZClientGroup byId(31ul);
  ASSERT_EQ(byId.lookup(), 0);
  EXPECT_EQ(byId.getName(), "Desktops");
}

TEST_F(ClientRecordsTest, ClientGroupListAddsOrReplacesAllOrNothing) {
  using L = std::list<unsigned long>;
  const struct {
    const char* what;
    unsigned long client;
    L groups;
    int mode;
    int code;
    L after;
  } cases[] = {
      {"added to what it has", 10, {31, 31}, ClientGroupAssoc::kAddToGroups, 0, {30, 31}},
      {"replaced", 11, {32}, ClientGroupAssoc::kReplaceGroups, 0, {32}},
      {"an unknown group changes nothing",
       10,
       {32, 77},
       ClientGroupAssoc::kReplaceGroups,
       100,
       {30, 31}},
      {"an unknown client", 99, {30}, ClientGroupAssoc::kAddToGroups, 100, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClientGroupAssoc assoc;
    EXPECT_EQ(assoc.setClientGroupList(c.client, c.groups, c.mode), c.code);
    if (c.code != 0) {
      EXPECT_STRNE(assoc.getErrorString(), "");
    }
    L groups = {5};
    ASSERT_EQ(assoc.getClientGroupList(c.client, groups), 0);
    EXPECT_EQ(groups, c.after);
  }
}

// The index-cache password is handed in plain, kept enciphered and handed
// back as stored; what the read buffers could not return is refused on write.
TEST_F(ClientRecordsTest, IndexCacheLocationOfAMediaAgent) {
  KZMMDBHost host;
  char path[KZMMDBHost::kPathSize] = "untouched";
  char user[KZMMDBHost::kUserSize] = "untouched";
  char password[KZMMDBHost::kPasswordSize] = "untouched";
  EXPECT_EQ(host.getMediaAgentIdxCacheLocationUserNameAndPasswd(10, path, user, password), 100);
  // A client that is no media agent is not made one.
  EXPECT_EQ(host.setMediaAgentIndexCacheLocation(10, "/ic", "ma\\user", "first"), 100);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM MMHost"), 0);
  ASSERT_EQ(db_.Exec("INSERT INTO MMHost(ClientId) VALUES (10)"), "");
  ASSERT_EQ(host.setMediaAgentIndexCacheLocation(10, "/ic", "ma\\user", "first"), 0);
  ASSERT_EQ(host.setMediaAgentIndexCacheLocation(10, "/ic2", "ma\\user", "s3cret"), 0);
  ASSERT_EQ(host.getMediaAgentIdxCacheLocationUserNameAndPasswd(10, path, user, password), 0);
  EXPECT_STREQ(path, "/ic2");
  EXPECT_STREQ(user, "ma\\user");
  KZPassword cipher;
  ASSERT_NE(cipher.putEncPwd(password), 0) << password;
  EXPECT_STREQ(cipher.getPlainPwd(), "s3cret");
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM MMHost WHERE IndexCachePassword LIKE '%s3cret%'"),
            0);
  EXPECT_EQ(host.setMediaAgentIndexCacheLocation(99, "/ic", "", ""), 100);

  const struct {
    const char* what;
    std::string directory, user, password;
  } tooLong[] = {
      {"directory", std::string(KZMMDBHost::kPathSize, 'd'), "u", "p"},
      {"user name", "/ic3", std::string(KZMMDBHost::kUserSize, 'u'), "p"},
      {"password once enciphered", "/ic3", "u", std::string(KZMMDBHost::kPasswordSize - 60, 'p')},
  };
  for (const auto& c : tooLong) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host.setMediaAgentIndexCacheLocation(10, c.directory, c.user, c.password),
              kzrec::kErrValueTooLong);
    EXPECT_EQ(db_.QueryText("SELECT IndexCachePathName FROM MMHost WHERE ClientId = 10"), "/ic2");
  }

  // A stored value that does not fit is refused on read too, never cut.
  ASSERT_EQ(db_.Exec("UPDATE MMHost SET IndexCacheUser = replace(hex(zeroblob(255)), '00', 'u') "
                     "WHERE ClientId = 10"),
            "");
  EXPECT_EQ(host.getMediaAgentIdxCacheLocationUserNameAndPasswd(10, path, user, password),
            kzrec::kErrValueTooLong);
  EXPECT_STREQ(path, "/ic2");
  EXPECT_STREQ(user, "ma\\user");
}

TEST_F(ClientRecordsTest, DeleteHostKeepsAHostThatDataPathsUse) {
  ASSERT_EQ(db_.Exec("INSERT INTO MMHost(ClientId) VALUES (10), (11);"
                     "INSERT INTO MMDataPath(CopyId, HostClientId) VALUES (1, 11);"
                     "INSERT INTO MMScmInfo(ClientId, AppTypeId) VALUES (10, 24), (10, 48), "
                     "(11, 24);"),
            "");
  const struct {
    const char* host;
    int code;
    KZMMDBMediaAgent::MMError error;
    int hostsLeft;
  } cases[] = {
      {"ALPHA.example.com", 0, KZMMDBMediaAgent::kMMOk, 1},
      {"alpha.example.com", 0, KZMMDBMediaAgent::kMMOk, 1},  // nothing left to remove
      {"obrien.example.com", -1, KZMMDBMediaAgent::kMMHostInUse, 1},
      {"nobody.example.com", -1, KZMMDBMediaAgent::kMMNoSuchHost, 1},
      {nullptr, -1, KZMMDBMediaAgent::kMMNoSuchHost, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host == nullptr ? "null" : c.host);
    KZMMDBMediaAgent agent;
    EXPECT_EQ(agent.DeleteHost(c.host), c.code);
    EXPECT_EQ(agent.getMMError(), c.error);
    EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM MMHost"), c.hostsLeft);
    if (c.code != 0) {
      EXPECT_STRNE(agent.getErrorString(), "");
    }
  }
  KZMMDBScmInfo scm;
  ASSERT_EQ(scm.deleteScmInfo(10), 0);
  ASSERT_EQ(scm.deleteScmInfo(10), 0);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM MMScmInfo"), 1);
}

// A removal marks its client deleted before it removes the client's host
// row: an older deleted copy under the same names (left by an earlier
// removal) must not be taken for it.
TEST_F(ClientRecordsTest, ClientJustMarkedDeletedIsFoundBeforeAnOlderDeletedCopy) {
  ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname, GUID, status) VALUES "
                     "(40, 'gamma', 'gamma.example.com', 'gggg-7', 4), "
                     "(41, 'gamma', 'gamma.example.com', 'gggg-7', 0);"
                     "INSERT INTO MMHost(ClientId) VALUES (41);"),
            "");
  KZClient removed(41ul);
  ASSERT_EQ(removed.lookup(), 0);
  removed.setDeleted();
  ASSERT_EQ(removed.update(), 0);

  const struct {
    const char* what;
    std::function<int(unsigned long&)> find;
  } cases[] = {
      {"short name", [](unsigned long& id) { return KZClient("gamma", false, 0).getClientId(id); }},
      {"host name",
       [](unsigned long& id) { return KZClient("gamma.example.com", true, 0).getClientId(id); }},
      {"GUID", [](unsigned long& id) { return ClientFromGUID("gggg-7").getClientId(id); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned long id = 0;
    ASSERT_EQ(c.find(id), 0);
    EXPECT_EQ(id, 41u);
  }
  KZMMDBMediaAgent agent;
  EXPECT_EQ(agent.DeleteHost("gamma.example.com"), 0);
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM MMHost WHERE ClientId = 41"), 0);
}

// Which of several rows under one name a lookup by name takes: a live row
// before any deleted one, the oldest live, and when all are deleted the
// newest; by short name and by host name alike, whatever order the rows
// were written in.
TEST_F(ClientRecordsTest, ANameMeansItsOldestLiveRowElseItsNewestDeletedOne) {
  const struct {
    const char* rows;  // (id, status) under the names 'delta' / 'delta.example.com'
    unsigned long want;
  } cases[] = {
      {"(52, 0)", 52},
      {"(55, 4), (53, 0), (57, 0)", 53},
      {"(58, 0), (54, 4), (56, 0)", 56},
      {"(61, 4), (63, 4), (62, 4)", 63},
      {"(66, 5), (65, 1)", 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::string sql =
        "DELETE FROM APP_Client WHERE name = 'delta';"
        "INSERT INTO APP_Client(id, name, net_hostname, status) "
        "SELECT column1, 'delta', 'delta.example.com', column2 FROM (VALUES " +
        std::string(c.rows) + ");";
    ASSERT_EQ(db_.Exec(sql), "");
    for (bool by_host : {false, true}) {
      KZClient client(by_host ? "delta.example.com" : "delta", by_host, 0);
      unsigned long id = 0;
      ASSERT_EQ(client.getClientId(id), 0) << (by_host ? "host name" : "short name");
      EXPECT_EQ(id, c.want) << (by_host ? "host name" : "short name");
    }
  }
  KZClient none("no-such-client", false, 0);
  EXPECT_EQ(none.lookup(), kzdb::kNoRow);
}

// Changes of several statements land whole or not at all: with each of
// their statements failing in turn, nothing of the change shows; once the
// fault lies past their last statement, all of it does. (The removal comes
// last: it takes the client the update changes.)
TEST_F(ClientRecordsTest, ChangesOfSeveralStatementsLandWholeOrNotAtAll) {
  const auto armed = [](int n, const std::function<int()>& work) {
    kzplatform::FaultArm("db.exec", n, 10);  // SQLITE_IOERR
    const int code = work();
    kzplatform::FaultClear();
    return code;
  };
  const struct {
    const char* what;
    std::function<int(int)> change;  // with the n-th statement failing
    const char* probe;               // a text of what the change touches
  } cases[] = {
      {"replace the client groups",
       [&](int n) {
         return armed(n, [] {
           return ClientGroupAssoc().setClientGroupList(11, {30, 32},
                                                        ClientGroupAssoc::kReplaceGroups);
         });
       },
       "SELECT group_concat(clientGroupId) FROM (SELECT clientGroupId FROM APP_ClientGroupAssoc "
       "WHERE clientId = 11 ORDER BY clientGroupId)"},
      {"update with install directories",
       [&](int n) {
         KZClient client(10ul);
         int code = client.lookup();
         if (code != 0) return code;
         client.setjobResultDirectory("/jr-new");
         client.setInstallDirectory(2, "/ma-new");
         client.setInstallDirectory(4, "/base-new");
         return armed(n, [&] { return client.update(); });
       },
       "SELECT jobResultDir || '/' || (SELECT group_concat(install_dir) FROM (SELECT install_dir "
       "FROM APP_Platform WHERE clientId = 10 ORDER BY platformType)) FROM APP_Client WHERE id = "
       "10"},
      {"remove", [&](int n) { return armed(n, [] { return KZClient(10ul).remove(); }); },
       "SELECT (SELECT COUNT(*) FROM APP_Client WHERE id = 10) || '/' || (SELECT COUNT(*) FROM "
       "APP_Platform WHERE clientId = 10) || '/' || (SELECT COUNT(*) FROM APP_ClientProp WHERE "
       "componentNameId = 10) || '/' || (SELECT COUNT(*) FROM APP_ClientGroupAssoc WHERE "
       "clientId = 10)"},
  };
  ASSERT_EQ(ClientProperties(10).setVirtualClient(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = db_.QueryText(c.probe);
    int n = 1;
    int code = 0;
    for (; n <= 20; ++n) {
      code = c.change(n);
      if (code == 0) break;
      EXPECT_TRUE(kzdb::IsError(code)) << "statement " << n << ": " << code;
      EXPECT_EQ(db_.QueryText(c.probe), before) << "statement " << n;
    }
    EXPECT_EQ(code, 0);
    EXPECT_GT(n, 2) << "a change of several statements";
    EXPECT_NE(db_.QueryText(c.probe), before);
  }
}

// A stored password that is no cipher text (written by hand, or under
// another domain key) is kErrBadPassword with a text, never handed out as
// the password.
TEST_F(ClientRecordsTest, StoredTextThatIsNoCipherTextIsABadPassword) {
  ASSERT_EQ(db_.Exec("UPDATE APP_Client SET client_password = 'plain' WHERE id = 10;"
                     "INSERT INTO globalParams(name, value) VALUES "
                     "('VurozirPatchDirectoryPassword', 'KZP1:not-a-cipher');"),
            "");
  ASSERT_EQ(ClientProperties(10).setProperty("Job Results Dir Password", "plain", 1), 0);
  const struct {
    const char* what;
    std::function<int(std::string&, std::string&)> get;  // password, error text
  } cases[] = {
      {"network",
       [](std::string& p, std::string& e) {
         KZClient r(10ul);
         int code = r.getNetworkPassword(p);
         e = r.getErrorString(code);
         return code;
       }},
      {"job results directory",
       [](std::string& p, std::string& e) {
         ClientProperties r(10);
         int code = r.getJobResultsDirUserPassword(p);
         e = r.getErrorString(code);
         return code;
       }},
      {"patch directory",
       [](std::string& p, std::string& e) {
         KZGlobalParam r;
         int code = r.getVurozirPatchDirectoryPassword(p);
         e = r.getErrorString(code);
         return code;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string password = "untouched";
    std::string error;
    EXPECT_EQ(c.get(password, error), kzrec::kErrBadPassword);
    EXPECT_EQ(password, "untouched");
    EXPECT_NE(error, "");
  }
}

// A failed read or write is an error code with a text, never "not found".
TEST_F(ClientRecordsTest, DatabaseFailuresAreErrorsWithText) {
  std::string text;
  unsigned long id = 0;
  bool flag = false;
  const struct {
    const char* what;
    std::function<int(std::string&)> call;  // the text: the record's error text
  } cases[] = {
      {"GUID",
       [&](std::string& t) {
         ClientFromGUID r("aaaa-1");
         int code = r.getClientId(id);
         t = r.getErrorString(code);
         return code;
       }},
      {"deleted platform",
       [&](std::string& t) {
         ClientProperties r(10);
         int code = r.isDeletedPlatform(4, flag);
         t = r.getErrorString(code);
         return code;
       }},
      {"global parameter",
       [&](std::string& t) {
         KZGlobalParam r;
         int code = r.getUseSecureAgentInstall(flag);
         t = r.getErrorString(code);
         return code;
       }},
      {"domain",
       [&](std::string& t) {
         KZTessary r(2);
         int code = r.getTessaryName(text);
         t = r.getErrorString(code);
         return code;
       }},
      {"client group",
       [&](std::string& t) {
         KZClientGroup r(2, "Servers");
         int code = r.lookup();
         t = r.getErrorString(code);
         return code;
       }},
      {"client groups",
       [&](std::string& t) {
         ClientGroupAssoc r;
         int code = r.setClientGroupList(10, {31}, ClientGroupAssoc::kAddToGroups);
         t = r.getErrorString(code);
         return code;
       }},
      {"index cache",
       [&](std::string& t) {
         KZMMDBHost r;
         char path[KZMMDBHost::kPathSize], user[KZMMDBHost::kUserSize],
             password[KZMMDBHost::kPasswordSize];
         int code = r.getMediaAgentIdxCacheLocationUserNameAndPasswd(10, path, user, password);
         t = r.getErrorString(code);
         return code;
       }},
      {"snapshot engine rows",
       [&](std::string& t) {
         KZMMDBScmInfo r;
         int code = r.deleteScmInfo(10);
         t = r.getErrorString(code);
         return code;
       }},
      {"media agent host",
       [&](std::string& t) {
         KZMMDBMediaAgent r;
         // -1 with the database's reason: the code is the record's last error.
         EXPECT_EQ(r.DeleteHost("alpha.example.com"), -1);
         EXPECT_EQ(r.getMMError(), KZMMDBMediaAgent::kMMDatabase);
         t = r.getErrorString();
         return r.getLastError();
       }},
      {"remove",
       [&](std::string& t) {
         KZClient r(10ul);
         int code = r.remove();
         t = r.getErrorString(code);
         return code;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kzplatform::FaultArm("db.exec", 0, 10);  // SQLITE_IOERR on every statement
    std::string error;
    const int code = c.call(error);
    kzplatform::FaultClear();
    EXPECT_TRUE(kzdb::IsError(code)) << code;
    EXPECT_NE(error, "");
  }
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM APP_Client WHERE id = 10"), 1);
}

}  // namespace
