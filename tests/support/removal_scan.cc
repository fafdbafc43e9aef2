#include "support/removal_scan.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "support/db_dump.h"

namespace kztest {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether `column` of `table` holds a client id. Property tables hold the id
// of their own component; only the client's names a client.
bool IsClientColumn(const std::string& table, const std::string& column) {
  static const char* const kNames[] = {"clientid",     "cid",          "vmclientid",
                                       "pmclientid",   "hostclientid", "srcclientid",
                                       "destclientid", "mediaagentid"};
  const std::string c = Lower(column);
  if (table == "APP_Client") return c == "id";
  if (table == "APP_ClientProp") return c == "componentnameid";
  return std::find(std::begin(kNames), std::end(kNames), c) != std::end(kNames);
}

bool IsTypeColumn(const std::string& column) {
  const std::string c = Lower(column);
  return c == "apptypeid" || c == "apptype";
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// "a = v OR b = v" over `columns`, in parentheses; "" for none.
std::string AnyEquals(const std::vector<std::string>& columns, const std::string& value) {
  std::string out;
  for (const std::string& c : columns)
    out += (out.empty() ? "(" : " OR ") + Quoted(c) + " = " + value;
  return out.empty() ? out : out + ")";
}

// The condition picking the rows of `table` that name one of `ids` (decimal
// numbers joined by commas), and agent `appType` when it is not 0.
std::string Naming(const std::string& table, const std::vector<std::string>& columns,
                   const std::string& ids, unsigned long appType) {
  // A client's scheduled tasks carry its id as the text of a parameter.
  const std::string taskOf = "type = 4309 AND CAST(data AS INTEGER) IN (" + ids + ")";
  if (appType == 0 && table == "schedAdminParam") return taskOf;
  if (appType == 0 && table == "SchedAdminTask") {
    return "id IN (SELECT adminTaskId FROM schedAdminParam WHERE " + taskOf + ")";
  }
  std::vector<std::string> clients, types;
  for (const std::string& c : columns) {
    if (IsClientColumn(table, c)) clients.push_back(c);
    if (IsTypeColumn(c)) types.push_back(c);
  }
  std::string where;
  for (const std::string& c : clients) {
    where += (where.empty() ? "(" : " OR ") + Quoted(c) + " IN (" + ids + ")";
  }
  if (where.empty()) return "";
  where += ")";
  if (appType == 0) return where;
  if (types.empty()) return "";
  return where + " AND " + AnyEquals(types, std::to_string(appType));
}

std::vector<std::string> Scan(const std::string& path, const std::vector<unsigned long>& clientIds,
                              unsigned long appType) {
  std::string ids;
  for (unsigned long id : clientIds) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  return DumpRows(path, [&](const std::string& table, const std::vector<std::string>& columns) {
    return Naming(table, columns, ids, appType);
  });
}

// `base` and `more`.
std::vector<std::string> Plus(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

}  // namespace

std::vector<std::string> RowsNaming(const std::string& path, unsigned long clientId,
                                    unsigned long appType) {
  return Scan(path, {clientId}, appType);
}

std::vector<std::string> RowsNamingAny(const std::string& path,
                                       const std::vector<unsigned long>& clientIds) {
  return Scan(path, clientIds, 0);
}

const std::vector<std::string>& KeptTables(Removal removal) {
  // An agent's tree and licence rows are its history: a removal flags them.
  static const std::vector<std::string> kHistory = {"APP_Application", "APP_BackupSetName",
                                                    "APP_InstanceName", "APP_ZYRName", "LicUsage"};
  static const std::vector<std::string> kAgent =
      Plus(kHistory, {"JMJobAction", "SNRRecoveryPoint"});
  // Replication rows go only with the MediaAgent.
  static const std::vector<std::string> kClient =
      Plus(kHistory,
           {"APP_Client", "APP_ClientGroupAssoc", "APP_ClientProp", "APP_Platform", "FRRepPair",
            "FRRepSet", "JMJobAction", "PatchUpdateAgentInfo", "SNRRecoveryPoint"});
  // The remaining platform keeps its rows (the base its scheduled tasks).
  static const std::vector<std::string> kPlatform = Plus(
      kClient, {"APP_Tessary", "APP_VMToPMMap", "MMDataPath", "MMDrivePool", "MMHost",
                "MMNDMPHostInfo", "MMScmInfo", "PatchInfo", "SchedAdminTask", "schedAdminParam"});
  switch (removal) {
    case Removal::kAgent:
      return kAgent;
    case Removal::kPlatform:
      return kPlatform;
    case Removal::kClient:
      return kClient;
    case Removal::kClientHardDelete:
      break;
  }
  return kHistory;
}

std::vector<std::string> NotKept(const std::vector<std::string>& rows, Removal removal) {
  const std::vector<std::string>& kept = KeptTables(removal);
  std::vector<std::string> out;
  for (const std::string& row : rows) {
    const std::string table = row.substr(0, row.find('|'));
    if (std::find(kept.begin(), kept.end(), table) == kept.end()) out.push_back(row);
  }
  return out;
}

::testing::AssertionResult SameRows(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after) {
  const DumpDiff diff = DiffDumps(before, after);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rows changed:\n" << diff.ToString();
}

}  // namespace kztest
