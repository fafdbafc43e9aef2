// The replication-policy exchanges, served on the Vurozir only:
// GetReplicationPolicies (0x40000fb -> 0x40000fc) lists the policies of the
// Vurozir's own client, ConfRepSetFromPolicy (0x40000fd -> 0x40000fe) makes
// a replication set from one through PeerInstallLib. Both replies carry a
// message text of 4096 bytes and a result word; their status stays 0.
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/lib/kzpi_library.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/backup_set.h"
#include "platform/records/client_application_list.h"
#include "siblings/PeerInstallLib/PeerInstallLib.h"

namespace {

constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned int kMessageCapacity = 4096;
// The file-replication agent, whose sets on the Vurozir's own client hold
// the policies.
constexpr unsigned long kFileReplicationAppType = 1090;
constexpr unsigned long kVurozirClientId = 2;
const char kPeerKey[] = "sLNSIMCS";

// The zero-filled message text of a reply and its capacity (none when
// memory is short: the reply then goes out without a text).
void AllocMessage(char** message, unsigned int* len) {
  *message = new (std::nothrow) char[kMessageCapacity]();
  *len = *message != nullptr ? kMessageCapacity : 0;
}

void SetMessage(char* message, const std::string& text) {
  if (message != nullptr) std::strncpy(message, text.c_str(), kMessageCapacity - 1);
}

// Whether an allocation of the policy list is to fail ("sim.alloc" of the
// fault plan), so its failure path can be run.
bool AllocationFails() { return kzplatform::FaultCheck("sim.alloc") != 0; }

// A request text the entry takes: "" for none.
const char* EntryText(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// ---- GetReplicationPolicies

void KZSim::FreeGetReplicationPoliciesRspMem(SIM_GetReplicationPoliciesResp_t* reply) {
  if (reply == nullptr) return;
  if (reply->Policies != nullptr) {
    for (unsigned int i = 0; i < reply->PolicyCount; ++i) simFreeText(reply->Policies[i].PolicyName);
    delete[] reply->Policies;
  }
  reply->Policies = nullptr;
  reply->PolicyCount = 0;
  reply->NumPolicies = 0;
  delete[] reply->Message;
  reply->Message = nullptr;
  reply->MessageLen = 0;
}

void KZSim::buildReplyGetReplicationPolicies(SIM_GetReplicationPoliciesReq_t* /*request*/,
                                             SIM_GetReplicationPoliciesResp_t* reply) {
  static const char kTag[] = "KZSim::buildReplyGetReplicationPolicies";
  if (reply == nullptr) return;
  reply->Status = 0;
  AllocMessage(&reply->Message, &reply->MessageLen);
  std::string failure;
  long result = 0;
  try {
    m_evMgr.Debug(kTag, "Calling ClientApplicationList::getBackupSetList function with apptype [%d]",
                  static_cast<int>(kFileReplicationAppType));
    ClientApplicationList apps;
    std::list<unsigned long> ids;
    std::list<std::string> setNames;
    std::list<unsigned long> flags;
    int code = apps.getBackupSetList(ids, setNames, flags, kVurozirClientId,
                                     kFileReplicationAppType, KZ_DEFAULT_INSTANCE_ID, nullptr, 1);
    if (code != 0) {
      // A list that cannot be read is not an empty one: the caller is told.
      m_evMgr.Debug(kTag, "ClientApplicationList::getBackupSetList failed with Error [%d]", code);
      result = code;
      failure = "ClientApplicationList::getBackupSetList failed with Error [" +
                std::string(apps.getErrorString(code)) + "]";
    }
    std::vector<std::string> policies;
    auto flag = flags.begin();
    for (auto id = ids.begin(); code == 0 && id != ids.end() && flag != flags.end(); ++id, ++flag) {
      FileReplicationBackupSet set(*id);
      int lookup = set.lookup();
      unsigned long options = 0;
      if (lookup == 0) lookup = set.getReplicationOptions(options);
      if (lookup != 0) {
        m_evMgr.Debug(kTag, "Backupset lookup failed for id [%d] with Error [%d]",
                      static_cast<int>(*id), lookup);
        continue;
      }
      if ((options & FileReplicationBackupSet::kReplicationPolicy) == 0) continue;
      std::string name;
      set.getBackupSetName(name);
      policies.push_back(name);
    }

    if (code == 0 && policies.size() > SIM_MAX_REP_POLICIES) {
      // More than a reply can carry: the codec would refuse the whole reply
      // and the peer would wait for nothing, so it is told instead.
      m_evMgr.Debug(kTag, "Too many replication policies [%d]", static_cast<int>(policies.size()));
      failure = "Too many replication policies [" + std::to_string(policies.size()) +
                "]: a reply carries at most " + std::to_string(SIM_MAX_REP_POLICIES) + ".";
      m_lastError = kErrOutOfMemory;
      result = static_cast<long>(kErrOutOfMemory);
      code = -1;
    }
    if (code == 0) {
      m_evMgr.Debug(kTag, "Total WBA Replication policies = [%d]",
                    static_cast<int>(policies.size()));
      // The counts are set once every entry is there, so they always
      // equal what is sent.
      SIM_RepPolicy_t* list = nullptr;
      bool held = true;
      if (!policies.empty()) {
        list = AllocationFails() ? nullptr
                                 : new (std::nothrow) SIM_RepPolicy_t[policies.size()];
        if (list == nullptr) {
          m_evMgr.Debug(kTag, "%s", "Memory allocation for ReplicationPolicyList failed.");
          failure = "Memory allocation for ReplicationPolicyList failed.";
          held = false;
        }
        for (size_t i = 0; held && i < policies.size(); ++i) {
          list[i].PolicyName =
              AllocationFails() ? nullptr : simAllocText(policies[i].c_str(), nullptr);
          if (list[i].PolicyName == nullptr) {
            m_evMgr.Debug(kTag, "%s", "Memory allocation for RepPolicyName failed.");
            failure = "Memory allocation for RepPolicyName failed.";
            held = false;
          }
        }
      }
      if (held) {
        reply->Policies = list;
        reply->PolicyCount = static_cast<unsigned int>(policies.size());
        reply->NumPolicies = policies.size();
      } else {
        for (size_t i = 0; list != nullptr && i < policies.size(); ++i) {
          simFreeText(list[i].PolicyName);
        }
        delete[] list;
        m_lastError = kErrOutOfMemory;
        result = static_cast<long>(kErrOutOfMemory);
      }
    }
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    result = static_cast<long>(kErrOutOfMemory);
    failure = "Memory allocation for ReplicationPolicyList failed.";
  }
  if (result == 0) {
    SetMessage(reply->Message, "CC-buildReplyGetReplicationPolicies: Completed Successfully");
  } else {
    SetMessage(reply->Message, failure);
  }
  reply->Result = result;
}

bool KZSim::replyGetReplicationPolicies(SIM_GetReplicationPoliciesReq_t* request) {
  auto* reply = new (setupSendData(sizeof(SIM_GetReplicationPoliciesResp_t)))
      SIM_GetReplicationPoliciesResp_t();
  buildReplyGetReplicationPolicies(request, reply);
  const bool sent = sendQuietReply(SIM_RSP_GetReplicationPolicies);
  FreeGetReplicationPoliciesRspMem(reply);
  return sent;
}

// ---- ConfRepSetFromPolicy

void KZSim::buildReplyConfRepSetFromPolicy(SIM_ConfRepsetFromPolicyReq_t* request,
                                           SIM_ConfRepsetFromPolicyResp_t* reply) {
  static const char kTag[] = "KZSim::buildReplyConfRepSetFromPolicy";
  if (reply == nullptr) return;
  reply->Status = 0;
  AllocMessage(&reply->Message, &reply->MessageLen);
  std::string entryError;
  try {
    KZPI_Library lib(kPeerKey, "simCSConfRepSetFromPolicy");
    lib.setEntryLookupOff();
    auto entry = reinterpret_cast<decltype(&simCSConfRepSetFromPolicy)>(lib.getEntryPoint());
    if (entry == nullptr) {
      m_replyErrorCode = lib.getLastError();
      entryError = lib.getLastErrorText();
      m_evMgr.Debug(kTag, "%s", "Failed to load PeerInstallLib.dll");
    } else {
      SIM_ConfRepsetFromPolicyReq_t none;
      const SIM_ConfRepsetFromPolicyReq_t& r = request != nullptr ? *request : none;
      int repsetId = 0;
      int destClientId = 0;
      const int code =
          entry(EntryText(r.PolicyName), EntryText(r.ClientName),
                EntryText(r.DestinationClientName), request, repsetId, destClientId, entryError);
      if (code == 0) {
        SetMessage(reply->Message, "CC-buildReplyConfRepSetFromPolicy: Completed Successfully");
        m_evMgr.Debug(kTag,
                      "simCS::simCSConfRepSetFromPolicy  successful :: repsetId [%d], "
                      "destClientId [%d]",
                      repsetId, destClientId);
        reply->Result = 0;
        return;
      }
      m_replyErrorCode = static_cast<unsigned long>(static_cast<long>(code));
      m_evMgr.Debug(kTag, "simCS::simCSConfRepSetFromPolicy failed with Error [%d]", code);
    }
  } catch (...) {
    m_replyErrorCode = kErrOutOfMemory;
  }
  m_evMgr.Debug(kTag, "simCS::simCSConfRepSetFromPolicy() failed  with Error [%s]",
                entryError.c_str());
  // The caller reads why as well as the code.
  SetMessage(reply->Message, entryError);
  reply->Result = static_cast<long>(m_replyErrorCode);
}

bool KZSim::replyConfRepSetFromPolicy(SIM_ConfRepsetFromPolicyReq_t* request) {
  auto* reply = new (setupSendData(sizeof(SIM_ConfRepsetFromPolicyResp_t)))
      SIM_ConfRepsetFromPolicyResp_t();
  buildReplyConfRepSetFromPolicy(request, reply);
  const bool sent = sendQuietReply(SIM_RSP_ConfRepSetFromPolicy);
  delete[] reply->Message;
  reply->Message = nullptr;
  return sent;
}
