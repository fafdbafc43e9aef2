// Registrations of new clients with three agents each (29, 10, 1) through a
// real kzsimd's dispatcher (the host's install request: one transaction per
// client, with every lookup the registration makes), on one connection and
// on eight, beside bare SQLite inserts of the same rows in the same run: the
// rows one registration wrote are read back from the service's database,
// and the bare twin inserts them again with prepared statements into a file
// of the same schema and settings (WAL, synchronous=FULL), one transaction
// per client, one connection per thread. The ratio of the two rates is the
// figure. The same registrations beside 20,000 removed clients' property
// rows, and beside none, show what history costs an install.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "bench/support/bench_service.h"
#include "host/install_request.h"
#include "platform/base/portability.h"
#include "platform/net/CKzNetwork.h"
#include "support/client_population.h"

namespace {

// Names never used twice in the run: every registration is of a new client.
std::string NextClient(const char* prefix) {
  static std::atomic<int> next{0};
  return prefix + std::to_string(next++);
}

// A dispatcher connection to the run's kzsimd.
class Installer {
 public:
  // False with *error set when the service or the attach failed.
  bool Connect(std::string* error) {
    kzbench::SharedKzsimd(error);
    if (!error->empty()) return false;
    kzsExecuteRemoteDllType attach;
    kzstrcpy(attach.serviceKey, "sLNSIMSERVER", sizeof(attach.serviceKey));
    kzstrcpy(attach.processKey, "sLPSIMCINST", sizeof(attach.processKey));
    if (net_.Attach_RemoteDLL("127.0.0.1", &attach, "bench", 10, flag_).IsError()) {
      *error = "attach failed";
      return false;
    }
    return true;
  }
  ~Installer() { net_.Disconnect(120, flag_); }

  // Registers `client` with agents 29, 10 and 1; whether the service answered success.
  bool Register(const std::string& client) {
    KZH_InstallClientReq_t request =
        kzhost::InstallRequest(client, client + ".example.net", 6, 14, {29, 10, 1});
    return Ask<KZH_InstallClientRsp_t>(KZH_REQ_InstallClient, &request, sizeof(request),
                                       KZH_RSP_InstallClient);
  }

  // De-configures the base platform of `client` (the console's forced
  // removal of the whole client); whether the service answered success.
  bool DeConfigure(const std::string& client) {
    KZH_DeConfigureClientReq_t request;
    kzstrcpy(request.ClientName, client.c_str(), sizeof(request.ClientName));
    request.PlatformType = 4;
    return Ask<KZH_DeConfigureClientRsp_t>(KZH_REQ_DeConfigureClient, &request, sizeof(request),
                                           KZH_RSP_DeConfigureClient);
  }

 private:
  // Sends one request and reads its reply; whether the reply is of
  // `replyType` with Status 0.
  template <typename Reply>
  bool Ask(unsigned long requestType, void* request, size_t size, unsigned long replyType) {
    kzsDatabuf_v2 out;
    out.setExternalBuffer(request, size);
    out.setValidLen(size);
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    if (net_.SendXDRMessage(requestType, &out, 0, -1, flag_).IsError() ||
        net_.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag_).IsError()) {
      return false;
    }
    const bool ok =
        type == replyType && reinterpret_cast<const Reply*>(in.getDataBuffer())->Status == 0;
    net_.FreeReceivedMessage(type, &in);
    return ok;
  }

  CKzNetwork net_;
  bool flag_ = false;
};

// `n` installers, each on its own connection; false with *error set.
bool ConnectInstallers(int n, std::vector<std::unique_ptr<Installer>>* out, std::string* error) {
  for (int i = 0; i < n; ++i) {
    out->emplace_back(new Installer());
    if (!out->back()->Connect(error)) return false;
  }
  return true;
}

sqlite3* OpenFile(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 30000);
  return db;
}

