// The descriptions of the catalogue's message types: sound for the codec
// (every field inside its structure, no overlap, a valid layout) and for
// kzsim (status and codes are numbers, error texts are texts), with kinds and
// widths that follow the members' types.
#include "KzSim/KzSimMsgDesc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/net/net_codec.h"
#include "platform/net/net_error.h"

namespace {

// Signed and unsigned integers both count as numbers. Characters, texts, lists and arrays do not,
// so a field flagged both as a status and as an error text cannot pass the next test.
bool IsNumber(const SimField& f) {
  return f.kind == SimFieldKind::kInt || f.kind == SimFieldKind::kUnsigned;
}

// The lookup must return the very descriptor held in the list, because addresses are compared and
// an equal copy would fail. The set of types catches a number that two descriptors share.
TEST(KZSimMsgDesc, EveryDescriptionIsSound) {
  std::set<unsigned long> types;
  for (const SimMsgDesc& desc : simMessageDescs()) {
    SCOPED_TRACE(desc.structure);
    EXPECT_TRUE(types.insert(desc.type).second) << "described twice: " << std::hex << desc.type;
    EXPECT_EQ(simFindMessageDesc(desc.type), &desc);
    EXPECT_LE(desc.size, SIM_MSG_AREA_SIZE);
    EXPECT_TRUE(simNetLayout(desc).Valid());
    // Each span is half open, from the first byte to one past the last. Fields that merely touch
    // pass: a field at 0 of size 4 gives {0, 4}, and a field at offset 4 meets the second
    // condition as 4 <= 4.
    std::set<std::pair<uint32_t, uint32_t>> spans;
    for (const SimField& f : desc.fields) {
      SCOPED_TRACE(f.name);
      EXPECT_LE(f.offset + f.size, desc.size);
      for (const auto& span : spans) {
        EXPECT_TRUE(f.offset + f.size <= span.first || span.second <= f.offset) << "overlaps";
      }
      spans.insert({f.offset, f.offset + f.size});
      if (f.kind == SimFieldKind::kText) {
        // The length that belongs to a text takes four bytes, and these must lie inside the
        // structure just as the pointer does.
        EXPECT_LE(f.len_offset + 4, desc.size);
      }
      if (f.kind == SimFieldKind::kList) {
        // This check is fatal because the lines below read through the element pointer.
        ASSERT_NE(f.element, nullptr);
        EXPECT_TRUE(f.count_width == 4 || f.count_width == 8);
        EXPECT_LE(f.len_offset + f.count_width, desc.size);
        EXPECT_GT(f.max_count, 0u);
        EXPECT_GT(f.element->size, 0u);
      }
      if (f.kind == SimFieldKind::kArray) {
        ASSERT_NE(f.element, nullptr);
        EXPECT_TRUE(f.count_width == 4 || f.count_width == 8);
        EXPECT_LE(f.len_offset + f.count_width, desc.size);
        // An array's elements lie in the structure itself, so its size is the full capacity
        // however few are in use. For ipInfo in the next test that is 277 * 26 = 7202 bytes.
        EXPECT_EQ(f.element->size * f.max_count, f.size);
        // Inline elements travel as fixed bytes: they may own nothing.
        for (const SimField& e : f.element->fields) {
          EXPECT_TRUE(IsNumber(e) || e.kind == SimFieldKind::kChars) << e.name;
        }
      }
      if ((f.flags & (kSimStatus | kSimErrorCode | kSimResult)) != 0) {
        EXPECT_TRUE(IsNumber(f));
      }
      if ((f.flags & kSimErrorText) != 0) {
        EXPECT_FALSE(IsNumber(f));
      }
      if ((f.flags & kSimNotPrinted) != 0) {
        EXPECT_EQ(f.flags & (kSimJsonOnly | kSimBare), 0u) << "never printed, yet styled";
      }
    }
  }
  // A number without a description must give null, which callers can tell from a real descriptor.
  EXPECT_EQ(simFindMessageDesc(0x4000fff), nullptr);
}

TEST(KZSimMsgDesc, KindsAndWidthsFollowTheMembers) {
  using FreshRsp = SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t;
  // A kChars row gives the size of the character array, while a row of a pointer kind gives the 8
  // bytes of the pointer. The last column is the offset of the length or count, and 0 where the
  // field has none.
  const struct {
    unsigned long type;
    std::string name;
    SimFieldKind kind;
    size_t offset, size, len_offset;
  } cases[] = {
      {SIM_RSP_OSLookup, "status", SimFieldKind::kInt, 0, 4, 0},
      {SIM_RSP_OSLookup, "osId", SimFieldKind::kUnsigned, 8, 8, 0},
      {SIM_RSP_OSLookup, "name", SimFieldKind::kChars, 235, 65, 0},
      {SIM_RSP_GetCSReleaseVersion, "Version", SimFieldKind::kChars, 16, 257, 0},
      {SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease, "FreshInstall", SimFieldKind::kUnsigned,
       offsetof(FreshRsp, FreshInstall), 4, 0},
      {SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease, "ErrorText", SimFieldKind::kText,
       offsetof(FreshRsp, ErrorText), 8, offsetof(FreshRsp, ErrorTextLen)},
      {SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease, "ClientName", SimFieldKind::kCString, 0,
       8, 0},
      {SIM_RSP_GetHostNameInfo, "Code", SimFieldKind::kInt, 64, 8, 0},
      {SIM_RSP_GetAllNetwareClientNames, "Names", SimFieldKind::kList, 40, 8, 32},
      {SIM_RSP_NetworkInterface, "ipInfo", SimFieldKind::kArray, 32, 26 * 277, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SimMsgDesc* desc = simFindMessageDesc(c.type);
    ASSERT_NE(desc, nullptr);
    const SimField* field = nullptr;
    for (const SimField& f : desc->fields) {
      // One side is a std::string, so this compares the characters and not two pointers.
      if (c.name == f.name) field = &f;
    }
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->kind, c.kind);
    EXPECT_EQ(field->offset, c.offset);
    EXPECT_EQ(field->size, c.size);
    EXPECT_EQ(field->len_offset, c.len_offset);
  }
}

// A NetWare name's length comes from the peer: the reply that states another
// than its text's is refused, by the sender and by the receiver.
TEST(KZSimMsgDesc, ANetwareNameMustBeAsLongAsItsLengthSays) {
  const SimMsgDesc* desc = simFindMessageDesc(SIM_RSP_GetAllNetwareClientNames);
  ASSERT_NE(desc, nullptr);
  const kzplatform::NetLayout layout = simNetLayout(*desc);
  char name[] = "nw1";
  SIM_NetwareClientName_t entry;
  entry.Name = name;
  // The length leaves out the NUL: "nw1" counts 3 although the array holds 4 bytes.
  entry.NameLen = 3;
  SIM_GetAllNetwareClientNamesRsp_t reply;
  reply.Count = 1;
  reply.Names = &entry;
  std::string wire;
  // The true length must encode first, so that the refusals below can come only from the changed
  // length.
  ASSERT_EQ(
      kzplatform::NetEncode(&layout, reinterpret_cast<const char*>(&reply), sizeof(reply), &wire),
      0u);
  // The element's fixed part follows the reply's: patch its length there.
  const uint32_t lie = 0x7fffffff;
  std::memcpy(&wire[sizeof(reply) + offsetof(SIM_NetwareClientName_t, NameLen)], &lie, 4);
  SIM_GetAllNetwareClientNamesRsp_t out;
  kzplatform::NetArena arena;
  EXPECT_EQ(kzplatform::NetDecode(&layout, wire.data(), wire.size(), sizeof(out),
                                  reinterpret_cast<char*>(&out), &arena),
            kzplatform::kNetMalformed);
  // Now the structure itself carries the false length. Text and layout are those of the successful
  // call, so the encoder has to notice the mismatch without help from the receiver.
  entry.NameLen = lie;
  wire.clear();
  EXPECT_EQ(
      kzplatform::NetEncode(&layout, reinterpret_cast<const char*>(&reply), sizeof(reply), &wire),
      kzplatform::kNetMalformed);
}

}  // namespace
