/*
 * Answers the list queries of the application manager, with one SELECT per call. Most methods bind
 * their arguments and hand the statement to Lists, which turns rows of id, name and an optional
 * status word into parallel lists; getApplications, getDefaultSubclient and
 * isAppTypeOnAnyOtherClient read their rows themselves because their results have another shape.
 * Lists are built in local containers and swapped into the caller's after the last row, so a
 * failure partway leaves no half-filled list. Switchable filters are written into the SQL as a
 * parameter compared with 0, which keeps the statement text fixed whatever the arguments are.
 */
#include "platform/records/client_application_list.h"

#include "platform/db/db_errors.h"
#include "platform/records/application_id.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"
#include "platform/records/subclient.h"

using kzdb::Value;

namespace {
// Bit of the status words of the application tree: the node is marked
// deleted.
constexpr int kSubclientDeleted = AppTreeRecord::kDeleted;

// Ids are bound as signed 64-bit integers; the way back is the cast of kzrec::AsInt to unsigned
// long where rows are read.
Value Id(unsigned long id) { return Value::Int(static_cast<int64_t>(id)); }
}  // namespace

// Type, instance and backup set are optional filters, and each takes two placeholders: one for the
// test against 0, one for the comparison. With appType 33 and instanceId 0 the conditions become
// (33 = 0 OR appTypeId = 33), which narrows, and (0 = 0 OR instance = 0), which is true for every
// row.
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
    // Plain ? marks are filled by position, so the values must keep the order of the marks: the
    // client, three pairs, the deleted switch and the bit to test.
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
      // Five columns are read by index below, so a shorter row is passed over rather than read
      // past its end.
      if (r.size() < 5) continue;
      // The columns go to appIdText in the order the SELECT names them; the two must be changed
      // together.
      auto id = [&r](size_t i) { return static_cast<unsigned long>(kzrec::AsInt(r[i])); };
      found.push_back(ApplicationId::appIdText(id(0), id(1), id(2), id(3), id(4)));
    }
    list.swap(found);
    return kzdb::kOk;
  } catch (...) {
    // Whatever is thrown while rows and strings are built becomes a return code here. 7 is
    // SQLite's own code for lack of memory (SQLITE_NOMEM).
    list.clear();
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// Clearing the outputs before the query is what makes an early return with an error code leave
// them empty. `flags` belongs with a statement that selects a third column.
int ClientApplicationList::Lists(DBtran* tran, const std::string& sql,
                                 const std::vector<Value>& params, std::list<unsigned long>& ids,
                                 std::list<std::string>& names, std::list<unsigned long>* flags) {
  ids.clear();
  names.clear();
  if (flags != nullptr) flags->clear();
  try {
    std::vector<kzrec::Row> rows;
    int code = Query(tran, sql, params, &rows);
    if (code != kzdb::kOk) return code;
    std::list<unsigned long> foundIds, foundFlags;
    std::list<std::string> foundNames;
    for (const kzrec::Row& r : rows) {
      // Checking for both columns before either push keeps the two lists the same length, so that
      // position n in one belongs to position n in the other.
      if (r.size() < 2) continue;
      foundIds.push_back(static_cast<unsigned long>(kzrec::AsInt(r[0])));
      foundNames.push_back(kzrec::AsText(r[1]));
      // The third column is collected whenever the statement has one, but handed over only when
      // the caller passed a list for it.
      if (r.size() > 2) foundFlags.push_back(static_cast<unsigned long>(kzrec::AsInt(r[2])));
    }
    ids.swap(foundIds);
    names.swap(foundNames);
    if (flags != nullptr) flags->swap(foundFlags);
    return kzdb::kOk;
  } catch (...) {
    ids.clear();
    names.clear();
    if (flags != nullptr) flags->clear();
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// GROUP BY folds several rows of one type on the client into one entry. The LEFT JOIN keeps a type
// without a row in APP_ZYRType, and COALESCE gives it an empty name, so ids and names stay paired.
int ClientApplicationList::getApplicationTypes(std::list<unsigned long>& types,
                                               std::list<std::string>& names,
                                               unsigned long clientId, DBtran* tran,
                                               int excludeDeleted) {
  return Lists(tran,
               "SELECT z.appTypeId, COALESCE(t.name, '') FROM APP_ZYRName z "
               "LEFT JOIN APP_ZYRType t ON t.type = z.appTypeId "
               "WHERE z.clientId = ? AND (? = 0 OR (z.status & ?) = 0) "
               "GROUP BY z.appTypeId ORDER BY z.appTypeId",
               {Id(clientId), Value::Int(excludeDeleted), Value::Int(KZApplicationType::kDeleted)},
               types, names, nullptr);
}

// Unlike in getApplications, `appType` is compared directly: 0 does not mean any type here but
// matches rows whose appTypeId is 0.
int ClientApplicationList::getInstanceList(std::list<unsigned long>& ids,
                                           std::list<std::string>& names,
                                           unsigned long /*tessaryId*/, unsigned long clientId,
                                           unsigned long appType, DBtran* tran,
                                           int excludeDeleted) {
  return Lists(
      tran,
      "SELECT id, name FROM APP_InstanceName WHERE clientId = ?1 AND appTypeId = ?2 "
      "AND (?3 = 0 OR (status & ?4) = 0) ORDER BY id",
      {Id(clientId), Id(appType), Value::Int(excludeDeleted), Value::Int(AppTreeRecord::kDeleted)},
      ids, names, nullptr);
}

// Numbered placeholders let ?3 serve both as the switch and as the value compared, so the instance
// is bound once where the plain marks of getApplications need it twice. The status column comes
// third because Lists takes the flags from there.
int ClientApplicationList::getBackupSetList(std::list<unsigned long>& ids,
                                            std::list<std::string>& names,
                                            std::list<unsigned long>& flags, unsigned long clientId,
                                            unsigned long appType, unsigned long instanceId,
                                            DBtran* tran, int excludeDeleted) {
  return Lists(tran,
               "SELECT id, name, status FROM APP_BackupSetName WHERE clientId = ?1 AND "
               "appTypeId = ?2 AND (?3 = 0 OR instance = ?3) AND (?4 = 0 OR (status & ?5) = 0) "
               "ORDER BY id",
               {Id(clientId), Id(appType), Id(instanceId), Value::Int(excludeDeleted),
                Value::Int(AppTreeRecord::kDeleted)},
               ids, names, &flags);
}

// Finding no default subclient is a success with `subclientId` 0, so callers must look at the id
// as well as the code. On an error code `subclientId` keeps the value it had.
int ClientApplicationList::getDefaultSubclient(unsigned long clientId, unsigned long appType,
                                               unsigned long& subclientId, DBtran* tran) {
  try {
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     "SELECT id FROM APP_Application WHERE clientId = ? AND appTypeId = ? AND "
                     "(subclientStatus & ?) <> 0 AND (subclientStatus & ?) = 0 ORDER BY id LIMIT 1",
                     {Id(clientId), Id(appType), Value::Int(Subclient::kDefault),
                      Value::Int(AppTreeRecord::kDeleted)},
                     &rows);
    if (code != kzdb::kOk) return code;
    subclientId =
        rows.empty() || rows[0].empty() ? 0 : static_cast<unsigned long>(kzrec::AsInt(rows[0][0]));
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// The deleted mark of clients is KZClient::kDeletedStatus, not the AppTreeRecord bit that
// instances and backup sets are tested with.
int ClientApplicationList::getClientList(std::list<unsigned long>& ids,
                                         std::list<std::string>& names, unsigned long /*tessaryId*/,
                                         DBtran* tran, int excludeDeleted) {
  return Lists(tran, "SELECT id, name FROM APP_Client WHERE ? = 0 OR (status & ?) = 0 ORDER BY id",
               {Value::Int(excludeDeleted), Value::Int(KZClient::kDeletedStatus)}, ids, names,
               nullptr);
}

// EXISTS gives each client once, however many matching agent rows it has; a plain join would
// repeat it. The client and its agent row carry separate deleted marks, so both are tested.
int ClientApplicationList::getClientListByAppType(std::list<unsigned long>& ids,
                                                  std::list<std::string>& names,
                                                  unsigned long /*tessaryId*/,
                                                  unsigned long appType, DBtran* tran) {
  return Lists(
      tran,
      "SELECT c.id, c.name FROM APP_Client c WHERE (c.status & ?) = 0 AND EXISTS "
      "(SELECT 1 FROM APP_ZYRName z WHERE z.clientId = c.id AND z.appTypeId = ? AND "
      "(z.status & ?) = 0) ORDER BY c.id",
      {Value::Int(KZClient::kDeletedStatus), Id(appType), Value::Int(KZApplicationType::kDeleted)},
      ids, names, nullptr);
}

int ClientApplicationList::getClientGroupList(std::list<unsigned long>& ids,
                                              std::list<std::string>& names,
                                              unsigned long tessaryId, DBtran* tran,
                                              int /*selector*/) {
  return Lists(tran, "SELECT id, name FROM APP_ClientGroup WHERE tessaryId = ? ORDER BY id",
               {Id(tessaryId)}, ids, names, nullptr);
}

// Only the presence of a row counts, so the statement selects a constant and the row's content is
// not read.
int ClientApplicationList::isAppTypeOnAnyOtherClient(unsigned long appType,
                                                     unsigned long exceptClientId, bool& found,
                                                     DBtran* tran) {
  found = false;
  try {
    std::vector<kzrec::Row> rows;
    // From the agent rows of the type (an index) to their clients, up to
    // the first live one.
    const int code = Query(
        tran,
        "SELECT 1 FROM APP_ZYRName z JOIN APP_Client c ON c.id = z.clientId "
        "WHERE z.appTypeId = ? AND z.clientId <> ? AND (z.status & ?) = 0 AND (c.status & ?) = 0 "
        "LIMIT 1",
        {Id(appType), Id(exceptClientId), Value::Int(KZApplicationType::kDeleted),
         Value::Int(KZClient::kDeletedStatus)},
        &rows);
    if (code != kzdb::kOk) return code;
    found = !rows.empty();
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
