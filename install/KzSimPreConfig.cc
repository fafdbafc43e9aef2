// The client-level questions of the install flow: whether a client's names
// may be installed, where it keeps its patches, what is installed on it,
// whether two operating systems are of one class, and how the configuration
// ended (its event, then the commit or rollback of its transaction).
#include <strings.h>

#include <list>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "platform/db/db_errors.h"
#include "platform/records/client_application_list.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrTransaction = 0x400000e;
constexpr unsigned long kMsgConfigSucceeded = 0x4000023;
constexpr unsigned long kMsgConfigFailed = 0x4000024;
constexpr unsigned long kMsgConfigSucceededToo = 0x40000b9;
constexpr unsigned long kErrShortNameTaken = 0x40000bc;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrClientUpdate = 0x40000c9;
constexpr unsigned long kMsgShortNameChanged = 0x400011a;
constexpr unsigned long kMsgShortNameHeld = 0x4000148;
constexpr unsigned long kErrInvalidOSId = 0x4000199;
constexpr unsigned long kErrVurozirClient = 0x40001ac;
constexpr unsigned long kErrIncompatibleOS = 0x40001ad;

constexpr unsigned long kVurozirPlatform = 1;
constexpr unsigned long kMediaAgentPlatform = 2;
constexpr unsigned long kBaseClientPlatform = 4;

constexpr int kEventInfo = 1;
constexpr int kEventCritical = 2;

bool IsSuccessMessage(unsigned long messageId) {
  return messageId == kMsgConfigSucceeded || messageId == kMsgConfigSucceededToo;
}

const char* Str(const char* s) { return s == nullptr ? "" : s; }

}  // namespace

