// Component platform/records: stands in for the closed management-database record classes.
// AppTreeRecord: the base of the records of one node of the application tree
// below an agent type: an instance (APP_InstanceName), a backup set
// (APP_BackupSetName) or a subclient (APP_Application). Each node has a
// name, a status word of flag bits (the bits are the derived class's, except
// kDeleted, which every node shares) and named properties in a table of its
// own (APP_InstanceProp, APP_BackupSetProp, APP_SubClientProp; componentNameId
// = the node's id). A property's current value is its row with modified = 0;
// a change keeps the old value as a history row stamped with the time it
// was replaced.
//
// Flag setters change the record in memory; update() writes the name and
// the status word back. Operations that read or write the database take the
// transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_APP_TREE_RECORD_H_
#define KZ_PLATFORM_RECORDS_APP_TREE_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "platform/records/db_record.h"

class AppTreeRecord : public KZDbRecord {
 public:
  // Bit of every node's status word: the node is marked deleted.
  static constexpr int kDeleted = 0x2;

  // Reads the node's row. 0 found, 100 no such node (also for id 0), or an
  // error code.
  virtual int lookup(DBtran* tran = nullptr);
  // Writes what the record changed since it was read or last written (its
  // name, the bits of its status word it set or cleared) to its row; other
  // bits are left as the row has them. On success nothing is pending any
  // more. 0, 100 when the row is gone, kErrNotLookedUp when the record was
  // never read, or an error code.
  int update(DBtran* tran = nullptr);

  // Whether the node is marked deleted (looked up when not yet). 0 or the
  // lookup's code.
  int isDeleted(bool& deleted, DBtran* tran = nullptr);
  void setDeleted() { Mark(kDeleted, true); }
  void setUndeleted() { Mark(kDeleted, false); }

  // What the last lookup read (0 / "" before).
  unsigned long getId() const { return id_; }
  const std::string& getName() const { return name_; }
  unsigned long getClientId() const { return client_id_; }
  unsigned long getAppTypeId() const { return app_type_; }
  int getStatus() const { return status_; }
  bool isLookedUp() const { return looked_up_; }
  void setName(const std::string& name) {
    name_ = name;
    name_changed_ = true;
  }

 protected:
  // The tables of one kind of node.
  struct Kind {
    const char* table;        // its rows
    const char* name_column;  // its name
    const char* status;       // its status word
    const char* props;        // its properties
    const char* what;         // "instance", ... for messages
  };
  AppTreeRecord(const Kind& kind, unsigned long id) : kind_(kind), id_(id) {}

  // Columns of its row a derived record reads with the node's own in the
  // same SELECT ("" none, else ", a, b"), and takes them from `row`
  // starting at `first`.
  virtual const char* ExtraColumns() const { return ""; }
  virtual void ReadExtra(const kzrec::Row& /*row*/, size_t /*first*/) {}

  bool Has(int bit) const { return (status_ & bit) != 0; }
  void Mark(int bit, bool on) {
    status_ = on ? (status_ | bit) : (status_ & ~bit);
    changed_bits_ |= bit;
  }
  // Notes in the record a bit the database now has as `on`: no longer a
  // change for update() to write.
  void Written(int bit, bool on) {
    status_ = on ? (status_ | bit) : (status_ & ~bit);
    changed_bits_ &= ~bit;
  }
  // Looks the node up unless it was. 0 or the lookup's code.
  int LookupIfNeeded(DBtran* tran);
  // Sets or clears `bit` of the node's status word in the database at once
  // (and in the record). 0, 100 when there is no such node, or an error code.
  int WriteBit(int bit, bool on, DBtran* tran);

  // The current value of property `name`. 0, 100 when the node has none,
  // or an error code.
  int GetProperty(const char* name, std::string& value, DBtran* tran);
  int GetNumber(const char* name, int64_t& value, DBtran* tran);
  // Makes `value` the current value of property `name` (attribute type
  // `attrType`), the old one history, both or neither. 0 or an error code.
  int SetProperty(const char* name, const std::string& value, int attrType, DBtran* tran);
  int SetNumber(const char* name, int64_t value, DBtran* tran);
  // Leaves property `name` without a current value, the old one kept as
  // history. 0 (also when it had none) or an error code.
  int ClearProperty(const char* name, DBtran* tran);
  // Adds `value` as one more current value of the many-valued property
  // `name`, unless it is one already. 0 or an error code.
  int AddToProperty(const char* name, const std::string& value, DBtran* tran);
  // The current values of the many-valued property `name`, oldest first. 0
  // (also for none) or an error code.
  int GetPropertyValues(const char* name, std::list<std::string>& values, DBtran* tran);

  Kind kind_;
  unsigned long id_;
  bool looked_up_ = false;
  std::string name_;
  unsigned long client_id_ = 0;
  unsigned long app_type_ = 0;
  int status_ = 0;
  int changed_bits_ = 0;  // bits set or cleared since the lookup
  bool name_changed_ = false;
};

#endif  // KZ_PLATFORM_RECORDS_APP_TREE_RECORD_H_
