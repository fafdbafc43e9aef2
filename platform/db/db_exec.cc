/*
 * Runs SQL statements, batches and procedures on a Connection and moves the rows they give into
 * caller structs described by an ObjectLayout. The Open functions borrow a prepared statement,
 * bind its parameters and hand it to a Result, which steps it only as rows are asked for and gives
 * it back at the end, on an error or in Close. A native procedure instead runs to its end first,
 * and its Result serves the collected rows from memory. RunChange, EvaluateValues and
 * ProcContext::Query borrow, run and return a statement within one call. A Result remembers the
 * connection's generation, and once that number has changed it must not touch its statement again.
 */
#include "platform/db/db_exec.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "rows/Db/KZDBDataTypes.h"

namespace kzdb {

namespace {

// A null pointer gives an empty string. The cast to unsigned char is needed because tolower is
// undefined for negative char values, which bytes above 127 can be.
std::string Lower(const char* s) {
  std::string out = s != nullptr ? s : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// ---- Native procedures

struct NativeRegistry {
  // The mutex guards the map. The flag repeats whether the map holds anything, so that a lookup
  // can skip the mutex while no native procedure is registered.
  std::mutex mu;
  std::map<std::string, NativeProcedure> bodies;
  std::atomic<bool> any{false};
};

NativeRegistry& Natives() {
  // Created on first use and never deleted, so it can be used during static initialisation and
  // still exists while other statics are destroyed at exit.
  static NativeRegistry* r = new NativeRegistry();
  return *r;
}

NativeProcedure FindNative(const std::string& name) {
  NativeRegistry& r = Natives();
  // The acquire load pairs with the release store in RegisterNativeProcedure. The body is copied
  // out under the lock and runs after the lock is released, so a body may itself look up
  // procedures.
  if (!r.any.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.bodies.find(Lower(name.c_str()));
  return it == r.bodies.end() ? nullptr : it->second;
}

// ---- Binding

int BindValue(sqlite3_stmt* st, int index, const Value& v) {
  switch (v.kind) {
    case Value::kNull:
      return sqlite3_bind_null(st, index);
    case Value::kInt:
      return sqlite3_bind_int64(st, index, v.i);
    case Value::kReal:
      return sqlite3_bind_double(st, index, v.d);
    case Value::kText:
      // SQLITE_TRANSIENT makes SQLite copy the text, which it must, since a Result steps the
      // statement after the caller's values may be gone. The explicit length keeps embedded NULs,
      // and an empty string is bound as empty text, not as NULL.
      return sqlite3_bind_text(st, index, v.s.data(), static_cast<int>(v.s.size()),
                               SQLITE_TRANSIENT);
  }
  return SQLITE_MISUSE;
}

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  }
  return true;
}

// Binds every parameter of `st` (see OpenBatch for the rules). Returns 0 or
// an error code recorded on `conn`.
int BindAll(Connection* conn, sqlite3_stmt* st, const std::vector<Value>& values,
            const std::vector<std::string>* names, size_t* next) {
  // SQLite numbers parameters from 1, while the value vector counts from 0.
  int count = sqlite3_bind_parameter_count(st);
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(st, i);
    const Value* v = nullptr;
    if (name == nullptr) {
      // Plain ? parameters take the values in order, and the position lives with the caller so
      // that it carries over a batch. With values a, b, c, a first statement with two ? takes a
      // and b, and the next statement's ? takes c.
      if (*next < values.size()) v = &values[(*next)++];
    } else if (AllDigits(name + 1)) {
      // ?2 reads values[1] and leaves the running position alone. A number too large for strtoul
      // comes back as the largest unsigned long and fails the range test.
      size_t n = static_cast<size_t>(std::strtoul(name + 1, nullptr, 10));
      if (n >= 1 && n <= values.size()) v = &values[n - 1];
    } else if (names != nullptr) {
      // The prefix character is dropped and the rest lower-cased, so the entries of `names` must
      // already be lower case and without a prefix. Name k goes with value k, and if a name occurs
      // twice the later value wins.
      std::string key = Lower(name + 1);
      for (size_t k = 0; k < names->size() && k < values.size(); ++k) {
        if ((*names)[k] == key) v = &values[k];
      }
    }
    // SQLite would run a statement with an unbound parameter as if it were NULL. Refusing it here
    // keeps a missing argument from turning into data.
    if (v == nullptr) {
      return conn->SetOwnError(kErrParameter, std::string("no value for SQL parameter ") +
                                                  (name != nullptr ? name : "?"));
    }
    int rc = BindValue(st, i, *v);
    if (rc != SQLITE_OK) return conn->SetError(rc);
  }
  return kOk;
}

// ---- Moving column values

void ParseTimestamp(const char* text, KZTIMESTAMP_STRUCT* ts) {
  // Text that does not begin with a date leaves the whole struct zero.
  std::memset(ts, 0, sizeof(*ts));
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char frac[16] = {0};
  // The separator, spaces or T, is matched but not counted, so a full value with a fraction gives
  // 7 and a bare date gives 3 with the time left at zero. At most nine fraction digits are read.
  int n = std::sscanf(text, "%d-%d-%d%*[ T]%d:%d:%d.%9[0-9]", &y, &mo, &d, &h, &mi, &s, frac);
  if (n < 3) return;
  ts->year = static_cast<short>(y);
  ts->month = static_cast<unsigned short>(mo);
  ts->day = static_cast<unsigned short>(d);
  ts->hour = static_cast<unsigned short>(h);
  ts->minute = static_cast<unsigned short>(mi);
  ts->second = static_cast<unsigned short>(s);
  if (n == 7) {
    unsigned long f = std::strtoul(frac, nullptr, 10);
    // Scales the digits to billionths of a second: ".5" has one digit, so 5 is multiplied by ten
    // eight times and becomes 500000000.
    for (size_t k = std::strlen(frac); k < 9; ++k) f *= 10;
    ts->fraction = static_cast<unsigned int>(f);
  }
}

// Reads the number as seconds since 1970 in UTC, so 86400 gives 1970-01-02 00:00:00. The fraction
// stays zero, as does the whole struct if gmtime_r cannot represent the time.
void EpochToTimestamp(int64_t secs, KZTIMESTAMP_STRUCT* ts) {
  std::memset(ts, 0, sizeof(*ts));
  time_t t = static_cast<time_t>(secs);
  struct tm tmv;
  if (gmtime_r(&t, &tmv) == nullptr) return;
  ts->year = static_cast<short>(tmv.tm_year + 1900);
  ts->month = static_cast<unsigned short>(tmv.tm_mon + 1);
  ts->day = static_cast<unsigned short>(tmv.tm_mday);
  ts->hour = static_cast<unsigned short>(tmv.tm_hour);
  ts->minute = static_cast<unsigned short>(tmv.tm_min);
  ts->second = static_cast<unsigned short>(tmv.tm_sec);
}

// Sets one field to its NULL reading: 0, "" or a null pointer.
void ClearField(const ColumnLayout& c, char* field) {
  switch (c.type) {
    case ColType::kInt32:
      *reinterpret_cast<int32_t*>(field) = 0;
      break;
    case ColType::kInt64:
      *reinterpret_cast<int64_t*>(field) = 0;
      break;
    case ColType::kFloat:
      *reinterpret_cast<float*>(field) = 0;
      break;
    case ColType::kText:
      if (c.size > 0) field[0] = '\0';
      break;
    case ColType::kTextPtr: {
      // The field must hold null or a buffer from new char[] before the first fill, since the old
      // buffer is freed here and in SetText. A struct with uninitialised pointers cannot be passed
      // in.
      char** p = reinterpret_cast<char**>(field);
      delete[] * p;
      *p = nullptr;
      break;
    }
    case ColType::kTimestamp:
      std::memset(field, 0, sizeof(KZTIMESTAMP_STRUCT));
      break;
  }
}

// A fixed field takes at most size - 1 bytes and a terminator: 10 bytes into a field of size 8
// store 7. The cut counts bytes, so it can fall inside a UTF-8 character. A pointer field gets a
// new buffer of the full length, which its owner frees with delete[].
void SetText(const ColumnLayout& c, char* field, const char* text, size_t len) {
  if (c.type == ColType::kText) {
    if (c.size == 0) return;
    size_t n = len < c.size - 1 ? len : c.size - 1;
    std::memcpy(field, text, n);
    field[n] = '\0';
    return;
  }
  char** p = reinterpret_cast<char**>(field);
  delete[] * p;
  *p = new char[len + 1];
  std::memcpy(*p, text, len);
  (*p)[len] = '\0';
}

// Measures what was stored, not what was offered, so a text that was cut reports its cut length,
// and one with an embedded NUL ends there. A null pointer gives -1, the same mark the fill
// functions use for NULL.
int64_t FieldLength(const ColumnLayout& c, const char* field) {
  switch (c.type) {
    case ColType::kText:
      return static_cast<int64_t>(strnlen(field, c.size));
    case ColType::kTextPtr: {
      const char* p = *reinterpret_cast<char* const*>(field);
      return p != nullptr ? static_cast<int64_t>(std::strlen(p)) : -1;
    }
    case ColType::kInt32:
      return 4;
    case ColType::kFloat:
      return 4;
    case ColType::kInt64:
      return 8;
    case ColType::kTimestamp:
      return static_cast<int64_t>(sizeof(KZTIMESTAMP_STRUCT));
  }
  return 0;
}

void FillFromStatement(sqlite3_stmt* st, const ObjectLayout* layout, void* buffer,
                       int64_t* indicators) {
  // Without a layout or buffer the row is simply passed over, which lets a caller advance without
  // reading.
  if (layout == nullptr || buffer == nullptr) return;
  char* base = static_cast<char*>(buffer);
  int have = sqlite3_column_count(st);
  // Columns are matched by position, not by name. With three layout columns and two in the result,
  // the third is cleared and marked -1, and result columns beyond the layout are ignored.
  for (int i = 0; i < layout->column_count; ++i) {
    const ColumnLayout& c = layout->columns[i];
    char* field = base + c.offset;
    // One lookup of the column; the connection is used by this thread only.
    sqlite3_value* v = i < have ? sqlite3_column_value(st, i) : nullptr;
    if (v == nullptr || sqlite3_value_type(v) == SQLITE_NULL) {
      ClearField(c, field);
      if (indicators != nullptr) indicators[i] = -1;
      continue;
    }
    int64_t length = 0;
    switch (c.type) {
      case ColType::kInt32:
        *reinterpret_cast<int32_t*>(field) = sqlite3_value_int(v);
        length = 4;
        break;
      case ColType::kInt64:
        *reinterpret_cast<int64_t*>(field) = sqlite3_value_int64(v);
        length = 8;
        break;
      case ColType::kFloat:
        *reinterpret_cast<float*>(field) = static_cast<float>(sqlite3_value_double(v));
        length = 4;
        break;
      case ColType::kText:
      case ColType::kTextPtr: {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        // The byte count has to be asked for after sqlite3_value_text, which may convert the
        // value: the number 42 becomes the text "42" and only then has a length of 2.
        size_t len = text != nullptr ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0;
        SetText(c, field, text != nullptr ? text : "", len);
        length = static_cast<int64_t>(
            c.type == ColType::kText && c.size > 0 && len > c.size - 1 ? c.size - 1 : len);
        break;
      }
      case ColType::kTimestamp: {
        KZTIMESTAMP_STRUCT* ts = reinterpret_cast<KZTIMESTAMP_STRUCT*>(field);
        // An integer is taken as epoch seconds, and any other type is read through its text form.
        if (sqlite3_value_type(v) == SQLITE_INTEGER) {
          EpochToTimestamp(sqlite3_value_int64(v), ts);
        } else {
          const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
          ParseTimestamp(text != nullptr ? text : "", ts);
        }
        length = static_cast<int64_t>(sizeof(KZTIMESTAMP_STRUCT));
        break;
      }
    }
    if (indicators != nullptr) indicators[i] = length;
  }
}

// The same job as FillFromStatement for rows held in memory, with the same treatment of NULL and
// missing columns. The conversions are done here rather than by SQLite.
void FillFromValues(const std::vector<Value>& row, const ObjectLayout* layout, void* buffer,
                    int64_t* indicators) {
  if (layout == nullptr || buffer == nullptr) return;
  char* base = static_cast<char*>(buffer);
  for (int i = 0; i < layout->column_count; ++i) {
    const ColumnLayout& c = layout->columns[i];
    char* field = base + c.offset;
    const Value* v = static_cast<size_t>(i) < row.size() ? &row[i] : nullptr;
    if (v == nullptr || v->kind == Value::kNull) {
      ClearField(c, field);
      if (indicators != nullptr) indicators[i] = -1;
      continue;
    }
    // The integer reading serves both integer fields and timestamps. A real loses its fraction
    // (2.9 gives 2), and text is read up to the first character that does not fit, so "12abc"
    // gives 12 and "abc" gives 0.
    int64_t iv = v->kind == Value::kInt    ? v->i
                 : v->kind == Value::kReal ? static_cast<int64_t>(v->d)
                                           : std::strtoll(v->s.c_str(), nullptr, 10);
    switch (c.type) {
      case ColType::kInt32:
        *reinterpret_cast<int32_t*>(field) = static_cast<int32_t>(iv);
        break;
      case ColType::kInt64:
        *reinterpret_cast<int64_t*>(field) = iv;
        break;
      case ColType::kFloat:
        *reinterpret_cast<float*>(field) =
            static_cast<float>(v->kind == Value::kReal  ? v->d
                               : v->kind == Value::kInt ? static_cast<double>(v->i)
                                                        : std::atof(v->s.c_str()));
        break;
      case ColType::kText:
      case ColType::kTextPtr: {
        // std::to_string writes a real with six decimals, so 1.5 becomes "1.500000", while
        // SQLite's own conversion in FillFromStatement gives "1.5".
        std::string text = v->kind == Value::kText  ? v->s
                           : v->kind == Value::kInt ? std::to_string(v->i)
                                                    : std::to_string(v->d);
        SetText(c, field, text.c_str(), text.size());
        break;
      }
      case ColType::kTimestamp: {
        KZTIMESTAMP_STRUCT* ts = reinterpret_cast<KZTIMESTAMP_STRUCT*>(field);
        if (v->kind == Value::kText) {
          ParseTimestamp(v->s.c_str(), ts);
        } else {
          EpochToTimestamp(iv, ts);
        }
        break;
      }
    }
    if (indicators != nullptr) indicators[i] = FieldLength(c, field);
  }
}

// Copies the value out, because SQLite's text pointer stops being valid once the statement is
// stepped or reset. Blobs take the default branch too and become text with the same bytes.
Value ColumnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return Value::Int(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
      return Value::Real(sqlite3_column_double(st, i));
    case SQLITE_NULL:
      return Value::Null();
    default: {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Value::Text(
          std::string(t != nullptr ? t : "", static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
  }
}

// A non-zero answer from the fault plan is treated as an SQLite result code, so 5 is reported as
// kSqliteErrorBase + 5. The callers ask before they borrow a statement, so an early return leaves
// nothing to give back.
int ExecFault(Connection* conn) {
  if (uint64_t f = kzplatform::FaultCheck("db.exec")) {
    return conn->SetOwnError(FromSqlite(static_cast<int>(f)),
                             "fault plan: " + CodeText(FromSqlite(static_cast<int>(f))));
  }
  return kOk;
}

}  // namespace

// ---- Result

int Result::Step() {
  // Callers must first rule out a closed, materialised or finished result, because st_ is null in
  // those states. The generation is compared before the statement is touched.
  if (conn_->generation() != generation_) {
    // The transaction ended (or the connection went back to the pool): the
    // statement is no longer ours.
    st_ = nullptr;
    done_ = true;
    error_ = CodeText(kErrCursorEnded);
    return kErrCursorEnded;
  }
  int rc = sqlite3_step(st_->stmt);
  if (rc == SQLITE_ROW) return kOk;
  if (rc == SQLITE_DONE) {
    done_ = true;
    // The statement goes back as soon as the rows end, without waiting for Close. done_ then keeps
    // Next and Prime from using the null st_.
    conn_->Return(st_);
    st_ = nullptr;
    return kNoRow;
  }
  int code = conn_->SetError(rc);
  error_ = conn_->last_error();
  done_ = true;
  conn_->Return(st_);
  st_ = nullptr;
  return code;
}

// Finds out whether a row is there without using it up. The row is left pending and the following
// Next delivers it, so calling Prime twice does not skip one. A failure is reported once: Step has
// set done_, and a later call answers kNoRow.
int Result::Prime() {
  if (!open_) return kErrCursorNotOpen;
  if (materialised_) return next_row_ < rows_.size() ? kOk : kNoRow;
  if (pending_) return kOk;
  if (done_) return kNoRow;
  int code = Step();
  if (code == kOk) pending_ = true;
  return code;
}

int Result::Next(const ObjectLayout* layout, void* buffer, int64_t* indicators) {
  if (!open_) return kErrCursorNotOpen;
  if (materialised_) {
    if (next_row_ >= rows_.size()) return kNoRow;
    FillFromValues(rows_[next_row_++], layout, buffer, indicators);
    return kOk;
  }
  if (pending_) {
    pending_ = false;
    // The row was fetched by Prime, but the transaction may have ended since then, and its columns
    // could no longer be read.
    if (conn_->generation() != generation_) return Step();  // reports the end
    FillFromStatement(st_->stmt, layout, buffer, indicators);
    return kOk;
  }
  if (done_) return kNoRow;
  int code = Step();
  if (code == kOk) FillFromStatement(st_->stmt, layout, buffer, indicators);
  return code;
}

void Result::Close() {
  // A statement from an earlier generation is no longer this result's to return, so it is only
  // forgotten. Calling Close again is harmless, and the Open functions rely on it to reuse a
  // result.
  if (st_ != nullptr && conn_ != nullptr && conn_->generation() == generation_) {
    conn_->Return(st_);
  }
  st_ = nullptr;
  conn_.reset();
  open_ = pending_ = done_ = materialised_ = false;
  rows_.clear();
  next_row_ = 0;
}

// ---- Runners

int OpenStatement(const std::shared_ptr<Connection>& conn, const std::string& sql,
                  const std::vector<Value>& params, Result* result) {
  return OpenStatement(conn, nullptr, sql, params, result);
}

// Only prepares and binds. The SQL has not run when this returns 0, so errors of execution appear
// at the first Prime or Next. After a failure the result stays closed and the statement, if one
// was borrowed, has gone back.
int OpenStatement(const std::shared_ptr<Connection>& conn, const char* head, std::string_view tail,
                  const std::vector<Value>& params, Result* result) {
  result->Close();
  int code = ExecFault(conn.get());
  if (code != kOk) return code;
  CachedStmt* st = nullptr;
  code = conn->Borrow(head, tail, &st);
  if (code != kOk) return code;
  size_t next = 0;
  code = BindAll(conn.get(), st->stmt, params, nullptr, &next);
  if (code != kOk) {
    conn->Return(st);
    return code;
  }
  result->conn_ = conn;
  result->st_ = st;
  result->generation_ = conn->generation();
  result->open_ = true;
  return kOk;
}

// Runs all statements but the last to their end and leaves the last one open as the result: of
// three, the first two are finished here and the third is stepped by Next. Nothing here undoes
// earlier statements when a later one fails, so a caller that needs all or nothing must hold a
// transaction.
int OpenBatch(const std::shared_ptr<Connection>& conn, const std::vector<std::string>& statements,
              const std::vector<Value>& values, const std::vector<std::string>* names,
              Result* result) {
  result->Close();
  int code = ExecFault(conn.get());
  if (code != kOk) return code;
  if (statements.empty()) {
    // Nothing to run: an open result without rows.
    result->conn_ = conn;
    // Close has emptied rows_, so the first Next answers kNoRow. The generation is not needed, as
    // there is no statement to protect.
    result->materialised_ = true;
    result->open_ = true;
    return kOk;
  }
  size_t next = 0;
  for (size_t k = 0; k < statements.size(); ++k) {
    CachedStmt* st = nullptr;
    code = conn->Borrow(statements[k], &st);
    if (code != kOk) return code;
    code = BindAll(conn.get(), st->stmt, values, names, &next);
    if (code != kOk) {
      conn->Return(st);
      return code;
    }
    if (k + 1 == statements.size()) {
      result->conn_ = conn;
      result->st_ = st;
      result->generation_ = conn->generation();
      result->open_ = true;
      return kOk;
    }
    int rc;
    // Rows from a statement before the last are discarded, but it has to be stepped to SQLITE_DONE
    // for all its work to happen.
    do {
      rc = sqlite3_step(st->stmt);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
      code = conn->SetError(rc);
      conn->Return(st);
      return code;
    }
    conn->Return(st);
  }
  return kOk;
}

// A native body takes precedence over a stored one of the same name. The stored path has no fault
// check of its own here because OpenBatch makes it.
int OpenProcedure(const std::shared_ptr<Connection>& conn, const std::string& name,
                  const std::vector<Value>& inputs, Result* result) {
  result->Close();
  if (NativeProcedure body = FindNative(name)) {
    int code = ExecFault(conn.get());
    if (code != kOk) return code;
    std::vector<std::vector<Value>> rows;
    ProcContext ctx(conn, inputs, &rows);
    code = body(ctx);
    if (code != kOk) {
      // If the body failed through the connection, the connection already holds this code with a
      // more exact text, which must not be overwritten. The general text is only for codes the
      // body made up itself.
      if (conn->last_code() != code) conn->SetOwnError(code, "procedure " + name + " failed");
      return code;
    }
    result->conn_ = conn;
    result->materialised_ = true;
    result->rows_ = std::move(rows);
    result->open_ = true;
    return kOk;
  }
  const ProcBody* body = nullptr;
  int code = conn->LoadProcedure(name, &body);
  if (code != kOk) return code;
  return OpenBatch(conn, body->statements, inputs, &body->params, result);
}

// A change that touches no row is still a success here, with *changes at 0, and turning that into
// kNoRow is left to the caller. The count also stays 0 on failure.
int RunChange(const std::shared_ptr<Connection>& conn, const std::string& sql,
              const std::vector<Value>& params, int* changes) {
  *changes = 0;
  int code = ExecFault(conn.get());
  if (code != kOk) return code;
  CachedStmt* st = nullptr;
  code = conn->Borrow(sql, &st);
  if (code != kOk) return code;
  size_t next = 0;
  code = BindAll(conn.get(), st->stmt, params, nullptr, &next);
  if (code == kOk) {
    int rc;
    do {
      rc = sqlite3_step(st->stmt);
    } while (rc == SQLITE_ROW);
    if (rc == SQLITE_DONE) {
      *changes = sqlite3_changes(conn->handle());
    } else {
      code = conn->SetError(rc);
    }
  }
  conn->Return(st);
  return code;
}

// Lets SQLite work out a list of expressions: the clause "?, 2 + 3" runs as "SELECT ?, 2 + 3" and
// gives two values, the parameter and 5. Only the first row is read. An empty clause, or a query
// without rows, succeeds with an empty list.
int EvaluateValues(const std::shared_ptr<Connection>& conn, const SqlText& clause,
                   std::vector<Value>* out) {
  out->clear();
  if (clause.sql.empty()) return kOk;
  CachedStmt* st = nullptr;
  int code = conn->Borrow("SELECT " + clause.sql, &st);
  if (code != kOk) return code;
  size_t next = 0;
  code = BindAll(conn.get(), st->stmt, clause.params, nullptr, &next);
  if (code == kOk) {
    int rc = sqlite3_step(st->stmt);
    if (rc == SQLITE_ROW) {
      int n = sqlite3_column_count(st->stmt);
      for (int i = 0; i < n; ++i) out->push_back(ColumnValue(st->stmt, i));
    } else if (rc != SQLITE_DONE) {
      code = conn->SetError(rc);
    }
  }
  conn->Return(st);
  return code;
}

// ---- ProcContext

int64_t ProcContext::IntInput(size_t i) const {
  // Inputs count from 0. A missing input, a NULL and a real 0 all read as 0, so a body that must
  // tell them apart cannot do so through this call.
  if (i >= inputs_.size()) return 0;
  const Value& v = inputs_[i];
  if (v.kind == Value::kInt) return v.i;
  if (v.kind == Value::kReal) return static_cast<int64_t>(v.d);
  if (v.kind == Value::kText) return std::strtoll(v.s.c_str(), nullptr, 10);
  return 0;
}

// A missing input and a NULL both read as "", and a real gets six decimals, so 2.5 becomes
// "2.500000".
std::string ProcContext::TextInput(size_t i) const {
  if (i >= inputs_.size()) return "";
  const Value& v = inputs_[i];
  if (v.kind == Value::kText) return v.s;
  if (v.kind == Value::kInt) return std::to_string(v.i);
  if (v.kind == Value::kReal) return std::to_string(v.d);
  return "";
}

// Runs the statement to its end for a native body. Rows are added after those already in *rows,
// and the ones read before a failure stay there. With a null `rows` the statement runs for its
// effect alone. A failed bind skips the loop but still gives the statement back.
int ProcContext::Query(const std::string& sql, const std::vector<Value>& params,
                       std::vector<std::vector<Value>>* rows) {
  CachedStmt* st = nullptr;
  int code = conn_->Borrow(NormalizeSql(sql), &st);
  if (code != kOk) return code;
  size_t next = 0;
  code = BindAll(conn_.get(), st->stmt, params, nullptr, &next);
  while (code == kOk) {
    int rc = sqlite3_step(st->stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      code = conn_->SetError(rc);
      break;
    }
    if (rows != nullptr) {
      std::vector<Value> row;
      int n = sqlite3_column_count(st->stmt);
      for (int i = 0; i < n; ++i) row.push_back(ColumnValue(st->stmt, i));
      rows->push_back(std::move(row));
    }
  }
  conn_->Return(st);
  return code;
}

bool HasNativeProcedure(const std::string& name) { return FindNative(name) != nullptr; }

// Names are stored in lower case, as FindNative looks them up. A second registration replaces the
// first, and a null body removes the entry.
void RegisterNativeProcedure(const char* name, NativeProcedure body) {
  NativeRegistry& r = Natives();
  std::lock_guard<std::mutex> lock(r.mu);
  if (body == nullptr) {
    r.bodies.erase(Lower(name));
  } else {
    r.bodies[Lower(name)] = body;
  }
  // The flag is set while the lock is still held, after the map has changed, so two registrations
  // at once cannot leave it disagreeing with the map.
  r.any.store(!r.bodies.empty(), std::memory_order_release);
}

}  // namespace kzdb
