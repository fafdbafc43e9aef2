// Component platform/lib: stands in for the platform's run-time library loading.
// KZPI_Library: the entry point of a library that a configuration key names,
// for the focus instance.
//
// The key (such as "sLNSIMCS") is read from section "Libraries" of the focus
// instance's settings; its value is the library's base name
// ("PeerInstallLib") or a path. Without the setting, the keys of the
// product's own companion libraries name their usual library:
//   sLNSIMCS         -> PeerInstallLib
//   sLNKZINSTALLMGR  -> Tarnwick
// The file is looked for in the installation's base home directory, then along
// the library search path (platform/lib/zh_library.h).
//
// Entry lookup (on by default): the entry name is first looked up as a key of
// section "Libraries/<key>", whose value renames the entry; with the lookup
// off the entry name is used as it stands.
//
// The library stays loaded while the object lives; the address returned by
// getEntryPoint is valid until then.
#ifndef KZ_PLATFORM_KZPI_LIBRARY_H_
#define KZ_PLATFORM_KZPI_LIBRARY_H_

#include <string>

#include "platform/pi/kzpi.h"
#include "platform/lib/zh_library.h"

class KZPI_Library : public KZPI_Focus {
 public:
  // Names the library by its configuration key and the entry wanted. Loads
  // nothing yet.
  KZPI_Library(const char* key, const char* entry);
  ~KZPI_Library() override;
  KZPI_Library(const KZPI_Library&) = delete;
  KZPI_Library& operator=(const KZPI_Library&) = delete;

  void setEntryLookupOn() { entry_lookup_ = true; }
  void setEntryLookupOff() { entry_lookup_ = false; }

  // Loads the library (once per object) and returns the entry's address.
  // Null on failure, with the last error set: kPiNoFocus, kPiNotConfigured
  // (an unknown key without a setting), or a library code of
  // platform/lib/zh_library.h; the text says which library or entry failed.
  void* getEntryPoint();

  // The configuration key and the entry the object was made for.
  const std::string& getKey() const { return key_; }
  const std::string& getEntry() const { return entry_; }
  // Names another entry of the same library for the next getEntryPoint; a
  // library already loaded stays loaded (no new look-up of the key).
  void setEntry(const char* entry) { entry_ = entry == nullptr ? "" : entry; }

  unsigned long getLastError() const { return last_error_; }
  const char* getLastErrorText() const { return last_error_text_.c_str(); }
  // The library file that was loaded ("" before a successful load).
  const std::string& getLibraryPath() const { return library_.GetPath(); }

 private:
  void* Fail(unsigned long code, const std::string& text);

  std::string key_;
  std::string entry_;
  bool entry_lookup_ = true;
  CZhLibrary library_;
  unsigned long last_error_ = 0;
  std::string last_error_text_;
};

#endif  // KZ_PLATFORM_KZPI_LIBRARY_H_
