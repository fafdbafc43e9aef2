// The debug level a request checks follows the settings file as it is on
// disk, without a look at the file for every request: an edit the process
// is not told of (by hand, by another process) is taken up within a second
// on the caches' clock, which these tests stop and move by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSim.h"
#include "platform/base/cache_clock.h"
#include "platform/pi/settings.h"
#include "support/temp_home.h"

namespace {

using kztest::TempHome;
using std::chrono::milliseconds;

// An editor's save: a new file put in place of the old one.
bool SaveByHand(const std::string& text) {
  const std::string path = kzplatform::SettingsPath("inst");
  return kztest::WriteFile(path + ".edit", text) &&
         std::rename((path + ".edit").c_str(), path.c_str()) == 0;
}

// An edit in place, the file keeping its inode.
bool EditInPlace(const std::string& text) {
  std::FILE* f = std::fopen(kzplatform::SettingsPath("inst").c_str(), "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && ok;
}

bool FreshSessionSees(unsigned long bit) {
  KZSim sim;
  return sim.isSIMDebugLevel(bit);
}

TEST(KZSimDebugLevel, AHandEditIsTakenUpWithinASecond) {
  TempHome home("inst", "[KZD]\nnSIM_7_0_DEBUG = 0\n");
  kzplatform::TestCacheClock clock;
  KZSim zero;  // read 0: it reads the setting again on each check
  EXPECT_FALSE(zero.isSIMDebugLevel(2));
  EXPECT_FALSE(FreshSessionSees(2));

  // Raised by an editor's save: not before the second is out, at once after.
  ASSERT_TRUE(SaveByHand("[KZD]\nnSIM_7_0_DEBUG = 2\n"));
  EXPECT_FALSE(zero.isSIMDebugLevel(2));
  EXPECT_FALSE(FreshSessionSees(2));
  clock.Advance(milliseconds(999));
  EXPECT_FALSE(zero.isSIMDebugLevel(2));
  EXPECT_FALSE(FreshSessionSees(2));
  clock.Advance(milliseconds(1));
  EXPECT_TRUE(zero.isSIMDebugLevel(2));
  EXPECT_TRUE(FreshSessionSees(2));

  // Moved from 2 to 4 in place, the file keeping its inode and size, right
  // after the last read: the same, whatever the file times say.
  ASSERT_TRUE(EditInPlace("[KZD]\nnSIM_7_0_DEBUG = 4\n"));
  EXPECT_TRUE(FreshSessionSees(2));
  clock.Advance(milliseconds(999));
  EXPECT_FALSE(FreshSessionSees(4));
  clock.Advance(milliseconds(1));
  EXPECT_TRUE(FreshSessionSees(4));
  EXPECT_FALSE(FreshSessionSees(2));

  // A write of the process itself is seen at once.
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "KZD", "nSIM_7_0_DEBUG", 2));
  EXPECT_TRUE(FreshSessionSees(2));
  EXPECT_FALSE(FreshSessionSees(4));
}

// Every connection's thread checks the level through the one cache, and
// writes debug lines, while the file is edited by hand and written by the
// process: for ThreadSanitizer, which runs it in the group "caches". Once
// the last edit is made and its second is out, each thread's next check
// sees it.
TEST(KZSimDebugLevelThreads, ChecksWhileTheSettingsChange) {
  TempHome home("inst", "[KZD]\nnSIM_7_0_DEBUG = 1\n");
  kzplatform::TestCacheClock clock;
  constexpr int kThreads = 8;
  std::atomic<bool> last_due{false};
  std::atomic<int> saw_last{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (;;) {
        const bool due = last_due.load();
        KZSim sim;
        sim.getEvMgr().Debug("threads", "%s", "a debug line of a request");
        const bool seen = sim.isSIMDebugLevel(8);
        if (due) {
          if (seen) ++saw_last;
          return;
        }
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(i % 2 != 0 ? SaveByHand("[KZD]\nnSIM_7_0_DEBUG = 2\n")
                           : kzplatform::SettingSetNumber("inst", "KZD", "nSIM_7_0_DEBUG", 4));
    clock.Advance(milliseconds(300));
  }
  EXPECT_TRUE(SaveByHand("[KZD]\nnSIM_7_0_DEBUG = 8\n"));
  clock.Advance(milliseconds(1000));
  last_due = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(saw_last, kThreads);
}

}  // namespace
