// The TessaryInfo exchange (0x4000042 -> 0x4000043), both sides, and the
// checks that a Vurozir answers before an install.
#include <cstring>
#include <new>
#include <string>

#include "KzSim/ETsnprintf.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"
#include "platform/pi/kzpi.h"

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrFailureStatus = 0x400000a;
constexpr unsigned long kErrNoValidPlatform = 0x4000123;
// The 4 bytes of Status and the 257 of Answer make 261. A change to either field must be carried
// over here, or the copy in requestTessaryInfo cuts or overruns the answer.
constexpr size_t kTessaryInfoReplyCopy = 261;  // Status and Answer
// The size of Answer less its NUL, 256; it is also the index of the last byte of the field.
constexpr size_t kAnswerChars = sizeof(SIM_TessaryInfoRsp_t::Answer) - 1;

// The two kinds of information that replyTessaryInfo knows. Any other value is answered with an
// empty text and no failure status.
constexpr long kInfoTessaryId = 1;
constexpr long kInfoReleaseConfiguration = 2;

}  // namespace

bool KZSim::getTessaryInfo(long infoType, char* answer, const char* host) {
  if (answer == nullptr || host == nullptr) return refuseRequest(kErrMissingArgument);
  SIM_TessaryInfoReq_t request;
  request.InfoType = static_cast<unsigned long>(infoType);
  // The name is cut to the field of the request; the connection itself uses the full host passed
  // on below.
  kzstrcpy(request.HostName, host, sizeof(request.HostName));
  SIM_TessaryInfoRsp_t reply;
  KZPI_PlatformBase platform;  // reads the process focus
  setRemotePlatformType(1);
  if (!requestTessaryInfo(&platform, &request, &reply, true, true, host)) return false;
  // A peer's answer may fill its whole field: at most 256 characters are
  // taken, and the caller's 257 bytes always end in a NUL.
  const size_t length = strnlen(reply.Answer, kAnswerChars);
  std::memcpy(answer, reply.Answer, length);
  answer[length] = '\0';
  return true;
}

// Sends a copy of the request and checks the answer. reply may be null when only success matters.
// connect and disconnect let a caller spread several exchanges over one connection.
bool KZSim::requestTessaryInfo(KZPI_PlatformBase* /*platform*/, SIM_TessaryInfoReq_t* request,
                               SIM_TessaryInfoRsp_t* reply, bool connect, bool disconnect,
                               const char* host) {
  if (request == nullptr || host == nullptr) return refuseRequest(kErrMissingArgument);
  auto* sent = new (setupSendData(sizeof(SIM_TessaryInfoReq_t))) SIM_TessaryInfoReq_t();
  std::memcpy(static_cast<void*>(sent), request, sizeof(SIM_TessaryInfoReq_t));
  auto* answer = reinterpret_cast<SIM_TessaryInfoRsp_t*>(setupRecvData());
  debugNetMsgPrint(sent);
  piConnectOn();
  if (!handleNetworkOperations(SIM_REQ_TessaryInfo, SIM_RSP_TessaryInfo, host, connect,
                               disconnect)) {
    return false;
  }
  piConnectOff();
  // The peer may have filled the whole field. The NUL goes in before the debug print, the first
  // reader of the text.
  answer->Answer[kAnswerChars] = '\0';
  debugNetMsgPrint(answer);
  if (answer->Status != 0) {
    m_operationStatus = 2;
    // The caller gets this fixed code for whatever status the peer sent.
    m_lastError = kErrFailureStatus;
    m_evMgr.eventHandlerError(kErrFailureStatus);
    return false;
  }
  if (reply != nullptr) std::memcpy(static_cast<void*>(reply), answer, kTessaryInfoReplyCopy);
  return true;
}

bool KZSim::replyTessaryInfo(SIM_TessaryInfoReq_t* request) {
  static const char kTag[] = "KZSim::replyTessaryInfo";
  auto* reply = new (setupSendData(sizeof(SIM_TessaryInfoRsp_t))) SIM_TessaryInfoRsp_t();
  if (request != nullptr) debugNetMsgPrint(request);
  // A missing request counts as type 0, which matches neither branch below, so the answer stays
  // empty.
  const long infoType = request != nullptr ? static_cast<long>(request->InfoType) : 0;
  unsigned long code = 0;
  try {
    KZPI_Vurozirr vurozir;
    if (infoType == kInfoTessaryId) {
      const unsigned long id = vurozir.getTessaryId();
      if (id != 0) ET_snprintf(reply->Answer, sizeof(reply->Answer), "%lu", id);
      // Read right after the id, since this code explains an id of 0. An id of 7 is sent as the
      // text "7"; for 0 the answer stays empty and the check below turns it into a failure.
      code = vurozir.getLastError();
    } else if (infoType == kInfoReleaseConfiguration) {
      // A configuration that cannot be read is answered as an empty one.
      kzstrcpy(reply->Answer, vurozir.getCslRelConf().c_str(), sizeof(reply->Answer));
    }
  } catch (...) {
    // Drops a half-written text. For the id this leads to the failure below, for the configuration
    // to an empty answer.
    reply->Answer[0] = '\0';
  }
  if (infoType == kInfoTessaryId && reply->Answer[0] == '\0') {
    // "0" or "" would pass for an id: a Tessary that cannot be named fails.
    reply->Status = 2;
    m_lastError = code != 0 ? code : kErrNoValidPlatform;
    m_evMgr.Debug(kTag, "%s", "Could not get tessaryid from registry.");
  }
  debugNetMsgPrint(reply);
  return sendReply(SIM_RSP_TessaryInfo, kTag);
}

// The check is the connection itself: it is opened, dropped at once, and nothing is asked over it.
bool KZSim::verifyVurozirrInfo(unsigned long platformType, bool preInstall) {
  if (!getVurozirrConnection(preInstall, platformType)) return false;
  CKzNetwork::Disconnect(120, m_netFlag);
  return true;
}

// The same check for a named host; the remote platform type is set before connecting.
bool KZSim::verifyVurozirrName(const char* host) {
  setRemotePlatformType(1);
  if (!dllConnectPreInstallNetware(host, 4)) return false;
  CKzNetwork::Disconnect(120, m_netFlag);
  return true;
}

bool KZSim::verifyVurozirrInfoForNetware(const char* /*file*/, unsigned long /*platformType*/,
                                         bool /*preInstall*/) {
  return true;
}
