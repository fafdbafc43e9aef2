// Four small questions answered from the Vurozir's own records, both sides
// where this system has them:
//   - OEM information: GetOEMInfo (0x4000088 -> 0x4000089), GetOEMInfoV2
//     (0x40000f1 -> 0x40000f2) and getOEMInfoForKZD in process, all from
//     InstallPolicyLib's "GetOEMInfo";
//   - the VoreZavo interface name of a client (reply 0x4000020; nothing here
//     asks for it);
//   - job status: ClientJobStatus (0x4000023 -> 0x4000024) and its V2 (reply
//     0x40000dd, no initiator), from PeerInstallLib;
//   - the installed-client count: GetNumOfClientsInstalled (0x400008c ->
//     0x400008d).
// Names off the wire are read only inside their field: one that does not end
// there is refused with 0x4000005 before any lookup, since a cut name could
// be another client's whole name.
#include <cstring>
#include <new>
#include <string>

#include "KzSim/KzCslEvMgr.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimCSExports.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimLoadDll.h"
#include "KzSim/KzSimRemovalRun.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/pi/kzpi.h"
#include "rows/Db/Cursor/AppGetNumOfInstalledClients.h"

namespace {

using kzsim_internal::InstallLogLine;
using kzsim_internal::WireText;

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
// loadSimCSAreJobsRunning leaves this as the last error when jobs are in progress; FillJobStatus
// treats it as a valid answer and does not report it as a failure.
constexpr unsigned long kErrJobsRunning = 0x40000ae;
constexpr unsigned long kErrQueryFailed = 0x40000c8;

constexpr unsigned int kStatusOk = 0;
// Sent in the reply's status field. A client that reads a status other than 0 sets its own
// operation status to 2, while 3 marks a call refused for bad arguments before anything was sent.
constexpr unsigned int kStatusFailed = 2;
// The short replies (interface name, job status) carry a signed status.
constexpr int kShortStatusOk = 0;
constexpr int kShortStatusFailed = 2;
constexpr int kFound = 0;
// Accepted from openCursor but not from fetchCursor, where a missing row means there is no count
// to report.
constexpr int kNoRow = 100;
// The platform type whose installed clients are counted: the base client.
constexpr int kBaseClient = 4;

const char kMissingArguments[] = "There are/is missing argument(s).";

// ---- OEM information

// Fills what both OEM replies carry; true when the component answered.
template <typename Reply>
bool FillOEMInfo(KZSim& sim, Reply* reply, bool* oemFlag) {
  // These locals outlive the try block so that a throw still leaves something to put in the reply:
  // whatever the component had filled in by then, or an empty name and id 0.
  std::string oemName, errorText;
  long oemId = 0;
  *oemFlag = false;
  bool ok = false;
  try {
    // Anything but 1 is a failure. The reason is not returned here but kept in the session's reply
    // error code, which is read back below through getReplyErrorCode().
    ok = sim.buildReplyGetOEMInfo(oemName, errorText, oemId, *oemFlag) == 1;
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    reply->Status = kStatusFailed;
    reply->ErrorCode = sim.getReplyErrorCode();
    reply->ErrorText = simAllocText(errorText.c_str(), &reply->ErrorTextLen);
    // Text and length have to agree: a null text with a length left over would announce characters
    // that are not there. The same holds for the name below.
    if (reply->ErrorText == nullptr) reply->ErrorTextLen = 0;
  }
  // Sent as they stand, on failure too (zero and empty).
  reply->OemId = static_cast<unsigned long>(oemId);
  // Allocated on both outcomes, so a reply filled here has to go through SendOEMInfo, which frees
  // the name.
  reply->OemName = simAllocText(oemName.c_str(), &reply->OemNameLen);
  if (reply->OemName == nullptr) reply->OemNameLen = 0;
  return ok;
}

// Sends an OEM reply and releases its texts, whether or not it went out.
template <typename Reply>
bool SendOEMInfo(KZSim& sim, Reply* reply, unsigned long type, const char* tag) {
  // The name must stay allocated until sendReply has returned, hence the result is kept and the
  // release comes after it. ErrorText is handed over by address and is not freed here; only its
  // length is cleared.
  const bool sent = sim.sendReply(type, tag, &reply->ErrorText);
  simFreeText(reply->OemName);
  reply->OemNameLen = 0;
  reply->ErrorTextLen = 0;
  return sent;
}

// The client side of both OEM requests: on success `answer` (the reply in
// the receive area) is returned, else null with the session's last error.
template <typename Reply>
const Reply* AskOEMInfo(KZSim& sim, const char* who, unsigned long type, unsigned long replyType,
                        const std::string& host) {
  // Refused before the send area is set up, so a call without a host leaves the session's buffers
  // as they were.
  if (host.empty()) {
    sim.setLastError(kErrMissingArgument);
    sim.setOperationStatus(3);
    InstallLogLine(who, "Critical", kMissingArguments);
    return nullptr;
  }
  // No pointer to the request is kept: it is value-initialised in the send area, which the
  // exchange below sends from. Both versions use this one request type and differ in the message
  // numbers and the reply type.
  new (sim.setupSendData(sizeof(SIM_GetOEMInfoReq_t))) SIM_GetOEMInfoReq_t();
  // Taken before the exchange, but its fields mean nothing until that has succeeded. It points
  // into the session's own area, so the two callers copy what they need at once and hand out no
  // pointer.
  const auto* answer = reinterpret_cast<const Reply*>(sim.setupRecvData());
  if (!sim.handleNetworkOperationsNetware(type, replyType, host.c_str(), true, true)) {
    return nullptr;
  }
  if (answer->Status == kStatusOk) return answer;
  sim.setOperationStatus(2);
  // The peer's code is passed on unchanged. A component result of -1 on the serving side therefore
  // arrives as all bits set, not as one of the 0x40000xx codes.
  sim.setLastError(answer->ErrorCode);
  const std::string text = WireText(answer->ErrorText, answer->ErrorTextLen);
  if (!text.empty()) {
    InstallLogLine(who, "Critical",
                   "handleNetworkOperationsNetware fucntion::rsp->errStr.errStr_val =" + text);
    // Overwritten only when the peer sent a text; after a failure without one, the global still
    // holds the message of an earlier failure.
    gSimInstallErr = text;
  }
  return nullptr;
}

// ---- Job status

// The answer of both job-status versions; `flag` goes to the jobs check.
template <typename Request, typename Reply>
void FillJobStatus(KZSim& sim, const char* tag, Request* req, Reply* rsp, bool flag) {
  // Starts out as a refused argument, so the branch for a bad name has only to log. Past that
  // check, every path sets its own outcome.
  bool failed = true;
  unsigned long code = kErrInvalidArgument;
  // The null test must come first, since the second test reads the request. A name that fills its
  // whole field without a terminator is refused here, before it can be used as a C string below.
  if (req == nullptr || !simFieldTerminated(req->ClientName, sizeof(req->ClientName))) {
    sim.getEvMgr().Debug(tag, "%s", "The client name of the request does not end in its field.");
  } else {
    try {
      KZSimDb db(sim.getEvMgr().getEventHandle());
      db.setFocus(KZPI_Focus::getFocus().c_str());
      failed = false;
      // True means nothing stands in the way; false needs the last error to tell a busy client
      // from a failed check. For example, false with 0x40000ae gives Status 0 and JobStatus 1,
      // while false with 0x40000c8 gives Status 2, LastError 0x40000c8 and JobStatus 1.
      if (db.loadSimCSAreJobsRunning(req->ClientName, req->ApplicationType, flag)) {
        rsp->JobStatus = 0;  // none, or the client is already marked deleted
      } else if (db.getLastError() == kErrJobsRunning) {
        rsp->JobStatus = 1;  // an answer, not a failure
      } else {
        failed = true;
        code = db.getLastError();
      }
    } catch (...) {
      // Needed because the flag was already cleared before the check ran; without it a throw would
      // go out as a success.
      failed = true;
      code = SIM_ERR_OUT_OF_MEMORY;
    }
  }
  if (!failed) {
    rsp->Status = kShortStatusOk;
    rsp->LastError = 0;
    return;
  }
  rsp->Status = kShortStatusFailed;
  rsp->LastError = code;
  // A caller that reads JobStatus alone must not take the client for idle.
  rsp->JobStatus = 1;
  sim.setLastError(code);
}

}  // namespace

