// Whether a client was freshly installed on or before a release, and when it
// was upgraded past it (0x4000101 -> 0x4000102): the receive loop's own
// answer, the session's reply handler with its builder, and the client side.
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimMessageHandler.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/db/db_tran.h"
#include "platform/net/CKzNetwork.h"
#include "platform/records/install_manager_db_reader.h"
#include "platform/records/kz_client.h"
#include "rows/Db/Proc/SimIsClientFreshlyInstalledOnOrBeforeRelease.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrInstallInfo = 0x4000095;
// The error code of the session's form when the database could not answer.
constexpr unsigned long kErrProcedure = ~0UL;
constexpr unsigned int kErrorTextCapacity = 4096;
const char kUpgradeTimeUnavailable[] = "Unable to get the release upgrade time from database";
// The debug log the session's form writes to from its first request on.
const char kFreshInstallLog[] = "KzSimFreshInstall";

typedef SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t Request;
typedef SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t Reply;

// The client name of a request; "" when the peer sent none.
const char* ClientNameOf(const Request* request) {
  return request != nullptr && request->ClientName != nullptr ? request->ClientName : "";
}

}  // namespace

bool ReplyIsClientFreshlyInstalledOnOrBeforeRelease(CKzNetwork* session, Request* request) {
  if (session == nullptr) return false;
  try {
    Reply reply;
    KzInstallManagerDBReader reader;
    const std::string name = ClientNameOf(request);
    std::string failure;
    // Both reads see one state of the database and take its read lock once;
    // should no read transaction start, each read runs on its own as before.
    DBtran read;
    DBtran* tran = read.startReadTran() == 0 ? &read : nullptr;
    KZClient client(name.c_str(), false, 0);
    const int code = client.lookup(tran);
    if (code != 0) {
      failure =
          "Client lookup failed for [" + name + "] with error: " + client.getErrorString(code);
    } else {
      unsigned long clientId = 0;
      client.getClientId(clientId);
      int flag = 0;
      int upgradeTime = 0;
      if (reader.IsClientFreshlyInstalledOnOrBeforeRelease(clientId, request->ReleaseId, &flag,
                                                           &upgradeTime, tran) == 0) {
        reply.FreshInstall = static_cast<unsigned int>(flag);
        reply.UpgradeTime = static_cast<unsigned long>(static_cast<long>(upgradeTime));
      } else {
        failure = "Failed to get install/upgrade info for client [" + name + "]";
      }
    }
    // Nothing was written: the lock is let go before the reply goes out.
    if (tran != nullptr) read.rollbackTran();
    // A failed check is answered too: the peer would otherwise wait for a
    // reply that never comes.
    if (!failure.empty()) {
      reply.Status = 2;
      reply.ErrorCode = kErrInstallInfo;
      reply.ErrorText = simAllocText(failure.c_str(), &reply.ErrorTextLen);
      if (reply.ErrorText == nullptr) reply.ErrorTextLen = 0;
    }
    kzsDatabuf_v2 buffer;
    buffer.setExternalBuffer(&reply, sizeof(reply));
    buffer.setValidLen(sizeof(reply));
    bool netFlag = false;
    const bool sent = session
                          ->SendXDRMessage(SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease,
                                           &buffer, 0, -1, netFlag)
                          .Success();
    simFreeText(reply.ErrorText);
    return sent && failure.empty();
  } catch (...) {
    return false;
  }
}

