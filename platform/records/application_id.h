// Component platform/records: stands in for the closed management-database record classes.
// ApplicationId: one application id of the application tree (a subclient:
// table APP_Application), addressed by its Tessary (domain) id and its id,
// by its app-id text, or by its place in the tree: client, agent type,
// instance (by name, or by id such as KZ_DEFAULT_INSTANCE_ID), backup-set
// name and subclient name. Names compare without regard to case; a live
// node is found before one marked deleted. createApplicationId makes the
// nodes of the tree that are missing.
//
// The app-id text names the application id's place in the tree: client id,
// application type, instance id, backup-set id and the application id itself,
// in decimal, joined by ':' ("10:33:101:5:120"). ClientApplicationList
// answers application ids in this form.
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_APPLICATION_ID_H_
#define KZ_PLATFORM_RECORDS_APPLICATION_ID_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/records/backup_set.h"
#include "platform/records/db_record.h"
#include "platform/records/instance.h"
#include "platform/records/kz_client.h"
#include "platform/records/subclient.h"

namespace kzrec {
// The answer of createApplicationId when the application id exists.
constexpr int kAppIdExists = kAlreadyExists;
}  // namespace kzrec

// The ids of an application id's place in the tree.
struct AppIdInfo {
  unsigned long clientId = 0;
  unsigned long appType = 0;
  unsigned long instanceId = 0;
  unsigned long backupSetId = 0;
  unsigned long subclientId = 0;  // the application id itself
};

class ApplicationId : public KZDbRecord {
 public:
  ApplicationId(unsigned long tessaryId, unsigned long appId)
      : tessary_id_(tessaryId), app_id_(appId) {}
  // The application id an app-id text names (Tessary id 0). A text that is
  // not of that form names no application id: every read answers 100.
  explicit ApplicationId(const std::string& appIdText);
  // The application id at a place in the tree, by instance name or by
  // instance id. The Tessary id is kept for messages only: the database
  // holds one domain.
  ApplicationId(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                const std::string& instanceName, const std::string& backupSetName,
                const std::string& subclientName);
  ApplicationId(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                unsigned long instanceId, const std::string& backupSetName,
                const std::string& subclientName);
  ~ApplicationId() override;
  ApplicationId(const ApplicationId&) = delete;
  ApplicationId& operator=(const ApplicationId&) = delete;

  // The app-id text of an application id.
  static std::string appIdText(unsigned long clientId, unsigned long appType,
                               unsigned long instanceId, unsigned long backupSetId,
                               unsigned long appId);

  // Reads the application id's row (found by its place when it was built
  // from one). 0 found, 100 no such application id (also for id 0), or an
  // error code.
  int getApplicationId(DBtran* tran = nullptr);

  // Creates the application id at its place, with the instance (by name
  // only: an instance id must exist) and the backup set it needs, all or
  // none. A subclient named DefaultSubclientName is marked default
  // (Subclient::kDefault): the default subclient of its backup set, also
  // in the on-demand and first-backup sets. The agent's default subclient
  // (ClientApplicationList::getDefaultSubclient, the SimGetWndsDefSC cursor)
  // is the live one of lowest id, which is the regular set's: registration
  // creates it before any on-demand or first-backup set.
  // Nodes marked deleted count as absent, except that a place whose only subclient is marked
  // deleted is brought back rather than made twice: the path to a created or revived subclient ends
  // up live (the deleted marks of its backup set, its subclient, and its instance when the instance
  // is the client's own, are cleared), so a registration of an agent that was removed gets its old
  // application id again. 0 created or revived, kzrec::kAppIdExists when a live subclient is there
  // already (nothing changed; the record then names it), 100 for an unknown client or instance id,
  // kErrBadTreePlace for an empty name or agent type 0, or an error code. Built from an id or an
  // app-id text: the id's row exists (kAppIdExists) or not (100).
  int createApplicationId(DBtran* tran = nullptr);