int getOEMInfoForKZD(std::string& oemName, std::string& errorText, long& oemId, bool& oemFlag) {
  // The session is created inside the try as well, so a throwing constructor also ends as 0 and no
  // exception reaches the caller.
  try {
    KZSim sim;
    return sim.buildReplyGetOEMInfo(oemName, errorText, oemId, oemFlag);
  } catch (...) {
    return 0;
  }
}

int KZSim::buildReplyGetOEMInfo(std::string& oemName, std::string& /*errorText*/, long& oemId,
                                bool& oemFlag) {
  // The component reports 0 for success, while callers of this method expect 1, so the result is
  // turned round on return. The raw value is stored either way, which resets the reply error code
  // to 0 after a success.
  const int result = simGetOEMInfo(oemName, oemId, oemFlag);
  // -1 (no entry) travels as the reply's 64-bit error code.
  m_replyErrorCode = static_cast<unsigned long>(static_cast<long>(result));
  return result == 0 ? 1 : 0;
}

// The result tells whether the reply was sent, not whether the OEM information was found; a failed
// lookup travels in the reply's Status and can still return true.
bool KZSim::replyGetOEMInfo(SIM_GetOEMInfoReq_t* /*request*/) {
  auto* reply = new (setupSendData(sizeof(SIM_GetOEMInfoRsp_t))) SIM_GetOEMInfoRsp_t();
  bool flag = false;
  FillOEMInfo(*this, reply, &flag);
  return SendOEMInfo(*this, reply, SIM_RSP_GetOEMInfo, "KZSim::replyGetOEMInfo");
}

