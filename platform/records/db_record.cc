/*
 * Runs SQL for the record classes and keeps the code and text of the last failure. Query and
 * Change pass statements on to the kzrec functions and send a failing code through Fail; QueryOne,
 * ChangeOne and the property methods build on these two, so a failure is recorded where it happens
 * and its code is returned upwards. The kept code and text belong to the whole record, and a later
 * success does not reset them. Atomically chooses between the caller's transaction and one of its
 * own for changes of several statements.
 */
#include "platform/records/db_record.h"

#include <ctime>
#include <memory>
#include <utility>

#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/pi/kz_password.h"

// The kept text answers for the last failed code alone: after Fail(100, "no client id [7]"), code
// 100 gives that text and another code its generic one. The result is held in text_ so that the
// pointer outlives this call.
const char* KZDbRecord::getErrorString(int code) {
  try {
    text_ = (code == last_code_ && !last_text_.empty()) ? last_text_ : kzdb::CodeText(code);
  } catch (...) {
    text_.clear();
  }
  return text_.c_str();
}

int KZDbRecord::Query(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
                      std::vector<kzrec::Row>* rows) {
  std::string error;
  int code = kzrec::Query(tran, sql, params, rows, &error);
  return code == kzdb::kOk ? code : Fail(code, error);
}

int KZDbRecord::Change(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
                       int* changes, int64_t* rowid) {
  std::string error;
  int code = kzrec::Change(tran, sql, params, changes, &error, rowid);
  return code == kzdb::kOk ? code : Fail(code, error);
}

int KZDbRecord::QueryOne(DBtran* tran, const std::string& sql,
                         const std::vector<kzdb::Value>& params, kzdb::Value* value,
                         const std::string& missing) {
  std::vector<kzrec::Row> rows;
  int code = Query(tran, sql, params, &rows);
  if (code != kzdb::kOk) return code;
  // *value is written only past this point, so a missing row leaves the caller's value as it was.
  if (rows.empty() || rows[0].empty()) return Fail(kzdb::kNoRow, missing);
  if (value != nullptr) *value = std::move(rows[0][0]);
  return kzdb::kOk;
}

int KZDbRecord::ChangeOne(DBtran* tran, const std::string& sql,
                          const std::vector<kzdb::Value>& params, const std::string& missing) {
  int changes = 0;
  int code = Change(tran, sql, params, &changes);
  if (code != kzdb::kOk) return code;
  // A WHERE that matches nothing is no error to the database, so the change count is what reveals
  // the missing row.
  return changes == 0 ? Fail(kzdb::kNoRow, missing) : kzdb::kOk;
}

int KZDbRecord::RequireClient(DBtran* tran, unsigned long clientId) {
  return QueryOne(tran, "SELECT 1 FROM APP_Client WHERE id = ?",
                  {kzdb::Value::Int(static_cast<int64_t>(clientId))}, nullptr,
                  "no client id [" + std::to_string(clientId) + "]");
}