unsigned long KZSimDb::checkIfClientIsValid(const std::string& hostName,
                                            const std::string& shortName, bool& exists,
                                            DBtran* tran) {
  static const char kTag[] = "checkIfClientIsValid";
  exists = false;
  // A client without either name could never be found by it again, and a
  // re-install would rename its client to nothing.
  if (hostName.empty() || shortName.empty()) {
    m_evMgr.logInToFile(kTag, "A client needs a host name [%s] and a short name [%s].",
                        hostName.c_str(), shortName.c_str());
    m_lastError = kErrMissingArgument;
    return m_lastError;
  }
  KZClient client(hostName.c_str(), true, 0);
  int rc = client.lookup(tran);
  if (rc != kzdb::kOk && rc != kzdb::kNoRow) {
    m_evMgr.logInToFile(kTag, "client lookup failed with error [%s]", client.getErrorString(rc));
    m_lastError = kErrClientLookup;
    return static_cast<unsigned long>(rc);
  }
  exists = rc == kzdb::kOk;

  // Whether a client other than `self` (0: any) holds the short name: 0 and
  // no answer when none does, the lookup's code when it cannot be told,
  // kErrShortNameTaken (posted and logged) when one does. Run before any
  // write, so a refusal changes nothing.
  auto heldByAnother = [&](unsigned long self) -> unsigned long {
    KZClient holder(shortName.c_str(), false, 0);
    int code = holder.lookup(tran);
    if (code == kzdb::kNoRow) return 0;
    unsigned long holderId = 0;
    if (code == kzdb::kOk) code = holder.getClientId(holderId, tran);
    if (code != kzdb::kOk) {
      m_evMgr.logInToFile(kTag, "client lookup failed with error [%s]",
                          holder.getErrorString(code));
      m_lastError = kErrClientLookup;
      return static_cast<unsigned long>(code);
    }
    if (holderId == self) return 0;
    const std::string& holderHost = holder.getNetworkHostname();
    m_evMgr.logEvent(kMsgShortNameHeld, kEventCritical, "%s %s %s", shortName, hostName, shortName);
    m_evMgr.logInToFile(kTag,
                        "A client with short name [%s] with hostname [%s] found in the database. "
                        "Can NOT install this client with shortname [%s] and hostname [%s].",
                        shortName.c_str(), holderHost.c_str(), shortName.c_str(), hostName.c_str());
    m_lastError = kErrShortNameTaken;
    return m_lastError;
  };

  if (!exists) {
    m_evMgr.logInToFile(kTag,
                        "Client entry [%s] NOT found in database. This may be a fresh install",
                        hostName.c_str());
    return heldByAnother(0);
  }

  m_evMgr.logInToFile(kTag,
                      "Client entry [%s] found in database. This is a re-install or an overlay",
                      hostName.c_str());
  std::string stored;
  if (client.getShortName(stored, tran) != kzdb::kOk ||
      strcasecmp(stored.c_str(), shortName.c_str()) == 0) {
    return 0;
  }
  // The id and the flags are read first, so that a failed read is refused
  // as the lookup failure it is, not taken for the Vurozir's own client.
  unsigned long self = 0;
  unsigned long flags = 0;
  rc = client.getClientId(self, tran);
  if (rc == kzdb::kOk) rc = client.getFlags(KZClient::kSpecialFlagsSelector, flags, tran);
  if (rc != kzdb::kOk) {
    m_evMgr.logInToFile(kTag, "client lookup failed with error [%s]", client.getErrorString(rc));
    m_lastError = kErrClientLookup;
    return static_cast<unsigned long>(rc);
  }
  KZSim sim(m_evMgr.getEventHandle());
  if (sim.isThisAVurozirr(client)) {
    m_evMgr.logInToFile(kTag,
                        "This client with host name [%s] and short name [%s] is a corbaner. "
                        "Invalid operation. Can not change the names of the corbaner.",
                        hostName.c_str(), shortName.c_str());
    m_lastError = kErrVurozirClient;
    return m_lastError;
  }
  // Two clients with one short name would break every later lookup by it.
  const unsigned long held = heldByAnother(self);
  if (held != 0) return held;
  client.setShortName(shortName);
  rc = client.update(tran);
  if (rc != kzdb::kOk) {
    m_evMgr.logInToFile(kTag, "client.update failed with error [%s].", client.getErrorString(rc));
    m_lastError = kErrClientUpdate;
    return static_cast<unsigned long>(rc);
  }
  m_evMgr.logEvent(kMsgShortNameChanged, kEventInfo, "%s %s %s", stored, shortName, hostName);
  m_evMgr.logInToFile(kTag,
                      "Short name has been changed from [%s] to [%s] for the client with host "
                      "name [%s].",
                      stored.c_str(), shortName.c_str(), hostName.c_str());
  return 0;
}

