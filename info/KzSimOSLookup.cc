// The operating-system lookup exchanges: OSLookup (0x4000009 -> 0x400000a),
// SystemOSLookup (0x400000b -> 0x400000c) and its version 2 (-> 0x40000e3),
// client and server side, the receive loop's own OS-lookup answer, and the
// mapping of new OS ids for older requesters.
#include <cstring>
#include <new>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimOS.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/net/CKzNetwork.h"
#include "platform/base/portability.h"

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrFailureStatus = 0x400000a;
constexpr unsigned long kErrInvalidPlatform = 0x4000123;
// These two counts say how much of an answer is copied to the caller. They are plain numbers, so a
// change to the reply structs' fields must be carried over here by hand.
constexpr size_t kOSLookupReplyCopy = 300;        // status to name
constexpr size_t kSystemOSLookupReplyCopy = 234;  // status to hardwareName

// The ids older requesters know for the OS ids 200 to 213: version 12, 13.
const unsigned long kOlderOSIds[14][2] = {
    {62, 94}, {83, 95}, {43, 96}, {81, 98}, {25, 98}, {30, 113}, {20, 20},
    {73, 96}, {65, 93}, {62, 94}, {67, 93}, {64, 94}, {66, 93},  {63, 94},
};

// Fills `reply` from a looked-up record: status 0, the four ids and the
// four texts.
void FillOSLookupReply(const KZSimOS& os, SIM_OSLookupRsp_t* reply) {
  // Both ways of answering an OS lookup use this, so a new reply field needs filling in one place.
  reply->status = 0;
  reply->osId = os.getOSId();
  reply->osType = os.getOSType();
  reply->osFamily = os.getOSFamily();
  reply->vendorId = os.getOSVendorId();
  kzstrcpy(reply->vendor, os.getOSVendorName(), sizeof(reply->vendor));
  kzstrcpy(reply->release, os.getOSRelease(), sizeof(reply->release));
  kzstrcpy(reply->osVersion, os.getOSVersion(), sizeof(reply->osVersion));
  kzstrcpy(reply->name, os.getOSName(), sizeof(reply->name));
}

}  // namespace

// Maps ids 200 to 213 alone, which keeps the table index within 0 to 13. For id 200, version 12
// gets 62 and version 13 gets 94; other versions and ids pass through unchanged.
void GetMappedOlderSIMOSIDIfRequired(unsigned long& osId, unsigned int const& version) {
  if (osId < 200 || osId > 213) return;
  if (version == 12) osId = kOlderOSIds[osId - 200][0];
  // Safe to follow the line above because version cannot be both 12 and 13: an id already mapped
  // to 62 is not used as an index again.
  if (version == 13) osId = kOlderOSIds[osId - 200][1];
}

// Answers on a bare connection without a KZSim object. The result tells whether the message was
// sent, not whether the system was found: a failed lookup still goes out, with status 2.
bool replyOSLookupNew(CKzNetwork* connection, SIM_OSLookupReq_t* request,
                      unsigned long requesterVersion) {
  if (connection == nullptr) return false;
  try {
    SIM_OSLookupRsp_t reply;
    KZSimOS os(1);
    os.setFocus(KZPI_Focus::getFocus().c_str());
    // The null test must come first, since lookupOS with a null request would describe this
    // server's own machine.
    if (request != nullptr && os.lookupOS(request)) {
      FillOSLookupReply(os, &reply);
    } else {
      reply.status = 2;
    }
    if (requesterVersion < SIM_OS_MAPPING_VERSION) {
      const unsigned int version = static_cast<unsigned int>(requesterVersion);
      GetMappedOlderSIMOSIDIfRequired(reply.osId, version);
    }
    kzsDatabuf_v2 buffer;
    // The buffer uses the local reply as its storage, so reply has to stay in scope until the send
    // returns.
    buffer.setExternalBuffer(&reply, sizeof(reply));
    buffer.setValidLen(sizeof(reply));
    bool flag = false;
    return connection->SendXDRMessage(SIM_RSP_OSLookup, &buffer, 0, -1, flag).Success();
  } catch (...) {
    return false;
  }
}

