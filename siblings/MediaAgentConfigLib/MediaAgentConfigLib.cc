#include "siblings/MediaAgentConfigLib/MediaAgentConfigLib.h"

#include "siblings/sibling_support.h"

int simCSGetArchGroupListByMediaAgent(unsigned long mediaAgentId, std::vector<long>& list,
                                      std::string& errorText, DBtran* tran) {
  kzsib::Entry e("simCSGetArchGroupListByMediaAgent");
  e.Arg("mediaAgentId", mediaAgentId).Arg("listSize", static_cast<unsigned long>(list.size()));
  e.Arg("tran", tran);
  if (uint64_t code = e.Fault()) {
    errorText = "simCSGetArchGroupListByMediaAgent failed (fault plan)";
    return static_cast<int>(code);
  }
  try {
    kzsib::Work w(tran, true);
    const kzdb::Value ma = kzdb::Value::Int(static_cast<int64_t>(mediaAgentId));
    std::vector<kzrec::Row> rows;
    int code = w.Query(
        "SELECT DISTINCT c.archGroupId FROM ArchGroupCopy c JOIN MMDataPath d ON d.CopyId = c.id "
        "LEFT JOIN MMDrivePool p ON p.DrivePoolId = d.DrivePoolId "
        "WHERE p.ClientId = ? OR d.HostClientId = ? ORDER BY c.archGroupId",
        {ma, ma}, &rows);
    if (code != kzdb::kOk) {
      errorText = "Failed to read the storage policies of MediaAgent [" +
                  std::to_string(mediaAgentId) + "]: " + w.error();
      return code;
    }
    std::vector<long> found;
    for (const kzrec::Row& r : rows) {
      if (!r.empty()) found.push_back(static_cast<long>(kzrec::AsInt(r[0])));
    }
    list.swap(found);
    return 0;
  } catch (...) {
    errorText = "out of memory";
    return kzdb::FromSqlite(7);
  }
}
