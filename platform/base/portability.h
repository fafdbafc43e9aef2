// Component platform/base: the platform's portability calls and lock handles; our fault plan.
// Portability calls of the platform: bounded text copy, thread and process
// ids, the time and the local system's name record.
#ifndef KZ_PLATFORM_PORTABILITY_H_
#define KZ_PLATFORM_PORTABILITY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <ctime>

// The local system's description: six texts of up to 256 characters.
struct md_utsname_s {
  char sysname[257];
  char nodename[257];
  char release[257];
  char version[257];
  char machine[257];
  char idnumber[257];
};

// Fills `u` from uname(2) (idnumber with the host id in hexadecimal).
// Returns 0 on success, -1 on failure (or when the fault plan fails "os.uname").
int mduname(md_utsname_s* u);

// Copies at most size - 1 characters of `src` into `dst` and terminates it
// (size counts the NUL). A null `src` copies "". Does nothing when size is 0.
// Returns `dst`.
char* kzstrcpy(char* dst, const char* src, size_t size);

// The 32-bit value of pthread_self() of the calling thread.
uint32_t GetCurrentThreadId();

// getpid() of this process.
uint32_t GetCurrentProcessId();

namespace kzplatform {

// Writes all `size` bytes at `data` to `fd`, going on after an interrupted or
// short write. Returns false when a write fails (part may be written).
bool WriteFull(int fd, const void* data, size_t size);

// Decodes 2 * `count` hexadecimal digits at `text` into `count` bytes at
// `out`. False at the first character that is not a digit (what was decoded
// before it stays in `out`).
bool DecodeHex(const char* text, size_t count, unsigned char* out);

// Writes `count` bytes as lower-case hexadecimal digits and a newline to
// `path`, mode 0600, only when no file is there: through a fresh temporary
// file, synced, then linked into place (link never replaces), so a reader
// never sees half a key and a key another process made meanwhile stays.
// Returns 0 when written, EEXIST when a file was there, else the errno of the
// failing step. Its copy of the text is wiped.
int WriteHexKeyFileOnce(const std::string& path, const unsigned char* bytes, size_t count);

// Opens `path` with `flags`, making it when missing with exactly `mode`: the
// umask neither widens nor narrows a file this call makes; one already there
// keeps its mode. Returns the descriptor, or -1 with errno set. System calls
// only, so a signal handler may call it.
int OpenMakingWithMode(const char* path, int flags, unsigned mode);

}  // namespace kzplatform

// The current time in seconds (time(2)); also stored in *t when t is given.
time_t mdtime(time_t* t = nullptr);

#endif  // KZ_PLATFORM_PORTABILITY_H_
