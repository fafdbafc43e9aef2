// KZSimOS and KZSimSystemOS: operating-system records from simOperatingSystem
// by id, by the facts a machine reports, or from the local machine.
#include "KzSim/KzSimOS.h"

#include <cstring>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSimOSNames.h"
#include "platform/base/portability.h"
#include "platform/records/kz_client.h"
#include "rows/Db/Proc/SimGetNewOSId.h"
#include "rows/Db/Tbl/SimOperatingSystem.h"

namespace {

// Both failing branches of lookupOS by facts end in kErrOSNotFound, whatever the database said;
// kErrOSRowNotFound is the quiet case that queryOS does not report.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kEvDatabase = 0x400000c;
constexpr unsigned long kErrOSNotFound = 0x40000ba;
constexpr unsigned long kErrOSRowNotFound = 0x4000134;
// The usual SQL code for no matching row. lookupOS compares against it just to word its debug
// message.
constexpr int kNoRow = 100;
constexpr size_t kText = 65;  // the record's texts: 64 characters and the NUL

// `machine` as the messages show a Windows machine's hardware: the text
// before its first ':' followed by the text between the first and second.
std::string WindowsHardwareText(const char* machine) {
  // Reading stops after 1024 characters if no NUL comes first. For "x86:Family6:Model8", erasing
  // the first ':' gives "x86Family6:Model8" and moves the rest back by one, so searching again
  // from the same index finds the former second ':' and the cut leaves "x86Family6".
  std::string text(machine, strnlen(machine, 1024));
  const size_t first = text.find(':');
  if (first == std::string::npos) return text;
  text.erase(first, 1);
  const size_t second = text.find(':', first);
  if (second != std::string::npos) text.erase(second);
  return text;
}

}  // namespace

// ---- KZSimOS

KZSimOS::KZSimOS() : KZSimOS(nullptr, 4) {}

KZSimOS::KZSimOS(unsigned long platformType) : KZSimOS(nullptr, platformType) {}

KZSimOS::KZSimOS(EvEvent* ev, unsigned long platformType)
    : m_lastError(0), m_evMgr(ev), m_platformType(platformType) {
  initialize();
}

KZSimOS::~KZSimOS() {}

// Resets the record fields alone; m_lastError, the event manager and the platform type are not
// touched.
void KZSimOS::initialize() {
  m_osId = 0;
  m_osType = 0;
  m_osFamily = 0;
  m_vendorId = 0;
  std::memset(m_vendor, 0, sizeof(m_vendor));
  std::memset(m_release, 0, sizeof(m_release));
  std::memset(m_osVersion, 0, sizeof(m_osVersion));
  std::memset(m_name, 0, sizeof(m_name));
}

// A null or empty name keeps the focus already in place, so a caller can hand on
// getFocus().c_str() without first testing whether a focus is set.
void KZSimOS::setFocus(const char* name) {
  if (name != nullptr && *name != '\0') KZPI_Focus::setFocus(name);
}

bool KZSimOS::lookupOS(unsigned long osId) { return performLookupOS(osId, nullptr); }

bool KZSimOS::lookupOS() { return performLookupOS(0, nullptr); }

// A null request means the same as no argument: the local machine is looked up. Server code that
// must not answer with its own system has to test for null first.
bool KZSimOS::lookupOS(SIM_OSLookupReq_t* request) { return performLookupOS(0, request); }

