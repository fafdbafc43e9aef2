/*
 * Brings a SQLite database to the schema carried in this build's embedded texts, or refuses it.
 * EnsureSchema reads the version first and stops there when both it and the stored procedure
 * bodies match. Otherwise it takes the write lock, reads again, creates the whole schema in an
 * empty file or applies numbered steps to an older one, then stores differing procedures and
 * records the version. All of that is one transaction, so a failure at any point undoes it. The
 * embedded texts are parsed once, on first use, into statics that later calls share.
 */
#include "platform/db/db_schema.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/base/fault.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_sql.h"

// Each text is read by its pointer and size together, so nothing here relies on a terminating NUL.
extern const char kz_db_schema[];
extern const std::size_t kz_db_schema_size;
extern const char kz_db_procedures[];
extern const std::size_t kz_db_procedures_size;
extern const char kz_db_migrations[];
extern const std::size_t kz_db_migrations_size;

namespace kzdb {

namespace {

// Used both for a new file and for the in-memory database of Procedures(), so the generated
// inserts meet the same columns in both. NOCASE on the key makes names that differ only in case
// one row, which INSERT OR REPLACE in StoreProcedures then overwrites.
const char kProcedureTable[] =
    "CREATE TABLE kz_procedure (name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
    " params TEXT NOT NULL DEFAULT '', body TEXT NOT NULL);";

// The build puts this line, then the file name, before each step's text.
const char kStepMark[] = "-- kz-migration-step: ";

// Counts indexes, views and triggers as well as tables. ReadVersionInTransaction takes 0 as an
// empty file that may be given the schema.
const char kCountTables[] = "SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'";

std::string SchemaText() { return std::string(kz_db_schema, kz_db_schema_size); }

// Copies the text, since SQLite's pointer lasts only until the next step or finalize. NULL becomes
// "", as a std::string cannot be built from a null pointer.
std::string ColumnText(sqlite3_stmt* st, int i) {
  const unsigned char* t = sqlite3_column_text(st, i);
  return t != nullptr ? reinterpret_cast<const char*>(t) : "";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Runs `sql`, a query of one integer. Returns 0 and *out, kNoRow, or an
// error code with the connection's last_error() set.
int QueryInt(Connection* conn, const char* sql, int64_t* out) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(conn->handle(), sql, -1, &st, nullptr);
  if (rc != SQLITE_OK) return conn->SetError(rc);
  rc = sqlite3_step(st);
  int code = kOk;
  if (rc == SQLITE_ROW) {
    *out = sqlite3_column_int64(st, 0);
  } else if (rc == SQLITE_DONE) {
    code = kNoRow;
  } else {
    code = conn->SetError(rc);
  }
  sqlite3_finalize(st);
  return code;
}

struct Procedure {
  std::string name;
  std::string params;
  std::string body;
};

struct BuildProcedures {
  std::vector<Procedure> list;
  std::string error;  // "" when the generated SQL was read
};

// This build's procedure bodies, read once from the generated SQL (inserts
// into kz_procedure) through a private in-memory database.
const BuildProcedures& Procedures() {
  // The result, a load error included, is kept for the life of the process. StaleProcedures hands
  // out pointers into this list, so it must not change once built.
  static const BuildProcedures procs = [] {
    BuildProcedures out;
    std::string text(kz_db_procedures, kz_db_procedures_size);
    sqlite3* mem = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open(":memory:", &mem) != SQLITE_OK ||
        sqlite3_exec(mem, kProcedureTable, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(mem, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(mem, "SELECT name, params, body FROM kz_procedure ORDER BY name", -1,
                           &st, nullptr) != SQLITE_OK) {
      out.error = std::string("the procedure bodies of this build do not load: ") +
                  (mem != nullptr ? sqlite3_errmsg(mem) : "out of memory");
    } else {
      while (sqlite3_step(st) == SQLITE_ROW) {
        out.list.push_back({ColumnText(st, 0), ColumnText(st, 1), ColumnText(st, 2)});
      }
    }
    // The statement has to go before the connection, because sqlite3_close refuses while one is
    // open. Both calls accept null, and a failed open can still leave a handle to close.
    sqlite3_finalize(st);
    sqlite3_close(mem);
    return out;
  }();
  return procs;
}

// The procedures of this build whose body or inputs the database lacks or
// holds otherwise. Returns 0 and *stale, or an error code.
int StaleProcedures(Connection* conn, std::vector<const Procedure*>* stale, std::string* error) {
  stale->clear();
  const BuildProcedures& build = Procedures();
  // The list is empty when the load failed, and without this check that would pass for a database
  // with nothing stale.
  if (!build.error.empty()) {
    *error = build.error;
    return conn->SetOwnError(kErrSchema, build.error);
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(conn->handle(), "SELECT name, params, body FROM main.kz_procedure",
                              -1, &st, nullptr);
  std::unordered_map<std::string, std::pair<std::string, std::string>> held;
  // rc is set back to SQLITE_OK only to go round again. SQLITE_DONE is thus the one good ending,
  // and a failed prepare skips the loop and is reported by the same branch as a failed step.
  while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    held[Lower(ColumnText(st, 0))] = {ColumnText(st, 1), ColumnText(st, 2)};
    rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    int code = conn->SetError(rc);
    *error = "cannot read the procedure bodies of " + conn->path() + ": " + conn->last_error();
    return code;
  }
  // Walks this build's procedures only: one that the database holds and this build lacks is
  // neither reported nor removed. Names compare without case, inputs and bodies byte for byte.
  for (const Procedure& p : build.list) {
    auto it = held.find(Lower(p.name));
    if (it == held.end() || it->second.first != p.params || it->second.second != p.body) {
      stale->push_back(&p);
    }
  }
  return kOk;
}

// Stores this build's procedure bodies where the database's differ.
int StoreProcedures(Connection* conn, std::string* error) {
  std::vector<const Procedure*> stale;
  int code = StaleProcedures(conn, &stale, error);
  if (code != kOk || stale.empty()) return code;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(
      conn->handle(),
      "INSERT OR REPLACE INTO main.kz_procedure(name, params, body) VALUES(?, ?, ?)", -1, &st,
      nullptr);
  for (size_t i = 0; rc == SQLITE_OK && i < stale.size(); ++i) {
    // SQLITE_STATIC makes SQLite keep the pointers without copying; the strings live in the static
    // list of Procedures(), which outlasts the statement.
    sqlite3_bind_text(st, 1, stale[i]->name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, stale[i]->params.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, stale[i]->body.c_str(), -1, SQLITE_STATIC);
    rc = sqlite3_step(st);
    // A statement must be reset before it is bound again. The reset also turns SQLITE_DONE into
    // SQLITE_OK, which lets the loop go on, while a failed step leaves its code in rc and ends it.
    if (rc == SQLITE_DONE) rc = sqlite3_reset(st);
  }
  if (rc != SQLITE_OK) code = conn->SetError(rc);
  sqlite3_finalize(st);
  if (code != kOk) {
    *error = "cannot store the procedure bodies in " + conn->path() + ": " + conn->last_error();
  }
  return code;
}

std::string Describe(const Connection* conn) { return "the management database " + conn->path(); }

int RefuseNewer(Connection* conn, int version, std::string* error) {
  *error = Describe(conn) + " has schema version " + std::to_string(version) +
           ", newer than this build, which supports versions up to " +
           std::to_string(SchemaVersion()) +
           ": a newer build has upgraded it and is needed to open it (the file was left as it is)";
  return conn->SetOwnError(kErrSchema, *error);
}

// ReadSchemaVersion inside a transaction, so that its queries see one state
// of the file even while another opener migrates it.
int ReadVersionInTransaction(Connection* conn, int* version, std::string* error) {
  *version = 0;
  int64_t n = 0;
  int code = QueryInt(conn, "PRAGMA user_version", &n);
  // SQLite reports 0 for a file in which user_version was not set, so 0 settles nothing yet: the
  // file may be empty, may hold its version in kz_schema, or may belong to something else.
  if (code == kOk && n > 0) {
    *version = static_cast<int>(n);
    return kOk;
  }
  if (code == kOk) code = QueryInt(conn, kCountTables, &n);
  // *version stays 0, which tells UpgradeLocked to create the schema rather than apply steps.
  if (code == kOk && n == 0) return kOk;
  // Made before the version moved to user_version: kz_schema holds it.
  int64_t old_record = 0;
  if (code == kOk) {
    code = QueryInt(
        conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'kz_schema'",
        &old_record);
  }
  if (code == kOk && old_record == 1) {
    code = QueryInt(conn, "SELECT version FROM kz_schema", &n);
    if (code == kOk && n > 0 && n <= SchemaVersion()) {
      *version = static_cast<int>(n);
      return kOk;
    }
    // A version of 0 or less matches neither branch and falls through to the refusal at the end.
    if (code == kOk && n > SchemaVersion()) return RefuseNewer(conn, static_cast<int>(n), error);
  }
  // kNoRow is let through because a kz_schema table without a row is the same case as no version
  // record.
  if (code != kOk && code != kNoRow) {
    *error = "cannot read the schema version of " + conn->path() + ": " + conn->last_error();
    return code;
  }
  *error = "the database " + conn->path() +
           " is not a management database of this system (it has no schema version record)";
  return conn->SetOwnError(kErrSchema, *error);
}

// Applies the steps that bring a database of `from` to SchemaVersion().
int ApplySteps(Connection* conn, int from, std::string* error) {
  const int target = SchemaVersion();
  const std::string failed = "cannot upgrade " + Describe(conn) + " from schema version " +
                             std::to_string(from) + " to " + std::to_string(target) + ": ";
  const std::vector<MigrationStep>& steps = MigrationSteps();
  // From version 3 to a target of 5 this runs step 4, then step 5; when the two are equal it runs
  // nothing, as when only procedures are stale. Steps are found by number, so their order in the
  // text does not matter. A gap or a duplicate is noticed only when its number is reached, after
  // earlier steps have run, and the caller's rollback undoes those.
  for (int n = from + 1; n <= target; ++n) {
    const MigrationStep* step = nullptr;
    for (const MigrationStep& s : steps) {
      if (s.number != n) continue;
      if (step != nullptr) {
        *error = failed + "this build has two steps numbered " + std::to_string(n) + " (" +
                 step->name + ", " + s.name + ")";
        return conn->SetOwnError(kErrSchema, *error);
      }
      step = &s;
    }
    if (step == nullptr) {
      *error = failed + "this build has no migration step to version " + std::to_string(n);
      return conn->SetOwnError(kErrSchema, *error);
    }
    int code = conn->Exec(NormalizeSql(step->sql).c_str());
    // A fault fails the step after its work, so that a test sees that work undone.
    if (uint64_t f = code == kOk ? kzplatform::FaultCheck("db.migrate") : 0) {
      code = conn->SetOwnError(FromSqlite(static_cast<int>(f)));
    }
    if (code != kOk) {
      *error = failed + "step " + step->name + " failed (" + conn->last_error() +
               "); the file was left at version " + std::to_string(from);
      return code;
    }
  }
  return kOk;
}

// The work of EnsureSchema inside its write transaction.
int UpgradeLocked(Connection* conn, std::string* error) {
  // Read again under the write lock: another opener may have done the work.
  int version = 0;
  int code = ReadSchemaVersion(conn, &version, error);
  if (code != kOk) return code;
  const int target = SchemaVersion();
  if (version > target) return RefuseNewer(conn, version, error);
  // An empty file gets the full schema at the target version directly, without any migration step.
  if (version == 0) {
    code = conn->Exec(kProcedureTable);
    if (code == kOk) code = conn->Exec(NormalizeSql(SchemaText()).c_str());
    if (code != kOk) {
      *error = "cannot create the schema of " + conn->path() + ": " + conn->last_error();
      return code;
    }
  } else {
    code = ApplySteps(conn, version, error);
    if (code != kOk) return code;
  }
  // Comes after the branch above because a new file has no kz_procedure table until then.
  code = StoreProcedures(conn, error);
  if (code != kOk) return code;
  if (version != target) {
    code = conn->Exec(("PRAGMA user_version = " + std::to_string(target)).c_str());
    if (code != kOk) {
      *error = "cannot record the schema version of " + conn->path() + ": " + conn->last_error();
    }
  }
  return code;
}

}  // namespace

int SchemaVersion() {
  static const int version = [] {
    std::string text = SchemaText();
    const char kMark[] = "kz-schema-version:";
    size_t at = text.find(kMark);
    if (at == std::string::npos) return 0;
    // The first mark in the text counts: sizeof less one skips its 18 characters without the NUL,
    // and atoi passes over blanks, so "kz-schema-version: 7" gives 7.
    return std::atoi(text.c_str() + at + sizeof(kMark) - 1);
  }();
  return version;
}

const std::vector<MigrationStep>& MigrationSteps() {
  static const std::vector<MigrationStep> steps = [] {
    std::vector<MigrationStep> out;
    const std::string text(kz_db_migrations, kz_db_migrations_size);
    const size_t mark_len = std::strlen(kStepMark);
    std::vector<size_t> starts;  // the lines that begin a step
    for (size_t at = 0; at < text.size();) {
      // The mark counts only at the start of a line; the same words inside a line of SQL do not
      // split a step.
      if (text.compare(at, mark_len, kStepMark) == 0) starts.push_back(at);
      size_t nl = text.find('\n', at);
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    for (size_t i = 0; i < starts.size(); ++i) {
      size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
      // The block begins just past the mark, so its first line is the file name and the rest is
      // the SQL.
      std::string block = text.substr(starts[i] + mark_len, end - starts[i] - mark_len);
      size_t nl = block.find('\n');
      MigrationStep step;
      step.name = block.substr(0, nl);
      // atoi takes the leading digits, so "0004_example.sql" is step 4. A name without them
      // becomes 0, a number ApplySteps does not ask for.
      step.number = std::atoi(step.name.c_str());
      step.sql = nl == std::string::npos ? "" : block.substr(nl + 1);
      out.push_back(std::move(step));
    }
    return out;
  }();
  return steps;
}

int ReadSchemaVersion(Connection* conn, int* version, std::string* error) {
  // SQLite does not nest BEGIN, so inside UpgradeLocked's transaction the read uses the one
  // already open.
  if (conn->InTransaction()) return ReadVersionInTransaction(conn, version, error);
  int code = conn->Exec("BEGIN");
  if (code != kOk) {
    *error = "cannot read the schema version of " + conn->path() + ": " + conn->last_error();
    return code;
  }
  code = ReadVersionInTransaction(conn, version, error);
  // Needed on failure too, or the BEGIN IMMEDIATE of EnsureSchema would find a transaction still
  // open. *error is filled before this call can change last_error().
  conn->Exec("ROLLBACK");  // it only read
  return code;
}

int EnsureSchema(Connection* conn, std::string* error) {
  int version = 0;
  int code = ReadSchemaVersion(conn, &version, error);
  if (code != kOk) return code;
  if (version > SchemaVersion()) return RefuseNewer(conn, version, error);
  // An up-to-date database is only read, so opening it does not wait for a writer.
  if (version == SchemaVersion()) {
    std::vector<const Procedure*> stale;
    code = StaleProcedures(conn, &stale, error);
    if (code != kOk || stale.empty()) return code;
  }
  // IMMEDIATE takes the write lock before anything is read, so the version seen under it cannot be
  // changed by another connection before the commit.
  code = conn->Exec("BEGIN IMMEDIATE");
  if (code != kOk) {
    *error =
        "cannot lock " + Describe(conn) + " to bring its schema up to date: " + conn->last_error();
    return code;
  }
  code = UpgradeLocked(conn, error);
  if (code == kOk) {
    code = conn->Exec("COMMIT");
    if (code != kOk) {
      *error = "cannot commit the schema of " + Describe(conn) + ": " + conn->last_error();
    }
  }
  // Also follows a failed COMMIT, which can leave the transaction open. If SQLite has already
  // rolled back, this call merely fails, and code keeps the first error.
  if (code != kOk) conn->Exec("ROLLBACK");
  return code;
}

}  // namespace kzdb
