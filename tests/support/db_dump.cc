/*
 * Turns a database into sorted text lines and compares such lists. DumpRows does the reading over
 * one read-only connection: it lists the tables, asks the filter for a condition on each, and
 * selects the matching rows. A failed query ends the table loop, and its error text stays in the
 * connection object until the current test is failed with it. DiffDumps and LinesStartingWith work
 * on the lines alone.
 */
#include "support/db_dump.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <iterator>

namespace kztest {

namespace {

// A read-only connection that closes itself.
class ReadOnlyDb {
 public:
  explicit ReadOnlyDb(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      // SQLite can hand back a handle even when the open fails; the message is read from it, and
      // the destructor still closes it.
      error_ = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open " + path;
    } else {
      // Another process may hold a lock on the file, so a query retries for up to ten seconds
      // before it fails as busy.
      sqlite3_busy_timeout(db_, 10000);
    }
  }
  ~ReadOnlyDb() { sqlite3_close(db_); }
  ReadOnlyDb(const ReadOnlyDb&) = delete;
  ReadOnlyDb& operator=(const ReadOnlyDb&) = delete;

  // Each row of `sql`, its columns' texts joined by '|'. False with error().
  bool Rows(const std::string& sql, std::vector<std::string>* rows) {
    // An error sticks: after a failed open or query later calls return at once, so error() keeps
    // the first cause.
    if (!error_.empty()) return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
      return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        if (i > 0) row += '|';
        row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
      rows->push_back(row);
    }
    // The message is copied before the statement is finalized, as later SQLite calls may replace
    // it. Rows read before the error stay in `rows`.
    if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
  }

  const std::string& error() const { return error_; }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

// `name` as an SQL identifier.
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  // A double quote inside the name is doubled: a"b becomes "a""b".
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::vector<std::string> DumpDatabase(const std::string& path) {
  return DumpRows(path, [](const std::string&, const std::vector<std::string>&) { return "1"; });
}

std::vector<std::string> DumpRows(const std::string& path, const RowFilter& filter) {
  std::vector<std::string> lines;
  ReadOnlyDb db(path);
  std::vector<std::string> tables;
  bool ok = db.Rows(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "ORDER BY name",
      &tables);
  for (size_t t = 0; ok && t < tables.size(); ++t) {
    std::vector<std::string> columns;
    ok = db.Rows("SELECT name FROM pragma_table_info(" + Quoted(tables[t]) + ") ORDER BY cid",
                 &columns);
    if (!ok || columns.empty()) continue;
    const std::string where = filter(tables[t], columns);
    if (where.empty()) continue;
    // quote() writes each value as an SQL literal: text and numbers stay apart.
    std::string select = "SELECT 'x'";
    for (const std::string& c : columns) select += ", quote(" + Quoted(c) + ")";
    std::vector<std::string> rows;
    ok = db.Rows(select + " FROM " + Quoted(tables[t]) + " WHERE " + where, &rows);
    // The constant 'x' lets each column be added with a comma before it. Table T with values 1 and
    // 'z' gives "x|1|'z'"; dropping the x leaves "T|1|'z'".
    for (const std::string& row : rows) lines.push_back(tables[t] + row.substr(1));
  }
  // Sorting comes before the error line is added, so that line stays last.
  std::sort(lines.begin(), lines.end());
  if (!ok) {
    ADD_FAILURE() << "cannot dump " << path << ": " << db.error();
    lines.push_back("error: " + db.error());
  }
  return lines;
}

std::string DumpDiff::ToString() const {
  std::string out;
  for (const std::string& line : added) out += "+ " + line + "\n";
  for (const std::string& line : removed) out += "- " + line + "\n";
  return out;
}

// set_difference needs sorted input, so copies are sorted and callers may pass any order.
// Duplicates count: a line twice in `before` and once in `after` is removed once.
DumpDiff DiffDumps(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::vector<std::string> a = before, b = after;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  DumpDiff diff;
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(diff.added));
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(diff.removed));
  return diff;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  }
  return out;
}

}  // namespace kztest
