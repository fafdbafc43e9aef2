/*
 * Holds one message at a time: its fixed part in the caller's memory or in a block allocated on
 * first receive, its owned parts in an arena. A receive starts with PrepareReceive, which drops
 * the previous message, and ends with SetReceived, which records where the pointers sit so that
 * ReleaseReceived can null them later.
 */
#include "platform/net/net_databuf.h"

#include <cstring>
#include <new>
#include <utility>

void kzsDatabuf_v2::setExternalBuffer(void* buffer, size_t capacity) {
  external_ = static_cast<char*>(buffer);
  external_capacity_ = buffer == nullptr ? 0 : capacity;
  // The arena keeps its contents here; the next ReleaseReceived empties it without touching the
  // old fixed part.
  received_fixed_ = nullptr;
  received_len_ = 0;
}

char* kzsDatabuf_v2::getDataBuffer() const { return external_ != nullptr ? external_ : own_.get(); }

size_t kzsDatabuf_v2::getCapacity() const {
  return external_ != nullptr ? external_capacity_ : kzplatform::kNetMaxFixedPart;
}

char* kzsDatabuf_v2::PrepareReceive(size_t fixed_len) {
  ReleaseReceived();
  if (fixed_len > getCapacity()) return nullptr;
  if (external_ != nullptr) return external_;
  if (!own_) {
    own_.reset(new (std::nothrow) char[kzplatform::kNetMaxFixedPart]);
    if (!own_) return nullptr;
    std::memset(own_.get(), 0, kzplatform::kNetMaxFixedPart);
    own_dirty_ = 0;
  }
  // A reader may take the structure as larger than what arrived: what lies
  // beyond the message reads as zeros, never as the previous message.
  if (own_dirty_ > fixed_len) std::memset(own_.get() + fixed_len, 0, own_dirty_ - fixed_len);
  // After 500 bytes and then 200, bytes 200 to 499 have just been zeroed, so 200 is the new bound.
  own_dirty_ = fixed_len;
  return own_.get();
}

void kzsDatabuf_v2::SetReceived(uint64_t type, std::shared_ptr<const kzplatform::NetLayout> layout,
                                size_t fixed_len) {
  received_type_ = type;
  received_layout_ = std::move(layout);
  received_fixed_ = getDataBuffer();
  received_len_ = fixed_len;
  valid_len_ = fixed_len;
}

void kzsDatabuf_v2::ReleaseReceived() {
  // Slots are nulled before the arena is reset, so none is left pointing at released parts.
  if (received_fixed_ != nullptr && received_fixed_ == getDataBuffer()) {
    kzplatform::NetClearPointers(received_layout_.get(), received_fixed_, received_len_);
  }
  received_fixed_ = nullptr;
  received_len_ = 0;
  received_layout_.reset();
  arena_.Reset();
}
