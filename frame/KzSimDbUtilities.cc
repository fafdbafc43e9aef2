// The self-contained operations of KZSimDb: recovery points of replication
// sets, facts of one client (processor type, installed agents, the dummy
// mark, virtual-server subclients), the granular AD agent's account and the
// vendor record of the client base package.
#include <cstdio>
#include <cstring>
#include <string>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/records/application_id.h"
#include "platform/records/application_type_gran_ad.h"
#include "platform/records/kz_client.h"
#include "platform/records/virtual_server_subclient_configuration.h"
#include "rows/Db/Proc/SetFRRepSetMaxConsistPts.h"
#include "rows/Db/Proc/SimGetAgentsInstalled.h"
#include "rows/Db/Proc/SimGetProcessorType.h"
#include "rows/Db/Tbl/APP_Application.h"

namespace {

constexpr unsigned long kErrOSNameUnknown = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrNoRowBuffer = 0x4000025;
constexpr unsigned long kErrClientNotFound = 0x4000091;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrRecoveryPoints = 0x400015e;
constexpr int kVirtualServerAppType = 106;
constexpr unsigned long kGranADAppType = 41;

// The vendor named in the client base package's record.
const char kVendorName[] = "Vurozir Software";

// The longest password the request may carry (the cipher's own limit).
constexpr unsigned int kMaxPasswordLen = 65537;

// True when `text` holds a NUL within its first `size` bytes.
bool Terminated(const char* text, size_t size) { return memchr(text, '\0', size) != nullptr; }

}  // namespace

// Runs the procedure and reads one answer row. Failures at open, at fetch, in the row and by
// exception come back as the one code 0x400015e, also left in m_lastError; errorText carries the
// detail that separates the first three. On success 0 is returned and errorText keeps what it
// held.
unsigned long KZSimDb::SetMaxRecPts(int maxPoints, std::string& errorText, DBtran* tran) {
  static const char kTag[] = "KZSimDb::SetMaxRecPts";
  try {
    SetFRRepSetMaxConsistPts proc(tran);
    proc.setValues(maxPoints);
    int code = proc.openCursor();
    if (code != 0 && code != 100) {  // 100: no row, which the fetch reports
      errorText = proc.getErrorStr(code);
      m_evMgr.Debug(kTag, "SetFRRepSetMaxConsistPts::openCursor() failed. Error [%s].",
                    errorText.c_str());
      m_lastError = kErrRecoveryPoints;
      return kErrRecoveryPoints;
    }
    // A result of 100 let through above reaches this fetch, where a nonzero code counts as
    // failure: a procedure that answers no row is an error, not an empty success.
    code = proc.fetchCursor(true);
    if (code != 0) {
      errorText = proc.getErrorStr(code);
      m_evMgr.Debug(kTag, "SetFRRepSetMaxConsistPts::fetchCursor Failed. Error [%s]",
                    errorText.c_str());
      proc.closeCursor();
      m_lastError = kErrRecoveryPoints;
      return kErrRecoveryPoints;
    }
    // The procedure answers in its row: a refusal there is a failure too.
    const SetFRRepSetMaxConsistPts_t* row = proc.getDataPtr();
    if (row->retVal != 0) {
      errorText = row->errString;
      m_evMgr.Debug(kTag, "SetFRRepSetMaxConsistPts returned [%d]. Error [%s]", row->retVal,
                    row->errString);
      proc.closeCursor();
      m_lastError = kErrRecoveryPoints;
      return kErrRecoveryPoints;
    }
    proc.closeCursor();
    m_evMgr.Debug(kTag,
                  "Successfully set the Max RecoveryPoints to all the repsets in CS DB to [%d]",
                  maxPoints);
    return 0;
  } catch (...) {
    m_lastError = kErrRecoveryPoints;
    return kErrRecoveryPoints;
  }
}

// Goes from short name to client id to processor type inside one transaction, the caller's or one
// started here. processorType is zeroed first and assigned only once the row is in hand, so a
// false return leaves 0 in it. Code 100 from the id lookup means no such client and gets its own
// last error; other lookup codes are folded into 0x40000c4.
bool KZSimDb::getProcessorType(const std::string& clientShortName, unsigned long& processorType,
                               DBtran* tran) {
  static const char kTag[] = "KZSim::getProcessorType";
  processorType = 0;
  bool own = false;
  startTransaction(own, tran);
  bool result = false;
  try {
    KZClient client(clientShortName.c_str(), false, 0);
    unsigned long clientId = 0;
    int code = client.getClientId(clientId, tran);
    if (code == 100) {
      m_lastError = kErrClientNotFound;
    } else if (code != 0) {
      m_lastError = kErrClientLookup;
    } else {
      SimGetProcessorType proc(tran);
      proc.setValues(static_cast<int>(clientId));
      code = getOneRow(&proc, false, -1, 0);
      const SimGetProcessorType_t* row = proc.getDataPtr();
      if (code != 0) {
        m_evMgr.Debug(kTag, "SimGetProcessorType::getOneRow failed with Error [%d]", code);
        m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      } else if (row == nullptr) {
        m_evMgr.Debug(kTag, "SimGetProcessorType:: pProcessorType is NULL");
        m_lastError = kErrNoRowBuffer;
      } else {
        processorType = static_cast<unsigned long>(row->o_processorType);
        result = true;
      }
    }
  } catch (...) {
    // An exception drops to the shared completion below rather than returning from here, so a
    // transaction started by this call is rolled back and deleted.
    result = false;
  }
  completeTransaction(result, own, tran);
  return result;
}

