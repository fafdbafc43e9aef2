// Component platform/db: stands in for the closed database-access library, over SQLite.
// Connections to the management database: one SQLite file in WAL mode with a
// busy timeout, foreign keys not enforced, and statements prepared once per
// connection and reused.
//
// Connections come from a process-wide pool for the current database file
// (DatabasePath) and go back to it when the last holder lets go. The first
// connection to a file brings its schema up to date (platform/db/db_schema.h):
// a new file gets the schema, an older one is migrated keeping every row, and
// only a file of a newer schema version (or not a management database) is
// refused, untouched.
//
// A connection is used by one thread at a time: the holder of a
// std::shared_ptr<Connection> owns it until it lets go.
#ifndef KZ_PLATFORM_DB_CONN_H_
#define KZ_PLATFORM_DB_CONN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kzdb {

// How a connection finds a statement it prepared before: the address of a
// text that lives as long as the process (`head`, null for none) and the
// rest of the SQL. A generated layout's SELECT is found by its address and a
// short tail, so a read hashes a few dozen characters, not the whole text.
struct StmtKey {
  const char* head = nullptr;
  std::string_view tail;

  bool operator==(const StmtKey& o) const { return head == o.head && tail == o.tail; }
};

struct StmtKeyHash {
  size_t operator()(const StmtKey& k) const {
    return std::hash<std::string_view>()(k.tail) ^
           (std::hash<const void*>()(k.head) * 0x9E3779B97F4A7C15ull);
  }
};

struct CachedStmt;

// The statements prepared from one key, and the text its tail views.
struct StmtSlot {
  const char* head = nullptr;
  std::string tail;
  std::vector<CachedStmt*> stmts;
};

// A prepared statement kept by its connection; lent to one user at a time.
struct CachedStmt {
  sqlite3_stmt* stmt = nullptr;
  StmtSlot* slot = nullptr;  // the key it was prepared from
  bool in_use = false;
  uint64_t last_used = 0;
};

// A stored procedure's body as the database holds it.
struct ProcBody {
  std::vector<std::string> params;      // input names, in input order
  std::vector<std::string> statements;  // the body split into statements
};

// Log length (pages) from which a commit of the writer gate's holder is
// followed by a checkpoint, and again each time the log grows by as much
// while it cannot start over: 16 MiB of 4 KiB pages. Four times SQLite's
// own default, because each checkpoint syncs the log and the file inside
// the gate; eight writers' installs then keep about the rate they had with
// no checkpoint under load, and the log stays far below 64 MiB
// (BM_LogUnderInstalls, bench/registration_bench.cc).
constexpr int kCheckpointFrames = 4096;

// Bytes the log file keeps when the log starts over (journal_size_limit):
// the file shrinks to this at the first commit after a complete checkpoint.
constexpr int kLogKeepBytes = 16 << 20;

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens `path` (created when missing) and sets it up. Returns 0 and the
  // connection, or an error code with *error set ("db.open" of the fault
  // plan fails it).
  static int Open(const std::string& path, std::unique_ptr<Connection>* out, std::string* error);

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  // The file's write-ahead log.
  const std::string& wal_path() const { return wal_path_; }

  // Whether a commit on this connection syncs the log before it returns
  // (synchronous=FULL, as every connection opens) or leaves the sync to its
  // caller (NORMAL: only the writer gate's holder, which syncs after it, see
  // db_tran.cc). A commit that leaves the sync also leaves the checkpoint
  // SQLite would run after it once the log is long: wal_frames() says how
  // long. Outside a transaction only; nothing runs when the level is
  // already the one asked. Returns 0 or an error code with last_error() set.
  int SetSyncOnCommit(bool sync);
  bool sync_on_commit() const { return sync_on_commit_; }
  // Frames in the log after this connection's last commit that left the
  // sync, or -1 when none wrote any since ResetWalFrames.
  int wal_frames() const { return wal_frames_; }
  void ResetWalFrames() { wal_frames_ = -1; }

  // For the writer gate's holder, inside the gate, after a commit that left
  // the log `frames` long: once the log has grown kCheckpointFrames since
  // this connection's last checkpoint (or since the log started over), folds
  // what it can of the log into the file without waiting for anyone (a
  // passive checkpoint: it stops at the oldest snapshot a reader holds).
  // Inside the gate, so the next writer starts on a log folded whole, and
  // SQLite starts the log over at its commit unless a reader still holds an
  // older snapshot. Returns whether it checkpointed; failures are left for
  // the next one, as SQLite's own checkpoint after a commit leaves them.
  bool CheckpointAfterCommit(int frames);

  // Lends the statement prepared from `sql` (exactly one statement; trailing
  // SQL is refused with kErrTrailingSql). Returns 0 and *out, or an error
  // code with last_error() set.
  int Borrow(const std::string& sql, CachedStmt** out);
  // The same for the SQL `head` followed by `tail`, where `head` is a text
  // that never changes and lives as long as the process (a generated
  // layout's SQL): the statement is found by head's address and the tail
  // alone, so the whole text is built only to prepare it.
  int Borrow(const char* head, std::string_view tail, CachedStmt** out);
  // Takes a lent statement back (reset; every user binds all parameters
  // before it steps, so old bindings are never read).
  void Return(CachedStmt* st);

  // Runs SQL without parameters or results (several statements allowed).
  // Returns 0 or an error code with last_error() set.
  int Exec(const char* sql);

  // Runs one statement without parameters or results (BEGIN, COMMIT ...)
  // through the statement cache, so it is parsed once per connection.
  // Returns 0 or an error code with last_error() set.
  int Run(const std::string& sql);

  // Splits a batch into its statements (comments and empty statements
  // dropped), remembering the answer. Returns 0 and *out (valid while the
  // connection lives), or an error code.
  int SplitBatch(const std::string& sql, const std::vector<std::string>** out);

  // The body stored for procedure `name` (case-insensitive). Returns 0 and
  // *out, kErrNoProcedure when there is none, or an error code.
  int LoadProcedure(const std::string& name, const ProcBody** out);

  // Resets every lent statement and ends every open result on this
  // connection (their holders see the generation change).
  void ResetActive();
  // Changes whenever ResetActive runs.
  uint64_t generation() const { return generation_; }

  // True while a transaction is open on the connection.
  bool InTransaction() const;

  // Records the connection's current SQLite error (made safe for logs) for
  // `rc` and returns the library code for it.
  int SetError(int rc);
  // Records a library code with its generic text; returns `code`.
  int SetOwnError(int code);
  int SetOwnError(int code, const std::string& text);
  int last_code() const { return last_code_; }
  const std::string& last_error() const { return last_error_; }

  // Sets the busy timeout when it differs from the one in force.
  void SetBusyTimeout(int ms);

 private:
  Connection() = default;
  static int OnBusy(void* self, int count);
  int Prepare(const std::string& sql, sqlite3_stmt** out, bool single);
  int BorrowKey(const StmtKey& key, CachedStmt** out);
  void EvictIfFull();

  sqlite3* db_ = nullptr;
  std::string path_;
  std::string wal_path_;
  bool sync_on_commit_ = true;
  int wal_frames_ = -1;
  int log_frames_ = 0;                        // the log's length at the last commit
  int checkpoint_at_ = kCheckpointFrames;     // the log's length that calls for a checkpoint
  uint64_t generation_ = 1;
  uint64_t clock_ = 0;
  int busy_timeout_ms_ = -1;
  size_t cached_count_ = 0;
  std::unordered_map<StmtKey, std::unique_ptr<StmtSlot>, StmtKeyHash> cache_;
  std::vector<CachedStmt*> lent_;  // statements lent out right now
  std::unordered_map<std::string, std::vector<std::string>> batches_;
  std::unordered_map<std::string, ProcBody> procedures_;
  int last_code_ = 0;
  std::string last_error_;
};

