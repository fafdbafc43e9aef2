// The virtual-to-physical machine map (KZSIMClusterUtils). Where clauses are
// built here from numbers only; the row-count statement writes its table
// name as a quoted name and refuses a where text that is more than a filter.
#include "KzSim/KzSimClusterUtils.h"

#include <sstream>
#include <string>

#include "KzSim/KzSimEvMgr.h"
#include "platform/db/db_errors.h"
#include "platform/records/client_properties.h"
#include "rows/Db/Cursor/SimGetRowCount.h"
#include "rows/Db/Proc/SimGetAllPMsMappedToOnlyAVM.h"
#include "rows/Db/Tbl/APP_VMToPMMap.h"

namespace {

constexpr unsigned int kErrMissingArgument = 0x4000006;
constexpr unsigned int kErrVirtualProperty = 0x40001ce;
// Covers a failed read as well as a physical client without any row in the map.
constexpr unsigned int kErrListOfVMs = 0x40001cf;
constexpr unsigned int kErrMapInsert = 0x40001d5;
constexpr unsigned int kErrMapDelete = 0x40001d6;
constexpr unsigned int kErrDbRead = 0x100000a;

// " VMClientId = v" and/or " PMClientId = p" for the ids that are positive;
// `first` separates the physical part when there is no virtual part.
std::string PairWhere(int vmClientId, int pmClientId, const char* first) {
  // Ids 7 and 12 give "VMClientId = 7 AND  PMClientId = 12"; 0 and 12 give the text of first
  // followed by " PMClientId = 12". With neither id positive the result is empty, which filters
  // nothing, so callers have to decide whether that is acceptable.
  std::string where;
  if (vmClientId > 0) where = "VMClientId = " + std::to_string(vmClientId);
  if (pmClientId > 0) {
    where += where.empty() ? first : " AND ";
    where += " PMClientId = " + std::to_string(pmClientId);
  }
  return where;
}

}  // namespace

// Reads the client's property unless known is given, in which case its value is taken over and the
// database is not asked. isVirtual is meaningful only when 0 is returned; on failure it is false,
// which must not be read as "physical".
unsigned int KZSIMClusterUtils::IsVirtualClient(unsigned long clientId, bool& isVirtual,
                                                DBtran* tran, const bool* known) {
  static const char kTag[] = "KZSIMClusterUtils::IsVirtualClient";
  KZSimEvMgr ev;
  isVirtual = false;
  ClientProperties clientProp(clientId);
  int code = 0;
  if (known != nullptr) {
    // Kept from the removal's first read: only that read can meet a failing database.
    isVirtual = *known;
  } else {
    code = clientProp.isVirtualClient(isVirtual, tran);
  }
  if (code != 0) {
    // The failed call had access to isVirtual and may have changed it, so it is set back.
    isVirtual = false;
    ev.Debug(kTag, "clientProp.isVirtualClient() failed. Error : [%s]",
             clientProp.getErrorString(code));
    ev.Debug(kTag, "Parameters passed: iClientId = [%lu]", clientId);
    return kErrVirtualProperty;
  }
  if (isVirtual) {
    ev.Debug(kTag, "Client id [%lu] is a virtual node.", clientId);
  } else {
    ev.Debug(kTag, "Client id [%lu] is a physical node.", clientId);
  }
  return 0;
}

// Forwards with -1, which changes nothing but the wording of the failure line.
unsigned int KZSIMClusterUtils::GetListOfVMs(int physicalClientId, std::vector<int>& vmIds,
                                             DBtran* tran) {
  return GetListOfVMs(physicalClientId, -1, vmIds, tran);
}

