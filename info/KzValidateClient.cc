// The client-side validation facade: one fresh session per request to a
// remote client or MediaAgent, the answers kept in the object.
#include "KzSim/KzValidateClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "KzSim/KzSim.h"

namespace {

// Stands for a host name, a platform type or a caller's pointer that is missing; callers read it
// from m_lastError after a 0 return.
constexpr unsigned long kMissingArgument = 0x400008c;
constexpr unsigned long kInvalidPlatform = 0x4000123;
constexpr unsigned long kInvalidArguments = 0x4000006;
// The facade's fixed key to the event service.
constexpr uint32_t kEventAppKey = 0x7F49598F;

// Copies `text` into `field` of `size` bytes, cut to size - 1, always
// terminated; a null text empties the field.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  // Handled first because strnlen must not be given a null pointer.
  if (text == nullptr) {
    field[0] = '\0';
    return;
  }
  // Reads at most N - 1 characters of the source. With a 4-byte field and "abcdef", n is 3 and the
  // field ends up as "abc" plus the terminator.
  size_t n = strnlen(text, N - 1);
  memcpy(field, text, n);
  field[n] = '\0';
}

// Reads an inline text of a reply no further than its field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  // A field filled to its last byte has no terminator; the bound then takes all N bytes instead of
  // reading on into the next member.
  return std::string(field, strnlen(field, N));
}

}  // namespace

// Creates its own platform object of class 4 and marks it as owned, so that the destructor deletes
// it.
KZValidateClient::KZValidateClient() : m_platform(new KZPI_PlatformBase(4)), m_ownsPlatform(true) {
  init();
}

// The pointer is stored as given, so the platform must outlive this object. Null is accepted here:
// init skips it, and remoteReady later refuses each request with kInvalidPlatform.
KZValidateClient::KZValidateClient(KZPI_PlatformBase* platform) : m_platform(platform) { init(); }

void KZValidateClient::init() {
  // Must come before the event set-up below, which derives the event client type from this value.
  if (m_platform != nullptr) m_localPlatformType = m_platform->getClassPIDPlatformType();
  // The poster is started only if it is not yet ready and a focus is set. A failed start is
  // reported but does not stop construction, so requests can still be made.
  if (!m_event.getReady() && !KZPI_Focus::getFocus().empty()) {
    int clientType = EvEvent::getEventClientType(m_localPlatformType);
    if (!m_event.initialize(clientType, kEventAppKey, 0, nullptr, nullptr)) {
      m_event.Error("KZValidateClient", "Event Handler failed to initialize!");
    }
    m_eventStarted = true;
  }
}

KZValidateClient::~KZValidateClient() {
  // explicit_bzero rather than memset, because a compiler may drop a plain memset on memory that
  // is about to go away.
  explicit_bzero(m_indexCachePassword, sizeof(m_indexCachePassword));
  if (m_eventStarted) m_event.terminate();
  if (m_ownsPlatform) delete m_platform;
}

void KZValidateClient::setRemoteHostName(const char* host) { CopyField(m_remoteHostName, host); }

// `format` must hold exactly one %ld, since the code is passed as a long. snprintf cuts the line
// to 255 characters.
void KZValidateClient::errorLine(const char* tag, const char* format, unsigned long code) {
  char line[256];
  snprintf(line, sizeof(line), format, static_cast<long>(code));
  m_event.Error(tag, line);
}

// The common gate of the requests that go to the remote host. Missing arguments are tested before
// the platform, and they only set m_lastError; an invalid platform also posts an event.
// `catalogueText` chooses whether that event takes its text from the message catalogue or uses the
// fixed sentence.
bool KZValidateClient::remoteReady(const char* tag, bool argumentsGiven, bool catalogueText) {
  if (m_remoteHostName[0] == '\0' || m_remotePlatformType == 0 || !argumentsGiven) {
    m_lastError = kMissingArgument;
    return false;
  }
  if (m_platform == nullptr || m_platform->invalidKZPlatform() != 0) {
    m_lastError = kInvalidPlatform;
    if (catalogueText) {
      char text[512];
      EvEvent::evPrintf(kInvalidPlatform, text, sizeof(text), 0);
      m_event.Error(tag, text);
    } else {
      m_event.Error(tag, "The requested KZ Platform class is invalid, internal error.");
    }
    return false;
  }
  return true;
}

