/*
 * Runs the reads and row changes of one database object on SQLite. The setters only store state:
 * filter, order, row cap, inputs and SQL text, so they must come before the call that uses them.
 * OpenRows turns that state into a running statement according to m_kind and leaves it in
 * m_result, from which Fetch moves rows into the buffer described by m_layout. Changes take the
 * opposite path, from the buffer or a formatted SET text into a bound statement. An accessor holds
 * one set of open rows, so opening again ends the earlier read.
 */
#include "platform/db/db_table.h"

#include <sqlite3.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_where_check.h"
#include "platform/ev/ev_debug.h"
#include "rows/Db/KZDBDataTypes.h"

using kzdb::kNoRow;
using kzdb::kOk;

int DBtable::b_newDBBase = 1;
FXCriticalSection DBtable::DBCriticalSection;

namespace {

// The double quotes make SQLite read the name as an identifier, so a keyword or a name with spaces
// still works in the UPDATE and DELETE texts.
std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  kzdb::AppendEscaped(&out, name.c_str(), '"');
  out.push_back('"');
  return out;
}

// The type number picks the cast, so each case must equal the last template argument of the class
// it casts to. A null pointer, a null value and an unknown type number all become SQL NULL.
kzdb::Value InputValue(KZDBDataTypeBase* v) {
  if (v == nullptr || v->isNull()) return kzdb::Value::Null();
  switch (v->getDataType()) {
    case 1:
      return kzdb::Value::Int(
          static_cast<KZDBPrimitiveType<int, &KZDB_int_format, 1>*>(v)->getValue());
    case 2:
      return kzdb::Value::Real(
          static_cast<KZDBPrimitiveType<float, &KZDB_float_format, 2>*>(v)->getValue());
    case 4:
      return kzdb::Value::Int(
          static_cast<KZDBPrimitiveType<long long, &KZDB___int64_format, 4>*>(v)->getValue());
    case 5: {
      const KZTIMESTAMP_STRUCT& t =
          static_cast<KZDBCompositeType<KZTIMESTAMP_STRUCT, 5>*>(v)->getValue();
      char buf[64];
      // Fixed widths with leading zeros make texts of four-digit years sort in time order. The
      // fraction fills nine digits, so 5 gives "2024-03-07 09:05:02.000000005". BindField writes
      // the same form, which lets an input compare equal to a stored column; change both together.
      std::snprintf(buf, sizeof(buf), "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year,
                    static_cast<unsigned>(t.month), static_cast<unsigned>(t.day),
                    static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
                    static_cast<unsigned>(t.second), t.fraction);
      return kzdb::Value::Text(std::string(buf));
    }
    case 6:
      return kzdb::Value::Text(static_cast<KZDBCompositeType<std::string, 6>*>(v)->getValue());
    default:
      return kzdb::Value::Null();
  }
}

// Binds field `c` of the row buffer at `index`. The buffer outlives the
// statement's step, so texts are not copied.
int BindField(sqlite3_stmt* st, int index, const kzdb::ColumnLayout& c, const char* base) {
  const char* field = base + c.offset;
  switch (c.type) {
    case kzdb::ColType::kInt32:
      return sqlite3_bind_int(st, index, *reinterpret_cast<const int32_t*>(field));
    case kzdb::ColType::kInt64:
      return sqlite3_bind_int64(st, index, *reinterpret_cast<const int64_t*>(field));
    case kzdb::ColType::kFloat:
      return sqlite3_bind_double(st, index, *reinterpret_cast<const float*>(field));
    case kzdb::ColType::kText:
      // The length stops at the field's size, so a text that fills its array without a terminating
      // zero is bound whole and nothing behind the field is read.
      return sqlite3_bind_text(st, index, field, static_cast<int>(strnlen(field, c.size)),
                               SQLITE_STATIC);
    case kzdb::ColType::kTextPtr: {
      const char* p = *reinterpret_cast<char* const*>(field);
      // Only a pointer field can store NULL here; an empty in-place text is bound as "".
      if (p == nullptr) return sqlite3_bind_null(st, index);
      return sqlite3_bind_text(st, index, p, -1, SQLITE_STATIC);
    }
    case kzdb::ColType::kTimestamp: {
      const KZTIMESTAMP_STRUCT& t = *reinterpret_cast<const KZTIMESTAMP_STRUCT*>(field);
      char buf[64];
      std::snprintf(buf, sizeof(buf), "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year,
                    static_cast<unsigned>(t.month), static_cast<unsigned>(t.day),
                    static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
                    static_cast<unsigned>(t.second), t.fraction);
      // buf ends with this block, before the statement runs, so SQLite has to take its own copy.
      return sqlite3_bind_text(st, index, buf, -1, SQLITE_TRANSIENT);
    }
  }
  return SQLITE_MISUSE;
}

