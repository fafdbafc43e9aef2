#include "platform/records/client_application_list.h"

#include "platform/db/db_errors.h"
#include "platform/records/application_id.h"

using kzdb::Value;

namespace {
// Bit of APP_Application.subclientStatus: the subclient is marked deleted.
constexpr int kSubclientDeleted = 0x2;
}  // namespace

int ClientApplicationList::getApplications(std::list<std::string>& list,
                                           unsigned long /*tessaryId*/, unsigned long clientId,
                                           unsigned long appType, unsigned long instanceId,
                                           unsigned long backupSetId, DBtran* tran,
                                           bool excludeDeleted) {
  list.clear();
  try {
    const Value type = Value::Int(static_cast<int64_t>(appType));
    const Value instance = Value::Int(static_cast<int64_t>(instanceId));
    const Value backupSet = Value::Int(static_cast<int64_t>(backupSetId));
    std::vector<kzrec::Row> rows;
    int code = Query(
        tran,
        "SELECT clientId, appTypeId, instance, backupSet, id FROM APP_Application "
        "WHERE clientId = ? AND (? = 0 OR appTypeId = ?) AND (? = 0 OR instance = ?) "
        "AND (? = 0 OR backupSet = ?) AND (? = 0 OR (subclientStatus & ?) = 0) "
        "ORDER BY id",
        {Value::Int(static_cast<int64_t>(clientId)), type, type, instance, instance, backupSet,
         backupSet, Value::Int(excludeDeleted ? 1 : 0), Value::Int(kSubclientDeleted)},
        &rows);
    if (code != kzdb::kOk) return code;
    std::list<std::string> found;
    for (const kzrec::Row& r : rows) {
      if (r.size() < 5) continue;
      auto id = [&r](size_t i) { return static_cast<unsigned long>(kzrec::AsInt(r[i])); };
      found.push_back(ApplicationId::appIdText(id(0), id(1), id(2), id(3), id(4)));
    }
    list.swap(found);
    return kzdb::kOk;
  } catch (...) {
    list.clear();
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
