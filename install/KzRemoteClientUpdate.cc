// Client re-configuration: KZRemoteClientUpdate (the record's side) and its
// worker KZRemoteClientPIDUpdate (the client's side).
#include "KzSim/KzRemoteClientUpdate.h"

#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "info/KzSimNameHolders.h"
#include "platform/db/db_errors.h"
#include "platform/lib/kzpi_library.h"
#include "platform/records/kz_client.h"
#include "siblings/Tarnwick/Tarnwick.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrNothingToChange = 0x400008c;
constexpr unsigned long kErrSetBackFailed = 0x400008e;
constexpr unsigned long kErrRecordWriteFailed = 0x400008f;
constexpr unsigned long kErrNameTaken = 0x40001af;
// All bits set. An entry result of -1 widens to this same value in the worker's update.
constexpr unsigned long kErrEntryNotFound = static_cast<unsigned long>(-1);
// Clients of this release and later are re-configured by the library entry.
constexpr int kLibraryRelease = 15;
// The longest text of SetClientInfoV4's fixed fields.
constexpr size_t kSetClientInfoText = 256;
// The fixed keys of the two classes' event posters.
constexpr uint32_t kUpdateEventKey = 0x52435501;
constexpr uint32_t kWorkerEventKey = 0x52435502;

const char kLibraryKey[] = "sLNKZINSTALLMGR";
const char kLibraryEntry[] = "RemoteClientUpdate";
const char kWorkerTag[] = "KZRemoteClientPIDUpdate";
const char kUpdateTag[] = "KZRemoteClientUpdate";

bool Given(const char* text) { return text != nullptr && *text != '\0'; }

// The characters are overwritten before clear, because clear only resets the length and leaves the
// old bytes in the buffer.
void Wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(&text[0], text.size());
  text.clear();
}

// Sets up an event poster the way both classes do: an object that finds its
// poster not ready owns it, and initialises it when a focus is set.
void SetupPoster(EvEvent& event, bool& owns, uint32_t key, KZSimEvMgr& log, const char* tag) {
  // A poster found ready was started elsewhere: `owns` stays untouched, and the destructors, which
  // terminate only an owned poster, leave it running.
  if (event.getReady()) return;
  owns = true;
  if (KZPI_Focus::getFocus().empty()) return;
  // A failure is only logged, so the object can still be used for an update.
  if (!event.initialize(EvEvent::getEventClientType(1), key, 0, nullptr, nullptr)) {
    log.Error(tag, "%s", "Event Handler failed to initialize!");
  }
}

}  // namespace

// ---- KZRemoteClientPIDUpdate

KZRemoteClientPIDUpdate::KZRemoteClientPIDUpdate() { setupEvent(); }

// A constructor cannot return the setters' results; a refused host name or platform type shows in
// m_lastError.
KZRemoteClientPIDUpdate::KZRemoteClientPIDUpdate(const char* remoteHostName,
                                                 unsigned long platformType) {
  setupEvent();
  initialize(remoteHostName, platformType);
}

KZRemoteClientPIDUpdate::~KZRemoteClientPIDUpdate() {
  explicit_bzero(m_networkPassword, sizeof(m_networkPassword));
  if (m_ownsEvent) m_event.terminate();
}

void KZRemoteClientPIDUpdate::setupEvent() {
  SetupPoster(m_event, m_ownsEvent, kWorkerEventKey, m_log, kWorkerTag);
  // The nothrow form gives null when memory is short, instead of throwing out of the constructor;
  // update tests for it and reports SIM_ERR_OUT_OF_MEMORY.
  m_vurozir.reset(new (std::nothrow) KZPI_Vurozirr());
}

void KZRemoteClientPIDUpdate::initialize(const char* host, unsigned long type) {
  // Every value starts cleared (the members' initialisers); only the two
  // given ones are taken.
  m_lastError = 0;
  // The setters run after m_lastError is cleared, so an error from either one survives.
  setRemoteHostName(host);
  setRemotePlatformType(type);
}

