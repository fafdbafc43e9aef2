// The exchanges of the removal refusal checks, both sides: CheckForMKAssocs
// (0x400008a -> 0x400008b), NASClientConfigured (0x4000056 -> 0x4000057),
// CheckIfZYRCanBeUnInstalled (0x400009c -> 0x400009d) and
// CheckForFileRepSets (0x40000a6 -> 0x40000a7). A found association is not
// a failure: the MK and file-replication replies carry it with status 0,
// the NAS refusal goes out as a failure reply the initiator turns into
// "refused". Names from the wire are read no further than their length.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/pi/kzpi.h"
#include "platform/records/kz_client.h"

namespace {

using kzsim_internal::SetFailure;
using kzsim_internal::TakeFailure;
using kzsim_internal::WireText;

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrNoTessary = 0x4000098;
constexpr unsigned long kErrNetwork = 0x40000bb;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrNASRefused = 0x40001a4;
constexpr unsigned long kErrRepSets = 0x40001b7;
// Stands in when a peer reports a failure without giving a code.
constexpr unsigned long kErrFailed = 0x40001f9;

constexpr int kFound = 0;
constexpr int kNoRow = 100;

// Puts a heap copy of `name` (none when empty) and its length into a
// request. False on a memory shortage (last error 0x4000092, the text in
// `errorText`).
bool PutName(KZSim& sim, const std::string& name, char** field, unsigned int* len,
             std::string& errorText) {
  // Nothing is allocated for an empty name, and the fields stay as the request was constructed. An
  // empty name is therefore no failure at this point.
  if (name.empty()) return true;
  *field = simAllocText(name.c_str(), len);
  if (*field != nullptr) return true;
  *len = 0;
  sim.setLastError(kErrOutOfMemory);
  errorText = "Memory allocation failed.";
  return false;
}

// Starts with the closing bracket because CheckNamedClient puts "[" and the tag in front, giving
// for example "[replyCheckForFileRepSets] The request structure has Missing arguments...".
const char kMissingRequest[] =
    "] The request structure has Missing arguments. Call will be aborted!";

// The answer to a request that names a client by host name: 0x4000006 with
// the missing-argument text of `tag` for a null name, else what `check`
// answers for the name with a KZSimDb of the session's events and focus.
template <typename Request, typename Check>
unsigned long CheckNamedClient(KZSim& sim, const char* tag, Request* request,
                               std::string& errorText, Check check) {
  // The request pointer is tested before its field, and both before the trace print, which is
  // given the request.
  if (request == nullptr || request->ClientNetHostName == nullptr) {
    errorText = std::string("[") + tag + kMissingRequest;
    return kErrMissingArgument;
  }
  sim.debugNetMsgPrint(request);
  // A database object for this one request; the focus is set before `check` gets to use it.
  KZSimDb db(sim.getEvMgr().getEventHandle());
  db.setFocus(KZPI_Focus::getFocus().c_str());
  return check(db, WireText(request->ClientNetHostName, request->ClientNameLen));
}

// Sends `request` (which names the client by a heap copy of `hostName`,
// none when empty) to the Vurozir of `target` and receives the reply.
// 0 when exchanged; else 0x4000092 (the text in `errorText`) or
// `networkCode` (0: the session's last error).
template <typename Request>
unsigned long AskNamedClient(KZSim& sim, Request* request, unsigned long type,
                             unsigned long replyType, const std::string& target,
                             const std::string& hostName, std::string& errorText,
                             unsigned long networkCode) {
  // The request already lies in the send buffer; this only hangs the name on it. If that fails,
  // nothing is sent.
  if (!PutName(sim, hostName, &request->ClientNetHostName, &request->ClientNameLen, errorText)) {
    return kErrOutOfMemory;
  }
  const bool exchanged =
      sim.handleNetworkOperationsNetware(type, replyType, target.c_str(), true, true);
  // The copy has to live until the exchange returns, because the request points to it. It is then
  // released whether or not the exchange worked, and the length is cleared with it.
  simFreeText(request->ClientNetHostName);
  request->ClientNameLen = 0;
  if (exchanged) return 0;
  // With a networkCode of 0x40000bb the caller gets that code for a failed exchange; with 0 it
  // gets what the session recorded. In both cases `errorText` is left for the caller to set.
  return networkCode != 0 ? networkCode : sim.getLastError();
}

}  // namespace

