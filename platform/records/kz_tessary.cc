/*
 * Reads a domain's name from its APP_Tessary row and keeps its alert sender address in a global
 * parameter whose name ends in the domain id. Both address calls go through Exists first, so an
 * unknown domain ends with getTessaryName's code before the parameter is touched. Exceptions are
 * turned into the out-of-memory code.
 */
#include "platform/records/kz_tessary.h"

#include "platform/db/db_errors.h"
#include "platform/records/kz_global_param.h"

using kzdb::Value;

std::string KZTessary::AlertParam() const { return "Alert Senders Address " + std::to_string(id_); }

int KZTessary::Exists(DBtran* tran) {
  std::string name;
  return getTessaryName(name, tran);
}

int KZTessary::getTessaryName(std::string& name, DBtran* tran) {
  try {
    Value cell;
    int code = QueryOne(tran, "SELECT aliasName FROM APP_Tessary WHERE id = ?",
                        {Value::Int(static_cast<int64_t>(id_))}, &cell,
                        "no domain id [" + std::to_string(id_) + "] in the database");
    if (code == kzdb::kOk) name = kzrec::AsText(cell);
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZTessary::getAlertSendersAddress(std::string& address, DBtran* tran) {
  try {
    int code = Exists(tran);
    if (code != kzdb::kOk) return code;
    KZGlobalParam params;
    std::string value;
    code = params.getParam(AlertParam(), value, tran);
    // The domain is known to exist here, so 100 can only mean that the parameter was never set. It
    // becomes an empty address with code 0.
    if (code == kzdb::kNoRow) {
      value.clear();
    } else if (code != kzdb::kOk) {
      return Fail(code, params.getErrorString(code));
    }
    // Assigned last, so a failed lookup leaves the caller's string as it was.
    address = value;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZTessary::setAlertSendersAddress(const std::string& address, DBtran* tran) {
  try {
    int code = Exists(tran);
    if (code != kzdb::kOk) return code;
    KZGlobalParam params;
    code = params.setParam(AlertParam(), address, tran);
    return code == kzdb::kOk ? code : Fail(code, params.getErrorString(code));
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
