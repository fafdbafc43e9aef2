/*
 * Checks the value objects that hold one database column each, covering their NULL flag, changed
 * flag, updated status, cached text and raw byte input. Two tests walk a shared table of
 * constructors through the base-class pointer, so integers, floats, strings and datetimes answer
 * to the same rules. The remaining tests pin down what differs by type, chiefly how setData treats
 * offsets and lengths. getStr returns cached text that setString must refresh first, while
 * toString is also called without that step.
 */
#include "rows/Db/KZDBDataTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using IntValue = KZDBPrimitiveType<int, &KZDB_int_format, 1>;
using FloatValue = KZDBPrimitiveType<float, &KZDB_float_format, 2>;
using BigValue = KZDBPrimitiveType<long long, &KZDB___int64_format, 4>;
using Value = std::unique_ptr<KZDBDataTypeBase>;

KZTIMESTAMP_STRUCT Stamp(unsigned fraction) {
  // Fields run from year down to second, then a fraction counted in billionths: 5000000 renders as
  // ".005000000".
  KZTIMESTAMP_STRUCT t = {2024, 2, 29, 13, 5, 9, fraction};
  return t;
}

struct Case {
  const char* name;
  // A factory rather than an object, because the table is static and shared: each test changes its
  // own fresh instance, which the caller must own.
  std::function<KZDBDataTypeBase*()> make;
  int code;
  bool null;
  UpdatedStatus updated;
  const char* rendered;  // getStr() after setString(); null: not checked
};

const std::vector<Case>& Cases() {
  // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
  // the minus applies. 0.1f expects nine significant digits, enough to recover the same float. A
  // null pointer gives a string that is NULL yet counts as updated, unlike the default-constructed
  // one.
  static const std::vector<Case> cases = {
      {"int()", [] { return new IntValue(); }, 1, true, KZDB_NOT_UPDATED, nullptr},
      {"int(7)", [] { return new IntValue(7); }, 1, false, KZDB_UPDATED, "7"},
      {"int(min)", [] { return new IntValue(-2147483647 - 1); }, 1, false, KZDB_UPDATED,
       "-2147483648"},
      {"float()", [] { return new FloatValue(); }, 2, true, KZDB_NOT_UPDATED, nullptr},
      {"float(1.5)", [] { return new FloatValue(1.5f); }, 2, false, KZDB_UPDATED, "1.5"},
      {"float(0.1)", [] { return new FloatValue(0.1f); }, 2, false, KZDB_UPDATED, "0.100000001"},
      {"int64()", [] { return new BigValue(); }, 4, true, KZDB_NOT_UPDATED, nullptr},
      {"int64(big)", [] { return new BigValue(-1234567890123LL); }, 4, false, KZDB_UPDATED,
       "-1234567890123"},
      {"string()", [] { return new KZDB_string(); }, 6, true, KZDB_NOT_UPDATED, ""},
      {"string(abc)", [] { return new KZDB_string("abc"); }, 6, false, KZDB_UPDATED, "abc"},
      {"string(\"\")", [] { return new KZDB_string(""); }, 6, false, KZDB_UPDATED, ""},
      {"string(null)", [] { return new KZDB_string(nullptr); }, 6, true, KZDB_UPDATED, ""},
      {"composite(x)", [] { return new KZDBCompositeType<std::string, 6>(std::string("x")); }, 6,
       false, KZDB_UPDATED, "x"},
      {"datetime()", [] { return new KZDB_datetime(); }, 5, true, KZDB_NOT_UPDATED, nullptr},
      {"datetime(t)", [] { return new KZDB_datetime(Stamp(0)); }, 5, false, KZDB_UPDATED,
       "2024-02-29 13:05:09"},
      {"datetime(t.ns)", [] { return new KZDB_datetime(Stamp(5000000)); }, 5, false, KZDB_UPDATED,
       "2024-02-29 13:05:09.005000000"},
  };
  return cases;
}

TEST(KZDBDataTypes, ConstructedStateCodeAndRendering) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Value v(c.make());
    EXPECT_EQ(v->getDataType(), c.code);
    EXPECT_EQ(v->isNull(), c.null);
    EXPECT_EQ(v->getUpdated(), c.updated);
    EXPECT_FALSE(v->isChanged());
    EXPECT_EQ(v->getStr(), "");  // stale until setString runs
    if (c.rendered == nullptr) continue;
    v->setString();
    EXPECT_EQ(v->getStr(), c.rendered);
    EXPECT_EQ(v->toString(0), c.null ? "" : c.rendered);
  }
}

TEST(KZDBDataTypes, NullFlagChangesClearTheChangeFlagRepeatsTouchNothing) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Value v(c.make());
    // Puts every case in the same starting state, since default-constructed objects begin as not
    // updated.
    v->setUpdated(KZDB_UPDATED);
    v->setChanged(true);
    v->setInternalNull(c.null);  // same state: nothing happens
    EXPECT_EQ(v->isNull(), c.null);
    EXPECT_TRUE(v->isChanged());
    v->setInternalNull(!c.null);
    EXPECT_EQ(v->isNull(), !c.null);
    EXPECT_FALSE(v->isChanged());
    EXPECT_EQ(v->getUpdated(), KZDB_UPDATED);  // nullness leaves the updated status alone
  }
}

