/*
 * Attaches the session to a remote service under one of two service keys. The connect overloads
 * all end in attach, those taking a record by way of connectRecord, which first gets a host name
 * out of it. Their integer arguments do no more than select the key, and the same number can mean
 * different keys in different overloads. A failure leaves a code in m_lastError and returns false.
 */
#include <string>

#include "KzSim/ETsnprintf.h"
#include "KzSim/KzSim.h"

namespace {

const char kServiceClient[] = "sLNSIM";
const char kServiceServer[] = "sLNSIMSERVER";
const char kProcessKey[] = "sLPSIMCINST";

}  // namespace

bool KZSim::refuseRequest(unsigned long code) {
  m_lastError = code;
  m_evMgr.eventHandlerErrorDebug(code);
  m_operationStatus = 3;
  return false;
}

// A failed attach sets m_lastError but, unlike a null host, leaves m_operationStatus alone.
bool KZSim::attach(const char* host, const char* serviceKey, bool preInstall, bool logFailure) {
  if (host == nullptr) {
    return refuseRequest(SIM_ERR_MISSING_ARGUMENT);
  }
  kzsExecuteRemoteDllType request;
  kzstrcpy(request.serviceKey, serviceKey, sizeof(request.serviceKey));
  kzstrcpy(request.processKey, kProcessKey, sizeof(request.processKey));
  request.jobId = getJobId();
  if (preInstall) SetAuthenticationMethod(1);
  bool flag = false;
  CZhError error = Attach_RemoteDLL(host, &request, m_clientName.c_str(), -1, flag);
  if (error.IsError()) {
    const unsigned long code = error.GetErrorCode();
    if (logFailure) {
      m_evMgr.Debug("KZSim::dllConnect",
                    "In sim call CKzNetwork::attach failed to system [%s] with error: [%lu] %s",
                    host, code, error.AsString());
    }
    m_lastError = code == SIM_NET_CONNECTION_LOST ? SIM_ERR_CONNECTION_LOST : SIM_ERR_NETWORK;
    return false;
  }
  return true;
}

bool KZSim::dllConnect(const char* host, unsigned long selector, unsigned long) {
  return attach(host, selector == 1 ? kServiceServer : kServiceClient, false, true);
}

// Here 1 gives the client key and other values the server key, the reverse of dllConnect.
bool KZSim::dllConnectPreInstall(const char* host, unsigned long localType) {
  return attach(host, localType == 1 ? kServiceClient : kServiceServer, true, false);
}

bool KZSim::dllConnectPreInstall(const char* host, unsigned long, unsigned long serverFlag) {
  return attach(host, serverFlag == 1 ? kServiceServer : kServiceClient, true, false);
}

bool KZSim::dllConnectPreInstallNetware(const char* host, unsigned long localType) {
  return attach(host, localType == 1 ? kServiceClient : kServiceServer, true, false);
}

bool KZSim::connectRecord(KZPI_PlatformBase* record, bool preInstall) {
  std::string host;
  // Stands for a null record or a lookup that throws; a record with an empty host name supplies
  // its own code instead.
  unsigned long code = SIM_ERR_MISSING_ARGUMENT;
  try {
    if (record != nullptr) {
      host = record->getVurozirrHostName();
      code = record->getLastError();
    }
  } catch (...) {
    host.clear();
  }
  if (host.empty()) {
    m_lastError = code;
    m_evMgr.eventHandlerError(code);
    m_operationStatus = 3;
    return false;
  }
  // A non-empty host can only come from a non-null record, so record needs no second check.
  if (preInstall) return dllConnectPreInstall(host.c_str(), record->getClassPIDPlatformType());
  return dllConnect(host.c_str(), 1, 0);
}

bool KZSim::dllConnect(KZPI_PlatformBase* platform) { return connectRecord(platform, false); }

bool KZSim::dllConnect(KZPI_ApplicationAgentBase* agent) { return connectRecord(agent, false); }

bool KZSim::dllConnectPreInstall(KZPI_PlatformBase* platform) {
  return connectRecord(platform, true);
}

bool KZSim::dllConnectPreInstall(KZPI_ApplicationAgentBase* agent) {
  return connectRecord(agent, true);
}

bool KZSim::getVurozirrConnection(bool preInstall, unsigned long platformType) {
  bool valid = false;
  try {
    KZPI_PlatformBase platform(platformType);
    platform.setFocus(KZPI_Focus::getFocus().c_str());
    valid = platform.invalidKZPlatform() == 0;
    if (valid) {
      // Stays set after this call, so later requests by host name use the server key until
      // initialize resets it.
      m_remotePlatformType = 1;
      if (preInstall ? dllConnectPreInstall(&platform) : dllConnect(&platform)) return true;
    }
  } catch (...) {
  }
  // The event is written only without a valid platform, but m_lastError takes this code after a
  // failed attach too, replacing the one attach left.
  if (!valid) m_evMgr.eventHandlerErrorDebug(SIM_ERR_NO_VALID_PLATFORM);
  m_lastError = SIM_ERR_NO_VALID_PLATFORM;
  return false;
}
