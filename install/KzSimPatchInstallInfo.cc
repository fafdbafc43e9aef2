// Updates of a client: GetSPLevel (0x4000094 -> 0x4000095), the highest
// service-pack level recorded for an agent type, and UpdatePatchInstallInfo
// (0x4000072 -> 0x4000073), where a client takes its patches from. Both
// sides of each; names reach the database only as bound values.
#include <cstring>
#include <new>
#include <string>

#include "KzSim/KzCslEvMgr.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/pi/kzpi.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"
#include "platform/records/kz_global_param.h"
#include "rows/Db/Cursor/SimGetPatchInfo.h"

namespace {

using kzsim_internal::CopyOptional;
using kzsim_internal::InstallLogLine;
using kzsim_internal::SetFailure;
using kzsim_internal::TakeFailure;
using kzsim_internal::WireText;

// These codes end up in m_lastError, and on the answering side they also go into the reply's
// ErrorCode. Changing a value therefore changes what the peer sees, not just the local log.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrTransaction = 0x400000e;
constexpr unsigned long kErrClientNotFound = 0x4000091;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrClientLookup = 0x4000095;
constexpr unsigned long kErrNoTessary = 0x4000098;
constexpr unsigned long kErrNetwork = 0x40000bb;
constexpr unsigned long kErrQueryFailed = 0x40000c8;
constexpr unsigned long kErrNoPatchInfo = 0x4000193;
constexpr unsigned long kErrFailed = 0x40001f9;

const char kInsufficient[] = "Insufficient arguments passed to the function. Aborting!";
const char kCursorFailed[] = "fetchCursor failed for cursor [SimGetPatchInfo]. Error: ";

// Keeps the patch-location writes; a failed commit keeps none of them
// (last error 0x400000e).
bool CommitPatchInstallInfo(KZSim& sim, DBtran& tran, const char* tag) {
  // On failure the error text is logged before the rollback, while it still describes the commit.
  // The caller returns this result directly, so the last error must be set here.
  const int rc = tran.commitTran();
  if (rc == kzdb::kOk) return true;
  sim.getEvMgr().Debug(tag, "Failed to commit: [%d] %s", rc, tran.getErrorStr());
  sim.setLastError(kErrTransaction);
  tran.rollbackTran();
  return false;
}

}  // namespace

// ---- GetSPLevel

unsigned long KZSimDb::GetSPLevel(int& spLevel, std::string& errorText, const std::string& hostName,
                                  int appType, DBtran* tran) {
  // Returns 0 with spLevel set, or the error code with m_lastError set to match. On failure
  // spLevel is left as the caller passed it, so test the return value before using it.
  static const char kTag[] = "KZSimDb::GetSPLevel";
  try {
    // Stays 0 when no host name is given. The lookup is then skipped and the cursor runs with
    // client id 0.
    unsigned long clientId = 0;
    bool failed = false;
    if (!hostName.empty()) {
      KZClient client(hostName.c_str(), true, 0);
      int rc = client.lookup(tran);
      // A missing row is let through on purpose: the getClientId call below then decides whether
      // there is a usable id, and its error text is the one reported.
      if (rc != kzdb::kOk && rc != kzdb::kNoRow) {
        m_lastError = kErrClientLookup;
        errorText = "KZClient.lookup() failed for client [" + hostName + "]. Error [" +
                    client.getErrorString(rc);
        failed = true;
      } else if ((rc = client.getClientId(clientId, tran)) != kzdb::kOk) {
        m_lastError = kErrClientLookup;
        errorText = "KZClient.getClientId() failed for client [" + hostName + "]. Error [" +
                    client.getErrorString(rc);
        failed = true;
      }
      if (failed) m_evMgr.Debug(kTag, "%s", errorText.c_str());
    }
    if (!failed) {
      SimGetPatchInfo cursor(tran);
      cursor.setValues(static_cast<int>(clientId), appType);
      int rc = cursor.openCursor();
      if (rc == kzdb::kOk) {
        rc = cursor.fetchCursor(true);
        if (rc == kzdb::kOk) {
          // The level is copied out while the cursor is still open, because the row is reached
          // through the cursor.
          spLevel = cursor.getDataPtr()->out_highestSP;
          cursor.closeCursor();
          InstallLogLine(kTag, "Info",
                         "Highest Service Pack level got is [" + std::to_string(spLevel) + "]");
          // Returns a literal 0 because m_lastError is not cleared on entry and may still hold the
          // code of an earlier call.
          return 0;
        }
        if (rc != kzdb::kNoRow) {
          m_evMgr.Debug(kTag, "fetchCursor failed. Error [%s]", cursor.getErrorStr(rc));
        }
        cursor.closeCursor();
      } else if (rc != kzdb::kNoRow) {
        m_evMgr.Debug(kTag, "openCursor failed. Error [%s]", cursor.getErrorStr(rc));
      }
      // rc may come from the open or from the fetch. "No row" from either gives 0x4000193, and any
      // other failure gives 0x40000c8. The database's own message goes to the debug log, not into
      // errorText.
      if (rc == kzdb::kNoRow) {
        m_evMgr.Debug(kTag, "%s", "Could not find patch info in the database.");
        errorText = "Could not find patch info in the database..";
        m_lastError = kErrNoPatchInfo;
      } else {
        errorText = kCursorFailed;
        m_lastError = kErrQueryFailed;
      }
    }
    // Reached on failures only, since success has returned above. It records the arguments that
    // led to the failure.
    InstallLogLine(kTag, "Info",
                   "Parameters passed are : strClientHostName [" + hostName + "], apptype = [" +
                       std::to_string(appType) + "]");
    return m_lastError;
  } catch (...) {
    // Every exception is reported as 0x4000092. The text is cleared rather than replaced, so this
    // path needs no new memory.
    m_lastError = kErrOutOfMemory;
    errorText.clear();
    return m_lastError;
  }
}