// Texts are bound in place, so `v` must stay alive and unchanged until the statement has run. The
// length is passed explicitly, so a zero byte inside a text does not cut it short.
int BindParam(sqlite3_stmt* st, int index, const kzdb::Value& v) {
  switch (v.kind) {
    case kzdb::Value::kNull:
      return sqlite3_bind_null(st, index);
    case kzdb::Value::kInt:
      return sqlite3_bind_int64(st, index, v.i);
    case kzdb::Value::kReal:
      return sqlite3_bind_double(st, index, v.d);
    case kzdb::Value::kText:
      return sqlite3_bind_text(st, index, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
  }
  return SQLITE_MISUSE;
}

}  // namespace

// Takes a share of the transaction's life record but does not add the accessor to the
// transaction's list; that is a separate step. A null name becomes "".
DBtable::DBtable(const char* name, int arg, DBtran* tran)
    : m_name(name != nullptr ? name : ""),
      m_arg(arg),
      m_tranLife(tran != nullptr ? tran->life_ : nullptr) {}

DBtable::~DBtable() {
  m_result.Close();
  if (m_tranLife != nullptr) {
    // Under the section the transaction's destructor also holds, so the
    // transaction is either still there or already known to be gone.
    bool locked = DBCriticalSection.Lock();
    if (DBtran* tran = getTransaction()) tran->removeObject(this);
    if (locked) DBCriticalSection.Unlock();
  }
}

void DBtable::detachTransaction(DBtran* tran) {
  if (getTransaction() == tran) m_tranLife.reset();
}

// Both pointers are kept, not copied, so the layout and the buffer must live as long as the
// accessor uses them.
void DBtable::setLayout(const kzdb::ObjectLayout* layout, void* rowBuffer) {
  m_layout = layout;
  m_rowBuffer = rowBuffer;
}

// Lifts an earlier refusal. A null text leaves the batch empty, which OpenRows answers with
// kErrParameter for a cursor.
void DBtable::setCursorText(const char* sql) {
  m_text.clear();
  m_refusal.clear();
  if (sql != nullptr) m_text.sql = kzdb::NormalizeSql(sql);
}

// Returns `code` so that a caller can record a failure and return it in one statement. Code and
// text are stored as a pair for getErrorStr, and a later success does not clear them.
int DBtable::Fail(int code, const std::string& text) {
  m_lastCode = code;
  m_lastError = text;
  kzdb::NoteFailure(code, text);
  return code;
}

// The connection's message is used only while its last code is the one being reported; otherwise
// it would describe some other failure, and the generic text is taken.
int DBtable::FailFromConnection(int code, const std::shared_ptr<kzdb::Connection>& conn) {
  if (conn != nullptr && conn->last_code() == code) return Fail(code, conn->last_error());
  return Fail(code, kzdb::CodeText(code));
}

int DBtable::Connect(std::shared_ptr<kzdb::Connection>* conn) {
  std::string error;
  int code = ConnectionForTran(getTransaction(), conn, &error);
  if (code != kOk) return Fail(code, error);
  return kOk;
}