bool KZSim::replyGetOEMInfoV2(SIM_GetOEMInfoReq_t* /*request*/) {
  auto* reply = new (setupSendData(sizeof(SIM_GetOEMInfoV2Rsp_t))) SIM_GetOEMInfoV2Rsp_t();
  bool flag = false;
  FillOEMInfo(*this, reply, &flag);
  // The shared filler hands the flag back instead of storing it, because the first version's reply
  // goes out without it.
  reply->OemFlag = flag ? 1 : 0;
  return SendOEMInfo(*this, reply, SIM_RSP_GetOEMInfoV2, "KZSim::replyGetOEMInfoV2");
}

int KZSim::getOEMInfo(const std::string& vurozirHost, int& oemId, std::string& oemName,
                      std::string& /*extra*/) {
  const auto* answer = AskOEMInfo<SIM_GetOEMInfoRsp_t>(
      *this, "KZSim::getOEMInfo", SIM_REQ_GetOEMInfo, SIM_RSP_GetOEMInfo, vurozirHost);
  if (answer == nullptr) return 0;
  // Outputs are written only from here on, so after a return of 0 they keep the caller's values. A
  // null name in a successful answer also leaves oemName as it was.
  oemId = static_cast<int>(answer->OemId);
  if (answer->OemName != nullptr) oemName = WireText(answer->OemName, answer->OemNameLen);
  return 1;
}

int KZSim::getOEMInfoV2(const std::string& vurozirHost, int& oemId, bool& oemFlag,
                        std::string& oemName, std::string& /*extra*/) {
  const auto* answer = AskOEMInfo<SIM_GetOEMInfoV2Rsp_t>(
      *this, "KZSim::getOEMInfoV2", SIM_REQ_GetOEMInfoV2, SIM_RSP_GetOEMInfoV2, vurozirHost);
  if (answer == nullptr) return 0;
  oemId = static_cast<int>(answer->OemId);
  oemFlag = answer->OemFlag != 0;
  if (answer->OemName != nullptr) oemName = WireText(answer->OemName, answer->OemNameLen);
  return 1;
}

// ---- VoreZavo interface name

int KZSim::initiateGetDataPipeInterfaceName(SIM_GetDataPipeInterfaceNameReq_t*,
                                            SIM_GetDataPipeInterfaceNameRsp_t*, KZPI_PlatformBase*,
                                            const std::string&) {
  // Fails at once without an exchange. Neither the reply structure nor the last error is touched,
  // so a caller can learn nothing from them.
  return 0;
}

