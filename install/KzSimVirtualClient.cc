// A client's registration on the Vurozir: SetOrGetVirtualClientProp
// (0x400008e -> 0x400008f) sets, clears or reads its virtual-client mark;
// IsAlreadyInstalledOnCS (0x40000a0 -> 0x40000a1, its client side a stub) and
// CheckIfInstalledOnCS (0x4000074 -> 0x4000075) tell whether an agent type
// of it is installed. Only "no such client" means "not installed": a lookup
// or check that fails is answered as a failure, never as a fact.
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/db/db_errors.h"
#include "platform/ev/ev_event.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"

namespace {

using kzsim_internal::SetFailure;
using kzsim_internal::TakeFailure;
using kzsim_internal::WireText;

constexpr unsigned long kErrMissingArgument = 0x4000006;
// Also answered for exceptions other than a failed allocation: each catch (...) in this code maps
// whatever was thrown to this one code.
constexpr unsigned long kErrOutOfMemory = 0x4000092;
// Shared by several failures: the client lookup, getClientId and the installed check itself. The
// code alone does not tell which step failed; the error text does.
constexpr unsigned long kErrClientLookup = 0x4000095;
constexpr unsigned long kErrSetVirtual = 0x400018d;
constexpr unsigned long kErrGetVirtual = 0x400018e;
constexpr unsigned long kVurozirClientId = 2;

const char kInsufficient[] = "Insufficient arguments passed to the function. Aborting!";
const char kNoHostName[] =
    "[replySetGetVirtualClientProp] The request structure has Missing arguments. Call will be "
    "aborted!";

// The client id of a client named by its network host name (empty: the
// Vurozir's own), as the installed checks need it: 0 with the id, 100 when
// no such client is registered, or the lookup's code with its text.
int ResolveClient(KZSimEvMgr& ev, const char* tag, const std::string& name, unsigned long& clientId,
                  std::string& errorText) {
  // Cleared first, so a caller that gets anything but kOk from the lookup does not go on with an
  // id left from before.
  clientId = 0;
  if (name.empty()) {
    ev.Debug(tag, "%s", "This request is for Corban -clientid [2] ");
    clientId = kVurozirClientId;
    return kzdb::kOk;
  }
  KZClient client(name.c_str(), true, 0);
  int rc = client.lookup();
  // The id is asked for only once the lookup succeeded. A kNoRow from either step is returned as
  // it is and leaves errorText untouched, because callers take it as an answer and not as an
  // error.
  if (rc == kzdb::kOk) rc = client.getClientId(clientId);
  if (rc != kzdb::kOk && rc != kzdb::kNoRow) {
    errorText = "KZClient.lookup() failed for client [" + name + "]. Error [" +
                client.getErrorString(rc) + "]";
  }
  return rc;
}

// The installed check's answer; 0 or 0x4000095 with its text.
unsigned long InstalledOnClient(KZSimDb& simDb, unsigned long clientId, unsigned long appType,
                                const std::string& name, bool& installed, std::string& errorText) {
  // A non-zero result means the check itself did not work, which differs from a check that worked
  // and found nothing. The flag is put back to false below in case the call wrote to it before
  // failing.
  if (simDb.CheckIfInstalledOnClient(clientId, appType, installed, nullptr) == 0) return 0;
  installed = false;
  errorText = "Failed to find out whether agent type [" + std::to_string(appType) +
              "] is installed on client [" + name + "]";
  return kErrClientLookup;
}

}  // namespace

// ---- SetOrGetVirtualClientProp

