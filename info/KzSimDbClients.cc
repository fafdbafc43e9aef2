// KZSimDb lookups that go through the client record (KZClient): the
// Tessary with its Vurozir client, a client's identity, and the NAS and
// MediaAgent checks of a client.
#include <climits>
#include <list>
#include <string>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "KzSimOSNames.h"
#include "platform/base/portability.h"
#include "platform/lib/kzpi_library.h"
#include "platform/pi/kzpi.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"
#include "rows/Db/Tbl/APP_Tessary.h"

namespace {

// Failures here are reported through m_lastError and a false result, or, in getClientInfo, through
// the returned code. Some are also posted as error events and others only written to the debug
// log, so keep the reporting of a path as it is when changing it.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrClientLookup = 0x40000c4;

constexpr unsigned long kErrClientNotFound = 0x4000091;
constexpr unsigned long kErrClientLookupDataPipe = 0x4000095;
constexpr unsigned long kErrDataPipeNotSet = 0x4000096;
constexpr unsigned long kErrNoneOfThePlatforms = 0x4000099;
constexpr unsigned long kErrClientDeleted = 0x400009b;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
// The code a read gives when no row matched, as in the SQL convention of 100 for "no data". It has
// to be told apart from the other nonzero codes, which mean that the read itself failed.
constexpr int kNoRow = 100;

const char kPeerKey[] = "sLNSIMCS";

// The code of a client read that returned `rc`, posted as an error event.
// Only "no row" means the client is unknown: a database that could not
// answer must not pass for one that said no, so its reason is logged too.
unsigned long ClientReadFailure(KZSimEvMgr& ev, const char* tag, KZClient& client, int rc) {
  // An rc of 100 gives 0x4000091 without a debug line, while an rc of 5 gives 0x40000c4 with one.
  // The code is only posted and returned: the caller stores it in m_lastError.
  const unsigned long code = rc == kNoRow ? kErrClientNotFound : kErrClientLookup;
  if (code == kErrClientLookup) {
    ev.Debug(tag, "KZClient lookup failed with error [%s]", client.getErrorString(rc));
  }
  ev.eventHandlerError(code);
  return code;
}

// The separator of the OS texts in the client property simOSInfo.
const char kSimOSInfoSeparator[] = ":-";

// Room of a VoreZavo interface name: 256 characters and the terminator.
constexpr size_t kDataPipeNameSize = 257;

}  // namespace

// Gives the id of the local Tessary. An id of 0 is the sign of failure; it is still written to
// *id, and the reason is both stored and posted here, so callers just return false. The pointer
// must not be null.
bool KZSimDb::vurozirTessaryId(unsigned long* id) {
  KZPI_Vurozirr vurozir;
  *id = vurozir.getTessaryId();
  if (*id != 0) return true;
  m_lastError = vurozir.getLastError();
  m_evMgr.eventHandlerError(m_lastError);
  return false;
}

