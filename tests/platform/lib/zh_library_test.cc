/*
 * Tests two layers of library loading. CZhLibrary loads a shared library from a path or along the
 * search path, then looks up entries by name and reports failures as CZhError. KZPI_Library starts
 * from a key and an entry name, resolves both through the settings of the instance in focus, and
 * keeps the last error for the caller to read after a null entry point. The search path and fault
 * table outlive a single library object, so tests that change them must not disturb later ones.
 */
#include "platform/lib/zh_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/base/fault.h"
#include "platform/lib/kzpi_library.h"
#include "support/temp_home.h"

namespace {

using kzplatform::kLibBadArgument;
using kzplatform::kLibLoadFailed;
using kzplatform::kLibNoEntry;
using kzplatform::kLibNotLoaded;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class LibraryTest : public ::testing::Test {
 protected:
  // The settings text is a constructor argument so that a derived fixture can have its
  // configuration in place before the test body runs.
  explicit LibraryTest(const std::string& settings = "") : home_("inst", settings) {}
  // The search path is shared by all libraries in the process, so a test that narrows it would
  // otherwise make later loads fail.
  ~LibraryTest() override { kzplatform::ResetLibrarySearchPath(); }

  kztest::TempHome home_;
};

TEST(ZhLibraryName, PlatformFileNameOfABaseName) {
  const struct {
    const char* base;
    const char* file;
  } cases[] = {
      {"InstallPolicyLib", "libInstallPolicyLib.so"},
      {"PeerInstallLib", "libPeerInstallLib.so"},
      {"libMediaAgentConfigLib.so", "libMediaAgentConfigLib.so"},
  };
  // A base name gains the lib prefix and .so suffix; a name that already has both comes back
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(CZhLibrary::GetLibraryNameForName(c.base), c.file);
}

// A path with no file behind it is looked for by its file name along the
// search path; the default path holds the directory the build puts the
// sibling libraries in.
TEST_F(LibraryTest, FindsTheFileAlongTheSearchPath) {
  CZhLibrary lib;
  CZhError err = lib.Load(home_.path("libPatchBaselineLib.so"), true);
  ASSERT_TRUE(err.Success()) << err.AsString();
  // The path reported is that of the file actually found, not the one asked for.
  EXPECT_EQ(lib.GetPath(), std::string(KZ_LIB_DIR) + "/libPatchBaselineLib.so");
  void* fn = nullptr;
  EXPECT_TRUE(lib.GetAddress("cleanupUAInfo", fn).Success());
  EXPECT_NE(fn, nullptr);
}

TEST_F(LibraryTest, MissingFileFailsWithTheLoadersText) {
  // Replacing the search path takes away the directory of the built libraries; with the default
  // path this same load would succeed through the fallback.
  kzplatform::SetLibrarySearchPath({home_.path("bin")});
  CZhLibrary lib;
  CZhError err = lib.Load(home_.path("libPatchBaselineLib.so"), true);
  EXPECT_EQ(err.GetErrorCode(), kLibLoadFailed);
  EXPECT_TRUE(Contains(err.AsString(), "libPatchBaselineLib.so")) << err.AsString();
  EXPECT_TRUE(Contains(err.AsString(), "No such file")) << err.AsString();
  EXPECT_FALSE(lib.IsLoaded());

  // A file that is no library fails as well, and says so.
  ASSERT_TRUE(kztest::WriteFile(home_.path("libJunk.so"), "not a library"));
  err = lib.Load(home_.path("libJunk.so"), true);
  EXPECT_EQ(err.GetErrorCode(), kLibLoadFailed);
  EXPECT_TRUE(Contains(err.AsString(), "libJunk.so")) << err.AsString();
}

// A bare file name is looked for along the search path only, never in the
// directory the process runs in.
TEST_F(LibraryTest, BareNameIsNotTakenFromTheWorkingDirectory) {
  // The planted text is not a loadable library, so picking it up would fail the load instead of
  // passing unnoticed.
  ASSERT_TRUE(kztest::WriteFile(home_.path("libPatchBaselineLib.so"), "planted"));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(home_.dir().c_str()), 0);
  CZhLibrary lib;
  CZhError err = lib.Load("libPatchBaselineLib.so", true);
  // The directory is restored before the load is checked, because a failing ASSERT leaves the test
  // at once and would strand the process in the temporary home.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(err.Success()) << err.AsString();
  EXPECT_EQ(lib.GetPath(), std::string(KZ_LIB_DIR) + "/libPatchBaselineLib.so");
}

TEST_F(LibraryTest, EntryLookupFailures) {
  CZhLibrary lib;
  // Starting from a non-null value proves that a failed lookup clears the output pointer.
  void* fn = &fn;
  EXPECT_EQ(lib.GetAddress("cleanupUAInfo", fn).GetErrorCode(), kLibNotLoaded);
  EXPECT_EQ(fn, nullptr);

  // Loading first keeps the checks below, for a missing entry and for null or empty names, apart
  // from the not-loaded error.
  ASSERT_TRUE(lib.Load(std::string(KZ_LIB_DIR) + "/libPatchBaselineLib.so", false).Success());
  CZhError err = lib.GetAddress("NoSuchEntry", fn);
  EXPECT_EQ(err.GetErrorCode(), kLibNoEntry);
  EXPECT_TRUE(Contains(err.AsString(), "NoSuchEntry")) << err.AsString();
  EXPECT_EQ(lib.GetAddress(nullptr, fn).GetErrorCode(), kLibBadArgument);
  EXPECT_EQ(lib.GetAddress("", fn).GetErrorCode(), kLibBadArgument);
}

