#include "platform/records/db_record.h"

#include <memory>

#include "platform/db/db_errors.h"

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
                       int* changes) {
  std::string error;
  int code = kzrec::Change(tran, sql, params, changes, &error);
  return code == kzdb::kOk ? code : Fail(code, error);
}

int KZDbRecord::Fail(int code, const std::string& text) {
  last_code_ = code;
  try {
    last_text_ = text;
  } catch (...) {
    last_text_.clear();
  }
  return code;
}

int KZDbRecord::Atomically(DBtran* tran, const std::function<int(DBtran*)>& work) {
  if (tran != nullptr && tran->isOpen()) return work(tran);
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
  if (code != kzdb::kOk) {
    own->rollbackTran();
    return code;
  }
  code = own->commitTran(false);
  if (code != kzdb::kOk) {
    Fail(code, own->getErrorStr());
    own->rollbackTran();
  }
  return code;
}
