// Edges of the codec that the fuzz targets (fuzz/) reached: each case is a
// message a peer can send. Run under the sanitized build, where undefined
// behaviour fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/net_codec.h"
#include "platform/net/net_error.h"

#if defined(__SANITIZE_ADDRESS__)
#define KZ_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZ_TEST_ASAN 1
#endif
#endif

namespace {

using kzplatform::NetArena;
using kzplatform::NetDecode;
using kzplatform::NetLayout;

TEST(CodecEdges, AnEmptyMessageWithNoBodyAtAllIsTaken) {
  // A frame without body reaches the decoder as a null pointer of no bytes.
  char dest[8] = "intact";
  NetArena arena;
  EXPECT_EQ(NetDecode(nullptr, nullptr, 0, 0, dest, &arena), 0u);
  EXPECT_STREQ(dest, "intact");
  const NetLayout empty(8);
  EXPECT_EQ(NetDecode(&empty, nullptr, 0, 0, dest, &arena), kzplatform::kNetMalformed);
}

// The arena packs the parts of a message into blocks; only its poisoning
// lets AddressSanitizer see a reader run from one part into the next.
TEST(ArenaUnderAddressSanitizer, ReadingPastAPartIsReported) {
#ifndef KZ_TEST_ASAN
  GTEST_SKIP() << "only the AddressSanitizer build sees it";
#else
  NetArena arena;
  char* text = arena.Allocate(5);
  ASSERT_NE(arena.Allocate(5), nullptr);
  EXPECT_DEATH(
      {
        volatile char past = text[5];
        (void)past;
      },
      "use-after-poison");
  arena.Reset();
  char* again = arena.Allocate(3);
  EXPECT_DEATH(
      {
        volatile char past = again[3];
        (void)past;
      },
      "use-after-poison");
#endif
}

TEST(NetRegisteredTypes, ListsEveryRegisteredTypeInOrder) {
  ASSERT_TRUE(kzplatform::NetRegisterLayout(0x7f100002, NetLayout(8)));
  ASSERT_TRUE(kzplatform::NetRegisterLayout(0x7f100001, NetLayout(8)));
  const std::vector<uint64_t> types = kzplatform::NetRegisteredTypes();
  EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
  const auto first = std::find(types.begin(), types.end(), 0x7f100001u);
  ASSERT_NE(first, types.end());
  ASSERT_NE(first + 1, types.end());
  EXPECT_EQ(*(first + 1), 0x7f100002u);
}

}  // namespace
