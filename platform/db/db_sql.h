// Component platform/db: stands in for the closed database-access library, over SQLite.
// SQL text handling of the database library: values, the one quoting helper,
// the printf-style SQL formatter and the normaliser of N'...' literals.
//
// Every text of a caller that ends up in SQL passes through FormatSql (where
// clauses, update clauses, values clauses, cursor texts). The formatter keeps
// values out of the SQL text wherever it can: an integer conversion in SQL
// code ("id = %d") and a text conversion that forms a whole string literal
// ("name = '%s'", "N'%s'") become a bound parameter "?". A text conversion
// inside a longer literal ("'%s%%'") is written with its quotes doubled by
// QuoteSqlText's rule. Only a text conversion in plain SQL code ("%s" outside
// quotes) is written as it stands: it is for SQL fragments the caller builds
// itself (a table name, a where clause), and a caller who puts a value into
// such a fragment quotes it with QuoteSqlText.
#ifndef KZ_PLATFORM_DB_SQL_H_
#define KZ_PLATFORM_DB_SQL_H_

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace kzdb {

// One SQL value: NULL, a 64-bit integer, a double or a text.
struct Value {
  enum Kind : uint8_t { kNull, kInt, kReal, kText };
  Kind kind = kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;

  static Value Null() { return Value(); }
  static Value Int(int64_t v) {
    Value x;
    x.kind = kInt;
    x.i = v;
    return x;
  }
  static Value Real(double v) {
    Value x;
    x.kind = kReal;
    x.d = v;
    return x;
  }
  // A null pointer gives NULL.
  static Value Text(const char* v) {
    Value x;
    if (v != nullptr) {
      x.kind = kText;
      x.s = v;
    }
    return x;
  }
  static Value Text(std::string v) {
    Value x;
    x.kind = kText;
    x.s = std::move(v);
    return x;
  }
};

// SQL text with its parameters: each anonymous "?" of `sql`, in text order,
// takes the next element of `params`.
struct SqlText {
  std::string sql;
  std::vector<Value> params;

  bool empty() const { return sql.empty(); }
  void clear() {
    sql.clear();
    params.clear();
  }
};

// The quoting helper: `text` as an SQL string literal, in single quotes with
// every single quote doubled ("it's" gives 'it''s'). A null text gives NULL.
std::string QuoteSqlText(const char* text);

// Appends `text` with every `quote` character doubled (for a text placed
// inside an existing literal or quoted name; ']' for a bracketed name).
void AppendEscaped(std::string* out, const char* text, char quote);

// Formats `fmt` and its arguments (the printf conventions) into `out`,
// parameterised as described at the top of this file. Returns false, with
// `out` cleared, for a format that cannot be SQL (a %n conversion).
bool FormatSqlV(SqlText* out, const char* fmt, va_list ap);
bool FormatSql(SqlText* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Rewrites every N'...' literal of `sql` to '...' (SQLite has no national
// strings). Quoted names, string contents and comments are left alone.
std::string NormalizeSql(const std::string& sql);

// The number of SQL statements in `sql`: the ';'-separated pieces that hold
// code (quotes, quoted names and comments are read as SQLite reads them).
int CountSqlStatements(const std::string& sql);

// The text with each parameter written in place as a literal (texts quoted
// with QuoteSqlText). For tests and diagnostics: it holds the values, so it
// must never be written to a log.
std::string RenderSql(const SqlText& text);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_SQL_H_
