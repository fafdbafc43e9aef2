// Removal of a client's platforms and of the client (KZSimDb::markDeleteClient),
// with the base-client steps it runs: the agents that must be gone first
// (areAllZYRsMarkedDeleted), the dummy agents de-configured with the base
// (deConfigAllDummyAppTypes), and the update-agent row (setUAAsUninstalled).
//
// Everything runs in one transaction: the caller's, or one started here.
// The library-backed steps (NetWare MediaAgent libraries, property clean-up,
// PeerInstallLib) are handed no transaction and join it on this thread, so
// a later refusal takes them back as well.
#include <algorithm>
#include <cstdio>
#include <list>
#include <string>

#include "KzSim/KzSimClusterUtils.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimLoadDll.h"
#include "KzSim/PopulateActivity.h"
#include "platform/db/db_errors.h"
#include "platform/ev/ev_debug.h"
#include "platform/lib/kzpi_library.h"
#include "platform/pi/kzpi.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"
#include "platform/records/kzmmdb_media_agent.h"
#include "platform/records/kzmmdb_scm_info.h"
#include "removal/KzSimRemovalScope.h"
#include "rows/Db/Tbl/APP_Platform.h"
#include "rows/Db/Tbl/APP_ZYRName.h"
#include "rows/Db/TblCommon/PatchUpdateAgentInfo.h"

namespace {

// Takes one platform off a client and marks the client itself deleted once its listed platforms
// are all marked. Control runs from reads that may end with nothing to do, through the map and
// dependency checks, to the deletion marks, patch rows and host rows, and ends with the commit. A
// base removal first clears the installed agents and then the dummy ones. A forced hard removal of
// a MediaAgent may call the same method again for the base. m_lastError carries the reason of a
// refusal, and m_forceDeConfig decides whether installed agents block the base or are
// de-configured with it.
constexpr unsigned long kErrMADependencies = 0x400009a;
constexpr unsigned long kErrClientDeleted = 0x400009b;
constexpr unsigned long kErrNoSuchPlatform = 0x40000a3;
constexpr unsigned long kErrJobsRunning = 0x40000ae;
constexpr unsigned long kMsgRemoved = 0x40000b9;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrMarkDeleted = 0x40000c7;
constexpr unsigned long kErrClientUpdate = 0x40000c9;
constexpr unsigned long kErrPatchInfo = 0x4000143;
constexpr unsigned long kMsgForceRemoved = 0x4000172;
constexpr unsigned long kErrPropertyCleanup = 0x400017c;
constexpr unsigned long kErrScmInfo = 0x400017d;
constexpr unsigned long kErrBaseDependencies = 0x400017f;
constexpr unsigned long kErrHostRows = 0x4000180;
constexpr unsigned long kErrReplicationRows = 0x4000181;
constexpr unsigned long kErrJobActivityRows = 0x40001b3;
constexpr unsigned long kErrMapRefused = 0x40001fc;
constexpr unsigned long kErrClientNotFound = 0x4000091;
constexpr unsigned long kErrQuery = 0x40000c8;
constexpr unsigned long kAgentListUnread = ~0ul;  // all bits of the result

// The platform types are single bits, so a client's platforms fit in one mask: MediaAgent plus
// base is 2 + 4 = 6. The package numbers from 1000 up are a separate numbering, used for the patch
// rows and the map check, so the two must not be swapped in a call.
constexpr unsigned long kVurozirPlatform = 1;
constexpr unsigned long kMediaAgentPlatform = 2;
constexpr unsigned long kBasePlatform = 4;
constexpr unsigned long kVurozirPackage = 1000;
constexpr unsigned long kBasePackage = 1001;
constexpr unsigned long kMediaAgentPackage = 1002;
constexpr unsigned long kNRSAgent = 1004;
constexpr unsigned long kBasePackageOSClass2 = 1045;
constexpr unsigned long kVirtualServerAgent = 106;
constexpr int kNoRow = kzdb::kNoRow;
// A result of getOneRow, unrelated to kNRSAgent although both are 1004. Where the code asks
// whether some row exists, this result counts as found; setUAAsUninstalled expects a single row
// and treats it as a failure.
constexpr int kSeveralRows = 1004;
constexpr int kUANotDeleted = 0;
constexpr int kUAUninstalled = 2;

const char kPeerKey[] = "sLNSIMCS";
const char kNetWareMA[] =
    "This is Netware MA Un-Install/Force-deconfigure on client [%s]. Will de-configure silently "
    "any libraries that are configured to this MA.";

// The event error number of a media-management failure of DeleteHost (0 for
// none), for the caller's error text.
unsigned long MMErrorNumber(KZMMDBMediaAgent::MMError error) {
  switch (error) {
    case KZMMDBMediaAgent::kMMNoSuchHost:
      return kErrClientNotFound;
    case KZMMDBMediaAgent::kMMHostInUse:
      return kErrMADependencies;
    case KZMMDBMediaAgent::kMMDatabase:
      return kErrQuery;
    default:
      return 0;
  }
}

// Narrowing to 32 bits first keeps a negative code from being sign-extended where long has 64
// bits: -1 becomes 0xffffffff, not sixteen f digits.
unsigned long Code32(long code) {
  return static_cast<unsigned long>(static_cast<unsigned int>(code));
}

}  // namespace