int DBtable::setWhere(const char* fmt, ...) {
  // The old filter and its error go before formatting starts, so a failed call cannot leave the
  // previous filter in force. m_whereError then stops OpenRows, rowUpdate and rowDelete.
  m_whereError = 0;
  m_where.clear();
  if (fmt == nullptr || *fmt == '\0') return kOk;
  va_list ap;
  va_start(ap, fmt);
  bool ok = kzdb::FormatSqlV(&m_where, fmt, ap);
  va_end(ap);
  if (!ok) {
    m_whereError = kzdb::kErrBadFormat;
    return Fail(m_whereError, kzdb::CodeText(m_whereError));
  }
  m_where.sql = kzdb::NormalizeSql(m_where.sql);
  return kOk;
}

void DBtable::setOrderBy(const char* orderBy) { m_orderBy = orderBy != nullptr ? orderBy : ""; }

void DBtable::setTop(int top) { m_top = top > 0 ? top : 0; }

void DBtable::setExtIndicatorArray(void* indicators) {
  // The array is written during later fetches, so it must outlive them.
  if (b_newDBBase != 0) m_indicators = static_cast<int64_t*>(indicators);
}

int DBtable::ProcedureInputs(const std::shared_ptr<kzdb::Connection>& conn,
                             std::vector<kzdb::Value>* inputs) {
  // Bound inputs come first. With m_bound set, an empty list is a real answer, a procedure called
  // without inputs, and any text is ignored.
  if (!m_inputs.empty() || m_bound != 0 || m_text.empty()) {
    *inputs = m_inputs;
    return kOk;
  }
  // Old database base: the inputs come as a formatted values clause.
  int code = kzdb::EvaluateValues(conn, m_text, inputs);
  if (code != kOk) return FailFromConnection(code, conn);
  return kOk;
}

int DBtable::OpenRows(int limit) {
  m_result.Close();
  m_cursorOpen = false;
  // Stored errors are answered before a connection is requested, so a refused filter or text never
  // reaches the database.
  if (m_whereError != 0) return Fail(m_whereError, kzdb::CodeText(m_whereError));
  if (!m_refusal.empty()) return Fail(kzdb::kErrBadFormat, m_refusal);
  std::shared_ptr<kzdb::Connection> conn;
  int code = Connect(&conn);
  if (code != kOk) return code;
  switch (m_kind) {
    case 2: {
      std::vector<kzdb::Value> inputs;
      code = ProcedureInputs(conn, &inputs);
      if (code != kOk) return code;
      code = kzdb::OpenProcedure(conn, m_name, inputs, &m_result);
      break;
    }
    case 3: {
      if (m_text.empty()) return Fail(kzdb::kErrParameter, "cursor without SQL text");
      const std::vector<std::string>* statements = nullptr;
      code = conn->SplitBatch(m_text.sql, &statements);
      if (code == kOk) code = kzdb::OpenBatch(conn, *statements, m_text.params, nullptr, &m_result);
      break;
    }
    default: {
      if (m_layout == nullptr || m_layout->select_sql == nullptr) {
        return Fail(kzdb::kErrNoColumns, kzdb::CodeText(kzdb::kErrNoColumns));
      }
      // Only what follows the layout's SELECT is built, in a buffer of the
      // thread: the connection finds the statement by the SELECT's address
      // and this short tail (reads are frequent and short).
      thread_local std::string tail;
      // The string keeps its memory between reads, and with it the text of the thread's previous
      // read, possibly made by another accessor.
      tail.clear();
      if (!m_where.empty()) tail.append(" WHERE ").append(m_where.sql);
      if (!m_orderBy.empty()) tail.append(" ORDER BY ").append(m_orderBy);
      int top = m_top;
      // The smaller cap wins and 0 means none. getOneRow passes 2: with m_top 50 or 0 the read
      // stops at 2 rows, with m_top 1 it stays at 1.
      if (limit > 0 && (top == 0 || limit < top)) top = limit;
      if (top > 0) {
        // By hand: snprintf showed in every read.
        char digits[12];
        char* end = digits + sizeof(digits);
        char* p = end;
        // Digits come out lowest first, so they are written backwards from the end: 207 stores
        // '7', '0', '2' and leaves p at "207". Twelve places are enough for the ten digits of the
        // largest int.
        for (unsigned v = static_cast<unsigned>(top); v != 0; v /= 10) {
          *--p = static_cast<char>('0' + v % 10);
        }
        tail.append(" LIMIT ").append(p, static_cast<size_t>(end - p));
      }
      code = kzdb::OpenStatement(conn, m_layout->select_sql, tail, m_where.params, &m_result);
      break;
    }
  }
  if (code != kOk) return FailFromConnection(code, conn);
  return kOk;
}

