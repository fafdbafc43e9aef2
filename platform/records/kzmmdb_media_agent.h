// Component platform/records: stands in for the closed management-database record classes.
// KZMMDBMediaAgent: the media-management side of a MediaAgent: removing its
// host rows when the MediaAgent leaves the domain. A host that data paths
// of storage policies still go through (MMDataPath.HostClientId) is not
// removed: those policies would lose their way to their media.
//
// DeleteHost follows the media-management convention: 0 or -1, with the
// reason in getMMError() and getErrorString().
#ifndef KZ_PLATFORM_RECORDS_KZMMDB_MEDIA_AGENT_H_
#define KZ_PLATFORM_RECORDS_KZMMDB_MEDIA_AGENT_H_

#include "platform/records/db_record.h"

class KZMMDBMediaAgent : public KZDbRecord {
 public:
  // Media-management errors of DeleteHost.
  enum MMError {
    kMMOk = 0,
    kMMNoSuchHost = 1,  // no client has the host name
    kMMHostInUse = 2,   // data paths still go through the host
    kMMDatabase = 3,    // the database failed (its code is getLastError())
  };

  KZMMDBMediaAgent() = default;

  // Removes the media-agent record (MMHost) of the client whose network host
  // name is `hostName`, all or nothing: of the clients with that name, one
  // that has such a record (live before deleted, then as KZClient's name
  // lookup orders them), so a client its removal has just marked deleted is
  // found before an older deleted copy; a client without one has nothing to
  // remove. 0, or -1 with getMMError() set.
  int DeleteHost(const char* hostName, DBtran* tran = nullptr);

  MMError getMMError() const { return mm_error_; }

 private:
  int MMFail(MMError error, int code, const std::string& text);

  MMError mm_error_ = kMMOk;
};

#endif  // KZ_PLATFORM_RECORDS_KZMMDB_MEDIA_AGENT_H_
