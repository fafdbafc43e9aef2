// Name rules shared by the operating-system lookups: the Windows names the
// lookups know by heart, the renaming of the pre-release name of Windows
// Server 2008, and a printable form of texts a remote machine reported.
#ifndef KZSIM_INFO_KZSIMOSNAMES_H_
#define KZSIM_INFO_KZSIMOSNAMES_H_

#include <cstddef>
#include <string>

namespace kzsiminfo {

// True when `name` is exactly one of the fourteen Windows names the lookups
// know ("Windows NT" to "Windows Server 2008 x64").
bool IsKnownWindowsName(const char* name);

// True when `name` is, exactly, one of the names whose reported version the
// OS lookup replaces by "????" (Windows Server 2003 and 2008, XP x64, Vista).
bool IsVersionlessWindowsName(const char* name);

// Renames "Windows Server Longhorn", "... 64" and "... x64" (any case) in
// place to "Windows Server 2008", "... 64" and "... x64". `size` is the
// room of `name`. Other names are left alone.
void RenameLonghorn(char* name, size_t size);

// `text` as one log line may show it: control characters become '?', and
// a null text gives "".
std::string Printable(const char* text);

// The Type text of a simOperatingSystem row as a type code, comparing
// ignoring case: "Windows" 6, "Unix" 5, "Netware" 10, any other text 5.
unsigned long OSTypeOfTypeText(const char* type);

// The same with an exact compare: "Windows" 3, "Unix" 2, "Netware" 10;
// `current` for any other text.
unsigned long OSTypeOfTypeTextExact(const char* type, unsigned long current);

}  // namespace kzsiminfo

#endif  // KZSIM_INFO_KZSIMOSNAMES_H_
