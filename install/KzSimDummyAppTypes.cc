// KZSimDb: dummy agent types. Configuring one is InstallPolicyLib's work;
// here are its forwarders, the release text of a client and the installed
// mark of an agent type.
#include <string>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimLoadDll.h"
#include "platform/db/db_table.h"
#include "platform/records/client_properties.h"
#include "rows/Db/Proc/SimGetVersionOfClient.h"

namespace {

constexpr unsigned long kErrVersionRead = 0x40000c8;
constexpr unsigned long kErrInstalledChange = 0x400012f;
constexpr unsigned long kErrInstalledRead = 0x4000131;

// The debug log ConfigDeconfigAppType writes to while it runs.
const char kConfigLog[] = "ConfigDeconfigAppType";

}  // namespace

long KZSimDb::preConfigForDummyApptypes50Later(unsigned long clientId, unsigned long appType,
                                               unsigned long passThrough, bool configure,
                                               DBtran* tran) {
  return static_cast<long>(
      simPreConfigForDummyApptypes50Later(clientId, appType, passThrough, configure, tran));
}

long KZSimDb::preConfigForDummyApptypes50Later(unsigned long dummyAppTypes, unsigned long clientId,
                                               unsigned long appType, unsigned long passThrough,
                                               bool configure, DBtran* tran) {
  m_dummyAppTypes = dummyAppTypes;
  return preConfigForDummyApptypes50Later(clientId, appType, passThrough, configure, tran);
}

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
    release = std::string(row->o_release) + "." + row->o_buildId;
    releaseId = row->o_releaseID;
    buildId = row->o_buildId;
    version.closeCursor();
    return 0;
  } catch (...) {
    release.clear();
    buildId.clear();
    releaseId = 0;
    return kErrVersionRead;
  }
}

unsigned long KZSimDb::ConfigDeconfigAppType(unsigned long clientId, unsigned long appType,
                                             bool configure, std::string clientName, DBtran* tran) {
  static const char kTag[] = "KZSimDb::ConfigDeconfigAppType";
  m_evMgr.setDebugLogFile(kConfigLog);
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
  return code == 0 ? 0 : m_lastError;
}
