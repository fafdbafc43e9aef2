#include "platform/db/db_conn.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_gate.h"
#include "platform/db/db_stmt_stats.h"
#include "platform/db/db_schema.h"
#include "platform/db/db_sql.h"
#include "platform/ev/ev_debug.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"

namespace kzdb {

namespace {

constexpr size_t kMaxCachedStatements = 256;
constexpr size_t kMaxCachedBatches = 64;
// The pool's bound: connections open at once to one file. Writers go one at
// a time (the writer gate) on the one connection kept for them; the rest
// serve readers. A thread that already holds a connection may pass it (see
// AcquireConnection).
constexpr size_t kMaxConnections = 8;
// Readers never take the writer's place: the gate's holder must not wait in
// the pool behind readers that themselves wait at the gate.
constexpr size_t kReaderPlaces = kMaxConnections - 1;
// How long a thread waits for a pooled connection before it opens one past
// the bound: a holder that waits for the waiter's thread then still ends.
constexpr std::chrono::milliseconds kPoolWait(10000);

std::atomic<int> g_busy_timeout_ms{30000};

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool OnlySpaceOrComments(const char* p) {
  while (*p != '\0') {
    if (std::isspace(static_cast<unsigned char>(*p)) || *p == ';') {
      ++p;
    } else if (p[0] == '-' && p[1] == '-') {
      while (*p != '\0' && *p != '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char* end = std::strstr(p + 2, "*/");
      if (end == nullptr) return true;
      p = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- Connection

namespace {

// SQLite, closing a connection, tries the file's exclusive lock for a moment
// to learn whether it is the file's last; a connection of this process that
// takes its first lock on the file meanwhile is answered "locked" at once,
// without any busy wait. Each connection holds that lock (a shared one, in
// WAL) from its setup to its close, so opens share this turn and a close
// takes it alone: no request of the process fails because another closed.
std::shared_mutex& FileLockTurn() {
  static std::shared_mutex* turn = new std::shared_mutex();  // connections outlive main
  return *turn;
}

}  // namespace

Connection::~Connection() {
  for (auto& entry : cache_) {
    for (CachedStmt* st : entry.second->stmts) {
      sqlite3_finalize(st->stmt);
      delete st;
    }
  }
  if (db_ != nullptr) {
    std::lock_guard<std::shared_mutex> turn(FileLockTurn());
    sqlite3_close_v2(db_);
  }
}

int Connection::Open(const std::string& path, std::unique_ptr<Connection>* out,
                     std::string* error) {
  out->reset();
  if (uint64_t f = kzplatform::FaultCheck("db.open")) {
    int code = FromSqlite(static_cast<int>(f));
    *error = "cannot open the management database " + path + ": " + CodeText(code);
    return code;
  }
  std::unique_ptr<Connection> c(new Connection());
  c->path_ = path;
  int rc =
      sqlite3_open_v2(path.c_str(), &c->db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    *error = "cannot open the management database " + path + ": " +
             (c->db_ != nullptr ? sqlite3_errmsg(c->db_) : sqlite3_errstr(rc));
    return FromSqlite(rc);
  }
  sqlite3_extended_result_codes(c->db_, 1);
  // Waited out below, outside FileLockTurn: a close never waits for an open
  // that waits for another process.
  c->SetBusyTimeout(0);
  // WAL lets readers go on while one writer works; FULL syncs the log in
  // every commit, so a commit is on disk once it is reported (the writer
  // gate's holder alone commits at NORMAL and syncs the log itself after
  // letting the gate go, see db_tran.cc); foreign keys are not enforced because the
  // callers remove and re-create rows in orders the keys would refuse.
  // (A savepoint's journal stays in memory up to a bound set process-wide
  // in db_memory.cc.)
  // The log file shrinks back to kLogKeepBytes each time the log starts
  // over: a burst of writes does not leave its whole length on disk, and a
  // log that starts over at about that length reuses the file in place.
  const std::string setup_text =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF; "
      "PRAGMA journal_size_limit=" + std::to_string(kLogKeepBytes) + ";";
  const char* setup = setup_text.c_str();
  // A lock waited out here is no failure: it must not explain a later one.
  const int noted_code = ConditionCode();
  const std::string noted = ConditionText();
  auto set_up = [&c, setup] {
    std::shared_lock<std::shared_mutex> turn(FileLockTurn());
    return c->Exec(setup);
  };
  int code = set_up();
  // Another process's lock, another opener's recovery of the log's index,
  // or turning a rollback-journal file into WAL (which needs the file
  // alone, and SQLite answers "locked" at once while another opener holds
  // it): waited for as long as any other lock is.
  // Short sleeps first, then longer ones, as SQLite's own busy wait.
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(g_busy_timeout_ms.load());
  if (IsBusy(code)) kzplatform::FlushDebugLines();
  std::chrono::milliseconds delay(2);
  for (auto now = std::chrono::steady_clock::now(); IsBusy(code) && now < give_up;
       now = std::chrono::steady_clock::now()) {
    const std::chrono::steady_clock::duration left = give_up - now;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(delay, left));
    delay = std::min(delay * 2, std::chrono::milliseconds(100));
    code = set_up();
  }
  c->SetBusyTimeout(g_busy_timeout_ms.load());
  if (code != kOk) {
    *error = "cannot set up the management database " + path + ": " + c->last_error();
    return code;
  }
  RestoreCondition(noted_code, noted);
  if (const char* main_file = sqlite3_db_filename(c->db_, "main")) {
    if (const char* wal = sqlite3_filename_wal(main_file)) c->wal_path_ = wal;
  }
  *out = std::move(c);
  return kOk;
}

int Connection::Prepare(const std::string& sql, sqlite3_stmt** out, bool single) {
  *out = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()) + 1,
                              SQLITE_PREPARE_PERSISTENT, out, &tail);
  if (rc != SQLITE_OK) return SetError(rc);
  if (*out == nullptr) return SetOwnError(kErrParameter, "empty statement");
  if (single && tail != nullptr && !OnlySpaceOrComments(tail)) {
    sqlite3_finalize(*out);
    *out = nullptr;
    return SetOwnError(kErrTrailingSql);
  }
  return kOk;
}

void Connection::EvictIfFull() {
  if (cached_count_ < kMaxCachedStatements) return;
  // Drop the least recently used idle statement.
  CachedStmt* oldest = nullptr;
  for (auto& entry : cache_) {
    for (CachedStmt* st : entry.second->stmts) {
      if (!st->in_use && (oldest == nullptr || st->last_used < oldest->last_used)) oldest = st;
    }
  }
  if (oldest == nullptr) return;
  StmtSlot* slot = oldest->slot;
  auto& v = slot->stmts;
  v.erase(std::find(v.begin(), v.end(), oldest));
  sqlite3_finalize(oldest->stmt);
  delete oldest;
  --cached_count_;
  if (v.empty()) {
    auto it = cache_.find(StmtKey{slot->head, slot->tail});
    if (it != cache_.end()) cache_.erase(it);
  }
}

int Connection::Borrow(const std::string& sql, CachedStmt** out) {
  return BorrowKey(StmtKey{nullptr, sql}, out);
}

int Connection::Borrow(const char* head, std::string_view tail, CachedStmt** out) {
  return BorrowKey(StmtKey{head, tail}, out);
}

int Connection::BorrowKey(const StmtKey& key, CachedStmt** out) {
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    for (CachedStmt* st : it->second->stmts) {
      if (!st->in_use) {
        st->in_use = true;
        st->last_used = ++clock_;
        lent_.push_back(st);
        *out = st;
        return kOk;
      }
    }
  }
  std::string sql;
  if (key.head != nullptr) sql = key.head;
  sql.append(key.tail.data(), key.tail.size());
  sqlite3_stmt* stmt = nullptr;
  int code = Prepare(sql, &stmt, true);
  if (code != kOk) return code;
  EvictIfFull();
  it = cache_.find(key);  // eviction may have dropped or kept the key's slot
  if (it == cache_.end()) {
    auto slot = std::make_unique<StmtSlot>();
    slot->head = key.head;
    slot->tail.assign(key.tail.data(), key.tail.size());
    StmtKey own{slot->head, slot->tail};  // views the slot's own copy
    it = cache_.emplace(own, std::move(slot)).first;
  }
  CachedStmt* st = new CachedStmt();
  st->stmt = stmt;
  st->slot = it->second.get();
  st->in_use = true;
  st->last_used = ++clock_;
  it->second->stmts.push_back(st);
  ++cached_count_;
  lent_.push_back(st);
  *out = st;
  return kOk;
}

void Connection::Return(CachedStmt* st) {
  if (st == nullptr || !st->in_use) return;
  NoteStatementRun(st->stmt);
  sqlite3_reset(st->stmt);
  st->in_use = false;
  // Usually the last one lent.
  for (size_t i = lent_.size(); i > 0; --i) {
    if (lent_[i - 1] == st) {
      lent_.erase(lent_.begin() + static_cast<std::ptrdiff_t>(i - 1));
      break;
    }
  }
}

void Connection::ResetActive() {
  while (!lent_.empty()) Return(lent_.back());
  ++generation_;
}

int Connection::Exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) return SetError(rc);
  return kOk;
}

