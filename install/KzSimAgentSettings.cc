// Agent and domain settings the installers know, written into the
// management database: a MediaAgent's index cache and its account, the
// Exchange server of a mailbox instance, the remote SQL account of a
// SharePoint agent, the search web server of an Exchange client and the
// domain's alert sender; and the settings the agent settings requests
// change: global filters, SQL instance discovery, the first backup.
//
// No password, nor the SharePoint account's name, goes to a log line, an
// event or an error text.
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzCslEvMgr.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/db/db_errors.h"
#include "platform/lib/zh_library.h"
#include "platform/pi/kzpi.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/application_type_sharepoint.h"
#include "platform/records/client_application_list.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"
#include "platform/records/kz_tessary.h"
#include "platform/records/kzmmdb_host.h"
#include "platform/records/record_sql.h"
#include "rows/Db/Cursor/AppGetClientInfo.h"
#include "siblings/PeerInstallLib/PeerInstallLib.h"

namespace {

using kzsim_internal::InstallLogLine;

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrNoTessaryId = 0x4000098;
constexpr unsigned long kErrNoMediaAgent = 0x4000099;
constexpr unsigned long kErrClientLookup = 0x400009d;
constexpr unsigned long kErrHostLookup = 0x40000c4;
constexpr unsigned long kErrQueryFailed = 0x40000c8;
constexpr unsigned long kErrCreateAppId = 0x40000cd;
constexpr unsigned long kErrSetValue = 0x40000d2;
constexpr unsigned long kErrNoPlatform = 0x4000123;
constexpr unsigned long kErrGlobalFilter = 0x400012b;
constexpr unsigned long kErrNoInstance = 0x400012d;
constexpr unsigned long kErrNoOEMEmail = 0x400015a;
constexpr unsigned long kErrNoPeerEntry = 0x4000191;

constexpr int kFound = 0;
constexpr int kNoRow = 100;
constexpr unsigned long kSQLAgentType = 81;
// Storage-policy ids that mean "no policy".
constexpr unsigned long kLastNoPolicyId = 1;

// What an index-cache record refusal means to the installer: a client that
// is no MediaAgent, a value longer than the record can hand back whole.
unsigned long IndexCacheCode(int code) {
  if (code == kNoRow) return kErrNoMediaAgent;
  if (code == kzrec::kErrValueTooLong) return kErrInvalidArgument;
  return static_cast<unsigned long>(code);
}

const char* GlobalFilterModeText(int mode) {
  switch (mode) {
    case 2:
      return "AUTOMATIC";
    case 1:
      return "ALWAYS USE";
    default:
      return "DO NOT USE";
  }
}

}  // namespace

int KZSimDb::moveIndexCacheInfoToDB(char* clientHostName, bool shared, char* indexCacheDir,
                                    char* userName, char* password, DBtran* tran) {
  static const char kTag[] = "KZSimDb::moveIndexCacheInfoToDB";
  if (clientHostName == nullptr || *clientHostName == '\0' || indexCacheDir == nullptr ||
      *indexCacheDir == '\0') {
    m_evMgr.Debug(kTag, "Missing arguments passed");
    m_lastError = kErrMissingArgument;
    return static_cast<int>(kErrMissingArgument);
  }
  const char* user = userName != nullptr ? userName : "";
  auto parameters = [&] {
    m_evMgr.Debug(kTag,
                  "Parameters passed: clientHostName [%s], bShare [%d], indexCachedir [%s], "
                  "indexCacheUserName [%s]",
                  clientHostName, shared ? 1 : 0, indexCacheDir, user);
  };
  bool own = false;
  unsigned long code = 0;
  try {
    startTransaction(own, tran);
    KZClient client(clientHostName, true, 0);
    unsigned long clientId = 0;
    if (client.lookup(tran) != kFound || client.getClientId(clientId, tran) != kFound ||
        clientId == 0) {
      m_evMgr.Debug(kTag, "client.lookup() failed.");
      code = kErrHostLookup;
    } else {
      KZMMDBHost host;
      const int rc = host.setMediaAgentIndexCacheLocation(
          clientId, indexCacheDir, user, password != nullptr ? password : "", tran);
      if (rc != 0) {
        m_evMgr.Debug(kTag, "%s", "setMediaAgentIndexCacheLocation failed");
        code = IndexCacheCode(rc);
      }
    }
  } catch (...) {
    code = SIM_ERR_OUT_OF_MEMORY;
  }
  if (code == 0 && completeTransaction(true, own, tran) == 0) {
    code = m_lastError;  // the failed commit, rolled back
  } else if (code != 0) {
    completeTransaction(false, own, tran);
  }
  if (code != 0) {
    parameters();
    m_lastError = code;
  }
  return static_cast<int>(code);
}

