// What a removal tidies (KZSimDb): patch rows, replication rows, NDMP hosts,
// package-less agent settings and NetWare MediaAgent libraries, and the check
// that a client's file-system agent goes last.
//
// The library-backed clean-ups (MediaClientLib, MediaAgentConfigLib) are
// handed no transaction: their statements join the removal's open
// transaction on this thread, so a removal that fails later rolls them back.
#include <algorithm>
#include <cstring>
#include <list>
#include <optional>
#include <string>

#include "KzSim/KzSimClusterUtils.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimLoadDll.h"
#include "platform/db/db_errors.h"
#include "platform/lib/zh_library.h"
#include "platform/records/client_application_list.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"
#include "platform/records/replication_mgr.h"
#include "rows/Db/Tbl/APP_Platform.h"
#include "rows/Db/TblCommon/PatchInfo.h"
#include "siblings/MediaAgentConfigLib/MediaAgentConfigLib.h"
#include "siblings/MediaClientLib/MediaClientLib.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrAppListRead = 0x400014a;
constexpr unsigned long kErrMALibraries = 0x4000163;
constexpr unsigned long kErrDependentAgent = 0x4000176;
constexpr unsigned long kCheckFailed = 0xFFFFFFFF;
constexpr int kNoRow = kzdb::kNoRow;

constexpr unsigned long kMediaAgentPlatform = 2;
constexpr unsigned long kMediaAgent = 1002;
constexpr unsigned long kImageAgent = 24;  // the SDM agent
constexpr unsigned long kRecoveryAgent = 47;
constexpr unsigned long kRecoveryAgent2 = 50;
constexpr unsigned long kNDMPAgent = 1029;

// An agent type whose patch rows have a companion type's rows beside them,
// and the line a failed companion deletion logs.
struct PatchCompanion {
  unsigned long appType;
  unsigned long companion;
  const char* failure;
};
const PatchCompanion kPatchCompanions[] = {
    {1000, 1062, "Failed to remove the entry in patchInfo for CS Database."},
    {1018, 1060, "Failed to remove the entry in patchInfo for Halm Agent Database."},
    {1070, 1074, "Failed to remove the entry in patchInfo for Desktop search server Database."},
    {1082, 1080, "Failed to remove the entry in patchInfo for SRM Services Database."},
};

// The snapshot engines whose descriptions go with their last user.
const char* const kSnapEngines[] = {"EMC SnapView", "Microsoft Shadow Copy"};

// The database library found nothing to run a statement on: a transaction
// that did not start or was ended under it, or no database.
bool NoConnection(int code) {
  return code == kzdb::kErrTranNotOpen || code == kzdb::kErrTranEnded ||
         code == kzdb::kErrNoDatabase;
}

bool IsReplicationUser(unsigned long appType) {
  return appType == kImageAgent || appType == kRecoveryAgent || appType == kRecoveryAgent2;
}

}  // namespace

unsigned long KZSimDb::DeletePatchInfoTbl(unsigned long clientId, unsigned long appTypeId,
                                          DBtran* tran) {
  return DeletePatchInfoTbl(clientId, appTypeId, tran, KnownAssociations{});
}

