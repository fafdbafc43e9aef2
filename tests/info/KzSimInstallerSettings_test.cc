// The installer settings through a real kzsimd, sent as frames (nothing of
// ours sends them), each write pinned by a dump of the whole database; the
// global-parameter members and the support-portal link in process.
#include <dirent.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/pi/kz_password.h"
#include "platform/pi/settings.h"
#include "platform/records/kz_global_param.h"
#include "platform/records/kzmmdb_host.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

// A null or empty text that a request needs is mostly answered with kErrMissingArgument, while an
// id too wide for its column gets kErrInvalidArgument. An unknown client name is kErrNotFound in
// some requests and 100 in ProxyFileSystemClient, so each test states which one it expects.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrNotFound = 0x4000091;
constexpr unsigned long kErrSecureInstallFlag = 0x4000046;

const char kTarget[] = "127.0.0.1";
// Must stay equal to the pACCESS text in kSettings, since DatabaseInstanceAndAccess compares the
// reply with it. This and the two texts below are searched for in the logs, so they must not occur
// there for any other reason.
const char kAccess[] = "Db-Access-7731";
const char kIndexUser[] = "icuser-5150";
const char kIndexPassword[] = "Ic-Secret-4242";
// Dump level 2: every request and reply is written to the debug log.
const char kSettings[] =
    "[Vurozir]\nnTESSARYID = 2\n[KZD]\nnSIM_7_0_DEBUG = 2\n[Database]\npACCESS = Db-Access-7731\n";

// ma (10) is a MediaAgent, plain (11) a base client, gone (12) a removed
// one, big an id wider than an int. Tasks: 1 the Vurozir's own; 2 bound to
// ma; 3 of the client kind but bound to plain by a parameter of another
// type; 4 of another kind bound to plain by the client parameter. Users: admin (1, seeded),
// ops (5) no administrator, ann (7) of the directory provider corp (3).
const char kRows[] =
    "INSERT INTO APP_Client(id, name, net_hostname, status) VALUES (10, 'ma', 'ma.test', 0), "
    "(11, 'plain', 'plain.test', 0), (12, 'gone', 'gone.test', 4), "
    "(3000000000, 'big', 'big.test', 0);"
    "INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 2), (10, 4), (11, 4);"
    "INSERT INTO MMHost(ClientId, MmHostType, MmHostEnabled) VALUES (10, 1, 1);"
    "INSERT INTO SchedAdminTask(id, type) VALUES (1, 5785), (2, 5784), (3, 5784), (4, 5790);"
    "INSERT INTO schedAdminParam(adminTaskId, type, data) VALUES (2, 4309, '10'), (3, 17, '11'), "
    "(4, 4309, '11');"
    "INSERT INTO UMDSProviders(id, domainName, dnsRoot, enabled, flags) VALUES "
    "(3, 'CORP', 'corp.example.test', 1, 1);"
    "INSERT INTO UMUsers(id, name, login, enabled, flags, umDSproviderId) VALUES "
    "(5, 'ops', 'ops', 1, 0, 0), (7, 'ann', 'ann', 1, 0, 3);";

// A reply's outcome, its texts copied before the next exchange.
struct Outcome {
  // 99 is none of the statuses the tests expect, 0 and 2, so an exchange that failed outright
  // cannot pass for an answer.
  unsigned int status = 99;
  unsigned long code = 0;
  std::string text;
  std::vector<std::string> values;  // the payload's texts, "(null)" for none
  unsigned long number = 0;         // the payload's answer
};

// Every line the logs of `home` hold.
std::string AllLogs(const kztest::TempHome& home) {
  // A log directory that cannot be opened gives an empty text, in which no secret is ever found. A
  // test that checks for absence must therefore also check that some expected line is present.
  std::string all;
  const std::string dir = home.path("log");
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') all += kztest::ReadFile(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return all;
}

// Keeps a null pointer apart from an empty text, which the replies use differently: a local user
// has an empty domain name, a failed request has none.
std::string Text(const char* text) { return text == nullptr ? "(null)" : text; }

// An owned text of a request: pointer and length with the NUL.
struct WireText {
  // Holds its own copy of the text, to which the request only points, so it must live until Send
  // returns. 'ma' has length 3 with its NUL, an empty text has length 1, and a null one gives a
  // null pointer and length 0.
  explicit WireText(const char* value) : set(value != nullptr), text(value ? value : "") {}
  char* ptr() { return set ? &text[0] : nullptr; }
  unsigned int len() const { return set ? static_cast<unsigned int>(text.size() + 1) : 0; }
  bool set;
  std::string text;
};