// Stores a text whole or not at all, and records the outcome as one bit per value in m_tooLong.
// The bit makes update refuse even if the caller ignored the setter's false.
bool KZRemoteClientPIDUpdate::keep(Value value, char* buffer, size_t size, const char* text) {
  // strnlen stops at `size`, so an overlong text is not read further. For a 5-byte buffer, "abcd"
  // gives 4 and fits with its terminator; "abcde" gives 5 and is refused.
  const size_t length = strnlen(text, size);
  if (length >= size) {
    // A cut name or path would name another client or directory: keep none,
    // and leave nothing of an earlier value (a password) behind either.
    explicit_bzero(buffer, size);
    m_tooLong |= value;
    m_lastError = kErrInvalidArgument;
    return false;
  }
  memcpy(buffer, text, length + 1);
  // A fitting value lifts the mark of an earlier overlong one, so the caller can correct a value
  // and go on with the same object.
  m_tooLong &= ~static_cast<unsigned>(value);
  return true;
}

bool KZRemoteClientPIDUpdate::setRemoteHostName(const char* name) {
  if (name == nullptr) {
    m_lastError = kErrInvalidArgument;
    return false;
  }
  // The string copy is set only after the fixed buffer has taken the name. After a refusal it
  // still holds the earlier name, but the mark in m_tooLong keeps update from sending it.
  if (!keep(kHostNameValue, m_remoteHostName, sizeof(m_remoteHostName), name)) return false;
  m_remoteHostNameString = name;
  return true;
}

// Takes a single platform type, not a combination: 3 is refused. A refusal keeps the earlier type
// and, unlike an overlong text, leaves no mark that would stop update.
bool KZRemoteClientPIDUpdate::setRemotePlatformType(unsigned long type) {
  if (type != 1 && type != 2 && type != 4) {
    m_lastError = kErrInvalidArgument;
    return false;
  }
  m_remotePlatformType = type;
  return true;
}

// Kept in a std::string, so no length is checked here. An empty name is accepted and counts as not
// given in update.
bool KZRemoteClientPIDUpdate::setCSHostName(const char* name) {
  if (name == nullptr) {
    m_lastError = kErrInvalidArgument;
    return false;
  }
  m_csHostName = name;
  return true;
}

bool KZRemoteClientPIDUpdate::keepPointed(Value value, char* buffer, size_t size,
                                          const char* text, char*& pointer) {
  // Cleared first, so a refused text leaves a null pointer. A null pointer means "not to be
  // changed" to the code that sends the values, while a set one points into this object's own
  // buffer.
  pointer = nullptr;
  if (text == nullptr) {
    // Withdrawing the value also withdraws its mark; otherwise an earlier overlong text would go
    // on blocking update.
    m_tooLong &= ~static_cast<unsigned>(value);
    return true;
  }
  if (!keep(value, buffer, size, text)) return false;
  pointer = buffer;
  return true;
}

bool KZRemoteClientPIDUpdate::setNewClientName(const char* name) {
  return keepPointed(kClientNameValue, m_newClientNameBuf, sizeof(m_newClientNameBuf), name,
                     m_newClientName);
}

bool KZRemoteClientPIDUpdate::setNewCSClientName(const char* name) {
  return keepPointed(kCSClientNameValue, m_newCSClientNameBuf, sizeof(m_newCSClientNameBuf), name,
                     m_newCSClientName);
}

bool KZRemoteClientPIDUpdate::setNewJobResultsDir(const char* dir) {
  return keepPointed(kJobResultsDirValue, m_newJobResultsDirBuf, sizeof(m_newJobResultsDirBuf),
                     dir, m_newJobResultsDir);
}

bool KZRemoteClientPIDUpdate::setNewIndexCacheDir(const char* dir) {
  return keepPointed(kIndexCacheDirValue, m_newIndexCacheDirBuf, sizeof(m_newIndexCacheDirBuf),
                     dir, m_newIndexCacheDir);
}