// `known`: the map check's count, for this call only (the companions read
// their own); a failing database then shows only at the map check's read.
unsigned long KZSimDb::DeletePatchInfoTbl(unsigned long clientId, unsigned long appTypeId,
                                          DBtran* tran, const KnownAssociations& known) {
  static const char kTag[] = "DeletePatchInfoTbl";
  static const char kParameters[] = "Parameters passed. clientId - [%ld]; appTypeId - [%ld]";
  const long client = static_cast<long>(clientId);
  const long type = static_cast<long>(appTypeId);
  if (clientId == 0) {
    m_evMgr.Debug(kTag, "Invalid args passed in.. Please pass valid args");
    m_lastError = kErrInvalidArgument;
    m_evMgr.Debug(kTag, kParameters, client, type);
    return kErrInvalidArgument;
  }
  int code = 0;
  // Within a client removal each agent asks for the same client: it is
  // read once, until the removal takes it away.
  if (!removalClientKnown(clientId)) {
    KZClient clientRecord(clientId);
    code = clientRecord.lookup(tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, " client lookup failed with error [%d]", code);
      return static_cast<unsigned long>(code);
    }
    removalNoteClient(clientId, true);
  }
  if (appTypeId != 0) {
    // The map keeps no agent type: any association of the physical node
    // keeps the rows of every agent but a whole-client clean-up (type 0).
    int associations = 0;
    const unsigned int mapCode = KZSIMClusterUtils().IsAssociationPresent(
        0, static_cast<int>(appTypeId), static_cast<int>(clientId), associations, tran,
        known.clientId == clientId ? &known.count : nullptr);
    if (mapCode != 0) {
      // Within a removal this is where a failing database shows when the
      // client was read for an earlier agent: the step says so itself.
      m_evMgr.Debug(kTag, " association lookup failed with error [%d]", static_cast<int>(mapCode));
      m_evMgr.Debug(kTag, kParameters, client, type);
      return mapCode;
    }
    if (associations != 0) {
      m_evMgr.Debug(kTag,
                    "There are association on this client clientId - [%ld]; appTypeId - [%ld]. "
                    "Do not delete patch info ",
                    client, type);
      return 0;
    }
  }
  bool own = false;
  startTransaction(own, tran);
  for (const PatchCompanion& c : kPatchCompanions) {
    // Only logged: the companion's failure is not this deletion's error.
    const unsigned long lastError = m_lastError;
    if (c.appType == appTypeId && DeletePatchInfoTbl(clientId, c.companion, tran) != 0) {
      m_evMgr.Debug(kTag, "%s", c.failure);
    }
    m_lastError = lastError;
  }
  // Fails the work: the last error, an own transaction rolled back, the
  // parameters logged.
  auto fail = [&](int failed) {
    m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(failed));
    completeTransaction(false, own, tran);
    m_evMgr.Debug(kTag, kParameters, client, type);
    return static_cast<unsigned long>(static_cast<unsigned int>(failed));
  };
  try {
    // One statement deletes the rows a read of every row would list and
    // then delete one by one: the same rows, in the same transaction. It is
    // all or none: inside a caller's transaction a row that cannot go now
    // leaves every row of the call in place, where deleting one by one left
    // the rows before it deleted for the caller to commit.
    PatchInfo patch(tran);
    if (appTypeId != 0) {
      patch.setWhere("clientId = %d and AppTypeId = %d", static_cast<int>(clientId),
                     static_cast<int>(appTypeId));
    } else {
      patch.setWhere("clientId = %d", static_cast<int>(clientId));
    }
    code = patch.rowDelete();
    if (code != 0 && code != kNoRow) {
      if (NoConnection(code)) {
        // The rows were never reached: the line of their first read.
        m_evMgr.Debug(kTag, "PatchInfo.openCursor Failed while deleting patchInfo entries.");
      } else {
        m_evMgr.Debug(kTag,
                      "Failed to delete a row from patchInfo table for clientId [%ld], apptype "
                      "[%ld]",
                      client, type);
      }
      return fail(code);
    }
  } catch (...) {
    return fail(static_cast<int>(kzdb::FromSqlite(7)));
  }
  if (completeTransaction(true, own, tran) == 0) return m_lastError;
  return 0;
}

unsigned long KZSimDb::InsertPatchInfoTbl(unsigned long /*clientId*/, unsigned long /*releaseId*/,
                                          unsigned long /*appTypeId*/, unsigned long /*value*/,
                                          const std::string& /*build*/, DBtran* /*tran*/) {
  return 0;
}

