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
    KZClient client(hostName, true, 0);
    unsigned long id = 0;
    int code = client.getClientId(id, tran);
    if (code == kzdb::kNoRow) {
      return MMFail(kMMNoSuchHost, code, client.getErrorString(code));
    }
    if (code != kzdb::kOk) return MMFail(kMMDatabase, code, client.getErrorString(code));
    const Value host = Value::Int(static_cast<int64_t>(id));
    bool inUse = false;
    code = Atomically(tran, [&](DBtran* t) {
      std::vector<kzrec::Row> rows;
      int rc = Query(t, "SELECT COUNT(*) FROM MMDataPath WHERE HostClientId = ?", {host}, &rows);
      if (rc != kzdb::kOk) return rc;
      if (!rows.empty() && !rows[0].empty() && kzrec::AsInt(rows[0][0]) > 0) {
        inUse = true;
        return Fail(kzdb::kNoRow,
                    "data paths still go through the host [" + std::string(hostName) + "]");
      }
      return Change(t, "DELETE FROM MMHost WHERE ClientId = ?", {host}, nullptr);
    });
    if (code == kzdb::kOk) return 0;
    return MMFail(inUse ? kMMHostInUse : kMMDatabase, code, "");
  } catch (...) {
    return MMFail(kMMDatabase, kzdb::FromSqlite(7), "out of memory");
  }
}
