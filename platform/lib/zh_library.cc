/*
 * Loads shared libraries through the dynamic loader and finds entries in them. Load settles on a
 * file, searching the directories of LibrarySearchPath when the given path does not name one, and
 * keeps the handle that GetAddress uses until Unload. The search path is shared by the process and
 * guarded by a mutex, and can be replaced as a whole. The fault plan can make loads and look-ups
 * fail.
 */
#include "platform/lib/zh_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "platform/base/fault.h"
#include "platform/pi/home.h"

namespace kzplatform {
namespace {

struct SearchPathState {
  std::mutex mu;
  bool overridden = false;
  std::vector<std::string> dirs;
};

SearchPathState& State() {
  static SearchPathState* state = new SearchPathState();  // lives until exit
  return *state;
}

// The directory this platform library was loaded from ("" when unknown).
std::string OwnDirectory() {
  Dl_info info;
  // dladdr finds the file that contains a given address; this function's own address therefore
  // leads to the library it is linked into.
  if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  std::string file = info.dli_fname;
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string LoaderText() {
  // dlerror clears the message as it returns it, so it is called once and the result kept.
  const char* text = dlerror();
  return text == nullptr ? "unknown loader error" : text;
}

}  // namespace

std::vector<std::string> LibrarySearchPath() {
  {
    SearchPathState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.overridden) return s.dirs;
  }
  std::vector<std::string> dirs;
  const char* env = std::getenv("KZ_LIBRARY_PATH");
  if (env != nullptr) {
    std::string all = env;
    size_t start = 0;
    // An empty part is skipped, since it would make the search look in "/". For "/a::/b" the
    // colons at 2 and 3 give "/a" and nothing, then the end at 6 gives "/b"; start becomes 7 and
    // the loop stops.
    while (start <= all.size()) {
      size_t colon = all.find(':', start);
      if (colon == std::string::npos) colon = all.size();
      if (colon > start) dirs.push_back(all.substr(start, colon - start));
      start = colon + 1;
    }
  }
  dirs.push_back(HomePath("lib"));
  std::string own = OwnDirectory();
  if (!own.empty()) dirs.push_back(own);
  return dirs;
}

void SetLibrarySearchPath(const std::vector<std::string>& dirs) {
  SearchPathState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // A flag of its own, so that an empty list also counts as an override and leaves no directory to
  // search.
  s.overridden = true;
  s.dirs = dirs;
}

void ResetLibrarySearchPath() {
  SearchPathState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.overridden = false;
  s.dirs.clear();
}

}  // namespace kzplatform

using namespace kzplatform;

CZhLibrary::CZhLibrary(bool keepLoaded) : keep_loaded_(keepLoaded) {}

CZhLibrary::~CZhLibrary() { Unload(); }

std::string CZhLibrary::GetLibraryNameForName(const std::string& baseName) {
  const std::string suffix = ".so";
  // "PeerInstallLib" gives "libPeerInstallLib.so", while "x.so" is returned as it is, without a
  // "lib" prefix.
  if (baseName.size() >= suffix.size() &&
      baseName.compare(baseName.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return baseName;
  }
  return "lib" + baseName + suffix;
}

CZhError CZhLibrary::Load(const std::string& path, bool now) {
  try {
    // The earlier library is let go before anything is checked, so after a failed Load the object
    // holds no library at all.
    Unload();
    if (path.empty()) return CZhError(kLibBadArgument, "no library path given");
    if (uint64_t code = FaultCheck("lib.load")) {
      return CZhError(static_cast<unsigned int>(code), path + ": load failed (fault plan)");
    }
    // The file at its path, else its file name along the search path (a
    // bare file name goes straight to the search path, never to the working
    // directory). A path that names no file at all is still handed to the
    // loader, so the error says which file is missing and why.
    std::string file = path;
    if (path.find('/') == std::string::npos || !FileExists(file)) {
      size_t slash = path.rfind('/');
      std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      // The first match wins: the directories of KZ_LIBRARY_PATH come before the home's "lib", and
      // this library's own directory comes last, unless the path is overridden.
      for (const std::string& dir : LibrarySearchPath()) {
        if (FileExists(dir + "/" + name)) {
          file = dir + "/" + name;
          break;
        }
      }
    }
    // RTLD_LAZY leaves functions unresolved until they are first called, so a missing one may not
    // show here; RTLD_LOCAL keeps the library's symbols out of the look-ups of libraries loaded
    // later.
    int flags = (now ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL;
    if (keep_loaded_) flags |= RTLD_NODELETE;
    dlerror();  // forget an older error of this thread
    void* handle = dlopen(file.c_str(), flags);
    if (handle == nullptr) return CZhError(kLibLoadFailed, LoaderText());
    handle_ = handle;
    path_ = file;
    return CZhError();
  } catch (...) {
    return CZhError(kLibLoadFailed, "out of memory while loading " + path);
  }
}

CZhError CZhLibrary::GetAddress(const char* entry, void*& fn) const {
  // Cleared first, so the caller sees null after every failure.
  fn = nullptr;
  try {
    if (handle_ == nullptr) return CZhError(kLibNotLoaded, "no library is loaded");
    if (entry == nullptr || *entry == '\0') return CZhError(kLibBadArgument, "no entry name given");
    if (uint64_t code = FaultCheck("lib.entry")) {
      return CZhError(static_cast<unsigned int>(code),
                      std::string(entry) + ": lookup failed (fault plan)");
    }
    dlerror();
    void* address = dlsym(handle_, entry);
    // A symbol whose value is null also counts as missing; dlerror then has no message and
    // LoaderText supplies its own.
    if (address == nullptr) return CZhError(kLibNoEntry, LoaderText());
    fn = address;
    return CZhError();
  } catch (...) {
    return CZhError(kLibNoEntry, "out of memory while looking an entry up");
  }
}

void CZhLibrary::Unload() {
  if (handle_ == nullptr) return;
  // With keep_loaded_ the handle is dropped without dlclose, so addresses handed out earlier stay
  // valid.
  if (!keep_loaded_) dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}
