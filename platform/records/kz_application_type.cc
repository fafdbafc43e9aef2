/*
 * Reads and writes an agent's row in APP_ZYRName with the query helpers inherited from KZDbRecord,
 * and keeps the agent's settings as client properties, through a ClientProperties object built for
 * each call. The deleted mark is changed in memory and reaches the table through update(), which
 * needs no lookup first; isDeleted() reads the row on first use and then answers from the cached
 * status. The particular agent classes hand a fixed label to SetFlag or GetFlag, which go on to
 * SetSetting or GetSetting, where the agent type is added to make the property name.
 */
#include "platform/records/kz_application_type.h"

#include <ctime>

#include "platform/db/db_errors.h"
#include "platform/records/client_properties.h"
#include "platform/records/record_sql.h"

using kzdb::Value;

namespace {
// These labels are the stored property names up to the type number: for type 33 the version is
// kept under "ZYR Version 33". Changing a label cuts the agents off from the values already
// recorded under the old text.
const char kZYRVersion[] = "ZYR Version";
const char kAutoDiscovery[] = "Auto Discovery Enabled";
const char kAutoDiscoverSQL[] = "Auto Discover SQL Instances";
const char kNewIndexIfFail[] = "Convert to Full backup on Indexing Failures";
// isFileSystemAppType() searches both lists, so a Windows type belongs in this one alone.
const unsigned long kWindowsFileSystemTypes[] = {1, 11, 33, 34, 42, 43};
const unsigned long kOtherFileSystemTypes[] = {12, 29};

// N is deduced from the array, so a type added to a list is searched without a count to keep in
// step.
template <size_t N>
bool IsOneOf(const unsigned long (&types)[N], unsigned long appType) {
  for (unsigned long t : types) {
    if (t == appType) return true;
  }
  return false;
}
}  // namespace

bool isWindowsFileSystemAppType(unsigned long appType) {
  return IsOneOf(kWindowsFileSystemTypes, appType);
}

bool isFileSystemAppType(unsigned long appType) {
  return IsOneOf(kWindowsFileSystemTypes, appType) || IsOneOf(kOtherFileSystemTypes, appType);
}