// The source of the facts is chosen in order: a non-zero id, then the request, then the local
// machine. queryOS tries the table first; if it finds nothing, SimGetNewOSId is asked by name and
// the row of the id it returns supplies the type. That second path sets no vendor, vendor id or
// family, so those members keep their former values. Exceptions end here as false.
bool KZSimOS::performLookupOS(unsigned long osId, SIM_OSLookupReq_t* request) {
  static const char kTag[] = "performLookupOS";
  try {
    KZSim sim(m_evMgr.getEventHandle());
    sim.setFocus(getFocus().c_str());
    SIM_OSLookupReq_t req;
    if (osId != 0) {
      req.osId = osId;
    } else if (request != nullptr) {
      std::memcpy(static_cast<void*>(&req), request, sizeof(req));
      // A request from the wire is terminated by the network session; one
      // made in-process may not be.
      SIM_OS_Info_t& info = req.osInfo;
      info.systemName[sizeof(info.systemName) - 1] = '\0';
      info.nodeName[sizeof(info.nodeName) - 1] = '\0';
      info.release[sizeof(info.release) - 1] = '\0';
      info.osVersion[sizeof(info.osVersion) - 1] = '\0';
      info.machine[sizeof(info.machine) - 1] = '\0';
      info.idNumber[sizeof(info.idNumber) - 1] = '\0';
    } else if (!sim.getLocalOSInfo(&req.osInfo)) {
      m_lastError = sim.getLastError();
      m_evMgr.Debug(kTag, "%s",
                    "getLocalOSInfo() failed. Failed to get the OS info from the local system.");
      return false;
    }

    // The pre-release name of Windows Server 2008 is looked up as the
    // release; names whose reported version the table does not keep apart
    // are looked up with the version "????". (No name the rename makes
    // needs the version before it, so renaming first is the same.)
    char* name = req.osInfo.systemName;
    kzsiminfo::RenameLonghorn(name, sizeof(req.osInfo.systemName));
    if (kzsiminfo::IsVersionlessWindowsName(name)) {
      kzstrcpy(req.osInfo.osVersion, "????", sizeof(req.osInfo.osVersion));
    }

    // Printed after the rewriting, so the trace shows the key that is really searched for.
    sim.debugNetMsgPrint(&req);
    SIM_OSLookupRsp_t reply;
    if (queryOS(&req, &reply)) {
      sim.debugNetMsgPrint(&reply);
      m_osId = reply.osId;
      m_osType = reply.osType;
      m_osFamily = reply.osFamily;
      m_vendorId = reply.vendorId;
      kzstrcpy(m_vendor, reply.vendor, kText);
      kzstrcpy(m_release, reply.release, kText);
      kzstrcpy(m_osVersion, reply.osVersion, kText);
      kzstrcpy(m_name, reply.name, kText);
      return true;
    }

    // This point is reached for a missing row as well as for a database error or exception in
    // queryOS.
    m_evMgr.Debug(kTag, "%s", "queryOS() failed. Calling SimGetNewOSId");
    SimGetNewOSId proc(nullptr);
    proc.setValues(name);
    int code = getOneRow(&proc, false, -1, 0);
    if (code != 0) {
      m_lastError = kEvDatabase;
      m_evMgr.eventHandlerDb(kEvDatabase, proc.getErrorStr(code), static_cast<unsigned long>(code));
      return false;
    }
    const SimGetNewOSId_t& r = *proc.getDataPtr();
    // Here release and version come from separate columns, while queryOS fills both from the row's
    // Version.
    m_osId = static_cast<unsigned long>(r.r_OSId);
    kzstrcpy(m_release, r.r_Release, kText);
    kzstrcpy(m_osVersion, r.r_Version, kText);
    kzstrcpy(m_name, r.r_OSName, kText);

    // The procedure's result is used for id, release, version and name; the type has to be read
    // from the table row of that id.
    SimOperatingSystem os(nullptr);
    os.setWhere("Id = %ld", static_cast<long>(m_osId));
    code = getOneRow(&os, false, -1, 0);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Failed to get an simos information from the DB for simosid [%d].",
                    static_cast<int>(m_osId));
      return false;
    }
    m_osType = kzsiminfo::OSTypeOfTypeText(os.getDataPtr()->Type);
    return true;
  } catch (...) {
    return false;
  }
}

// Searches by id when the request has one, and otherwise by name and version. A false return
// leaves the reply unfilled, which the caller takes as the sign to try SimGetNewOSId.
bool KZSimOS::queryOS(SIM_OSLookupReq_t* request, SIM_OSLookupRsp_t* reply) {
  if (request == nullptr || reply == nullptr) return false;
  try {
    SimOperatingSystem_t key;
    if (request->osId != 0) {
      key.id = static_cast<int>(request->osId);
    } else {
      // The key carries no usable id in this branch; name and version describe the row wanted.
      key.id = -1;
      kzstrcpy(key.Name, request->osInfo.systemName, sizeof(key.Name));
      kzstrcpy(key.Version, request->osInfo.osVersion, sizeof(key.Version));
      // What follows the first ':' does not belong to the key: "5.10:Generic" is searched for as
      // "5.10".
      char* colon = std::strchr(key.Version, ':');
      if (colon != nullptr) *colon = '\0';
    }
    KZSimDb db(m_evMgr.getEventHandle());
    SimOperatingSystem_t row;
    if (!db.queryOS(&key, &row, nullptr)) {
      // No row is not an event: the caller goes on to SimGetNewOSId.
      if (db.getLastError() != kErrOSRowNotFound) m_evMgr.eventHandlerError(db.getLastError());
      return false;
    }
    reply->status = 0;
    reply->osId = static_cast<unsigned long>(row.id);
    reply->osType = kzsiminfo::OSTypeOfTypeText(row.Type);
    // Family and vendor are not taken from the row, so a successful lookup reports 0, 0 and an
    // empty vendor text.
    reply->osFamily = 0;
    reply->vendorId = 0;
    reply->vendor[0] = '\0';
    kzstrcpy(reply->release, row.Version, sizeof(reply->release));
    kzstrcpy(reply->osVersion, row.Version, sizeof(reply->osVersion));
    kzstrcpy(reply->name, row.Name, sizeof(reply->name));
    return true;
  } catch (...) {
    return false;
  }
}

