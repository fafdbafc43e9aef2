// Component platform/records: stands in for the closed management-database record classes.
// Instance: one instance of an agent on a client (table APP_InstanceName),
// with its properties in APP_InstanceProp (see platform/records/app_tree_record.h).
// Status bits: kDeleted (0x2, shared with PeerInstallLib's marks) and
// kDummy (0x10). Properties: "Server Name" (the mail server an Exchange
// mailbox instance serves) and the default storage policies of an instance
// ("Default Index Storage Policy", "Default Data Storage Policy", "Default
// Command Line Storage Policy").
//
// InstanceByName finds an instance by client, agent type and name.
#ifndef KZ_PLATFORM_RECORDS_INSTANCE_H_
#define KZ_PLATFORM_RECORDS_INSTANCE_H_

#include <string>

#include "platform/records/app_tree_record.h"

class Instance : public AppTreeRecord {
 public:
  static constexpr int kDummy = 0x10;

  explicit Instance(unsigned long instanceId);

  // The instance's name into `name` (looked up when not yet). 0 or the
  // lookup's code.
  int getInstanceName(std::string& name, DBtran* tran = nullptr);
  unsigned long getInstanceId() const { return getId(); }

  // Changes of the record in memory; update() writes them.
  void setDummy(DBtran* /*tran*/ = nullptr) { Mark(kDummy, true); }
  bool isDummy() const { return Has(kDummy); }

  // Clears the deleted mark of the instance and of every backup set and
  // subclient under it that belongs to the instance's own client and agent
  // type (the shared default instance stays with its own), all or none.
  // The record's changes not yet written stay pending for update(). 0, 100
  // when there is no such instance, or an error code.
  int undeleteAll(DBtran* tran = nullptr);

  // The mail server the instance serves ("Server Name"). set: 0 or an error
  // code; get: 0, 100 when none is recorded, or an error code.
  int setServerName(const std::string& name, DBtran* tran = nullptr);
  int getServerName(std::string& name, DBtran* tran = nullptr);
};

// The Exchange mailbox agent's instance: the same record.
using MsExchangeMBoxInstance = Instance;

// The instance of a database agent with default storage policies for its
// subclients. Ids 0 and 1 mean no policy.
class DB2Instance : public Instance {
 public:
  explicit DB2Instance(unsigned long instanceId) : Instance(instanceId) {}

  // The current defaults into `id` (0 when none was ever set). 0 or an error
  // code.
  int getDefaultIndexSPLast(unsigned long& id, DBtran* tran = nullptr);
  int getDefaultDataSPLast(unsigned long& id, DBtran* tran = nullptr);
  int getDefaultCommandLineSPLast(unsigned long& id, DBtran* tran = nullptr);
  // Sets a default. 0 or an error code. Setting the value the default has
  // already (0 when none was ever set) writes nothing, so no history row.
  int setDefaultIndexSP(unsigned long id, DBtran* tran = nullptr);
  int setDefaultDataSP(unsigned long id, DBtran* tran = nullptr);
  int setDefaultCommandLineSP(unsigned long id, DBtran* tran = nullptr);

 private:
  int GetPolicy(const char* name, unsigned long& id, DBtran* tran);
  int SetPolicy(const char* name, unsigned long id, DBtran* tran);
};

class InstanceByName : public KZDbRecord {
 public:
  InstanceByName() = default;

  // The id of the instance named `name` (without regard to case) of agent
  // type `appType` on client `clientId` into *id; a live instance before one
  // marked deleted, the lowest id among equals. 0, 100 when there is none
  // (*id 0), or an error code.
  int getInstanceId(unsigned long clientId, unsigned long appType, const std::string& name,
                    unsigned long* id, DBtran* tran = nullptr);
};

#endif  // KZ_PLATFORM_RECORDS_INSTANCE_H_