// Returns 1 on success and 0 on failure, with the reason in m_lastError. The members are written
// only after the session has succeeded, so a failed request leaves the earlier answers in place.
int KZValidateClient::getClientInfo() {
  const char* tag = "KZValidateClient::GetClientInfo";
  if (!remoteReady(tag, true)) return 0;
  KZSim sim(&m_event);
  SIM_GetClientInfoV2Req_t request;
  request.reserved = m_remoteAppType;
  request.RemotePlatformType = m_remotePlatformType;
  SIM_GetClientInfoV2Rsp_t reply;
  if (!sim.initiateGetClientInfo(m_platform, request, reply, m_remoteHostName)) {
    m_lastError = sim.getLastError();
    errorLine(tag, "initiateGetClientInfo failed with error code %ld", m_lastError);
    return 0;
  }
  // Platform type and host name are replaced by what the client reports, so later requests of this
  // object use the reported values and not those first set.
  m_remotePlatformType = reply.RemotePlatformType;
  CopyField(m_remoteHostName, FieldText(reply.RemoteHostName).c_str());
  CopyField(m_baseInstallDir, FieldText(reply.BaseInstallDir).c_str());
  m_clientName = FieldText(reply.ClientName);
  // These three directories are replaced only when the reply carries one; an empty field keeps the
  // earlier value. The fields above are taken even when empty.
  if (reply.JobResultsDir[0] != '\0') CopyField(m_jobResultsDir, FieldText(reply.JobResultsDir).c_str());
  if (reply.IndexCacheDir[0] != '\0') CopyField(m_indexCacheDir, FieldText(reply.IndexCacheDir).c_str());
  if (reply.LogFilesDir[0] != '\0') CopyField(m_logFilesDir, FieldText(reply.LogFilesDir).c_str());
  return 1;
}

// The return value says whether the question could be asked, not whether a job runs: the answer is
// left in m_jobStatus. The request goes to the host named by the platform object, not to
// m_remoteHostName, so remoteReady is not used. It names the client by m_clientName, which
// getClientInfo fills.
int KZValidateClient::isJobInProgress() {
  const char* tag = "KZValidateClient::isJobInProgress";
  if (m_platform == nullptr || m_platform->invalidKZPlatform() != 0) {
    m_lastError = kInvalidPlatform;
    m_event.Error(tag, "The requested KZ Platform class is invalid, internal error.");
    return 0;
  }
  KZSim sim(&m_event);
  SIM_JobsInProgressReq_t request;
  CopyField(request.ClientName, m_clientName.c_str());
  request.ApplicationType = m_jobCheckAppType;
  SIM_JobsInProgressRsp_t reply;
  if (!sim.initiateClientJobStatus(&request, &reply, m_platform->getVurozirrHostName())) {
    m_lastError = sim.getLastError();
    errorLine(tag, "initiateClientJobStatus failed with error code %ld", m_lastError);
    return 0;
  }
  m_jobStatus = reply.JobStatus;
  return 1;
}

int KZValidateClient::getOSandSPinfoFromClient(std::string& os, std::string& sp) {
  const char* tag = "KZValidateClient::getOSandSPinfoFromClient";
  if (!remoteReady(tag, true)) return 0;
  KZSim sim(&m_event);
  SIM_OSandSPinfoReq_t request;
  request.RemotePlatformType = m_remotePlatformType;
  SIM_OSandSPinfoRsp_t reply;
  if (!sim.initiateGetOSandSPInfo(m_platform, request, reply, m_remoteHostName)) {
    m_lastError = sim.getLastError();
    errorLine(tag, "initiateGetOSandSPInfo failed with error code %ld", m_lastError);
    return 0;
  }
  // The texts point into the session's receive area, which goes with `sim`.
  os = reply.OSText != nullptr ? reply.OSText : "";
  // A std::string cannot be built from a null pointer, so a missing text becomes an empty one.
  sp = reply.SPText != nullptr ? reply.SPText : "";
  return 1;
}

// `size` is the buffer's capacity on entry and the text length, without terminator, on success.
// The directory is fetched through getClientInfo only when none is held yet; a held one is
// returned without a new request.
int KZValidateClient::getLogFilesDir(char* buffer, int* size) {
  if (buffer == nullptr || size == nullptr) return 0;
  if (m_logFilesDir[0] == '\0' && getClientInfo() == 0) return 0;
  if (m_logFilesDir[0] == '\0') return 0;
  size_t length = strlen(m_logFilesDir);
  // The length must be below the capacity to leave room for the terminator: 8 characters need a
  // size of at least 9. A negative size is refused before the cast would turn it into a huge
  // number.
  if (*size < 0 || length >= static_cast<size_t>(*size)) return 0;
  memcpy(buffer, m_logFilesDir, length + 1);
  *size = static_cast<int>(length);
  return 1;
}

int KZValidateClient::getAppTypesOnTessary(long long& first, unsigned long key,
                                           std::list<long>& types, bool last) {
  types.clear();
  // Checks a local platform object of class 1; the object's own m_platform plays no part in this
  // request.
  KZPI_PlatformBase vurozir(1);
  if (vurozir.invalidKZPlatform() != 0) {
    m_lastError = kInvalidPlatform;
    m_event.Error("KZValidateClient::getAppTypesOnTessary",
                  "This function can be used only on the Vurozirr platform.");
    return 0;
  }
  KZSim sim(&m_event);
  if (!sim.getAppTypesOnTessary(first, key, types, last)) {
    m_lastError = sim.getLastError();
    return 0;
  }
  return 1;
}