// osId goes both in and out. When it is 0, info must not be null and its system name is turned
// into an id through SimGetNewOSId, written back to the caller. When it is not 0, info is not
// looked at and may be null. Either way the record is then read from the row of that id.
bool KZSimOS::lookupOS(SIM_OS_Info_t const* info, unsigned long& osId) {
  static const char kTag[] = "lookupOS";
  try {
    if (osId == 0) {
      if (info == nullptr) {
        m_lastError = kErrMissingArgument;
        m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
        return false;
      }
      // Of the facts collected here, the name alone goes to the procedure; version and hardware
      // serve the debug messages.
      char name[kText];
      char version[kText];
      kzstrcpy(name, info->systemName, sizeof(name));
      // The compare is limited to the field's size and ignores case. It matches the whole text, so
      // "p5.1" is shown as "V5.1" while "P5.10" stays as it is.
      kzstrcpy(
          version,
          strncasecmp(info->release, "P5.1", sizeof(info->release)) == 0 ? "V5.1" : info->release,
          sizeof(version));
      kzsiminfo::RenameLonghorn(name, sizeof(name));
      std::string hardware;
      // For the known Windows names the messages show the release and the shortened hardware text;
      // for other systems they show osVersion and at most 128 characters of the machine text.
      if (kzsiminfo::IsKnownWindowsName(name)) {
        hardware = WindowsHardwareText(info->machine);
      } else {
        hardware.assign(info->machine, strnlen(info->machine, 128));
        kzstrcpy(version, info->osVersion, sizeof(version));
      }
      // The texts come from the machine being looked up, and a line break in one of them would
      // split the log entry.
      const std::string shownName = kzsiminfo::Printable(name);
      const std::string shownVersion = kzsiminfo::Printable(version);
      const std::string shownHardware = kzsiminfo::Printable(hardware.c_str());

      SimGetNewOSId proc(nullptr);
      proc.setValues(name);
      const int code = getOneRow(&proc, false, -1, 0);
      // The database code goes into the event, but callers find kErrOSNotFound in m_lastError for
      // a missing row and for a real database error alike.
      if (code != 0) {
        m_evMgr.eventHandlerDb(kEvDatabase, proc.getErrorStr(code),
                               static_cast<unsigned long>(code));
        m_lastError = kErrOSNotFound;
        m_evMgr.eventHandlerError(kErrOSNotFound);
        if (code == kNoRow) {
          m_evMgr.Debug(kTag,
                        "Could not find a record for system OS [PlatformType = %s, version = %s, "
                        "os name = %s, hw name = %s].",
                        "", shownVersion.c_str(), shownName.c_str(), shownHardware.c_str());
        } else {
          m_evMgr.Debug(kTag,
                        "Failed to get system OS [PlatformType = %s, version = %s, os name = %s, "
                        "hw name = %s] with error [%s].",
                        "", shownVersion.c_str(), shownName.c_str(), shownHardware.c_str(),
                        proc.getErrorStr(code));
        }
        return false;
      }
      osId = static_cast<unsigned long>(proc.getDataPtr()->r_OSId);
      m_evMgr.Debug(kTag, "Successfully got the system OS name [%s].", shownName.c_str());
    }

    // Set before the row is read, so the id stays in the object even if that read fails.
    m_osId = osId;
    SimOperatingSystem os(nullptr);
    os.setWhere("id = %d", static_cast<int>(osId));
    const int code = getOneRow(&os, false, -1, 0);
    if (code != 0) {
      m_evMgr.eventHandlerDb(kEvDatabase, os.getErrorStr(code), static_cast<unsigned long>(code));
      m_lastError = kErrOSNotFound;
      m_evMgr.eventHandlerError(kErrOSNotFound);
      m_evMgr.Debug(kTag, "getOneRow for SimOperatingSystem failed for OS [%d].",
                    static_cast<int>(osId));
      return false;
    }
    const SimOperatingSystem_t& row = *os.getDataPtr();
    kzstrcpy(m_release, row.Version, kText);
    kzstrcpy(m_osVersion, row.Version, kText);
    kzstrcpy(m_name, row.Name, kText);
    // The exact compare gives 3 for "Windows" and 2 for "Unix", where performLookupOS gives 6 and
    // 5; getClientOS accepts both sets. An unknown text keeps the earlier type.
    m_osType = kzsiminfo::OSTypeOfTypeTextExact(row.Type, m_osType);
    return true;
  } catch (...) {
    return false;
  }
}

