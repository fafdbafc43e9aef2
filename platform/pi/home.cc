/*
 * Decides where the installation's files live and creates its directories. The home override and
 * the table of redirected system paths share one reader-writer lock, and lookups return copies, so
 * a result stays valid after a later change. A separate atomic counter lets code that caches paths
 * notice a new home without taking the lock.
 */
#include "platform/pi/home.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace kzplatform {
namespace {

// Read by every request's threads, set by tests and at start: readers share.
std::shared_mutex& Mu() {
  static std::shared_mutex mu;
  return mu;
}
std::string& HomeOverride() {
  static std::string dir;
  return dir;
}
std::atomic<uint64_t> g_home_changes{0};

std::map<std::string, std::string>& Redirects() {
  static std::map<std::string, std::string> m;
  return m;
}

}  // namespace

std::string Home() {
  {
    std::shared_lock<std::shared_mutex> lock(Mu());
    if (!HomeOverride().empty()) return HomeOverride();
  }
  const char* env = std::getenv("KZ_HOME");
  if (env != nullptr && *env != '\0') return env;
  return "./var";
}

void SetHome(const std::string& dir) {
  std::unique_lock<std::shared_mutex> lock(Mu());
  HomeOverride() = dir;
  // Raised while the lock is held, after the new name is stored, so a reader that sees the new
  // count gets the new home from Home(). A cache should read the count before the home, or it
  // could file the old path under the new count. Setting the same directory again counts too.
  g_home_changes.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t HomeChangeCount() { return g_home_changes.load(std::memory_order_acquire); }

std::string HomePath(const std::string& sub) { return Home() + "/" + sub; }

bool MakeDirs(const std::string& dir, unsigned mode) {
  if (dir.empty()) return false;
  std::string path;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts past the first character, so a leading slash makes no empty part: "/a/b"
    // gives "/a" with 0755, then "/a/b" with `mode`.
    pos = dir.find('/', pos + 1);
    path = dir.substr(0, pos);
    if (path.empty()) continue;
    const mode_t wanted = static_cast<mode_t>(pos == std::string::npos ? mode : 0755);
    if (mkdir(path.c_str(), wanted) == 0) {
      // The umask neither widens nor narrows a directory made here.
      if (chmod(path.c_str(), wanted) != 0) return false;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  struct stat st;
  // EEXIST is also what a plain file of that name gives, so the final check is that a directory is
  // there.
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureHomeLayout(std::string* error) {
  const std::string home = Home();
  for (const char* sub : {"", "/etc", "/log", "/db", "/bin"}) {
    std::string dir = home + sub;
    // The database's folder is the owner's alone, as its files are.
    if (!MakeDirs(dir, std::string(sub) == "/db" ? 0700 : 0755)) {
      if (error != nullptr) *error = "cannot create directory " + dir;
      return false;
    }
  }
  return true;
}

std::string SystemPath(const std::string& path) {
  std::shared_lock<std::shared_mutex> lock(Mu());
  auto it = Redirects().find(path);
  return it == Redirects().end() ? path : it->second;
}

void SetSystemPathRedirect(const std::string& path, const std::string& to) {
  std::unique_lock<std::shared_mutex> lock(Mu());
  if (to.empty()) {
    Redirects().erase(path);
  } else {
    Redirects()[path] = to;
  }
}

}  // namespace kzplatform
