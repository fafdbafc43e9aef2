// The database library's part of the column value objects: the printf
// conversions of the primitive types, the composite types' byte moves and
// renderings, and toString.
#include <cstdio>
#include <cstring>
#include <string>

#include "rows/Db/KZDBDataTypes.h"

// Renders column values as text and loads raw bytes into the composite ones. toString calls
// setString to render the value, then takes the text from getStr. Both setData versions check
// offset and length before touching the value, so a refused call leaves it unchanged.
const char* const KZDB_int_format = "%d";
const char* const KZDB___int64_format = "%lld";
// Nine significant digits bring every float back exactly.
const char* const KZDB_float_format = "%.9g";

std::string KZDBDataTypeBase::toString(int maxLength) const {
  if (m_isNull) return std::string();
  setString();
  std::string text = getStr();
  // A maxLength of zero or less means no limit; the cut counts bytes, not characters.
  if (maxLength > 0 && text.size() > static_cast<size_t>(maxLength)) text.resize(maxLength);
  return text;
}

template <>
bool KZDBCompositeType<std::string, 6>::setData(char const* src, int offset, int length, bool) {
  if (offset < 0 || length < 0 || (src == nullptr && length > 0) ||
      static_cast<size_t>(offset) > m_value.size()) {
    return false;
  }
  size_t n = length > 0 ? strnlen(src, static_cast<size_t>(length)) : 0;
  // Everything from offset on is replaced: "XY" at offset 3 of "abcdef" leaves "abcXY", and a
  // length of 0 just cuts the text there.
  m_value.resize(static_cast<size_t>(offset));
  m_value.append(src != nullptr ? src : "", n);
  m_changed = false;
  return true;
}

template <>
void KZDBCompositeType<std::string, 6>::setString() const {
  m_str = m_value;
}

template <>
bool KZDBCompositeType<KZTIMESTAMP_STRUCT, 5>::setData(char const* src, int offset, int length,
                                                       bool) {
  if (offset < 0 || length < 0 || (src == nullptr && length > 0) ||
      static_cast<size_t>(offset) + static_cast<size_t>(length) > sizeof(KZTIMESTAMP_STRUCT)) {
    return false;
  }
  if (length > 0) std::memcpy(reinterpret_cast<char*>(&m_value) + offset, src, length);
  m_changed = false;
  return true;
}

template <>
void KZDBCompositeType<KZTIMESTAMP_STRUCT, 5>::setString() const {
  char buffer[100];
  int n = std::snprintf(buffer, sizeof(buffer), "%04d-%02u-%02u %02u:%02u:%02u", m_value.year,
                        static_cast<unsigned>(m_value.month), static_cast<unsigned>(m_value.day),
                        static_cast<unsigned>(m_value.hour), static_cast<unsigned>(m_value.minute),
                        static_cast<unsigned>(m_value.second));
  // snprintf returns the length it wanted, so n must fit before buffer + n is used. Nine padded
  // digits keep the fraction's scale: 5000000 prints as .005000000.
  if (m_value.fraction != 0 && n > 0 && static_cast<size_t>(n) < sizeof(buffer)) {
    std::snprintf(buffer + n, sizeof(buffer) - n, ".%09u", m_value.fraction);
  }
  m_str = buffer;
}
