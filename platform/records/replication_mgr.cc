/*
 * Registers and removes snapshot engines, cleans up a client's replication rows and counts its
 * recovery points. Each public call does its database work through the base class and ends in
 * Done, which copies the code and its text into the result record and turns the code into true or
 * false. Calls that need several statements run them inside Atomically, where the first code other
 * than 0 ends the work.
 */
#include "platform/records/replication_mgr.h"

#include <ctime>

#include "platform/db/db_errors.h"

using kzdb::Value;

bool ReplicationMgr::Done(int code, ReplicationMgrRet_t& ret) {
  ret.errorCode = code;
  // Building the text can itself throw, and Done is also called from the catch blocks below. The
  // code is stored first, so it survives even when the text has to be dropped.
  try {
    ret.errorText = code == kzdb::kOk ? "" : getErrorString(code);
  } catch (...) {
    ret.errorText.clear();
  }
  return code == kzdb::kOk;
}

bool ReplicationMgr::AddSnapEngineInfo(const AddSnapEngineInfoV3Args_t& args,
                                       AddSnapEngineInfoV3Ret_t& ret, DBtran* tran) {
  ret.id = 0;
  try {
    if (args.name.empty()) return Done(Fail(kzdb::kNoRow, "no snapshot engine name given"), ret);
    int flags = 0;
    // Packs the four flags into one number, flag i as bit i: flags 0 and 2 set give 1 + 4 = 5.
    for (int i = 0; i < 4; ++i) flags |= args.flags[i] ? (1 << i) : 0;
    const Value now = Value::Int(static_cast<int64_t>(std::time(nullptr)));
    // The order here must match the numbered parameters of the INSERT: ?1 to ?5 are these values,
    // ?6 to ?11 the six texts, ?12 lastText and ?13 the time. A new row gets ?13 as both created
    // and modified, while a row that already exists keeps its created time.
    std::vector<Value> values = {Value::Text(args.name), Value::Int(args.engineType),
                                 Value::Int(flags), Value::Int(args.number1),
                                 Value::Int(args.number2)};
    for (const std::string& text : args.texts) values.push_back(Value::Text(text));
    values.push_back(Value::Text(args.lastText));
    values.push_back(now);
    int id = 0;
    const int code = Atomically(tran, [&](DBtran* t) {
      int c = Change(t,
                     "INSERT INTO SNRSnapEngine(name, engineType, flags, number1, number2, info1, "
                     "info2, info3, info4, info5, info6, info7, created, modified) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13) "
                     "ON CONFLICT(name) DO UPDATE SET engineType = ?2, flags = ?3, number1 = ?4, "
                     "number2 = ?5, info1 = ?6, info2 = ?7, info3 = ?8, info4 = ?9, info5 = ?10, "
                     "info6 = ?11, info7 = ?12, modified = ?13",
                     values, nullptr);
      if (c != kzdb::kOk) return c;
      std::vector<kzrec::Row> rows;
      // The id is looked up by name because a conflict updates the old row and inserts none, so
      // SQLite's last insert id would not be this engine's. Running inside the same Atomically
      // ties the lookup to the write.
      c = Query(t, "SELECT id FROM SNRSnapEngine WHERE name = ?", {Value::Text(args.name)}, &rows);
      if (c != kzdb::kOk) return c;
      if (rows.empty() || rows[0].empty()) return Fail(kzdb::kNoRow, "the engine was not kept");
      id = static_cast<int>(kzrec::AsInt(rows[0][0]));
      return kzdb::kOk;
    });
    // Set only once the whole unit has succeeded; after a failure ret.id stays 0.
    if (code == kzdb::kOk) ret.id = id;
    return Done(code, ret);
  } catch (...) {
    return Done(Fail(kzdb::FromSqlite(7), "out of memory"), ret);
  }
}

