// Component platform/lib: stands in for the platform's run-time library loading.
// Run-time library loading: CZhLibrary opens one shared library and finds its
// entry points by name.
//
// Where a library is found: Load() takes a path. When no file is at that
// path (or it is a bare file name), the file name is looked for in each
// directory of LibrarySearchPath(), in order; a file found nowhere is left to
// the system's loader (which names it in its error). The default search path is $KZ_LIBRARY_PATH (directories separated
// by ':'), then the home's lib/ directory, then the directory this platform
// library was loaded from, which is where the build puts the project's sibling
// libraries (InstallPolicyLib, PeerInstallLib, ...). Tests replace it with
// SetLibrarySearchPath.
//
// The fault plan fails Load() under the key "lib.load" and GetAddress() under
// "lib.entry", with the armed code as the error code.
#ifndef KZ_PLATFORM_ZH_LIBRARY_H_
#define KZ_PLATFORM_ZH_LIBRARY_H_

#include <string>
#include <vector>

#include "platform/net/net_error.h"  // CZhError

namespace kzplatform {

// Error codes of library loading.
constexpr unsigned int kLibBadArgument = 0xB000001;  // a null or empty path or entry name
constexpr unsigned int kLibLoadFailed = 0xB000002;   // missing file, or not a loadable library
constexpr unsigned int kLibNotLoaded = 0xB000003;    // GetAddress before a successful Load
constexpr unsigned int kLibNoEntry = 0xB000004;      // the library has no such entry

// The directories searched for a library file that is not at its path.
std::vector<std::string> LibrarySearchPath();
// Replaces the search path of this process (tests).
void SetLibrarySearchPath(const std::vector<std::string>& dirs);
// Goes back to the default search path.
void ResetLibrarySearchPath();

}  // namespace kzplatform

class CZhLibrary {
 public:
  // `keepLoaded` true: the library stays in the process after this object
  // is gone (process-wide handles that are never unloaded). False: the
  // destructor unloads it.
  explicit CZhLibrary(bool keepLoaded = false);
  ~CZhLibrary();
  CZhLibrary(const CZhLibrary&) = delete;
  CZhLibrary& operator=(const CZhLibrary&) = delete;

  // The platform file name of a library's base name: "InstallPolicyLib"
  // gives "libInstallPolicyLib.so". A name that already ends in ".so" is
  // returned unchanged.
  static std::string GetLibraryNameForName(const std::string& baseName);

  // Loads the library at `path` (or, when there is no file there, its file
  // name from the search path); `now` resolves every symbol at once.
  // Success: the object holds the library (a library held before is let go
  // first). Failure: kLibBadArgument or kLibLoadFailed with the loader's
  // text (which names the file and the reason); the object holds nothing.
  CZhError Load(const std::string& path, bool now);

  // The address of `entry` in the loaded library into `fn`. Failure:
  // kLibNotLoaded, kLibBadArgument or kLibNoEntry with the loader's text;
  // `fn` is set to null. Safe to call from several threads at once.
  CZhError GetAddress(const char* entry, void*& fn) const;

  // Lets the library go (unloading it unless kept loaded). Nothing when none.
  void Unload();

  bool IsLoaded() const { return handle_ != nullptr; }
  // The file that was loaded ("" when none).
  const std::string& GetPath() const { return path_; }

 private:
  bool keep_loaded_;
  void* handle_ = nullptr;
  std::string path_;
};

#endif  // KZ_PLATFORM_ZH_LIBRARY_H_
