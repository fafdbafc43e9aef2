// One description per message type of the catalogue: its type code, the
// structure that carries it with that structure's size, and its fields.
//
// The table (frame/KzSimMsgDesc.cc) is the one place a message type is
// described after its structure (Include/KzSim/KzSimTypeDefs.h):
//   - simRegisterMessageLayouts() registers each type's size and owned
//     pointers with the network session's codec (simNetLayout());
//   - kzsim prints a reply as text and as JSON from its fields.
// A description lists every owned pointer of its structure (the codec needs
// them all) and the fields a reader of the message prints or checks; a
// structure that nothing prints yet is described by its size alone.
//
//   SIM_MESSAGE(SIM_RSP_OSLookup, SIM_OSLookupRsp_t,
//               SIM_FIELD(status, kSimStatus),
//               SIM_FIELD(osId),
//               SIM_FIELD(vendor, kSimJsonOnly), ...),
#ifndef KZSIM_KZSIMMSGDESC_H_
#define KZSIM_KZSIMMSGDESC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/net/net_codec.h"

// What a field holds. Its kind, width and size follow from the member's type.
enum class SimFieldKind : uint8_t {
  kInt,       // a signed integer of `size` bytes (4 or 8)
  kUnsigned,  // an unsigned integer of `size` bytes (4 or 8)
  kChars,     // an inline char array of `size` bytes: read no further than that
  kText,      // an owned char* with its u32 length (counting the NUL) at len_offset
  kCString,   // an owned, NUL-terminated char*
  kName,      // an owned, NUL-terminated char* with its u32 length (NUL left out) at len_offset
  kList,      // an owned array of `element` structures with its count at len_offset
  kArray,     // an inline array of `element` structures with its count at len_offset
};

// How a reader prints or checks a field (bits; the codec ignores them).
enum SimFieldFlag : uint32_t {
  kSimJsonOnly = 1u << 0,   // printed in JSON but not in the text form
  kSimBare = 1u << 1,       // the text form prints the value alone, without name or quotes
  kSimStatus = 1u << 2,     // non-zero: the request failed; not printed
  kSimErrorCode = 1u << 3,  // the code of a failed request; not printed
  kSimErrorText = 1u << 4,  // the text of a failed request; not printed
  kSimSecret = 1u << 5,     // a credential: carried, never printed
  // Printed on success like any field; when the request failed, the failure's
  // code (a reply whose one word is the answer or the error code).
  kSimResult = 1u << 6,
};

// Fields with any of these flags are read, never printed.
constexpr uint32_t kSimNotPrinted = kSimStatus | kSimErrorCode | kSimErrorText | kSimSecret;

struct SimMsgDesc;

// One field of a structure. Its printed name is `name` with its first letter
// in lower case ("FreshInstall" prints as "freshInstall").
struct SimField {
  const char* name;  // the member's name
  SimFieldKind kind;
  uint32_t offset;
  uint32_t size;        // bytes of the member
  uint32_t len_offset;  // kText: offset of the u32 length; kList, kArray: of the count
  uint32_t flags;       // SimFieldFlag bits
  // kList, kArray: the count's width (4 or 8), the most elements a message
  // may carry (an array's extent), and their description.
  uint32_t count_width = 0;
  uint64_t max_count = 0;
  std::shared_ptr<const SimMsgDesc> element = nullptr;
};

// One message type: its code, its structure's name and size, and its
// fields in the order they are printed.
struct SimMsgDesc {
  unsigned long type;
  const char* structure;
  size_t size;
  std::vector<SimField> fields;
};

// Every message type of the catalogue, in the table's order. Built on first
// use (safe from static initialisers).
const std::vector<SimMsgDesc>& simMessageDescs();

// The description of message type `type`, or null.
const SimMsgDesc* simFindMessageDesc(unsigned long type);

// The codec's layout of a description: its size and its owned pointers.
kzplatform::NetLayout simNetLayout(const SimMsgDesc& desc);

// ---- Building the table.

// A field of member type M (an integer, a char array or a char*; a char* is
// a bare NUL-terminated text).
template <typename M>
SimField simField(const char* name, size_t offset, uint32_t flags = 0) {
  static_assert(std::is_integral<M>::value || std::is_same<M, char*>::value ||
                    (std::is_array<M>::value && std::is_same<std::remove_extent_t<M>, char>::value),
                "a described field is an integer, a char array or a char*");
  static_assert(!std::is_integral<M>::value || sizeof(M) == 4 || sizeof(M) == 8,
                "a described integer is 4 or 8 bytes wide");
  SimFieldKind kind = SimFieldKind::kCString;
  if (std::is_array<M>::value) {
    kind = SimFieldKind::kChars;
  } else if (std::is_integral<M>::value) {
    kind = std::is_signed<M>::value ? SimFieldKind::kInt : SimFieldKind::kUnsigned;
  }
  return {name, kind, static_cast<uint32_t>(offset), static_cast<uint32_t>(sizeof(M)), 0, flags};
}