unsigned long KZSimDb::setOrGetVirtualClientProp(std::string& clientHostName, bool set, int value,
                                                 bool& isVirtual, std::string& errorText,
                                                 DBtran* tran) {
  static const char kTag[] = "setOrGetVirtualClientProp";
  // The output starts as false, so every failure path hands back a defined value.
  isVirtual = false;
  try {
    KZClient client(clientHostName.c_str(), true, 0);
    unsigned long clientId = 0;
    int rc = client.lookup(tran);
    // A missing row does not end the call here. getClientId is asked next, and any result of it
    // but kOk, kNoRow included, ends as kErrClientLookup. An unknown client is therefore a failure
    // in this method, unlike in the installed checks.
    if (rc != kzdb::kOk && rc != kzdb::kNoRow) {
      m_lastError = kErrClientLookup;
      errorText = "KZClient.lookup() failed for client [" + clientHostName + "]. Error [" +
                  client.getErrorString(rc);
    } else if ((rc = client.getClientId(clientId, tran)) != kzdb::kOk) {
      m_lastError = kErrClientLookup;
      errorText = "KZClient.getClientId() failed for client [" + clientHostName + "]. Error [" +
                  client.getErrorString(rc);
    } else {
      // The properties are reached by numeric id, which is why the name had to be resolved to one
      // first.
      ClientProperties properties(clientId);
      if (set) {
        // The sign of value matters here: 1 or 3 sets the mark, 0 or -1 clears it. When set is
        // false, value is not looked at.
        rc = value >= 1 ? properties.setVirtualClient(tran) : properties.clearVirtualClient(tran);
        if (rc == kzdb::kOk) {
          // The mark as it now stands, so a caller is not told the opposite.
          isVirtual = value >= 1;
          // Success leaves at once, past the logging below, and does not touch m_lastError. An
          // older code may still stand there, so the return value is what tells success.
          return 0;
        }
        m_lastError = kErrSetVirtual;
        errorText = "KZClient.setVirtualClient() failed for client [" + clientHostName +
                    "]. Error [" + properties.getErrorString(rc);
      } else {
        rc = properties.isVirtualClient(isVirtual, tran);
        if (rc == kzdb::kOk) return 0;
        // The read may have written to the flag before it failed, so it is cleared again.
        isVirtual = false;
        m_lastError = kErrGetVirtual;
        errorText = "KZClient.isVirtualClient() failed for client [" + clientHostName +
                    "]. Error [" + properties.getErrorString(rc);
      }
    }
    // Reached by the failure branches only. The text goes in as an argument and not as the format,
    // so a percent sign in a client name is not taken as a conversion.
    m_evMgr.Debug(kTag, "%s", errorText.c_str());
  } catch (...) {
    // The text may be half built when an exception arrives, so it is dropped and the code stands
    // alone.
    m_lastError = kErrOutOfMemory;
    errorText.clear();
  }
  // Failures with and without an exception meet here. Each of them has set m_lastError by now, so
  // the value returned below belongs to this call.
  m_evMgr.logInToFile(kTag, "Parameters passed are : strClientHostName [%s], bSet = [%d]",
                      clientHostName.c_str(), set ? 1 : 0);
  return m_lastError;
}

bool KZSim::replySetGetVirtualClientProp(SIM_SetOrGetVirtualClientPropReq_t* request) {
  static const char kTag[] = "KZSim::replySetGetVirtualClientProp";
  using Reply = SIM_SetOrGetVirtualClientPropRsp_t;
  // The reply is built in the send buffer before anything is checked, so that even a refused
  // request has a reply to carry its error code.
  auto* reply = new (setupSendData(sizeof(Reply))) Reply();
  unsigned long code = 0;
  std::string errorText;
  try {
    std::string name;
    // A null request leaves the name empty and so falls into the same refusal as a request without
    // a host name.
    if (request != nullptr) {
      debugNetMsgPrint(request);
      name = WireText(request->ClientHostName, request->ClientHostNameLen);
    }
    if (name.empty()) {
      code = kErrMissingArgument;
      errorText = kNoHostName;
      m_evMgr.Debug(kTag, "%s", kNoHostName);
    } else {
      // The database object is local, and its m_lastError goes away with it. The code reaches this
      // method through the return value alone.
      KZSimDb simDb(m_evMgr.getEventHandle());
      bool isVirtual = false;
      // Decided on the wire's unsigned word: any value of 1 or more sets.
      const int value = request->Value >= 1 ? 1 : 0;
      code = simDb.setOrGetVirtualClientProp(name, request->Set != 0, value, isVirtual, errorText,
                                             nullptr);
      // The mark is copied only on success; on failure the code and text set below are the answer.
      if (code == 0) reply->IsVirtual = isVirtual ? 1 : 0;
    }
  } catch (...) {
    code = kErrOutOfMemory;
    errorText.clear();
  }
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  // The order of the operands matters: sendReply runs first, so a failure is sent to the caller
  // too. With the test of code in front, a failed request would get no reply.
  return sendReply(SIM_RSP_SetOrGetVirtualClientProp, kTag, &reply->ErrorText) && code == 0;
}

