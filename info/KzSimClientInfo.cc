// The client information requests, both sides: GetClientInfo (0x4000021)
// and its version 2 (0x40000ac), GetMAIndexCacheUserInfo (0x4000064),
// GetClientPatchInfo (0x4000040), GetClientTimeZoneInfo (0x4000046),
// GetOSandSPInfo (0x40000c6) and SetMAIndexCacheDirInRegistry (0x400007a).
// The initiators run on the Vurozir and ask one installed machine; the reply
// handlers answer from the platform records of the local installation.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/base/portability.h"
#include "platform/pi/kzpi.h"
#include "platform/records/kz_client.h"

namespace {

// kErrOutOfMemory is also the answer for any exception caught while a client information reply is
// built or the index cache directory is set, so seeing it does not prove that memory ran short.
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrNoSuchPlatform = 0x4000123;
// The newest release a client answers only the first version of GetClientInfo.
constexpr unsigned long kLastReleaseOfVersion1 = 11;

const char kNullPlatform[] =
    "KZPI_PlatformBase parameter passed is NULL. InValid parameters passed.";
const char kExchangeFailed[] = "handleNetworkOperations() failed.";
const char kClientError[] = "Client returned some error.";
const char kCompleted[] = "Completed successfully.";

// What the initiators need of a client found by its network host name.
struct ClientFacts {
  std::string name;
  std::string host;
  // The name given to handleNetworkOperations for version 2 and for GetOSandSPInfo; version 1 of
  // GetClientInfo goes to the caller's own host name instead. Empty when the record could not
  // supply it.
  std::string connectForm;
  // 0 stands for a release that could not be read; since 0 is below kLastReleaseOfVersion1, such a
  // client is asked with version 1.
  unsigned long releaseId = 0;
};

// Looks the client up by `hostName` in the management database; false when
// it is not found or cannot be read.
bool LookupByHostName(const char* hostName, ClientFacts* facts) {
  if (hostName == nullptr) return false;
  // The record class and the string copies may throw; the catch below turns that into false, so
  // `facts` may be partly filled and must not be read after a failed lookup. An unreadable connect
  // form or release, by contrast, is reset and does not fail the lookup.
  try {
    KZClient client(hostName, true, 0);
    if (client.lookup() != 0) return false;
    facts->name = client.getName();
    facts->host = client.getNetworkHostname();
    if (client.getNetworkHostnameMangled(facts->connectForm) != 0) facts->connectForm.clear();
    if (client.getReleaseId(facts->releaseId) != 0) facts->releaseId = 0;
    return true;
  } catch (...) {
    return false;
  }
}

// The install-log writer of the two initiators that look a client up.
class InstallLog {
 public:
  // `who` is kept as a pointer, not copied, so it must outlive the object; both callers pass
  // string literals. The object has to exist before FindTarget is called, which writes its
  // refusals to it.
  explicit InstallLog(const char* who) : who_(who) { KZSim::simInitLogging(log_, ""); }
  void Line(const std::string& text) { log_.logIt(who_, "Critical", text.c_str(), '\n'); }

