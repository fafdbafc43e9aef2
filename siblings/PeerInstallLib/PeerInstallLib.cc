/*
 * Carries out the install manager's changes to agents, instances, subclients, schedules, job
 * activity and replication sets in the database, and answers its questions about jobs, policies,
 * libraries, login providers and rights. Each entry records its arguments on a kzsib::Entry,
 * leaves before any SQL when a fault is armed, and works through a kzsib::Work. In the changing
 * entries one code runs from step to step, the first failure skips the remaining steps, and Finish
 * receives that code. The entries that only read open the Work with true as second argument and do
 * not call Finish.
 */
#include "siblings/PeerInstallLib/PeerInstallLib.h"

#include <memory>
#include <utility>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/kz_client.h"
#include "siblings/sibling_support.h"

using kzdb::Value;

namespace {

Value Id(unsigned long v) { return Value::Int(static_cast<int64_t>(v)); }

// Sets (deleted) or clears bit 2 of the status column of the rows `where`
// selects in `table`.
int MarkDeleted(kzsib::Work& w, const char* table, const char* column, const std::string& where,
                const std::vector<Value>& params, bool deleted) {
  // Table, column and clause are pasted in because SQL cannot bind identifiers; the callers pass
  // literals for them and put the values in params. Only the bit of value 2 changes: a status of 5
  // becomes 7 when marked and 5 again when cleared, and repeating either step changes nothing
  // more.
  std::string sql = std::string("UPDATE ") + table + " SET " + column + " = " +
                    (deleted ? std::string(column) + " | 2" : std::string(column) + " & ~2") +
                    " WHERE " + where;
  return w.Change(sql.c_str(), params);
}

// Marks deleted or re-enables the instances and subclients `where` selects
// (the same clause on APP_InstanceName with `instanceWhere`).
int MarkTree(kzsib::Work& w, int mode, const std::string& instanceWhere,
             const std::vector<Value>& instanceParams, const std::string& subclientWhere,
             const std::vector<Value>& subclientParams) {
  // Only mode 0 marks the rows deleted; any other value clears the mark.
  const bool deleted = mode == 0;
  int code = MarkDeleted(w, "APP_InstanceName", "status", instanceWhere, instanceParams, deleted);
  if (code != kzdb::kOk) return code;
  return MarkDeleted(w, "APP_Application", "subclientStatus", subclientWhere, subclientParams,
                     deleted);
}

// Pairs of ids (first, second) a query answers; rows without a second
// (no match) are left out.
int IdPairs(kzsib::Work& w, const char* sql, const std::vector<Value>& params,
            std::vector<std::pair<int64_t, int64_t>>* pairs) {
  std::vector<kzrec::Row> rows;
  int code = w.Query(sql, params, &rows);
  for (const kzrec::Row& r : rows) {
    // The queries answer 0 as the second id when there is no match, so (7, 12) is kept and (9, 0)
    // is dropped.
    if (r.size() >= 2 && kzrec::AsInt(r[1]) != 0) {
      pairs->emplace_back(kzrec::AsInt(r[0]), kzrec::AsInt(r[1]));
    }
  }
  // The pairs count only together with kOk; both loops over them test the code before using one.
  return code;
}

// Where the client already has rows of the new agent type, the older type's
// rows are folded into them rather than renamed beside them: a client holds
// one agent row per type, and an instance (or a backup set of one) is known
// by its name. What the older rows held moves to the row kept.
int MergeIntoNewType(kzsib::Work& w, int64_t clientId, unsigned long oldAppType,
                     unsigned long newAppType) {
  const Value client = Value::Int(clientId);
  int64_t hasNew = 0;
  int code = w.QueryInt("SELECT COUNT(*) FROM APP_ZYRName WHERE clientId = ? AND appTypeId = ?",
                        {client, Id(newAppType)}, &hasNew);
  if (code != kzdb::kOk) return code;
  // A client that already has an agent row of the new type loses the old row; otherwise the old
  // row is turned into the new one. Either way one row per type remains.
  code = hasNew != 0
             ? w.Change("DELETE FROM APP_ZYRName WHERE clientId = ? AND appTypeId = ?",
                        {client, Id(oldAppType)})
             : w.Change("UPDATE APP_ZYRName SET appTypeId = ? WHERE clientId = ? AND appTypeId = ?",
                        {Id(newAppType), client, Id(oldAppType)});
  if (code != kzdb::kOk) return code;

  // Only instances with a namesake under the new type are merged here. The others keep the old
  // type until the kUpdates statements of simCSUpgradeDbFromAppType rename them.
  std::vector<std::pair<int64_t, int64_t>> instances;
  // Pairs each old instance with the lowest new-type id of the same name. With old instances 7
  // "Main" and 9 "Sales" and a new one 12 "Main", the query gives (7, 12) and (9, 0), and only the
  // first pair is merged.
  code = IdPairs(w,
                 "SELECT o.id, IFNULL((SELECT n.id FROM APP_InstanceName n WHERE n.clientId = "
                 "o.clientId AND n.appTypeId = ? AND n.name = o.name ORDER BY n.id LIMIT 1), 0) "
                 "FROM APP_InstanceName o WHERE o.clientId = ? AND o.appTypeId = ? ORDER BY o.id",
                 {Id(newAppType), client, Id(oldAppType)}, &instances);
  for (const auto& instance : instances) {
    if (code != kzdb::kOk) break;
    const Value from = Value::Int(instance.first), to = Value::Int(instance.second);
    std::vector<std::pair<int64_t, int64_t>> sets;
    // The same pairing one level down: backup sets of the old instance against those of the kept
    // one, by name.
    code = IdPairs(w,
                   "SELECT b.id, IFNULL((SELECT k.id FROM APP_BackupSetName k WHERE k.instance = "
                   "? AND k.name = b.name ORDER BY k.id LIMIT 1), 0) FROM APP_BackupSetName b "
                   "WHERE b.instance = ? ORDER BY b.id",
                   {to, from}, &sets);
    for (const auto& set : sets) {
      if (code != kzdb::kOk) break;
      // The subclients are moved before their old set is deleted, otherwise they would point to a
      // set that no longer exists.
      code = w.Change("UPDATE APP_Application SET backupSet = ? WHERE backupSet = ?",
                      {Value::Int(set.second), Value::Int(set.first)});
      if (code == kzdb::kOk) {
        code = w.Change("DELETE FROM APP_BackupSetName WHERE id = ?", {Value::Int(set.first)});
      }
    }
    if (code == kzdb::kOk) {
      // The sets still under the old instance are those without a namesake in the kept one, so
      // they move over as they are, keeping their ids and subclients.
      code = w.Change("UPDATE APP_BackupSetName SET instance = ? WHERE instance = ?", {to, from});
    }
    if (code == kzdb::kOk) {
      // A subclient row holds its instance id beside its backup set id, so moving the sets does
      // not move it; this covers the subclients of merged and of moved sets alike.
      code = w.Change("UPDATE APP_Application SET instance = ? WHERE instance = ?", {to, from});
    }
    if (code == kzdb::kOk) {
      // The old instance goes last, once its sets and subclients have been moved off it.
      code = w.Change("DELETE FROM APP_InstanceName WHERE id = ?", {from});
    }
  }
  return code;
}

}  // namespace

