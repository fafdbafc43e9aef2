/*
 * Lists the storage policies a MediaAgent serves, deletes a MediaAgent's drive pools with their
 * data paths, and checks the names given for a mount path. Each entry records its arguments on a
 * kzsib::Entry and asks it for an armed fault before doing its work; the two that reach the
 * database do so through a kzsib::Work. The answers differ in sense: the listing entry returns 0
 * on success, while the two Configure entries return 1 on success and leave through
 * ConfigureFailed, with 0, on failure.
 */
#include "siblings/MediaAgentConfigLib/MediaAgentConfigLib.h"

#include <algorithm>
#include <cstring>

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
    // A policy is reached through its copies and their data paths. The agent's id is bound twice
    // because a path counts either by its drive pool or by its host. DISTINCT folds the copies: a
    // policy with two matching copies is listed once.
    int code = w.Query(
        "SELECT DISTINCT c.archGroupId FROM ArchGroupCopy c JOIN MMDataPath d ON d.CopyId = c.id "
        "WHERE d.DrivePoolId IN (SELECT DrivePoolId FROM MMDrivePool WHERE ClientId = ?) "
        "OR d.HostClientId = ? ORDER BY c.archGroupId",
        {ma, ma}, &rows);
    if (code != kzdb::kOk) {
      errorText = "Failed to read the storage policies of MediaAgent [" +
                  std::to_string(mediaAgentId) + "]: " + w.error();
      return code;
    }
    // Collected aside and swapped in last, so a failed read or an exception leaves the caller's
    // list as it was. An agent without policies gives an empty list and still 0.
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

namespace {

// Ends a ConfigureMediaAgent failure: 0, with the code and the reason.
int ConfigureFailed(unsigned long code, const std::string& text, char* errorText,
                    unsigned long* errorCode, int errorTextSize) {
  if (errorCode != nullptr) *errorCode = code;
  if (errorText != nullptr && errorTextSize > 0) {
    // One byte is kept for the terminator: with errorTextSize 8 at most 7 characters are copied.
    // The test for a size above 0 keeps this subtraction from wrapping round.
    const size_t n = std::min(text.size(), static_cast<size_t>(errorTextSize) - 1);
    std::memcpy(errorText, text.data(), n);
    errorText[n] = '\0';
  }
  return 0;
}

}  // namespace

int ConfigureMediaAgent(const char* focus, const char* maHostName, int operation, char* errorText,
                        unsigned long* errorCode, int errorTextSize) {
  kzsib::Entry e("ConfigureMediaAgent");
  e.Arg("focus", focus).Arg("maHostName", maHostName).Arg("operation", operation);
  e.Arg("errorTextSize", errorTextSize);
  if (uint64_t code = e.Fault()) {
    return ConfigureFailed(static_cast<unsigned long>(code),
                           "ConfigureMediaAgent failed (fault plan)", errorText, errorCode,
                           errorTextSize);
  }
  try {
    // Refused before the database is opened. The code is the one an unknown host gets below, so
    // only the text tells the two apart.
    if (maHostName == nullptr || *maHostName == '\0' || operation != kMAForceDeconfigureLibraries) {
      return ConfigureFailed(kzdb::kNoRow, "No MediaAgent host or an unknown operation was given",
                             errorText, errorCode, errorTextSize);
    }
    kzsib::Work w(nullptr);
    int64_t clientId = 0;
    // The single bound value is compared with both columns, and the lowest id wins when several
    // clients match.
    int code = w.QueryInt(
        "SELECT id FROM APP_Client WHERE net_hostname = ?1 OR name = ?1 ORDER BY id LIMIT 1",
        {kzdb::Value::Text(maHostName)}, &clientId);
    if (code == kzdb::kOk) {
      const kzdb::Value ma = kzdb::Value::Int(clientId);
      // The data paths go first because they are found through MMDrivePool; with the pools already
      // deleted the subquery would select nothing and the paths would stay.
      code = w.Change(
          "DELETE FROM MMDataPath WHERE DrivePoolId IN "
          "(SELECT DrivePoolId FROM MMDrivePool WHERE ClientId = ?)",
          {ma});
      if (code == kzdb::kOk) code = w.Change("DELETE FROM MMDrivePool WHERE ClientId = ?", {ma});
    }
    const std::string reason = code == kzdb::kNoRow
                                   ? std::string("No client has the host name [") + maHostName + "]"
                                   : w.error();
    // The answer of Finish replaces the code, so it decides whether the entry succeeded.
    code = w.Finish(code);
    if (code != kzdb::kOk) {
      return ConfigureFailed(static_cast<unsigned long>(code), reason, errorText, errorCode,
                             errorTextSize);
    }
    return 1;
  } catch (...) {
    return ConfigureFailed(kzdb::FromSqlite(7), "out of memory", errorText, errorCode,
                           errorTextSize);
  }
}

int ConfigureMountPath(const char* localHostName, const char* maName, const char* libAlias,
                       const char* mountPath, const char* value1, const char* value2,
                       char* errorText, uint64_t* out, int errorTextSize) {
  kzsib::Entry e("ConfigureMountPath");
  e.Arg("localHostName", localHostName).Arg("maName", maName).Arg("libAlias", libAlias);
  e.Arg("mountPath", mountPath).Secret("value1", value1).Secret("value2", value2);
  // The output word's value as handed in: the caller zeroes it.
  if (out == nullptr) {
    // The cast picks the C string overload; a bare nullptr would fit more than one pointer
    // overload of Arg.
    e.Arg("out", static_cast<const char*>(nullptr));
  } else {
    e.Arg("out", static_cast<unsigned long>(*out));
  }
  e.Arg("errorTextSize", errorTextSize);
  // Kept for the message: this entry has no error code parameter, so the armed code reaches the
  // caller only inside the text.
  const unsigned long code = static_cast<unsigned long>(e.Fault());
  try {
    if (code != 0) {
      return ConfigureFailed(code, "ConfigureMountPath failed (fault plan): error [" +
                                       std::to_string(code) + "]",
                             errorText, nullptr, errorTextSize);
    }
    // Only these three names are required. The 0 handed on as the code goes nowhere, since
    // errorCode is null.
    if (maName == nullptr || *maName == '\0' || libAlias == nullptr || *libAlias == '\0' ||
        mountPath == nullptr || *mountPath == '\0') {
      return ConfigureFailed(0, "No MediaAgent, library alias or mount path was given", errorText,
                             nullptr, errorTextSize);
    }
    return 1;
  } catch (...) {
    return ConfigureFailed(0, "out of memory", errorText, nullptr, errorTextSize);
  }
}
