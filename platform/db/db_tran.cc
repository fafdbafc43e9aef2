#include "platform/db/db_tran.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>

#include "KzSim/KzLocks.h"
#include "platform/base/fault.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_gate.h"
#include "platform/db/db_sync.h"
#include "platform/db/db_table.h"

namespace kzdb {

// The open transactions a thread started, innermost last. Shared with each
// of those transactions, so one that ends on another thread (or after its
// thread exited) can still take itself off.
struct OpenStack {
  std::mutex mu;
  std::vector<DBtran*> trans;
};

namespace {

// The write lock among this process's own threads is the writer gate
// (db_gate.h). SQLite lets a writer that finds the lock taken sleep and
// retry (1 ms, then 2, 5, 10 ... up to 100 ms a try), so under a few
// concurrent transactions most of a request's time went into those sleeps,
// and a late writer could pass an early one. Threads of the process queue at
// the gate instead, in order, each woken the moment the one before it ends;
// SQLite's busy wait is left for other processes.

// How long a transaction waits at the gate while the gate stays with one
// holder, beyond the busy timeout that holder may spend waiting for a writer
// of another process. A queue that moves is waited out however long it is;
// a holder that waits for the waiter's thread ends the wait with
// kErrWriterGate, not a hang. The waiter never goes on to SQLite's busy
// wait: the holder has the write lock, so it could only end in a "locked"
// answer caused by this process's own writer. Long enough for a slow
// holder: a service's first install (its libraries loaded inside the
// transaction) held the gate over 10 s under ASan on a loaded machine.
constexpr std::chrono::milliseconds kGateWait(60000);

std::chrono::milliseconds GateWait() {
  return kGateWait + std::chrono::milliseconds(BusyTimeoutMs());
}

std::shared_ptr<OpenStack>& ThreadStack() {
  thread_local std::shared_ptr<OpenStack> stack = std::make_shared<OpenStack>();
  return stack;
}

}  // namespace

DBtran* ThreadOpenTransaction() {
  OpenStack& s = *ThreadStack();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.trans.empty() ? nullptr : s.trans.back();
}

}  // namespace kzdb

using kzdb::kOk;

DBtran::DBtran(bool flag) : flag_(flag), life_(std::make_shared<kzdb::TranLife>(this)) {}

DBtran::~DBtran() {
  if (open_) rollbackTran();  // ends it even when the rollback fails: the pool rolls back
  LeaveGate();
  bool locked = DBtable::DBCriticalSection.Lock();
  // Also reaches the accessors whose registration failed: they hold life_.
  life_->tran.store(nullptr, std::memory_order_release);
  for (DBtable* t : objects_) t->detachTransaction(this);
  objects_.clear();
  if (locked) DBtable::DBCriticalSection.Unlock();
}

int DBtran::SetError(int code, const std::string& text) {
  last_code_ = code;
  last_error_ = text;
  kzdb::NoteFailure(code, text);
  return code;
}

bool DBtran::EndedByOuter() const {
  return nested_ && (conn_->generation() != start_generation_ || !conn_->InTransaction());
}

bool DBtran::Ended() const {
  if (nested_) return EndedByOuter();
  // SQLite ended it underneath (an automatic rollback on an I/O error, a
  // full disk, a busy lock, or a ROLLBACK run on its connection): work run
  // on the connection now would commit at once, at NORMAL, never synced.
  return sync_after_commit_ && !conn_->InTransaction();
}

void DBtran::LeaveGate() {
  if (!holds_gate_) return;
  holds_gate_ = false;
  kzdb::WriterGate().Leave();
}

