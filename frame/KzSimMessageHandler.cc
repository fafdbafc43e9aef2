// The receive loop: serves one connection that the host handed whole to
// simMessageHandler, answering three request types on the raw network
// session until the peer goes away or asks for something else.
#include "KzSim/KzSimMessageHandler.h"

#include <string>

#include "KzSim/KzSimEvMgr.h"
#include "platform/net/CKzNetwork.h"
#include "platform/ev/ev.h"
#include "platform/ev/ev_debug.h"
#include "platform/pi/kzpi.h"

namespace {

const char kTag[] = "MySimMessageHandler";
// The fixed value the event library is handed at initialisation.
constexpr uint32_t kEventAppKey = 0x7282cb5e;
// After an answered freshly-installed check or release-version request the
// type word is set to this before the next receive.
constexpr unsigned long kAfterReplyType = 0x9000102;
// A peer of this protocol version is answered with the OS ids of version
// 13; every other peer with those of 14 (that is, unmapped).
constexpr unsigned int kMappedPeerVersion = 14;

void AbortWith(CKzNetwork* session, unsigned long code, bool& flag) {
  kzsStatus status;
  status.status = 2;
  status.errorCode = code;
  status.severity = 2;
  session->AbortConnection(status, -1, flag);
}

}  // namespace

extern "C" void simMessageHandler(CKzNetwork* session, unsigned long long arg) {
  MySimMessageHandler(session, arg);
}

void MySimMessageHandler(CKzNetwork* session, unsigned long long) {
  try {
    kzsDatabuf_v2 buffer;
    CZhError error;
    unsigned long type = 0;
    unsigned int version = 0;
    bool flag = false;

    // Events: an event object already attached to the process's connection
    // is used as it is; otherwise one is set up for the focus, and the loop
    // goes on without events when that fails.
    EvEvent event;
    bool ownEvent = false;
    bool haveEvent = event.getReady();
    if (!haveEvent) {
      KZPI_Base platform(KZPI_Focus::getFocus().c_str());
      if (!KZPI_Focus::getFocus().empty() &&
          event.initialize(EvEvent::getEventClientType(platform.getPlatformType()), kEventAppKey, 0,
                           nullptr, "")) {
        ownEvent = true;
        haveEvent = true;
      }
    }
    KZSimEvMgr log(haveEvent ? &event : nullptr);
    KZPI_Focus::setFocus(KZPI_Focus::getFocus().c_str());

    if (session == nullptr) return;
    if (session->GetProtocolVersion(version).IsError()) {
      log.Error(kTag, "%s", "Unable to get the protocol version from the CKzNetwork object");
      version = 0;
    }
    const unsigned long osLookupVersion = version == kMappedPeerVersion ? 13 : 14;

    for (;;) {
      const unsigned long subsystem = 0;
      error = session->ReceiveXDRMessage(&type, &buffer, nullptr, 0, -1, flag);
      if (error.IsError()) {
        const unsigned long code = error.GetErrorCode();
        const std::string text = error.AsString();
        if (text.empty()) {
          log.Debug(kTag, "KZSim:: receiveMessage failed with error [%d] ===================",
                    static_cast<int>(code));
        } else {
          log.Debug(kTag,
                    "KZSim:: receiveMessage failed with error [%d] =================== error "
                    "string [%s]",
                    static_cast<int>(code), text.c_str());
        }
        if (ownEvent) event.terminate();
        return;
      }
      // One request's lines are one write.
      kzplatform::DebugLineBatch batch;
      log.Debug(kTag, "subSystemId [%d] -------------- msgType [%x]", static_cast<int>(subsystem),
                static_cast<unsigned int>(type));

      bool sent = false;
      void* request = buffer.getDataBuffer();
      switch (type) {
        case SIM_REQ_OSLookup:
          sent =
              replyOSLookupNew(session, static_cast<SIM_OSLookupReq_t*>(request), osLookupVersion);
          if (sent) type = 0;
          break;
        case SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease:
          sent = ReplyIsClientFreshlyInstalledOnOrBeforeRelease(
              session, static_cast<SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t*>(request));
          if (sent) type = kAfterReplyType;
          break;
        case SIM_REQ_GetCSReleaseVersion:
          sent = ReplyGetCSReleaseVersion(session,
                                          static_cast<SIM_GetCSReleaseVersionReq_t*>(request));
          if (sent) type = kAfterReplyType;
          break;
        default:
          log.Debug(kTag, "In default case with msgtype [%x] ************** subSystemId [%d]",
                    static_cast<unsigned int>(type), static_cast<int>(subsystem));
          session->FreeReceivedMessage(type, &buffer);
          AbortWith(session, SIM_NET_UNEXPECTED_MESSAGE, flag);
          if (ownEvent) event.terminate();
          return;
      }
      if (sent) continue;
      error = session->FreeReceivedMessage(type, &buffer);
      if (error.IsError()) {
        AbortWith(session, error.GetErrorCode(), flag);
        if (ownEvent) event.terminate();
        return;
      }
    }
  } catch (...) {
    // Nothing leaves the loop; the host closes the connection.
  }
}