TEST(KZDBDataTypes, StringBecomingNullLosesItsValue) {
  KZDB_string s("abc");
  // Caches "abc" first, so the later checks would notice old text surviving the change to NULL.
  s.setString();
  s.setInternalNull(true);
  EXPECT_TRUE(s.isNull());
  EXPECT_EQ(s.getValue(), "");
  EXPECT_EQ(s.toString(0), "");
  s.setChanged(true);
  s.setInternalNull(true);  // already NULL: the change flag stays
  EXPECT_TRUE(s.isChanged());
  // Through the base pointer the override is the one that runs.
  Value v(new KZDB_string("abc"));
  v->setInternalNull(true);
  EXPECT_EQ(static_cast<KZDB_string*>(v.get())->getValue(), "");
}

TEST(KZDBDataTypes, PrimitiveSetDataStoresBytesWithinTheValueOnly) {
  IntValue v;
  const int four = 0x01020304;
  for (bool flag : {false, true}) {
    // Raised again on each pass because a successful setData clears it; both values of the last
    // argument must behave alike.
    v.setChanged(true);
    EXPECT_TRUE(v.setData(reinterpret_cast<const char*>(&four), 0, 4, flag));
    EXPECT_EQ(v.getValue(), four);
    EXPECT_FALSE(v.isChanged());
  }
  const char byte = 0x7f;
  EXPECT_TRUE(v.setData(&byte, 3, 1, false));
  int expected = four;
  // Patching the expected value through memory keeps the check independent of byte order; a
  // little-endian machine gets 0x7f020304.
  std::memcpy(reinterpret_cast<char*>(&expected) + 3, &byte, 1);
  EXPECT_EQ(v.getValue(), expected);

  // Bytes that would reach past the value are refused and change nothing.
  const char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  v.setChanged(true);
  EXPECT_FALSE(v.setData(eight, 0, 8, false));
  // Offset and length count together: 2 + 4 = 6 exceeds the four bytes of an int, though the
  // length alone would fit.
  EXPECT_FALSE(v.setData(eight, 2, 4, false));
  EXPECT_FALSE(v.setData(eight, -1, 2, false));
  EXPECT_FALSE(v.setData(eight, 0, -1, false));
  EXPECT_FALSE(v.setData(nullptr, 0, 4, false));
  EXPECT_EQ(v.getValue(), expected);
  EXPECT_TRUE(v.isChanged());

  BigValue big(0);
  const long long want = 0x1122334455667788LL;
  // Two four-byte pieces at offsets 0 and 4 build one eight-byte value, so a partial write must
  // keep the bytes outside its range.
  EXPECT_TRUE(big.setData(reinterpret_cast<const char*>(&want), 0, 4, false));
  EXPECT_TRUE(big.setData(reinterpret_cast<const char*>(&want) + 4, 4, 4, false));
  EXPECT_EQ(big.getValue(), want);
}

TEST(KZDBDataTypes, StringSetDataReplacesFromOffsetUpToNul) {
  KZDB_string s;
  EXPECT_TRUE(s.setData("hello", 0, 5, false));
  // Only five bytes are taken, so the "!" is dropped.
  EXPECT_TRUE(s.setData("world!", 5, 5, false));
  EXPECT_EQ(s.getValue(), "helloworld");
  EXPECT_TRUE(s.setData("ab\0cd", 0, 5, false));  // a fixed text buffer ends at its NUL
  EXPECT_EQ(s.getValue(), "ab");
  // The value holds two characters, so offset 2 would append but 3 is refused.
  EXPECT_FALSE(s.setData("x", 3, 1, false));  // would leave a gap
  EXPECT_FALSE(s.setData(nullptr, 0, 1, false));
  EXPECT_EQ(s.getValue(), "ab");
  // A null pointer is accepted when the length is zero, and offset 0 then empties the string.
  EXPECT_TRUE(s.setData(nullptr, 0, 0, false));
  EXPECT_EQ(s.getValue(), "");
}

TEST(KZDBDataTypes, DatetimeSetDataAndToStringLimit) {
  KZDB_datetime d;
  const KZTIMESTAMP_STRUCT t = Stamp(0);
  EXPECT_TRUE(d.setData(reinterpret_cast<const char*>(&t), 0, sizeof(t), false));
  EXPECT_FALSE(d.setData(reinterpret_cast<const char*>(&t), 1, sizeof(t), false));
  // A default-constructed datetime is NULL, so the flag is lowered before its text is checked.
  d.setInternalNull(false);
  EXPECT_EQ(d.toString(0), "2024-02-29 13:05:09");
  // The argument caps the characters returned, here leaving just the date, while 0 means no limit.
  EXPECT_EQ(d.toString(10), "2024-02-29");
}

}  // namespace