unsigned long KZSimDb::setPatchLocation(unsigned long /*clientId*/, KZClient& client,
                                        ClientProperties& properties,
                                        const std::string& patchDirectory,
                                        unsigned long platformType, DBtran* tran) {
  static const char kTag[] = "setPatchLocation";
  unsigned long mask = 0;
  std::list<unsigned long> platforms;
  const int rc = client.getORdPlatformTypes(mask, true, platforms, tran);
  std::string name;
  client.getShortName(name, tran);
  // Unread platforms could hide the Vurozir's own client or a MediaAgent's
  // location: leave everything as it is.
  if (rc != kzdb::kOk && rc != KZClient::kPlatformsLeft) {
    m_evMgr.Debug(kTag, "Failed to read the platform types of client [%s]. Error [%s]",
                  name.c_str(), client.getErrorString(rc));
    return 0;
  }
  if ((mask & kVurozirPlatform) != 0) {
    m_evMgr.Debug(kTag, "client [%s] is a Vurozirr. Will not update patch directory.",
                  name.c_str());
    return 0;
  }
  if (patchDirectory.empty()) return 0;

  // The location and its flag land together: a savepoint inside the
  // caller's transaction (or a transaction of its own without one).
  auto store = [&]() {
    DBtran step;
    int code = step.startTran();
    if (code == kzdb::kOk) code = properties.setPatchLocalLocation(patchDirectory, &step);
    if (code == kzdb::kOk) code = properties.setPatchLocationFlag(1, &step);
    if (code == kzdb::kOk) code = step.commitTran(false);
    if (code != kzdb::kOk) m_evMgr.Debug(kTag, "setPatchLocalLocation failed.");
  };

  if (platformType == kBaseClientPlatform) {
    m_evMgr.Debug(kTag,
                  "Base client install is called as a part of FS installation on client [%s].",
                  name.c_str());
    if ((mask & kMediaAgentPlatform) == 0) {
      m_evMgr.Debug(kTag, "MA is not installed on client [%s].", name.c_str());
      store();
      return 0;
    }
    m_evMgr.Debug(kTag, "MA is also installed on client [%s].", name.c_str());
    std::string current;
    const int got = properties.getPatchLocalLocation(current, tran);
    if (got != kzdb::kOk && got != kzdb::kNoRow) {
      // An unread location may be the MediaAgent's own: keep it.
      m_evMgr.Debug(kTag, "getPatchLocalLocation() failed for client [%s]. Error [%s]",
                    name.c_str(), properties.getErrorString(got));
      return 0;
    }
    if (got == kzdb::kOk && !current.empty()) {
      m_evMgr.Debug(kTag,
                    "getPatchLocalLocation() returned [%s] for client [%s]. Will NOT update the "
                    "patch directory.",
                    current.c_str(), name.c_str());
      return 0;
    }
    m_evMgr.Debug(kTag,
                  "getPatchLocalLocation() returned empty string for client [%s]. This may be a "
                  "upgrade. Will update the patch directory now.",
                  name.c_str());
    store();
  } else if (platformType == kMediaAgentPlatform) {
    m_evMgr.Debug(kTag, "MA install is called as a part of MA installation on client [%s].",
                  name.c_str());
    store();
  }
  return 0;
}

bool KZSimDb::isAlreadyInstalled(KZClient& client, unsigned long platformMask, DBtran* tran,
                                 bool excludeDeleted) {
  unsigned long mask = 0;
  std::list<unsigned long> platforms;
  client.getORdPlatformTypes(mask, excludeDeleted, platforms, tran);
  unsigned long all = 0;
  for (unsigned long type : platforms) all |= type;
  return (all & platformMask) != 0;
}

int KZSimDb::isFileSystemAlreadyInstalled(unsigned long clientId, bool& installed, DBtran* tran) {
  static const char kTag[] = "isFileSystemAlreadyInstalled";
  installed = false;
  std::list<unsigned long> types;
  std::list<std::string> names;
  ClientApplicationList list;
  // Deleted agent types are listed too: the first file-system type decides,
  // whether or not it is marked deleted.
  const int rc = list.getApplicationTypes(types, names, clientId, tran, 0);
  if (rc != kzdb::kOk) {
    m_evMgr.Debug(kTag, "parameters passed : clientId - [%ld]", static_cast<long>(clientId));
    m_evMgr.Debug(kTag, "Failed to get list of applications for client [%ld]. Error [%s]",
                  static_cast<long>(clientId), list.getErrorString(rc));
    return -1;
  }
  for (unsigned long type : types) {
    KZApplicationType agent(clientId, type);
    if (!isFileSystemAppType(agent.getAppTypeId())) continue;
    bool deleted = true;
    if (agent.isDeleted(deleted, tran) == kzdb::kOk && !deleted) {
      m_evMgr.Debug(kTag, "Found FileSystem ZYR of apptype [%d] on client [%d] installed.",
                    static_cast<int>(type), static_cast<int>(clientId));
      installed = true;
    }
    break;
  }
  return 0;
}

