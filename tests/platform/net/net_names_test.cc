// Address texts and host names of the network library.
#include "platform/net/net_names.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(NetNames, OnlyDottedIPv4TextsAreAddresses) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"127.0.0.1", true},  {"203.0.113.255", true}, {"256.0.0.1", false}, {"1.2.3", false},
      {"fd00::2", false},   {"localhost", false},    {"", false},          {" 1.2.3.4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    struct in_addr address;
    // A known value set before each call lets the refused cases show that the output was not
    // written.
    address.s_addr = 0x01020304;
    EXPECT_EQ(ZHNET_str2ip(c.text, &address) == 0, c.valid);
    if (c.valid) {
      char back[INET_ADDRSTRLEN];
      // Turning the address back into text checks its bytes and their order, which the return code
      // alone would not.
      EXPECT_STREQ(inet_ntop(AF_INET, &address, back, sizeof(back)), c.text);
    } else {
      EXPECT_EQ(address.s_addr, 0x01020304u);  // untouched
    }
  }
  EXPECT_NE(ZHNET_str2ip(nullptr, nullptr), 0);
}

TEST(NetNames, AnAddressIsNamedByTheResolverOrNotAtAll) {
  struct in_addr loopback, unnamed;
  ASSERT_EQ(ZHNET_str2ip("127.0.0.1", &loopback), 0);
  ASSERT_EQ(ZHNET_str2ip("203.0.113.200", &unnamed), 0);
  char name[256] = "stale";
  EXPECT_EQ(ZHNET_ip2name(&loopback, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "localhost");
  // The successful call left a name here; refilling the buffer shows that the failing call empties
  // it.
  std::strcpy(name, "stale");
  EXPECT_NE(ZHNET_ip2name(&unnamed, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "");
  // Three bytes cannot hold "localhost", which needs ten with its null.
  char tiny[3] = "xy";
  EXPECT_NE(ZHNET_ip2name(&loopback, tiny, sizeof(tiny)), 0);
  EXPECT_STREQ(tiny, "");
  EXPECT_NE(ZHNET_ip2name(nullptr, name, sizeof(name)), 0);
}

}  // namespace
