/*
 * Turns a configuration key and an entry name into a function address for the focus instance.
 * getEntryPoint takes the library's name from the settings or from a small built-in table, makes a
 * path of it, has the CZhLibrary member load it, and then looks the entry up there. Failures go
 * through Fail, which keeps the code and text for the caller.
 */
#include "platform/lib/kzpi_library.h"

#include <cstring>

#include "platform/pi/settings.h"

using namespace kzplatform;

namespace {

const char* DefaultLibraryForKey(const std::string& key) {
  if (key == "sLNSIMCS") return "PeerInstallLib";
  if (key == "sLNKZINSTALLMGR") return "Tarnwick";
  return nullptr;
}

}  // namespace

KZPI_Library::KZPI_Library(const char* key, const char* entry)
    : key_(key == nullptr ? "" : key), entry_(entry == nullptr ? "" : entry), library_(false) {}

KZPI_Library::~KZPI_Library() = default;

void* KZPI_Library::Fail(unsigned long code, const std::string& text) {
  last_error_ = code;
  last_error_text_ = text;
  return nullptr;
}

void* KZPI_Library::getEntryPoint() {
  try {
    const std::string focus = getFocus();
    if (focus.empty()) return Fail(kPiNoFocus, "no instance in focus");
    if (key_.empty() || entry_.empty()) return Fail(kLibBadArgument, "no library key or entry");

    // Once a load has succeeded the name is not read again, so a later change of focus or setting
    // does not switch the library; a failed load is tried again on the next call.
    if (!library_.IsLoaded()) {
      std::string name;
      if (!SettingGetString(focus, "Libraries", key_, &name) || name.empty()) {
        const char* fallback = DefaultLibraryForKey(key_);
        if (fallback == nullptr) {
          return Fail(kPiNotConfigured, "no library is configured under the key " + key_);
        }
        name = fallback;
      }
      // A base name lies in the base home directory, else along the search
      // path; never in whatever directory the process happens to run in.
      std::string path = name;
      // With home "/opt/kz", "PeerInstallLib" becomes "/opt/kz/libPeerInstallLib.so"; a name with
      // a slash is passed on unchanged.
      if (name.find('/') == std::string::npos) {
        KZPI_PlatformBase base;
        std::string home = base.getBaseHomeDirectory();
        path = CZhLibrary::GetLibraryNameForName(name);
        if (!home.empty()) path = home + "/" + path;
      }
      CZhError err = library_.Load(path, false);
      if (err.IsError()) return Fail(err.GetErrorCode(), err.AsString());
    }

    std::string entry = entry_;
    // Read anew on each call. The new name goes into a local copy, so getEntry still reports the
    // name the caller gave.
    if (entry_lookup_) {
      std::string renamed;
      if (SettingGetString(focus, "Libraries/" + key_, entry_, &renamed) && !renamed.empty()) {
        entry = renamed;
      }
    }
    void* fn = nullptr;
    CZhError err = library_.GetAddress(entry.c_str(), fn);
    if (err.IsError()) return Fail(err.GetErrorCode(), err.AsString());
    last_error_ = 0;
    last_error_text_.clear();
    return fn;
  } catch (...) {
    return Fail(kLibLoadFailed, "out of memory while resolving an entry point");
  }
}
