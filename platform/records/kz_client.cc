#include "platform/records/kz_client.h"

#include "platform/db/db_errors.h"

using kzdb::Value;

KZClient::KZClient(unsigned long clientId) : by_(By::kId), id_(clientId) {}

KZClient::KZClient(unsigned long tessaryId, unsigned long clientId)
    : by_(By::kId), tessary_id_(tessaryId), id_(clientId) {}

KZClient::KZClient(const char* name, bool byHostName, unsigned long tessaryId)
    : by_(byHostName ? By::kHostName : By::kShortName),
      tessary_id_(tessaryId),
      key_name_(name == nullptr ? "" : name) {}

KZClient::KZClient(unsigned long tessaryId, const char* name, bool byHostName)
    : KZClient(name, byHostName, tessaryId) {}

int KZClient::lookup(DBtran* tran) {
  try {
    static const char* const kSelect =
        "SELECT id, name, net_hostname, simOperatingSystemId, releaseId, status, "
        "specialClientFlags FROM APP_Client WHERE ";
    std::string sql = kSelect;
    std::vector<Value> params;
    std::string what;
    switch (by_) {
      case By::kId:
        if (id_ == 0) return Fail(kzdb::kNoRow, "client id 0 is no client");
        sql += "id = ?";
        params.push_back(Value::Int(static_cast<int64_t>(id_)));
        what = "id [" + std::to_string(id_) + "]";
        break;
      case By::kShortName:
      case By::kHostName:
        if (key_name_.empty()) return Fail(kzdb::kNoRow, "no client name given");
        // Names are not unique: a client deleted and installed again under
        // its name leaves its old row marked deleted. The live client is the
        // one a name means; among equals the oldest.
        sql += by_ == By::kHostName ? "net_hostname = ?" : "name = ?";
        sql += " ORDER BY (status & ?) <> 0, id LIMIT 1";
        params.push_back(Value::Text(key_name_));
        params.push_back(Value::Int(kDeletedStatus));
        what = (by_ == By::kHostName ? "host name [" : "name [") + key_name_ + "]";
        break;
    }
    std::vector<kzrec::Row> rows;
    int code = Query(tran, sql, params, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].size() < 7) {
      return Fail(kzdb::kNoRow, "no client with " + what + " in the database");
    }
    const kzrec::Row& r = rows[0];
    id_ = static_cast<unsigned long>(kzrec::AsInt(r[0]));
    name_ = kzrec::AsText(r[1]);
    host_ = kzrec::AsText(r[2]);
    os_id_ = static_cast<int>(kzrec::AsInt(r[3]));
    release_id_ = static_cast<unsigned long>(kzrec::AsInt(r[4]));
    status_ = static_cast<int>(kzrec::AsInt(r[5]));
    flags_ = static_cast<int>(kzrec::AsInt(r[6]));
    looked_up_ = true;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::LookupIfNeeded(DBtran* tran) { return looked_up_ ? kzdb::kOk : lookup(tran); }

int KZClient::getClientId(unsigned long& id, DBtran* tran) {
  if (by_ == By::kId || looked_up_) {
    id = id_;
    return kzdb::kOk;
  }
  id = 0;
  int code = lookup(tran);
  if (code == kzdb::kOk) id = id_;
  return code;
}

int KZClient::isDummyClient(bool& dummy, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) dummy = (flags_ & kDummyClientFlag) != 0;
  return code;
}

int KZClient::isDeleted(bool& deleted, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) deleted = (status_ & kDeletedStatus) != 0;
  return code;
}

int KZClient::getOperatingSystemId(int& osId, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) osId = os_id_;
  return code;
}

int KZClient::getReleaseId(unsigned long& releaseId, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) releaseId = release_id_;
  return code;
}

int KZClient::getORdPlatformTypes(unsigned long& mask, bool excludeDeleted,
                                  std::list<unsigned long>& list, DBtran* tran) {
  mask = 0;
  list.clear();
  try {
    int code = LookupIfNeeded(tran);
    if (code != kzdb::kOk) return code;
    std::vector<kzrec::Row> rows;
    code =
        Query(tran,
              "SELECT p.platformType FROM APP_Platform p WHERE p.clientId = ? AND (? = 0 OR "
              "NOT EXISTS (SELECT 1 FROM APP_ClientProp c WHERE c.componentNameId = p.clientId "
              "AND c.attrName = 'PlatformDeleted ' || p.platformType AND c.modified = 0 AND "
              "c.attrVal = '1')) ORDER BY p.platformType",
              {Value::Int(static_cast<int64_t>(id_)), Value::Int(excludeDeleted ? 1 : 0)}, &rows);
    if (code != kzdb::kOk) return code;
    std::list<unsigned long> types;
    unsigned long ored = 0;
    for (const kzrec::Row& r : rows) {
      if (r.empty()) continue;
      const unsigned long type = static_cast<unsigned long>(kzrec::AsInt(r[0]));
      types.push_back(type);
      ored |= type;
    }
    list.swap(types);
    mask = ored;
    return kzdb::kOk;
  } catch (...) {
    list.clear();
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::update(DBtran* tran) {
  try {
    // Written back only from a row that was read: a record built from a
    // name or an id alone would blank the columns it never saw.
    if (!looked_up_) return Fail(kzrec::kErrNotLookedUp, "the client record was not looked up");
    int changes = 0;
    int code = Change(tran,
                      "UPDATE APP_Client SET name = ?, net_hostname = ?, simOperatingSystemId = ?, "
                      "releaseId = ?, status = ?, specialClientFlags = ? WHERE id = ?",
                      {Value::Text(name_), Value::Text(host_), Value::Int(os_id_),
                       Value::Int(static_cast<int64_t>(release_id_)), Value::Int(status_),
                       Value::Int(flags_), Value::Int(static_cast<int64_t>(id_))},
                      &changes);
    if (code != kzdb::kOk) return code;
    if (changes == 0) {
      return Fail(kzdb::kNoRow, "client id [" + std::to_string(id_) + "] is no longer there");
    }
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::getFlags(int selector, unsigned long& flags, DBtran* tran) {
  if (selector != kSpecialFlagsSelector) {
    return Fail(kzrec::kErrBadSelector, "no flag word " + std::to_string(selector));
  }
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) flags = static_cast<unsigned long>(static_cast<unsigned int>(flags_));
  return code;
}
