/*
 * Reads and writes the rows that tie a client to its groups. A write checks the client, then the
 * groups, and changes rows last, all in one Atomically block that is left at the first failing
 * step.
 */
#include "platform/records/client_group_assoc.h"

#include "platform/db/db_errors.h"

using kzdb::Value;

int ClientGroupAssoc::setClientGroupList(unsigned long clientId,
                                         const std::list<unsigned long>& groupIds, int mode,
                                         DBtran* tran) {
  try {
    const Value client = Value::Int(static_cast<int64_t>(clientId));
    // Calls inside the block take `t`, not `tran`, so that the checks and the changes run in the
    // same transaction.
    return Atomically(tran, [&](DBtran* t) {
      int code = RequireClient(t, clientId);
      if (code != kzdb::kOk) return code;
      // Every group is checked before anything changes: a list with an
      // unknown group leaves the client where it was.
      for (unsigned long group : groupIds) {
        code = QueryOne(t, "SELECT 1 FROM APP_ClientGroup WHERE id = ?",
                        {Value::Int(static_cast<int64_t>(group))}, nullptr,
                        "no client group id [" + std::to_string(group) + "]");
        if (code != kzdb::kOk) return code;
      }
      // A client in groups 1 and 2 given the list 2, 3 ends in 2 and 3 when replacing, and in 1, 2
      // and 3 with any other mode. Replacing with an empty list takes it out of all groups.
      if (mode == kReplaceGroups) {
        code = Change(t, "DELETE FROM APP_ClientGroupAssoc WHERE clientId = ?", {client}, nullptr);
        if (code != kzdb::kOk) return code;
      }
      // OR IGNORE makes a pair that is already stored a no-op, which covers both repeated ids in
      // the list and groups the client was in before.
      for (unsigned long group : groupIds) {
        code = Change(t,
                      "INSERT OR IGNORE INTO APP_ClientGroupAssoc(clientGroupId, clientId) "
                      "VALUES(?, ?)",
                      {Value::Int(static_cast<int64_t>(group)), client}, nullptr);
        if (code != kzdb::kOk) return code;
      }
      return kzdb::kOk;
    });
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientGroupAssoc::getClientGroupList(unsigned long clientId, std::list<unsigned long>& groupIds,
                                         DBtran* tran) {
  groupIds.clear();
  try {
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     "SELECT clientGroupId FROM APP_ClientGroupAssoc WHERE clientId = ? "
                     "ORDER BY clientGroupId",
                     {Value::Int(static_cast<int64_t>(clientId))}, &rows);
    if (code != kzdb::kOk) return code;
    std::list<unsigned long> ids;
    for (const kzrec::Row& r : rows) {
      if (!r.empty()) ids.push_back(static_cast<unsigned long>(kzrec::AsInt(r[0])));
    }
    groupIds.swap(ids);
    return kzdb::kOk;
  } catch (...) {
    groupIds.clear();
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