// appType -1 stands for the first form, whose failure line names no type.
unsigned int KZSIMClusterUtils::GetListOfVMs(int physicalClientId, int appType,
                                             std::vector<int>& vmIds, DBtran* tran) {
  static const char kTag[] = "KZSIMClusterUtils::GetListOfVMs";
  KZSimEvMgr ev;
  // Cleared before any check, so a virtual client gives 0 with an empty list. When a fetch fails,
  // the rows read before it remain, so the list should be used only after a return of 0.
  vmIds.clear();
  bool isVirtual = false;
  // The client's kind is settled first, because only a physical client is looked up in the
  // PMClientId column. A failure here goes back with its own code, not with kErrListOfVMs.
  const unsigned int virtualCode = IsVirtualClient(physicalClientId, isVirtual, tran);
  if (virtualCode != 0) return virtualCode;
  if (isVirtual) {
    ev.Debug(kTag,
             "The passed in client id [%d] is NOT a physical node. No need to look for virtual "
             "nodes.",
             physicalClientId);
    return 0;
  }
  bool failed = false;
  try {
    APP_VMToPMMap map(tran);
    std::ostringstream where;
    where << "PMClientId = " << physicalClientId;
    // The clause is passed as an argument to a fixed "%s" format, so its text is not itself read
    // as a format.
    map.setWhere("%s", where.str().c_str());
    int code = map.openCursor();
    if (code == kzdb::kNoRow) {
      // No row at all fails the list; callers that need an empty answer
      // read the map themselves.
      ev.Debug(kTag, "openCursor for APP_VMToPMMap returned DB_NODATA.");
      map.closeCursor();
      failed = true;
    } else if (code != 0) {
      ev.Debug(kTag, "opencursor for APP_VMToPMMap failed. Error : %s", map.getErrorStr(code));
      failed = true;
    }
    // The loop has one successful way out: the fetch that reports kNoRow returns 0. That same code
    // means failure when it comes from openCursor above, since then there was no first row.
    while (!failed) {
      code = map.fetchCursor(true);
      if (code == kzdb::kNoRow) {
        ev.Debug(kTag,
                 "fetchCursor for APP_VMToPMMap returned DB_NODATA. So done getting all entries "
                 "from the APP_VMToPMMap table.");
        map.closeCursor();
        return 0;
      }
      if (code != 0) {
        ev.Debug(kTag, "fetchCursor for APP_VMToPMMap failed. Error : %s", map.getErrorStr(code));
        map.closeCursor();
        // Failures set this flag instead of returning, so that they share the parameter trace and
        // the return code at the end.
        failed = true;
        break;
      }
      vmIds.push_back(map.getDataPtr()->VMClientId);
    }
  } catch (...) {
    failed = true;
  }
  if (appType == -1) {
    ev.Debug(kTag, "Failed: Parameters passed: iPhysicalClientId = [%d]", physicalClientId);
  } else {
    ev.Debug(kTag, "Failed: Parameters passed: iPhysicalClientId = [%d], iAppType = [%d]",
             physicalClientId, appType);
  }
  return kErrListOfVMs;
}

// Looks for the pair first and inserts it only when it is missing, so adding the same pair twice
// succeeds and leaves one row. appType goes into the traces only; it takes part in neither the
// lookup nor the insert.
unsigned int KZSIMClusterUtils::AddEntryInVMPMMap(int vmClientId, int pmClientId, int appType,
                                                  DBtran* tran) {
  static const char kTag[] = "KZSIMClusterUtils::AddEntryInVMPMMap";
  static const char kFailed[] =
      "Failed: Parameters passed: iVMClientId = [%d], iPMClientId = [%d], iAppType = [%d]";
  KZSimEvMgr ev;
  try {
    APP_VMToPMMap map(tran);
    map.setWhere("VMClientId = %d AND PMClientId = %d", vmClientId, pmClientId);
    // Three outcomes follow: 0 means the pair exists and the work is done, kNoRow leads on to the
    // insert, and anything else is a read error that must not be taken for a missing row.
    int code = getOneRow(&map, false, -1, 0);
    if (code == 0) {
      ev.Debug(kTag,
               " A row with VMClientId [%d], PMClientId [%d] and AppType [%d] is already present",
               vmClientId, pmClientId, appType);
      return 0;
    }
    if (code != kzdb::kNoRow) {
      ev.Debug(kTag, "%s",
               (std::string(" obj::getOneRow() failed with error [") + map.getErrorStr(code) + "].")
                   .c_str());
      ev.Debug(kTag, kFailed, vmClientId, pmClientId, appType);
      return kErrDbRead;
    }
    // The insert reuses the object that did the lookup, so both run on the caller's transaction.
    APP_VMToPMMap_t* row = map.getDataPtr();
    row->VMClientId = vmClientId;
    row->PMClientId = pmClientId;
    code = map.rowInsert();
    if (code != 0) {
      ev.Debug(kTag, "Failed to insert a record into APP_VMToPMMap table. Error : %s",
               map.getErrorStr(code));
      ev.Debug(kTag, kFailed, vmClientId, pmClientId, appType);
      return kErrMapInsert;
    }
    return 0;
  } catch (...) {
    return kErrMapInsert;
  }
}

