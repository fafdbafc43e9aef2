// Push-install client lists: ClientAppTypesList (0x4000048 -> 0x4000049),
// served here only, and the two writers that put such a list into a file on
// the Vurozir; the client information lists GetClientInfoList (0x400005a ->
// 0x400005b, both sides) and GetClientInfoListV2 (0x40000b0 -> 0x40000b1,
// served here only), with the exported simGetClientInfoList and
// simFreeClientInfoList.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "KzSim/KzCslEvMgr.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimClientLists.h"
#include "KzSim/KzSimClusterUtils.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"
#include "platform/db/db_table.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev.h"
#include "platform/pi/kzpi.h"
#include "platform/records/client_application_list.h"
#include "platform/records/kz_client.h"
#include "platform/net/net_error.h"
#include "rows/Db/Cursor/SimGetInstalledClientsCount.h"
#include "rows/Db/Cursor/SimGetInstalledClientsInfo.h"
#include "rows/Db/Proc/SimGetOSType.h"
#include "rows/Db/Proc/SimGetVersionOfClient.h"
#include "rows/Db/TblCommon/MMHost.h"

namespace {

constexpr unsigned long kErrBadText = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrFileOpen = 0x40000d6;
constexpr unsigned long kErrFailed = 0x40001f9;
constexpr unsigned long kMediaAgents = 1002;
constexpr int kOk = 0;
// The reads return 100 for "no row", which is the end of a walk or an absent record, not a
// failure; code that turns a result into the last error has to tell the two apart.
constexpr int kNoRow = 100;
// Digits of a release or build that count; further ones are ignored.
constexpr size_t kMaxDigits = 255;
// The Windows names FilterOnOSType keeps, by OS type 1 to 4.
const char* const kOSTypeNames[] = {"Windows NT", "Windows 2000", "Windows XP",
                                    "Windows XP 64-bit"};

// Going through unsigned int keeps a negative code to 32 bits: where unsigned long has 64 bits, -1
// becomes 0xffffffff, while a direct cast would give 0xffffffffffffffff.
unsigned long Code(int rc) { return static_cast<unsigned long>(static_cast<unsigned int>(rc)); }

template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A run of decimal digits as an int; one too large for an int reads as
// INT_MAX rather than overflowing.
int DigitsValue(const std::string& digits) {
  long long value = 0;
  for (char c : digits) {
    // The limit is tested after each digit, so `value` stays at most INT_MAX * 10 + 9 and cannot
    // overflow a long long. "2147483648" passes the limit with its last digit and returns INT_MAX;
    // an empty text gives 0.
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

// The Tessary id of this Vurozir; 0 reports the platform's code to the event
// log and leaves it as the session's last error.
bool TessaryId(KZSim& sim, unsigned long* id) {
  KZPI_Vurozirr vurozir;
  *id = vurozir.getTessaryId();
  if (*id != 0) return true;
  const unsigned long code = vurozir.getLastError();
  sim.getEvMgr().eventHandlerError(code);
  sim.setLastError(code);
  return false;
}

// The client ids of the media-agent records (ClientId > 1), in order: 0, or
// the walk's code.
int MediaAgentIds(std::list<unsigned long>* ids) {
  MMHost table(nullptr);
  int rc = table.setWhere("Clientid > 1");
  if (rc != kOk) return rc;
  int position = 0;
  // `position` carries the walk's place from call to call. The loop stops at the first code other
  // than 0; the end of the rows is then turned into 0, while a failed read returns its code with
  // the ids gathered so far still in the list.
  while ((rc = getNextRow(&table, &position, 0, 0)) == kOk) {
    ids->push_back(static_cast<unsigned long>(table.getDataPtr()->ClientId));
  }
  return rc == kNoRow ? kOk : rc;
}

// The lists carry client ids whole, as the records do: the reads below take
// them so, since an id cut to an int reads another client or none.

// The OS row of a client: 0, 100 when it has none, or the read's code.
int ReadOSOfClient(unsigned long clientId, std::string* osName, std::string* osRelease, int* osId) {
  SimGetOSType proc(nullptr);
  proc.setValues(static_cast<long long>(clientId));
  int rc = proc.openCursor();
  // The fetch runs if the open worked, and the cursor is closed on either outcome. The outputs are
  // written for a found row alone, and before the close, because `row` points to data of the
  // procedure object.
  if (rc == kOk) rc = proc.fetchCursor(true);
  if (rc == kOk) {
    const SimGetOSType_t* row = proc.getDataPtr();
    *osName = Field(row->o_simOSName);
    *osRelease = Field(row->o_simOSRelease);
    *osId = row->o_simOSId;
  }
  proc.closeCursor();
  return rc;
}

// The client's release and build texts into *release and *build (unchanged
// when it has no version row): true, or false with the read's code as the
// session's last error.
bool VersionOfClient(KZSim& sim, unsigned long clientId, std::string* release,
                     std::string* build) {
  try {
    SimGetVersionOfClient proc(nullptr);
    proc.setValues(static_cast<long long>(clientId));
    int rc = proc.openCursor();
    if (rc == kOk) rc = proc.fetchCursor(true);
    if (rc == kOk) {
      const SimGetVersionOfClient_t* row = proc.getDataPtr();
      *release = Field(row->o_release);
      *build = Field(row->o_buildId);
    }
    proc.closeCursor();
    // A client without a version row is a success with both texts unchanged; FilterOnQzVersion
    // passes them in empty and so reads that client as release 0, build 0.
    if (rc == kOk || rc == kNoRow) return true;
    sim.setLastError(Code(rc));
    return false;
  } catch (...) {
    sim.setLastError(kErrOutOfMemory);
    return false;
  }
}

// The client's OS: true with its name, release and id; false when it has
// none (last error untouched) or the read fails (its code the last error).
bool OSOfClient(KZSim& sim, unsigned long clientId, std::string* osName, std::string* osRelease,
                int* osId) {
  try {
    const int rc = ReadOSOfClient(clientId, osName, osRelease, osId);
    if (rc != kOk && rc != kNoRow) sim.setLastError(Code(rc));
    return rc == kOk;
  } catch (...) {
    sim.setLastError(kErrOutOfMemory);
    return false;
  }
}

// The version text of a request: false (0x4000005) when it does not end
// inside its field, rather than reading past it.
bool VersionTerminated(KZSim& sim, const SIM_ClientAppTypeListReq_t* request) {
  if (std::memchr(request->Version, '\0', sizeof(request->Version)) != nullptr) return true;
  sim.setLastError(kErrBadText);
  return false;
}

// The names, sorted and unique, one a line into `file`, leaving out empty
// ones; false when a write fails.
bool WriteNames(std::list<std::string>& names, FILE* file) {
  // unique() drops equal neighbours only, so the sort has to come first; the caller's own list is
  // reordered. A line still in the stream's buffer has not failed yet when this returns, which is
  // why the writers finish with CloseFile.
  names.sort();
  names.unique();
  for (const std::string& name : names) {
    if (!name.empty() && std::fprintf(file, "%s\n", name.c_str()) < 0) return false;
  }
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using OutFile = std::unique_ptr<FILE, FileCloser>;

// Closes `file`; false with 0x40000d6 when what was written did not reach it.
bool CloseFile(KZSim& sim, OutFile& file) {
  // fclose writes out what is still buffered, so a full disk may show here first. release() gives
  // up ownership beforehand, or the deleter would close the same stream again.
  if (std::fclose(file.release()) == 0) return true;
  sim.setLastError(kErrFileOpen);
  return false;
}

// ---- The client information lists, V1 and V2 alike.

// An own copy of `text` for an entry; null when memory is short.
char* CopyText(const std::string& text) {
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

inline void SetType(SIM_ClientAppType_t* element, unsigned long type) { element->AppType = type; }
inline void SetType(SIM_ClientAppTypeV2_t* element, unsigned long type) {
  element->AppType = type;
  element->reserved = 0;
}

// The agent kinds and the listed types gathered from one client's rows.
template <typename Entry>
bool CloseEntry(KZSim& sim, const char* tag, Entry* entry,
                const std::vector<unsigned long>& pending, unsigned long kinds) {
  using Element = typename std::remove_pointer<decltype(entry->Types)>::type;
  // A client with no listed type keeps Types and the counts as constructed. Otherwise the array is
  // filled before it is hung on the entry, and from then on FreeEntries releases it. The count is
  // stored in two widths, which must agree.
  if (!pending.empty()) {
    Element* types = new (std::nothrow) Element[pending.size()];
    if (types == nullptr) {
      sim.getEvMgr().Debug(tag, "%s", "Memory allocation for installedApptypes failed.");
      sim.setLastError(kErrOutOfMemory);
      return false;
    }
    for (size_t i = 0; i < pending.size(); ++i) SetType(&types[i], pending[i]);
    entry->Types = types;
    entry->TypeCount = pending.size();
    entry->TypeCount32 = static_cast<unsigned int>(pending.size());
  }
  entry->AgentKind = kinds;
  return true;
}

bool StartEntry(KZSim& sim, const char* tag, const SimGetInstalledClientsInfo_t& row,
                SIM_ClientInfoV2_t* entry) {
  entry->ClientId = static_cast<unsigned long>(row.clientId);
  // The copy belongs to the entry at once, so a failure later in the list needs no cleanup of its
  // own: freeing the reply's entries releases it.
  entry->NetworkHostName = CopyText(Field(row.net_hostname));
  if (entry->NetworkHostName == nullptr) {
    sim.getEvMgr().Debug(tag, "%s", "Memory allocation for nwHostName failed.");
    sim.setLastError(kErrOutOfMemory);
    return false;
  }
  kzstrcpy(entry->Version, Field(row.release).c_str(), sizeof(entry->Version));
  entry->OsId = static_cast<unsigned long>(row.simOSId);
  return true;
}

bool StartEntry(KZSim& sim, const char* tag, const SimGetInstalledClientsInfo_t& row,
                SIM_ClientInfoV3_t* entry) {
  // Runs the version 2 form on a local entry and moves its fields over. The host name passes by
  // pointer, without a second copy, and ownership goes with it; it is handed to `entry` before the
  // next step that can fail, so the reply's release still finds it.
  SIM_ClientInfoV2_t base;
  if (!StartEntry(sim, tag, row, &base)) return false;
  entry->ClientId = base.ClientId;
  entry->NetworkHostName = base.NetworkHostName;
  // The byte count is the size of this entry's field, so the field of the local entry must be at
  // least as large.
  std::memcpy(entry->Version, base.Version, sizeof(entry->Version));
  entry->OsId = base.OsId;
  entry->ShortName = CopyText(Field(row.shortName));
  if (entry->ShortName == nullptr) {
    sim.getEvMgr().Debug(tag, "%s", "Memory allocation for nwHostName failed.");
    sim.setLastError(kErrOutOfMemory);
    return false;
  }
  bool isVirtual = false;
  // A failed check ends the whole list rather than marking the client as not virtual, since a
  // reader could not tell the two apart.
  const unsigned int rc = KZSIMClusterUtils().IsVirtualClient(row.clientId, isVirtual, nullptr);
  if (rc != 0) {
    sim.getEvMgr().Debug(tag, "KZSIMClusterUtils::IsVirtualClient failed with error [%d]",
                         static_cast<int>(rc));
    sim.setLastError(rc);
    return false;
  }
  entry->Virtual = isVirtual ? 1 : 0;
  sim.getEvMgr().Debug(tag,
                       "Adding client ID  [%lld] nwHostName [%s] version [%s] simOSID [%d] "
                       "strShortName [%s] bVirtual [%d] ",
                       row.clientId, entry->NetworkHostName, entry->Version, row.simOSId,
                       entry->ShortName, static_cast<int>(entry->Virtual));
  return true;
}

// Fills `reply` with one entry per client of cursor mode `mode`, in one read
// transaction of its own; every failure rolls it back.
template <typename Reply>
bool BuildInfoList(KZSim& sim, const char* tag, int mode, Reply* reply) {
  using Entry = typename std::remove_pointer<decltype(reply->Entries)>::type;
  KZSimEvMgr& ev = sim.getEvMgr();
  ev.Debug(tag, "%s", "Starting...");
  DBtran tran;
  int rc = tran.startReadTran();
  // Callers pass kOk when they have already set the last error, so that it is not overwritten; any
  // other code becomes the last error here. Entries already built stay in the reply, and
  // ReplyInfoList frees them.
  auto fail = [&](int code) {
    if (code != kOk) sim.setLastError(Code(code));
    tran.rollbackTran();
    return false;
  };
  if (rc != kOk) return fail(rc);
  SimGetInstalledClientsCount count(&tran);
  // This count sizes the array that the second cursor fills, so both cursors get the same `mode`
  // and share one transaction.
  count.setValues(mode);
  rc = count.openCursor();
  if (rc != kOk) {
    ev.Debug(tag, "%s", "openCursor failed for simGetInstalledClientsCount");
    return fail(rc);
  }
  rc = count.fetchCursor(true);
  if (rc != kOk) {
    ev.Debug(tag, "%s", "fetchCursor failed for simGetInstalledClientsCount");
    count.closeCursor();
    return fail(rc);
  }
  const int counted = count.getDataPtr()->nCount;
  count.closeCursor();
  ev.Debug(tag, "[%d] distinct clients installed on the Vurozir", counted);
  // A negative count is taken as 0, as a cast would make it a huge unsigned number. With 0 no
  // array is made and the rows, if there are any, are skipped.
  const unsigned long n = counted > 0 ? static_cast<unsigned long>(counted) : 0;
  if (n > SIM_MAX_CLIENT_INFO_ENTRIES) {
    // More entries than one reply may carry: sent, it would be refused
    // whole and the caller get no answer at all.
    ev.Debug(tag, "[%lu] clients are more than one reply carries [%lu]", n,
             SIM_MAX_CLIENT_INFO_ENTRIES);
    sim.setLastError(kzplatform::kNetTooLarge);
    return fail(kOk);
  }
  if (n > 0) {
    // FreeEntries walks all n entries, filled or not, and deletes their pointers, so the entry
    // types must start with those pointers null.
    reply->Entries = new (std::nothrow) Entry[n];
    if (reply->Entries == nullptr) {
      ev.Debug(tag, "%s", "Memory allocation for clientInfoList failed.");
      sim.setLastError(kErrOutOfMemory);
      return fail(kOk);
    }
  }
  reply->Allocated = n;

  SimGetInstalledClientsInfo info(&tran);
  info.setValues(mode);
  rc = info.openCursor();
  if (rc != kOk && rc != kNoRow) {
    ev.Debug(tag, "%s", "openCursor failed for simGetInstalledClientsInfo");
    return fail(rc);
  }
  unsigned long filled = 0;
  Entry* current = nullptr;  // the entry of the client being read; null past N
  bool started = false;
  long long currentId = 0;
  std::vector<unsigned long> pending;
  unsigned long kinds = 0;
  while (rc == kOk) {
    rc = info.fetchCursor(true);
    if (rc == kNoRow) {
      ev.Debug(tag, "%s", "fetchCursor failed. Done with all rows.");
      break;
    }
    if (rc != kOk) {
      // Only the end of the rows ends the list: a failed read is no
      // shorter list.
      ev.Debug(tag, "fetchCursor failed for simGetInstalledClientsInfo with error [%d]", rc);
      info.closeCursor();
      return fail(rc);
    }
    const SimGetInstalledClientsInfo_t* row = info.getDataPtr();
    // Rows of one client must arrive next to each other: a change of id closes the entry being
    // gathered and opens the next, so a client whose rows were split would appear twice. `started`
    // is needed for the first row, whose id could equal the initial 0.
    if (!started || row->clientId != currentId) {
      if (current != nullptr && !CloseEntry(sim, tag, current, pending, kinds)) {
        info.closeCursor();
        return fail(kOk);
      }
      pending.clear();
      kinds = 0;
      started = true;
      currentId = row->clientId;
      // Guards the array against more clients than were counted: with n = 2, the third client gets
      // a null entry and its rows are read and skipped.
      current = filled < n ? &reply->Entries[filled++] : nullptr;
      if (current != nullptr && !StartEntry(sim, tag, *row, current)) {
        info.closeCursor();
        return fail(kOk);
      }
    }
    if (current == nullptr) continue;
    const unsigned long type = static_cast<unsigned long>(row->appTypeId);
    // Types 1000 and 1002 to 1004 set a kind and are not listed; the rest set the other kind and
    // are listed. Rows of types 1000, 1003 and 700 for one client give all three kinds and a Types
    // array holding just 700.
    if (type == 1000) {
      kinds |= SIM_AGENT_KIND_VUROZIR;
    } else if (type == 1002 || type == 1003 || type == 1004) {
      kinds |= SIM_AGENT_KIND_MEDIA;
    } else {
      kinds |= SIM_AGENT_KIND_OTHER;
      pending.push_back(type);
    }
  }
  // No change of id follows the last client, so its entry is closed here.
  if (current != nullptr && !CloseEntry(sim, tag, current, pending, kinds)) {
    info.closeCursor();
    return fail(kOk);
  }
  info.closeCursor();
  reply->Filled = filled;
  rc = tran.commitTran();
  if (rc != kOk) return fail(rc);
  ev.Debug(tag, "%s", "Completed successfully.");
  return true;
}

template <typename Entry>
void FreeEntries(Entry*& entries, unsigned long& allocated) {
  // Both arguments are references and are reset at the end, which makes a second call do nothing;
  // ReplyInfoList relies on this when it releases a failed reply twice. Pointers never filled in
  // are null, and delete[] ignores those.
  for (unsigned long i = 0; entries != nullptr && i < allocated; ++i) {
    delete[] entries[i].NetworkHostName;
    delete[] entries[i].Types;
  }
  delete[] entries;
  entries = nullptr;
  allocated = 0;
}

// Builds and sends a client information list; a failure answers status 2
// with the last error and no entry.
template <typename Request, typename Reply, typename Build, typename Free, typename Send>
bool ReplyInfoList(KZSim& sim, Request* request, Build build, Free release, Send send) {
  auto* reply = new (sim.setupSendData(sizeof(Reply))) Reply();
  bool built = false;
  try {
    built = build(request, reply);
  } catch (...) {
    sim.setLastError(kErrOutOfMemory);
  }
  reply->LastMessage = 1;
  if (!built) {
    release(reply);
    reply->Status = 2;
    reply->ErrorCode = sim.getLastError();
    reply->Filled = 0;
  }
  sim.debugNetMsgPrint(reply);
  // The entries are freed after the send, because the message holds pointers to them. The result
  // is false for a failed build even when the failure reply itself was sent.
  const bool sent = send();
  release(reply);
  return built && sent;
}

}  // namespace

// ---- ClientAppTypesList

bool KZSim::buildReplyClientAppTypeList(SIM_ClientAppTypeListReq_t* request,
                                        std::list<std::string>& names) {
  // This form gathers host names, for initiateWriteAllClientNamesWithAppType; the one below
  // gathers ids, for the reply and for the writer that takes a version. After a false return
  // `names` may hold part of the list and must not be used.
  if (request == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  try {
    unsigned long tessaryId = 0;
    if (!TessaryId(*this, &tessaryId)) return false;
    std::list<unsigned long> ids;
    std::list<std::string> found;
    ClientApplicationList apps;
    if (request->AppType == 0) {
      const int rc = apps.getClientList(ids, found, tessaryId, nullptr, 2);
      if (rc != kOk) {
        m_lastError = Code(rc);
        return false;
      }
      for (unsigned long id : ids) {
        KZClient client(id);
        std::string host;
        const int code = client.getNetworkHostname(host);
        // With type 0, one unreadable host name fails the whole list; the media-agent branch below
        // skips that record and goes on, so it can return true with a last error set.
        if (code != kOk) {
          m_lastError = Code(code);
          return false;
        }
        names.push_back(host);
      }
      return true;
    }
    if (request->AppType == kMediaAgents) {
      const int rc = MediaAgentIds(&ids);
      if (rc != kOk) {
        m_lastError = Code(rc);
        return false;
      }
      for (unsigned long id : ids) {
        KZClient client(id);
        std::string host;
        const int code = client.getNetworkHostname(host);
        if (code != kOk) {
          m_lastError = Code(code);  // that media agent alone is left out
          continue;
        }
        names.push_back(host);
      }
      return true;
    }
    const int rc = apps.getClientListByAppType(ids, found, tessaryId, request->AppType, nullptr);
    if (rc != kOk) {
      m_lastError = Code(rc);
      return false;
    }
    names.splice(names.end(), found);
    return true;
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return false;
  }
}

bool KZSim::buildReplyClientAppTypeList(SIM_ClientAppTypeListReq_t* request,
                                        std::list<unsigned long>& ids) {
  if (request == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  try {
    unsigned long tessaryId = 0;
    if (!TessaryId(*this, &tessaryId)) return false;
    if (request->AppType == kMediaAgents) {
      // Media-agent ids go straight into `ids`, so a failed walk leaves part of them there; the
      // other types are gathered in `found` and moved over after success.
      const int rc = MediaAgentIds(&ids);
      if (rc != kOk) m_lastError = Code(rc);
      return rc == kOk;
    }
    std::list<unsigned long> found;
    std::list<std::string> names;
    ClientApplicationList apps;
    // Type 0 asks for every client, as the names form answers it: the list
    // by agent type knows no type 0.
    const int rc = request->AppType == 0
                       ? apps.getClientList(found, names, tessaryId, nullptr, 2)
                       : apps.getClientListByAppType(found, names, tessaryId, request->AppType,
                                                     nullptr);
    if (rc != kOk) {
      m_lastError = Code(rc);
      return false;
    }
    ids.splice(ids.end(), found);
    return true;
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return false;
  }
}

// Digits before the first "(" make the release and those after it the build; other characters are
// dropped, not read as separators. "11.0.0(B80)" gives "1100" and "80", so release 1100 and build
// 80. A text without "(" gives build 0. A null or empty text returns false with both outputs
// unchanged.
bool KZSim::ConvertReleaseAndBuildToIntegers(char* text, int& release, int& build) {
  if (text == nullptr || *text == '\0') return false;
  std::string releaseDigits, buildDigits;
  bool inBuild = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '(') inBuild = true;
    if (!std::isdigit(static_cast<unsigned char>(*p))) continue;
    std::string& digits = inBuild ? buildDigits : releaseDigits;
    if (digits.size() < kMaxDigits) digits += *p;
  }
  release = DigitsValue(releaseDigits);
  build = DigitsValue(buildDigits);
  return true;
}

bool KZSim::simGetVersionOfClient(int clientId, std::string& release, std::string& build) {
  return VersionOfClient(*this, static_cast<unsigned long>(clientId), &release, &build);
}

// Keeps the clients that are older than `version` and drops the rest. With "11(80)", a client at
// release 11, build 70 stays, and one at build 80 or at release 12 goes. A missing version empties
// the list and fails. `version` must be terminated, as the parser reads up to the terminator.
bool KZSim::FilterOnQzVersion(std::list<unsigned long>& ids, char* version) {
  if (version == nullptr || version[0] == '\0') {
    ids.clear();
    m_lastError = kErrMissingArgument;
    return false;
  }
  try {
    const std::list<unsigned long> all(ids);
    ids.clear();
    for (unsigned long id : all) {
      std::string release, build;
      if (!VersionOfClient(*this, id, &release, &build)) return false;
      // Joined as a request writes it, "release(build)": joined with "."
      // the build's digits would read as more release digits.
      std::string joined = release + "(" + build + ")";
      int clientRelease = 0, clientBuild = 0, release0 = 0, build0 = 0;
      // `joined` has at least its parentheses, so its own parse cannot fail; for a client with no
      // version row it is "()", which reads as 0 and 0 and counts as older than any version above
      // that.
      if (!ConvertReleaseAndBuildToIntegers(&joined[0], clientRelease, clientBuild) ||
          !ConvertReleaseAndBuildToIntegers(version, release0, build0)) {
        return false;
      }
      if (clientRelease < release0 || (clientRelease == release0 && clientBuild < build0)) {
        ids.push_back(id);
      }
    }
    ids.sort();
    ids.unique();
    return true;
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return false;
  }
}

bool KZSim::simGetOSOfClient(int clientId, std::string& osName, std::string& osRelease,
                             std::string& /*osType*/, int& osId) {
  return OSOfClient(*this, static_cast<unsigned long>(clientId), &osName, &osRelease, &osId);
}

bool KZSim::ConvertIDListToNameList(const std::list<unsigned long>& ids,
                                    std::list<std::string>& names) {
  try {
    names.clear();
    for (unsigned long id : ids) {
      KZClient client(id);
      std::string host;
      int rc = client.getNetworkHostname(host);
      std::string osName, osRelease;
      int osId = 0;
      // The OS row is read only when the host name was. 100 from either read leaves the client
      // out, so a client with a host name but no OS row is absent from the result.
      if (rc == kOk) rc = ReadOSOfClient(id, &osName, &osRelease, &osId);
      if (rc == kNoRow) continue;  // the client is gone
      if (rc != kOk) {
        m_lastError = Code(rc);
        return false;
      }
      if (!host.empty() && osId != 2) names.push_back(host);
    }
    names.sort();
    names.unique();
    return true;
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return false;
  }
}

bool KZSim::FilterOnOSType(std::list<unsigned long>& ids, unsigned long osType) {
  try {
    const std::list<unsigned long> all(ids);
    ids.clear();
    for (unsigned long id : all) {
      std::string osName, osRelease;
      int osId = 0;
      if (!OSOfClient(*this, id, &osName, &osRelease, &osId)) return false;
      // Types count from 1, the array from 0: type 3 compares with kOSTypeNames[2], "Windows XP".
      // The name must match exactly. A type outside 1 to 4 matches nothing, so the list ends up
      // empty.
      if (osType >= 1 && osType <= 4 && osName == kOSTypeNames[osType - 1]) ids.push_back(id);
    }
    ids.sort();
    ids.unique();
    return true;
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return false;
  }
}

bool KZSim::replyClientAppTypesList(SIM_ClientAppTypeListReq_t* request) {
  auto* reply =
      new (setupSendData(sizeof(SIM_ClientAppTypeListRsp_t))) SIM_ClientAppTypeListRsp_t();
  if (request != nullptr) debugNetMsgPrint(request);
  std::list<std::string> names;
  bool built = false;
  try {
    std::list<unsigned long> ids;
    // The order of these tests matters: a null request is refused before it is read, and the
    // version text is known to end inside its field before the filter parses it as a string.
    built = request != nullptr && VersionTerminated(*this, request) &&
            buildReplyClientAppTypeList(request, ids);
    // A failed version read or name lookup fails the answer: a partial
    // list would pass for the whole.
    if (built && request->Version[0] != '\0') {
      ids.sort();
      ids.unique();
      if (!ids.empty()) built = FilterOnQzVersion(ids, request->Version);
    }
    if (built && !ids.empty()) built = ConvertIDListToNameList(ids, names);
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    built = false;
  }
  reply->Status = built ? 0 : 2;
  // An empty list and a failure both take one message, marked as the last. After a failure the
  // result is false even if the message went out.
  if (!built || names.empty()) {
    reply->LastMessage = 1;
    debugNetMsgPrint(reply);
    return sendQuietReply(SIM_RSP_ClientAppTypesList) && built;
  }
  // Messages sent from inside the loop carry the number of all names, the closing one the number
  // of entries in it. If a message held 2 names, 5 names would go out as three messages with Count
  // 5, 5 and 1.
  reply->Count = names.size();
  unsigned long slot = 0;
  for (const std::string& name : names) {
    // A message is sent when the next name finds no room, not when the last slot fills, so the
    // closing message has at least one name even if the names divide evenly.
    if (slot + 1 > SIM_CLIENT_APP_TYPE_NAMES_PER_MESSAGE) {
      debugNetMsgPrint(reply);
      if (!sendQuietReply(SIM_RSP_ClientAppTypesList)) return false;
      // The same send area is used again; without the clearing, a shorter last message would still
      // carry names of the one before.
      std::memset(static_cast<void*>(reply->Entries), 0, sizeof(reply->Entries));
      slot = 0;
    }
    SIM_ClientAppTypeEntry_t& entry = reply->Entries[slot];
    entry.ClientId = 0;
    kzstrcpy(entry.HostName, name.c_str(), sizeof(entry.HostName));
    ++slot;
  }
  reply->LastMessage = 1;
  reply->Count = slot;
  debugNetMsgPrint(reply);
  return sendQuietReply(SIM_RSP_ClientAppTypesList);
}

bool KZSim::initiateWriteAllClientNamesWithAppType(char* text, long long appType,
                                                   char* fileName) {
  if (text == nullptr || fileName == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  // The request is built in the send area but not sent: the list builder is called directly with
  // it. `text` is tested for null and otherwise unused.
  auto* request =
      new (setupSendData(sizeof(SIM_ClientAppTypeListReq_t))) SIM_ClientAppTypeListReq_t();
  request->AppType = static_cast<unsigned long>(appType);
  // Opening with "w" empties an existing file before the list is built, so a failure after this
  // leaves the file empty or cut short, and the result must be checked.
  OutFile file(std::fopen(fileName, "w"));
  if (!file) {
    m_lastError = kErrFileOpen;
    return false;
  }
  try {
    std::list<std::string> names;
    if (!buildReplyClientAppTypeList(request, names)) return false;
    if (!WriteNames(names, file.get())) {
      m_lastError = kErrFileOpen;
      return false;
    }
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return false;
  }
  return CloseFile(*this, file);
}

bool KZSim::initiateWriteAllClientNamesWithAppTypeOSTypeAndQzVersion(char* /*text*/,
                                                                     long long appType,
                                                                     char* fileName,
                                                                     char* version) {
  if (fileName == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  auto* request =
      new (setupSendData(sizeof(SIM_ClientAppTypeListReq_t))) SIM_ClientAppTypeListReq_t();
  request->AppType = static_cast<unsigned long>(appType);
  kzstrcpy(request->Version, version != nullptr ? version : "", sizeof(request->Version));
  OutFile file(std::fopen(fileName, "w"));
  if (!file) {
    m_lastError = kErrFileOpen;
    return false;
  }
  try {
    std::list<unsigned long> ids;
    if (!buildReplyClientAppTypeList(request, ids)) return false;
    ids.sort();
    ids.unique();
    std::list<std::string> names;
    if (!ids.empty()) {
      // As in the reply: a failed read leaves the file empty, not partial.
      if (request->Version[0] != '\0' && !FilterOnQzVersion(ids, request->Version)) return false;
      // The ids take the same road as in the reply, so clients with OS id 2 or without an OS row
      // are missing from this file; the writer above, which uses the names form, does not drop
      // them.
      if (!ConvertIDListToNameList(ids, names)) return false;
    }
    if (!WriteNames(names, file.get())) {
      m_lastError = kErrFileOpen;
      return false;
    }
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return false;
  }
  return CloseFile(*this, file);
}

// ---- GetClientInfoList and its version 2

bool KZSim::buildReplyClientInfoList(SIM_GetClientInfoListReq_t* request,
                                     SIM_GetClientInfoListRsp_t* reply) {
  if (reply == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  // The list does not depend on this request, so a null one is accepted and the cursor mode is
  // fixed at 0. Version 2 takes the mode from its request, 0 for a set flag and 1 otherwise, and
  // therefore refuses null.
  if (request != nullptr) debugNetMsgPrint(request);
  return BuildInfoList(*this, "buildReplyClientInfoList", 0, reply);
}

bool KZSim::buildReplyClientInfoListV2(SIM_GetClientInfoListV2Req_t* request,
                                       SIM_GetClientInfoListV2Rsp_t* reply) {
  static const char kTag[] = "buildReplyClientInfoListV2";
  if (request == nullptr || reply == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  debugNetMsgPrint(request);
  m_evMgr.Debug(kTag, "bInstalledClients = [%d]", static_cast<int>(request->bInstalledClients));
  return BuildInfoList(*this, kTag, request->bInstalledClients != 0 ? 0 : 1, reply);
}

void KZSim::freeClientInfoListResponse(SIM_GetClientInfoListRsp_t* reply) {
  if (reply != nullptr) FreeEntries(reply->Entries, reply->Allocated);
}

void KZSim::freeClientInfoListResponseV2(SIM_GetClientInfoListV2Rsp_t* reply) {
  if (reply == nullptr) return;
  // The short names are freed first, because FreeEntries deletes the array that holds their
  // pointers and knows nothing of this extra field.
  for (unsigned long i = 0; reply->Entries != nullptr && i < reply->Allocated; ++i) {
    delete[] reply->Entries[i].ShortName;
  }
  FreeEntries(reply->Entries, reply->Allocated);
}

bool KZSim::replyGetClientInfoList(SIM_GetClientInfoListReq_t* request) {
  return ReplyInfoList<SIM_GetClientInfoListReq_t, SIM_GetClientInfoListRsp_t>(
      *this, request,
      [this](SIM_GetClientInfoListReq_t* req, SIM_GetClientInfoListRsp_t* rsp) {
        return buildReplyClientInfoList(req, rsp);
      },
      &KZSim::freeClientInfoListResponse,
      [this] { return sendQuietReply(SIM_RSP_GetClientInfoList); });
}

bool KZSim::replyGetClientInfoListV2(SIM_GetClientInfoListV2Req_t* request) {
  return ReplyInfoList<SIM_GetClientInfoListV2Req_t, SIM_GetClientInfoListV2Rsp_t>(
      *this, request,
      [this](SIM_GetClientInfoListV2Req_t* req, SIM_GetClientInfoListV2Rsp_t* rsp) {
        return buildReplyClientInfoListV2(req, rsp);
      },
      &KZSim::freeClientInfoListResponseV2,
      [this] { return sendQuietReply(SIM_RSP_GetClientInfoListV2); });
}

bool KZSim::initiateGetClientInfoList(SIM_IS_ClientInfo** out, unsigned long& count,
                                      const char* focus, char* corbanerHost) {
  if (focus == nullptr || corbanerHost == nullptr || out == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerError(kErrBadText);
    return false;
  }
  *out = nullptr;
  count = 0;
  new (setupSendData(sizeof(SIM_GetClientInfoListReq_t))) SIM_GetClientInfoListReq_t();
  auto* answer = reinterpret_cast<SIM_GetClientInfoListRsp_t*>(setupRecvData());
  // The session is closed after the one exchange, whatever happened.
  auto disconnect = [this, corbanerHost] {
    // The closing call may set a last error of its own, so the one left by the exchange is kept
    // and put back.
    const unsigned long kept = m_lastError;
    handleNetworkOperations(0, 0, corbanerHost, false, true);
    m_lastError = kept;
  };
  if (!handleNetworkOperationsNetware(SIM_REQ_GetClientInfoList, SIM_RSP_GetClientInfoList,
                                      corbanerHost, true, false)) {
    disconnect();
    return false;
  }
  debugNetMsgPrint(answer);
  bool ok = false;
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_lastError = answer->ErrorCode != 0 ? answer->ErrorCode : kErrFailed;
    m_evMgr.eventHandlerError(m_lastError);
  } else {
    // No more entries than were filled, allocated and received.
    const unsigned long n = answer->Entries == nullptr ? 0
                            : answer->Filled < answer->Allocated ? answer->Filled
                                                                 : answer->Allocated;
    SIM_IS_ClientInfo* records = n > 0 ? new (std::nothrow) SIM_IS_ClientInfo[n] : nullptr;
    if (n > 0 && records == nullptr) {
      m_lastError = kErrOutOfMemory;
    } else {
      try {
        for (unsigned long i = 0; i < n; ++i) {
          const SIM_ClientInfoV2_t& entry = answer->Entries[i];
          SIM_IS_ClientInfo& record = records[i];
          record.clientId = entry.ClientId;
          record.nwHostName = entry.NetworkHostName != nullptr ? entry.NetworkHostName : "";
          record.agentKind = entry.AgentKind;
          record.numTypes = entry.TypeCount;
          for (unsigned long t = 0; entry.Types != nullptr && t < entry.TypeCount; ++t) {
            record.appTypes.push_back(entry.Types[t].AppType);
          }
          std::memcpy(record.version, entry.Version, sizeof(record.version));
          record.version[sizeof(record.version) - 1] = '\0';
          record.osId = entry.OsId;
        }
        *out = records;
        count = n;
        ok = true;
      } catch (...) {
        // The caller's pointer is set after the whole loop, so it is still null when the records
        // are deleted here.
        delete[] records;
        m_lastError = kErrOutOfMemory;
      }
    }
  }
  // The received message is freed once the records have been filled from it, and before the
  // session is closed; a failure reply from the peer passes through here as well.
  FreeReceivedMessage(SIM_RSP_GetClientInfoList, &m_recvBuf);
  disconnect();
  return ok;
}

// ---- The exported entries

namespace {

const char kWho[] = "simGetClientInfoList";

void LogLine(KZCslEvMgr& log, const char* status, const char* severity, const char* text) {
  log.logIt(kWho, status, severity, text, '\n');
}

}  // namespace

extern "C" void simInitLogAndEventCS(KZCslEvMgr* writer, const char* focus,
                                     unsigned long clientType) {
  // A null focus does nothing at all. An empty one sets the log file and skips both the focus and
  // the event; any other does all three, with the process's focus set first.
  if (focus == nullptr) return;
  if (*focus != '\0') KZPI_Focus::setFocus(focus);
  if (writer != nullptr) writer->setEventInfo(nullptr, "KzSimInstall.log");
  if (*focus == '\0') return;
  EvEvent event;
  if (event.initialize(EvEvent::getEventClientType(clientType), 0x389c59f, 0, nullptr, "")) {
    event.terminate();
  }
}

extern "C" unsigned long simGetClientInfoList(SIM_IS_ClientInfoList* list, char* focus,
                                              char* corbanerHost) {
  // These arguments are tested before the log exists, so their refusal is not logged; the null
  // list is tested after it and is.
  if (focus == nullptr || *focus == '\0' || corbanerHost == nullptr || *corbanerHost == '\0') {
    return kErrMissingArgument;
  }
  try {
    KZCslEvMgr log;
    simInitLogAndEventCS(&log, focus, 4);
    LogLine(log, "Status", "Info", "Starting...");
    if (list == nullptr) {
      LogLine(log, "Event", "Critical", "Invalid arguments passed");
      return kErrMissingArgument;
    }
    list->count = 0;
    // clear() drops the pointers without deleting the records, so a list that was filled before
    // has to go through simFreeClientInfoList first.
    list->clients.clear();
    KZSim sim;
    SIM_IS_ClientInfo* records = nullptr;
    unsigned long n = 0;
    if (!sim.initiateGetClientInfoList(&records, n, focus, corbanerHost)) {
      char text[2048];
      std::snprintf(text, sizeof(text), "Error: %s",
                    "initiateGetClientInfoList() failed. Failed to get Client Info List");
      LogLine(log, "Event", "Critical", text);
      const unsigned long code = sim.getLastError();
      return code != 0 ? code : kErrFailed;
    }
    std::unique_ptr<SIM_IS_ClientInfo[]> held(records);
    list->count = n;
    for (unsigned long i = 0; i < n; ++i) {
      // The record is owned here until push_front has stored its pointer, so a throw in between
      // frees it. After that the list holds it and simFreeClientInfoList deletes it.
      std::unique_ptr<SIM_IS_ClientInfo> record(new SIM_IS_ClientInfo);
      record->clientId = records[i].clientId;
      record->nwHostName = records[i].nwHostName;
      record->agentKind = records[i].agentKind;
      record->numTypes = records[i].numTypes;
      // push_front turns the order round, here and for the clients below: types received as 700,
      // 800 end as 800, 700.
      for (unsigned long type : records[i].appTypes) record->appTypes.push_front(type);
      std::memcpy(record->version, records[i].version, sizeof(record->version));
      record->osId = records[i].osId;
      list->clients.push_front(record.get());
      record.release();
    }
    LogLine(log, "Status", "Info", "Completed successfully.");
    return 0;
  } catch (...) {
    // No exception may leave through the C interface. Records already in the list stay there for
    // simFreeClientInfoList.
    return kErrOutOfMemory;
  }
}

extern "C" unsigned long simFreeClientInfoList(SIM_IS_ClientInfoList* list) {
  if (list == nullptr) return kErrMissingArgument;
  // Deletes the records but not the list object, which stays the caller's. Clearing the pointers
  // afterwards means that a second call finds nothing to delete; `count` keeps its value.
  for (SIM_IS_ClientInfo* record : list->clients) delete record;
  list->clients.clear();
  return 0;
}
