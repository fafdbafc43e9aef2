// KZSimDb queries that read one table, procedure or cursor, or ask
// PeerInstallLib: the Tessary row, a client's installed agents, the archive
// groups, an application type's name, the version of an installed agent and
// whether the NAS agent is installed.
#include <time.h>

#include <cstring>
#include <string>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "KzSimOSNames.h"
#include "platform/db/db_sql.h"
#include "platform/pi/kzpi.h"
#include "platform/lib/kzpi_library.h"
#include "rows/Db/Cursor/SimGetAllInstalledApps.h"
#include "rows/Db/Cursor/SimGetAppTypeName.h"
#include "rows/Db/Proc/SimGetIsNASInstalled.h"
#include "rows/Db/Proc/SimGetVersionInfo.h"
#include "rows/Db/Tbl/APP_Tessary.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kEvDatabase = 0x400000c;
constexpr unsigned long kErrCursor = 0x40000c8;
constexpr unsigned long kErrTessaryNotFound = 0x400013f;
constexpr unsigned long kErrVersionRead = 0x40001c9;
constexpr unsigned long kErrNASRead = 0x40001ca;
constexpr int kNoRow = 100;
// The newest release whose version text is "release.build" reduced to the
// release and the text of its build in parentheses.
constexpr int kLastDottedRelease = 14;

const char kPeerKey[] = "sLNSIMCS";

// `seconds` since the epoch as local date and time, "YYYY/MM/DD HH:MM:SS".
std::string TimeText(int seconds) {
  // The text follows the time zone of the process. localtime_r fills the local struct, so threads
  // do not share a result as they would with localtime. A time that cannot be converted gives an
  // empty text.
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  if (localtime_r(&t, &parts) == nullptr) return "";
  char text[32];
  if (strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &parts) == 0) return "";
  return text;
}

// The release text an old release's version record reads as: release and
// build joined by '.', less what lies between two past the first '.' and
// the last '.', and less everything after the last ')'.
std::string DottedReleaseBuild(const std::string& release, const std::string& build) {
  // With release "10.0.0" and build "B84(SP2)x" the joined text is "10.0.0.B84(SP2)x", with its
  // first dot at 2 and its last at 6. Erasing two characters from position 4 leaves
  // "10.0.B84(SP2)x", and the cut after the last ')' gives "10.0.B84(SP2)".
  std::string text = release + "." + build;
  const size_t first = text.find('.');
  const size_t last = text.rfind('.');
  // erase throws when its start lies past the end. "9" with an empty build gives "9.", where first
  // + 2 is 3 but the size is 2, so nothing is erased.
  if (first + 2 <= text.size()) {
    if (last >= first + 2) {
      text.erase(first + 2, last - first - 2);
    } else {
      // No further dot follows, so only one character after the first dot is kept: "9.84(SP2)"
      // becomes "9.8", which has no ')' left and ends as an empty text.
      text.erase(first + 2);
    }
  }
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return "";
  text.erase(paren + 1);
  return text;
}

}  // namespace

// Builds a where statement from the fields of the key that are set, -1 and an empty alias meaning
// unset, and reads one row. Each failure sets m_lastError, which getTessary relies on. The row may
// be null if only the existence matters.
bool KZSimDb::queryTessary(const APP_Tessary_t* key, APP_Tessary_t* row) {
  static const char kTag[] = "queryTessary";
  if (key == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
    return false;
  }
  // With no field set the where statement would be empty and would select no particular Tessary,
  // so such a key is refused.
  if (key->id == -1 && key->number == -1 && key->clientId == -1 && key->parentId == -1 &&
      key->aliasName[0] == '\0') {
    m_lastError = kErrInvalidArgument;
    m_evMgr.eventHandlerErrorDebug(kErrInvalidArgument);
    return false;
  }
  try {
    // The where statement is SQL of our own numbers; the alias is the only
    // text in it, quoted by the database library's helper.
    std::string where;
    auto add = [&where](const std::string& part) {
      if (!where.empty()) where += " AND ";
      where += part;
    };
    // An id is enough by itself and the other fields are then ignored. Without one the set fields
    // must all match: number 7 and clientId 3 give "number = 7 AND clientId = 3".
    if (key->id != -1) {
      add("id = " + std::to_string(key->id));
    } else {
      if (key->number != -1) add("number = " + std::to_string(key->number));
      if (key->parentId != -1) add("parentId = " + std::to_string(key->parentId));
      if (key->clientId != -1) add("clientId = " + std::to_string(key->clientId));
      if (key->aliasName[0] != '\0') add("aliasName = " + kzdb::QuoteSqlText(key->aliasName));
    }
    APP_Tessary tessary(nullptr);
    // Passed as an argument of "%s" and not as the format itself, so that a '%' in the alias is
    // not read as a conversion.
    tessary.setWhere("%s", where.c_str());
    const int code = getOneRow(&tessary, false, -1, 0);
    if (code != 0) {
      errorHandlerDb(kEvDatabase, tessary.getErrorStr(code), static_cast<unsigned long>(code));
      // A missing row and a failed read end in the same code; only the latter also logs its where
      // statement.
      m_lastError = kErrTessaryNotFound;
      if (code != kNoRow) {
        m_evMgr.Debug(kTag, "Tessary.getOneRow failed. where statement [%s]",
                      kzsiminfo::Printable(where.c_str()).c_str());
      }
      return false;
    }
    if (row != nullptr) *row = *tessary.getDataPtr();
    return true;
  } catch (...) {
    m_lastError = kErrTessaryNotFound;
    return false;
  }
}

