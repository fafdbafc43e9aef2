/*
 * Exercises the loading of the policy library, the look-up of its entries, and the sim* forwarders
 * that call them. Scenarios that depend on what is already loaded run in a child process and
 * report by a returned string, empty for success. The rest run in the test process and check
 * results directly. Debug lines captured by EventRecorder show how often a load was tried and why
 * it failed, and SiblingCallRecorder shows which arguments reached an entry.
 */
#include "KzSim/KzSimLoadDll.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/db_tran.h"
#include "platform/ev/ev_recorder.h"
#include "platform/base/fault.h"
#include "platform/lib/sibling_calls.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

using kzplatform::EventRecorder;
using kzplatform::SiblingCall;

const std::string kLibDir = KZ_LIB_DIR;

// Matches only the start of the text, so callers can leave out parts that vary, such as a loader's
// error text. A line shorter than the prefix never counts.
int CountLines(const EventRecorder& rec, const std::string& tag, const std::string& prefix) {
  int n = 0;
  for (const auto& line : rec.debugLines(tag)) {
    if (line.text.compare(0, prefix.size(), prefix) == 0) ++n;
  }
  return n;
}

// The result tells only whether the write worked; the source is read without a check of its own.
bool CopyFile(const std::string& from, const std::string& to) {
  return kztest::WriteFile(to, kztest::ReadFile(from));
}

// The loader is process-wide and never unloads, so every scenario that needs
// it to start with nothing loaded runs in a fresh process: a death test in
// the "threadsafe" style re-executes the test binary for it. The scenario
// returns "" when it went as expected, else what went wrong (printed by the
// child, whose exit status fails the test).
void RunInFreshProcess(std::string (*scenario)()) {
  std::string failure = scenario();
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  // Leaves without running static destructors or exit handlers. These would also flush streams, so
  // stderr is flushed by hand first.
  std::_Exit(failure.empty() ? 0 : 1);
}
// The style is set here because it must be in force when EXPECT_EXIT runs. The empty pattern
// accepts any stderr output, so the exit status alone decides.
#define EXPECT_SCENARIO(scenario)                 \
  GTEST_FLAG_SET(death_test_style, "threadsafe"); \
  EXPECT_EXIT(RunInFreshProcess(scenario), ::testing::ExitedWithCode(0), "")

