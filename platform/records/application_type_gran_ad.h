// Component platform/records: stands in for the closed management-database record classes.
// ApplicationTypeGranAD: the settings of the granular Active Directory agent
// (application type 41) of one client: the directory account it works with.
// They are kept as properties of the client (ClientProperties), named
// "AD User Name <type>" and "AD User Password <type>"; the password only in
// its enciphered form (KZPassword), never in plain text.
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_APPLICATION_TYPE_GRAN_AD_H_
#define KZ_PLATFORM_RECORDS_APPLICATION_TYPE_GRAN_AD_H_

#include <string>

#include "platform/records/db_record.h"

class ApplicationTypeGranAD : public KZDbRecord {
 public:
  ApplicationTypeGranAD(unsigned long clientId, unsigned long appType)
      : client_id_(clientId), app_type_(appType) {}

  // Stores the account name. 0, 100 for a null name, or an error code.
  int setADUserName(const char* userName, DBtran* tran = nullptr);
  // Enciphers and stores the account's password. 0, 100 for a null
  // password, kErrBadPassword (the cipher's reason in the text), or an error
  // code.
  int setADUserPassword(const char* password, DBtran* tran = nullptr);

  // The stored account name; the stored password deciphered. 0, 100 when
  // none is stored, kErrBadPassword, or an error code.
  int getADUserName(std::string& userName, DBtran* tran = nullptr);
  int getADUserPassword(std::string& password, DBtran* tran = nullptr);

  unsigned long getClientId() const { return client_id_; }
  unsigned long getAppType() const { return app_type_; }

 private:
  std::string PropertyName(const char* what) const;
  int GetText(const char* what, std::string& value, DBtran* tran);
  int SetText(const char* what, const std::string& value, DBtran* tran);

  unsigned long client_id_;
  unsigned long app_type_;
};

#endif  // KZ_PLATFORM_RECORDS_APPLICATION_TYPE_GRAN_AD_H_