// Appends one pair of application type and licence type for each row. The list is not cleared
// first, and pairs added before a failed fetch stay in it, so use it only after true.
bool KZSimDb::lookupAllInstalledClApps(unsigned long clientId, std::list<_appTypeCodePair>& list,
                                       DBtran* tran) {
  try {
    SimGetAllInstalledApps cursor(tran);
    cursor.setValues(static_cast<int>(clientId));
    int code = cursor.openCursor();
    if (code == kNoRow) return true;
    while (code == 0) {
      // The loop ends on the first nonzero code. The check after it tells the normal end, kNoRow,
      // from a real failure.
      code = cursor.fetchCursor(true);
      if (code != 0) break;
      const SimGetAllInstalledApps_t& r = *cursor.getDataPtr();
      list.push_back(_appTypeCodePair(r.appType, r.licType));
    }
    if (code == kNoRow) {
      cursor.closeCursor();
      return true;
    }
    // Copied into a string before the cursor is closed, so that the message no longer depends on
    // the cursor when it is reported.
    const std::string text = cursor.getErrorStr(code);
    cursor.closeCursor();
    errorHandlerDb(kEvDatabase, text.c_str(), static_cast<unsigned long>(code));
    m_lastError = kErrCursor;
    return false;
  } catch (...) {
    m_lastError = kErrCursor;
    return false;
  }
}

