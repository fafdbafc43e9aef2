// Component platform/records: stands in for the closed management-database record classes.
// ClientApplicationList: the list queries of the application manager: a
// client's application ids (table APP_Application), agent types
// (APP_ZYRName), instances and backup sets, its default subclient, and the
// clients and client groups of the domain.
//
// The lists come in id order; id and name lists run in parallel. A list
// operation answers 0, also when it finds nothing (its lists empty), or an
// error code (its lists empty). A trailing `excludeDeleted` argument other
// than 0 leaves out what is marked deleted (bit 2 of the row's status word;
// for clients bit KZClient::kDeletedStatus). The Tessary id is kept for the
// callers' messages only: the database holds one domain. The transaction
// sits where the callers pass it; otherwise platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_CLIENT_APPLICATION_LIST_H_
#define KZ_PLATFORM_RECORDS_CLIENT_APPLICATION_LIST_H_

#include <list>
#include <string>
#include <vector>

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

  // The agent types recorded on client `clientId` and their names
  // (APP_ZYRType.name).
  int getApplicationTypes(std::list<unsigned long>& types, std::list<std::string>& names,
                          unsigned long clientId, DBtran* tran = nullptr, int excludeDeleted = 1);

  // The instances of agent type `appType` on client `clientId`: its own
  // only. The shared default instance (KZ_DEFAULT_INSTANCE_ID) its
  // subclients may also use is not listed: callers take the first id as
  // the agent's default instance and write instance-level defaults to
  // every listed one, which for the shared instance would reach every
  // client.
  int getInstanceList(std::list<unsigned long>& ids, std::list<std::string>& names,
                      unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                      DBtran* tran = nullptr, int excludeDeleted = 1);

  // The backup sets of agent type `appType` on client `clientId` in
  // instance `instanceId` (0: any), with their status words in `flags`
  // (bits of platform/records/backup_set.h).
  int getBackupSetList(std::list<unsigned long>& ids, std::list<std::string>& names,
                       std::list<unsigned long>& flags, unsigned long clientId,
                       unsigned long appType, unsigned long instanceId, DBtran* tran = nullptr,
                       int excludeDeleted = 1);

  // The id of the default subclient (Subclient::kDefault) of agent type
  // `appType` on client `clientId` that is not marked deleted, the lowest
  // when there are several, into `subclientId`; 0 when there is none. 0 or
  // an error code.
  int getDefaultSubclient(unsigned long clientId, unsigned long appType, unsigned long& subclientId,
                          DBtran* tran = nullptr);

  // The clients of the domain: ids and short names.
  int getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                    unsigned long tessaryId, DBtran* tran = nullptr, int excludeDeleted = 1);

  // The clients, not marked deleted, on which agent type `appType` is
  // recorded and not marked deleted: ids and short names (type 0 is no
  // agent type: none).
  int getClientListByAppType(std::list<unsigned long>& ids, std::list<std::string>& names,
                             unsigned long tessaryId, unsigned long appType,
                             DBtran* tran = nullptr);

  // The client groups of domain `tessaryId` (a group of another domain is
  // not listed): ids and names. `selector` is the callers' and narrows
  // nothing: groups have no deleted mark.
  int getClientGroupList(std::list<unsigned long>& ids, std::list<std::string>& names,
                         unsigned long tessaryId, DBtran* tran = nullptr, int selector = 0);

  // Whether a client other than `exceptClientId` (0: none excepted), not
  // marked deleted, has agent type `appType` recorded and not marked
  // deleted: `found`. Stops at the first such client, so its cost does not
  // grow with the clients of the domain. 0, or an error code (`found`
  // false).
  int isAppTypeOnAnyOtherClient(unsigned long appType, unsigned long exceptClientId, bool& found,
                                DBtran* tran = nullptr);

 private:
  // Runs `sql`, whose rows are (id, name[, flags]), into the lists (flags
  // when not null). 0 or an error code, the lists empty then.
  int Lists(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
            std::list<unsigned long>& ids, std::list<std::string>& names,
            std::list<unsigned long>* flags);
};

#endif  // KZ_PLATFORM_RECORDS_CLIENT_APPLICATION_LIST_H_
