/*
 * Turns a C structure that points to texts and lists into one flat run of bytes and back, guided
 * by a layout that says where its pointers and lengths sit. The fixed part travels first, with a
 * marker in place of each pointer; the parts follow in the order of the layout's fields. Encoding
 * and decoding walk the same fields in the same order, so a change to one walk needs the same
 * change in the other. Decoded parts live in the caller's arena and last only as long as its
 * memory. Layouts are kept by type number in one table shared by all threads under a reader-writer
 * lock.
 */
#include "platform/net/net_codec.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "platform/net/net_error.h"

namespace kzplatform {

namespace {

// What a pointer's slot carries in transit. DecodeParts refuses any value but these two, so a
// sender's address can never be taken for a pointer.
constexpr uint64_t kAbsent = 0;
constexpr uint64_t kPresent = 1;

// Copied with memcpy because parts follow texts of any length, so a number in a body may start at
// an odd address. The bytes keep the machine's own order, which both ends must share.
uint64_t LoadU64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

uint32_t LoadU32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void StoreU64(char* p, uint64_t v) { std::memcpy(p, &v, sizeof(v)); }

// Any width but 4 is read as eight bytes; Valid() lets only 4 and 8 through.
uint64_t LoadCount(const char* p, uint32_t width) { return width == 4 ? LoadU32(p) : LoadU64(p); }

// Bytes of the structure a field needs to be present: its slot and its
// length or count.
bool HasU32Length(const NetField& f) {
  return f.kind == NetFieldKind::kText || f.kind == NetFieldKind::kName;
}

// The end is the furthest of slot and length, since either may come first. With a pointer at 0 and
// a four-byte length at 8, it is max(8, 12) = 12.
size_t FieldEnd(const NetField& f) {
  size_t end = f.ptr_offset + sizeof(void*);
  if (HasU32Length(f)) end = std::max<size_t>(end, f.len_offset + 4);
  if (f.kind == NetFieldKind::kList) end = std::max<size_t>(end, f.len_offset + f.count_width);
  return end;
}

// Weaker than FieldEnd(): the slot may fit while its length is cut off. Such a field is still
// cleared by both walks, but its part is skipped.
bool SlotInside(const NetField& f, size_t len) { return f.ptr_offset + sizeof(void*) <= len; }

// The length of a text or the count of a list (0 for a bare text).
uint64_t LoadLength(const NetField& f, const char* fixed) {
  switch (f.kind) {
    case NetFieldKind::kText:
    case NetFieldKind::kName:
      return LoadU32(fixed + f.len_offset);
    case NetFieldKind::kList:
      return LoadCount(fixed + f.len_offset, f.count_width);
    case NetFieldKind::kCString:
      break;
  }
  return 0;
}

void ClearLength(const NetField& f, char* fixed) {
  if (HasU32Length(f)) std::memset(fixed + f.len_offset, 0, 4);
  if (f.kind == NetFieldKind::kList) std::memset(fixed + f.len_offset, 0, f.count_width);
}

void AppendU32(std::string* out, uint32_t v) {
  out->append(reinterpret_cast<const char*>(&v), sizeof(v));
}

// The bytes EncodeParts would append for `src`, or more than `cap` when
// that is more than `cap` or a count is refused (the encoder refuses the
// message then). Counted first so that a message is built at its size: a
// list of 100,000 clients grown by doubling copied itself over and over, a
// sixth of the service's time in answering it.
size_t PartsSize(const NetLayout& layout, const char* src, size_t len, size_t cap) {
  size_t total = 0;
  for (const NetField& f : layout.fields()) {
    if (FieldEnd(f) > len) continue;
    const char* ptr;
    std::memcpy(&ptr, src + f.ptr_offset, sizeof(ptr));
    if (ptr == nullptr) continue;
    switch (f.kind) {
      case NetFieldKind::kText:
        total += 4 + size_t{LoadU32(src + f.len_offset)};
        break;
      case NetFieldKind::kCString:
      case NetFieldKind::kName:
        total += 4 + std::strlen(ptr) + 1;
        break;
      case NetFieldKind::kList: {
        const uint64_t count = LoadCount(src + f.len_offset, f.count_width);
        const size_t es = f.element->fixed_size();
        // Dividing the cap instead of multiplying the count keeps a huge count from wrapping
        // round. The sum with the earlier parts is checked after the switch.
        if (count > f.max_count || count > cap / es) return cap + 1;
        total += count * es;
        // The test of total comes before the recursion, so cap - total cannot go below zero. With
        // a cap of 100 and 90 counted, an element needing more than 10 returns 11, and the total
        // of 101 ends the count.
        for (uint64_t i = 0; i < count && total <= cap && !f.element->fields().empty(); ++i) {
          total += PartsSize(*f.element, ptr + i * es, es, cap - total);
        }
        break;
      }
    }
    if (total > cap) return cap + 1;
  }
  return total;
}

// Appends the parts of the structure at `src`, whose copy already stands at offset `base` of
// `out`. Pointers and lengths are read from `src`, as the copy's slots are overwritten with
// markers. For example, a 16-byte structure with a text "hi" of length 3 (its NUL included)
// becomes 16 bytes with the marker 1 in the slot, then four bytes holding 3, then the three text
// bytes: 23 in all.
unsigned int EncodeParts(const NetLayout& layout, const char* src, size_t len, size_t base,
                         std::string* out) {
  for (const NetField& f : layout.fields()) {
    if (!SlotInside(f, len)) continue;
    char* slot_out = &(*out)[base + f.ptr_offset];
    // Absent until proven otherwise. This also wipes the address that came along with the copied
    // structure, and the cases below that find nothing to send simply leave it so.
    StoreU64(slot_out, kAbsent);
    if (FieldEnd(f) > len) continue;
    const char* ptr;
    std::memcpy(&ptr, src + f.ptr_offset, sizeof(ptr));
    if (ptr == nullptr) {
      // An absent part travels with a zero length or count, whatever the
      // caller left there: the receiver refuses any other.
      ClearLength(f, &(*out)[base]);
      continue;
    }
    switch (f.kind) {
      case NetFieldKind::kText: {
        const uint32_t n = LoadU32(src + f.len_offset);
        // An empty text is sent as absent, so a non-null pointer with length 0 arrives as null.
        if (n == 0) break;
        if (std::memchr(ptr, '\0', n) == nullptr) return kNetMalformed;
        if (out->size() + 4 + n > kNetMaxBody) return kNetTooLarge;
        StoreU64(&(*out)[base + f.ptr_offset], kPresent);
        AppendU32(out, n);
        out->append(ptr, n);
        break;
      }
      case NetFieldKind::kCString: {
        const size_t n = std::strlen(ptr) + 1;
        if (out->size() + 4 + n > kNetMaxBody) return kNetTooLarge;
        // Write the marker before appending: an append may move the buffer and leave slot_out
        // dangling.
        StoreU64(slot_out, kPresent);
        AppendU32(out, static_cast<uint32_t>(n));
        out->append(ptr, n);
        break;
      }
      case NetFieldKind::kName: {
        // A length that is not the text's would mislead every reader after us.
        const size_t n = std::strlen(ptr);
        if (n != LoadU32(src + f.len_offset)) return kNetMalformed;
        if (out->size() + 4 + n + 1 > kNetMaxBody) return kNetTooLarge;
        StoreU64(slot_out, kPresent);
        AppendU32(out, static_cast<uint32_t>(n + 1));
        out->append(ptr, n + 1);
        break;
      }
      case NetFieldKind::kList: {
        const uint64_t count = LoadCount(src + f.len_offset, f.count_width);
        if (count == 0) break;
        if (count > f.max_count) return kNetTooLarge;
        const size_t es = f.element->fixed_size();
        // The room left is divided by the element size, so the product below cannot overflow. With
        // 100 bytes left and elements of 24, four fit and a count of 5 is refused.
        if (count > (kNetMaxBody - out->size()) / es) return kNetTooLarge;
        StoreU64(slot_out, kPresent);
        const size_t elements = out->size();
        // All elements go out as one block, still holding their raw pointers. The loop below
        // replaces those with markers and appends each element's own parts behind the block.
        out->append(ptr, count * es);
        if (f.element->fields().empty()) break;
        for (uint64_t i = 0; i < count; ++i) {
          // `out` may grow inside: address the copies by offset, never by pointer.
          unsigned int rc = EncodeParts(*f.element, ptr + i * es, es, elements + i * es, out);
          if (rc != 0) return rc;
        }
        break;
      }
    }
  }
  return 0;
}

struct Reader {
  const char* p;
  size_t left;