int Connection::Run(const std::string& sql) {
  CachedStmt* st = nullptr;
  int code = Borrow(sql, &st);
  if (code != kOk) return code;
  int rc = sqlite3_step(st->stmt);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
  if (rc != SQLITE_OK) code = SetError(rc);
  Return(st);
  return code;
}

int Connection::SplitBatch(const std::string& sql, const std::vector<std::string>** out) {
  auto it = batches_.find(sql);
  if (it != batches_.end()) {
    *out = &it->second;
    return kOk;
  }
  std::vector<std::string> parts;
  const char* p = sql.c_str();
  const char* end = p + sql.size();
  while (p < end && !OnlySpaceOrComments(p)) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail);
    if (rc != SQLITE_OK) return SetError(rc);
    if (stmt != nullptr) {
      parts.emplace_back(p, static_cast<size_t>(tail - p));
      sqlite3_finalize(stmt);
    }
    if (tail == nullptr || tail == p) break;
    p = tail;
  }
  if (batches_.size() >= kMaxCachedBatches) batches_.clear();
  *out = &batches_.emplace(sql, std::move(parts)).first->second;
  return kOk;
}

int Connection::LoadProcedure(const std::string& name, const ProcBody** out) {
  const std::string key = Lower(name);
  auto it = procedures_.find(key);
  if (it != procedures_.end()) {
    *out = &it->second;
    return kOk;
  }
  CachedStmt* st = nullptr;
  int code = Borrow("SELECT params, body FROM kz_procedure WHERE name = ?", &st);
  if (code != kOk) return code;
  sqlite3_bind_text(st->stmt, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(st->stmt);
  if (rc != SQLITE_ROW) {
    code = rc == SQLITE_DONE ? SetOwnError(kErrNoProcedure, "no procedure " + name) : SetError(rc);
    Return(st);
    return code;
  }
  ProcBody body;
  const char* params = reinterpret_cast<const char*>(sqlite3_column_text(st->stmt, 0));
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st->stmt, 1));
  std::string params_text = params != nullptr ? params : "";
  std::string body_text = text != nullptr ? text : "";
  Return(st);
  size_t pos = 0;
  while (pos < params_text.size()) {
    size_t comma = params_text.find(',', pos);
    if (comma == std::string::npos) comma = params_text.size();
    std::string p = params_text.substr(pos, comma - pos);
    p.erase(0, p.find_first_not_of(" \t"));
    p.erase(p.find_last_not_of(" \t") + 1);
    if (!p.empty()) body.params.push_back(Lower(p));
    pos = comma + 1;
  }
  const std::vector<std::string>* parts = nullptr;
  code = SplitBatch(NormalizeSql(body_text), &parts);
  if (code != kOk) return code;
  body.statements = *parts;
  *out = &procedures_.emplace(key, std::move(body)).first->second;
  return kOk;
}