// Each test has a database of its own and a kzsimd process working on it. The helpers build a
// request, exchange it through sim_ and turn the reply into an Outcome. Tests then compare that,
// and often the database before and after. Changes made from the test process, by SQL, settings or
// global parameters, are seen by the running server.
class InstallerSettingsTest : public ::testing::Test {
 protected:
  // The rows come first, since the index-cache call needs client 10. That call enciphers the
  // password, and stored_ takes the enciphered form from the record. The server starts last and
  // alone receives faults_, so a fault meant for it cannot break this preparation.
  void SetUp() override {
    ASSERT_EQ(db_.Exec(kRows), "");
    ASSERT_EQ(KZMMDBHost().setMediaAgentIndexCacheLocation(10, "/ic", kIndexUser, kIndexPassword),
              0);
    stored_ = db_.QueryText("SELECT IndexCachePassword FROM MMHost WHERE ClientId = 10");
    ASSERT_FALSE(stored_.empty());
    ASSERT_GT(server_.Start(db_.home().dir(), "inst", faults_), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  template <typename Request, typename Reply>
  bool Send(unsigned long type, const Request& request, Reply* reply) {
    // Request and reply are copied as plain bytes, so the texts are still only pointers. Those of
    // the reply hold until the next exchange on sim_, which is why the helpers below copy them
    // into an Outcome at once. The reply's type is the request's plus one.
    std::memcpy(sim_.setupSendData(sizeof(request)), &request, sizeof(request));
    sim_.setupRecvData();
    if (!sim_.handleNetworkOperationsNetware(type, type + 1, kTarget, true, true)) return false;
    std::memcpy(static_cast<void*>(reply), sim_.getRecvArea(), sizeof(Reply));
    return true;
  }
  template <typename Reply>
  static Outcome Common(const Reply& r) {
    Outcome o;
    o.status = r.Status;
    o.code = r.ErrorCode;
    // Stops at the NUL or at the length given in the reply, whichever comes first, so a text
    // without a NUL is not read past its end.
    if (r.ErrorText != nullptr) o.text.assign(r.ErrorText, strnlen(r.ErrorText, r.ErrorTextLen));
    return o;
  }

  // With selector 0 the question is about the Vurozir's own task, with 1 about tasks bound to the
  // named client.
  Outcome Schedule(const char* name, unsigned int selector) {
    WireText n(name);
    SIM_IsScheduleExistsReq_t request;
    request.Selector = selector;
    request.ShortName = n.ptr();
    request.ShortNameLen = n.len();
    SIM_IsScheduleExistsRsp_t reply;
    if (!Send(SIM_REQ_IsScheduleExists, request, &reply)) return Outcome();
    Outcome o = Common(reply);
    o.number = reply.Exists;
    return o;
  }
  // The version travels as a bare pointer with no length beside it; a null one is how the missing
  // argument is tested.
  Outcome Version(unsigned long clientId, unsigned long appType, const char* version) {
    WireText v(version);
    SIM_SetZYRVersionReq_t request;
    request.LocaleId = 1;
    request.Version = v.ptr();
    request.ClientId = clientId;
    request.AppType = appType;
    SIM_InstallerSettingRsp_t reply;
    return Send(SIM_REQ_SetZYRVersion, request, &reply) ? Common(reply) : Outcome();
  }
  Outcome IndexCache(const char* name) {
    WireText n(name);
    SIM_GetIndexCacheReq_t request;
    request.ClientName = n.ptr();
    request.ClientNameLen = n.len();
    SIM_GetIndexCacheRsp_t reply;
    if (!Send(SIM_REQ_GetIndexCacheFromCSDB, request, &reply)) return Outcome();
    Outcome o = Common(reply);
    // The order is path, user name, password. The expected lists in the tests rely on it.
    o.values = {Text(reply.IndexCachePath), Text(reply.UserName), Text(reply.Password)};
    return o;
  }
  Outcome Instance() {
    SIM_GetCSSQLInstanceReq_t request;
    SIM_GetCSSQLInstanceRsp_t reply;
    if (!Send(SIM_REQ_GetCSInstanceFromCSDB, request, &reply)) return Outcome();
    Outcome o = Common(reply);
    o.values = {Text(reply.InstanceName), Text(reply.Access)};
    return o;
  }
  Outcome WebServer(const char* name, const char* admin, const char* compliance,
                    const char* endUser) {
    // The four texts are locals of this function and so outlive the Send below, which reads
    // through the pointers in the request.
    WireText n(name), a(admin), c(compliance), e(endUser);
    SIM_SetWebServerURLReq_t request;
    request.ClientName = n.ptr();
    request.ClientNameLen = n.len();
    request.AdminURL = a.ptr();
    request.AdminURLLen = a.len();
    request.ComplianceSearchURL = c.ptr();
    request.ComplianceSearchURLLen = c.len();
    request.EndUserSearchURL = e.ptr();
    request.EndUserSearchURLLen = e.len();
    SIM_InstallerSettingRsp_t reply;
    return Send(SIM_REQ_SetWebServerURL, request, &reply) ? Common(reply) : Outcome();
  }
  Outcome Authentication(const char* login) {
    WireText l(login);
    SIM_AuthenticationForAgentInstallsReq_t request;
    request.LoginName = l.ptr();
    SIM_AuthenticationForAgentInstallsRsp_t reply;
    if (!Send(SIM_REQ_GetAuthenticationForAgentInstalls, request, &reply)) return Outcome();
    Outcome o;
    o.status = reply.Status;
    o.code = reply.ErrorCode;
    o.number = reply.InstallAuthenticationEnabled;
    // Three texts followed by three numbers turned into text, so that one comparison covers the
    // whole payload: domain name, full domain, principal name, provider id, then the two flags.
    o.values = {Text(reply.DomainName),
                Text(reply.Fqdn),
                Text(reply.PrincipalName),
                std::to_string(reply.ProviderId),
                std::to_string(reply.IsDomainConfigured),
                std::to_string(reply.IsSSOEnabled)};
    return o;
  }
  Outcome Manage(const char* name, unsigned int userId) {
    WireText n(name);
    SIM_UserAuthenticationManagementReq_t request;
    request.ClientName = n.ptr();
    request.UserId = userId;
    request.Scope = 1;
    SIM_UserAuthenticationManagementRsp_t reply;
    if (!Send(SIM_REQ_DoesUserHaveAuthenticationManagement, request, &reply)) return Outcome();
    Outcome o;
    o.status = reply.Status;
    o.code = reply.ErrorCode;
    // A refusal is an answer, not a failure: status 0 with this field at 0. Tests check the status
    // as well to tell the two apart.
    o.number = reply.IsCapable;
    return o;
  }
  Outcome CustomerMode() {
    SIM_GetCustomerDBModeReq_t request;
    SIM_GetCustomerDBModeRsp_t reply;
    if (!Send(SIM_REQ_GetCustomerDBMode, request, &reply)) return Outcome();
    Outcome o;
    o.status = reply.Status;
    o.code = reply.ErrorCode;
    o.number = reply.Mode;
    return o;
  }
  // Mode 1 stores the proxy's id with the client, mode 0 sets the stored value to 0.
  Outcome Proxy(const char* name, const char* proxy, unsigned int mode) {
    WireText n(name), p(proxy);
    SIM_SetProxyFSClientReq_t request;
    request.ClientName = n.ptr();
    request.ProxyClientName = p.ptr();
    request.Mode = mode;
    SIM_InstallerSettingRsp_t reply;
    return Send(SIM_REQ_SetProxyFSClientID, request, &reply) ? Common(reply) : Outcome();
  }

  // Reads the whole database, not one table, so a comparison of two dumps also shows writes to
  // places a test did not think of.
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }
  std::string Property(int clientId, const std::string& name) const {
    // The inner SELECT yields NULL when there is no row, and IFNULL turns that into 'unset'. A
    // missing property thus differs from one stored as an empty text or as '0'.
    return db_.QueryText("SELECT IFNULL((SELECT attrVal FROM APP_ClientProp WHERE "
                         "componentNameId = " +
                         std::to_string(clientId) + " AND attrName = '" + name +
                         "' AND modified = 0), 'unset')");
  }
  void Setting(const char* section, const char* key, const char* value) {
    // A null value removes the key, which is not the same as storing an empty text.
    if (value == nullptr) {
      ASSERT_TRUE(kzplatform::SettingRemove("inst", section, key));
    } else {
      ASSERT_TRUE(kzplatform::SettingSetString("inst", section, key, value));
    }
  }
  std::string Logs() const { return AllLogs(db_.home()); }

  // Empty means no faults. A derived fixture fills it in its constructor, which runs before SetUp
  // passes it to the server.
  std::string faults_;
  // Declared before the server, so it is destroyed after it.
  kztest::TestDb db_{"inst", kSettings};
  kztest::KzsimdProcess server_;
  KZSim sim_;
  std::string stored_;  // the index-cache password as the record keeps it
};

TEST_F(InstallerSettingsTest, ScheduleOfTheVurozirOrOfAClient) {
  // Selector 1 needs both the client kind of task and the client parameter: task 3 has only the
  // first and task 4 only the second, so 'plain' has no schedule. An empty name is answered with 0
  // even for selector 0, although the Vurozir's own task exists. The id of 'big', 3000000000, is
  // above the int limit of 2147483647.
  const struct {
    const char* name;
    unsigned int selector;
    unsigned int status;
    unsigned long code;
    unsigned long exists;
  } cases[] = {
      {nullptr, 1, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"ghost", 1, 2, kErrNotFound, 0},
      {"ma", 1, 0, 0, 1},     // task 2 is bound to it
      {"plain", 1, 0, 0, 0},  // task 3 is bound by another parameter, task 4 of another kind
      {"plain", 0, 0, 0, 1},  // the Vurozir's own task, whoever asks
      {"big", 1, 2, kErrInvalidArgument, 0},  // an id no schedule parameter can hold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name == nullptr ? "(null)" : c.name) + " " +
                 std::to_string(c.selector));
    const Outcome o = Schedule(c.name, c.selector);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.number, c.exists);
  }
  EXPECT_NE(Schedule("ghost", 1).text.find("not found"), std::string::npos);
  // Selector 0 looks at the Vurozir's own task only.
  ASSERT_EQ(db_.Exec("DELETE FROM SchedAdminTask WHERE type = 5785"), "");
  // Task 2 is still bound to 'ma', so the 0 shows that selector 0 did not fall back to the
  // client's tasks.
  EXPECT_EQ(Schedule("ma", 0).number, 0u);
  // A read that fails is a failure, never "no schedule".
  ASSERT_EQ(db_.Exec("ALTER TABLE SchedAdminTask RENAME TO SchedAdminTaskAway"), "");
  const Outcome broken = Schedule("ma", 1);
  EXPECT_EQ(broken.status, 2u);
  EXPECT_NE(broken.code, 0u);
  // Unknown names are answered with 100 elsewhere in these tests, so that code would mean the
  // failed read was taken for an empty one.
  EXPECT_NE(broken.code, 100u);
  EXPECT_NE(broken.text.find("SchedAdminTask::getOneRow() failed"), std::string::npos);
}

