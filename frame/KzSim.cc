/*
 * Runs a request and reply exchange with a remote service. A caller fills the area from
 * setupSendData, prepares the other with setupRecvData, and calls a handleNetworkOperations
 * variant, which connects if asked, exchanges the messages and disconnects if asked. The variants
 * differ in how they attach; the exchange itself is handleMessageOperations. A failed exchange
 * ends in networkFailure, which leaves the outcome in m_operationStatus and m_lastError.
 */
#include "KzSim/KzSim.h"

#include <cstring>
#include <new>

#include "KzSim/ETsnprintf.h"
#include "KzSim/KzSimMsgLayouts.h"
#include "platform/pi/settings.h"

KZSimGuardedText gSimInstallErr;

namespace {

// The session class is built before the first message can travel: make sure
// the codec knows the catalogue's owned pointers by then.
const bool kLayoutsRegistered = simRegisterMessageLayouts();

}  // namespace

KZSim::KZSim() : KZSim(static_cast<EvEvent*>(nullptr)) {}

KZSim::KZSim(EvEvent* ev) : m_subsystem(0), m_msgType(0), m_simDebugMask(0) {
  (void)kLayoutsRegistered;
  initialize(ev);
}

// The argument's value is not used. This form adds a client name, looked up through
// findVurozirrClientName when bit 0 of the platform type is set (1 or 3, say), else taken from the
// physical machine.
KZSim::KZSim(bool) : KZSim() {
  try {
    if (KZPI_Focus::getFocus().empty()) return;
    KZPI_Base base;
    KZPlatformInfo info;
    if ((base.getPlatformType() & 1) != 0) {
      char name[256] = {};
      if (info.findVurozirrClientName(name, sizeof(name)) != 0) m_clientName = name;
    } else {
      const char* machine = info.getPhysicalMachine();
      if (machine != nullptr) m_clientName = machine;
    }
  } catch (...) {
    // Without a name the attach presents none.
  }
}

KZSim::~KZSim() = default;

void KZSim::initialize(EvEvent* ev) {
  m_piConnect = false;
  m_evMgr.setEventHandle(ev);
  m_remotePlatformType = 4;
  m_remoteAppType = 0;
  m_jobId = 0;
  m_lastError = 0;
  m_replyErrorCode = 0;
  m_operationStatus = 0;
  m_netInt = 0;
  m_netFlag = false;
}

// One block serves both areas and is kept after the first call, so pointers handed out earlier
// stay valid.
char* KZSim::areas() {
  // Value-initialised: both areas read as zeros until written.
  if (!m_areas) m_areas.reset(new char[2 * SIM_MSG_AREA_SIZE]());
  return m_areas.get();
}

// The area is not cleared, so bytes of an earlier request remain until overwritten; size has to
// fit in SIM_MSG_AREA_SIZE.
char* KZSim::setupSendData(unsigned long size) {
  char* area = getSendArea();
  m_sendBuf.setExternalBuffer(area, SIM_MSG_AREA_SIZE);
  m_sendBuf.setValidLen(size);
  return area;
}

char* KZSim::setupRecvData() {
  char* area = getRecvArea();
  m_recvBuf.setExternalBuffer(area, SIM_MSG_AREA_SIZE);
  m_recvBuf.setValidLen(SIM_MSG_AREA_SIZE);
  std::memset(area, 0, SIM_MSG_AREA_SIZE);
  return area;
}

// Status 2 marks a network failure, where a refused request gets 3. m_lastError is narrowed to two
// codes, connection lost or network error; the exact code goes only into the event.
void KZSim::networkFailure(const CZhError& error) {
  const unsigned long code = error.GetErrorCode();
  m_evMgr.eventHandlerError(simEvMinor, SIM_EV_NETWORK_FAILED, error.AsString(), code);
  m_operationStatus = 2;
  CKzNetwork::Disconnect(120, m_netFlag);
  m_lastError = code == SIM_NET_CONNECTION_LOST ? SIM_ERR_CONNECTION_LOST : SIM_ERR_NETWORK;
}

// A type of 0 leaves out its half: request 0 only waits for a reply, and reply 0 returns once the
// request is sent.
bool KZSim::handleMessageOperations(unsigned long requestType, unsigned long replyType) {
  if (requestType != 0) {
    m_msgType = requestType;
    m_subsystem = SIM_SUBSYSTEM_WORD;
    CZhError error = SendXDRMessage(m_msgType, &m_sendBuf, m_netInt, -1, m_netFlag);
    if (error.IsError()) {
      networkFailure(error);
      return false;
    }
  }
  if (replyType == 0) return true;
  // Passed by address to the receive, after which it holds the type that arrived; the comparison
  // below relies on that.
  m_msgType = replyType;
  // A reply shorter than its type's registered structure is refused here as
  // a malformed message: the zeroed area is never read as a success.
  CZhError error = ReceiveXDRMessage(&m_msgType, &m_recvBuf, nullptr, m_netInt, -1, m_netFlag);
  if (error.IsError()) {
    networkFailure(error);
    return false;
  }
  if (m_msgType != replyType) {
    // A reply of another type would be read as the expected structure, its
    // pointers where the expected one keeps numbers: refuse it.
    char text[128];
    ET_snprintf(text, sizeof(text), "Received message type [0x%lx] instead of the reply [0x%lx]",
                m_msgType, replyType);
    // Must come before the memset, which would wipe the pointers to be freed, and go by the type
    // that arrived, whose structure the area holds.
    FreeReceivedMessage(m_msgType, &m_recvBuf);
    std::memset(getRecvArea(), 0, SIM_MSG_AREA_SIZE);
    networkFailure(CZhError(SIM_NET_UNEXPECTED_MESSAGE, text));
    return false;
  }
  return true;
}

