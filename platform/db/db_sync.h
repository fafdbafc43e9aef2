// Component platform/db: stands in for the closed database-access library, over SQLite.
// The sync that makes a write transaction's commit durable, run by the
// committing thread after it has let the writer gate and SQLite's write lock
// go (db_tran.cc says why).
#ifndef KZ_PLATFORM_DB_SYNC_H_
#define KZ_PLATFORM_DB_SYNC_H_

#include <functional>
#include <string>

namespace kzdb {

// Flushes to disk the write-ahead log `wal_path` of the database file
// `db_path`, opened afresh for this sync so the file flushed is the one at
// that path now. When the log is gone, its frames were folded into the
// database file by the last connection's close, and that file is flushed
// instead. Returns 0, or an error code with *error set ("db.sync" of the
// fault plan fails it). Once a flush of `db_path` failed, every later call
// for it fails too, without flushing (see SyncFailedBefore).
int SyncCommitted(const std::string& db_path, const std::string& wal_path, std::string* error);

// Whether a flush of `db_path`'s log failed earlier in this process. After a
// failed flush the kernel may drop the pages it could not write and mark
// them clean, so a later flush succeeds without them; recovery then stops at
// the failed commit's frames and loses every commit after it. No later
// commit to that file is reported durable until the process starts again.
// Returns 0, or an I/O error with *error set.
int SyncFailedBefore(const std::string& db_path, std::string* error);

// For tests: runs `hook` (with the log's path) on the committing thread at
// the start of every SyncCommitted, before anything is flushed; an empty
// function removes it.
void SetSyncHookForTest(std::function<void(const std::string& wal_path)> hook);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_SYNC_H_
