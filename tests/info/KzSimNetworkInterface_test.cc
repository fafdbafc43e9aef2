// The address exchanges through a real kzsimd: NetworkInterface answered
// with the service machine's KzIP list, and AddHostsEntry, which changes
// nothing; and the client sides' refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KzSim/KzIP.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/net/net_names.h"
#include "platform/pi/settings.h"
#include "support/db_dump.h"
#include "support/iflist.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr unsigned long kInvalidArgument = 0x4000005;
constexpr unsigned long kFailureStatus = 0x400000a;
constexpr unsigned long kNoMemory = 0x4000088;
constexpr unsigned long kEmptyList = 0x400008A;
const char kHost[] = "127.0.0.1";

std::string Unnamed(int n) { return "203.0.113." + std::to_string(n); }

// The host name the resolver gives for the IPv4 address `text`; "" for none.
std::string NameOf(const std::string& text) {
  struct in_addr address;
  char name[256];
  if (ZHNET_str2ip(text.c_str(), &address) != 0 ||
      ZHNET_ip2name(&address, name, sizeof(name)) != 0) {
    return "";
  }
  return name;
}

class NetworkInterfaceExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server_.Start(db_.home().dir(), "inst"), 0); }

  // The service's answer through a remote KzIP of this Vurozir.
  Entries RemoteList(int* count) {
    KzIP ip(kHost, 4);
    Entries entries;
    for (KzIPEntry_t* e = ip.GetIpList(count); e != nullptr; e = ip.GetNext()) {
      entries.emplace_back(e->address, e->hostName);
    }
    error_ = ip.GetError(nullptr, 0);
    return entries;
  }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
  unsigned long error_ = 0;
};

TEST_F(NetworkInterfaceExchangeTest, TheServiceListsEachHostNameOnceAndAtMost26) {
  std::string thirty = "OK";
  Entries first26;
  for (int i = 1; i <= 30; ++i) {
    thirty += " " + Unnamed(i);
    if (i <= 26) first26.emplace_back(Unnamed(i), Unnamed(i));
  }
  const struct {
    const char* name;
    std::string output;
    Entries want;
  } cases[] = {
      {"two addresses", "OK 127.0.0.1 203.0.113.9",
       {{"127.0.0.1", "localhost"}, {"203.0.113.9", "203.0.113.9"}}},
      {"a repeated host name is listed once", "OK 127.0.0.1 203.0.113.5 127.0.0.1",
       {{"127.0.0.1", "localhost"}, {"203.0.113.5", "203.0.113.5"}}},
      {"thirty addresses", thirty, first26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kztest::WriteIflistScript(db_.home().path("bin"), c.output));
    int count = -1;
    EXPECT_EQ(RemoteList(&count), c.want) << std::hex << error_;
    EXPECT_EQ(count, static_cast<int>(c.want.size()));
  }
}

// The service runs its script without a shell, from a home directory with
// a blank in its path.
TEST_F(NetworkInterfaceExchangeTest, AScriptDirectoryWithABlankIsRun) {
  const std::string dir = db_.home().path("install home/bin");
  ASSERT_TRUE(kztest::WriteIflistScript(dir, "OK 203.0.113.77"));
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Base", "dHOME", dir));
  int count = 0;
  EXPECT_EQ(RemoteList(&count), (Entries{{"203.0.113.77", "203.0.113.77"}}));
}

// Two different addresses the resolver names alike: the reply lists the
// first only. Which addresses share a name depends on this machine's hosts
// file, so they are looked for here.
TEST_F(NetworkInterfaceExchangeTest, TwoAddressesOfOneHostNameAreListedOnce) {
  std::vector<std::string> candidates = {"127.0.0.1"};
  std::ifstream hosts("/etc/hosts");
  for (std::string line; std::getline(hosts, line);) {
    std::istringstream words(line);
    std::string word;
    struct in_addr parsed;
    if (words >> word && ZHNET_str2ip(word.c_str(), &parsed) == 0) candidates.push_back(word);
  }
  std::string first, second, name;
  for (size_t i = 0; i < candidates.size() && second.empty(); ++i) {
    for (size_t j = i + 1; j < candidates.size() && second.empty(); ++j) {
      const std::string a = NameOf(candidates[i]);
      if (!a.empty() && candidates[i] != candidates[j] && a == NameOf(candidates[j])) {
        first = candidates[i];
        second = candidates[j];
        name = a;
      }
    }
  }
  if (second.empty()) GTEST_SKIP() << "no two IPv4 addresses of one host name on this machine";
  ASSERT_TRUE(kztest::WriteIflistScript(db_.home().path("bin"),
                                        "OK " + first + " 203.0.113.5 " + second));
  int count = -1;
  EXPECT_EQ(RemoteList(&count), (Entries{{first, name}, {"203.0.113.5", "203.0.113.5"}}));
  EXPECT_EQ(count, 2);
}

