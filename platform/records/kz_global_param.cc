/*
 * Keeps each setting as one text row of globalParams, with getParam and setParam as the two
 * primitives that the other accessors build on; only getDirDelimiter runs a query of its own.
 * Flags pass through GetFlag and SetFlag, the patch password is enciphered on the way in and
 * deciphered on the way out, and the ER site spans three rows. An absent row means off for a flag,
 * empty text for a patch setting and kNoRow for the rest. The class adds no fields, so every call
 * reads the table afresh.
 */
#include "platform/records/kz_global_param.h"

#include <ctime>

#include "platform/db/db_errors.h"

using kzdb::Value;

namespace {
// These texts are the keys of rows already stored: changing one makes the value saved under the
// old name unreachable.
const char kCustomerDBMode[] = "CustomerDBMode";
const char kUseSecureAgentInstall[] = "UseSecureAgentInstall";
const char kExpressPasswordCheck[] = "ExpressPasswordCheck";
const char kFTPSite[] = "VurozirFTPSite";
const char kPatchDirectory[] = "VurozirPatchDirectory";
const char kPatchUserName[] = "VurozirPatchDirectoryUserName";
const char kPatchPassword[] = "VurozirPatchDirectoryPassword";
const char kSorvellUserName[] = "SorvellUserName";
const char kSorvellPassword[] = "SorvellPassword";
// The order matches first, second and third of ERPath, since getERPath and setERPath pair names
// and texts by index.
const char* const kERSite[] = {"ER Site 1", "ER Site 2", "ER Site 3"};
}  // namespace

