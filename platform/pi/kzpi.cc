/*
 * Answers questions about the installed instance from its stored settings, and writes some of
 * them. The focus, one name shared by the whole process, selects the instance; reads and writes
 * take a copy of it first and fail with kPiNoFocus when it is empty. Small getters sit on common
 * read helpers and supply a fallback such as a default directory or the machine's own name.
 * Failures are kept in each object's last error, which the helpers set but do not clear on
 * success.
 */
#include "platform/pi/kzpi.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/pi/home.h"
#include "platform/pi/kz_password.h"
#include "platform/pi/settings.h"

using namespace kzplatform;

namespace {

// Read on every request by every connection's thread, set rarely (mostly to
// the name it already has): readers share the lock.
std::shared_mutex& FocusMu() {
  static std::shared_mutex mu;
  return mu;
}
std::string& FocusName() {
  static std::string name;
  return name;
}

std::atomic<uint64_t> g_focus_changes{0};

std::string LocalHostName() {
  char buf[256] = {0};
  // The last byte stays out of reach of gethostname, so the text ends in a NUL even when the name
  // is cut.
  if (gethostname(buf, sizeof(buf) - 1) != 0) return "localhost";
  return buf;
}

}  // namespace

std::string KZPI_Focus::getFocus() {
  std::shared_lock<std::shared_mutex> lock(FocusMu());
  return FocusName();
}

