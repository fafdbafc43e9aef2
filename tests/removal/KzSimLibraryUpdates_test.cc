// The updates KZSimDb hands to libraries it opens itself (PatchBaselineLib,
// SharePointConfigLib), with the real libraries of the build: the answer,
// what the entry received, the line logged, and whether the process-wide
// handle is left loaded (after a failure) or closed (after a success).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_recorder.h"
#include "platform/lib/sibling_calls.h"
#include "removal/KzSimLibraryHandles.h"
#include "support/test_db.h"

namespace {

// Takes the handle's own mutex, so the answer never falls in the middle of another thread's load
// or unload. The mutex is not recursive: a caller already holding handle.mu must not call this or
// Close.
bool IsLoaded(KzSimLibraryHandle& handle) {
  std::lock_guard<std::mutex> held(handle.mu);
  return handle.lib.IsLoaded();
}
// Brings a handle back to the unloaded state under the same lock. It is also called on handles
// that are already closed, as in TearDown after a successful update.
void Close(KzSimLibraryHandle& handle) {
  std::lock_guard<std::mutex> held(handle.mu);
  handle.lib.Unload();
}

// Whether a debug line of `tag` reads `text` exactly.
bool Logged(const kzplatform::EventRecorder& rec, const char* tag, const std::string& text) {
  // The whole text must match, trailing blanks included: the expected "Successfully get
  // UpdateBaselineStatusForAppType  " ends in two spaces.
  for (const auto& line : rec.debugLines(tag)) {
    if (line.text == text) return true;
  }
  return false;
}

class LibraryUpdatesTest : public ::testing::Test {
 protected:
  // Client 10 is the only client inserted here; the failing cases with client 99 depend on that id
  // staying absent.
  void SetUp() override {
    ASSERT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'box', 'b')"),
              "");
  }
  // Faults and library handles outlive a single test. A failed ASSERT leaves the test body before
  // its own FaultClear, and failure cases leave a library loaded, so both are reset here to keep
  // the next test independent.
  void TearDown() override {
    kzplatform::FaultClear();
    Close(PatchBaselineLibHandle());
    Close(SharePointConfigLibHandle());
  }

  kztest::TestDb db_;
  kzplatform::EventRecorder rec_;
  kzplatform::SiblingCallRecorder calls_;
};

TEST_F(LibraryUpdatesTest, UpdateBaselineStatus) {
  const struct {
    const char* what;
    unsigned long clientId;
    bool callersTran;
    const char* fault;  // failed once with code 5, or null
    bool result;
    // Separates a failure to load, which leaves the handle empty, from a missing or failing entry,
    // which leaves the library loaded.
    bool loadedAfter;
    std::vector<std::string> args;  // of the entry's one call; empty: not called
    std::string line;               // a line logged
  } cases[] = {
      // clang-format off
      {"success: the library is closed", 10, false, nullptr, true, false,
       {"clientId=10", "appType=24", "tran=null"}, "Successfully Unloaded PatchBaselineLib.dll"},
      {"in the caller's transaction", 10, true, nullptr, true, false,
       {"clientId=10", "appType=24", "tran=set"}, "Successfully get UpdateBaselineStatusForAppType  "},
      {"the entry fails: the library stays", 10, false, "sib.UpdateBaselineStatusForAppType",
       false, true, {"clientId=10", "appType=24", "tran=null"},
       "Failed to get UpdateBaselineStatusForAppType"},
      {"an unknown client", 99, false, nullptr, false, true,
       {"clientId=99", "appType=24", "tran=null"}, "Failed to get UpdateBaselineStatusForAppType"},
      {"the entry is missing", 10, false, "lib.entry", false, true, {},
       "KZSimDb::UpdateBaselineStatus: Failed to load entry point UpdateBaselineStatusForAppType "
       "with Error = 5"},
      {"the library cannot be loaded", 10, false, "lib.load", false, false, {},
       "Failed to load [libPatchBaselineLib.so] with Error = 5"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left the library loaded; starting closed makes loadedAfter the
    // effect of this call alone.
    Close(PatchBaselineLibHandle());
    rec_.Clear();
    calls_.Clear();
    KZSimDb simdb;
    // The injected 5 is what the load and entry-point cases expect to find again in their "with
    // Error = 5" lines.
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, 5);
    DBtran tran(false);
    if (c.callersTran) {
      ASSERT_EQ(tran.startTran(), 0);
    }
    EXPECT_EQ(simdb.UpdateBaselineStatus(c.clientId, 24, c.callersTran ? &tran : nullptr),
              c.result);
    // The test started this transaction, so the test ends it, whatever the update answered.
    if (c.callersTran) {
      EXPECT_EQ(tran.rollbackTran(), 0);
    }
    // A fault the call never reached would otherwise stay armed and hit a later case.
    kzplatform::FaultClear();
    EXPECT_EQ(IsLoaded(PatchBaselineLibHandle()), c.loadedAfter);
    const auto calls = calls_.calls("UpdateBaselineStatusForAppType");
    EXPECT_EQ(calls.size(), c.args.empty() ? 0u : 1u);
    // The size check above does not stop the test, so the index needs its own guard.
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].args, c.args);
    }
    EXPECT_TRUE(Logged(rec_, "KZSimDb::UpdateBaselineStatus", c.line)) << c.line;
  }
}

