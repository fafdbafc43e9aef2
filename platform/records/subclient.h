// Component platform/records: stands in for the closed management-database record classes.
// Subclient: one subclient, the leaf of the application tree (an
// APP_Application row; its id is the application id), with its properties
// in APP_SubClientProp (see platform/records/app_tree_record.h).
//
// Status bits (APP_Application.subclientStatus): kDeleted (0x2), 0x4 not a
// real subclient (read by the association checks; kNotReal), kDefault (0x8, the
// agent's default subclient), kDummy (0x10), kHidden (0x20), kSystemState
// (0x40, backs up the system state too), kTranLog (0x80, a transaction-log
// subclient), kSPDB (0x100, the SharePoint database subclient), kEraseBackup
// (0x200, the indexing subclient's mark), kAutoGlobalFilter (0x400) and
// kUseGlobalFilter (0x800). The data archive group is column dataArchGrpID,
// the index archive group column logArchGrpID.
//
// Properties: "Max Number Of Streams", "New Index Cycle", "FAST Content
// Index Id", "Use VSS Always" (numbers) and "Content" (one current row per
// entry of the subclient's content: a path, or "<type>:<name>" for a
// database of an application, see BackupContent).
#ifndef KZ_PLATFORM_RECORDS_SUBCLIENT_H_
#define KZ_PLATFORM_RECORDS_SUBCLIENT_H_

#include <list>
#include <string>

#include "platform/records/app_tree_record.h"

// A database of an application named as content of a subclient (an
// Exchange store "PRIV" of type "MDB", ...). `selected` is kept by the
// caller.
struct ExchangeDBProperty {
  ExchangeDBProperty(const std::string& dbName, const std::string& dbType, bool isSelected = false)
      : name(dbName), type(dbType), selected(isSelected) {}
  std::string name;
  std::string type;
  bool selected;
};

// Entries to add to a subclient's content (Subclient::addToFiles).
class BackupContent {
 public:
  // Adds a path, or a database as "<type>:<name>". 0, or 100 for an empty
  // path or name.
  int addToContent(const std::string& path);
  int addToContent(const ExchangeDBProperty& db);
  const std::list<std::string>& entries() const { return entries_; }

 private:
  std::list<std::string> entries_;
};

class Subclient : public AppTreeRecord {
 public:
  static constexpr int kNotReal = 0x4;
  static constexpr int kDefault = 0x8;
  static constexpr int kDummy = 0x10;
  static constexpr int kHidden = 0x20;
  static constexpr int kSystemState = 0x40;
  static constexpr int kTranLog = 0x80;
  static constexpr int kSPDB = 0x100;
  static constexpr int kEraseBackup = 0x200;
  static constexpr int kAutoGlobalFilter = 0x400;
  static constexpr int kUseGlobalFilter = 0x800;

  explicit Subclient(unsigned long subclientId);

  unsigned long getSubclientId() const { return getId(); }
  const std::string& getSubclientName() const { return getName(); }
  // What lookup() read with the row: the tree ids and the archive groups.
  unsigned long getInstanceId() const { return instance_id_; }
  unsigned long getBackupSetId() const { return backup_set_id_; }
  unsigned long getDataArchiveGroup() const { return data_group_; }
  unsigned long getIndexArchiveGroup() const { return index_group_; }

  // Flags of the record as read; changes in memory, written by update().
  // The transaction argument is the callers' form and is not used.
  bool isDefault() const { return Has(kDefault); }
  bool isNotRealSubclient() const { return Has(kNotReal); }
  bool isDummy() const { return Has(kDummy); }
  bool isHidden() const { return Has(kHidden); }
  bool isTranLogSubclient() const { return Has(kTranLog); }
  bool isSPDB() const { return Has(kSPDB); }
  bool isEraseBackupSubclient() const { return Has(kEraseBackup); }
  bool isAutoGlobalFilter() const { return Has(kAutoGlobalFilter); }
  bool isUseGlobalFilter() const { return Has(kUseGlobalFilter); }
  void setDummy(DBtran* /*tran*/ = nullptr) { Mark(kDummy, true); }
  void setHidden(DBtran* /*tran*/ = nullptr) { Mark(kHidden, true); }
  void setTranLogSubclient(DBtran* /*tran*/ = nullptr) { Mark(kTranLog, true); }
  void setSPDB(bool on, DBtran* /*tran*/ = nullptr) { Mark(kSPDB, on); }
  void setEraseBackupSubclient(DBtran* /*tran*/ = nullptr) { Mark(kEraseBackup, true); }
  void setAutoGlobalFilter(bool on) { Mark(kAutoGlobalFilter, on); }
  void setUseGlobalFilter(bool on) { Mark(kUseGlobalFilter, on); }

  // Whether the subclient backs up the system state (looked up when not
  // yet). 0 or the lookup's code.
  int isSystemState(bool& systemState, DBtran* tran = nullptr);
  // Sets or clears the system-state bit in the database at once. 0, 100
  // when there is no such subclient, or an error code.
  int setSystemState(DBtran* tran = nullptr);
  int clearSystemState(DBtran* tran = nullptr);

  // Number properties, written at once. set: 0 or an error code; get: 0,
  // 100 when none is recorded, or an error code.
  int setMaxNumberOfStreams(unsigned long streams, DBtran* tran = nullptr);
  int getMaxNumberOfStreams(unsigned long& streams, DBtran* tran = nullptr);
  int setNewIndexCycle(unsigned long cycle, DBtran* tran = nullptr);
  int getNewIndexCycle(unsigned long& cycle, DBtran* tran = nullptr);
  int setFastContentIndexId(unsigned long id, DBtran* tran = nullptr);
  int getFastContentIndexId(unsigned long& id, DBtran* tran = nullptr);
  int setUseVSSAlways(bool on, DBtran* tran = nullptr);
  int getUseVSSAlways(bool& on, DBtran* tran = nullptr);

  // Adds `path` to the subclient's content (nothing when it is there
  // already). 0, 100 for an empty path, or an error code.
  int addToFiles(const std::string& path, DBtran* tran = nullptr);
  // Adds every entry of `content`, all or none. 0, 100 when it is empty,
  // or an error code.
  int addToFiles(const BackupContent& content, DBtran* tran = nullptr);
  // The content's paths in the order they were added. 0 (also for none) or
  // an error code.
  int getContent(std::list<std::string>& paths, DBtran* tran = nullptr);

  // Sets the data / index archive group (storage policy) in the database at
  // once. 0, 100 when there is no such subclient, or an error code.
  int setDataArchiveGroup(unsigned long id, DBtran* tran = nullptr);
  int setIndexArchiveGroup(unsigned long id, DBtran* tran = nullptr);

 protected:
  const char* ExtraColumns() const override;
  void ReadExtra(const kzrec::Row& row, size_t first) override;
  int GetUnsigned(const char* name, unsigned long& value, DBtran* tran);
  int SetColumn(const char* column, unsigned long value, DBtran* tran);

 private:
  unsigned long instance_id_ = 0;
  unsigned long backup_set_id_ = 0;
  unsigned long data_group_ = 0;
  unsigned long index_group_ = 0;
};

// A Windows file-system subclient: the record whose system-state bit counts.
using Win2KFsSubclientConfiguration = Subclient;

#endif  // KZ_PLATFORM_RECORDS_SUBCLIENT_H_