// The password has no separate pointer: an empty buffer is what marks it as not given. Null
// therefore wipes the buffer and lifts the mark.
bool KZRemoteClientPIDUpdate::setNewNetworkPassword(const char* password) {
  if (password == nullptr) {
    explicit_bzero(m_networkPassword, sizeof(m_networkPassword));
    m_tooLong &= ~static_cast<unsigned>(kPasswordValue);
    return true;
  }
  return keep(kPasswordValue, m_networkPassword, sizeof(m_networkPassword), password);
}

// Null leaves the stored name as it is; clearing it takes an empty string. The pointer-based
// setters above treat null as the clearing value.
bool KZRemoteClientPIDUpdate::setNewWebServerName(const char* name) {
  return name == nullptr ||
         keep(kWebServerNameValue, m_newWebServerName, sizeof(m_newWebServerName), name);
}

bool KZRemoteClientPIDUpdate::setNewWebServerHostName(const char* name) {
  return name == nullptr || keep(kWebServerHostNameValue, m_newWebServerHostName,
                                 sizeof(m_newWebServerHostName), name);
}

// m_refused tells the record's side that nothing was sent, so it neither writes the record nor
// tries to set the client back. A plain failure leaves the flag false, since the client may
// already have been reached.
bool KZRemoteClientPIDUpdate::refuse(const std::string& line) {
  m_refused = true;
  m_lastError = kErrInvalidArgument;
  m_log.Debug(kWorkerTag, "%s", line.c_str());
  return false;
}

// Names the first value that the chosen road has no place for, or returns an empty string when
// everything can be carried. Clients of release 15 or later lack only the index-cache directory;
// older ones lack the JVM limits and web-server names, and have length limits as well.
std::string KZRemoteClientPIDUpdate::uncarried(bool older,
                                               const std::string& vurozirClientName) const {
  if (!older) return Given(m_newIndexCacheDir) ? "new index-cache directory" : "";
  if (m_newJvmMax != 0) return "new JVM maximum";
  if (m_newJvmMin != 0) return "new JVM minimum";
  if (m_newWebServerName[0] != '\0') return "new web-server name";
  if (m_newWebServerHostName[0] != '\0') return "new web-server host name";
  // A text of exactly 256 characters passes, one of 257 is refused.
  if (Given(m_newJobResultsDir) && strlen(m_newJobResultsDir) > kSetClientInfoText) {
    return "new job-results directory";
  }
  if (Given(m_newIndexCacheDir) && strlen(m_newIndexCacheDir) > kSetClientInfoText) {
    return "new index-cache directory";
  }
  // Cut, either would name another client: the lookup by the old name, or
  // the Vurozir the client answers to.
  if (m_oldClientName.size() > kSetClientInfoText) return "old client name";
  if (vurozirClientName.size() > kSetClientInfoText) return "Vurozir client name";
  return "";
}

