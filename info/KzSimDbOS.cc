// KZSimDb lookups of operating systems and releases: the simOperatingSystem
// row of a name and version or an id, the ids SimGetNewOSId gives for the
// facts a machine reports, and the simAllOstrelRel row of a release.
//
// The texts compared here come from remote machines: they reach SQL only as
// bound values (see DBtable::setWhere), and only in a printable form the
// debug log.
#include <strings.h>

#include <cstring>
#include <string>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "KzSimOSNames.h"
#include "platform/base/portability.h"
#include "rows/Db/Proc/SimGetNewOSId.h"
#include "rows/Db/Tbl/SimAllOstrelRel.h"
#include "rows/Db/Tbl/SimOperatingSystem.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kEvDatabase = 0x400000c;
constexpr unsigned long kErrOSNotFound = 0x40000ba;
constexpr unsigned long kErrOSRowNotFound = 0x4000134;
constexpr unsigned long kErrReleaseNotFound = 0x400013d;
constexpr int kNoRow = 100;

// "'<text>'" for a where statement shown in the log.
std::string Quoted(const char* text) { return "'" + kzsiminfo::Printable(text) + "'"; }

}  // namespace

bool KZSimDb::queryOS(const SimOperatingSystem_t* key, SimOperatingSystem_t* row, DBtran* tran) {
  static const char kTag[] = "queryOS";
  if (key == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.Debug(kTag, "%s", "Invalid arguments passed.");
    return false;
  }
  if (key->id == -1 && key->Name[0] == '\0' && key->Version[0] == '\0') {
    m_lastError = kErrInvalidArgument;
    m_evMgr.Debug(kTag, "%s", "Invalid arguments passed.");
    return false;
  }
  // One statement: it runs in the caller's transaction when there is one
  // (given, or open on this thread), else on its own in autocommit, which
  // is as consistent as a read transaction around it and two steps less.
  const bool own = false;
  bool ok = false;
  try {
    SimOperatingSystem os(tran);
    // The where statement as the log shows it; the values themselves are
    // bound by setWhere.
    std::string shown;
    if (key->id != -1) {
      os.setWhere("id = %d", key->id);
      shown = "id = " + std::to_string(key->id);
    } else {
      const bool hasName = key->Name[0] != '\0';
      bool hasVersion = key->Version[0] != '\0';
      // Windows XP machines report versions the table does not keep apart.
      if (hasName && hasVersion &&
          (strcasecmp(key->Name, "Windows XP") == 0 ||
           strcasecmp(key->Name, "Windows XP 64-bit") == 0)) {
        hasVersion = false;
      }
      if (hasVersion && hasName) {
        os.setWhere("version = '%s' AND name = '%s'", key->Version, key->Name);
        shown = "version = " + Quoted(key->Version) + " AND name = " + Quoted(key->Name);
      } else if (hasVersion) {
        os.setWhere("version = '%s'", key->Version);
        shown = "version = " + Quoted(key->Version);
      } else {
        os.setWhere("name = '%s'", key->Name);
        shown = "name = " + Quoted(key->Name);
      }
    }
    const int code = getOneRow(&os, false, -1, 0);
    if (code == kNoRow) {
      m_evMgr.Debug(kTag, "getOneRow returned NO DATA for the where statement [%s] on simos table.",
                    shown.c_str());
    } else if (code != 0) {
      m_evMgr.Debug(kTag, "getOneRow failed for the where statement [%s] on simos table.",
                    shown.c_str());
      m_evMgr.Debug(kTag, "%s", os.getErrorStr(code));
    } else {
      if (row != nullptr) {
        *row = *os.getDataPtr();
        rmTrailingSpaces(row->Name);
        rmTrailingSpaces(row->Version);
      }
      ok = true;
    }
  } catch (...) {
    m_evMgr.Debug(kTag, "%s", "Failed to allocate memory to p_os.");
  }
  if (!ok) {
    completeTransaction(false, own, tran);
    // The lookup that ran in a transaction of its own logged its rollback;
    // the line stays for those who read the log.
    if (tran == nullptr) m_evMgr.Debug("KZSimDb::completeTransaction", "Transaction rolledback");
    m_lastError = kErrOSRowNotFound;
    return false;
  }
  return completeTransaction(true, own, tran) != 0;
}

