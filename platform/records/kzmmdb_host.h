// Component platform/records: stands in for the closed management-database record classes.
// KZMMDBHost: the media-agent record of a client (table MMHost, one row per
// media agent keyed by its client id): where the agent keeps its index
// cache (IndexCachePathName) and the account that reaches it
// (IndexCacheUser, IndexCachePassword). The password is handed in plain,
// stored enciphered (KZPassword) and handed back in its stored, enciphered
// form: the replies carry it as the record holds it.
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_KZMMDB_HOST_H_
#define KZ_PLATFORM_RECORDS_KZMMDB_HOST_H_

#include <cstddef>
#include <string>

#include "platform/records/db_record.h"

class KZMMDBHost : public KZDbRecord {
 public:
  // The sizes of the buffers getMediaAgentIdxCacheLocationUserNameAndPasswd
  // fills, terminating NUL included.
  static constexpr size_t kPathSize = 1024;
  static constexpr size_t kUserSize = 255;
  static constexpr size_t kPasswordSize = 255;

  KZMMDBHost() = default;

  // Copies the index-cache directory, user name and password of client
  // `clientId`'s media agent into `path` (kPathSize bytes), `user` and
  // `password` (kUserSize, kPasswordSize bytes). 0; 100 when the client has
  // no media-agent record; kErrValueTooLong when a stored value does not fit
  // its buffer (nothing is copied then, never a cut value); or an error
  // code.
  int getMediaAgentIdxCacheLocationUserNameAndPasswd(unsigned long clientId, char* path, char* user,
                                                     char* password, DBtran* tran = nullptr);

  // Records the index-cache directory, user name and password (plain; ""
  // for none) of client `clientId`'s media agent, the password enciphered.
  // The record is made only by createMediaAgentRecord (the install of a
  // MediaAgent): an MMHost row is what makes a client a MediaAgent in the
  // application-type lists, so a client that is none gets 100 (and the
  // index-cache request fails) rather than becoming one here.
  // 0; 100 when the client has no media-agent record (or is unknown);
  // kErrBadPassword when the password cannot be enciphered;
  // kErrValueTooLong when a value (the password in its enciphered form)
  // would not fit the reader's buffer, storing nothing; or an error code.
  int setMediaAgentIndexCacheLocation(unsigned long clientId, const std::string& directory,
                                      const std::string& userName, const std::string& password,
                                      DBtran* tran = nullptr);

  // Makes the media-agent record of client `clientId`, with no index cache
  // yet. A client that has one keeps it as it is: a re-install must not
  // lose the stored index cache. 0 or an error code.
  int createMediaAgentRecord(unsigned long clientId, DBtran* tran = nullptr);
};

#endif  // KZ_PLATFORM_RECORDS_KZMMDB_HOST_H_
