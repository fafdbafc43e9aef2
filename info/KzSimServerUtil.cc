// Server utilities: the agent types of the Tessary, the ER destination path
// and application id, a client's version and the version compares, and the
// two small exchanges GetTessaryInfo (0x4000076 -> 0x4000077) and
// GetVurozirrInfo (0x4000078 -> 0x4000079), both sides.
#include <climits>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"
#include "platform/db/db_errors.h"
#include "platform/pi/kzpi.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/kz_client.h"
#include "platform/records/kz_global_param.h"
#include "platform/records/kz_tessary.h"
#include "rows/Db/Cursor/DistinctAppType.h"
#include "rows/Db/Cursor/SimGetLatestRelOfAppTypeOnAClient.h"
#include "rows/Db/Proc/SimGetVersionOfClient.h"

namespace {

// Codes that the calls below put in m_lastError, send as events or return. Codes of the database
// cursors and platform records travel the same ways unchanged, so a caller has to expect both
// kinds; 0 stands for success in the calls that return a code.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrQueryFailed = 0x40000c8;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrERPath = 0x40000d4;
constexpr unsigned long kErrNoValidPlatform = 0x4000123;
constexpr unsigned long kErrNoClientForAppId = 0x400012e;
constexpr unsigned long kErrFailed = 0x40001f9;
// CreateERAppID returns this for a null focus and for a Tessary id of 0, which keeps both apart
// from 0 (done) and from kErrClientLookup (every later failure).
constexpr unsigned int kNoFocusOrTessary = 0xFFFFFFFF;

// The application type of the Vurozir package, whose tree holds the ER
// application id.
constexpr unsigned long kVurozirAppType = 1000;
// Texts are built, and copied out to callers, in buffers of this size.
constexpr size_t kTextBuffer = 256;

// A code of a platform record that failed: its own, else `fallback` (a
// setting present but 0 or empty leaves the record's code at 0, and a
// failure must never read as success).
unsigned long FailureCode(uint64_t code, unsigned long fallback) {
  // With code 0 and fallback 0x4000123 the result is 0x4000123; with code 0x40000c8 the fallback
  // is ignored.
  return code != 0 ? static_cast<unsigned long>(code) : fallback;
}

// A reply's copy of `text` (of a 256-byte buffer), null when it is empty.
// False when memory is short.
bool ReplyCopy(const char* text, char** out) {
  *out = nullptr;
  // An empty text is sent as a null pointer and counts as copied, so false is left to mean one
  // thing: the allocation failed. The receiving side turns the null back into "" in CopyPeerText.
  if (text[0] == '\0') return true;
  *out = simAllocText(text, nullptr);
  return *out != nullptr;
}

// A peer's text into a caller's 256-byte buffer: at most 255 characters,
// whatever the peer sent; a null text gives "".
void CopyPeerText(char* out, const char* text) { kzstrcpy(out, text, kTextBuffer); }

}  // namespace

// ---- Agent types of the Tessary

bool KZSim::getAppTypesOnTessary(long long& /*first*/, unsigned long key, std::list<long>& types,
                                 bool /*last*/) {
  // A key of 0 is refused before the platform or the database is touched. The key is not used
  // beyond this test.
  if (key == 0) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
    return false;
  }
  KZPI_PlatformBase vurozir(1);
  // The query runs only when platform record 1 is valid on this machine; otherwise the call ends
  // here and the caller's list keeps its old content.
  if (vurozir.invalidKZPlatform() != 0) {
    m_lastError = kErrNoValidPlatform;
    m_evMgr.eventHandlerErrorDebug(kErrNoValidPlatform);
    return false;
  }
  try {
    DistinctAppType cursor(nullptr);
    cursor.setValues(1);
    int code = cursor.openCursor();
    // 100: no agent is recorded yet, an empty list.
    if (code != kzdb::kOk && code != kzdb::kNoRow) {
      // m_lastError takes the cursor's own code, while the event is raised under kErrQueryFailed
      // with that code and its text as detail.
      m_lastError = static_cast<unsigned long>(code);
      m_evMgr.eventHandlerError(simEvMinor, kErrQueryFailed, cursor.getErrorStr(code),
                                static_cast<unsigned long>(code));
      return false;
    }
    // Cleared only once the cursor has opened, so a refused call or a failed open leaves the
    // caller's list as it was. From here on the old entries are gone, and an open that found no
    // row gives an empty list.
    types.clear();
    // The test of the open's code comes first so that nothing is fetched from a cursor that
    // reported no row.
    while (code == kzdb::kOk && cursor.fetchCursor(true) == kzdb::kOk) {
      const long type = cursor.getDataPtr()->appType;
      // Type 0 is dropped: rows 0, 12 and 30 give the list 12, 30.
      if (type != 0) types.push_back(type);
    }
    cursor.closeCursor();
    return true;
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return false;
  }
}

