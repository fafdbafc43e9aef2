// KZSimOS and KZSimSystemOS on a real database with the seed rows, the
// client's OS class, and the OS-id mapping for older requesters.
#include "KzSim/KzSimOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"
#include "platform/ev/ev_recorder.h"
#include "support/test_db.h"

namespace {

class OSLookupTest : public ::testing::Test {
 protected:
  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
  kzplatform::EventRecorder rec_;
};

// An OS-lookup request of reported texts.
struct Request : SIM_OSLookupReq_t {
  Request(const char* name, const char* version, const char* release = "") {
    kzstrcpy(osInfo.systemName, name, sizeof(osInfo.systemName));
    kzstrcpy(osInfo.osVersion, version, sizeof(osInfo.osVersion));
    kzstrcpy(osInfo.release, release, sizeof(osInfo.release));
  }
};

TEST_F(OSLookupTest, LookupByReportedTexts) {
  Exec(
      "INSERT INTO simOperatingSystem(id, Name, Type, Version) VALUES "
      "(300, 'Solaris', 'Unix', '10'), (301, 'Solaris', 'Unix', '11')");
  struct Case {
    const char* name;
    const char* version;
    unsigned long wantId;
    const char* wantName;
    unsigned long wantType;
  } cases[] = {
      // The pre-release name in any case is the release, version "????".
      {"wINDOWS sERVER lONGHORN x64", "6.0", 65, "Windows Server 2008 x64", 6},
      // "Windows XP" keeps its version; the table read ignores it.
      {"Windows XP", "5.1.2600", 21, "Windows XP", 6},
      {"Windows Vista", "6.0.6000", 46, "Windows Vista", 6},
      // A version with a colon is looked up by the text before it.
      {"Solaris", "11:Generic_1", 301, "Solaris", 5},
      {"NetWare", "6.5", 10, "NetWare", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request(c.name, c.version);
    KZSimOS os(1);
    ASSERT_TRUE(os.lookupOS(&request));
    EXPECT_EQ(os.getOSId(), c.wantId);
    EXPECT_STREQ(os.getOSName(), c.wantName);
    EXPECT_EQ(os.getOSType(), c.wantType);
  }
}

TEST_F(OSLookupTest, UnknownSystemIsAddedThroughTheProcedure) {
  const int64_t before = db_.QueryInt("SELECT COUNT(*) FROM simOperatingSystem");
  Request request("Plan 9", "4");
  KZSimOS os(1);
  ASSERT_TRUE(os.lookupOS(&request));
  EXPECT_GT(os.getOSId(), 1000u);
  EXPECT_STREQ(os.getOSName(), "Plan 9");
  EXPECT_EQ(os.getOSType(), 5u);  // a new name is a Unix one
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM simOperatingSystem"), before + 1);
  // The same request again finds the row it added.
  KZSimOS again(1);
  ASSERT_TRUE(again.lookupOS(&request));
  EXPECT_EQ(again.getOSId(), os.getOSId());
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM simOperatingSystem"), before + 1);
}

// Lookups read without the write lock and add a row only on a miss: eight
// connections' threads missing the same new name at once add it once, and
// all answer its id.
TEST_F(OSLookupTest, RacingMissesOfOneNameAddOneRow) {
  const int64_t before = db_.QueryInt("SELECT COUNT(*) FROM simOperatingSystem");
  constexpr int kThreads = 8;
  std::vector<unsigned long> ids(kThreads, 0);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, &ready, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      Request request("Plan 9", "4");
      KZSimOS os(1);
      if (os.lookupOS(&request)) ids[t] = os.getOSId();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(db_.QueryInt("SELECT COUNT(*) FROM simOperatingSystem"), before + 1);
  const int64_t added = db_.QueryInt("SELECT id FROM simOperatingSystem WHERE Name = 'Plan 9'");
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ids[t], static_cast<unsigned long>(added)) << t;
}

TEST_F(OSLookupTest, LookupByIdNeverConsultsTheTexts) {
  Request request("Linux", "????");
  request.osId = 63;
  KZSimOS os(1);
  ASSERT_TRUE(os.lookupOS(&request));
  EXPECT_EQ(os.getOSId(), 63u);
  EXPECT_STREQ(os.getOSName(), "Windows Server 2008");
  KZSimOS missing(1);
  EXPECT_FALSE(missing.lookupOS(999ul));
  EXPECT_EQ(missing.getOSId(), 0u);
}

TEST_F(OSLookupTest, LookupOfFactsSetsTheExactTypeCodes) {
  struct Case {
    const char* name;
    unsigned long wantType;  // 0: left as it was on a fresh object
  } cases[] = {{"Linux", 2}, {"Windows 2000", 3}, {"NetWare", 10}, {"Data ONTAP", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SIM_OS_Info_t info;
    kzstrcpy(info.systemName, c.name, sizeof(info.systemName));
    unsigned long osId = 0;
    KZSimOS os(1);
    ASSERT_TRUE(os.lookupOS(&info, osId));
    EXPECT_NE(osId, 0u);
    EXPECT_EQ(os.getOSId(), osId);
    EXPECT_EQ(os.getOSType(), c.wantType);
  }
  unsigned long osId = 0;
  KZSimOS os(1);
  EXPECT_FALSE(os.lookupOS(static_cast<const SIM_OS_Info_t*>(nullptr), osId));
  EXPECT_EQ(os.getLastError(), 0x4000006u);
  osId = 999;
  EXPECT_FALSE(os.lookupOS(static_cast<const SIM_OS_Info_t*>(nullptr), osId));
  EXPECT_EQ(os.getLastError(), 0x40000bau);
}

TEST_F(OSLookupTest, SystemOSRequestModeStaysForTheObjectsLife) {
  SIM_SystemOSLookupReq_t request;
  kzstrcpy(request.osInfo.systemName, "Linux", sizeof(request.osInfo.systemName));
  KZSimSystemOS served(1);
  ASSERT_TRUE(served.lookupSystemOS(&request));
  EXPECT_EQ(served.getSystemOSId(), 6u);
  EXPECT_EQ(served.getOSId(), 6u);
  // Later id lookups take the request path: the id stands as it is, with
  // the hardware id all ones.
  ASSERT_TRUE(served.lookupSystemOS(63ul));
  EXPECT_EQ(served.getSystemOSId(), 63u);
  EXPECT_EQ(served.getHardwareId(), ~0ul);
  EXPECT_STREQ(served.getOSName(), "Windows Server 2008");

  KZSimSystemOS fresh(1);
  ASSERT_TRUE(fresh.lookupSystemOS(63ul));
  EXPECT_EQ(fresh.getSystemOSId(), 63u);
  EXPECT_EQ(fresh.getHardwareId(), 0u);
}

TEST_F(OSLookupTest, ClientOSClass) {
  Exec(
      "INSERT INTO APP_Client(id, name, simOperatingSystemId) VALUES "
      "(10, 'win', 63), (11, 'nw', 10), (12, 'filer', 16), (13, 'lost', 4242)");
  struct Case {
    unsigned long clientId;
    int wantClass;
  } cases[] = {{2, 2}, {10, 1}, {11, 3}, {12, 0}, {13, 0}, {99, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientId);
    EXPECT_EQ(getClientOS(c.clientId), c.wantClass);
  }
}

TEST_F(OSLookupTest, AppTypeName) {
  KZSimSystemOS os(1);
  char name[16];
  int length = sizeof(name);
  ASSERT_TRUE(os.getAppTypeName(1002, 2, name, &length));
  EXPECT_STREQ(name, "MediaAgent");
  EXPECT_FALSE(os.getAppTypeName(1002, 2, nullptr, &length));
  EXPECT_EQ(os.getLastError(), 0x4000005u);
}

TEST(OSIdMappingTest, OnlyIds200To213ForVersions12And13) {
  struct Case {
    unsigned long id;
    unsigned int version;
    unsigned long want;
  } cases[] = {
      {205, 12, 30}, {205, 13, 113}, {205, 14, 205}, {205, 15, 205}, {205, 11, 205},
      {200, 12, 62}, {213, 13, 94},  {206, 13, 20},  {199, 12, 199}, {214, 13, 214},
  };
  for (const Case& c : cases) {
    unsigned long id = c.id;
    GetMappedOlderSIMOSIDIfRequired(id, c.version);
    EXPECT_EQ(id, c.want) << c.id << " v" << c.version;
  }
}

}  // namespace
