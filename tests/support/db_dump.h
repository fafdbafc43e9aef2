// A whole SQLite database as text, to show exactly which rows a request
// changed: every row of every table as one line, and the difference of two
// such dumps.
#ifndef KZ_TESTS_SUPPORT_DB_DUMP_H_
#define KZ_TESTS_SUPPORT_DB_DUMP_H_

#include <functional>
#include <string>
#include <vector>

namespace kztest {

// Every row of every table of the SQLite file at `path` (opened read-only,
// as another process would), one line each: the table's name, then the row's
// values as SQL literals ('text', 12, NULL, X'00'), joined by '|'; sorted.
// On failure the lines so far and a last line "error: <text>", and the
// current test fails.
std::vector<std::string> DumpDatabase(const std::string& path);

// Picks rows for DumpRows: handed a table's name and its column names,
// answers an SQL condition on its rows ("1" for all), or "" to leave the
// table out.
using RowFilter =
    std::function<std::string(const std::string& table, const std::vector<std::string>& columns)>;

// The lines of DumpDatabase (same form, sorted) for the rows `filter` picks.
// On failure as DumpDatabase.
std::vector<std::string> DumpRows(const std::string& path, const RowFilter& filter);

// What changed between two dumps: the lines only `after` has, and those
// only `before` has (a row changed in place is one of each).
struct DumpDiff {
  std::vector<std::string> added;
  std::vector<std::string> removed;

  bool empty() const { return added.empty() && removed.empty(); }
  // "+ line" for each added line and "- line" for each removed one, one per
  // line ("" when nothing changed): readable in a failed expectation.
  std::string ToString() const;
};

// The lines of a dump (or of one side of a diff) that start with `prefix`,
// e.g. "APP_Application|": the rows of one table.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix);

// The difference of two dumps of DumpDatabase.
DumpDiff DiffDumps(const std::vector<std::string>& before, const std::vector<std::string>& after);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_DB_DUMP_H_