// ---- KZSimSystemOS

KZSimSystemOS::KZSimSystemOS() : KZSimSystemOS(nullptr, 4) {}

KZSimSystemOS::KZSimSystemOS(unsigned long platformType) : KZSimSystemOS(nullptr, platformType) {}

// While the base constructor runs, the derived initialize() cannot be reached, so it is called
// here to give the system-OS and hardware fields their first values.
KZSimSystemOS::KZSimSystemOS(EvEvent* ev, unsigned long platformType) : KZSimOS(ev, platformType) {
  initialize();
}

KZSimSystemOS::~KZSimSystemOS() {}

void KZSimSystemOS::initialize() {
  KZSimOS::initialize();
  m_systemOSId = 0;
  m_hardwareId = 0;
  m_hardwareVendorId = 0;
  std::memset(m_hardwareVendor, 0, sizeof(m_hardwareVendor));
  std::memset(m_hardwareName, 0, sizeof(m_hardwareName));
  // Mode 0 sends lookups by id through newSimOSLookup.
  m_requestMode = 0;
}

// The route depends on the object's past: once a request was looked up the mode is 1 and ids go
// through querySystemOS, until initialize() puts it back to 0.
bool KZSimSystemOS::lookupSystemOS(unsigned long id) {
  if (m_requestMode == 1) return performLookupSystemOS(id, nullptr);
  return newSimOSLookup(id);
}

// The UL suffix matters: a plain 0 would fit the id overload and the request-pointer overload
// equally well, and the call would be ambiguous.
bool KZSimSystemOS::lookupSystemOS() { return lookupSystemOS(0UL); }

bool KZSimSystemOS::lookupSystemOS(SIM_SystemOSLookupReq_t* request) {
  m_requestMode = 1;
  return performLookupSystemOS(0, request);
}

