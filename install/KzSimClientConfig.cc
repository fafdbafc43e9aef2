// Client configuration exchanges: SetClientInfoV4 (0x40000ae -> 0x40000af)
// and IsClientReleaseSupported (0x40000d6 -> 0x40000d7), client sides;
// GetClientConfigInfo (0x40000ce -> 0x40000cf) and DockClient (0x40000d4 ->
// 0x40000d5), server sides; and changeClientName.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "KzSim/ETsnprintf.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"
#include "platform/db/db_errors.h"
#include "platform/net/CKzNetwork.h"
#include "platform/pi/kz_password.h"
#include "platform/pi/kzpi.h"
#include "platform/records/kz_client.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrPostedWithHost = 0x400015b;
constexpr unsigned long kErrPeerFailed = 0x40001c0;

// Texts of the fixed 257-byte fields of a request.
constexpr size_t kField = 257;
// The text of a DockClient reply, and the buffers of GetClientConfigInfo.
constexpr unsigned int kMsgCapacity = 4096;
constexpr int kPathBuffer = 1025;
constexpr size_t kCopyBlock = 8192;

// True when `text` is given and not empty (a non-null pointer to "" does not
// count as a value to send).
bool Given(const char* text) { return text != nullptr && *text != '\0'; }

// Overwrites and frees a heap text that held a credential.
void WipeText(char*& text) {
  if (text == nullptr) return;
  volatile char* p = text;
  while (*p != '\0') *p++ = '\0';
  delete[] text;
  text = nullptr;
}

}  // namespace

// ---- SetClientInfoV4, client side