  // On failure nothing is consumed and *v is left unset, so callers must test the result before
  // using it.
  bool TakeU32(uint32_t* v) {
    if (left < 4) return false;
    *v = LoadU32(p);
    p += 4;
    left -= 4;
    return true;
  }
};

// Copies `n` bytes of terminated text from the reader into the arena.
char* TakeText(Reader* r, uint32_t n, NetArena* arena) {
  // The length is checked against what is left before the search, which keeps memchr inside the
  // body.
  if (n == 0 || n > r->left || std::memchr(r->p, '\0', n) == nullptr) return nullptr;
  char* a = arena->Allocate(n);
  if (a == nullptr) return nullptr;
  std::memcpy(a, r->p, n);
  r->p += n;
  r->left -= n;
  return a;
}

bool DecodeParts(const NetLayout& layout, char* dest, size_t len, Reader* r, NetArena* arena) {
  for (const NetField& f : layout.fields()) {
    if (!SlotInside(f, len)) continue;
    char* slot = dest + f.ptr_offset;
    const uint64_t marker = LoadU64(slot);
    // The slot is emptied as soon as its marker is read, so that an early return leaves null there
    // and not a marker that looks like an address.
    StoreU64(slot, 0);
    if (FieldEnd(f) > len) continue;
    if (marker == kAbsent) {
      // A length or count with no data behind it would send a reader that
      // trusts it through a null pointer.
      if (LoadLength(f, dest) != 0) return false;
      continue;
    }
    if (marker != kPresent) return false;
    char* part = nullptr;
    switch (f.kind) {
      case NetFieldKind::kText: {
        uint32_t n;
        // The length travels twice, in the structure and before the text, and the two must agree,
        // because the receiver will trust the one in the structure.
        if (!r->TakeU32(&n) || n != LoadU32(dest + f.len_offset)) return false;
        part = TakeText(r, n, arena);
        break;
      }
      case NetFieldKind::kCString: {
        uint32_t n;
        if (!r->TakeU32(&n)) return false;
        part = TakeText(r, n, arena);
        break;
      }
      case NetFieldKind::kName: {
        // The stated length must be the text's own: no NUL before it, one at it.
        const uint64_t len = LoadU32(dest + f.len_offset);
        uint32_t n;
        if (!r->TakeU32(&n) || n != len + 1) return false;
        part = TakeText(r, n, arena);
        if (part != nullptr && std::strlen(part) != len) return false;
        break;
      }
      case NetFieldKind::kList: {
        const uint64_t count = LoadCount(dest + f.len_offset, f.count_width);
        const size_t es = f.element->fixed_size();
        // A present list with no elements is refused, as the encoder marks an empty one absent.
        // The division bounds the count by the bytes that really arrived before anything is
        // allocated.
        if (count == 0 || count > f.max_count || count > r->left / es) return false;
        const size_t total = count * es;
        part = arena->Allocate(total);
        if (part == nullptr) return false;
        std::memcpy(part, r->p, total);
        r->p += total;
        r->left -= total;
        if (f.element->fields().empty()) break;
        // Elements still hold markers until their turn comes; their parts follow the whole block,
        // in element order.
        for (uint64_t i = 0; i < count; ++i) {
          if (!DecodeParts(*f.element, part + i * es, es, r, arena)) {
            // Leave no element pointing at data that was never filled.
            for (uint64_t j = i; j < count; ++j)
              NetClearPointers(f.element.get(), part + j * es, es);
            return false;
          }
        }
        break;
      }
    }
    // Null here means a text that was empty, unterminated or longer than the body, or an arena
    // without memory. NetDecode reports each of them as malformed.
    if (part == nullptr) return false;
    // Stored last, so the structure never points at a part that is only half decoded.
    std::memcpy(slot, &part, sizeof(part));
  }
  return true;
}

// A local static is built on first use, so layouts may be registered even while other globals are
// still being set up.
std::shared_mutex& RegistryMu() {
  static std::shared_mutex mu;
  return mu;
}

// Hold RegistryMu() for every use of the returned map, shared to read and exclusive to change it.
std::unordered_map<uint64_t, std::shared_ptr<const NetLayout>>& Registry() {
  static std::unordered_map<uint64_t, std::shared_ptr<const NetLayout>> registry;
  return registry;
}

}  // namespace

NetLayout& NetLayout::Text(size_t ptr_offset, size_t len_offset) {
  return Sized(NetFieldKind::kText, ptr_offset, len_offset);
}

NetLayout& NetLayout::CString(size_t ptr_offset) {
  NetField f;
  f.kind = NetFieldKind::kCString;
  f.ptr_offset = static_cast<uint32_t>(ptr_offset);
  fields_.push_back(std::move(f));
  return *this;
}

NetLayout& NetLayout::Name(size_t ptr_offset, size_t len_offset) {
  return Sized(NetFieldKind::kName, ptr_offset, len_offset);
}

NetLayout& NetLayout::Sized(NetFieldKind kind, size_t ptr_offset, size_t len_offset) {
  NetField f;
  f.kind = kind;
  f.ptr_offset = static_cast<uint32_t>(ptr_offset);
  f.len_offset = static_cast<uint32_t>(len_offset);
  fields_.push_back(std::move(f));
  return *this;
}

NetLayout& NetLayout::List(size_t ptr_offset, size_t count_offset, size_t count_width,
                           uint64_t max_count, const NetLayout& element) {
  NetField f;
  f.kind = NetFieldKind::kList;
  f.ptr_offset = static_cast<uint32_t>(ptr_offset);
  f.len_offset = static_cast<uint32_t>(count_offset);
  f.count_width = static_cast<uint32_t>(count_width);
  f.max_count = max_count;
  // The element layout is copied, so fields added to the original afterwards have no effect here.
  // It also means a layout cannot contain itself, which ends the recursion of the walks.
  f.element = std::make_shared<const NetLayout>(element);
  fields_.push_back(std::move(f));
  return *this;
}

bool NetLayout::Valid() const {
  // A size of zero must not pass: the walks divide by the element size of a list.
  if (fixed_size_ == 0 || fixed_size_ > kNetMaxFixedPart) return false;
  std::vector<std::pair<size_t, size_t>> ranges;
  for (const NetField& f : fields_) {
    if (f.ptr_offset % sizeof(void*) != 0 || FieldEnd(f) > fixed_size_) return false;
    ranges.emplace_back(f.ptr_offset, f.ptr_offset + sizeof(void*));
    if (HasU32Length(f)) ranges.emplace_back(f.len_offset, f.len_offset + 4);
    if (f.kind == NetFieldKind::kList) {
      if ((f.count_width != 4 && f.count_width != 8) || f.max_count == 0 || !f.element ||
          !f.element->Valid()) {
        return false;
      }
      ranges.emplace_back(f.len_offset, f.len_offset + f.count_width);
    }
  }
  // Once sorted by start, comparing neighbours is enough to find any overlap. A pointer at 0 to 8
  // and a length at 8 to 12 only touch and pass; a length at 4 to 8 would be overwritten by the
  // marker and fails.
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first < ranges[i - 1].second) return false;
  }
  return true;
}