 private:
  const char* who_;
  KZSimEvMgr log_;
};

// The first steps of the two initiators that ask a client found by host
// name: a null platform (status 3) or a client the database does not know.
// False with the last error set and the line written.
bool FindTarget(KZSim& sim, InstallLog& log, KZPI_PlatformBase* platform, const char* hostName,
                ClientFacts* client) {
  // The platform object is tested for null and not used further: the platform type sent to the
  // peer comes from the request. The test precedes the lookup, so a bad call costs no database
  // read.
  if (platform == nullptr) {
    sim.setLastError(kErrMissingArgument);
    log.Line(kNullPlatform);
    sim.setOperationStatus(3);
    return false;
  }
  if (!LookupByHostName(hostName, client)) {
    sim.setLastError(kErrClientLookup);
    // The null test matters: LookupByHostName returns false for a null name, so such a call does
    // reach this line, and adding a null pointer to a std::string is undefined.
    log.Line(std::string("Failed to lookup for the client with host name : [") +
             (hostName != nullptr ? hostName : "") + "]");
    return false;
  }
  return true;
}

// A failure reply of a peer: its code becomes the session's, raised as an
// event. Returns 0, the initiators' failure.
int PeerFailed(KZSim& sim, unsigned long code) {
  // The callers return this result directly, before they copy anything into the reply they were
  // given, so a refusal by the peer leaves `rsp` unchanged.
  sim.setOperationStatus(2);
  sim.setLastError(code);
  sim.getEvMgr().eventHandlerError(code);
  return 0;
}

// Terminates each inline text of a peer's reply within its field.
template <size_t N>
void Terminate(char (&field)[N]) {
  // The array reference lets the compiler supply the field's size, so a pointer is rejected at
  // compile time. The last byte is overwritten whatever it holds: in a char[4], the bytes "abcd"
  // become "abc", while a shorter, terminated text reads as before.
  field[N - 1] = '\0';
}

// The initiators copy a reply as raw bytes, which ends no text by itself. Each reply type has its
// own overload, chosen by the pointer's type; a text field added to a reply needs a line in its
// overload.
void TerminateTexts(SIM_GetClientInfoV2Rsp_t* rsp) {
  Terminate(rsp->ClientName);
  Terminate(rsp->BaseInstallDir);
  Terminate(rsp->RemoteHostName);
  Terminate(rsp->JobResultsDir);
  Terminate(rsp->IndexCacheDir);
  Terminate(rsp->LogFilesDir);
}

void TerminateTexts(SIM_GetClientPatchInfoRsp_t* rsp) { Terminate(rsp->PatchList); }

void TerminateTexts(SIM_GetClientTimeZoneInfoRsp_t* rsp) {
  Terminate(rsp->TimeZoneInfo.StandardName);
  Terminate(rsp->TimeZoneInfo.DaylightName);
}

// The patch-list and time-zone exchanges: `req` (the application type only
// when `withAppType`) to `host`, and on success the whole reply into `rsp`.
template <typename Reply>
int AskWithPlainRequest(KZSim& sim, KZPI_PlatformBase* platform, const SIM_GetClientInfoReq_t& req,
                        bool withAppType, unsigned long requestType, unsigned long replyType,
                        Reply& rsp, const char* host) {
  if (platform == nullptr) {
    sim.setLastError(kErrMissingArgument);
    sim.getEvMgr().eventHandlerErrorDebug(kErrMissingArgument);
    sim.setOperationStatus(3);
    return 0;
  }
  // The request is built anew in the session's send area, so a field not copied below, such as the
  // application type of a time-zone request, goes out as constructed. `answer` points into the
  // receive area and means something only once the exchange has succeeded.
  auto* sent = new (sim.setupSendData(sizeof(SIM_GetClientInfoReq_t))) SIM_GetClientInfoReq_t();
  sent->RemotePlatformType = req.RemotePlatformType;
  auto* answer = reinterpret_cast<Reply*>(sim.setupRecvData());
  sim.setRemotePlatformType(req.RemotePlatformType);
  if (withAppType) {
    sent->RemoteAppType = req.RemoteAppType;
    sim.setRemoteAppType(req.RemoteAppType);
  }
  if (!sim.handleNetworkOperations(requestType, replyType, host, true, true)) return 0;
  if (answer->Status != 0) return PeerFailed(sim, answer->LastError);
  // Takes sizeof(rsp) raw bytes, so the reply must stay a flat structure: a member that owned
  // memory or pointed into the receive area would be shared rather than copied.
  std::memcpy(static_cast<void*>(&rsp), answer, sizeof(rsp));
  TerminateTexts(&rsp);
  return 1;
}

}  // namespace