// An owned text: the char* member of type M and its u32 length of type L.
template <typename M, typename L>
SimField simTextField(const char* name, size_t offset, size_t len_offset, uint32_t flags = 0) {
  static_assert(std::is_same<M, char*>::value, "an owned text is a char*");
  static_assert(std::is_same<L, unsigned int>::value, "an owned text's length is a u32");
  return {name,
          SimFieldKind::kText,
          static_cast<uint32_t>(offset),
          sizeof(M),
          static_cast<uint32_t>(len_offset),
          flags};
}

// An owned name: the char* member of type M and its u32 length of type L,
// which leaves out the NUL.
template <typename M, typename L>
SimField simNameField(const char* name, size_t offset, size_t len_offset, uint32_t flags = 0) {
  SimField f = simTextField<M, L>(name, offset, len_offset, flags);
  f.kind = SimFieldKind::kName;
  return f;
}

// An owned list: the pointer member of type M to elements described by
// `element`, its count member of type C, at most `max_count` elements.
template <typename M, typename C>
SimField simListField(const char* name, size_t offset, size_t count_offset, uint64_t max_count,
                      SimMsgDesc element, uint32_t flags = 0) {
  static_assert(std::is_pointer<M>::value, "a list is a pointer to its elements");
  static_assert(std::is_integral<C>::value && std::is_unsigned<C>::value &&
                    (sizeof(C) == 4 || sizeof(C) == 8),
                "a list's count is an unsigned integer of 4 or 8 bytes");
  return {name,
          SimFieldKind::kList,
          static_cast<uint32_t>(offset),
          sizeof(M),
          static_cast<uint32_t>(count_offset),
          flags,
          sizeof(C),
          max_count,
          std::make_shared<const SimMsgDesc>(std::move(element))};
}

// An inline array: the member of type M (an array of structures described
// by `element`) and its count member of type C; a count above the array's
// extent reads as the extent. The elements own no pointers.
template <typename M, typename C>
SimField simArrayField(const char* name, size_t offset, size_t count_offset, SimMsgDesc element,
                       uint32_t flags = 0) {
  static_assert(std::is_array<M>::value && std::is_class<std::remove_extent_t<M>>::value,
                "an inline array holds structures");
  static_assert(std::is_integral<C>::value && std::is_unsigned<C>::value &&
                    (sizeof(C) == 4 || sizeof(C) == 8),
                "an array's count is an unsigned integer of 4 or 8 bytes");
  return {name,
          SimFieldKind::kArray,
          static_cast<uint32_t>(offset),
          sizeof(M),
          static_cast<uint32_t>(count_offset),
          flags,
          sizeof(C),
          std::extent<M>::value,
          std::make_shared<const SimMsgDesc>(std::move(element))};
}

// Describes message type `type` carried by structure `T`; the fields are
// SIM_FIELD / SIM_TEXT entries of T (none: its size alone).
#define SIM_MESSAGE(type, T, ...)                                  \
  [] {                                                             \
    using SimMsg_ = T;                                             \
    return SimMsgDesc{(type), #T, sizeof(SimMsg_), {__VA_ARGS__}}; \
  }()
// A member of the structure being described, with optional SimFieldFlag bits.
#define SIM_FIELD(member, ...) \
  simField<decltype(SimMsg_::member)>(#member, offsetof(SimMsg_, member), ##__VA_ARGS__)
// A member `sub` of the structure member `member`, printed under `sub`'s name.
#define SIM_SUBFIELD(member, sub, ...)     \
  simField<decltype(SimMsg_::member.sub)>( \
      #sub, offsetof(SimMsg_, member) + offsetof(decltype(SimMsg_::member), sub), ##__VA_ARGS__)
// An owned text member with its u32 length member, with optional flags.
#define SIM_TEXT(member, length, ...)                                 \
  simTextField<decltype(SimMsg_::member), decltype(SimMsg_::length)>( \
      #member, offsetof(SimMsg_, member), offsetof(SimMsg_, length), ##__VA_ARGS__)

// An owned name member with its u32 length member (NUL left out).
#define SIM_NAME(member, length, ...)                                 \
  simNameField<decltype(SimMsg_::member), decltype(SimMsg_::length)>( \
      #member, offsetof(SimMsg_, member), offsetof(SimMsg_, length), ##__VA_ARGS__)

// An owned list member with its count member, at most `max` elements of
// structure E whose fields follow (SIM_FIELD / SIM_TEXT entries of E).
#define SIM_LIST(member, count, max, E, ...)                                    \
  simListField<decltype(SimMsg_::member), decltype(SimMsg_::count)>(            \
      #member, offsetof(SimMsg_, member), offsetof(SimMsg_, count), (max), [] { \
        using SimMsg_ = E;                                                      \
        return SimMsgDesc{0, #E, sizeof(SimMsg_), {__VA_ARGS__}};               \
      }())

// An inline array member of structures E with its count member; the
// element's fields follow (SIM_FIELD entries of E).
#define SIM_ARRAY(member, count, E, ...)                                               \
  simArrayField<decltype(SimMsg_::member), decltype(SimMsg_::count)>(                   \
      #member, offsetof(SimMsg_, member), offsetof(SimMsg_, count), [] {                \
        using SimMsg_ = E;                                                              \
        return SimMsgDesc{0, #E, sizeof(SimMsg_), {__VA_ARGS__}};                       \
      }())

#endif  // KZSIM_KZSIMMSGDESC_H_
