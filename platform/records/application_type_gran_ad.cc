/*
 * Keeps one directory account as two agent settings, one for the name and one for the password.
 * The password setter runs Encipher before SetSetting, and the getter runs GetSetting before
 * Decipher, so the two must change together. Exceptions are turned into return codes here.
 */
#include "platform/records/application_type_gran_ad.h"

#include "platform/db/db_errors.h"

int ApplicationTypeGranAD::setADUserName(const char* userName, DBtran* tran) {
  try {
    if (userName == nullptr) return Fail(kzdb::kNoRow, "no user name given");
    return SetSetting("AD User Name", userName, tran);
  } catch (...) {
    // 7 is SQLite's SQLITE_NOMEM, mapped to the database layer's own code.
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeGranAD::setADUserPassword(const char* password, DBtran* tran) {
  try {
    // Only null is refused; an empty password goes on to Encipher.
    if (password == nullptr) return Fail(kzdb::kNoRow, "no password given");
    std::string enciphered;
    int code = Encipher(password, &enciphered);
    if (code != kzdb::kOk) return code;
    return SetSetting("AD User Password", enciphered, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeGranAD::getADUserName(std::string& userName, DBtran* tran) {
  try {
    return GetSetting("AD User Name", userName, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeGranAD::getADUserPassword(std::string& password, DBtran* tran) {
  try {
    std::string enciphered;
    int code = GetSetting("AD User Password", enciphered, tran);
    // Returning here leaves the caller's `password` untouched.
    if (code != kzdb::kOk) return code;
    return Decipher(enciphered, &password);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