TEST_F(InstallerSettingsTest, AgentVersionIsStoredOrNothingIs) {
  const auto before = Dump();
  const Outcome missing = Version(10, 29, nullptr);
  EXPECT_EQ(missing.status, 2u);
  EXPECT_EQ(missing.code, kErrMissingArgument);
  // No client has id 99. The comparison of dumps below covers this refusal and the one for the
  // missing version together.
  const Outcome unknown = Version(99, 29, "11.0.0");
  EXPECT_EQ(unknown.status, 2u);
  EXPECT_NE(unknown.code, 0u);
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
  const Outcome stored = Version(10, 29, "11.0.0(BUILD80)");
  EXPECT_EQ(stored.status, 0u);
  // The agent type is part of the property's name, so each type has a version of its own for a
  // client.
  EXPECT_EQ(Property(10, "ZYR Version 29"), "11.0.0(BUILD80)");
}

TEST_F(InstallerSettingsTest, IndexCacheOfAMediaAgent) {
  const Outcome ma = IndexCache("ma");
  EXPECT_EQ(ma.status, 0u);
  // The password goes out as the record keeps it, enciphered.
  EXPECT_EQ(ma.values, (std::vector<std::string>{"/ic", kIndexUser, stored_}));
  EXPECT_NE(stored_, kIndexPassword);

  // A known client that has no MMHost row. The code is the same as for an unknown client; only the
  // text tells the two apart. Nothing follows 'Reason: ' here.
  const Outcome none = IndexCache("plain");
  EXPECT_EQ(none.status, 2u);
  EXPECT_EQ(none.code, kErrNotFound);
  EXPECT_EQ(none.text,
            "mmDBHost getMediaAgentIdxCacheLocationUserNameAndPasswd() for client plain failed. "
            "Reason: ");
  EXPECT_EQ(none.values, (std::vector<std::string>{"(null)", "(null)", "(null)"}));

  const Outcome ghost = IndexCache("ghost");
  EXPECT_EQ(ghost.code, kErrNotFound);
  EXPECT_EQ(ghost.text,
            "KZClient lookup returned no data. Client with short name ghost not found in the "
            "database.");
  // Without a name the answer is a success with no texts, so a caller has to check the pointers
  // and not only the status. The cast gives both list elements the same type.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    const Outcome empty = IndexCache(name);
    EXPECT_EQ(empty.status, 0u);
    EXPECT_EQ(empty.values, (std::vector<std::string>{"(null)", "(null)", "(null)"}));
  }
}

