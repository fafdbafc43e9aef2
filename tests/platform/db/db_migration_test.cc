// The schema of the management database on open: new files, migration of
// older ones (the fixtures of every earlier version), refusal of newer ones,
// rollback of a failed migration and the procedure bodies of the build.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/fault.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_schema.h"
#include "platform/db/db_table.h"
#include "support/temp_home.h"
#include "support/test_db.h"
#include "tests/rows/KzTestItem.h"

namespace {

using kzdb::kOk;

const std::string kFixtureDir = std::string(KZ_SOURCE_DIR) + "/tests/platform/db/fixtures";

// Tables that a step removes on purpose, with the step that does it. Every
// other table of a fixture must keep all its rows.
const char* const kDroppedTables[] = {
    "kz_schema",  // 0003: the version record moved to PRAGMA user_version
};

// Bits of a column that a step changes on purpose: the table, the column, the
// bits it may change, the rows (a where text), and what those rows must then
// satisfy. Everything else of a fixture, the other bits of that column
// included, must stay as it was.
const struct ChangedRows {
  const char* table;
  const char* column;
  int bits;
  const char* rows;
  const char* afterwards;
} kChangedRows[] = {
    // 0005: the Vurozir's own client is marked by bit 0 of its special flags.
    {"APP_Client", "specialClientFlags", 1, "id = 2", "specialClientFlags & 1 = 1"},
    // 0008: every platform row is current (refTime 0).
    {"APP_Platform", "refTime", -1, "1 = 1", "refTime = 0"},
    // 0010: an install record of a known release carries a build.
    {"LicUsage", "Build", -1,
     "OpType = 'Install' AND ReleaseId IN (SELECT id FROM main.simAllOstrelRel)", "Build <> ''"},
};

// Rows that a step adds on purpose: the table and what every added row must
// satisfy.
const struct AddedRows {
  const char* table;
  const char* added;
} kAddedRows[] = {
    // 0009: a live MediaAgent gets its media-agent record.
    {"MMHost", "ClientId IN (SELECT clientId FROM main.APP_Platform WHERE platformType = 2)"},
};

// A bare SQLite connection, to set up and look at files from outside the
// library.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
    sqlite3_busy_timeout(db_, 10000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs SQL; returns "" or the error.
  std::string Exec(const std::string& sql) {
    char* message = nullptr;
    std::string result;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      result = message != nullptr ? message : "error";
    }
    sqlite3_free(message);
    return result;
  }
  // Every row of a query, its columns joined by '|' (NULL as "<null>").
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        row += (i ? "|" : "") + (t != nullptr ? std::string(reinterpret_cast<const char*>(t))
                                              : std::string("<null>"));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }
  std::string Text(const std::string& sql) {
    std::vector<std::string> rows = Rows(sql);
    return rows.empty() ? "" : rows[0];
  }
  int64_t Int(const std::string& sql) {
    std::string t = Text(sql);
    return t.empty() ? -1 : std::stoll(t);
  }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// SQL text with comments dropped and white space made single, none around
// punctuation: so that the same definition written twice compares equal.
std::string NormalSql(const std::string& sql) {
  std::string out;
  bool space = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
      space = true;
    } else if (c == '\'' || c == '"') {
      size_t end = sql.find(c, i + 1);
      if (end == std::string::npos) end = sql.size() - 1;
      if (space && !out.empty()) out += ' ';
      out += sql.substr(i, end - i + 1);
      space = false;
      i = end;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
    } else {
      bool punct = std::string("(),;=").find(c) != std::string::npos;
      bool after_punct = !out.empty() && std::string("(),;=").find(out.back()) != std::string::npos;
      if (space && !out.empty() && !punct && !after_punct) out += ' ';
      out += c;
      space = false;
    }
  }
  return out;
}