int simCSAreJobsRunning(unsigned long clientId, unsigned long appType, const char* focus,
                        bool flag) {
  kzsib::Entry e("simCSAreJobsRunning");
  e.Arg("clientId", clientId).Arg("appType", appType).Arg("focus", focus).Arg("flag", flag);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(nullptr, true);
    int64_t n = 0;
    // The agent type is bound twice, first as a switch: 0 makes the bracket true for each row, so
    // all jobs of the client are counted, while another value counts only jobs of that type.
    int code = w.QueryInt(
        "SELECT COUNT(*) FROM JMRunningJob WHERE clientId = ? AND (? = 0 OR appType = ?)",
        {Id(clientId), Id(appType), Id(appType)}, &n);
    if (code != kzdb::kOk) return code;
    // The return value carries both the answer and the errors: a caller has to compare with
    // kSimCSJobsRunning and not take every non-zero value for a failure.
    return n > 0 ? kSimCSJobsRunning : 0;
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSDelScheduleEvents(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                           unsigned long instanceId, unsigned long backupSetId,
                           unsigned long subclientId, int level, DBtran* tran) {
  kzsib::Entry e("simCSDelScheduleEvents");
  e.Arg("tessaryId", tessaryId).Arg("clientId", clientId).Arg("appType", appType);
  e.Arg("instanceId", instanceId).Arg("backupSetId", backupSetId);
  e.Arg("subclientId", subclientId).Arg("level", level).Arg("tran", tran);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(tran);
    std::vector<kzrec::Row> tasks;
    // The tasks are chosen by client alone, through a parameter row whose data is compared with
    // the id bound as text: client 42 looks for "42". EXISTS yields a task once even if several of
    // its parameter rows match.
    int code = w.Query(
        "SELECT t.id FROM SchedAdminTask t WHERE t.type = 5784 AND EXISTS (SELECT 1 FROM "
        "schedAdminParam p WHERE p.adminTaskId = t.id AND p.type = 4309 AND p.data = ?)",
        {Value::Text(std::to_string(clientId))}, &tasks);
    // The ids have all been read into memory, so the deletes do not disturb a query still running
    // over the same tables.
    for (const kzrec::Row& task : tasks) {
      if (code != kzdb::kOk || task.empty()) break;
      // Parameters before the task, so that no step leaves parameter rows whose task is gone.
      code = w.Change("DELETE FROM schedAdminParam WHERE adminTaskId = ?", {task[0]});
      if (code == kzdb::kOk) code = w.Change("DELETE FROM SchedAdminTask WHERE id = ?", {task[0]});
    }
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSMarkDeleteClientInstance(unsigned long tessaryId, unsigned long clientId,
                                  unsigned long appType, unsigned long instanceId, int mode,
                                  const char* focus, DBtran* tran, bool agentDeleted) {
  kzsib::Entry e("simCSMarkDeleteClientInstance");
  e.Arg("tessaryId", tessaryId).Arg("clientId", clientId).Arg("appType", appType);
  e.Arg("instanceId", instanceId).Arg("mode", mode).Arg("focus", focus).Arg("tran", tran);
  e.Arg("agentDeleted", agentDeleted);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(tran);
    // One parameter list serves both clauses, so both must keep the order client, agent type,
    // instance. The last value is compared with id in APP_InstanceName and with instance in
    // APP_Application.
    const std::vector<Value> params = {Id(clientId), Id(appType), Id(instanceId)};
    int code = MarkTree(w, mode, "clientId = ? AND appTypeId = ? AND id = ?", params,
                        "clientId = ? AND appTypeId = ? AND instance = ?", params);
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSActivateClient(unsigned long tessaryId, unsigned long clientId, int value, int number,
                        const char* focus, simJMActivityType activityType, DBtran* tran) {
  kzsib::Entry e("simCSActivateClient");
  e.Arg("tessaryId", tessaryId).Arg("clientId", clientId).Arg("value", value);
  e.Arg("number", number).Arg("focus", focus).Arg("activityType", static_cast<int>(activityType));
  e.Arg("tran", tran);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(tran);
    int64_t n = 0;
    int code = w.QueryInt("SELECT COUNT(*) FROM APP_Client WHERE id = ?", {Id(clientId)}, &n);
    // An unknown client shows as a count of 0, not as an error. Turning it into a code here skips
    // the steps below, which would otherwise insert an action row for a client that does not
    // exist.
    if (code == kzdb::kOk && n == 0) code = kSimCSClientNotFound;
    int changed = 0;
    const std::vector<Value> key = {Id(clientId), Value::Int(activityType)};
    if (code == kzdb::kOk) {
      code = w.Change(
          "UPDATE JMJobAction SET action = ? WHERE clientId = ? AND mediaAgentID = 0 AND "
          "appType = 0 AND opType = ?",
          {Value::Int(value), key[0], key[1]}, &changed);
    }
    // No row changed means that the client has no row for this activity type yet. SQLite also
    // counts a row that already held the same value, so repeating a call does not insert a second
    // one.
    if (code == kzdb::kOk && changed == 0) {
      code = w.Change(
          "INSERT INTO JMJobAction(clientId, mediaAgentID, appType, opType, action) "
          "VALUES(?, 0, 0, ?, ?)",
          {key[0], key[1], Value::Int(value)});
    }
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSUpgradeDbFromAppType(unsigned long newAppType, unsigned long oldAppType,
                              const char* clientName, int laterPass, unsigned long value,
                              const char* focus, DBtran* tran) {
  kzsib::Entry e("simCSUpgradeDbFromAppType");
  e.Arg("newAppType", newAppType).Arg("oldAppType", oldAppType).Arg("clientName", clientName);
  e.Arg("laterPass", laterPass).Arg("value", value).Arg("focus", focus).Arg("tran", tran);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    // Returned before the Work is opened, so there is nothing to finish.
    if (clientName == nullptr || *clientName == '\0') return kSimCSClientNotFound;
    kzsib::Work w(tran);
    int64_t clientId = 0;
    int code = w.QueryInt("SELECT id FROM APP_Client WHERE name = ? ORDER BY id LIMIT 1",
                          {Value::Text(clientName)}, &clientId);
    if (code == kzdb::kNoRow) code = kSimCSClientNotFound;
    // The merge has to come before the renames below. Once the old instances carried the new type,
    // the merge would no longer find them, and two instances of one name would stay side by side.
    if (code == kzdb::kOk) code = MergeIntoNewType(w, clientId, oldAppType, newAppType);
    static const char* const kUpdates[] = {
        "UPDATE APP_InstanceName SET appTypeId = ? WHERE clientId = ? AND appTypeId = ?",
        "UPDATE APP_BackupSetName SET appTypeId = ? WHERE clientId = ? AND appTypeId = ?",
        "UPDATE APP_Application SET appTypeId = ? WHERE clientId = ? AND appTypeId = ?",
    };
    // The three statements take the same values in the same order. They also reach the rows the
    // merge has moved, which still carry the old agent type.
    for (const char* sql : kUpdates) {
      if (code != kzdb::kOk) break;
      code = w.Change(sql, {Id(newAppType), Value::Int(clientId), Id(oldAppType)});
    }
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSMarkDeleteClientApplication(unsigned long tessaryId, unsigned long clientId,
                                     unsigned long appType, int mode, const char* focus,
                                     DBtran* tran, bool agentDeleted) {
  kzsib::Entry e("simCSMarkDeleteClientApplication");
  e.Arg("tessaryId", tessaryId).Arg("clientId", clientId).Arg("appType", appType);
  e.Arg("mode", mode).Arg("focus", focus).Arg("tran", tran).Arg("agentDeleted", agentDeleted);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(tran);
    // Without an instance id the clause covers all instances and subclients of this agent type on
    // the client. Both tables name the two columns alike, so text and values are used twice.
    const std::vector<Value> params = {Id(clientId), Id(appType)};
    int code = MarkTree(w, mode, "clientId = ? AND appTypeId = ?", params,
                        "clientId = ? AND appTypeId = ?", params);
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSGetArchiveGroupList(unsigned long tessaryId, std::vector<SIM_ArchiveGroupName*>& list,
                             unsigned long appType, const char* focus) {
  kzsib::Entry e("simCSGetArchiveGroupList");
  e.Arg("tessaryId", tessaryId).Arg("appType", appType).Arg("focus", focus);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(nullptr, true);
    std::vector<kzrec::Row> rows;
    // With agent type 0 every policy with an id above 1 is listed. Otherwise a policy needs at
    // least one subclient of that type that uses it for data or for logs.
    int code = w.Query(
        "SELECT g.id, g.name FROM ArchGroup g WHERE g.id > 1 AND (? = 0 OR EXISTS (SELECT 1 "
        "FROM APP_Application a WHERE a.appTypeId = ? AND (a.dataArchGrpID = g.id OR "
        "a.logArchGrpID = g.id))) ORDER BY g.id",
        {Id(appType), Id(appType)}, &rows);
    if (code != kzdb::kOk) return code;
    // Built aside, so that a failure half-way hands the caller nothing to
    // free and the list keeps what it had.
    std::vector<std::unique_ptr<SIM_ArchiveGroupName>> found;
    for (const kzrec::Row& r : rows) {
      if (r.size() < 2) continue;
      std::unique_ptr<SIM_ArchiveGroupName> group(new SIM_ArchiveGroupName);
      group->id = static_cast<unsigned long>(kzrec::AsInt(r[0]));
      group->name = kzrec::AsText(r[1]);
      found.push_back(std::move(group));
    }
    // Room is made before any pointer is released: the push_back calls then need no memory and
    // cannot throw, which would leak a group already released. The new groups are added behind
    // what the list held, and their ownership passes to the caller.
    list.reserve(list.size() + found.size());
    for (std::unique_ptr<SIM_ArchiveGroupName>& group : found) list.push_back(group.release());
    return 0;
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSIsMAConfigured(unsigned long tessaryId, unsigned long clientId, const char* focus,
                        DBtran* tran) {
  kzsib::Entry e("simCSIsMAConfigured");
  e.Arg("tessaryId", tessaryId).Arg("clientId", clientId).Arg("focus", focus).Arg("tran", tran);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(tran, true);
    int64_t n = 0;
    int code = w.QueryInt("SELECT COUNT(*) FROM APP_Client WHERE id = ?", {Id(clientId)}, &n);
    if (code != kzdb::kOk) return code;
    // Checked on its own, so that an unknown client is not mistaken for one without a configured
    // MediaAgent.
    if (n == 0) return kSimCSClientNotFound;
    // The joins leave out a data path whose copy or storage policy row is missing, so only a
    // complete chain counts.
    code = w.QueryInt(
        // The data paths through the client's drive pools or hosted by it,
        // each found by an index.
        "SELECT COUNT(*) FROM MMDataPath d JOIN ArchGroupCopy c ON c.id = d.CopyId "
        "JOIN ArchGroup g ON g.id = c.archGroupId "
        "WHERE d.DrivePoolId IN (SELECT DrivePoolId FROM MMDrivePool WHERE ClientId = ?) "
        "OR d.HostClientId = ?",
        {Id(clientId), Id(clientId)}, &n);
    if (code != kzdb::kOk) return code;
    return n > 0 ? kSimCSMAConfigured : 0;
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSAnyMALibrariesConfigured(const char* hostName, int& count, const char* focus) {
  kzsib::Entry e("simCSAnyMALibrariesConfigured");
  e.Arg("hostName", hostName).Arg("focus", focus);
  // Set before the fault test, so the caller reads 0 after any failure and not a value from an
  // earlier call.
  count = 0;
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    if (hostName == nullptr || *hostName == '\0') return kSimCSClientNotFound;
    kzsib::Work w(nullptr, true);
    int64_t clientId = 0;
    // The first sort key is 0 for a live client and 1 for a deleted one. With a deleted client 3
    // and a live client 8 on the same host name, 8 is taken; a deleted one is used only when no
    // live one matches.
    int code = w.QueryInt(
        "SELECT id FROM APP_Client WHERE net_hostname = ? ORDER BY (status & ?) <> 0, id LIMIT 1",
        {Value::Text(hostName), Value::Int(KZClient::kDeletedStatus)}, &clientId);
    if (code == kzdb::kNoRow) return kSimCSClientNotFound;
    if (code != kzdb::kOk) return code;
    int64_t n = 0;
    // Several drive pools can belong to one library, so libraries are counted and not pools: pools
    // in libraries 4, 4 and 6 give 2.
    code = w.QueryInt("SELECT COUNT(DISTINCT LibraryId) FROM MMDrivePool WHERE ClientId = ?",
                      {Value::Int(clientId)}, &n);
    if (code != kzdb::kOk) return code;
    count = static_cast<int>(n);
    return 0;
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

namespace {

// The file-replication agent type and the Vurozir's own client.
constexpr unsigned long kFileReplicationAppType = 1090;
constexpr unsigned long kVurozirClientId = 2;

// The id of the live client named `name` into *id: 0, kSimCSClientNotFound,
// or an error code.
int LiveClientId(kzsib::Work& w, const char* name, int64_t* id) {
  if (name == nullptr || *name == '\0') return kSimCSClientNotFound;
  // Deleted clients are left out entirely here, so a name held only by a deleted client answers
  // kSimCSClientNotFound.
  int code = w.QueryInt("SELECT id FROM APP_Client WHERE name = ? AND (status & ?) = 0",
                        {Value::Text(name), Value::Int(KZClient::kDeletedStatus)}, id);
  return code == kzdb::kNoRow ? kSimCSClientNotFound : code;
}

}  // namespace

int simCSConfRepSetFromPolicy(const char* policyName, const char* clientName,
                              const char* destinationClientName,
                              const SIM_ConfRepsetFromPolicyReq_t* /*request*/, int& repsetId,
                              int& destClientId, std::string& error) {
  kzsib::Entry e("simCSConfRepSetFromPolicy");
  e.Arg("policyName", policyName).Arg("clientName", clientName);
  e.Arg("destinationClientName", destinationClientName);
  // Both ids are cleared here and filled only after Finish has succeeded, so a failed call never
  // hands out the id of a set that was not kept.
  repsetId = 0;
  destClientId = 0;
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    // From here on, each return inside the try block passes its code through Finish, and a new
    // early return has to do the same.
    kzsib::Work w(nullptr);
    int64_t policyId = 0;
    int code = w.QueryInt(
        // The default instance only, as the list of policies shows them.
        "SELECT id FROM APP_BackupSetName WHERE clientId = ? AND appTypeId = ? AND instance = ? "
        "AND name = ? AND (status & ?) = 0 ORDER BY id LIMIT 1",
        {Id(kVurozirClientId), Id(kFileReplicationAppType), Id(KZ_DEFAULT_INSTANCE_ID),
         Value::Text(policyName != nullptr ? policyName : ""), Value::Int(AppTreeRecord::kDeleted)},
        &policyId);
    FileReplicationBackupSet policy(static_cast<unsigned long>(policyId));
    unsigned long options = 0;
    // Starts as the reason of the query and is replaced only if reading the options fails, because
    // that reason is held by the policy object and not by w.
    std::string why = w.error();
    if (code == kzdb::kOk) {
      code = policy.getReplicationOptions(options, w.tran());
      if (code != kzdb::kOk) why = policy.getErrorString(code);
    }
    // A backup set without the policy bit is an ordinary set that happens to have the name; it is
    // reported as if no policy had been found.
    if (code == kzdb::kOk && (options & FileReplicationBackupSet::kReplicationPolicy) == 0) {
      code = kzdb::kNoRow;
    }
    if (code != kzdb::kOk) {
      error = code == kzdb::kNoRow ? "No replication policy is named [" +
                                         std::string(policyName != nullptr ? policyName : "") + "]"
                                   : "The replication policy could not be read: " + why;
      return w.Finish(code);
    }
    int64_t clientId = 0;
    int64_t destinationId = 0;
    code = LiveClientId(w, clientName, &clientId);
    // The destination is looked up only once the source client is known, and one message serves
    // for both.
    if (code == kzdb::kOk) code = LiveClientId(w, destinationClientName, &destinationId);
    if (code != kzdb::kOk) {
      error = code == kSimCSClientNotFound ? "The client or the destination client was not found"
                                           : "The clients could not be read: " + w.error();
      return w.Finish(code);
    }
    // On the client holding the policy the set would be the policy itself
    // (same client, agent, instance and name), which would lose its bit.
    if (clientId == static_cast<int64_t>(kVurozirClientId)) {
      error = "The replication set cannot be made on the client holding the policy";
      return w.Finish(kSimCSInvalidArgument);
    }
    ApplicationId set(2, static_cast<unsigned long>(clientId), kFileReplicationAppType,
                      KZ_DEFAULT_INSTANCE_ID, policyName, DefaultSubclientName);
    code = set.createApplicationId(w.tran());
    // The set bears the policy's name, so a second call for the same client meets the set made by
    // the first. That counts as success, and the existing set gets the policy's current options.
    if (code == kzrec::kAppIdExists) code = kzdb::kOk;
    BackupSet* made = code == kzdb::kOk ? set.getBackupSet(w.tran()) : nullptr;
    if (made == nullptr) {
      // A missing set must not reach Finish with a success code, so it is given one of its own
      // before the message is built.
      if (code == kzdb::kOk) code = kzdb::kNoRow;
      error = "The replication set could not be made: " + std::string(set.getErrorString(code));
      return w.Finish(code);
    }
    FileReplicationBackupSet repset(made->getId());
    // The new set takes over the policy's options except the policy bit, so that it is not itself
    // taken for a policy.
    code = repset.setReplicationOptions(options & ~FileReplicationBackupSet::kReplicationPolicy,
                                        w.tran());
    if (code != kzdb::kOk) {
      error = "The replication options could not be set: " + std::string(repset.getErrorString(code));
    }
    code = w.Finish(code);
    if (code == kzdb::kOk) {
      repsetId = static_cast<int>(made->getId());
      destClientId = static_cast<int>(destinationId);
    }
    return code;
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSStartFirstBackup(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                          unsigned long instanceId, unsigned long backupSetId,
                          unsigned long subclientId, const std::vector<std::string>& content,
                          std::string& errorText, DBtran* tran) {
  kzsib::Entry e("simCSStartFirstBackup");
  e.Arg("tessaryId", tessaryId).Arg("clientId", clientId).Arg("appType", appType);
  e.Arg("instanceId", instanceId).Arg("backupSetId", backupSetId);
  e.Arg("subclientId", subclientId).Arg("content", static_cast<unsigned long>(content.size()));
  // The paths follow the count in the record, one argument for each.
  for (const std::string& path : content) e.Arg("path", path.c_str());
  e.Arg("tran", tran);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(tran, true);
    int64_t n = 0;
    // All the ids have to agree on one row not marked deleted. A subclient that exists, but under
    // another client, agent type, instance or backup set, gives 0 and is answered as not found.
    int code = w.QueryInt(
        "SELECT COUNT(*) FROM APP_Application WHERE id = ? AND clientId = ? AND appTypeId = ? "
        "AND instance = ? AND backupSet = ? AND (subclientStatus & 2) = 0",
        {Id(subclientId), Id(clientId), Id(appType), Id(instanceId), Id(backupSetId)}, &n);
    if (code != kzdb::kOk) {
      errorText = w.error();
      return code;
    }
    if (n == 0) {
      errorText = "The subclient [" + std::to_string(subclientId) + "] is not a subclient of client [" +
                  std::to_string(clientId) + "].";
      return kSimCSClientNotFound;
    }
    return 0;
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int simCSGetProviderInfoFromLoginName(const char* loginName, long long& providerId,
                                      std::string& domainName, std::string& fqdn,
                                      std::string& principalName, bool& isDomainConfigured,
                                      bool& isSSOEnabled) {
  kzsib::Entry e("simCSGetProviderInfoFromLoginName");
  e.Arg("loginName", loginName);
  // The outputs are cleared ahead of the fault and argument tests, so a refused call does not
  // leave the values of an earlier login behind.
  providerId = 0;
  domainName.clear();
  fqdn.clear();
  principalName.clear();
  isDomainConfigured = false;
  isSSOEnabled = false;
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  if (loginName == nullptr || *loginName == '\0') return kSimCSInvalidArgument;
  try {
    kzsib::Work w(nullptr, true);
    std::vector<kzrec::Row> rows;
    // The provider id test stands in the join and not in WHERE, so a user without a provider still
    // yields a row. The IFNULL defaults then fill the provider columns, which keeps such a user
    // apart from an unknown login, where no row comes back.
    int code = w.Query(
        "SELECT u.login, IFNULL(p.id, 0), IFNULL(p.domainName, ''), IFNULL(p.dnsRoot, ''), "
        "IFNULL(p.enabled, 0), IFNULL(p.flags, 0) FROM UMUsers u LEFT JOIN UMDSProviders p "
        "ON p.id = u.umDSproviderId AND u.umDSproviderId > 0 WHERE u.login = ? ORDER BY u.id "
        "LIMIT 1",
        {Value::Text(loginName)}, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].size() < 6) return kzdb::kNoRow;
    const kzrec::Row& r = rows[0];
    const std::string login = kzrec::AsText(r[0]);
    providerId = kzrec::AsInt(r[1]);
    // A provider id of 0 means that no provider was joined; the domain outputs keep their cleared
    // values and the call still succeeds.
    if (providerId != 0) {
      domainName = kzrec::AsText(r[2]);
      fqdn = kzrec::AsText(r[3]);
      isDomainConfigured = kzrec::AsInt(r[4]) != 0;
      isSSOEnabled = (kzrec::AsInt(r[5]) & kSimCSProviderSSO) != 0;
    }
    // The domain is added only where it is known and the login has no at sign yet: login ops with
    // fqdn corp.local becomes the two joined by an at sign, while a login that already holds one,
    // or has no fqdn, is passed on unchanged.
    principalName = fqdn.empty() || login.find('@') != std::string::npos ? login : login + "@" + fqdn;
    return 0;
  } catch (...) {
    providerId = 0;
    return kzdb::FromSqlite(7);
  }
}

bool simCSCanManageInstallation(long long* userId, long long* entityType, long long* entityId,
                                unsigned int* scope) {
  kzsib::Entry e("simCSCanManageInstallation");
  // In the record -1 stands for a null pointer, so the arguments can be logged before they are
  // checked.
  e.Arg("userId", userId != nullptr ? *userId : -1LL);
  e.Arg("entityType", entityType != nullptr ? *entityType : -1LL);
  e.Arg("entityId", entityId != nullptr ? *entityId : -1LL);
  e.Arg("scope", scope != nullptr ? static_cast<long long>(*scope) : -1LL);
  if (e.Fault() != 0) return false;
  // The scope may be null, as it is only recorded; the other three are read below.
  if (userId == nullptr || entityType == nullptr || entityId == nullptr) return false;
  if (*entityType != kSimCSEntityClient) return false;
  try {
    kzsib::Work w(nullptr, true);
    int64_t n = 0;
    // Both halves have to hold: the user is enabled and has the administrator flag, and the entity
    // is a client not marked deleted. Entity id 0 names no single client and skips the second
    // test.
    int code = w.QueryInt(
        "SELECT (SELECT COUNT(*) FROM UMUsers WHERE id = ? AND enabled <> 0 AND (flags & ?) <> 0) "
        "AND (? = 0 OR EXISTS (SELECT 1 FROM APP_Client WHERE id = ? AND (status & ?) = 0))",
        {Value::Int(*userId), Value::Int(kSimCSUserAdministrator), Value::Int(*entityId),
         Value::Int(*entityId), Value::Int(KZClient::kDeletedStatus)},
        &n);
    // A failed read answers false, so the right is granted only on a completed check.
    return code == kzdb::kOk && n != 0;
  } catch (...) {
    return false;
  }
}