int DBtable::Fetch() {
  if (uint64_t f = kzplatform::FaultCheck("db.fetch")) {
    int code = kzdb::FromSqlite(static_cast<int>(f));
    return Fail(code, "fault plan: " + kzdb::CodeText(code));
  }
  // The end of the rows is an ordinary answer and passes through unrecorded; only real errors go
  // to Fail.
  int code = m_result.Next(m_layout, m_rowBuffer, m_indicators);
  if (kzdb::IsError(code)) {
    return Fail(code, m_result.error().empty() ? kzdb::CodeText(code) : m_result.error());
  }
  return code;
}

int DBtable::openCursor() {
  int code = OpenRows(0);
  if (code != kOk) return code;
  // Set before the first row is looked for, so after an empty read fetchCursor goes on to Fetch
  // instead of answering kErrCursorNotOpen.
  m_cursorOpen = true;
  code = m_result.Prime();
  if (kzdb::IsError(code)) {
    return Fail(code, m_result.error().empty() ? kzdb::CodeText(code) : m_result.error());
  }
  return code;
}

int DBtable::fetchCursor(bool) {
  if (!m_cursorOpen) return Fail(kzdb::kErrCursorNotOpen, kzdb::CodeText(kzdb::kErrCursorNotOpen));
  return Fetch();
}

int DBtable::closeCursor() {
  m_result.Close();
  m_cursorOpen = false;
  return kOk;
}

int DBtable::BindRowBuffer(const std::shared_ptr<kzdb::Connection>& conn, const char* head,
                           std::string_view tail, const std::vector<kzdb::Value>& extra,
                           int* changes) {
  *changes = 0;
  if (uint64_t f = kzplatform::FaultCheck("db.exec")) {
    int code = kzdb::FromSqlite(static_cast<int>(f));
    return Fail(code, "fault plan: " + kzdb::CodeText(code));
  }
  kzdb::CachedStmt* st = nullptr;
  // Once borrowed, the statement must go back through Return on every way out, failures included.
  int code = conn->Borrow(head, tail, &st);
  if (code != kOk) return FailFromConnection(code, conn);
  const char* base = static_cast<const char*>(m_rowBuffer);
  int index = 0;
  int rc = SQLITE_OK;
  for (int i = 0; i < m_layout->column_count && rc == SQLITE_OK; ++i) {
    // Skipping does not advance `index`, so the parameters stay without gaps. With three columns
    // and identity 0, columns 1 and 2 bind to parameters 1 and 2, and extra[0] to 3. The SQL must
    // name its columns in this same order. A negative identity skips nothing.
    if (i == m_layout->identity) continue;
    rc = BindField(st->stmt, ++index, m_layout->columns[i], base);
  }
  for (size_t k = 0; k < extra.size() && rc == SQLITE_OK; ++k) {
    rc = BindParam(st->stmt, ++index, extra[k]);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st->stmt);
    // An INSERT or UPDATE finishes with SQLITE_DONE. A statement that returned a row would be
    // treated as a failure here.
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    code = conn->SetError(rc);
    conn->Return(st);
    return FailFromConnection(code, conn);
  }
  *changes = sqlite3_changes(conn->handle());
  conn->Return(st);
  return kOk;
}

