// KzIP: the local list from the installation's script or the resolver, the
// cursor, the error texts, and the remote list against a peer.
#include "KzSim/KzIP.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/fault.h"
#include "platform/pi/settings.h"
#include "support/iflist.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr unsigned long kInvalidPlatformType = 0x4000022;
constexpr unsigned long kNoMemory = 0x4000088;
constexpr unsigned long kEmptyList = 0x400008A;
constexpr unsigned long kFailureStatus = 0x400000a;
constexpr unsigned long kNotVurozir = 0x4000123;

// Addresses of the documentation range: no name resolves to them.
std::string Unnamed(int n) { return "203.0.113." + std::to_string(n); }

// The whole list of `ip`, walked from the first entry.
Entries Walk(KzIP& ip, int* count) {
  Entries entries;
  for (KzIPEntry_t* e = ip.GetIpList(count); e != nullptr; e = ip.GetNext()) {
    entries.emplace_back(e->address, e->hostName);
  }
  return entries;
}

class KzIPTest : public ::testing::Test {
 protected:
  // This machine's list when the script gives nothing: the resolver's.
  Entries ResolverList() {
    ::unlink(home_.path("bin/get_iflist").c_str());
    KzIP ip;
    int count = -1;
    return Walk(ip, &count);
  }

  kztest::TempHome home_{"inst", "[Base]\nnPLATFORMTYPE = 5\n"};
};