bool KZSimDb::deleteReplicationAndSDMTblEntries(unsigned long clientId, unsigned long appType,
                                                unsigned long platType, DBtran* tran) {
  static const char kTag[] = "deleteReplicationAndSDMTblEntries";
  m_evMgr.Debug(kTag, "Starting...");
  m_evMgr.Debug(kTag, "Parameters passed: clientId [%ld], applicationType [%ld], platType [%ld]",
                static_cast<long>(clientId), static_cast<long>(appType),
                static_cast<long>(platType));
  if (clientId == 0) {
    m_evMgr.Debug(kTag, "Wrong Parameters passed: clientId can not be 0");
    return false;
  }
  if (appType == 0 && platType == 0) {
    m_evMgr.Debug(kTag,
                  "Wrong Parameters passed: Both applicationType and platType can not be 0. Only "
                  "one of them should be valid");
    return false;
  }
  if (platType == kMediaAgentPlatform && appType == 0) appType = kMediaAgent;
  // Only the replication agents and the MediaAgent platform have rows here;
  // the clean-up is not asked for any other agent.
  if (!IsReplicationUser(appType) && platType != kMediaAgentPlatform) return false;
  // The agents the decision depends on, each checked once; a check that
  // fails ends the work.
  bool ma = false, sdm = false, qr = false;
  const struct {
    unsigned long type;
    bool* installed;
    bool asked;
  } checks[] = {{kMediaAgent, &ma, appType != kMediaAgent},
                {kImageAgent, &sdm, appType != kImageAgent},
                {kRecoveryAgent, &qr, appType == kMediaAgent || appType == kImageAgent},
                {kRecoveryAgent2, &qr, appType == kMediaAgent || appType == kImageAgent}};
  // The checks change nothing: the client's agents are read once for all.
  std::optional<std::list<_appTypeCodePair>> apps;
  for (const auto& check : checks) {
    bool on = false;
    // Another agent with the MediaAgent platform decides nothing.
    if (!check.asked || (appType != kMediaAgent && !IsReplicationUser(appType))) continue;
    if (CheckIfInstalledOnClient(clientId, check.type, on, tran, &apps) != 0) return false;
    *check.installed = *check.installed || on;
  }
  enum { kNone, kPartial, kComplete } outcome = kNone;
  if (appType == kMediaAgent) {
    if (sdm && qr) {
      m_evMgr.Debug(kTag,
                    "Both SDM AND QR is installed while un-installing MA, so DO NOT cleanup the "
                    "SNR tables");
    } else if (qr) {
      m_evMgr.Debug(kTag,
                    "QR is installed while un-installing MA, so DO NOT cleanup the SNR tables");
    } else {
      m_evMgr.Debug(kTag,
                    "Now we can cleanup the SNR tables completely irrespective of SDM is "
                    "installed or not");
      outcome = kComplete;
    }
  } else if (appType == kImageAgent) {
    if (ma || qr) {
      m_evMgr.Debug(kTag, "Either MA OR QR is installed. Do not cleanup the SNR tables.");
    } else {
      m_evMgr.Debug(kTag,
                    "If MA AND QR is NOT installed then it is safe to cleanup the tables "
                    "completely.");
      outcome = kComplete;
    }
  } else if (appType == kRecoveryAgent || appType == kRecoveryAgent2) {
    if (ma || sdm) {
      m_evMgr.Debug(kTag, "If either MA OR SDM is installed, do partial cleanup of tables.");
      outcome = kPartial;
    } else {
      m_evMgr.Debug(kTag,
                    "If MA AND SDM is NOT installed then it is safe to cleanup the tables "
                    "completely.");
      outcome = kComplete;
    }
  }
  if (outcome == kNone) {
    m_evMgr.Debug(kTag, "Did not cleanup SNR tables.");
    return true;
  }
  m_evMgr.Debug(kTag, "Calling replication.CleanupByClientId");
  ReplicationMgr replication;
  CleanupByClientIdArgs_t args;
  args.clientId = static_cast<int32_t>(clientId);
  args.complete = outcome == kComplete;
  CleanupByClientIdRet_t ret;
  if (!replication.CleanupByClientId(args, ret, tran)) {
    m_evMgr.Debug(kTag, "%s", ret.errorText.substr(0, 1047).c_str());
    return false;
  }
  m_evMgr.Debug(kTag, "cleanup of SNR tables successful.");
  if (outcome == kComplete) {
    // The snapshot engines are described for the agents that use them: the
    // descriptions go when no such agent is left, on another client or on
    // this one besides the agent being removed. Only whether one is left is
    // asked, never the list of their clients, so that the removal costs the
    // same however many clients there are.
    bool otherUser = false;
    ClientApplicationList apps;
    for (unsigned long t : {kImageAgent, kRecoveryAgent, kRecoveryAgent2}) {
      // This client's own agent of the type counts too, unless it is the
      // one being removed.
      if (apps.isAppTypeOnAnyOtherClient(t, t == appType ? clientId : 0, otherUser, tran) != 0) {
        otherUser = true;  // unknown: keep them
      }
      if (otherUser) break;
    }
    for (const char* engine : kSnapEngines) {
      if (otherUser) break;
      RemoveSnapEngineInfoByNameArgs_t engineArgs;
      engineArgs.name = engine;
      RemoveSnapEngineInfoByNameRet_t engineRet;
      if (replication.RemoveSnapEngineInfoByName(engineArgs, engineRet, tran)) {
        m_evMgr.Debug(kTag, "Enabler entries successfully deleted.");
      } else {
        m_evMgr.Debug(kTag, "RemoveSnapEngineInfoByName failed.");
      }
    }
  }
  return true;
}