// The management database file of this process: the path set by
// SetDatabasePath when there is one; else the setting "sDBPATH" of section
// "Database" of the focus instance (relative paths lie under the home);
// else HomePath("db/kzsim.db").
std::string DatabasePath();

// Makes every later connection use `path` ("" goes back to the rule above).
void SetDatabasePath(const std::string& path);

// Busy timeout of new connections, in milliseconds (default 30000).
void SetBusyTimeoutMs(int ms);
int BusyTimeoutMs();

// Lends a connection to the current database file. At most 8 connections to
// a file are open at once (each holds the file and its write-ahead log; the
// shared-memory index is one per process), one of them kept for the writer
// gate's holder: a reader that finds the other 7 lent waits for one, in the
// order the readers came, so a burst of requests leaves neither descriptors
// nor memory behind. A thread that holds a connection already does not wait
// (the holders may be waiting for it), nor does a caller that waited 10 s:
// their connections past the bound close when let go. Returns 0 and *out, or an
// error code with *error set (kErrSchema for a file of a newer schema version
// or not a management database; an SQLite error when it cannot be opened or
// migrated, the file then left as it was; kErrNoDatabase). The
// connection returns to the pool when the last copy of *out is dropped.
int AcquireConnection(std::shared_ptr<Connection>* out, std::string* error);

// The same for the writer gate's holder, which never waits: it gets the
// connection kept for writers (within the bound), so the one that wrote last
// writes next, its page cache still valid. While that connection is still
// held past its transaction's end (a cursor kept open), it gets one more,
// closed when let go.
int AcquireWriterConnection(std::shared_ptr<Connection>* out, std::string* error);

// The current file's pool (for tests): connections open, readers queued.
struct PoolState {
  size_t open = 0;
  size_t waiting = 0;
};
PoolState CurrentPoolState();

// Runs SQL text (several statements allowed, no parameters) on a pooled
// connection in autocommit, for set-up work and tests. Not for texts that
// hold a caller's values. Returns 0 or an error code with *error set.
int ExecSql(const std::string& sql, std::string* error);

// Closes the idle connections of every file and forgets which files were
// checked, so the next connection checks its file again.
void CloseIdleConnections();

// What the last checkpoint after a commit found (for tests): the log's
// length and the frames of it now in the file, -1 before the first.
struct CheckpointRecord {
  int log = -1;
  int folded = -1;
};
CheckpointRecord LastCheckpoint();

// Asks for the log of the database file `path` to be emptied once no writer
// of this process has committed for a second (kQuietMs): a thread of the
// process then takes the writer gate if nobody holds it or waits for it,
// and folds the log into the file and truncates it without waiting for any
// reader (a truncating checkpoint on a connection the pool has idle). Tried
// again each second until done, or until `path` is no longer the current
// file; a writer that comes meanwhile waits at the gate for it.
constexpr int kQuietMs = 1000;
void EmptyLogWhenQuiet(const std::string& path);
// A commit of the writer gate's holder that wrote to the log of `path`: an
// emptying asked for waits another kQuietMs, so it never runs mid-burst.
void PostponeLogEmptying(const std::string& path);

// For a clean stop: folds the write-ahead log of the current database file
// into the file itself (a checkpoint) and closes the process's idle
// connections to it, so that a copy of the file alone holds every committed
// row. Connections still held are closed when let go. Returns 0 (also when
// no database was opened), or an error code with *error set when the
// checkpoint could not complete (a connection still reading, another
// process in a transaction); the rows are then still safe in the log.
int CheckpointAndClose(std::string* error);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_CONN_H_