// Sends whatever now lies in m_sendBuf, so a handler must have built its reply through
// setupSendData first. The type is set before the send, which takes it from m_msgType. A failed
// send sets operation status 2 and returns false, but no code is put in the last error here.
bool KZSim::sendQuietReply(unsigned long replyType) {
  m_msgType = replyType;
  m_subsystem = SIM_SUBSYSTEM_WORD;
  if (SendXDRMessage(m_msgType, &m_sendBuf, m_netInt, -1, m_netFlag).IsError()) {
    m_operationStatus = 2;
    return false;
  }
  return true;
}

// ---- GetClientInfo and its version 2

int KZSim::initiateGetClientInfo(KZPI_PlatformBase* platform, SIM_GetClientInfoV2Req_t& req,
                                 SIM_GetClientInfoV2Rsp_t& rsp, const char* hostName) {
  InstallLog log("KZSim::initiateGetClientInfo");
  ClientFacts client;
  if (!FindTarget(*this, log, platform, hostName, &client)) return 0;
  m_remotePlatformType = req.RemotePlatformType;
  // The release decides the message and the address alike: release 11, or 0 for an unread one,
  // goes with version 1 to `hostName`; release 12 goes with version 2 to the connect form.
  if (client.releaseId <= kLastReleaseOfVersion1) {
    auto* sent = new (setupSendData(sizeof(SIM_GetClientInfoReq_t))) SIM_GetClientInfoReq_t();
    sent->RemotePlatformType = req.RemotePlatformType;
    auto* answer = reinterpret_cast<SIM_GetClientInfoRsp_t*>(setupRecvData());
    if (!handleNetworkOperations(SIM_REQ_GetClientInfo, SIM_RSP_GetClientInfo, hostName, true,
                                 true)) {
      return 0;
    }
    if (answer->Status != 0) return PeerFailed(*this, answer->LastError);
    // The first version has no directories of the second: they stay empty.
    new (&rsp) SIM_GetClientInfoV2Rsp_t();
    rsp.Status = answer->Status;
    rsp.LastError = answer->LastError;
    rsp.RemotePlatformType = answer->RemotePlatformType;
    kzstrcpy(rsp.ClientName, answer->ClientName, sizeof(rsp.ClientName));
    kzstrcpy(rsp.BaseInstallDir, answer->BaseInstallDir, sizeof(rsp.BaseInstallDir));
    kzstrcpy(rsp.RemoteHostName, answer->RemoteHostName, sizeof(rsp.RemoteHostName));
    kzstrcpy(rsp.LogFilesDir, answer->LogFilesDir, sizeof(rsp.LogFilesDir));
  } else {
    auto* sent = new (setupSendData(sizeof(SIM_GetClientInfoV2Req_t))) SIM_GetClientInfoV2Req_t();
    sent->RemotePlatformType = req.RemotePlatformType;
    // The copies the request points at live until the exchange ends.
    sent->ClientName = &client.name[0];
    // The lengths include the terminator: a name "abc" is sent with 4, an empty one with 1. Taking
    // the address of the first character of an empty string is valid, as it yields the terminator.
    sent->ClientNameLen = static_cast<unsigned int>(client.name.size() + 1);
    sent->HostName = &client.host[0];
    sent->HostNameLen = static_cast<unsigned int>(client.host.size() + 1);
    // The copies go with this call: no pointer to them stays in the send area.
    struct Forget {
      SIM_GetClientInfoV2Req_t* request;
      // A destructor does this so that the failed exchange, the client's refusal and success are
      // covered alike. `client` is declared in the outer scope, so its strings still exist when
      // this runs at the end of the branch.
      ~Forget() {
        request->ClientName = nullptr;
        request->ClientNameLen = 0;
        request->HostName = nullptr;
        request->HostNameLen = 0;
      }
    } forget{sent};
    auto* answer = reinterpret_cast<SIM_GetClientInfoV2Rsp_t*>(setupRecvData());
    if (!handleNetworkOperations(SIM_REQ_GetClientInfoV2, SIM_RSP_GetClientInfoV2,
                                 client.connectForm.c_str(), true, true)) {
      log.Line(kExchangeFailed);
      return 0;
    }
    if (answer->Status != 0) {
      log.Line(kClientError);
      return PeerFailed(*this, answer->LastError);
    }
    std::memcpy(static_cast<void*>(&rsp), answer, sizeof(rsp));
    TerminateTexts(&rsp);
  }
  m_operationStatus = 0;
  log.Line(kCompleted);
  return 1;
}

