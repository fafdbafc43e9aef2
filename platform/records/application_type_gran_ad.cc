#include "platform/records/application_type_gran_ad.h"

#include "platform/db/db_errors.h"
#include "platform/pi/kz_password.h"

int ApplicationTypeGranAD::setADUserName(const char* userName, DBtran* tran) {
  try {
    if (userName == nullptr) return Fail(kzdb::kNoRow, "no user name given");
    return SetSetting("AD User Name", userName, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeGranAD::setADUserPassword(const char* password, DBtran* tran) {
  try {
    if (password == nullptr) return Fail(kzdb::kNoRow, "no password given");
    KZPassword cipher;
    if (cipher.putPlainPwd(password) == 0) {
      return Fail(kzrec::kErrBadPassword, "the password could not be enciphered (error " +
                                              std::to_string(cipher.getLastError()) + ")");
    }
    return SetSetting("AD User Password", cipher.getEncPwd(), tran);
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
    if (code != kzdb::kOk) return code;
    KZPassword cipher;
    if (cipher.putEncPwd(enciphered.c_str()) == 0) {
      return Fail(kzrec::kErrBadPassword, "the stored password could not be deciphered (error " +
                                              std::to_string(cipher.getLastError()) + ")");
    }
    password = cipher.getPlainPwd();
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