// Returns true for a removal that went through, but also when there was nothing to do: client
// already deleted, platform not present, or platform already marked. In those cases m_lastError
// holds a non-zero code, so a caller who must tell them apart has to read it. False means refused
// or failed. platformType must be one platform bit, since the steps compare it for equality. If
// errorText points to a buffer, that buffer must hold kRemovalErrorTextSize bytes.
bool KZSimDb::markDeleteClient(unsigned long clientId, const char* clientName,
                               unsigned long platformType, char** errorText, bool hardDelete,
                               DBtran* tran, unsigned long /*unused*/) {
  static const char kTag[] = "KZSimDb::markDeleteClient";
  kzplatform::DebugLineBatch batch;  // the removal's lines, written together
  const std::string name = clientName == nullptr ? "" : clientName;
  // The lookups each agent's removal would repeat are made once.
  RemovalScope lookups(*this);
  const long platform = static_cast<long>(platformType);
  // The client as the lines name it: the caller's name, its host name once
  // it is known.
  std::string shown = name;
  bool own = false;
  startTransaction(own, tran);
  auto logFailure = [&] {
    m_evMgr.Debug(kTag, "Un-Install of platform type [%ld] on client [%s] failed.", platform,
                  shown.c_str());
    m_evMgr.Debug(kTag,
                  "Other parameters passed: clientId [%ld], bHardDelete [%ld], strClientName [%s]",
                  static_cast<long>(clientId), static_cast<long>(hardDelete), name.c_str());
  };
  // Ends the removal as failed: the last error (when a code is given), the
  // own transaction rolled back, the parameters logged.
  auto fail = [&](unsigned long code) {
    if (code != 0) m_lastError = code;
    completeTransaction(false, own, tran);
    logFailure();
    return false;
  };
  // Steps 2 to 5 have written nothing: their answers, true ones included,
  // end an own transaction without a commit.
  auto nothingDone = [&](unsigned long code, bool result) {
    m_lastError = code;
    completeTransaction(false, own, tran);
    return result;
  };
  try {
    unsigned long id = 0;
    unsigned long tessaryId = 0;
    std::string shortName;
    std::string hostName;
    // The lookup fills id, and the steps below work with that value rather than with clientId; the
    // parameter is used again only when a failure is logged. shortName and tessaryId, filled here
    // too, go to the agent checks of a base removal and to the storage policy check.
    unsigned long code = getClientInfo(clientId, name, id, tessaryId, shortName, hostName, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "UnInstall of platform type [%ld] failed.", platform);
      return fail(code);
    }
    shown = hostName;
    const char* host = hostName.c_str();
    m_evMgr.Debug(kTag, "Starting uninstall of platform type [%ld] on client [%s]", platform, host);

    KZClient client(id);
    ClientProperties properties(id);
    int rc = client.lookup(tran);
    if (rc != 0) {
      m_evMgr.Debug(kTag, "Un-Install of client [%s] failed. Could not lookup client Id.", host);
      m_evMgr.Debug(kTag, "client.lookup() failed. Error [%s]", client.getErrorString(rc));
      return fail(kErrClientLookup);
    }
    unsigned long platforms = 0;
    std::list<unsigned long> platformList;
    // kPlatformsLeft is an answer and not an error, so both it and 0 let the removal go on. The
    // mask decides whether the requested platform is present; the list is walked later to see
    // whether the whole client can be marked.
    rc = client.getORdPlatformTypes(platforms, false, platformList, tran);
    if (rc != 0 && rc != KZClient::kPlatformsLeft) {
      // Unread platforms are no "platform not present": that answer succeeds.
      m_evMgr.Debug(
          kTag,
          "Un-Install of client [%s] failed. client.getORdPlatformTypes() failed with error [%s].",
          host, client.getErrorString(rc));
      return fail(kErrClientLookup);
    }
    bool deleted = false;
    rc = client.isDeleted(deleted, tran);
    if (rc != 0) {
      m_evMgr.Debug(kTag,
                    "Un-Install of client [%s] failed. client.isDeleted() failed with error [%s].",
                    host, client.getErrorString(rc));
      return fail(kErrClientLookup);
    }
    if (deleted) {
      m_evMgr.Debug(kTag, "Client [%s] has already been marked for deletion.", host);
      return nothingDone(kErrClientDeleted, true);
    }
    // A bit test: a client with MediaAgent and base has mask 6, so a request for platform 1 gives
    // 6 & 1 = 0 and ends here with true and kErrNoSuchPlatform.
    if ((platforms & platformType) == 0) {
      m_evMgr.Debug(
          kTag, "Failed uninstall of client [%s]. APP_Platform Type [%d] is not a valid platform",
          host, static_cast<int>(platformType));
      return nothingDone(kErrNoSuchPlatform, true);
    }
    // Reads the deleted mark of platform `type`; a failure is logged.
    auto readDeletedMark = [&](unsigned long type, bool& marked) {
      const int r = properties.isDeletedPlatform(type, marked, tran);
      if (r != 0) {
        m_evMgr.Debug(kTag,
                      "Un-Install of client [%s] failed. Could not read the deleted mark of "
                      "platform type [%ld]. Error [%s]",
                      host, static_cast<long>(type), properties.getErrorString(r));
      }
      return r;
    };
    bool platformDeleted = false;
    if (readDeletedMark(platformType, platformDeleted) != 0) return fail(kErrClientLookup);
    if (platformDeleted) {
      m_evMgr.Debug(kTag, "APP_Platform Type [%d] is already mark deleted on client [%s]",
                    static_cast<int>(platformType), host);
      return nothingDone(kErrNoSuchPlatform, true);
    }

    unsigned long physicalClientId = 0;
    if (m_virtualNodeUnInstall && !m_physicalClientShortName.empty()) {
      std::string lookupText;
      code =
          getClientIdFromShortName(m_physicalClientShortName, lookupText, physicalClientId, tran);
      if (code != 0) {
        // Id 0 would let the map check detach the client from every node.
        m_evMgr.Debug(kTag, "Could not find the physical client [%s]. %s",
                      m_physicalClientShortName.c_str(), lookupText.c_str());
        return fail(code);
      }
    }

    int osId = 0;
    client.getOperatingSystemId(osId, tran);
    // For platform 1 this stays 0 through the map check and is set to the package number only
    // after it. MediaAgent gives 1002, and a base gives 1045 or 1001 depending on the class of the
    // operating system.
    unsigned long appType = 0;
    if (platformType == kMediaAgentPlatform) {
      appType = kMediaAgentPackage;
    } else if (platformType == kBasePlatform) {
      appType =
          getOSType(static_cast<unsigned long>(osId)) == 2 ? kBasePackageOSClass2 : kBasePackage;
    }

    m_evMgr.Debug(kTag, "Start - Check for netware libraries");
    {
      // For a virtual client, exactly one association left means this is the last node, and only
      // then are its NetWare libraries de-configured here. Failures in this block are logged and
      // the removal goes on. A virtual mark that was read successfully is noted, so that later
      // lookups in the same removal can be given it.
      KZSIMClusterUtils cluster;
      bool isVirtual = false;
      unsigned int mapCode =
          cluster.IsVirtualClient(static_cast<int>(id), isVirtual, tran, removalVirtualMark(id));
      if (mapCode == 0) removalNoteVirtualMark(id, isVirtual);
      int associations = 0;
      if (mapCode == 0 && isVirtual) {
        mapCode = cluster.IsAssociationPresent(static_cast<int>(id), 0, 0, associations, tran);
        if (mapCode != 0) {
          m_evMgr.Debug(kTag, "IsAssociationPresent() failed. Un-Install/De-Configure failed.");
        }
      }
      if (mapCode != 0) {
        m_lastError = mapCode;
        m_evMgr.Debug(kTag,
                      "Faild to check if this is the last node standing and deconfigure lib for "
                      "netware");
      } else if (isVirtual && associations == 1 && isNetWareOS(static_cast<unsigned long>(osId))) {
        m_evMgr.Debug(kTag, kNetWareMA, host);
        if (DeconFigNWMALibs(host) != 0) {
          m_evMgr.Debug(kTag, "De-configure of netware libraries on client [%s] failed.", host);
        }
      }
    }
    m_evMgr.Debug(kTag, "End - Check for netware libraries");

    // Only the first client to get here is recorded. A removal nested inside this one, of the base
    // or of another node, finds the field set and leaves it alone.
    if (m_first_clientid_uninstall_cluster == 0) {
      m_first_clientid_uninstall_cluster = id;
      m_evMgr.Debug(kTag, "m_first_clientid_uninstall_cluster = %d", static_cast<int>(id));
    }
    m_insideClientRemoval = true;

    // Whether the base stays (DoNotUninstallBase) into `keep`; `announce`
    // writes the decision's lines. 0, or the code of a failed read (logged).
    auto decideBaseStays = [&](bool announce, bool& keep) -> unsigned long {
      keep = false;
      // Without force, an agent found on the client is enough to keep the base. With force, agents
      // do not hold it, because they are de-configured along with it; what does hold it is a
      // MediaAgent not yet marked deleted. The answer has a meaning for a base removal only, so
      // the users of keepBase test platformType with it.
      if (!m_forceDeConfig) {
        int firstKind = 0;
        if (getAgentsInstalledOnClient(static_cast<int>(id), &firstKind, nullptr, tran) == 0 &&
            firstKind > 0) {
          if (announce) {
            m_evMgr.Debug(kTag, "Set DoNotUninstallBase for client [%d] ", static_cast<int>(id));
          }
          keep = true;
        }
        return 0;
      }
      if (platformType != kBasePlatform) return 0;
      // A MediaAgent already marked deleted no longer holds the base: its
      // own forced removal takes the base along this way.
      APP_Platform row(tran);
      row.setWhere("Clientid=%d and platformType=%d", static_cast<int>(id),
                   static_cast<int>(kMediaAgentPlatform));
      int r = getOneRow(&row, false, -1, 0);
      bool maDeleted = false;
      // The mark is read only if a MediaAgent row exists, and several rows count as existing. With
      // no row, r stays kNoRow, which is no error, and the base is free to go.
      if (r == 0 || r == kSeveralRows) r = readDeletedMark(kMediaAgentPlatform, maDeleted);
      if (r != 0 && r != kNoRow) {
        m_evMgr.Debug(kTag, "app_platform getOneRow failed with [%d] for ", r);
        return Code32(r);
      }
      if (r == 0 && !maDeleted) {
        if (announce) {
          m_evMgr.Debug(kTag, "MA is installed on the client [%s]. Not uninstalling Base client.",
                        host);
        }
        keep = true;
      }
      return 0;
    };
    // A first answer for the map check, which deletes the patch rows of the
    // type it is asked about: a base that stays keeps its own. The answer
    // that counts comes after the dependency steps, which may take away the
    // agents that hold the base.
    bool keepBase = false;
    code = decideBaseStays(false, keepBase);
    if (code != 0) return fail(code);
    // Saved and put back: the check may remove another node, whose removal
    // sets its own answer.
    const bool outerPatchRowsStay = m_basePatchRowsStay;
    m_basePatchRowsStay = platformType == kBasePlatform && keepBase;
    bool bCanUnInstall = true;
    const int mapResult =
        CheckForVMPMAssociatons(static_cast<int>(id), static_cast<int>(appType), 0,
                                static_cast<int>(physicalClientId), true, bCanUnInstall, tran);
    m_basePatchRowsStay = outerPatchRowsStay;
    if (mapResult != 0) return fail(Code32(mapResult));
    // The map check has three outcomes. A non-zero result has already been rolled back above, a
    // refusal commits and returns false, and permission continues below. completeTransaction
    // returns non-zero on success, so kErrMapRefused is stored only after a commit that held;
    // otherwise m_lastError keeps what it had.
    if (!bCanUnInstall) {
      // What the map check removed stands; the removal itself is refused.
      if (completeTransaction(true, own, tran) != 0) m_lastError = kErrMapRefused;
      m_evMgr.Debug(kTag,
                    "This node [%s] can not be uninstalled/de-configured. Detected some "
                    "associations in mapping table.",
                    host);
      return false;
    }

    // Set only now because the map check above is meant to run with 0 for this platform. From here
    // on the value serves platform 1 in a log line only, since its patch rows are not deleted by
    // type below.
    if (platformType == kVurozirPlatform) appType = kVurozirPackage;
    bool dependenciesLeft = false;
    unsigned long dependencyCode = kErrBaseDependencies;
    // The order of the two calls matters. areAllZYRsMarkedDeleted runs first and, under force,
    // de-configures the real agents; the dummy agents are touched only if it returns true, because
    // || stops at the first refusal. Either refusal ends in kErrBaseDependencies.
    if (platformType == kBasePlatform) {
      m_evMgr.Debug(kTag, "uninstall of base client started for client [%s]. ", host);
      // A dummy agent that cannot be de-configured is a dependency left,
      // as an agent still installed is.
      if (!areAllZYRsMarkedDeleted(id, tessaryId, shortName.c_str(), tran) ||
          deConfigAllDummyAppTypes(id, tessaryId, shortName.c_str(), tran) != 0) {
        dependenciesLeft = true;
      }
    } else if (platformType == kMediaAgentPlatform) {
      m_evMgr.Debug(kTag, "Un-Install of MediaAgent started on client [%s]. ", host);
      dependencyCode = kErrMADependencies;
      // This has to come before the library count below. Libraries still configured on the
      // MediaAgent would be counted there and block the removal. Unlike in the virtual client
      // block above, a failure here ends the removal.
      if (isNetWareOS(static_cast<unsigned long>(osId))) {
        m_evMgr.Debug(kTag, kNetWareMA, host);
        code = DeconFigNWMALibs(host);
        if (code != 0) {
          m_evMgr.Debug(kTag, "De-configure of netware libraries on client [%s] failed.", host);
          return fail(code);
        }
      }
      for (int pass = 0; pass < 2; ++pass) {
        if (unInstallProperty(id, kNRSAgent, host, tran) != 0) {
          m_evMgr.Debug(kTag,
                        "Un-Install of client [%s] failed. There are dependencies that need to "
                        "be marked deleted.",
                        host);
          return fail(kErrPropertyCleanup);
        }
      }
      // A dependency found (or not ruled out): `line` names it, with the host.
      auto dependency = [&](const char* line) {
        m_evMgr.Debug(kTag, line, host);
        dependenciesLeft = true;
      };
      // The removal passes this check only if the entry was found, the call returned 0 and count
      // is still 0. Each other outcome records a dependency, so an unanswered question blocks the
      // removal just as a configured library does. Taking the cast from decltype keeps the call in
      // step with the declared signature.
      KZPI_Library libraries(kPeerKey, "simCSAnyMALibrariesConfigured");
      auto anyLibraries = reinterpret_cast<decltype(&simCSAnyMALibrariesConfigured)>(
          peerEntry(libraries, kTag, nullptr));
      int count = 0;
      if (anyLibraries == nullptr) {
        dependency(
            "Un-Install of client [%s] failed. Could not determine if there are any libraries "
            "configured.");
      } else if (anyLibraries(host, count, getFocus().c_str()) != 0) {
        dependency("Un-Install of client [%s]. Could not determine if any libraries configured.");
      } else if (count != 0) {
        dependency("Un-Install of client [%s] failed. There are some libraries configured.");
      }
      // The rows go and the storage policies are asked whatever the library
      // checks found: the removal fails after all of them.
      m_evMgr.Debug(kTag, "Un-Install of client [%s]. Removing entries from MMScmInfo table",
                    host);
      KZMMDBScmInfo scm;
      // These rows are deleted before it is known whether the removal will go through. That works
      // because the delete uses the removal's transaction: a dependency recorded above or below
      // leads to fail(), which takes the delete back when the transaction was started here.
      if (scm.deleteScmInfo(id, tran) != 0) {
        m_evMgr.Debug(kTag,
                      "Un-Install of client [%s] failed. Could not remove entries from "
                      "MMScmInfo table",
                      host);
        return fail(kErrScmInfo);
      }
      KZPI_Library policies(kPeerKey, "simCSIsMAConfigured");
      auto isConfigured =
          reinterpret_cast<decltype(&simCSIsMAConfigured)>(peerEntry(policies, kTag, nullptr));
      if (isConfigured == nullptr) {
        dependency(
            "Un-Install of client [%s] failed. Could not determine if there are any archive "
            "groups configured for this MediaAgent.");
      } else if (isConfigured(tessaryId, id, getFocus().c_str(), tran) != 0) {
        dependency(
            "Un-Install of client [%s] failed. There are storage policies configured for this "
            "MediaAgent.");
      }
    } else if (platformType != kVurozirPlatform) {
      // Reached by a type that is not exactly 1, 2 or 4. A combined value such as 6 can pass the
      // mask test above, yet it is refused here because no branch knows how to remove two
      // platforms at once.
      dependenciesLeft = true;
    }
    if (dependenciesLeft) {
      m_evMgr.Debug(kTag,
                    "Un-Install of client [%s] failed. There are dependencies that need to be "
                    "marked deleted.",
                    host);
      return fail(dependencyCode);
    }

    if (platformType == kBasePlatform) {
      // A failure part way would leave some of the schedule rows behind.
      code = loadSimCSDelScheduleEvents(tessaryId, id, 0, 0, 0, 0, 2, tran);
      if (code != 0) {
        m_evMgr.Debug(kTag, "deleteScheduledEvent() failed on client [%s]. Error [0x%lx]", host,
                      code);
        return fail(code);
      }
      m_evMgr.Debug(kTag, "deleteScheduledEvent() completed on client [%s].", host);
    }
    // The lambda resets keepBase before deciding, so nothing of the first answer lingers. This
    // call is the one that writes the log lines, which keeps the decision from being logged twice.
    code = decideBaseStays(true, keepBase);
    if (code != 0) return fail(code);

    bool removeBase = false;
    if (m_forceDeConfig && platformType == kMediaAgentPlatform) {
      // An installed agent is a row of the client's agents below the
      // platform packages that is not marked deleted.
      APP_ZYRName agents(tran);
      // The question is whether the base may follow the MediaAgent. kNoRow means no live agent
      // with a type below 1000 is left, and the base is then taken along if the mask has it and it
      // is not yet marked. With mask 6 and no live agent removeBase becomes true; with a live
      // agent 106 a row is found and it stays false. The flag takes effect only in a hard delete.
      agents.setWhere("clientId = %d and appTypeId < %d and (status & %d) = 0",
                      static_cast<int>(id), static_cast<int>(kVurozirPackage),
                      KZApplicationType::kDeleted);
      rc = getOneRow(&agents, false, -1, 0);
      if (rc != 0 && rc != kNoRow && rc != kSeveralRows) {
        m_evMgr.Debug(kTag, "Could not read the agents of client [%s]. Error [%d]", host, rc);
        return fail(Code32(rc));
      }
      bool baseLeft = false;
      if (rc == kNoRow && (platforms & kBasePlatform) != 0) {
        if (readDeletedMark(kBasePlatform, platformDeleted) != 0) return fail(kErrClientLookup);
        baseLeft = !platformDeleted;
      }
      removeBase = baseLeft;
    }

    // A base that stays is not an error: it gets no mark, keeps its patch rows, and the method
    // still goes on to its successful end. The mark must be written before the loop below, which
    // reads it back to decide about the whole client.
    if (platformType == kMediaAgentPlatform || (platformType == kBasePlatform && !keepBase)) {
      rc = properties.setDeletedPlatform(platformType, tran);
      if (rc != 0) {
        m_evMgr.Debug(
            kTag, "Failed uninstall of client [%s]. Could not mark platform as deleted. Error [%s]",
            host, properties.getErrorString(rc));
        return fail(kErrMarkDeleted);
      }
    }

    bool allDeleted = true;
    // For a list of 2 alone, the mark just written makes allDeleted true and the whole client is
    // marked. For 2 and 4 with the base still live, allDeleted is false and only the MediaAgent's
    // patch rows go; a later base removal then finds both marked. A mark that cannot be read ends
    // the removal instead of counting as either answer.
    for (unsigned long type : platformList) {
      bool gone = false;
      if (readDeletedMark(type, gone) != 0) return fail(kErrMarkDeleted);
      allDeleted = allDeleted && gone;
    }
    unsigned long patchCode = 0;
    if (allDeleted) {
      m_evMgr.Debug(kTag,
                    "uninstall of client [%s] detected that all platforms are mark deleted. So "
                    "mark whole client deleted.",
                    host);
      client.setDeleted();
      if (client.update(tran) != 0) {
        m_evMgr.Debug(kTag, "Failed uninstall of client [%s]. Could not mark client as deleted.",
                      host);
        return fail(kErrMarkDeleted);
      }
      std::string message;
      // Runs only when the whole client goes. A client without an open update agent row gives 0
      // here as well, so its absence does not block the removal; a -1 does, and undoes the
      // client's mark with it.
      if (setUAAsUninstalled(id, tran, message) != 0) {
        m_evMgr.Debug(kTag,
                      "Failed to mark client [%s] as UNINSTALLED in PatchUpdateAgentInfo table::%s",
                      host, message.c_str());
        return fail(kErrMarkDeleted);
      }
      m_evMgr.Debug(kTag, "[%s]:%s", host, message.c_str());
      patchCode = DeletePatchInfoTbl(id, 0, tran);
    } else if (platformType == kMediaAgentPlatform ||
               (platformType == kBasePlatform && !keepBase)) {
      patchCode = DeletePatchInfoTbl(id, appType, tran);
    }
    if (patchCode != 0) {
      m_evMgr.Debug(kTag, "Failed to delete patchInfo entry for client [%s].", host);
      return fail(kErrPatchInfo);
    }

    bool baseRemoved = false;
    if (platformType == kMediaAgentPlatform) {
      m_evMgr.Debug(kTag, "Un-Install of client [%s] calling KZMMDBMediaAgent:DeleteHost", host);
      KZMMDBMediaAgent mediaAgent;
      if (mediaAgent.DeleteHost(host, tran) == -1) {
        const unsigned long number = MMErrorNumber(mediaAgent.getMMError());
        // The number is written as decimal text: kMMHostInUse maps to 0x400009a and so becomes
        // 67109018. Errors without a number leave the caller's buffer as it was. m_lastError gets
        // kErrHostRows in either case, so the text is the only place where the finer reason
        // appears.
        if (errorText != nullptr && *errorText != nullptr && number > 0) {
          std::snprintf(*errorText, kRemovalErrorTextSize, "%lu", number);
        }
        m_evMgr.Debug(
            kTag, "Un-Install of client [%s] failed. Could not remove host table entries.", host);
        return fail(kErrHostRows);
      }
      m_evMgr.Debug(kTag, "uninstall of client [%s]. finished with KZMMDBMediaAgent:DeleteHost",
                    host);
      if (!deleteReplicationAndSDMTblEntries(id, 0, kMediaAgentPlatform, tran)) {
        m_evMgr.Debug(
            kTag, "Failed to delete replication and SNR specific entries for client [%s].", host);
        return fail(kErrReplicationRows);
      }
      if (hardDelete) {
        // Clears the install directory of `type` on a fresh read of the row.
        auto clearInstallDirectory = [&](unsigned long type) {
          // The client object from the start of the method was read before the marks were set, and
          // a nested base removal may since have marked the client deleted through an object of
          // its own. Reading the row again here means the update starts from its present state.
          KZClient again(id);
          int r = again.lookup(tran);
          if (r != 0) {
            m_evMgr.Debug(kTag, "client.lookup() failed. Error [%s]", again.getErrorString(r));
            return kErrClientLookup;
          }
          again.setInstallDirectory(type, "");
          r = again.update(tran);
          if (r != 0) {
            m_evMgr.Debug(kTag,
                          "Failed Un-Install of client [%s]. could not setInstallDir. "
                          "client.update() failed with error [%s].",
                          host, again.getErrorString(r));
            return kErrClientUpdate;
          }
          // The lambda has no declared return type, so each return must yield the same type. The
          // suffix makes this an unsigned long like the error constants; a plain 0 would not
          // compile.
          return 0ul;
        };
        code = clearInstallDirectory(kMediaAgentPlatform);
        if (code != 0) return fail(code);
        if (removeBase) {
          // Relies on the MediaAgent's mark having been written above: the nested call's
          // decideBaseStays reads it and would otherwise keep the base. The nested call also runs
          // the agent checks and deletes the base's patch rows. On failure fail(0) keeps the
          // m_lastError it left, which names the real cause.
          if (!markDeleteClient(id, shortName.c_str(), kBasePlatform, nullptr, false, tran, 0)) {
            m_evMgr.Debug(kTag,
                          "Base client de-configuration failed  with as a part of MA "
                          "deconfiguration for client [%d]",
                          static_cast<int>(id));
            return fail(0);
          }
          baseRemoved = true;
          code = clearInstallDirectory(kBasePlatform);
          if (code != 0) return fail(code);
        }
        unsigned long left = 0;
        std::list<unsigned long> leftList;
        KZClient remaining(id);
        // Asked on a new object after the nested removal, so the base's removal is taken into
        // account. Here 0 means no platform is left and the client row itself may go, while
        // kPlatformsLeft skips the final clean-up without an error. The update agent row and the
        // job activity are cleaned first, and the client row is removed last.
        rc = remaining.getORdPlatformTypes(left, true, leftList, tran);
        if (rc != 0 && rc != KZClient::kPlatformsLeft) {
          m_evMgr.Debug(kTag, "client.getORdPlatformTypes() failed. Error [%s]",
                        remaining.getErrorString(rc));
          return fail(kErrClientLookup);
        }
        if (rc == 0) {
          m_evMgr.Debug(kTag,
                        "Un-Install of client [%s] detected that this is the last platform to be "
                        "uninstalled.",
                        host);
          m_evMgr.Debug(kTag, "Deleting row from PatchUpdateAgentInfo table");
          std::string uaText;
          const int uaCode = simCleanupUAInfo(id, tran, uaText);
          if (uaCode != 0) {
            m_evMgr.Debug(kTag, "%s", uaText.c_str());
            // Only a positive code is passed on as it is; a negative one says no more than that
            // the step failed and is reported as kErrPatchInfo.
            return fail(uaCode > 0 ? Code32(uaCode) : kErrPatchInfo);
          }
          m_evMgr.Debug(kTag, "Successfully deleted row from PatchUpdateAgentInfo table");
          PopulateActivity activity(tran);
          if (!activity.cleanClient(m_evMgr.getEventHandle(), static_cast<int>(id))) {
            m_evMgr.Debug(kTag,
                          "PopulateActivity::cleanClient() failed and so failing the uninstall "
                          "of MA.");
            return fail(kErrJobActivityRows);
          }
          m_evMgr.Debug(kTag,
                        "PopulateActivity::cleanClient() successful during the uninstall of MA.");
          removalNoteClient(id, false);
          rc = remaining.remove(tran);
          if (rc != 0) {
            m_evMgr.Debug(kTag,
                          "Un-Install of client [%s] failed. Could not remove client. "
                          "client.remove() failed with error [%s].",
                          host, remaining.getErrorString(rc));
            return fail(kErrClientUpdate);
          }
        }
      }
    }

    // A nested base removal has already set this property in its own run, so it is not written
    // again. kClientGone is accepted because the hard delete above may just have removed the
    // client's row, leaving nothing to set the property on.
    if (!baseRemoved) {
      rc = properties.setNoPhysicalMachinePresent(1, tran);
      if (rc != 0 && rc != kzrec::kClientGone) {
        m_evMgr.Debug(kTag,
                      "Failed to update NoPhysicalMachinePresent property in clientprop table for "
                      "the apptype [%d]  client [%s] :: Error [%d] ",
                      static_cast<int>(appType), host, rc);
        return fail(Code32(rc));
      }
    }

    // Only a removal that stands is announced (with a caller's transaction
    // the caller commits, and this is as far as the removal can tell).
    if (completeTransaction(true, own, tran) == 0) {
      // A return of 0 means the transaction did not complete. The parameters are logged directly
      // rather than through fail(), which would try to end the same transaction a second time.
      logFailure();
      return false;
    }
    const std::string typeName = KZPI_PlatformBase(platformType).getPlatformTypeName();
    m_evMgr.logEvent(static_cast<long>(m_forceDeConfig ? kMsgForceRemoved : kMsgRemoved), 1,
                     "%s %s", typeName, hostName);
    m_evMgr.Debug(kTag, "Uninstall of client [%s] platformType [%ld] completed successfully.", host,
                  platform);
    return true;
  } catch (...) {
    // An exception thrown by one of the steps ends like any other failure, with rollback and
    // logged parameters. This is possible because fail and the variables it captures are declared
    // before the try block.
    return fail(static_cast<unsigned long>(kzdb::FromSqlite(7)));
  }
}