void KZSim::buildReplyGetClientInfo(SIM_GetClientInfoReq_t* req, SIM_GetClientInfoRsp_t* rsp) {
  if (req == nullptr || rsp == nullptr) return;
  debugNetMsgPrint(req);
  new (rsp) SIM_GetClientInfoRsp_t();
  try {
    KZPI_PlatformBase platform(req->RemotePlatformType);
    // The process's current focus is handed over before the first query; a query added above this
    // line would run without it.
    platform.setFocus(KZPI_Focus::getFocus().c_str());
    if (platform.invalidKZPlatform() != 0) {
      rsp->Status = 2;
      rsp->LastError = kErrNoSuchPlatform;
    } else {
      rsp->RemotePlatformType = platform.getClassPIDPlatformType();
      kzstrcpy(rsp->BaseInstallDir, platform.getBaseHomeDirectory().c_str(),
               sizeof(rsp->BaseInstallDir));
      kzstrcpy(rsp->LogFilesDir, platform.getLogFilesDirectory().c_str(), sizeof(rsp->LogFilesDir));
    }
  } catch (...) {
    // Directories may already be filled in when the exception comes, so the reply is built anew
    // before the error is set: a failure carries no half of an answer.
    new (rsp) SIM_GetClientInfoRsp_t();
    rsp->Status = 2;
    rsp->LastError = kErrOutOfMemory;
  }
  debugNetMsgPrint(rsp);
}

void KZSim::buildReplyGetClientInfoV2(SIM_GetClientInfoV2Req_t* req,
                                      SIM_GetClientInfoV2Rsp_t* rsp) {
  if (req == nullptr || rsp == nullptr) return;
  new (rsp) SIM_GetClientInfoV2Rsp_t();
  try {
    KZPI_PlatformBase platform(req->RemotePlatformType);
    platform.setFocus(KZPI_Focus::getFocus().c_str());
    if (platform.invalidKZPlatform() != 0) {
      rsp->Status = 2;
      rsp->LastError = kErrNoSuchPlatform;
      return;
    }
    rsp->RemotePlatformType = platform.getClassPIDPlatformType();
    kzstrcpy(rsp->BaseInstallDir, platform.getBaseHomeDirectory().c_str(),
             sizeof(rsp->BaseInstallDir));
    kzstrcpy(rsp->LogFilesDir, platform.getLogFilesDirectory().c_str(), sizeof(rsp->LogFilesDir));
    // The codec delivers the name terminated within its length.
    const bool named = req->ClientName != nullptr && req->ClientName[0] != '\0';
    // The job results and index cache directories are extras: without a client name, or when the
    // platform object in question is not valid here, the field stays as constructed and the reply
    // is still a success. The two are tested apart, so one can be filled without the other.
    KZPI_Parrel parrel;
    if (named && parrel.invalidKZPlatform() == 0) {
      kzstrcpy(rsp->JobResultsDir, parrel.getJobResultsDirectory(req->ClientName).c_str(),
               sizeof(rsp->JobResultsDir));
    }
    KZPI_MediaAgent mediaAgent;
    if (named && mediaAgent.invalidKZPlatform() == 0) {
      kzstrcpy(rsp->IndexCacheDir, mediaAgent.getIndexCacheDirectory(req->ClientName).c_str(),
               sizeof(rsp->IndexCacheDir));
    }
  } catch (...) {
    new (rsp) SIM_GetClientInfoV2Rsp_t();
    rsp->Status = 2;
    rsp->LastError = kErrOutOfMemory;
  }
}

