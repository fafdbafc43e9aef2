// KZSimDb: dummy agent types. Configuring one is InstallPolicyLib's work;
// here are its forwarders, the release text of a client and the installed
// mark of an agent type.
#include <cstdio>
#include <string>

#include "KzSim/KzSimClusterUtils.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimLoadDll.h"
#include "platform/db/db_table.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"
#include "rows/Db/Proc/SimGetVersionOfClient.h"

namespace {

constexpr unsigned long kErrVersionRead = 0x40000c8;
constexpr unsigned long kErrInstalledChange = 0x400012f;
constexpr unsigned long kErrInstalledRead = 0x4000131;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrPatchRowsDelete = 0x4000143;

// The debug log ConfigDeconfigAppType writes to while it runs.
const char kConfigLog[] = "ConfigDeconfigAppType";

}  // namespace

// Passes its arguments through unchanged and widens the library's result to long; no member of the
// object is read or written.
long KZSimDb::preConfigForDummyApptypes50Later(unsigned long clientId, unsigned long appType,
                                               unsigned long passThrough, bool configure,
                                               DBtran* tran) {
  return static_cast<long>(
      simPreConfigForDummyApptypes50Later(clientId, appType, passThrough, configure, tran));
}

// Stores dummyAppTypes in the object, where it stays after the call, and then uses the
// five-argument overload. The value is not among the arguments handed on, so it has to be stored
// before the call.
long KZSimDb::preConfigForDummyApptypes50Later(unsigned long dummyAppTypes, unsigned long clientId,
                                               unsigned long appType, unsigned long passThrough,
                                               bool configure, DBtran* tran) {
  m_dummyAppTypes = dummyAppTypes;
  return preConfigForDummyApptypes50Later(clientId, appType, passThrough, configure, tran);
}

// Reads one row for the client and derives all three outputs from it. They are reset first, so a
// failure at any point leaves empty strings and 0 rather than values from an earlier call.
unsigned long KZSimDb::GetReleaseString(unsigned long clientId, std::string& release,
                                        int& releaseId, std::string& buildId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::GetReleaseString";
  release.clear();
  buildId.clear();
  releaseId = 0;
  if (clientId == 0) m_evMgr.Debug(kTag, "No proper arguments passed.");
  try {
    SimGetVersionOfClient version(tran);
    version.setValues(static_cast<int>(clientId));
    int code = version.openCursor();
    // Code 100 is tolerated on opening but not on fetching: a client without a row passes here,
    // fails at the fetch and ends as kErrVersionRead.
    if (code != 0 && code != 100) {
      m_evMgr.Debug(kTag, "openCursor failed for clientId [%ld] with retCode [%d]",
                    static_cast<long>(clientId), code);
      return kErrVersionRead;
    }
    code = version.fetchCursor(true);
    if (code != 0) {
      m_evMgr.Debug(kTag, "fetchCursor failed for clientId [%ld] with retCode [%d]",
                    static_cast<long>(clientId), code);
      version.closeCursor();
      return kErrVersionRead;
    }
    const SimGetVersionOfClient_t* row = version.getDataPtr();
    // Joins release and build with a dot: o_release "11" and o_buildId "80" give "11.80". The row
    // belongs to `version`, so its values are copied out before the cursor is closed.
    release = std::string(row->o_release) + "." + row->o_buildId;
    releaseId = row->o_releaseID;
    buildId = row->o_buildId;
    version.closeCursor();
    return 0;
  } catch (...) {
    // The exception may have come after some outputs were filled, so all three are reset again.
    release.clear();
    buildId.clear();
    releaseId = 0;
    return kErrVersionRead;
  }
}

// Reads the installed mark first and writes it only when it differs from the wanted state. Being
// in that state already also returns 0; the caller tells the cases apart by m_alreadyInstalled and
// m_alreadyUninstalled, which are set to true here and not reset.
unsigned long KZSimDb::ConfigDeconfigAppType(unsigned long clientId, unsigned long appType,
                                             bool configure, std::string clientName, DBtran* tran) {
  static const char kTag[] = "KZSimDb::ConfigDeconfigAppType";
  // Every branch below runs down to the second setDebugLogFile call at the end. An early return
  // added in between would skip that call.
  m_evMgr.setDebugLogFile(kConfigLog);
  // Points into the by-value parameter, so clientName must not be changed while `name` is in use.
  const char* name = clientName.c_str();
  const int type = static_cast<int>(appType);
  ClientProperties properties(clientId);
  bool installed = false;
  int code = properties.isInstalled(appType, installed, tran);
  if (code != 0) {
    m_lastError = kErrInstalledRead;
    m_evMgr.Debug(kTag, "isInstalled() for client [%s] failed. Error : [%s]", name,
                  properties.getErrorString(code));
  } else if (configure && installed) {
    m_alreadyInstalled = true;
  } else if (!configure && !installed) {
    m_alreadyUninstalled = true;
  } else if (configure) {
    code = properties.setInstalled(appType, tran);
    if (code == 0) {
      m_evMgr.Debug(kTag, "Successfully set INSTALL property for client [%s], appType [%d]", name,
                    type);
    } else {
      m_lastError = kErrInstalledChange;
      m_evMgr.Debug(kTag, "setInstalled() for client [%s] failed. Error : [%s]", name,
                    properties.getErrorString(code));
    }
  } else {
    code = properties.setUninstalled(appType, tran);
    if (code == 0) {
      m_evMgr.Debug(kTag, "Successfully set UN-INSTALL property for client [%s], appType [%d]",
                    name, type);
    } else {
      m_lastError = kErrInstalledChange;
      m_evMgr.Debug(kTag, "setUninstalled() on client [%s] failed. Error : [%s]", name,
                    properties.getErrorString(code));
    }
  }
  if (code != 0) {
    m_evMgr.Debug(kTag,
                  "Arguments passed are: clientid [%ld], appType [%d], bConfigure [%ld], "
                  "strclient [%s]",
                  static_cast<long>(clientId), type, static_cast<long>(configure), name);
  }
  m_evMgr.setDebugLogFile("");
  // Each failing branch has put its own code into m_lastError, and a new one must do the same. If
  // setInstalled() answers 5, the caller gets 0x400012f and the 5 appears only as text in the log.
  return code == 0 ? 0 : m_lastError;
}