// Refuses marked values, checks that there is something to send, finds out the client's release,
// refuses what that road cannot carry, and only then sends by one of two roads. All checks that
// refuse stand before the first send. `tran` is used for the release lookup and handed to the
// library entry; the SetClientInfoV4 call does not receive it.
bool KZRemoteClientPIDUpdate::update(DBtran* tran) {
  static const char kTag[] = "KZRemoteClientPIDUpdate::update";
  // Reset on each call, because the record's side may call update a second time and must not see
  // the earlier answer.
  m_refused = false;
  try {
    // The first marked value in the table's order is the one named in the message, even when
    // several are too long.
    if (m_tooLong != 0) {
      static const struct {
        unsigned bit;
        const char* name;
      } kNames[] = {{kHostNameValue, "remote host name"},
                    {kClientNameValue, "new client name"},
                    {kCSClientNameValue, "new Vurozir client name"},
                    {kJobResultsDirValue, "new job-results directory"},
                    {kIndexCacheDirValue, "new index-cache directory"},
                    {kPasswordValue, "new network password"},
                    {kWebServerNameValue, "new web-server name"},
                    {kWebServerHostNameValue, "new web-server host name"}};
      for (const auto& n : kNames) {
        if ((m_tooLong & n.bit) != 0) {
          return refuse(std::string("The ") + n.name +
                        " is longer than a client takes: nothing was sent.");
        }
      }
    }
    const bool anyValue = Given(m_newClientName) || Given(m_newCSClientName) ||
                          Given(m_newJobResultsDir) || Given(m_newIndexCacheDir) ||
                          m_newWebServerName[0] != '\0' || m_newWebServerHostName[0] != '\0';
    // A new name, directory or web-server value counts only together with host name and platform
    // type. A password, a CS host name or a remote host name is each enough alone.
    if (!((m_remoteHostName[0] != '\0' && m_remotePlatformType != 0 && anyValue) ||
          m_networkPassword[0] != '\0' || !m_csHostName.empty() ||
          !m_remoteHostNameString.empty())) {
      m_lastError = kErrNothingToChange;
      return false;
    }
    if (m_vurozir == nullptr) {
      m_lastError = SIM_ERR_OUT_OF_MEMORY;
      return false;
    }
    const std::string vurozirClientName = m_vurozir->getVurozirrClientName();
    KZSim sim(&m_event);
    bool older = false;
    // A positive client id is preferred for finding the release; without one the host name is
    // used. `older` is meaningful only when the returned code is 0.
    const unsigned long code =
        m_clientId > 0
            ? sim.IsClientVersionLessThan(static_cast<long>(m_clientId), kLibraryRelease, older,
                                          tran)
            : sim.IsClientVersionLessThan(m_remoteHostName, kLibraryRelease, older, tran);
    if (code != 0) {
      m_lastError = code;
      return false;
    }
    // A value the road cannot carry would be lost while the update reports
    // success: refuse the whole update before anything is sent.
    const std::string lost = uncarried(older, vurozirClientName);
    if (!lost.empty()) {
      return refuse(older ? "SetClientInfoV4 cannot carry the " + lost +
                                " to a client older than release 15: nothing was sent."
                          : "The library entry RemoteClientUpdate cannot carry the " + lost +
                                " to a client of release 15 or later: nothing was sent.");
    }
    // Older clients are reached by a session of their own; the JVM and web-server values are
    // missing from this call because uncarried has already refused them.
    if (older) {
      if (!sim.initiateSetClientInfoV4(m_remoteHostName, m_remotePlatformType,
                                       vurozirClientName.c_str(), m_newClientName,
                                       m_networkPassword, m_newCSClientName, m_newJobResultsDir,
                                       m_newIndexCacheDir, m_remoteHostNameString.c_str(),
                                       m_csHostName.c_str(), m_oldClientName)) {
        m_lastError = sim.getLastError();
        return false;
      }
      return true;
    }

    // Set before the load, so that a missing entry leaves this code for the common test below.
    m_lastError = kErrEntryNotFound;
    KZPI_Library lib(kLibraryKey, kLibraryEntry);
    lib.setEntryLookupOff();
    // decltype takes the pointer type from the header's declaration, so the compiler checks the
    // arguments below although the function itself is found at run time.
    auto entry = reinterpret_cast<decltype(&RemoteClientUpdate)>(lib.getEntryPoint());
    if (entry == nullptr) {
      m_log.Debug(kTag, "%s", "Failed to load Tarnwick.dll.");
    } else {
      // The index-cache directory is not among the arguments, which is why uncarried refuses it
      // for this road. Names and directories not given are passed as null pointers, the
      // std::string members as empty texts.
      const int result =
          entry(m_clientId, m_newCSClientName, m_csHostName.c_str(), m_newClientName,
                m_remoteHostNameString.c_str(), m_networkPassword, m_newJobResultsDir, tran,
                m_newJvmMax, m_newJvmMin, m_webServerNameChange ? 1 : 0, m_oldClientName.c_str(),
                m_pmHostName.c_str(), m_csGUID.c_str(), m_newWebServerName,
                m_newWebServerHostName);
      // Widened through long to keep the sign: -1 becomes all bits set, not 0xffffffff, where long
      // has 64 bits.
      m_lastError = static_cast<unsigned long>(static_cast<long>(result));
    }
    if (m_lastError != 0) {
      m_log.Debug(kTag, "%s",
                  "Failed to configure client with CS. Please see log files for more details");
      return false;
    }
    return true;
  } catch (...) {
    // No exception leaves this method; whichever one it was, the caller sees the out-of-memory
    // code.
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    return false;
  }
}

