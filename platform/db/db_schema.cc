#include "platform/db/db_schema.h"

#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_sql.h"

extern const char kz_db_schema[];
extern const std::size_t kz_db_schema_size;
extern const char kz_db_procedures[];
extern const std::size_t kz_db_procedures_size;

namespace kzdb {

namespace {

const char kOwnTables[] =
    "CREATE TABLE kz_schema (version INTEGER NOT NULL, checksum TEXT NOT NULL,"
    " created INTEGER NOT NULL);"
    "CREATE TABLE kz_procedure (name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
    " params TEXT NOT NULL DEFAULT '', body TEXT NOT NULL);";

std::string SchemaText() { return std::string(kz_db_schema, kz_db_schema_size); }
std::string ProcedureText() { return std::string(kz_db_procedures, kz_db_procedures_size); }

// Runs `sql` as one query returning one integer; -1 on failure.
int64_t QueryInt(Connection* conn, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn->handle(), sql, -1, &st, nullptr) != SQLITE_OK) return -1;
  int64_t v = -1;
  if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

const char kCountTables[] = "SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'";

int CreateSchema(Connection* conn, std::string* error) {
  int code = conn->Exec("BEGIN IMMEDIATE");
  if (code != kOk) {
    *error = "cannot create the schema of " + conn->path() + ": " + conn->last_error();
    return code;
  }
  // Another process may have created it while this one waited.
  if (QueryInt(conn, kCountTables) != 0) {
    conn->Exec("ROLLBACK");
    return -1;
  }
  code = conn->Exec(kOwnTables);
  if (code == kOk) code = conn->Exec(NormalizeSql(SchemaText()).c_str());
  if (code == kOk) code = conn->Exec(ProcedureText().c_str());
  if (code == kOk) {
    char insert[200];
    std::snprintf(insert, sizeof(insert),
                  "INSERT INTO kz_schema(version, checksum, created) VALUES(%d, '%s', %" PRId64 ")",
                  SchemaVersion(), SchemaChecksum().c_str(),
                  static_cast<int64_t>(std::time(nullptr)));
    code = conn->Exec(insert);
  }
  if (code == kOk) code = conn->Exec("COMMIT");
  if (code != kOk) {
    *error = "cannot create the schema of " + conn->path() + ": " + conn->last_error();
    conn->Exec("ROLLBACK");
  }
  return code;
}

int CheckVersion(Connection* conn, std::string* error) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(conn->handle(), "SELECT version, checksum FROM kz_schema", -1, &st,
                              nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    *error = "the database " + conn->path() +
             " is not a management database of this system (it has no schema record)";
    return kErrSchema;
  }
  int64_t version = -1;
  std::string checksum;
  if (sqlite3_step(st) == SQLITE_ROW) {
    version = sqlite3_column_int64(st, 0);
    const unsigned char* t = sqlite3_column_text(st, 1);
    checksum = t != nullptr ? reinterpret_cast<const char*>(t) : "";
  }
  sqlite3_finalize(st);
  if (version == SchemaVersion() && checksum == SchemaChecksum()) return kOk;
  *error = "the management database " + conn->path() + " has schema version " +
           std::to_string(version) + " (checksum " + checksum + ") but this build needs version " +
           std::to_string(SchemaVersion()) + " (checksum " + SchemaChecksum() +
           "); there is no migration between them: move the file away to get a new database";
  return kErrSchema;
}

}  // namespace

int SchemaVersion() {
  static const int version = [] {
    std::string text = SchemaText();
    const char kMark[] = "kz-schema-version:";
    size_t at = text.find(kMark);
    if (at == std::string::npos) return 0;
    return std::atoi(text.c_str() + at + sizeof(kMark) - 1);
  }();
  return version;
}

std::string SchemaChecksum() {
  static const std::string sum = [] {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (const std::string& part : {SchemaText(), std::string("\n"), ProcedureText()}) {
      for (unsigned char c : part) {
        h ^= c;
        h *= 1099511628211ull;
      }
    }
    char buf[17];
    std::snprintf(buf, sizeof(buf), "%016" PRIx64, h);
    return std::string(buf);
  }();
  return sum;
}

int EnsureSchema(Connection* conn, std::string* error) {
  int64_t tables = QueryInt(conn, kCountTables);
  if (tables < 0) {
    int code = conn->SetError(sqlite3_errcode(conn->handle()));
    *error = "cannot read the database " + conn->path() + ": " + conn->last_error();
    return code;
  }
  if (tables == 0) {
    int code = CreateSchema(conn, error);
    if (code != -1) return code;
  }
  return CheckVersion(conn, error);
}

}  // namespace kzdb
