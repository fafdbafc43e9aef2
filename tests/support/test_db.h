// A management database for one test: a fresh temporary home whose database
// gets the schema of the build plus the tables and procedures the tests
// declare (tests/rows/*.kzdb), and a bare SQLite connection to look at the
// file from outside the library.
#ifndef KZ_TESTS_SUPPORT_TEST_DB_H_
#define KZ_TESTS_SUPPORT_TEST_DB_H_

#include <cstdint>
#include <string>

#include "support/temp_home.h"

namespace kztest {

class TestDb {
 public:
  // Makes the home (see TempHome), forgets pooled connections of earlier
  // tests, creates the database through the library and adds the tests'
  // tables and procedure bodies. Fails the current test on error.
  explicit TestDb(const std::string& instance = "", const std::string& settings = "");
  ~TestDb();
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  const TempHome& home() const { return home_; }
  // The database file.
  std::string path() const;

  // Runs SQL on a bare connection of the test's own. Returns "" or the error.
  std::string Exec(const std::string& sql) const;
  // The first column of the first row as a number (-1 when there is no row
  // or the query fails) or as text ("" then).
  int64_t QueryInt(const std::string& sql) const;
  std::string QueryText(const std::string& sql) const;

 private:
  TempHome home_;
};

// Runs SQL on a bare connection of its own to the SQLite file at `path`, as
// another process would (for a database a service made in its home).
// Returns "" or the error; a file that does not exist is an error.
std::string ExecOnFile(const std::string& path, const std::string& sql);
// The first column of the first row of `sql` on the SQLite file at `path`,
// as text ("" when there is no row or the query fails).
std::string QueryTextOnFile(const std::string& path, const std::string& sql);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_TEST_DB_H_