bool Connection::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

int Connection::SetError(int rc) {
  last_code_ = FromSqlite(rc);
  last_error_ = SafeSqliteMessage(sqlite3_errmsg(db_));
  if (last_error_.empty() || last_error_ == "not an error") last_error_ = CodeText(last_code_);
  NoteFailure(last_code_, last_error_);
  return last_code_;
}

int Connection::SetOwnError(int code) { return SetOwnError(code, CodeText(code)); }

int Connection::SetOwnError(int code, const std::string& text) {
  last_code_ = code;
  last_error_ = text;
  NoteFailure(code, text);
  return code;
}

int Connection::SetSyncOnCommit(bool sync) {
  if (sync == sync_on_commit_) return kOk;
  // Exec, not the statement cache: SQLite applies this pragma when it
  // prepares it, so a kept statement would change nothing when run again.
  int code = Exec(sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  if (code != kOk) return code;
  sync_on_commit_ = sync;
  if (sync) {
    sqlite3_wal_autocheckpoint(db_, 1000);  // SQLite's own hook again, at its own default
  } else {
    // SQLite would checkpoint at every commit past its threshold; the
    // caller checkpoints less often instead (CheckpointAfterCommit).
    wal_frames_ = -1;
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3*, const char*, int frames) {
          static_cast<Connection*>(self)->wal_frames_ = frames;
          return SQLITE_OK;
        },
        this);
  }
  return kOk;
}

