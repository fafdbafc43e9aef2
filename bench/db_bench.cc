// The accessors of the database library beside the same work done with bare
// SQLite prepared statements on the same file, in the same run:
//   - an insert inside a transaction (APP_Client, 23 bound columns);
//   - a single-row read by key;
//   - a walk over 10,000 rows.
// The ratio of each accessor benchmark to its Bare twin is the figure.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/db/db_conn.h"
#include "platform/db/db_table.h"
#include "platform/pi/home.h"
#include "rows/Db/Tbl/APP_Client.h"

namespace {

// Both the number of clients inserted by the setup and the modulus that keeps the keyed reads
// inside those rows, so the two must stay the same value.
constexpr int kRows = 10000;

// A home in /tmp with a management database holding kRows clients.
struct BenchDb {
  // The order matters: the home is set before the transaction opens and before DatabasePath is
  // asked, so that the accessors and the bare handle work on the same file in the temporary
  // directory.
  BenchDb() {
    char tmpl[] = "/tmp/kzbench.XXXXXX";
    dir = mkdtemp(tmpl);
    kzplatform::SetHome(dir);
    std::string error;
    kzplatform::EnsureHomeLayout(&error);
    kzdb::CloseIdleConnections();
    // One transaction around all the inserts spares a commit per row, which would make the setup
    // far slower.
    DBtran tran;
    tran.startTran();
    for (int i = 0; i < kRows; ++i) {
      APP_Client c(&tran);
      Fill(c.getDataPtr(), i);
      c.rowInsert(false);
    }
    // The commit has to come before the query below, because a second connection does not see rows
    // that are still uncommitted.
    tran.commitTran();
    // NOMUTEX leaves out SQLite's own locking on this handle, so only one thread may use it at a
    // time.
    sqlite3_open_v2(kzdb::DatabasePath().c_str(), &bare,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Waits up to 30 seconds for a lock held by another connection instead of failing at once with
    // a busy error.
    sqlite3_busy_timeout(bare, 30000);
    // A new database carries seed clients: the benchmark rows are the last kRows ids, and a walk sees them all.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(bare, "SELECT MAX(id), COUNT(*) FROM APP_Client", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) {
      // Relies on the inserted ids being consecutive. With two seed rows, for example, MAX(id) is
      // 10002, so first_id is 10002 - 10000 + 1 = 3 and total_rows is 10002.
      first_id = sqlite3_column_int(st, 0) - kRows + 1;
      total_rows = sqlite3_column_int(st, 1);
    }
    sqlite3_finalize(st);
  }
  // Closes the database handles before the directory under them is removed. Each benchmark must
  // have finalized its statements by then, since sqlite3_close refuses a connection that still has
  // some.
  ~BenchDb() {
    sqlite3_close(bare);
    kzdb::CloseIdleConnections();
    std::string cmd = "rm -rf '" + dir + "'";
    // The empty branch merely consumes the result: a failed removal is ignored.
    if (system(cmd.c_str()) != 0) {
    }
  }

  // Sets only these fields and leaves the others as the structure holds them. Both sides of the
  // insert comparison use it, so they write the same values for the same i.
  static void Fill(APP_Client_t* c, int i) {
    std::snprintf(c->name, sizeof(c->name), "client%d", i);
    std::snprintf(c->net_hostname, sizeof(c->net_hostname), "client%d.example.net", i);
    std::snprintf(c->jobResultDir, sizeof(c->jobResultDir), "/var/jobs/%d", i);
    c->simOperatingSystemId = 3;
    c->releaseId = 12;
    c->kzdPort = 8400;
    c->modified = 1700000000 + i;
  }

