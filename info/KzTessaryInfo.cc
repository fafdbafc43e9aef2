// The Tessary exchange (0x4000015 -> 0x4000016), both sides, and
// KZTessaryInfo, which caches its answer.
#include <cstring>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "KzSim/KzTessary.h"
#include "platform/base/fault.h"
#include "platform/base/portability.h"

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrFailureStatus = 0x400000a;
// Must match the layout of SIM_TessaryRsp_t from Status up to and including AliasName, as
// requestTessary copies this many raw bytes.
constexpr size_t kTessaryReplyCopy = 811;  // Status to AliasName

}  // namespace

// ---- KZTessaryInfo

KZTessaryInfo::KZTessaryInfo() : KZTessaryInfo(nullptr, nullptr) {}

KZTessaryInfo::KZTessaryInfo(KZPI_PlatformBase* platform) : KZTessaryInfo(nullptr, platform) {}

// A platform passed in stays the caller's and must outlive this object; for a null one the object
// makes its own and deletes it in the destructor. If that fails, construction still succeeds and
// the first lookup reports the lack of memory.
KZTessaryInfo::KZTessaryInfo(EvEvent* ev, KZPI_PlatformBase* platform)
    : m_platform(platform), m_ownsPlatform(false), m_evMgr(ev) {
  if (m_platform == nullptr) {
    // "sim.alloc" of the fault plan runs the path of a record that could not be made.
    if (kzplatform::FaultCheck("sim.alloc") == 0) {
      m_platform = new (std::nothrow) KZPI_PlatformBase();
    }
    m_ownsPlatform = m_platform != nullptr;
  }
  initialize();
}

KZTessaryInfo::~KZTessaryInfo() {
  if (m_ownsPlatform) delete m_platform;
}

// Clears the keys as well as the cached answer, so any key must be set after this call. With both
// keys at 0 the lookup names no particular Tessary.
void KZTessaryInfo::initialize() {
  m_lastError = 0;
  m_keyId = 0;
  m_keyNumber = 0;
  m_id = 0;
  m_number = 0;
  m_parentId = 0;
  m_clientId = 0;
  std::memset(m_clientName, 0, sizeof(m_clientName));
  std::memset(m_hostName, 0, sizeof(m_hostName));
  std::memset(m_aliasName, 0, sizeof(m_aliasName));
}

void KZTessaryInfo::setFocus(const char* name) {
  if (name == nullptr || *name == '\0') return;
  KZPI_Focus::setFocus(name);
}

// m_id doubles as the "already loaded" mark. A failed lookup leaves it at 0, so the next accessor
// tries the exchange again.
bool KZTessaryInfo::ensure() { return m_id != 0 || performTessaryLookup(); }

unsigned long KZTessaryInfo::id() { return ensure() ? m_id : 0; }
unsigned long KZTessaryInfo::number() { return ensure() ? m_number : 0; }
unsigned long KZTessaryInfo::parentId() { return ensure() ? m_parentId : 0; }
unsigned long KZTessaryInfo::clientId() { return ensure() ? m_clientId : 0; }
// The text accessors return null when the lookup failed and "" when the Tessary has no such text,
// so callers must test for null. The pointers lead into this object and are valid no longer than
// it is.
const char* KZTessaryInfo::clientName() { return ensure() ? m_clientName : nullptr; }
const char* KZTessaryInfo::hostName() { return ensure() ? m_hostName : nullptr; }
const char* KZTessaryInfo::aliasName() { return ensure() ? m_aliasName : nullptr; }

bool KZTessaryInfo::performTessaryLookup() {
  static const char kTag[] = "KZTessaryInfo::performTessaryLookup";
  if (m_platform == nullptr) {
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    m_evMgr.eventHandlerError(SIM_ERR_OUT_OF_MEMORY);
    return false;
  }
  try {
    SIM_TessaryReq_t request;
    // The id wins over the number: with id 5 and number 9, only id 5 is sent.
    if (m_keyId != 0) {
      request.Id = m_keyId;
    } else if (m_keyNumber != 0) {
      request.Number = m_keyNumber;
    }
    SIM_TessaryRsp_t reply;
    // The session and the platform record work on the process focus.
    KZSim sim(m_evMgr.getEventHandle());
    // The cached fields are filled only after this succeeds, so a failure leaves them as they
    // were.
    if (!sim.initiateTessary(&request, &reply, m_platform)) {
      m_lastError = sim.getLastError();
      m_evMgr.Debug(kTag, "%s", "ERROR: initiateTessary() failed.");
      return false;
    }
    m_id = reply.Id;
    m_number = reply.Number;
    m_parentId = reply.ParentId;
    m_clientId = reply.ClientId;
    kzstrcpy(m_clientName, reply.ClientName, sizeof(m_clientName));
    kzstrcpy(m_hostName, reply.HostName, sizeof(m_hostName));
    kzstrcpy(m_aliasName, reply.AliasName, sizeof(m_aliasName));
    return true;
  } catch (...) {
    return false;
  }
}

