#include "platform/records/client_properties.h"

#include <ctime>

#include "platform/db/db_errors.h"
#include "platform/records/kz_client.h"

using kzdb::Value;

namespace {
const char kDataPipeInterface[] = "DataPipe Interface";
const char kSimOSInfo[] = "simOSInfo";
// Attribute type of a text property.
constexpr int kTextAttribute = 1;
}  // namespace

int ClientProperties::getProperty(const char* name, std::string& value, DBtran* tran) {
  try {
    if (name == nullptr || *name == '\0') return Fail(kzdb::kNoRow, "no property name given");
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     "SELECT attrVal FROM APP_ClientProp WHERE componentNameId = ? AND "
                     "attrName = ? AND modified = 0 ORDER BY id DESC LIMIT 1",
                     {Value::Int(static_cast<int64_t>(client_id_)), Value::Text(name)}, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].empty()) {
      return Fail(kzdb::kNoRow, std::string("client has no property [") + name + "]");
    }
    value = kzrec::AsText(rows[0][0]);
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientProperties::setProperty(const char* name, const std::string& value, int attrType,
                                  DBtran* tran) {
  try {
    if (name == nullptr || *name == '\0') return Fail(kzdb::kNoRow, "no property name given");
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const Value client = Value::Int(static_cast<int64_t>(client_id_));
    // The old value turns into history only together with the new one
    // becoming current: never a property left without a current value.
    return Atomically(tran, [&](DBtran* t) {
      int code = Change(t,
                        "UPDATE APP_ClientProp SET modified = ? WHERE componentNameId = ? AND "
                        "attrName = ? AND modified = 0",
                        {Value::Int(now), client, Value::Text(name)}, nullptr);
      if (code != kzdb::kOk) return code;
      return Change(
          t,
          "INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal, "
          "created, modified) VALUES(?, ?, ?, ?, ?, 0)",
          {client, Value::Text(name), Value::Int(attrType), Value::Text(value), Value::Int(now)},
          nullptr);
    });
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientProperties::getDataPipeInterface(std::string& name, DBtran* tran) {
  return getProperty(kDataPipeInterface, name, tran);
}

int ClientProperties::setDataPipeInterface(const std::string& name, DBtran* tran) {
  return setProperty(kDataPipeInterface, name, kTextAttribute, tran);
}

int ClientProperties::getSimOSInfo(std::string& value, DBtran* tran) {
  return getProperty(kSimOSInfo, value, tran);
}

int ClientProperties::setSimOSInfo(const std::string& value, DBtran* tran) {
  return setProperty(kSimOSInfo, value, kTextAttribute, tran);
}

int ClientProperties::isDeleted(bool& deleted, DBtran* tran) {
  try {
    std::vector<kzrec::Row> rows;
    int code = Query(tran, "SELECT status FROM APP_Client WHERE id = ?",
                     {Value::Int(static_cast<int64_t>(client_id_))}, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].empty()) {
      return Fail(kzdb::kNoRow, "no client id [" + std::to_string(client_id_) + "]");
    }
    deleted = (kzrec::AsInt(rows[0][0]) & KZClient::kDeletedStatus) != 0;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