std::string EightThreadsLoadOnce() {
  kztest::TempHome home("inst", "");
  EventRecorder rec;
  // Both vectors get their full size before the threads start, so each thread writes its own
  // element and nothing is reallocated. The results are int because elements of vector<bool> share
  // storage and concurrent writes to them would race.
  std::vector<void*> found(8, nullptr);
  std::vector<int> ok(8, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value; by reference, a thread could see it after the loop had moved
    // on.
    threads.emplace_back([&, i] { ok[i] = GetPolicyAPIEntryPoint("GetOEMInfo", found[i]); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    // Comparing with found[0] shows that the threads got the same address, not merely some
    // address.
    if (!ok[i] || found[i] == nullptr || found[i] != found[0]) {
      return "thread " + std::to_string(i) + " did not get the entry";
    }
  }
  if (CountLines(rec, "LoadDll", "Loading library ") != 1) return "not loaded exactly once";
  if (CountLines(rec, "LoadDll", "Successfully loaded library ") != 1) return "no success line";
  // A later look-up of another entry loads nothing more.
  void* fn = nullptr;
  if (!GetPolicyAPIEntryPoint("GetOEMId", fn) || fn == nullptr) return "second entry missing";
  if (CountLines(rec, "LoadDll", "Loading library ") != 1) return "loaded again";
  return "";
}

TEST(LoadDll, EightThreadsAskingAtOnceLoadTheLibraryOnce) {
  EXPECT_SCENARIO(&EightThreadsLoadOnce);
}

std::string MissingFileThenPresent() {
  kztest::TempHome home("inst", "");
  kzplatform::SetLibrarySearchPath({home.path("bin")});
  EventRecorder rec;
  // The failure line and the later GetPath() must both name this path directly in home.dir(),
  // although the search path given is home.path("bin").
  const std::string path = home.dir() + "/libInstallPolicyLib.so";
  CZhLibrary* lib = nullptr;
  if (LoadDll("InstallPolicyLib", lib)) return "loaded without a file";
  const std::string expected = "LoadLibrary() Failed to load " + path + " Error [";
  if (CountLines(rec, "LoadDll", expected) != 1) return "no load failure line for " + path;
  bool named = false;
  for (const auto& line : rec.debugLines("LoadDll")) {
    // Looks for the system's own reason in the error line, not just the fixed text in front of it.
    if (line.error && line.text.find("No such file") != std::string::npos) named = true;
  }
  if (!named) return "the failure line does not give the loader's reason";
  void* fn = nullptr;
  // The entry look-up has to fail as well, with a line of its own under GetAPIEntryPoint.
  if (GetPolicyAPIEntryPoint("GetOEMInfo", fn)) {
    return "entry found without the library";
  }
  if (CountLines(rec, "GetAPIEntryPoint", "InstallPolicyLib is not loaded") != 1) {
    return "no 'is not loaded' line";
  }

  // The file appears only after two failed attempts, so the next call succeeds only if a failure
  // is not remembered as final.
  if (!CopyFile(kLibDir + "/libInstallPolicyLib.so", path)) return "cannot copy the library";
  if (!LoadDll("InstallPolicyLib", lib) || lib == nullptr || !lib->IsLoaded()) {
    return "not loaded once the file is there";
  }
  if (lib->GetPath() != path) return "loaded " + lib->GetPath();
  // Taken as a baseline instead of expecting 1, since the failed attempts may have added such
  // lines too. Only an increase after this point means a second load.
  const int loads = CountLines(rec, "LoadDll", "Loading library ");
  if (!LoadDll("InstallPolicyLib", lib)) return "a later call failed";
  if (CountLines(rec, "LoadDll", "Loading library ") != loads) return "loaded again";
  return "";
}

TEST(LoadDll, MissingFileFailsWithItsTextAndALaterCallLoadsIt) {
  EXPECT_SCENARIO(&MissingFileThenPresent);
}

// A library without the entry: the forwarder says so and returns -1, leaving
// its outputs alone.
std::string ForwarderWithoutItsEntry() {
  kztest::TempHome home("inst", "");
  kzplatform::SetLibrarySearchPath({home.path("bin")});
  // A real library under the wrong name: loading succeeds and only the search for GetOEMInfo
  // fails, which is the case wanted here.
  if (!CopyFile(kLibDir + "/libPatchBaselineLib.so", home.path("bin/libInstallPolicyLib.so"))) {
    return "cannot copy the library";
  }
  EventRecorder rec;
  // Recognizable start values, so that any write to an output on the failure path shows up.
  std::string name = "unchanged";
  long id = 7;
  bool flag = true;
  if (simGetOEMInfo(name, id, flag) != -1) return "simGetOEMInfo did not return -1";
  if (name != "unchanged" || id != 7 || !flag) return "outputs were touched";
  // Two layers report the failure: the forwarder under its own name, and GetAPIEntryPoint below
  // with the import error.
  if (CountLines(rec, "simGetOEMInfo", "Failed to get entry point for [GetOEMInfo]") != 1) {
    return "no missing-entry line";
  }
  if (CountLines(rec, "GetAPIEntryPoint",
                 "ERROR: GetProcAddress() Failed to import [GetOEMInfo]. Error ") != 1) {
    return "no import failure line";
  }
  DBtran* none = nullptr;
  // This forwarder returns a bool, so its failure is false where simGetOEMInfo gives -1.
  if (simUpdateSimClientApplication(1, 2, "9.0", 0, 4, 0, 1, none)) return "update succeeded";
  return "";
}

TEST(LoadDll, ForwarderWithoutItsEntryReturnsMinusOne) {
  EXPECT_SCENARIO(&ForwarderWithoutItsEntry);
}

// Needs no fresh process: both calls are refused for the library's name, whatever is already
// loaded.
TEST(LoadDll, OnlyTheTwoKnownLibraries) {
  kztest::TempHome home("inst", "");
  EventRecorder rec;
  CZhLibrary* lib = nullptr;
  EXPECT_FALSE(LoadDll("PeerInstallLib", lib));
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(CountLines(rec, "LoadDll", "Invalid library name PeerInstallLib"), 1);
  // Starts as a non-null pointer, so the check for null proves that a failed look-up clears the
  // output.
  void* fn = &fn;
  EXPECT_FALSE(GetAPIEntryPoint("PeerInstallLib", "simCSAreJobsRunning", fn));
  EXPECT_EQ(fn, nullptr);
}

// Each forwarder hands its arguments to its entry in the same order and
// passes the entry's result back.
TEST(LoadDllForwarders, ArgumentsArriveInOrderAndResultsComeBack) {
  kztest::TestDb db("inst", "");
  // Client 10 exists and client 99 does not; the calls below use 99 to get a failure result back
  // through a forwarder.
  ASSERT_EQ(db.Exec("INSERT INTO APP_Client(id, name, releaseId) VALUES (10, 'alpha', 12)"), "");
  kzplatform::SiblingCallRecorder calls;
  using Args = std::vector<std::string>;
  // Expects exactly one recorded call of the entry, then clears the recorder so the next check
  // starts from zero. The calls are copied before the clearing, and an empty list gives empty
  // arguments instead of an index out of range.
  auto only = [&](const char* entry) {
    auto c = calls.calls(entry);
    EXPECT_EQ(c.size(), 1u) << entry;
    calls.Clear();
    return c.empty() ? Args() : c[0].args;
  };
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);

  std::string name, error;
  long oem = 0;
  // Starts as true because the entry answers false; an output never written would be noticed.
  bool flag = true;
  EXPECT_EQ(simGetOEMInfo(name, oem, flag), 0);
  EXPECT_EQ(name, "Default");
  EXPECT_EQ(oem, 1);
  EXPECT_FALSE(flag);
  EXPECT_EQ(only("GetOEMInfo"), Args{});

  int oemId = 0;
  EXPECT_EQ(simGetOEMId(oemId, error, &tran), 0);
  EXPECT_EQ(oemId, 1);
  EXPECT_EQ(only("GetOEMId"), Args{"tran=set"});

  EXPECT_TRUE(simUpdateSimClientApplication(10, 21, "9.0", 4, 33, 6, 3, &tran));
  // The numeric arguments all differ, so two swapped ones would show. The unused ones are checked
  // too, since they must keep their places.
  EXPECT_EQ(only("UpdateSimClientApplication"),
            (Args{"clientId=10", "osId=21", "releaseText=\"9.0\"", "unused1=4", "appType=33",
                  "unused2=6", "number=3", "tran=set"}));
  EXPECT_FALSE(simUpdateSimClientApplication(99, 21, "9.0", 4, 33, 6, 3, &tran));
  // Drops the record of the failed call, which was made only for its result.
  calls.Clear();

  EXPECT_EQ(simPreConfigForDummyApptypes50Later(10, 1016, 7, true, &tran), 0);
  EXPECT_EQ(only("PreConfigForDummyApptypes50Later"),
            (Args{"clientId=10", "appType=1016", "passThrough=7", "configure=true", "tran=set"}));
  // An error code from the entry comes back unchanged, here with no transaction passed.
  EXPECT_EQ(simPreConfigForDummyApptypes50Later(99, 1016, 7, false, nullptr), 0x4000091);
  calls.Clear();

  bool installed = false;
  EXPECT_EQ(simIsInstalled(installed, 10, 1016, 7, error, &tran), 0);
  EXPECT_TRUE(installed);
  EXPECT_EQ(only("IsInstalled"), (Args{"clientId=10", "appType=1016", "licType=7", "tran=set"}));

  // Takes the transaction before the error text, the reverse of simGetOEMId and simIsInstalled.
  EXPECT_EQ(simCleanupUAInfo(10, &tran, error), 0);
  EXPECT_EQ(only("cleanupUAInfo"), (Args{"clientId=10", "tran=set"}));
  // Makes the next cleanupUAInfo fail with a chosen code, which the forwarder must return as it
  // is, together with a non-empty error text.
  kzplatform::FaultArm("sib.cleanupUAInfo", 1, 0x4000143);
  EXPECT_EQ(simCleanupUAInfo(10, &tran, error), 0x4000143);
  EXPECT_FALSE(error.empty());

  // None of them ended the caller's transaction.
  EXPECT_TRUE(tran.isOpen());
}

}  // namespace