// ---- CheckForMKAssocs

unsigned long KZSim::GetInfo(const std::string& hostName, unsigned long& tessaryId,
                             unsigned long& clientId, std::string& errorText) {
  // Cleared first, so the id is 0 on each failure return.
  clientId = 0;
  KZPI_Vurozirr vurozir;
  tessaryId = vurozir.getTessaryId();
  // A tessary id of 0 is taken as "not known here" and ends the call before the database is asked.
  if (tessaryId == 0) {
    errorText =
        "Failed to get the tessaryid from the registry with focus : " + KZPI_Focus::getFocus();
    return kErrNoTessary;
  }
  KZClient client(hostName.c_str(), true, 0);
  const int rc = client.lookup();
  // Unlike in the NAS and replication checks, an unknown host name is a failure here. It shares
  // 0x40000c4 with a failed lookup, and only the text tells them apart.
  if (rc == kNoRow) {
    errorText = "Could not find a client with netHostName " + hostName;
    return kErrClientLookup;
  }
  if (rc != kFound) {
    errorText = "Failed to do a lookup for client with netHostName " + hostName +
                " : Error : " + client.getErrorString(rc);
    return kErrClientLookup;
  }
  client.getClientId(clientId);
  return 0;
}

bool KZSim::replyCheckForMKAssocs(SIM_CheckMKSCAssocsReq_t* request) {
  static const char kTag[] = "replyCheckForMKAssocs";
  // The reply is constructed in the send buffer before the request is looked at, so that even a
  // null request can be answered with a proper failure.
  auto* reply = new (setupSendData(sizeof(SIM_CheckMKSCAssocsRsp_t))) SIM_CheckMKSCAssocsRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    if (request == nullptr || request->ClientNetHostName == nullptr) {
      code = kErrInvalidArgument;
      errorText = "clientNetHostName being passed is NULL and so will abort here.";
    } else {
      debugNetMsgPrint(request);
      const std::string hostName = WireText(request->ClientNetHostName, request->ClientNameLen);
      unsigned long tessaryId = 0;
      unsigned long clientId = 0;
      // Supplies the client id that hasAnyMKAssociations needs, as the request carries only a
      // name.
      code = GetInfo(hostName, tessaryId, clientId, errorText);
      if (code == 0) {
        KZSimDb db(m_evMgr.getEventHandle());
        db.setFocus(KZPI_Focus::getFocus().c_str());
        bool found = false;
        int count = 0;
        code = db.hasAnyMKAssociations(tessaryId, clientId, request->AppType, hostName, found,
                                       count, nullptr);
        if (code == 0) {
          // Associations found still mean status 0; the count is the answer. `found` is not sent,
          // since a count above 0 says the same.
          reply->Count = static_cast<unsigned int>(count);
        } else {
          errorText = "hasAnyMKAssociations() failed. Check the corbaner kzd log";
        }
      }
    }
  } catch (...) {
    code = kErrOutOfMemory;
  }
  // One place turns whatever went wrong above into a failure reply, so the branches only need to
  // set the code and the text.
  if (code != 0) {
    m_evMgr.Debug(kTag, "%s", errorText.c_str());
    SetFailure(reply, code, errorText);
  }
  debugNetMsgPrint(reply);
  // The result says only whether the reply went out. A failed check that was reported to the peer
  // still gives true, unlike in replyCheckIfZYRCanBeUnInstalled.
  return sendReply(SIM_RSP_CheckForMKAssocs, kTag, &reply->ErrorText);
}