// ---- The ER destination path and application id

bool KZSim::simOpERDestPath(ERPath& path, simOpERPath op) {
  static const char kTag[] = "KZSim::simOpERDestPath";
  KZGlobalParam params;
  int code = kzdb::kOk;
  try {
    // Each operation leaves its result in code, so that success and failure are decided in one
    // place below. Only Get fills the caller's path; Set reads it and Validate does not use it.
    switch (op) {
      case simOpERPathGet:
        code = params.getERPath(path);
        break;
      case simOpERPathSet:
        code = params.setERPath(path);
        break;
      case simOpERPathValidate:
        // Any answer but "valid" fails: a read that failed validates nothing.
        code = params.isERPathValid();
        break;
      default:
        // An unknown operation gives the same m_lastError as a failed one; only the debug text
        // tells them apart.
        m_lastError = kErrERPath;
        m_evMgr.Debug(kTag, "Unknown ER path operation [%d]", static_cast<int>(op));
        return false;
    }
  } catch (...) {
    // An exception becomes an ordinary failure code, so it takes the same reporting path as an
    // error of the record. params is declared outside the try because the message below still
    // needs it.
    code = static_cast<int>(kErrOutOfMemory);
  }
  if (code == kzdb::kOk) return true;
  // The caller sees one fixed code whatever went wrong; the record's own error goes just to the
  // debug text. setERPathValues differs here and keeps the record's code.
  m_lastError = kErrERPath;
  m_evMgr.Debug(kTag, "ER path operation [%d] failed. Error : [%s]", static_cast<int>(op),
                params.getErrorString(code));
  return false;
}

// Packs the three texts into an ERPath and stores it through the same record call as the Set
// operation of simOpERDestPath. The texts are not checked here, so empty ones are passed on as
// they are.
bool KZSim::setERPathValues(const std::string& first, const std::string& second,
                            const std::string& third) {
  static const char kTag[] = "KZSim::setERPathValues";
  KZGlobalParam params;
  int code = kzdb::kOk;
  try {
    ERPath path;
    path.first = first;
    path.second = second;
    path.third = third;
    code = params.setERPath(path);
  } catch (...) {
    code = static_cast<int>(kErrOutOfMemory);
  }
  if (code == kzdb::kOk) return true;
  // Either the record's code or, after an exception, kErrOutOfMemory, which was carried through
  // the int unchanged.
  m_lastError = static_cast<unsigned long>(code);
  m_evMgr.Debug(kTag, "Failed to set the ER site in globalParams table. Error : [%s]",
                params.getErrorString(code));
  return false;
}

