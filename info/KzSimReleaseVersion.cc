// The Vurozir release-version exchange (0x4000029 -> 0x400002a): the
// client side, the session's reply handler with its builder, and the
// receive loop's own answer.
#include <cstring>
#include <new>
#include <string>

#include "KzSim/ETsnprintf.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimMessageHandler.h"
#include "KzSim/KzSimTypeDefs.h"
#include "KzSim/KzTessary.h"
#include "platform/net/CKzNetwork.h"
#include "platform/pi/kzpi.h"
#include "platform/base/portability.h"
#include "platform/records/install_manager_db_reader.h"

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrClientNotFound = 0x4000091;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrInvalidPlatform = 0x4000123;
constexpr unsigned long kErrReleaseNotFound = 0x400013d;
// The Vurozir's own client and its software's application type.
constexpr unsigned long kVurozirClientId = 2;
constexpr int kVurozirAppType = 1000;
// The type code of the install record of the Vurozir software itself.
constexpr int kVurozirInstallSelector = 0x3000000;
// What a Vurozir that admits NetWare installs answers.
const char kNetwareReleaseText[] = "9.0.0(BUILD84)";

}  // namespace

bool ReplyGetCSReleaseVersion(CKzNetwork* session, SIM_GetCSReleaseVersionReq_t* /*request*/) {
  if (session == nullptr) return false;
  try {
    SIM_GetCSReleaseVersionRsp_t reply;
    KzInstallManagerDBReader reader;
    std::string version;
    const int code = reader.GetCSReleaseVersion(kVurozirClientId, kVurozirAppType,
                                                kVurozirInstallSelector, version, nullptr);
    reply.LastError = static_cast<unsigned long>(static_cast<long>(code));
    if (code == 0) {
      kzstrcpy(reply.Version, version.c_str(), sizeof(reply.Version));
    } else {
      // A reader that failed is a failed request, whatever a peer that only
      // reads LastError makes of it.
      reply.Status = 2;
    }
    kzsDatabuf_v2 buffer;
    buffer.setExternalBuffer(&reply, sizeof(reply));
    buffer.setValidLen(sizeof(reply));
    bool flag = false;
    return session->SendXDRMessage(SIM_RSP_GetCSReleaseVersion, &buffer, 0, -1, flag).Success();
  } catch (...) {
    return false;
  }
}

bool KZSim::initiateGetCSReleaseVersion(char* version, int* size, unsigned long platformType) {
  static const char kTag[] = "KZSim::initiateGetCSReleaseVersion";
  if (version == nullptr || size == nullptr || *size <= 0) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
    return false;
  }
  KZPI_PlatformBase platform(platformType);
  if (platform.invalidKZPlatform() != 0) {
    m_lastError = kErrInvalidPlatform;
    char text[64];
    ET_snprintf(text, sizeof(text), "Invalid platformType [%lu]", platformType);
    m_evMgr.Debug(kTag, "%s", text);
    logInstallError(kTag, text);
    return false;
  }
  auto* request =
      new (setupSendData(sizeof(SIM_GetCSReleaseVersionReq_t))) SIM_GetCSReleaseVersionReq_t();
  auto* answer = reinterpret_cast<SIM_GetCSReleaseVersionRsp_t*>(setupRecvData());
  if (platform.getVurozirrOverride(false) != 0) {
    debugNetMsgPrint(request);
    piConnectOn();
    if (!handleNetworkOperations(SIM_REQ_GetCSReleaseVersion, SIM_RSP_GetCSReleaseVersion,
                                 &platform, true, true)) {
      piConnectOff();
      logInstallError(kTag, "Failed to connect to Vurozirr");
      return false;
    }
    debugNetMsgPrint(answer);
  } else {
    new (answer) SIM_GetCSReleaseVersionRsp_t();
    buildReplyGetCSReleaseVersion(request, answer);
  }
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_lastError = answer->LastError;
    return false;
  }
  // A peer's text is read no further than its field.
  const size_t length = strnlen(answer->Version, sizeof(answer->Version) - 1);
  if (static_cast<size_t>(*size) > length) {
    std::memcpy(version, answer->Version, length);
    version[length] = '\0';
    return true;
  }
  m_lastError = kErrMissingArgument;
  m_evMgr.Debug(kTag, "Size of place Holder [%d] less than length of version [%d]", *size,
                static_cast<int>(length));
  return false;
}