// Deletes by whichever ids are positive: 7 and 12 remove one pair, 7 and 0 remove every node of
// virtual client 7, 0 and 12 remove physical node 12 from every virtual client. The commit is left
// to the caller when it passes a transaction.
unsigned int KZSIMClusterUtils::RemoveEntryInVMPMMap(int vmClientId, int pmClientId, int appType,
                                                     DBtran* tran) {
  static const char kTag[] = "KZSIMClusterUtils::RemoveEntryInVMPMMap";
  static const char kFailed[] =
      "Failed to remove the entry(ies) from simVMPMMap table: Parameters passed: iVMClientId = "
      "[%d], iPMClientId = [%d], iAppType = [%d]";
  KZSimEvMgr ev;
  // Keeps an empty clause from reaching rowDelete, where nothing would limit the delete to one
  // client.
  if (vmClientId <= 0 && pmClientId <= 0) {
    ev.Debug(kTag, "Invalid arguments passed. Both VMClientid and PMClientid passed are zero!");
    ev.Debug(kTag, kFailed, vmClientId, pmClientId, appType);
    return kErrMissingArgument;
  }
  std::string where;
  // The clause for 7 and 12 becomes " VMClientId = 7 AND  PMClientId = 12"; the doubled blank has
  // no meaning in SQL.
  if (vmClientId > 0) where = " VMClientId = " + std::to_string(vmClientId);
  if (pmClientId > 0) {
    if (!where.empty()) where += " AND ";
    where += " PMClientId = " + std::to_string(pmClientId);
  }
  ev.Debug(kTag, "Where clause: [%s]", where.c_str());
  try {
    APP_VMToPMMap map(tran);
    map.setWhere("%s", where.c_str());
    const int code = map.rowDelete();
    // Having nothing to delete counts as success, so a removal can be repeated.
    if (code == 0 || code == kzdb::kNoRow) return 0;
    ev.Debug(kTag, "Failed to Delete a record from APP_VMToPMMap table. Error : %s",
             map.getErrorStr(code));
    ev.Debug(kTag, kFailed, vmClientId, pmClientId, appType);
    return kErrMapDelete;
  } catch (...) {
    return kErrMapDelete;
  }
}

// Runs the count as a cursor whose single fetched row carries the number in rowCount. count is 0
// on every failing path, so the return code is what separates an empty table from a failed read.
unsigned int KZSIMClusterUtils::GetRowCount(const std::string& table, const std::string& where,
                                            unsigned int& count, DBtran* tran) {
  static const char kTag[] = "KZSIMClusterUtils::GetRowCount";
  KZSimEvMgr ev;
  count = 0;
  try {
    SimGetRowCount cursor(tran);
    cursor.setValues(table.c_str(), where.c_str());
    int code = cursor.openCursor();
    // Holds the name of the call in progress, so the shared failure trace below can say which one
    // failed.
    const char* step = "openCursor";
    if (code == kzdb::kNoRow) ev.Debug(kTag, "No record found in the table.");
    // kNoRow from the open is not an error here; the fetch is still tried and decides the result.
    if (code == 0 || code == kzdb::kNoRow) {
      step = "fetchCursor";
      code = cursor.fetchCursor(true);
      if (code == 0) {
        count = static_cast<unsigned int>(cursor.getDataPtr()->rowCount);
      } else if (code == kzdb::kNoRow) {
        ev.Debug(kTag, "No record found in the table.");
        // A missing row is turned into success with the count left at 0.
        code = 0;
      }
    }
    if (code != 0) {
      ev.Debug(kTag, "%s",
               (std::string(" SimGetRowCount::") + step + "() failed with error [" +
                cursor.getErrorStr(code) + "].")
                   .c_str());
      ev.Debug(kTag, "Parameters passed: cstrFrom = [%s], cstrWhere = [%s] ", table.c_str(),
               where.c_str());
      cursor.closeCursor();
      return kErrDbRead;
    }
    cursor.closeCursor();
    return 0;
  } catch (...) {
    // An exception can come after count was filled, for example while the cursor is closed, so it
    // is set back.
    count = 0;
    return kErrDbRead;
  }
}