namespace {

std::mutex g_checkpoint_mu;
CheckpointRecord g_last_checkpoint;

}  // namespace

bool Connection::CheckpointAfterCommit(int frames) {
  if (frames <= log_frames_) checkpoint_at_ = kCheckpointFrames;  // the log started over
  log_frames_ = frames;
  if (frames < checkpoint_at_) return false;
  // Not at every commit while a reader keeps the log from starting over:
  // each checkpoint syncs the log and the file inside the gate.
  checkpoint_at_ = frames + kCheckpointFrames;
  int log = -1;
  int folded = -1;
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &folded);
  std::lock_guard<std::mutex> lock(g_checkpoint_mu);
  g_last_checkpoint.log = log;
  g_last_checkpoint.folded = folded;
  return true;
}

CheckpointRecord LastCheckpoint() {
  std::lock_guard<std::mutex> lock(g_checkpoint_mu);
  return g_last_checkpoint;
}

// Waits out another's lock as SQLite's own busy timeout does (short sleeps
// first, then 100 ms ones, `busy_timeout_ms_` in all), but first writes the
// thread's held debug lines: a wait of up to 30 s does not keep them back.
int Connection::OnBusy(void* self, int count) {
  static const int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  static const int kTotals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
  constexpr int kSteps = static_cast<int>(sizeof(kDelays) / sizeof(kDelays[0]));
  const int timeout = static_cast<Connection*>(self)->busy_timeout_ms_;
  if (count < 0 || timeout <= 0) return 0;
  if (count == 0) kzplatform::FlushDebugLines();
  int delay = 0;
  int prior = 0;
  if (count < kSteps) {
    delay = kDelays[count];
    prior = kTotals[count];
  } else {
    delay = kDelays[kSteps - 1];
    prior = kTotals[kSteps - 1] + delay * (count - (kSteps - 1));
  }
  if (prior + delay > timeout) {
    delay = timeout - prior;
    if (delay <= 0) return 0;
  }
  sqlite3_sleep(delay);
  return 1;
}

void Connection::SetBusyTimeout(int ms) {
  if (ms == busy_timeout_ms_) return;
  busy_timeout_ms_ = ms;
  sqlite3_busy_handler(db_, ms > 0 ? &Connection::OnBusy : nullptr, this);
}

// ---- The pool

