/*
 * Reads and changes instance rows and the properties kept under an instance. Instance hands its
 * table and column names to AppTreeRecord, whose lookup and property calls serve the name and the
 * settings; undeleteAll instead runs its own SQL across three tables. DB2Instance builds its
 * default storage policies on number properties, with 0 standing for none. InstanceByName goes the
 * other way and finds an id from client, agent type and name.
 */
#include "platform/records/instance.h"

#include "platform/db/db_errors.h"

using kzdb::Value;

namespace {
// These texts are the stored property names: changing one would leave values already recorded
// under the old name unread.
const char kServerName[] = "Server Name";
const char kDefaultIndexSP[] = "Default Index Storage Policy";
const char kDefaultDataSP[] = "Default Data Storage Policy";
const char kDefaultCmdLineSP[] = "Default Command Line Storage Policy";
}  // namespace

Instance::Instance(unsigned long instanceId)
    : AppTreeRecord({"APP_InstanceName", "name", "status", "APP_InstanceProp", "instance"},
                    instanceId) {}

int Instance::getInstanceName(std::string& name, DBtran* tran) {
  const int code = LookupIfNeeded(tran);
  // The caller's text is assigned only after a successful lookup, so a failure leaves it alone.
  if (code == kzdb::kOk) name = getName();
  return code;
}

// Clears the deleted bit on the instance row first, then on its rows in the backup set and
// application tables. The updates run through Atomically because they must land together.
int Instance::undeleteAll(DBtran* tran) {
  try {
    const Value id = Value::Int(static_cast<int64_t>(id_));
    const Value bit = Value::Int(kDeleted);
    return Atomically(tran, [&](DBtran* t) {
      // Its client and agent type, read apart from the record: a lookup
      // would drop the record's changes not yet written.
      std::vector<kzrec::Row> rows;
      int code =
          Query(t, "SELECT clientId, appTypeId FROM APP_InstanceName WHERE id = ?", {id}, &rows);
      if (code != kzdb::kOk) return code;
      if (rows.empty() || rows[0].size() < 2) {
        return Fail(kzdb::kNoRow, "no instance id [" + std::to_string(id_) + "]");
      }
      // The mask drops the deleted bit and keeps the others: if the bit were 2, a status of 7
      // would become 5.
      code = Change(t, "UPDATE APP_InstanceName SET status = status & ~? WHERE id = ?", {bit, id},
                    nullptr);
      if (code != kzdb::kOk) return code;
      // The instance's own client and agent only: the shared default
      // instance holds the nodes of every client.
      const Value client = rows[0][0];
      const Value type = rows[0][1];
      code = Change(t,
                    "UPDATE APP_BackupSetName SET status = status & ~? WHERE instance = ? AND "
                    "clientId = ? AND appTypeId = ?",
                    {bit, id, client, type}, nullptr);
      if (code != kzdb::kOk) return code;
      code = Change(t,
                    "UPDATE APP_Application SET subclientStatus = subclientStatus & ~? "
                    "WHERE instance = ? AND clientId = ? AND appTypeId = ?",
                    {bit, id, client, type}, nullptr);
      if (code == kzdb::kOk) Written(kDeleted, false);
      return code;
    });
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int Instance::setServerName(const std::string& name, DBtran* tran) {
  return SetProperty(kServerName, name, kzrec::kTextAttribute, tran);
}

int Instance::getServerName(std::string& name, DBtran* tran) {
  return GetProperty(kServerName, name, tran);
}

int DB2Instance::GetPolicy(const char* name, unsigned long& id, DBtran* tran) {
  int64_t value = 0;
  const int code = GetNumber(name, value, tran);
  // A policy that was never recorded is a normal answer here, 0 with success.
  if (code == kzdb::kNoRow) {
    id = 0;
    return kzdb::kOk;
  }
  // Negative numbers also read as none: a stored -1 gives 0, a stored 12 gives 12.
  if (code == kzdb::kOk) id = value > 0 ? static_cast<unsigned long>(value) : 0;
  return code;
}

int DB2Instance::SetPolicy(const char* name, unsigned long id, DBtran* tran) {
  unsigned long current = 0;
  const int code = GetPolicy(name, current, tran);
  if (code != kzdb::kOk) return code;
  // An unchanged id writes nothing. Since an absent policy reads as 0, setting 0 where none is
  // recorded adds no row either.
  if (current == id) return kzdb::kOk;
  return SetNumber(name, static_cast<int64_t>(id), tran);
}

int DB2Instance::getDefaultIndexSPLast(unsigned long& id, DBtran* tran) {
  return GetPolicy(kDefaultIndexSP, id, tran);
}
int DB2Instance::getDefaultDataSPLast(unsigned long& id, DBtran* tran) {
  return GetPolicy(kDefaultDataSP, id, tran);
}
int DB2Instance::getDefaultCommandLineSPLast(unsigned long& id, DBtran* tran) {
  return GetPolicy(kDefaultCmdLineSP, id, tran);
}
int DB2Instance::setDefaultIndexSP(unsigned long id, DBtran* tran) {
  return SetPolicy(kDefaultIndexSP, id, tran);
}
int DB2Instance::setDefaultDataSP(unsigned long id, DBtran* tran) {
  return SetPolicy(kDefaultDataSP, id, tran);
}
int DB2Instance::setDefaultCommandLineSP(unsigned long id, DBtran* tran) {
  return SetPolicy(kDefaultCmdLineSP, id, tran);
}

int InstanceByName::getInstanceId(unsigned long clientId, unsigned long appType,
                                  const std::string& name, unsigned long* id, DBtran* tran) {
  try {
    // Zeroed first, so a failed search leaves 0 behind and not an old id.
    if (id != nullptr) *id = 0;
    std::vector<kzrec::Row> rows;
    // The comparison gives 0 for a live row and 1 for a deleted one, so live rows sort first and
    // the lowest id breaks ties. With a deleted 3 and live 7 and 9 under one name, the answer is
    // 7; a deleted row is returned when no live one exists.
    int code = Query(
        tran,
        "SELECT id FROM APP_InstanceName WHERE clientId = ? AND appTypeId = ? AND "
        "name = ? ORDER BY (status & ?) <> 0, id LIMIT 1",
        {Value::Int(static_cast<int64_t>(clientId)), Value::Int(static_cast<int64_t>(appType)),
         Value::Text(name), Value::Int(AppTreeRecord::kDeleted)},
        &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].empty()) {
      return Fail(kzdb::kNoRow, "no instance [" + name + "] of agent type [" +
                                    std::to_string(appType) + "] on client [" +
                                    std::to_string(clientId) + "]");
    }
    if (id != nullptr) *id = static_cast<unsigned long>(kzrec::AsInt(rows[0][0]));
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
