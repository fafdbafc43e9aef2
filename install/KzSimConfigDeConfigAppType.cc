// ConfigDeConfigAppType (0x40000a2 -> 0x40000a3), both sides: a dummy agent
// type of a client is configured or de-configured on the Vurozir by
// InstallPolicyLib. The client name reaches the database only as a bound
// value through KZClient.
#include <cstring>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimLoadDll.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/records/kz_client.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrClientLookup = 0x4000095;
constexpr unsigned long kErrNetwork = 0x40000bb;
constexpr unsigned long kErrFailed = 0x40001f9;

// The longest client name the management database holds.
constexpr size_t kMaxClientName = 511;

}  // namespace

// Builds the complete answer first and sends it from a single exit, so a missing argument, a
// failed lookup or an exception still produces a reply. True means the reply went out and the code
// stayed 0.
bool KZSim::replyConfigDeConfigAppType(SIM_ConfigDeConfigAppTypeReq_t* request) {
  static const char kTag[] = "KZSim::replyConfigDeConfigAppType";
  // Constructed in place in the send buffer, so nothing here deletes it. The success path sends
  // the fields as this construction left them.
  auto* reply =
      new (setupSendData(sizeof(SIM_ConfigDeConfigAppTypeRsp_t))) SIM_ConfigDeConfigAppTypeRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    // The codec has checked the name against its length; the bound keeps a
    // name no client can have away from the database.
    const size_t nameLen = request == nullptr || request->ClientName == nullptr
                               ? 0
                               : strnlen(request->ClientName, request->ClientNameLen);
    // A null request, a null name and an empty name all arrive here as length 0. strnlen stops at
    // ClientNameLen, so a name without a terminator is not read past its stated length.
    if (nameLen == 0) {
      code = kErrMissingArgument;
      errorText =
          "[replyConfigDeConfigAppType] The request structure has Missing arguments. Call will be "
          "aborted!";
    } else if (nameLen > kMaxClientName) {
      code = kErrInvalidArgument;
      errorText = "[replyConfigDeConfigAppType] The client name is longer than " +
                  std::to_string(kMaxClientName) + " characters. Call will be aborted!";
    } else {
      debugNetMsgPrint(request);
      const std::string name(request->ClientName, nameLen);
      KZClient client(name.c_str(), true, 0);
      int result = client.lookup(nullptr);
      unsigned long clientId = 0;
      // A 100 from lookup() is let through; getClientId() then decides whether there is an id to
      // work with.
      if (result != 0 && result != 100) {
        code = kErrClientLookup;
        errorText = "KZClient.lookup() failed for client [" + name + "]. Error [" +
                    client.getErrorString(result);
      } else if ((result = client.getClientId(clientId, nullptr)) != 0) {
        code = kErrClientLookup;
        errorText = "KZClient.getClientId() failed for client [" + name + "]. Error [" +
                    client.getErrorString(result);
      } else {
        const int policy = simPreConfigForDummyApptypes50Later(
            clientId, static_cast<unsigned long>(request->AppType),
            static_cast<unsigned long>(request->PassThrough), request->Configure != 0, nullptr);
        // The library's code travels as it is, without a text.
        code = static_cast<unsigned long>(static_cast<long>(policy));
      }
    }
  } catch (...) {
    // Whatever was thrown is reported as this one code, and a half-built text is dropped.
    code = kErrOutOfMemory;
    errorText.clear();
  }
  if (code != 0) {
    if (!errorText.empty()) m_evMgr.Debug(kTag, "%s", errorText.c_str());
    reply->Status = 2;
    reply->ErrorCode = code;
    if (!errorText.empty()) {
      reply->ErrorText = simAllocText(errorText.c_str(), &reply->ErrorTextLen);
      if (reply->ErrorText == nullptr) reply->ErrorTextLen = 0;
    }
  }
  debugNetMsgPrint(reply);
  // sendReply stands left of && so that it also runs when code is not 0; the other way round,
  // failures would go unanswered.
  return sendReply(SIM_RSP_ConfigDeConfigAppType, kTag, &reply->ErrorText) && code == 0;
}

// Sends the request to the Vurozir host and turns the answer into a return value: 0, or the code
// of the failure. On success errorText keeps what the caller had in it.
unsigned long KZSim::initiateConfigDeConfigAppType(std::string clientName, int appType,
                                                   int passThrough, bool configure,
                                                   std::string vurozirHost,
                                                   std::string& errorText) {
  if (clientName.empty() || vurozirHost.empty() || appType == 0 || passThrough == 0) {
    m_lastError = kErrMissingArgument;
    errorText = "Insufficient arguments passed to the function. Aborting!";
    return kErrMissingArgument;
  }
  // Both messages live in the object's own send and receive buffers and must be set up before the
  // exchange; `answer` is meaningful only once the exchange has succeeded.
  auto* request =
      new (setupSendData(sizeof(SIM_ConfigDeConfigAppTypeReq_t))) SIM_ConfigDeConfigAppTypeReq_t();
  auto* answer = new (setupRecvData()) SIM_ConfigDeConfigAppTypeRsp_t();
  request->ClientName = simAllocText(clientName.c_str(), &request->ClientNameLen);
  if (request->ClientName == nullptr) {
    request->ClientNameLen = 0;
    m_lastError = kErrOutOfMemory;
    errorText = "Memory allocation failed.";
    return kErrOutOfMemory;
  }
  request->AppType = appType;
  request->PassThrough = passThrough;
  request->Configure = configure ? 1 : 0;
  const bool exchanged =
      handleNetworkOperationsNetware(SIM_REQ_ConfigDeConfigAppType, SIM_RSP_ConfigDeConfigAppType,
                                     vurozirHost.c_str(), true, true);
  // Released before the outcome is looked at, so the failed and the successful exchange both pass
  // through here.
  simFreeText(request->ClientName);
  request->ClientNameLen = 0;
  if (!exchanged) return kErrNetwork;
  unsigned long result = 0;
  if (answer->Status != 0) {
    // Example: Status 2 with ErrorCode 0 returns 0x40001f9, while Status 2 with 0x4000095 returns
    // 0x4000095.
    m_operationStatus = 2;
    // A failed reply without a code still fails the request.
    result = answer->ErrorCode != 0 ? answer->ErrorCode : kErrFailed;
    m_lastError = result;
    if (answer->ErrorTextLen != 0 && answer->ErrorText != nullptr) {
      errorText.assign(answer->ErrorText, strnlen(answer->ErrorText, answer->ErrorTextLen));
    }
  }
  // Must follow the copying of the code and the text, because `answer` points into the buffer
  // released here.
  FreeReceivedMessage(SIM_RSP_ConfigDeConfigAppType, &m_recvBuf);
  return result;
}
