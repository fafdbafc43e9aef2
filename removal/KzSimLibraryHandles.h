// The process-wide handles of the two libraries that KZSimDb's library-backed
// updates open for themselves (removal/KzSimLibraryUpdates.cc):
// PatchBaselineLib, by its platform file name, and SharePointConfigLib, by
// the fixed file name kSharePointConfigLibFile.
//
// The PatchBaselineLib handle is not the one LoadDll keeps for the same
// library: LoadDll's is never unloaded, this one is closed after each
// successful update. Each handle is used under its own lock from the load
// through the entry lookup and the call to the close, since a close while
// another thread is inside the entry would unmap the code it runs.
#ifndef KZSIM_REMOVAL_KZSIMLIBRARYHANDLES_H_
#define KZSIM_REMOVAL_KZSIMLIBRARYHANDLES_H_

#include <mutex>

#include "platform/lib/zh_library.h"

// The one file name SharePointConfigLib is opened by (the build names our
// library so, in the directory the loader searches).
constexpr const char kSharePointConfigLibFile[] = "SharePointConfigLib.dll";

struct KzSimLibraryHandle {
  std::mutex mu;                 // held across load, lookup, call and close
  CZhLibrary lib{false};         // unloaded when closed; empty when not loaded
};

// The handles, made at first use and kept until the process ends.
KzSimLibraryHandle& PatchBaselineLibHandle();
KzSimLibraryHandle& SharePointConfigLibHandle();

#endif  // KZSIM_REMOVAL_KZSIMLIBRARYHANDLES_H_