bool KZSim::initiateSetClientInfoV4(const char* hostName, unsigned long platformType,
                                    const char* vurozirClientName, const char* newClientName,
                                    char* networkPassword, const char* newVurozirClientName,
                                    const char* newJobResultsDir, const char* newIndexCacheDir,
                                    const char* clientHostName, const char* vurozirHostName,
                                    const std::string& oldClientName) {
  static const char kTag[] = "KZSim::initiateSetClientInfoV4";
  m_operationStatus = 0;
  const bool anyChange = newClientName != nullptr || networkPassword != nullptr ||
                         newVurozirClientName != nullptr || newJobResultsDir != nullptr ||
                         newIndexCacheDir != nullptr;
  if (hostName == nullptr || vurozirClientName == nullptr || !anyChange ||
      (platformType != 1 && platformType != 2 && platformType != 4)) {
    m_lastError = kErrInvalidArgument;
    m_evMgr.eventHandlerError(kErrInvalidArgument);
    m_operationStatus = 3;
    return false;
  }
  KZPI_Vurozirr vurozir;
  if (vurozir.invalidKZPlatform() != 0) {
    m_lastError = SIM_ERR_NO_VALID_PLATFORM;
    m_evMgr.eventHandlerErrorDebug(SIM_ERR_NO_VALID_PLATFORM);
    m_operationStatus = 3;
    return false;
  }

  auto* request =
      new (setupSendData(sizeof(SIM_SetClientInfoV4Req_t))) SIM_SetClientInfoV4Req_t();
  auto* answer = reinterpret_cast<SIM_SetClientInfoV4Rsp_t*>(setupRecvData());
  request->PlatformType = platformType;
  kzstrcpy(request->VurozirClientName, vurozirClientName, kField);
  kzstrcpy(request->NewClientName, newClientName, kField);
  kzstrcpy(request->OldClientName, oldClientName.c_str(), kField);
  kzstrcpy(request->NewVurozirClientName, newVurozirClientName, kField);
  kzstrcpy(request->NewJobResultsDir, newJobResultsDir, kField);
  kzstrcpy(request->NewIndexCacheDir, newIndexCacheDir, kField);

  // Every copy this call makes is released below, whichever way it ends.
  char* enciphered = nullptr;
  char* clientHost = nullptr;
  char* vurozirHost = nullptr;
  auto release = [&]() {
    request->NetworkPassword = nullptr;
    request->NetworkPasswordLen = 0;
    request->ClientHostName = nullptr;
    request->VurozirHostName = nullptr;
    WipeText(enciphered);
    simFreeText(clientHost);
    simFreeText(vurozirHost);
  };
  if ((Given(clientHostName) && (clientHost = simAllocText(clientHostName, nullptr)) == nullptr) ||
      (Given(vurozirHostName) &&
       (vurozirHost = simAllocText(vurozirHostName, nullptr)) == nullptr)) {
    release();
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    m_operationStatus = 2;
    return false;
  }
  request->ClientHostName = clientHost;
  request->VurozirHostName = vurozirHost;
  if (Given(networkPassword)) {
    int length = 0;
    const int code = simEncrypt(networkPassword, enciphered, length);
    if (code != 0) {
      release();
      m_lastError = static_cast<unsigned long>(code);
      m_evMgr.Debug(kTag, "Failed to encrypt the network password. Error [0x%x]", code);
      m_operationStatus = 2;
      return false;
    }
    request->NetworkPassword = enciphered;
    request->NetworkPasswordLen = static_cast<unsigned int>(length) + 1;
  }

  KZSimEvMgr log;
  simInitLogging(log, KZPI_Focus::getFocus());
  unsigned long kzdPort = 0;
  unsigned long evmgrcPort = 0;
  bool found = false;
  try {
    KZClient client(oldClientName.c_str(), false, 0);
    found = client.lookup() == kzdb::kOk && client.getKZDPort(kzdPort) == kzdb::kOk &&
            client.getevmgrcPort(evmgrcPort) == kzdb::kOk;
  } catch (...) {
    found = false;
  }
  if (!found) {
    release();
    m_lastError = kErrClientLookup;
    const std::string line =
        std::string("Failed to lookup for the client with host name : [") + hostName + "]";
    log.logIt(kTag, "Critical", line.c_str(), '\n');
    return false;
  }

  std::string target;
  try {
    target = MangleHostName(hostName, Given(newClientName) ? newClientName : oldClientName.c_str(),
                            kzdPort, evmgrcPort);
  } catch (...) {
    release();
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    m_operationStatus = 2;
    return false;
  }
  m_evMgr.Debug(kTag, "Connecting to [%s]", target.c_str());
  debugNetMsgPrint(request);
  m_remotePlatformType = platformType;
  const bool exchanged = handleNetworkOperationsPreInstall(
      SIM_REQ_SetClientInfoV4, SIM_RSP_SetClientInfoV4, target.c_str(), platformType, true, true);
  release();
  if (!exchanged) {
    m_evMgr.Debug(kTag, "%s", "handleNetworkOperationsNetware failed. Check the connectivity.");
    return false;
  }
  debugNetMsgPrint(answer);
  if (answer->Status != 0) {
    // A failure without a code must not read as success to the caller.
    m_lastError = answer->ErrorCode != 0 ? answer->ErrorCode : kErrPeerFailed;
    if (m_lastError == kErrPostedWithHost) {
      m_evMgr.eventHandlerError(simEvMinor, kErrPostedWithHost, hostName, 0);
    } else {
      m_evMgr.eventHandlerError(m_lastError);
    }
    return false;
  }
  return true;
}

// ---- IsClientReleaseSupported, client side

unsigned long KZSim::initiateIsClientReleaseSupported(const char* releaseText,
                                                      const char* hostName, bool& supported) {
  supported = false;
  auto* request = new (setupSendData(sizeof(SIM_IsClientReleaseSupportedReq_t)))
      SIM_IsClientReleaseSupportedReq_t();
  auto* answer = reinterpret_cast<SIM_IsClientReleaseSupportedRsp_t*>(setupRecvData());
  request->Release = simAllocText(releaseText, nullptr);
  if (request->Release == nullptr) {
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    return m_lastError;
  }
  debugNetMsgPrint(request);
  const bool exchanged = handleNetworkOperationsNetware(
      SIM_REQ_IsClientReleaseSupported, SIM_RSP_IsClientReleaseSupported, hostName, true, false);
  simFreeText(request->Release);
  if (!exchanged) {
    m_failureText =
        "handleNetworkOperationsNetware() failed for message SIM_IS_CLIENT_REL_SUPPORTED_REQ";
    return m_lastError;
  }
  handleNetworkOperations(0, 0, hostName, false, true);
  debugNetMsgPrint(answer);
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_replyErrorCode = answer->ErrorCode != 0 ? answer->ErrorCode : kErrPeerFailed;
    m_lastError = m_replyErrorCode;
    return m_replyErrorCode;
  }
  supported = answer->Supported != 0;
  m_replyErrorCode = 0;
  return 0;
}

// ---- GetClientConfigInfo, server side

