// The cluster node requests, served on the Vurozir for the installers of a
// virtual client: SetInstallFlagForCluster (0x40000b2 -> 0x40000b3) records
// or removes a physical node, GetVMToPMAssocInfo (0x40000bc -> 0x40000bd)
// counts the associations, SetActiveFlagForCluster (0x40000da -> 0x40000db)
// sets the active node. Names are short names, resolved as bound values.
#include <cstring>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimClusterUtils.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/db/db_tran.h"
#include "platform/records/client_properties.h"

namespace {

using kzsim_internal::SetFailure;

constexpr unsigned long kErrMissingArgument = 0x4000006;
// Stands for both a transaction that does not start and one that does not commit; the trace line
// tells the two apart.
constexpr unsigned long kErrTransaction = 0x400000e;
// Compared with lookup results in replyGetVMToPMAssocInfo, where it means id 0 rather than a
// failed request.
constexpr unsigned long kErrClientNotFound = 0x4000091;
// Set for whatever exception reaches a handler's catch-all, so it is not limited to failed
// allocations.
constexpr unsigned long kErrOutOfMemory = 0x4000092;
// The agent type whose nodes the map does not hold; its patch rows are
// still refreshed.
constexpr int kAppTypeNotMapped = 1049;
// The Vurozir's own client keeps its patch rows.
constexpr unsigned long kVurozirClientId = 2;

}  // namespace

// Resolves both names first, outside the transaction, then makes the map and patch changes inside
// one, so that a failing step takes the earlier ones back with it. A reply goes out on failure
// too; the result is true only when the work succeeded and the reply was sent.
bool KZSim::replySetInstallFlagForCluster(SIM_GetORSetInstallFlagForClusterReq_t* request) {
  static const char kTag[] = "KZSim::replySetInstallFlagForCluster";
  // The reply is built in place in the buffer from setupSendData, so it must not be deleted here.
  auto* reply = new (setupSendData(sizeof(SIM_GetORSetInstallFlagForClusterRsp_t)))
      SIM_GetORSetInstallFlagForClusterRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    DBtran tran(false);
    KZSimDb simDb(m_evMgr.getEventHandle());
    unsigned long physicalId = 0, virtualId = 0;
    // Without the virtual client there is nothing to record or remove. An
    // empty name, virtual or physical, is looked up like any other and names
    // no client.
    if (request == nullptr || request->VirtualClientName == nullptr) {
      code = kErrMissingArgument;
      m_evMgr.Debug(kTag, "%s", "The request has no virtual client name.");
    } else {
      debugNetMsgPrint(request);
      // A null physical name leaves physicalId at 0, which a removal reads as "no physical part in
      // the filter".
      if (request->PhysicalClientName != nullptr) {
        code = getClientIdFromShortName(request->PhysicalClientName, errorText, physicalId,
                                        nullptr);
      }
      // The virtual name is looked up only after the physical one succeeded, so code and errorText
      // keep describing the first failure.
      if (code == 0) {
        code = getClientIdFromShortName(request->VirtualClientName, errorText, virtualId, nullptr);
      }
    }
    // Stores each result in code and returns true on success, so calls can be chained with &&: the
    // first failure stops the chain and its value stays in code. A null line means that no trace
    // is written here, as for the map calls, which trace their own failures.
    const auto step = [&](unsigned long result, const char* line) {
      if (result != 0 && line != nullptr) m_evMgr.Debug(kTag, "%s", line);
      code = result;
      return result == 0;
    };
    if (code == 0) {
      const int appType = request->AppType;
      const int vm = static_cast<int>(virtualId), pm = static_cast<int>(physicalId);
      m_evMgr.Debug(kTag, "clientid [%d] virtual client id [%d] Apptype [%d]", pm, vm, appType);
      KZSIMClusterUtils cluster;
      if (tran.startTran() != 0) {
        step(kErrTransaction, "Failed to start a transaction.");
      } else if (request->Set != 0) {
        std::string release, build;
        int releaseId = 0;
        // The order matters: GetReleaseString fills releaseId and build, which InsertPatchInfoTbl
        // then writes. For type 1049 the first operand is already true, so the chain starts at the
        // release lookup without a map row. The concatenated message is a temporary that lives
        // until the whole expression ends, so its c_str() is still valid inside step.
        const bool done =
            (appType == kAppTypeNotMapped ||
             step(cluster.AddEntryInVMPMMap(vm, pm, appType, &tran), nullptr)) &&
            step(simDb.GetReleaseString(physicalId, release, releaseId, build, &tran),
                 ("Failed to get the build and release string from simclientappsv2 for client [" +
                  std::to_string(physicalId) + "].")
                     .c_str()) &&
            step(simDb.InsertPatchInfoTbl(physicalId, static_cast<unsigned long>(releaseId),
                                          static_cast<unsigned long>(appType), 0, build, &tran),
                 "InsertPatchInfoTbl failed.");
        // Runs only after the physical node's patch row went in. Client 2 is skipped, so its rows
        // stay.
        if (done && virtualId != kVurozirClientId) {
          m_evMgr.Debug(kTag, "Deleting PatchInfoTbl rows for virtual client [%d]", vm);
          const unsigned long deleted = simDb.DeletePatchInfoTbl(virtualId, 0, &tran);
          if (deleted != 0) {
            m_evMgr.Debug(kTag, "DeletePatchInfoTbl failed for virtual client [%ld] ::: Error [%d]",
                          static_cast<long>(virtualId), static_cast<int>(deleted));
          }
          // A failed delete fails the whole request, and the rollback below then also covers the
          // new map and patch rows.
          code = deleted;
        }
      } else {
        // Without a physical name every node of the virtual client goes.
        step(cluster.RemoveEntryInVMPMMap(vm, pm, appType, &tran), nullptr);
      }
      // Commits only when no step left a code. A failed commit sets one, and so goes on to the
      // rollback below.
      if (code == 0 && tran.commitTran() != 0) {
        m_evMgr.Debug(kTag, "Failed to commit: %s", tran.getErrorStr());
        code = kErrTransaction;
      }
      if (code != 0) tran.rollbackTran();
    }
  } catch (...) {
    code = kErrOutOfMemory;
    // errorText is declared outside the try and may hold text from an earlier lookup, which would
    // not belong to this code.
    errorText.clear();
  }
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  // sendReply stands first in the condition, so the reply is sent even when code is already
  // nonzero.
  return sendReply(SIM_RSP_SetInstallFlagForCluster, kTag, &reply->ErrorText) && code == 0;
}

