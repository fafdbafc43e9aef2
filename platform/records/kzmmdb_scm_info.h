// Component platform/records: stands in for the closed management-database record classes.
// KZMMDBScmInfo: the snapshot-engine (SCM) rows of a client's agents (table
// MMScmInfo).
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_KZMMDB_SCM_INFO_H_
#define KZ_PLATFORM_RECORDS_KZMMDB_SCM_INFO_H_

#include "platform/records/db_record.h"

class KZMMDBScmInfo : public KZDbRecord {
 public:
  KZMMDBScmInfo() = default;

  // Deletes every snapshot-engine row of client `clientId`. 0 (also when it
  // had none) or an error code.
  int deleteScmInfo(unsigned long clientId, DBtran* tran = nullptr);
};

#endif  // KZ_PLATFORM_RECORDS_KZMMDB_SCM_INFO_H_