void KZPI_Focus::setFocus(const char* name) {
  const char* wanted = name == nullptr ? "" : name;
  {
    std::shared_lock<std::shared_mutex> lock(FocusMu());
    // The common case ends here under the shared lock, without holding up other readers or raising
    // the count.
    if (FocusName() == wanted) return;
  }
  // The shared lock had to be released first: std::shared_mutex cannot be upgraded, and waiting
  // for the exclusive lock while holding the shared one would deadlock. Two threads setting the
  // same new name may both arrive here, and the count then rises twice.
  std::unique_lock<std::shared_mutex> lock(FocusMu());
  FocusName() = wanted;
  g_focus_changes.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t KZPI_Focus::focusChangeCount() {
  return g_focus_changes.load(std::memory_order_acquire);
}

KZPI_Base::KZPI_Base() = default;

KZPI_Base::KZPI_Base(const char* focus) {
  // Passing an empty name on would clear the focus, so such a name leaves it alone.
  if (focus != nullptr && *focus != '\0') setFocus(focus);
}

bool KZPI_Base::readString(const char* section, const char* key, std::string* value) {
  // One copy serves both the test and the lookup, so a focus changed by another thread in between
  // cannot mix two instances.
  const std::string focus = getFocus();
  if (focus.empty()) {
    last_error_ = kPiNoFocus;
    return false;
  }
  if (!SettingGetString(focus, section, key, value)) {
    last_error_ = kPiNotConfigured;
    return false;
  }
  return true;
}

bool KZPI_Base::readNumber(const char* section, const char* key, int64_t* value) {
  const std::string focus = getFocus();
  if (focus.empty()) {
    last_error_ = kPiNoFocus;
    return false;
  }
  if (!SettingGetNumber(focus, section, key, value)) {
    last_error_ = kPiNotConfigured;
    return false;
  }
  return true;
}

unsigned long KZPI_Base::getPlatformType() {
  int64_t v = 0;
  // 0 has no type bit set, so an unreadable value counts as nothing installed in
  // invalidKZPlatform.
  return readNumber("Base", "nPLATFORMTYPE", &v) ? static_cast<unsigned long>(v) : 0;
}

std::string KZPI_Base::getHomeDirectory() {
  std::string v;
  if (readString("Base", "dHOME", &v)) return v;
  // With no stored value the default is given only for an instance that exists; otherwise the
  // result is empty.
  return InstanceExists(getFocus()) ? HomePath("bin") : "";
}

std::string KZPI_Base::getHostName() {
  std::string v;
  if (readString("Base", "sHOSTNAME", &v) && !v.empty()) return v;
  return LocalHostName();
}

std::string KZPI_Base::getClientName() {
  std::string v;
  if (readString("Base", "sCLIENTNAME", &v) && !v.empty()) return v;
  std::string host = getHostName();
  // Keeps the part before the first dot: "node1.lab" gives "node1". Without a dot, find returns
  // npos and the whole name is kept.
  return host.substr(0, host.find('.'));
}

KZPI_PlatformBase::KZPI_PlatformBase(unsigned long platformType) : platform_type_(platformType) {}

int KZPI_PlatformBase::invalidKZPlatform() {
  unsigned long installed = getPlatformType();
  // Types are bits. With 5 installed, type 4 is present (5 & 4 = 4) and type 2 is not (5 & 2 = 0).
  // Non-zero means invalid.
  if ((installed & platform_type_) == 0) {
    // An error already recorded, such as a missing focus, is kept because it says more than "not
    // installed".
    if (last_error_ == 0) last_error_ = kPiNotInstalled;
    return 1;
  }
  return 0;
}

std::string KZPI_PlatformBase::getPlatformTypeName() const {
  // Compares the whole value, so a combination of bits such as 3 is "Unknown".
  switch (platform_type_) {
    case 1:
      return "Vurozir";
    case 2:
      return "MediaAgent";
    case 4:
      return "Client";
    default:
      return "Unknown";
  }
}

std::string KZPI_PlatformBase::getBaseHomeDirectory() {
  std::string v;
  if (readString("Base", "dBASEHOME", &v)) return v;
  return InstanceExists(getFocus()) ? Home() : "";
}

std::string KZPI_PlatformBase::getLogFilesDirectory() {
  KZPI_EventManager ev;
  std::string dir = ev.getLogFilesDirectory();
  // The lookup ran on a separate object with its own last error, so the reason has to be carried
  // over.
  if (dir.empty()) last_error_ = ev.getLastError();
  return dir;
}

std::string KZPI_PlatformBase::getVurozirrHostName() {
  std::string v;
  return readString("Vurozir", "sCSHOSTNAME", &v) ? v : "";
}

std::string KZPI_PlatformBase::getVurozirrClientName() {
  std::string v;
  return readString("Vurozir", "sCSCLIENTNAME", &v) ? v : "";
}

unsigned long KZPI_PlatformBase::getVurozirrOverride(bool /*reread*/) {
  int64_t v = 0;
  return readNumber("Vurozir", "nCSOVERRIDE", &v) ? static_cast<unsigned long>(v) : 0;
}

std::string KZPI_PlatformBase::getPatchList(int appType) {
  std::string v;
  // Type 0 reads the platform's own list; 33, say, reads the section "Agents/33".
  const std::string section = appType == 0 ? "Base" : "Agents/" + std::to_string(appType);
  return readString(section.c_str(), "sPATCHLIST", &v) ? v : "";
}

std::string KZPI_PlatformBase::getVersion() {
  std::string v;
  return readString("Base", "sVERSION", &v) ? v : "";
}

KZPI_ApplicationAgentBase::KZPI_ApplicationAgentBase(unsigned long appType)
    : KZPI_PlatformBase(4), app_type_(appType) {}

std::string KZPI_ApplicationAgentBase::getAATName() {
  std::string v;
  std::string section = "Agents/" + std::to_string(app_type_);
  if (readString(section.c_str(), "sNAME", &v) && !v.empty()) {
    // Cleared because the fallback below also returns a usable name: the last error is how a
    // caller tells a stored name from a made-up one.
    last_error_ = 0;
    return v;
  }
  // A name that is stored but empty reads successfully and may leave no error, so one is set here.
  if (last_error_ == 0) last_error_ = kPiNotConfigured;
  return "Agent " + std::to_string(app_type_);
}

std::string KZPI_EventManager::getLogFilesDirectory() {
  std::string v;
  if (readString("EventManager", "dEVLOGFILES", &v) && !v.empty()) return v;
  if (last_error_ == kPiNoFocus) return "";
  if (!InstanceExists(getFocus())) {
    last_error_ = kPiNotInstalled;
    return "";
  }
  // Falling back to the default directory is a success, so the error of the failed read is
  // withdrawn.
  last_error_ = 0;
  return HomePath("log");
}

unsigned long KZPI_Vurozirr::getTessaryId() {
  int64_t v = 0;
  if (!readNumber("Vurozir", "nTESSARYID", &v)) return 0;
  return static_cast<unsigned long>(v);
}

std::string KZPI_Vurozirr::getCslRelConf() {
  std::string v;
  return readString("Vurozir", "sCSLRELCONF", &v) ? v : "";
}

std::string KZPI_MediaAgent::getIndexCacheDirectory(const char* /*clientName*/) {
  std::string v;
  return readString("MediaAgent", "dFSINDEXCACHE", &v) ? v : "";
}

std::string KZPI_Parrel::getJobResultsDirectory(const char* /*clientName*/) {
  std::string v;
  return readString("Base", "dJOBRESULTSDIR", &v) ? v : "";
}

KZPlatformInfo::KZPlatformInfo(const char* focus) {
  if (focus != nullptr && *focus != '\0') setFocus(focus);
}

bool KZPlatformInfo::getNumber(const char* section, const char* key, long& value) {
  const std::string focus = getFocus();
  int64_t v = 0;
  if (focus.empty()) {
    last_error_ = kPiNoFocus;
    return false;
  }
  if (section == nullptr || key == nullptr || !SettingGetNumber(focus, section, key, &v)) {
    last_error_ = kPiNotConfigured;
    return false;
  }
  // Assigned only after a successful read, so on failure the caller's variable keeps its value;
  // the other overloads keep to this too.
  value = static_cast<long>(v);
  return true;
}

bool KZPlatformInfo::getNumber(const char* section, const char* key, unsigned long& value) {
  long v = 0;
  if (!getNumber(section, key, v)) return false;
  value = static_cast<unsigned long>(v);
  return true;
}

bool KZPlatformInfo::getNumber(const char* section, const char* key, int& value) {
  long v = 0;
  if (!getNumber(section, key, v)) return false;
  value = static_cast<int>(v);
  return true;
}

bool KZPlatformInfo::getString(const char* section, const char* key, std::string& value) {
  const std::string focus = getFocus();
  if (focus.empty()) {
    last_error_ = kPiNoFocus;
    return false;
  }
  if (section == nullptr || key == nullptr || !SettingGetString(focus, section, key, &value)) {
    last_error_ = kPiNotConfigured;
    return false;
  }
  return true;
}

bool KZPlatformInfo::getString(const char* section, const char* key, char* buffer, int* length) {
  std::string v;
  if (buffer == nullptr || length == nullptr || *length <= 0) return false;
  if (!getString(section, key, v)) return false;
  // On entry `*length` is the capacity with the NUL, on return the text's length without it: 64
  // becomes 3 for "abc". A caller reusing the variable must set it again. A text that does not fit
  // is refused, not cut.
  if (v.size() + 1 > static_cast<size_t>(*length)) {
    last_error_ = kPiNotConfigured;
    return false;
  }
  std::memcpy(buffer, v.c_str(), v.size() + 1);
  *length = static_cast<int>(v.size());
  return true;
}

int KZPlatformInfo::setString(const char* section, const char* key, const char* text, int length) {
  const std::string focus = getFocus();
  if (focus.empty()) {
    last_error_ = kPiNoFocus;
    return 0;
  }
  if (section == nullptr || key == nullptr) {
    last_error_ = kPiWriteFailed;
    return 0;
  }
  // strnlen stops at `length` or at a NUL, whichever comes first, so the text need not be
  // terminated: "abcdef" with length 3 stores "abc". A negative length or a null text stores an
  // empty value and does not remove the key.
  std::string value = text == nullptr ? "" : std::string(text, strnlen(text, length < 0 ? 0 : length));
  if (!SettingSetString(focus, section, key, value)) {
    last_error_ = kPiWriteFailed;
    return 0;
  }
  return 1;
}

int KZPlatformInfo::removeValue(const char* section, const char* key) {
  const std::string focus = getFocus();
  if (focus.empty()) {
    last_error_ = kPiNoFocus;
    return 0;
  }
  if (section == nullptr || key == nullptr || !SettingRemove(focus, section, key)) {
    last_error_ = kPiWriteFailed;
    return 0;
  }
  return 1;
}

int KZPlatformInfo::setNumber(const char* section, const char* key, long value) {
  std::string text = std::to_string(value);
  return setString(section, key, text.c_str(), static_cast<int>(text.size()));
}

int KZPlatformInfo::findVurozirrClientName(char* buffer, int size) {
  std::string v;
  if (buffer == nullptr || size <= 0 || !getString("Vurozir", "sCSCLIENTNAME", v) || v.empty())
    return 0;
  // A longer name is cut and still reported as found: a size of 4 turns "node1" into "nod".
  // strncpy adds no NUL in that case, so the next line does.
  std::strncpy(buffer, v.c_str(), size - 1);
  buffer[size - 1] = '\0';
  return 1;
}

int KZPlatformInfo::findVurozirrHostName(char* buffer, int size) {
  std::string v;
  if (buffer == nullptr || size <= 0 || !getString("Vurozir", "sCSHOSTNAME", v) || v.empty())
    return 0;
  std::strncpy(buffer, v.c_str(), size - 1);
  buffer[size - 1] = '\0';
  return 1;
}

const char* KZPlatformInfo::getPhysicalMachine() {
  KZPI_Base base;
  // Without a focus getClientName would fall back to the machine's own name, so null is returned
  // first.
  if (getFocus().empty()) return nullptr;
  // Kept in a member so the returned pointer outlives the call; the next call may invalidate it.
  physical_machine_ = base.getClientName();
  return physical_machine_.c_str();
}

namespace {

// The section of the local client `name`.
std::string MachineSection(const char* name) { return std::string("Machines/") + name; }

}  // namespace

int KZPlatformInfo::renameClientName(const char* oldName, const char* newName) {
  const std::string focus = getFocus();
  if (focus.empty()) {
    last_error_ = kPiNoFocus;
    return 0;
  }
  if (oldName == nullptr || newName == nullptr || *oldName == '\0' || *newName == '\0') {
    last_error_ = kPiWriteFailed;
    return 0;
  }
  const std::string from = MachineSection(oldName);
  const std::string to = MachineSection(newName);
  // For equal names the target would be found to exist and the call would fail, so the move is
  // skipped. It is also skipped when the old client has no section, and just the name is set.
  if (std::strcmp(oldName, newName) != 0 && SettingSectionExists(focus, from)) {
    // Moving onto another client's section would leave two under one name.
    if (SettingSectionExists(focus, to) || !SettingRenameSection(focus, from, to)) {
      last_error_ = kPiWriteFailed;
      return 0;
    }
  }
  // Written after the move. If this write fails, the same call can be repeated: the old section is
  // gone by then, so the move is skipped and the name is set.
  return setString("Base", "sCLIENTNAME", newName, static_cast<int>(std::strlen(newName)));
}

int KZPlatformInfo::setClientHostName(const char* clientName, const char* hostName) {
  if (clientName == nullptr || hostName == nullptr) {
    last_error_ = kPiWriteFailed;
    return 0;
  }
  return setString(MachineSection(clientName).c_str(), "sHOSTNAME", hostName,
                   static_cast<int>(std::strlen(hostName)));
}

int KZPlatformInfo::setPassword(const char* section, const char* key, const KZPassword& password) {
  // Takes the enciphered form, so the plain password does not reach the settings. If none is held,
  // an empty value is stored.
  const char* enciphered = password.getEncPwd();
  return setString(section, key, enciphered, static_cast<int>(std::strlen(enciphered)));
}

int KZPlatformInfo::setRegValue(const char* section, const char* key, int type, const char* value,
                                int length) {
  // Type 0 is the one type accepted, and its value is stored as text.
  if (type != 0) {
    last_error_ = kPiWriteFailed;
    return 0;
  }
  return setString(section, key, value, length);
}

bool KZPlatformInfo::GetListOfInstalledPackages(std::vector<unsigned long>& packageIds) {
  packageIds.clear();
  std::string text;
  if (!getString("Base", "sINSTALLEDPACKAGES", text)) return false;
  std::vector<unsigned long> ids;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Separators may repeat or mix: "1, 20,,300" gives 1, 20 and 300. An empty text succeeds with
    // an empty list.
    if (c == ',' || c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c < '0' || c > '9') {
      last_error_ = kPiNotConfigured;
      return false;
    }
    unsigned long id = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Tested before multiplying, and with room for the largest digit, so id * 10 + 9 cannot
      // overflow.
      if (id > (~0UL - 9) / 10) {
        last_error_ = kPiNotConfigured;
        return false;
      }
      id = id * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    ids.push_back(id);
  }
  // The list is handed over only when the whole text was read, so a bad character or a too large
  // number leaves the caller with an empty list, not a partial one.
  packageIds.swap(ids);
  return true;
}