// A failed exchange has already disconnected in networkFailure, so the disconnect flag matters
// only after success. m_piConnect picks the pre-install attach.
bool KZSim::handleNetworkOperations(unsigned long requestType, unsigned long replyType,
                                    KZPI_PlatformBase* platform, bool connect, bool disconnect) {
  if (connect && !(m_piConnect ? dllConnectPreInstall(platform) : dllConnect(platform))) {
    return false;
  }
  if (!handleMessageOperations(requestType, replyType)) return false;
  if (disconnect) CKzNetwork::Disconnect(120, m_netFlag);
  return true;
}

bool KZSim::handleNetworkOperations(unsigned long requestType, unsigned long replyType,
                                    KZPI_ApplicationAgentBase* agent, bool connect,
                                    bool disconnect) {
  if (connect && !(m_piConnect ? dllConnectPreInstall(agent) : dllConnect(agent))) return false;
  if (!handleMessageOperations(requestType, replyType)) return false;
  if (disconnect) CKzNetwork::Disconnect(120, m_netFlag);
  return true;
}

bool KZSim::handleNetworkOperations(unsigned long requestType, unsigned long replyType,
                                    const char* host, bool connect, bool disconnect) {
  // The 4 set by initialize selects the client key in dllConnect; 1, set by getVurozirrConnection,
  // selects the server key.
  if (connect && !dllConnect(host, m_remotePlatformType, 1)) return false;
  if (!handleMessageOperations(requestType, replyType)) return false;
  if (disconnect) CKzNetwork::Disconnect(120, m_netFlag);
  return true;
}

bool KZSim::handleNetworkOperationsNetware(unsigned long requestType, unsigned long replyType,
                                           const char* host, bool connect, bool disconnect) {
  // A local type of 0 makes the attach use the server key.
  if (connect && !dllConnectPreInstallNetware(host, 0)) return false;
  if (!handleMessageOperations(requestType, replyType)) return false;
  if (disconnect) CKzNetwork::Disconnect(120, m_netFlag);
  return true;
}

bool KZSim::handleNetworkOperationsPreInstall(unsigned long requestType, unsigned long replyType,
                                              const char* host, unsigned long platformType,
                                              bool connect, bool disconnect) {
  // A server flag of 0 selects the client key; platformType has no effect on that choice.
  if (connect && !dllConnectPreInstall(host, platformType, 0)) return false;
  if (!handleMessageOperations(requestType, replyType)) return false;
  if (disconnect) CKzNetwork::Disconnect(120, m_netFlag);
  return true;
}

bool KZSim::sendReply(unsigned long replyType, const char* tag, char** ownedText) {
  m_msgType = replyType;
  m_subsystem = SIM_SUBSYSTEM_WORD;
  CZhError error = SendXDRMessage(m_msgType, &m_sendBuf, m_netInt, -1, m_netFlag);
  // Freed after the send, whether it succeeded or not; simFreeText also nulls the caller's
  // pointer.
  if (ownedText != nullptr) simFreeText(*ownedText);
  if (error.IsError()) {
    m_evMgr.Debug(tag, "%s", "Failed to send response message");
    m_operationStatus = 2;
    return false;
  }
  return true;
}

void KZSim::setFocus(const char* name) {
  if (name != nullptr && *name != '\0') KZPI_Focus::setFocus(name);
}

bool KZSim::isSIMDebugLevel(unsigned long bit) {
  const std::string focus = KZPI_Focus::getFocus();
  if (focus.empty()) return false;
  // 0 means not read yet, so a stored 0 is looked up again on each call. A missing setting gives
  // 1. With a mask of 5, bit 4 is on (5 & 4 = 4) and bit 2 is off.
  if (m_simDebugMask == 0) {
    // Checked by every request, each on a session of its own: a reading of
    // the settings up to a second old serves.
    int64_t mask = 0;
    if (kzplatform::SettingGetNumberRecent(focus, "KZD", "nSIM_7_0_DEBUG", &mask)) {
      m_simDebugMask = static_cast<unsigned long>(mask);
    } else {
      m_simDebugMask = 1;
    }
  }
  return (m_simDebugMask & bit) != 0;
}

// The length counts the terminator: "abc" gives 4, and null is copied as "" with length 1. When
// memory runs out the result is null and *len stays untouched. The copy is released with
// simFreeText.
char* simAllocText(const char* text, unsigned int* len) {
  if (text == nullptr) text = "";
  const size_t n = std::strlen(text) + 1;
  char* copy = new (std::nothrow) char[n];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  if (len != nullptr) *len = static_cast<unsigned int>(n);
  return copy;
}

void simFreeText(char*& text) {
  delete[] text;
  text = nullptr;
}

KZSimGuardedText& KZSimGuardedText::operator=(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  try {
    text_ = text;
  } catch (...) {
    text_.clear();
  }
  return *this;
}

KZSimGuardedText& KZSimGuardedText::operator=(const char* text) {
  std::lock_guard<std::mutex> lock(mu_);
  try {
    text_ = text == nullptr ? "" : text;
  } catch (...) {
    text_.clear();
  }
  return *this;
}

// Returns a copy made under the lock; a reference would let another thread change the text while
// it is read.
std::string KZSimGuardedText::get() const {
  std::lock_guard<std::mutex> lock(mu_);
  try {
    return text_;
  } catch (...) {
    return std::string();
  }
}

void KZSimGuardedText::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  text_.clear();
}