TEST_F(InstallerSettingsTest, DatabaseInstanceAndAccess) {
  // No sINSTANCE is set yet, so the reply carries the name of the instance the server runs as.
  // Once the setting exists it is used instead, without a restart.
  EXPECT_EQ(Instance().values, (std::vector<std::string>{"inst", kAccess}));
  Setting("Database", "sINSTANCE", "VUROZIR\\Instance001");
  EXPECT_EQ(Instance().values, (std::vector<std::string>{"VUROZIR\\Instance001", kAccess}));
  // With no access value the whole request fails: the instance name is left out too, although its
  // setting is still there.
  Setting("Database", "pACCESS", nullptr);
  const Outcome none = Instance();
  EXPECT_EQ(none.status, 2u);
  EXPECT_EQ(none.code, kzplatform::kPiNotConfigured);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.values, (std::vector<std::string>{"(null)", "(null)"}));
}

TEST_F(InstallerSettingsTest, WebServerURLsLandTogether) {
  const char* kKeys[] = {"Admin URL", "Compliance Search URL", "End User Search URL"};
  auto urls = [&](int clientId) {
    std::vector<std::string> got;
    for (const char* k : kKeys) got.push_back(Property(clientId, k));
    return got;
  };
  const auto before = Dump();
  // A request without a client name succeeds and stores nothing; the dump comparison below covers
  // it as well as the unknown client.
  EXPECT_EQ(WebServer(nullptr, "a", "c", "e").status, 0u);
  const Outcome ghost = WebServer("ghost", "a", "c", "e");
  EXPECT_EQ(ghost.status, 2u);
  EXPECT_EQ(ghost.code, kErrNotFound);
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());

  EXPECT_EQ(WebServer("ma", "http://a", "http://c", "http://e").status, 0u);
  EXPECT_EQ(urls(10), (std::vector<std::string>{"http://a", "http://c", "http://e"}));

  // The second setter fails: the first one's change is rolled back with it.
  ASSERT_EQ(db_.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON APP_ClientProp WHEN "
                     "NEW.attrName = 'End User Search URL' BEGIN SELECT RAISE(ABORT, 'no'); END;"
                     "CREATE TRIGGER refuse2 BEFORE INSERT ON APP_ClientProp WHEN "
                     "NEW.attrName = 'End User Search URL' BEGIN SELECT RAISE(ABORT, 'no'); END;"),
            "");
  // Taken once the triggers are in place, so that only the refused request can cause a difference.
  // There is one trigger for UPDATE and one for INSERT, so the third URL is refused whichever way
  // it is written.
  const auto set = Dump();
  const Outcome refused = WebServer("ma", "http://a2", "http://c2", "http://e2");
  EXPECT_EQ(refused.status, 2u);
  EXPECT_NE(refused.code, 0u);
  const kztest::DumpDiff diff = kztest::DiffDumps(set, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
  // The new admin and compliance URLs were not refused themselves, so their old values show the
  // rollback.
  EXPECT_EQ(urls(10), (std::vector<std::string>{"http://a", "http://c", "http://e"}));
}

