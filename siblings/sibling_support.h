// What every entry of a sibling library does first: record the call for
// tests (platform/lib/sibling_calls.h) and ask the fault plan whether to fail.
//
//   kzsib::Entry e("GetOEMId");
//   e.Arg("tran", tran);
//   if (uint64_t code = e.Fault()) return static_cast<int>(code);
//
// The fault plan key of an entry is "sib.<entry name>" ("sib.GetOEMId").
#ifndef KZ_SIBLINGS_SIBLING_SUPPORT_H_
#define KZ_SIBLINGS_SIBLING_SUPPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/base/fault.h"
#include "platform/records/record_sql.h"
#include "platform/lib/sibling_calls.h"

namespace kzsib {

class Entry {
 public:
  explicit Entry(const char* name) : recording_(kzplatform::RecordingSiblingCalls()) {
    call_.entry = name;
  }

  // Adds one argument to the record (nothing when no recorder is alive).
  Entry& Arg(const char* name, long long value) {
    return Add(name, [&] { return std::to_string(value); });
  }
  Entry& Arg(const char* name, unsigned long value) {
    return Add(name, [&] { return std::to_string(value); });
  }
  Entry& Arg(const char* name, int value) { return Arg(name, static_cast<long long>(value)); }
  Entry& Arg(const char* name, bool value) {
    return Add(name, [&] { return std::string(value ? "true" : "false"); });
  }
  Entry& Arg(const char* name, const char* text) {
    return Add(name, [&] {
      return text == nullptr ? std::string("null") : '"' + std::string(text) + '"';
    });
  }
  Entry& Arg(const char* name, DBtran* tran) {
    return Add(name, [&] { return std::string(tran == nullptr ? "null" : "set"); });
  }
  // A credential: recorded as "absent" (null or empty) or "present", never
  // as its text.
  Entry& Secret(const char* name, const char* text) {
    return Add(name, [&] {
      return std::string(text == nullptr || *text == '\0' ? "absent" : "present");
    });
  }

  // Records the call, then returns 0 to go ahead or the code to fail with.
  uint64_t Fault() {
    if (recording_) kzplatform::RecordSiblingCall(call_);
    if (!kzplatform::internal::g_fault_armed.load(std::memory_order_relaxed)) return 0;
    try {
      return kzplatform::FaultCheck(("sib." + call_.entry).c_str());
    } catch (...) {
      return 0;
    }
  }

 private:
  template <typename F>
  Entry& Add(const char* name, F value) {
    if (recording_) {
      try {
        call_.args.push_back(std::string(name) + "=" + value());
      } catch (...) {
        // Out of memory: the record misses this argument.
      }
    }
    return *this;
  }

  bool recording_;
  kzplatform::SiblingCall call_;
};

// The database work of one entry call. With the caller's transaction (or
// the thread's open one) the work joins it and never ends it; handed none,
// the entry works in a transaction of its own, so that its changes land
// together or not at all: Finish commits it after a success and rolls it
// back otherwise (destruction without Finish rolls back). Work that only
// reads (`readOnly`) runs in autocommit instead of taking the write lock.
class Work {
 public:
  explicit Work(DBtran* tran, bool readOnly = false) : tran_(tran) {
    if (readOnly || tran_ != nullptr || kzdb::ThreadOpenTransaction() != nullptr) return;
    try {
      own_.reset(new DBtran(false));
    } catch (...) {
      start_code_ = kzdb::FromSqlite(7);
      error_ = "out of memory";
      return;
    }
    start_code_ = own_->startTran();
    if (start_code_ != kzdb::kOk) error_ = own_->getErrorStr();
    tran_ = own_.get();
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  // 0 when the work can run, else the code of the failed start.
  int Started() const { return start_code_; }
  // The transaction the work runs in, for record classes (null: the
  // thread's open one, or autocommit for read-only work).
  DBtran* tran() const { return tran_; }

  // Statements on the entry's transaction (platform/records/record_sql.h);
  // the text of the first failure is kept for error().
  int Query(const char* sql, const std::vector<kzdb::Value>& params,
            std::vector<kzrec::Row>* rows) {
    if (start_code_ != kzdb::kOk) return start_code_;
    std::string text;
    return Keep(kzrec::Query(tran_, sql, params, rows, &text), text);
  }
  int Change(const char* sql, const std::vector<kzdb::Value>& params, int* changes = nullptr) {
    if (start_code_ != kzdb::kOk) return start_code_;
    std::string text;
    return Keep(kzrec::Change(tran_, sql, params, changes, &text), text);
  }
  // The first column of the first row as a number into *value: 0, 100 when
  // there is no row, or an error code.
  int QueryInt(const char* sql, const std::vector<kzdb::Value>& params, int64_t* value) {
    std::vector<kzrec::Row> rows;
    int code = Query(sql, params, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].empty()) return kzdb::kNoRow;
    *value = kzrec::AsInt(rows[0][0]);
    return kzdb::kOk;
  }

  // Ends an own transaction: commit when `code` is 0 (a failed commit
  // becomes the result), else roll back. Returns the call's result.
  int Finish(int code) {
    if (own_ == nullptr || !own_->isOpen()) return code;
    if (code != 0) {
      own_->rollbackTran();
      return code;
    }
    int commit = own_->commitTran(false);
    if (commit != kzdb::kOk) {
      error_ = own_->getErrorStr();
      own_->rollbackTran();
      return commit;
    }
    return code;
  }

  const std::string& error() const { return error_; }

 private:
  int Keep(int code, const std::string& text) {
    if (code != kzdb::kOk && error_.empty()) {
      try {
        error_ = text;
      } catch (...) {
      }
    }
    return code;
  }

  DBtran* tran_;
  std::unique_ptr<DBtran> own_;
  int start_code_ = kzdb::kOk;
  std::string error_;
};

}  // namespace kzsib

#endif  // KZ_SIBLINGS_SIBLING_SUPPORT_H_