bool KZSimDb::isCompatibleOS(unsigned long srcOSId, unsigned long destOSId, DBtran* tran) {
  static const char kTag[] = "isCompatibleOS";
  const int srcType = getClientOSType(srcOSId, tran);
  if (srcType == 0) {
    m_evMgr.Debug(kTag, "ulSrcSimSystemOSId [%d] is not a valid simsystem OS id.",
                  static_cast<int>(srcOSId));
    m_lastError = kErrInvalidOSId;
    return false;
  }
  const int destType = getClientOSType(destOSId, tran);
  if (destType == 0) {
    m_evMgr.Debug(kTag, "ulDestSimSystemOSId [%d] is not a valid simsystem OS id.",
                  static_cast<int>(destOSId));
    m_lastError = kErrInvalidOSId;
    return false;
  }
  if (srcType == destType) {
    m_evMgr.Debug(kTag,
                  "ulSrcSimSystemOSId [%d] and ulDestSimSystemOSId [%d] are pointing to "
                  "compatible osids. OS type = [%d].",
                  static_cast<int>(srcOSId), static_cast<int>(destOSId), srcType);
    return true;
  }
  m_evMgr.logInToFile(kTag,
                      "ulSrcSimSystemOSId [%d] belongs to ulOSTypeSrc [%d]. ulDestSimSystemOSId "
                      "[%d] belongs to ulOSTypeDest [%d]. They are not compatible operating "
                      "systems.",
                      static_cast<int>(srcOSId), srcType, static_cast<int>(destOSId), destType);
  m_lastError = kErrIncompatibleOS;
  return false;
}

void KZSimDb::logClientPreConfigStatus(unsigned long messageId, const char* clientName,
                                       const char* text, unsigned long errorCode, bool success) {
  static const char kTag[] = "logClientPreConfigStatus";
  EvEvent* ev = m_evMgr.getEventHandle();
  if (IsSuccessMessage(messageId)) {
    if (ev != nullptr) {
      *ev << Str(clientName) << Str(text);
      ev->InfoEvent(static_cast<uint32_t>(messageId), -1, 0);
    }
    m_evMgr.Debug(kTag, "Client configuration for [%s] succeeded", Str(clientName));
    return;
  }
  if (messageId == kMsgConfigFailed) {
    // A failure must never leave 0 behind as its code.
    const unsigned long code = errorCode != 0 ? errorCode : kMsgConfigFailed;
    m_lastError = code;
    if (ev != nullptr) {
      *ev << Str(clientName) << Str(text);
      ev->CriticalEvent(static_cast<uint32_t>(code), -1, 0);
    }
    m_evMgr.Debug(kTag, "Client configuration for [%s] failed", Str(clientName));
    return;
  }
  // Nothing is posted here, so the arguments are not put on the event: they
  // would ride along with the next event the handle posts.
  (void)success;
  if (ev != nullptr) m_evMgr.eventHandlerErrorDebug(errorCode);
  m_lastError = messageId;
}

bool KZSimDb::exitPreConfig(unsigned long messageId, const char* clientName, const char* text,
                            unsigned long errorCode, bool success, bool endTransaction,
                            DBtran* tran) {
  static const char kTag[] = "exitPreConfig";
  if (!endTransaction || tran == nullptr) {
    logClientPreConfigStatus(messageId, clientName, text, errorCode, success);
    return true;
  }
  bool stands = true;
  if (success) {
    const int code = tran->commitTran(false);
    if (code != kzdb::kOk) {
      // Posting success for work that was not stored would mislead the
      // operator: the failure is posted instead.
      m_evMgr.Error(kTag, "Transaction commit failed. Error [%d] [%s]", code, tran->getErrorStr());
      if (tran->isOpen()) tran->rollbackTran();
      logClientPreConfigStatus(kMsgConfigFailed, clientName, text, kErrTransaction, false);
      stands = false;
    } else {
      logClientPreConfigStatus(messageId, clientName, text, errorCode, success);
    }
  } else {
    logClientPreConfigStatus(messageId, clientName, text, errorCode, success);
    tran->rollbackTran();
  }
  delete tran;
  return stands;
}

int KZSimDb::processClient(const SIM_PreInstallReq_t* /*request*/, DBtran* /*tran*/) { return 1; }

int KZSimDb::processAllApplicationAgents(const SIM_PreConfigAllAAT_t* /*request*/,
                                         unsigned long* /*result*/, unsigned long /*flags*/,
                                         DBtran* /*tran*/) {
  return 1;
}