unsigned long KZSimDb::CheckIfInstalledOnClient(unsigned long clientId, unsigned long appType,
                                                bool& installed, DBtran* tran) {
  return CheckIfInstalledOnClient(clientId, appType, installed, tran, nullptr);
}

unsigned long KZSimDb::CheckIfInstalledOnClient(unsigned long clientId, unsigned long appType,
                                                bool& installed, DBtran* tran,
                                                std::optional<std::list<_appTypeCodePair>>* kept) {
  static const char kTag[] = "CheckIfInstalledOnClient";
  m_evMgr.Debug(kTag, "Starting...");
  m_evMgr.Debug(kTag, "Parameters passed: clientId [%ld], appType [%ld]",
                static_cast<long>(clientId), static_cast<long>(appType));
  installed = false;
  try {
    if (appType == kMediaAgent) {
      APP_Platform platform(tran);
      platform.setWhere("clientId = %d and platformType = %d", static_cast<int>(clientId),
                        static_cast<int>(kMediaAgentPlatform));
      const int code = getOneRow(&platform, false, -1, 0);
      if (code == kNoRow) return 0;
      if (code != 0) {
        m_evMgr.Debug(kTag,
                      "getOneRow on platform table to find if MA is installed failed with error "
                      "code [%ld].",
                      static_cast<long>(code));
        return kCheckFailed;
      }
      m_evMgr.Debug(kTag,
                    "Entry for clientid [%d] and platformType [%d] already exists. Just means MA "
                    "is installed.",
                    static_cast<int>(clientId), static_cast<int>(kMediaAgentPlatform));
      installed = true;
      return 0;
    }
    std::optional<std::list<_appTypeCodePair>> own;
    std::optional<std::list<_appTypeCodePair>>& read = kept != nullptr ? *kept : own;
    if (!read.has_value()) {
      std::list<_appTypeCodePair> listed;
      if (!lookupAllInstalledClApps(clientId, listed, tran)) return kCheckFailed;
      read = std::move(listed);
    }
    const std::list<_appTypeCodePair>& apps = *read;
    const bool recorded = std::any_of(apps.begin(), apps.end(), [&](const _appTypeCodePair& p) {
      return static_cast<unsigned long>(p.first) == appType;
    });
    if (recorded) {
      // An agent without its own row carries no deleted mark.
      bool deleted = false;
      KZApplicationType agent(clientId, appType);
      const int code = agent.isDeleted(deleted, tran);
      if (code != 0 && code != kNoRow) return kCheckFailed;
      installed = !deleted;
    }
    if (installed) {
      m_evMgr.Debug(kTag,
                    "Entry for clientid [%d] and appType [%d] already exists. Just means "
                    "application is installed.",
                    static_cast<int>(clientId), static_cast<int>(appType));
    } else {
      m_evMgr.Debug(kTag,
                    "There is no application with apptype [%ld] installed on client with "
                    "clientId [%ld]",
                    static_cast<long>(appType), static_cast<long>(clientId));
    }
    return 0;
  } catch (...) {
    installed = false;
    return kCheckFailed;
  }
}

