#include "platform/records/application_id.h"

#include "platform/db_errors.h"

using kzdb::Value;

int ApplicationId::getApplicationId(DBtran* tran) {
  try {
    if (app_id_ == 0) return Fail(kzdb::kNoRow, "application id 0 is no application id");
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     "SELECT clientId, appTypeId, instance, backupSet, subclientName, "
                     "subclientStatus FROM APP_Application WHERE id = ?",
                     {Value::Int(static_cast<int64_t>(app_id_))}, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].size() < 6) {
      return Fail(kzdb::kNoRow,
                  "no application id [" + std::to_string(app_id_) + "] in the database");
    }
    const kzrec::Row& r = rows[0];
    client_id_ = static_cast<unsigned long>(kzrec::AsInt(r[0]));
    app_type_ = static_cast<unsigned long>(kzrec::AsInt(r[1]));
    instance_ = static_cast<unsigned long>(kzrec::AsInt(r[2]));
    backup_set_ = static_cast<unsigned long>(kzrec::AsInt(r[3]));
    subclient_name_ = kzrec::AsText(r[4]);
    subclient_status_ = static_cast<int>(kzrec::AsInt(r[5]));
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
