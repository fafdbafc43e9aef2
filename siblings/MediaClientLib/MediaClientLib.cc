#include "siblings/MediaClientLib/MediaClientLib.h"

#include <cstring>
#include <string>

#include "siblings/sibling_support.h"

int mmndmpDeleteNDMPHost(int clientId, MMNDMPHostRecord_t* host, int operation) {
  // The record is read up to its last byte only: a name without its
  // terminator is cut there rather than read past the record.
  std::string name;
  if (host != nullptr) name.assign(host->hostName, strnlen(host->hostName, sizeof(host->hostName)));
  kzsib::Entry e("mmndmpDeleteNDMPHost");
  e.Arg("clientId", clientId).Arg("hostName", host == nullptr ? nullptr : name.c_str());
  e.Arg("operation", operation);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  if (host == nullptr || operation != kMMNDMPDeleteClientHosts) return -1;
  try {
    kzsib::Work w(nullptr);
    int changes = 0;
    const int code = w.Change("DELETE FROM MMNDMPHostInfo WHERE ClientId = ? AND HostName = ?",
                              {kzdb::Value::Int(clientId), kzdb::Value::Text(name)}, &changes);
    if (w.Finish(code) != kzdb::kOk) return -1;
    return changes > 0 ? 0 : 1;
  } catch (...) {
    return -1;
  }
}
