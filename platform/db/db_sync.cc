#include "platform/db/db_sync.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_table.h"

namespace kzdb {

namespace {

std::atomic<bool> g_hook_set{false};

std::mutex& HookMutex() {
  static std::mutex* mu = new std::mutex();  // never destroyed: commits may outlive main
  return *mu;
}

std::function<void(const std::string&)>& Hook() {
  static auto* hook = new std::function<void(const std::string&)>();
  return *hook;
}

// The database files whose flush failed in this process (SyncFailedBefore).
std::atomic<bool> g_any_failed{false};

std::mutex& FailedMutex() {
  static std::mutex* mu = new std::mutex();  // never destroyed, as the hook's
  return *mu;
}

std::set<std::string>& FailedFiles() {
  static auto* files = new std::set<std::string>();
  return *files;
}

// Records that a flush of `db_path` failed; logged once per file.
void NoteSyncFailed(const std::string& db_path, const std::string& error) {
  {
    std::lock_guard<std::mutex> lock(FailedMutex());
    if (!FailedFiles().insert(db_path).second) return;
    g_any_failed.store(true, std::memory_order_release);
  }
  ::log_error(__FILE__, __LINE__,
            "%s: every later commit to %s fails until the process restarts, as it may not be "
            "on disk",
            error.c_str(), db_path.c_str());
}

int SyncFailed(const std::string& what, const std::string& path, int err, std::string* error) {
  // Not strerror: commits of several threads may fail at once.
  *error = "cannot " + what + " " + path + ": " + std::generic_category().message(err);
  return FromSqlite(SQLITE_IOERR_FSYNC);
}

int Flush(const std::string& db_path, const std::string& wal_path, std::string* error) {
  if (uint64_t f = kzplatform::FaultCheck("db.sync")) {
    int code = FromSqlite(static_cast<int>(f));
    *error = "fault plan: " + CodeText(code);
    return code;
  }
  std::string path = wal_path;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // A log removed since the commit was checkpointed into the file first;
    // the closing connection may not have flushed the file (a peer with
    // synchronous=OFF), so this flush does.
    path = db_path;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return SyncFailed("open", path, errno, error);
  int rc;
  do {
    rc = fdatasync(fd);
  } while (rc != 0 && errno == EINTR);
  const int err = errno;
  close(fd);
  if (rc != 0) return SyncFailed("flush", path, err, error);
  return kOk;
}

}  // namespace

int SyncCommitted(const std::string& db_path, const std::string& wal_path, std::string* error) {
  if (g_hook_set.load(std::memory_order_acquire)) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> lock(HookMutex());
      hook = Hook();
    }
    if (hook) hook(wal_path);
  }
  int code = SyncFailedBefore(db_path, error);
  if (code != kOk) return code;
  code = Flush(db_path, wal_path, error);
  if (code != kOk) NoteSyncFailed(db_path, *error);
  return code;
}

int SyncFailedBefore(const std::string& db_path, std::string* error) {
  if (!g_any_failed.load(std::memory_order_acquire)) return kOk;
  {
    std::lock_guard<std::mutex> lock(FailedMutex());
    if (FailedFiles().count(db_path) == 0) return kOk;
  }
  *error = "an earlier flush of " + db_path +
           " failed: no later commit to it is known to be on disk until the process restarts";
  return FromSqlite(SQLITE_IOERR_FSYNC);
}

void SetSyncHookForTest(std::function<void(const std::string& wal_path)> hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  g_hook_set.store(static_cast<bool>(hook), std::memory_order_release);
  Hook() = std::move(hook);
}

}  // namespace kzdb
