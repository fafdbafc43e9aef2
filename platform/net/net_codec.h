// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// The codec of the network session: how a message structure travels.
//
// A message is its fixed part, byte for byte (never more than
// kNetMaxFixedPart bytes), followed by the data its owned pointers point at.
// Which offsets of a structure hold owned pointers is told per message type
// by a NetLayout registered with NetRegisterLayout(). Three kinds of owned
// pointer are known:
//   - Text: a char* plus an unsigned 32-bit length that counts the NUL; the
//     pointer addresses at least that many bytes.
//   - CString: a bare NUL-terminated char*.
//   - Name: a NUL-terminated char* plus an unsigned 32-bit length that leaves
//     out the NUL; both sides refuse a length other than the text's.
//   - List: a pointer to an array of element structures plus a count (32 or
//     64 bits wide); the elements may hold owned pointers of their own.
// A layout also gives the size of its structure: a fixed part shorter than
// that is refused on both sides (a longer one is accepted). A type without a
// layout travels as its fixed part alone, of any size.
//
// On the wire each pointer slot of the fixed part carries 0 (null) or 1
// (present); each present text is a u32 byte count and the bytes; each present
// list is its elements' fixed parts followed by their own owned data, in
// element order. An absent text or list travels with its length or count at
// 0. The receiver validates everything (counts against bounds, lengths
// against the frame, texts terminated, no length or count without its data)
// before it rebuilds the parts in its own memory.
#ifndef KZ_PLATFORM_NET_CODEC_H_
#define KZ_PLATFORM_NET_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/net_arena.h"

namespace kzplatform {

// Largest fixed part of a message: the size of the message areas.
constexpr size_t kNetMaxFixedPart = 65488;
// Largest whole message body (fixed part and owned data), after a proven
// attach: what the largest list replies need (docs/instance-key.md says
// why). Before the proof only kNetMaxAttachBody is read.
constexpr size_t kNetMaxBody = 256u * 1024 * 1024;

class NetLayout;

enum class NetFieldKind : uint8_t { kText, kCString, kName, kList };

// One owned pointer of a structure.
struct NetField {
  NetFieldKind kind = NetFieldKind::kText;
  uint32_t ptr_offset = 0;
  uint32_t len_offset = 0;                   // kText, kName: the u32 length; kList: the count
  uint32_t count_width = 0;                  // kList: 4 or 8
  uint64_t max_count = 0;                    // kList: the largest count accepted
  std::shared_ptr<const NetLayout> element;  // kList
};

// The owned pointers of one structure.
class NetLayout {
 public:
  explicit NetLayout(size_t fixed_size) : fixed_size_(fixed_size) {}

  // Adds a text pointer at `ptr_offset` with its u32 length at `len_offset`.
  NetLayout& Text(size_t ptr_offset, size_t len_offset);
  // Adds a bare NUL-terminated text pointer at `ptr_offset`.
  NetLayout& CString(size_t ptr_offset);
  // Adds a NUL-terminated text pointer at `ptr_offset` whose u32 length,
  // NUL left out, is at `len_offset`.
  NetLayout& Name(size_t ptr_offset, size_t len_offset);
  // Adds a list pointer at `ptr_offset` whose count (`count_width` bytes, 4
  // or 8) is at `count_offset`; counts above `max_count` are refused.
  NetLayout& List(size_t ptr_offset, size_t count_offset, size_t count_width, uint64_t max_count,
                  const NetLayout& element);

  size_t fixed_size() const { return fixed_size_; }
  const std::vector<NetField>& fields() const { return fields_; }

  // True when every field lies inside the structure, pointer slots are
  // 8-aligned, no two fields overlap, and every element layout is valid.
  bool Valid() const;

 private:
  // Adds a text pointer of `kind` (kText or kName) with its u32 length.
  NetLayout& Sized(NetFieldKind kind, size_t ptr_offset, size_t len_offset);

  size_t fixed_size_;
  std::vector<NetField> fields_;
};

// Registers (or replaces) the layout of message type `type`. Returns false and
// registers nothing when the layout is not Valid(). Thread-safe.
bool NetRegisterLayout(uint64_t type, const NetLayout& layout);

// The layout registered for `type`, or null. Thread-safe.
std::shared_ptr<const NetLayout> NetFindLayout(uint64_t type);

// Every message type with a registered layout, in ascending order (for tools
// and fuzzers that cover all of them). Thread-safe.
std::vector<uint64_t> NetRegisteredTypes();

// Appends the wire form of a message (fixed part `fixed` of `fixed_len`
// bytes, owned parts as `layout` tells; null layout: the fixed part alone) to
// *out; a null pointer's length or count is sent as 0. Returns 0, or
// kNetTooLarge (a count above its bound) / kNetMalformed (a text without its
// NUL, a name whose length is not its text's, a fixed part shorter than the
// layout's structure) with *out unspecified.
unsigned int NetEncode(const NetLayout* layout, const char* fixed, size_t fixed_len,
                       std::string* out);

// Rebuilds a message from `body` (`body_len` bytes whose first `fixed_len`
// are the fixed part): copies the fixed part to `dest` (room for at least
// `fixed_len` bytes) and the owned parts into `arena`, pointing the slots of
// `dest` at them. Returns 0, or kNetMalformed with the pointer slots of
// `dest` set to null (never a pointer into freed or foreign memory); a fixed
// part shorter than the layout's structure is refused before `dest` is
// touched.
unsigned int NetDecode(const NetLayout* layout, const char* body, size_t body_len, size_t fixed_len,
                       char* dest, NetArena* arena);

// Sets every owned pointer slot of a fixed part (as `layout` tells, within
// `fixed_len` bytes) to null. Used when the owned parts are released.
void NetClearPointers(const NetLayout* layout, char* fixed, size_t fixed_len);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_NET_CODEC_H_
