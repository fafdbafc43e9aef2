// Component platform/records: stands in for the closed management-database record classes.
// The SharePoint agents of one client and the account with which they reach
// their remote SQL server: ApplicationTypeMsSharePointV2DB (the database
// agent, type 69) and ApplicationTypeSharePointV2Doc (the document agents,
// types 78 and 89). Agent settings (platform/records/kz_application_type.h):
// "Remote SQL User Name <type>" and "Remote SQL Password <type>", the
// password only in its enciphered form (KZPassword).
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_APPLICATION_TYPE_SHAREPOINT_H_
#define KZ_PLATFORM_RECORDS_APPLICATION_TYPE_SHAREPOINT_H_

#include <string>

#include "platform/records/kz_application_type.h"

class ApplicationTypeSharePointRemoteSQL : public KZApplicationType {
 public:
  ApplicationTypeSharePointRemoteSQL(unsigned long clientId, unsigned long appType)
      : KZApplicationType(clientId, appType) {}

  // Stores the account name. 0, 100 for a null name, or an error code.
  int setRemoteSQLServerUserName(const char* userName, DBtran* tran = nullptr);
  // Enciphers and stores the password. 0, 100 for a null password,
  // kErrBadPassword (the cipher's reason in the text), or an error code.
  int setRemoteSQLServerPassword(const char* password, DBtran* tran = nullptr);

  // The stored account name; the stored password deciphered. 0, 100 when
  // none is stored, kErrBadPassword, or an error code.
  int getRemoteSQLServerUserName(std::string& userName, DBtran* tran = nullptr);
  int getRemoteSQLServerPassword(std::string& password, DBtran* tran = nullptr);
};

class ApplicationTypeMsSharePointV2DB : public ApplicationTypeSharePointRemoteSQL {
 public:
  ApplicationTypeMsSharePointV2DB(unsigned long clientId, unsigned long appType)
      : ApplicationTypeSharePointRemoteSQL(clientId, appType) {}
};

class ApplicationTypeSharePointV2Doc : public ApplicationTypeSharePointRemoteSQL {
 public:
  ApplicationTypeSharePointV2Doc(unsigned long clientId, unsigned long appType)
      : ApplicationTypeSharePointRemoteSQL(clientId, appType) {}
};

#endif  // KZ_PLATFORM_RECORDS_APPLICATION_TYPE_SHAREPOINT_H_