namespace {

// A reader queued for a connection: handed one by a release, or a free
// place under the bound (a connection that failed to open, one closed).
struct PoolWaiter {
  std::condition_variable cv;
  Connection* handed = nullptr;
  bool place = false;
};

struct Database {
  std::string path;
  std::mutex mu;
  std::vector<Connection*> idle;
  // The connection writers take: only it writes in this process, so its
  // page cache stays valid from one write transaction to the next (SQLite
  // drops a connection's cache whenever another one changed the file).
  Connection* writer = nullptr;     // parked, when not lent
  bool writer_open = false;         // the writer's connection exists, parked or lent
  size_t live = 0;                  // readers' connections open now, idle or lent
  std::deque<PoolWaiter*> waiters;  // in the order they asked
  bool checked = false;
  bool retired = false;  // no longer the current file: connections close on release
};

// Connections the calling thread holds now, shared with the release of each
// (which may run on another thread).
std::shared_ptr<std::atomic<int>>& ThreadHeld() {
  thread_local std::shared_ptr<std::atomic<int>> held = std::make_shared<std::atomic<int>>(0);
  return held;
}

// Gives up a place under the bound (db->mu held): to the longest waiter,
// which then opens a connection of its own, or back to the pool.
void FreePlaceLocked(Database* db) {
  if (!db->waiters.empty()) {
    PoolWaiter* w = db->waiters.front();
    db->waiters.pop_front();
    w->place = true;  // the place passes on: live unchanged
    w->cv.notify_one();
    return;
  }
  --db->live;
}

struct Registry {
  std::shared_mutex mu;  // shared for the lookup every acquisition makes
  std::string override_path;
  std::string cached_home;
  std::string cached_focus;
  std::string cached_path;
  std::shared_ptr<Database> current;
};

Registry& Reg() {
  static Registry* r = new Registry();  // never destroyed: pooled connections may outlive main
  return *r;
}

// The home and the focus are taken by the caller before it locks r.mu: each
// has a lock of its own, and holding r.mu across them made every
// connection's thread queue for all three.
std::string ResolvePathLocked(Registry& r, const std::string& home, const std::string& focus) {
  if (!r.override_path.empty()) return r.override_path;
  if (!r.cached_path.empty() && home == r.cached_home && focus == r.cached_focus) {
    return r.cached_path;
  }
  std::string path;
  std::string configured;
  if (!focus.empty() && kzplatform::SettingGetString(focus, "Database", "sDBPATH", &configured) &&
      !configured.empty()) {
    path = configured[0] == '/' ? configured : kzplatform::HomePath(configured);
  } else {
    path = kzplatform::HomePath("db/kzsim.db");
  }
  r.cached_home = home;
  r.cached_focus = focus;
  r.cached_path = path;
  return path;
}

// Marks `db` no longer current and takes its idle connections, the parked
// writer's last. Connections still lent close when let go; readers queued
// on it are handed the places freed, and so open on the retired file
// (closed after use) rather than wait for ever.
std::vector<Connection*> RetireAndTakeIdle(Database* db) {
  std::vector<Connection*> idle;
  std::lock_guard<std::mutex> lock(db->mu);
  db->retired = true;
  idle.swap(db->idle);
  for (size_t i = 0; i < idle.size(); ++i) FreePlaceLocked(db);
  if (db->writer != nullptr) {
    idle.push_back(db->writer);
    db->writer = nullptr;
    db->writer_open = false;
  }
  return idle;
}

void CloseIdle(Database* db) {
  for (Connection* c : RetireAndTakeIdle(db)) delete c;
}

std::shared_ptr<Database> CurrentDatabase() {
  Registry& r = Reg();
  std::shared_ptr<Database> old;
  std::shared_ptr<Database> now;
  const std::string home = kzplatform::Home();
  const std::string focus = KZPI_Focus::getFocus();
  {
    // The usual case: the file resolved last time is still the current one.
    std::shared_lock<std::shared_mutex> lock(r.mu);
    if (r.current != nullptr) {
      const bool same = r.override_path.empty()
                            ? !r.cached_path.empty() && home == r.cached_home &&
                                  focus == r.cached_focus && r.current->path == r.cached_path
                            : r.current->path == r.override_path;
      if (same) return r.current;
    }
  }
  {
    std::lock_guard<std::shared_mutex> lock(r.mu);
    std::string path = ResolvePathLocked(r, home, focus);
    if (r.current == nullptr || r.current->path != path) {
      old = r.current;
      r.current = std::make_shared<Database>();
      r.current->path = path;
    }
    now = r.current;
  }
  if (old != nullptr) CloseIdle(old.get());
  return now;
}

// What a lent connection is to the pool.
enum class Role {
  kReader,  // a reader's place (or one past the bound)
  kWriter,  // the connection kept for the gate's holder
  kExtra,   // the gate's holder's while the writer's is still lent: closed after
};

// `db` is the Database the connection was lent from, which may since have
// been retired (the path changed): its connections then close, and a caller
// queued on it was handed a place there, not on the current file.
void ReleaseConnection(const std::shared_ptr<Database>& db, Connection* c, Role role) {
  c->ResetActive();
  // A holder that left a transaction open must not hand it to the next one.
  if (c->InTransaction()) c->Exec("ROLLBACK");
  // Whoever takes it next syncs its commits in SQLite unless it is the
  // gate's holder and says otherwise (a write transaction whose rollback
  // failed leaves the level here).
  c->SetSyncOnCommit(true);
  {
    std::lock_guard<std::mutex> lock(db->mu);
    if (role == Role::kWriter) {
      if (!db->retired) {
        db->writer = c;  // readers never take it: only the next writer does
        return;
      }
      db->writer_open = false;
    } else if (role == Role::kExtra) {
      // Past the bound: closed below.
    } else if (!db->waiters.empty()) {
      // Straight to the longest waiter: a later caller never passes it.
      PoolWaiter* w = db->waiters.front();
      db->waiters.pop_front();
      w->handed = c;
      w->cv.notify_one();
      return;
    } else if (!db->retired && db->live <= kReaderPlaces) {
      db->idle.push_back(c);
      return;
    } else {
      --db->live;  // past the bound, or a file no longer current
    }
  }
  delete c;
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// Takes group and other access off a file or directory of this account,
// never through a link. By its name: a descriptor of the database file
// closed here would drop the locks SQLite holds on it in this process.
void StripOthers(const std::string& path, bool directory) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) == 0) return;
  if (directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) {
    ::chmod(path.c_str(), st.st_mode & 0700);
  }
}

