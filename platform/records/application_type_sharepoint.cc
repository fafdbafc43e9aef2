/*
 * Implements the remote SQL account once for the SharePoint agent classes that derive from this
 * base. Names pass straight through to the settings, while passwords are enciphered before storing
 * and deciphered after reading. Failures come back as codes, including those that start as
 * exceptions.
 */
#include "platform/records/application_type_sharepoint.h"

#include "platform/db/db_errors.h"

namespace {
// Setter and getter share these names, so changing one would leave values stored under the old
// name unread.
const char kUserName[] = "Remote SQL User Name";
const char kPassword[] = "Remote SQL Password";
}  // namespace

int ApplicationTypeSharePointRemoteSQL::setRemoteSQLServerUserName(const char* userName,
                                                                   DBtran* tran) {
  try {
    if (userName == nullptr) return Fail(kzdb::kNoRow, "no user name given");
    return SetSetting(kUserName, userName, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeSharePointRemoteSQL::setRemoteSQLServerPassword(const char* password,
                                                                   DBtran* tran) {
  try {
    if (password == nullptr) return Fail(kzdb::kNoRow, "no password given");
    std::string enciphered;
    int code = Encipher(password, &enciphered);
    // Stopping here keeps the setting as it was when enciphering fails.
    if (code != kzdb::kOk) return code;
    return SetSetting(kPassword, enciphered, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeSharePointRemoteSQL::getRemoteSQLServerUserName(std::string& userName,
                                                                   DBtran* tran) {
  try {
    return GetSetting(kUserName, userName, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeSharePointRemoteSQL::getRemoteSQLServerPassword(std::string& password,
                                                                   DBtran* tran) {
  // The enciphered text stays in a local, so the caller's string is not touched unless a stored
  // value was read.
  try {
    std::string enciphered;
    int code = GetSetting(kPassword, enciphered, tran);
    if (code != kzdb::kOk) return code;
    return Decipher(enciphered, &password);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
