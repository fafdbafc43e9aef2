#include "platform/records/virtual_server_subclient_configuration.h"

#include <ctime>

#include "platform/db/db_errors.h"

using kzdb::Value;

namespace {
const char kProxyProperty[] = "Proxy Client Id";
constexpr int kNumberAttribute = 2;
}  // namespace

int VirtualServerSubclientConfiguration::getPRoxyClient(unsigned long& proxyClientId,
                                                        DBtran* tran) {
  try {
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     "SELECT attrVal FROM APP_SubClientProp WHERE componentNameId = ? AND "
                     "attrName = ? AND modified = 0 ORDER BY id DESC LIMIT 1",
                     {Value::Int(static_cast<int64_t>(subclient_id_)), Value::Text(kProxyProperty)},
                     &rows);
    if (code != kzdb::kOk) return code;
    int64_t id = rows.empty() || rows[0].empty() ? 0 : kzrec::AsInt(rows[0][0]);
    if (id <= 0) {
      return Fail(kzdb::kNoRow,
                  "subclient [" + std::to_string(subclient_id_) + "] has no proxy client");
    }
    proxyClientId = static_cast<unsigned long>(id);
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int VirtualServerSubclientConfiguration::setPRoxyClient(unsigned long proxyClientId, DBtran* tran) {
  try {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const Value subclient = Value::Int(static_cast<int64_t>(subclient_id_));
    int code = Change(tran,
                      "UPDATE APP_SubClientProp SET modified = ? WHERE componentNameId = ? AND "
                      "attrName = ? AND modified = 0",
                      {Value::Int(now), subclient, Value::Text(kProxyProperty)}, nullptr);
    if (code != kzdb::kOk || proxyClientId == 0) return code;
    return Change(tran,
                  "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrType, attrVal, "
                  "created, modified) VALUES(?, ?, ?, ?, ?, 0)",
                  {subclient, Value::Text(kProxyProperty), Value::Int(kNumberAttribute),
                   Value::Text(std::to_string(proxyClientId)), Value::Int(now)},
                  nullptr);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