bool KZSim::replyGetSPLevel(SIM_GetSPLevelReq_t* request) {
  static const char kTag[] = "KZSim::replyGetSPLevel";
  // The reply is constructed inside the send buffer, so it is not deleted here. It must be filled
  // in completely before sendReply.
  auto* reply = new (setupSendData(sizeof(SIM_GetSPLevelRsp_t))) SIM_GetSPLevelRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    if (request != nullptr) debugNetMsgPrint(request);
    const std::string host = request == nullptr
                                 ? std::string()
                                 : WireText(request->ClientHostName, request->ClientHostNameLen);
    // Without a host name the request is one for the whole domain's
    // platform, whatever agent type it names.
    const int appType = host.empty() || request == nullptr ? 0 : request->AppType;
    // The result is taken from the return value of GetSPLevel, because simDb is a separate object
    // from this session.
    KZSimDb simDb(m_evMgr.getEventHandle());
    int level = 0;
    code = simDb.GetSPLevel(level, errorText, host, appType, nullptr);
    if (code == 0) reply->SpLevel = level;
  } catch (...) {
    code = kErrOutOfMemory;
    errorText.clear();
  }
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  // The send stands first in the condition, so a failed query is still answered. With the operands
  // swapped, a non-zero code would skip the send and leave the peer waiting.
  return sendReply(SIM_RSP_GetSPLevel, kTag, &reply->ErrorText) && code == 0;
}

