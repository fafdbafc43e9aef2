// The virtual-to-physical map's say on a removal (KZSimDb::CheckForVMPMAssociatons).
//
// Everything here is written in the caller's transaction: the removal that
// called decides whether what was detached stays.
#include <list>
#include <string>
#include <vector>

#include "KzSim/KzSimClusterUtils.h"
#include "KzSim/KzSimDb.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"

namespace {

constexpr int kErrPatchRows = 0x4000143;
constexpr int kErrNodeRemoval = 0x40001db;
constexpr int kErrClientLevelDeConfig = 0x40001fb;

const char kTag[] = "KZSimDb::CheckForVMPMAssociatons";
const char kMapRemovalFailed[] =
    "Failed to remove the VM-PM associations for this VMClientId [%d] -> PMClientId [%d].";

constexpr int kMediaAgentPlatformType = 1002;
constexpr int kBaseClientPlatformType = 1001;
constexpr int kBaseClientOtherOSPlatformType = 1045;

bool IsPlatformType(int appType) {
  return appType == kMediaAgentPlatformType || appType == kBaseClientPlatformType ||
         appType == kBaseClientOtherOSPlatformType;
}

bool IsBaseClientType(int appType) {
  return appType == kBaseClientPlatformType || appType == kBaseClientOtherOSPlatformType;
}

}  // namespace

