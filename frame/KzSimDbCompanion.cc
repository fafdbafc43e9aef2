// The KZSimDb operations that call the Vurozir-side companion library
// PeerInstallLib (configuration key "sLNSIMCS") and MediaAgentConfigLib.
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/lib/kzpi_library.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"
#include "platform/lib/zh_library.h"
#include "siblings/MediaAgentConfigLib/MediaAgentConfigLib.h"

namespace {
// Configuration key handed to the KZPI_Library constructor together with an entry name. The
// wrappers that go through peerEntry share it, so one change of this text redirects the whole
// group; loadSimCSGetAllMASPs loads its library by another route and does not use it.
const char kPeerKey[] = "sLNSIMCS";
}  // namespace

// Turns a library object into a raw entry address, or on this path null with m_lastError taken
// from the library. The caller keeps lib as a local declared before the pointer, so the library
// object outlives the call made through it. A null missing text means the failure leaves no debug
// line here. While m_removalLookups is set, the work passes to removalPeerEntry instead.
void* KZSimDb::peerEntry(KZPI_Library& lib, const char* tag, const char* missing) {
  // A client removal looks each entry up once, not once per agent.
  if (m_removalLookups != nullptr) return removalPeerEntry(lib, tag, missing);
  lib.setEntryLookupOff();
  void* fn = lib.getEntryPoint();
  if (fn == nullptr) {
    m_lastError = lib.getLastError();
    if (missing != nullptr) m_evMgr.Debug(tag, "%s", missing);
  }
  return fn;
}

// Maps the library's convention, 0 for success, to bool. Success leaves m_lastError as it was, so
// an older code can remain there after a true answer. The cast through unsigned int stops sign
// extension: -1 is kept as 0xFFFFFFFF, where a direct cast to a 64-bit unsigned long would fill
// the upper half with ones too.
bool KZSimDb::peerResult(int code, bool event) {
  if (code == 0) return true;
  m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
  if (event) m_evMgr.eventHandlerError(m_lastError);
  return false;
}

// True has two sources: the library answering 0, and a client already marked deleted, for which
// the library is not called and m_lastError becomes 0x400009b. False covers a missing tessary id,
// a failed lookup, a missing entry, a nonzero answer and an exception; m_lastError tells these
// apart, except that an exception does not set it here.
bool KZSimDb::loadSimCSAreJobsRunning(const char* clientName, unsigned long appType, bool flag) {
  static const char kTag[] = "KZSimDb::loadSimCSAreJobsRunning";
  try {
    KZPI_Vurozirr vurozir;
    unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_lastError = vurozir.getLastError();
      m_evMgr.Debug(kTag, "Failed to get tessaryID from the registry.");
      return false;
    }
    // A null name becomes an empty text because it is passed on to KZClient and also printed with
    // %s below.
    const char* name = clientName == nullptr ? "" : clientName;
    KZClient client(tessaryId, name);
    if (client.lookup(m_tran) != 0) {
      m_lastError = 0x40000c4;
      m_evMgr.Debug(kTag, "Failed to lookup client [%s] in tessary [%ld]", name,
                    static_cast<long>(tessaryId));
      return false;
    }
    unsigned long clientId = 0;
    client.getClientId(clientId, m_tran);
    bool deleted = false;
    ClientProperties props(clientId);
    int code = props.isDeleted(deleted, m_tran);
    if (code == 0 && deleted) {
      m_lastError = 0x400009b;
      m_evMgr.Debug(kTag,
                    "Client [%s] has already been mark deleted. So will skip the running jobs "
                    "check.",
                    name);
      return true;
    }
    // A client whose deleted mark cannot be read is checked for jobs: that
    // answers the caller's question either way.
    KZPI_Library lib(kPeerKey, "simCSAreJobsRunning");
    // The cast borrows the signature of the declared function, so the header and the entry inside
    // the library must agree on the arguments; the compiler cannot check an address found by name.
    auto fn = reinterpret_cast<decltype(&simCSAreJobsRunning)>(
        peerEntry(lib, kTag, "Failed to load PeerInstallLib.dll"));
    if (fn == nullptr) return false;
    return peerResult(fn(clientId, appType, getFocus().c_str(), flag), false);
  } catch (...) {
    return false;
  }
}

// Unlike the bool wrappers, this one hands back the code itself, with 0 for success. A missing
// entry returns the code held in m_lastError after the lookup.
unsigned long KZSimDb::loadSimCSDelScheduleEvents(unsigned long tessaryId, unsigned long clientId,
                                                  unsigned long appType, unsigned long instanceId,
                                                  unsigned long backupSetId,
                                                  unsigned long subclientId, int level,
                                                  DBtran* tran) {
  static const char kTag[] = "KZSimDb::loadSimCSDelScheduleEvents";
  try {
    KZPI_Library lib(kPeerKey, "simCSDelScheduleEvents");
    auto fn = reinterpret_cast<decltype(&simCSDelScheduleEvents)>(
        peerEntry(lib, kTag, "Failed to load PeerInstallLib.dll."));
    if (fn == nullptr) return m_lastError;
    int code = fn(tessaryId, clientId, appType, instanceId, backupSetId, subclientId, level, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "[%s] failed with error.", "simCSDelScheduleEvents");
      // Called for its effect on m_lastError alone; the bool is dropped because the code is
      // returned below.
      peerResult(code, false);
    }
    return static_cast<unsigned long>(static_cast<unsigned int>(code));
  } catch (...) {
    return m_lastError;
  }
}