TEST_F(InstallerSettingsTest, AuthenticationForAgentInstalls) {
  // The feature off: field 0 is 0, with no text pointers.
  const Outcome off = Authentication("ann");
  EXPECT_EQ(off.status, 0u);
  EXPECT_EQ(off.number, 0u);
  EXPECT_EQ(off.values,
            (std::vector<std::string>{"(null)", "(null)", "(null)", "0", "0", "0"}));

  ASSERT_EQ(KZGlobalParam().setUseSecureAgentInstall(true), 0);
  const struct {
    const char* login;
    unsigned int status;
    unsigned long code;
    std::vector<std::string> values;
  } cases[] = {
      {"ann", 0, 0, {"CORP", "corp.example.test", "ann@corp.example.test", "3", "1", "1"}},
      {"admin", 0, 0, {"", "", "admin", "0", "0", "0"}},  // a local user
      {"nobody", 2, 100, {"(null)", "(null)", "(null)", "0", "0", "0"}},
      {nullptr, 2, 0x4000005, {"(null)", "(null)", "(null)", "0", "0", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login == nullptr ? "(null)" : c.login);
    const Outcome o = Authentication(c.login);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.number, c.status == 0 ? 1u : 0u);
    EXPECT_EQ(o.values, c.values);
  }
  // The flag cannot be read.
  ASSERT_EQ(db_.Exec("ALTER TABLE globalParams RENAME TO globalParamsAway"), "");
  const Outcome unread = Authentication("ann");
  // A flag that cannot be read must not count as switched off, which would be status 0 and number
  // 0.
  EXPECT_EQ(unread.status, 2u);
  EXPECT_EQ(unread.code, kErrSecureInstallFlag);
}

TEST_F(InstallerSettingsTest, UserManagingInstallations) {
  // Client names are resolved before the library is asked. An unknown name is passed on as client
  // 0 and may be allowed, so a missing or empty name has to be refused first or it would get the
  // same answer.
  const struct {
    const char* name;
    unsigned int user;
    unsigned int status;
    unsigned long code;
    unsigned long capable;
  } cases[] = {
      {"ma", 1, 0, 0, 1},
      {"ma", 5, 0, 0, 0},     // no administrator
      {"ghost", 1, 0, 0, 1},  // asked as client 0: a client not registered yet
      {"gone", 1, 0, 0, 0},   // a removed client is found, and refused by the library
      {nullptr, 1, 2, kErrMissingArgument, 0},
      {"", 1, 2, kErrMissingArgument, 0},  // not asked about as client 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name == nullptr ? "(null)" : c.name) + " " +
                 std::to_string(c.user));
    const Outcome o = Manage(c.name, c.user);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.number, c.capable);
  }
  // Without the library: its loader's code.
  Setting("Libraries", "sLNSIMCS", "NoSuchPeerLib");
  // The same question was answered with status 0 by this server above, so the changed library name
  // takes effect without a restart.
  const Outcome unloaded = Manage("ma", 1);
  EXPECT_EQ(unloaded.status, 2u);
  EXPECT_NE(unloaded.code, 0u);
  EXPECT_EQ(unloaded.number, 0u);
  EXPECT_EQ(Authentication("ann").status, 0u);  // the feature is off: no library needed
  // With the feature on, the authentication request needs the library too and fails with the same
  // loader code.
  ASSERT_EQ(KZGlobalParam().setUseSecureAgentInstall(true), 0);
  const Outcome noEntry = Authentication("ann");
  EXPECT_EQ(noEntry.status, 2u);
  EXPECT_EQ(noEntry.code, unloaded.code);
}

