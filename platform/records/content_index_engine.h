// Component platform/records: stands in for the closed management-database record classes.
// ContentIndexEngine: the content-indexing engine's records of a cloud
// client (agent type 1064): the archive files (table archFile) whose cloudId
// names the client are the ones indexed into that cloud.
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_CONTENT_INDEX_ENGINE_H_
#define KZ_PLATFORM_RECORDS_CONTENT_INDEX_ENGINE_H_

#include <string>

#include "platform/records/db_record.h"

class ContentIndexEngine : public KZDbRecord {
 public:
  ContentIndexEngine() = default;

  // Removes cloud client `clientId` from the engine: its archive files are
  // detached from it (cloudId and contentIndexTime back to 0; the files
  // themselves stay). 0, also when none was indexed there, or an error code
  // with its text in `errorText`.
  int delCloudClient(unsigned long clientId, std::string& errorText, DBtran* tran = nullptr);
};

#endif  // KZ_PLATFORM_RECORDS_CONTENT_INDEX_ENGINE_H_