unsigned long KZSimDb::getOSId(unsigned long osId, DBtran* /*tran*/) {
  if (osId == 0) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
  }
  return osId;
}

bool KZSimDb::lookupSystemOS(const SIM_OS_Info_t* info, unsigned long& systemOSId,
                             unsigned long& hardwareId, unsigned long& osId) {
  static const char kTag[] = "lookupSystemOS";
  if (info == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
    return false;
  }
  try {
    char name[65];
    char version[65];
    kzstrcpy(name, info->systemName, sizeof(name));
    kzstrcpy(version, strcasecmp(info->release, "P5.1") == 0 ? "V5.1" : info->release,
             sizeof(version));
    kzsiminfo::RenameLonghorn(name, sizeof(name));
    if (!kzsiminfo::IsKnownWindowsName(name)) kzstrcpy(version, info->osVersion, sizeof(version));
    const std::string shownName = kzsiminfo::Printable(name);
    const std::string shownVersion = kzsiminfo::Printable(version);

    SimGetNewOSId proc(nullptr);
    proc.setValues(name);
    const int code = getOneRow(&proc, false, -1, 0);
    if (code != 0) {
      errorHandlerDb(kEvDatabase, proc.getErrorStr(code), static_cast<unsigned long>(code));
      m_lastError = kErrOSNotFound;
      m_evMgr.eventHandlerError(kErrOSNotFound);
      if (code == kNoRow) {
        m_evMgr.Debug(
            kTag, "Could not get system OS for [PlatformType = %s, version = %s, os name = %s].",
            "", shownVersion.c_str(), shownName.c_str());
      } else {
        m_evMgr.Debug(kTag,
                      "Failed to get system OS for [PlatformType = %s, version = %s, os name = %s] "
                      "with error [%s].",
                      "", shownVersion.c_str(), shownName.c_str(), proc.getErrorStr(code));
      }
      return false;
    }
    const SimGetNewOSId_t& r = *proc.getDataPtr();
    systemOSId = static_cast<unsigned long>(r.r_SystemOSid);
    hardwareId = static_cast<unsigned long>(r.r_HardwareId);
    osId = static_cast<unsigned long>(r.r_OSId);
    m_evMgr.Debug(kTag,
                  "Successfully got the system OS [os name = %s, output = systemOSID = %d, hwID = "
                  "%d, OSID = %d].",
                  shownName.c_str(), r.r_SystemOSid, r.r_HardwareId, r.r_OSId);
    return true;
  } catch (...) {
    m_lastError = kErrOSNotFound;
    return false;
  }
}

bool KZSimDb::queryOstrelRelease(SimAllOstrelRel_t* key, SimAllOstrelRel_t* row, DBtran* tran) {
  static const char kTag[] = "queryOstrelRelease";
  bool own = false;
  startTransaction(own, tran);
  if (key == nullptr || (key->id == 0 && key->release[0] == '\0')) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
    completeTransaction(false, own, tran);
    return false;
  }
  bool ok = false;
  try {
    SimAllOstrelRel rel(0, tran);
    std::string shown;
    if (key->id != 0) {
      rel.setWhere("id = %d", key->id);
      shown = "id = " + std::to_string(key->id);
    } else if (std::strchr(key->release, '.') != nullptr) {
      const std::string major(key->release, std::strchr(key->release, '.'));
      rel.setWhere("release IN ('%s', '%s')", key->release, major.c_str());
      shown = "release IN (" + Quoted(key->release) + ", " + Quoted(major.c_str()) + ")";
    } else {
      rel.setWhere("release = '%s'", key->release);
      shown = "release = " + Quoted(key->release);
    }
    const int code = getOneRow(&rel, false, -1, 0);
    if (code != 0) {
      errorHandlerDb(kEvDatabase, rel.getErrorStr(code), static_cast<unsigned long>(code));
      if (code != kNoRow) {
        m_evMgr.Debug(kTag, "SimAllOstrelRel.getOneRow failed. where statement [%s]",
                      shown.c_str());
      }
    } else {
      if (row != nullptr) *row = *rel.getDataPtr();
      ok = true;
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    m_lastError = kErrReleaseNotFound;
    completeTransaction(false, own, tran);
    return false;
  }
  return completeTransaction(true, own, tran) != 0;
}
