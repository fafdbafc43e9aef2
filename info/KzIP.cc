// The IP address lists of KzIP: the local machine's (script, then
// resolver) and a remote machine's (NetworkInterface), and the cursor.
#include "KzSim/KzIP.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "platform/base/fault.h"
#include "platform/base/run_program.h"
#include "platform/ev/ev_event.h"
#include "platform/net/net_names.h"

namespace {

constexpr unsigned long kErrInvalidPlatformType = 0x4000022;
constexpr unsigned long kErrNoMemory = 0x4000088;
constexpr unsigned long kErrEmptyList = 0x400008A;
constexpr unsigned long kErrNotVurozir = 0x4000123;
// The entries a NetworkInterface reply holds.
constexpr unsigned long kMaxRemoteEntries = SIM_MAX_IP_INTERFACES;
// What is read of the script's output: far more than the 26 entries a
// reply answers, and a bound for a script gone wrong.
constexpr size_t kMaxScriptOutput = 64 * 1024;
// How long the script may take: a script that hangs, or leaves a child
// holding its output, must not hold the request.
constexpr int kScriptTimeoutMs = 10 * 1000;
constexpr char kScriptName[] = "get_iflist";
constexpr char kTag[] = "KzIP";
// The key this class presents to the event service.
constexpr uint32_t kEventAppKey = 0x4B7A4950;

// Copies at most `max` characters of the `size` bytes at `text` into
// `field` and terminates it.
void CopyCut(char* field, const char* text, size_t size, size_t max) {
  const size_t n = strnlen(text, size < max ? size : max);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// The addresses the script lists: its output's words after a first word
// beginning with "OK"; none for any other output.
std::vector<std::string> ScriptAddresses(const std::string& home) {
  std::vector<std::string> addresses;
  std::string output;
  const std::string path = home + "/" + kScriptName;
  kzplatform::ProgramRun run;
  const bool started =
      kzplatform::RunProgramOutput(path, kMaxScriptOutput, kScriptTimeoutMs, &output, &run);
  // Why the list may come from the resolver instead: for whoever reads the log.
  char line[1200];
  line[0] = '\0';
  if (!started) {
    std::snprintf(line, sizeof(line), "Cannot run [%s]: system error %d", path.c_str(),
                  run.startError);
  } else if (run.timedOut) {
    std::snprintf(line, sizeof(line), "[%s] did not end within %d seconds: killed", path.c_str(),
                  kScriptTimeoutMs / 1000);
  } else if (run.cut) {
    std::snprintf(line, sizeof(line), "[%s] printed more than %zu bytes: killed, the rest ignored",
                  path.c_str(), kMaxScriptOutput);
  } else if (run.exitStatus != 0) {
    std::snprintf(line, sizeof(line), "[%s] ended with status %d", path.c_str(), run.exitStatus);
  }
  if (line[0] != '\0') EvDebug().Debug(kTag, line);
  // A script cut off or killed may have stopped inside an address.
  if (!started || run.cut || run.timedOut) return addresses;
  std::istringstream words(output);
  std::string word;
  if (!(words >> word) || word.compare(0, 2, "OK") != 0) return addresses;
  while (words >> word) addresses.push_back(word);
  return addresses;
}

// The addresses the resolver gives for this machine's host name, in its
// order (reentrant lookup: the library runs on many threads).
std::vector<std::string> ResolverAddresses() {
  std::vector<std::string> addresses;
  // The fault plan's "net.resolve" stands for a resolver that finds nothing.
  if (kzplatform::FaultCheck("net.resolve") != 0) return addresses;
  char host[1024];
  if (::gethostname(host, sizeof(host)) != 0) return addresses;
  host[sizeof(host) - 1] = '\0';
  std::vector<char> work(8192);
  struct hostent entry;
  struct hostent* found = nullptr;
  int herr = 0;
  int rc;
  while ((rc = ::gethostbyname_r(host, &entry, work.data(), work.size(), &found, &herr)) ==
             ERANGE &&
         work.size() < (1u << 20)) {
    work.resize(work.size() * 2);
  }
  if (rc != 0 || found == nullptr || found->h_addrtype != AF_INET) return addresses;
  for (char** a = found->h_addr_list; a != nullptr && *a != nullptr; ++a) {
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, *a, text, sizeof(text)) != nullptr) addresses.push_back(text);
  }
  return addresses;
}

}  // namespace

KzIP::KzIP() : m_entries(nullptr) { initialize(nullptr, 4); }

KzIP::KzIP(const char* remoteHost, unsigned long platformType) : m_entries(nullptr) {
  initialize(remoteHost, platformType);
}

KzIP::~KzIP() { FreeIpList(); }

void KzIP::initialize(const char* remoteHost, unsigned long platformType) {
  FreeIpList();
  m_error = 0;
  m_systemError = 0;
  m_platformType = platformType;
  m_remoteHost[0] = '\0';
  if (remoteHost != nullptr) {
    CopyCut(m_remoteHost, remoteHost, sizeof(m_remoteHost) - 1, sizeof(m_remoteHost) - 1);
  }
  m_ready = 1;
}

KzIPEntry_t* KzIP::GetIpList(int* count) {
  if (count != nullptr) *count = 0;
  if (m_ready == 0) return nullptr;
  if (m_remoteHost[0] != '\0') return getRemoteIpList(count);
  return localIpList(count);
}

