// Component platform/pi: stands in for the installation information (focus, settings, cipher).
// The installation home: one directory per installation, holding etc/, log/,
// db/ and bin/. Every path the platform reads or writes lies under it, except
// the few system paths the install manager names itself (see SystemPath).
#ifndef KZ_PLATFORM_HOME_H_
#define KZ_PLATFORM_HOME_H_

#include <cstdint>
#include <string>

namespace kzplatform {

// The home directory: the one given to SetHome, else $KZ_HOME, else "./var".
std::string Home();

// Sets the home directory of this process (an empty text goes back to the default).
void SetHome(const std::string& dir);

// How many times this process called SetHome: a reader that keeps what it
// derived from the home sees a change without asking for it. $KZ_HOME is
// taken as the process started with it.
uint64_t HomeChangeCount();

// Home() + "/" + sub.
std::string HomePath(const std::string& sub);

// Creates the home and its etc/, log/, db/ (mode 0700) and bin/ directories
// when missing.
// Returns false and fills *error when a directory cannot be made.
bool EnsureHomeLayout(std::string* error);

// Creates `dir` (mode `mode`) and its parents (mode 0755) when missing, the
// modes set whatever the umask; existing ones are left as they are. Returns
// false on failure.
bool MakeDirs(const std::string& dir, unsigned mode = 0755);

// A fixed system path the install manager names itself ("/proc/cpuinfo",
// "/tmp/__snkma", ...), or the file a test redirected it to.
std::string SystemPath(const std::string& path);

// Redirects a system path (an empty `to` removes the redirection).
void SetSystemPathRedirect(const std::string& path, const std::string& to);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_HOME_H_