// ---- Client side

bool KZSim::initiateOSLookup(unsigned long osId, SIM_OSLookupRsp_t* reply, bool preInstall,
                             unsigned long platformType) {
  // Arguments and platform are checked before any connection setting is changed, so the early
  // returns have nothing to undo.
  if (reply == nullptr) {
    return refuseRequest(kErrMissingArgument);
  }
  KZPI_PlatformBase platform(platformType);
  if (platform.invalidKZPlatform() != 0) {
    return refuseRequest(kErrInvalidPlatform);
  }
  if (preInstall) piConnectOn();
  const bool ok = requestOSLookup(&platform, osId, reply, true, true);
  // Runs after success and failure alike, and also when preInstall did not switch the setting on.
  piConnectOff();
  return ok;
}

// Builds the request, has it answered in this process or by the remote Vurozirr, and then treats
// both answers the same. The caller's reply is written only when the status is 0.
bool KZSim::requestOSLookup(KZPI_PlatformBase* platform, unsigned long osId,
                            SIM_OSLookupRsp_t* reply, bool connect, bool disconnect) {
  static const char kTag[] = "requestOSLookup";
  if (platform == nullptr || reply == nullptr) {
    m_lastError = kErrMissingArgument;
    m_operationStatus = 3;
    return false;
  }
  // The request is constructed right inside the send buffer, so there is nothing to delete and no
  // copy to make before sending. The answer likewise lies in the receive buffer.
  auto* request = new (setupSendData(sizeof(SIM_OSLookupReq_t))) SIM_OSLookupReq_t();
  auto* answer = reinterpret_cast<SIM_OSLookupRsp_t*>(setupRecvData());
  if (osId != 0) {
    request->osId = osId;
    initializeOSInfo(&request->osInfo);
  } else if (!getLocalOSInfo(&request->osInfo)) {
    m_evMgr.Debug(kTag, "%s", "getLocalOSInfo() failed.");
    return false;
  }
  if (platform->getVurozirrOverride(false) == 0) {
    // This machine holds the Vurozir's database.
    new (answer) SIM_OSLookupRsp_t();
    buildReplyOSLookup(request, answer);
  } else {
    debugNetMsgPrint(request);
    if (!handleNetworkOperations(SIM_REQ_OSLookup, SIM_RSP_OSLookup, platform, connect,
                                 disconnect)) {
      m_evMgr.Debug(kTag, "%s",
                    "handleNetworkOperations failed. Failed to communicate to remote machine.");
      return false;
    }
    debugNetMsgPrint(answer);
  }
  // A non-zero status means that the exchange worked but the lookup did not; the operation status
  // is 2 here, against 3 for missing arguments.
  if (answer->status != 0) {
    m_operationStatus = 2;
    m_lastError = kErrFailureStatus;
    m_evMgr.Debug(kTag, "%s", "Failed to get the OS info from the Vurozirr.");
    return false;
  }
  std::memcpy(static_cast<void*>(reply), answer, kOSLookupReplyCopy);
  return true;
}

bool KZSim::initiateSystemOSLookup(unsigned long systemOSId, SIM_SystemOSLookupRsp_t* reply,
                                   bool preInstall, unsigned long platformType) {
  if (reply == nullptr) {
    return refuseRequest(kErrMissingArgument);
  }
  KZPI_PlatformBase platform(platformType);
  if (platform.invalidKZPlatform() != 0) {
    return refuseRequest(kErrInvalidPlatform);
  }
  if (preInstall) piConnectOn();
  const bool ok = requestSystemOSLookup(&platform, systemOSId, reply, true, true);
  piConnectOff();
  return ok;
}