void KZSim::buildReplyIsClientFreshlyInstalledOnOrBeforeRelease(Request* request, Reply* reply) {
  static const char kTag[] = "KZSim::buildReplyIsClientFreshlyInstalledOnOrBeforeRelease";
  if (reply == nullptr) return;
  reply->Status = 0;
  reply->ErrorText = new (std::nothrow) char[kErrorTextCapacity]();
  reply->ErrorTextLen = reply->ErrorText != nullptr ? kErrorTextCapacity : 0;
  m_evMgr.setEvDbgLogFile(kFreshInstallLog);

  std::string failure;
  try {
    KZClient client(ClientNameOf(request), false, 0);
    unsigned long clientId = 0;
    if (client.lookup() != 0 || client.getClientId(clientId) != 0) {
      m_replyErrorCode = kErrInstallInfo;
      failure = "Client lookup failed";
    } else {
      m_evMgr.Debug(kTag, "Input parameters:: nClientID [%d] releaseID [%d]",
                    static_cast<int>(clientId), static_cast<int>(request->ReleaseId));
      SimIsClientFreshlyInstalledOnOrBeforeRelease proc(nullptr);
      proc.setValues(static_cast<int>(clientId), static_cast<int>(request->ReleaseId));
      const int code = getOneRow(&proc, false, -1, 0);
      if (code != 0) {
        m_evMgr.Error(kTag,
                      "SimIsClientFreshlyInstalledOnOrBeforeRelease :: getOneRow failed with "
                      "Error [%s].",
                      proc.getErrorStr(code));
        m_replyErrorCode = kErrProcedure;
        failure = kUpgradeTimeUnavailable;
      } else {
        const SimIsClientFreshlyInstalledOnOrBeforeRelease_t& row = *proc.getDataPtr();
        if (row.o_errorCode == 0) {
          reply->FreshInstall = static_cast<unsigned int>(row.o_Flag);
          reply->UpgradeTime = static_cast<unsigned long>(static_cast<long>(row.o_TimeOfUpgrade));
          m_evMgr.Debug(kTag, "Flag [%d]/UpgradeTime [%d] for client ID [%d]", row.o_Flag,
                        row.o_TimeOfUpgrade, static_cast<int>(clientId));
          reply->ErrorCode = 0;
          return;
        }
        m_evMgr.Error(kTag,
                      "simIsClientFreshlyInstalledOnOrBeforeRelease failed with Error Code [%d]. "
                      "Error [%s].",
                      row.o_errorCode, row.o_infoString);
        m_replyErrorCode = kErrProcedure;
        failure = kUpgradeTimeUnavailable;
      }
    }
  } catch (...) {
    m_replyErrorCode = kErrProcedure;
    failure = kUpgradeTimeUnavailable;
  }
  // The status word stays 0: callers judge this reply by its error code.
  m_evMgr.Error(kTag, "Error [%s]", failure.c_str());
  if (reply->ErrorText != nullptr) {
    std::strncpy(reply->ErrorText, failure.c_str(), kErrorTextCapacity - 1);
  }
  reply->ErrorCode = m_replyErrorCode;
}

bool KZSim::replyIsClientFreshlyInstalledOnOrBeforeRelease(Request* request) {
  auto* reply = new (setupSendData(sizeof(Reply))) Reply();
  buildReplyIsClientFreshlyInstalledOnOrBeforeRelease(request, reply);
  m_msgType = SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease;
  m_subsystem = SIM_SUBSYSTEM_WORD;
  const bool sent = SendXDRMessage(m_msgType, &m_sendBuf, m_netInt, -1, m_netFlag).Success();
  // A failed send is told by the operation status alone; no line is written.
  if (!sent) m_operationStatus = 2;
  delete[] reply->ErrorText;
  reply->ErrorText = nullptr;
  return sent;
}

bool KZSim::initiateIsClientFreshlyInstalledOnOrBeforeRelease(const char* clientName,
                                                              unsigned long releaseId,
                                                              const char* host, Reply* reply,
                                                              std::string* errorText) {
  if (clientName == nullptr || host == nullptr || reply == nullptr) {
    return refuseRequest(kErrMissingArgument);
  }
  // The request carries 32 bits: a wider id would arrive as another release.
  if (releaseId > std::numeric_limits<unsigned int>::max()) {
    return refuseRequest(kErrInvalidArgument);
  }
  auto* request = new (setupSendData(sizeof(Request))) Request();
  request->ClientName = const_cast<char*>(clientName);  // read by the send only
  request->ReleaseId = static_cast<unsigned int>(releaseId);
  auto* answer = reinterpret_cast<Reply*>(setupRecvData());
  setRemotePlatformType(1);
  const bool exchanged =
      handleNetworkOperations(SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease,
                              SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease, host, true, true);
  request->ClientName = nullptr;
  if (!exchanged) return false;

  // The answer's text lives in the receive buffer; the caller gets a copy.
  std::string text;
  if (answer->ErrorText != nullptr && answer->ErrorTextLen > 0) {
    text.assign(answer->ErrorText, strnlen(answer->ErrorText, answer->ErrorTextLen));
  }
  std::memcpy(static_cast<void*>(reply), answer, sizeof(Reply));
  reply->ErrorText = nullptr;
  reply->ErrorTextLen = 0;
  if (errorText != nullptr) *errorText = text;
  if (answer->Status != 0 || answer->ErrorCode != 0) {
    m_operationStatus = 2;
    m_lastError = answer->ErrorCode != 0 ? answer->ErrorCode : kErrInstallInfo;
    setFailureText(text);
    gSimInstallErr = text;
    return false;
  }
  return true;
}