// Returns 0 on success, otherwise an error code. Once the host check has passed, spLevel and
// errorText are reset, so a later failure leaves no level from an earlier call.
unsigned long KZSim::initiateGetSPLevel(std::string vurozirHost, std::string& errorText,
                                        int& spLevel, std::string clientHostName, int appType) {
  if (vurozirHost.empty()) {
    m_lastError = kErrMissingArgument;
    errorText = kInsufficient;
    return kErrMissingArgument;
  }
  spLevel = 0;
  errorText.clear();
  auto* request = new (setupSendData(sizeof(SIM_GetSPLevelReq_t))) SIM_GetSPLevelReq_t();
  auto* answer = new (setupRecvData()) SIM_GetSPLevelRsp_t();
  if (!clientHostName.empty()) {
    request->ClientHostName = simAllocText(clientHostName.c_str(), &request->ClientHostNameLen);
    if (request->ClientHostName == nullptr) {
      request->ClientHostNameLen = 0;
      m_lastError = kErrOutOfMemory;
      errorText = "Memory allocation failed.";
      return kErrOutOfMemory;
    }
  }
  // The type is sent even without a client host name, but replyGetSPLevel then replaces it. With
  // an empty name and appType 5, the request carries 5 and the query runs with client 0 and type
  // 0.
  request->AppType = appType;
  const bool exchanged = handleNetworkOperationsNetware(SIM_REQ_GetSPLevel, SIM_RSP_GetSPLevel,
                                                        vurozirHost.c_str(), true, true);
  simFreeText(request->ClientHostName);
  request->ClientHostNameLen = 0;
  // The fallback code matters because returning 0 here would tell the caller that the exchange had
  // succeeded.
  if (!exchanged) return m_lastError != 0 ? m_lastError : kErrNetwork;
  unsigned long result = 0;
  if (answer->Status != 0) {
    // A failed reply without a code still fails the request.
    result = TakeFailure(*this, answer, errorText);
  } else {
    spLevel = answer->SpLevel;
  }
  // The level and the error text must be taken from the answer before this call releases what was
  // received.
  FreeReceivedMessage(SIM_RSP_GetSPLevel, &m_recvBuf);
  return result;
}

// ---- UpdatePatchInstallInfo

bool KZSim::buildReplyUpdatePatchInstallInfo(char* clientName, char* ftpSite, char* localLocation,
                                             char* /*fourthText*/, int flag) {
  static const char kTag[] = "KZSim::buildReplyUpdatePatchInstallInfo";
  // Checked before the transaction starts, so this return has nothing to roll back.
  if (clientName == nullptr || *clientName == '\0') {
    m_evMgr.Debug(kTag, "%s", "The request has no client name.");
    m_lastError = kErrMissingArgument;
    return false;
  }
  // The FTP site and the client's settings change together or not at all:
  // a request for an unknown client must not leave the domain's site changed.
  DBtran tran(false);
  int rc = tran.startTran();
  if (rc != kzdb::kOk) {
    m_evMgr.Debug(kTag, "Failed to start a transaction: [%d] %s", rc, tran.getErrorStr());
    m_lastError = kErrTransaction;
    return false;
  }
  // Once the transaction has started, each error return goes through this helper, which rolls back
  // and returns false. A plain return false would skip both the error code and the rollback.
  const auto fail = [&](unsigned long code, const std::string& line) {
    m_evMgr.Debug(kTag, "%s", line.c_str());
    m_lastError = code;
    tran.rollbackTran();
    return false;
  };
  // A null site leaves the domain's setting alone. An empty string is not null and is passed on to
  // be written.
  if (ftpSite != nullptr) {
    rc = KZGlobalParam().setVurozirFTPSite(ftpSite, &tran);
    if (rc != kzdb::kOk) return fail(static_cast<unsigned long>(rc), "setVurozirFTPSite failed.");
  }
  KZPI_Vurozirr vurozir;
  // An id of 0 means that none was found. The FTP site may already have been written by now, so
  // this failure has to roll back too.
  if (vurozir.getTessaryId() == 0) {
    const unsigned long code = vurozir.getLastError() != 0 ? vurozir.getLastError() : kErrNoTessary;
    return fail(code, "Failed to lookup tessary ID from registry.");
  }
  KZClient client(clientName, true, 0);
  rc = client.lookup(&tran);
  unsigned long clientId = 0;
  // Runs only after a successful lookup, so rc keeps the first failure. A lookup that finds no row
  // reaches the peer as 0x4000091.
  if (rc == kzdb::kOk) rc = client.getClientId(clientId, &tran);
  if (rc != kzdb::kOk) {
    // No client is a catalogue code; the record's "no row" means nothing to
    // the peer. Any other failure goes out as the database's own code.
    return fail(rc == kzdb::kNoRow ? kErrClientNotFound : static_cast<unsigned long>(rc),
                std::string("Failed to lookup the client [") + clientName + "] from appmanager.");
  }
  ClientProperties properties(clientId);
  rc = properties.setPatchLocationFlag(flag, &tran);
  if (rc != kzdb::kOk) return fail(static_cast<unsigned long>(rc), "setPatchShareLocation failed.");
  // The flag is stored whatever its value, the location only when the flag is 1. With flag 0 and a
  // location given, the location is ignored and the stored one stays as it was.
  if (flag == 1 && localLocation != nullptr) {
    rc = properties.setPatchLocalLocation(localLocation, &tran);
    if (rc != kzdb::kOk) {
      return fail(static_cast<unsigned long>(rc), "setPatchLocalLocation failed.");
    }
  }
  return CommitPatchInstallInfo(*this, tran, kTag);
}

