// Component platform/records: stands in for the closed management-database record classes.
// ClientProperties: the named properties of one client (table
// APP_ClientProp, componentNameId = the client id). The current value of a
// property is its row with modified = 0; a change keeps the old value as a
// history row stamped with the time it was replaced.
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_CLIENT_PROPERTIES_H_
#define KZ_PLATFORM_RECORDS_CLIENT_PROPERTIES_H_

#include <string>

#include "platform/records/db_record.h"

class ClientProperties : public KZDbRecord {
 public:
  explicit ClientProperties(unsigned long clientId) : client_id_(clientId) {}

  // The current value of property `name` into `value`. 0, 100 when the
  // client has no such property, or an error code.
  int getProperty(const char* name, std::string& value, DBtran* tran = nullptr);
  // Sets property `name` to `value` (of attribute type `attrType`). 0 or an
  // error code.
  int setProperty(const char* name, const std::string& value, int attrType, DBtran* tran = nullptr);

  // The VoreZavo (data pipe) interface name the client uses (property
  // "DataPipe Interface"). 0, 100 when none is recorded, or an error code.
  int getDataPipeInterface(std::string& name, DBtran* tran = nullptr);
  int setDataPipeInterface(const std::string& name, DBtran* tran = nullptr);

  // The operating-system texts the client reported about itself (property
  // "simOSInfo", the texts joined by ":-" by the caller). 0, 100 when none
  // is recorded, or an error code.
  int getSimOSInfo(std::string& value, DBtran* tran = nullptr);
  int setSimOSInfo(const std::string& value, DBtran* tran = nullptr);

  // Whether the whole client is marked deleted (the deleted bit of its
  // status word, see KZClient::kDeletedStatus). 0, 100 for an unknown
  // client, or an error code.
  int isDeleted(bool& deleted, DBtran* tran = nullptr);

  unsigned long getClientId() const { return client_id_; }

 private:
  unsigned long client_id_;
};

#endif  // KZ_PLATFORM_RECORDS_CLIENT_PROPERTIES_H_