// Follows the same course as requestOSLookup, with the system-OS messages and the shorter copy
// length.
bool KZSim::requestSystemOSLookup(KZPI_PlatformBase* platform, unsigned long systemOSId,
                                  SIM_SystemOSLookupRsp_t* reply, bool connect, bool disconnect) {
  if (platform == nullptr || reply == nullptr) {
    m_lastError = kErrMissingArgument;
    m_operationStatus = 3;
    return false;
  }
  auto* request = new (setupSendData(sizeof(SIM_SystemOSLookupReq_t))) SIM_SystemOSLookupReq_t();
  auto* answer = reinterpret_cast<SIM_SystemOSLookupRsp_t*>(setupRecvData());
  // With an id the local machine is not asked for its facts; the answering side takes the id as it
  // is.
  if (systemOSId != 0) {
    request->systemOSId = systemOSId;
    initializeOSInfo(&request->osInfo);
  } else if (!getLocalOSInfo(&request->osInfo)) {
    return false;
  }
  // An override of 0 means the answer is built here, by the same function that serves remote
  // requesters.
  if (platform->getVurozirrOverride(false) == 0) {
    new (answer) SIM_SystemOSLookupRsp_t();
    buildReplySystemOSLookup(request, answer);
  } else {
    debugNetMsgPrint(request);
    if (!handleNetworkOperations(SIM_REQ_SystemOSLookup, SIM_RSP_SystemOSLookup, platform, connect,
                                 disconnect)) {
      return false;
    }
    debugNetMsgPrint(answer);
  }
  if (answer->status != 0) {
    m_operationStatus = 2;
    m_lastError = kErrFailureStatus;
    m_evMgr.eventHandlerErrorDebug(kErrFailureStatus);
    return false;
  }
  std::memcpy(static_cast<void*>(reply), answer, kSystemOSLookupReplyCopy);
  return true;
}

// ---- Server side

void KZSim::buildReplyOSLookup(SIM_OSLookupReq_t* request, SIM_OSLookupRsp_t* reply) {
  // Without a reply there is nowhere to put even a failure, so nothing is done.
  if (reply == nullptr) return;
  if (request != nullptr) debugNetMsgPrint(request);
  try {
    KZSimOS os(m_evMgr.getEventHandle(), 1);
    os.setFocus(KZPI_Focus::getFocus().c_str());
    // A null request must not reach lookupOS, which would take it as a question about the local
    // machine.
    if (request != nullptr && os.lookupOS(request)) {
      FillOSLookupReply(os, reply);
    } else {
      new (reply) SIM_OSLookupRsp_t();
      reply->status = 2;
    }
  } catch (...) {
    // An exception may leave the reply half filled; constructing it anew drops those values before
    // the failure status is set.
    new (reply) SIM_OSLookupRsp_t();
    reply->status = 2;
  }
  debugNetMsgPrint(reply);
}

