// The removal of a whole client under console de-configure (KZSimDb with
// force de-configure, markDeleteClient of the base platform: every agent is
// removed, then the base and the client), from databases of 1,000 and
// 100,000 clients, beside the bare cost of the same row changes made by
// plain SQLite statements on the same file. The target client has 50 agents
// and 1,000 patch rows (road 0); road 1 hard deletes the MediaAgent of a
// client that has nothing else, which takes the client with it. The other
// clients are clones of one client installed
// through the host's install flow, each with four agents, eight patch rows,
// job-action rows and, for one in ten, replication rows
// (tests/support/client_population.h).
//
// Each database is built once and kept beside the benchmark binary
// (removal-cache/), keyed by the schema version; delete the folder to build
// them again.
//
// Each iteration runs the removal in a transaction that is rolled back: the
// target is whole again for the next iteration without copying a file of
// hundreds of megabytes, and what is timed is the removal's own work (its
// reads, and its changes in the page cache and the write-ahead log's
// pages). The commit left out is one fsync of the changed pages, the same at
// any size. The bare twin runs the row changes the removal made (recorded
// once with SQLite's pre-update hook) by row id, in the same kind of
// rolled-back transaction: the least any removal of those rows can cost.
// Time per removal at each size, and its ratio to the bare twin, are the
// figures; the goal is the same time at both sizes.
#include <benchmark/benchmark.h>
// Debian's SQLite is built with the pre-update hook; its header declares it
// only when asked.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_schema.h"
#include "platform/db/db_tran.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"
#include "support/client_population.h"

namespace {

// Bump when the shape of the generated databases changes.
constexpr int kPopulationRevision = 3;

std::string ExeDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A home for the run: the focus instance gives the Tessary id; logs go here.
bool EnsureHome(std::string* error) {
  static std::string made = [] {
    char tmpl[] = "/tmp/kzbench-removal.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) return std::string();
    kzplatform::SetHome(dir);
    std::string ignored;
    kzplatform::EnsureHomeLayout(&ignored);
    FILE* f = std::fopen((std::string(dir) + "/etc/bench.conf").c_str(), "w");
    if (f == nullptr) return std::string();
    std::fputs("[Vurozir]\nnTESSARYID = 2\n", f);
    std::fclose(f);
    KZPI_Focus::setFocus("bench");
    return std::string(dir);
  }();
  if (made.empty()) *error = "cannot make a home under /tmp";
  return !made.empty();
}

// One row change of a removal, and the plain statement that makes it again.
struct Change {
  std::string sql;
  std::vector<sqlite3_value*> values;  // bound in order
  int64_t rowid = -1;                  // bound after the values; -1 for an insert
};

// The removals measured, both under console de-configure: the base client
// of the target with its 50 agents and 1,000 patch rows (every agent is
// removed first), and the MediaAgent of a target that has nothing else, hard
// deleted (the base client, its replication rows and the client itself go
// with it).
struct Road {
  const char* name;  // in the cache file's name
  int agents;
  int patch_rows;
  bool media_agent;
  unsigned long platform;
  bool hard_delete;
};
const Road kRoads[] = {
    {"base", 50, 1000, false, 4, false},
    {"ma", 0, 0, true, 2, true},
};

struct Prepared {
  std::string error;
  std::string path;
  const Road* road = nullptr;
  kztest::Population population;
  std::vector<Change> changes;
};

// Runs the removal of the target in `tran` (open). Returns "" or why it failed.
std::string Remove(const Prepared& p, DBtran* tran) {
  KZSimDb simDb;
  simDb.setForceDeConfig(true);
  char text[KZSimDb::kRemovalErrorTextSize] = "";
  char* errorText = text;
  if (simDb.markDeleteClient(p.population.target_id, p.population.target_name.c_str(),
                             p.road->platform, &errorText, p.road->hard_delete, tran, 0)) {
    return "";
  }
  char code[64];
  std::snprintf(code, sizeof(code), "removal failed with 0x%lx",
                static_cast<unsigned long>(simDb.getLastError()));
  return code;
}

std::vector<std::string> ColumnsOf(sqlite3* db, const std::string& table) {
  std::vector<std::string> columns;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) {
    columns.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  return columns;
}

// The columns of every table, read before the removal: the pre-update hook
// must not run statements of its own.
std::map<std::string, std::vector<std::string>> AllColumns(sqlite3* db) {
  std::map<std::string, std::vector<std::string>> all;
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  for (const std::string& t : tables) all[t] = ColumnsOf(db, t);
  return all;
}

std::string Bytes(sqlite3_value* v) {
  if (v == nullptr) return std::string();
  const void* p = sqlite3_value_blob(v);
  if (p == nullptr) return std::string();
  return std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v)));
}

