// Component platform/records: stands in for the closed management-database record classes.
// ApplicationId: one application id of the application tree (a subclient:
// table APP_Application), addressed by its Tessary (domain) id and its id,
// or by its app-id text.
//
// The app-id text names the application id's place in the tree: client id,
// application type, instance id, backup-set id and the application id itself,
// in decimal, joined by ':' ("10:33:101:5:120"). ClientApplicationList
// answers application ids in this form.
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_APPLICATION_ID_H_
#define KZ_PLATFORM_RECORDS_APPLICATION_ID_H_

#include <string>

#include "platform/records/db_record.h"
#include "platform/records/kz_client.h"

class ApplicationId : public KZDbRecord {
 public:
  ApplicationId(unsigned long tessaryId, unsigned long appId)
      : tessary_id_(tessaryId), app_id_(appId) {}
  // The application id an app-id text names (Tessary id 0). A text that is
  // not of that form names no application id: every read answers 100.
  explicit ApplicationId(const std::string& appIdText);

  // The app-id text of an application id.
  static std::string appIdText(unsigned long clientId, unsigned long appType,
                               unsigned long instanceId, unsigned long backupSetId,
                               unsigned long appId);

  // Reads the application id's row. 0 found, 100 no such application id
  // (also for id 0), or an error code.
  int getApplicationId(DBtran* tran = nullptr);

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
  unsigned long tessary_id_;
  unsigned long app_id_;
  std::string text_;  // the app-id text it was built from, if any
  unsigned long client_id_ = 0;
  unsigned long app_type_ = 0;
  unsigned long instance_ = 0;
  unsigned long backup_set_ = 0;
  std::string subclient_name_;
  int subclient_status_ = 0;
};

#endif  // KZ_PLATFORM_RECORDS_APPLICATION_ID_H_