// isVirtual works in both directions: on entry it holds the mark to set, on success the mark the
// server answered. With set true and isVirtual false the request asks to clear the mark. On
// failure it keeps its entry value.
unsigned long KZSim::initiateSetGetVirtualClientProp(std::string clientHostName,
                                                     std::string serverHostName, bool set,
                                                     bool& isVirtual, std::string& errorText) {
  // A refusal here leaves the operation status as it was: nothing was tried.
  if (clientHostName.empty() || serverHostName.empty()) {
    m_lastError = kErrMissingArgument;
    errorText = kInsufficient;
    return kErrMissingArgument;
  }
  using Request = SIM_SetOrGetVirtualClientPropReq_t;
  using Reply = SIM_SetOrGetVirtualClientPropRsp_t;
  // Both messages are constructed in buffers supplied by the setup calls, hence no delete here.
  // The host name is a separate allocation that this method frees itself.
  auto* request = new (setupSendData(sizeof(Request))) Request();
  auto* answer = new (setupRecvData()) Reply();
  request->ClientHostName = simAllocText(clientHostName.c_str(), &request->ClientHostNameLen);
  if (request->ClientHostName == nullptr) {
    // Keeps pointer and length in agreement, so that a null name is not left with a length.
    // Nothing has been sent at this point.
    request->ClientHostNameLen = 0;
    m_lastError = kErrOutOfMemory;
    errorText = "Memory allocation failed.";
    return kErrOutOfMemory;
  }
  request->Set = set ? 1 : 0;
  request->Value = isVirtual ? 1 : 0;
  const bool exchanged = handleNetworkOperationsNetware(SIM_REQ_SetOrGetVirtualClientProp,
                                                        SIM_RSP_SetOrGetVirtualClientProp,
                                                        serverHostName.c_str(), true, true);
  // Freed before the outcome is looked at, so that the early return for a failed exchange does not
  // leak the name.
  simFreeText(request->ClientHostName);
  request->ClientHostNameLen = 0;
  if (!exchanged) return m_lastError;
  unsigned long result = 0;
  if (answer->Status != 0) {
    result = TakeFailure(*this, answer, errorText);
  } else {
    isVirtual = answer->IsVirtual != 0;
  }
  // Must come after the last use of answer, since both the failure text and the mark are read from
  // the received message.
  FreeReceivedMessage(SIM_RSP_SetOrGetVirtualClientProp, &m_recvBuf);
  return result;
}

// ---- IsAlreadyInstalledOnCS

unsigned long KZSimDb::IsAlreadyInstalledOnCS(std::string clientName, unsigned int appType,
                                              bool& installed, std::string& errorText) {
  static const char kTag[] = "IsAlreadyInstalledOnCS";
  // Stays false for an unknown client, which returns 0 below. Callers must test the code first: 0
  // with false means not installed, another code with false means not known.
  installed = false;
  try {
    unsigned long clientId = 0;
    const int rc = ResolveClient(m_evMgr, kTag, clientName, clientId, errorText);
    if (rc == kzdb::kNoRow) {
      m_evMgr.Debug(kTag, "This client [%s] can not be found in the Vurozirr database.",
                    clientName.c_str());
      return 0;
    }
    if (rc != kzdb::kOk) {
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
      m_lastError = kErrClientLookup;
      return m_lastError;
    }
    // For an empty name ResolveClient has already logged which id it uses, and there is no name to
    // print.
    if (!clientName.empty()) {
      m_evMgr.Debug(kTag, "This client [%s] is found in the Vurozirr database and clientid = [%d].",
                    clientName.c_str(), static_cast<int>(clientId));
    }
    const unsigned long code =
        InstalledOnClient(*this, clientId, appType, clientName, installed, errorText);
    if (code != 0) {
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
      m_lastError = code;
    }
    return code;
  } catch (...) {
    installed = false;
    m_lastError = kErrOutOfMemory;
    return m_lastError;
  }
}

