/*
 * Deletes a client's rows from MMScmInfo with one statement, turning an exception into the
 * out-of-memory code.
 */
#include "platform/records/kzmmdb_scm_info.h"

#include "platform/db/db_errors.h"

int KZMMDBScmInfo::deleteScmInfo(unsigned long clientId, DBtran* tran) {
  try {
    return Change(tran, "DELETE FROM MMScmInfo WHERE ClientId = ?",
                  {kzdb::Value::Int(static_cast<int64_t>(clientId))}, nullptr);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
