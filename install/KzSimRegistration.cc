// KZSimDb: the registration of one agent on a client at install: a fresh
// install creates the agent's application ids, a re-install brings back what a
// removal marked deleted and runs the upgrade steps, a Lotus Notes install
// finds or adds its instance; then the agent's subclients are configured.
// Everything runs in the caller's transaction: the caller commits or rolls
// back.
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimLoadDll.h"
#include "platform/pi/kzpi.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/client_application_list.h"
#include "platform/records/instance.h"
#include "platform/records/kz_application_type.h"

namespace {

// Registers an agent by first listing its application ids on the client: an empty list means a
// fresh install, a filled one a re-install, with Lotus Notes types handled instance by instance.
// The branches leave their decisions in configure, configureInstanceId and appNumber, and the
// shared end of the method configures the subclients from them. A failure that ends the install
// returns a nonzero code at once and leaves earlier writes to the caller's transaction. Further
// results reach the caller through members such as lotusNotesInstanceId and reInstallNotDeleted.
constexpr const char* kTag = "createAppIdsIfReqd";

// Covers more than the list itself: failing to undelete the Lotus Notes agent type or to read one
// of its entries gives this code too, and so does PeerFailureCode when no other is known.
constexpr unsigned long kErrAppList = 0x400014c;
constexpr unsigned long kErrAppIdCreate = 0x40000cd;
constexpr unsigned long kErrConfigureSubclient = 0x4000198;
constexpr unsigned long kReleaseId80 = 13;

// The Lotus Notes instance name carries the database path after this
// character.
constexpr char kPathSeparator = '\x12';

std::string AgentName(unsigned long appType) {
  return KZPI_ApplicationAgentBase(appType).getAATName();
}

// The text after the first separator; false when there is none.
bool PathOf(const std::string& instanceName, std::string& path) {
  size_t at = instanceName.find(kPathSeparator);
  if (at == std::string::npos) return false;
  // With the separator as the last character this gives an empty path and still true; in a name
  // with two separators the second stays in the path.
  path = instanceName.substr(at + 1);
  return true;
}

// The code of a failed PeerInstallLib call: its last error, which the loader
// may leave at 0 (an earlier step clears it), and 0 would read as success.
unsigned long PeerFailureCode(unsigned long& lastError) {
  if (lastError == 0) lastError = kErrAppList;
  return lastError;
}

// Ignores case. The sizes are compared first because the bounded compare alone would accept a
// prefix, such as /data/a against /data/ab.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The three application ids createNewAppID hands out; deleted on every return.
struct NewAppIds {
  // Null until createNewAppID fills them in; deleting a null pointer does nothing, so ids it
  // leaves out need no test. The struct must not be copied, as both copies would delete the same
  // objects.
  ApplicationId* regular = nullptr;
  ApplicationId* tranLog = nullptr;
  ApplicationId* onDemand = nullptr;
  ~NewAppIds() {
    delete regular;
    delete tranLog;
    delete onDemand;
  }
  // The pointer is cleared as well, or the destructor would delete the object a second time.
  void DropTranLog() {
    delete tranLog;
    tranLog = nullptr;
  }
};

}  // namespace

