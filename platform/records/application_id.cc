#include "platform/records/application_id.h"

#include "platform/db/db_errors.h"

using kzdb::Value;

namespace {

constexpr int kAppIdTextFields = 5;

// Parses the unsigned decimal field of an app-id text that starts at `at`
// and ends at the next ':' or the end of the text; `at` is left there.
// False for an empty field, a non-digit or a value that does not fit.
bool ParseField(const std::string& text, size_t& at, unsigned long& value) {
  const size_t start = at;
  unsigned long v = 0;
  while (at < text.size() && text[at] != ':') {
    const char c = text[at];
    if (c < '0' || c > '9') return false;
    const unsigned long digit = static_cast<unsigned long>(c - '0');
    if (v > (static_cast<unsigned long>(-1) - digit) / 10) return false;
    v = v * 10 + digit;
    ++at;
  }
  if (at == start) return false;
  value = v;
  return true;
}

}  // namespace

ApplicationId::ApplicationId(const std::string& appIdText) : tessary_id_(0), app_id_(0) {
  try {
    text_ = appIdText;
  } catch (...) {
    return;
  }
  unsigned long fields[kAppIdTextFields] = {};
  size_t at = 0;
  for (int i = 0; i < kAppIdTextFields; ++i) {
    if (i > 0) {
      if (at >= appIdText.size() || appIdText[at] != ':') return;
      ++at;
    }
    if (!ParseField(appIdText, at, fields[i])) return;
  }
  if (at != appIdText.size()) return;
  client_id_ = fields[0];
  app_type_ = fields[1];
  instance_ = fields[2];
  backup_set_ = fields[3];
  app_id_ = fields[4];
}

std::string ApplicationId::appIdText(unsigned long clientId, unsigned long appType,
                                     unsigned long instanceId, unsigned long backupSetId,
                                     unsigned long appId) {
  return std::to_string(clientId) + ":" + std::to_string(appType) + ":" +
         std::to_string(instanceId) + ":" + std::to_string(backupSetId) + ":" +
         std::to_string(appId);
}

int ApplicationId::getAppType(unsigned long& appType, DBtran* tran) {
  const int code = getApplicationId(tran);
  if (code == kzdb::kOk) appType = app_type_;
  return code;
}

int ApplicationId::getApplicationId(DBtran* tran) {
  try {
    if (app_id_ == 0) {
      return Fail(kzdb::kNoRow, text_.empty() ? std::string("application id 0 is no application id")
                                              : "[" + text_ + "] is no application id");
    }
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     "SELECT clientId, appTypeId, instance, backupSet, subclientName, "
                     "subclientStatus FROM APP_Application WHERE id = ?",
                     {Value::Int(static_cast<int64_t>(app_id_))}, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].size() < 6) {
      return Fail(kzdb::kNoRow,
                  "no application id [" + std::to_string(app_id_) + "] in the database");
    }
    const kzrec::Row& r = rows[0];
    client_id_ = static_cast<unsigned long>(kzrec::AsInt(r[0]));
    app_type_ = static_cast<unsigned long>(kzrec::AsInt(r[1]));
    instance_ = static_cast<unsigned long>(kzrec::AsInt(r[2]));
    backup_set_ = static_cast<unsigned long>(kzrec::AsInt(r[3]));
    subclient_name_ = kzrec::AsText(r[4]);
    subclient_status_ = static_cast<int>(kzrec::AsInt(r[5]));
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
