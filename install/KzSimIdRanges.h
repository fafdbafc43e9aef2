// Classes of agent types and OS ids written as lists of inclusive ranges, for
// the install steps that decide by such classes.
#ifndef KZSIM_INSTALL_KZSIMIDRANGES_H_
#define KZSIM_INSTALL_KZSIMIDRANGES_H_

#include <cstddef>

namespace kzsim {

// An inclusive range of ids; a single id is a range of one.
struct IdRange {
  unsigned long lo;
  unsigned long hi;
};

// Whether `id` lies in one of the `count` ranges at `ranges`.
inline bool InRanges(const IdRange* ranges, size_t count, unsigned long id) {
  for (size_t i = 0; i < count; ++i) {
    if (id >= ranges[i].lo && id <= ranges[i].hi) return true;
  }
  return false;
}

// Whether `id` lies in one of the ranges of a table.
template <size_t N>
bool InRanges(const IdRange (&ranges)[N], unsigned long id) {
  return InRanges(ranges, N, id);
}

}  // namespace kzsim

#endif  // KZSIM_INSTALL_KZSIMIDRANGES_H_