int KZApplicationType::lookup(DBtran* tran) {
  try {
    // Cleared before the query, so that after a failed reread isDeleted() looks the row up again
    // instead of answering from the old status.
    looked_up_ = false;
    std::vector<kzrec::Row> rows;
    // Two rows are enough to tell a single row from duplicates.
    int code = Query(
        tran, "SELECT status FROM APP_ZYRName WHERE clientId = ? AND appTypeId = ? LIMIT 2",
        {Value::Int(static_cast<int64_t>(client_id_)), Value::Int(static_cast<int64_t>(app_type_))},
        &rows);
    if (code != kzdb::kOk) return code;
    const std::string agent = "agent type [" + std::to_string(app_type_) + "] on client [" +
                              std::to_string(client_id_) + "]";
    if (rows.empty() || rows[0].empty()) return Fail(kzdb::kNoRow, "no row of " + agent);
    if (rows.size() > 1) return Fail(kzdb::kMoreThanOneRow, "several rows of " + agent);
    status_ = static_cast<int>(kzrec::AsInt(rows[0][0]));
    looked_up_ = true;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// `deleted` is written on success alone. Once the row is read, a mark set or cleared in memory
// shows here before update() has stored it.
int KZApplicationType::isDeleted(bool& deleted, DBtran* tran) {
  const int code = looked_up_ ? kzdb::kOk : lookup(tran);
  if (code == kzdb::kOk) deleted = (status_ & kDeleted) != 0;
  return code;
}

int KZApplicationType::update(DBtran* tran) {
  try {
    // Only a deleted mark this record set or cleared is written: the row's
    // other bits, and a mark another writer made since, stay.
    int changes = 0;
    // With the mark set here, a row at 0x10 becomes (0x10 & ~0x2) | 0x2 = 0x12; with it cleared,
    // 0x12 goes back to 0x10. When the mark was not touched, the status stays and just the
    // modified time moves.
    int code = Change(
        tran,
        "UPDATE APP_ZYRName SET status = CASE WHEN ?1 THEN (status & ~?2) | ?3 "
        "ELSE status END, modified = ?4 WHERE clientId = ?5 AND appTypeId = ?6",
        {Value::Int(mark_changed_ ? 1 : 0), Value::Int(kDeleted), Value::Int(status_ & kDeleted),
         Value::Int(static_cast<int64_t>(std::time(nullptr))),
         Value::Int(static_cast<int64_t>(client_id_)), Value::Int(static_cast<int64_t>(app_type_))},
        &changes);
    if (code != kzdb::kOk) return code;
    // SQLite counts a matched row as changed even when its values stay the same, so zero means
    // that no row matched.
    if (changes == 0) {
      return Fail(kzdb::kNoRow, "no row of agent type [" + std::to_string(app_type_) +
                                    "] on client [" + std::to_string(client_id_) + "]");
    }
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZApplicationType::create(DBtran* tran) {
  try {
    const Value client = Value::Int(static_cast<int64_t>(client_id_));
    const Value type = Value::Int(static_cast<int64_t>(app_type_));
    int changes = 0;
    // The check and the insert are one statement, so no other writer can add the row between them;
    // zero changes then means it was there already.
    int code =
        Change(tran,
               "INSERT INTO APP_ZYRName(clientId, appTypeId, refTime) SELECT ?1, ?2, ?3 "
               "WHERE NOT EXISTS (SELECT 1 FROM APP_ZYRName WHERE clientId = ?1 AND "
               "appTypeId = ?2)",
               {client, type, Value::Int(static_cast<int64_t>(std::time(nullptr)))}, &changes);
    if (code != kzdb::kOk) return code;
    if (changes == 0) {
      return Fail(kzrec::kAlreadyExists, "agent type [" + std::to_string(app_type_) +
                                             "] already has its row on client [" +
                                             std::to_string(client_id_) + "]");
    }
    // The new row is cached as read, with no mark, so isDeleted() needs no query after this.
    looked_up_ = true;
    status_ = 0;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZApplicationType::recordInstall(unsigned long releaseId, int osId, DBtran* tran) {
  try {
    // The SQL text from InstallBuildSql refers to ?3, the same parameter as the ReleaseId column,
    // so the build belongs to the release recorded. Renumbering the parameters means changing that
    // argument too.
    return Change(tran,
                  "INSERT INTO LicUsage(CId, AppType, OpType, ReleaseId, Build, SimOSID, OpTime) "
                  "VALUES (?1, ?2, 'Install', ?3, " +
                      kzrec::InstallBuildSql("?3") + ", ?4, ?5)",
                  {Value::Int(static_cast<int64_t>(client_id_)),
                   Value::Int(static_cast<int64_t>(app_type_)),
                   Value::Int(static_cast<int64_t>(releaseId)), Value::Int(osId),
                   Value::Int(static_cast<int64_t>(std::time(nullptr)))},
                  nullptr);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZApplicationType::GetSetting(const char* what, std::string& value, DBtran* tran) {
  try {
    ClientProperties props(client_id_);
    const std::string name = std::string(what) + " " + std::to_string(app_type_);
    const int code = props.getProperty(name.c_str(), value, tran);
    // The message is copied into this record because `props`, which holds it, is gone when the
    // method returns.
    return code == kzdb::kOk ? code : Fail(code, props.getErrorString(code));
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZApplicationType::SetSetting(const char* what, const std::string& value, DBtran* tran) {
  try {
    ClientProperties props(client_id_);
    // The name must be built exactly as in GetSetting, or a value written here would not be found
    // again.
    const std::string name = std::string(what) + " " + std::to_string(app_type_);
    const int code = props.setProperty(name.c_str(), value, kzrec::kTextAttribute, tran);
    return code == kzdb::kOk ? code : Fail(code, props.getErrorString(code));
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZApplicationType::setZYRversion(const char* version, DBtran* tran) {
  // Checked here because SetSetting takes a std::string, which must not be built from a null
  // pointer.
  if (version == nullptr) return Fail(kzdb::kNoRow, "no version given");
  return SetSetting(kZYRVersion, version, tran);
}

int KZApplicationType::getZYRversion(std::string& version, DBtran* tran) {
  return GetSetting(kZYRVersion, version, tran);
}

int KZApplicationType::GetFlag(const char* what, bool& on, DBtran* tran) {
  try {
    std::string text;
    const int code = GetSetting(what, text, tran);
    if (code == kzdb::kNoRow) {
      on = false;
      return kzdb::kOk;
    }
    // Just the exact text "1" is yes; "true" or an empty value reads as no. On an error other than
    // a missing row, `on` keeps what the caller had in it.
    if (code == kzdb::kOk) on = text == "1";
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZApplicationType::SetFlag(const char* what, bool on, DBtran* tran) {
  // No is stored as "0", not by removing the property.
  return SetSetting(what, on ? "1" : "0", tran);
}

int ApplicationTypeExchangeMB::setAutoDiscoveryEnabled(bool on, DBtran* tran) {
  return SetFlag(kAutoDiscovery, on, tran);
}

int ApplicationTypeExchangeMB::getAutoDiscoveryEnabled(bool& on, DBtran* tran) {
  return GetFlag(kAutoDiscovery, on, tran);
}

int ApplicationTypeMSSQL::setAutoDiscoverSQLInstances(bool on, DBtran* tran) {
  return SetFlag(kAutoDiscoverSQL, on, tran);
}

int ApplicationTypeMSSQL::getAutoDiscoverSQLInstances(bool& on, DBtran* tran) {
  return GetFlag(kAutoDiscoverSQL, on, tran);
}

// The method and its property are named differently: the value is stored under the "Convert to
// Full backup" label.
int ApplicationTypeFS::setNewIndexIfFail(bool on, DBtran* tran) {
  return SetFlag(kNewIndexIfFail, on, tran);
}

int ApplicationTypeFS::getNewIndexIfFail(bool& on, DBtran* tran) {
  return GetFlag(kNewIndexIfFail, on, tran);
}