// The database holds every client's record: the file, its log, its index
// and its journal are the owner's alone, like the instance key. A new file
// is made 0600 before SQLite opens it (SQLite gives the log and the index
// the file's mode); files and the home's db/ left open by an older start are
// tightened. One that cannot be tightened is still used, no less safe than
// before. Runs before the file's first connection of the process is opened,
// so no lock of this process is on a file it creates.
void KeepToOwner(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);  // the umask must not widen or narrow it
    ::close(fd);
  }
  const std::string dir = DirName(path);
  if (!dir.empty() && dir == kzplatform::HomePath("db")) StripOthers(dir, true);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) StripOthers(path + suffix, false);
}

}  // namespace

std::string DatabasePath() {
  Registry& r = Reg();
  const std::string home = kzplatform::Home();
  const std::string focus = KZPI_Focus::getFocus();
  std::lock_guard<std::shared_mutex> lock(r.mu);
  return ResolvePathLocked(r, home, focus);
}

void SetDatabasePath(const std::string& path) {
  Registry& r = Reg();
  std::lock_guard<std::shared_mutex> lock(r.mu);
  r.override_path = path;
}

void SetBusyTimeoutMs(int ms) { g_busy_timeout_ms = ms < 0 ? 0 : ms; }

int BusyTimeoutMs() { return g_busy_timeout_ms.load(); }