// Returns 0 on success. The caller says through markedDeleted whether the agent type was removed
// before; that is not looked up here. appNumber stays 0 where no number was read or created.
unsigned long KZSimDb::createAppIdsIfReqd(unsigned long tessaryId, unsigned long clientId,
                                          unsigned long appType, std::string instanceName,
                                          unsigned long& appNumber,
                                          unsigned long storagePolicyId, const char* clientName,
                                          DBtran* tran, bool markedDeleted) {
  const char* client = clientName != nullptr ? clientName : "";
  const std::string agent = AgentName(appType);
  // Cleared before the first possible return, so a failed call does not leave the results of an
  // earlier one on the object.
  reInstallNotDeleted = false;
  lotusNotesInstanceId = 0;
  appNumber = 0;
  bool configure = false;
  bool flag2 = false;
  unsigned long configureInstanceId = 0;
  NewAppIds ids;

  ClientApplicationList clientApps;
  std::list<std::string> appIds;
  int rc = clientApps.getApplications(appIds, tessaryId, clientId, appType, 0, 0, tran, false);
  // An error must not pass for an empty list, which would be handled as a fresh install and create
  // ids the agent may already have.
  if (rc != 0) {
    m_evMgr.Debug(kTag,
                  "Call to getApplications failed for client [%s] duing installation of AppType "
                  "[%s] on tessary [%ld] with error [%s]",
                  client, agent.c_str(), tessaryId, clientApps.getErrorString(rc));
    m_lastError = kErrAppList;
    return kErrAppList;
  }

  // Reads the number of the agent's first application id into appNumber; a
  // failure is logged and leaves 0.
  auto readFirstAppNumber = [&]() {
    // Needs a non-empty list, since front() on an empty one is undefined; both calls sit in the
    // re-install branch, where that is certain.
    ApplicationId first(appIds.front());
    unsigned long number = 0;
    if (first.getAppId(number, tran) != 0) {
      m_evMgr.Debug(kTag, "getAppId failed for apptype [%s].", agent.c_str());
      return;
    }
    appNumber = number;
  };

  // Creates the transaction-log application id createNewAppID built, and
  // marks it; `detail` gives the failure line its form.
  auto createTranLog = [&](bool withText) -> unsigned long {
    if (ids.tranLog == nullptr) return 0;
    int code = ids.tranLog->createApplicationId(tran);
    if (code == kzrec::kAppIdExists) {
      m_evMgr.Debug(kTag,
                    "Appid already exists for lotusnotes transaction log subclient on client "
                    "[%s]. Not creating new one.",
                    client);
      // The id already in the database serves, so this object is discarded and the return skips
      // setTranLogSubclient.
      ids.DropTranLog();
      return 0;
    }
    if (code != 0) {
      if (withText) {
        m_evMgr.Debug(kTag,
                      "Failed to create appID for transaction log subclient on client [%s]. "
                      "Error : [%s]",
                      client, ids.tranLog->getErrorString());
      } else {
        m_evMgr.Debug(kTag,
                      "Failed to create appID for transaction log subclient on client [%s]. "
                      "Error code: [%ld]",
                      client, static_cast<long>(code));
      }
      m_lastError = kErrAppIdCreate;
      return kErrAppIdCreate;
    }
    setTranLogSubclient(ids.tranLog, tran);
    return 0;
  };

  if (appIds.empty()) {
    // A fresh install.
    m_evMgr.Debug(kTag, "Fresh Install of appType [%s] on client [%s] detected.", agent.c_str(),
                  client);
    configure = true;
    unsigned long release = 0;
    // Type 58 at release id 13 or above gets neither a new application id nor configured
    // subclients: the three pointers stay null, appNumber stays 0 and createTranLog does nothing,
    // yet createIndexingSC still runs. Below 13 it goes on to the next test and reaches
    // createNewAppID like other types.
    if (appType == 58 && isClientAtOrAboveRelease(clientId, kReleaseId80, &release, tran)) {
      configure = false;
    } else if (appType != 81 && appType != 106) {
      // Types 81 and 106 skip this call but keep configure true, so unless skipSubclientConfig is
      // set the subclient step runs for them with appNumber 0.
      unsigned long code = createNewAppID(appType, tessaryId, clientId, configure, flag2,
                                          ids.regular, ids.tranLog, ids.onDemand, tran,
                                          instanceName, "");
      if (code != 0) return code;
    }
    // An id handed back was created just now in this transaction: its
    // number and instance are the ones it wrote, not worth reading back.
    ApplicationId* made = ids.regular != nullptr ? ids.regular : ids.onDemand;
    // Null for the types that skipped createNewAppID. configureInstanceId is not set in this
    // branch, so a fresh install configures its subclients with instance 0.
    if (made != nullptr) {
      appNumber = made->getAppId();
      newInstanceId = made->getInstanceId();
    }
    unsigned long code = createTranLog(false);
    if (code != 0) return code;
    code = createIndexingSC(tessaryId, clientId, appType, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Failed to create indexing Subclient.");
      return code;
    }
    int oemId = 0;
    std::string oemError;
    int oem = simGetOEMId(oemId, oemError, tran);
    // Overwrites m_lastError even with 0. A failed OEM lookup is only logged and does not stop the
    // install, so the return value, not m_lastError, tells the outcome.
    m_lastError = static_cast<unsigned long>(static_cast<long>(oem));
    if (oem != 0) m_evMgr.Debug(kTag, "getOEMID() failed with error: [%s]", oemError.c_str());
    if (appType == 78 && isClientAtOrAboveRelease(clientId, kReleaseId80, nullptr, tran)) {
      m_evMgr.Debug(kTag, "Install of 8.0 or higher release client for sharepoint apptype");
      unsigned long spClientId = clientId;
      code = sharePointAppTypeInsallUpgradeFunction(spClientId, instanceName, tran);
      if (code != 0) {
        m_evMgr.Debug(kTag,
                      "Install of 8.0 or higher release client for sharepoint apptype failed "
                      "with error [%d]",
                      static_cast<int>(code));
        return code;
      }
    }
  } else if (!isLotusNotesAppType(appType)) {
    // A re-install.
    m_evMgr.Debug(kTag, "Re-Install of appType [%d] on client [%d] or new lotus notes instance",
                  static_cast<int>(appType), static_cast<int>(clientId));
    // These four types report their number on each re-install; 606 and 607 do so further down, and
    // only when marked deleted. Other types leave this branch with appNumber at 0.
    if (appType == 12 || appType == 10 || appType == 86 || appType == 83) readFirstAppNumber();
    // An agent not marked deleted keeps its subclients as they are, because configure stays false.
    // The upgrade step below still runs for it.
    if (!markedDeleted) {
      reInstallNotDeleted = true;
      m_evMgr.Debug(kTag, "AppType [%s] on client [%s] has NOT been marked deleted",
                    agent.c_str(), client);
    } else {
      m_evMgr.Debug(kTag,
                    "AppType [%s] on client [%s] has been marked deleted. So will undelete all "
                    "now.",
                    agent.c_str(), client);
      if (appType == 607 || appType == 606) {
        readFirstAppNumber();
        m_evMgr.Debug(kTag, "ReInstall of Apptype [%d].appNumber got from the DB [%d].",
                      static_cast<int>(appType), static_cast<int>(appNumber));
      }
      configure = true;
      if (!loadSimCSMarkDeleteClientApplication(tessaryId, clientId, appType, 1, tran,
                                                markedDeleted)) {
        m_evMgr.Debug(kTag,
                      "loadSimCSMarkDeleteClientApplication failed to for client [%d] and "
                      "apptype [%d]",
                      static_cast<int>(clientId), static_cast<int>(appType));
        return PeerFailureCode(m_lastError);
      }
    }
    unsigned long code = call59UpgradeFunctions(tessaryId, clientId, appType, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "call59UpgradeFunctions() for clientid [%d] apptype [%d] failed.",
                    static_cast<int>(clientId), static_cast<int>(appType));
      return code;
    }
  } else {
    // A Lotus Notes re-install, or a new instance of the agent.
    m_evMgr.Debug(kTag, "Re-Install of appType [%d] on client [%d] or new lotus notes instance",
                  static_cast<int>(appType), static_cast<int>(clientId));
    if (markedDeleted) {
      m_evMgr.Debug(kTag, "Detected that appType [%s] on client [%s] has already been marked deleted",
                    agent.c_str(), client);
      KZApplicationType type(clientId, appType);
      type.setUndeleted(tran);
      int code = type.update(tran);
      if (code != 0) {
        m_evMgr.Debug(kTag, "Failed to Un-Delete appType [%s] on client [%s]. Error: [%s].",
                      agent.c_str(), client, type.getErrorString(code));
        m_lastError = kErrAppList;
        return kErrAppList;
      }
      m_evMgr.Debug(kTag, "Un-Deleted the appType [%s] on client [%s]", agent.c_str(), client);
    }

    bool found = false;
    unsigned long indexingInstanceId = 0;
    // Searches the stored instances by path and stops at the first match. Passing over an
    // unreadable entry could miss that match and create the instance a second time.
    for (const std::string& entry : appIds) {
      ApplicationId appId(entry);
      unsigned long number = 0;
      int code = appId.getAppId(number, tran);
      // An entry whose instance cannot be had is a failed read as well: the
      // walk cannot tell whether it is the instance being installed.
      Instance* instance = code == 0 ? appId.getInstance(tran) : nullptr;
      if (instance == nullptr) {
        m_evMgr.Debug(kTag, "Failed to read the application id [%s]. Error [%s]", entry.c_str(),
                      appId.getErrorString());
        m_lastError = kErrAppList;
        return kErrAppList;
      }
      std::string storedName = instance->getName();
      // Tested before PathOf, as a stored name without a separator would end the install with an
      // error.
      if (storedName == IndexingInstanceName) {
        indexingInstanceId = instance->getInstanceId();
        continue;
      }
      std::string requestedPath;
      if (!PathOf(instanceName, requestedPath)) {
        m_evMgr.Debug(kTag,
                      "Failed to get path from instance name [%s] for lotus notes instance. This "
                      "instance name is passed by the install.",
                      instanceName.c_str());
        m_lastError = kErrAppIdCreate;
        return kErrAppIdCreate;
      }
      std::string storedPath;
      if (!PathOf(storedName, storedPath)) {
        m_evMgr.Debug(kTag,
                      "Failed to get path from instance name [%s] for lotus notes instance. This "
                      "instance name is got from the APP_InstanceName table in CS DB.",
                      storedName.c_str());
        m_lastError = kErrAppIdCreate;
        return kErrAppIdCreate;
      }
      // Only the paths count, without regard to case; the text before the separator may differ.
      // Names with the paths /notes/x and /Notes/X are the same instance.
      if (!SameText(requestedPath, storedPath)) continue;

      found = true;
      lotusNotesInstanceId = instance->getInstanceId();
      bool instanceDeleted = false;
      instance->isDeleted(instanceDeleted, tran);
      // Only an instance that had been deleted is configured again, under its own id. For one
      // still in use configure stays false and the subclient step is passed over.
      if (instanceDeleted) {
        m_evMgr.Debug(kTag, "Instance [%s] for appType [%s] on client [%s] had been marked deleted",
                      storedName.c_str(), agent.c_str(), client);
        configure = true;
        configureInstanceId = instance->getInstanceId();
        if (!loadSimCSMarkDeleteClientInstance(tessaryId, clientId, appType, configureInstanceId,
                                               1, tran, markedDeleted)) {
          m_evMgr.Debug(kTag,
                        "Failed to re-enable the instance [%s] for client [%d] and apptype [%d]",
                        storedName.c_str(), static_cast<int>(clientId),
                        static_cast<int>(appType));
          return PeerFailureCode(m_lastError);
        }
      } else {
        m_evMgr.Debug(kTag,
                      "Instance [%s] for appType [%s] on client [%s] had not been marked deleted",
                      storedName.c_str(), agent.c_str(), client);
      }
      if (indexingInstanceId > 0) Instance(indexingInstanceId).undeleteAll(tran);
      break;
    }

    if (!found) {
      m_evMgr.Debug(kTag, "New Instance [%s] being installed for appType [%s] on client [%s]",
                    instanceName.c_str(), agent.c_str(), client);
      appIdCreateMode = 0;
      if (appType != 81 && appType != 106) {
        unsigned long code = createNewAppID(appType, tessaryId, clientId, configure, flag2,
                                            ids.regular, ids.tranLog, ids.onDemand, tran,
                                            instanceName, "");
        if (code != 0) return code;
      }
      Instance* instance = nullptr;
      if (ids.regular != nullptr) {
        unsigned long number = 0;
        if (ids.regular->getAppId(number, tran) == 0) appNumber = number;
        instance = ids.regular->getInstance(tran);
      }
      // Unlike in the fresh install, an onDemand id does not stand in for a missing regular one,
      // and a type that skipped createNewAppID ends here as well. Both lotusNotesInstanceId and
      // configureSubclient need the instance id.
      if (instance == nullptr) {
        m_evMgr.Debug(kTag,
                      "Failed to get instanceID for new instance [%s] being configured for "
                      "appType [%s] on client [%s]",
                      instanceName.c_str(), agent.c_str(), client);
        m_lastError = kErrAppIdCreate;
        return kErrAppIdCreate;
      }
      configureInstanceId = instance->getInstanceId();
      lotusNotesInstanceId = configureInstanceId;
      // The flag was still false when createNewAppID was handed it; setting it here makes sure
      // that a new instance goes on to the subclient step.
      configure = true;
      unsigned long code = createTranLog(true);
      if (code != 0) return code;
    }
  }

  // The agent's subclients.
  if (configure && !skipSubclientConfig) {
    // Gets instance 0 after a fresh install or a re-install of another type, and the re-enabled or
    // new instance for Lotus Notes. Type 12 re-installed without a deletion mark, for example, has
    // its number read but does not get here, because configure is false. With skipSubclientConfig
    // set the step is left out and the method still returns 0.
    if (!configureSubclient(tessaryId, clientId, appType, configureInstanceId, storagePolicyId,
                            appNumber, tran)) {
      m_evMgr.Debug(kTag,
                    "Failed to configure sub-clients for appType [%s] on client [%s] for "
                    "instance [%s]",
                    agent.c_str(), client, instanceName.c_str());
      m_lastError = kErrConfigureSubclient;
      return kErrConfigureSubclient;
    }
  }
  return 0;
}