int KZValidateClient::getClientPatchInfo(char* buffer, int size) {
  const char* tag = "KZValidateClient::getClientPatchInfo";
  // A size below 1 leaves no room even for the terminator: refused before
  // the buffer is touched.
  if (buffer == nullptr || size < 1) {
    m_lastError = kMissingArgument;
    return 0;
  }
  // Emptied before anything can fail, so the caller finds a valid empty string after any later 0
  // return.
  buffer[0] = '\0';
  if (!remoteReady(tag, true)) return 0;
  KZSim sim(&m_event);
  SIM_GetClientInfoReq_t request;
  request.RemoteAppType = m_remoteAppType;
  request.RemotePlatformType = m_remotePlatformType;
  SIM_GetClientPatchInfoRsp_t reply;
  if (!sim.initiateGetClientPatchInfo(m_platform, request, reply, m_remoteHostName)) {
    m_lastError = sim.getLastError();
    errorLine(tag, "getPatchInfo failed with error code %ld", m_lastError);
    return 0;
  }
  std::string patches = FieldText(reply.PatchList);
  if (!patches.empty()) {
    CopyField(m_patchList, patches.c_str());
    // One byte is kept for the terminator: a 25-character list and a size of 10 give n = 9. The
    // cut is silent, and the call still returns 1.
    size_t n = std::min(patches.size(), static_cast<size_t>(size) - 1);
    memcpy(buffer, patches.data(), n);
    buffer[n] = '\0';
  }
  return 1;
}

// `info` is written only on success. An invalid platform is reported here with the catalogue text.
int KZValidateClient::getClientTimeZoneInfo(SIM_TimeZoneInfo_t& info) {
  if (!remoteReady("KZValidateClient::getClientTimeZoneInfo", true, true)) return 0;
  KZSim sim(&m_event);
  SIM_GetClientInfoReq_t request;
  request.RemotePlatformType = m_remotePlatformType;
  SIM_GetClientTimeZoneInfoRsp_t reply;
  if (!sim.initiateGetClientTimeZoneInfo(m_platform, request, reply, m_remoteHostName)) {
    m_lastError = sim.getLastError();
    return 0;
  }
  info = reply.TimeZoneInfo;
  return 1;
}

// Flag 0 with empty user and password asks for the present account; the answer goes into the
// members.
int KZValidateClient::getMAIndexCacheUserInfo() {
  return askIndexCacheUser("KZValidateClient::getMAIndexCacheUserInfo", 0, "", "");
}

int KZValidateClient::setMAIndexCacheUserInfo(char* user, char* password) {
  const char* tag = "KZValidateClient::setMAIndexCacheUserInfo";
  if (user == nullptr || password == nullptr) {
    m_lastError = kMissingArgument;
    return 0;
  }
  return askIndexCacheUser(tag, 1, user, password);
}

// Shared by the get and set calls, which differ only in the flag and the texts sent. `user` and
// `password` must not be null when copied; the setter checks this beforehand.
int KZValidateClient::askIndexCacheUser(const char* tag, unsigned int setFlag, const char* user,
                                        const char* password) {
  if (!remoteReady(tag, true)) return 0;
  KZSim sim(&m_event);
  SIM_GetMAIndexCacheUserInfoReq_t request;
  request.RemotePlatformType = m_remotePlatformType;
  request.SetFlag = setFlag;
  CopyField(request.UserName, user);
  CopyField(request.Password, password);
  SIM_GetMAIndexCacheUserInfoRsp_t reply;
  bool sent = sim.initiateGetMAindexCacheUserInfo(m_platform, request, reply, m_remoteHostName);
  // Wiped before the result is looked at, so that the success and failure paths both pass through
  // it.
  explicit_bzero(request.Password, sizeof(request.Password));
  if (!sent) {
    m_lastError = sim.getLastError();
    errorLine(tag, "initiateGetMAindexCacheUserInfo failed with error code %ld", m_lastError);
    return 0;
  }
  m_remotePlatformType = reply.RemotePlatformType;
  // An empty user or password in the reply leaves the stored one unchanged.
  if (reply.UserName[0] != '\0') CopyField(m_indexCacheUser, FieldText(reply.UserName).c_str());
  if (reply.Password[0] != '\0') CopyField(m_indexCachePassword, FieldText(reply.Password).c_str());
  explicit_bzero(reply.Password, sizeof(reply.Password));
  return 1;
}

// Returns 0 for success and an error code otherwise, the reverse of the 1 and 0 used by the other
// requests here. Empty arguments are reported by the return value alone; m_lastError is not
// touched.
unsigned long KZValidateClient::setMAIndexCacheDirInReg(const std::string& directory,
                                                        const std::string& mediaAgent) {
  if (directory.empty() || mediaAgent.empty()) {
    m_event.Debug("setMAIndexCacheDirInReg", "Invalid arguments passed.");
    return kInvalidArguments;
  }
  KZSim sim(&m_event);
  if (!sim.initiateSetMAIndexCacheDirInRegistry(directory, mediaAgent)) {
    m_lastError = sim.getLastError();
    std::string line = "initiateSetMAIndexCacheDirInRegistry failed to set MA Index Cache Dir [" +
                       directory + "] on MediAgent [" + mediaAgent + "]. Error code [" +
                       std::to_string(static_cast<long>(m_lastError)) + "]";
    m_event.Debug("setMAIndexCacheDirInReg", line.c_str());
    return m_lastError;
  }
  return 0;
}