bool KZSimDb::SetExchangeServerNameInCSDB(char* serverName, int appType, unsigned long appNumber,
                                          DBtran* /*tran*/) {
  static const char kTag[] = "KZSimDb::SetExchangeServerNameInCSDB";
  if (serverName == nullptr || appType == 0) {
    m_evMgr.Debug(kTag, "Invalid arguments passed.");
    m_lastError = kErrMissingArgument;
    return false;
  }
  m_evMgr.Debug(kTag, "Parameters passed : serverName [%s] apptype [%ld], appNumber [%d]",
                serverName, static_cast<long>(appType), static_cast<int>(appNumber));
  try {
    KZPI_Vurozirr vurozir;
    const unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_evMgr.Debug(kTag, "Could not get the tessaryid");
      // The platform may give no code: the caller still needs one.
      m_lastError = vurozir.getLastError() != 0 ? vurozir.getLastError() : kErrNoTessaryId;
      return false;
    }
    ApplicationId appId(tessaryId, appNumber);
    Instance* instance = appId.getInstance(nullptr);
    if (instance == nullptr) {
      m_evMgr.Debug(kTag, "Could not get the instance for appid [%d] from appmanager",
                    static_cast<int>(appNumber));
      m_lastError = kErrNoInstance;
      return false;
    }
    const int rc = instance->setServerName(serverName, nullptr);
    if (rc == 0) {
      m_evMgr.Debug(kTag, "completed successfully. Set server name [%s]", serverName);
      return true;
    }
    m_evMgr.eventHandlerError(static_cast<unsigned long>(rc));
    m_evMgr.Debug(kTag, "Could not set the exchange server name for an instance for appid [%d].",
                  static_cast<int>(appNumber));
  } catch (...) {
    m_evMgr.Debug(kTag, "Could not set the exchange server name for an instance for appid [%d].",
                  static_cast<int>(appNumber));
  }
  m_lastError = kErrSetValue;
  return false;
}