unsigned long KZSimDb::unInstallProperty(unsigned long clientId, unsigned long appType,
                                         const char* clientName, DBtran* tran) {
  static const char kTag[] = "unInstallProperty";
  const char* name = clientName != nullptr ? clientName : "";
  const int code = simPreConfigForDummyApptypes50Later(clientId, appType, 0, false, tran);
  if (code != 0 && !m_migrationRemoval) {
    m_evMgr.Debug(kTag, "Failed to de-configure the apptype [%d] on client [%s]",
                  static_cast<int>(appType), name);
    return static_cast<unsigned long>(static_cast<unsigned int>(code));
  }
  if (appType == kNDMPAgent) {
    const unsigned long ndmp = deleteEntriesFromMMS2NDMPHostInfoTbl(clientId, clientName);
    if (ndmp != 0 && !m_migrationRemoval) {
      m_evMgr.Debug(kTag, "Unable to delete entries from MMNDMPHostInfo table");
      return ndmp;
    }
  }
  m_evMgr.Debug(kTag, "Successfully de-configured the apptype [%d] on client [%s]",
                static_cast<int>(appType), name);
  return 0;
}

unsigned long KZSimDb::deleteEntriesFromMMS2NDMPHostInfoTbl(unsigned long clientId,
                                                            const char* clientName) {
  static const char kTag[] = "deleteEntriesFromMMS2NDMPHostInfoTbl";
  if (clientId == 0 || clientName == nullptr || *clientName == '\0') return 0;
  m_evMgr.Debug(kTag, "Starting...");
  try {
    const std::string file = CZhLibrary::GetLibraryNameForName("MediaClientLib");
    // Not pinned at first, so that a library without the entry is closed
    // again; one that has it is pinned below and stays loaded.
    CZhLibrary lib(false);
    const CZhError loaded = lib.Load(file, false);
    if (loaded.IsError()) {
      m_evMgr.Debug(kTag, "Failed in loading the library [%s]. May not be present in the path.",
                    file.c_str());
      return loaded.GetErrorCode();
    }
    void* address = nullptr;
    const CZhError found = lib.GetAddress("mmndmpDeleteNDMPHost", address);
    if (found.IsError() || address == nullptr) {
      m_evMgr.Debug(kTag,
                    "Failed to get the entry point. May be the function is not present in the "
                    ".def file.");
      // Loaded unpinned: `lib` closes the library as it goes out of scope.
      return found.IsError() ? found.GetErrorCode() : kzplatform::kLibNoEntry;
    }
    // The entry is there: the library stays for the process. The file is
    // open through `lib` meanwhile, so this second load only pins it.
    CZhLibrary kept(true);
    kept.Load(lib.GetPath(), false);
    MMNDMPHostRecord_t host;
    std::memset(&host, 0, sizeof(host));
    std::strncpy(host.hostName, clientName, sizeof(host.hostName) - 1);
    auto fn = reinterpret_cast<decltype(&mmndmpDeleteNDMPHost)>(address);
    const int result = fn(static_cast<int>(clientId), &host, kMMNDMPDeleteClientHosts);
    if (result == -1) {
      m_evMgr.Debug(kTag, "mmndmpDeleteNDMPHost failed. May be the sercices are down.");
      return static_cast<unsigned long>(-1);
    }
    if (result == 1) m_evMgr.Debug(kTag, "mmndmpDeleteNDMPHost failed. No rows to be deleted.");
    return 0;
  } catch (...) {
    return static_cast<unsigned long>(-1);
  }
}