unsigned long KZSim::initiateCheckForMKAssocs(unsigned long appType, const std::string& target,
                                              const std::string& hostName,
                                              const std::string& /*unused*/, std::string& errorText,
                                              int& count) {
  auto* request = new (setupSendData(sizeof(SIM_CheckMKSCAssocsReq_t))) SIM_CheckMKSCAssocsReq_t();
  // Points into the receive buffer, which holds an answer only after the exchange has succeeded;
  // it must not be read before that.
  auto* answer = reinterpret_cast<SIM_CheckMKSCAssocsRsp_t*>(setupRecvData());
  request->AppType = appType;
  const unsigned long asked =
      AskNamedClient(*this, request, SIM_REQ_CheckForMKAssocs, SIM_RSP_CheckForMKAssocs, target,
                     hostName, errorText, kErrNetwork);
  // `count` is written only for a successful answer, so callers must test the returned code before
  // using it.
  if (asked != 0) return asked;
  unsigned long result = 0;
  if (answer->Status != 0) {
    result = TakeFailure(*this, answer, errorText);
  } else {
    count = static_cast<int>(answer->Count);
  }
  // Comes after the count or the failure text has been taken over, because `answer` lies in the
  // message being released.
  FreeReceivedMessage(SIM_RSP_CheckForMKAssocs, &m_recvBuf);
  return result;
}

// ---- NASClientConfigured

void KZSim::buildReplyNASClientConfigured(SIM_ArchiveGroupPresentReq_t* request,
                                          SIM_ArchiveGroupPresentRsp_t* reply) {
  new (reply) SIM_ArchiveGroupPresentRsp_t();
  // Starts as "configured", and only a successful query can change it to 0. The failure paths
  // below therefore report an archive group as present together with status 2.
  reply->ArchiveGroupConfigured = 1;
  if (request == nullptr) {
    m_lastError = kErrMissingArgument;
    reply->Status = 2;
    reply->LastError = m_lastError;
    return;
  }
  debugNetMsgPrint(request);
  try {
    KZSimDb db(m_evMgr.getEventHandle());
    db.setFocus(KZPI_Focus::getFocus().c_str());
    // The name is bounded by its field, whether or not the peer ended it.
    char name[sizeof(request->ClientName) + 1] = {};
    std::memcpy(name, request->ClientName, sizeof(request->ClientName));
    // Also preset to true, though the value is used only when the query succeeds; on failure the
    // code of `db` becomes the session's last error and goes out in the reply.
    bool configured = true;
    if (db.isNASClientConfigured(name, configured, nullptr)) {
      reply->ArchiveGroupConfigured = configured ? 1 : 0;
    } else {
      m_lastError = db.getLastError();
      reply->Status = 2;
      reply->LastError = m_lastError;
    }
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    reply->Status = 2;
    reply->LastError = m_lastError;
  }
}

bool KZSim::replyNASClientConfigured(SIM_ArchiveGroupPresentReq_t* request) {
  static const char kTag[] = "KZSim::replyNASClientConfigured";
  // Raw buffer space at this point: buildReplyNASClientConfigured constructs the reply in it and
  // must run before anything reads it.
  auto* reply = reinterpret_cast<SIM_ArchiveGroupPresentRsp_t*>(
      setupSendData(sizeof(SIM_ArchiveGroupPresentRsp_t)));
  buildReplyNASClientConfigured(request, reply);
  debugNetMsgPrint(reply);
  return sendReply(SIM_RSP_NASClientConfigured, kTag);
}

bool KZSim::initiateNASClientConfigured(SIM_ArchiveGroupPresentReq_t* request,
                                        SIM_ArchiveGroupPresentRsp_t* reply,
                                        KZPI_PlatformBase* platform) {
  // Missing arguments give operation status 3, a failure reported by the peer gives 2. A failed
  // exchange returns false without setting a status here.
  if (request == nullptr || reply == nullptr || platform == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
    m_operationStatus = 3;
    return false;
  }
  // The whole request is copied into the send buffer, so the caller's structure is not the one
  // that is sent.
  std::memcpy(setupSendData(sizeof(SIM_ArchiveGroupPresentReq_t)), request,
              sizeof(SIM_ArchiveGroupPresentReq_t));
  auto* answer = reinterpret_cast<SIM_ArchiveGroupPresentRsp_t*>(setupRecvData());
  if (!handleNetworkOperations(SIM_REQ_NASClientConfigured, SIM_RSP_NASClientConfigured, platform,
                               true, true)) {
    return false;
  }
  if (answer->Status != 0) {
    m_operationStatus = 2;
    // A peer's code of 0 is replaced by 0x40001f9, so that a failure does not leave a last error
    // of 0.
    m_lastError = answer->LastError != 0 ? answer->LastError : kErrFailed;
    return false;
  }
  // The caller's reply is written only on success and keeps its former contents on the false
  // returns.
  std::memcpy(static_cast<void*>(reply), answer, sizeof(SIM_ArchiveGroupPresentRsp_t));
  return true;
}

