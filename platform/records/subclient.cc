/*
 * Reads and changes one subclient's row and its properties through the lookup, property and
 * statement calls inherited from AppTreeRecord. The tree ids and archive groups arrive with the
 * row and stay in members, while number properties and content go to the base on every call.
 * Results are int codes with kzdb::kOk for success. BackupContent gathers entries in memory first,
 * and addToFiles then writes them as one unit.
 */
#include "platform/records/subclient.h"

#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"

using kzdb::Value;

namespace {
const char kMaxStreams[] = "Max Number Of Streams";
const char kNewIndexCycle[] = "New Index Cycle";
const char kFastContentIndexId[] = "FAST Content Index Id";
const char kUseVSSAlways[] = "Use VSS Always";
const char kContent[] = "Content";
}  // namespace

Subclient::Subclient(unsigned long subclientId)
    : AppTreeRecord(
          {"APP_Application", "subclientName", "subclientStatus", "APP_SubClientProp", "subclient"},
          subclientId) {}

const char* Subclient::ExtraColumns() const {
  // ReadExtra picks these columns up by position, so a column added, removed or moved here needs
  // the same change there.
  return ", instance, backupSet, dataArchGrpID, logArchGrpID";
}

void Subclient::ReadExtra(const kzrec::Row& row, size_t first) {
  auto at = [&](size_t i) {
    // A row shorter than expected gives 0 instead of a read past its end: with `first` 5 and 7
    // values in the row, at(1) reads row[6] and at(2) is 0.
    return first + i < row.size() ? static_cast<unsigned long>(kzrec::AsInt(row[first + i])) : 0;
  };
  instance_id_ = at(0);
  backup_set_id_ = at(1);
  data_group_ = at(2);
  index_group_ = at(3);
}

int Subclient::isSystemState(bool& systemState, DBtran* tran) {
  const int code = LookupIfNeeded(tran);
  // The caller's flag is written only after a successful lookup; on failure it keeps its old
  // value.
  if (code == kzdb::kOk) systemState = Has(kSystemState);
  return code;
}

int Subclient::setSystemState(DBtran* tran) { return WriteBit(kSystemState, true, tran); }

int Subclient::clearSystemState(DBtran* tran) { return WriteBit(kSystemState, false, tran); }

int Subclient::GetUnsigned(const char* name, unsigned long& value, DBtran* tran) {
  int64_t number = 0;
  const int code = GetNumber(name, number, tran);
  // A negative stored number becomes 0, since a plain cast would turn -1 into a huge unsigned
  // value. On any other code `value` stays as the caller set it.
  if (code == kzdb::kOk) value = number > 0 ? static_cast<unsigned long>(number) : 0;
  return code;
}

int Subclient::setMaxNumberOfStreams(unsigned long streams, DBtran* tran) {
  return SetNumber(kMaxStreams, static_cast<int64_t>(streams), tran);
}
int Subclient::getMaxNumberOfStreams(unsigned long& streams, DBtran* tran) {
  return GetUnsigned(kMaxStreams, streams, tran);
}
int Subclient::setNewIndexCycle(unsigned long cycle, DBtran* tran) {
  return SetNumber(kNewIndexCycle, static_cast<int64_t>(cycle), tran);
}
int Subclient::getNewIndexCycle(unsigned long& cycle, DBtran* tran) {
  return GetUnsigned(kNewIndexCycle, cycle, tran);
}
int Subclient::setFastContentIndexId(unsigned long id, DBtran* tran) {
  return SetNumber(kFastContentIndexId, static_cast<int64_t>(id), tran);
}
int Subclient::getFastContentIndexId(unsigned long& id, DBtran* tran) {
  return GetUnsigned(kFastContentIndexId, id, tran);
}
int Subclient::setUseVSSAlways(bool on, DBtran* tran) {
  return SetNumber(kUseVSSAlways, on ? 1 : 0, tran);
}
int Subclient::getUseVSSAlways(bool& on, DBtran* tran) {
  unsigned long value = 0;
  const int code = GetUnsigned(kUseVSSAlways, value, tran);
  // Any positive number reads as on; a negative one has already become 0 in GetUnsigned and reads
  // as off.
  if (code == kzdb::kOk) on = value != 0;
  return code;
}

int Subclient::addToFiles(const std::string& path, DBtran* tran) {
  if (path.empty()) return Fail(kzdb::kNoRow, "no path given");
  return AddToProperty(kContent, path, tran);
}

int Subclient::addToFiles(const BackupContent& content, DBtran* tran) {
  if (content.entries().empty()) return Fail(kzdb::kNoRow, "no content given");
  // One entry inside a transaction already open is one statement, whole or
  // not at all by itself: no savepoint needed. Alone it still goes through
  // a transaction of its own, for the writer gate.
  const bool inTransaction = tran != nullptr ? tran->isOpen()
                                             : kzdb::ThreadOpenTransaction() != nullptr;
  if (content.entries().size() == 1 && inTransaction) {
    return AddToProperty(kContent, content.entries().front(), tran);
  }
  return Atomically(tran, [&](DBtran* t) {
    for (const std::string& entry : content.entries()) {
      // The statements must use `t`, the transaction handed in by Atomically, not the outer
      // `tran`, which may be null. The first failing entry ends the loop and its code becomes the
      // result.
      const int code = AddToProperty(kContent, entry, t);
      if (code != kzdb::kOk) return code;
    }
    return static_cast<int>(kzdb::kOk);
  });
}

int Subclient::getContent(std::list<std::string>& paths, DBtran* tran) {
  return GetPropertyValues(kContent, paths, tran);
}

int Subclient::SetColumn(const char* column, unsigned long value, DBtran* tran) {
  try {
    int changes = 0;
    // A placeholder cannot stand for a column name, so `column` is joined into the statement text
    // and has to be a fixed name, as both callers here pass. The value and the id are bound.
    int code = Change(
        tran, std::string("UPDATE APP_Application SET ") + column + " = ? WHERE id = ?",
        {Value::Int(static_cast<int64_t>(value)), Value::Int(static_cast<int64_t>(id_))}, &changes);
    if (code != kzdb::kOk) return code;
    // An UPDATE that matches no row still succeeds, so only the change count reveals a missing
    // subclient.
    if (changes == 0) return Fail(kzdb::kNoRow, "no subclient id [" + std::to_string(id_) + "]");
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int Subclient::setDataArchiveGroup(unsigned long id, DBtran* tran) {
  const int code = SetColumn("dataArchGrpID", id, tran);
  // The member follows the database only once the update has succeeded, so the getter does not
  // report a group that was refused.
  if (code == kzdb::kOk) data_group_ = id;
  return code;
}

int Subclient::setIndexArchiveGroup(unsigned long id, DBtran* tran) {
  const int code = SetColumn("logArchGrpID", id, tran);
  if (code == kzdb::kOk) index_group_ = id;
  return code;
}

int BackupContent::addToContent(const std::string& path) {
  if (path.empty()) return kzdb::kNoRow;
  try {
    // Duplicates are kept here. A push_back that throws leaves the list as it was, so the earlier
    // entries stay usable.
    entries_.push_back(path);
    return kzdb::kOk;
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int BackupContent::addToContent(const ExchangeDBProperty& db) {
  if (db.name.empty()) return kzdb::kNoRow;
  try {
    // Type "MDB" and name "PRIV" become "MDB:PRIV". The join can run out of memory before the
    // other overload's own try begins, hence the try around it here too.
    return addToContent(db.type + ":" + db.name);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}