void KZSim::buildReplyGetCSReleaseVersion(SIM_GetCSReleaseVersionReq_t* request,
                                          SIM_GetCSReleaseVersionRsp_t* reply) {
  static const char kTag[] = "KZSim::buildReplyGetCSReleaseVersion";
  if (reply == nullptr) return;
  if (request != nullptr) debugNetMsgPrint(request);
  // A failure always carries a code: a peer that reads only LastError, or
  // prints its text, must not be told "no error".
  unsigned long failure = 0;
  try {
    KZPI_Vurozirr vurozir;
    if (vurozir.invalidKZPlatform() != 0) {
      failure = kErrInvalidPlatform;
      m_evMgr.Debug(kTag, "%s", "This is not a CS platform");
    } else {
      KZTessaryInfo tessary(m_evMgr.getEventHandle(), &vurozir);
      const unsigned long clientId = tessary.clientId();
      if (clientId == 0) {
        // Without the Vurozir's client there is no version to read; an
        // empty text must not pass for its release. A Tessary read that
        // names no client has no code of its own.
        failure = tessary.getLastError() != 0 ? tessary.getLastError() : kErrClientNotFound;
        m_evMgr.Debug(kTag, "%s", "Failed to lookup CS version in the database.");
      } else {
        std::string release, build, releaseBuild, installTimeText;
        int releaseId = 0;
        int installTime = 0;
        KZSimDb db(m_evMgr.getEventHandle());
        const unsigned long code = db.GetVersionInfo(
            release, build, releaseBuild, releaseId, installTime, installTimeText,
            static_cast<int>(clientId), kVurozirAppType, kVurozirInstallSelector, nullptr);
        if (code != 0) {
          failure = code;
          m_evMgr.Debug(kTag, "%s", "Failed to lookup CS version in the database.");
        } else if (releaseBuild.empty()) {
          // The read answers "no row" with an empty release: the Vurozir's
          // install record is missing, which the receive loop reports too.
          failure = kErrReleaseNotFound;
          m_evMgr.Debug(kTag, "%s", "Failed to lookup CS version in the database.");
        } else {
          kzstrcpy(reply->Version, releaseBuild.c_str(), sizeof(reply->Version));
          reply->Status = 0;
          reply->LastError = 0;
        }
      }
    }
  } catch (...) {
    failure = kErrOutOfMemory;
  }
  if (failure != 0) {
    m_lastError = failure;
    reply->Version[0] = '\0';
    reply->Status = 2;
    reply->LastError = failure;
  }
  debugNetMsgPrint(reply);
}

bool KZSim::replyGetCSReleaseVersion(SIM_GetCSReleaseVersionReq_t* request) {
  static const char kTag[] = "KZSim::replyGetCSReleaseVersion";
  auto* reply =
      new (setupSendData(sizeof(SIM_GetCSReleaseVersionRsp_t))) SIM_GetCSReleaseVersionRsp_t();
  bool netware = false;
  if (!KZPI_Focus::getFocus().empty()) {
    KZPlatformInfo info;
    unsigned long value = 0;
    netware = info.getNumber("Session", "nAllowNetwareInstalls", value) && value != 0;
  }
  if (netware) {
    if (request != nullptr) debugNetMsgPrint(request);
    KZPI_Vurozirr vurozir;
    if (vurozir.invalidKZPlatform() != 0) {
      m_lastError = kErrInvalidPlatform;
      m_evMgr.Debug(kTag, "%s", "This is not a CS platform");
    }
    kzstrcpy(reply->Version, kNetwareReleaseText, sizeof(reply->Version));
    reply->Status = 0;
    debugNetMsgPrint(reply);
  } else {
    buildReplyGetCSReleaseVersion(request, reply);
  }
  return sendReply(SIM_RSP_GetCSReleaseVersion, kTag);
}
