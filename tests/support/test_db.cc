/*
 * Prepares a management database in a temporary home through the library, then looks at its file
 * over plain SQLite connections opened and closed per call. The TestDb query methods only find the
 * file's path and hand over to the free functions.
 */
#include "support/test_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"

namespace kztest {

namespace {

// The tables of the objects declared under tests/rows.
const char kTestTables[] = R"sql(
CREATE TABLE KzTestItem (
  id INTEGER PRIMARY KEY,
  name TEXT COLLATE NOCASE,
  note TEXT,
  amount INTEGER,
  created INTEGER,
  ratio REAL,
  stamp TEXT,
  flags INTEGER);
CREATE TABLE kzTestPair (
  "left" INTEGER NOT NULL,
  "right" INTEGER NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  PRIMARY KEY ("left", "right"));
CREATE TABLE KzTestLog (id INTEGER PRIMARY KEY, what TEXT);
CREATE TABLE KzTestRace (a INTEGER, b INTEGER, c TEXT);
)sql";

}  // namespace

TestDb::TestDb(const std::string& instance, const std::string& settings)
    : home_(instance, settings) {
  // home_ is built before this body runs, so the process home is already the new directory here.
  kzdb::CloseIdleConnections();
  kzdb::SetDatabasePath("");
  std::string error;
  // EXPECT, as a fatal ASSERT cannot be used in a constructor.
  EXPECT_EQ(kzdb::ExecSql(kTestTables, &error), kzdb::kOk) << error;
  std::string procedures = ReadFile(KZ_TEST_PROCEDURES_SQL);
  EXPECT_FALSE(procedures.empty());
  EXPECT_EQ(kzdb::ExecSql(procedures, &error), kzdb::kOk) << error;
}

// Runs before home_ is destroyed, so idle connections are closed before the directory goes.
TestDb::~TestDb() { kzdb::CloseIdleConnections(); }

std::string TestDb::path() const { return kzdb::DatabasePath(); }

std::string TestDb::Exec(const std::string& sql) const { return ExecOnFile(path(), sql); }

std::string ExecOnFile(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string result;
  // A missing file is an error, not a new empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    result = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
  } else {
    // Waits up to 10 seconds for another connection's lock.
    sqlite3_busy_timeout(db, 10000);
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      result = message != nullptr ? message : "error";
    }
    sqlite3_free(message);
  }
  // A failed open usually still yields a handle that must be closed; null is accepted too.
  sqlite3_close(db);
  return result;
}

int64_t TestDb::QueryInt(const std::string& sql) const {
  std::string text = QueryText(sql);
  // A NULL column gives -1 as well, since QueryText returns it as empty text.
  return text.empty() ? -1 : std::stoll(text);
}

std::string TestDb::QueryText(const std::string& sql) const { return QueryTextOnFile(path(), sql); }

std::string QueryTextOnFile(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      // Copied before sqlite3_finalize, which ends the life of SQLite's text.
      out = t != nullptr ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace kztest
