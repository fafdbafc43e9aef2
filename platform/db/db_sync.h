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
// fault plan fails it).
int SyncCommitted(const std::string& db_path, const std::string& wal_path, std::string* error);

// For tests: runs `hook` (with the log's path) on the committing thread at
// the start of every SyncCommitted, before anything is flushed; an empty
// function removes it.
void SetSyncHookForTest(std::function<void(const std::string& wal_path)> hook);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_SYNC_H_