int DBtable::rowInsert(bool) {
  if (m_kind != 1) return Fail(kzdb::kErrNotATable, kzdb::CodeText(kzdb::kErrNotATable));
  if (m_layout == nullptr || m_layout->insert_sql == nullptr || m_rowBuffer == nullptr) {
    return Fail(kzdb::kErrNoColumns, kzdb::CodeText(kzdb::kErrNoColumns));
  }
  std::shared_ptr<kzdb::Connection> conn;
  int code = Connect(&conn);
  if (code != kOk) return code;
  int changes = 0;
  code = BindRowBuffer(conn, m_layout->insert_sql, "", {}, &changes);
  if (code != kOk) return code;
  if (m_layout->identity >= 0) {
    const kzdb::ColumnLayout& c = m_layout->columns[m_layout->identity];
    char* field = static_cast<char*>(m_rowBuffer) + c.offset;
    // SQLite keeps this id per connection, not per table, so it is read before anything else is
    // inserted through `conn`.
    sqlite3_int64 id = sqlite3_last_insert_rowid(conn->handle());
    if (c.type == kzdb::ColType::kInt64) {
      *reinterpret_cast<int64_t*>(field) = id;
    } else if (c.type == kzdb::ColType::kInt32) {
      *reinterpret_cast<int32_t*>(field) = static_cast<int32_t>(id);
    }
  }
  return kOk;
}

int DBtable::rowUpdate(const char* fmt, ...) {
  if (m_kind != 1) return Fail(kzdb::kErrNotATable, kzdb::CodeText(kzdb::kErrNotATable));
  if (m_whereError != 0) return Fail(m_whereError, kzdb::CodeText(m_whereError));
  // Never all rows: an update without a filter is a mistake of the caller.
  if (m_where.empty()) return Fail(kzdb::kErrNoWhere, kzdb::CodeText(kzdb::kErrNoWhere));
  std::shared_ptr<kzdb::Connection> conn;
  int code = Connect(&conn);
  if (code != kOk) return code;
  int changes = 0;
  if (fmt != nullptr && *fmt != '\0') {
    kzdb::SqlText set;
    va_list ap;
    va_start(ap, fmt);
    bool ok = kzdb::FormatSqlV(&set, fmt, ap);
    va_end(ap);
    if (!ok) return Fail(kzdb::kErrBadFormat, kzdb::CodeText(kzdb::kErrBadFormat));
    // Only the SET part is normalized here; setWhere has already done so for the filter.
    std::string sql = "UPDATE " + QuotedName(m_name) + " SET " + kzdb::NormalizeSql(set.sql) +
                      " WHERE " + m_where.sql;
    // Values are bound by position and SET stands before WHERE, so its values go first: two SET
    // values and one filter value become parameters 1, 2 and 3.
    set.params.insert(set.params.end(), m_where.params.begin(), m_where.params.end());
    code = kzdb::RunChange(conn, sql, set.params, &changes);
    if (code != kOk) return FailFromConnection(code, conn);
  } else {
    if (m_layout == nullptr || m_layout->update_set == nullptr || m_rowBuffer == nullptr) {
      return Fail(kzdb::kErrNoColumns, kzdb::CodeText(kzdb::kErrNoColumns));
    }
    std::string sql =
        "UPDATE " + QuotedName(m_name) + " SET " + m_layout->update_set + " WHERE " + m_where.sql;
    // This text is put together for each call and has no fixed address to be found by, so the head
    // is null and the whole SQL travels as the tail. The filter's values follow the columns.
    code = BindRowBuffer(conn, nullptr, sql, m_where.params, &changes);
    if (code != kOk) return code;
  }
  // SQLite counts a matched row even when its new values equal the old ones, so 0 means that the
  // filter found nothing.
  return changes == 0 ? kNoRow : kOk;
}

