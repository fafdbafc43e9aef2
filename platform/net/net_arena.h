// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// A bump allocator for the parts of one received message (texts and lists),
// so that they can all be released at once.
#ifndef KZ_PLATFORM_NET_ARENA_H_
#define KZ_PLATFORM_NET_ARENA_H_

#include <cstddef>
#include <memory>
#include <vector>

namespace kzplatform {

class NetArena {
 public:
  NetArena() = default;
  NetArena(const NetArena&) = delete;
  NetArena& operator=(const NetArena&) = delete;

  // Returns `bytes` bytes aligned to 16, valid until Reset() or destruction.
  // Returns null only when the memory cannot be had.
  char* Allocate(size_t bytes);

  // Releases every allocation. Keeps one block for reuse.
  void Reset();

  // Bytes handed out since the last Reset().
  size_t used() const { return used_; }

 private:
  static constexpr size_t kBlockSize = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* ptr_ = nullptr;
  size_t left_ = 0;
  size_t used_ = 0;
};

}  // namespace kzplatform

#endif  // KZ_PLATFORM_NET_ARENA_H_
