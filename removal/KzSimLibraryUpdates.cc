// The two updates KZSimDb leaves to libraries it opens for the call:
// UpdateBaselineStatus (PatchBaselineLib) and UpdateSRMDB
// (SharePointConfigLib). Each library's handle is process-wide and stays
// loaded after a failure; it is closed only after a successful call, and the
// next call loads it again (removal/KzSimLibraryHandles.h).
#include <cstdint>
#include <mutex>
#include <string>

#include "KzSim/KzSimDb.h"
#include "removal/KzSimLibraryHandles.h"
#include "siblings/PatchBaselineLib/PatchBaselineLib.h"
#include "siblings/SharePointConfigLib/SharePointConfigLib.h"

namespace {

// Each of the two updates takes the same path: lock the library's handle, load the library, look
// up one entry by name, call it through a pointer of the declared type, and unload it once the
// call has succeeded. A failed step returns false at once, so the unload at the end is skipped.
// The transaction is only passed through to the entry; nothing here commits it or takes it back.
// An exception on the way is turned into false.
const char kPatchBaselineLib[] = "PatchBaselineLib";
const char kBaselineEntry[] = "UpdateBaselineStatusForAppType";
const char kSRMEntry[] = "srmSPWebServerConfiguration";
constexpr unsigned long kErrInvalidArgument = 0x4000005;

KzSimLibraryHandle& NewHandle() {
  // Never destroyed: a thread still inside an update at exit keeps its lock
  // and its library.
  return *new KzSimLibraryHandle();
}

}  // namespace

// The function-local static is set up once even when two threads make the first call together, so
// both lock the same mutex. The reference keeps the object reachable although it is never deleted.
KzSimLibraryHandle& PatchBaselineLibHandle() {
  static KzSimLibraryHandle& handle = NewHandle();
  return handle;
}

KzSimLibraryHandle& SharePointConfigLibHandle() {
  static KzSimLibraryHandle& handle = NewHandle();
  return handle;
}

bool KZSimDb::UpdateBaselineStatus(unsigned long clientId, unsigned long appType, DBtran* tran) {
  static const char kTag[] = "KZSimDb::UpdateBaselineStatus";
  try {
    KzSimLibraryHandle& handle = PatchBaselineLibHandle();
    // Taken before the first use of handle.lib and released by the destructor on every return,
    // after the unload on success. Each library has its own lock, so a baseline update does not
    // wait for an SRM update.
    std::lock_guard<std::mutex> held(handle.mu);
    m_evMgr.Debug(kTag,
                  "++++++++++++++++++++ Loading (PatchBaselineLib) DLL ++++++++++++++++++++");
    const std::string file = CZhLibrary::GetLibraryNameForName(kPatchBaselineLib);
    const CZhError loaded = handle.lib.Load(file, false);
    if (loaded.IsError()) {
      m_evMgr.Debug(kTag, "Failed to load [%s] with Error = %d", file.c_str(),
                    static_cast<int>(loaded.GetErrorCode()));
      return false;
    }
    void* address = nullptr;
    const CZhError found = handle.lib.GetAddress(kBaselineEntry, address);
    // Both tests are needed before the cast: a lookup that reports no error but leaves the address
    // null would otherwise be called through.
    if (found.IsError() || address == nullptr) {
      m_evMgr.Debug(kTag, "%s: Failed to load entry point %s with Error = %d", kTag,
                    kBaselineEntry, static_cast<int>(found.GetErrorCode()));
      return false;
    }
    // The type comes from the declaration in the library's header, and the compiler cannot compare
    // it with the loaded entry. A changed signature must therefore reach header and library
    // together.
    auto fn = reinterpret_cast<decltype(&UpdateBaselineStatusForAppType)>(address);
    if (!fn(clientId, appType, tran)) {
      m_evMgr.Debug(kTag, "Failed to get %s", kBaselineEntry);
      return false;
    }
    m_evMgr.Debug(kTag, "Successfully get %s  ", kBaselineEntry);
    if (handle.lib.IsLoaded()) {
      // fn points into the library, so no call through it may follow this line.
      handle.lib.Unload();
      m_evMgr.Debug(kTag, "Successfully Unloaded PatchBaselineLib.dll");
    } else {
      m_evMgr.Debug(kTag, "PatchBaselineLib.dll was not loaded");
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool KZSimDb::UpdateSRMDB(const std::string& text1, const std::string& text2,
                          const std::string& text3, const std::string& text4,
                          const uint64_t& value, int& errorCode, std::string& errorText,
                          int& result, DBtran* tran) {
  static const char kTag[] = "KZSimDb::UpdateSRMDB";
  try {
    // The entry takes 32 bits: a larger number cut to fit would configure
    // something else than the caller asked for.
    if (value > UINT32_MAX) {
      // For example, 4294967295 passes, while 4294967296 would be cut to 0. The refusal comes
      // before the lock and the load, and leaves result, errorCode and errorText as the caller
      // passed them.
      m_lastError = kErrInvalidArgument;
      m_evMgr.Debug(kTag, "The number [%llu] does not fit in 32 bits: SRM DB not updated.",
                    static_cast<unsigned long long>(value));
      return false;
    }
    KzSimLibraryHandle& handle = SharePointConfigLibHandle();
    std::lock_guard<std::mutex> held(handle.mu);
    m_evMgr.Debug(kTag,
                  "++++++++++++++++++++ Loading (SharePointConfigLib) DLL ++++++++++++++++++++");
    const CZhError loaded = handle.lib.Load(kSharePointConfigLibFile, false);
    if (loaded.IsError()) {
      m_evMgr.Debug(kTag, "Failed to load %s with Error = %d", kSharePointConfigLibFile,
                    static_cast<int>(loaded.GetErrorCode()));
      return false;
    }
    void* address = nullptr;
    const CZhError found = handle.lib.GetAddress(kSRMEntry, address);
    if (found.IsError() || address == nullptr) {
      m_evMgr.Debug(kTag, "%s: Failed to load entry point %s with Error = %d", kTag, kSRMEntry,
                    static_cast<int>(found.GetErrorCode()));
      return false;
    }
    auto fn = reinterpret_cast<decltype(&srmSPWebServerConfiguration)>(address);
    result = fn(text1, text2, text3, text4, static_cast<unsigned int>(value), errorCode, errorText,
                tran);
    // Success needs both values to be zero: a result of 0 with an errorCode of 5 still counts as
    // failed, and the library then stays loaded. The caller finds the details in the three output
    // arguments.
    if (result != 0 || errorCode != 0) {
      m_evMgr.Debug(kTag, "Failed to update SRM DB:: nResult [%d] out_errorCode [%d]", result,
                    errorCode);
      return false;
    }
    m_evMgr.Debug(kTag, "Successfully updated SRM DB  ");
    if (handle.lib.IsLoaded()) {
      handle.lib.Unload();
      m_evMgr.Debug(kTag, "Successfully Unloaded %s", kSharePointConfigLibFile);
    } else {
      m_evMgr.Debug(kTag, "%s was not loaded", kSharePointConfigLibFile);
    }
    return true;
  } catch (...) {
    return false;
  }
}
