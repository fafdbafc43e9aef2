/*
 * Deletes a client's update agent rows and checks that a client is registered. Both entries ask
 * for an armed fault first and turn an exception into their own failure answer, an error code or
 * false.
 */
#include "siblings/PatchBaselineLib/PatchBaselineLib.h"

#include "siblings/sibling_support.h"

int cleanupUAInfo(unsigned long clientId, DBtran* tran, std::string& errorText) {
  kzsib::Entry e("cleanupUAInfo");
  e.Arg("clientId", clientId).Arg("tran", tran);
  if (uint64_t code = e.Fault()) {
    errorText = "cleanupUAInfo failed (fault plan)";
    return static_cast<int>(code);
  }
  try {
    kzsib::Work w(tran);
    int code = w.Change("DELETE FROM PatchUpdateAgentInfo WHERE clientId = ?",
                        {kzdb::Value::Int(static_cast<int64_t>(clientId))});
    if (code != kzdb::kOk) {
      errorText = "Failed to delete the update agent rows of client [" + std::to_string(clientId) +
                  "]: " + w.error();
    }
    // Finish gets the failing code too, after the reason has been read from w.
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

bool UpdateBaselineStatusForAppType(unsigned long clientId, unsigned long appType, DBtran* tran) {
  kzsib::Entry e("UpdateBaselineStatusForAppType");
  e.Arg("clientId", clientId).Arg("appType", appType).Arg("tran", tran);
  if (e.Fault() != 0) return false;
  try {
    kzsib::Work w(tran, true);
    int64_t clients = 0;
    // COUNT gives a row even for an unknown client, so that case shows as 0 clients and not as a
    // failed read; both answer false.
    const int code = w.QueryInt("SELECT COUNT(*) FROM APP_Client WHERE id = ?",
                                {kzdb::Value::Int(static_cast<int64_t>(clientId))}, &clients);
    return code == kzdb::kOk && clients > 0;
  } catch (...) {
    return false;
  }
}