bool KZSim::replyUpdatePatchInstallInfo(SIM_UpdatePatchInfoReq_t* request) {
  static const char kTag[] = "KZSim::replyUpdatePatchInstallInfo";
  auto* reply = new (setupSendData(sizeof(SIM_UpdatePatchInfoRsp_t))) SIM_UpdatePatchInfoRsp_t();
  bool ok = false;
  try {
    // A null request is still answered, with Status 2 and code 0x4000006.
    if (request == nullptr) {
      m_lastError = kErrMissingArgument;
    } else {
      debugNetMsgPrint(request);
      // The writes are committed before the reply: a peer told of success
      // finds them, as after every other request of this service.
      ok = buildReplyUpdatePatchInstallInfo(request->ClientName, request->FTPSite,
                                            request->LocalLocation, request->FourthText,
                                            request->Flag);
    }
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    ok = false;
  }
  if (!ok) {
    reply->Status = 2;
    reply->ErrorCode = m_lastError != 0 ? m_lastError : kErrFailed;
  }
  debugNetMsgPrint(reply);
  // False does not prove that nothing was changed: if only the send failed, the update is already
  // committed.
  return sendReply(SIM_RSP_UpdatePatchInstallInfo, kTag) && ok;
}

// Returns 1 on success and 0 on failure, the reverse of initiateGetSPLevel. The reason for a
// failure is in m_lastError.
int KZSim::initiateUpdatePatchInstallInfo(char* clientName, char* vurozirHost, char* ftpSite,
                                          char* localLocation, char* fourthText, int flag) {
  if (clientName == nullptr || vurozirHost == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerError(kErrInvalidArgument);
    return 0;
  }
  auto* request = new (setupSendData(sizeof(SIM_UpdatePatchInfoReq_t))) SIM_UpdatePatchInfoReq_t();
  auto* answer = new (setupRecvData()) SIM_UpdatePatchInfoRsp_t();
  // Also called when only some of the texts have been copied, so it relies on the remaining
  // pointers still being null from the request's construction.
  const auto release = [request] {
    simFreeText(request->ClientName);
    simFreeText(request->FTPSite);
    simFreeText(request->LocalLocation);
    simFreeText(request->FourthText);
  };
  // The chain stops at the first copy that fails, and release then frees the ones made before it.
  if (!CopyOptional(clientName, &request->ClientName) ||
      !CopyOptional(ftpSite, &request->FTPSite) ||
      !CopyOptional(localLocation, &request->LocalLocation) ||
      !CopyOptional(fourthText, &request->FourthText)) {
    release();
    m_lastError = kErrOutOfMemory;
    return 0;
  }
  request->Flag = flag;
  // The closing flags true, false leave the connection up after the exchange, and the later call
  // with false, true ends it. GetSPLevel passes true, true and needs no second call.
  const bool exchanged = handleNetworkOperationsNetware(
      SIM_REQ_UpdatePatchInstallInfo, SIM_RSP_UpdatePatchInstallInfo, vurozirHost, true, false);
  release();
  // Whatever came of the exchange, the connection ends here.
  const unsigned long exchangeError = m_lastError;
  handleNetworkOperations(0, 0, vurozirHost, false, true);
  if (!exchanged) {
    m_lastError = exchangeError;
    return 0;
  }
  int result = 1;
  // The exchange worked but the peer refused the update. A refusal without a code becomes
  // 0x40001f9, so m_lastError is not left at 0 when this returns 0.
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_lastError = answer->ErrorCode != 0 ? answer->ErrorCode : kErrFailed;
    m_evMgr.eventHandlerError(m_lastError);
    result = 0;
  }
  FreeReceivedMessage(SIM_RSP_UpdatePatchInstallInfo, &m_recvBuf);
  return result;
}