TEST_F(KzIPTest, TheScriptsAddressesComeInOrder) {
  const std::string longWord(30, '7');
  const struct {
    const char* name;
    std::string output;
    Entries want;
  } cases[] = {
      {"OK and two addresses", "OK 127.0.0.1 203.0.113.9",
       {{"127.0.0.1", "localhost"}, {"203.0.113.9", "203.0.113.9"}}},
      {"one address per line", "OK\n203.0.113.9\n127.0.0.1\n",
       {{"203.0.113.9", "203.0.113.9"}, {"127.0.0.1", "localhost"}}},
      {"a first word that begins with OK", "OKAY\t203.0.113.4", {{"203.0.113.4", "203.0.113.4"}}},
      {"a word too long for the address field", "OK " + longWord,
       {{longWord.substr(0, 19), longWord}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kztest::WriteIflistScript(home_.path("bin"), c.output));
    KzIP ip;
    int count = -1;
    const Entries got = Walk(ip, &count);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(count, static_cast<int>(got.size()));
  }
}

// Without a usable script output the list is the resolver's; on a machine
// whose resolver knows no address of its own the cases would prove nothing.
TEST_F(KzIPTest, WithoutTheScriptsAddressesTheResolversListIsTaken) {
  const Entries resolver = ResolverList();
  if (resolver.empty()) GTEST_SKIP() << "the resolver gives no address for this host name";
  for (const auto& entry : resolver) {
    struct in_addr parsed;
    EXPECT_EQ(inet_pton(AF_INET, entry.first.c_str(), &parsed), 1) << entry.first;
  }
  const struct {
    const char* name;
    std::string output;  // "-": no script at all
  } cases[] = {
      {"no OK first", "127.0.0.1 OK 203.0.113.9"},
      {"lower-case ok", "ok 203.0.113.9"},
      {"OK and nothing more", "OK\n"},
      {"no output", ""},
      {"no script", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(home_.path("bin/get_iflist").c_str());
    if (c.output != "-") {
      ASSERT_TRUE(kztest::WriteIflistScript(home_.path("bin"), c.output));
    }
    KzIP ip;
    int count = -1;
    const Entries got = Walk(ip, &count);
    EXPECT_EQ(got, resolver);
    EXPECT_EQ(count, static_cast<int>(got.size()));
  }
}

// Scripts as an administrator may write them: without a "#!" line (run by
// /bin/sh), failing after their list (the list still counts), or printing
// without end (cut off and killed even though the caller ignores SIGPIPE,
// and not trusted: the resolver's list).
TEST_F(KzIPTest, ScriptsWithoutAShebangFailingOrRunningAwayAreHandled) {
  const Entries resolver = ResolverList();
  const struct {
    const char* name;
    std::string text;
    Entries want;  // empty: the resolver's list
  } cases[] = {
      {"no #! line", "echo OK 203.0.113.8\n", {{"203.0.113.8", "203.0.113.8"}}},
      {"a non-zero exit", "#!/bin/sh\necho OK 203.0.113.6\nexit 2\n",
       {{"203.0.113.6", "203.0.113.6"}}},
      {"output without end", "#!/bin/sh\nwhile :; do echo OK 203.0.113.5; done\n", {}},
  };
  struct sigaction ignore = {};
  struct sigaction before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.want.empty() && resolver.empty()) continue;  // would prove nothing
    const std::string script = home_.path("bin/get_iflist");
    ASSERT_TRUE(kztest::WriteFile(script, c.text));
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    KzIP ip;
    int count = -1;
    EXPECT_EQ(Walk(ip, &count), c.want.empty() ? resolver : c.want);
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

// The script runs without a shell: a home path with blanks, quotes and
// shell characters is only a path.
TEST_F(KzIPTest, AHomePathWithBlanksAndShellCharactersRunsTheScript) {
  const std::string dir = home_.path("my scripts; touch 'pwned' $(touch pwned2)");
  ASSERT_TRUE(kztest::WriteIflistScript(dir, "OK 203.0.113.7"));
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Base", "dHOME", dir));
  KzIP ip;
  int count = 0;
  EXPECT_EQ(Walk(ip, &count), (Entries{{"203.0.113.7", "203.0.113.7"}}));
  EXPECT_NE(::access("pwned", F_OK), 0);
  EXPECT_NE(::access("pwned2", F_OK), 0);
}

// The local list keeps every address the script gives; the reply of the
// exchange is what is bounded.
TEST_F(KzIPTest, ThirtyAddressesAreAllKept) {
  std::string output = "OK";
  for (int i = 1; i <= 30; ++i) output += " " + Unnamed(i);
  ASSERT_TRUE(kztest::WriteIflistScript(home_.path("bin"), output));
  KzIP ip;
  int count = 0;
  const Entries got = Walk(ip, &count);
  ASSERT_EQ(count, 30);
  ASSERT_EQ(got.size(), 30u);
  EXPECT_EQ(got.back().first, Unnamed(30));
}

TEST_F(KzIPTest, TheCursorWalksBothWaysAndStartsOverPastTheEnd) {
  ASSERT_TRUE(kztest::WriteIflistScript(home_.path("bin"), "OK 203.0.113.1 203.0.113.2"));
  KzIP ip;
  int count = 0;
  KzIPEntry_t* first = ip.GetIpList(&count);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(count, 2);
  KzIPEntry_t* second = ip.GetNext();
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->address, "203.0.113.2");
  EXPECT_EQ(ip.GetNext(), nullptr);
  EXPECT_EQ(ip.GetNext(), first);  // after the reset: the first again
  EXPECT_EQ(ip.GetPrev(), nullptr);
  EXPECT_EQ(ip.GetNext(), first);
  EXPECT_EQ(ip.GetNext(), second);
  EXPECT_EQ(ip.GetPrev(), first);
  EXPECT_EQ(ip.GetFirst(), first);
  EXPECT_EQ(ip.GetError(nullptr, 0), 0u);

  ip.FreeIpList();
  for (auto move : {&KzIP::GetFirst, &KzIP::GetNext, &KzIP::GetPrev}) {
    EXPECT_EQ((ip.*move)(), nullptr);
    EXPECT_EQ(ip.GetError(nullptr, 0), kEmptyList);
    EXPECT_EQ(ip.GetSystemError(nullptr, 0), 0u);
  }
}

TEST_F(KzIPTest, ErrorsReadAsTheirCatalogueTextsCutToTheBuffer) {
  KzIP ip;
  ASSERT_EQ(ip.GetFirst(), nullptr);
  char text[256];
  EXPECT_EQ(ip.GetError(text, sizeof(text)), kEmptyList);
  EXPECT_STREQ(text, "The IP address list is empty: no address was found.");
  char small[7];
  EXPECT_EQ(ip.GetError(small, sizeof(small)), kEmptyList);
  EXPECT_STREQ(small, "The IP");
  EXPECT_EQ(ip.GetSystemError(text, sizeof(text)), 0u);
  EXPECT_STREQ(text, "Failed with system error [0].");
  EXPECT_EQ(ip.GetSystemError(small, sizeof(small)), 0u);
  EXPECT_STREQ(small, "Failed");
}

TEST_F(KzIPTest, AFailedAllocationGivesNoListAndItsCode) {
  ASSERT_TRUE(kztest::WriteIflistScript(home_.path("bin"), "OK 203.0.113.1"));
  KzIP ip;
  int count = -1;
  kzplatform::FaultArm("sim.alloc", 1, 1);
  EXPECT_EQ(ip.GetIpList(&count), nullptr);
  kzplatform::FaultClear();
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ip.GetError(nullptr, 0), kNoMemory);
  EXPECT_EQ(ip.GetFirst(), nullptr);
}

