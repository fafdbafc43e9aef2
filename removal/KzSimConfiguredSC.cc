// The configured-subclient check (0x4000068 -> 0x4000069), both sides:
// before an installer removes or reconfigures an agent it asks the Vurozir
// how many storage-policy associations of the agent's subclients on a
// client are usable and how many are not (KZSimDb::CheckForConfiguredSC).
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/pi/kzpi.h"

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
// A failure reply that carries no code of its own.
constexpr unsigned long kErrFailed = 0x40001f9;

// A heap copy of a non-empty text for a request (null for none); false
// when memory is short.
bool CopyText(const char* text, char** copy) {
  *copy = nullptr;
  if (text == nullptr || *text == '\0') return true;
  *copy = simAllocText(text, nullptr);
  return *copy != nullptr;
}

// A writable copy of a text from the wire, for the count's char* arguments;
// null stays null.
char* Writable(const char* text, std::vector<char>& storage) {
  if (text == nullptr) return nullptr;
  storage.assign(text, text + std::char_traits<char>::length(text) + 1);
  return storage.data();
}

}  // namespace

bool KZSim::initiateCheckForConfiguredSC(int appType, const char* clientName, const char* host,
                                         int& validCount, int& invalidCount,
                                         const char* instanceName) {
  if (clientName == nullptr || host == nullptr) {
    m_lastError = kErrMissingArgument;
    m_operationStatus = 3;
    m_evMgr.eventHandlerError(kErrMissingArgument);
    return false;
  }
  auto* request = new (setupSendData(sizeof(SIM_CheckConfSCReq_t))) SIM_CheckConfSCReq_t();
  auto* answer = reinterpret_cast<SIM_CheckConfSCRsp_t*>(setupRecvData());
  request->AppType = appType;
  char* name = nullptr;
  char* instance = nullptr;
  // An empty name goes as none: the Vurozir then counts every instance.
  if (!CopyText(clientName, &name) || !CopyText(instanceName, &instance)) {
    simFreeText(name);
    m_lastError = kErrOutOfMemory;
    m_evMgr.eventHandlerError(kErrOutOfMemory);
    return false;
  }
  request->ClientName = name;
  request->InstanceName = instance;
  bool ok = handleNetworkOperationsNetware(SIM_REQ_CheckForConfiguredSC,
                                           SIM_RSP_CheckForConfiguredSC, host, true, false);
  handleNetworkOperations(0, 0, host, false, true);
  request->ClientName = nullptr;
  request->InstanceName = nullptr;
  simFreeText(name);
  simFreeText(instance);
  if (!ok) return false;
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_lastError = answer->ErrorCode != 0 ? answer->ErrorCode : kErrFailed;
    m_evMgr.eventHandlerError(m_lastError);
    ok = false;
  } else {
    validCount = static_cast<int>(answer->ValidCount);
    invalidCount = static_cast<int>(answer->InvalidCount);
  }
  return ok;
}

bool KZSim::buildReplyCheckForConfiguredSC(SIM_CheckConfSCReq_t* request, int& validCount,
                                           int& invalidCount, bool& flag) {
  static const char kTag[] = "buildReplyCheckForConfiguredSC";
  try {
    SIM_CheckConfSCReq_t none;
    const SIM_CheckConfSCReq_t& r = request != nullptr ? *request : none;
    debugNetMsgPrint(&r);
    std::vector<char> name;
    std::vector<char> instance;
    KZSimDb db(m_evMgr.getEventHandle());
    db.setFocus(KZPI_Focus::getFocus().c_str());
    if (db.CheckForConfiguredSC(Writable(r.ClientName, name), r.AppType, validCount, invalidCount,
                                flag, nullptr, Writable(r.InstanceName, instance))) {
      return true;
    }
    m_evMgr.Debug(kTag, "%s", "CheckForConfiguredSC failed.");
    m_lastError = db.getLastError();
  } catch (...) {
    m_lastError = kErrOutOfMemory;
  }
  return false;
}

bool KZSim::replyCheckForConfiguredSC(SIM_CheckConfSCReq_t* request) {
  auto* reply = new (setupSendData(sizeof(SIM_CheckConfSCRsp_t))) SIM_CheckConfSCRsp_t();
  int valid = 0;
  int invalid = 0;
  bool flag = false;
  const bool built = buildReplyCheckForConfiguredSC(request, valid, invalid, flag);
  if (built) {
    reply->ValidCount = static_cast<unsigned int>(valid);
    reply->InvalidCount = static_cast<unsigned int>(invalid);
  } else {
    reply->Status = 2;
    reply->ErrorCode = m_lastError;
  }
  debugNetMsgPrint(reply);
  return sendQuietReply(SIM_RSP_CheckForConfiguredSC) && built;
}
