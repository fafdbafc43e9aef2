#include "platform/db/db_sync.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"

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

int SyncFailed(const std::string& what, const std::string& path, int err, std::string* error) {
  *error = "cannot " + what + " " + path + ": " + strerror(err);
  return FromSqlite(SQLITE_IOERR_FSYNC);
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

void SetSyncHookForTest(std::function<void(const std::string& wal_path)> hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  g_hook_set.store(static_cast<bool>(hook), std::memory_order_release);
  Hook() = std::move(hook);
}

}  // namespace kzdb