bool NetRegisterLayout(uint64_t type, const NetLayout& layout) {
  if (!layout.Valid()) return false;
  auto shared = std::make_shared<const NetLayout>(layout);
  std::unique_lock<std::shared_mutex> lock(RegistryMu());
  // Registering a type again replaces its layout. Calls that already hold the old one keep it
  // alive through their shared pointer.
  Registry()[type] = std::move(shared);
  return true;
}

// Returns null for an unknown type. The pointer is copied under the lock, so the layout may be
// used after the lock is released.
std::shared_ptr<const NetLayout> NetFindLayout(uint64_t type) {
  std::shared_lock<std::shared_mutex> lock(RegistryMu());
  auto it = Registry().find(type);
  return it == Registry().end() ? nullptr : it->second;
}

std::vector<uint64_t> NetRegisteredTypes() {
  std::vector<uint64_t> types;
  {
    // The lock covers just the copying; sorting, which gives the hash map's keys a stable order,
    // happens without it.
    std::shared_lock<std::shared_mutex> lock(RegistryMu());
    for (const auto& entry : Registry()) types.push_back(entry.first);
  }
  std::sort(types.begin(), types.end());
  return types;
}

// Appends to whatever `out` holds; those bytes count towards the body limit. `fixed` must not
// point into `out`, which may move as it grows. After a failure `out` may hold part of a message
// and must be discarded.
unsigned int NetEncode(const NetLayout* layout, const char* fixed, size_t fixed_len,
                       std::string* out) {
  if (fixed_len > kNetMaxFixedPart) return kNetTooLarge;
  if (fixed_len > 0 && fixed == nullptr) return kNetMalformed;
  // A longer structure is accepted, and its extra bytes travel unchanged.
  if (layout != nullptr && fixed_len < layout->fixed_size()) return kNetMalformed;
  const size_t base = out->size();
  if (layout != nullptr) {
    const size_t parts = PartsSize(*layout, fixed, fixed_len, kNetMaxBody);
    // When the count exceeds the cap nothing is reserved, and EncodeParts is left to find the
    // error code.
    if (parts <= kNetMaxBody) out->reserve(base + fixed_len + parts);
  }
  out->append(fixed, fixed_len);
  if (layout == nullptr) return 0;
  return EncodeParts(*layout, fixed, fixed_len, base, out);
}

