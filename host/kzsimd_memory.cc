// The service's memory policy, set before main: memory freed by a request
// stays with the process for the next one.
//
// By default glibc hands the top of a heap back to the kernel (madvise, or
// munmap for large blocks) as soon as a few hundred KiB are free, and every
// request that allocates them again (SQLite's temporary b-trees, sorters and
// page caches) takes page faults and has the kernel clear the new pages.
// A service that runs for months serves the same requests again and again:
// its high-water mark is what it needs, so it keeps it.
#include <malloc.h>

namespace {

constexpr int kTrimThreshold = 64 * 1024 * 1024;  // free heap top kept before trimming
constexpr int kMmapThreshold = 8 * 1024 * 1024;   // blocks below this come from the heap

struct MemoryPolicy {
  MemoryPolicy() {
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  }
};

const MemoryPolicy kMemoryPolicy;

}  // namespace