// Walks from the focus to the Tessary id, to the client name, to the client id, and then creates
// the application id from them. The result is 0 on success, 0xFFFFFFFF without a focus or Tessary
// id, and kErrClientLookup for any later failure, exceptions included. m_lastError is not set
// here, so callers must use the return value.
unsigned int KZSim::CreateERAppID(char* focus) {
  static const char kTag[] = "CreateERAppID";
  if (focus == nullptr) return kNoFocusOrTessary;
  try {
    // The focus goes in before the platform record is built, because platform records work on the
    // process focus. Built earlier, the record could describe another installation.
    setFocus(focus);
    KZPI_Vurozirr vurozir;
    const unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_evMgr.Debug(kTag, "%s", "getTessaryId() failed to get the tessaryID from registry");
      return kNoFocusOrTessary;
    }
    const std::string clientName = vurozir.getVurozirrClientName();
    KZClient client(tessaryId, clientName.c_str());
    unsigned long clientId = 0;
    // An id of 0 is refused even when the call reports success, so that no application id is
    // created for a client that is not there.
    if (client.getClientId(clientId) != kzdb::kOk || clientId == 0) {
      m_evMgr.eventHandlerError(kErrClientLookup);
      return static_cast<unsigned int>(kErrClientLookup);
    }
    ApplicationId appId(tessaryId, clientId, kVurozirAppType, KZ_DEFAULT_INSTANCE_ID,
                        ERBackupSetName, ERSubclientName);
    const int code = appId.createApplicationId(nullptr);
    // An application id that exists already is as good as a new one, which makes it fine to repeat
    // the call for the same focus.
    if (code == kzdb::kOk || code == kzrec::kAppIdExists) return 0;
    m_evMgr.Debug(kTag, "Failed to create the ER application id. Error [%s]",
                  appId.getErrorString(code));
  } catch (...) {
  }
  // Reached by a failed creation and by any exception, since the empty catch falls through to
  // here. Both end with the same event and code.
  m_evMgr.eventHandlerError(kErrClientLookup);
  return static_cast<unsigned int>(kErrClientLookup);
}

// ---- A client's version and the version compares

unsigned int KZSim::GetQzVersionOfClient(long clientId, int& version, DBtran* tran) {
  static const char kTag[] = "GetVersionOfClient";
  // Zeroed before any check, so every failing return leaves 0 and not a value from an earlier
  // call.
  version = 0;
  // The procedure takes an int: an id beyond it would read another client.
  if (clientId < 0 || clientId > INT_MAX) {
    m_evMgr.Debug(kTag, "Could not get version info for clientId [%ld]", clientId);
    // An id out of range looks to callers like a client without a version row. CompareFoundClient
    // relies on this code to tell "no version" from a failed read.
    return kzdb::kNoRow;
  }
  try {
    SimGetVersionOfClient proc(tran);
    proc.setValues(static_cast<int>(clientId));
    int code = proc.openCursor();
    // The fetch runs only after a good open, so the one code below covers both steps, and "no row"
    // may come from either.
    if (code == kzdb::kOk) code = proc.fetchCursor(true);
    if (code != kzdb::kOk) {
      m_evMgr.Debug(kTag, "Could not get version info for clientId [%ld]", clientId);
      proc.closeCursor();
      return static_cast<unsigned int>(code);
    }
    // Copied out before closeCursor, as getDataPtr points at the cursor's own row.
    version = proc.getDataPtr()->o_releaseID;
    proc.closeCursor();
    return 0;
  } catch (...) {
    return static_cast<unsigned int>(kErrOutOfMemory);
  }
}

// The same steps as GetQzVersionOfClient, but for one application type on the client. It returns 0
// with the release set, or a code with the release at 0; a missing row is a non-zero code here,
// not a success.
unsigned int KZSim::GetRelOfAppTypeOnClient(long clientId, long appType, int& release,
                                            DBtran* tran) {
  static const char kTag[] = "GetRelOfAppTypeOnClient";
  release = 0;
  // Both values are narrowed to int for the query, so both are checked first. Negative types
  // within int are let through, negative client ids are not.
  if (clientId < 0 || clientId > INT_MAX || appType < INT_MIN || appType > INT_MAX) {
    m_evMgr.Debug(kTag, "Could not get version info for clientId [%ld] and apptype [%d]", clientId,
                  static_cast<int>(appType));
    return kzdb::kNoRow;
  }
  try {
    SimGetLatestRelOfAppTypeOnAClient cursor(tran);
    cursor.setValues(static_cast<int>(clientId), static_cast<int>(appType));
    int code = cursor.openCursor();
    if (code == kzdb::kOk) code = cursor.fetchCursor(true);
    if (code != kzdb::kOk) {
      m_evMgr.Debug(kTag, "Could not get version info for clientId [%ld] and apptype [%d]",
                    clientId, static_cast<int>(appType));
      cursor.closeCursor();
      return static_cast<unsigned int>(code);
    }
    release = cursor.getDataPtr()->relId;
    cursor.closeCursor();
    return 0;
  } catch (...) {
    return static_cast<unsigned int>(kErrOutOfMemory);
  }
}