int DBtable::rowDelete() {
  if (m_kind != 1) return Fail(kzdb::kErrNotATable, kzdb::CodeText(kzdb::kErrNotATable));
  if (m_whereError != 0) return Fail(m_whereError, kzdb::CodeText(m_whereError));
  if (m_where.empty()) return Fail(kzdb::kErrNoWhere, kzdb::CodeText(kzdb::kErrNoWhere));
  std::shared_ptr<kzdb::Connection> conn;
  int code = Connect(&conn);
  if (code != kOk) return code;
  int changes = 0;
  code = kzdb::RunChange(conn, "DELETE FROM " + QuotedName(m_name) + " WHERE " + m_where.sql,
                         m_where.params, &changes);
  if (code != kOk) return FailFromConnection(code, conn);
  return changes == 0 ? kNoRow : kOk;
}

int DBtable::isObjectInDB(bool& exists) {
  exists = false;
  // Answered without a connection: a cursor is only SQL text held by the accessor, with nothing
  // stored to look for.
  if (m_kind == 3) {
    exists = true;
    return kOk;
  }
  std::shared_ptr<kzdb::Connection> conn;
  int code = Connect(&conn);
  if (code != kOk) return code;
  if (m_kind == 2) {
    // A C++ body counts as well as one stored in the database.
    if (kzdb::HasNativeProcedure(m_name)) {
      exists = true;
      return kOk;
    }
    kzdb::Result r;
    code = kzdb::OpenStatement(conn, "SELECT 1 FROM kz_procedure WHERE name = ?",
                               {kzdb::Value::Text(m_name)}, &r);
    if (code == kOk) code = r.Prime();
    if (code == kOk) {
      exists = true;
      return kOk;
    }
    // A missing procedure is a successful answer with `exists` still false; other codes are
    // failures of the lookup itself.
    if (code != kNoRow) return FailFromConnection(code, conn);
    return kOk;
  }
  kzdb::Result r;
  code = kzdb::OpenStatement(
      conn,
      "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE",
      {kzdb::Value::Text(m_name)}, &r);
  if (code == kOk) code = r.Prime();
  // SQLite ignores ASCII case in table names, hence NOCASE in the query: "Jobs" finds "jobs".
  if (code == kOk) exists = true;
  if (kzdb::IsError(code)) return FailFromConnection(code, conn);
  return kOk;
}

// The stored message is used only if `code` is that of the last failure. It is copied to
// m_errorText, so a later failure does not change the text the caller holds.
const char* DBtable::getErrorStr(int code) {
  if (code == m_lastCode && !m_lastError.empty()) {
    m_errorText = m_lastError;
  } else {
    m_errorText = kzdb::CodeText(code);
  }
  return m_errorText.c_str();
}

// Also lifts a refusal, but leaves m_text alone: a batch dropped by that refusal has to be set
// again before a cursor can run.
void DBtable::ClearBoundInputs() {
  m_inputs.clear();
  m_refusal.clear();
}

// The order of the calls is the order of the inputs.
void DBtable::BindInput(KZDBDataTypeBase* input) { m_inputs.push_back(InputValue(input)); }

int DBtable::valuesClauseCheck(unsigned long length) {
  m_valuesClauseCheck = length;
  return kOk;
}

int DBtable::querySizeCheck(unsigned long size, bool) {
  m_querySizeCheck = size;
  return kOk;
}

bool DBtable::acceptWhereText(const char* input, const char* text) {
  m_refusal.clear();
  std::string why;
  if (kzdb::CheckWhereText(text, &why)) return true;
  // The batch is dropped too, so an earlier text cannot run in place of the refused one.
  m_text.clear();
  m_refusal = std::string(input != nullptr ? input : "where text") + " refused: " + why;
  Fail(kzdb::kErrBadFormat, m_refusal);
  return false;
}