// `dest` needs room for fixed_len bytes. On success its pointers lead into the arena, so it must
// not be used after the arena is reset. Memory taken before a failure stays in the arena until
// then.
unsigned int NetDecode(const NetLayout* layout, const char* body, size_t body_len, size_t fixed_len,
                       char* dest, NetArena* arena) {
  if (fixed_len > kNetMaxFixedPart || fixed_len > body_len) return kNetMalformed;
  // A fixed part shorter than its structure would leave the rest of the
  // structure as the receiver's zeros, which read as a success.
  if (layout != nullptr && fixed_len < layout->fixed_size()) return kNetMalformed;
  // An empty message may come with no body at all (a null pointer), which
  // memcpy must not be handed even for zero bytes.
  if (fixed_len > 0) std::memcpy(dest, body, fixed_len);
  Reader r{body + fixed_len, body_len - fixed_len};
  if (layout == nullptr) return r.left == 0 ? 0 : kNetMalformed;
  // Bytes left over are an error too: a body must be used up exactly.
  if (DecodeParts(*layout, dest, fixed_len, &r, arena) && r.left == 0) return 0;
  // Fields decoded before the failure may already point into the arena, and later ones still hold
  // markers. Lengths and counts keep their received values, so callers must go by the return code.
  NetClearPointers(layout, dest, fixed_len);
  return kNetMalformed;
}

// Clears the slots of this structure alone, not those inside its lists, and frees nothing, since
// the parts belong to the arena.
void NetClearPointers(const NetLayout* layout, char* fixed, size_t fixed_len) {
  if (layout == nullptr) return;
  for (const NetField& f : layout->fields()) {
    if (SlotInside(f, fixed_len)) StoreU64(fixed + f.ptr_offset, 0);
  }
}

}  // namespace kzplatform