// The reply is sent whatever the builder found, a failure travelling in Status and LastError; the
// result tells just whether the send worked. With a null request the builder returns at once and
// the reply goes out as constructed.
bool KZSim::replyGetClientInfo(SIM_GetClientInfoReq_t* req) {
  auto* rsp = new (setupSendData(sizeof(SIM_GetClientInfoRsp_t))) SIM_GetClientInfoRsp_t();
  buildReplyGetClientInfo(req, rsp);
  return sendQuietReply(SIM_RSP_GetClientInfo);
}

bool KZSim::replyGetClientInfoV2(SIM_GetClientInfoV2Req_t* req) {
  auto* rsp = new (setupSendData(sizeof(SIM_GetClientInfoV2Rsp_t))) SIM_GetClientInfoV2Rsp_t();
  buildReplyGetClientInfoV2(req, rsp);
  return sendQuietReply(SIM_RSP_GetClientInfoV2);
}

// ---- GetMAIndexCacheUserInfo

int KZSim::initiateGetMAindexCacheUserInfo(KZPI_PlatformBase* platform,
                                           SIM_GetMAIndexCacheUserInfoReq_t& req,
                                           SIM_GetMAIndexCacheUserInfoRsp_t& rsp,
                                           const char* host) {
  if (platform == nullptr) return refuseRequest(kErrMissingArgument);
  auto* sent = new (setupSendData(sizeof(SIM_GetMAIndexCacheUserInfoReq_t)))
      SIM_GetMAIndexCacheUserInfoReq_t();
  sent->RemotePlatformType = req.RemotePlatformType;
  sent->SetFlag = req.SetFlag;
  kzstrcpy(sent->UserName, req.UserName, sizeof(sent->UserName));
  kzstrcpy(sent->Password, req.Password, sizeof(sent->Password));
  auto* answer = reinterpret_cast<SIM_GetMAIndexCacheUserInfoRsp_t*>(setupRecvData());
  debugNetMsgPrint(sent);
  m_remotePlatformType = req.RemotePlatformType;
  // The result is held rather than tested at once so that the password is wiped from the send area
  // after a failed exchange as well as after a good one.
  const bool exchanged = handleNetworkOperations(SIM_REQ_GetMAIndexCacheUserInfo,
                                                 SIM_RSP_GetMAIndexCacheUserInfo, host, true, true);
  // The password left in the send area goes with the next request.
  std::memset(sent->Password, 0, sizeof(sent->Password));
  if (!exchanged) return 0;
  debugNetMsgPrint(answer);
  if (answer->Status != 0) return PeerFailed(*this, answer->LastError);
  m_operationStatus = 0;
  std::memcpy(static_cast<void*>(&rsp), answer, sizeof(rsp));
  Terminate(rsp.UserName);
  Terminate(rsp.Password);
  return 1;
}

void KZSim::buildReplyGetMAIndexCacheUserInfo(SIM_GetMAIndexCacheUserInfoReq_t* /*req*/,
                                              SIM_GetMAIndexCacheUserInfoRsp_t* /*rsp*/) {}

bool KZSim::replyGetMAIndexCacheUserInfo(SIM_GetMAIndexCacheUserInfoReq_t* req) {
  auto* rsp = new (setupSendData(sizeof(SIM_GetMAIndexCacheUserInfoRsp_t)))
      SIM_GetMAIndexCacheUserInfoRsp_t();
  buildReplyGetMAIndexCacheUserInfo(req, rsp);
  return sendQuietReply(SIM_RSP_GetMAIndexCacheUserInfo);
}

// ---- GetClientPatchInfo

