// Component platform/records: stands in for the closed management-database record classes.
// BackupSet: one backup set of an agent instance (table APP_BackupSetName),
// with its properties in APP_BackupSetProp (see platform/records/app_tree_record.h).
// Status bits: kDeleted (0x2), kDummy (0x10), kHidden (0x20), kSPDB (0x80,
// the SharePoint database set) and kFirstBackup (0x100, the set made for a
// client's first backup). Properties: "OnDemand Backupset" ("1": the set
// that on-demand backups use; the mark the AppGetClientInfo cursor looks
// for, so the status word carries no on-demand bit) and "Replication
// Options" (the replication option bits of a file-replication set).
#ifndef KZ_PLATFORM_RECORDS_BACKUP_SET_H_
#define KZ_PLATFORM_RECORDS_BACKUP_SET_H_

#include <string>

#include "platform/records/app_tree_record.h"

class BackupSet : public AppTreeRecord {
 public:
  static constexpr int kDummy = 0x10;
  static constexpr int kHidden = 0x20;
  static constexpr int kSPDB = 0x80;
  static constexpr int kFirstBackup = 0x100;

  explicit BackupSet(unsigned long backupSetId);

  // The set's name into `name` (looked up when not yet). 0 or the lookup's
  // code.
  int getBackupSetName(std::string& name, DBtran* tran = nullptr);
  unsigned long getBackupSetId() const { return getId(); }
  // Renames the record in memory; update() writes it.
  void setBackupSetName(const std::string& name) { setName(name); }

  // Changes of the record in memory; update() writes them. The transaction
  // argument is the callers' form and is not used.
  void setDummy(DBtran* /*tran*/ = nullptr) { Mark(kDummy, true); }
  void setHidden(DBtran* /*tran*/ = nullptr) { Mark(kHidden, true); }
  void setSPDB(bool on, DBtran* /*tran*/ = nullptr) { Mark(kSPDB, on); }
  void setFirstBackup(bool on, DBtran* /*tran*/ = nullptr) { Mark(kFirstBackup, on); }
  bool isDummy() const { return Has(kDummy); }
  bool isHidden() const { return Has(kHidden); }
  bool isSPDB() const { return Has(kSPDB); }
  bool isFirstBackup() const { return Has(kFirstBackup); }

  // Marks the set as the agent's on-demand set (property "OnDemand
  // Backupset" "1") or no longer ("0"), at once, the old value kept as
  // history. 0 or an error code.
  int setOnDemand(bool on, DBtran* tran = nullptr);
  // Whether the set carries the on-demand mark into `onDemand` (false when
  // it never did). 0 or an error code.
  int isOnDemand(bool& onDemand, DBtran* tran = nullptr);
};

// A backup set of the file-replication agent: its replication options.
class FileReplicationBackupSet : public BackupSet {
 public:
  // Bit of the options: the set is a replication policy.
  static constexpr unsigned long kReplicationPolicy = 0x20000;

  explicit FileReplicationBackupSet(unsigned long backupSetId) : BackupSet(backupSetId) {}

  // The option bits into `options` (0 when none were ever set). 0 or an
  // error code.
  int getReplicationOptions(unsigned long& options, DBtran* tran = nullptr);
  // Sets the option bits. 0 or an error code.
  int setReplicationOptions(unsigned long options, DBtran* tran = nullptr);
};

#endif  // KZ_PLATFORM_RECORDS_BACKUP_SET_H_