// Passes null as the missing text and false as the event flag, so a nonzero answer shows up in the
// return value and m_lastError but raises no event. loadSimCSMarkDeleteClientApplication differs:
// it raises one.
bool KZSimDb::loadSimCSMarkDeleteClientInstance(unsigned long tessaryId, unsigned long clientId,
                                                unsigned long appType, unsigned long instanceId,
                                                int mode, DBtran* tran, bool agentDeleted) {
  try {
    KZPI_Library lib(kPeerKey, "simCSMarkDeleteClientInstance");
    auto fn = reinterpret_cast<decltype(&simCSMarkDeleteClientInstance)>(
        peerEntry(lib, "KZSimDb::loadSimCSMarkDeleteClientInstance", nullptr));
    if (fn == nullptr) return false;
    return peerResult(
        fn(tessaryId, clientId, appType, instanceId, mode, getFocus().c_str(), tran, agentDeleted),
        false);
  } catch (...) {
    return false;
  }
}

bool KZSimDb::loadSimCSActivateClient(unsigned long tessaryId, unsigned long clientId, int value,
                                      int number, simJMActivityType activityType, DBtran* tran) {
  try {
    KZPI_Library lib(kPeerKey, "simCSActivateClient");
    auto fn = reinterpret_cast<decltype(&simCSActivateClient)>(
        peerEntry(lib, "KZSimDb::loadSimCSActivateClient",
                  "Failed to get entry point in PeerInstallLib.dll"));
    if (fn == nullptr) return false;
    return peerResult(
        fn(tessaryId, clientId, value, number, getFocus().c_str(), activityType, tran), false);
  } catch (...) {
    return false;
  }
}

bool KZSimDb::loadSimCSUpgradeDbFromAppType(unsigned long newAppType, unsigned long oldAppType,
                                            const char* clientName, int laterPass,
                                            unsigned long value, DBtran* tran) {
  try {
    KZPI_Library lib(kPeerKey, "simCSUpgradeDbFromAppType");
    auto fn = reinterpret_cast<decltype(&simCSUpgradeDbFromAppType)>(
        peerEntry(lib, "KZSimDb::loadSimCSUpgradeDbFromAppType", nullptr));
    if (fn == nullptr) return false;
    return peerResult(
        fn(newAppType, oldAppType, clientName, laterPass, value, getFocus().c_str(), tran), true);
  } catch (...) {
    return false;
  }
}

// Shorter form for callers without a value: it passes 0 in that place, so the library still
// receives its full argument list.
bool KZSimDb::loadSimCSUpgradeDbFromAppType(unsigned long newAppType, unsigned long oldAppType,
                                            const char* clientName, int laterPass, DBtran* tran) {
  return loadSimCSUpgradeDbFromAppType(newAppType, oldAppType, clientName, laterPass, 0, tran);
}

bool KZSimDb::loadSimCSMarkDeleteClientApplication(unsigned long tessaryId, unsigned long clientId,
                                                   unsigned long appType, int mode, DBtran* tran,
                                                   bool agentDeleted) {
  try {
    KZPI_Library lib(kPeerKey, "simCSMarkDeleteClientApplication");
    auto fn = reinterpret_cast<decltype(&simCSMarkDeleteClientApplication)>(
        peerEntry(lib, "KZSimDb::loadSimCSMarkDeleteClientApplication", nullptr));
    if (fn == nullptr) return false;
    return peerResult(
        fn(tessaryId, clientId, appType, mode, getFocus().c_str(), tran, agentDeleted), true);
  } catch (...) {
    return false;
  }
}

// The entry fills the caller's own list (the library's answer comes back),
// and the library is let go when the call is over.
unsigned long KZSimDb::loadSimCSGetAllMASPs(unsigned long mediaAgentId, std::vector<long>& list,
                                            std::string& error, DBtran* tran) {
  static const char kTag[] = "KZSimDb::loadSimCSGetAllMASPs";
  // The outcome travels in the return value here; m_lastError is not written. 0x40001a2 is
  // returned for a library that did not load and for an exception, 0x40001a3 for a missing entry,
  // and another nonzero value is the library's own code.
  try {
    const std::string file = CZhLibrary::GetLibraryNameForName("MediaAgentConfigLib");
    CZhLibrary lib(false);
    if (lib.Load(file, false).IsError()) {
      m_evMgr.Debug(kTag,
                    "[loadSimCSGetAllMASPs] Failed in loading the library [%s]. May not be "
                    "present in the path or dependent dlls missing.",
                    file.c_str());
      return 0x40001a2;
    }
    void* address = nullptr;
    // Both tests are needed: an error result and a successful result with a null address must each
    // stop the call below.
    if (lib.GetAddress("simCSGetArchGroupListByMediaAgent", address).IsError() ||
        address == nullptr) {
      m_evMgr.Debug(kTag,
                    "[loadSimCSGetAllMASPs] GetProcAddress() for function "
                    "simCSGetArchGroupListByMediaAgent() in [%s] failed.",
                    file.c_str());
      return 0x40001a3;
    }
    auto fn = reinterpret_cast<decltype(&simCSGetArchGroupListByMediaAgent)>(address);
    int code = fn(mediaAgentId, list, error, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag,
                    "[loadSimCSGetAllMASPs] simCSGetArchGroupListByMediaAgent() failed with "
                    "Error : [%s].",
                    error.c_str());
      return static_cast<unsigned long>(static_cast<unsigned int>(code));
    }
    return 0;
  } catch (...) {
    return 0x40001a2;
  }
}