// ---- The remote list against a peer that answers what it likes.

class KzIPRemoteTest : public KzIPTest {};

// The reply's table holds 26 entries: a larger stated count is not trusted.
TEST_F(KzIPRemoteTest, ARemoteCountAboveTheTableGives26Entries) {
  kztest::LoopbackServer peer;
  SIM_NetworkInterfaceRsp_t reply;
  reply.ipCount = 40;
  for (unsigned long i = 0; i < SIM_MAX_IP_INTERFACES; ++i) {
    std::strcpy(reply.ipInfo[i].address, Unnamed(static_cast<int>(i) + 1).c_str());
    // A full name field with no NUL: cut to 255 characters.
    std::memset(reply.ipInfo[i].hostName, 'a' + static_cast<int>(i), sizeof(reply.ipInfo[i].hostName));
  }
  peer.ServeOne(kztest::AnswerOneRequest(SIM_RSP_NetworkInterface, kztest::MessageBytes(reply)));
  KzIP ip("127.0.0.1", 4);
  int count = 0;
  const Entries got = Walk(ip, &count);
  peer.Wait();
  ASSERT_EQ(count, 26);
  ASSERT_EQ(got.size(), 26u);
  EXPECT_EQ(got[25].first, Unnamed(26));
  EXPECT_EQ(got[25].second, std::string(255, 'z'));
}

TEST_F(KzIPRemoteTest, RefusalsAndAFailureReplyGiveNoList) {
  {
    kztest::LoopbackServer peer;
    SIM_NetworkInterfaceRsp_t failure;
    failure.status = 2;
    failure.ipCount = 3;
    peer.ServeOne(kztest::AnswerOneRequest(SIM_RSP_NetworkInterface, kztest::MessageBytes(failure)));
    KzIP ip("127.0.0.1", 2);
    int count = -1;
    EXPECT_EQ(ip.GetIpList(&count), nullptr);
    peer.Wait();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ip.GetError(nullptr, 0), kFailureStatus);
  }
  {
    // One object asked twice: the failure releases the list the first call
    // gave, so no old entry stays readable.
    SIM_NetworkInterfaceRsp_t listed;
    listed.ipCount = 2;
    std::strcpy(listed.ipInfo[0].address, Unnamed(1).c_str());
    std::strcpy(listed.ipInfo[1].address, Unnamed(2).c_str());
    SIM_NetworkInterfaceRsp_t failure;
    failure.status = 2;
    failure.ipCount = 3;
    KzIP ip("127.0.0.1", 2);
    int count = -1;
    // Asks `ip` once, of a peer that answers `answer`.
    const auto ask = [&](const SIM_NetworkInterfaceRsp_t& answer) {
      kztest::LoopbackServer peer;
      peer.ServeOne(kztest::AnswerOneRequest(SIM_RSP_NetworkInterface, kztest::MessageBytes(answer)));
      KzIPEntry_t* list = ip.GetIpList(&count);
      peer.Wait();
      return list;
    };
    EXPECT_NE(ask(listed), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_NE(ip.GetFirst(), nullptr);
    EXPECT_EQ(ask(failure), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ip.GetError(nullptr, 0), kFailureStatus);
    EXPECT_EQ(ip.GetFirst(), nullptr);
  }
  // Refused before anything is sent: no peer listens.
  KzIP badType("127.0.0.1", 3);
  int count = -1;
  EXPECT_EQ(badType.GetIpList(&count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(badType.GetError(nullptr, 0), kInvalidPlatformType);

  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Base", "nPLATFORMTYPE", 4));
  KzIP notVurozir("127.0.0.1", 4);
  EXPECT_EQ(notVurozir.GetIpList(&count), nullptr);
  EXPECT_EQ(notVurozir.GetError(nullptr, 0), kNotVurozir);
}

}  // namespace
