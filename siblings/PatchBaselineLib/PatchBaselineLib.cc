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
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}
