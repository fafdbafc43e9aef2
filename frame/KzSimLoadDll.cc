/*
 * Forwards calls to functions of two shared libraries, which are loaded from the base home
 * directory at first use. A forwarder asks PolicyEntry or PushServerEntry for an address; these go
 * through GetAPIEntryPoint, which has LoadDll load the library if needed and then looks the name
 * up. Loading runs under one lock shared by both libraries, and a loaded library is kept for later
 * calls. An exception thrown by the library's function becomes -1 or false here.
 */
#include "KzSim/KzSimLoadDll.h"

#include <cstdarg>
#include <cstdio>

#include "KzSim/KzLocks.h"
#include "platform/ev/ev_event.h"
#include "platform/pi/kzpi.h"
#include "siblings/InstallPolicyLib/InstallPolicyLib.h"
#include "siblings/PatchBaselineLib/PatchBaselineLib.h"

namespace {

// The two libraries of the loader: base name, handle (never unloaded) and
// whether a load succeeded. The flags are read and written under the loader
// lock only.
const char kPolicyLib[] = "InstallPolicyLib";
const char kPushServerLib[] = "PatchBaselineLib";
CZhLibrary g_policyLib(true);
CZhLibrary g_pushServerLib(true);
bool g_policyLoaded = false;
bool g_pushServerLoaded = false;

// The debug writer of every line of the loader (tag = the function's name).
EvEvent& LogSink() {
  // Made on the heap and not deleted, so that code running during exit can still log through it.
  static EvEvent* sink = new EvEvent();  // lives until exit
  return *sink;
}

void Log(bool error, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Log(bool error, const char* tag, const char* fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  // A longer line is cut to 2047 characters and its NUL.
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (error) {
    LogSink().Error(tag, text);
  } else {
    LogSink().Debug(tag, text);
  }
}

// The loader lock, made at the first call. Null when the platform cannot
// make it (a later call tries again).
KzCriticalSection* LoaderLock() {
  try {
    static KzCriticalSection lock;
    return &lock;
  } catch (...) {
    return nullptr;
  }
}

// Fn comes from decltype of the function declared in the library's header, so the compiler checks
// a forwarder's arguments against that header. The entry name is only a string: it has to match
// the exported name exactly, and a mismatch shows up at run time as a null result.
template <typename Fn>
Fn PolicyEntry(const char* forwarder, const char* entry) {
  void* fn = nullptr;
  if (!GetPolicyAPIEntryPoint(entry, fn) || fn == nullptr) {
    Log(true, forwarder, "Failed to get entry point for [%s]", entry);
    return nullptr;
  }
  return reinterpret_cast<Fn>(fn);
}

template <typename Fn>
Fn PushServerEntry(const char* forwarder, const char* entry) {
  void* fn = nullptr;
  if (!GetPushServerAPIEntryPoint(entry, fn) || fn == nullptr) {
    Log(true, forwarder, "Failed to get entry point for [%s]", entry);
    return nullptr;
  }
  return reinterpret_cast<Fn>(fn);
}

}  // namespace

// `lib` is set before the load is tried, so it is non-null even when a known library fails to
// load; only the return value tells whether it can be used. An unknown name leaves `lib` as it
// was.
bool LoadDll(std::string name, CZhLibrary*& lib) {
  try {
    KzCriticalSection* lock = LoaderLock();
    bool* loaded = nullptr;
    if (name == kPolicyLib) {
      lib = &g_policyLib;
      loaded = &g_policyLoaded;
    } else if (name == kPushServerLib) {
      lib = &g_pushServerLib;
      loaded = &g_pushServerLoaded;
    } else {
      Log(true, "LoadDll", "Invalid library name %s", name.c_str());
      return false;
    }
    if (lock == nullptr) {
      Log(true, "LoadDll", "Failed to create the loader lock for %s", name.c_str());
      return false;
    }
    KzCriticalSectionLock held(lock);
    // A thread that waited for the lock during another's load finds the flag set and does not load
    // again. A failed load leaves the flag false, so the next call tries once more.
    if (*loaded) return true;

    KZPI_PlatformBase base;
    std::string path = base.getBaseHomeDirectory() + "/" + CZhLibrary::GetLibraryNameForName(name);
    Log(false, "LoadDll", "Loading library %s", path.c_str());
    CZhError err = lib->Load(path, true);
    if (err.IsError()) {
      Log(true, "LoadDll", "LoadLibrary() Failed to load %s Error [%s]", path.c_str(),
          err.AsString());
      return false;
    }
    *loaded = true;
    Log(false, "LoadDll", "Successfully loaded library %s", path.c_str());
    return true;
  } catch (...) {
    return false;
  }
}

// `fn` is null whenever this returns false, and non-null when it returns true.
bool GetAPIEntryPoint(const char* libName, const char* entry, void*& fn) {
  fn = nullptr;
  try {
    CZhLibrary* lib = nullptr;
    // The null test has to come first, because making the std::string argument of LoadDll from a
    // null pointer is undefined.
    if (libName == nullptr || !LoadDll(libName, lib) || lib == nullptr) {
      Log(true, "GetAPIEntryPoint", "%s is not loaded", libName == nullptr ? "(null)" : libName);
      return false;
    }
    CZhError err = lib->GetAddress(entry, fn);
    // A lookup that reports no error but gives a null address counts as a failure too.
    if (err.IsError() || fn == nullptr) {
      Log(true, "GetAPIEntryPoint", "ERROR: GetProcAddress() Failed to import [%s]. Error %s",
          entry == nullptr ? "(null)" : entry, err.AsString());
      fn = nullptr;
      return false;
    }
    return true;
  } catch (...) {
    fn = nullptr;
    return false;
  }
}

bool GetPushServerAPIEntryPoint(const char* entry, void*& fn) {
  return GetAPIEntryPoint(kPushServerLib, entry, fn);
}

bool GetPolicyAPIEntryPoint(const char* entry, void*& fn) {
  return GetAPIEntryPoint(kPolicyLib, entry, fn);
}

// A result of -1 covers a missing library or entry and an exception in the call. In the first two
// cases the library's function never ran and the output arguments are unchanged.
int simGetOEMInfo(std::string& oemName, long& oemId, bool& oemFlag) {
  auto fn = PolicyEntry<decltype(&GetOEMInfo)>("simGetOEMInfo", "GetOEMInfo");
  if (fn == nullptr) return -1;
  try {
    return fn(oemName, oemId, oemFlag);
  } catch (...) {
    return -1;
  }
}

int simGetOEMId(int& oemId, std::string& errorText, DBtran* tran) {
  auto fn = PolicyEntry<decltype(&GetOEMId)>("simGetOEMId", "GetOEMId");
  if (fn == nullptr) return -1;
  try {
    return fn(oemId, errorText, tran);
  } catch (...) {
    return -1;
  }
}

// Here false stands for the failures that the int forwarders report as -1.
bool simUpdateSimClientApplication(unsigned long clientId, unsigned long osId,
                                   const char* releaseText, unsigned long value4,
                                   unsigned long appType, unsigned long value6,
                                   unsigned long number, DBtran* tran) {
  auto fn = PolicyEntry<decltype(&UpdateSimClientApplication)>("simUpdateSimClientApplication",
                                                               "UpdateSimClientApplication");
  if (fn == nullptr) return false;
  try {
    return fn(clientId, osId, releaseText, value4, appType, value6, number, tran);
  } catch (...) {
    return false;
  }
}

int simPreConfigForDummyApptypes50Later(unsigned long clientId, unsigned long appType,
                                        unsigned long passThrough, bool configure, DBtran* tran) {
  auto fn = PolicyEntry<decltype(&PreConfigForDummyApptypes50Later)>(
      "simPreConfigForDummyApptypes50Later", "PreConfigForDummyApptypes50Later");
  if (fn == nullptr) return -1;
  try {
    return fn(clientId, appType, passThrough, configure, tran);
  } catch (...) {
    return -1;
  }
}

int simIsInstalled(bool& installed, unsigned long clientId, unsigned long appType,
                   unsigned long licType, std::string& errorText, DBtran* tran) {
  auto fn = PolicyEntry<decltype(&IsInstalled)>("simIsInstalled", "IsInstalled");
  if (fn == nullptr) return -1;
  try {
    return fn(installed, clientId, appType, licType, errorText, tran);
  } catch (...) {
    return -1;
  }
}

int simCleanupUAInfo(unsigned long clientId, DBtran* tran, std::string& errorText) {
  // This entry is looked up in the PatchBaselineLib library, and its name begins with a small
  // letter, unlike those of the other forwarders.
  auto fn = PushServerEntry<decltype(&cleanupUAInfo)>("simCleanupUAInfo", "cleanupUAInfo");
  if (fn == nullptr) return -1;
  try {
    return fn(clientId, tran, errorText);
  } catch (...) {
    return -1;
  }
}
