/*
 * Holds the address-listing shell script as text and installs it into a directory. An existing
 * file ends the work at once; otherwise the text goes to a temporary name in the same directory,
 * gets its mode and is renamed into place.
 */
#include "iflist_script.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace kzhost {

namespace {

const char kScript[] = R"(#!/bin/sh
# Lists this machine's IPv4 addresses for the install manager: "OK", then one
# address per line. Prints nothing when none is found: the install manager
# then asks the resolver.
addresses=$(ip -o -4 addr show scope global 2>/dev/null | awk '{ sub("/.*", "", $4); print $4 }')
if [ -z "$addresses" ]; then
  addresses=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -v ':' | grep -v '^$')
fi
if [ -z "$addresses" ]; then
  addresses=$(ip -o -4 addr show 2>/dev/null | awk '{ sub("/.*", "", $4); print $4 }')
fi
[ -n "$addresses" ] || exit 0
echo OK
echo "$addresses"
)";

}  // namespace

const char* IflistScriptText() { return kScript; }

bool ShipIflistScript(const std::string& dir, std::string* error) {
  const std::string path = dir + "/get_iflist";
  const std::string temp = path + ".new";
  if (::access(path.c_str(), F_OK) == 0) return true;
  // Written beside and renamed, so that no one runs a half-written script.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) {
    *error = "cannot write " + temp + ": " + std::strerror(errno);
    return false;
  }
  const size_t size = std::strlen(kScript);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, kScript + done, size - done);
    // An interrupted call is simply repeated; a short write advances done, and the next turn sends
    // the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The umask cuts the mode given to open (0755 under 077 becomes 0700), and a leftover temporary
  // file keeps its old mode, so the mode is set explicitly.
  const bool written = done == size && ::fchmod(fd, 0755) == 0;
  // close may change errno, so the cause of a failed write or fchmod is kept first.
  const int saved = errno;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(written ? errno : saved);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace kzhost
