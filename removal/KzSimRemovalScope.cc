// The lookups one client removal keeps (KZSimDb::RemovalScope).
#include "removal/KzSimRemovalScope.h"

#include <map>
#include <memory>
#include <string>

#include "platform/lib/kzpi_library.h"

struct KZSimDb::RemovalLookups {
  // One loaded library per configuration key, and the entries of each
  // already resolved, by key and entry name. Only what resolved is kept.
  std::map<std::string, std::unique_ptr<KZPI_Library>> libraries;
  std::map<std::string, std::map<std::string, void*>> entries;
  unsigned long tessaryId = 0;  // 0 until read
  // What a read during the removal found of a client: that it exists, its
  // names once getClientInfo has read them, and its virtual mark once read.
  // The removal renames no client and never writes the mark. Only a client
  // read or named is present: the mark reads "not virtual" for a client
  // without a row, so it proves nothing of the client.
  struct Client {
    bool present = false;
    bool named = false;
    std::string shortName;
    std::string hostName;
    int virtualMark = -1;  // -1 unread, else 0 or 1
  };
  std::map<unsigned long, Client> clients;
};

KZSimDb::RemovalScope::RemovalScope(KZSimDb& db)
    : db_(db), outermost_(db.m_removalLookups == nullptr) {
  if (outermost_) db_.m_removalLookups = std::make_shared<RemovalLookups>();
}

KZSimDb::RemovalScope::~RemovalScope() {
  if (outermost_) db_.m_removalLookups.reset();
}

void* KZSimDb::removalPeerEntry(KZPI_Library& lib, const char* tag, const char* missing) {
  RemovalLookups& kept = *m_removalLookups;
  std::map<std::string, void*>& entries = kept.entries[lib.getKey()];
  const auto found = entries.find(lib.getEntry());
  if (found != entries.end()) return found->second;
  // The caller's object would hold the library only for its own call: the
  // one kept here holds it for the removal, and a library of the key that is
  // loaded already only resolves the new entry.
  std::unique_ptr<KZPI_Library>& loaded = kept.libraries[lib.getKey()];
  if (loaded == nullptr) {
    loaded = std::make_unique<KZPI_Library>(lib.getKey().c_str(), lib.getEntry().c_str());
  } else {
    loaded->setEntry(lib.getEntry().c_str());
  }
  loaded->setEntryLookupOff();
  void* const fn = loaded->getEntryPoint();
  if (fn == nullptr) {
    // A failure is not kept: the next agent asks again, as it would outside
    // a removal (a library that did not load is tried again too).
    m_lastError = loaded->getLastError();
    if (missing != nullptr) m_evMgr.Debug(tag, "%s", missing);
    return nullptr;
  }
  entries.emplace(lib.getEntry(), fn);
  return fn;
}

unsigned long KZSimDb::removalTessaryId(KZPI_Vurozirr& vurozir) {
  if (m_removalLookups != nullptr && m_removalLookups->tessaryId != 0) {
    return m_removalLookups->tessaryId;
  }
  const unsigned long id = vurozir.getTessaryId();
  if (m_removalLookups != nullptr) m_removalLookups->tessaryId = id;
  return id;
}

bool KZSimDb::removalClientKnown(unsigned long clientId) const {
  if (m_removalLookups == nullptr) return false;
  const auto found = m_removalLookups->clients.find(clientId);
  return found != m_removalLookups->clients.end() && found->second.present;
}

void KZSimDb::removalNoteClient(unsigned long clientId, bool present) {
  if (m_removalLookups == nullptr) return;
  if (present) {
    m_removalLookups->clients[clientId].present = true;
  } else {
    m_removalLookups->clients.erase(clientId);
  }
}

bool KZSimDb::removalClientNames(unsigned long clientId, std::string& shortName,
                                 std::string& hostName) const {
  if (m_removalLookups == nullptr) return false;
  const auto found = m_removalLookups->clients.find(clientId);
  if (found == m_removalLookups->clients.end() || !found->second.named) return false;
  shortName = found->second.shortName;
  hostName = found->second.hostName;
  return true;
}

void KZSimDb::removalNoteClientNames(unsigned long clientId, const std::string& shortName,
                                     const std::string& hostName) {
  if (m_removalLookups == nullptr) return;
  RemovalLookups::Client& client = m_removalLookups->clients[clientId];
  client.present = true;
  client.named = true;
  client.shortName = shortName;
  client.hostName = hostName;
}

const bool* KZSimDb::removalVirtualMark(unsigned long clientId) const {
  static const bool kMarks[] = {false, true};
  if (m_removalLookups == nullptr) return nullptr;
  const auto found = m_removalLookups->clients.find(clientId);
  if (found == m_removalLookups->clients.end() || found->second.virtualMark < 0) return nullptr;
  return &kMarks[found->second.virtualMark];
}

void KZSimDb::removalNoteVirtualMark(unsigned long clientId, bool isVirtual) {
  if (m_removalLookups == nullptr) return;
  m_removalLookups->clients[clientId].virtualMark = isVirtual ? 1 : 0;
}