// ---- CheckIfZYRCanBeUnInstalled

bool KZSim::replyCheckIfZYRCanBeUnInstalled(SIM_CheckIfNASCanBeUnInstalledReq_t* request) {
  static const char kTag[] = "replyCheckIfZYRCanBeUnInstalled";
  auto* reply = new (setupSendData(sizeof(SIM_CheckIfNASCanBeUnInstalledRsp_t)))
      SIM_CheckIfNASCanBeUnInstalledRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    // Id 0 is passed with the name, which makes the check look the client up by host name in this
    // side's database. Type 1004 selects the NRS check, other types the ZYR one.
    code = CheckNamedClient(
        *this, kTag, request, errorText, [&](KZSimDb& db, const std::string& hostName) {
          return request->AppType == 1004
                     ? db.CheckIfNRSZYRCanBeUnInstalled(hostName, 0, errorText, nullptr)
                     : db.CheckIfZYRCanBeUnInstalled(hostName, 0, errorText, nullptr);
        });
  } catch (...) {
    code = kErrOutOfMemory;
  }
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  // True needs both a sent reply and a code of 0, so a refusal that reached the peer still returns
  // false here.
  return sendReply(SIM_RSP_CheckIfZYRCanBeUnInstalled, kTag, &reply->ErrorText) && code == 0;
}

unsigned long KZSim::initiateCheckIfZYRCanBeUnInstalled(const std::string& target,
                                                        const std::string& hostName,
                                                        unsigned long appType,
                                                        std::string& errorText, bool& refused) {
  // Cleared before anything can fail, so true always stems from a refusal received in this call.
  refused = false;
  auto* request = new (setupSendData(sizeof(SIM_CheckIfNASCanBeUnInstalledReq_t)))
      SIM_CheckIfNASCanBeUnInstalledReq_t();
  auto* answer = reinterpret_cast<SIM_CheckIfNASCanBeUnInstalledRsp_t*>(setupRecvData());
  request->AppType = appType;
  const unsigned long asked =
      AskNamedClient(*this, request, SIM_REQ_CheckIfZYRCanBeUnInstalled,
                     SIM_RSP_CheckIfZYRCanBeUnInstalled, target, hostName, errorText, 0);
  // For a memory shortage AskNamedClient has set the text already, and it must not be overwritten
  // by the network text below.
  if (asked == kErrOutOfMemory) return asked;
  if (asked != 0) {
    errorText =
        "handleNetworkOperationsNetware() failed for message "
        "SIM_CHECK_IF_NAS_CAN_BE_UNINSTALLED_REQ.";
    return asked;
  }
  unsigned long result = 0;
  if (answer->Status != 0) {
    // Taken first, because it also fills `errorText` with the peer's description of the
    // association. A refusal then returns 0 with that text kept, so callers must look at `refused`
    // as well as the result.
    result = TakeFailure(*this, answer, errorText);
    // A refusal is the answer asked for, not a failure.
    if (result == kErrNASRefused) {
      refused = true;
      result = 0;
    }
  }
  FreeReceivedMessage(SIM_RSP_CheckIfZYRCanBeUnInstalled, &m_recvBuf);
  return result;
}

// ---- CheckForFileRepSets