// The schema of a database file as comparable lines: every table with its
// columns in order (declared type, collation, default, not null, primary key,
// autoincrement), rowid and strict kinds, every index (explicit or made for
// a key or UNIQUE) with its columns, order and collation, foreign keys, and
// the normalised SQL of views and triggers.
std::vector<std::string> SchemaOf(const std::string& path) {
  RawDb db(path);
  std::vector<std::string> lines;
  for (const std::string& row :
       db.Rows("SELECT name, wr, strict FROM pragma_table_list WHERE schema = 'main' AND type = "
               "'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    std::string table = row.substr(0, row.find('|'));
    lines.push_back("table " + row);
    for (const std::string& col : db.Rows("SELECT name, dflt_value, hidden FROM "
                                          "pragma_table_xinfo('" +
                                          table + "') ORDER BY cid")) {
      std::string name = col.substr(0, col.find('|'));
      const char* type = nullptr;
      const char* coll = nullptr;
      int notnull = 0, pk = 0, autoinc = 0;
      sqlite3_table_column_metadata(db.handle(), "main", table.c_str(), name.c_str(), &type, &coll,
                                    &notnull, &pk, &autoinc);
      lines.push_back("  column " + col + " type=" + (type ? type : "") +
                      " collate=" + (coll ? coll : "") + " notnull=" + std::to_string(notnull) +
                      " pk=" + std::to_string(pk) + " autoinc=" + std::to_string(autoinc));
    }
    for (const std::string& idx : db.Rows("SELECT name, \"unique\", origin, partial FROM "
                                          "pragma_index_list('" +
                                          table + "') ORDER BY name")) {
      std::string name = idx.substr(0, idx.find('|'));
      lines.push_back("  index " + (name.rfind("sqlite_autoindex_", 0) == 0 ? "(auto)" : idx));
      for (const std::string& c : db.Rows("SELECT seqno, name, desc, coll, key FROM "
                                          "pragma_index_xinfo('" +
                                          name + "') ORDER BY seqno")) {
        lines.push_back("    " + c);
      }
      std::string sql = db.Text("SELECT sql FROM sqlite_master WHERE name = '" + name + "'");
      if (!sql.empty()) lines.push_back("    sql " + NormalSql(sql));
    }
    for (const std::string& fk :
         db.Rows("SELECT * FROM pragma_foreign_key_list('" + table + "') ORDER BY id, seq")) {
      lines.push_back("  foreign key " + fk);
    }
  }
  for (const std::string& row : db.Rows("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                        "WHERE type IN ('view', 'trigger') ORDER BY type, name")) {
    lines.push_back(NormalSql(row));
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Creates `path` from an SQL dump. Returns "" or the error.
std::string LoadDump(const std::string& dump_file, const std::string& path) {
  std::string dump = kztest::ReadFile(dump_file);
  if (dump.empty()) return "cannot read " + dump_file;
  RawDb db(path);
  return db.Exec(dump);
}

// Opens the home's database through the library (the first connection of
// the process to it). Returns the library's code; *error its message.
int OpenThroughLibrary(std::string* error) {
  kzdb::CloseIdleConnections();
  std::shared_ptr<kzdb::Connection> conn;
  return kzdb::AcquireConnection(&conn, error);
}

// The fixtures: tests/platform/db/fixtures/schema-vN.sql, a dump of a
// database made by the build of version N.
std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtureDir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("schema-v", 0) == 0 && entry.path().extension() == ".sql") files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

int FixtureVersion(const std::string& file) { return std::atoi(file.c_str() + 8); }

// A fixture loaded as the database of a fresh home, and a second copy of it
// left alone for comparison.
struct OldHome {
  explicit OldHome(const std::string& fixture) {
    kzdb::CloseIdleConnections();
    kzdb::SetDatabasePath("");
    EXPECT_EQ(LoadDump(kFixtureDir + "/" + fixture, db()), "");
    EXPECT_EQ(LoadDump(kFixtureDir + "/" + fixture, original()), "");
  }
  ~OldHome() { kzdb::CloseIdleConnections(); }
  std::string db() const { return home.path("db/kzsim.db"); }
  std::string original() const { return home.path("original.db"); }
  kztest::TempHome home;
};

// ---- Migration of every earlier version

class Migration : public ::testing::TestWithParam<std::string> {};

// When a step is added, this catches a step that forgets something
// db/schema.sql (or db/schema.d/) has, or that loses rows: the migrated
// fixture must have exactly the schema of a new database and every row it
// had. Add a fixture of each version (see db/migrations/README.md).
TEST_P(Migration, OldDatabaseGetsTheSchemaOfANewOneAndKeepsEveryRow) {
  OldHome old(GetParam());
  {
    // The version as the library reads it before migrating.
    std::unique_ptr<kzdb::Connection> conn;
    std::string error;
    ASSERT_EQ(kzdb::Connection::Open(old.db(), &conn, &error), kOk) << error;
    int version = -1;
    ASSERT_EQ(kzdb::ReadSchemaVersion(conn.get(), &version, &error), kOk) << error;
    EXPECT_EQ(version, FixtureVersion(GetParam()));
    ASSERT_LT(version, kzdb::SchemaVersion());
  }
  std::string error;
  ASSERT_EQ(OpenThroughLibrary(&error), kOk) << error;
  kzdb::CloseIdleConnections();

  kztest::TempHome fresh_home;
  const std::string fresh = fresh_home.path("db/kzsim.db");
  kzdb::SetDatabasePath(fresh);
  ASSERT_EQ(kzdb::ExecSql("SELECT 1", &error), kOk) << error;
  kzdb::SetDatabasePath("");
  kzdb::CloseIdleConnections();

  EXPECT_EQ(Join(SchemaOf(old.db())), Join(SchemaOf(fresh)));
  RawDb migrated(old.db());
  RawDb made(fresh);
  EXPECT_EQ(migrated.Int("PRAGMA user_version"), kzdb::SchemaVersion());
  const std::string procs = "SELECT name, params, body FROM kz_procedure ORDER BY name";
  EXPECT_EQ(Join(migrated.Rows(procs)), Join(made.Rows(procs)));

  char* attach = sqlite3_mprintf("ATTACH %Q AS orig", old.original().c_str());
  ASSERT_EQ(migrated.Exec(attach), "");
  sqlite3_free(attach);
  std::vector<std::string> tables = migrated.Rows(
      "SELECT name FROM orig.sqlite_master WHERE type = 'table' "
      "AND name <> 'kz_procedure' ORDER BY name");
  ASSERT_FALSE(tables.empty());
  for (const std::string& table : tables) {
    if (std::find(std::begin(kDroppedTables), std::end(kDroppedTables), table) !=
        std::end(kDroppedTables)) {
      continue;
    }
    std::string cols;
    for (const std::string& name :
         migrated.Rows("SELECT name FROM pragma_table_info('" + table + "', 'orig')")) {
      std::string col = "\"" + name + "\" COLLATE BINARY";
      for (const ChangedRows& c : kChangedRows) {
        if (table == c.table && name == c.column) {
          col = "(\"" + name + "\" & ~" + std::to_string(c.bits) + ")";
        }
      }
      cols += (cols.empty() ? "" : ", ") + col;
    }
    const std::string quoted = "\"" + table + "\"";
    int64_t added = 0;
    for (const AddedRows& a : kAddedRows) {
      if (table != a.table) continue;
      added = migrated.Int("SELECT count(*) FROM (SELECT " + cols + " FROM main." + quoted +
                           " WHERE " + a.added + " EXCEPT SELECT " + cols + " FROM orig." +
                           quoted + ")");
    }
    EXPECT_EQ(migrated.Int("SELECT count(*) FROM orig." + quoted) + added,
              migrated.Int("SELECT count(*) FROM main." + quoted))
        << table;
    for (const ChangedRows& c : kChangedRows) {
      if (table != c.table) continue;
      EXPECT_EQ(migrated.Int("SELECT count(*) FROM main." + quoted + " WHERE (" + c.rows +
                             ") AND NOT (" + c.afterwards + ")"),
                0)
          << table << ": rows " << c.rows << " without " << c.afterwards;
    }
    EXPECT_EQ(Join(migrated.Rows("SELECT " + cols + " FROM orig." + quoted + " EXCEPT SELECT " +
                                 cols + " FROM main." + quoted)),
              "")
        << "rows of " << table << " lost or changed";
  }
}

// Only a live MediaAgent gains a media-agent record: not one whose client
// or MediaAgent platform a removal marked deleted.
TEST(MigrationSteps, LiveMediaAgentsGainTheirRecord) {
  OldHome old("schema-v8.sql");
  std::string error;
  ASSERT_EQ(OpenThroughLibrary(&error), kOk) << error;
  kzdb::CloseIdleConnections();
  RawDb migrated(old.db());
  // 3: live; 4: its MediaAgent platform removed; 5: a deleted client.
  EXPECT_EQ(Join(migrated.Rows("SELECT ClientId, IndexCachePathName FROM MMHost ORDER BY ClientId")),
            Join({"3|"}));
}

// An install record stored without a build gets its release's build; one of
// an unknown release and records of other operations keep theirs.
TEST(MigrationSteps, InstallRecordsGainTheirReleasesBuild) {
  OldHome old("schema-v9.sql");
  std::string error;
  ASSERT_EQ(OpenThroughLibrary(&error), kOk) << error;
  kzdb::CloseIdleConnections();
  RawDb migrated(old.db());
  EXPECT_EQ(Join(migrated.Rows("SELECT id, OpType, ReleaseId, Build FROM LicUsage ORDER BY id")),
            Join({"1|Install|14|0(BUILD84)", "2|Install|14|0(BUILD84)", "3|Install|14|0(BUILD84)",
                  "4|Install|14|0(BUILD84)", "5|Install|14|0(BUILD84)", "6|Install|99|",
                  "7|Upgrade|14|"}));
}

// A lookup of one component's current property is planned on the
// component's index, matching all three of its columns, on a new database
// and on one migrated from version 11 (where the index is made after the
// name's: with a tie of matched columns, SQLite would take the first made).
TEST(MigrationSteps, CurrentPropertyOfAComponentIsLookedUpByTheComponent) {
  OldHome old("schema-v11.sql");
  std::string error;
  ASSERT_EQ(OpenThroughLibrary(&error), kOk) << error;
  kzdb::CloseIdleConnections();
  kztest::TestDb fresh;
  for (const std::string& path : {old.db(), fresh.path()}) {
    RawDb db(path);
    for (const char* table : {"APP_ClientProp", "APP_BackupSetProp", "APP_SubClientProp"}) {
      const std::string plan = Join(db.Rows(
          std::string("EXPLAIN QUERY PLAN SELECT attrVal FROM ") + table +
          " WHERE componentNameId = ? AND attrName = ? AND modified = 0"));
      EXPECT_NE(plan.find(std::string(table) +
                          "_component (componentNameId=? AND attrName=? AND modified=?)"),
                std::string::npos)
          << path << ": " << plan;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Migration, ::testing::ValuesIn(FixtureFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return "v" + std::to_string(FixtureVersion(info.param));
                         });

TEST(MigrationSteps, EveryVersionHasItsStepAndEveryEarlierOneAFixture) {
  const std::vector<kzdb::MigrationStep>& steps = kzdb::MigrationSteps();
  ASSERT_FALSE(steps.empty());
  // Consecutive numbers ending at the version of db/schema.sql.
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].number, steps[0].number + static_cast<int>(i)) << steps[i].name;
    EXPECT_NE(steps[i].sql.find(';'), std::string::npos) << steps[i].name;
  }
  EXPECT_EQ(steps.back().number, kzdb::SchemaVersion());
  const std::vector<std::string> fixtures = FixtureFiles();
  for (int v = steps[0].number - 1; v < kzdb::SchemaVersion(); ++v) {
    std::string name = "schema-v" + std::to_string(v) + ".sql";
    EXPECT_TRUE(std::find(fixtures.begin(), fixtures.end(), name) != fixtures.end())
        << "no fixture " << name << " of version " << v;
  }
}

// ---- New, newer and foreign databases

TEST(DbSchema, NewDatabaseIsAtTheBuildVersionWithItsProcedures) {
  kztest::TestDb db;
  EXPECT_EQ(db.QueryInt("PRAGMA user_version"), kzdb::SchemaVersion());
  EXPECT_EQ(db.QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'kz_schema'"), 0);
  EXPECT_EQ(db.QueryText("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM kz_procedure WHERE name = 'SIMGETALLVMSMAPPEDTOAPM'"),
            1);
  EXPECT_EQ(db.path(), db.home().path("db/kzsim.db"));
}

TEST(DbSchema, NewerOrForeignDatabaseIsRefusedAndLeftUntouched) {
  const std::string newer = std::to_string(kzdb::SchemaVersion() + 1);
  const struct {
    const char* what;
    std::string setup;  // turns a current database into the case
    std::vector<std::string> said;
  } cases[] = {
      {"newer",
       "PRAGMA user_version = " + newer,
       {"schema version " + newer, "up to " + std::to_string(kzdb::SchemaVersion()),
        "newer build"}},
      {"newer, version in kz_schema",
       "PRAGMA user_version = 0; CREATE TABLE kz_schema (version INTEGER NOT NULL, checksum TEXT "
       "NOT NULL, created INTEGER NOT NULL); INSERT INTO kz_schema VALUES(" +
           newer + ", 'x', 0)",
       {"schema version " + newer, "newer build"}},
      {"foreign", "PRAGMA user_version = 0", {"not a management database"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    ASSERT_EQ(db.Exec("INSERT INTO KzTestItem(id, name) VALUES(7, 'kept')"), "");
    ASSERT_EQ(db.Exec(c.setup), "");
    kzdb::CloseIdleConnections();
    ASSERT_EQ(db.Exec("PRAGMA wal_checkpoint(TRUNCATE)"), "");
    const std::string before = kztest::ReadFile(db.path());

    std::string error;
    EXPECT_EQ(OpenThroughLibrary(&error), kzdb::kErrSchema);
    for (const std::string& s : c.said) EXPECT_NE(error.find(s), std::string::npos) << error;
    EXPECT_NE(error.find(db.path()), std::string::npos) << error;
    EXPECT_EQ(error.find("move"), std::string::npos) << error;
    KzTestItem t(nullptr);
    EXPECT_EQ(getOneRow(&t, false, -1, 0), kzdb::kErrSchema);
    EXPECT_NE(std::string(t.getErrorStr(kzdb::kErrSchema)).find("schema version"),
              std::string::npos);
    kzdb::CloseIdleConnections();
    EXPECT_TRUE(kztest::ReadFile(db.path()) == before) << "the refused file was changed";
    EXPECT_EQ(db.QueryText("SELECT name FROM KzTestItem WHERE id = 7"), "kept");
  }
}

// ---- What an open writes

// A failed step undoes every step before it, the procedure bodies and the
// version: the file stays as the older build left it, and opens later.
TEST(DbSchema, FailedMigrationLeavesTheFileAtItsOldVersion) {
  ASSERT_FALSE(kzdb::MigrationSteps().empty());
  OldHome old("schema-v2.sql");
  RawDb raw(old.db());
  ASSERT_EQ(raw.Exec("UPDATE kz_procedure SET body = 'SELECT 0' WHERE name = "
                     "'SIMGETALLVMSMAPPEDTOAPM'"),
            "");
  const std::string rows = Join(raw.Rows("SELECT * FROM APP_Client ORDER BY id"));
  const std::string others = Join(raw.Rows("SELECT * FROM APP_Client WHERE id <> 2 ORDER BY id"));
  // Fails the last step, after its work, with SQLITE_IOERR.
  kzplatform::FaultArm("db.migrate", kzdb::SchemaVersion() - 2, 10);
  std::string error;
  EXPECT_NE(OpenThroughLibrary(&error), kOk);
  kzplatform::FaultClear();
  EXPECT_NE(error.find(kzdb::MigrationSteps().back().name), std::string::npos) << error;
  EXPECT_NE(error.find("left at version 2"), std::string::npos) << error;
  kzdb::CloseIdleConnections();

  EXPECT_EQ(raw.Int("PRAGMA user_version"), 0);
  EXPECT_EQ(raw.Int("SELECT version FROM kz_schema"), 2);
  EXPECT_EQ(raw.Text("SELECT body FROM kz_procedure WHERE name = 'SIMGETALLVMSMAPPEDTOAPM'"),
            "SELECT 0");
  EXPECT_EQ(Join(raw.Rows("SELECT * FROM APP_Client ORDER BY id")), rows);

  ASSERT_EQ(OpenThroughLibrary(&error), kOk) << error;
  EXPECT_EQ(raw.Int("PRAGMA user_version"), kzdb::SchemaVersion());
  EXPECT_NE(raw.Text("SELECT body FROM kz_procedure WHERE name = 'SIMGETALLVMSMAPPEDTOAPM'"),
            "SELECT 0");
  // Only the Vurozir's own client changes: step 5 marks it.
  EXPECT_EQ(Join(raw.Rows("SELECT * FROM APP_Client WHERE id <> 2 ORDER BY id")), others);
  EXPECT_EQ(raw.Int("SELECT specialClientFlags & 1 FROM APP_Client WHERE id = 2"), 1);
}

// An up-to-date database is not written on open; one whose procedure body
// differs from the build's gets the build's body back. Bodies the build does
// not declare (the tests' own) stay.
TEST(DbSchema, OpenWritesOnlyWhatIsOutOfDate) {
  const struct {
    const char* what;
    const char* change;
    bool written;
  } cases[] = {
      {"up to date", "", false},
      {"changed body",
       "UPDATE kz_procedure SET body = 'SELECT 0' WHERE name = 'SimGetAllVMsMappedToAPM'", true},
      {"missing body", "DELETE FROM kz_procedure WHERE name = 'SimGetAllVMsMappedToAPM'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    const std::string body_sql =
        "SELECT body FROM kz_procedure WHERE name = 'SIMGETALLVMSMAPPEDTOAPM'";
    const std::string body = db.QueryText(body_sql);
    ASSERT_NE(body, "");
    ASSERT_EQ(db.Exec(c.change), "");
    RawDb watcher(db.path());
    // data_version changes for this connection when another one commits.
    const int64_t seen = watcher.Int("PRAGMA data_version");
    std::string error;
    ASSERT_EQ(OpenThroughLibrary(&error), kOk) << error;
    EXPECT_EQ(watcher.Int("PRAGMA data_version") != seen, c.written);
    EXPECT_EQ(db.QueryText(body_sql), body);
    EXPECT_EQ(db.QueryInt("SELECT count(*) FROM kz_procedure WHERE name = 'KzTestEcho'"), 1);
  }
}

// Openers racing on an old file: one applies the steps, the others wait for
// its lock and find nothing to do (a step applied twice would fail).
TEST(DbSchema, ConcurrentOpenersMigrateOnce) {
  OldHome old("schema-v2.sql");
  constexpr int kOpeners = 4;
  std::vector<int> codes(kOpeners, -1);
  std::vector<std::string> errors(kOpeners);
  std::vector<std::thread> threads;
  for (int i = 0; i < kOpeners; ++i) {
    threads.emplace_back([&, i] {
      std::unique_ptr<kzdb::Connection> conn;
      codes[i] = kzdb::Connection::Open(old.db(), &conn, &errors[i]);
      if (codes[i] == kOk) codes[i] = kzdb::EnsureSchema(conn.get(), &errors[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kOpeners; ++i) EXPECT_EQ(codes[i], kOk) << errors[i];
  RawDb raw(old.db());
  EXPECT_EQ(raw.Int("PRAGMA user_version"), kzdb::SchemaVersion());
  EXPECT_EQ(raw.Text("SELECT name FROM APP_Client WHERE id = 3"), "alder");
}

}  // namespace