int KZSimDb::CheckForVMPMAssociatons(int clientId, int appType, int, int physicalClientId, bool,
                                     bool& bCanUnInstall, DBtran* tran) {
  static const char kPatchRowsFailed[] =
      "Failed to delete patchInfo entry for clientid [%d] and Apptype [%d]";
  static const char kCountFailed[] =
      "IsAssociationPresent() failed. Un-Install/De-Configure failed.";
  static const char kCompleted[] = "Completed successfully. bCanUnInstall = [%d].";
  bCanUnInstall = false;
  // Every answer but 0 is also the last error.
  auto fail = [&](unsigned int code) {
    m_lastError = code;
    return static_cast<int>(code);
  };
  KZSIMClusterUtils map;
  bool isVirtual = false;
  // Each agent of a client removal asks again: the mark read for the first
  // answers the others.
  const unsigned long client = static_cast<unsigned long>(clientId);
  unsigned int code = map.IsVirtualClient(clientId, isVirtual, tran, removalVirtualMark(client));
  if (code != 0) return fail(code);
  removalNoteVirtualMark(client, isVirtual);

  if (isVirtual) {
    m_evMgr.Debug(kTag, "This is a un-install/De-Configure of a virtual client.");
    int physicalNodes = 0;
    code = map.IsAssociationPresent(clientId, appType, 0, physicalNodes, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, kCountFailed);
      return fail(code);
    }
    if (physicalNodes > 1) {
      m_evMgr.Debug(kTag,
                    "This virtual client [%d] is having [%d] associations (meaning installed on "
                    "that many physical clients) in the map table.",
                    clientId, physicalNodes);
      if (m_forceDeConfig) {
        m_evMgr.Debug(kTag,
                      "This virtual client [%d] is being de-configured from the GUI. So [%d] "
                      "associations in the map table for this VM will be deleted..",
                      clientId, physicalNodes);
        bCanUnInstall = true;
      }
      // Without force only the named physical node is detached: the virtual
      // client still runs on the others.
    } else {
      m_evMgr.Debug(kTag, "This virtual client [%d] is having [%d] associations in the map table.",
                    clientId, physicalNodes);
      bCanUnInstall = true;
    }

    std::vector<int> ownNodes;
    map.GetAllPMsMappedToOnlyAVM(clientId, appType, ownNodes, tran);
    for (int node : ownNodes) {
      if (node != physicalClientId && !m_forceDeConfig) continue;
      if (IsPlatformType(appType)) {
        const int result = RemoveOwnNode(clientId, node, appType, code, tran);
        if (result < 0) return fail(code);
        // A node that is gone took its patch rows along; a base that stays
        // keeps its own.
        if (result == 0) continue;
      } else {
        // This node, not only the one named: under force every own node goes.
        code = map.RemoveEntryInVMPMMap(clientId, node, appType, tran);
        if (code != 0) {
          m_evMgr.Debug(kTag, kMapRemovalFailed, clientId, node);
          return fail(code);
        }
      }
      if (DeletePatchInfoTbl(static_cast<unsigned long>(node), static_cast<unsigned long>(appType),
                             tran) != 0) {
        m_evMgr.Debug(kTag, kPatchRowsFailed, node, appType);
        return fail(kErrPatchRows);
      }
    }
    if (appType != 0) {
      // With no physical node named, every row of the virtual client goes;
      // so also when the virtual client itself may go: a row it kept to a
      // node shared with another virtual client would outlive it.
      const int node = bCanUnInstall ? 0 : physicalClientId;
      code = map.RemoveEntryInVMPMMap(clientId, node, appType, tran);
      if (code != 0) {
        m_evMgr.Debug(kTag, kMapRemovalFailed, clientId, node);
        return fail(code);
      }
    }
    m_evMgr.Debug(kTag, kCompleted, bCanUnInstall ? 1 : 0);
    return 0;
  }

  // A physical client: the node is the client being removed, whatever the
  // caller named.
  m_evMgr.Debug(kTag, "This is a un-install/De-Configure of a physical client.");
  physicalClientId = clientId;
  int virtualClients = 0;
  code = map.IsAssociationPresent(0, appType, physicalClientId, virtualClients, tran);
  if (code != 0) {
    m_evMgr.Debug(kTag, kCountFailed);
    return fail(code);
  }
  if (virtualClients <= 0) {
    bCanUnInstall = true;
    if (!m_basePatchRowsStay) {
      // The patch-row step asks for the same map rows; nothing is written
      // before it reads them, so it takes this count.
      const unsigned long patchCode =
          DeletePatchInfoTbl(static_cast<unsigned long>(physicalClientId),
                             static_cast<unsigned long>(appType), tran, {client, virtualClients});
      if (patchCode != 0) {
        m_evMgr.Debug(kTag, kPatchRowsFailed, physicalClientId, appType);
        return fail(kErrPatchRows);
      }
    }
    m_evMgr.Debug(kTag, kCompleted, 1);
    return 0;
  }
  m_evMgr.Debug(kTag,
                "There are [%d] virtual clients that are still pointing to this physical client id "
                "[%d].",
                virtualClients, physicalClientId);

  if (!m_forceDeConfig) {
    if (m_virtualNodeUnInstall) {
      // A platform stays while virtual clients run on the node; an agent of
      // the node alone may go.
      bCanUnInstall = !IsPlatformType(appType);
    } else {
      m_evMgr.Debug(kTag,
                    "This is an uninstall request from a physical client. So will recursively "
                    "delete the physical client's entry from the map");
      if (appType != 0) {
        code = map.RemoveEntryInVMPMMap(0, physicalClientId, appType, tran);
        if (code != 0) {
          m_evMgr.Debug(kTag, "Failed to remove the VM-PM associations for this virtual node [%d].",
                        clientId);
          return fail(code);
        }
      }
      m_evMgr.Debug(
          kTag, "All checks passed for this physical client [%d] for the UnInstall to go ahead.",
          physicalClientId);
      bCanUnInstall = true;
    }
    m_evMgr.Debug(kTag, kCompleted, bCanUnInstall ? 1 : 0);
    return 0;
  }

  m_evMgr.Debug(kTag, "This is a de-configure request from the GUI.");
  if (m_virtualNodeUnInstall) {
    if (appType == kMediaAgentPlatformType) {
      bCanUnInstall = false;
    } else if (IsBaseClientType(appType)) {
      m_evMgr.Debug(kTag,
                    "Client level de-configuration is attempted for phsical client [%d]. Checking "
                    "if any association is present.",
                    clientId);
      int associations = 0;
      code = map.IsAssociationPresent(0, 0, clientId, associations, tran);
      if (code != 0) return fail(code);
      if (associations > 0) {
        m_evMgr.Debug(kTag,
                      "Client level de-configuration is not allowed for this physical client(as "
                      "there are [%d] associations  with the virtual nodes). Try agent level "
                      "De-configuration",
                      associations);
        return fail(kErrClientLevelDeConfig);
      }
    }
    std::list<SimGetAllVMsMappedToAPM_t> virtualNodes;
    code = map.GetAllVMsMappedToAPM(physicalClientId, appType, virtualNodes, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "GetAllVMsMappedToAPM() failed.");
      return fail(code);
    }
    m_evMgr.Debug(kTag, "m_first_clientid_uninstall_cluster =[%d]",
                  static_cast<int>(m_first_clientid_uninstall_cluster));
    if (virtualNodes.empty()) {
      m_evMgr.Debug(kTag, "There is no virtual clients associated only to this physical client");
    } else if (virtualNodes.size() == 1 &&
               static_cast<unsigned long>(virtualNodes.front().out_VMClientId) ==
                   m_first_clientid_uninstall_cluster) {
      // The one virtual client on the node is the one this removal started from.
      m_evMgr.Debug(kTag,
                    "There is only ONE virtual clients vecVMs[0].out_VMClientId = [%d] associated "
                    "only to this physical client",
                    virtualNodes.front().out_VMClientId);
      m_evMgr.Debug(kTag, "Not failing the uninstall/deconfigure");
    } else {
      m_evMgr.Debug(kTag,
                    "There are [%d] virtual clients associated only to this physical client [%d].",
                    static_cast<int>(virtualNodes.size()), physicalClientId);
      return fail(kErrNodeRemoval);
    }
  }
  if (m_insideClientRemoval && appType != 0) {
    code = map.RemoveEntryInVMPMMap(0, physicalClientId, appType, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Failed to remove the VM-PM associations for this physical client [%d].",
                    physicalClientId);
      return fail(code);
    }
  }
  if (!m_basePatchRowsStay && DeletePatchInfoTbl(static_cast<unsigned long>(physicalClientId),
                                                 static_cast<unsigned long>(appType), tran) != 0) {
    m_evMgr.Debug(kTag, kPatchRowsFailed, physicalClientId, appType);
    return fail(kErrPatchRows);
  }
  m_evMgr.Debug(kTag,
                "All checks passed for this physical client [%d] for the de-configure to go ahead.",
                physicalClientId);
  bCanUnInstall = true;
  m_evMgr.Debug(kTag, kCompleted, 1);
  return 0;
}