// A client with no answer row (100) returns 0 and leaves both outputs untouched, so callers must
// set them beforehand; the two dummy-mark methods start them at 0. Either pointer may be null when
// that number is not wanted.
int KZSimDb::getAgentsInstalledOnClient(int clientId, int* withoutPackage, int* others,
                                        DBtran* tran) {
  try {
    SimGetAgentsInstalled proc(tran);
    proc.setValues(clientId);
    int code = getOneRow(&proc, false, -1, 0);
    if (code == 0) {
      if (withoutPackage != nullptr)
        *withoutPackage = proc.getDataPtr()->agentsWithoutPhysicalPackage;
      if (others != nullptr) *others = proc.getDataPtr()->otherAgentsInstalled;
      return 0;
    }
    if (code == 100) return 0;
    m_evMgr.Debug("KZSimDb::getAgentsInstalledOnClient",
                  "SimGetAgentsWithNoPhysicalPackage failed with error [%s]",
                  proc.getErrorStr(code));
    return code;
  } catch (...) {
    return -1;
  }
}

// Marks the client when it has at least one agent without a package and no others: counts of 2 and
// 0 set the mark, while 2 and 1 or 0 and 0 leave it. When nothing needs doing, the returned code
// is that of the count query, so 0 does not tell whether the mark was set.
int KZSimDb::setDummyClientFlag(int clientId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::setDummyClientFlag";
  int withoutPackage = 0;
  int others = 0;
  int code = getAgentsInstalledOnClient(clientId, &withoutPackage, &others, tran);
  if (code != 0 || withoutPackage < 1 || others != 0) {
    m_evMgr.Debug(kTag, "No need to set dummy flag for client [%d]", clientId);
    return code;
  }
  try {
    KZClient client(static_cast<unsigned long>(clientId));
    code = client.lookup(tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Failed to get client [%d]", clientId);
      return code;
    }
    client.setDummyClient();
    code = client.update(tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Failed to set dummy client flag for client [%d]", clientId);
      return code;
    }
    m_evMgr.Debug(kTag, "Client [%d] is set as Dummy", clientId);
    return 0;
  } catch (...) {
    return -1;
  }
}

// The reverse of setDummyClientFlag, triggered by at least one other agent whatever the first
// count says. Counts of 1 and 0 lead to setting, 1 and 1 to clearing, and 0 and 0 to neither, so
// the two methods cannot undo each other for the same counts.
int KZSimDb::unsetDummyClientFlag(int clientId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::unsetDummyClientFlag";
  int withoutPackage = 0;
  int others = 0;
  int code = getAgentsInstalledOnClient(clientId, &withoutPackage, &others, tran);
  if (code != 0 || others < 1) return code;
  try {
    KZClient client(static_cast<unsigned long>(clientId));
    bool dummy = false;
    code = client.isDummyClient(dummy, tran);
    if (code != 0 || !dummy) return code;
    client.clearDummyClient();
    code = client.update(tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Failed to clear dummy client flag for client [%d]", clientId);
    } else {
      m_evMgr.Debug(kTag, "Dummy Client flag is cleared [%d]", clientId);
    }
    return code;
  } catch (...) {
    return -1;
  }
}

// Walks the client's application rows of type 106 and stops at the first whose configuration names
// a nonzero proxy client. False means that no such row was found, but also a failed fetch or an
// exception; the fetch error is visible just in the log.
bool KZSimDb::isForeignSCExistOnClient(int clientId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::isForeignSCExistOnClient";
  try {
    APP_Application apps(tran);
    apps.setWhere("clientId = %d AND apptypeId = %d", clientId, kVirtualServerAppType);
    int position = 0;
    for (;;) {
      int code = getNextRow(&apps, &position, 0, 0);
      if (code == 100) return false;
      if (code != 0) {
        m_evMgr.Error(kTag, "Error fetching subClient list for clientId [%d]. Error[%s]", clientId,
                      apps.getErrorStr(code));
        return false;
      }
      const int subclientId = apps.getDataPtr()->id;
      VirtualServerSubclientConfiguration config(static_cast<unsigned long>(subclientId));
      unsigned long proxy = 0;
      // A subclient whose proxy cannot be read is passed over like one with proxy 0, and the walk
      // goes on.
      if (config.getPRoxyClient(proxy, tran) == 0 && proxy != 0) {
        m_evMgr.Debug(kTag, "Found subclient [%d] with proxy client [%d]. return..", subclientId,
                      static_cast<int>(proxy));
        return true;
      }
    }
  } catch (...) {
    return false;
  }
}