TEST_F(InstallerSettingsTest, CustomerDatabaseMode) {
  EXPECT_EQ(CustomerMode().number, 0u);
  ASSERT_EQ(KZGlobalParam().setCustomerDBMode(true), 0);
  const Outcome on = CustomerMode();
  EXPECT_EQ(on.status, 0u);
  EXPECT_EQ(on.number, 1u);
  ASSERT_EQ(db_.Exec("ALTER TABLE globalParams RENAME TO globalParamsAway"), "");
  const Outcome broken = CustomerMode();
  EXPECT_EQ(broken.status, 2u);
  EXPECT_NE(broken.code, 0u);
  // The mode reads 0 on failure as it does when it is off, so the status has to be looked at
  // first.
  EXPECT_EQ(broken.number, 0u);
}

TEST_F(InstallerSettingsTest, ProxyFileSystemClient) {
  const auto before = Dump();
  const struct {
    const char* name;
    const char* proxy;
    unsigned long code;
  } refusals[] = {
      {"ma", nullptr, kErrMissingArgument},
      {nullptr, "plain", kErrMissingArgument},
      {"ghost", "plain", 100},
      {"ma", "ghost", 100},  // mode 0 still needs the proxy's name to resolve
  };
  for (const auto& r : refusals) {
    const Outcome o = Proxy(r.name, r.proxy, 0);
    EXPECT_EQ(o.status, 2u);
    EXPECT_EQ(o.code, r.code);
  }
  EXPECT_TRUE(kztest::DiffDumps(before, Dump()).empty());
  EXPECT_EQ(Proxy("ma", "plain", 1).status, 0u);
  // Finds the property's name by its value, the id 11 of 'plain', so the test does not have to
  // spell the name out.
  const std::string proxyKey =
      db_.QueryText("SELECT attrName FROM APP_ClientProp WHERE componentNameId = 10 AND "
                    "attrVal = '11'");
  ASSERT_FALSE(proxyKey.empty());
  EXPECT_EQ(Proxy("ma", "plain", 0).status, 0u);
  // Mode 0 keeps the property and stores '0'; had the row been removed, Property would answer
  // 'unset'.
  EXPECT_EQ(Property(10, proxyKey), "0");
}

// Every handler ran at dump level 2: the logs hold their dumps but no
// credential.
TEST_F(InstallerSettingsTest, NoCredentialInAnyLog) {
  // With the feature off the authentication reply would carry no texts, and there would be little
  // for its dump to show.
  ASSERT_EQ(KZGlobalParam().setUseSecureAgentInstall(true), 0);
  EXPECT_EQ(Schedule("ma", 1).status, 0u);
  EXPECT_EQ(Version(10, 29, "11.0.0").status, 0u);
  EXPECT_EQ(IndexCache("ma").status, 0u);
  // A failure on purpose, so that the log lines written on the error path are searched as well.
  EXPECT_EQ(IndexCache("plain").status, 2u);
  EXPECT_EQ(Instance().status, 0u);
  EXPECT_EQ(WebServer("ma", "http://a", "http://c", "http://e").status, 0u);
  EXPECT_EQ(Authentication("ann").status, 0u);
  EXPECT_EQ(Manage("ma", 1).status, 0u);
  EXPECT_EQ(CustomerMode().status, 0u);
  EXPECT_EQ(Proxy("ma", "plain", 1).status, 0u);
  const std::string logs = Logs();
  // Shows that the dumps were really written. Without this the search for secrets below would also
  // succeed on empty logs.
  for (const char* dump : {"SIM GetIndexCacheRsp", "SIM GetCSSQLInstanceRsp",
                           "SIM AuthenticationForAgentInstallsRsp", "SIM SetProxyFSClientReq"}) {
    EXPECT_NE(logs.find(dump), std::string::npos) << dump;
  }
  // The enciphered password counts as a credential too, although the index-cache reply carries it
  // to the caller.
  for (const std::string& secret :
       {std::string(kAccess), std::string(kIndexUser), std::string(kIndexPassword), stored_}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  }
}