// The newest row wins should more than one be current, and value is left untouched unless a row
// was read.
int KZDbRecord::GetTableProperty(DBtran* tran, const char* table, unsigned long owner,
                                 const std::string& name, std::string& value,
                                 const std::string& missing) {
  try {
    kzdb::Value cell;
    const int code = QueryOne(
        tran,
        std::string("SELECT attrVal FROM ") + table +
            " WHERE componentNameId = ? AND +attrName = ? AND modified = 0 "
            "ORDER BY id DESC LIMIT 1",
        {kzdb::Value::Int(static_cast<int64_t>(owner)), kzdb::Value::Text(name)}, &cell, missing);
    if (code == kzdb::kOk) value = kzrec::AsText(cell);
    return code;
  } catch (...) {
    // 7 is SQLite's out-of-memory code, so a failed allocation is reported like one of the
    // database library's.
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZDbRecord::SetTableProperty(DBtran* tran, const char* table, unsigned long owner,
                                 const std::string& name, const std::string& value, int attrType) {
  try {
    const kzdb::Value now = kzdb::Value::Int(static_cast<int64_t>(std::time(nullptr)));
    const kzdb::Value id = kzdb::Value::Int(static_cast<int64_t>(owner));
    const std::string t = table;
    // Never a property left without a current value, nor with two.
    return Atomically(tran, [&](DBtran* work) {
      // Clearing comes first because it stamps whatever row has modified = 0; after the INSERT it
      // would retire the new value too. With "a" current, setting "b" leaves "a" stamped and "b"
      // at 0.
      const int code = ClearTableProperty(work, table, owner, name);
      if (code != kzdb::kOk) return code;
      return Change(
          work,
          "INSERT INTO " + t +
              "(componentNameId, attrName, attrType, attrVal, created, modified) "
              "VALUES(?, ?, ?, ?, ?, 0)",
          {id, kzdb::Value::Text(name), kzdb::Value::Int(attrType), kzdb::Value::Text(value), now},
          nullptr);
    });
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZDbRecord::ClearTableProperty(DBtran* tran, const char* table, unsigned long owner,
                                   const std::string& name) {
  try {
    // "+attrName" keeps the planner on the component's index: on the
    // attrName index it walks the current rows of that name of every
    // component, a cost that grows with the database. So in GetTableProperty.
    return Change(tran,
                  std::string("UPDATE ") + table +
                      " SET modified = ? WHERE componentNameId = ? AND +attrName = ? AND "
                      "modified = 0",
                  {kzdb::Value::Int(static_cast<int64_t>(std::time(nullptr))),
                   kzdb::Value::Int(static_cast<int64_t>(owner)), kzdb::Value::Text(name)},
                  nullptr);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZDbRecord::Fail(int code, const std::string& text) {
  // The code is stored before the text, whose copy may throw: with the text emptied,
  // getErrorString still has a code to find a generic text for.
  last_code_ = code;
  try {
    last_text_ = text;
  } catch (...) {
    last_text_.clear();
  }
  return code;
}

int KZDbRecord::Atomically(DBtran* tran, const std::function<int(DBtran*)>& work) {
  // An open transaction of another thread cannot take our savepoint (ours
  // would open a connection of its own and wait for that one's write lock).
  if (tran != nullptr && tran->isOpen() && kzdb::ThreadOpenTransaction() == nullptr) {
    // No commit or rollback is done on this path: a failure of the work is left to the holder of
    // tran.
    return work(tran);
  }
  // Ours nests as a savepoint when the thread holds an open transaction
  // (the caller's included): a caller that tolerates a failure and commits
  // must not commit half of the work.
  std::unique_ptr<DBtran> own;
  try {
    own.reset(new DBtran(false));
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
  int code = own->startTran();
  if (code != kzdb::kOk) return Fail(code, own->getErrorStr());
  // A caller's transaction that is not open still decides: one whose start
  // failed refuses the work; one never started joins ours.
  code = work(tran != nullptr ? tran : own.get());
  // The work records the text of its own failure, so the code passes through without another Fail.
  if (code != kzdb::kOk) {
    own->rollbackTran();
    return code;
  }
  code = own->commitTran(false);
  if (code != kzdb::kOk) {
    // The text is taken before the rollback, which runs on the same object, so that it is the
    // commit's.
    Fail(code, own->getErrorStr());
    own->rollbackTran();
  }
  return code;
}

int KZDbRecord::Encipher(const std::string& plain, std::string* enc) {
  KZPassword cipher;
  // The cipher answers 0 for failure, the reverse of the codes used here.
  if (cipher.putPlainPwd(plain.c_str()) == 0) {
    return Fail(kzrec::kErrBadPassword, "the password could not be enciphered (error " +
                                            std::to_string(cipher.getLastError()) + ")");
  }
  *enc = cipher.getEncPwd();
  return kzdb::kOk;
}

int KZDbRecord::Decipher(const std::string& enc, std::string* plain) {
  KZPassword cipher;
  if (cipher.putEncPwd(enc.c_str()) == 0) {
    return Fail(kzrec::kErrBadPassword, "the stored password could not be deciphered (error " +
                                            std::to_string(cipher.getLastError()) + ")");
  }
  *plain = cipher.getPlainPwd();
  return kzdb::kOk;
}

// Absence is settled here, before the cipher is asked, so a record without a password does not end
// in kErrBadPassword.
int KZDbRecord::DecipherStored(const std::string& enc, std::string* plain) {
  if (!enc.empty()) return Decipher(enc, plain);
  plain->clear();
  return kzdb::kOk;
}