void KZSim::buildReplyGetDataPipeInterfaceName(SIM_GetDataPipeInterfaceNameReq_t* request,
                                               SIM_GetDataPipeInterfaceNameRsp_t* reply) {
  static const char kTag[] = "KZSim::buildReplyGetDataPipeInterfaceName";
  // The caller passes the raw send area, so the reply has to be constructed here before a field is
  // set; otherwise bytes of an earlier message could go out with it.
  new (reply) SIM_GetDataPipeInterfaceNameRsp_t();
  if (request != nullptr) debugNetMsgPrint(request);
  bool found = false;
  if (request == nullptr || !simFieldTerminated(request->ClientName, sizeof(request->ClientName))) {
    m_evMgr.Debug(kTag, "%s", "The client name of the request does not end in its field.");
    m_lastError = kErrInvalidArgument;
  } else {
    try {
      KZSimDb db(m_evMgr.getEventHandle());
      db.setFocus(KZPI_Focus::getFocus().c_str());
      // The lookup writes straight into the reply's field. That is why the failure branch below
      // clears the whole field, so that no partly written name is sent.
      found = db.lookupDataPipeInterfaceName(request->ClientName, reply->DataPipeInterfaceName);
      if (!found) m_lastError = db.getLastError();
    } catch (...) {
      m_lastError = SIM_ERR_OUT_OF_MEMORY;
    }
  }
  if (found) {
    reply->Status = kShortStatusOk;
    reply->LastError = 0;
  } else {
    reply->Status = kShortStatusFailed;
    // Each path that leaves `found` false has set m_lastError just before, so this is the code of
    // the present failure and not of an earlier call.
    reply->LastError = m_lastError;
    std::memset(reply->DataPipeInterfaceName, 0, sizeof(reply->DataPipeInterfaceName));
  }
  debugNetMsgPrint(reply);
}

bool KZSim::replyGetDataPipeInterfaceName(SIM_GetDataPipeInterfaceNameReq_t* request) {
  // Only a cast: the builder constructs the reply in place. The job status replies below are
  // divided between the two methods in the same way.
  auto* reply = reinterpret_cast<SIM_GetDataPipeInterfaceNameRsp_t*>(
      setupSendData(sizeof(SIM_GetDataPipeInterfaceNameRsp_t)));
  buildReplyGetDataPipeInterfaceName(request, reply);
  return sendReply(SIM_RSP_GetDataPipeInterfaceName, "KZSim::replyGetDataPipeInterfaceName");
}

// ---- Job status

void KZSim::buildReplyClientJobStatus(SIM_JobsInProgressReq_t* req, SIM_JobsInProgressRsp_t* rsp) {
  new (rsp) SIM_JobsInProgressRsp_t();
  if (req != nullptr) debugNetMsgPrint(req);
  // The first version of the request passes a fixed false to the jobs check; the second lets the
  // peer choose through its Flag.
  FillJobStatus(*this, "KZSim::buildReplyClientJobStatus", req, rsp, false);
  debugNetMsgPrint(rsp);
}

void KZSim::buildReplyClientJobStatusV2(SIM_JobsInProgressV2Req_t* req,
                                        SIM_JobsInProgressV2Rsp_t* rsp) {
  new (rsp) SIM_JobsInProgressV2Rsp_t();
  // The flag is worked out before FillJobStatus can make its own null check, so the request has to
  // be tested here too.
  FillJobStatus(*this, "KZSim::buildReplyClientJobStatusV2", req, rsp,
                req != nullptr && req->Flag != 0);
}

bool KZSim::replyClientJobStatus(SIM_JobsInProgressReq_t* req) {
  auto* rsp =
      reinterpret_cast<SIM_JobsInProgressRsp_t*>(setupSendData(sizeof(SIM_JobsInProgressRsp_t)));
  buildReplyClientJobStatus(req, rsp);
  return sendReply(SIM_RSP_JobsInProgress, "KZSim::replyClientJobStatus");
}

