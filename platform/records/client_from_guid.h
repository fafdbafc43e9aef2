// Component platform/records: stands in for the closed management-database record classes.
// ClientFromGUID: the client a GUID names (column GUID of APP_Client,
// compared without regard to case). A GUID means its live client before one
// marked deleted, the lowest id among live ones and the highest among
// deleted ones (the copy a removal under way has just marked).
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_CLIENT_FROM_GUID_H_
#define KZ_PLATFORM_RECORDS_CLIENT_FROM_GUID_H_

#include <string>

#include "platform/records/db_record.h"

class ClientFromGUID : public KZDbRecord {
 public:
  explicit ClientFromGUID(const char* guid) : guid_(guid == nullptr ? "" : guid) {}
  explicit ClientFromGUID(const std::string& guid) : guid_(guid) {}

  // The id of the client with the GUID into `clientId`. 0, 100 when no
  // client has it (also for an empty GUID; `clientId` is 0 then), or an
  // error code.
  int getClientId(unsigned long& clientId, DBtran* tran = nullptr);

  const std::string& getGuid() const { return guid_; }

 private:
  std::string guid_;
};

#endif  // KZ_PLATFORM_RECORDS_CLIENT_FROM_GUID_H_
