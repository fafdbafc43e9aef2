/*
 * Fills a SIM_OS_Info_t record with texts about the local system. Values are layered: uname and
 * /proc/cpuinfo supply the first set, then environment variables overwrite parts of it, so the
 * order of the copies decides the result. The helpers in the unnamed namespace reduce the
 * processor information to one family text. Failures found before any copying are reported through
 * m_lastError, the event manager and m_operationStatus.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KzSim/KzSim.h"
#include "platform/pi/home.h"
#include "platform/base/portability.h"

namespace {

const size_t kField = 257;

// The text after the first ':' of a line, white space skipped; null when the
// line has no ':'.
const char* ValueOf(const char* line) {
  const char* colon = std::strchr(line, ':');
  if (colon == nullptr) return nullptr;
  ++colon;
  while (*colon != '\0' && std::isspace(static_cast<unsigned char>(*colon))) ++colon;
  return colon;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Longer names are tested first because each test is a prefix match: "Pentium III" also starts
// with "Pentium II" and with "Pentium". A text that does not begin with "Pentium", such as
// "Intel(R) Xeon(R)", gets the general family.
const char* FamilyOfModel(const char* model) {
  if (StartsWith(model, "Pentium IV")) return "Intel Pentium IV";
  if (StartsWith(model, "Pentium III")) return "Intel Pentium III";
  if (StartsWith(model, "Pentium II")) return "Intel Pentium II";
  if (StartsWith(model, "Pentium Pro")) return "Intel Pentium Pro";
  if (StartsWith(model, "Pentium")) return "Intel Pentium";
  return "Intel x86 Family";
}

// The processor family named by the processor information, or null when the
// file cannot be opened.
const char* ProcessorFamily() {
  const std::string path = kzplatform::SystemPath("/proc/cpuinfo");
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  // Stands when no usable line is found, so null is returned only when the file does not open.
  const char* family = "Intel x86 Family";
  char line[256];
  for (;;) {
    std::memset(line, 0, sizeof(line));
    // At most 254 characters are read at a time, so a longer line arrives in pieces and each piece
    // is tested as a line.
    if (std::fgets(line, 255, f) == nullptr) break;
    if (StartsWith(line, "model name")) {
      const char* value = ValueOf(line);
      if (value == nullptr) continue;
      family = FamilyOfModel(value);
      break;
    }
    if (StartsWith(line, "arch")) {
      const char* value = ValueOf(line);
      if (value == nullptr) continue;
      family = StartsWith(value, "IA-64") ? "Intel Itanium" : "Intel";
      break;
    }
  }
  std::fclose(f);
  return family;
}

}  // namespace

void KZSim::initializeOSInfo(SIM_OS_Info_t* record) {
  if (record != nullptr) std::memset(static_cast<void*>(record), 0, sizeof(*record));
}

// Returns false only for a null record or a failing mduname; an exception during the copies still
// ends in true.
bool KZSim::getLocalOSInfo(SIM_OS_Info_t* record) {
  if (record == nullptr) {
    m_lastError = SIM_ERR_MISSING_ARGUMENT;
    m_evMgr.eventHandlerErrorDebug(SIM_ERR_MISSING_ARGUMENT);
    m_operationStatus = 2;
    return false;
  }
  md_utsname_s md;
  if (mduname(&md) < 0) {
    m_lastError = SIM_ERR_LOCAL_OS_INFO;
    m_evMgr.eventHandlerErrorDebug(SIM_ERR_LOCAL_OS_INFO);
    m_evMgr.logInToFile("getLocalOSInfo", "%s", "Failed to get the OS info from the local system.");
    m_operationStatus = 2;
    return false;
  }
  struct utsname kernel;
  // Zeroed first so that a failing uname leaves empty strings to copy, not stack contents.
  std::memset(&kernel, 0, sizeof(kernel));
  uname(&kernel);

  try {
    // When this path exists, everything but the node name is a fixed text, and the early return
    // skips the environment overrides below.
    if (access(kzplatform::SystemPath("/tmp/__snkma").c_str(), F_OK) == 0) {
      kzstrcpy(record->machine, "sparc", kField);
      kzstrcpy(record->systemName, "SunOS", kField);
      kzstrcpy(record->nodeName, kernel.nodename, kField);
      kzstrcpy(record->osVersion, "????", kField);
      kzstrcpy(record->release, "5.7", kField);
      kzstrcpy(record->idNumber, "80F4FD11", kField);
      return true;
    }

    kzstrcpy(record->systemName, kernel.sysname, kField);
    kzstrcpy(record->nodeName, kernel.nodename, kField);
    // release is replaced by the kernel's a few lines on, machine only if the processor
    // information opens, and osVersion keeps this text.
    kzstrcpy(record->release, "????", kField);
    kzstrcpy(record->osVersion, "????", kField);
    kzstrcpy(record->machine, "????", kField);
    kzstrcpy(record->release, kernel.release, kField);

    const char* family = ProcessorFamily();
    if (family != nullptr) kzstrcpy(record->machine, family, kField);
  } catch (...) {
    // Only path texts are built above; the record keeps what was filled.
  }

  // The last one set wins for release: _fake_RELEASE beats PLATFORM_ID, and _vcf_OSFLAVOR_REAL
  // beats both. A variable set to an empty text still counts as set.
  if (const char* id = std::getenv("PLATFORM_ID")) kzstrcpy(record->release, id, kField);
  if (const char* fake = std::getenv("_fake_RELEASE")) kzstrcpy(record->release, fake, kField);
  if (const char* flavor = std::getenv("_vcf_OSFLAVOR_REAL")) {
    kzstrcpy(record->systemName, flavor, kField);
    kzstrcpy(record->release, "linux-glibc2.6", kField);
    kzstrcpy(record->machine, "Intel x86 Family", kField);
  }
  return true;
}
