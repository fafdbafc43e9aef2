/*
 * Wraps system calls for names, ids, time and file output so that callers get bounded texts,
 * complete writes and files with an exact mode. The key file writer builds on the rest: process
 * and thread ids name its temporary file, and WriteFull fills it. Functions that clean up after a
 * failed step save errno first, because the cleanup calls may change it.
 */
#include "platform/base/portability.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/fault.h"

int mduname(md_utsname_s* u) {
  if (u == nullptr || kzplatform::FaultCheck("os.uname") != 0) return -1;
  struct utsname n;
  if (uname(&n) != 0) return -1;
  std::memset(u, 0, sizeof(*u));
  kzstrcpy(u->sysname, n.sysname, sizeof(u->sysname));
  kzstrcpy(u->nodename, n.nodename, sizeof(u->nodename));
  kzstrcpy(u->release, n.release, sizeof(u->release));
  kzstrcpy(u->version, n.version, sizeof(u->version));
  kzstrcpy(u->machine, n.machine, sizeof(u->machine));
  // The mask drops the sign extension of a 64-bit long: a host id of -1 prints as ffffffff, not as
  // sixteen digits.
  std::snprintf(u->idnumber, sizeof(u->idnumber), "%08lx",
                static_cast<unsigned long>(gethostid()) & 0xffffffffUL);
  return 0;
}

char* kzstrcpy(char* dst, const char* src, size_t size) {
  if (dst == nullptr || size == 0) return dst;
  if (src == nullptr) src = "";
  // Looks at no more than size - 1 characters, so with size 4 "abcdef" becomes "abc" and the NUL.
  size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  return dst;
}

uint32_t GetCurrentThreadId() {
  return static_cast<uint32_t>(pthread_self());
}

namespace {

// getpid() is a system call and every log line asks for it: remembered, and
// forgotten in the child of a fork.
std::atomic<uint32_t> g_pid{0};

void ForgetPid() { g_pid.store(0, std::memory_order_relaxed); }

}  // namespace

uint32_t GetCurrentProcessId() {
  uint32_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  // Registered once, and before the id is stored: a child forked in between could otherwise keep
  // its parent's id.
  static const int registered = pthread_atfork(nullptr, nullptr, ForgetPid);
  (void)registered;
  pid = static_cast<uint32_t>(getpid());
  g_pid.store(pid, std::memory_order_relaxed);
  return pid;
}

namespace kzplatform {

bool WriteFull(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure too, or the loop might never end.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}


namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool DecodeHex(const char* text, size_t count, unsigned char* out) {
  for (size_t i = 0; i < count; ++i) {
    const int hi = HexDigitValue(text[2 * i]);
    const int lo = HexDigitValue(text[2 * i + 1]);
    // Refused before the shift: a negative value must never be shifted.
    if (hi < 0 || lo < 0) return false;
    // The first digit is the high half: "4f" gives 4 * 16 + 15 = 79.
    out[i] = static_cast<unsigned char>((hi << 4) | lo);
  }
  return true;
}

int WriteHexKeyFileOnce(const std::string& path, const unsigned char* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  // The extra character is the newline; the text has no NUL and is written by its size.
  std::vector<char> text(2 * count + 1);
  for (size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  text[2 * count] = '\n';
  static std::atomic<unsigned> serial{0};
  const std::string tmp = path + ".new." + std::to_string(GetCurrentProcessId()) + "." +
                          std::to_string(GetCurrentThreadId()) + "." + std::to_string(serial++);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int saved = errno;
    explicit_bzero(text.data(), text.size());
    return saved;
  }
  // fchmod: the umask must not narrow or widen what the owner gets.
  bool written = ::fchmod(fd, 0600) == 0 && WriteFull(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  int saved = errno;
  explicit_bzero(text.data(), text.size());
  if (::close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  int rc = 0;
  if (!written) {
    // A failure that left errno at 0 must not come back as 0, which means written.
    rc = saved != 0 ? saved : EIO;
  } else if (::link(tmp.c_str(), path.c_str()) != 0) {
    rc = errno;
  }
  ::unlink(tmp.c_str());
  // Syncing the directory makes the new name itself last through a crash. It is best effort: the
  // key is already in place, so a failure here does not change the result.
  if (rc == 0) {
    const std::string dir = path.substr(0, path.rfind('/'));
    const int d = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      ::fsync(d);
      ::close(d);
    }
  }
  return rc;
}

int OpenMakingWithMode(const char* path, int flags, unsigned mode) {
  const mode_t wanted = static_cast<mode_t>(mode);
  // The loop adds these flags itself. Left in, they would make the second open create a file or
  // refuse the existing one.
  flags &= ~(O_CREAT | O_EXCL);
  // Made here (O_EXCL tells) or opened as it is; a file removed between the
  // two opens is made again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(path, flags | O_CREAT | O_EXCL, wanted);
    if (fd >= 0) {
      // The umask has already narrowed the mode given to open: 0666 under umask 022 arrives as
      // 0644, and this restores 0666.
      if (::fchmod(fd, wanted) == 0) return fd;
      const int saved = errno;
      ::close(fd);
      ::unlink(path);
      errno = saved;
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) return -1;
    do {
      fd = ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    // Only ENOENT goes round again. A dangling link answers EEXIST and then ENOENT every time, so
    // the bounded loop ends with EAGAIN instead of spinning.
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace kzplatform

time_t mdtime(time_t* t) { return time(t); }