// Has the list filled by simCSGetArchiveGroupList from the run-time library. The vector holds raw
// pointers and nothing here frees them, not even when the entry point reports a failure.
bool KZSimDb::queryArchiveGroupList(std::vector<SIM_ArchiveGroupName*>& list, unsigned long id) {
  try {
    KZPI_Vurozirr vurozir;
    const unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_lastError = vurozir.getLastError();
      m_evMgr.eventHandlerErrorDebug(m_lastError);
      return false;
    }
    KZPI_Library lib(kPeerKey, "simCSGetArchiveGroupList");
    lib.setEntryLookupOff();
    auto entry = reinterpret_cast<decltype(&simCSGetArchiveGroupList)>(lib.getEntryPoint());
    if (entry == nullptr) {
      m_lastError = lib.getLastError();
      m_evMgr.eventHandlerErrorDebug(m_lastError);
      return false;
    }
    // Called while lib is still in scope, as the entry point was obtained from it.
    const int code = entry(tessaryId, list, id, getFocus().c_str());
    if (code != 0) {
      m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      m_evMgr.eventHandlerErrorDebug(m_lastError);
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// On entry *length is the size of the buffer with the terminator. If the name fits, it becomes the
// length without it: "Oracle" in a buffer of 8 gives 6. In a buffer of 4 the name is cut to "Ora"
// and *length stays 4, which tells the caller of the cut because a whole name gives a smaller
// number.
bool KZSimDb::getApptypeName(int appType, unsigned long /*clientId*/, char* name, int* length) {
  // A buffer of no room cannot even take the terminator.
  if (name == nullptr || length == nullptr || *length <= 0) return false;
  try {
    SimGetAppTypeName cursor(nullptr);
    cursor.setValues(appType);
    int code = cursor.openCursor();
    if (code == 0) code = cursor.fetchCursor(true);
    if (code != 0) {
      cursor.closeCursor();
      return false;
    }
    // Points into the row held by the cursor, so the name is copied out before closeCursor on the
    // success path.
    const char* found = cursor.getDataPtr()->name;
    const size_t len = std::strlen(found);
    if (len < static_cast<size_t>(*length)) {
      std::memcpy(name, found, len + 1);
      *length = static_cast<int>(len);
    } else {
      std::memcpy(name, found, static_cast<size_t>(*length) - 1);
      name[*length - 1] = '\0';
    }
    cursor.closeCursor();
    return true;
  } catch (...) {
    return false;
  }
}

unsigned long KZSimDb::getClientListForNAS(unsigned long /*tessaryId*/,
                                           std::list<unsigned long>& /*ids*/,
                                           std::list<unsigned long>& /*numbers*/,
                                           const char* /*hostName*/, DBtran* /*tran*/) {
  return 0;
}

// Reads the version record of one agent and derives two texts from it, the combined release and
// build and the local install time. The outputs are reset first, so when no record exists the call
// returns 0 with empty texts and zeros; a result of 0 alone does not prove that a version was
// found.
unsigned long KZSimDb::GetVersionInfo(std::string& release, std::string& build,
                                      std::string& releaseBuild, int& releaseId, int& installTime,
                                      std::string& installTimeText, int clientId, int appType,
                                      int selector, DBtran* tran) {
  static const char kTag[] = "KZSimDb::GetVersionInfo";
  release.clear();
  build.clear();
  releaseBuild.clear();
  installTimeText.clear();
  releaseId = 0;
  installTime = 0;
  try {
    SimGetVersionInfo proc(tran);
    proc.setValues(clientId, appType, selector);
    // Remembers which of the two calls gave the code, so that the shared failure branch can name
    // it in the log.
    const char* step = "openCursor";
    int code = proc.openCursor();
    if (code == 0) {
      step = "fetchCursor";
      code = proc.fetchCursor(true);
    }
    if (code == kNoRow) {
      proc.closeCursor();
      m_evMgr.Debug(kTag, "%s", "openCursor() returned no data.");
      return 0;
    }
    if (code != 0) {
      m_evMgr.Debug(kTag, "%s() failed. Error [%s].", step, proc.getErrorStr(code));
      proc.closeCursor();
      m_evMgr.Debug(kTag, "%s", "Failed to read the version of the installed agent.");
      m_evMgr.Debug(kTag, "Parameters passed: %s",
                    ("clientId [" + std::to_string(clientId) + "] appType [" +
                     std::to_string(appType) + "] selector [" + std::to_string(selector) + "]")
                        .c_str());
      return kErrVersionRead;
    }
    const SimGetVersionInfo_t& r = *proc.getDataPtr();
    release = r.Release;
    build = r.Build;
    // This value stands for a releaseId of -1: the release alone, with installTimeText left empty.
    releaseBuild = release;
    releaseId = r.ReleaseID;
    installTime = r.InstallTime;
    if (releaseId != -1) {
      // Releases above 14 are joined without a separator, so release "11" and build "B70" give
      // "11B70". Release 14 and those below go through DottedReleaseBuild.
      releaseBuild =
          releaseId > kLastDottedRelease ? release + build : DottedReleaseBuild(release, build);
      installTimeText = TimeText(installTime);
    }
    proc.closeCursor();
    return 0;
  } catch (...) {
    return kErrVersionRead;
  }
}

// The presence of a row is what sets installed; value only carries its licence type and may be any
// number, 0 included. Callers need both results: 0 with installed false means that no row was
// found, and kErrNASRead that the answer is unknown. The code is only returned, not stored in
// m_lastError.
unsigned long KZSimDb::GetIsNASInstalled(int clientId, int& value, bool& installed, DBtran* tran) {
  static const char kTag[] = "KZSimDb::GetIsNASInstalled";
  value = 0;
  installed = false;
  try {
    SimGetIsNASInstalled proc(tran);
    proc.setValues(clientId);
    int code = proc.openCursor();
    if (code == 0) code = proc.fetchCursor(true);
    if (code == kNoRow) {
      proc.closeCursor();
      m_evMgr.Debug(kTag, "%s", "openCursor() returned no data.");
      return 0;
    }
    if (code != 0) {
      // The error text and the parameters are logged before closeCursor, while the cursor that
      // gives the text is still open.
      m_evMgr.Debug(kTag, "Failed to read whether NAS is installed. Error [%s].",
                    proc.getErrorStr(code));
      m_evMgr.Debug(kTag, "Parameters passed: %s",
                    ("clientId [" + std::to_string(clientId) + "]").c_str());
      proc.closeCursor();
      return kErrNASRead;
    }
    value = proc.getDataPtr()->InstalledLicType;
    installed = true;
    m_evMgr.Debug(kTag, "NAS installed with value [%d]", value);
    proc.closeCursor();
    return 0;
  } catch (...) {
    return kErrNASRead;
  }
}
