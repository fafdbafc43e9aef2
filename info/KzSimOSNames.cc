/*
 * Holds fixed name tables and small functions without state that the OS lookups use to bring
 * reported texts into the form they search and log by. A name is renamed first and then tested
 * against the lists, because the lists hold the 2008 names and not the Longhorn ones. The list
 * tests are exact and the rename ignores case. Row type texts become codes in two separate
 * numberings, one per lookup path.
 */
#include "KzSimOSNames.h"

#include <strings.h>

#include <cstring>

#include "KzSim/KzSimOS.h"
#include "platform/base/portability.h"

namespace kzsiminfo {

namespace {

const char* const kKnownWindows[] = {
    "Windows NT",
    "Windows 2000",
    "Windows XP",
    "Windows XP 64-bit",
    "Windows Server 2003",
    "Windows Server 2003 64-bit",
    "Windows XP x64",
    "Windows Server 2003 x64",
    "Windows Vista",
    "Windows Vista 64",
    "Windows Vista x64",
    "Windows Server 2008",
    "Windows Server 2008 64",
    "Windows Server 2008 x64",
};

// Windows NT, 2000, XP and XP 64-bit are absent, so their reported version stays part of the
// search.
const char* const kVersionless[] = {
    "Windows Server 2003",     "Windows Server 2003 64-bit", "Windows Server 2003 x64",
    "Windows XP x64",          "Windows Vista 64",           "Windows Vista",
    "Windows Vista x64",       "Windows Server 2008",        "Windows Server 2008 64",
    "Windows Server 2008 x64",
};

struct Rename {
  const char* from;
  const char* to;
};
const Rename kLonghorn[] = {
    {"Windows Server Longhorn", "Windows Server 2008"},
    {"Windows Server Longhorn 64", "Windows Server 2008 64"},
    {"Windows Server Longhorn x64", "Windows Server 2008 x64"},
};

}  // namespace

bool IsKnownWindowsName(const char* name) {
  if (name == nullptr) return false;
  for (const char* known : kKnownWindows) {
    if (std::strcmp(name, known) == 0) return true;
  }
  return false;
}

bool IsVersionlessWindowsName(const char* name) {
  if (name == nullptr) return false;
  for (const char* known : kVersionless) {
    if (std::strcmp(name, known) == 0) return true;
  }
  return false;
}

void RenameLonghorn(char* name, size_t size) {
  if (name == nullptr || size == 0) return;
  for (const Rename& r : kLonghorn) {
    if (strcasecmp(name, r.from) == 0) {
      kzstrcpy(name, r.to, size);
      return;
    }
  }
}

std::string Printable(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // The unsigned value matters: where char is signed, a byte such as 0xE9 would be negative,
    // fall below 0x20 and become '?'.
    out += (c < 0x20 || c == 0x7f) ? '?' : *p;
  }
  return out;
}

unsigned long OSTypeOfTypeText(const char* type) {
  if (type != nullptr) {
    if (strcasecmp(type, "Windows") == 0) return SIM_OSTYPE_WINDOWS;
    if (strcasecmp(type, "Netware") == 0) return SIM_OSTYPE_NETWARE;
  }
  // Null and unknown texts count as Unix too.
  return SIM_OSTYPE_UNIX;
}

unsigned long OSTypeOfTypeTextExact(const char* type, unsigned long current) {
  if (type == nullptr) return current;
  if (std::strcmp(type, "Windows") == 0) return SIM_OSTYPE_WINDOWS_EXACT;
  if (std::strcmp(type, "Unix") == 0) return SIM_OSTYPE_UNIX_EXACT;
  if (std::strcmp(type, "Netware") == 0) return SIM_OSTYPE_NETWARE;
  return current;
}

}  // namespace kzsiminfo