// Counts matching rows by fetching them one by one. When known is given, its value replaces the
// read, and the clause is built only for the traces. appType does not narrow the count.
unsigned int KZSIMClusterUtils::IsAssociationPresent(int vmClientId, int appType, int pmClientId,
                                                     int& count, DBtran* tran, const int* known) {
  static const char kTag[] = "KZSIMClusterUtils::IsAssociationPresent";
  KZSimEvMgr ev;
  (void)appType;
  count = 0;
  const std::string where = PairWhere(vmClientId, pmClientId, " ");
  ev.Debug(kTag, "Where clause: [%s]", where.c_str());
  int code = 0;
  std::string error;
  if (known != nullptr) {
    count = *known;
    code = kzdb::kNoRow;  // as a read that went to the end
  } else {
    try {
      APP_VMToPMMap map(tran);
      // An empty clause reads every row.
      map.setWhere("%s", where.c_str());
      code = map.openCursor();
      // Each successful fetch adds one, and the loop ends on the first nonzero code. Three
      // matching rows mean four fetches, the last giving kNoRow; if the open itself gives kNoRow,
      // the loop is skipped and the count is 0.
      while (code == 0) {
        code = map.fetchCursor(true);
        if (code == 0) ++count;
      }
      // The text is copied into a string declared outside the try, because map is gone by the time
      // it is traced.
      if (code != kzdb::kNoRow) error = map.getErrorStr(code);
      map.closeCursor();
    } catch (...) {
      code = -1;
      error = "out of memory";
    }
  }
  if (code != kzdb::kNoRow) {
    // A count cut short by a failed read could let a removal go on while
    // associations are left.
    ev.Debug(kTag, "Reading APP_VMToPMMap with the where clause [%s] failed. Error : [%s]",
             where.c_str(), error.c_str());
    // count may hold a partial number at this point, so it is valid only together with a return of
    // 0.
    return kErrDbRead;
  }
  if (count > 0) {
    ev.Debug(kTag, "This where clause [%s] on APP_VMToPMMap table returned [%d] associations.",
             where.c_str(), count);
  } else {
    ev.Debug(kTag, "This where clause [%s] on APP_VMToPMMap table returned no associations.",
             where.c_str());
  }
  return 0;
}

// Collects the procedure's rows in the order they are fetched. The result is 0 however the loop
// ends, so what was found has to be read from rows.
unsigned int KZSIMClusterUtils::GetAllVMsMappedToAPM(int pmClientId, int appType,
                                                     std::list<SimGetAllVMsMappedToAPM_t>& rows,
                                                     DBtran* tran) {
  static const char kTag[] = "KZSIMClusterUtils::GetAllVMsMappedToAPM";
  KZSimEvMgr ev;
  rows.clear();
  try {
    SimGetAllVMsMappedToAPM proc(tran);
    // The type code of the licence the procedure also takes: 0, none.
    proc.setValues(pmClientId, appType, 0);
    int code = proc.openCursor();
    while (code == 0) {
      code = proc.fetchCursor(true);
      if (code != 0) break;
      const SimGetAllVMsMappedToAPM_t& r = *proc.getDataPtr();
      // The row is copied into the list before the next fetch moves the cursor on.
      rows.push_back(r);
      ev.Debug(kTag,
               "Adding: out_Id [%d], out_VMClientId [%d], out_PMClientId [%d], out_AppType [%d], "
               "out_VMName [%s], out_PMName [%s]",
               r.out_Id, r.out_VMClientId, r.out_PMClientId, r.out_AppType, r.out_VMName,
               r.out_PMName);
    }
    proc.closeCursor();
  } catch (...) {
  }
  return 0;
}

// Works like GetAllVMsMappedToAPM in the other direction, but keeps only the physical client id of
// each row. An empty pmIds comes with the same return value, 0, as a filled one.
unsigned int KZSIMClusterUtils::GetAllPMsMappedToOnlyAVM(int vmClientId, int appType,
                                                         std::vector<int>& pmIds, DBtran* tran) {
  static const char kTag[] = "KZSIMClusterUtils::GetAllPMsMappedToOnlyAVM";
  KZSimEvMgr ev;
  pmIds.clear();
  try {
    SimGetAllPMsMappedToOnlyAVM proc(tran);
    proc.setValues(vmClientId, appType);
    int code = proc.openCursor();
    // A nonzero code from the open skips the loop, and one from a fetch leaves it before the row
    // is used; both then reach closeCursor.
    while (code == 0) {
      code = proc.fetchCursor(true);
      if (code != 0) break;
      pmIds.push_back(proc.getDataPtr()->out_PMClientId);
      ev.Debug(kTag, "Adding: out_PMClientId = [%d]", pmIds.back());
    }
    proc.closeCursor();
  } catch (...) {
  }
  return 0;
}