unsigned long KZSimDb::setSQLInfoSharePointDB(const SIM_SetSQLInfoSharePointV2DBReq_t* request,
                                              std::string& errorText) {
  static const char kTag[] = "KZSimDb::setSQLInfoSharePointDB";
  try {
    errorText = "setSQLInfoSharePointDB: ";
    // Every text is needed: a null one is refused, never read.
    if (request == nullptr || request->ClientName == nullptr || request->UserName == nullptr ||
        request->Password == nullptr) {
      m_evMgr.Debug(kTag, "Invalid args passed.");
      errorText += "Invalid args passed.";
      m_lastError = kErrMissingArgument;
      return kErrMissingArgument;
    }
    KZClient client(request->ClientName, true, 0);
    unsigned long clientId = 0;
    if (client.lookup(nullptr) != kFound || client.getClientId(clientId, nullptr) != kFound) {
      m_evMgr.Debug(kTag, "client.lookup() failed.");
      errorText += "client.lookup() failed.";
      m_lastError = kErrHostLookup;
      return kErrHostLookup;
    }
    std::unique_ptr<ApplicationTypeSharePointRemoteSQL> agent;
    if (request->AppType == 69) {
      agent.reset(new ApplicationTypeMsSharePointV2DB(clientId, 69));
    } else if (request->AppType == 78 || request->AppType == 89) {
      agent.reset(new ApplicationTypeSharePointV2Doc(clientId, request->AppType));
    } else {
      return 0;
    }
    int rc = agent->setRemoteSQLServerUserName(request->UserName, nullptr);
    const char* what = "user name";
    if (rc == 0) {
      rc = agent->setRemoteSQLServerPassword(request->Password, nullptr);
      what = "password";
    }
    if (rc != 0) {
      const std::string reason = agent->getErrorString(rc);
      m_evMgr.Debug(kTag, "AppManager Error: Failed to set the remote SQL %s. Error: [%s]", what,
                    reason.c_str());
      errorText += std::string("AppManager Error: Failed to set the remote SQL ") + what +
                   ". Error: " + reason;
      m_lastError = kErrSetValue;
      return kErrSetValue;
    }
    return 0;
  } catch (...) {
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    return SIM_ERR_OUT_OF_MEMORY;
  }
}

int KZSimDb::preConfigWebServerforExch(unsigned long clientId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::preConfigWebServerforExch";
  try {
    ClientProperties properties(clientId);
    unsigned long webServer = 0;
    if (properties.getWebServerForSearch(webServer, tran) == kFound && webServer != 0) return 0;
    std::vector<kzrec::Row> rows;
    std::string error;
    const int rc = kzrec::Query(tran,
                                "SELECT componentNameId FROM APP_ClientProp WHERE attrName = ? "
                                "AND modified = 0 AND attrVal = '1' ORDER BY id LIMIT 1",
                                {kzdb::Value::Text("Desktop Search Server")}, &rows, &error);
    if (rc != kFound || rows.empty() || rows[0].empty()) {
      m_evMgr.logInToFile(kTag, "Failed to get the web server id from client properties.");
      return 0;
    }
    const unsigned long server = static_cast<unsigned long>(kzrec::AsInt(rows[0][0]));
    if (server != 0) properties.setWebServerForSearch(server, tran);
  } catch (...) {
    // Nothing to report: the setting is a convenience of the search.
  }
  return 0;
}