int KZSimDb::RemoveOwnNode(int clientId, int node, int appType, unsigned int& code, DBtran* tran) {
  code = 0;
  const bool mediaAgent = appType == kMediaAgentPlatformType;
  const unsigned long platformType = mediaAgent ? 2 : 4;
  const unsigned long id = static_cast<unsigned long>(node);
  if (!mediaAgent) {
    // The node's client-level removal refuses while a virtual client still
    // maps to it; it serves this one alone, which is going.
    code = KZSIMClusterUtils().RemoveEntryInVMPMMap(clientId, node, appType, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, kMapRemovalFailed, clientId, node);
      return -1;
    }
  }
  KZClient nodeRecord(id);
  nodeRecord.lookup(tran);
  // Without force the node is removed as a plain physical client: a
  // virtual-node removal of this virtual client is none of the node's, and
  // would keep a platform of a node with a virtual client.
  const bool virtualNode = m_virtualNodeUnInstall;
  const std::string physicalName = m_physicalClientShortName;
  if (!m_forceDeConfig) {
    m_virtualNodeUnInstall = false;
    m_physicalClientShortName.clear();
  }
  const bool removed = markDeleteClient(id, nodeRecord.getName().c_str(), platformType, nullptr,
                                        mediaAgent, tran, 0);
  m_virtualNodeUnInstall = virtualNode;
  m_physicalClientShortName = physicalName;
  if (!removed) {
    m_evMgr.Debug(kTag,
                  "markDeleteClient :: Failed in removing  clientId = %d and "
                  "curRec->platformType = %d",
                  node, static_cast<int>(platformType));
    code = kErrNodeRemoval;
    return -1;
  }
  m_evMgr.Debug(kTag, "markDeleteClient :: removed  clientId = %d  and curRec->platformType =%d ",
                node, static_cast<int>(platformType));
  if (KZClient(id).lookup(tran) != 0) return 0;  // the node went with its last platform
  if (!mediaAgent) {
    bool baseDeleted = false;
    if (ClientProperties(id).isDeletedPlatform(platformType, baseDeleted, tran) != 0 ||
        !baseDeleted) {
      return 0;
    }
  }
  return 1;
}