int DBtable::CallDBsprintfWrapper(const char* fmt, ...) {
  m_refusal.clear();
  va_list ap;
  va_start(ap, fmt);
  bool ok = kzdb::FormatSqlV(&m_text, fmt, ap);
  va_end(ap);
  if (!ok) return Fail(kzdb::kErrBadFormat, kzdb::CodeText(kzdb::kErrBadFormat));
  // A text argument written into SQL code (a table name, a where clause)
  // must not bring statements of its own into the batch.
  if (kzdb::CountSqlStatements(m_text.sql) > kzdb::CountSqlStatements(fmt)) {
    m_text = kzdb::SqlText();
    m_refusal = "the formatted text holds more statements than its template";
    return Fail(kzdb::kErrBadFormat, m_refusal);
  }
  m_text.sql = kzdb::NormalizeSql(m_text.sql);
  return kOk;
}

std::string DBtable::getFormattedText() const {
  return kzdb::RenderSql(m_text.empty() ? m_where : m_text);
}

int getOneRow(DBtable* table, bool, int, int) {
  if (table == nullptr) return kzdb::kErrNoColumns;
  // Two rows are enough to tell one from several. Fetch puts the first into the buffer, and Prime
  // then looks for a second without touching the buffer. Any cursor open on this accessor is
  // ended.
  int code = table->OpenRows(2);
  if (code != kOk) return code;
  code = table->Fetch();
  if (code == kOk) {
    int more = table->m_result.Prime();
    if (more == kOk) {
      code = kzdb::kMoreThanOneRow;
      table->Fail(code, kzdb::CodeText(code));
    } else if (kzdb::IsError(more)) {
      code = table->Fail(more, table->m_result.error());
    }
  }
  table->m_result.Close();
  return code;
}

int getNextRow(DBtable* table, int* position, int, int) {
  if (table == nullptr || position == nullptr) return kzdb::kErrParameter;
  if (!table->m_cursorOpen) {
    // Without an open cursor, the position decides: 0 starts a read, anything else continues the
    // one in m_result.
    if (*position == 0) {
      int code = table->OpenRows(0);
      if (code != kOk) return code;
    } else if (!table->m_result.open()) {
      return kNoRow;  // this read ended (or failed) already
    }
  }
  int code = table->Fetch();
  if (code == kOk) {
    // Only a row moves the position. After three rows it stays 3, so calls past the end answer
    // 100; after an empty read it is still 0, and the next call runs the read again.
    ++*position;
  } else if (!table->m_cursorOpen) {
    table->m_result.Close();  // the end, or an error: let the connection go
  }
  return code;
}

int rowInsert(DBtable* table, bool flag) {
  return table != nullptr ? table->rowInsert(flag) : kzdb::kErrNoColumns;
}

void log_error(const char* file, int line, const char* fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  // Text beyond 2047 characters is cut off.
  std::vsnprintf(text, sizeof(text), fmt != nullptr ? fmt : "", ap);
  va_end(ap);
  const char* base = file != nullptr ? std::strrchr(file, '/') : nullptr;
  // The tag keeps only the file's last path part: "a/b/jobs.cc" and 12 give "jobs.cc:12". A null
  // file gives "?".
  std::string tag = std::string(base != nullptr ? base + 1 : (file != nullptr ? file : "?")) + ":" +
                    std::to_string(line);
  // Looked up on the first call only; C++ makes this initialization happen once even when threads
  // race to it.
  static const int log_id = EvDebug::getLogId("KzDbLib");
  EvDebug writer;
  EvDebugFileInstance instance;
  if (log_id > 0) writer.initialize(instance, log_id, 0, false, "");
  writer.Error(tag.c_str(), text);
}