struct Recorder {
  std::vector<Change>* out = nullptr;
  std::map<std::string, std::vector<std::string>> columns;
};

// Writes down each row change as the statement that repeats it by row id.
void OnPreUpdate(void* ctx, sqlite3* db, int op, const char* /*schema*/, const char* table,
                 sqlite3_int64 key, sqlite3_int64 /*newKey*/) {
  auto* r = static_cast<Recorder*>(ctx);
  auto found = r->columns.find(table);
  if (found == r->columns.end() || std::string(table).rfind("sqlite_", 0) == 0) return;
  const std::vector<std::string>& columns = found->second;
  const int count = std::min(sqlite3_preupdate_count(db), static_cast<int>(columns.size()));
  const std::string quoted = std::string("\"") + table + "\"";
  Change c;
  if (op == SQLITE_DELETE) {
    c.sql = "DELETE FROM " + quoted + " WHERE rowid = ?";
    c.rowid = key;
  } else if (op == SQLITE_UPDATE) {
    std::string set;
    for (int i = 0; i < count; ++i) {
      sqlite3_value* before = nullptr;
      sqlite3_value* after = nullptr;
      sqlite3_preupdate_old(db, i, &before);
      sqlite3_preupdate_new(db, i, &after);
      if (after == nullptr ||
          (before != nullptr && sqlite3_value_type(before) == sqlite3_value_type(after) &&
           Bytes(before) == Bytes(after))) {
        continue;
      }
      set += (set.empty() ? "\"" : ", \"") + columns[static_cast<size_t>(i)] + "\" = ?";
      c.values.push_back(sqlite3_value_dup(after));
    }
    if (set.empty()) return;
    c.sql = "UPDATE " + quoted + " SET " + set + " WHERE rowid = ?";
    c.rowid = key;
  } else {
    std::string names, marks;
    for (int i = 0; i < count; ++i) {
      sqlite3_value* after = nullptr;
      sqlite3_preupdate_new(db, i, &after);
      names += (names.empty() ? "\"" : ", \"") + columns[static_cast<size_t>(i)] + "\"";
      marks += marks.empty() ? "?" : ", ?";
      c.values.push_back(sqlite3_value_dup(after));
    }
    c.sql = "INSERT INTO " + quoted + " (" + names + ") VALUES (" + marks + ")";
  }
  r->out->push_back(c);
}

// Records the row changes of one removal (rolled back).
std::string RecordChanges(const Prepared& p, std::vector<Change>* out) {
  DBtran tran;
  if (tran.startTran() != 0) return "cannot start a transaction";
  std::shared_ptr<kzdb::Connection> conn;
  std::string error;
  if (ConnectionForTran(&tran, &conn, &error) != 0) return error;
  Recorder recorder;
  recorder.out = out;
  recorder.columns = AllColumns(conn->handle());
  sqlite3_preupdate_hook(conn->handle(), OnPreUpdate, &recorder);
  error = Remove(p, &tran);
  sqlite3_preupdate_hook(conn->handle(), nullptr, nullptr);
  tran.rollbackTran();
  return error;
}

