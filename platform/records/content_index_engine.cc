/*
 * Detaches archive files from a cloud client with one UPDATE, and hands back the failure's text
 * together with its code.
 */
#include "platform/records/content_index_engine.h"

#include "platform/db/db_errors.h"

int ContentIndexEngine::delCloudClient(unsigned long clientId, std::string& errorText,
                                       DBtran* tran) {
  int code = kzdb::kOk;
  try {
    // Id 0 is refused because cloudId 0 is the detached state: the UPDATE would match files that
    // belong to no cloud.
    code = clientId == 0 ? Fail(kzdb::kNoRow, "no cloud client id given")
                         : Change(tran,
                                  "UPDATE archFile SET cloudId = 0, contentIndexTime = 0 "
                                  "WHERE cloudId = ?",
                                  {kzdb::Value::Int(static_cast<int64_t>(clientId))}, nullptr);
    errorText = code == kzdb::kOk ? "" : getErrorString(code);
  } catch (...) {
    code = Fail(kzdb::FromSqlite(7), "out of memory");
    errorText.clear();
  }
  return code;
}