// Moves the client's open update agent row from state 0 to state 2. The query asks for state 0
// only, so a second call finds no row and returns 0 without changing anything. message is filled
// on each way out, successes included, and the caller logs it. A failure is -1 and leaves the
// rollback to the caller.
int KZSimDb::setUAAsUninstalled(unsigned long clientId, DBtran* tran, std::string& message) {
  try {
    PatchUpdateAgentInfo row(tran);
    row.setWhere("clientId = %ld AND isDeleted = %d", static_cast<long>(clientId), kUANotDeleted);
    int code = getOneRow(&row, false, -1, 0);
    if (code == kNoRow) {
      message = "No record found for this client in PatchUpdateAgentInfo";
      return 0;
    }
    if (code == kSeveralRows) {
      message = "Query returned multiple records. Was expecting 1 or 0.";
      return -1;
    }
    if (code != 0) {
      message = "Unknown return status from query";
      return -1;
    }
    PatchUpdateAgentInfo update(tran);
    // The update is tied to the id of the row just read, not to the client, so rows of the same
    // client in another state are not touched.
    update.setWhere("id = %d", row.getDataPtr()->id);
    code = update.rowUpdate("isDeleted = %d", kUAUninstalled);
    if (code != 0) {
      message = std::string("Failed to set UA Clinet as UNINSTALLED ::") + update.getErrorStr(code);
      return -1;
    }
    message = "Successfully marked UA as UNINSTALLED";
    return 0;
  } catch (...) {
    message = "Unknown return status from query";
    return -1;
  }
}