// Tells whether the client's release is older than the given version: version 9 against release 8
// gives true, 8 against 8 gives false. Unlike the overloads by host name and application id, this
// one returns the "no row" code for a client without a version, and less then stays false.
unsigned long KZSim::IsClientVersionLessThan(long clientId, int version, bool& less, DBtran* tran) {
  less = false;
  int release = 0;
  const unsigned int code = GetQzVersionOfClient(clientId, release, tran);
  if (code == 0) less = version > release;
  return code;
}

namespace {

// The compare of a client that was found: 0, also when it has no version
// row (less stays false); a version read that failed returns its code, so
// that a failure is never taken for "not older".
unsigned long CompareFoundClient(KZSim& sim, unsigned long clientId, int version, bool& less,
                                 DBtran* tran) {
  int release = 0;
  // The lookup takes a signed id. An id too large for it is answered with the "no row" code and so
  // ends in the next line as a client without a version.
  const unsigned int code = sim.GetQzVersionOfClient(static_cast<long>(clientId), release, tran);
  // Tested before the general failure check; after it, a client without a version row would be
  // reported as an error. The cast brings the constant to the unsigned type of the returned code.
  if (code == static_cast<unsigned int>(kzdb::kNoRow)) return 0;
  // less is still false here, as the callers set it before the call, so the returned code is what
  // tells a failed read from "not older".
  if (code != 0) return code;
  less = version > release;
  return 0;
}

}  // namespace

// Finds the client by its network host name, then compares. A failed lookup returns the record's
// code, while a client that is found but has no version row gives 0 with less false.
unsigned long KZSim::IsClientVersionLessThan(char* networkHostName, int version, bool& less,
                                             DBtran* tran) {
  static const char kTag[] = "IsClientVersionLessThan";
  less = false;
  // A null name becomes "", which is fit for the %s of the debug texts and for the lookup, where
  // it is handled like any other name that may not be found.
  const char* host = networkHostName != nullptr ? networkHostName : "";
  m_evMgr.Debug(kTag, "Parameters passed clientNetHostName [%s], versionToCompare [%d]", host,
                version);
  try {
    KZClient client(host, true, 0);
    // The caller's transaction is passed to the lookup and on to the version read, so both steps
    // work within it.
    const int code = client.lookup(tran);
    if (code != kzdb::kOk) {
      m_evMgr.Debug(kTag, "Could not lookup the client with clientNetHostName [%s]", host);
      return static_cast<unsigned long>(code);
    }
    unsigned long clientId = 0;
    client.getClientId(clientId, tran);
    return CompareFoundClient(*this, clientId, version, less, tran);
  } catch (...) {
    return kErrOutOfMemory;
  }
}

// Goes from the application id to its record, from there to the client and its id, and then to the
// shared compare. The record is looked up under this machine's Tessary, so an application id of
// another Tessary is not told apart from an unknown one.
unsigned long KZSim::IsClientVersionLessThan(unsigned long appId, int version, bool& less,
                                             DBtran* tran) {
  static const char kTag[] = "IsClientVersionLessThan";
  less = false;
  m_evMgr.Debug(kTag, "Parameters passed appid [%ld], versionToCompare [%d]",
                static_cast<long>(appId), version);
  try {
    KZPI_Vurozirr vurozir;
    const unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_evMgr.Debug(kTag, "%s", "Could not get the tessary id from registry");
      // The record's code may be 0 although no id was found. Returned as it is, it would tell the
      // caller that the compare had worked.
      return FailureCode(vurozir.getLastError(), kErrNoValidPlatform);
    }
    ApplicationId app(tessaryId, appId);
    // Any failure here, a database error included, is returned as kErrNoClientForAppId; the
    // record's own code is not passed on.
    if (app.getApplicationId(tran) != kzdb::kOk) {
      m_evMgr.Debug(kTag, "Could not getClient object for appid = [%ld] on tessary [%ld]",
                    static_cast<long>(appId), static_cast<long>(tessaryId));
      return kErrNoClientForAppId;
    }
    KZClient client = app.getClient();
    unsigned long clientId = 0;
    // A client id of 0 has to stop here. CompareFoundClient answers 0 for a client without a
    // version row, so a missing client could otherwise pass for "not older".
    if (client.getClientId(clientId, tran) != kzdb::kOk || clientId == 0) {
      m_evMgr.Debug(kTag, "Could not get ClientId object for appID = [%ld] on tessary [%ld]",
                    static_cast<long>(appId), static_cast<long>(tessaryId));
      return kErrNoClientForAppId;
    }
    return CompareFoundClient(*this, clientId, version, less, tran);
  } catch (...) {
    return kErrOutOfMemory;
  }
}