void DBtran::Finish() {
  open_ = false;
  if (stack_ != nullptr) {
    std::lock_guard<std::mutex> lock(stack_->mu);
    auto& v = stack_->trans;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  stack_.reset();
  // Back to syncing in SQLite for whatever else runs on it (a failed
  // rollback leaves that to the pool's release).
  if (sync_after_commit_ && conn_ != nullptr && !conn_->InTransaction()) {
    conn_->SetSyncOnCommit(true);
  }
  sync_after_commit_ = false;
  // The connection first (unless an accessor still holds a copy): the next
  // writer then finds it parked for it.
  conn_.reset();
  LeaveGate();
  nested_ = false;
  depth_ = 0;
  savepoint_.clear();
}

int DBtran::startTran() { return Start(true); }

int DBtran::startReadTran() { return Start(false); }

int DBtran::Start(bool write) {
  if (open_) return kOk;
  // What a caller tolerated before must not explain this start's failure.
  kzdb::ClearConditionText();
  start_failed_ = true;  // until the start below succeeds
  if (uint64_t f = kzplatform::FaultCheck("db.begin")) {
    int code = kzdb::FromSqlite(static_cast<int>(f));
    return SetError(code, "fault plan: " + kzdb::CodeText(code));
  }
  // Whatever throws after the gate is taken (memory running out) must not
  // leave it taken, shutting out every writer of the process.
  struct GateGuard {
    DBtran* tran;
    ~GateGuard() {
      if (tran != nullptr) tran->LeaveGate();
    }
  } guard{this};
  DBtran* outer = kzdb::ThreadOpenTransaction();
  int code;
  if (outer != nullptr && outer != this && outer->conn_ != nullptr) {
    // A savepoint on a connection whose transaction ended would open a new
    // one that its RELEASE commits, unsynced.
    if (outer->Ended()) return SetError(kzdb::kErrTranEnded, kzdb::CodeText(kzdb::kErrTranEnded));
    // Nest as a savepoint on the outer transaction's connection: a second
    // BEGIN on another connection would wait for our own write lock. Named
    // by its depth, so the connection prepares each name once.
    conn_ = outer->conn_;
    depth_ = outer->depth_ + 1;
    savepoint_ = "kz_sp_" + std::to_string(depth_);
    nested_ = true;
    code = conn_->Run("SAVEPOINT " + savepoint_);
  } else {
    nested_ = false;
    depth_ = 0;
    // The gate first: a writer queued behind another holds no connection,
    // so the pool's connections stay free for readers meanwhile.
    if (write) {
      // "db.gatewait" of the fault plan: the wait runs out at once.
      holds_gate_ =
          kzplatform::FaultCheck("db.gatewait") == 0 && kzdb::WriterGate().Enter(kzdb::GateWait());
      if (!holds_gate_) {
        return SetError(kzdb::kErrWriterGate,
                        "waited " + std::to_string(kzdb::GateWait().count() / 1000) +
                            " s at this process's writer gate while one write transaction held "
                            "it: " +
                            kzdb::CodeText(kzdb::kErrWriterGate));
      }
    }
    if (kzplatform::FaultCheck("db.startalloc") != 0) throw std::bad_alloc();
    if (conn_ == nullptr) {
      std::string error;
      code = holds_gate_ ? kzdb::AcquireWriterConnection(&conn_, &error)
                         : kzdb::AcquireConnection(&conn_, &error);
      if (code != kOk) {
        LeaveGate();
        return SetError(code, error);
      }
    }
    // A file whose flush failed takes no more writes: none could be
    // reported on disk.
    std::string error;
    code = write ? kzdb::SyncFailedBefore(conn_->path(), &error) : kOk;
    if (code != kOk) {
      conn_.reset();
      LeaveGate();
      return SetError(code, error);
    }
    // The gate's holder commits without SQLite's sync of the log and
    // syncs after letting the gate go (commitTran). A reader takes no lock
    // until its first read, and WAL never makes it wait for the writer.
    code = holds_gate_ ? conn_->SetSyncOnCommit(false) : kOk;
    // The log's hook says whether this transaction's commit wrote frames.
    if (holds_gate_) conn_->ResetWalFrames();
    if (code == kOk) code = conn_->Run(write ? "BEGIN IMMEDIATE" : "BEGIN");
    sync_after_commit_ = holds_gate_ && code == kOk;
  }
  if (code != kOk) {
    SetError(code, conn_->last_error());
    conn_.reset();
    LeaveGate();
    nested_ = false;
    savepoint_.clear();
    return code;
  }
  start_generation_ = conn_->generation();
  open_ = true;
  start_failed_ = false;
  guard.tran = nullptr;  // held until the transaction ends
  // A reader of its own is not joined: work of the thread that writes
  // must not land in a transaction that cannot take the write lock in turn.
  if (!write && !nested_) return kOk;
  stack_ = kzdb::ThreadStack();
  std::lock_guard<std::mutex> lock(stack_->mu);
  stack_->trans.push_back(this);
  return kOk;
}

int DBtran::commitTran(bool) {
  if (!open_) return SetError(kzdb::kErrTranNotOpen, kzdb::CodeText(kzdb::kErrTranNotOpen));
  // Nor this commit's: a failed commit is explained by its own failure.
  kzdb::ClearConditionText();
  if (uint64_t f = kzplatform::FaultCheck("db.commit")) {
    int code = kzdb::FromSqlite(static_cast<int>(f));
    return SetError(code, "fault plan: " + kzdb::CodeText(code));
  }
  int code;
  if (nested_) {
    if (EndedByOuter()) {
      Finish();
      return SetError(kzdb::kErrTranEnded, kzdb::CodeText(kzdb::kErrTranEnded));
    }
    code = conn_->Run("RELEASE " + savepoint_);
  } else {
    // Statements still open on the connection would keep the commit from
    // finishing cleanly; the cursors of this transaction end with it.
    conn_->ResetActive();
    code = conn_->Run("COMMIT");
  }
  if (code != kOk) return SetError(code, conn_->last_error());
  if (!sync_after_commit_) {
    Finish();
    return kOk;
  }
  // The log was written but not flushed: the commit is visible to readers,
  // not yet durable. Flushing it held the gate for a whole disk sync, one
  // writer after another; flushed here, after the gate and SQLite's write
  // lock are let go, the next writer's work runs while this one waits for
  // the disk, and syncs that overlap share the flush. Nothing reports this
  // commit done before the flush returns: a failed flush fails the commit.
  const std::string db_path = conn_->path();
  const std::string wal_path = conn_->wal_path();
  const int frames = conn_->wal_frames();
  // Still inside the gate: SQLite starts a log over only for a writer that
  // began on a log folded whole, so a checkpoint run beside the next writer
  // never let a busy log start over, and it grew without bound.
  const bool checkpointed = frames > 0 && conn_->CheckpointAfterCommit(frames);
  Finish();
  // A commit that wrote nothing to the log has nothing to flush.
  if (frames <= 0) return kOk;
  std::string error;
  code = kzdb::SyncCommitted(db_path, wal_path, &error);
  if (code != kOk) return SetError(code, error);
  // Should this be the last writer for a while, nobody would start the log
  // over: it is emptied once the writers stop.
  if (checkpointed) {
    kzdb::EmptyLogWhenQuiet(db_path);
  } else {
    kzdb::PostponeLogEmptying(db_path);
  }
  return kOk;
}

int DBtran::rollbackTran() {
  if (!open_) return SetError(kzdb::kErrTranNotOpen, kzdb::CodeText(kzdb::kErrTranNotOpen));
  int code;
  if (nested_) {
    if (EndedByOuter()) {
      Finish();
      return SetError(kzdb::kErrTranEnded, kzdb::CodeText(kzdb::kErrTranEnded));
    }
    code = conn_->Run("ROLLBACK TO " + savepoint_);
    if (code == kOk) code = conn_->Run("RELEASE " + savepoint_);
  } else {
    conn_->ResetActive();
    code = conn_->Run("ROLLBACK");
  }
  if (code != kOk) SetError(code, conn_->last_error());
  Finish();
  return code;
}

void DBtran::addObject(DBtable* table) {
  if (kzplatform::FaultCheck("db.addobject") != 0) {
    throw std::runtime_error("DBtran::addObject refused by the fault plan");
  }
  objects_.push_back(table);
}

void DBtran::removeObject(DBtable* table) {
  objects_.erase(std::remove(objects_.begin(), objects_.end(), table), objects_.end());
}

size_t DBtran::objectCount() const { return objects_.size(); }

int ConnectionForTran(DBtran* tran, std::shared_ptr<kzdb::Connection>* out, std::string* error) {
  out->reset();
  if (tran != nullptr && tran->open_) {
    if (tran->Ended()) {
      *error = kzdb::CodeText(kzdb::kErrTranEnded);
      return kzdb::kErrTranEnded;
    }
    *out = tran->conn_;
    return kOk;
  }
  if (tran != nullptr && tran->start_failed_) {
    // Running the work in autocommit would leave a rollback nothing to undo.
    *error = "the transaction could not be started: " + tran->last_error_;
    return kzdb::kErrTranNotOpen;
  }
  // The thread holds a write transaction: work inside it, because a
  // connection of our own would wait for that very transaction's lock.
  if (DBtran* joined = kzdb::ThreadOpenTransaction()) {
    if (joined->Ended()) {
      *error = kzdb::CodeText(kzdb::kErrTranEnded);
      return kzdb::kErrTranEnded;
    }
    *out = joined->conn_;
    return kOk;
  }
  if (tran != nullptr) {
    if (tran->conn_ == nullptr) {
      int code = kzdb::AcquireConnection(&tran->conn_, error);
      if (code != kOk) return code;
    }
    *out = tran->conn_;
    return kOk;
  }
  return kzdb::AcquireConnection(out, error);
}