void KZSim::buildReplySystemOSLookup(SIM_SystemOSLookupReq_t* request,
                                     SIM_SystemOSLookupRsp_t* reply) {
  static const char kTag[] = "buildReplySystemOSLookup";
  if (reply == nullptr) return;
  if (request != nullptr) debugNetMsgPrint(request);
  // Stays false through a null request, a failed lookup and an exception, so that one block below
  // handles all three.
  bool ok = false;
  try {
    KZSimSystemOS os(m_evMgr.getEventHandle(), 1);
    os.setFocus(KZPI_Focus::getFocus().c_str());
    // Looking up by request also switches the object to mode 1, so the ids come from
    // querySystemOS.
    if (request != nullptr && os.lookupSystemOS(request)) {
      reply->status = 0;
      reply->systemOSId = os.getSystemOSId();
      reply->hardwareId = os.getHardwareId();
      reply->osId = os.getOSId();
      reply->hardwareVendorId = os.getHardwareVendorId();
      kzstrcpy(reply->hardwareName, os.getHardwareName(), sizeof(reply->hardwareName));
      kzstrcpy(reply->hardwareVendor, os.getHardwareVendor(), sizeof(reply->hardwareVendor));
      ok = true;
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    // Each field is cleared, as an exception could have come after some of them were set.
    reply->status = 2;
    reply->systemOSId = 0;
    reply->hardwareId = 0;
    reply->osId = 0;
    reply->hardwareVendorId = 0;
    reply->hardwareName[0] = '\0';
    reply->hardwareVendor[0] = '\0';
  }
  m_evMgr.Debug(kTag, "Operating system id is [%d]", static_cast<int>(reply->systemOSId));
  debugNetMsgPrint(reply);
}

bool KZSim::replyOSLookup(SIM_OSLookupReq_t* request) {
  // Passing the mapping version itself makes the "older than" test false, so ids go out unmapped.
  return replyOSLookupNew(request, SIM_OS_MAPPING_VERSION);
}

bool KZSim::replyOSLookupNew(SIM_OSLookupReq_t* request, unsigned long requesterVersion) {
  auto* reply = new (setupSendData(sizeof(SIM_OSLookupRsp_t))) SIM_OSLookupRsp_t();
  buildReplyOSLookup(request, reply);
  // The mapping comes after the builder has printed the reply, so the trace shows the id as found,
  // not the one sent to an older requester.
  if (requesterVersion < SIM_OS_MAPPING_VERSION) {
    const unsigned int version = static_cast<unsigned int>(requesterVersion);
    GetMappedOlderSIMOSIDIfRequired(reply->osId, version);
  }
  m_msgType = SIM_RSP_OSLookup;
  m_subsystem = SIM_SUBSYSTEM_WORD;
  // Only a send error makes this false; a reply carrying status 2 that was sent counts as success.
  if (SendXDRMessage(m_msgType, &m_sendBuf, m_netInt, -1, m_netFlag).IsError()) {
    m_operationStatus = 2;
    return false;
  }
  return true;
}

// The OS id is sent as found, with no mapping for older requesters.
bool KZSim::replySystemOSLookup(SIM_SystemOSLookupReq_t* request) {
  auto* reply = new (setupSendData(sizeof(SIM_SystemOSLookupRsp_t))) SIM_SystemOSLookupRsp_t();
  buildReplySystemOSLookup(request, reply);
  m_msgType = SIM_RSP_SystemOSLookup;
  m_subsystem = SIM_SUBSYSTEM_WORD;
  if (SendXDRMessage(m_msgType, &m_sendBuf, m_netInt, -1, m_netFlag).IsError()) {
    m_operationStatus = 2;
    return false;
  }
  return true;
}

bool KZSim::replySystemOSLookupV2(SIM_SystemOSLookupReqV2_t* request) {
  // Only the OS texts count: the numeric version fields and the V2
  // request's own systemOSId are not consulted.
  SIM_SystemOSLookupReq_t plain;
  if (request != nullptr) {
    // Copies as many bytes as the plain request's osInfo holds, so the V2 osInfo must keep the
    // same layout.
    std::memcpy(static_cast<void*>(&plain.osInfo), &request->osInfo, sizeof(plain.osInfo));
  }
  auto* reply = new (setupSendData(sizeof(SIM_SystemOSLookupRsp_t))) SIM_SystemOSLookupRsp_t();
  // Null is handed on as null, so the builder answers status 2 instead of searching with blank
  // texts.
  buildReplySystemOSLookup(request != nullptr ? &plain : nullptr, reply);
  m_msgType = SIM_RSP_SystemOSLookupV2;
  m_subsystem = SIM_SUBSYSTEM_WORD;
  if (SendXDRMessage(m_msgType, &m_sendBuf, m_netInt, -1, m_netFlag).IsError()) {
    m_operationStatus = 2;
    return false;
  }
  return true;
}
