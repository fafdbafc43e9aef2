/*
 * Exercises the wire codec by encoding C structures that own texts and lists, then decoding the
 * bytes into a second structure in the same process. A layout built from field offsets drives both
 * directions, so the sender and receiver sides of a test must use matching layouts. The fixture
 * holds a filled message, its layout, the output structure and the arena behind the output's
 * pointers; tests change one of these, or the encoded bytes, and then look at the result code.
 * Later tests use small structures of their own for names whose length leaves out the NUL, and for
 * the checks made when a layout is registered.
 */
#include "platform/net/net_codec.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/net_error.h"

namespace {

using kzplatform::NetArena;
using kzplatform::NetDecode;
using kzplatform::NetEncode;
using kzplatform::NetLayout;

// A list element with an owned text of its own.
struct Item {
  unsigned long id;
  // Counts the NUL as well: "first" is stored with 6.
  unsigned int nameLen;
  char* name;
};

// A message with every kind of owned pointer.
struct Msg {
  int status;
  // The size of the buffer behind text, not the length of the string: the fixture sets 32 for
  // "owned text", whose NUL stands at index 10.
  unsigned int textLen;
  char* text;
  // Has no length field beside it, so its end is found by its NUL alone.
  char* bare;
  unsigned long count;
  Item* items;
  char tail[8];
};

// Text takes the offset of the pointer slot first and that of its length field second; swapping
// them would describe a different structure.
NetLayout ItemLayout() {
  return NetLayout(sizeof(Item)).Text(offsetof(Item, name), offsetof(Item, nameLen));
}

// The 8 passed to List is the width in bytes of the count field, which fits unsigned long on LP64
// platforms. The default bound of 1000 is relied on by the malformed cases, which try 1001 and
// 999. The order of the calls matters to tests that patch the wire: text comes first, so its data
// follows the fixed part directly.
NetLayout MsgLayout(uint64_t max_items = 1000) {
  return NetLayout(sizeof(Msg))
      .Text(offsetof(Msg, text), offsetof(Msg, textLen))
      .CString(offsetof(Msg, bare))
      .List(offsetof(Msg, items), offsetof(Msg, count), 8, max_items, ItemLayout());
}

// Each test gets a fresh message with two list elements, so it may change msg_ or layout_ freely.
// Encode and Decode both read layout_, and replacing it therefore changes both sides together.
class CodecTest : public ::testing::Test {
 protected:
  // The buffers are declared after msg_, but their initializers have run before this body starts,
  // so taking their addresses here is sound. The items point into names_, so those strings must
  // not be changed or resized while msg_ is in use.
  CodecTest() : layout_(MsgLayout()) {
    std::memset(&msg_, 0, sizeof(msg_));
    msg_.status = 7;
    msg_.textLen = sizeof(text_);
    msg_.text = text_;
    msg_.bare = bare_;
    names_[0] = "first";
    names_[1] = "second, a bit longer";
    for (int i = 0; i < 2; ++i) {
      items_[i].id = 100 + i;
      items_[i].name = &names_[i][0];
      items_[i].nameLen = static_cast<unsigned int>(names_[i].size() + 1);
    }
    msg_.count = 2;
    msg_.items = items_;
    std::memcpy(msg_.tail, "tail", 5);
  }

  std::string Encode() { return EncodeOf(msg_); }

  // Checks with EXPECT rather than ASSERT because gtest's fatal assertions need a function that
  // returns void; after a failed encode the caller still gets whatever wire holds.
  std::string EncodeOf(const Msg& m) {
    std::string wire;
    EXPECT_EQ(NetEncode(&layout_, reinterpret_cast<const char*>(&m), sizeof(m), &wire), 0u);
    return wire;
  }

  unsigned int Decode(const std::string& wire, size_t fixed_len = sizeof(Msg)) {
    // Fills the output with a nonzero pattern first, so that a null pointer or zero count seen
    // afterwards was written by the decoder and was not there by chance.
    std::memset(&out_, 0xAB, sizeof(out_));
    return NetDecode(&layout_, wire.data(), wire.size(), fixed_len, reinterpret_cast<char*>(&out_),
                     &arena_);
  }

  void ExpectPointersNull() {
    EXPECT_EQ(out_.text, nullptr);
    EXPECT_EQ(out_.bare, nullptr);
    EXPECT_EQ(out_.items, nullptr);
  }