bool ReplicationMgr::RemoveSnapEngineInfoByName(const RemoveSnapEngineInfoByNameArgs_t& args,
                                                RemoveSnapEngineInfoByNameRet_t& ret,
                                                DBtran* tran) {
  try {
    return Done(
        Change(tran, "DELETE FROM SNRSnapEngine WHERE name = ?", {Value::Text(args.name)}, nullptr),
        ret);
  } catch (...) {
    return Done(Fail(kzdb::FromSqlite(7), "out of memory"), ret);
  }
}

bool ReplicationMgr::CleanupByClientId(const CleanupByClientIdArgs_t& args,
                                       CleanupByClientIdRet_t& ret, DBtran* tran) {
  try {
    // Stops the default id of -1, and 0, before any row is touched.
    if (args.clientId < 1) {
      return Done(Fail(kzdb::kNoRow, "no client id given (" + std::to_string(args.clientId) + ")"),
                  ret);
    }
    const Value client = Value::Int(args.clientId);
    // The sets the client takes part in, and with them their pairs and
    // recovery points, whichever client those belong to.
    static const char kSets[] =
        "SELECT id FROM FRRepSet WHERE srcClientId = ?1 OR destClientId = ?1";
    // Order matters: the first two statements find their rows through FRRepSet, so the sets must
    // go last. With the sets deleted first, the inner SELECT would be empty and rows tied to the
    // client only by repSetId would remain. Each text ends in an open parenthesis that the loop
    // closes after adding kSets.
    static const char* const kComplete[] = {
        "DELETE FROM SNRRecoveryPoint WHERE clientId = ?1 OR repSetId IN (",
        "DELETE FROM FRRepPair WHERE srcClientId = ?1 OR destClientId = ?1 OR repSetId IN (",
        "DELETE FROM FRRepSet WHERE id IN (",
    };
    // Marked sets still match kSets, which does not look at isDeleted, so a later complete cleanup
    // still finds and removes what a partial one left.
    static const char* const kPartial[] = {
        "UPDATE SNRRecoveryPoint SET isDeleted = 1 WHERE clientId = ?1 OR repSetId IN (",
        "UPDATE FRRepPair SET isDeleted = 1 WHERE srcClientId = ?1 OR destClientId = ?1 OR "
        "repSetId IN (",
        "UPDATE FRRepSet SET isDeleted = 1 WHERE id IN (",
    };
    const char* const* statements = args.complete ? kComplete : kPartial;
    return Done(Atomically(tran,
                           [&](DBtran* t) {
                             // The bound must equal the length of both statement lists, since
                             // either one may be selected.
                             for (int i = 0; i < 3; ++i) {
                               const int c = Change(t, std::string(statements[i]) + kSets + ")",
                                                    {client}, nullptr);
                               if (c != kzdb::kOk) return c;
                             }
                             return static_cast<int>(kzdb::kOk);
                           }),
                ret);
  } catch (...) {
    return Done(Fail(kzdb::FromSqlite(7), "out of memory"), ret);
  }
}

bool ReplicationMgr::doesClientHaveAnyRP(const doesClientHaveAnyRPsArgs_t& args,
                                         doesClientHaveAnyRPsRet_t& ret, DBtran* tran) {
  ret.nRP = 0;
  try {
    std::vector<kzrec::Row> rows;
    // An appType of -1 makes the first half of the OR true for every row, so the type is not
    // compared. Rows marked by a partial cleanup have isDeleted 1 and are not counted.
    const int code = Query(tran,
                           "SELECT COUNT(*) FROM SNRRecoveryPoint WHERE clientId = ?1 AND "
                           "(?2 = -1 OR appType = ?2) AND isDeleted = 0",
                           {Value::Int(args.clientId), Value::Int(args.appType)}, &rows);
    if (code == kzdb::kOk && !rows.empty() && !rows[0].empty()) {
      ret.nRP = static_cast<int>(kzrec::AsInt(rows[0][0]));
    }
    return Done(code, ret);
  } catch (...) {
    return Done(Fail(kzdb::FromSqlite(7), "out of memory"), ret);
  }
}
