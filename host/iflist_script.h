// The script "get_iflist" that kzsimd ships in the home's bin/: the library
// runs it to list this machine's addresses (KzIP).
#ifndef KZ_HOST_IFLIST_SCRIPT_H_
#define KZ_HOST_IFLIST_SCRIPT_H_

#include <string>

namespace kzhost {

// The script's text: prints "OK" and then this machine's IPv4 addresses,
// one per line (those of the loopback only when it has no other); prints
// nothing when it finds none, so that the library asks the resolver.
const char* IflistScriptText();

// Writes the script into `dir` (executable) unless a file of that name is
// there already, which is kept as it is (an administrator may have edited
// it). Returns false with *error set when it cannot be written.
bool ShipIflistScript(const std::string& dir, std::string* error);

}  // namespace kzhost

#endif  // KZ_HOST_IFLIST_SCRIPT_H_
