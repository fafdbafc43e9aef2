// Component platform/records: stands in for the closed management-database record classes.
// ClientApplicationList: the application ids (table APP_Application) of a
// client, listed by the application-manager queries of the install manager.
//
// getApplications takes the transaction before its last flag, where its
// callers pass it; otherwise it follows platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_CLIENT_APPLICATION_LIST_H_
#define KZ_PLATFORM_RECORDS_CLIENT_APPLICATION_LIST_H_

#include <list>
#include <string>

#include "platform/records/db_record.h"

class ClientApplicationList : public KZDbRecord {
 public:
  ClientApplicationList() = default;

  // Replaces `list` with the app-id texts (platform/records/application_id.h)
  // of the application ids of client `clientId`, ascending by id, narrowed
  // to application type `appType`, instance `instanceId` and backup set
  // `backupSetId` where each is not 0. With `excludeDeleted` the subclients
  // marked deleted (bit 2 of APP_Application.subclientStatus) are left out.
  // The Tessary id is kept for the caller's messages only: the database
  // holds one domain. 0, also when there is none (`list` empty), or an error
  // code (`list` empty).
  int getApplications(std::list<std::string>& list, unsigned long tessaryId, unsigned long clientId,
                      unsigned long appType, unsigned long instanceId = 0,
                      unsigned long backupSetId = 0, DBtran* tran = nullptr,
                      bool excludeDeleted = false);
};

#endif  // KZ_PLATFORM_RECORDS_CLIENT_APPLICATION_LIST_H_