bool KZSim::replyIsAlreadyInstalledOnCS(SIM_IsAlreadyInstalledOnCSReq_t* request) {
  static const char kTag[] = "KZSim::replyIsAlreadyInstalledOnCS";
  using Reply = SIM_IsAlreadyInstalledOnCSRsp_t;
  auto* reply = new (setupSendData(sizeof(Reply))) Reply();
  unsigned long code = 0;
  std::string errorText;
  try {
    if (request == nullptr) {
      code = kErrMissingArgument;
    } else {
      debugNetMsgPrint(request);
      // A missing name becomes an empty one, which ResolveClient maps to id 2. Such a request is
      // thus answered for the Vurozir itself and not refused.
      const std::string name = request->ClientName != nullptr ? request->ClientName : "";
      KZSimDb simDb(m_evMgr.getEventHandle());
      bool installed = false;
      code = simDb.IsAlreadyInstalledOnCS(name, request->AppType, installed, errorText);
      if (code == 0) reply->Installed = installed ? 1 : 0;
    }
  } catch (...) {
    code = kErrOutOfMemory;
    errorText.clear();
  }
  // errorText is empty for a null request or a caught exception; the reply then carries just this
  // prefix with the code.
  if (code != 0) SetFailure(reply, code, "IsAlreadyInstalledOnCS() failed :-  " + errorText);
  debugNetMsgPrint(reply);
  return sendReply(SIM_RSP_IsAlreadyInstalledOnCS, kTag, &reply->ErrorText) && code == 0;
}

int KZSim::initiateIsAlreadyInstalledOnCS(const std::string& /*clientName*/,
                                          unsigned int /*appType*/,
                                          const std::string& /*serverHostName*/, bool& installed,
                                          unsigned int& reserved) {
  installed = false;
  reserved = 0;
  return 0;
}

// ---- CheckIfInstalledOnCS

bool KZSim::buildReplyCheckIfInstalledOnCS(SIM_CheckIfInstalledOnCSReq_t* request,
                                           bool& installed) {
  static const char kTag[] = "buildReplyCheckIfInstalledOnCS";
  // The return value tells whether the check could be made, and installed what it found. The
  // reason for a false return is left in m_replyErrorCode for replyCheckIfInstalledOnCS to copy.
  if (request == nullptr) {
    m_replyErrorCode = kErrMissingArgument;
    m_lastError = kErrMissingArgument;
    return false;
  }
  try {
    debugNetMsgPrint(request);
    installed = true;
    const std::string name = request->ClientName != nullptr ? request->ClientName : "";
    unsigned long clientId = 0;
    std::string errorText;
    const int rc = ResolveClient(m_evMgr, kTag, name, clientId, errorText);
    if (rc != kzdb::kOk) {
      m_evMgr.Debug(kTag, "%s", "client.lookup() failed.");
      installed = false;
      // An unknown client is a valid answer: true is returned with installed false, so the reply
      // goes out without an error.
      if (rc == kzdb::kNoRow) return true;
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
      m_replyErrorCode = kErrClientLookup;
      return false;
    }
    KZSimDb simDb(m_evMgr.getEventHandle());
    const unsigned long appType = static_cast<unsigned long>(request->AppType);
    const unsigned long code =
        InstalledOnClient(simDb, clientId, appType, name, installed, errorText);
    if (code != 0) {
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
      m_replyErrorCode = code;
      return false;
    }
    if (installed) {
      m_evMgr.Debug(kTag, "This apptype [%ld] is installed on client [%s]", request->AppType,
                    name.c_str());
    }
    return true;
  } catch (...) {
    installed = false;
    m_replyErrorCode = kErrOutOfMemory;
    return false;
  }
}