namespace {

// Writes all `n` bytes of `data` to `fd`; false when a write fails.
bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Copies the file `from` to `to` (mode 0755 less the umask) through a
// temporary file beside it, renamed over `to` only once whole, so that a
// failing copy leaves an older `to` as it was. A `to` that already is `from`
// counts as copied and is left alone; one that exists as anything but a
// regular file is refused. False when an open, a read or a write fails.
bool CopyFile(const char* from, const char* to) {
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat source;
  struct stat existing;
  if (fstat(in, &source) != 0) {
    close(in);
    return false;
  }
  if (stat(to, &existing) == 0) {
    const bool same = existing.st_dev == source.st_dev && existing.st_ino == source.st_ino;
    if (same || !S_ISREG(existing.st_mode)) {
      close(in);
      return same;
    }
  }
  std::string temporary;
  int out = -1;
  for (int attempt = 0; out < 0 && attempt < 100; ++attempt) {
    temporary = std::string(to) + ".kzcopy" + std::to_string(getpid()) + "." +
                std::to_string(attempt);
    out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    close(in);
    return false;
  }
  char block[kCopyBlock];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, block, sizeof(block));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, block, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (ok && rename(temporary.c_str(), to) != 0) ok = false;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace

void KZSim::buildreplyGetClientConfigInfo(SIM_GetClientConfigInfoReq_t* /*request*/,
                                          SIM_GetClientConfigInfoRsp_t* reply) {
  static const char kTag[] = "KZSim::buildreplyGetClientConfigInfo";
  KZPlatformInfo info;
  char directory[kPathBuffer] = {};
  char path[kPathBuffer] = {};
  int length = kPathBuffer;
  if (!info.getString("Session", "dFILEXFERDIR", directory, &length)) {
    m_evMgr.Debug(kTag, "%s", "Failed to read the file transfer directory.");
    return;
  }
  // An empty directory would put the copy at the root of the file system.
  if (directory[0] == '\0') {
    m_evMgr.Debug(kTag, "%s", "The file transfer directory is empty.");
    return;
  }
  length = kPathBuffer;
  if (!info.getString("Session", "sPreImageFile", path, &length)) {
    m_evMgr.Debug(kTag, "%s", "Failed to read the pre-image file name.");
    return;
  }
  const char* separator = std::strrchr(path, '\\');
  if (separator == nullptr) separator = std::strrchr(path, '/');
  if (separator == nullptr || separator[1] == '\0') {
    m_evMgr.Debug(kTag, "No file name in the pre-image path [%s]", path);
    return;
  }
  const char* base = separator + 1;
  kzstrcpy(reply->PreImageFile, base, sizeof(reply->PreImageFile));

  const size_t dirLength = std::strlen(directory);
  const bool ends = dirLength > 0 && (directory[dirLength - 1] == '/' ||
                                      directory[dirLength - 1] == '\\');
  const std::string target = std::string(directory) + (ends ? "" : "/") + base;
  // The directory buffer bounds the joined path: a longer one is not copied.
  if (target.size() > kPathBuffer - 1) {
    m_evMgr.Debug(kTag, "The target path for [%s] is too long", base);
    return;
  }
  if (!CopyFile(path, target.c_str())) {
    m_evMgr.Debug(kTag, "Failed to copy [%s] to [%s]", path, target.c_str());
    return;
  }
  reply->Status = 0;
  reply->Copied = 1;
  reply->Reserved1[0] = '\0';
  reply->Reserved2[0] = '\0';
  reply->Reserved3[0] = '\0';
}

bool KZSim::replyGetClientConfigInfo(SIM_GetClientConfigInfoReq_t* request) {
  auto* reply =
      new (setupSendData(sizeof(SIM_GetClientConfigInfoRsp_t))) SIM_GetClientConfigInfoRsp_t();
  if (request != nullptr) debugNetMsgPrint(request);
  try {
    buildreplyGetClientConfigInfo(request, reply);
  } catch (...) {
    reply->Copied = 0;
  }
  debugNetMsgPrint(reply);
  return sendQuietReply(SIM_RSP_GetClientConfigInfo);
}

// ---- DockClient, server side

namespace {

// Why a text that comes off the wire cannot be stored as the settings would
// read it back ("" when it can): the store refuses a line break and trims
// blanks at either end, of a section name (the client name's) as of a value.
const char* Unstorable(const char* text) {
  if (std::strpbrk(text, "\r\n") != nullptr) return "holds a line break";
  const size_t n = std::strlen(text);
  if (n > 0 && (std::strchr(" \t", text[0]) != nullptr || std::strchr(" \t", text[n - 1]) != nullptr)) {
    return "has blanks at either end";
  }
  return "";
}

}  // namespace

void KZSim::buildReplyDockClient(SIM_DockClientReq_t* request, SIM_DockClientRsp_t* reply) {
  static const char kPrefix[] = "CC-buildReplyDockClient: ";
  reply->Status = 0;
  reply->Msg = new (std::nothrow) char[kMsgCapacity];
  if (reply->Msg == nullptr) {
    reply->Result = -1;
    return;
  }
  std::memset(reply->Msg, 0, kMsgCapacity);
  reply->MsgCapacity = kMsgCapacity;
  auto fail = [&](const std::string& text) {
    ET_snprintf(reply->Msg, kMsgCapacity, "%s%s", kPrefix, text.c_str());
    reply->Result = -1;
  };
  if (request == nullptr) return fail("No request");

  // Every text a step will use is checked before anything is stored.
  const char* clientName = request->ClientName != nullptr ? request->ClientName : "";
  const bool rename = *clientName != '\0';
  const struct {
    const char* what;
    const char* text;
    bool used;
  } texts[] = {
      {"client name", clientName, true},
      {"Vurozir host name", request->VurozirHostName, true},
      {"host name", request->HostName, rename},
      {"client password", request->EncPassword, rename},
      {"GUID", request->Guid, true},
  };
  for (const auto& t : texts) {
    if (!t.used) continue;
    if (t.text == nullptr) return fail(std::string("The ") + t.what + " is missing");
    const char* why = Unstorable(t.text);
    if (*why != '\0') return fail(std::string("The ") + t.what + " " + why);
  }

  if (!getLocalOSInfo(&reply->OSInfo)) return fail("getLocalOSInfo Failed");
  KZPlatformInfo info;
  if (!info.setString("Vurozir", "sCSHOSTNAME", request->VurozirHostName,
                      static_cast<int>(std::strlen(request->VurozirHostName)))) {
    return fail("setString Failed");
  }
  if (rename) {
    // Neither outcome stops the docking.
    info.renameClientName(info.getPhysicalMachine(), clientName);
    info.setClientHostName(clientName, request->HostName);
    KZPassword password(0);
    if (!password.putEncPwd(request->EncPassword)) return fail("decrypt client password Failed");
    if (!info.setPassword("Session", "pCntInfo", password)) return fail("setPassword Failed");
    if (CKzNetwork::clearAntiChatterFlag().IsError()) {
      return fail("setNumber for nChatterFlag Failed");
    }
  }
  if (!info.setRegValue("Common", "sGUID", 0, request->Guid,
                        static_cast<int>(std::strlen(request->Guid)))) {
    return fail(std::string("Failed to set field sGUID to value <") + request->Guid + ">");
  }
  const std::string section = std::string("Machines/") + clientName;
  std::string host;
  if (!info.getString(section.c_str(), "sHOSTNAME", host)) {
    return fail("getString Failed, key:<" + section + ">");
  }
  reply->HostName = simAllocText(host.c_str(), nullptr);
  if (reply->HostName == nullptr) return fail("Out of memory");
  ET_snprintf(reply->Msg, kMsgCapacity, "%sCompleted Successfully", kPrefix);
  reply->Result = 0;
}

bool KZSim::replyDockClient(SIM_DockClientReq_t* request) {
  auto* reply = new (setupSendData(sizeof(SIM_DockClientRsp_t))) SIM_DockClientRsp_t();
  if (request != nullptr) debugNetMsgPrint(request);
  try {
    buildReplyDockClient(request, reply);
  } catch (...) {
    // Only texts are built; a short memory answers the failure with what
    // the reply holds.
    reply->Result = -1;
  }
  debugNetMsgPrint(reply);
  const bool sent = sendQuietReply(SIM_RSP_DockClient);
  simFreeText(reply->Msg);
  simFreeText(reply->HostName);
  return sent;
}

// ---- Renaming the local client

int changeClientName(KZPlatformInfo& info, const char* oldName, const char* newName) {
  return info.renameClientName(oldName, newName);
}
