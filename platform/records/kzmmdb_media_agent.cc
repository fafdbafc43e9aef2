#include "platform/records/kzmmdb_media_agent.h"

#include "platform/db/db_errors.h"
#include "platform/records/kz_client.h"

using kzdb::Value;

int KZMMDBMediaAgent::MMFail(MMError error, int code, const std::string& text) {
  mm_error_ = error;
  if (!text.empty()) Fail(code, text);
  return -1;
}

int KZMMDBMediaAgent::DeleteHost(const char* hostName, DBtran* tran) {
  mm_error_ = kMMOk;
  try {
    const std::string name = hostName == nullptr ? "" : hostName;
    if (name.empty()) return MMFail(kMMNoSuchHost, kzdb::kNoRow, "no host name given");
    bool inUse = false;
    bool noHost = false;
    int code = Atomically(tran, [&](DBtran* t) {
      // A host name is not unique: a removal marks its client deleted before
      // it gets here, and an earlier removal may have left a deleted copy
      // under the same name. The client meant is the one that has a host
      // row; among those (or when none has one) the one a name lookup means.
      Value cell;
      int rc = QueryOne(t,
                        "SELECT id FROM APP_Client c WHERE net_hostname = ?1 ORDER BY NOT EXISTS "
                        "(SELECT 1 FROM MMHost h WHERE h.ClientId = c.id), (status & ?2) <> 0, "
                        "CASE WHEN (status & ?2) <> 0 THEN -id ELSE id END LIMIT 1",
                        {Value::Text(name), Value::Int(KZClient::kDeletedStatus)}, &cell,
                        "no client with host name [" + name + "] in the database");
      if (rc == kzdb::kNoRow) noHost = true;
      if (rc != kzdb::kOk) return rc;
      const Value host = Value::Int(kzrec::AsInt(cell));
      std::vector<kzrec::Row> rows;
      rc = Query(t, "SELECT COUNT(*) FROM MMDataPath WHERE HostClientId = ?", {host}, &rows);
      if (rc != kzdb::kOk) return rc;
      if (!rows.empty() && !rows[0].empty() && kzrec::AsInt(rows[0][0]) > 0) {
        inUse = true;
        return Fail(kzdb::kNoRow, "data paths still go through the host [" + name + "]");
      }
      return Change(t, "DELETE FROM MMHost WHERE ClientId = ?", {host}, nullptr);
    });
    if (code == kzdb::kOk) return 0;
    return MMFail(noHost ? kMMNoSuchHost : inUse ? kMMHostInUse : kMMDatabase, code, "");
  } catch (...) {
    return MMFail(kMMDatabase, kzdb::FromSqlite(7), "out of memory");
  }
}
