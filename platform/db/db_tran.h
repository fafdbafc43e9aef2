// Component platform/db: stands in for the closed database-access library, over SQLite.
// DBtran: a write transaction on the management database.
//
// startTran waits first at the process's writer gate, in order behind the
// other writers of the process, then opens it with BEGIN IMMEDIATE on the
// connection kept for writers (waiting up to the busy timeout only for a
// writer of another process). Every accessor (DBtable) constructed with the transaction works on
// that connection and sees its uncommitted changes. A transaction destroyed
// while open is rolled back.
//
// One writer at a time: SQLite has a single write lock per file, so a thread
// that holds an open transaction and starts work elsewhere would wait on
// itself. Two rules keep that from happening (see ConnectionFor):
//   - an accessor with a null transaction joins the calling thread's open
//     transaction, if it has one, instead of opening its own connection;
//   - a second DBtran started by a thread that already holds one nests
//     inside it as a savepoint (its commit is final only when the outer one
//     commits; its rollback undoes only its own work).
//
// Write transactions of this process queue for the write lock among
// themselves, in the order they started (each woken as soon as the one
// before it ends), before SQLite's busy wait, which remains for writers in
// other processes: no write transaction answers busy because of another of
// this process. Read transactions do not queue.
//
// A transaction belongs to the thread that started it while it is open; it
// must not be used by two threads at once.
#ifndef KZ_PLATFORM_DB_TRAN_H_
#define KZ_PLATFORM_DB_TRAN_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DBtable;

class DBtran;

namespace kzdb {
class Connection;
struct OpenStack;

// What an accessor knows of its transaction: the transaction until it is
// destroyed, then null. Every accessor made with a transaction shares it from
// its construction (taking a share cannot fail), so it learns of the end
// whether or not its registration (addObject) succeeded.
struct TranLife {
  explicit TranLife(DBtran* t) : tran(t) {}
  std::atomic<DBtran*> tran;
};
}  // namespace kzdb

class DBtran {
 public:
  // `flag` is kept for callers that pass one; it changes nothing.
  explicit DBtran(bool flag = false);
  // Rolls back when still open and detaches every accessor made with it,
  // registered or not.
  virtual ~DBtran();
  DBtran(const DBtran&) = delete;
  DBtran& operator=(const DBtran&) = delete;

  // Opens the transaction. Returns 0 (also when already open), or an error
  // code (busy after the timeout, for a writer of another process;
  // kErrWriterGate when one write transaction of this process kept the
  // gate past the busy timeout and 60 s more, or "db.gatewait" of the fault
  // plan ran the wait out; "db.begin" of the fault plan, no database,
  // an I/O error once a flush of the file's log failed in this process,
  // kErrTranEnded when nesting in a transaction that has ended).
  // After a failed start, work handed this transaction fails with
  // kErrTranNotOpen instead of running outside any transaction, until a
  // later startTran succeeds.
  int startTran();

  // Opens the transaction for reading only: BEGIN (deferred) on a connection
  // of its own, without the process's writer queue, so readers go on while
  // a writer holds the write lock and see the last committed state. When
  // the thread already holds an open transaction it nests inside it as a
  // savepoint, like startTran, and so sees that transaction's changes.
  // Accessors with a null transaction do not join a read transaction that
  // is not nested (they run in autocommit). Work that writes needs
  // startTran: a write through a read transaction is not queued and may
  // fail busy. Returns what startTran returns.
  int startReadTran();

  // Commits. Returns 0 once the commit is on disk, or an error code:
  // kErrTranNotOpen when not started, kErrTranEnded when an enclosing
  // transaction ended first, an SQLite code ("db.commit" of the fault plan)
  // with the transaction still open, so the caller can roll it back
  // (destroying it does). A write transaction's commit is flushed after the
  // next writer may have gone in: when that flush fails ("db.sync" of the
  // fault plan), the code is an I/O error and the transaction has ended,
  // its changes committed but perhaps not on disk. `flag` changes nothing.
  int commitTran(bool flag = false);

  // Rolls back. Returns 0, kErrTranNotOpen when not started, or an error code.
  int rollbackTran();

  // Stores the arith-abort option (SQLite has no such option).
  void setArithAbort(bool on) { arith_abort_ = on; }
  bool getArithAbort() const { return arith_abort_; }

  // Registers an accessor with the transaction. Never blocks on the
  // database. Throws std::bad_alloc when memory runs out, and
  // std::runtime_error when the fault plan fails "db.addobject". Callers
  // hold DBtable::DBCriticalSection.
  void addObject(DBtable* table);
  // Forgets an accessor (nothing when it is not registered). Never throws.
  void removeObject(DBtable* table);
  // Number of registered accessors.
  size_t objectCount() const;

  // True between a successful startTran and the end of the transaction.
  bool isOpen() const { return open_; }
  // True when this transaction runs as a savepoint inside another one.
  bool isNested() const { return nested_; }

  // Code and text of the last failure (0 and "" before any).
  int getLastError() const { return last_code_; }
  const char* getErrorStr() const { return last_error_.c_str(); }

 private:
  friend int ConnectionForTran(DBtran*, std::shared_ptr<kzdb::Connection>*, std::string*);
  friend class DBtable;  // shares life_
  int SetError(int code, const std::string& text);
  bool EndedByOuter() const;
  // Nested: EndedByOuter. Outermost: a transaction whose commit leaves the
  // sync to commitTran that is no longer open on its connection.
  bool Ended() const;
  void Finish();
  // Lets the next transaction of the process in, when this one held the gate.
  void LeaveGate();

  int Start(bool write);

  bool flag_;
  bool arith_abort_ = false;
  bool open_ = false;
  bool nested_ = false;
  bool start_failed_ = false;
  bool holds_gate_ = false;  // the process's writer gate (db_tran.cc)
  // Its commit leaves the log's sync to commitTran, after the gate.
  bool sync_after_commit_ = false;
  uint64_t start_generation_ = 0;
  int depth_ = 0;  // 0 for a transaction of its own, the outer one's + 1 nested
  std::string savepoint_;
  std::shared_ptr<kzdb::Connection> conn_;
  std::shared_ptr<kzdb::OpenStack> stack_;  // the starting thread's open transactions
  std::vector<DBtable*> objects_;
  std::shared_ptr<kzdb::TranLife> life_;
  int last_code_ = 0;
  std::string last_error_;
};

// The connection an operation of an accessor bound to `tran` runs on:
//   1. an open `tran`: its connection;
//   2. else, when the calling thread holds an open transaction: that one's
//      connection (joining it: waiting for our own write lock would hang);
//   3. else a `tran` never started: a connection of its own, in autocommit
//      (one whose start failed: kErrTranNotOpen);
//   4. else (null `tran`): a pooled connection in autocommit.
// Returns 0 and *out, or an error code with *error set (kErrTranEnded when
// the transaction of 1 or 2 has ended underneath: its work would commit
// alone).
int ConnectionForTran(DBtran* tran, std::shared_ptr<kzdb::Connection>* out, std::string* error);

namespace kzdb {
// The innermost open transaction of the calling thread, or null.
DBtran* ThreadOpenTransaction();
}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_TRAN_H_