namespace {

int Acquire(bool writer, std::shared_ptr<Connection>* out, std::string* error) {
  out->reset();
  std::shared_ptr<Database> db = CurrentDatabase();
  std::shared_ptr<std::atomic<int>> held = ThreadHeld();
  Connection* c = nullptr;
  bool checked = false;
  Role role = Role::kReader;
  {
    std::unique_lock<std::mutex> lock(db->mu);
    if (writer) {
      // The gate's holder never waits here: readers that hold the other
      // places may be waiting at the gate for it.
      if (db->writer != nullptr) {
        c = db->writer;
        db->writer = nullptr;
        role = Role::kWriter;
      } else if (!db->writer_open) {
        db->writer_open = true;
        role = Role::kWriter;
      } else {
        // The last writer's connection is still held (a cursor kept past
        // its transaction's end): one more, closed when let go.
        role = Role::kExtra;
      }
    } else if (!db->idle.empty()) {
      c = db->idle.back();
      db->idle.pop_back();
    } else if (db->live < kReaderPlaces || held->load() > 0) {
      // A thread that holds a connection already (a cursor open while it
      // reads elsewhere) does not wait for the others: they may be waiting
      // for it. Such a connection past the bound closes when let go.
      ++db->live;
    } else {
      PoolWaiter me;
      db->waiters.push_back(&me);
      // The thread's held debug lines are not kept back by a long wait.
      lock.unlock();
      kzplatform::FlushDebugLines();
      lock.lock();
      const auto deadline = std::chrono::steady_clock::now() + kPoolWait;
      while (me.handed == nullptr && !me.place) {
        if (me.cv.wait_until(lock, deadline) == std::cv_status::timeout && me.handed == nullptr &&
            !me.place) {
          db->waiters.erase(std::find(db->waiters.begin(), db->waiters.end(), &me));
          ++db->live;  // waited long enough: one past the bound
          break;
        }
      }
      c = me.handed;
    }
    checked = db->checked;
  }
  if (c == nullptr) {
    std::string dir = DirName(db->path);
    if (!dir.empty()) kzplatform::MakeDirs(dir);
    // The first connection to a file is serialised so two threads of this
    // process do not both make the file or create the schema; other
    // processes are kept out by the write lock EnsureSchema takes.
    static std::mutex first_mu;
    std::unique_lock<std::mutex> first(first_mu, std::defer_lock);
    if (!checked) {
      first.lock();
      KeepToOwner(db->path);
    }
    std::unique_ptr<Connection> fresh;
    int code = Connection::Open(db->path, &fresh, error);
    if (code == kOk && !checked) {
      code = EnsureSchema(fresh.get(), error);
      if (code == kOk) {
        std::lock_guard<std::mutex> dblock(db->mu);
        db->checked = true;
      }
    }
    if (code != kOk) {
      fresh.reset();
      std::lock_guard<std::mutex> lock(db->mu);
      if (role == Role::kWriter) {
        db->writer_open = false;
      } else if (role == Role::kReader) {
        FreePlaceLocked(db.get());
      }
      return code;
    }
    c = fresh.release();
  }
  c->SetBusyTimeout(g_busy_timeout_ms.load());
  held->fetch_add(1);
  *out = std::shared_ptr<Connection>(c, [db, held, role](Connection* conn) {
    held->fetch_sub(1);
    ReleaseConnection(db, conn, role);
  });
  return kOk;
}

}  // namespace

int AcquireConnection(std::shared_ptr<Connection>* out, std::string* error) {
  return Acquire(false, out, error);
}

int AcquireWriterConnection(std::shared_ptr<Connection>* out, std::string* error) {
  return Acquire(true, out, error);
}

int ExecSql(const std::string& sql, std::string* error) {
  std::shared_ptr<Connection> conn;
  int code = AcquireConnection(&conn, error);
  if (code != kOk) return code;
  code = conn->Exec(NormalizeSql(sql).c_str());
  if (code != kOk) *error = conn->last_error();
  return code;
}

void CloseIdleConnections() {
  Registry& r = Reg();
  std::shared_ptr<Database> old;
  {
    std::lock_guard<std::shared_mutex> lock(r.mu);
    old.swap(r.current);
    r.cached_path.clear();
  }
  if (old != nullptr) CloseIdle(old.get());
}

PoolState CurrentPoolState() {
  PoolState state;
  std::shared_ptr<Database> db;
  {
    Registry& r = Reg();
    std::shared_lock<std::shared_mutex> lock(r.mu);
    db = r.current;
  }
  if (db == nullptr) return state;
  std::lock_guard<std::mutex> lock(db->mu);
  state.open = db->live + (db->writer_open ? 1 : 0);
  state.waiting = db->waiters.size();
  return state;
}