// A commit that fails answers status 2 with its code, and nothing is stored.
class InstallerSettingsCommitFault : public InstallerSettingsTest {
 protected:
  // Every commit in the server fails with SQLite's code 5. The commits that SetUp makes in the
  // test process are not touched, since the fault goes to the server alone.
  InstallerSettingsCommitFault() { faults_ = "db.commit=*:5"; }
};

TEST_F(InstallerSettingsCommitFault, NothingIsStored) {
  const auto before = Dump();
  // The elements are evaluated from left to right, so three writes by three different handlers
  // fail one after the other. One comparison of dumps at the end covers them all.
  const Outcome results[] = {Version(10, 29, "11.0.0"),
                             WebServer("ma", "http://a", "http://c", "http://e"),
                             Proxy("ma", "plain", 1)};
  for (const Outcome& o : results) {
    EXPECT_EQ(o.status, 2u);
    EXPECT_EQ(o.code, static_cast<unsigned long>(kzdb::FromSqlite(5)));
  }
  const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

// ---- In process: the global-parameter members and the portal link.

class GlobalParamMembersTest : public ::testing::Test {
 protected:
  std::vector<std::string> Dump() const { return kztest::DumpDatabase(db_.path()); }
  // The same debug setting as for the server, so the search for passwords in the log is made with
  // the dumps switched on.
  kztest::TestDb db_{"inst", "[KZD]\nnSIM_7_0_DEBUG = 2\n"};
};

TEST_F(GlobalParamMembersTest, UpdatesCacheValuesLandTogetherOrNotAtAll) {
  const char kPassword[] = "Upd-Secret-99";
  KZSim sim;
  ASSERT_TRUE(sim.setUpdatesCacheValues("/updates", "upd", kPassword));
  std::string dir, user, password;
  ASSERT_TRUE(sim.getUpdatesCacheValues(dir, user, password));
  EXPECT_EQ(dir + "," + user + "," + password, std::string("/updates,upd,") + kPassword);
  // The password read back above is the plain one, while no row holds it in plain form: it is
  // enciphered on the way in and deciphered on the way out.
  EXPECT_EQ(db_.QueryInt(std::string("SELECT COUNT(*) FROM globalParams WHERE value = '") +
                         kPassword + "'"),
            0);

  // Each statement fails in turn until all succeed: every failure (the
  // second setter's among them) leaves the three values as they were.
  const auto before = Dump();
  bool succeeded = false;
  int failures = 0;
  // Round n lets the n-th statement fail. Once n is greater than the number of statements a call
  // runs, the fault is not reached, the call succeeds and the loop ends. The limit of 20 only
  // stops a loop that never succeeds.
  for (int n = 1; n < 20 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    kzplatform::FaultArm("db.exec", n, 10);
    // A new object for each round, so the error code checked below is this attempt's own.
    KZSim attempt;
    succeeded = attempt.setUpdatesCacheValues("/new", "newuser", "New-Secret-1");
    // Cleared before the dump, because in the round that succeeds the fault is still armed and
    // would hit a later statement.
    kzplatform::FaultClear();
    if (!succeeded) {
      ++failures;
      EXPECT_EQ(attempt.getLastError(), static_cast<unsigned long>(kzdb::FromSqlite(10)));
      const kztest::DumpDiff diff = kztest::DiffDumps(before, Dump());
      EXPECT_TRUE(diff.empty()) << diff.ToString();
    }
  }
  EXPECT_TRUE(succeeded);
  // Fewer than three failures would mean that the fault did not reach a statement for each of the
  // three values.
  EXPECT_GE(failures, 3);
  ASSERT_TRUE(sim.getUpdatesCacheValues(dir, user, password));
  EXPECT_EQ(dir + "," + user, "/new,newuser");

  // A read that fails, the second or third among them, fills none of the
  // three: no value of one setting beside another's old one.
  int readFailures = 0;
  bool read = false;
  for (int n = 1; n < 20 && !read; ++n) {
    SCOPED_TRACE(n);
    // Filled beforehand, so that an output written before a later read failed would be noticed.
    std::string d = "kept", u = "kept", w = "kept";
    kzplatform::FaultArm("db.exec", n, 10);
    KZSim reader;
    read = reader.getUpdatesCacheValues(d, u, w);
    kzplatform::FaultClear();
    if (!read) {
      ++readFailures;
      EXPECT_EQ(d + "," + u + "," + w, "kept,kept,kept");
    }
  }
  EXPECT_TRUE(read);
  EXPECT_GE(readFailures, 3);

  // A commit that fails keeps nothing either.
  const auto done = Dump();
  // Here every statement succeeds and the fault hits only the end of the transaction, a case the
  // loop above cannot reach.
  kzplatform::FaultArm("db.commit", 1, 5);
  EXPECT_FALSE(sim.setUpdatesCacheValues("/other", "other", "Other-Secret"));
  kzplatform::FaultClear();
  EXPECT_TRUE(kztest::DiffDumps(done, Dump()).empty());
  // No password reached the log, failures included.
  const std::string log = AllLogs(db_.home());
  // Shows that the failures were logged with the user name, so the search for passwords below has
  // the relevant lines to look through.
  EXPECT_NE(log.find("Failed to set the csPatchDirUserName [newuser]"), std::string::npos);
  for (const char* secret : {kPassword, "New-Secret-1", "Other-Secret"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(GlobalParamMembersTest, FlagsAreStoredOrTheFailureKeepsThem) {
  // Pointers to members let both flags share one sequence. A null getter marks the customer mode,
  // whose getter takes an int and so does not fit the pointer's type; the lambda below calls it
  // directly.
  const struct {
    bool (KZSim::*set)(const bool&);
    int (KZGlobalParam::*get)(bool&, DBtran*);
  } flags[] = {
      {&KZSim::SetExpressPasswordCheck, &KZGlobalParam::getExpressPasswordCheckEnabled},
      {&KZSim::setCustomerDBMode, nullptr},
  };
  for (const auto& f : flags) {
    auto read = [&] {
      KZGlobalParam p;
      if (f.get != nullptr) {
        bool on = false;
        EXPECT_EQ((p.*f.get)(on, nullptr), 0);
        return on;
      }
      int mode = 0;
      EXPECT_EQ(p.getCustomerDBMode(mode), 0);
      return mode != 0;
    };
    KZSim sim;
    EXPECT_TRUE((sim.*f.set)(true));
    EXPECT_TRUE(read());
    kzplatform::FaultArm("db.exec", 1, 10);
    // Tries to change true to false, so a value stored despite the failure would show in the read
    // below.
    EXPECT_FALSE((sim.*f.set)(false));
    kzplatform::FaultClear();
    EXPECT_EQ(sim.getLastError(), static_cast<unsigned long>(kzdb::FromSqlite(10)));
    EXPECT_TRUE(read());
  }
}

TEST(SorvellLink, EncodeRotatesLettersAndDigitsAndEscapesTheRest) {
  // The results fit an alphabet of a to z, then 0 to 9, then A to Z, moved on by 13 places. 'j'
  // becomes 'w', 'o' passes the end of the small letters and becomes '1', 'x' becomes 'A' and '0'
  // becomes 'D'. Other characters turn into a percent sign and their hex code, a blank into '%20'.
  const struct {
    std::string in, out;
  } cases[] = {
      {"ABC", "NOP"},       {"xyz", "ABC"},     {"0", "D"},  {"9", "M"},
      {"jo`x", "w1%60A"},   {"a b/", "n%20o%2F"}, {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "untouched";
    EXPECT_TRUE(KZSimDb::encode(c.in, out));
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out = "untouched";
  // The limit counts the characters going in and is itself allowed. One more is refused, and the
  // output is left as it was.
  EXPECT_TRUE(KZSimDb::encode(std::string(KZSimDb::kSorvellMaxText, 'a'), out));
  out = "untouched";
  EXPECT_FALSE(KZSimDb::encode(std::string(KZSimDb::kSorvellMaxText + 1, 'a'), out));
  EXPECT_EQ(out, "untouched");
}

TEST(SorvellLink, LinkOfTheStoredAccount) {
  kztest::TestDb db("inst", "");
  std::string link = "untouched";
  KZSimDb simDb;
  // Without a stored account the result is 100 and the caller's text is not touched.
  EXPECT_EQ(simDb.simGetSorvellLink(link), 100u);  // no account stored
  EXPECT_EQ(link, "untouched");

  KZPassword cipher;
  // Success is a nonzero result here, while the setters below report it with 0.
  ASSERT_NE(cipher.putPlainPwd("Portal-Pw-1"), 0);
  const std::string stored = cipher.getEncPwd();
  ASSERT_EQ(KZGlobalParam().setSorvellUserName("jo"), 0);
  ASSERT_EQ(KZGlobalParam().setSorvellPassword(stored), 0);
  ASSERT_EQ(simDb.simGetSorvellLink(link), 0u);
  std::string encoded;
  // The expected link is put together by hand: user name, stored password and page, joined by
  // backquotes and encoded as one text. The password goes in as it is stored, not deciphered.
  ASSERT_TRUE(KZSimDb::encode("jo`" + stored + "`" + KZSimDb::kSorvellPage, encoded));
  EXPECT_EQ(link, std::string(KZSimDb::kSorvellPortal) + "?guid=" + encoded);
  EXPECT_EQ(link.find("Portal-Pw-1"), std::string::npos);

  ASSERT_EQ(KZGlobalParam().setSorvellPassword("not-a-stored-password"), 0);
  std::string kept = "untouched";
  // A stored password that is not in enciphered form has its own result, apart from the 100 for no
  // account, and again leaves the output alone.
  EXPECT_EQ(simDb.simGetSorvellLink(kept), 0xFFFFFFFFu);
  EXPECT_EQ(kept, "untouched");
}

}  // namespace