// Unlike the two other handlers, this one looks the names up inside its transaction, so lookups
// and count share it. The count reaches the reply only after a successful commit.
bool KZSim::replyGetVMToPMAssocInfo(SIM_GetVMToPMAssocInfoReq_t* request) {
  static const char kTag[] = "KZSim::replyGetVMToPMAssocInfo";
  auto* reply =
      new (setupSendData(sizeof(SIM_GetVMToPMAssocInfoRsp_t))) SIM_GetVMToPMAssocInfoRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    DBtran tran(false);
    if (request == nullptr) {
      code = kErrMissingArgument;
    } else if (tran.startTran() != 0) {
      m_evMgr.Debug(kTag, "Failed to start a transaction: %s", tran.getErrorStr());
      code = kErrTransaction;
    } else {
      debugNetMsgPrint(request);
      // An unknown name is an absent one.
      const auto idOf = [&](const char* name, unsigned int len, unsigned long& id) {
        // Also does nothing once code is set, so a failed virtual lookup is not overwritten by the
        // physical one.
        if (name == nullptr || len == 0 || code != 0) return;
        // The name is cut at its first zero byte or at len, whichever comes first: a len of 8 over
        // "node1" and a zero byte gives five characters.
        const unsigned long rc =
            getClientIdFromShortName(std::string(name, strnlen(name, len)), errorText, id, &tran);
        if (rc == kErrClientNotFound) {
          // With virtual id 7 and an unknown physical name, the filter becomes VMClientId = 7
          // alone and counts every node of that client.
          id = 0;
          errorText.clear();
        } else {
          code = rc;
        }
      };
      unsigned long virtualId = 0, physicalId = 0;
      idOf(request->VirtualClientName, request->VirtualClientNameLen, virtualId);
      idOf(request->PhysicalClientName, request->PhysicalClientNameLen, physicalId);
      int count = 0;
      // With both ids at 0 the filter would be empty and count the whole map, so the query is
      // skipped and the count stays 0.
      if (code == 0 && (virtualId != 0 || physicalId != 0)) {
        code = KZSIMClusterUtils().IsAssociationPresent(static_cast<int>(virtualId),
                                                        request->AppType,
                                                        static_cast<int>(physicalId), count, &tran);
      }
      if (code == 0 && tran.commitTran() != 0) code = kErrTransaction;
      if (code == 0) {
        reply->Count = static_cast<unsigned int>(count);
      } else {
        tran.rollbackTran();
      }
    }
  } catch (...) {
    code = kErrOutOfMemory;
    errorText.clear();
  }
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  return sendReply(SIM_RSP_GetVMToPMAssocInfo, kTag, &reply->ErrorText) && code == 0;
}

// Resolves the names in the same order as the install handler, then stores the physical id as a
// property of the virtual client. No transaction is opened here; the calls get a null one.
bool KZSim::replySetActiveFlagForCluster(SIM_SetActivePhysicalReq_t* request) {
  static const char kTag[] = "KZSim::replySetActiveFlagForCluster";
  auto* reply =
      new (setupSendData(sizeof(SIM_SetActivePhysicalRsp_t))) SIM_SetActivePhysicalRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    unsigned long physicalId = 0, virtualId = 0;
    if (request == nullptr || request->VirtualClientName == nullptr) {
      code = kErrMissingArgument;
      m_evMgr.Debug(kTag, "%s", "The request has no virtual client name.");
    } else {
      debugNetMsgPrint(request);
      if (request->PhysicalClientName != nullptr) {
        code = getClientIdFromShortName(request->PhysicalClientName, errorText, physicalId,
                                        nullptr);
      }
      if (code == 0) {
        code = getClientIdFromShortName(request->VirtualClientName, errorText, virtualId, nullptr);
      }
      if (code == 0) {
        // The cast keeps any nonzero result nonzero, negative ones included, so the failure test
        // below still works.
        const int rc = ClientProperties(virtualId).setCurrentPhysicalNode(physicalId, nullptr);
        code = static_cast<unsigned long>(rc);
      }
    }
  } catch (...) {
    code = kErrOutOfMemory;
    errorText.clear();
  }
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  return sendReply(SIM_RSP_SetActiveFlagForCluster, kTag, &reply->ErrorText) && code == 0;
}
