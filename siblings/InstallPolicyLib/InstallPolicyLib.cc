/*
 * Looks up the installation's OEM brand and keeps the records of which agent types a client has
 * installed. An exported function hands its arguments to an Entry, returns early on an armed
 * fault, then opens a Work, runs its statements and passes the resulting code to Finish, whose
 * value decides the result. Writes are chained on kOk, so the first failure skips the later ones.
 * The functions share the LicUsage table: configuring a dummy type adds the 'Install' record that
 * an upgrade later changes and that the installed check counts.
 */
#include "siblings/InstallPolicyLib/InstallPolicyLib.h"

#include <ctime>

#include "siblings/sibling_support.h"

using kzdb::Value;

namespace {

// Used when the client lookup itself worked but counted no row; a failed lookup keeps its own
// code.
constexpr int kClientNotFound = 0x4000091;

// The installation's OEM brand: id, name and flags. 0, 100 or an error code.
int FindOEM(kzsib::Work& w, int64_t* id, std::string* name, int64_t* flags) {
  std::vector<kzrec::Row> rows;
  // COALESCE falls back to the lowest brand id only when the parameter yields NULL, for instance
  // when it has no row. A parameter naming a brand that does not exist matches nothing and ends as
  // kNoRow, as does an empty brand table.
  int code = w.Query(
      "SELECT MiniBrandId, name, flags FROM simMiniBrand WHERE MiniBrandId = "
      "COALESCE((SELECT CAST(value AS INTEGER) FROM globalParams WHERE name = 'OEM Id'), "
      "(SELECT MIN(MiniBrandId) FROM simMiniBrand))",
      {}, &rows);
  if (code != kzdb::kOk) return code;
  if (rows.empty() || rows[0].size() < 3) return kzdb::kNoRow;
  *id = kzrec::AsInt(rows[0][0]);
  *name = kzrec::AsText(rows[0][1]);
  *flags = kzrec::AsInt(rows[0][2]);
  return kzdb::kOk;
}

// False has two meanings, told apart by *code: kOk means the client does not exist, anything else
// means the query failed. Callers must look at *code before they choose the error to return.
bool ClientExists(kzsib::Work& w, unsigned long clientId, int* code) {
  int64_t n = 0;
  *code = w.QueryInt("SELECT COUNT(*) FROM APP_Client WHERE id = ?",
                     {Value::Int(static_cast<int64_t>(clientId))}, &n);
  return *code == kzdb::kOk && n > 0;
}

// The release id of a release text: the text itself, else the text before
// its '(' ("9.0(84)"), else its first two dot-separated parts ("9.0.0").
int FindRelease(kzsib::Work& w, const std::string& text, int64_t* releaseId) {
  std::vector<std::string> candidates = {text};
  size_t paren = text.find('(');
  if (paren != std::string::npos) candidates.push_back(text.substr(0, paren));
  // Refers to an element of candidates, so it must not be read after the push_back below, which
  // may move the elements.
  const std::string& base = candidates.back();
  size_t first = base.find('.');
  size_t second = first == std::string::npos ? first : base.find('.', first + 1);
  // "9.0.0(12)" yields "9.0.0(12)", "9.0.0" and "9.0": in the base "9.0.0" the second dot is at 3,
  // and the first three characters are kept. "9.0(84)" has a base with one dot and stops at two
  // candidates.
  if (second != std::string::npos) candidates.push_back(base.substr(0, second));
  for (const std::string& c : candidates) {
    // A text that starts with '(' leaves nothing before it, and so an empty candidate.
    if (c.empty()) continue;
    int code =
        w.QueryInt("SELECT id FROM simAllOstrelRel WHERE release = ?", {Value::Text(c)}, releaseId);
    // Only a missing row moves on to the next, shorter candidate. Success or a database error ends
    // the search, so an error is not mistaken for an unknown release.
    if (code != kzdb::kNoRow) return code;
  }
  return kzdb::kNoRow;
}

}  // namespace

