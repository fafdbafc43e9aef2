// Component platform/records: stands in for the closed management-database record classes.
// ClientGroupAssoc: which client groups a client is in (table
// APP_ClientGroupAssoc, one row per group and client).
//
// Operations take the transaction last and follow platform/records/db_record.h;
// getErrorString() gives the text of the last failure.
#ifndef KZ_PLATFORM_RECORDS_CLIENT_GROUP_ASSOC_H_
#define KZ_PLATFORM_RECORDS_CLIENT_GROUP_ASSOC_H_

#include <list>

#include "platform/records/adapters_base.h"

class ClientGroupAssoc : public AdaptersBase {
 public:
  // What setClientGroupList does with the groups the client is in already.
  enum Mode {
    kAddToGroups = 0,    // kept: the client joins the listed groups as well
    kReplaceGroups = 1,  // left: the client is in exactly the listed groups
  };

  ClientGroupAssoc() = default;

  // Puts client `clientId` into the groups `groupIds` (duplicates count
  // once), as `mode` says; all or nothing. 0, 100 when the client or one of
  // the groups does not exist (nothing is changed then), or an error code.
  int setClientGroupList(unsigned long clientId, const std::list<unsigned long>& groupIds, int mode,
                         DBtran* tran = nullptr);

  // The ids of the groups client `clientId` is in, ascending, into
  // `groupIds`. 0 (also for none) or an error code; `groupIds` is empty on
  // failure.
  int getClientGroupList(unsigned long clientId, std::list<unsigned long>& groupIds,
                         DBtran* tran = nullptr);
};

#endif  // KZ_PLATFORM_RECORDS_CLIENT_GROUP_ASSOC_H_
