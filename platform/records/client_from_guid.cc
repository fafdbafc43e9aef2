#include "platform/records/client_from_guid.h"

#include "platform/db/db_errors.h"
#include "platform/records/kz_client.h"

using kzdb::Value;

int ClientFromGUID::getClientId(unsigned long& clientId, DBtran* tran) {
  clientId = 0;
  try {
    if (guid_.empty()) return Fail(kzdb::kNoRow, "no GUID given");
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     "SELECT id FROM APP_Client WHERE GUID = ? ORDER BY (status & ?) <> 0, id "
                     "LIMIT 1",
                     {Value::Text(guid_), Value::Int(KZClient::kDeletedStatus)}, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].empty()) {
      return Fail(kzdb::kNoRow, "no client with GUID [" + guid_ + "] in the database");
    }
    clientId = static_cast<unsigned long>(kzrec::AsInt(rows[0][0]));
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