bool KZSim::replyClientJobStatusV2(SIM_JobsInProgressV2Req_t* req) {
  auto* rsp = reinterpret_cast<SIM_JobsInProgressV2Rsp_t*>(
      setupSendData(sizeof(SIM_JobsInProgressV2Rsp_t)));
  buildReplyClientJobStatusV2(req, rsp);
  // Logged under the V1 tag, as peers' logs show it.
  return sendReply(SIM_RSP_JobsInProgressV2, "KZSim::replyClientJobStatus");
}

int KZSim::initiateClientJobStatus(SIM_JobsInProgressReq_t* req, SIM_JobsInProgressRsp_t* rsp,
                                   const std::string& vurozirHost) {
  // Stricter than requestClientJobStatus, which accepts a null `rsp` from callers that need only
  // the return value. The two true arguments below ask for both connecting and disconnecting
  // around this one exchange.
  if (req == nullptr || rsp == nullptr || vurozirHost.empty()) {
    m_lastError = kErrInvalidArgument;
    m_evMgr.eventHandlerErrorDebug(kErrInvalidArgument);
    m_operationStatus = 3;
    return 0;
  }
  return requestClientJobStatus(vurozirHost.c_str(), req, rsp, true, true);
}

int KZSim::requestClientJobStatus(const char* vurozirHost, SIM_JobsInProgressReq_t* req,
                                  SIM_JobsInProgressRsp_t* rsp, bool connect, bool disconnect) {
  if (vurozirHost == nullptr || req == nullptr) {
    m_lastError = kErrInvalidArgument;
    m_evMgr.eventHandlerErrorDebug(kErrInvalidArgument);
    m_operationStatus = 3;
    return 0;
  }
  auto* sent = reinterpret_cast<SIM_JobsInProgressReq_t*>(setupSendData(sizeof(*req)));
  // The request is copied whole, with no check of the name. One that is not terminated within its
  // field is refused by the answering side with 0x4000005, which comes back as the last error.
  std::memcpy(static_cast<void*>(sent), req, sizeof(*req));
  const auto* answer = reinterpret_cast<const SIM_JobsInProgressRsp_t*>(setupRecvData());
  debugNetMsgPrint(sent);
  if (!handleNetworkOperationsNetware(SIM_REQ_JobsInProgress, SIM_RSP_JobsInProgress, vurozirHost,
                                      connect, disconnect)) {
    return 0;
  }
  debugNetMsgPrint(answer);
  // On this path `rsp` is left unfilled, so the JobStatus of 1 that a failed answer carries does
  // not reach the caller; the return of 0 and the last error have to be checked first.
  if (answer->Status != kShortStatusOk) {
    m_operationStatus = 2;
    m_lastError = answer->LastError;
    m_evMgr.eventHandlerErrorDebug(m_lastError);
    return 0;
  }
  if (rsp != nullptr) {
    rsp->Status = answer->Status;
    rsp->LastError = answer->LastError;
    rsp->JobStatus = answer->JobStatus;
  }
  return 1;
}

// ---- Installed-client count

unsigned long KZSimDb::getNumOfClientsInstalled(long& count, std::string& errorText) {
  static const char kTag[] = "KZSimDb::getNumOfClientsInstalled";
  // Both outputs are reset first, so a failure reported by the cursor leaves a count of 0 and not
  // the caller's old value. The return code must be checked, since 0 is also a real count.
  count = 0;
  errorText.clear();
  try {
    AppGetNumOfInstalledClients cursor(nullptr);
    cursor.setValues(0);
    int rc = cursor.openCursor();
    // No row at open time is let through, and the fetch then decides. With 100 from both calls,
    // the method fails at the fetch with 0x40000c8.
    if (rc != kFound && rc != kNoRow) {
      const std::string error = cursor.getErrorStr(rc);
      m_evMgr.Debug(kTag, "openCursor failed. Error [%s]", error.c_str());
      errorText = "openCursor failed. Error :- " + error;
      m_lastError = kErrQueryFailed;
      return kErrQueryFailed;
    }
    rc = cursor.fetchCursor(true);
    if (rc != kFound) {
      // The text is fetched while the cursor is still open; the close comes only after it has been
      // copied into the string.
      const std::string error = cursor.getErrorStr(rc);
      m_evMgr.Debug(kTag, "fetchCursor failed. Error [%s]", error.c_str());
      errorText = "fetchCursor failed. Error :- " + error;
      m_lastError = kErrQueryFailed;
      cursor.closeCursor();
      return kErrQueryFailed;
    }
    const AppGetNumOfInstalledClients_t* row = cursor.getDataPtr();
    cursor.closeCursor();
    // Only the cursor's own failures set the last error; the result says the
    // rest.
    if (row == nullptr) {
      errorText =
          "Failed to get the data pointer to find the number of clients installed on this "
          "corbaner.";
      return kErrQueryFailed;
    }
    count = row->numClientsInstalled;
    m_evMgr.Debug(kTag, "Detected that there are [%ld] clients installed on this corbaner.", count);
    return 0;
  } catch (...) {
    return kErrQueryFailed;
  }
}