// ---- KZRemoteClientUpdate

KZRemoteClientUpdate::KZRemoteClientUpdate() { setupEvent(); }

KZRemoteClientUpdate::KZRemoteClientUpdate(const char* clientName) {
  setupEvent();
  if (clientName != nullptr) m_clientName = clientName;
}

// The password wiped here is the former one, read from the record by update; the worker wipes its
// own copy.
KZRemoteClientUpdate::~KZRemoteClientUpdate() {
  Wipe(m_networkPassword);
  if (m_ownsEvent) m_event.terminate();
}

void KZRemoteClientUpdate::setupEvent() {
  SetupPoster(m_event, m_ownsEvent, kUpdateEventKey, m_log, kUpdateTag);
}

// This name finds the record when no client id is set. It is not the new name to be given.
bool KZRemoteClientUpdate::setClientName(const char* name) {
  if (name == nullptr) {
    m_lastError = kErrInvalidArgument;
    return false;
  }
  m_clientName = name;
  return true;
}

namespace {

// Passes a text value to the worker and marks it to change; an empty or
// null one is unchanged (`cleared` tells the worker so). A value the worker
// refuses stays marked, so that update refuses it rather than leave it out.
bool PassValue(KZRemoteClientPIDUpdate& worker,
               bool (KZRemoteClientPIDUpdate::*set)(const char*), const char* text,
               const char* cleared, bool& flag, unsigned long& lastError) {
  // The mark is set before the worker is asked, so it also reflects a value the worker then
  // refuses.
  flag = Given(text);
  // `cleared` has to match the worker's setter: null for those that drop their value on null, an
  // empty string for the web-server names, which ignore null.
  if (!(worker.*set)(flag ? text : cleared)) {
    lastError = worker.getLastError();
    return false;
  }
  return true;
}

}  // namespace

bool KZRemoteClientUpdate::setNewClientName(const char* name) {
  return PassValue(m_worker, &KZRemoteClientPIDUpdate::setNewClientName, name, nullptr,
                   m_newClientNameSet, m_lastError);
}

bool KZRemoteClientUpdate::setNewVurozirClientName(const char* name) {
  return PassValue(m_worker, &KZRemoteClientPIDUpdate::setNewCSClientName, name, nullptr,
                   m_newCSClientNameSet, m_lastError);
}

bool KZRemoteClientUpdate::setNewJobResultsDir(const char* dir) {
  return PassValue(m_worker, &KZRemoteClientPIDUpdate::setNewJobResultsDir, dir, nullptr,
                   m_newJobResultsDirSet, m_lastError);
}

bool KZRemoteClientUpdate::setNewIndexCacheDir(const char* dir) {
  return PassValue(m_worker, &KZRemoteClientPIDUpdate::setNewIndexCacheDir, dir, nullptr,
                   m_newIndexCacheDirSet, m_lastError);
}

// Passes an empty string as the clearing value; with null the worker would keep the name of an
// earlier call.
bool KZRemoteClientUpdate::setNewWebServerName(const char* name) {
  return PassValue(m_worker, &KZRemoteClientPIDUpdate::setNewWebServerName, name, "",
                   m_newWebServerNameSet, m_lastError);
}

bool KZRemoteClientUpdate::setNewWebServerHostName(const char* name) {
  return PassValue(m_worker, &KZRemoteClientPIDUpdate::setNewWebServerHostName, name, "",
                   m_newWebServerHostNameSet, m_lastError);
}

