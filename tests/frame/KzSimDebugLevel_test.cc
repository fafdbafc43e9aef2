// The debug level a request checks follows the settings file as it is on
// disk, without a look at the file for every request: an edit the process
// is not told of (by hand, by another process) is taken up within a second.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSim.h"
#include "platform/pi/settings.h"
#include "support/temp_home.h"
#include "support/eventually.h"

namespace {

using kztest::TempHome;

using kztest::Eventually;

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

TEST(KZSimDebugLevel, AHandEditIsTakenUp) {
  TempHome home("inst", "[KZD]\nnSIM_7_0_DEBUG = 0\n");
  KZSim zero;  // read 0: it reads the setting again on each check
  EXPECT_FALSE(zero.isSIMDebugLevel(2));
  EXPECT_FALSE(FreshSessionSees(2));
  ASSERT_TRUE(SaveByHand("[KZD]\nnSIM_7_0_DEBUG = 2\n"));
  EXPECT_TRUE(Eventually([&] { return zero.isSIMDebugLevel(2); }));
  EXPECT_TRUE(FreshSessionSees(2));
  // Lowered in place, of the same size: the next sessions follow.
  ASSERT_TRUE(EditInPlace("[KZD]\nnSIM_7_0_DEBUG = 4\n"));
  EXPECT_TRUE(Eventually([] { return FreshSessionSees(4) && !FreshSessionSees(2); }));
  // A write of the process itself is seen at once.
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "KZD", "nSIM_7_0_DEBUG", 2));
  EXPECT_TRUE(FreshSessionSees(2));
  EXPECT_FALSE(FreshSessionSees(4));
}

// Every connection's thread checks the level through the one cache while
// the file is edited by hand and written by the process.
TEST(KZSimDebugLevelThreads, ChecksWhileTheSettingsChange) {
  TempHome home("inst", "[KZD]\nnSIM_7_0_DEBUG = 1\n");
  std::atomic<bool> stop{false};
  std::atomic<int> saw_last{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      bool counted = false;
      while (!stop) {
        KZSim sim;
        sim.getEvMgr().Debug("threads", "%s", "a debug line of a request");
        if (sim.isSIMDebugLevel(8) && !counted) {
          counted = true;
          ++saw_last;
        }
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(i % 2 != 0 ? SaveByHand("[KZD]\nnSIM_7_0_DEBUG = 2\n")
                           : kzplatform::SettingSetNumber("inst", "KZD", "nSIM_7_0_DEBUG", 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(SaveByHand("[KZD]\nnSIM_7_0_DEBUG = 8\n"));
  const bool all = Eventually([&] { return saw_last == 8; });
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(all) << saw_last << " of 8 threads saw the last edit";
}

}  // namespace
