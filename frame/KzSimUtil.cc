/*
 * Holds small KZSim helpers for system family tests, version parsing, password encryption, buffer
 * release and log set-up. The family tests and the version parser depend on their arguments alone,
 * while simEncrypt reports through m_lastError and m_evMgr. A buffer from simEncrypt belongs to
 * the caller, and simFreeBuffer is its matching release.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "platform/pi/kz_password.h"

void KZSim::setLibraryInfoForKZD(std::string& library, std::string& entry) {
  try {
    library = "Halvox.dll";
    entry = "getOEMInfoForKZD";
  } catch (...) {
  }
}

// The three family tests share no id, and one that none of them lists, such as 3 or 11, is false
// in all.
bool KZSim::isOSFamilyType_Unix(int id) {
  switch (id) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 13:
    case 14:
      return true;
    default:
      return false;
  }
}

bool KZSim::isOSFamilyType_Windows(int id) { return id == 2 || id == 8 || id == 9 || id == 12; }

bool KZSim::isOSFamilyType_Netware(int id) { return id == 10; }

// Joins the digits before the first '(' into one number, ignoring separators: "5.2 (7)" gives 52.
// Text without digits gives 0 and still succeeds; null or empty text returns -1 and leaves release
// alone.
int KZSim::getVersionNumber(char* text, unsigned long& release) {
  if (text == nullptr || *text == '\0') return -1;
  char digits[256] = {};
  size_t n = 0;
  for (const char* p = text; *p != '\0' && *p != '('; ++p) {
    if (std::isdigit(static_cast<unsigned char>(*p)) && n < sizeof(digits) - 1) digits[n++] = *p;
  }
  release = std::strtoul(digits, nullptr, 10);
  return 0;
}

int KZSim::simGetProtocolVersion(char* buffer, unsigned long&, bool, char*) {
  return buffer != nullptr ? 0 : -1;
}

int KZSim::simEncrypt(char* plain, char*& out, int& outLength) {
  const char* tag = "simEncrypt";
  if (plain == nullptr) {
    m_lastError = SIM_ERR_MISSING_ARGUMENT;
    m_evMgr.eventHandlerErrorDebug(SIM_ERR_MISSING_ARGUMENT);
    return static_cast<int>(SIM_ERR_MISSING_ARGUMENT);
  }
  KZPassword cipher(0);
  int length = 0;
  // With no buffer the cipher only reports the length, which sizes the allocation; the second call
  // writes the text.
  if (!cipher.encrypt(plain, nullptr, &length)) {
    m_evMgr.Debug(tag, "%s", "Failed to get the size of the encrypted password.");
    return cipher.getLastError();
  }
  out = new (std::nothrow) char[length + 1];
  if (out == nullptr) {
    m_evMgr.Debug(tag, "%s",
                  "Failed to Allocate memory for the encrypted wide character password.");
    // The cipher has no failure to report here (its last error is 0, which
    // would read as success): report the allocation failure itself.
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    return static_cast<int>(SIM_ERR_OUT_OF_MEMORY);
  }
  std::memset(out, 0, length + 1);
  if (!cipher.encrypt(plain, out, &length)) {
    m_evMgr.Debug(tag, "%s", "Encryption failed.");
    delete[] out;  // not valid, and nobody would free it
    out = nullptr;
    return cipher.getLastError();
  }
  outLength = length;
  return 0;
}

// Clearing the caller's pointer makes a second call harmless. The buffer must come from new[].
void KZSim::simFreeBuffer(char*& buffer) {
  if (buffer == nullptr) return;
  delete[] buffer;
  buffer = nullptr;
}

// An empty focus falls back to the current one. A temporary event manager looks up the log
// directory for that focus, and whether one is found decides how manager is set up. Exceptions end
// here, so a logging problem does not stop the caller.
void KZSim::simInitLogging(KZSimEvMgr& manager, const std::string& focus) {
  try {
    const std::string name = focus.empty() ? KZPI_Focus::getFocus() : focus;
    std::string directory;
    if (!name.empty()) {
      KZPI_EventManager records;
      records.setFocus(name.c_str());
      directory = records.getLogFilesDirectory();
    }
    if (!directory.empty()) {
      manager.setEvDbgLogFile("KzSimInstall");
    } else {
      manager.setEventInfo("", "KzSimInstall.log");
    }
  } catch (...) {
  }
}
