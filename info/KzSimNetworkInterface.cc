// The address exchanges: NetworkInterface (0x4000013 -> 0x4000014), which a
// machine answers with its own KzIP list, and AddHostsEntry (0x4000044 ->
// 0x4000045), which changes no hosts file on this platform and answers
// success. Client and server side of both.
#include <cstring>
#include <new>

#include "KzSim/KzIP.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrFailureStatus = 0x400000a;
constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 2;
// What a client copies of a NetworkInterface reply: all but its padding.
constexpr size_t kNetworkInterfaceReplyCopy =
    offsetof(SIM_NetworkInterfaceRsp_t, ipInfo) + sizeof(SIM_NetworkInterfaceRsp_t::ipInfo);

// Copies at most `max` characters of `text` into `field` and terminates it.
void CopyCut(char* field, const char* text, size_t max) {
  const size_t n = strnlen(text, max);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// Whether one of the first `listed` entries of `reply` has `hostName`.
bool AlreadyListed(const SIM_NetworkInterfaceRsp_t& reply, unsigned long listed,
                   const char* hostName) {
  for (unsigned long i = 0; i < listed; ++i) {
    if (std::strcmp(reply.ipInfo[i].hostName, hostName) == 0) return true;
  }
  return false;
}

}  // namespace

// ---- NetworkInterface

bool KZSim::initiateNetworkInterface(const char* host, SIM_NetworkInterfaceRsp_t* rsp) {
  static const char kTag[] = "KZSim::initiateNetworkInterface";
  m_operationStatus = 0;
  if (host == nullptr) {
    m_lastError = kErrInvalidArgument;
    m_evMgr.eventHandlerError(kErrInvalidArgument);
    m_operationStatus = 3;
    return false;
  }
  auto* request = new (setupSendData(sizeof(SIM_NetworkInterfaceReq_t))) SIM_NetworkInterfaceReq_t();
  const auto* answer = reinterpret_cast<const SIM_NetworkInterfaceRsp_t*>(setupRecvData());
  debugNetMsgPrint(request);
  if (!handleNetworkOperations(SIM_REQ_NetworkInterface, SIM_RSP_NetworkInterface, host, true,
                               true)) {
    m_evMgr.Debug(kTag, "%s", "handleNetworkOperations failed.");
    return false;
  }
  debugNetMsgPrint(answer);
  if (answer->status != kStatusOk) {
    m_operationStatus = 2;
    m_lastError = kErrFailureStatus;
    m_evMgr.eventHandlerError(kErrFailureStatus);
    return false;
  }
  if (rsp != nullptr) std::memcpy(static_cast<void*>(rsp), answer, kNetworkInterfaceReplyCopy);
  return true;
}

void KZSim::buildReplyNetworkInterface(SIM_NetworkInterfaceReq_t* request,
                                       SIM_NetworkInterfaceRsp_t* reply) {
  if (request != nullptr) debugNetMsgPrint(request);
  KzIP list;
  int count = 0;
  KzIPEntry_t* entry = list.GetIpList(&count);
  if (count < 1) {
    reply->status = kStatusFailed;
    reply->lastError = list.GetError(nullptr, 0);
    reply->systemError = list.GetSystemError(nullptr, 0);
    reply->ipCount = 0;
    for (SIM_IP_Info_t& info : reply->ipInfo) {
      info.address[0] = '\0';
      info.hostName[0] = '\0';
    }
    debugNetMsgPrint(reply);
    return;
  }
  // One entry per host name, and no more than the reply holds; the local
  // list itself keeps every address.
  unsigned long listed = 0;
  for (; entry != nullptr && listed < SIM_MAX_IP_INTERFACES; entry = list.GetNext()) {
    if (AlreadyListed(*reply, listed, entry->hostName)) continue;
    SIM_IP_Info_t& info = reply->ipInfo[listed++];
    CopyCut(info.address, entry->address, sizeof(info.address) - 1);
    CopyCut(info.hostName, entry->hostName, sizeof(info.hostName) - 1);
  }
  reply->ipCount = listed;
  reply->status = kStatusOk;
  reply->lastError = 0;
  reply->systemError = 0;
  debugNetMsgPrint(reply);
}

bool KZSim::replyNetworkInterface(SIM_NetworkInterfaceReq_t* request) {
  auto* reply =
      new (setupSendData(sizeof(SIM_NetworkInterfaceRsp_t))) SIM_NetworkInterfaceRsp_t();
  buildReplyNetworkInterface(request, reply);
  return sendReply(SIM_RSP_NetworkInterface, "KZSim::replyNetworkInterface");
}

// ---- AddHostsEntry

bool KZSim::initiateHostsFileEntry(char* firstText, char* secondText, const char* target,
                                   int number, bool flag, int* errorOut) {
  static const char kTag[] = "KZSim::initiateHostsFileEntry";
  m_operationStatus = 0;
  if (firstText == nullptr || secondText == nullptr) {
    m_lastError = kErrInvalidArgument;
    m_evMgr.eventHandlerError(kErrInvalidArgument);
    m_operationStatus = 3;
    return false;
  }
  auto* request = new (setupSendData(sizeof(SIM_AddHostsEntryReq_t))) SIM_AddHostsEntryReq_t();
  auto* answer = reinterpret_cast<SIM_AddHostsEntryRsp_t*>(setupRecvData());
  CopyCut(request->firstText, firstText, sizeof(request->firstText) - 1);
  CopyCut(request->secondText, secondText, sizeof(request->secondText) - 1);
  request->number = number;
  request->flag = flag ? 1 : 0;
  if (target != nullptr && *target != '\0') {
    piConnectOn();
    const bool exchanged = handleNetworkOperationsNetware(SIM_REQ_AddHostsEntry,
                                                          SIM_RSP_AddHostsEntry, target, true, true);
    piConnectOff();
    if (!exchanged) {
      m_evMgr.Debug(kTag, "%s", "handleNetworkOperationsNetware failed.");
      return false;
    }
  } else {
    new (answer) SIM_AddHostsEntryRsp_t();
    buildReplyHostsEntry(request, answer);
  }
  if (answer->status == static_cast<unsigned int>(kStatusOk)) return true;
  m_operationStatus = 2;
  if (errorOut != nullptr) *errorOut = static_cast<int>(answer->errorCode);
  m_lastError = kErrFailureStatus;
  // A peer that failed without naming a message leaves only the generic event.
  if (answer->eventMsgId != 0) m_evMgr.eventHandlerError(answer->eventMsgId);
  m_evMgr.eventHandlerError(kErrFailureStatus);
  return false;
}

void KZSim::buildReplyHostsEntry(SIM_AddHostsEntryReq_t* request, SIM_AddHostsEntryRsp_t* reply) {
  if (request != nullptr) debugNetMsgPrint(request);
  // No hosts file is kept by this system on this platform: nothing to change.
  reply->status = kStatusOk;
  reply->eventMsgId = 0;
  reply->errorCode = 0;
  reply->firstText[0] = '\0';
  reply->secondText[0] = '\0';
  debugNetMsgPrint(reply);
}

bool KZSim::replyHostsEntry(SIM_AddHostsEntryReq_t* request) {
  auto* reply = new (setupSendData(sizeof(SIM_AddHostsEntryRsp_t))) SIM_AddHostsEntryRsp_t();
  buildReplyHostsEntry(request, reply);
  return sendReply(SIM_RSP_AddHostsEntry, "KZSim::replyHostsEntry");
}
