/*
 * Resolves a GUID to a client id with one query, whose ORDER BY decides between clients that share
 * the GUID.
 */
#include "platform/records/client_from_guid.h"

#include "platform/db/db_errors.h"
#include "platform/records/kz_client.h"

using kzdb::Value;

int ClientFromGUID::getClientId(unsigned long& clientId, DBtran* tran) {
  clientId = 0;
  try {
    if (guid_.empty()) return Fail(kzdb::kNoRow, "no GUID given");
    Value cell;
    // The first sort key is 0 for live rows and 1 for deleted ones; negating the id reverses the
    // order among the deleted. Live 9 and deleted 4 and 7 sort as 9, 7, 4.
    int code = QueryOne(tran,
                        "SELECT id FROM APP_Client WHERE GUID = ?1 ORDER BY (status & ?2) <> 0, "
                        "CASE WHEN (status & ?2) <> 0 THEN -id ELSE id END LIMIT 1",
                        {Value::Text(guid_), Value::Int(KZClient::kDeletedStatus)}, &cell,
                        "no client with GUID [" + guid_ + "] in the database");
    if (code == kzdb::kOk) clientId = static_cast<unsigned long>(kzrec::AsInt(cell));
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