// The password comes in by value, so the wipe below affects this function's copy and not the
// string the caller holds.
bool KZRemoteClientUpdate::setNewNetworkPassword(std::string password) {
  const bool ok = PassValue(m_worker, &KZRemoteClientPIDUpdate::setNewNetworkPassword,
                            password.c_str(), nullptr, m_newNetworkPasswordSet, m_lastError);
  Wipe(password);
  return ok;
}

bool KZRemoteClientUpdate::setRemoteHostName(char* name) {
  if (!Given(name)) return true;
  // Marked even if the worker then refuses the name. Otherwise update would put in the host name
  // from the record, which lifts the worker's mark, and the change would go out with a host the
  // caller did not ask for.
  m_remoteHostNameSet = true;
  if (!m_worker.setRemoteHostName(name)) {
    m_lastError = m_worker.getLastError();
    return false;
  }
  return true;
}

bool KZRemoteClientUpdate::setCSHostName(char* name) {
  if (name == nullptr) {
    m_lastError = kErrInvalidArgument;
    return false;
  }
  // An empty name is still handed on and clears the worker's value, but it does not count as a
  // change.
  m_csHostNameSet = *name != '\0';
  return m_worker.setCSHostName(name);
}

// An empty name is ignored, so an earlier one stands. If none is ever given, update fills in the
// record's name.
void KZRemoteClientUpdate::setOldClientName(const std::string& name) {
  if (!name.empty()) m_worker.setOldClientName(name);
}

void KZRemoteClientUpdate::setPMHostName(const std::string& name) {
  if (!name.empty()) m_worker.setPMHostName(name);
}

void KZRemoteClientUpdate::setCSGUID(const std::string& guid) {
  if (!guid.empty()) m_worker.setCSGUID(guid);
}

// Only a positive id is taken. With one, update looks the record up by id and not by the client
// name.
void KZRemoteClientUpdate::setClientID(int id) {
  if (id > 0) m_worker.setClientID(id);
}

void KZRemoteClientUpdate::setNewJvmMax(unsigned long value) {
  // Zero means "not given" and cannot take back an earlier limit. The value is held twice: here
  // for the test of whether there is anything to do, and in the worker for sending.
  if (value == 0) return;
  m_newJvmMax = value;
  m_worker.setNewJvmMax(value);
}

void KZRemoteClientUpdate::setNewJvmMin(unsigned long value) {
  if (value == 0) return;
  m_newJvmMin = value;
  m_worker.setNewJvmMin(value);
}

// This switch alone gives update nothing to do; it only accompanies another change.
void KZRemoteClientUpdate::setisWebServerNameChange(bool change) {
  m_worker.setisWebServerNameChange(change);
}