unsigned long KZSimDb::setFTPValues(long oemId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::setFTPValues";
  m_evMgr.Debug(kTag, "Starting with parameter: OemId - [%ld]", oemId);
  try {
    KZPI_Vurozirr vurozir;
    if (vurozir.getTessaryId() == 0) {
      m_evMgr.logInToFile(kTag,
                          "Could not get the tessaryid from the registry for setting the OEM "
                          "specific values in the database for oemid [%d]",
                          static_cast<int>(oemId));
      // The platform may give no code: 0 would answer success.
      m_lastError = vurozir.getLastError() != 0 ? vurozir.getLastError() : kErrNoTessaryId;
      return m_lastError;
    }
    std::string csHost;
    KZClient vurozirClient(2);
    const int hostRc = vurozirClient.getCSHostname(csHost, tran);
    std::vector<kzrec::Row> rows;
    std::string error;
    const int rc = kzrec::Query(tran, "SELECT value FROM simOEMProp WHERE OemId = ? AND name = ?",
                                {kzdb::Value::Int(oemId), kzdb::Value::Text("e-mail")}, &rows,
                                &error);
    if (rc != kFound || rows.empty() || rows[0].empty()) {
      m_evMgr.Debug(kTag, "Failed to get the [e-mail] value from simOEMProp table for oemid [%d]",
                    static_cast<int>(oemId));
      m_lastError = kErrNoOEMEmail;
      return kErrNoOEMEmail;
    }
    const std::string sender = kzrec::AsText(rows[0][0]) + "@" + csHost;
    const unsigned long tessaryId = KZPI_Vurozirr().getTessaryId();
    if (tessaryId == 0) {
      m_evMgr.Debug(kTag, "Failed to get the tessary id from registry.");
      m_lastError = kErrNoPlatform;
      return kErrNoPlatform;
    }
    KZTessary tessary(tessaryId);
    std::string stored;
    int code = tessary.getAlertSendersAddress(stored, tran);
    if (code != kFound) {
      m_evMgr.Debug(kTag, "Failed to get the sender's email address for oemid [%d]. Error : [%s]",
                    static_cast<int>(oemId), tessary.getErrorString(code));
      m_lastError = kErrSetValue;
      return kErrSetValue;
    }
    if (!stored.empty()) {
      m_evMgr.Debug(kTag, "Retaining old sender's email address [%s]", stored.c_str());
    } else {
      // Without the Vurozir's host name the sender would be stored as
      // "<name>@", an address no mail server takes.
      if (hostRc != kFound || csHost.empty()) {
        m_evMgr.Debug(kTag, "Failed to get the host name of the Vurozir. Error : [%s]",
                      hostRc != kFound ? vurozirClient.getErrorString(hostRc) : "no host name");
        m_lastError = kErrHostLookup;
        return kErrHostLookup;
      }
      code = tessary.setAlertSendersAddress(sender, tran);
      if (code != kFound) {
        m_evMgr.Debug(kTag,
                      "Failed to set the sender's email address [%s] for oemid [%d]. Error : [%s]",
                      sender.c_str(), static_cast<int>(oemId), tessary.getErrorString(code));
        m_lastError = kErrSetValue;
        return kErrSetValue;
      }
    }
    m_evMgr.Debug(kTag, "Successful.");
    return 0;
  } catch (...) {
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    return SIM_ERR_OUT_OF_MEMORY;
  }
}

unsigned long KZSimDb::EnableGlobalFilters(int clientId, int appType, int mode, DBtran* tran) {
  static const char kTag[] = "KZSimDb::EnableGlobalFilters";
  // Only the three modes the system defines: another would be written as
  // one of them without anyone having asked for it.
  if (mode < 0 || mode > 2) {
    m_evMgr.Debug(kTag, "Global filter mode [%d] is not defined.", mode);
    m_lastError = kErrInvalidArgument;
    return kErrInvalidArgument;
  }
  bool own = false;
  unsigned long code = 0;
  try {
    startTransaction(own, tran);
    ClientApplicationList list;
    std::list<std::string> apps;
    int rc = list.getApplications(apps, 2, static_cast<unsigned long>(clientId),
                                  static_cast<unsigned long>(appType), 0, 0, tran, false);
    if (rc != 0) {
      m_evMgr.Debug(kTag, "clientApps.getApplications() failed. Error [%s]",
                    list.getErrorString(rc));
      code = kErrGlobalFilter;
    }
    for (const std::string& text : apps) {
      if (code != 0) break;
      ApplicationId appId(text);
      Subclient* subclient = appId.getSubclient(tran);
      if (subclient == nullptr) {
        m_evMgr.Debug(kTag, "applId.getSubclient() failed to return the subclient. Error [%s].",
                      appId.getErrorString());
        code = kErrGlobalFilter;
        break;
      }
      // The indexing subclient and the hidden and dummy ones are not the
      // user's: their filters stay as they are.
      if (subclient->isEraseBackupSubclient() || subclient->isHidden() || subclient->isDummy()) {
        continue;
      }
      m_evMgr.Debug(kTag, "Will set global filter for subclient id [%d], Name [%s] to [%d]-[%s].",
                    static_cast<int>(subclient->getSubclientId()),
                    subclient->getSubclientName().c_str(), mode, GlobalFilterModeText(mode));
      if (mode == 2) {
        subclient->setAutoGlobalFilter(true);
      } else {
        subclient->setAutoGlobalFilter(false);
        subclient->setUseGlobalFilter(mode != 0);
      }
      rc = subclient->update(tran);
      if (rc != 0) {
        m_evMgr.Debug(kTag, "Failed to write the subclient. Error [%s]",
                      subclient->getErrorString(rc));
        code = kErrGlobalFilter;
      }
    }
  } catch (...) {
    code = SIM_ERR_OUT_OF_MEMORY;
  }
  if (code != 0) {
    completeTransaction(false, own, tran);
    m_lastError = code;
    return code;
  }
  return completeTransaction(true, own, tran) == 0 ? m_lastError : 0;
}