KzIPEntry_t* KzIP::localIpList(int* count) {
  FreeIpList();
  std::vector<std::string> addresses;
  try {
    const std::string home = KZPI_Base().getHomeDirectory();
    if (!home.empty()) addresses = ScriptAddresses(home);
    if (addresses.empty()) addresses = ResolverAddresses();
  } catch (...) {
    m_systemError = 0;
    m_error = kErrNoMemory;
    return nullptr;
  }
  if (addresses.empty()) return GetFirst();
  const int n = static_cast<int>(addresses.size());
  KzIPEntry_t* entries = allocate(n);
  if (entries == nullptr) return nullptr;
  for (int i = 0; i < n; ++i) {
    const std::string& text = addresses[i];
    KzIPEntry_t& e = entries[i];
    CopyCut(e.address, text.c_str(), text.size(), sizeof(e.address) - 1);
    struct in_addr address;
    char name[256];
    if (ZHNET_str2ip(text.c_str(), &address) == 0 &&
        ZHNET_ip2name(&address, name, sizeof(name)) == 0 && name[0] != '\0') {
      CopyCut(e.hostName, name, sizeof(name), sizeof(e.hostName) - 1);
    } else {
      CopyCut(e.hostName, text.c_str(), text.size(), sizeof(e.hostName) - 1);
    }
  }
  m_entries = entries;
  m_count = n;
  if (count != nullptr) *count = n;
  return GetFirst();
}

KzIPEntry_t* KzIP::getRemoteIpList(int* count) {
  if (count != nullptr) *count = 0;
  // A failed request leaves no list of an earlier one behind.
  FreeIpList();
  EvEvent event;
  bool eventStarted = false;
  if (!event.getReady() && !KZPI_Focus::getFocus().empty()) {
    KZPI_Base base;
    if (event.initialize(EvEvent::getEventClientType(base.getPlatformType()), kEventAppKey, 0,
                         nullptr, kTag)) {
      eventStarted = true;
    } else {
      event.Error(kTag, "Error initializing event handler!");
    }
  }
  KzIPEntry_t* first = nullptr;
  try {
    KZSim sim(&event);
    SIM_NetworkInterfaceRsp_t reply;
    KZPI_Vurozirr vurozir;
    if (vurozir.invalidKZPlatform() != 0) {
      m_systemError = 0;
      m_error = kErrNotVurozir;
    } else if (m_platformType != 1 && m_platformType != 2 && m_platformType != 4) {
      m_systemError = 0;
      m_error = kErrInvalidPlatformType;
    } else {
      sim.setRemotePlatformType(m_platformType);
      if (sim.initiateNetworkInterface(m_remoteHost, &reply) == 0) {
        m_systemError = 0;
        m_error = sim.getLastError();
      } else {
        // The reply's table holds 26 entries: a larger count is not trusted.
        const int n = static_cast<int>(reply.ipCount < kMaxRemoteEntries ? reply.ipCount
                                                                         : kMaxRemoteEntries);
        KzIPEntry_t* entries = n > 0 ? allocate(n) : nullptr;
        if (n == 0 || entries != nullptr) {
          for (int i = 0; i < n; ++i) {
            const SIM_IP_Info_t& from = reply.ipInfo[i];
            CopyCut(entries[i].address, from.address, sizeof(from.address),
                    sizeof(entries[i].address) - 1);
            CopyCut(entries[i].hostName, from.hostName, sizeof(from.hostName),
                    sizeof(entries[i].hostName) - 1);
          }
          m_entries = entries;
          m_count = n;
          if (count != nullptr) *count = n;
          first = GetFirst();
        }
      }
    }
  } catch (...) {
    FreeIpList();
    if (count != nullptr) *count = 0;
    m_systemError = 0;
    m_error = kErrNoMemory;
    first = nullptr;
  }
  if (eventStarted) event.terminate();
  return first;
}

KzIPEntry_t* KzIP::allocate(int count) {
  void* block = kzplatform::FaultCheck("sim.alloc") != 0
                    ? nullptr
                    : std::malloc(static_cast<size_t>(count) * sizeof(KzIPEntry_t));
  if (block == nullptr) {
    m_systemError = 0;
    m_error = kErrNoMemory;
    return nullptr;
  }
  std::memset(block, 0, static_cast<size_t>(count) * sizeof(KzIPEntry_t));
  return static_cast<KzIPEntry_t*>(block);
}

KzIPEntry_t* KzIP::emptyList() {
  m_systemError = 0;
  m_error = kErrEmptyList;
  return nullptr;
}

KzIPEntry_t* KzIP::GetFirst() {
  if (m_entries == nullptr || m_count < 1) return emptyList();
  m_cursor = 0;
  return &m_entries[0];
}

KzIPEntry_t* KzIP::GetNext() {
  if (m_entries == nullptr || m_count < 1) return emptyList();
  if (m_cursor + 1 >= m_count) {
    m_cursor = -1;
    return nullptr;
  }
  return &m_entries[++m_cursor];
}

KzIPEntry_t* KzIP::GetPrev() {
  if (m_entries == nullptr || m_count < 1) return emptyList();
  if (m_cursor - 1 < 0) {
    m_cursor = -1;
    return nullptr;
  }
  return &m_entries[--m_cursor];
}

void KzIP::FreeIpList() {
  std::free(m_entries);
  m_entries = nullptr;
  m_count = 0;
  m_cursor = -1;
}

unsigned long KzIP::GetError(char* buffer, int size) {
  if (buffer != nullptr && size > 0) {
    buffer[0] = '\0';
    EvEvent::evPrintf(static_cast<uint32_t>(m_error), buffer, static_cast<size_t>(size), 0);
  }
  return m_error;
}

unsigned long KzIP::GetSystemError(char* buffer, int size) {
  if (buffer != nullptr && size > 0) {
    std::snprintf(buffer, static_cast<size_t>(size), "Failed with system error [%lu].",
                  m_systemError);
  }
  return m_systemError;
}
