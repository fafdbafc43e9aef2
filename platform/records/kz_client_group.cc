/*
 * Reads one client group row, by id or by domain and name, and copies its three columns into the
 * record. A failed query or a missing row returns before the copy, so the members then keep what
 * they held.
 */
#include "platform/records/kz_client_group.h"

#include "platform/db/db_errors.h"

using kzdb::Value;

int KZClientGroup::lookup(DBtran* tran) {
  try {
    std::vector<kzrec::Row> rows;
    int code = 0;
    std::string what;
    if (by_id_) {
      if (id_ == 0) return Fail(kzdb::kNoRow, "client group id 0 is no group");
      what = "id [" + std::to_string(id_) + "]";
      code = Query(tran, "SELECT id, tessaryId, name FROM APP_ClientGroup WHERE id = ?",
                   {Value::Int(static_cast<int64_t>(id_))}, &rows);
    } else {
      if (key_name_.empty()) return Fail(kzdb::kNoRow, "no client group name given");
      what = "name [" + key_name_ + "]";
      code = Query(tran,
                   "SELECT id, tessaryId, name FROM APP_ClientGroup WHERE tessaryId = ? AND "
                   "name = ? ORDER BY id LIMIT 1",
                   {Value::Int(static_cast<int64_t>(tessary_id_)), Value::Text(key_name_)}, &rows);
    }
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].size() < 3) {
      return Fail(kzdb::kNoRow, "no client group with " + what + " in the database");
    }
    // The domain id is unknown to a record built from an id until this point. A record built from
    // a name gains its id here, yet by_id_ stays false, so a repeated lookup searches by name
    // again.
    id_ = static_cast<unsigned long>(kzrec::AsInt(rows[0][0]));
    tessary_id_ = static_cast<unsigned long>(kzrec::AsInt(rows[0][1]));
    name_ = kzrec::AsText(rows[0][2]);
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