unsigned long KZSimDb::enableSQLInstanceAutoDiscovery(unsigned long clientId, bool enable,
                                                      DBtran* tran) {
  static const char kTag[] = "KZSimDb::enableSQLInstanceAutoDiscovery";
  bool own = false;
  unsigned long code = 0;
  try {
    startTransaction(own, tran);
    m_evMgr.Debug(kTag,
                  "Calling AppMgr API => ApplicationTypeMSSQL::setAutoDiscoverSQLInstances with "
                  "client ID [%d],bEnable [%d] ",
                  static_cast<int>(clientId), enable ? 1 : 0);
    ApplicationTypeMSSQL sql(clientId, kSQLAgentType);
    const int rc = sql.setAutoDiscoverSQLInstances(enable, tran);
    if (rc != 0) {
      m_evMgr.Error(kTag,
                    "Failed to enable/disable SQL instance auto discovery for clientId [%d]. "
                    "Error [%d]- [%s]",
                    static_cast<int>(clientId), rc, sql.getErrorString(rc));
      code = static_cast<unsigned long>(rc);
    }
  } catch (...) {
    code = SIM_ERR_OUT_OF_MEMORY;
  }
  if (code != 0) {
    completeTransaction(false, own, tran);
    m_lastError = code;
    return code;
  }
  return completeTransaction(true, own, tran) == 0 ? m_lastError : 0;
}