int GetOEMInfo(std::string& oemName, long& oemId, bool& oemFlag) {
  kzsib::Entry e("GetOEMInfo");
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(nullptr, true);
    int64_t id = 0, flags = 0;
    std::string name;
    int code = FindOEM(w, &id, &name, &flags);
    // The outputs are written only when a brand was found; on failure the caller's values stay as
    // they were.
    if (code == kzdb::kOk) {
      oemName = name;
      oemId = static_cast<long>(id);
      // Tests the lowest bit alone: flags 5 gives true, flags 4 gives false.
      oemFlag = (flags & 1) != 0;
    }
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int GetOEMId(int& oemId, std::string& errorText, DBtran* tran) {
  kzsib::Entry e("GetOEMId");
  e.Arg("tran", tran);
  if (uint64_t code = e.Fault()) {
    errorText = "GetOEMId failed (fault plan)";
    return static_cast<int>(code);
  }
  try {
    kzsib::Work w(tran, true);
    int64_t id = 0, flags = 0;
    std::string name;
    int code = FindOEM(w, &id, &name, &flags);
    if (code == kzdb::kOk) {
      oemId = static_cast<int>(id);
    } else {
      errorText = code == kzdb::kNoRow ? "No OEM brand is recorded in the database."
                                       : "Failed to read the OEM brand: " + w.error();
    }
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

bool UpdateSimClientApplication(unsigned long clientId, unsigned long osId, const char* releaseText,
                                unsigned long unused1, unsigned long appType, unsigned long unused2,
                                unsigned long number, DBtran* tran) {
  kzsib::Entry e("UpdateSimClientApplication");
  e.Arg("clientId", clientId).Arg("osId", osId).Arg("releaseText", releaseText);
  e.Arg("unused1", unused1).Arg("appType", appType).Arg("unused2", unused2);
  e.Arg("number", number).Arg("tran", tran);
  if (e.Fault() != 0) return false;
  try {
    // FindRelease takes a std::string, which must not be built from a null pointer.
    if (releaseText == nullptr) return false;
    kzsib::Work w(tran);
    int code = kzdb::kOk;
    if (!ClientExists(w, clientId, &code))
      return w.Finish(code == kzdb::kOk ? kClientNotFound : code) == 0;
    int64_t releaseId = 0;
    code = FindRelease(w, releaseText, &releaseId);
    if (code != kzdb::kOk) return w.Finish(code) == 0;
    const Value client = Value::Int(static_cast<int64_t>(clientId));
    const Value type = Value::Int(static_cast<int64_t>(appType));
    const Value os = Value::Int(static_cast<int64_t>(osId));
    const Value release = Value::Int(releaseId);
    const Value now = Value::Int(static_cast<int64_t>(std::time(nullptr)));
    // MAX(id) picks the newest install record. With no such record it is NULL, which equals no id,
    // so no row is changed. The operating system is bound twice, once for the test against 0 and
    // once as the value.
    code = w.Change(
        "UPDATE LicUsage SET ReleaseId = ?, SimOSID = CASE WHEN ? <> 0 THEN ? ELSE SimOSID END "
        "WHERE id = (SELECT MAX(id) FROM LicUsage WHERE CId = ? AND AppType = ? AND "
        "OpType = 'Install')",
        {release, os, os, client, type});
    if (code == kzdb::kOk) {
      // LicType is `number` when non-zero, else that of the newest install record, else 0; Build
      // comes from the same record, else is empty. The update above leaves both columns alone, so
      // they still hold the values of the install. Arguments must follow the order of the
      // placeholders, which is why several are repeated.
      code = w.Change(
          "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, SimOSID, OpTime) "
          "SELECT ?, ?, CASE WHEN ? <> 0 THEN ? ELSE COALESCE((SELECT LicType FROM LicUsage "
          "WHERE CId = ? AND AppType = ? AND OpType = 'Install' ORDER BY id DESC LIMIT 1), 0) "
          "END, 'Upgrade', ?, COALESCE((SELECT Build FROM LicUsage WHERE CId = ? AND "
          "AppType = ? AND OpType = 'Install' ORDER BY id DESC LIMIT 1), ''), ?, ?",
          {client, type, Value::Int(static_cast<int64_t>(number)),
           Value::Int(static_cast<int64_t>(number)), client, type, release, client, type, os, now});
    }
    if (code == kzdb::kOk) {
      // The client row comes last and takes the new release whichever agent type was upgraded; an
      // osId of 0 keeps its operating system.
      code = w.Change(
          "UPDATE APP_Client SET releaseId = ?, simOperatingSystemId = CASE WHEN ? <> 0 THEN ? "
          "ELSE simOperatingSystemId END WHERE id = ?",
          {release, os, os, client});
    }
    return w.Finish(code) == 0;
  } catch (...) {
    return false;
  }
}

int PreConfigForDummyApptypes50Later(unsigned long clientId, unsigned long appType,
                                     unsigned long passThrough, bool configure, DBtran* tran) {
  kzsib::Entry e("PreConfigForDummyApptypes50Later");
  e.Arg("clientId", clientId).Arg("appType", appType).Arg("passThrough", passThrough);
  e.Arg("configure", configure).Arg("tran", tran);
  if (uint64_t code = e.Fault()) return static_cast<int>(code);
  try {
    kzsib::Work w(tran);
    int code = kzdb::kOk;
    if (!ClientExists(w, clientId, &code))
      return w.Finish(code == kzdb::kOk ? kClientNotFound : code);
    const Value client = Value::Int(static_cast<int64_t>(clientId));
    const Value type = Value::Int(static_cast<int64_t>(appType));
    const Value now = Value::Int(static_cast<int64_t>(std::time(nullptr)));
    if (configure) {
      // NOT EXISTS makes a repeated call harmless: a row already there stays, with its first
      // refTime.
      code = w.Change(
          "INSERT INTO APP_ZYRName(clientId, appTypeId, refTime) SELECT ?, ?, ? WHERE NOT EXISTS "
          "(SELECT 1 FROM APP_ZYRName WHERE clientId = ? AND appTypeId = ?)",
          {client, type, now, client, type});
      if (code == kzdb::kOk) {
        // With its build, as the install flow records it: the lists of
        // installed clients take only records with one.
        const std::string install =
            "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, Build, SimOSID, "
            "OpTime) SELECT c.id, ?, ?, 'Install', c.releaseId, " +
            kzrec::InstallBuildSql("c.releaseId") +
            ", c.simOperatingSystemId, ? FROM APP_Client c WHERE c.id = ? AND NOT EXISTS "
            "(SELECT 1 FROM LicUsage WHERE CId = ? AND AppType = ? AND OpType = 'Install')";
        // An existing 'Install' record of the type blocks the insert whatever its LicType, so
        // calling again with another passThrough does not change the recorded one.
        code = w.Change(
            install.c_str(),
            {type, Value::Int(static_cast<int64_t>(passThrough)), now, client, client, type});
      }
    } else {
      int removed = 0;
      code = w.Change("DELETE FROM LicUsage WHERE CId = ? AND AppType = ? AND OpType = 'Install'",
                      {client, type}, &removed);
      // Three deleted install records still give one 'Uninstall' record, and none deleted gives
      // none, so de-configuring twice is not recorded twice. The record's LicType is passThrough,
      // not that of the deleted records.
      if (code == kzdb::kOk && removed > 0) {
        code = w.Change(
            "INSERT INTO LicUsage(CId, AppType, LicType, OpType, ReleaseId, SimOSID, OpTime) "
            "SELECT c.id, ?, ?, 'Uninstall', c.releaseId, c.simOperatingSystemId, ? "
            "FROM APP_Client c WHERE c.id = ?",
            {type, Value::Int(static_cast<int64_t>(passThrough)), now, client});
      }
      if (code == kzdb::kOk) {
        // Runs even when no install record was deleted, so an agent-type row left alone is cleared
        // too.
        code = w.Change("DELETE FROM APP_ZYRName WHERE clientId = ? AND appTypeId = ?",
                        {client, type});
      }
    }
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}

int IsInstalled(bool& installed, unsigned long clientId, unsigned long appType,
                unsigned long licType, std::string& errorText, DBtran* tran) {
  kzsib::Entry e("IsInstalled");
  e.Arg("clientId", clientId).Arg("appType", appType).Arg("licType", licType);
  e.Arg("tran", tran);
  if (uint64_t code = e.Fault()) {
    errorText = "IsInstalled failed (fault plan)";
    return static_cast<int>(code);
  }
  try {
    kzsib::Work w(tran, true);
    int64_t n = 0;
    // A licType of 0 makes the last condition true for every record. Types 71, 10 and 26 are
    // excluded first, so asking for licType 10 counts 0 and reports not installed even if such a
    // record exists. An unknown client also counts 0 and is no error here.
    int code = w.QueryInt(
        "SELECT COUNT(*) FROM LicUsage WHERE CId = ? AND AppType = ? AND OpType = 'Install' "
        "AND LicType NOT IN (71, 10, 26) AND (? = 0 OR LicType = ?)",
        {Value::Int(static_cast<int64_t>(clientId)), Value::Int(static_cast<int64_t>(appType)),
         Value::Int(static_cast<int64_t>(licType)), Value::Int(static_cast<int64_t>(licType))},
        &n);
    if (code == kzdb::kOk) {
      // Set only when the count was read; after a failure the caller must go by the return code.
      installed = n > 0;
    } else {
      errorText = "Failed to read the install records: " + w.error();
    }
    return w.Finish(code);
  } catch (...) {
    return kzdb::FromSqlite(7);
  }
}