void KZSim::FreeCheckForFileRepSetsRspMem(SIM_CheckForFileRepSetsRsp_t* reply) {
  // The array walk trusts Count, so Count must match the array in List for as long as the reply
  // owns one.
  if (reply == nullptr) return;
  if (reply->List != nullptr) {
    for (unsigned int i = 0; i < reply->Count; ++i) {
      simFreeText(reply->List[i].Name1);
      simFreeText(reply->List[i].Name2);
      simFreeText(reply->List[i].Name3);
    }
    delete[] reply->List;
  }
  // Clearing both makes a second call skip the list. replyCheckForFileRepSets relies on this when
  // it drops an oversized answer and then releases again at its end.
  reply->List = nullptr;
  reply->Count = 0;
  simFreeText(reply->ErrorText);
  reply->ErrorTextLen = 0;
}

bool KZSim::replyCheckForFileRepSets(SIM_CheckForFileRepSetsReq_t* request) {
  static const char kTag[] = "replyCheckForFileRepSets";
  auto* reply =
      new (setupSendData(sizeof(SIM_CheckForFileRepSetsRsp_t))) SIM_CheckForFileRepSetsRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    code = CheckNamedClient(
        *this, kTag, request, errorText, [&](KZSimDb& db, const std::string& hostName) {
          // The check writes straight into the reply in the send buffer, so the list it allocates
          // belongs to this reply and has to be released below.
          return db.CheckForFileRepSets(hostName, 0, request->AppType, reply, errorText, nullptr);
        });
    // More than one reply can carry would never be sent.
    if (code == 0 && reply->Count > SIM_MAX_REPSET_ASSOCS) {
      // The text is composed before the release, which sets Count to 0.
      errorText = "Too many RepSet associations: " + std::to_string(reply->Count);
      FreeCheckForFileRepSetsRspMem(reply);
      code = kErrRepSets;
    }
  } catch (...) {
    code = kErrOutOfMemory;
  }
  // The list of associations is the answer; their description stays here.
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  // The reply points to the list and its names, so the send has to come before they are released.
  const bool sent = sendReply(SIM_RSP_CheckForFileRepSets, kTag, &reply->ErrorText);
  // The list is released whatever the send did.
  FreeCheckForFileRepSetsRspMem(reply);
  return sent && code == 0;
}

unsigned long KZSim::initiateCheckForFileRepSets(const std::string& hostName, int appType,
                                                 const std::string& target, bool& found,
                                                 std::vector<std::string>& associations,
                                                 std::string& errorText) {
  // All three are needed, and they are checked before the send buffer is set up. An application
  // type of 0 counts as missing.
  if (hostName.empty() || target.empty() || appType == 0) {
    m_lastError = kErrMissingArgument;
    errorText = "Insufficient arguments passed to the function. Aborting!";
    return kErrMissingArgument;
  }
  auto* request =
      new (setupSendData(sizeof(SIM_CheckForFileRepSetsReq_t))) SIM_CheckForFileRepSetsReq_t();
  auto* answer = reinterpret_cast<SIM_CheckForFileRepSetsRsp_t*>(setupRecvData());
  request->AppType = static_cast<unsigned int>(appType);
  const unsigned long asked =
      AskNamedClient(*this, request, SIM_REQ_CheckForFileRepSets, SIM_RSP_CheckForFileRepSets,
                     target, hostName, errorText, kErrNetwork);
  if (asked != 0) return asked;
  unsigned long result = 0;
  // Building the strings can throw. Catching it here lets control reach the release of the
  // received message below.
  try {
    if (answer->Status != 0) {
      result = TakeFailure(*this, answer, errorText);
    } else {
      found = answer->Count > 0;
      // No more entries than the reply states, and none without its array.
      for (unsigned int i = 0; answer->List != nullptr && i < answer->Count; ++i) {
        // Each text joins the first and third names, such as "a,c" for names a, b and c; the
        // second is left out. The + 1 restores the terminator that FillRepSetList left out of the
        // lengths. Entries are appended, so what `associations` held before stays.
        const SIM_RepSetAssocList_t& e = answer->List[i];
        associations.push_back(WireText(e.Name1, e.Name1Len + 1) + "," +
                               WireText(e.Name3, e.Name3Len + 1));
      }
    }
  } catch (...) {
    result = kErrOutOfMemory;
    m_lastError = result;
  }
  FreeReceivedMessage(SIM_RSP_CheckForFileRepSets, &m_recvBuf);
  return result;
}