int KZSim::initiateGetClientPatchInfo(KZPI_PlatformBase* platform, SIM_GetClientInfoReq_t& req,
                                      SIM_GetClientPatchInfoRsp_t& rsp, const char* host) {
  // The application type is sent here because the answering side picks the patch list by it; the
  // time-zone request passes false and leaves it out.
  return AskWithPlainRequest(*this, platform, req, true, SIM_REQ_GetClientPatchInfo,
                             SIM_RSP_GetClientPatchInfo, rsp, host);
}

bool KZSim::replyGetClientPatchInfo(SIM_GetClientInfoReq_t* req) {
  auto* rsp =
      new (setupSendData(sizeof(SIM_GetClientPatchInfoRsp_t))) SIM_GetClientPatchInfoRsp_t();
  if (req != nullptr) {
    debugNetMsgPrint(req);
    try {
      KZPI_PlatformBase platform(req->RemotePlatformType);
      platform.setFocus(KZPI_Focus::getFocus().c_str());
      kzstrcpy(rsp->PatchList, platform.getPatchList(static_cast<int>(req->RemoteAppType)).c_str(),
               sizeof(rsp->PatchList));
    } catch (...) {
      // An exception empties the list and changes neither Status nor LastError, which stay as
      // constructed.
      rsp->PatchList[0] = '\0';
    }
  }
  return sendQuietReply(SIM_RSP_GetClientPatchInfo);
}

// ---- GetClientTimeZoneInfo

int KZSim::initiateGetClientTimeZoneInfo(KZPI_PlatformBase* platform, SIM_GetClientInfoReq_t& req,
                                         SIM_GetClientTimeZoneInfoRsp_t& rsp, const char* host) {
  return AskWithPlainRequest(*this, platform, req, false, SIM_REQ_GetClientTimeZoneInfo,
                             SIM_RSP_GetClientTimeZoneInfo, rsp, host);
}

bool KZSim::replyGetClientTimeZoneInfo(SIM_GetClientInfoReq_t* /*req*/) { return true; }

// ---- GetOSandSPInfo

int KZSim::initiateGetOSandSPInfo(KZPI_PlatformBase* platform, SIM_OSandSPinfoReq_t& req,
                                  SIM_OSandSPinfoRsp_t& rsp, const char* hostName) {
  InstallLog log("KZSim::initiateGetOSandSPInfo");
  ClientFacts client;
  if (!FindTarget(*this, log, platform, hostName, &client)) return 0;
  auto* sent = new (setupSendData(sizeof(SIM_OSandSPinfoReq_t))) SIM_OSandSPinfoReq_t();
  sent->RemotePlatformType = req.RemotePlatformType;
  auto* answer = reinterpret_cast<SIM_OSandSPinfoRsp_t*>(setupRecvData());
  debugNetMsgPrint(sent);
  m_remotePlatformType = req.RemotePlatformType;
  if (!handleNetworkOperations(SIM_REQ_GetOSandSPInfo, SIM_RSP_GetOSandSPInfo,
                               client.connectForm.c_str(), true, true)) {
    log.Line(kExchangeFailed);
    return 0;
  }
  debugNetMsgPrint(answer);
  if (answer->Status != 0) {
    log.Line(kClientError);
    return PeerFailed(*this, answer->LastError);
  }
  m_operationStatus = 0;
  std::memcpy(static_cast<void*>(&rsp), answer, sizeof(rsp));
  log.Line(kCompleted);
  return 1;
}

void KZSim::buildReplyGetOSandSPInfo(SIM_OSandSPinfoReq_t* req, SIM_OSandSPinfoRsp_t* rsp) {
  if (req == nullptr || rsp == nullptr) return;
  debugNetMsgPrint(req);
  new (rsp) SIM_OSandSPinfoRsp_t();
  // Stays false unless the platform object was built, given the focus and found valid. An
  // exception therefore answers kErrNoSuchPlatform here, where the GetClientInfo builders answer
  // kErrOutOfMemory.
  bool installed = false;
  try {
    KZPI_PlatformBase platform(req->RemotePlatformType);
    platform.setFocus(KZPI_Focus::getFocus().c_str());
    installed = platform.invalidKZPlatform() == 0;
  } catch (...) {
    installed = false;
  }
  if (!installed) {
    rsp->Status = 2;
    rsp->LastError = kErrNoSuchPlatform;
  }
  debugNetMsgPrint(rsp);
}