// The database of `clients` clients and the target of `road`, built on first
// use (or found in the cache), with the changes its removal makes.
Prepared& PopulationOf(int64_t clients, const Road& road) {
  static std::map<std::pair<int64_t, const Road*>, std::unique_ptr<Prepared>> all;
  std::unique_ptr<Prepared>& slot = all[{clients, &road}];
  if (slot != nullptr) return *slot;
  slot = std::make_unique<Prepared>();
  Prepared& p = *slot;
  p.road = &road;
  if (!EnsureHome(&p.error)) return p;
  const std::string dir = ExeDir() + "/removal-cache";
  if (!Exists(dir) && mkdir(dir.c_str(), 0755) != 0) {
    p.error = "cannot make " + dir;
    return p;
  }
  p.path = dir + "/" + road.name + "-clients-" + std::to_string(clients) + "-v" +
           std::to_string(kzdb::SchemaVersion()) + "-r" + std::to_string(kPopulationRevision) +
           ".db";
  if (!Exists(p.path)) {
    const std::string building = p.path + ".building";
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((building + suffix).c_str());
    kzdb::SetDatabasePath(building);
    kztest::PopulationSpec spec;
    spec.clients = clients;
    spec.target_agents = road.agents;
    spec.target_patch_rows = road.patch_rows;
    spec.target_media_agent = road.media_agent;
    if (!kztest::BuildPopulation(spec, &p.population, &p.error)) return p;
    if (kzdb::CheckpointAndClose(&p.error) != 0) return p;
    kzdb::SetDatabasePath("");
    for (const char* suffix : {"-wal", "-shm"}) unlink((building + suffix).c_str());
    if (rename(building.c_str(), p.path.c_str()) != 0) {
      p.error = "cannot rename " + building;
      return p;
    }
  }
  if (!kztest::FindPopulation(p.path, &p.population, &p.error)) return p;
  kzdb::SetDatabasePath(p.path);
  p.error = RecordChanges(p, &p.changes);
  return p;
}

// The prepared database of a benchmark's arguments (clients, road), or null
// with the benchmark skipped for the reason.
const Prepared* PreparedFor(benchmark::State& state) {
  const Prepared& p = PopulationOf(state.range(0), kRoads[state.range(1)]);
  if (p.error.empty()) return &p;
  state.SkipWithError(p.error.c_str());
  return nullptr;
}

// Arguments: the number of clients, the road (0 base client, 1 MediaAgent).
void RemovalArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{1000, 100000}, {0, 1}})
      ->ArgNames({"clients", "road"})
      ->Unit(benchmark::kMillisecond);
}

void BM_RemoveClient(benchmark::State& state) {
  const Prepared* prepared = PreparedFor(state);
  if (prepared == nullptr) return;
  const Prepared& p = *prepared;
  kzdb::SetDatabasePath(p.path);
  for (auto _ : state) {
    DBtran tran;
    if (tran.startTran() != 0) {
      state.SkipWithError("cannot start a transaction");
      break;
    }
    const std::string error = Remove(p, &tran);
    tran.rollbackTran();
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["clients"] = static_cast<double>(p.population.clients);
  state.counters["changes"] = static_cast<double>(p.changes.size());
}
BENCHMARK(BM_RemoveClient)->Apply(RemovalArgs);

// A connection set up as the library sets up its own.
sqlite3* OpenBare(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 30000);
  return db;
}

void BM_RemoveClientBare(benchmark::State& state) {
  const Prepared* prepared = PreparedFor(state);
  if (prepared == nullptr) return;
  const Prepared& p = *prepared;
  kzdb::CloseIdleConnections();
  sqlite3* db = OpenBare(p.path);
  std::vector<sqlite3_stmt*> statements;
  bool ok = db != nullptr;
  for (const Change& c : p.changes) {
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, c.sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < c.values.size(); ++i) {
      ok = sqlite3_bind_value(st, static_cast<int>(i) + 1, c.values[i]) == SQLITE_OK;
    }
    if (ok && c.rowid >= 0) {
      ok = sqlite3_bind_int64(st, static_cast<int>(c.values.size()) + 1, c.rowid) == SQLITE_OK;
    }
    statements.push_back(st);
  }
  if (!ok) state.SkipWithError(db != nullptr ? sqlite3_errmsg(db) : "cannot open");
  for (auto _ : state) {
    if (!ok) break;
    ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (sqlite3_stmt* st : statements) {
      if (!ok) break;
      ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);  // bindings stay for the next iteration
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!ok) state.SkipWithError(sqlite3_errmsg(db));
  }
  for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
  sqlite3_close(db);
  state.counters["clients"] = static_cast<double>(p.population.clients);
  state.counters["changes"] = static_cast<double>(p.changes.size());
}
BENCHMARK(BM_RemoveClientBare)->Apply(RemovalArgs);

}  // namespace
