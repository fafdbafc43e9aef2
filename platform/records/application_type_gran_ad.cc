#include "platform/records/application_type_gran_ad.h"

#include <vector>

#include "platform/db/db_errors.h"
#include "platform/records/client_properties.h"

namespace {
// Attribute type of a text property.
constexpr int kTextAttribute = 1;
}  // namespace

std::string ApplicationTypeGranAD::PropertyName(const char* what) const {
  return std::string(what) + " " + std::to_string(app_type_);
}

int ApplicationTypeGranAD::GetText(const char* what, std::string& value, DBtran* tran) {
  ClientProperties props(client_id_);
  int code = props.getProperty(PropertyName(what).c_str(), value, tran);
  return code == kzdb::kOk ? code : Fail(code, props.getErrorString(code));
}

int ApplicationTypeGranAD::SetText(const char* what, const std::string& value, DBtran* tran) {
  ClientProperties props(client_id_);
  int code = props.setProperty(PropertyName(what).c_str(), value, kTextAttribute, tran);
  return code == kzdb::kOk ? code : Fail(code, props.getErrorString(code));
}

int ApplicationTypeGranAD::setADUserName(const char* userName, DBtran* tran) {
  try {
    if (userName == nullptr) return Fail(kzdb::kNoRow, "no user name given");
    return SetText("AD User Name", userName, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeGranAD::setADUserPassword(const char* password, DBtran* tran) {
  try {
    if (password == nullptr) return Fail(kzdb::kNoRow, "no password given");
    std::string enciphered;
    int code = Encipher(password, &enciphered);
    if (code != kzdb::kOk) return code;
    return SetText("AD User Password", enciphered, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeGranAD::getADUserName(std::string& userName, DBtran* tran) {
  try {
    return GetText("AD User Name", userName, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationTypeGranAD::getADUserPassword(std::string& password, DBtran* tran) {
  try {
    std::string enciphered;
    int code = GetText("AD User Password", enciphered, tran);
    if (code != kzdb::kOk) return code;
    return Decipher(enciphered, &password);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