// Reads the record and the former values, lets the worker change the client, and then writes a new
// name or password to the record. The client comes first, so a failed write to the record is
// followed by an attempt to set the client back. Everything the set-back needs must therefore be
// collected before the worker runs.
bool KZRemoteClientUpdate::update(DBtran* tran) {
  static const char kTag[] = "KZRemoteClientUpdate::update";
  try {
    const bool anyFlag = m_newClientNameSet || m_newCSClientNameSet || m_newNetworkPasswordSet ||
                         m_newJobResultsDirSet || m_newIndexCacheDirSet || m_remoteHostNameSet ||
                         m_csHostNameSet;
    // The log line below shows which values were marked. For the password it shows only the flag,
    // not the text.
    if (m_clientName.empty() || (!anyFlag && m_newJvmMax == 0 && m_newJvmMin == 0 &&
                                 !m_newWebServerNameSet && !m_newWebServerHostNameSet)) {
      m_lastError = kErrNothingToChange;
      m_log.Error(kTag,
                  "Missing or no data given to update : clientName(%s), newCN(%d), newCSCN(%d), "
                  "newNP(%d), newJRD(%d), newICD(%d), m_bRemoteHostNameSet(%d), "
                  "m_bCSHostNameSet(%d), newJvmMaxVal(%lu), newJvmMinVal(%lu), newWSN(%d), "
                  "newWSHN(%d)",
                  m_clientName.c_str(), m_newClientNameSet, m_newCSClientNameSet,
                  m_newNetworkPasswordSet, m_newJobResultsDirSet, m_newIndexCacheDirSet,
                  m_remoteHostNameSet, m_csHostNameSet, m_newJvmMax, m_newJvmMin,
                  m_newWebServerNameSet, m_newWebServerHostNameSet);
      return false;
    }

    KZPI_Vurozirr vurozir;
    // An id of 0 means that it could not be found; both forms of record lookup below need it.
    const unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_lastError = vurozir.getLastError();
      m_log.Debug(kTag, "%s", "Failed to get the Tessary id of this Vurozir.");
      return false;
    }

    // The record is read on either road, so that an unknown id fails here
    // rather than send the worker out with empty values.
    std::unique_ptr<KZClient> record;
    int code = 0;
    if (m_worker.getClientID() > 0) {
      record.reset(new KZClient(tessaryId, static_cast<unsigned long>(m_worker.getClientID())));
      code = record->lookup(tran);
    } else {
      // Without an id the name is looked up twice, with the third argument false and then true.
      // The second try runs only if the first fails, and its code is then the one reported.
      record.reset(new KZClient(tessaryId, m_clientName.c_str(), false, 0));
      code = record->lookup(tran);
      if (code != kzdb::kOk) {
        record.reset(new KZClient(tessaryId, m_clientName.c_str(), true, 0));
        code = record->lookup(tran);
      }
    }
    if (code != kzdb::kOk) {
      // Going through unsigned int keeps a negative code at 32 bits, so it matches the %x in the
      // log.
      m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      m_log.Debug(kTag, "Failed to look up the client [%s] (client id [%d]): error [0x%x]",
                  m_clientName.c_str(), m_worker.getClientID(), static_cast<unsigned>(code));
      return false;
    }

    unsigned long mask = 0;
    std::list<unsigned long> platforms;
    code = record->getORdPlatformTypes(mask, true, platforms, tran);
    // kPlatformsLeft is accepted next to kOk, so the update goes on with the platforms that were
    // listed.
    if (code != kzdb::kOk && code != KZClient::kPlatformsLeft) {
      m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      m_log.Debug(kTag, "Failed to read the platforms of the client [%s]: error [0x%x]",
                  m_clientName.c_str(), static_cast<unsigned>(code));
      return false;
    }
    // The mask is rebuilt from the list alone; what the call left in it is dropped. Types 2 and 4
    // give a mask of 6.
    mask = 0;
    for (unsigned long type : platforms) mask |= type;

    const std::string recordName = record->getName();
    m_csClientName = recordName;
    // The former password is what a set-back would send: a new one is not
    // sent out while the old one cannot be read back.
    if (m_newNetworkPasswordSet) {
      code = record->getNetworkPassword(m_networkPassword, tran);
      if (code != kzdb::kOk) {
        m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
        m_log.Debug(kTag, "Failed to read the network password of the client [%s]: error [0x%x]",
                    m_clientName.c_str(), static_cast<unsigned>(code));
        return false;
      }
    }
    // Whatever its release, the client is known by its record's name unless
    // the caller says otherwise: SetClientInfoV4 finds the client by that
    // name, and a set-back sends it back as the name the client had.
    if (m_worker.getOldClientName().empty()) m_worker.setOldClientName(recordName);
    // Only fills the gap: a host name given by the caller wins over the one in the record.
    if (!m_remoteHostNameSet) m_worker.setRemoteHostName(record->getNetworkHostname().c_str());
    unsigned long clientId = 0;
    record->getClientId(clientId, tran);
    // A short name another client holds would make every later lookup by
    // it find that client: refused before the machine is renamed.
    if (m_newClientNameSet && m_worker.getNewClientName() != nullptr) {
      const std::string newName = m_worker.getNewClientName();
      bool taken = false;
      std::string lookupError;
      // A failed lookup stops the update as well, since it leaves open whether the name is free.
      code = kzsim_internal::NameHeldByAnother(newName, false, clientId, &taken, &lookupError,
                                               tran);
      if (code != kzdb::kOk) {
        m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
        m_log.Debug(kTag, "Lookup of the client with short name [%s] failed with error [%s]",
                    newName.c_str(), lookupError.c_str());
        return false;
      }
      if (taken) {
        m_lastError = kErrNameTaken;
        m_log.Debug(kTag,
                    "Another client already has the short name [%s]. Can not set it for the "
                    "client with short name [%s].",
                    newName.c_str(), recordName.c_str());
        return false;
      }
    }
    m_worker.setClientID(static_cast<int>(clientId));
    // The worker takes one type, so the lowest one in the mask wins: 6 gives 2, 4 gives 4, and an
    // empty list also ends at 4. Bit 1 is tested before bit 2.
    m_worker.setRemotePlatformType((mask & 1) != 0 ? 1 : (mask & 2) != 0 ? 2 : 4);

    const bool done = m_worker.update(tran);
    if (!done) {
      m_lastError = m_worker.getLastError();
      // Refused before anything was sent: there is nothing to record.
      if (m_worker.wasRefused()) return false;
      // For a client with this status bit a failed send does not end the update: the record is
      // still written below. The result remains `done`, so the caller gets false with the worker's
      // error even when the write succeeds.
      if ((record->getStatus() & KZClient::kTakesIdentityFromRecord) == 0) return false;
    }
    // The short name and the password are the only values written to the record here; other
    // changes are complete once the client has them.
    if (!m_newClientNameSet && !m_newNetworkPasswordSet) return done;

    if (m_newClientNameSet && m_worker.getNewClientName() != nullptr) {
      record->setShortName(m_worker.getNewClientName());
    }
    code = kzdb::kOk;
    // The two calls form a chain: the record is written only if it accepted the password, and
    // either failure leads to the set-back below.
    if (m_newNetworkPasswordSet) code = record->setNetworkPassword(m_worker.getNewNetworkPassword());
    if (code == kzdb::kOk) code = record->update(tran);
    if (code == kzdb::kOk) return done;

    m_log.Debug(kTag,
                "Failed to write the new name or password of the client [%s] to its record: "
                "error [0x%x]. Setting the client back.",
                m_clientName.c_str(), static_cast<unsigned>(code));
    // The name the client had (this object's name may be its host name).
    if (m_newClientNameSet) m_worker.setNewClientName(m_worker.getOldClientName().c_str());
    if (m_newCSClientNameSet) m_worker.setNewCSClientName(recordName.c_str());
    // No former password means none the client can be given back: sending
    // none leaves the new one in place, so the set-back cannot be whole.
    bool restorable = true;
    if (m_newNetworkPasswordSet) {
      restorable = !m_networkPassword.empty();
      // Null wipes the new password held by the worker, so the set-back does not send it again.
      m_worker.setNewNetworkPassword(restorable ? m_networkPassword.c_str() : nullptr);
      if (!restorable) {
        m_log.Debug(kTag, "The client [%s] had no network password to set back.",
                    m_clientName.c_str());
      }
    }
    // The names still go back when there are any to send.
    bool setBack = restorable;
    // With nothing to restore, the worker is not called at all. For example, when only the
    // password was changed and there was no former one, setBack stays false and the critical event
    // follows.
    if (restorable || m_newClientNameSet || m_newCSClientNameSet) {
      // The worker runs first, so the names go back even when `restorable` is false; the result
      // then still counts as a failed set-back.
      setBack = m_worker.update(tran) && restorable;
    }
    if (!setBack) {
      m_lastError = kErrSetBackFailed;
      m_event << m_clientName.c_str();
      m_event.CriticalEvent(kErrSetBackFailed);
    }
    // The caller gets this code whether or not the set-back worked. A failed set-back shows in the
    // additional critical event, which carries the client's name.
    m_lastError = kErrRecordWriteFailed;
    m_event.MajorEvent(kErrRecordWriteFailed);
    return false;
  } catch (...) {
    // Exceptions from the record, the lookups or the strings end here, so the caller only has to
    // test the return value.
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    return false;
  }
}
