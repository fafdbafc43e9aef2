// Removal of one agent type from a client (KZSimDb::markDeleteClientApplication).
//
// The checks that may refuse the removal run before anything is flagged
// deleted; every write joins one transaction (the caller's, or the one made
// here), so a refusal or failure after a write takes it back, except the map
// check's refusal, which keeps what the check detached.
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_table.h"
#include "platform/pi/kzpi.h"
#include "platform/records/client_properties.h"
#include "platform/records/content_index_engine.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kzmmdb_scm_info.h"
#include "rows/Db/Proc/AppZyrUninstall.h"
#include "rows/Db/Proc/SimUnInstallDependencyCheck.h"

namespace {

// Takes one agent type off a client along a route that depends on the type. After the client is
// resolved, the DC agent and the direct dummy types finish early with their own de-configuration;
// other types pass the job, association and map checks, then get either a property cleanup or a
// server-side removal, and last the deleted flag and an event. Each return ends the transaction
// first, through fail, succeed or a direct completion. Member flags such as m_forceDeConfig,
// m_insideClientRemoval and m_virtualNodeUnInstall steer the route, so they must be set before the
// call.
constexpr unsigned long kErrClientOrProcedure = 0x400014a;
constexpr unsigned long kErrDependency = 0x40001f8;
constexpr unsigned long kErrPatchRows = 0x4000143;
constexpr unsigned long kErrCleanup = 0x400017c;
constexpr unsigned long kErrScmInfo = 0x400017d;
constexpr unsigned long kErrDeletedFlag = 0x4000149;
constexpr unsigned long kErrMapRefusal = 0x40001fc;
constexpr unsigned long kEvRemoved = 0x40000b9;
constexpr unsigned long kEvDeConfigured = 0x4000172;

// Tolerated after a cursor open and after the deleted-flag update, but a failure after a fetch.
constexpr int kNoRow = 100;
// The operation the dependency procedure is asked about: uninstall.
constexpr int kUninstallOperation = 13;

constexpr unsigned long kDCAgent = 85;
constexpr unsigned long kNetWareFileSystem = 12;
constexpr unsigned long kMediaAgentPlatformType = 1002;
constexpr unsigned long kCloudClient = 1064;
constexpr unsigned long kVirtualServer = 106;

// Agent types cleaned up as properties only, with no server-side removal.
bool IsPropertyOnlyType(unsigned long appType) {
  // The last test starts at 1001; type 1000 itself takes the server-side route. The cloud client,
  // 1064, falls under it too.
  return appType == 13 || appType == 88 || appType > 1000;
}

bool HasScmInfo(unsigned long appType) { return appType == 24 || appType == 48; }

}  // namespace