// ---- The exchange

bool KZSim::initiateTessary(SIM_TessaryReq_t* request, SIM_TessaryRsp_t* reply,
                            KZPI_PlatformBase* platform) {
  // Stricter than requestTessary, which accepts a null reply.
  if (request == nullptr || reply == nullptr || platform == nullptr) {
    return refuseRequest(kErrMissingArgument);
  }
  return requestTessary(platform, request, reply, true, true);
}

bool KZSim::requestTessary(KZPI_PlatformBase* platform, SIM_TessaryReq_t* request,
                           SIM_TessaryRsp_t* reply, bool connect, bool disconnect) {
  if (platform == nullptr || request == nullptr) {
    m_lastError = kErrMissingArgument;
    m_operationStatus = 3;
    return false;
  }
  auto* sent = new (setupSendData(sizeof(SIM_TessaryReq_t))) SIM_TessaryReq_t();
  sent->Id = request->Id;
  sent->Number = request->Number;
  auto* answer = reinterpret_cast<SIM_TessaryRsp_t*>(setupRecvData());
  // With no override the answer is built in this process from the database, without the network.
  // Both ways put it in the same buffer and share the checks below.
  if (platform->getVurozirrOverride(false) == 0) {
    // No message has filled the receive buffer on this path, so the answer is constructed there
    // first.
    new (answer) SIM_TessaryRsp_t();
    buildReplyTessary(sent, answer);
  } else {
    debugNetMsgPrint(sent);
    if (!handleNetworkOperations(SIM_REQ_Tessary, SIM_RSP_Tessary, platform, connect, disconnect)) {
      return false;
    }
    debugNetMsgPrint(answer);
  }
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_lastError = kErrFailureStatus;
    m_evMgr.eventHandlerError(kErrFailureStatus);
    return false;
  }
  // Texts of a peer are terminated before anyone reads them.
  answer->ClientName[sizeof(answer->ClientName) - 1] = '\0';
  answer->HostName[sizeof(answer->HostName) - 1] = '\0';
  answer->AliasName[sizeof(answer->AliasName) - 1] = '\0';
  if (reply != nullptr) std::memcpy(static_cast<void*>(reply), answer, kTessaryReplyCopy);
  return true;
}

// Serves both replyTessary and the local path of requestTessary. It returns nothing: the outcome
// is in Status, and the database error stays in this session's m_lastError.
void KZSim::buildReplyTessary(SIM_TessaryReq_t* request, SIM_TessaryRsp_t* reply) {
  if (reply == nullptr) return;
  if (request != nullptr) debugNetMsgPrint(request);
  bool ok = false;
  try {
    KZSimDb db(m_evMgr.getEventHandle());
    ok = db.getTessary(request, reply);
    if (!ok) m_lastError = db.getLastError();
  } catch (...) {
    ok = false;
  }
  if (ok) {
    reply->Status = 0;
  } else {
    // The query may have filled some fields before it failed; starting afresh keeps them out of a
    // failure answer.
    new (reply) SIM_TessaryRsp_t();
    reply->Status = 2;
  }
  debugNetMsgPrint(reply);
}

// True means that the reply was sent, even one with Status 2 for a failed query.
bool KZSim::replyTessary(SIM_TessaryReq_t* request) {
  auto* reply = new (setupSendData(sizeof(SIM_TessaryRsp_t))) SIM_TessaryRsp_t();
  buildReplyTessary(request, reply);
  m_msgType = SIM_RSP_Tessary;
  m_subsystem = SIM_SUBSYSTEM_WORD;
  if (SendXDRMessage(m_msgType, &m_sendBuf, m_netInt, -1, m_netFlag).IsError()) {
    m_operationStatus = 2;
    return false;
  }
  return true;
}