// For application type 41 this stores an account name and password; for another type it checks
// that the application and its client can be found and returns true without storing. The text
// checks come first, so a malformed request is refused before the tessary id or the application is
// looked up.
bool KZSimDb::setGranADUserInfoAndPassword(const SIM_SetGranADUserInfoReq_t* req) {
  static const char kTag[] = "KZSimDb::setGranADUserInfoAndPassword";
  try {
    if (req == nullptr) {
      m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
      m_lastError = kErrMissingArgument;
      return false;
    }
    // The request comes from the network: its texts are read only when they
    // are terminated within their room, and the password only through a
    // pointer that comes with its length.
    if (req->AppType == kGranADAppType &&
        (!Terminated(req->UserName, sizeof(req->UserName)) || req->Password == nullptr ||
         req->PasswordLen == 0 || req->PasswordLen > kMaxPasswordLen ||
         !Terminated(req->Password, req->PasswordLen))) {
      // PasswordLen has to cover the closing NUL: an eight-character password needs a length of 9
      // or more, and 8 is refused here. With the limit of 65537 the longest accepted text is 65536
      // characters.
      m_evMgr.Debug(kTag, "Invalid user name or password in the request.");
      m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
      m_lastError = kErrMissingArgument;
      return false;
    }
    KZPI_Vurozirr vurozir;
    unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_lastError = vurozir.getLastError();
      m_evMgr.eventHandlerError(m_lastError);
      return false;
    }
    ApplicationId appId(tessaryId, req->AppId);
    int code = appId.getApplicationId();
    unsigned long clientId = 0;
    if (code == 0) code = appId.getClient().getClientId(clientId);
    if (code != 0) {
      m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      m_evMgr.eventHandlerError(m_lastError);
      return false;
    }
    if (req->AppType != kGranADAppType) return true;
    // The account name and its password are stored together or not at all:
    // in the caller's transaction, else in one of our own.
    DBtran* tran = m_tran;
    bool own = false;
    startTransaction(own, tran);
    ApplicationTypeGranAD agent(clientId, kGranADAppType);
    code = agent.setADUserName(req->UserName, tran);
    // The password is written only after the name succeeded, and both share tran, so a failure at
    // either step rolls back the pair when the transaction is ours. Within a caller's transaction
    // completeTransaction does nothing, and the caller has to roll back on false.
    if (code == 0) code = agent.setADUserPassword(req->Password, tran);
    if (code != 0) {
      completeTransaction(false, own, tran);
      m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      m_evMgr.eventHandlerError(m_lastError);
      return false;
    }
    // A failed commit has set the last error.
    return completeTransaction(true, own, tran) != 0;
  } catch (...) {
    return false;
  }
}

// Fills out for an OS name that begins with one of four Windows prefixes. The match is
// case-sensitive; "Windows 2000 Server" selects the Windows 2000 product. For another name it
// returns false with Id, Vendor and Version already written and Product untouched, so the record
// must not be used on false.
bool KZSimDb::makeParrelBaseName(char* osName, SIM_VendorProductRsp_t* out) {
  // A missing OS name is a missing argument like a missing record: nothing
  // is read through it and the record is left as it was.
  if (out == nullptr || osName == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
    return false;
  }
  static const struct {
    const char* prefix;
    size_t length;
    const char* product;
  } kProducts[] = {
      {"Windows NT", 10, "Windows NT Parrel Base"},
      {"Windows 2000", 12, "Windows 2000 Parrel Base"},
      {"Windows 95", 10, "Windows 95 Parrel Base"},
      {"Windows 98", 10, "Windows 98 Parrel Base"},
  };
  out->Id = 0x1000000;
  // strncpy adds no NUL when the source fills the count, hence the explicit terminator at index
  // 64. The Vendor and Version fields must be at least 65 and 33 bytes long for these writes.
  std::strncpy(out->Vendor, kVendorName, 64);
  out->Vendor[64] = '\0';
  std::strncpy(out->Version, "_MAXVALUE_", 32);
  out->Version[32] = '\0';
  for (const auto& p : kProducts) {
    if (std::strncmp(osName, p.prefix, p.length) == 0) {
      std::strncpy(out->Product, p.product, sizeof(out->Product) - 1);
      out->Product[sizeof(out->Product) - 1] = '\0';
      return true;
    }
  }
  m_lastError = kErrOSNameUnknown;
  if (EvEvent* ev = m_evMgr.getEventHandle()) {
    char text[1024];
    std::snprintf(text, sizeof(text), "Internal Error with SWITCH(%s) in %s at %d\n", osName,
                  "DbUtilities", 55);
    ev->Error("KZSimDb::makeParrelBaseName", text);
  }
  return false;
}