bool KZSim::replyGetNumOfClientsInstalled(SIM_GetNumClientsInstalledOnCSReq_t* request) {
  auto* reply = new (setupSendData(sizeof(SIM_GetNumClientsInstalledOnCSRsp_t)))
      SIM_GetNumClientsInstalledOnCSRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    KZSimDb db(m_evMgr.getEventHandle());
    db.setFocus(KZPI_Focus::getFocus().c_str());
    long count = 0;
    // Another platform type is not an error: no query runs, the code stays 0 and the client gets a
    // successful reply. Type 4 returns the stored count, while type 5, for instance, returns a
    // count of 0.
    if (request != nullptr && request->ClientPlatformType == kBaseClient) {
      code = db.getNumOfClientsInstalled(count, errorText);
    }
    reply->Count = count;
  } catch (...) {
    code = SIM_ERR_OUT_OF_MEMORY;
  }
  // Status and ErrorCode are set only here; on success the reply keeps the zeros it was
  // value-initialised with, and 0 is kStatusOk. The text can be empty, as when the database object
  // could not be created.
  if (code != 0) {
    reply->Status = kStatusFailed;
    reply->ErrorCode = code;
    reply->ErrorText = simAllocText(errorText.c_str(), &reply->ErrorTextLen);
    if (reply->ErrorText == nullptr) reply->ErrorTextLen = 0;
  }
  return sendReply(SIM_RSP_GetNumOfClientsInstalled, "KZSim::replyGetNumOfClientsInstalled",
                   &reply->ErrorText);
}

int KZSim::getNumOfClientsInstalled(const std::string& vurozirHost, long& count,
                                    int clientPlatformType, std::string& errorText) {
  static const char kTag[] = "KZSim::getNumOfClientsInstalled";
  if (vurozirHost.empty()) {
    m_lastError = kErrMissingArgument;
    m_operationStatus = 3;
    m_evMgr.Debug(kTag, "%s", kMissingArguments);
    return 0;
  }
  auto* request = new (setupSendData(sizeof(SIM_GetNumClientsInstalledOnCSReq_t)))
      SIM_GetNumClientsInstalledOnCSReq_t();
  // The platform type is not checked on this side. A negative value turns into a large unsigned
  // one, which does not match the base client and so comes back as a count of 0.
  request->ClientPlatformType = static_cast<unsigned int>(clientPlatformType);
  const auto* answer =
      reinterpret_cast<const SIM_GetNumClientsInstalledOnCSRsp_t*>(setupRecvData());
  if (!handleNetworkOperationsNetware(SIM_REQ_GetNumOfClientsInstalled,
                                      SIM_RSP_GetNumOfClientsInstalled, vurozirHost.c_str(), true,
                                      true)) {
    return 0;
  }
  if (answer->Status != kStatusOk) {
    m_operationStatus = 2;
    // The answering side's code, such as 0x40000c8 for a failed query, becomes this session's last
    // error. `errorText` changes only if a text came with it, and `count` is left alone on every
    // path that returns 0.
    m_lastError = answer->ErrorCode;
    const std::string text = WireText(answer->ErrorText, answer->ErrorTextLen);
    if (!text.empty()) {
      m_evMgr.Debug(kTag, "%s", text.c_str());
      errorText = text;
    }
    return 0;
  }
  count = answer->Count;
  return 1;
}