// Configuring adds a patch row for the agent type; de-configuring deletes it and then, for most
// types, clears the client's VM-PM associations. Nothing here commits or rolls back, so when a
// later step fails, undoing the earlier ones is left to the owner of `tran`.
unsigned long KZSimDb::preConfigDirectDummyAppTypes(unsigned long tessaryId, unsigned long clientId,
                                                    unsigned long appType, bool configure,
                                                    DBtran* tran) {
  static const char kTag[] = "KZSimDb::preConfigDirectDummyAppTypes";
  char arguments[256];
  // Formatted once up front because every use of `fail` logs it; snprintf cuts the text at the
  // buffer's size.
  std::snprintf(arguments, sizeof(arguments),
                "Arguments passed are: tessaryId [%lu], clientid [%lu], apptype [%lu], "
                "bConfigure [%d]",
                tessaryId, clientId, appType, configure ? 1 : 0);
  // Logs `message` and the arguments, and makes `code` the last error.
  auto fail = [&](unsigned long code, const std::string& message) {
    m_evMgr.Debug(kTag, "%s", message.c_str());
    m_evMgr.Debug(kTag, "%s", arguments);
    m_lastError = code;
    return code;
  };
  if (clientId == 0 || appType == 0 || tessaryId == 0) {
    return fail(kErrMissingArgument, "clientid or apptypeid or tessaryid not valid.");
  }
  // The client's name, for the log lines only.
  KZClient client(tessaryId, clientId);
  std::string clientName;
  client.getShortName(clientName, tran);

  std::string release, buildId;
  int releaseId = 0;
  unsigned long code = GetReleaseString(clientId, release, releaseId, buildId, tran);
  // On success this also clears the last error of an earlier call.
  m_lastError = code;
  if (code != 0) {
    return fail(code, "Failed to get the build and release string from simclientappsv2 for "
                      "client [" +
                          std::to_string(clientId) + "].");
  }
  if (configure) {
    // releaseId and buildId come from GetReleaseString, which is why the release is read before
    // either branch.
    code = InsertPatchInfoTbl(clientId, static_cast<unsigned long>(releaseId), appType, 0, buildId,
                              tran);
    if (code != 0) return fail(code, "InsertPatchInfoTbl failed.");
    return 0;
  }
  code = DeletePatchInfoTbl(clientId, appType, tran);
  m_lastError = code;
  if (code != 0) {
    // Replaces the code stored just above, so callers see 0x4000143 whatever the delete answered.
    return fail(kErrPatchRowsDelete, "Failed to delete patchInfo entry for client [" + clientName +
                                         "] and apptype [" + std::to_string(appType) + "].");
  }
  // For these two agent types the work ends with the patch row; the VM-PM map is not touched.
  if (appType == 1001 || appType == 1045) return 0;

  KZSIMClusterUtils cluster;
  bool isVirtual = false;
  const int client_id = static_cast<int>(clientId);
  const int type = static_cast<int>(appType);
  code = cluster.IsVirtualClient(client_id, isVirtual, tran);
  if (code != 0) {
    m_lastError = code;
    return code;
  }
  // A forced removal fills only the side the client is on and passes 0 for the other. Client 7
  // gives (7, 0, type) when it is virtual and (0, 7, type) when it is physical.
  if (m_forceDeConfig) {
    code = isVirtual ? cluster.RemoveEntryInVMPMMap(client_id, 0, type, tran)
                     : cluster.RemoveEntryInVMPMMap(0, client_id, type, tran);
    if (code == 0) return 0;
    return fail(code, std::string("Failed to remove the VM-PM associations for this ") +
                          (isVirtual ? "VMClientId" : "PMClientId") + " [" +
                          std::to_string(client_id) + "] and iAppType [" + std::to_string(type) +
                          "].");
  }
  // Stays 0 unless a virtual node is being uninstalled and a physical client is named; the removal
  // below receives it as its second argument.
  unsigned long physicalId = 0;
  if (m_virtualNodeUnInstall && !m_physicalClientShortName.empty()) {
    std::string errorText;
    getClientIdFromShortName(m_physicalClientShortName, errorText, physicalId, tran);
  }
  // Without the force flag a physical client has nothing removed from the map and the method
  // returns 0.
  if (isVirtual) {
    code = cluster.RemoveEntryInVMPMMap(client_id, static_cast<int>(physicalId), type, tran);
    if (code != 0) {
      return fail(code, "Failed to remove the VM-PM associations for this VMClientId [" +
                            std::to_string(client_id) + "] and iAppType [" +
                            std::to_string(type) + "].");
    }
  }
  return 0;
}
