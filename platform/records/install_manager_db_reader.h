// Component platform/records: stands in for the closed management-database record classes.
// KzInstallManagerDBReader: the install manager's read-only questions about
// the installations recorded in the management database, answered by the
// database's stored procedures:
//   simIsClientFreshlyInstalledOnOrBeforeRelease  fresh-install check
//   simGetVersionInfo                             release of an installed type
//
// Operations take the transaction last (null: autocommit, or the thread's
// open transaction) and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_INSTALL_MANAGER_DB_READER_H_
#define KZ_PLATFORM_RECORDS_INSTALL_MANAGER_DB_READER_H_

#include <string>

#include "platform/records/db_record.h"

class KzInstallManagerDBReader : public KZDbRecord {
 public:
  KzInstallManagerDBReader() = default;

  // Whether client `clientId` was installed fresh on or before release
  // `releaseId` (*flag 1 or 0) and the time of its later upgrade (*value, 0
  // when none). 0 on success; the procedure's own error code (an unknown
  // client or release) with its text; or a database error code. The outputs
  // are written only on success.
  int IsClientFreshlyInstalledOnOrBeforeRelease(unsigned long clientId, unsigned long releaseId,
                                                int* flag, int* value, DBtran* tran = nullptr);

  // The release text "release(build)" of agent type `appType` on client
  // `clientId`, from its newest install record of type code `selector`
  // (0: any installed one). 0 on success; 100 when no such installation is
  // recorded; or a database error code. `version` is written only on success.
  int GetCSReleaseVersion(unsigned long clientId, unsigned long appType, unsigned long selector,
                          std::string& version, DBtran* tran = nullptr);
};

#endif  // KZ_PLATFORM_RECORDS_INSTALL_MANAGER_DB_READER_H_