namespace {

// The on-demand backup set of agent `appType` on the client, found or, when
// there is none, created, marked and given the storage policy: its
// instance, backup-set and subclient ids into `ids`. 0, or 0x40000c8 (the
// cursor failed) or 0x40000cd (the set cannot be made or marked), with the
// reason in `errorText`.
unsigned long FindOrCreateFirstBackupSet(KZSimDb& db, KZSimEvMgr& ev, unsigned long tessaryId,
                                         unsigned long clientId, int appType,
                                         int storagePolicyId, unsigned long ids[3],
                                         std::string& errorText, DBtran* tran) {
  static const char kTag[] = "StartFirstBackup";
  AppGetClientInfo cursor(tran);
  cursor.setValues(static_cast<int>(tessaryId), static_cast<int>(clientId), appType);
  int rc = cursor.openCursor();
  // The cursor answers 100 at its open already when there is no row: both
  // mean the agent has no on-demand set yet.
  const bool opened = rc == kFound || rc == kNoRow;
  if (rc == kFound) rc = cursor.fetchCursor(true);
  if (rc == kFound && cursor.getDataPtr() != nullptr) {
    const AppGetClientInfo_t* row = cursor.getDataPtr();
    ids[0] = static_cast<unsigned long>(row->instanceId);
    ids[1] = static_cast<unsigned long>(row->backupSetId);
    ids[2] = static_cast<unsigned long>(row->subClientId);
    cursor.closeCursor();
    return 0;
  }
  if (rc != kNoRow) {
    const std::string error = cursor.getErrorStr(rc);
    ev.Debug(kTag, opened ? "fetchCursor failed. Error [%s]" : "openCursor failed. Error [%s]",
             error.c_str());
    // The peer's text names the fetch either way and holds no database text;
    // the log tells them apart and says why.
    errorText = "fetchCursor failed for cursor [AppGetClientInfo]. Error: ";
    cursor.closeCursor();
    return kErrQueryFailed;
  }
  cursor.closeCursor();
  ev.Debug(kTag,
                "Could not find OnDemand backupset to start a backup. Will create a new one");
  // The set to be made or marked takes the id as its data and index policy,
  // and no backup could run on one that is not a storage policy: refused
  // before anything is written. A set already made never reads it.
  const unsigned long policyCode = db.checkStoragePolicy(
      storagePolicyId < 0 ? 0 : static_cast<unsigned long>(storagePolicyId), errorText, tran);
  if (policyCode != 0) return policyCode;
  ApplicationId set(tessaryId, clientId, static_cast<unsigned long>(appType),
                    KZ_DEFAULT_INSTANCE_ID, KZ_ON_DEMAND_BST, DefaultSubclientName);
  rc = set.createApplicationId(tran);
  // 50209: the set is there but carries no on-demand mark (one left
  // unmarked earlier): it is the one to mark and use.
  AppIdInfo info;
  if ((rc != kFound && rc != kzrec::kAppIdExists) || set.getAppIdInfo(info, tran) != kFound) {
    ev.Debug(kTag,
                  "Failed to create OnDemand BackupSet appID for appType [%d] on clientId [%d]. "
                  "Error : [%s]",
                  appType, static_cast<int>(clientId), set.getErrorString());
    errorText = "Failed to create the OnDemand backup set.";
    return kErrCreateAppId;
  }
  ev.Debug(kTag,
                "p_OnDemandBSAppId->getAppIdInfo returned: instanceId = [%d], backupSetId = [%d], "
                "subClientId = [%d]",
                static_cast<int>(info.instanceId), static_cast<int>(info.backupSetId),
                static_cast<int>(info.subclientId));
  // A set that is not marked would not be found by the next request, and a
  // backup with no policy could not run: either fails the request.
  BackupSet* backupSet = set.getBackupSet(tran);
  bool marked = backupSet != nullptr;
  if (marked) {
    backupSet->setFirstBackup(true, tran);
    marked = backupSet->update(tran) == kFound && backupSet->setOnDemand(true, tran) == kFound;
  }
  if (!marked) {
    ev.Debug(kTag, "Failed to set the backupset as OnDemand BackupSet.");
    errorText = "Failed to set the backupset as OnDemand BackupSet.";
    return kErrCreateAppId;
  }
  const unsigned long policy = static_cast<unsigned long>(storagePolicyId);
  if (set.setDataArchiveGroup(policy, tran) != kFound ||
      set.setIndexArchiveGroup(policy, tran) != kFound) {
    ev.Debug(kTag, "Failed to set the data and index archive group to [%d].",
                  storagePolicyId);
    errorText = "Failed to set the storage policy of the OnDemand backup set.";
    return kErrCreateAppId;
  }
  ev.Debug(kTag, "set the data and index archive group to [%d].", storagePolicyId);
  ids[0] = info.instanceId;
  ids[1] = info.backupSetId;
  ids[2] = info.subclientId;
  return 0;
}

}  // namespace

unsigned long KZSimDb::checkStoragePolicy(unsigned long storagePolicyId, std::string& errorText,
                                          DBtran* tran) {
  std::vector<kzrec::Row> rows;
  std::string error;
  if (storagePolicyId > kLastNoPolicyId) {
    const int rc = kzrec::Query(tran, "SELECT 1 FROM ArchGroup WHERE id = ?",
                                {kzdb::Value::Int(static_cast<int64_t>(storagePolicyId))}, &rows,
                                &error);
    if (rc != kFound) {
      errorText = error;
      return static_cast<unsigned long>(static_cast<unsigned int>(rc));
    }
  }
  if (rows.empty()) {
    errorText =
        "The storage policy [" + std::to_string(storagePolicyId) + "] is not a storage policy.";
    return kErrMissingArgument;
  }
  return 0;
}