// ---- GetTessaryInfo

bool KZSim::buildReplyGetTessaryInfo(int& tessaryId, char* name) {
  static const char kTag[] = "buildReplyGetTessaryInfo";
  if (name == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  // Emptied before the first step that can fail, so on failure the caller holds "" and not old
  // text. The buffer must have room for 256 bytes.
  name[0] = '\0';
  KZPI_Vurozirr vurozir;
  const unsigned long id = vurozir.getTessaryId();
  if (id == 0) {
    m_lastError = FailureCode(vurozir.getLastError(), kErrNoValidPlatform);
    m_evMgr.Debug(kTag, "%s", "Could not get tessaryid from registry.");
    return false;
  }
  KZTessary tessary(id);
  std::string text;
  const int code = tessary.getTessaryName(text);
  if (code != kzdb::kOk) {
    // An unknown Tessary or a failed read is not an empty name.
    m_lastError = static_cast<unsigned long>(code);
    m_evMgr.Debug(kTag, "Could not get the name of tessary [%lu]. Error [%s]", id,
                  tessary.getErrorString(code));
    return false;
  }
  // Both results are written only after the name was read; on the failing paths above, tessaryId
  // keeps the caller's value.
  tessaryId = static_cast<int>(id);
  kzstrcpy(name, text.c_str(), kTextBuffer);
  return true;
}

// Answers the request in every case: a failed build is sent as Status 2 with the error code, so
// the peer learns the reason and does not just lose the connection. The result is true only when
// the answer was built and also sent.
bool KZSim::replyGetTessaryInfo(SIM_GetTessaryInfoReq_t* request) {
  static const char kTag[] = "KZSim::replyGetTessaryInfo";
  // The reply is constructed in place in the send buffer, so it is not deleted here. Its fields
  // start out empty, and a failure has to fill in just Status and LastError.
  auto* reply = new (setupSendData(sizeof(SIM_GetTessaryInfoRsp_t))) SIM_GetTessaryInfoRsp_t();
  if (request != nullptr) debugNetMsgPrint(request);
  int id = 0;
  char name[kTextBuffer] = {};
  bool built = false;
  try {
    // The texts are built in local buffers first and reach the reply only when the build
    // succeeded.
    built = buildReplyGetTessaryInfo(id, name);
  } catch (...) {
    // Set by hand because the builder did not get to record a reason before the exception left it.
    m_lastError = kErrOutOfMemory;
  }
  // Text fields of the reply are pointers, so the name needs a heap copy of its own; the local
  // buffer cannot be handed out.
  if (built && !ReplyCopy(name, &reply->TessaryName)) {
    built = false;
    m_lastError = kErrOutOfMemory;
  }
  if (built) {
    reply->TessaryId = static_cast<unsigned int>(id);
  } else {
    // The initiating side takes any Status other than 0 as a failure and then reads LastError.
    reply->Status = 2;
    reply->LastError = m_lastError;
  }
  debugNetMsgPrint(reply);
  const bool sent = sendReply(SIM_RSP_GetTessaryInfo, kTag, &reply->TessaryName);
  // A failure reply that was sent without trouble still returns false.
  return built && sent;
}

// ---- GetVurozirrInfo

bool KZSim::buildReplyGetVurozirrInfo(int& clientId, char* shortName, char* hostName,
                                      char* version) {
  static const char kTag[] = "buildReplyGetVurozirrInfo";
  if (shortName == nullptr || hostName == nullptr || version == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  char host[kTextBuffer] = {};
  KZPlatformInfo info;
  // A result of 0 means that no host name was found. Without one there is nothing to look the
  // client up by, so the fallback code covers a record that gives no reason.
  if (info.findVurozirrHostName(host, sizeof(host)) == 0) {
    m_lastError = FailureCode(info.getLastError(), kzplatform::kPiNotConfigured);
    m_evMgr.Debug(kTag, "%s", "Failed to get the Vurozirr host Name from registry.");
    return false;
  }
  // The host name from the platform settings is the key into the client table, so the two must
  // agree; the message below describes that case.
  KZClient client(host, true, 0);
  int code = client.lookup();
  if (code != kzdb::kOk) {
    m_lastError = static_cast<unsigned long>(code);
    m_evMgr.Debug(kTag,
                  "Failed to lookup the client [%s]. May be  the value in the registry key under "
                  "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennoc Systems\\Ostrel\\Platform "
                  "Information\\ControlSet001(xxxx)\\Vurozir\\sCSHOSTNAME does not match the "
                  "net_hostname in the client table. Error [%s]",
                  host, client.getErrorString(code));
    return false;
  }
  std::string name;
  code = client.getShortName(name);
  if (code != kzdb::kOk) {
    m_lastError = static_cast<unsigned long>(code);
    m_evMgr.Debug(kTag, "Failed to get shortName dor the client [%s].", host);
    return false;
  }
  // From here on no step is checked for failure, so the caller's buffers are written only after
  // the host name, the client and its short name were all found. Each buffer must have room for
  // 256 bytes.
  kzstrcpy(shortName, name.c_str(), kTextBuffer);
  kzstrcpy(hostName, host, kTextBuffer);
  unsigned long id = 0;
  client.getClientId(id);
  clientId = static_cast<int>(id);
  // The version comes from platform record 1 of this machine, not from the client's rows in the
  // database.
  KZPI_PlatformBase vurozir(1);
  kzstrcpy(version, vurozir.getVersion().c_str(), kTextBuffer);
  return true;
}

// Works like replyGetTessaryInfo with three texts in place of one: local buffers are filled first,
// copied into the reply on success, and an answer is sent in either case.
bool KZSim::replyGetVurozirrInfo(SIM_GetVurozirrInfoReq_t* request) {
  static const char kTag[] = "KZSim::replyGetVurozirrInfo";
  auto* reply = new (setupSendData(sizeof(SIM_GetVurozirrInfoRsp_t))) SIM_GetVurozirrInfoRsp_t();
  if (request != nullptr) debugNetMsgPrint(request);
  int id = 0;
  char shortName[kTextBuffer] = {};
  char hostName[kTextBuffer] = {};
  char version[kTextBuffer] = {};
  bool built = false;
  try {
    built = buildReplyGetVurozirrInfo(id, shortName, hostName, version);
  } catch (...) {
    m_lastError = kErrOutOfMemory;
  }
  // The copies are made in order and stop at the first that fails. One missing text turns the
  // whole answer into a failure, so the peer does not take a text lost for want of memory for an
  // empty one.
  if (built && !(ReplyCopy(shortName, &reply->ShortName) && ReplyCopy(hostName, &reply->HostName) &&
                 ReplyCopy(version, &reply->Version))) {
    built = false;
    m_lastError = kErrOutOfMemory;
    simFreeText(reply->ShortName);
    simFreeText(reply->HostName);
    simFreeText(reply->Version);
  }
  if (built) {
    reply->ClientId = static_cast<unsigned int>(id);
  } else {
    reply->Status = 2;
    reply->LastError = m_lastError;
  }
  debugNetMsgPrint(reply);
  // The texts must live until the message is sent. Only the address of ShortName is handed to
  // sendReply; the other two copies are released here afterwards, whether or not the send worked.
  const bool sent = sendReply(SIM_RSP_GetVurozirrInfo, kTag, &reply->ShortName);
  simFreeText(reply->HostName);
  simFreeText(reply->Version);
  return built && sent;
}

// ---- Client sides

namespace {

// Refuses an initiator's call with a missing argument: nothing is sent.
bool RefuseMissingArgument(KZSim& sim) {
  // Callers find kErrMissingArgument in the last error, while the event carries
  // kErrInvalidArgument. Operation status 3 marks a call refused before sending, against 2 for a
  // failure that the peer reported.
  sim.setLastError(kErrMissingArgument);
  sim.setOperationStatus(3);
  sim.getEvMgr().eventHandlerErrorDebug(kErrInvalidArgument);
  return false;
}

}  // namespace

// Sends the request to corbanerHost and copies the answer out. The outputs are written only on
// success, and nameOut must have room for 256 bytes. Errors the peer reports end in m_lastError.
bool KZSim::initiateGetTessaryInfo(char* focus, char* corbanerHost, char* nameOut, int& tessaryId) {
  if (focus == nullptr || corbanerHost == nullptr || nameOut == nullptr) {
    return RefuseMissingArgument(*this);
  }
  auto* request = new (setupSendData(sizeof(SIM_GetTessaryInfoReq_t))) SIM_GetTessaryInfoReq_t();
  // This points into the receive buffer, so its fields mean nothing until the exchange has
  // succeeded and must not be read after the message is freed.
  auto* answer = reinterpret_cast<SIM_GetTessaryInfoRsp_t*>(setupRecvData());
  debugNetMsgPrint(request);
  const bool exchanged = handleNetworkOperationsNetware(
      SIM_REQ_GetTessaryInfo, SIM_RSP_GetTessaryInfo, corbanerHost, true, false);
  // The exchange above connects but does not disconnect. This call carries no message and just
  // closes the connection, and it stands before the test of exchanged so that a failed exchange is
  // closed too.
  handleNetworkOperations(0, 0, corbanerHost, false, true);
  if (!exchanged) return false;
  debugNetMsgPrint(answer);
  const bool ok = answer->Status == 0;
  if (ok) {
    CopyPeerText(nameOut, answer->TessaryName);
    tessaryId = static_cast<int>(answer->TessaryId);
  } else {
    m_operationStatus = 2;
    // A peer may report a failure with a last error of 0; kErrFailed then keeps this side from
    // showing "no error" beside a false result.
    m_lastError = answer->LastError != 0 ? answer->LastError : kErrFailed;
    m_evMgr.eventHandlerError(m_lastError);
  }
  // Done last, because the name is copied from memory that belongs to the received message. The
  // failure path frees it as well.
  FreeReceivedMessage(SIM_RSP_GetTessaryInfo, &m_recvBuf);
  return ok;
}

// The same order as initiateGetTessaryInfo: exchange, disconnect, copy out, free. Each of the
// three text buffers must have room for 256 bytes, and no output is touched unless the peer
// answered with Status 0.
bool KZSim::initiateGetVurozirrInfo(const char* focus, const char* corbanerHost, char* shortNameOut,
                                    char* hostNameOut, char* versionOut, int& clientId) {
  if (focus == nullptr || corbanerHost == nullptr || shortNameOut == nullptr ||
      hostNameOut == nullptr || versionOut == nullptr) {
    return RefuseMissingArgument(*this);
  }
  auto* request = new (setupSendData(sizeof(SIM_GetVurozirrInfoReq_t))) SIM_GetVurozirrInfoReq_t();
  auto* answer = reinterpret_cast<SIM_GetVurozirrInfoRsp_t*>(setupRecvData());
  debugNetMsgPrint(request);
  const bool exchanged = handleNetworkOperationsNetware(
      SIM_REQ_GetVurozirrInfo, SIM_RSP_GetVurozirrInfo, corbanerHost, true, false);
  handleNetworkOperations(0, 0, corbanerHost, false, true);
  if (!exchanged) return false;
  debugNetMsgPrint(answer);
  const bool ok = answer->Status == 0;
  if (ok) {
    CopyPeerText(shortNameOut, answer->ShortName);
    CopyPeerText(hostNameOut, answer->HostName);
    CopyPeerText(versionOut, answer->Version);
    clientId = static_cast<int>(answer->ClientId);
  } else {
    m_operationStatus = 2;
    m_lastError = answer->LastError != 0 ? answer->LastError : kErrFailed;
    m_evMgr.eventHandlerError(m_lastError);
  }
  // The three texts have been copied to the caller by now, so the received message can go.
  FreeReceivedMessage(SIM_RSP_GetVurozirrInfo, &m_recvBuf);
  return ok;
}