bool KZSim::replyCheckIfInstalledOnCS(SIM_CheckIfInstalledOnCSReq_t* request) {
  static const char kTag[] = "KZSim::replyCheckIfInstalledOnCS";
  using Reply = SIM_CheckIfInstalledOnCSRsp_t;
  auto* reply = new (setupSendData(sizeof(Reply))) Reply();
  bool installed = true;
  // Reset before the check, so that a code left by an earlier request is not mistaken for this
  // one's.
  m_replyErrorCode = 0;
  if (!buildReplyCheckIfInstalledOnCS(request, installed)) {
    reply->Status = 2;
    reply->ErrorCode = m_replyErrorCode;
    // A failed check tells nothing about the agent.
    installed = false;
  }
  reply->Installed = installed ? 1 : 0;
  debugNetMsgPrint(reply);
  // The result tells only whether the reply was sent. A failed check still gives true here when
  // its reply goes out, unlike the two other reply methods, which also require a zero code.
  return sendReply(SIM_RSP_CheckIfInstalledOnCS, kTag);
}

bool KZSim::initiateCheckIfInstalledOnCS(long appType, char* clientName, char* serverHostName,
                                         bool& installed) {
  static const char kTag[] = "initiateCheckIfInstalledOnCS";
  installed = false;
  // The null tests stand before the dereference of clientName. An empty client name is refused on
  // this side, although the replying side would take it as its own id; an empty server name is let
  // through.
  if (appType == 0 || clientName == nullptr || serverHostName == nullptr || *clientName == '\0') {
    m_evMgr.Debug(kTag, "%s", "There are/is missing argument(s).");
    m_lastError = kErrMissingArgument;
    return false;
  }
  using Request = SIM_CheckIfInstalledOnCSReq_t;
  using Reply = SIM_CheckIfInstalledOnCSRsp_t;
  auto* request = new (setupSendData(sizeof(Request))) Request();
  auto* answer = new (setupRecvData()) Reply();
  // No length is asked for, because the replying side reads this name as a null-terminated string.
  request->ClientName = simAllocText(clientName, nullptr);
  if (request->ClientName == nullptr) {
    m_evMgr.Debug(kTag, "%s", "Failed to allocate required memory.");
    m_lastError = kErrOutOfMemory;
    return false;
  }
  request->AppType = appType;
  const bool exchanged = handleNetworkOperationsNetware(
      SIM_REQ_CheckIfInstalledOnCS, SIM_RSP_CheckIfInstalledOnCS, serverHostName, true, true);
  simFreeText(request->ClientName);
  // m_lastError is not set here, so after a failed exchange it holds whatever the exchange left in
  // it.
  if (!exchanged) return false;
  bool done = true;
  if (answer->Status != 0) {
    m_operationStatus = 2;
    // A failed reply without a code still fails the request.
    m_lastError = kzsim_internal::ReplyCode(answer->ErrorCode);
    m_evMgr.Debug(kTag, "Communication failure due to error [%lu].", m_lastError);
    // Zeroed so that the log line below prints an empty string if no text is written for the code.
    char text[1024] = {};
    EvEvent::evPrintf(static_cast<uint32_t>(m_lastError), text, sizeof(text), 0);
    m_evMgr.Debug(kTag, "%s", text);
    done = false;
  } else {
    installed = answer->Installed != 0;
  }
  // Runs for both a failed and a good answer, after the last read of answer.
  FreeReceivedMessage(SIM_RSP_CheckIfInstalledOnCS, &m_recvBuf);
  return done;
}