unsigned long KZSimDb::StartFirstBackup(const std::string& clientName,
                                        const std::vector<std::string>& content, int appType,
                                        int storagePolicyId, std::string& errorText,
                                        DBtran* tran) {
  static const char kTag[] = "StartFirstBackup";
  char parameters[512];
  snprintf(parameters, sizeof(parameters),
           "Parameters passed are : strClientHostName [%s], apptype = [%d]",
           clientName.substr(0, 256).c_str(), appType);
  auto fail = [&](unsigned long code) {
    InstallLogLine("StartFirstBackup", "Info", parameters);
    m_lastError = code;
    return code;
  };
  // Outside the try: a throw must not leave an own write transaction open.
  // Ending it clears `own`, so the catch never ends it twice.
  bool own = false;
  auto end = [&](bool ok) {
    const int result = completeTransaction(ok, own, tran);
    own = false;
    return result;
  };
  try {
    KZPI_Vurozirr vurozir;
    const unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      errorText = "Could not get the tessaryid from the registry";
      m_lastError = kErrNoTessaryId;
      return kErrNoTessaryId;
    }
    startTransaction(own, tran);
    KZClient client(clientName.c_str(), true, 0);
    unsigned long clientId = 0;
    int rc = client.lookup(tran);
    if (rc != kFound && rc != kNoRow) {
      errorText = "KZClient.lookup() failed for client [" + clientName + "]. Error [" +
                  client.getErrorString(rc);
      end(false);
      return fail(kErrClientLookup);
    }
    rc = client.getClientId(clientId, tran);
    if (rc != kFound || clientId == 0) {
      errorText = "KZClient.getClientId() failed for client [" + clientName + "]. Error [" +
                  client.getErrorString(rc);
      end(false);
      return fail(kErrClientLookup);
    }
    unsigned long ids[3] = {0, 0, 0};
    unsigned long code = FindOrCreateFirstBackupSet(*this, m_evMgr, tessaryId, clientId, appType,
                                                    storagePolicyId, ids, errorText, tran);
    // The set is committed before the backup starts: the backup reads it.
    if (code != 0) {
      end(false);
      return fail(code);
    }
    if (end(true) == 0) {
      errorText = "Failed to commit the OnDemand backup set.";
      return fail(m_lastError);
    }
    const std::string file = CZhLibrary::GetLibraryNameForName("PeerInstallLib");
    CZhLibrary lib(true);
    void* address = nullptr;
    if (lib.Load(file, false).IsError()) {
      InstallLogLine("StartFirstBackup", "Info",
                     "Failed in loading the library [" + file +
                         "]. May not be present in the path or dependent dlls missing.");
    } else if (lib.GetAddress("simCSStartFirstBackup", address).IsError() || address == nullptr) {
      InstallLogLine(
          "StartFirstBackup", "Info",
          "GetProcAddress() for function simCSStartFirstBackup() in [" + file + "] failed.");
      address = nullptr;
    }
    if (address == nullptr) {
      errorText = std::string(kTag) + ".  Failed in loading the library [" + file +
                  "]. May not be present in the path or dependent dlls missing.";
      m_lastError = kErrNoPeerEntry;
      return kErrNoPeerEntry;
    }
    auto entry = reinterpret_cast<decltype(&simCSStartFirstBackup)>(address);
    const int result =
        entry(tessaryId, clientId, static_cast<unsigned long>(appType), ids[0], ids[1], ids[2],
              content, errorText, nullptr);
    m_lastError = static_cast<unsigned long>(result);
    if (result != 0) return fail(static_cast<unsigned long>(result));
    InstallLogLine("StartFirstBackup", "Info",
                   "Successfully initiated the backup on client strClientHostName [" + clientName +
                       "] and apptype = [" + std::to_string(appType) + "]");
    return 0;
  } catch (...) {
    end(false);
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    return SIM_ERR_OUT_OF_MEMORY;
  }
}