// More than a check: it removes the VM-PM map entries of the agents it walks and, under force,
// de-configures those still installed. True means no agent holds the base any longer. After false
// some of that work may already be done, so the caller has to roll back, as markDeleteClient does
// through fail(). A client without agents returns true before jobs are looked at.
bool KZSimDb::areAllZYRsMarkedDeleted(unsigned long clientId, unsigned long /*tessaryId*/,
                                      const char* clientName, DBtran* tran) {
  static const char kTag[] = "KZSimDb::areAllZYRsMarkedDeleted";
  const char* name = clientName == nullptr ? "" : clientName;
  std::list<_appTypeCodePair> agents;
  if (!lookupAllInstalledClApps(clientId, agents, tran)) {
    // Unknown agents may not be left behind by a base removal: refuse it.
    m_evMgr.Debug(kTag,
                  "Could not determine whether there are Zyrs installed on client [%s]. Error "
                  "[0x%lx]",
                  name, m_lastError);
    return false;
  }
  if (agents.empty()) return true;
  // False covers both running jobs and a check that could not be made. m_lastError tells them
  // apart for the log, and either one refuses the removal.
  if (!loadSimCSAreJobsRunning(name, 0, false)) {
    if (m_lastError == kErrJobsRunning) {
      m_evMgr.Debug(
          kTag, "Uninstall of client [%s] can not continue. Detected jobs running on this client.",
          name);
    } else {
      m_evMgr.Debug(kTag, "Failed to check if jobs are running on this client [%s]", name);
    }
    return false;
  }
  if (m_forceDeConfig) {
    // The proxy-host image-level agents 76 and 87 first: while either is
    // installed its partner (65, 75) refuses to go, and a forced walk in
    // registration order could then never remove the client.
    std::stable_partition(agents.begin(), agents.end(), [](const _appTypeCodePair& agent) {
      // A stable partition moves these types forward and leaves the order otherwise as it was: 65,
      // 3, 76 becomes 76, 65, 3.
      return agent.first == 76 || agent.first == 87;
    });
  }
  // Jobs were checked for the whole client just above, so the removals of single agents below need
  // not ask again. The switch outlives this method and must be put back on each way out: the early
  // return in the loop does so itself, while the breaks fall through to the reset at the end. A
  // new return added in the loop needs the same care.
  setSkipRunningJobsCheck(true);
  bool result = true;
  for (const _appTypeCodePair& agent : agents) {
    const int type = agent.first;
    // Types from 1000 up, the platform packages among them, do not count as agents holding the
    // base. The same limit is used in the query for live agents in a forced MediaAgent removal.
    if (type > 999) continue;
    if (KZSIMClusterUtils().RemoveEntryInVMPMMap(0, static_cast<int>(clientId), type, tran) != 0) {
      m_evMgr.Debug(kTag,
                    "Failed to remove the VM-PM associations for this physical client [%d] and "
                    "for Apptype [%d].",
                    static_cast<int>(clientId), type);
      setSkipRunningJobsCheck(false);
      return false;
    }
    // Without force, agent 106 does not block the base, though its map entries have been removed
    // just above. With force it is treated like the other agents and de-configured.
    if (!m_forceDeConfig && type == static_cast<int>(kVirtualServerAgent)) continue;
    KZApplicationType record(clientId, static_cast<unsigned long>(type));
    bool deleted = false;
    const int code = record.isDeleted(deleted, tran);
    if (code == 0 && deleted) continue;
    // No row of its own: LicUsage still lists the agent as installed, so it
    // counts as installed.
    if (code != 0 && code != kNoRow) {
      // An agent whose state cannot be read may still be installed.
      m_evMgr.Debug(kTag, "Could not read the state of the apptype [%d] on client [%s]. Error [%s]",
                    type, name, record.getErrorString(code));
      result = false;
      break;
    }
    m_evMgr.Debug(kTag,
                  "uninstall of KZPI_PT_CC for client [%s] detected that there are configured "
                  "ZYRs present. Apptype still installed is [%d]",
                  name, type);
    // Without force the walk goes on after the first blocking agent, so the log names each one
    // still installed. With force it stops at the first agent that cannot be de-configured, since
    // the base cannot go any more.
    if (!m_forceDeConfig) {
      result = false;
      continue;
    }
    m_evMgr.Debug(kTag,
                  "Detected force-deconfigure of client [%s]. Will de-configure the apptype [%d] "
                  "which is still in installed state before de-configuring the client.",
                  name, type);
    char text[kRemovalErrorTextSize] = {0};
    char* textPointer = text;
    if (!markDeleteClientApplication(clientId, "", kBasePlatform, static_cast<unsigned long>(type),
                                     static_cast<unsigned long>(agent.second), &textPointer, tran,
                                     0)) {
      m_evMgr.Debug(kTag,
                    "Force-DeConfigure of client [%s] failed. Reason: De-Configure of the apptype "
                    "[%d] on this client failed.",
                    name, type);
      result = false;
      break;
    }
  }
  setSkipRunningJobsCheck(false);
  return result;
}