  // The application id (APP_Application.id) into `number`. 0, 100 when it
  // does not exist, or an error code.
  int getAppId(unsigned long& number, DBtran* tran = nullptr);
  // The ids of the application id's place into `info`. 0, 100 when it does
  // not exist, or an error code.
  int getAppIdInfo(AppIdInfo& info, DBtran* tran = nullptr);

  // The application id's instance, backup set and subclient, looked up;
  // owned by this record and valid until its next call of the same getter
  // or its end. Null when it does not exist or cannot be read: then
  // getErrorString() says why.
  Instance* getInstance(DBtran* tran = nullptr);
  BackupSet* getBackupSet(DBtran* tran = nullptr);
  Subclient* getSubclient(DBtran* tran = nullptr);

  // Sets the data / index archive group (storage policy) of the
  // application id's subclient; `previous` (when not null) gets the group it
  // had, `errorText` (when not null) the text of a failure. 0, 100 when the
  // application id does not exist, or an error code.
  int setDataArchiveGroup(unsigned long id, DBtran* tran = nullptr,
                          unsigned long* previous = nullptr, std::string* errorText = nullptr);
  int setIndexArchiveGroup(unsigned long id, DBtran* tran = nullptr,
                           unsigned long* previous = nullptr, std::string* errorText = nullptr);

  // The application type of the application id, read from its row (so a
  // type changed since the text was made is seen). 0, 100 when there is no
  // such application id, or an error code.
  int getAppType(unsigned long& appType, DBtran* tran = nullptr);

  // The record of the client the application id belongs to (its id is 0
  // before a successful getApplicationId).
  KZClient getClient() const { return KZClient(tessary_id_, client_id_); }

  // What getApplicationId read (0 / "" before).
  unsigned long getTessaryId() const { return tessary_id_; }
  unsigned long getAppId() const { return app_id_; }
  unsigned long getClientId() const { return client_id_; }
  unsigned long getAppTypeId() const { return app_type_; }
  unsigned long getInstanceId() const { return instance_; }
  unsigned long getBackupSetId() const { return backup_set_; }
  const std::string& getSubclientName() const { return subclient_name_; }
  int getSubclientStatus() const { return subclient_status_; }

 private:
  // Finds the application id of a record built from its place. 0, 100 or
  // an error code.
  int FindByPlace(DBtran* tran);
  // Runs `sql` for one id into *id (0 when none: 100, "no <what>").
  int FindNode(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
               const std::string& what, unsigned long* id);
  int FindInstance(DBtran* tran, unsigned long* id);
  int FindBackupSet(DBtran* tran, unsigned long instance, unsigned long* id);
  int FindSubclient(DBtran* tran, unsigned long instance, unsigned long backupSet,
                    unsigned long* id);
  int Create(DBtran* tran);
  // Clears the deleted marks on the path to a subclient (subclient 0: the
  // instance, when the client's own, and the backup set only). 0 or an
  // error code.
  int ClearDeletedPath(DBtran* tran, unsigned long instance, unsigned long backupSet,
                       unsigned long subclient);
  int SetGroup(bool data, unsigned long id, DBtran* tran, unsigned long* previous,
               std::string* errorText);
  // Looks `node` up as a part of this application id: the node, or null
  // with the failure kept.
  template <typename Node>
  Node* Part(std::unique_ptr<Node>& slot, unsigned long nodeId, DBtran* tran);

  unsigned long tessary_id_;
  unsigned long app_id_;
  std::string text_;  // the app-id text it was built from, if any
  unsigned long client_id_ = 0;
  unsigned long app_type_ = 0;
  unsigned long instance_ = 0;
  unsigned long backup_set_ = 0;
  std::string subclient_name_;
  int subclient_status_ = 0;
  // The place it was built from (by_place_), names and instance id.
  bool by_place_ = false;
  std::string instance_name_;
  std::string backup_set_name_;
  std::unique_ptr<Instance> instance_part_;
  std::unique_ptr<BackupSet> backup_set_part_;
  std::unique_ptr<Subclient> subclient_part_;
};

#endif  // KZ_PLATFORM_RECORDS_APPLICATION_ID_H_
