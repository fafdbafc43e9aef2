// Installs sent at once to a real kzsimd: each registered whole, none refused
// as busy, and the service's database descriptors held within its pool's
// bound however many come.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/install_request.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

// The pool's bound on the connections to one file; each holds the file and
// its log, and the shared-memory index is one per process. SQLite opens all
// three read-write; the flush after each commit opens the log read-only for
// its sync, outside the pool, one per commit being flushed, so only the
// read-write descriptors are the pool's to bound.
constexpr int kPoolBound = 8;
constexpr int kMostDescriptors = 2 * kPoolBound + 1;

class InstallBurst : public ::testing::Test {
 protected:
  void SetUp() override {
    // No busy wait: a writer of the service that fell into SQLite's busy
    // handler instead of queueing at the writer gate fails as busy at once.
    ASSERT_GT(server_.StartWithArgs(db_.home().dir(), "inst", {"--busy-timeout", "0"}), 0);
    ASSERT_TRUE(server_.FocusClient("client"));
  }

  // Registers `client` with agents 29, 10 and 1; its id, or 0 after
  // recording why in *failure.
  static unsigned long Install(const std::string& client, std::string* failure) {
    KZH_InstallClientReq_t request =
        kzhost::InstallRequest(client, client + ".example.test", 6, 14, {29, 10, 1});
    unsigned long type = 0;
    std::vector<char> bytes;
    // The last of a burst waits for all the others: no limit but the test's.
    if (!kztest::AskDispatcher(KZH_REQ_InstallClient, &request, sizeof(request), &type, &bytes,
                               0)) {
      *failure = client + ": no answer";
      return 0;
    }
    KZH_InstallClientRsp_t reply;
    if (type != KZH_RSP_InstallClient || bytes.size() < sizeof(reply)) {
      *failure = client + ": answered type " + std::to_string(type);
      return 0;
    }
    std::memcpy(static_cast<void*>(&reply), bytes.data(), sizeof(reply));
    if (reply.Status != 0 || reply.ClientId == 0) {
      *failure = client + ": status " + std::to_string(reply.Status) + ", code " +
                 std::to_string(reply.ErrorCode);
      return 0;
    }
    return reply.ClientId;
  }

  // Installs `count` clients "<prefix><n>" at once, each on its own
  // connection; their ids, or fails the test. While they run, *peak (when
  // given) gets the most database descriptors the service held.
  std::vector<unsigned long> InstallAtOnce(const std::string& prefix, int count, int* peak) {
    std::vector<unsigned long> ids(static_cast<size_t>(count), 0);
    std::vector<std::string> failures(static_cast<size_t>(count));
    std::atomic<int> done{0};
    std::vector<std::thread> installers;
    for (int i = 0; i < count; ++i) {
      installers.emplace_back([&, i] {
        ids[i] = Install(prefix + std::to_string(i), &failures[i]);
        ++done;
      });
    }
    while (peak != nullptr && done.load() < count) {
      *peak = std::max(*peak, Descriptors());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& t : installers) t.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    if (std::count(failures.begin(), failures.end(), "") != count) {
      for (const std::string& line : server_.LogLines("Error [")) ADD_FAILURE() << line;
    }
    return ids;
  }

  // The service's descriptors open read-write on kzsim.db, its log or its
  // index: its connections'.
  int Descriptors() const {
    const std::string proc = "/proc/" + std::to_string(server_.pid());
    const std::string db = db_.home().path("db/kzsim.db");
    int count = 0;
    DIR* d = opendir((proc + "/fd").c_str());
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d)) {
      char target[PATH_MAX];
      ssize_t n = readlink((proc + "/fd/" + e->d_name).c_str(), target, sizeof(target) - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(db, 0) == 0 &&
          ReadWrite(proc + "/fdinfo/" + e->d_name)) {
        ++count;
      }
    }
    closedir(d);
    return count;
  }

  // Whether the descriptor `fdinfo` describes is open read-write; false once
  // it is closed.
  static bool ReadWrite(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    std::string key;
    while (in >> key) {
      unsigned long flags = 0;
      if (key == "flags:") return (in >> std::oct >> flags) && (flags & O_ACCMODE) == O_RDWR;
    }
    return false;
  }

  // The rows of client `id` per table: its client row and every row whose
  // clientId names it.
  std::map<std::string, int> RowsOf(unsigned long id) const {
    const std::string n = std::to_string(id);
    const auto lines = kztest::DumpRows(
        db_.path(), [&n](const std::string& table, const std::vector<std::string>& columns) {
          if (table == "APP_Client") return "id = " + n;
          for (const std::string& c : columns) {
            if (strcasecmp(c.c_str(), "clientId") == 0) return "clientId = " + n;
          }
          return std::string();
        });
    std::map<std::string, int> tables;
    for (const std::string& line : lines) ++tables[line.substr(0, line.find('|'))];
    return tables;
  }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
};

// Eight at once each write what one install alone writes.
TEST_F(InstallBurst, EightAtOnceAreEachWholeAndNoneBusy) {
  std::string failure;
  const unsigned long alone = Install("alone", &failure);
  ASSERT_NE(alone, 0u) << failure;
  const std::map<std::string, int> whole = RowsOf(alone);
  ASSERT_GE(whole.size(), 3u);
  const std::vector<unsigned long> ids = InstallAtOnce("burst", 8, nullptr);
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_NE(ids[i], 0u) << i;
    EXPECT_EQ(RowsOf(ids[i]), whole) << "burst" << i;
  }
  std::vector<unsigned long> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

// 64 at once: every one registered, and the service never holds more
// descriptors on its database than its pool's connections need.
TEST_F(InstallBurst, SixtyFourAtOnceKeepTheDescriptorsWithinThePoolsBound) {
  int peak = 0;
  const std::vector<unsigned long> ids = InstallAtOnce("many", 64, &peak);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0ul), 0);
  EXPECT_GT(peak, 0);
  EXPECT_LE(peak, kMostDescriptors);
  EXPECT_LE(Descriptors(), kMostDescriptors);
}

}  // namespace