TEST_F(LibraryTest, FaultPlanFailsLoadsAndLookups) {
  CZhLibrary lib;
  // The fault covers one call only: the first load returns 0x1234 as its error code, and the
  // identical load after it succeeds with no clear in between.
  kzplatform::FaultArm("lib.load", 1, 0x1234);
  EXPECT_EQ(lib.Load(std::string(KZ_LIB_DIR) + "/libPatchBaselineLib.so", true).GetErrorCode(),
            0x1234u);
  ASSERT_TRUE(lib.Load(std::string(KZ_LIB_DIR) + "/libPatchBaselineLib.so", true).Success());
  kzplatform::FaultArm("lib.entry", 1, 0x4321);
  void* fn = nullptr;
  EXPECT_EQ(lib.GetAddress("cleanupUAInfo", fn).GetErrorCode(), 0x4321u);
  EXPECT_TRUE(lib.GetAddress("cleanupUAInfo", fn).Success());
}

// ---- KZPI_Library

TEST_F(LibraryTest, KeyOfTheCompanionLibraryNamesPeerInstallLibByDefault) {
  KZPI_Library lib("sLNSIMCS", "simCSAreJobsRunning");
  // Set before the entry point is requested, so the name is used exactly as given.
  lib.setEntryLookupOff();
  EXPECT_NE(lib.getEntryPoint(), nullptr) << lib.getLastErrorText();
  EXPECT_EQ(lib.getLastError(), 0u);
  EXPECT_TRUE(Contains(lib.getLibraryPath(), "libPeerInstallLib.so"));
}

TEST(KzpiLibrary, ResolverFailures) {
  const struct {
    const char* settings;
    const char* key;
    const char* entry;
    unsigned long code;
    const char* text;
  } cases[] = {
      // A configured library without the entry.
      {"[Libraries]\nsLNSIMCS = InstallPolicyLib\n", "sLNSIMCS", "simCSAreJobsRunning", kLibNoEntry,
       "simCSAreJobsRunning"},
      // A configured library that is not there.
      {"[Libraries]\nsLNSIMCS = NoSuchPeerLib\n", "sLNSIMCS", "simCSAreJobsRunning", kLibLoadFailed,
       "libNoSuchPeerLib.so"},
      // A key that names nothing.
      {"", "sLNNOSUCHKEY", "anything", kzplatform::kPiNotConfigured, "sLNNOSUCHKEY"},
  };
  for (const auto& c : cases) {
    // The home comes before the library because the key is resolved against the settings of the
    // instance it sets up.
    kztest::TempHome home("inst", c.settings);
    KZPI_Library lib(c.key, c.entry);
    EXPECT_EQ(lib.getEntryPoint(), nullptr) << c.settings;
    EXPECT_EQ(lib.getLastError(), c.code) << c.settings;
    EXPECT_TRUE(Contains(lib.getLastErrorText(), c.text)) << lib.getLastErrorText();
  }
  kztest::TempHome home;  // no focus
  KZPI_Library lib("sLNSIMCS", "simCSAreJobsRunning");
  // This key has a default library, yet without an instance in focus resolution stops before that
  // default can help.
  EXPECT_EQ(lib.getEntryPoint(), nullptr);
  EXPECT_EQ(lib.getLastError(), kzplatform::kPiNoFocus);
}

class RenamedEntryTest : public LibraryTest {
 protected:
  // The section is named after the library key, and each line in it maps a requested entry to the
  // one to use instead.
  RenamedEntryTest()
      : LibraryTest("[Libraries/sLNSIMCS]\nsimCSAreJobsRunning = simCSActivateClient\n") {}
};

// With the entry lookup on, the configuration may rename an entry; with it
// off, the entry is the one asked for.
TEST_F(RenamedEntryTest, EntryLookupFollowsTheConfiguration) {
  KZPI_Library activate("sLNSIMCS", "simCSActivateClient");
  KZPI_Library plain("sLNSIMCS", "simCSAreJobsRunning");
  // This one keeps the entry lookup at its default, which is on.
  KZPI_Library renamed("sLNSIMCS", "simCSAreJobsRunning");
  plain.setEntryLookupOff();
  void* target = activate.getEntryPoint();
  ASSERT_NE(target, nullptr);
  void* off = plain.getEntryPoint();
  ASSERT_NE(off, nullptr);
  // The two entries must differ, or the equality below would hold even if the renaming were
  // ignored.
  EXPECT_NE(off, target);
  EXPECT_EQ(renamed.getEntryPoint(), target);
}

}  // namespace