TEST_F(LibraryUpdatesTest, UpdateSRMDB) {
  const struct {
    const char* what;
    uint64_t value;
    const char* fault;  // failed once with code `code`, or null
    // Through the plain entry key, code 5 comes back as both result and error code; through the
    // ".errorCode" key, 7 reaches the error code only. The second case shows that a result of 0 is
    // not enough for success.
    uint64_t code;
    bool result;
    int resultOut, errorCodeOut;  // -1: untouched
    bool loadedAfter;
    const char* valueArg;  // as the entry received it; null: not called
    std::string line;
    // Stays 0 even when the library or its entry cannot be loaded. Among these cases only the
    // refused number sets it, so the returned bool is what tells failure.
    unsigned long lastError;
  } cases[] = {
      // clang-format off
      {"success: the library is closed", 7, nullptr, 0, true, 0, 0, false, "value=7",
       "Successfully Unloaded SharePointConfigLib.dll", 0},
      {"the largest number that fits", UINT32_MAX, nullptr, 0, true, 0, 0, false,
       "value=4294967295", "Successfully updated SRM DB  ", 0},
      {"a failed result: the library stays", 7, "sib.srmSPWebServerConfiguration", 5, false, 5,
       5, true, "value=7", "Failed to update SRM DB:: nResult [5] out_errorCode [5]", 0},
      {"result 0 with error code 7", 7, "sib.srmSPWebServerConfiguration.errorCode", 7, false, 0,
       7, true, "value=7", "Failed to update SRM DB:: nResult [0] out_errorCode [7]", 0},
      {"a number above 32 bits is refused, not cut", uint64_t{1} << 32, nullptr, 0, false, -1, -1,
       false, nullptr,
       "The number [4294967296] does not fit in 32 bits: SRM DB not updated.", 0x4000005},
      {"the entry is missing", 7, "lib.entry", 5, false, -1, -1, true, nullptr,
       "KZSimDb::UpdateSRMDB: Failed to load entry point srmSPWebServerConfiguration with "
       "Error = 5", 0},
      {"the library cannot be loaded", 7, "lib.load", 5, false, -1, -1, false, nullptr,
       "Failed to load SharePointConfigLib.dll with Error = 5", 0},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Close(SharePointConfigLibHandle());
    rec_.Clear();
    calls_.Clear();
    KZSimDb simdb;
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, c.code);
    // No case expects the entry to write -1, so finding it afterwards proves the output was left
    // alone.
    int errorCode = -1;
    int result = -1;
    std::string errorText;
    EXPECT_EQ(simdb.UpdateSRMDB("site", "web", "http://web.test", "pool", c.value, errorCode,
                                errorText, result, nullptr),
              c.result);
    kzplatform::FaultClear();
    EXPECT_EQ(result, c.resultOut);
    EXPECT_EQ(errorCode, c.errorCodeOut);
    EXPECT_EQ(IsLoaded(SharePointConfigLibHandle()), c.loadedAfter);
    EXPECT_EQ(simdb.getLastError(), c.lastError);
    const auto calls = calls_.calls("srmSPWebServerConfiguration");
    // This has to be an ASSERT: once it holds, a recorded call implies a non-null valueArg, and
    // building a std::string from null below would be undefined.
    ASSERT_EQ(calls.size(), c.valueArg == nullptr ? 0u : 1u);
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].args,
                (std::vector<std::string>{"text1=\"site\"", "text2=\"web\"",
                                          "text3=\"http://web.test\"", "text4=\"pool\"",
                                          c.valueArg, "tran=null"}));
    }
    EXPECT_TRUE(Logged(rec_, "KZSimDb::UpdateSRMDB", c.line)) << c.line;
  }
}

// A library left loaded by a failure is loaded again into the same handle by
// the next call, and closed once that call succeeds.
TEST_F(LibraryUpdatesTest, ALaterSuccessClosesWhatAFailureLeftLoaded) {
  // The loaded state belongs to the process-wide handle. Client 99 makes the entry fail after
  // loading, and client 10 then succeeds.
  KZSimDb simdb;
  EXPECT_FALSE(simdb.UpdateBaselineStatus(99, 24, nullptr));
  EXPECT_TRUE(IsLoaded(PatchBaselineLibHandle()));
  EXPECT_TRUE(simdb.UpdateBaselineStatus(10, 24, nullptr));
  EXPECT_FALSE(IsLoaded(PatchBaselineLibHandle()));
}

// Two threads calling each update at once: each call loads, calls and closes
// its library under the handle's lock (clean under ThreadSanitizer).
TEST(LibraryUpdateThreads, TwoThreadsCallEachUpdateAtOnce) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec("INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'box', 'b')"), "");
  constexpr int kRounds = 20;
  // Each thread writes only its own element, so no lock is needed; the sum is read after both
  // joins.
  int failures[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // t is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([t, &failures] {
      // Each thread has its own KZSimDb, leaving the database and the two library handles as what
      // they share.
      KZSimDb simdb;
      for (int i = 0; i < kRounds; ++i) {
        int errorCode = 0;
        int result = 0;
        std::string errorText;
        if (!simdb.UpdateBaselineStatus(10, 24, nullptr)) ++failures[t];
        if (!simdb.UpdateSRMDB("a", "b", "c", "d", static_cast<uint64_t>(i), errorCode, errorText,
                               result, nullptr)) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures[0] + failures[1], 0);
  // All 40 calls of each update succeeded, and each success closes its library, so whichever
  // thread finishes last leaves both handles unloaded.
  EXPECT_FALSE(IsLoaded(PatchBaselineLibHandle()));
  EXPECT_FALSE(IsLoaded(SharePointConfigLibHandle()));
}

}  // namespace