// Fetches the agent list afresh, because areAllZYRsMarkedDeleted may have removed agents since its
// own read. Returns 0, or a non-zero code for the first step that failed, leaving the remaining
// agents untouched; the caller counts any non-zero value as a dependency left and rolls back.
unsigned long KZSimDb::deConfigAllDummyAppTypes(unsigned long clientId, unsigned long tessaryId,
                                                const char* clientName, DBtran* tran) {
  static const char kTag[] = "KZSimDb::deConfigAllDummyAppTypes";
  const char* name = clientName == nullptr ? "" : clientName;
  std::list<_appTypeCodePair> agents;
  if (!lookupAllInstalledClApps(clientId, agents, tran)) {
    m_evMgr.Debug(kTag, "Failed to get all applications that are installed on client id [%d].",
                  static_cast<int>(clientId));
    return kAgentListUnread;
  }
  for (const _appTypeCodePair& agent : agents) {
    const unsigned long type = static_cast<unsigned long>(agent.first);
    // The platform packages' patch rows go with their platforms, or stay
    // with a base that stays.
    if (type == kVurozirPackage || type == kBasePackage || type == kMediaAgentPackage ||
        type == kBasePackageOSClass2) {
      continue;
    }
    // This test and the next are independent, so a type that matches both goes through both steps.
    // Types 1004, 1016 and 1082 are kept out of this step only and can still be handled by the
    // next one.
    if (isDummyAppType(type) && type != kNRSAgent && type != 1016 && type != 1082) {
      const long code = preConfigForDummyApptypes50Later(
          tessaryId, clientId, type, static_cast<unsigned long>(agent.second), false, tran);
      if (code != 0) {
        m_evMgr.Debug(kTag, "Failed to de-configure the apptype [%d] on client [%s]",
                      static_cast<int>(type), name);
        return Code32(code);
      }
    }
    if (isDirectDummyAppType(type)) {
      const unsigned long code =
          preConfigDirectDummyAppTypes(tessaryId, clientId, type, false, tran);
      if (code != 0) {
        m_evMgr.Debug(kTag, "Failed to remove patchinfo entries for apptype [%d] from client [%s]",
                      static_cast<int>(type), name);
        return code;
      }
    }
  }
  return 0;
}
