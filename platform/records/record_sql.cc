/*
 * Runs one statement or stored procedure for the record classes and converts column values to
 * numbers or text. Query, Change and ProcedureRow each get their connection through Connect, which
 * is also where a planned fault stops the work before any SQL runs. They return a code and, on an
 * error, put its text in *error, so error must point to a string.
 */
#include "platform/records/record_sql.h"

#include <sqlite3.h>

#include <cstdlib>
#include <memory>

#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_exec.h"
#include "platform/base/fault.h"

namespace kzrec {
namespace {

// The connection for `tran`, or an error code. The fault plan's "db.exec"
// fails the work as an SQLite error would.
int Connect(DBtran* tran, std::shared_ptr<kzdb::Connection>* conn, std::string* error) {
  int code = ConnectionForTran(tran, conn, error);
  if (code != kzdb::kOk) return code;
  // A nonzero f is used as an SQLite result code: a planned 7 gives the same code as the
  // out-of-memory handlers below.
  if (uint64_t f = kzplatform::FaultCheck("db.exec")) {
    code = kzdb::FromSqlite(static_cast<int>(f));
    *error = "fault plan: " + kzdb::CodeText(code);
    kzdb::NoteFailure(code, *error);
    return code;
  }
  return kzdb::kOk;
}

}  // namespace

int Query(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
          std::vector<Row>* rows, std::string* error) {
  try {
    std::shared_ptr<kzdb::Connection> conn;
    int code = Connect(tran, &conn, error);
    if (code != kzdb::kOk) return code;
    const std::vector<kzdb::Value> no_inputs;
    std::vector<Row> unused;
    kzdb::ProcContext ctx(conn, no_inputs, &unused);
    // Rows are collected here and moved to the caller only after the statement succeeds, so a
    // statement that fails partway adds none. Rows the caller already had stay in front.
    std::vector<Row> got;
    code = ctx.Query(sql, params, rows == nullptr ? nullptr : &got);
    if (code != kzdb::kOk) {
      *error = conn->last_error();
      return code;
    }
    if (rows != nullptr) {
      for (Row& r : got) rows->push_back(std::move(r));
    }
    return kzdb::kOk;
  } catch (...) {
    *error = "out of memory";
    return kzdb::FromSqlite(7);  // SQLITE_NOMEM
  }
}

int Change(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
           int* changes, std::string* error, int64_t* rowid) {
  // Cleared before anything can fail, so the caller never sees an old id after an error.
  if (rowid != nullptr) *rowid = 0;
  try {
    std::shared_ptr<kzdb::Connection> conn;
    int code = Connect(tran, &conn, error);
    if (code != kzdb::kOk) return code;
    // Counted even when the caller passes no changes pointer, because n decides whether the row id
    // is read. SQLite keeps the id of an earlier insert when a statement inserts nothing, so
    // without that test an old id would be returned.
    int n = 0;
    code = kzdb::RunChange(conn, kzdb::NormalizeSql(sql), params, &n);
    if (code != kzdb::kOk) {
      *error = conn->last_error();
      return code;
    }
    if (changes != nullptr) *changes = n;
    // Read straight after the statement on the same connection. Nothing
    // keeps another thread off this connection meanwhile (work may run on
    // another thread's open transaction), so the insert's own id is only
    // certain while its caller is the one working on the connection.
    if (rowid != nullptr && n > 0) *rowid = sqlite3_last_insert_rowid(conn->handle());
    return kzdb::kOk;
  } catch (...) {
    *error = "out of memory";
    return kzdb::FromSqlite(7);
  }
}

int ProcedureRow(DBtran* tran, const std::string& name, const std::vector<kzdb::Value>& inputs,
                 const kzdb::ObjectLayout* layout, void* row, std::string* error) {
  try {
    std::shared_ptr<kzdb::Connection> conn;
    int code = Connect(tran, &conn, error);
    if (code != kzdb::kOk) return code;
    kzdb::Result result;
    code = kzdb::OpenProcedure(conn, name, inputs, &result);
    if (code != kzdb::kOk) {
      *error = conn->last_error().empty() ? kzdb::CodeText(code) : conn->last_error();
      return code;
    }
    // Only the first row is fetched. The code is passed on as it is, so 100 for no row reaches the
    // caller, and a text is set only for real errors.
    code = result.Next(layout, row, nullptr);
    if (kzdb::IsError(code))
      *error = result.error().empty() ? kzdb::CodeText(code) : result.error();
    return code;
  } catch (...) {
    *error = "out of memory";
    return kzdb::FromSqlite(7);
  }
}

// Fractions are cut toward zero, so 2.9 gives 2. Text is read up to its first non-digit: "12abc"
// gives 12 and "abc" gives 0.
int64_t AsInt(const kzdb::Value& v) {
  switch (v.kind) {
    case kzdb::Value::kInt:
      return v.i;
    case kzdb::Value::kReal:
      return static_cast<int64_t>(v.d);
    case kzdb::Value::kText:
      return std::strtoll(v.s.c_str(), nullptr, 10);
    default:
      return 0;
  }
}

// A real always gets six decimals, so 2.5 becomes "2.500000".
std::string AsText(const kzdb::Value& v) {
  switch (v.kind) {
    case kzdb::Value::kText:
      return v.s;
    case kzdb::Value::kInt:
      return std::to_string(v.i);
    case kzdb::Value::kReal:
      return std::to_string(v.d);
    default:
      return "";
  }
}

// The release is joined in as SQL and not bound, so pass an expression such as a column or
// placeholder. A buildNum of 80 gives "0(BUILD80)". An unknown release makes the inner SELECT
// NULL, which COALESCE turns into ''.
std::string InstallBuildSql(const std::string& release) {
  return "COALESCE((SELECT '0(BUILD' || buildNum || ')' FROM simAllOstrelRel WHERE id = " +
         release + "), '')";
}

}  // namespace kzrec