bool KZSim::replyGetOSandSPInfo(SIM_OSandSPinfoReq_t* req) {
  auto* rsp = new (setupSendData(sizeof(SIM_OSandSPinfoRsp_t))) SIM_OSandSPinfoRsp_t();
  buildReplyGetOSandSPInfo(req, rsp);
  return sendQuietReply(SIM_RSP_GetOSandSPInfo);
}

// ---- SetMAIndexCacheDirInRegistry

int KZSim::initiateSetMAIndexCacheDirInRegistry(const std::string& directory,
                                                const std::string& mediaAgentHost) {
  auto* sent =
      new (setupSendData(sizeof(SIM_SetMAIndexCacheDirReq_t))) SIM_SetMAIndexCacheDirReq_t();
  auto* answer = reinterpret_cast<SIM_SetMAIndexCacheDirRsp_t*>(setupRecvData());
  // The request takes a pointer, so the directory is copied with its terminator: 10 characters
  // take 11 bytes. The nothrow form gives null instead of throwing, and the owner frees the copy
  // on each return below.
  std::unique_ptr<char[]> copy(new (std::nothrow) char[directory.size() + 1]);
  if (!copy) {
    m_lastError = kErrOutOfMemory;
    return 0;
  }
  std::memcpy(copy.get(), directory.c_str(), directory.size() + 1);
  sent->IndexCacheDir = copy.get();
  // Unlike the other initiators in this group, this one keeps the exchange apart from the closing
  // of the session, which the second call does with types 0 and the last two flags swapped. The
  // result is held until then so that the session is closed after a failure too.
  const bool exchanged = handleNetworkOperations(SIM_REQ_SetMAIndexCacheDirInRegistry,
                                                 SIM_RSP_SetMAIndexCacheDirInRegistry,
                                                 mediaAgentHost.c_str(), true, false);
  // Cleared before the closing call and before the copy is freed at return, so the send area holds
  // no pointer to freed memory.
  sent->IndexCacheDir = nullptr;
  handleNetworkOperations(0, 0, mediaAgentHost.c_str(), false, true);
  if (!exchanged) return 0;
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_lastError = kzsim_internal::ReplyCode(answer->LastError);
    return 0;
  }
  return 1;
}

// setString reports failure with 0, the reverse of the codes returned here, where 0 is success.
// The code is read from the same `info` object that failed, while it still exists. The length
// passed leaves out the terminator.
unsigned long KZSim::buildReplySetMAIndexCacheDirInRegistry(const std::string& directory) {
  KZPlatformInfo info;
  if (info.setString("MediaAgent", "dFSINDEXCACHE", directory.c_str(),
                     static_cast<int>(directory.size())) == 0) {
    return info.getLastError();
  }
  return 0;
}

bool KZSim::replySetMAIndexCacheDirInRegistry(SIM_SetMAIndexCacheDirReq_t* req) {
  auto* rsp =
      new (setupSendData(sizeof(SIM_SetMAIndexCacheDirRsp_t))) SIM_SetMAIndexCacheDirRsp_t();
  unsigned long code = kErrOutOfMemory;
  try {
    // A missing request or directory is replaced before the call because building a std::string
    // from a null pointer is undefined. The builder may throw and the peer still has to get an
    // answer, so the catch supplies a code.
    code = buildReplySetMAIndexCacheDirInRegistry(
        req != nullptr && req->IndexCacheDir != nullptr ? req->IndexCacheDir : "");
  } catch (...) {
    code = kErrOutOfMemory;
  }
  if (code != 0) rsp->Status = 2;
  rsp->LastError = code;
  return sendQuietReply(SIM_RSP_SetMAIndexCacheDirInRegistry);
}
