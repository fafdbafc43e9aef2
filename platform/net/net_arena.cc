#include "platform/net/net_arena.h"

#include <sanitizer/asan_interface.h>

#include <new>

namespace kzplatform {

char* NetArena::Allocate(size_t bytes) {
  const size_t rounded = (bytes + 15) & ~static_cast<size_t>(15);
  if (rounded < bytes) return nullptr;
  used_ += rounded;
  // Under AddressSanitizer the room of a block is poisoned until handed out,
  // and only the bytes asked for are unpoisoned, so a reader that runs past
  // a text or a list into its neighbour is reported as on the heap (the
  // macros do nothing in other builds).
  if (rounded <= left_) {
    char* p = ptr_;
    ptr_ += rounded;
    left_ -= rounded;
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
    return p;
  }
  // Large parts get a block of their own so the current block keeps its room.
  const bool own_block = rounded > kBlockSize / 4;
  const size_t size = own_block ? rounded : kBlockSize;
  // new[] of char is aligned for any fundamental type (16 on x86-64).
  std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
  if (!block) return nullptr;
  char* p = block.get();
  ASAN_POISON_MEMORY_REGION(p, size);
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
  if (own_block) {
    // Insert before the current block so that Reset() keeps a small one.
    blocks_.insert(blocks_.begin(), std::move(block));
    return p;
  }
  blocks_.push_back(std::move(block));
  ptr_ = p + rounded;
  left_ = size - rounded;
  return p;
}

void NetArena::Reset() {
  used_ = 0;
  if (blocks_.empty()) return;
  // Keep the last block if it is a standard one (own blocks sit in front).
  std::unique_ptr<char[]> keep;
  if (ptr_ != nullptr) keep = std::move(blocks_.back());
  blocks_.clear();
  if (keep) {
    ASAN_POISON_MEMORY_REGION(keep.get(), kBlockSize);
    ptr_ = keep.get();
    left_ = kBlockSize;
    blocks_.push_back(std::move(keep));
  } else {
    ptr_ = nullptr;
    left_ = 0;
  }
}

}  // namespace kzplatform