  std::string dir;
  sqlite3* bare = nullptr;
  int first_id = 1;
  int total_rows = kRows;
};

// Built on the first call and shared by the benchmarks until the process exits. Callers reach it
// before their timed loop, which keeps the 10,000 setup inserts out of the figures.
BenchDb& Db() {
  static BenchDb db;
  return db;
}

// The bare twin of moving one APP_Client row into its value structure.
void ReadRow(sqlite3_stmt* st, APP_Client_t* c) {
  // Copies at most size - 1 bytes and always terminates: a 12-byte value going into an 8-byte
  // field keeps its first 7 bytes. A NULL column gives an empty string.
  auto text = [st](int i, char* to, size_t size) {
    const unsigned char* t = sqlite3_column_text(st, i);
    size_t n = t != nullptr ? static_cast<size_t>(sqlite3_column_bytes(st, i)) : 0;
    if (n > size - 1) n = size - 1;
    if (n > 0) std::memcpy(to, t, n);
    to[n] = '\0';
  };
  c->id = sqlite3_column_int(st, 0);
  text(1, c->name, sizeof(c->name));
  c->simOperatingSystemId = sqlite3_column_int(st, 2);
  text(3, c->net_hostname, sizeof(c->net_hostname));
  text(4, c->client_password, sizeof(c->client_password));
  c->refTime = sqlite3_column_int64(st, 5);
  c->modified = sqlite3_column_int64(st, 6);
  c->offlineEntity = sqlite3_column_int(st, 7);
  c->offlineTimeStamp = sqlite3_column_int64(st, 8);
  text(9, c->csHostName, sizeof(c->csHostName));
  // The structure is reused from row to row, so the previous row's copy is freed first. The
  // pointer must therefore be null or come from new[] on entry.
  delete[] c->clientDescription;
  c->clientDescription = nullptr;
  if (sqlite3_column_type(st, 10) != SQLITE_NULL) {
    int n = sqlite3_column_bytes(st, 10);
    c->clientDescription = new char[n + 1];
    // The extra byte is the terminator that SQLite puts after column text.
    std::memcpy(c->clientDescription, sqlite3_column_text(st, 10), n + 1);
  }
  text(11, c->jobResultDir, sizeof(c->jobResultDir));
  // Listed in the order of columns 12 to 18 of kSelect, so that k = 1 reads column 13 into
  // kzdPort. A change to the column list must be matched here and in the fixed indexes around it.
  int* ints[] = {&c->clientSkewTime, &c->kzdPort,         &c->evmgrcPort, &c->status,
                 &c->releaseId,      &c->spaceCheckFlags, &c->ccpId};
  for (int k = 0; k < 7; ++k) *ints[k] = sqlite3_column_int(st, 12 + k);
  c->ccpTime = sqlite3_column_int64(st, 19);
  c->origCCId = sqlite3_column_int(st, 20);
  text(21, c->GUID, sizeof(c->GUID));
  c->specialClientFlags = sqlite3_column_int(st, 22);
  text(23, c->displayName, sizeof(c->displayName));
}

const char kSelect[] =
    "SELECT id, name, simOperatingSystemId, net_hostname, client_password, refTime, modified, "
    "offlineEntity, offlineTimeStamp, csHostName, clientDescription, jobResultDir, "
    "clientSkewTime, kzdPort, evmgrcPort, status, releaseId, spaceCheckFlags, ccpId, ccpTime, "
    "origCCId, GUID, specialClientFlags, displayName FROM APP_Client";

// ---- Insert inside a transaction

void BM_AccessorInsert(benchmark::State& state) {
  // Makes the home and its database exist before the transaction below is opened.
  Db();
  DBtran tran;
  tran.startTran();
  int i = 0;
  for (auto _ : state) {
    // Made anew for each row, so the accessor's construction and destruction are part of the
    // measured cost.
    APP_Client c(&tran);
    BenchDb::Fill(c.getDataPtr(), i++);
    if (c.rowInsert(false) != 0) state.SkipWithError("insert failed");
  }
  // Undoing the inserts keeps the table at total_rows, the count that the walks check against.
  tran.rollbackTran();
}
BENCHMARK(BM_AccessorInsert);

// Keeps one accessor for the whole run; set beside BM_AccessorInsert, it shows what making an
// accessor per row costs.
void BM_AccessorInsertReused(benchmark::State& state) {
  Db();
  DBtran tran;
  tran.startTran();
  APP_Client c(&tran);
  int i = 0;
  for (auto _ : state) {
    BenchDb::Fill(c.getDataPtr(), i++);
    if (c.rowInsert(false) != 0) state.SkipWithError("insert failed");
  }
  tran.rollbackTran();
}
BENCHMARK(BM_AccessorInsertReused);

void BM_BareInsert(benchmark::State& state) {
  sqlite3* db = Db().bare;
  // Takes the write lock at once, so no iteration has to acquire it.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO APP_Client(name, simOperatingSystemId, net_hostname, "
                     "client_password, refTime, modified, offlineEntity, offlineTimeStamp, "
                     "csHostName, clientDescription, jobResultDir, clientSkewTime, kzdPort, "
                     "evmgrcPort, status, releaseId, spaceCheckFlags, ccpId, ccpTime, origCCId, "
                     "GUID, specialClientFlags, displayName) "
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &st, nullptr);
  APP_Client_t c;
  int i = 0;
  for (auto _ : state) {
    BenchDb::Fill(&c, i++);
    // SQLITE_STATIC makes SQLite read the buffer in place without a copy. That holds because c
    // outlives the statement and is not refilled until the step is done.
    sqlite3_bind_text(st, 1, c.name, -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, c.simOperatingSystemId);
    sqlite3_bind_text(st, 3, c.net_hostname, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, c.client_password, -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 5, c.refTime);
    sqlite3_bind_int64(st, 6, c.modified);
    sqlite3_bind_int(st, 7, c.offlineEntity);
    sqlite3_bind_int64(st, 8, c.offlineTimeStamp);
    sqlite3_bind_text(st, 9, c.csHostName, -1, SQLITE_STATIC);
    sqlite3_bind_null(st, 10);
    sqlite3_bind_text(st, 11, c.jobResultDir, -1, SQLITE_STATIC);
    int ints[] = {c.clientSkewTime, c.kzdPort,         c.evmgrcPort, c.status,
                  c.releaseId,      c.spaceCheckFlags, c.ccpId};
    // Parameters count from 1 and id is not inserted, so each parameter number equals that field's
    // column index in kSelect: kzdPort is 13 in both.
    for (int k = 0; k < 7; ++k) sqlite3_bind_int(st, 12 + k, ints[k]);
    sqlite3_bind_int64(st, 19, c.ccpTime);
    sqlite3_bind_int(st, 20, c.origCCId);
    sqlite3_bind_text(st, 21, c.GUID, -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 22, c.specialClientFlags);
    sqlite3_bind_text(st, 23, c.displayName, -1, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
    c.id = static_cast<int>(sqlite3_last_insert_rowid(db));
    // A statement that has been stepped must be reset before it accepts new bindings.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}
BENCHMARK(BM_BareInsert);

// ---- One row by key

void BM_AccessorGetOneRow(benchmark::State& state) {
  const int first = Db().first_id;
  int i = 0;
  for (auto _ : state) {
    APP_Client c(nullptr);
    // Cycles through the benchmark rows: i = 0 and i = 10000 both read first_id. The condition is
    // formatted again for each read, while the bare twin binds a number to a statement prepared
    // once.
    c.setWhere("id = %d", first + (i++ % kRows));
    if (getOneRow(&c, false, -1, 0) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(c.getDataPtr()->kzdPort);
  }
}
BENCHMARK(BM_AccessorGetOneRow);

void BM_BareGetOneRow(benchmark::State& state) {
  sqlite3* db = Db().bare;
  const int first = Db().first_id;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, (std::string(kSelect) + " WHERE id = ?").c_str(), -1, &st, nullptr);
  APP_Client_t c;
  int i = 0;
  for (auto _ : state) {
    sqlite3_bind_int(st, 1, first + (i++ % kRows));
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("read failed");
    ReadRow(st, &c);
    // Allows the next key to be bound, and ends the read that the single step left open.
    sqlite3_reset(st);
    benchmark::DoNotOptimize(c.kzdPort);
  }
  sqlite3_finalize(st);
}
BENCHMARK(BM_BareGetOneRow);

// ---- A walk over every row

void BM_AccessorGetNextRowWalk(benchmark::State& state) {
  const int total = Db().total_rows;
  for (auto _ : state) {
    APP_Client c(nullptr);
    // Starts at 0 and is advanced by getNextRow, so after a full walk it equals the number of rows
    // read.
    int pos = 0;
    long sum = 0;
    while (getNextRow(&c, &pos, -1, 0) == 0) sum += c.getDataPtr()->id;
    if (pos != total) state.SkipWithError("walk incomplete");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AccessorGetNextRowWalk)->Unit(benchmark::kMillisecond);

void BM_BareWalk(benchmark::State& state) {
  sqlite3* db = Db().bare;
  const int total = Db().total_rows;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, (std::string(kSelect) + " ORDER BY id").c_str(), -1, &st, nullptr);
  APP_Client_t c;
  for (auto _ : state) {
    int n = 0;
    long sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ReadRow(st, &c);
      sum += c.id;
      ++n;
    }
    // Puts the statement back before its first row, so the next iteration walks the table again
    // without preparing it anew.
    sqlite3_reset(st);
    if (n != total) state.SkipWithError("walk incomplete");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond);

}  // namespace