unsigned long KZSimDb::areAllOtherZYRsUnInstalled(unsigned long clientId, const char* clientName,
                                                  bool& allOthersRemoved, DBtran* tran) {
  static const char kTag[] = "areAllOtherZYRsUnInstalled";
  if (m_allZYRsMarkedDeleted || m_migrationRemoval) return 0;
  const char* name = clientName != nullptr ? clientName : "";
  allOthersRemoved = true;
  std::list<unsigned long> types;
  std::list<std::string> names;
  ClientApplicationList apps;
  const int code = apps.getApplicationTypes(types, names, clientId, tran, 0);
  if (code != 0) {
    m_evMgr.Debug(kTag, "Parameters passed : clientId = [%ld]", static_cast<long>(clientId));
    m_evMgr.Debug(kTag, "Failed to get list of applications for client [%s]. Error [%s]", name,
                  apps.getErrorString(code));
    m_lastError = kErrAppListRead;
    return kErrAppListRead;
  }
  for (unsigned long type : types) {
    if (isFileSystemAppType(type) || type == 1000 || type == 106 || type == 1016) continue;
    // The base client and MediaAgent packages are platforms, which go by
    // their own removal after the agents: counted here, they would keep
    // every client's file-system agent from ever being removed alone.
    if (type == 1001 || type == 1002 || type == 1045) continue;
    if (isIndependentZYR(type)) continue;
    bool deleted = false;
    KZApplicationType agent(clientId, type);
    // A mark that cannot be read counts as an agent still there.
    if (agent.isDeleted(deleted, tran) == 0 && deleted) continue;
    m_evMgr.Debug(kTag,
                  "File System for client [%s] and id [%ld] cannot be deconfigured since apptype "
                  "[%d] is still installed on this client.",
                  name, static_cast<long>(clientId), static_cast<int>(type));
    m_lastError = kErrDependentAgent;
    allOthersRemoved = false;
    break;
  }
  if (allOthersRemoved) {
    m_evMgr.Debug(kTag,
                  "File System ZYR on client [%s] is the last ZYR being uninstalled/deconfigured.",
                  name);
  }
  return 0;
}

unsigned long KZSimDb::DeconFigNWMALibs(const char* maHostName) {
  static const char kTag[] = "DeconFigNWMALibs";
  const char* host = maHostName != nullptr ? maHostName : "";
  try {
    const std::string file = CZhLibrary::GetLibraryNameForName("MediaAgentConfigLib");
    CZhLibrary lib(true);
    if (lib.Load(file, false).IsError()) {
      m_evMgr.logInToFile(kTag,
                          "Failed in loading the library [%s]. May not be present in the path or "
                          "dependent dlls missing.",
                          file.c_str());
      m_lastError = kErrMALibraries;
      return kErrMALibraries;
    }
    void* address = nullptr;
    if (lib.GetAddress("ConfigureMediaAgent", address).IsError() || address == nullptr) {
      m_evMgr.logInToFile(kTag,
                          "GetProcAddress() for function ConfigureMediaAgent() in "
                          "MediaAgentConfigLib.dll failed.");
      m_lastError = kErrMALibraries;
      return kErrMALibraries;
    }
    const std::string focus = getFocus();
    m_evMgr.logInToFile(kTag,
                        "ConfigureMediaAgent() being called with parameters: focus = [%s], "
                        "strMAClientHostName = [%s], eForceUninstall = [%d]",
                        focus.c_str(), host, kMAForceDeconfigureLibraries);
    char error[1024];
    std::memset(error, 0, sizeof(error));
    auto fn = reinterpret_cast<decltype(&ConfigureMediaAgent)>(address);
    if (fn(focus.c_str(), host, kMAForceDeconfigureLibraries, error, &m_lastError,
           static_cast<int>(sizeof(error))) != 0) {
      m_evMgr.logInToFile(kTag,
                          "Successfully deconfigured all libraries on this Netware Media Agent "
                          "[%s]",
                          host);
      return 0;
    }
    error[sizeof(error) - 1] = '\0';
    m_evMgr.logInToFile(kTag,
                        "ConfigureMediaAgent() in MediaAgentConfigLib.dll failed. Error code [%d], "
                        "Error msg [%s]",
                        static_cast<int>(m_lastError), error);
    return kErrMALibraries;
  } catch (...) {
    return kErrMALibraries;
  }
}

bool KZSimDb::isNetWareOS(unsigned long osId) {
  static const unsigned long kNetWare[] = {8, 9, 10, 11, 12, 13, 31, 32, 37, 41, 99};
  return std::find(std::begin(kNetWare), std::end(kNetWare), osId) != std::end(kNetWare);
}