// One statement's rows, each column as the SQLite value it holds.
struct Value {
  int type = SQLITE_NULL;
  int64_t number = 0;
  double real = 0;
  std::string bytes;
};

// An insert of one row a registration wrote: the table's columns but its
// row id, the values, and which columns name the client.
struct CapturedRow {
  std::string sql;
  std::vector<Value> values;
  std::vector<bool> names_client;
};

std::vector<std::vector<Value>> Rows(sqlite3* db, const std::string& sql,
                                     std::vector<std::string>* columns = nullptr) {
  std::vector<std::vector<Value>> rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return rows;
  if (columns != nullptr) {
    for (int c = 0; c < sqlite3_column_count(st); ++c)
      columns->push_back(sqlite3_column_name(st, c));
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<Value> row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      Value v;
      v.type = sqlite3_column_type(st, c);
      v.number = sqlite3_column_int64(st, c);
      v.real = sqlite3_column_double(st, c);
      if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
        const void* p = sqlite3_column_blob(st, c);
        v.bytes.assign(static_cast<const char*>(p),
                       static_cast<size_t>(sqlite3_column_bytes(st, c)));
      }
      row.push_back(v);
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  return rows;
}

std::vector<std::string> UserTables(sqlite3* db) {
  std::vector<std::string> tables;
  for (const auto& row : Rows(db,
                              "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                              "name NOT LIKE 'sqlite_%' ORDER BY rowid")) {
    tables.push_back(row[0].bytes);
  }
  return tables;
}

std::vector<int64_t> MaxRowIds(sqlite3* db, const std::vector<std::string>& tables) {
  std::vector<int64_t> ids;
  for (const std::string& t : tables) {
    const auto rows = Rows(db, "SELECT COALESCE(MAX(rowid), 0) FROM \"" + t + "\"");
    ids.push_back(rows.empty() ? 0 : rows[0][0].number);
  }
  return ids;
}

// What the bare twin stands on: the schema of the service's database and
// the rows one registration of a new client wrote there (the client's row
// first), found as the rows added by a registration.
struct Capture {
  std::string error;
  std::vector<std::string> schema;
  std::vector<CapturedRow> rows;
};

Capture& Captured() {
  static Capture* capture = [] {
    auto* c = new Capture();
    Installer installer;
    if (!installer.Connect(&c->error)) return c;
    // The first registration on a new database may make rows once for all.
    if (!installer.Register(NextClient("warm"))) {
      c->error = "registration failed";
      return c;
    }
    std::string ignored;
    const std::string path = kzbench::SharedKzsimd(&ignored).home() + "/db/kzsim.db";
    sqlite3* db = OpenFile(path, SQLITE_OPEN_READONLY);
    if (db == nullptr) {
      c->error = "cannot open " + path;
      return c;
    }
    for (const auto& row : Rows(db,
                                "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND "
                                "name NOT LIKE 'sqlite_%' ORDER BY rowid")) {
      c->schema.push_back(row[0].bytes);
    }
    const std::vector<std::string> tables = UserTables(db);
    const std::vector<int64_t> before = MaxRowIds(db, tables);
    if (!installer.Register(NextClient("capture"))) c->error = "registration failed";
    int64_t client = 0;
    for (size_t t = 0; t < tables.size() && c->error.empty(); ++t) {
      // The row id alias (a lone INTEGER primary key) is left to the bare
      // insert, as the registration left it to SQLite.
      std::vector<std::string> alias;
      for (const auto& r : Rows(db, "SELECT name FROM pragma_table_info('" + tables[t] +
                                        "') WHERE pk > 0 AND (SELECT COUNT(*) FROM "
                                        "pragma_table_info('" +
                                        tables[t] + "') WHERE pk > 0) = 1 AND type = 'INTEGER'")) {
        alias.push_back(r[0].bytes);
      }
      std::vector<std::string> columns;
      const auto added = Rows(db,
                              "SELECT * FROM \"" + tables[t] + "\" WHERE rowid > " +
                                  std::to_string(before[t]) + " ORDER BY rowid",
                              &columns);
      for (const auto& row : added) {
        CapturedRow out;
        std::string names, marks;
        for (size_t i = 0; i < columns.size(); ++i) {
          if (!alias.empty() && columns[i] == alias[0]) {
            if (tables[t] == "APP_Client") client = row[i].number;
            continue;
          }
          names += (names.empty() ? "\"" : ", \"") + columns[i] + "\"";
          marks += marks.empty() ? "?" : ", ?";
          out.values.push_back(row[i]);
          out.names_client.push_back(strcasecmp(columns[i].c_str(), "clientId") == 0 ||
                                     strcasecmp(columns[i].c_str(), "CId") == 0);
        }
        out.sql = "INSERT INTO \"" + tables[t] + "\" (" + names + ") VALUES (" + marks + ")";
        if (tables[t] == "APP_Client") {
          c->rows.insert(c->rows.begin(), out);
        } else {
          c->rows.push_back(out);
        }
      }
    }
    // Only references to the new client follow the new client's id.
    for (CapturedRow& r : c->rows) {
      for (size_t i = 0; i < r.values.size(); ++i) {
        if (r.names_client[i] && r.values[i].number != client) r.names_client[i] = false;
      }
    }
    if (c->error.empty() && (client == 0 || c->rows.size() < 2)) {
      c->error = "no client row among the rows the registration wrote";
    }
    sqlite3_close(db);
    return c;
  }();
  return *capture;
}

// The bare twin's database: the captured schema in a file of its own.
class BareDb {
 public:
  BareDb() {
    char tmpl[] = "/tmp/kzbench-bare.XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) return;
    dir_ = made;
    sqlite3* db = Open();
    if (db == nullptr) return;
    ready_ = true;
    for (const std::string& sql : Captured().schema) {
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ready_ = false;
    }
    sqlite3_close(db);
  }
  ~BareDb() {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (!dir_.empty() && std::system(cmd.c_str()) != 0) {
      // A leftover directory in /tmp is harmless.
    }
  }

  bool ready() const { return ready_; }
  std::string path() const { return dir_ + "/bare.db"; }

  // A connection set up as the library sets up its own.
  sqlite3* Open() const {
    sqlite3* db = OpenFile(path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (db != nullptr &&
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      db = nullptr;
    }
    return db;
  }

 private:
  std::string dir_;
  bool ready_ = false;
};

BareDb& Bare() {
  static BareDb* bare = new BareDb();
  return *bare;
}

void BM_RegisterThroughKzsimd(benchmark::State& state) {
  std::string error;
  const Capture& capture = Captured();  // the same warm-up as the bare twin's
  Installer installer;
  if (!capture.error.empty() || !installer.Connect(&error)) {
    state.SkipWithError((capture.error + error).c_str());
    return;
  }
  for (auto _ : state) {
    if (!installer.Register(NextClient("kzsimd"))) {
      state.SkipWithError("registration failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(capture.rows.size()), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_RegisterThroughKzsimd)->Threads(1)->Threads(8)->UseRealTime();

// One install's time in the service as its client sees it (request sent to
// reply read), alone and with seven others installing at the same time:
// `state.range(0)` installers, each on its own connection, each making
// kInstalls registrations. The counters are the median and the 99th
// percentile over all of them, in milliseconds; the goal compares the p99
// under eight with the median alone.
void BM_RegisterLatency(benchmark::State& state) {
  constexpr int kInstalls = 40;
  const int installers = static_cast<int>(state.range(0));
  std::string error;
  const Capture& capture = Captured();
  if (!capture.error.empty()) {
    state.SkipWithError(capture.error.c_str());
    return;
  }
  std::vector<std::unique_ptr<Installer>> clients;
  if (!ConnectInstallers(installers, &clients, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    std::vector<std::vector<double>> each(static_cast<size_t>(installers));
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < installers; ++i) {
      threads.emplace_back([&, i] {
        for (int n = 0; n < kInstalls && !failed; ++n) {
          const auto start = std::chrono::steady_clock::now();
          if (!clients[i]->Register(NextClient("latency"))) failed = true;
          each[i].push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
        }
      });
    }
    for (auto& t : threads) t.join();
    if (failed) {
      state.SkipWithError("registration failed");
      return;
    }
    for (const auto& v : each) ms.insert(ms.end(), v.begin(), v.end());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&ms](double q) { return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.SetItemsProcessed(static_cast<int64_t>(ms.size()));
}
BENCHMARK(BM_RegisterLatency)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime();

// Registrations on the run's kzsimd beside the property rows of
// `state.range(0)` removed clients, copies of those one real de-configure
// through the service left (the client's "PlatformDeleted 4" mark among
// them), put in before the timed loop and taken out after it. With
// `state.range(1)` = 1 the property tables carry the component indexes of
// schema version 11, the plan before the mend, so that the figure before
// and after comes from one run. The goal: 20,000 removed clients cost an
// install at most 1.3 times what none do.
constexpr int64_t kCopiedComponent = 100000000;  // copies' ids: n * this + the original's

// Each table's component index as schema version 11 had it, and as now.
// The name's index is made again after it, as a new database has them:
// with two matched columns each, SQLite takes the one made first.
const struct {
  const char* table;
  const char* then;  // the component's columns
  const char* now;
} kComponentIndexes[] = {
    {"APP_ClientProp", "componentNameId, attrName", "componentNameId, attrName, modified"},
    {"APP_BackupSetProp", "componentNameId, attrName", "componentNameId, attrName, modified"},
    {"APP_SubClientProp", "componentNameId, attrName", "componentNameId, attrName, modified"},
};

std::string SetComponentIndexes(sqlite3* db, bool then) {
  std::string sql = "BEGIN IMMEDIATE;";
  for (const auto& index : kComponentIndexes) {
    const std::string t = index.table;
    sql += " DROP INDEX " + t + "_component; DROP INDEX " + t + "_attr; CREATE INDEX " + t +
           "_component ON " + t + "(" + (then ? index.then : index.now) + "); CREATE INDEX " + t +
           "_attr ON " + t + "(attrName, modified);";
  }
  sql += " COMMIT;";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return "";
  const std::string error = sqlite3_errmsg(db);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return error;
}

// The components whose property rows the copies repeat: those of a client
// installed with agents 29, 10 and 1 and de-configured through the service.
// Empty when that failed.
std::string& RemovedTemplate() {
  static std::string* name = [] {
    auto* made = new std::string();
    Installer installer;
    std::string error;
    const std::string client = NextClient("removed");
    if (installer.Connect(&error) && installer.Register(client) &&
        installer.DeConfigure(client)) {
      *made = client;
    }
    return made;
  }();
  return *name;
}

std::string AddRemovedClients(sqlite3* db, int64_t copies, const std::string& client) {
  std::string sql = "BEGIN IMMEDIATE;";
  for (const char* table : kztest::kComponentPropertyTables) {
    sql += " " + kztest::CopyComponentPropertiesSql(table, client, copies, kCopiedComponent);
  }
  sql += " COMMIT;";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return "";
  const std::string error = sqlite3_errmsg(db);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return error;
}

void TakeOutRemovedClients(sqlite3* db) {
  std::string sql = "BEGIN IMMEDIATE;";
  for (const char* table : kztest::kComponentPropertyTables) {
    sql += std::string(" DELETE FROM ") + table + " WHERE componentNameId > " +
           std::to_string(kCopiedComponent) + ";";
  }
  sql += " COMMIT;";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

void BM_RegisterBesideRemovedClients(benchmark::State& state) {
  const int64_t removed = state.range(0);
  const bool then = state.range(1) != 0;
  std::string error;
  const Capture& capture = Captured();
  Installer installer;
  if (!capture.error.empty() || !installer.Connect(&error)) {
    state.SkipWithError((capture.error + error).c_str());
    return;
  }
  const std::string& client = RemovedTemplate();
  sqlite3* db = OpenFile(kzbench::SharedKzsimd(&error).home() + "/db/kzsim.db",
                         SQLITE_OPEN_READWRITE);
  if (client.empty() || db == nullptr) {
    state.SkipWithError(client.empty() ? "the de-configure failed" : "cannot open the database");
    sqlite3_close(db);
    return;
  }
  error = SetComponentIndexes(db, then);
  if (error.empty() && removed > 0) error = AddRemovedClients(db, removed, client);
  // One untimed registration: the service's statements prepared again on
  // the changed schema.
  if (error.empty() && !installer.Register(NextClient("beside"))) error = "registration failed";
  const pid_t service = kzbench::SharedKzsimd(&error).pid();
  const double cpu_before = kzbench::CpuSeconds(service);
  if (error.empty()) {
    for (auto _ : state) {
      if (!installer.Register(NextClient("beside"))) {
        error = "registration failed";
        break;
      }
    }
  }
  // The service's own work per registration, without the disk's flush that
  // dominates the time on a slow disk.
  state.counters["service_cpu_ms"] = (kzbench::CpuSeconds(service) - cpu_before) * 1000.0 /
                                      static_cast<double>(state.iterations());
  TakeOutRemovedClients(db);
  SetComponentIndexes(db, false);
  sqlite3_close(db);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterBesideRemovedClients)
    ->ArgNames({"removed", "v11_indexes"})
    ->Args({0, 0})
    ->Args({20000, 0})
    ->Args({0, 1})
    ->Args({20000, 1})
    ->UseRealTime();

// Inserts the captured rows of one registration, the client's id following
// the new client row; false on any SQLite failure.
bool InsertRows(sqlite3* db, const std::vector<sqlite3_stmt*>& statements,
                const std::vector<CapturedRow>& rows) {
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  int64_t client = 0;
  bool ok = true;
  for (size_t r = 0; r < rows.size() && ok; ++r) {
    sqlite3_stmt* st = statements[r];
    const std::vector<Value>& values = rows[r].values;
    for (size_t i = 0; i < values.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      const Value& v = values[i];
      if (rows[r].names_client[i]) {
        sqlite3_bind_int64(st, at, client);
      } else if (v.type == SQLITE_INTEGER) {
        sqlite3_bind_int64(st, at, v.number);
      } else if (v.type == SQLITE_FLOAT) {
        sqlite3_bind_double(st, at, v.real);
      } else if (v.type == SQLITE_TEXT) {
        sqlite3_bind_text(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
      } else if (v.type == SQLITE_BLOB) {
        sqlite3_bind_blob(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
      } else {
        sqlite3_bind_null(st, at);
      }
    }
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (r == 0) client = sqlite3_last_insert_rowid(db);
  }
  if (!ok) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void BM_RegisterBareInserts(benchmark::State& state) {
  const Capture& capture = Captured();
  if (!capture.error.empty() || !Bare().ready()) {
    state.SkipWithError(capture.error.empty() ? "no bare database" : capture.error.c_str());
    return;
  }
  sqlite3* db = Bare().Open();
  std::vector<sqlite3_stmt*> statements;
  for (const CapturedRow& row : capture.rows) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, row.sql.c_str(), -1, &st, nullptr);
    statements.push_back(st);
  }
  for (auto _ : state) {
    if (!InsertRows(db, statements, capture.rows)) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
  }
  for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(capture.rows.size()), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_RegisterBareInserts)->Threads(1)->Threads(8)->UseRealTime();

// The write-ahead log under a steady load: eight connections register new
// clients for `state.range(0)` seconds, the log file's size is sampled every
// 10 ms, and read again 5 s after they stop. Beside it the bare twin (the
// same rows inserted by eight bare SQLite connections with SQLite's own
// checkpoint after each commit) under the same schedule. The counters are
// the rate, the largest log seen and the log left after the stop, in MiB.
constexpr int kLogSettleSeconds = 5;

double FileMiB(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1024.0 * 1024.0) : 0;
}

// Runs `threads` closed loops of `one` (false on failure) for `seconds`
// while it samples `log`; returns the calls that succeeded, or -1 when one
// failed. *peak is the largest size seen.
template <typename One>
int64_t LoadAndSample(int threads, int seconds, const std::string& log, One one, double* peak) {
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<int64_t> done{0};
  double largest = FileMiB(log);
  std::thread sampler([&] {
    while (!stop) {
      largest = std::max(largest, FileMiB(log));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      while (!stop && !failed) {
        if (one(i)) {
          ++done;
        } else {
          failed = true;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : workers) t.join();
  sampler.join();
  *peak = std::max(largest, FileMiB(log));
  return failed ? -1 : done.load();
}

void ReportLog(benchmark::State& state, int64_t done, int seconds, double peak,
               const std::string& log) {
  std::this_thread::sleep_for(std::chrono::seconds(kLogSettleSeconds));
  state.counters["per_s"] = static_cast<double>(done) / seconds;
  state.counters["wal_peak_MiB"] = peak;
  state.counters["wal_after_MiB"] = FileMiB(log);
  state.SetItemsProcessed(done);
}

void BM_LogUnderInstalls(benchmark::State& state) {
  constexpr int kConnections = 8;
  const int seconds = static_cast<int>(state.range(0));
  std::string error;
  const Capture& capture = Captured();
  if (!capture.error.empty()) {
    state.SkipWithError(capture.error.c_str());
    return;
  }
  const std::string log = kzbench::SharedKzsimd(&error).home() + "/db/kzsim.db-wal";
  std::vector<std::unique_ptr<Installer>> clients;
  if (!ConnectInstallers(kConnections, &clients, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    double peak = 0;
    const int64_t done = LoadAndSample(
        kConnections, seconds, log, [&](int i) { return clients[i]->Register(NextClient("log")); },
        &peak);
    if (done < 0) {
      state.SkipWithError("registration failed");
      return;
    }
    ReportLog(state, done, seconds, peak, log);
  }
}
BENCHMARK(BM_LogUnderInstalls)->Arg(15)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_LogUnderBareInserts(benchmark::State& state) {
  constexpr int kConnections = 8;
  const int seconds = static_cast<int>(state.range(0));
  const Capture& capture = Captured();
  if (!capture.error.empty() || !Bare().ready()) {
    state.SkipWithError(capture.error.empty() ? "no bare database" : capture.error.c_str());
    return;
  }
  struct Twin {
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> statements;
  };
  std::vector<Twin> twins(kConnections);
  for (Twin& t : twins) {
    t.db = Bare().Open();
    for (const CapturedRow& row : capture.rows) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(t.db, row.sql.c_str(), -1, &st, nullptr);
      t.statements.push_back(st);
    }
  }
  for (auto _ : state) {
    double peak = 0;
    const int64_t done = LoadAndSample(
        kConnections, seconds, Bare().path() + "-wal",
        [&](int i) { return InsertRows(twins[i].db, twins[i].statements, capture.rows); }, &peak);
    if (done < 0) {
      state.SkipWithError("bare insert failed");
    } else {
      ReportLog(state, done, seconds, peak, Bare().path() + "-wal");
    }
  }
  for (Twin& t : twins) {
    for (sqlite3_stmt* st : t.statements) sqlite3_finalize(st);
    sqlite3_close(t.db);
  }
}
BENCHMARK(BM_LogUnderBareInserts)->Arg(15)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