  NetLayout layout_;
  Msg msg_;
  char text_[32] = "owned text";
  char bare_[16] = "bare";
  std::string names_[2];
  Item items_[2];
  Msg out_;
  // Holds the memory that the pointers in out_ lead to, so they may be followed only until it is
  // reset.
  NetArena arena_;
};

TEST_F(CodecTest, OwnedTextsAndListsAreRebuiltInTheReceiversMemory) {
  ASSERT_EQ(Decode(Encode()), 0u);
  EXPECT_EQ(out_.status, 7);
  EXPECT_EQ(out_.textLen, sizeof(text_));
  ASSERT_NE(out_.text, nullptr);
  // Sender and receiver share one process here, so an address copied through the wire would still
  // read the right text. Only comparing the pointers shows that the text was rebuilt.
  EXPECT_NE(out_.text, text_);
  EXPECT_STREQ(out_.text, "owned text");
  ASSERT_NE(out_.bare, nullptr);
  EXPECT_STREQ(out_.bare, "bare");
  ASSERT_EQ(out_.count, 2u);
  ASSERT_NE(out_.items, nullptr);
  EXPECT_NE(out_.items, items_);
  EXPECT_EQ(out_.items[1].id, 101u);
  EXPECT_STREQ(out_.items[0].name, "first");
  EXPECT_STREQ(out_.items[1].name, "second, a bit longer");
  EXPECT_STREQ(out_.tail, "tail");
  EXPECT_GT(arena_.used(), 0u);
}

TEST_F(CodecTest, NullPointersAndEmptyListsTravelAsNull) {
  msg_.text = nullptr;
  msg_.bare = nullptr;
  msg_.count = 0;
  const std::string wire = Encode();
  // With nothing owned, the wire is the fixed part alone: no length prefix is added for an absent
  // text or list.
  EXPECT_EQ(wire.size(), sizeof(Msg));
  ASSERT_EQ(Decode(wire), 0u);
  ExpectPointersNull();
  EXPECT_EQ(arena_.used(), 0u);
}

// A null pointer beside a length or count (a text whose copy failed, a list
// never filled) travels as absent with 0, so that the receiver, which refuses
// any other count with no data, still takes the message.
TEST_F(CodecTest, ANullPointerTravelsWithItsLengthAndCountAtZero) {
  msg_.text = nullptr;   // textLen stays 32
  msg_.items = nullptr;  // count stays 2
  ASSERT_EQ(Decode(Encode()), 0u);
  EXPECT_EQ(out_.text, nullptr);
  EXPECT_EQ(out_.textLen, 0u);
  EXPECT_EQ(out_.items, nullptr);
  EXPECT_EQ(out_.count, 0u);
  EXPECT_STREQ(out_.bare, "bare");
  // The caller's structure is left as it was.
  EXPECT_EQ(msg_.textLen, sizeof(text_));
  EXPECT_EQ(msg_.count, 2u);
}

TEST_F(CodecTest, SenderRefusesWhatTheReceiverWould) {
  std::string wire;
  // A text with no NUL within its length.
  char raw[4] = {'a', 'b', 'c', 'd'};
  // The length covers exactly the four letters, so a search for the NUL must stop at the fourth
  // byte and fail.
  msg_.text = raw;
  msg_.textLen = sizeof(raw);
  EXPECT_EQ(NetEncode(&layout_, reinterpret_cast<const char*>(&msg_), sizeof(msg_), &wire),
            kzplatform::kNetMalformed);
  // A count beyond the list's bound.
  msg_.text = text_;
  // The valid text is put back so that the next refusal can come only from the count: 2 items
  // against a bound of 1.
  msg_.textLen = sizeof(text_);
  NetLayout small = MsgLayout(1);
  wire.clear();
  EXPECT_EQ(NetEncode(&small, reinterpret_cast<const char*>(&msg_), sizeof(msg_), &wire),
            kzplatform::kNetTooLarge);
  // More than 65,488 bytes of fixed part.
  std::vector<char> big(kzplatform::kNetMaxFixedPart + 1);
  wire.clear();
  // No layout is given, so the limit on the fixed part holds even for a message with no described
  // pointers.
  EXPECT_EQ(NetEncode(nullptr, big.data(), big.size(), &wire), kzplatform::kNetTooLarge);
  // A fixed part shorter than the structure of its layout.
  wire.clear();
  EXPECT_EQ(NetEncode(&layout_, reinterpret_cast<const char*>(&msg_), sizeof(msg_) - 1, &wire),
            kzplatform::kNetMalformed);
}

// Every malformed form is refused without touching memory outside the frame,
// and leaves no pointer behind.
TEST_F(CodecTest, MalformedMessagesAreRefused) {
  const std::string good = Encode();
  const size_t text_at = sizeof(Msg);  // u32 count, then the text bytes
  struct Case {
    const char* name;
    // Receives the encoded frame and the fixed-part length that will be passed to the decoder; a
    // case may change either or both.
    std::function<void(std::string*, size_t*)> spoil;
  };
  const Case cases[] = {
      {"frame cut inside the owned data",
       [](std::string* w, size_t*) { w->resize(w->size() - 3); }},
      {"frame cut inside the fixed part", [](std::string* w, size_t*) { w->resize(10); }},
      {"trailing bytes", [](std::string* w, size_t*) { w->append("xx"); }},
      {"text length beyond the frame",
       [&](std::string* w, size_t*) {
         // Both copies of the length, in the fixed part and before the text, are set to
         // 1073741824. They agree, so the refusal has to come from the bytes left in the frame.
         uint32_t n = 1u << 30;
         std::memcpy(&(*w)[offsetof(Msg, textLen)], &n, 4);
         std::memcpy(&(*w)[text_at], &n, 4);
       }},
      {"text length differing from its field",
       [&](std::string* w, size_t*) {
         // Only the prefix becomes 5 while textLen stays 32, so the two copies disagree although 5
         // bytes are present.
         uint32_t n = 5;
         std::memcpy(&(*w)[text_at], &n, 4);
       }},
      {"text without a NUL within its length",
       [&](std::string* w, size_t*) { std::memset(&(*w)[text_at + 4], 'x', sizeof(text_)); }},
      {"pointer slot neither 0 nor 1",
       [](std::string* w, size_t*) { (*w)[offsetof(Msg, bare)] = 7; }},
      {"count beyond its bound",
       [](std::string* w, size_t*) {
         uint64_t n = 1001;
         std::memcpy(&(*w)[offsetof(Msg, count)], &n, 8);
       }},
      {"count beyond the frame",
       [](std::string* w, size_t*) {
         // 999 is within the bound of 1000, so only the size of the frame can rule it out; 1001 in
         // the case before tests the bound itself.
         uint64_t n = 999;
         std::memcpy(&(*w)[offsetof(Msg, count)], &n, 8);
       }},
      {"list marked present with count 0",
       [](std::string* w, size_t*) {
         // The slot still says present, since only the count is cleared.
         uint64_t n = 0;
         std::memcpy(&(*w)[offsetof(Msg, count)], &n, 8);
       }},
      {"count with the list marked absent",
       [&](std::string* w, size_t*) {
         // Encoding a null list writes both slot and count as 0; the count alone is then patched,
         // giving 500 items with no data. Patching the good frame would leave the list's bytes
         // behind as a second reason to refuse it.
         Msg m = msg_;
         m.items = nullptr;
         *w = EncodeOf(m);
         uint64_t n = 500;
         std::memcpy(&(*w)[offsetof(Msg, count)], &n, 8);
       }},
      {"text length with the text marked absent",
       [&](std::string* w, size_t*) {
         Msg m = msg_;
         m.text = nullptr;
         *w = EncodeOf(m);
         uint32_t n = 5;
         std::memcpy(&(*w)[offsetof(Msg, textLen)], &n, 4);
       }},
      {"fixed part shorter than the structure",
       [](std::string* w, size_t* fixed) {
         w->resize(offsetof(Msg, text));  // status and text length: no slot inside
         *fixed = w->size();
       }},
      {"fixed part beyond 65,488 bytes",
       [](std::string* w, size_t* fixed) {
         w->resize(kzplatform::kNetMaxFixedPart + 1);
         *fixed = w->size();
       }},
      {"fixed part beyond the frame",
       [](std::string* w, size_t* fixed) { *fixed = w->size() + 1; }},
  };
  for (const Case& c : cases) {
    std::string wire = good;
    size_t fixed = sizeof(Msg);
    c.spoil(&wire, &fixed);
    // Sized for at least a whole Msg even when the claimed fixed part is only 8 bytes, because a
    // full Msg is copied out of it below. It starts as zeros, so a refusal that writes nothing
    // passes the pointer checks too.
    std::vector<char> dest(std::max(fixed, sizeof(Msg)) + 16, 0);
    arena_.Reset();
    // The receiver answers kNetMalformed for every case, including a count over its bound, for
    // which the sender answers kNetTooLarge.
    EXPECT_EQ(NetDecode(&layout_, wire.data(), wire.size(), fixed, dest.data(), &arena_),
              kzplatform::kNetMalformed)
        << c.name;
    // The pointers are looked at only where the claimed fixed part lies within both the frame and
    // the size limit.
    if (fixed <= wire.size() && fixed <= kzplatform::kNetMaxFixedPart) {
      Msg got;
      std::memcpy(&got, dest.data(), sizeof(got));
      EXPECT_EQ(got.text, nullptr) << c.name;
      EXPECT_EQ(got.bare, nullptr) << c.name;
      EXPECT_EQ(got.items, nullptr) << c.name;
    }
  }
}

// A layout fixes the least size of its fixed part: a shorter one would leave
// the rest of the receiver's structure as zeros. A longer one (a newer peer's
// structure) is taken whole.
TEST_F(CodecTest, AFixedPartShorterThanItsStructureIsRefusedALongerOneTaken) {
  std::string wire;
  EXPECT_EQ(NetEncode(&layout_, reinterpret_cast<const char*>(&msg_), 16, &wire),
            kzplatform::kNetMalformed);
  const std::string good = Encode();
  std::memset(&out_, 0xAB, sizeof(out_));
  // Frame and fixed part are both 16 bytes and so agree with each other; what refuses them is the
  // 48 bytes (on LP64) that the layout asks for.
  EXPECT_EQ(NetDecode(&layout_, good.data(), 16, 16, reinterpret_cast<char*>(&out_), &arena_),
            kzplatform::kNetMalformed);
  EXPECT_EQ(out_.status, static_cast<int>(0xABABABAB));  // nothing was copied

  // The 8 extra bytes follow the known structure and no field of the layout describes them. The
  // owned data comes after them on the wire, so the decoder must step over the passed length, not
  // the layout's size.
  std::vector<char> longer(sizeof(Msg) + 8, 'z');
  std::memcpy(longer.data(), &msg_, sizeof(msg_));
  wire.clear();
  ASSERT_EQ(NetEncode(&layout_, longer.data(), longer.size(), &wire), 0u);
  std::vector<char> dest(longer.size());
  ASSERT_EQ(NetDecode(&layout_, wire.data(), wire.size(), longer.size(), dest.data(), &arena_), 0u);
  const Msg* got = reinterpret_cast<const Msg*>(dest.data());
  EXPECT_STREQ(got->text, "owned text");
  EXPECT_EQ(dest.back(), 'z');
}

TEST_F(CodecTest, ALargeListIsNotCappedAtTheFixedPartSize) {
  const size_t n = 100000;
  std::vector<Item> many(n);
  // Sized once before any pointer is taken: growing the vector would move the strings, and short
  // ones keep their characters inside the string object.
  std::vector<std::string> names(n);
  for (size_t i = 0; i < n; ++i) {
    names[i] = "client" + std::to_string(i);
    many[i].id = i;
    many[i].name = &names[i][0];
    many[i].nameLen = static_cast<unsigned int>(names[i].size() + 1);
  }
  // The default bound of 1000 would refuse this list, so the layout is replaced before either side
  // runs.
  layout_ = MsgLayout(n);
  msg_.count = n;
  msg_.items = many.data();
  const std::string wire = Encode();
  EXPECT_GT(wire.size(), 1000000u);
  ASSERT_EQ(Decode(wire), 0u);
  ASSERT_EQ(out_.count, n);
  EXPECT_STREQ(out_.items[n - 1].name, "client99999");
  EXPECT_EQ(out_.items[54321].id, 54321u);
}

// A name whose length leaves out the NUL: the length is a claim about the
// text, checked on both sides so that no reader trusts a peer's number.
struct Named {
  unsigned int nameLen;
  char* name;
};

NetLayout NamedLayout() {
  return NetLayout(sizeof(Named)).Name(offsetof(Named, name), offsetof(Named, nameLen));
}

TEST(NetCodecName, TravelsWhenItsLengthIsItsTexts) {
  const NetLayout layout = NamedLayout();
  // The loop variable is a copy so that its characters can be addressed as char*. For the empty
  // string, &text[0] points at the NUL, giving length 0 with a pointer that is not null; it must
  // arrive as an empty text, not as an absent one.
  for (std::string text : {std::string("nw1"), std::string()}) {
    SCOPED_TRACE(text);
    Named in{static_cast<unsigned int>(text.size()), &text[0]};
    std::string wire;
    ASSERT_EQ(NetEncode(&layout, reinterpret_cast<const char*>(&in), sizeof(in), &wire), 0u);
    Named out;
    NetArena arena;
    ASSERT_EQ(NetDecode(&layout, wire.data(), wire.size(), sizeof(out),
                        reinterpret_cast<char*>(&out), &arena),
              0u);
    EXPECT_EQ(out.nameLen, text.size());
    EXPECT_EQ(std::string(out.name), text);
  }
}

TEST(NetCodecName, ALengthOtherThanTheTextsIsRefused) {
  const NetLayout layout = NamedLayout();
  char text[] = "nw1";
  // The true length is 3. 4 is what a count including the NUL would say, and 0xffffffff becomes 0
  // if one is added for the NUL in 32 bits.
  const uint32_t lengths[] = {0, 2, 4, 0x7fffffff, 0xffffffff};
  for (uint32_t len : lengths) {
    SCOPED_TRACE(len);
    // The sender refuses it...
    Named in{len, text};
    std::string wire;
    EXPECT_EQ(NetEncode(&layout, reinterpret_cast<const char*>(&in), sizeof(in), &wire),
              kzplatform::kNetMalformed);
    // ...and so does the receiver, when a peer's fixed part says it.
    in.nameLen = 3;
    wire.clear();
    ASSERT_EQ(NetEncode(&layout, reinterpret_cast<const char*>(&in), sizeof(in), &wire), 0u);
    std::memcpy(&wire[offsetof(Named, nameLen)], &len, 4);
    Named out;
    NetArena arena;
    EXPECT_EQ(NetDecode(&layout, wire.data(), wire.size(), sizeof(out),
                        reinterpret_cast<char*>(&out), &arena),
              kzplatform::kNetMalformed);
    EXPECT_EQ(out.name, nullptr);
  }
  // A NUL inside the stated length makes the text shorter than its claim.
  Named in{3, text};
  std::string wire;
  ASSERT_EQ(NetEncode(&layout, reinterpret_cast<const char*>(&in), sizeof(in), &wire), 0u);
  // Skips the fixed part, the 4-byte prefix and the "n", so the "w" becomes a NUL: the text now
  // ends after 1 character while its length still says 3.
  wire[sizeof(Named) + 4 + 1] = '\0';
  Named out;
  NetArena arena;
  EXPECT_EQ(NetDecode(&layout, wire.data(), wire.size(), sizeof(out), reinterpret_cast<char*>(&out),
                      &arena),
            kzplatform::kNetMalformed);
}

TEST(NetLayoutRegistry, RefusesInconsistentLayouts) {
  // On LP64, len is at 0, p at 8 and q at 16, and the size is 24; the bare offsets below rest on
  // this.
  struct S {
    unsigned int len;
    char* p;
    char* q;
  };
  EXPECT_TRUE(kzplatform::NetRegisterLayout(0x7f000001, NetLayout(sizeof(S)).Text(8, 0)));
  ASSERT_NE(kzplatform::NetFindLayout(0x7f000001), nullptr);
  EXPECT_EQ(kzplatform::NetFindLayout(0x7f000001)->fields().size(), 1u);
  // Each entry breaks one rule. Offset 24 is the first byte past the structure, and the oversized
  // layout adds 8 rather than 1 so that its size stays a multiple of the pointer size.
  const NetLayout bad[] = {
      NetLayout(sizeof(S)).Text(4, 0),                         // slot not aligned
      NetLayout(sizeof(S)).Text(8, 8),                         // length inside the slot
      NetLayout(sizeof(S)).CString(24),                        // beyond the structure
      NetLayout(sizeof(S)).CString(8).CString(8),              // the same slot twice
      NetLayout(sizeof(S)).List(8, 0, 2, 10, NetLayout(8)),    // count width 2
      NetLayout(sizeof(S)).List(8, 0, 4, 0, NetLayout(8)),     // no bound
      NetLayout(kzplatform::kNetMaxFixedPart + 8).CString(0),  // larger than an area
  };
  // All are tried under one id, so the lookup afterwards shows that no refused layout left an
  // entry behind.
  for (const NetLayout& l : bad) EXPECT_FALSE(kzplatform::NetRegisterLayout(0x7f000002, l));
  EXPECT_EQ(kzplatform::NetFindLayout(0x7f000002), nullptr);
}

}  // namespace
