/*
 * Checks how getLocalOSInfo fills a SIM_OS_Info_t from the kernel, the processor file, three
 * environment variables and a marker file. The fixture redirects both files into a temporary home
 * and clears the variables, so each test starts from a neutral host and adds only the inputs it
 * needs. The tests together fix the precedence: the marker file beats the flavour variable, which
 * beats the two release variables, which beat the kernel's own release. The last test covers a
 * null argument and a failing uname call.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>

#include <cstring>
#include <string>

#include "KzSim/KzSim.h"
#include "platform/base/fault.h"
#include "platform/ev/ev.h"
#include "support/temp_home.h"

namespace {

using kztest::TempHome;

// The order is shared with saved_ and with the values array in EnvironmentOverrides, which both
// use the same index. A reordering here has to be made there too.
const char* const kEnv[] = {"PLATFORM_ID", "_fake_RELEASE", "_vcf_OSFLAVOR_REAL"};

// A home whose /proc/cpuinfo and marker file are files of the test, with the
// three environment overrides cleared (and restored afterwards).
class OSInfoTest : public ::testing::Test {
 protected:
  OSInfoTest() : home_("inst") {
    for (int i = 0; i < 3; ++i) {
      const char* v = getenv(kEnv[i]);
      // A string holding one NUL character marks a variable that was not set. getenv can never
      // yield such a string, so a variable that was set but empty stays distinct and is restored
      // as empty.
      saved_[i] = v != nullptr ? std::string(v) : std::string(1, '\0');
      unsetenv(kEnv[i]);
    }
  }
  ~OSInfoTest() override {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i] != std::string(1, '\0')) {
        setenv(kEnv[i], saved_[i].c_str(), 1);
      } else {
        unsetenv(kEnv[i]);
      }
    }
  }

  SIM_OS_Info_t Describe() {
    SIM_OS_Info_t info;
    EXPECT_TRUE(sim_.getLocalOSInfo(&info));
    return info;
  }

  // The home comes first because the two redirects below build their targets from its path.
  // Members are destroyed in reverse order, so the redirects end before the home does.
  TempHome home_;
  kztest::SystemPathRedirect cpuinfo_{"/proc/cpuinfo", home_.path("cpuinfo")};
  kztest::SystemPathRedirect marker_{"/tmp/__snkma", home_.path("snkma")};
  std::string saved_[3];
  KZSim sim_;
};

TEST_F(OSInfoTest, ProcessorFamilyFromCpuinfo) {
  struct Case {
    const char* cpuinfo;  // null: no file
    const char* machine;
  };
  const Case cases[] = {
      {"processor\t: 0\nmodel name\t: Pentium III (Coppermine)\n", "Intel Pentium III"},
      {"model name\t: Pentium II (Deschutes)\n", "Intel Pentium II"},
      {"model name : Pentium IV 2.4GHz\n", "Intel Pentium IV"},
      {"model name : Pentium Pro\n", "Intel Pentium Pro"},
      {"model name : Pentium MMX\n", "Intel Pentium"},
      {"model name\t: Intel(R) Xeon(R) CPU E5-2680\n", "Intel x86 Family"},
      {"arch : IA-64\nmodel name : Pentium III\n", "Intel Itanium"},
      {"arch : ia32\n", "Intel"},
      {"model name without a colon\nmodel name: Pentium Pro\n", "Intel Pentium Pro"},
      {"processor : 0\nflags : fpu\n", "Intel x86 Family"},
      {nullptr, "????"},
  };
  for (const Case& c : cases) {
    // The file of the previous row must go first, or the row without a file would still read it.
    std::remove(home_.path("cpuinfo").c_str());
    if (c.cpuinfo != nullptr) kztest::WriteFile(home_.path("cpuinfo"), c.cpuinfo);
    SIM_OS_Info_t info = Describe();
    EXPECT_STREQ(info.machine, c.machine) << (c.cpuinfo ? c.cpuinfo : "(no file)");
    EXPECT_STREQ(info.osVersion, "????");
  }
}

TEST_F(OSInfoTest, KernelFactsAndTheCallersIdNumber) {
  kztest::WriteFile(home_.path("cpuinfo"), "model name : Pentium\n");
  struct utsname kernel;
  uname(&kernel);
  SIM_OS_Info_t info;
  // The number is set by the caller before the call, and getLocalOSInfo must leave it as it is.
  // initializeOSInfo is what empties it, and it also accepts a null pointer.
  kzstrcpy(info.idNumber, "caller", sizeof(info.idNumber));
  ASSERT_TRUE(sim_.getLocalOSInfo(&info));
  EXPECT_STREQ(info.systemName, kernel.sysname);
  EXPECT_STREQ(info.nodeName, kernel.nodename);
  EXPECT_STREQ(info.release, kernel.release);
  EXPECT_STREQ(info.idNumber, "caller");
  KZSim::initializeOSInfo(&info);
  EXPECT_EQ(info.idNumber[0], '\0');
  KZSim::initializeOSInfo(nullptr);
}

TEST_F(OSInfoTest, EnvironmentOverrides) {
  kztest::WriteFile(home_.path("cpuinfo"), "model name : Pentium Pro\n");
  struct Case {
    const char* platform_id;
    const char* fake_release;
    const char* flavor;
    const char* system;  // null: the kernel's
    const char* release;
    const char* machine;
  };
  // The second row shows that the fake release wins over the platform id. In the last row the
  // flavour replaces the system name and brings its own release and machine, so neither release
  // variable nor the Pentium Pro of the file shows through.
  const Case cases[] = {
      {"pid-1", nullptr, nullptr, nullptr, "pid-1", "Intel Pentium Pro"},
      {"pid-1", "fake-2", nullptr, nullptr, "fake-2", "Intel Pentium Pro"},
      {nullptr, "fake-2", nullptr, nullptr, "fake-2", "Intel Pentium Pro"},
      {"pid-1", "fake-2", "Flavor", "Flavor", "linux-glibc2.6", "Intel x86 Family"},
  };
  struct utsname kernel;
  uname(&kernel);
  for (const Case& c : cases) {
    const char* values[] = {c.platform_id, c.fake_release, c.flavor};
    for (int i = 0; i < 3; ++i) {
      if (values[i] != nullptr) {
        setenv(kEnv[i], values[i], 1);
      } else {
        unsetenv(kEnv[i]);
      }
    }
    SIM_OS_Info_t info = Describe();
    EXPECT_STREQ(info.systemName, c.system != nullptr ? c.system : kernel.sysname);
    EXPECT_STREQ(info.release, c.release);
    EXPECT_STREQ(info.machine, c.machine);
  }
}

TEST_F(OSInfoTest, MarkerFileGivesTheFixedHost) {
  // The processor file and both variables set here would each change the result, so the test shows
  // that the marker overrides them. The marker is empty: its presence is enough. Only the node
  // name still comes from the kernel.
  kztest::WriteFile(home_.path("cpuinfo"), "model name : Pentium Pro\n");
  kztest::WriteFile(home_.path("snkma"), "");
  setenv("_vcf_OSFLAVOR_REAL", "Flavor", 1);
  setenv("_fake_RELEASE", "fake", 1);
  struct utsname kernel;
  uname(&kernel);
  SIM_OS_Info_t info = Describe();
  EXPECT_STREQ(info.systemName, "SunOS");
  EXPECT_STREQ(info.nodeName, kernel.nodename);
  EXPECT_STREQ(info.release, "5.7");
  EXPECT_STREQ(info.osVersion, "????");
  EXPECT_STREQ(info.machine, "sparc");
  EXPECT_STREQ(info.idNumber, "80F4FD11");
}

TEST_F(OSInfoTest, Failures) {
  EXPECT_FALSE(sim_.getLocalOSInfo(nullptr));
  EXPECT_EQ(sim_.getLastError(), 0x4000006u);
  EXPECT_EQ(sim_.getOperationStatus(), 2u);

  // A fresh session, so that the error and status left by the null argument cannot be taken for
  // those of the uname failure.
  KZSim sim;
  kzplatform::EventRecorder recorder;
  kzplatform::FaultArm("os.uname", 0, 1);
  SIM_OS_Info_t info;
  kzstrcpy(info.systemName, "untouched", sizeof(info.systemName));
  EXPECT_FALSE(sim.getLocalOSInfo(&info));
  EXPECT_EQ(sim.getLastError(), 0x4000003u);
  EXPECT_EQ(sim.getOperationStatus(), 2u);
  // The failure comes before anything is written, so the caller's structure keeps its old
  // contents.
  EXPECT_STREQ(info.systemName, "untouched");
  bool logged = false;
  for (const auto& l : recorder.debugLines()) {
    logged |= l.text == "getLocalOSInfo: Failed to get the OS info from the local system.";
  }
  EXPECT_TRUE(logged);
}

}  // namespace