// Finds one Tessary by Id, by Number or, with both 0, the local one, then requires that its client
// can be looked up before the reply is filled. The reply may be null, which turns the call into a
// mere check.
bool KZSimDb::getTessary(SIM_TessaryReq_t* request, SIM_TessaryRsp_t* reply) {
  if (request == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
    return false;
  }
  try {
    APP_Tessary_t key;
    // queryTessary takes -1 as "not part of the search", whereas 0 would be searched for. Just one
    // of id and number gets a real value below.
    key.id = -1;
    key.number = -1;
    key.clientId = -1;
    key.parentId = -1;
    unsigned long wanted = 0;
    if (request->Id == 0 && request->Number == 0) {
      if (!vurozirTessaryId(&wanted)) return false;
    } else {
      // Id wins when both are given: Id 5 with Number 9 searches for id 5 and ignores the 9.
      wanted = request->Id != 0 ? request->Id : request->Number;
    }
    // The table's keys are ints: a wider value must not wrap onto another
    // Tessary (4294967298 would read as 2).
    if (wanted > static_cast<unsigned long>(INT_MAX)) {
      m_lastError = kErrInvalidArgument;
      m_evMgr.eventHandlerError(kErrInvalidArgument);
      return false;
    }
    // The choice is tested again because wanted may also hold the local Tessary's id. With both
    // request fields 0 that value must go to key.id and not to key.number.
    if (request->Id == 0 && request->Number != 0) {
      key.number = static_cast<int>(wanted);
    } else {
      key.id = static_cast<int>(wanted);
    }
    APP_Tessary_t row;
    // queryTessary has already stored the reason for its failure in m_lastError.
    if (!queryTessary(&key, &row)) return false;

    KZClient client(static_cast<unsigned long>(row.clientId));
    const int code = client.lookup();
    if (code != 0) {
      // The step through unsigned int keeps a negative code from being sign-extended where long
      // has 64 bits: -1 is stored as 0xffffffff and not as 0xffffffffffffffff.
      m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      m_evMgr.eventHandlerError(m_lastError);
      return false;
    }
    if (reply != nullptr) {
      reply->Id = static_cast<unsigned long>(row.id);
      reply->Number = static_cast<unsigned long>(row.number);
      reply->ParentId = static_cast<unsigned long>(row.parentId);
      reply->ClientId = static_cast<unsigned long>(row.clientId);
      // Trimmed in the local row first, so that the copy in the reply carries no trailing spaces.
      rmTrailingSpaces(row.aliasName);
      kzstrcpy(reply->AliasName, row.aliasName, sizeof(reply->AliasName));
      KZPI_PlatformBase local;
      kzstrcpy(reply->ClientName, local.getVurozirrClientName().c_str(), sizeof(reply->ClientName));
      kzstrcpy(reply->HostName, client.getNetworkHostname().c_str(), sizeof(reply->HostName));
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Resolves a client name within the local Tessary in three steps: the client must be found, must
// have one of the wanted platform types, and must not be deleted. A null name is searched as an
// empty one.
bool KZSimDb::lookupTessaryClient(const char* clientName, unsigned long platformTypeMask,
                                  unsigned long* tessaryId, unsigned long* clientId) {
  static const char kTag[] = "KZSimDb::lookupTessaryClient";
  try {
    unsigned long tessary = 0;
    if (!vurozirTessaryId(&tessary)) return false;
    const char* name = clientName != nullptr ? clientName : "";
    KZClient client(tessary, name);
    int rc = client.lookup();
    if (rc != 0) {
      m_lastError = ClientReadFailure(m_evMgr, kTag, client, rc);
      return false;
    }
    // A mask of 0 asks for no type and skips the check. Otherwise one shared bit is enough: mask
    // 0x6 accepts a client whose platforms combine to 0x4 and refuses one with 0x8.
    if (platformTypeMask != 0) {
      // Platforms marked deleted no longer make the client one of a type.
      unsigned long ored = 0;
      std::list<unsigned long> types;
      const int code = client.getORdPlatformTypes(ored, true, types);
      // kPlatformsLeft is nonzero but no failure here, so the types gathered in ored are still
      // compared with the mask.
      if (code != 0 && code != KZClient::kPlatformsLeft) {
        m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
        m_evMgr.eventHandlerError(m_lastError);
        return false;
      }
      if ((ored & platformTypeMask) == 0) {
        m_lastError = kErrNoneOfThePlatforms;
        m_evMgr.eventHandlerError(m_lastError);
        return false;
      }
    }
    KZClient again(tessary, name);
    unsigned long id = 0;
    bool deleted = false;
    rc = again.getClientId(id);
    // The deleted flag is asked for only after the id was read, so rc keeps the first failure and
    // ClientReadFailure reports that one.
    if (rc == 0) rc = again.isDeleted(deleted);
    if (rc != 0) {
      m_lastError = ClientReadFailure(m_evMgr, kTag, again, rc);
      return false;
    }
    if (deleted) {
      // A client that exists but is deleted gets its own code, distinct from the one for an
      // unknown client. No event is posted for it.
      m_lastError = kErrClientDeleted;
      return false;
    }
    // Both outputs are optional and are written only once the checks have passed, so a refused
    // client leaves the caller's values alone.
    if (tessaryId != nullptr) *tessaryId = tessary;
    if (clientId != nullptr) client.getClientId(*clientId);
    return true;
  } catch (...) {
    // Whatever was thrown is reported as this one code, so it does not prove that memory ran out.
    m_lastError = kErrOutOfMemory;
    return false;
  }
}

// Goes from the client name to the client id and from there to the interface name kept in the
// client's properties. The caller's buffer must have room for kDataPipeNameSize characters, since
// the copy is bounded by that constant and the real size of the buffer is not known here.
bool KZSimDb::lookupDataPipeInterfaceName(const char* clientName, char* name) {
  static const char kTag[] = "KZSimDb::lookupDataPipeInterfaceName";
  if (name == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerErrorDebug(kErrMissingArgument);
    return false;
  }
  try {
    unsigned long tessaryId = 0;
    if (!vurozirTessaryId(&tessaryId)) return false;
    KZClient client(tessaryId, clientName != nullptr ? clientName : "");
    if (client.lookup() != 0) {
      // Unlike in lookupTessaryClient, an unknown client and a failed read share one code here,
      // and the code is not posted as an event.
      m_lastError = kErrClientLookupDataPipe;
      m_evMgr.Debug(kTag, "Failed to lookup the client %s in the database",
                    kzsiminfo::Printable(clientName).c_str());
      return false;
    }
    unsigned long clientId = 0;
    client.getClientId(clientId);
    std::string text;
    if (ClientProperties(clientId).getDataPipeInterface(text) != 0) {
      m_lastError = kErrDataPipeNotSet;
      m_evMgr.eventHandlerError(m_lastError);
      return false;
    }
    kzstrcpy(name, text.c_str(), kDataPipeNameSize);
    return true;
  } catch (...) {
    return false;
  }
}

// The client is looked up for its network host name, which is what the NAS client list is asked
// with. The flag starts as true and turns false only on an empty list, so it means something only
// when the call returned true.
bool KZSimDb::isNASClientConfigured(char* clientName, bool& configured, DBtran* tran) {
  static const char kTag[] = "KZSimDb::isNASClientConfigured";
  configured = true;
  bool own = false;
  // Each way out from here on calls completeTransaction with the same own and tran, with true for
  // success and false for failure. A new early return has to do so too.
  startTransaction(own, tran);
  try {
    KZPI_Vurozirr vurozir;
    // Read directly and not through vurozirTessaryId, which would post an error event; here the
    // failure only goes to the debug log.
    const unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_lastError = vurozir.getLastError();
      m_evMgr.Debug(kTag, "%s", "Failed to get tessaryID from registry.");
      completeTransaction(false, own, tran);
      return false;
    }
    KZClient client(tessaryId, clientName != nullptr ? clientName : "");
    const int code = client.lookup(tran);
    if (code != 0) {
      m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      m_evMgr.Debug(kTag, "Failed to lookup client [%s]", kzsiminfo::Printable(clientName).c_str());
      completeTransaction(false, own, tran);
      return false;
    }
    std::list<unsigned long> clients;
    std::list<unsigned long> hosts;
    const unsigned long listCode =
        getClientListForNAS(tessaryId, clients, hosts, client.getNetworkHostname().c_str(), tran);
    if (listCode != 0) {
      m_lastError = listCode;
      completeTransaction(false, own, tran);
      return false;
    }
    if (clients.empty()) configured = false;
    // The result of completing the transaction decides the call: if that fails, the method returns
    // false although the lookup itself succeeded.
    return completeTransaction(true, own, tran) != 0;
  } catch (...) {
    completeTransaction(false, own, tran);
    return false;
  }
}

// The answer comes from simCSIsMAConfigured, an entry point of a library loaded at run time:
// deleted becomes true when it returns 0. On failure deleted stays false, so the return value must
// be checked first.
bool KZSimDb::isArchiveGroupDeleted(const char* clientName, bool& deleted, unsigned long clientId,
                                    DBtran* tran) {
  static const char kTag[] = "KZSimDb::isArchiveGroupDeleted";
  deleted = false;
  try {
    KZPI_Vurozirr vurozir;
    const unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_lastError = vurozir.getLastError();
      m_evMgr.Debug(kTag, "%s", "Failed to get tessaryID from registry.");
      return false;
    }
    // A nonzero clientId is used as given, without checking it against clientName. Only 0 leads to
    // a lookup by name, whose id then replaces the parameter.
    if (clientId == 0) {
      KZClient client(tessaryId, clientName != nullptr ? clientName : "");
      unsigned long id = 0;
      // The id is read only if the lookup succeeded, and a failure of either step gives the same
      // code.
      if (client.lookup(tran) != 0 || client.getClientId(id, tran) != 0) {
        m_lastError = kErrClientLookup;
        m_evMgr.Debug(kTag, "AppMgr Failed to lookup client [%s]",
                      kzsiminfo::Printable(clientName).c_str());
        return false;
      }
      clientId = id;
    }
    KZPI_Library lib(kPeerKey, "simCSIsMAConfigured");
    lib.setEntryLookupOff();
    // The cast takes its type from the declared function, so the call below follows a change of
    // that declaration. Keep lib in scope until the call is done, as the address comes from it.
    auto entry = reinterpret_cast<decltype(&simCSIsMAConfigured)>(lib.getEntryPoint());
    if (entry == nullptr) {
      m_lastError = lib.getLastError();
      m_evMgr.Debug(kTag, "%s", "Failed to load PeerInstallLib.dll");
      return false;
    }
    deleted = entry(tessaryId, clientId, getFocus().c_str(), tran) == 0;
    return true;
  } catch (...) {
    return false;
  }
}

// Returns 0 or an error code. An id takes precedence over a name, which is then not compared with
// the record. During a client removal, names already noted for the id are handed back without
// reading the client again.
unsigned long KZSimDb::getClientInfo(unsigned long clientId, const std::string& clientName,
                                     unsigned long& outClientId, unsigned long& tessaryId,
                                     std::string& shortName, std::string& hostName, DBtran* tran) {
  static const char kTag[] = "getClientInfo";
  try {
    KZPI_Vurozirr vurozir;
    // Read once for a whole client removal, which asks for each agent.
    tessaryId = removalTessaryId(vurozir);
    if (tessaryId == 0) {
      m_lastError = vurozir.getLastError();
      m_evMgr.Debug(kTag, "%s", "Could not get the tessaryid from the registry.");
      return m_lastError;
    }
    if (clientId == 0 && clientName.empty()) {
      m_evMgr.Debug(kTag, "%s",
                    "When clientid = 0 and client name is NULL, can not get the client name.");
      m_lastError = kErrInvalidArgument;
      return kErrInvalidArgument;
    }
    // A client removal asks for each agent: the names read for the first
    // serve the others (the removal renames nothing). A failing database then
    // shows only at the removal's first read.
    if (clientId != 0 && removalClientNames(clientId, shortName, hostName)) {
      outClientId = clientId;
      return 0;
    }
    // The id alone identifies a client, while a name is searched within the local Tessary.
    KZClient client = clientId != 0 ? KZClient(clientId) : KZClient(tessaryId, clientName.c_str());
    const int code = client.lookup(tran);
    if (code != 0) {
      if (clientId != 0) {
        m_evMgr.Debug(kTag, "Client lookup failed for clientid [%d]. Error [%s].",
                      static_cast<int>(clientId), client.getErrorString(code));
      } else {
        m_evMgr.Debug(kTag, "Client lookup failed for client [%s]. Error [%s].",
                      kzsiminfo::Printable(clientName.c_str()).c_str(),
                      client.getErrorString(code));
      }
      // The exact code of the lookup is kept only in the log line; callers see 0x40000c4 for an
      // unknown client and for a failed read alike.
      m_lastError = kErrClientLookup;
      return kErrClientLookup;
    }
    client.getClientId(outClientId, tran);
    shortName = client.getShortName();
    hostName = client.getNetworkHostname();
    // Noted only after both names were read, for removalClientNames above to find. A call by name
    // notes nothing, since the notes are looked up by the id that was passed in.
    if (clientId != 0) removalNoteClientNames(clientId, shortName, hostName);
    return 0;
  } catch (...) {
    return kErrClientLookup;
  }
}

// Stores the four texts as one property, joined by ":-": "Linux", "5.4", "x86" and "a" become
// "Linux:-5.4:-x86:-a". Empty texts are accepted, null ones are not. The first three must not
// contain ":-", because getOSInfoInClientProp splits at the first three separators.
bool KZSimDb::setOSInfoInClientProp(int clientId, const char* s1, const char* s2, const char* s3,
                                    const char* s4, DBtran* tran) {
  static const char kTag[] = "KZSimDb::setOSInfoInClientProp";
  if (s1 == nullptr || s2 == nullptr || s3 == nullptr || s4 == nullptr) {
    m_evMgr.Debug(kTag, "%s", "Invalid input");
    return false;
  }
  try {
    const std::string value = std::string(s1) + kSimOSInfoSeparator + s2 + kSimOSInfoSeparator +
                              s3 + kSimOSInfoSeparator + s4;
    // Made before the write, so that an exception while building the log text cannot come after
    // the property was set.
    const std::string shown = kzsiminfo::Printable(value.c_str());
    ClientProperties props(static_cast<unsigned long>(clientId));
    const int code = props.setSimOSInfo(value, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Failed to set simOSInfo [%s] in clientProp table: %d", shown.c_str(),
                    code);
      return false;
    }
    m_evMgr.Debug(kTag, "successfully set simOSInfo [%s] in clientProp table", shown.c_str());
    return true;
  } catch (...) {
    return false;
  }
}