namespace {

// The log waiting to be emptied once the writers stop (EmptyLogWhenQuiet),
// and the thread that empties it, started by the first ask.
struct QuietLog {
  std::mutex mu;
  std::condition_variable cv;
  std::string path;  // "" when none waits
  std::chrono::steady_clock::time_point due;
  uint64_t asks = 0;
  bool started = false;
  // Held while a log is emptied, and by a stop's checkpoint: SQLite runs
  // one checkpoint at a time and answers the other busy at once.
  std::mutex run_mu;
};

QuietLog& Quiet() {
  static QuietLog* q = new QuietLog();  // never destroyed: its thread runs until exit
  return *q;
}

// Empties the log of `path`. True when done, or when `path` is no longer
// the current file; false to try again later (a writer at work, no idle
// connection, a reader of an older snapshot, another process's lock).
bool EmptyLog(const std::string& path) {
  std::shared_ptr<Database> db;
  {
    Registry& r = Reg();
    std::shared_lock<std::shared_mutex> lock(r.mu);
    db = r.current;
  }
  // Another file now (a stop, another home): never open or create that one.
  if (db == nullptr || db->path != path) return true;
  // A writer at work or queued: the log is its to fold, and this one would
  // hold it back.
  if (!WriterGate().TryEnter()) return false;
  Connection* c = nullptr;
  Role role = Role::kWriter;
  {
    // A connection the pool has idle, or none: a reader's place taken here
    // would keep a reader waiting.
    std::lock_guard<std::mutex> lock(db->mu);
    if (!db->retired && db->writer != nullptr) {
      c = db->writer;
      db->writer = nullptr;
    } else if (!db->retired && !db->idle.empty()) {
      c = db->idle.back();
      db->idle.pop_back();
      role = Role::kReader;
    }
  }
  bool done = false;
  if (c != nullptr) {
    // No wait for a reader or another process: tried again later instead.
    c->SetBusyTimeout(0);
    done = sqlite3_wal_checkpoint_v2(c->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                     nullptr) == SQLITE_OK;
    ReleaseConnection(db, c, role);
  }
  WriterGate().Leave();
  return done;
}

[[noreturn]] void EmptyQuietLogs() {
  QuietLog& q = Quiet();
  std::unique_lock<std::mutex> lock(q.mu);
  for (;;) {
    if (q.path.empty()) {
      q.cv.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < q.due) {
      q.cv.wait_until(lock, q.due);
      continue;
    }
    const std::string path = q.path;
    const uint64_t asks = q.asks;
    lock.unlock();
    bool done;
    {
      std::lock_guard<std::mutex> run(q.run_mu);
      done = EmptyLog(path);
    }
    lock.lock();
    if (q.asks != asks) continue;  // asked again meanwhile: due later
    if (done) {
      q.path.clear();
    } else {
      q.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietMs);
    }
  }
}

}  // namespace

void PostponeLogEmptying(const std::string& path) {
  QuietLog& q = Quiet();
  std::lock_guard<std::mutex> lock(q.mu);
  if (q.path != path) return;
  q.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietMs);
}

void EmptyLogWhenQuiet(const std::string& path) {
  QuietLog& q = Quiet();
  std::lock_guard<std::mutex> lock(q.mu);
  q.path = path;
  q.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietMs);
  ++q.asks;
  if (!q.started) {
    q.started = true;
    std::thread(EmptyQuietLogs).detach();
  }
  q.cv.notify_one();
}

int CheckpointAndClose(std::string* error) {
  // After an emptying under way, whose connection then goes back to the pool.
  std::lock_guard<std::mutex> run(Quiet().run_mu);
  Registry& r = Reg();
  std::shared_ptr<Database> db;
  {
    std::lock_guard<std::shared_mutex> lock(r.mu);
    db.swap(r.current);
    r.cached_path.clear();
  }
  if (db == nullptr) return kOk;
  std::vector<Connection*> idle = RetireAndTakeIdle(db.get());
  int code = kOk;
  if (!idle.empty()) {
    Connection* c = idle.front();
    // A stop waits a little for a reader of another process, not for ever.
    c->SetBusyTimeout(5000);
    int rc = sqlite3_wal_checkpoint_v2(c->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                       nullptr);
    if (rc != SQLITE_OK) {
      code = c->SetError(rc);
      *error = "cannot checkpoint the management database " + db->path + ": " + c->last_error();
    }
  }
  // Closing the last connection removes the emptied log.
  for (Connection* c : idle) delete c;
  return code;
}

}  // namespace kzdb
