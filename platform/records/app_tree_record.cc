/*
 * Reads and writes one node's row and its named properties with SQL put together from the table
 * and column names in kind_, so the same code serves every kind of node. lookup() fills the
 * record, the setters for name and flags then change it in memory, and update() writes back only
 * what they touched. WriteBit() and the property methods go to the database by id and need no
 * lookup before them. Methods that build SQL text catch exceptions, so running out of memory comes
 * back as a code too.
 */
#include "platform/records/app_tree_record.h"

#include <ctime>

#include "platform/db/db_errors.h"

using kzdb::Value;

// Table and column names below come from the derived classes' constants,
// never from a caller: only values are bound.

int AppTreeRecord::lookup(DBtran* tran) {
  try {
    // Cleared before anything can fail: after a failed read update() refuses the record, though
    // its fields still hold what they held before.
    looked_up_ = false;
    if (id_ == 0) return Fail(kzdb::kNoRow, std::string(kind_.what) + " id 0 is no " + kind_.what);
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     std::string("SELECT ") + kind_.name_column + ", clientId, appTypeId, " +
                         kind_.status + ExtraColumns() + " FROM " + kind_.table + " WHERE id = ?",
                     {Value::Int(static_cast<int64_t>(id_))}, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].size() < 4) {
      return Fail(kzdb::kNoRow,
                  std::string("no ") + kind_.what + " id [" + std::to_string(id_) + "]");
    }
    const kzrec::Row& r = rows[0];
    name_ = kzrec::AsText(r[0]);
    client_id_ = static_cast<unsigned long>(kzrec::AsInt(r[1]));
    app_type_ = static_cast<unsigned long>(kzrec::AsInt(r[2]));
    status_ = static_cast<int>(kzrec::AsInt(r[3]));
    // Columns 0 to 3 are the node's own, so what ExtraColumns() added to the SELECT starts at
    // index 4.
    ReadExtra(r, 4);
    // Edits still pending are dropped with the old values. A flag or name set before the first
    // lookup is therefore lost; look up first, then set.
    changed_bits_ = 0;
    name_changed_ = false;
    looked_up_ = true;
    return kzdb::kOk;
  } catch (...) {
    // 7 is SQLite's result code for running out of memory (SQLITE_NOMEM).
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int AppTreeRecord::LookupIfNeeded(DBtran* tran) { return looked_up_ ? kzdb::kOk : lookup(tran); }

int AppTreeRecord::update(DBtran* tran) {
  try {
    if (!looked_up_) {
      return Fail(kzrec::kErrNotLookedUp,
                  std::string(kind_.what) + " [" + std::to_string(id_) + "] was never read");
    }
    int changes = 0;
    const std::string name = kind_.name_column;
    const std::string status = kind_.status;
    // Only the bits in changed_bits_ (?3) are taken from status_ (?4); the others stay as the row
    // has them. With 5 in the row, changed_bits_ 2 and status_ 2, the result is (5 & ~2) | (2 & 2)
    // = 7, so bits 1 and 4 survive. COLLATE BINARY lets a rename that changes only upper or lower
    // case count as a change.
    int code =
        Change(tran,
               // The modification time moves only when the name or a bit
               // really changes: writing a mark the row has already is no
               // change (SET expressions all read the row as it was).
               "UPDATE " + std::string(kind_.table) + " SET " + name +
                   " = CASE WHEN ?1 THEN ?2 ELSE " + name + " END, " + status + " = (" + status +
                   " & ~?3) | (?4 & ?3), modified = CASE WHEN (?1 AND ?2 <> " + name +
                   " COLLATE BINARY) OR ((" + status + " & ~?3) | (?4 & ?3)) <> " + status +
                   " THEN ?5 ELSE modified END WHERE id = ?6",
               {Value::Int(name_changed_ ? 1 : 0), Value::Text(name_), Value::Int(changed_bits_),
                Value::Int(status_), Value::Int(static_cast<int64_t>(std::time(nullptr))),
                Value::Int(static_cast<int64_t>(id_))},
               &changes);
    if (code != kzdb::kOk) return code;
    // SQLite counts a row the WHERE matched even when its values stay the same, so 0 means that no
    // row has this id.
    if (changes == 0) {
      return Fail(kzdb::kNoRow, std::string(kind_.what) + " [" + std::to_string(id_) + "] is gone");
    }
    // Written: a later update must not write these again over what others
    // changed meanwhile.
    changed_bits_ = 0;
    name_changed_ = false;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// Once the node is looked up the answer comes from memory: a setDeleted() not yet written counts,
// a mark set by others since does not. On failure `deleted` is left as it was.
int AppTreeRecord::isDeleted(bool& deleted, DBtran* tran) {
  const int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) deleted = Has(kDeleted);
  return code;
}

// Works on the status word in the row, not on status_, so it neither needs a lookup nor undoes
// bits that others wrote. Clearing bit 2 of a 6 gives 6 & ~2 = 4. Unlike update() it leaves the
// modification time alone.
int AppTreeRecord::WriteBit(int bit, bool on, DBtran* tran) {
  try {
    int changes = 0;
    const std::string status = kind_.status;
    int code =
        Change(tran,
               "UPDATE " + std::string(kind_.table) + " SET " + status + " = CASE WHEN ? THEN " +
                   status + " | ? ELSE " + status + " & ~? END WHERE id = ?",
               {Value::Int(on ? 1 : 0), Value::Int(bit), Value::Int(bit),
                Value::Int(static_cast<int64_t>(id_))},
               &changes);
    if (code != kzdb::kOk) return code;
    if (changes == 0) {
      return Fail(kzdb::kNoRow,
                  std::string("no ") + kind_.what + " id [" + std::to_string(id_) + "]");
    }
    Written(bit, on);
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int AppTreeRecord::GetProperty(const char* name, std::string& value, DBtran* tran) {
  try {
    return GetTableProperty(
        tran, kind_.props, id_, name, value,
        std::string(kind_.what) + " [" + std::to_string(id_) + "] has no property [" + name + "]");
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int AppTreeRecord::GetNumber(const char* name, int64_t& value, DBtran* tran) {
  std::string text;
  const int code = GetProperty(name, text, tran);
  // On failure `value` keeps what the caller put there, so a default can be set beforehand.
  if (code == kzdb::kOk) value = kzrec::AsInt(Value::Text(text));
  return code;
}

int AppTreeRecord::SetProperty(const char* name, const std::string& value, int attrType,
                               DBtran* tran) {
  return SetTableProperty(tran, kind_.props, id_, name, value, attrType);
}

int AppTreeRecord::SetNumber(const char* name, int64_t value, DBtran* tran) {
  try {
    return SetProperty(name, std::to_string(value), kzrec::kNumberAttribute, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int AppTreeRecord::ClearProperty(const char* name, DBtran* tran) {
  return ClearTableProperty(tran, kind_.props, id_, name);
}

// Check and insert are one statement, so adding a value twice leaves one current row and still
// returns 0. The comparison is exact ("a" and "A" are two values), and a history row with the same
// text does not stop the insert.
int AppTreeRecord::AddToProperty(const char* name, const std::string& value, DBtran* tran) {
  try {
    // "+attrName": looked up by the component's index, not by the name's
    // (which walks that name's rows of every component). Likewise below.
    return Change(
        tran,
        std::string("INSERT INTO ") + kind_.props +
            "(componentNameId, attrName, attrType, attrVal, created, modified) "
            "SELECT ?1, ?2, ?3, ?4, ?5, 0 WHERE NOT EXISTS (SELECT 1 FROM " +
            kind_.props +
            " WHERE componentNameId = ?1 AND +attrName = ?2 AND attrVal = ?4 COLLATE BINARY AND "
            "modified = 0)",
        {Value::Int(static_cast<int64_t>(id_)), Value::Text(name),
         Value::Int(kzrec::kTextAttribute), Value::Text(value),
         Value::Int(static_cast<int64_t>(std::time(nullptr)))},
        nullptr);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int AppTreeRecord::GetPropertyValues(const char* name, std::list<std::string>& values,
                                     DBtran* tran) {
  try {
    std::vector<kzrec::Row> rows;
    int code =
        Query(tran,
              std::string("SELECT attrVal FROM ") + kind_.props +
                  " WHERE componentNameId = ? AND +attrName = ? AND modified = 0 ORDER BY id",
              {Value::Int(static_cast<int64_t>(id_)), Value::Text(name)}, &rows);
    if (code != kzdb::kOk) return code;
    // Collected aside and swapped in at the end, so running out of memory halfway leaves the
    // caller's list as it was.
    std::list<std::string> found;
    for (const kzrec::Row& r : rows) {
      if (!r.empty()) found.push_back(kzrec::AsText(r[0]));
    }
    values.swap(found);
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
