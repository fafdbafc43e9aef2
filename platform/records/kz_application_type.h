// Component platform/records: stands in for the closed management-database record classes.
// KZApplicationType: one agent type installed on one client: its row of
// table APP_ZYRName (clientId, appTypeId). Bit kDeleted (0x2) of the row's
// status marks the agent removed; removal sets it and a registration clears
// it again. The agent's settings are properties of the client
// (APP_ClientProp, through ClientProperties) named "<setting> <type>", so
// that one client's agents of different types keep them apart; the classes
// of particular agents (ApplicationTypeExchangeMB, ApplicationTypeMSSQL,
// ApplicationTypeFS, ApplicationTypeGranAD) add their settings that way.
//
// Operations take the transaction last and follow platform/records/db_record.h.
// A read of the row answers 0 found, 100 no row, 1004 more than one row.
//
// File-system agent types, the ones the install and removal rules single out
// (on-demand backup sets, the system-state flag, the last agent removed):
//
//   type  family    notes
//   1     Windows   first Windows file-system agent
//   11    Windows   later Windows agents, upgrading 1 in turn
//   33    Windows
//   34    Windows
//   42    Windows
//   43    Windows
//   29    Unix
//   12    NetWare   has no on-demand backup set
//
// Types 4, 16 and 70 are database agents (the SQL steps of an upgrade run
// for them and for 81), not file-system ones: they have no application-id
// class of a file system.
//
// The Windows ones are those whose default subclient may carry the
// system-state flag.
#ifndef KZ_PLATFORM_RECORDS_KZ_APPLICATION_TYPE_H_
#define KZ_PLATFORM_RECORDS_KZ_APPLICATION_TYPE_H_

#include <string>

#include "platform/records/db_record.h"

// Whether `appType` is a file-system agent type of the table above. No
// database access.
bool isFileSystemAppType(unsigned long appType);
// Whether `appType` is one of the Windows file-system agent types above.
bool isWindowsFileSystemAppType(unsigned long appType);

class KZApplicationType : public KZDbRecord {
 public:
  static constexpr int kDeleted = 0x2;

  KZApplicationType(unsigned long clientId, unsigned long appType)
      : client_id_(clientId), app_type_(appType) {}

  // Reads the agent's row. 0 found, 100 the agent has no row on the client,
  // 1004 several rows, or an error code.
  int lookup(DBtran* tran = nullptr);
  // Whether the agent is marked deleted (looked up when not yet). 0 or the
  // lookup's code (100 when it has no row).
  int isDeleted(bool& deleted, DBtran* tran = nullptr);
  // Change the record in memory; update() writes it. The transaction
  // argument is the callers' form and is not used.
  void setDeleted(DBtran* /*tran*/ = nullptr) { MarkDeleted(true); }
  void setUndeleted(DBtran* /*tran*/ = nullptr) { MarkDeleted(false); }
  // Writes the deleted mark the record set or cleared to the agent's row
  // (no lookup needed). 0, 100 when there is no row, or an error code.
  int update(DBtran* tran = nullptr);
  // Creates the agent's row (not marked deleted). 0 created, 50209 when the
  // row exists already (nothing changed), or an error code.
  int create(DBtran* tran = nullptr);

  // Adds the agent's install record (LicUsage, operation "Install") at
  // release `releaseId` on OS `osId`, which the version reads of the client
  // find, with that release's build ("0(BUILD<n>)"; "" for an unknown
  // release): the lists of installed clients take only records with a
  // build. 0 or an error code.
  int recordInstall(unsigned long releaseId, int osId, DBtran* tran = nullptr);

  // The version of the agent's software on the client ("ZYR Version
  // <type>"). set: 0 or an error code; get: 0, 100 when none is recorded,
  // or an error code.
  int setZYRversion(const char* version, DBtran* tran = nullptr);
  int getZYRversion(std::string& version, DBtran* tran = nullptr);

  unsigned long getClientId() const { return client_id_; }
  unsigned long getAppTypeId() const { return app_type_; }
  unsigned long getAppType() const { return app_type_; }

 protected:
  // The client property "<what> <type>" of the agent: get answers 100 when
  // it is not set.
  int GetSetting(const char* what, std::string& value, DBtran* tran);
  int SetSetting(const char* what, const std::string& value, DBtran* tran);
  // A yes/no setting, "1" or "0"; never set reads as no.
  int GetFlag(const char* what, bool& on, DBtran* tran);
  int SetFlag(const char* what, bool on, DBtran* tran);

  unsigned long client_id_;
  unsigned long app_type_;

 private:
  void MarkDeleted(bool on) {
    status_ = on ? (status_ | kDeleted) : (status_ & ~kDeleted);
    mark_changed_ = true;
  }

  bool looked_up_ = false;
  bool mark_changed_ = false;  // the deleted mark was set or cleared here
  int status_ = 0;
};

// The Exchange mailbox agents (45, 56, 57): whether mailboxes are discovered
// on their own ("Auto Discovery Enabled <type>", "1" or "0").
class ApplicationTypeExchangeMB : public KZApplicationType {
 public:
  ApplicationTypeExchangeMB(unsigned long clientId, unsigned long appType)
      : KZApplicationType(clientId, appType) {}
  // 0 or an error code.
  int setAutoDiscoveryEnabled(bool on, DBtran* tran = nullptr);
  // 0 (false when never set) or an error code.
  int getAutoDiscoveryEnabled(bool& on, DBtran* tran = nullptr);
};

// The SQL server agent (81): whether the client's SQL instances are
// discovered on their own ("Auto Discover SQL Instances <type>").
class ApplicationTypeMSSQL : public KZApplicationType {
 public:
  ApplicationTypeMSSQL(unsigned long clientId, unsigned long appType)
      : KZApplicationType(clientId, appType) {}
  // 0 or an error code.
  int setAutoDiscoverSQLInstances(bool on, DBtran* tran = nullptr);
  // 0 (false when never set) or an error code.
  int getAutoDiscoverSQLInstances(bool& on, DBtran* tran = nullptr);
};

// File-system agents: whether a backup whose indexing fails is converted to
// a full backup ("Convert to Full backup on Indexing Failures <type>").
class ApplicationTypeFS : public KZApplicationType {
 public:
  ApplicationTypeFS(unsigned long clientId, unsigned long appType)
      : KZApplicationType(clientId, appType) {}
  // 0 or an error code.
  int setNewIndexIfFail(bool on, DBtran* tran = nullptr);
  // 0 (false when never set) or an error code.
  int getNewIndexIfFail(bool& on, DBtran* tran = nullptr);
};

#endif  // KZ_PLATFORM_RECORDS_KZ_APPLICATION_TYPE_H_