// True means that the transaction was completed successfully. The two unnamed arguments have no
// effect, and errorText is only handed on to CheckIfAppTypeCanBeUninstalled.
bool KZSimDb::markDeleteClientApplication(unsigned long clientId, const char* clientName,
                                          unsigned long platformType, unsigned long appType,
                                          unsigned long, char** errorText, DBtran* tran,
                                          unsigned long) {
  static const char kTag[] = "KZSimDb::markDeleteClientApplication";
  const long type = static_cast<long>(appType);
  const int typeId = static_cast<int>(appType);
  unsigned long client = 0;
  unsigned long tessaryId = 0;
  std::string shortName;
  std::string hostName;
  const std::string givenName = clientName != nullptr ? clientName : "";

  // own records whether the transaction was made here; completeTransaction is given it back at the
  // end to treat a caller's transaction accordingly.
  bool own = false;
  startTransaction(own, tran);
  // Captures by reference, so the trace shows what is known at the time of the call: before the
  // client is resolved it prints the given name and a tessaryId of 0. It sets no error code
  // itself, so a caller with a code of its own stores it in m_lastError first.
  auto fail = [&]() {
    completeTransaction(false, own, tran);
    m_evMgr.Debug(kTag, "Uninstall of AppType [%ld] on client [%s] failed.", type,
                  shortName.empty() ? givenName.c_str() : shortName.c_str());
    m_evMgr.Debug(kTag,
                  "Other Parameters Passed: clientId [%ld], platformType [%ld], tessaryId [%ld], "
                  "strClientName [%s]",
                  static_cast<long>(clientId), static_cast<long>(platformType),
                  static_cast<long>(tessaryId), givenName.c_str());
    return false;
  };
  // A commit that fails is no removal: its code is the last error.
  auto succeed = [&]() { return completeTransaction(true, own, tran) != 0; };

  if (own && !tran->isOpen()) {
    // No transaction, no removal: the start's own code stays the last error.
    const unsigned long code = m_lastError;
    // The code is saved before this call and put back after it, so that completing the transaction
    // cannot replace it.
    fail();
    m_lastError = code;
    return false;
  }

  if (getClientInfo(clientId, givenName, client, tessaryId, shortName, hostName, tran) != 0) {
    m_evMgr.Debug(kTag, "Uninstall/Force-Deconfigure of AppType [%ld] failed.", type);
    m_lastError = kErrClientOrProcedure;
    return fail();
  }
  // From here on the work uses the id that getClientInfo filled in, not the clientId argument,
  // which only the failure trace still prints.
  const int clientNo = static_cast<int>(client);

  // A console de-configure of one agent asks the client's groups first; an
  // agent removed as part of its client's removal does not.
  if (m_forceDeConfig && !m_insideClientRemoval) {
    m_evMgr.Debug(kTag,
                  "SIM UnInstall Dependency Check starts for applicationType [%d]  clientId [%d]",
                  typeId, clientNo);
    SimUnInstallDependencyCheck check(tran);
    check.setValues(clientNo, typeId, 0, kUninstallOperation);
    const int code = getOneRow(&check, false, -1, 0);
    if (code != 0) {
      m_evMgr.Debug(kTag, "SIM UnInstall Dependency Check :: getOneRow failed with Error [%d]",
                    code);
      // Neither a read failure nor a missing answer may let the removal go.
      m_lastError = kErrClientOrProcedure;
      return fail();
    }
    const SimUnInstallDependencyCheck_t* row = check.getDataPtr();
    if (row == nullptr) {
      m_evMgr.Debug(kTag, "SIM UnInstall Dependency Check :: pUnInstallDepCheck is NULL");
      m_lastError = kErrClientOrProcedure;
      return fail();
    }
    // A refusal gets a code of its own, kErrDependency, so the caller can tell "not allowed" from
    // a check that gave no answer.
    if (row->o_unInstallAllowed == 0) {
      m_evMgr.Debug(kTag,
                    "SIM UnInstall Dependency Check :: UnInstallation of apptype [%d] on client "
                    "[%d] is not allowed",
                    typeId, clientNo);
      m_evMgr.Debug(kTag,
                    "SIM UnInstall Dependency Check :: Please check groupID [%d]/GroupName [%s]",
                    row->o_groupID, row->o_groupName);
      m_lastError = kErrDependency;
      return fail();
    }
  }

  // This route writes only the client property and the patch rows. It returns before the uninstall
  // procedure, the job and association checks, the deleted flag and the event, so a step added
  // further down does not reach this type.
  if (appType == kDCAgent) {
    const int code = ClientProperties(client).setDCnotInstalledOnClient(tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Failed to update clientprop table for the apptype [%d]  client [%ld]",
                    typeId, static_cast<long>(client));
      m_lastError = kErrCleanup;
      return fail();
    }
    if (DeletePatchInfoTbl(client, appType, tran) != 0) {
      m_evMgr.Debug(kTag, "Failed to delete patchInfo entry for client [%ld] and apptype [%ld].",
                    static_cast<long>(client), type);
      m_lastError = kErrPatchRows;
      return fail();
    }
    m_evMgr.Debug(kTag, "Successfully de-configured the apptype [%d] on client [%ld]", typeId,
                  static_cast<long>(client));
    return succeed();
  }

  {
    AppZyrUninstall procedure(tran);
    procedure.setValues(clientNo, typeId, 0);
    int code = procedure.openCursor();
    // An open that reports no row still goes on to the fetch, which decides: open 100 then fetch 0
    // continues, open 100 then fetch 100 fails. Any other open code skips the fetch and fails
    // directly.
    if (code == 0 || code == kNoRow) code = procedure.fetchCursor(true);
    if (code != 0) {
      m_evMgr.Debug(kTag, "AppZyrUninstall failed. Error [%s]", procedure.getErrorStr(code));
      procedure.closeCursor();
      m_lastError = kErrClientOrProcedure;
      return fail();
    }
    m_evMgr.Debug(kTag, "AppZyrUninstall Executed and returned retCode = [%d], infoString = <%s>.",
                  procedure.getDataPtr()->retCode, procedure.getDataPtr()->infoString);
    // Closed only after the trace above, which reads the fetched row through the procedure.
    procedure.closeCursor();
  }

  // A type with no configured name goes by none here.
  KZPI_ApplicationAgentBase agentSettings(appType);
  std::string displayName = agentSettings.getAATName();
  if (agentSettings.getLastError() != 0) displayName.clear();

  // These types also end here, without the checks below and without an event. On failure no code
  // is set at this point, so the last error is what the earlier calls left.
  if (isDirectDummyAppType(appType)) {
    if (preConfigDirectDummyAppTypes(tessaryId, client, appType, false, tran) != 0) {
      m_evMgr.Debug(kTag, "Failed to de-configure the apptype [%d] on client [%s]", typeId,
                    shortName.c_str());
      return fail();
    }
    m_evMgr.Debug(kTag, "Successfully de-configured the apptype [%d] on client [%s]", typeId,
                  shortName.c_str());
    return succeed();
  }

  // The checks run in this order and stop at the first non-zero answer, so a running job hides a
  // later objection. The last error is left to the check that refused.
  if (CheckForRunningJobs(shortName, appType, displayName) != 0 ||
      CheckForMKAssociations(clientNo, typeId, hostName, displayName, tran) != 0 ||
      CheckIfAppTypeCanBeUninstalled(clientNo, typeId, errorText, kRemovalErrorTextSize,
                                     displayName, tran) != 0) {
    return fail();
  }

  // Zero names no particular node, and stays so unless a virtual node is being removed and its
  // physical client's name is set.
  unsigned long physicalClientId = 0;
  if (m_virtualNodeUnInstall && !m_physicalClientShortName.empty()) {
    std::string lookupText;
    const unsigned long code =
        getClientIdFromShortName(m_physicalClientShortName, lookupText, physicalClientId, tran);
    if (code != 0) {
      // Without the node the map check would detach the virtual client from
      // every node.
      m_evMgr.Debug(kTag, "The physical client [%s] cannot be found. Error [%s]",
                    m_physicalClientShortName.c_str(), lookupText.c_str());
      m_lastError = code;
      return fail();
    }
  }

  // The check answers in two ways: a non-zero return is a failure and takes the writes back, while
  // canUnInstall carries the verdict. It starts as false, so a verdict that was never set refuses
  // the removal.
  bool canUnInstall = false;
  if (CheckForVMPMAssociatons(clientNo, typeId, 0, static_cast<int>(physicalClientId), false,
                              canUnInstall, tran) != 0) {
    return fail();
  }
  if (!canUnInstall) {
    m_evMgr.Debug(kTag,
                  "This apptype [%d] on client [%s] can not be uninstalled/de-configured. Detected "
                  "some associations in mapping table.",
                  typeId, shortName.c_str());
    // What the check detached stays: the refusal is an answer, not a failure.
    // A failed commit keeps its own code as the last error.
    if (completeTransaction(true, own, tran) != 0) m_lastError = kErrMapRefusal;
    m_evMgr.Debug(kTag, " Node [%s] ::: After completeTransaction", shortName.c_str());
    // False although the transaction may have been committed: kErrMapRefusal as the last error
    // marks that case for the caller.
    return false;
  }

  // An extra step, not a route of its own: as 1064 is above 1000, the property cleanup below
  // follows it.
  if (appType == kCloudClient) {
    std::string text;
    if (ContentIndexEngine().delCloudClient(client, text, tran) != 0) {
      m_evMgr.Debug(kTag, "ContentIndexEngine::delCloudClient faild for client [%d], error <%s>",
                    clientNo, text.c_str());
      m_lastError = kErrCleanup;
      return fail();
    }
  }

  // Set only on the server-side route. For property-only types both flags stay false, so the dummy
  // client flag is left alone and keepAgent does not hold back the deleted flag.
  bool foreignSubclient = false;
  bool keepAgent = false;  // a virtual-server agent that a foreign subclient still needs
  if (IsPropertyOnlyType(appType)) {
    if (unInstallProperty(client, appType, hostName.c_str(), tran) != 0) {
      m_lastError = kErrCleanup;
      return fail();
    }
  } else {
    if (isFileSystemAppType(appType) && !isIndependentZYR(appType)) {
      bool allRemoved = true;
      // A file-system agent goes only after the others. Both the return code and allRemoved must
      // be tested, since allRemoved starts as true and a failed read could leave it so.
      if (areAllOtherZYRsUnInstalled(client, hostName.c_str(), allRemoved, tran) != 0 ||
          !allRemoved) {
        return fail();
      }
      // For type 12 the patch rows filed under platform type 1002 go as well; the rows of type 12
      // itself are deleted further down with those of the other types.
      if (appType == kNetWareFileSystem &&
          DeletePatchInfoTbl(client, kMediaAgentPlatformType, tran) != 0) {
        m_evMgr.Debug(kTag, "Failed to delete patchInfo entry for client [%s].", shortName.c_str());
        m_lastError = kErrPatchRows;
        return fail();
      }
    }

    bool alreadyDeleted = false;
    KZApplicationType(client, appType).isDeleted(alreadyDeleted, tran);
    foreignSubclient = isForeignSCExistOnClient(clientNo, tran);
    // For example, type 106 with a foreign subclient and no forced de-configure is kept: it is
    // neither marked deleted nor given the deleted flag, yet its patch rows go and the call still
    // commits and logs the event. With m_forceDeConfig set, the same agent is removed in full.
    keepAgent = appType == kVirtualServer && foreignSubclient && !m_forceDeConfig;

    if (!keepAgent && !loadSimCSMarkDeleteClientApplication(tessaryId, client, appType, 0, tran,
                                                            alreadyDeleted)) {
      m_evMgr.Debug(kTag, "SimCSMarkDeleteClientApplication failed.");
      return fail();
    }
    // A removed agent must not leave its patch rows behind.
    if (DeletePatchInfoTbl(client, appType, tran) != 0) {
      m_evMgr.Debug(kTag, "Failed to delete patchInfo entry for client [%s].", shortName.c_str());
      m_lastError = kErrPatchRows;
      return fail();
    }
    if (keepAgent) {
      m_evMgr.Debug(kTag, "The uninstall returns here since foreign SC is found for client [%d]",
                    clientNo);
    } else if (HasScmInfo(appType)) {
      KZMMDBScmInfo scm;
      // The delete takes the client alone, not the agent type.
      const int code = scm.deleteScmInfo(client, tran);
      if (code != 0) {
        m_evMgr.Debug(kTag, "deleteScmInfo() failed with error [%s].", scm.getErrorString(code));
        m_lastError = kErrScmInfo;
        return fail();
      }
    }
  }

  if (foreignSubclient) {
    // A failure here is only traced; the removal goes on.
    const int code = setDummyClientFlag(clientNo, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "setDummyClientFlag failed for client [%d]. Error [%d]", clientNo, code);
    }
  }

  if (!isDummyAppType(appType) && !keepAgent) {
    KZApplicationType agent(client, appType);
    agent.setDeleted(tran);
    const int code = agent.update(tran);
    if (code == 0) {
      m_evMgr.Debug(kTag,
                    "The application type in APP_ZYRName table has been deleted successfully.");
    } else if (code == kNoRow) {
      // No row to update counts as success, so the removal of an agent without a row on this
      // client is still committed. Any other non-zero code takes all the writes back.
      m_evMgr.Debug(kTag,
                    "This is the physical node.setting flag in APP_ZYRName table not required");
    } else {
      m_evMgr.Debug(kTag,
                    "An appmanager error occurred while setting the deleted flag for application "
                    "type in APP_ZYRName table. Error - [%d]",
                    code);
      m_lastError = kErrDeletedFlag;
      return fail();
    }
  }

  // The commit comes before the event, so a removal whose commit failed is not logged as done.
  if (!succeed()) return false;
  m_evMgr.logEvent(m_forceDeConfig ? kEvDeConfigured : kEvRemoved, 1, "%s %s", displayName,
                   hostName);
  m_evMgr.Debug(kTag, "Uninstall of Apptype [%ld] on Client [%s] completed successfully.", type,
                shortName.c_str());
  return true;
}
