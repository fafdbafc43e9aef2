// Component platform/records: stands in for the closed management-database record classes.
// ApplicationTypeGranAD: the settings of the granular Active Directory agent
// (application type 41) of one client: the directory account it works with.
// They are agent settings (platform/records/kz_application_type.h):
// "AD User Name <type>" and "AD User Password <type>"; the password only in
// its enciphered form (KZPassword), never in plain text.
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_APPLICATION_TYPE_GRAN_AD_H_
#define KZ_PLATFORM_RECORDS_APPLICATION_TYPE_GRAN_AD_H_

#include <string>

#include "platform/records/kz_application_type.h"

class ApplicationTypeGranAD : public KZApplicationType {
 public:
  ApplicationTypeGranAD(unsigned long clientId, unsigned long appType)
      : KZApplicationType(clientId, appType) {}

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
};

#endif  // KZ_PLATFORM_RECORDS_APPLICATION_TYPE_GRAN_AD_H_