// A machine without any address answers a failure with KzIP's codes: a
// script that lists nothing and a resolver that finds nothing give the
// empty list's code; a failed allocation its own.
TEST(NetworkInterfaceFailure, AnEmptyListIsAFailureReplyWithItsCode) {
  const struct {
    const char* name;
    std::string output, faults;
    unsigned long code;
  } cases[] = {
      {"no address from either source", "", "net.resolve=*:1", kEmptyList},
      {"no memory for the list", "OK 203.0.113.1", "sim.alloc=*:1", kNoMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kztest::TestDb db("inst");
    ASSERT_TRUE(kztest::WriteIflistScript(db.home().path("bin"), c.output));
    kztest::KzsimdProcess server;
    ASSERT_GT(server.Start(db.home().dir(), "inst", c.faults), 0);
    // The service side, as the dispatcher answers it.
    SIM_NetworkInterfaceReq_t request;
    unsigned long replyType = 0;
    std::vector<char> bytes;
    ASSERT_TRUE(kztest::AskDispatcher(SIM_REQ_NetworkInterface, &request, sizeof(request),
                                      &replyType, &bytes));
    ASSERT_EQ(replyType, SIM_RSP_NetworkInterface);
    ASSERT_EQ(bytes.size(), sizeof(SIM_NetworkInterfaceRsp_t));
    SIM_NetworkInterfaceRsp_t reply;
    std::memcpy(static_cast<void*>(&reply), bytes.data(), sizeof(reply));
    EXPECT_EQ(reply.status, 2);
    EXPECT_EQ(reply.ipCount, 0u);
    EXPECT_EQ(reply.lastError, c.code);
    EXPECT_EQ(reply.systemError, 0u);
    // The client side: a failure, the reply not copied.
    auto sim = std::make_unique<KZSim>();
    SIM_NetworkInterfaceRsp_t copy;
    copy.ipCount = 7;
    EXPECT_FALSE(sim->initiateNetworkInterface(kHost, &copy));
    EXPECT_EQ(sim->getLastError(), kFailureStatus);
    EXPECT_EQ(sim->getOperationStatus(), 2u);
    EXPECT_EQ(copy.ipCount, 7u);
  }
}

TEST_F(NetworkInterfaceExchangeTest, AddHostsEntryAnswersSuccessAndChangesNothing) {
  const std::vector<std::string> before = kztest::DumpDatabase(db_.path());
  const std::string settings = kztest::ReadFile(db_.home().path("etc/inst.conf"));
  char address[] = "203.0.113.50";
  char name[] = "newbox.example.test";
  for (const char* target : {kHost, "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(target == nullptr ? "(null)" : target);
    auto sim = std::make_unique<KZSim>();
    int code = -1;
    EXPECT_TRUE(sim->initiateHostsFileEntry(address, name, target, 3, true, &code))
        << std::hex << sim->getLastError();
    EXPECT_EQ(code, -1);
  }
  EXPECT_TRUE(kztest::DiffDumps(before, kztest::DumpDatabase(db_.path())).empty());
  EXPECT_EQ(kztest::ReadFile(db_.home().path("etc/inst.conf")), settings);
}

// A peer that refuses the entry: its error code goes to the caller, the
// session's is the generic failure's.
TEST(AddHostsEntryPeerTest, AFailureReplyGivesItsCodeToTheCaller) {
  kztest::TempHome home("inst", "[Base]\nnPLATFORMTYPE = 5\n");
  kztest::LoopbackServer peer;
  SIM_AddHostsEntryRsp_t refusal;
  refusal.status = 2;
  refusal.eventMsgId = 0x4000005;
  refusal.errorCode = 13;
  std::string sent;
  peer.ServeOne(
      kztest::AnswerOneRequest(SIM_RSP_AddHostsEntry, kztest::MessageBytes(refusal), &sent));
  const std::string longName(300, 'n');
  char address[] = "203.0.113.50";
  std::vector<char> name(longName.begin(), longName.end());
  name.push_back('\0');
  KZSim sim;
  int code = 0;
  EXPECT_FALSE(sim.initiateHostsFileEntry(address, name.data(), kHost, 4, true, &code));
  peer.Wait();
  EXPECT_EQ(code, 13);
  EXPECT_EQ(sim.getLastError(), kFailureStatus);
  EXPECT_EQ(sim.getOperationStatus(), 2u);
  // The request: both texts cut to 256 characters, the number and the flag.
  ASSERT_EQ(sent.size(), sizeof(SIM_AddHostsEntryReq_t));
  SIM_AddHostsEntryReq_t request;
  std::memcpy(static_cast<void*>(&request), sent.data(), sizeof(request));
  EXPECT_STREQ(request.firstText, address);
  EXPECT_EQ(std::string(request.secondText), longName.substr(0, 256));
  EXPECT_EQ(request.number, 4);
  EXPECT_EQ(request.flag, 1u);
}

// Refused before anything is sent.
TEST(AddressExchangeRefusals, NullArgumentsAreRefused) {
  kztest::TempHome home("inst", "[Base]\nnPLATFORMTYPE = 5\n");
  KZSim sim;
  EXPECT_FALSE(sim.initiateNetworkInterface(nullptr, nullptr));
  EXPECT_EQ(sim.getLastError(), kInvalidArgument);
  EXPECT_EQ(sim.getOperationStatus(), 3u);
  char text[] = "x";
  int code = -1;
  for (int which = 0; which < 2; ++which) {
    KZSim s;
    EXPECT_FALSE(s.initiateHostsFileEntry(which == 0 ? nullptr : text,
                                          which == 0 ? text : nullptr, kHost, 0, false, &code));
    EXPECT_EQ(s.getLastError(), kInvalidArgument);
    EXPECT_EQ(s.getOperationStatus(), 3u);
  }
  EXPECT_EQ(code, -1);
}

}  // namespace