// Reverses setOSInfoInClientProp. When it returns false for a value with too few separators, the
// leading parts may already have been overwritten, so use the outputs only after true.
bool KZSimDb::getOSInfoInClientProp(int clientId, std::string& s1, std::string& s2, std::string& s3,
                                    std::string& s4, DBtran* tran) {
  static const char kTag[] = "KZSimDb::getOSInfoInClientProp";
  try {
    std::string value;
    ClientProperties props(static_cast<unsigned long>(clientId));
    const int code = props.getSimOSInfo(value, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Failed to get simOSInfo in clientProp table: %d", code);
      return false;
    }
    // An empty property counts as no information and is not logged as an invalid value.
    if (value.empty()) return false;
    // Each part is given as soon as its end is found; the fourth is all
    // that follows the third separator.
    const size_t sep = sizeof(kSimOSInfoSeparator) - 1;
    std::string* parts[] = {&s1, &s2, &s3};
    // For "Linux:-5.4:-x86:-a:-b" the separators are found at 5, 10 and 15, and from moves to 7,
    // 12 and 17. The fourth part is then "a:-b", so it may itself contain the separator.
    size_t from = 0;
    for (std::string* part : parts) {
      const size_t at = value.find(kSimOSInfoSeparator, from);
      if (at == std::string::npos) {
        m_evMgr.Debug(kTag, "Invalid simOSInfo [%s]", kzsiminfo::Printable(value.c_str()).c_str());
        return false;
      }
      *part = value.substr(from, at - from);
      from = at + sep;
    }
    s4 = value.substr(from);
    return true;
  } catch (...) {
    return false;
  }
}