// Works in two steps: querySystemOS turns the facts or the id into system-OS, hardware and OS ids,
// then the base class reads the OS record for the OS id. The ids of the first step remain set when
// the second fails.
bool KZSimSystemOS::performLookupSystemOS(unsigned long id, SIM_SystemOSLookupReq_t* request) {
  static const char kTag[] = "KZSimSystemOS::performLookupSystemOS";
  try {
    KZSim sim(m_evMgr.getEventHandle());
    sim.setFocus(getFocus().c_str());
    SIM_SystemOSLookupReq_t req;
    if (id != 0) {
      req.systemOSId = id;
    } else if (request != nullptr) {
      // Terminating the texts in a copy leaves the caller's request as it was.
      std::memcpy(static_cast<void*>(&req), request, sizeof(req));
      req.osInfo.systemName[sizeof(req.osInfo.systemName) - 1] = '\0';
      req.osInfo.release[sizeof(req.osInfo.release) - 1] = '\0';
      req.osInfo.osVersion[sizeof(req.osInfo.osVersion) - 1] = '\0';
      req.osInfo.machine[sizeof(req.osInfo.machine) - 1] = '\0';
    } else if (!sim.getLocalOSInfo(&req.osInfo)) {
      m_lastError = sim.getLastError();
      m_evMgr.Debug(kTag, "%s", "ERROR: getLocalOSInfo() failed.");
      return false;
    }
    sim.debugNetMsgPrint(&req);
    SIM_SystemOSLookupRsp_t reply;
    if (!querySystemOS(&req, &reply)) {
      m_evMgr.Debug(kTag, "%s", "ERROR: querySystemOS() failed.");
      return false;
    }
    sim.debugNetMsgPrint(&reply);
    m_systemOSId = reply.systemOSId;
    m_hardwareId = reply.hardwareId;
    m_hardwareVendorId = reply.hardwareVendorId;
    kzstrcpy(m_hardwareVendor, reply.hardwareVendor, sizeof(m_hardwareVendor));
    kzstrcpy(m_hardwareName, reply.hardwareName, sizeof(m_hardwareName));
    if (!KZSimOS::lookupOS(reply.osId)) {
      m_evMgr.Debug(kTag, "%s", "ERROR: lookupOS() failed.");
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool KZSimSystemOS::querySystemOS(SIM_SystemOSLookupReq_t* request,
                                  SIM_SystemOSLookupRsp_t* reply) {
  if (request == nullptr || reply == nullptr) return false;
  // A given id needs no database: the system-OS id and the OS id are the same number, so 42 yields
  // 42 for both. No hardware is looked up, and all bits set take the place of its id.
  if (request->systemOSId != 0) {
    reply->systemOSId = request->systemOSId;
    reply->osId = request->systemOSId;
    reply->hardwareId = ~0UL;
    reply->status = 0;
    return true;
  }
  try {
    KZSimDb db(m_evMgr.getEventHandle());
    // The database call fills the three ids of the reply directly.
    if (!db.lookupSystemOS(&request->osInfo, reply->systemOSId, reply->hardwareId, reply->osId)) {
      m_lastError = db.getLastError();
      m_evMgr.eventHandlerError(m_lastError);
      return false;
    }
    reply->status = 0;
    return true;
  } catch (...) {
    return false;
  }
}

// A non-zero id is stored in m_systemOSId, and info is passed along unread. lookupOS consults info
// just while m_systemOSId is 0, as initialize() leaves it, and then writes the id it finds into
// that member.
bool KZSimSystemOS::newSimOSLookup(unsigned long id) {
  static const char kTag[] = "newSimOSLookup";
  try {
    SIM_OS_Info_t info;
    if (id == 0) {
      KZSim sim(m_evMgr.getEventHandle());
      sim.setFocus(getFocus().c_str());
      if (!sim.getLocalOSInfo(&info)) {
        m_lastError = sim.getLastError();
        m_evMgr.Debug(kTag, "%s", "ERROR: getLocalOSInfo() failed.");
        return false;
      }
    } else {
      m_systemOSId = id;
    }
    // The OS id found is the system-OS id as well.
    const bool ok = KZSimOS::lookupOS(&info, m_systemOSId);
    if (!ok) m_evMgr.Debug(kTag, "%s", "ERROR: lookupOS() failed.");
    return ok;
  } catch (...) {
    return false;
  }
}

// Reduces the OS type to a small class: Windows (3 or 6) gives 1, Unix (2 or 5) gives 2, Netware
// (10) gives 3, and anything else, including a failed client read, gives 0.
int KZSimSystemOS::getClientOS(unsigned long clientId) {
  try {
    int osId = 0;
    KZClient client(clientId);
    if (client.getOperatingSystemId(osId, nullptr) != 0) return 0;
    // A failed lookup leaves the type as it was: class 0 on a fresh object.
    lookupSystemOS(static_cast<unsigned long>(osId));
    switch (getOSType()) {
      case 3:
      case 6:
      case 8:
      case 11:
        return 1;
      case 2:
      case 5:
      case 7:
        return 2;
      case 9:
      case 10:
        return 3;
      default:
        return 0;
    }
  } catch (...) {
    return 0;
  }
}

// Entry with C linkage. It uses a new object for each call, so no type from an earlier client can
// show through after a failed lookup.
extern "C" int getClientOS(unsigned long clientId) {
  KZSimSystemOS os(1);
  return os.getClientOS(clientId);
}

// Both pointers are checked before the database is opened; a database failure hands its code on
// through m_lastError.
bool KZSimSystemOS::getAppTypeName(int appType, unsigned long clientId, char* name, int* length) {
  if (name == nullptr || length == nullptr) {
    m_lastError = kErrInvalidArgument;
    m_evMgr.eventHandlerError(kErrInvalidArgument);
    return false;
  }
  try {
    KZSimDb db(m_evMgr.getEventHandle());
    const bool ok = db.getApptypeName(appType, clientId, name, length);
    if (!ok) m_lastError = db.getLastError();
    return ok;
  } catch (...) {
    return false;
  }
}
