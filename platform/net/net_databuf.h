// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// The message buffer of the network session: describes the fixed part of a
// message to send, or receives one together with its owned parts.
#ifndef KZ_PLATFORM_NET_DATABUF_H_
#define KZ_PLATFORM_NET_DATABUF_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/net/net_arena.h"
#include "platform/net/net_codec.h"

class kzsDatabuf_v2 {
 public:
  kzsDatabuf_v2() = default;
  ~kzsDatabuf_v2() = default;
  kzsDatabuf_v2(const kzsDatabuf_v2&) = delete;
  kzsDatabuf_v2& operator=(const kzsDatabuf_v2&) = delete;

  // Uses the caller's `capacity` bytes at `buffer` (not owned) for the fixed
  // part. A null buffer goes back to the buffer's own storage.
  void setExternalBuffer(void* buffer, size_t capacity);
  // Number of valid bytes of the fixed part (what a send transmits).
  void setValidLen(size_t len) { valid_len_ = len; }
  size_t getValidLen() const { return valid_len_; }
  // The fixed part: the external buffer, or the buffer's own storage (null
  // until something was received into it).
  char* getDataBuffer() const;
  // Room of the fixed part: the external capacity, or kNetMaxFixedPart.
  size_t getCapacity() const;

  // ---- Used by the network session.
  // Prepares to receive a message of up to `fixed_len` fixed bytes: releases
  // the owned parts of the previous message. Returns the area to fill, with
  // everything beyond `fixed_len` zeroed in the buffer's own storage, or null
  // when `fixed_len` does not fit.
  char* PrepareReceive(size_t fixed_len);
  // The arena that holds the owned parts of the received message.
  kzplatform::NetArena* arena() { return &arena_; }
  // Records the message that was received (for release).
  void SetReceived(uint64_t type, std::shared_ptr<const kzplatform::NetLayout> layout,
                   size_t fixed_len);
  // Releases the owned parts of the received message and sets its pointers
  // to null (when the fixed part is still where it was received). Does
  // nothing when nothing is held.
  void ReleaseReceived();
  uint64_t received_type() const { return received_type_; }

 private:
  char* external_ = nullptr;
  size_t external_capacity_ = 0;
  std::unique_ptr<char[]> own_;
  size_t own_dirty_ = 0;  // bytes of own_ that may hold data
  size_t valid_len_ = 0;
  kzplatform::NetArena arena_;
  uint64_t received_type_ = 0;
  std::shared_ptr<const kzplatform::NetLayout> received_layout_;
  // The fixed part whose pointers address the arena; forgotten when the
  // caller points the buffer elsewhere, since that memory may be gone.
  char* received_fixed_ = nullptr;
  size_t received_len_ = 0;
};

#endif  // KZ_PLATFORM_NET_DATABUF_H_