int KZGlobalParam::getParam(const std::string& name, std::string& value, DBtran* tran) {
  try {
    Value cell;
    int code = QueryOne(tran, "SELECT value FROM globalParams WHERE name = ?", {Value::Text(name)},
                        &cell, "global parameter [" + name + "] is not set");
    // The output is assigned only on success, so a caller's default survives a missing row or an
    // error.
    if (code == kzdb::kOk) value = kzrec::AsText(cell);
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZGlobalParam::setParam(const std::string& name, const std::string& value, DBtran* tran) {
  try {
    // A single upsert covers both the first and later writes, so no separate existence check is
    // needed. It relies on a unique constraint on name. The modified column takes the time in
    // seconds and is refreshed even when the value stays the same.
    return Change(tran,
                  "INSERT INTO globalParams(name, value, modified) VALUES(?, ?, ?) "
                  "ON CONFLICT(name) DO UPDATE SET value = excluded.value, "
                  "modified = excluded.modified",
                  {Value::Text(name), Value::Text(value),
                   Value::Int(static_cast<int64_t>(std::time(nullptr)))},
                  nullptr);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZGlobalParam::GetFlag(const char* name, bool& value, DBtran* tran) {
  try {
    std::string text;
    int code = getParam(name, text, tran);
    // Only a missing row reads as off. Other errors are returned with the flag untouched, so a
    // database failure is not mistaken for a disabled setting.
    if (code == kzdb::kNoRow) {
      value = false;
      return kzdb::kOk;
    }
    if (code == kzdb::kOk) value = kzrec::AsInt(Value::Text(text)) != 0;
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZGlobalParam::SetFlag(const char* name, bool value, DBtran* tran) {
  return setParam(name, value ? "1" : "0", tran);
}

int KZGlobalParam::getCustomerDBMode(int& mode, DBtran* tran) {
  bool on = false;
  int code = GetFlag(kCustomerDBMode, on, tran);
  if (code == kzdb::kOk) mode = on ? 1 : 0;
  return code;
}

int KZGlobalParam::setCustomerDBMode(bool mode, DBtran* tran) {
  return SetFlag(kCustomerDBMode, mode, tran);
}

int KZGlobalParam::getUseSecureAgentInstall(bool& enabled, DBtran* tran) {
  return GetFlag(kUseSecureAgentInstall, enabled, tran);
}

int KZGlobalParam::setUseSecureAgentInstall(bool enabled, DBtran* tran) {
  return SetFlag(kUseSecureAgentInstall, enabled, tran);
}

int KZGlobalParam::getExpressPasswordCheckEnabled(bool& enabled, DBtran* tran) {
  return GetFlag(kExpressPasswordCheck, enabled, tran);
}

int KZGlobalParam::setExpressPasswordCheckEnabled(bool enabled, DBtran* tran) {
  return SetFlag(kExpressPasswordCheck, enabled, tran);
}

int KZGlobalParam::setVurozirFTPSite(const char* site, DBtran* tran) {
  // The check must come first, because building a std::string from a null pointer is undefined. An
  // empty site passes and is stored, after which the getter answers 0 with an empty text instead
  // of kNoRow.
  if (site == nullptr) return Fail(kzdb::kNoRow, "no FTP site given");
  return setParam(kFTPSite, site, tran);
}

int KZGlobalParam::getVurozirFTPSite(std::string& site, DBtran* tran) {
  return getParam(kFTPSite, site, tran);
}

int KZGlobalParam::setVurozirPatchDirectory(const std::string& directory, DBtran* tran) {
  return setParam(kPatchDirectory, directory, tran);
}

int KZGlobalParam::getVurozirPatchDirectory(std::string& directory, DBtran* tran) {
  // The wrapper turns kNoRow into success with an empty text; other codes reach the caller.
  return NoRowAsEmpty(getParam(kPatchDirectory, directory, tran), directory);
}

int KZGlobalParam::setVurozirPatchDirectoryUserName(const std::string& userName, DBtran* tran) {
  return setParam(kPatchUserName, userName, tran);
}

int KZGlobalParam::getVurozirPatchDirectoryUserName(std::string& userName, DBtran* tran) {
  return NoRowAsEmpty(getParam(kPatchUserName, userName, tran), userName);
}

int KZGlobalParam::setVurozirPatchDirectoryPassword(const std::string& password, DBtran* tran) {
  try {
    std::string enciphered;
    // Enciphering comes before the write, so when it fails the stored password stays as it was.
    int code = Encipher(password, &enciphered);
    return code != kzdb::kOk ? code : setParam(kPatchPassword, enciphered, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZGlobalParam::getVurozirPatchDirectoryPassword(std::string& password, DBtran* tran) {
  try {
    std::string enciphered;
    // A password that was never set goes on as an empty text instead of ending here with kNoRow.
    int code = NoRowAsEmpty(getParam(kPatchPassword, enciphered, tran), enciphered);
    return code != kzdb::kOk ? code : DecipherStored(enciphered, &password);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZGlobalParam::getSorvellUserName(std::string& userName, DBtran* tran) {
  return getParam(kSorvellUserName, userName, tran);
}

int KZGlobalParam::setSorvellUserName(const std::string& userName, DBtran* tran) {
  return setParam(kSorvellUserName, userName, tran);
}

int KZGlobalParam::getSorvellPassword(std::string& enciphered, DBtran* tran) {
  return getParam(kSorvellPassword, enciphered, tran);
}

// Unlike the patch password, this text is stored exactly as given, so the caller must encipher it
// beforehand.
int KZGlobalParam::setSorvellPassword(const std::string& enciphered, DBtran* tran) {
  return setParam(kSorvellPassword, enciphered, tran);
}

int KZGlobalParam::getERPath(ERPath& path, DBtran* tran) {
  try {
    // The texts are gathered in a local so the caller's path changes only when all three rows were
    // read. If "ER Site 2" is missing, the loop returns kNoRow at i = 1 and path keeps its old
    // content.
    ERPath read;
    std::string* parts[] = {&read.first, &read.second, &read.third};
    for (int i = 0; i < 3; ++i) {
      int code = getParam(kERSite[i], *parts[i], tran);
      if (code != kzdb::kOk) return code;
    }
    path = read;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZGlobalParam::setERPath(const ERPath& path, DBtran* tran) {
  const std::string* parts[] = {&path.first, &path.second, &path.third};
  // One site: never the first text of a new site beside the others of an
  // old one.
  return Atomically(tran, [&](DBtran* t) {
    // Each write uses t, the transaction Atomically hands in, so that the three belong to one
    // unit; the first failing code stops the loop and becomes the result.
    for (int i = 0; i < 3; ++i) {
      int code = setParam(kERSite[i], *parts[i], t);
      if (code != kzdb::kOk) return code;
    }
    return kzdb::kOk;
  });
}

int KZGlobalParam::isERPathValid(DBtran* tran) {
  ERPath path;
  int code = getERPath(path, tran);
  // One absent row of the three is enough for kNoRow. Rows that exist but hold empty text pass
  // getERPath and are caught by the check below: "a", "", "c" reads with code 0 and still ends as
  // kERPathNotValid.
  if (code == kzdb::kNoRow) return Fail(kERPathNotValid, "no ER site is stored");
  if (code != kzdb::kOk) return code;
  if (path.first.empty() || path.second.empty() || path.third.empty()) {
    return Fail(kERPathNotValid, "the stored ER site is incomplete");
  }
  return kzdb::kOk;
}

int KZGlobalParam::getDirDelimiter(unsigned long appType, std::string& delimiter, DBtran* tran) {
  try {
    std::vector<kzrec::Row> rows;
    // COALESCE takes the first non-NULL of parameter, type name and "/". The CASE has no ELSE, so
    // a type with another name gives NULL, as does an unknown type, and both fall through to "/".
    // A parameter stored as empty text is not NULL and therefore wins. The C++ literal '\\'
    // reaches SQL as one backslash.
    int code = Query(tran,
                     "SELECT COALESCE((SELECT value FROM globalParams WHERE name = ?), "
                     "(SELECT CASE WHEN name LIKE 'Windows%' THEN '\\' END FROM APP_ZYRType "
                     "WHERE type = ?), '/')",
                     {Value::Text("DirDelimiter " + std::to_string(appType)),
                      Value::Int(static_cast<int64_t>(appType))},
                     &rows);
    if (code != kzdb::kOk) return code;
    // A SELECT without FROM yields one row, so the fallback here only keeps the indexing in range.
    delimiter = rows.empty() || rows[0].empty() ? "/" : kzrec::AsText(rows[0][0]);
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
