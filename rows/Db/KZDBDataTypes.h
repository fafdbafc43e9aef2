// Column value objects: one value of one database type with its null state,
// its updated state and a text form. Row classes hold one per column and
// stored procedures bind them as inputs; the database library moves column
// bytes into them and reads them back through the virtual operations.
//
// The family is header-only except for the parts the database library
// provides (libkzplatform, platform/db/db_values.cc): the format objects, the
// composite types' setData/setString and toString(int). So the database
// library can use these objects without symbols from libKzSim; it tells the
// types apart by getDataType() and static_cast, never by dynamic_cast.
#ifndef KZSIM_ROWS_DB_KZDBDATATYPES_H_
#define KZSIM_ROWS_DB_KZDBDATATYPES_H_

#include <cstdio>
#include <cstring>
#include <string>

// Whether the owner set the value (1) or it is as read or constructed (0).
enum UpdatedStatus { KZDB_NOT_UPDATED = 0, KZDB_UPDATED = 1 };

// A database timestamp; `fraction` is in nanoseconds.
struct KZTIMESTAMP_STRUCT {
  short year;
  unsigned short month;
  unsigned short day;
  unsigned short hour;
  unsigned short minute;
  unsigned short second;
  unsigned int fraction;
};

// printf conversions of the primitive types (defined by the database library).
extern const char* const KZDB_int_format;
extern const char* const KZDB___int64_format;
extern const char* const KZDB_float_format;

class KZDBDataTypeBase {
 public:
  KZDBDataTypeBase()
      : m_isNull(true), m_updated(KZDB_NOT_UPDATED), m_flag(false), m_changed(false), m_word(0) {}

  // Moves `length` raw column bytes from `src` into the value, `offset`
  // bytes into it. True when stored; false (nothing stored) when the bytes
  // do not fit the value.
  virtual bool setData(char const* src, int offset, int length, bool) = 0;
  // Empties the value when the column becomes NULL; nothing in the base.
  virtual void clearMemoryOnNULL() {}
  // Renders the value into the text form.
  virtual void setString() const = 0;
  // The text form as the last setString() left it.
  virtual std::string const& getStr() const { return m_str; }
  virtual ~KZDBDataTypeBase() {}
  // The data-type code: 1 int, 2 float, 4 64-bit int, 5 timestamp, 6 text.
  virtual int getDataType() const = 0;
  // The value as text ("" when NULL), cut to `maxLength` characters when
  // `maxLength` is positive. Provided by the database library.
  virtual std::string toString(int maxLength) const;

  // Changing the null flag clears the change flag; becoming NULL empties the
  // value through clearMemoryOnNULL(). Setting the same flag does nothing.
  void setInternalNull(bool isNull) {
    if (isNull == m_isNull) return;
    m_changed = false;
    m_isNull = isNull;
    if (isNull) clearMemoryOnNULL();
  }
  void setUpdated(UpdatedStatus status) { m_updated = status; }

  bool isNull() const { return m_isNull; }
  UpdatedStatus getUpdated() const { return m_updated; }
  // The change flag, kept for the database library.
  bool isChanged() const { return m_changed; }
  void setChanged(bool changed) { m_changed = changed; }

 protected:
  bool m_isNull;
  UpdatedStatus m_updated;
  bool m_flag;
  mutable std::string m_str;  // text form, rendered by the const setString()
  std::string m_str2;
  bool m_changed;
  long long m_word;
};

// A value held by copy (int, long long, float); `Fmt` points at its printf
// conversion.
template <typename T, const char* const* Fmt, int Code>
class KZDBPrimitiveType : public KZDBDataTypeBase {
 public:
  // NULL and not updated.
  KZDBPrimitiveType() : m_value() {
    setInternalNull(true);
    setUpdated(KZDB_NOT_UPDATED);
  }
  // Not NULL and updated, holding `v`.
  explicit KZDBPrimitiveType(T v) : m_value(v) {
    setInternalNull(false);
    setUpdated(KZDB_UPDATED);
  }

  // Copies the bytes into the value's storage and clears the change flag.
  // Refuses (false) a negative offset or length, a null source, or bytes
  // that would reach past the value.
  bool setData(char const* src, int offset, int length, bool) override {
    if (offset < 0 || length < 0 || (src == nullptr && length > 0) ||
        static_cast<unsigned long>(offset) + static_cast<unsigned long>(length) > sizeof(T)) {
      return false;
    }
    if (length > 0) std::memcpy(reinterpret_cast<char*>(&m_value) + offset, src, length);
    m_changed = false;
    return true;
  }

  // Formats the value into at most 99 characters.
  void setString() const override {
    char buffer[100];
    std::snprintf(buffer, sizeof(buffer), getFormatString(), m_value);
    m_str = buffer;
  }

  int getDataType() const override { return Code; }

  static const char* getFormatString() { return *Fmt; }

  T const& getValue() const { return m_value; }

 protected:
  T m_value;
};

// A value that is an object (text, timestamp). setData and setString of each
// composite type are provided by the database library.
template <typename T, int Code>
class KZDBCompositeType : public KZDBDataTypeBase {
 public:
  // NULL and not updated, holding an empty value.
  KZDBCompositeType() : m_value() {
    setInternalNull(true);
    setUpdated(KZDB_NOT_UPDATED);
  }
  // Not NULL and updated, holding `v`.
  explicit KZDBCompositeType(T const& v) : m_value() {
    setInternalNull(false);
    setUpdated(KZDB_UPDATED);
    m_value = v;
  }

  bool setData(char const* src, int offset, int length, bool) override;
  void setString() const override;
  int getDataType() const override { return Code; }

  T const& getValue() const { return m_value; }

 protected:
  T m_value;
};

// Text: the bytes of setData replace the value from `offset` on (offset 0
// starts a new value, a later offset appends a piece), up to the first NUL.
// Refuses (false) a negative offset or length, a null source, or an offset
// beyond the current text. setString copies the value into the text form.
template <>
bool KZDBCompositeType<std::string, 6>::setData(char const* src, int offset, int length, bool);
template <>
void KZDBCompositeType<std::string, 6>::setString() const;

// Timestamp: setData copies bytes into the structure like the primitive
// types; setString renders "YYYY-MM-DD hh:mm:ss", plus ".nnnnnnnnn" when the
// fraction is not 0.
template <>
bool KZDBCompositeType<KZTIMESTAMP_STRUCT, 5>::setData(char const* src, int offset, int length,
                                                       bool);
template <>
void KZDBCompositeType<KZTIMESTAMP_STRUCT, 5>::setString() const;

class KZDB_string : public KZDBCompositeType<std::string, 6> {
 public:
  KZDB_string() : KZDBCompositeType<std::string, 6>() {}
  // Not NULL and updated, holding `s`. A null `s` gives a NULL value that is
  // updated (the owner did set it, to NULL).
  explicit KZDB_string(char const* s)
      : KZDBCompositeType<std::string, 6>(std::string(s != nullptr ? s : "")) {
    if (s == nullptr) setInternalNull(true);
  }

  void clearMemoryOnNULL() override { m_value.clear(); }
};

class KZDB_datetime : public KZDBCompositeType<KZTIMESTAMP_STRUCT, 5> {
 public:
  KZDB_datetime() : KZDBCompositeType<KZTIMESTAMP_STRUCT, 5>() {}
  explicit KZDB_datetime(KZTIMESTAMP_STRUCT const& t)
      : KZDBCompositeType<KZTIMESTAMP_STRUCT, 5>(t) {}
};

#endif  // KZSIM_ROWS_DB_KZDBDATATYPES_H_
