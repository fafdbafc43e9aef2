/*
 * Keeps named settings of one client, the one in client_id_, as text rows of APP_ClientProp; its
 * deleted mark and GUID come from its own row in APP_Client instead. The accessors for settings
 * funnel into getProperty and setProperty: numbers pass through GetNumber and SetNumber as decimal
 * text, while yes/no marks are stored as "1" or "0" and read by GetMark. A setting that was never
 * written is kNoRow to the plain getters but simply false to GetMark. Property writes first check
 * that the client exists, in the transaction of the write.
 */
#include "platform/records/client_properties.h"

#include <cstdlib>
#include <ctime>

#include "platform/db/db_errors.h"
#include "platform/records/kz_client.h"

using kzdb::Value;

namespace {
// These texts are the keys the settings are stored under, so changing one would leave rows written
// under the old text unread.
const char kDataPipeInterface[] = "DataPipe Interface";
const char kSimOSInfo[] = "simOSInfo";
// Ends in a space because Numbered appends the type: type 33 is kept under "Installed 33".
const char kInstalled[] = "Installed ";
const char kVirtualClient[] = "Virtual Client";
const char kCurrentPhysicalNode[] = "Current Physical Node";
const char kDCNotInstalled[] = "DC Not Installed On Client";
const char kPatchLocalLocation[] = "Patch Local Location";
const char kPatchLocationFlag[] = "Patch Location Flag";
const char kWebServerForSearch[] = "Web Server For Search";
const char kNoPhysicalMachine[] = "No Physical Machine Present";
const char kJobResultsUser[] = "Job Results Dir User Name";
const char kJobResultsPassword[] = "Job Results Dir Password";
const char kAdminURL[] = "Admin URL";
const char kComplianceSearchURL[] = "Compliance Search URL";
const char kEndUserSearchURL[] = "End User Search URL";
const char kProxyFSClient[] = "Proxy FS Client Id";
using kzrec::kNumberAttribute;
using kzrec::kTextAttribute;

std::string Numbered(const char* name, unsigned long n) { return name + std::to_string(n); }
}  // namespace

int ClientProperties::getProperty(const char* name, std::string& value, DBtran* tran) {
  try {
    // Must come before the message below is built, since appending a null pointer to a std::string
    // is undefined.
    if (name == nullptr || *name == '\0') return Fail(kzdb::kNoRow, "no property name given");
    return GetTableProperty(tran, "APP_ClientProp", client_id_, name, value,
                            std::string("client has no property [") + name + "]");
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// The value is handed over as text in either case; `attrType` tells a number from a text.
int ClientProperties::setProperty(const char* name, const std::string& value, int attrType,
                                  DBtran* tran) {
  try {
    if (name == nullptr || *name == '\0') return Fail(kzdb::kNoRow, "no property name given");
    // No property rows behind a client that is gone: they would outlive
    // its removal. Checked in the same transaction as the write.
    return Atomically(tran, [&](DBtran* t) {
      int code = RequireClient(t, client_id_);
      // A missing client gets its own code, kClientGone, so that callers can tell it from the
      // kNoRow given for an empty name.
      if (code == kzdb::kNoRow) {
        return Fail(kzrec::kClientGone, "no client id [" + std::to_string(client_id_) +
                                            "] to set property [" + name + "] of");
      }
      if (code != kzdb::kOk) return code;
      return SetTableProperty(t, "APP_ClientProp", client_id_, name, value, attrType);
    });
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientProperties::getDataPipeInterface(std::string& name, DBtran* tran) {
  return getProperty(kDataPipeInterface, name, tran);
}

int ClientProperties::setDataPipeInterface(const std::string& name, DBtran* tran) {
  return setProperty(kDataPipeInterface, name, kTextAttribute, tran);
}

int ClientProperties::getSimOSInfo(std::string& value, DBtran* tran) {
  return getProperty(kSimOSInfo, value, tran);
}

int ClientProperties::setSimOSInfo(const std::string& value, DBtran* tran) {
  return setProperty(kSimOSInfo, value, kTextAttribute, tran);
}

// `deleted` is written only on success. When the client is not found it keeps the caller's value,
// so the code has to be checked first.
int ClientProperties::isDeleted(bool& deleted, DBtran* tran) {
  try {
    Value cell;
    int code = QueryOne(tran, "SELECT status FROM APP_Client WHERE id = ?",
                        {Value::Int(static_cast<int64_t>(client_id_))}, &cell,
                        "no client id [" + std::to_string(client_id_) + "]");
    if (code == kzdb::kOk) deleted = (kzrec::AsInt(cell) & KZClient::kDeletedStatus) != 0;
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// strtoll stops at the first character that does not belong to the number: "12ab" gives 12, and
// text without a leading number gives 0. A property that is missing also leaves 0, but with a
// failing code.
int ClientProperties::GetNumber(const std::string& name, int64_t& value, DBtran* tran) {
  value = 0;
  try {
    std::string text;
    int code = getProperty(name.c_str(), text, tran);
    if (code == kzdb::kOk) value = std::strtoll(text.c_str(), nullptr, 10);
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// Writes the decimal form that GetNumber parses back, including a minus sign.
int ClientProperties::SetNumber(const std::string& name, int64_t value, DBtran* tran) {
  try {
    return setProperty(name.c_str(), std::to_string(value), kNumberAttribute, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// A missing row is turned into success with false, so callers need not tell "never set" from
// "cleared". Only the exact text "1" counts as set; "0", "01" and an empty text read as false. On
// other failures `set` is left as it was.
int ClientProperties::GetMark(const std::string& name, bool& set, DBtran* tran) {
  try {
    std::string text;
    int code = getProperty(name.c_str(), text, tran);
    if (code == kzdb::kNoRow) {
      set = false;
      return kzdb::kOk;
    }
    if (code == kzdb::kOk) set = text == "1";
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// The key is built before setProperty is entered and so outside its handler; the try here covers a
// failed allocation. The temporary string lives until the call returns, which keeps its c_str()
// valid throughout.
int ClientProperties::setDeletedPlatform(unsigned long platformType, DBtran* tran) {
  try {
    return setProperty(Numbered(kzrec::kPlatformDeletedPrefix, platformType).c_str(), "1",
                       kNumberAttribute, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientProperties::isDeletedPlatform(unsigned long platformType, bool& deleted, DBtran* tran) {
  try {
    return GetMark(Numbered(kzrec::kPlatformDeletedPrefix, platformType), deleted, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientProperties::setInstalled(unsigned long appType, DBtran* tran) {
  try {
    return setProperty(Numbered(kInstalled, appType).c_str(), "1", kNumberAttribute, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// Overwrites the mark with "0" and keeps the row; isInstalled reads that the same as no row at
// all.
int ClientProperties::setUninstalled(unsigned long appType, DBtran* tran) {
  try {
    return setProperty(Numbered(kInstalled, appType).c_str(), "0", kNumberAttribute, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientProperties::isInstalled(unsigned long appType, bool& installed, DBtran* tran) {
  try {
    return GetMark(Numbered(kInstalled, appType), installed, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientProperties::setVirtualClient(DBtran* tran) {
  return setProperty(kVirtualClient, "1", kNumberAttribute, tran);
}

int ClientProperties::clearVirtualClient(DBtran* tran) {
  return setProperty(kVirtualClient, "0", kNumberAttribute, tran);
}

// GetMark takes a std::string, so the key is converted before its own try begins; this one catches
// a failure in that conversion.
int ClientProperties::isVirtualClient(bool& isVirtual, DBtran* tran) {
  try {
    return GetMark(kVirtualClient, isVirtual, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientProperties::setCurrentPhysicalNode(unsigned long physicalClientId, DBtran* tran) {
  return SetNumber(kCurrentPhysicalNode, static_cast<int64_t>(physicalClientId), tran);
}

// GetNumber sets its result to 0 before reading, so a failed read gives node 0 together with the
// failing code. The other number getters below work the same way.
int ClientProperties::getCurrentPhysicalNode(unsigned long& physicalClientId, DBtran* tran) {
  int64_t value = 0;
  int code = GetNumber(kCurrentPhysicalNode, value, tran);
  physicalClientId = static_cast<unsigned long>(value);
  return code;
}

int ClientProperties::setDCnotInstalledOnClient(DBtran* tran) {
  return setProperty(kDCNotInstalled, "1", kNumberAttribute, tran);
}

int ClientProperties::setPatchLocalLocation(const std::string& directory, DBtran* tran) {
  return setProperty(kPatchLocalLocation, directory, kTextAttribute, tran);
}

int ClientProperties::getPatchLocalLocation(std::string& directory, DBtran* tran) {
  return getProperty(kPatchLocalLocation, directory, tran);
}

int ClientProperties::setPatchLocationFlag(int flag, DBtran* tran) {
  return SetNumber(kPatchLocationFlag, flag, tran);
}

// Numbers are read in 64 bits and narrowed here to the int that setPatchLocationFlag takes.
int ClientProperties::getPatchLocationFlag(int& flag, DBtran* tran) {
  int64_t number = 0;
  int code = GetNumber(kPatchLocationFlag, number, tran);
  flag = static_cast<int>(number);
  return code;
}

int ClientProperties::getWebServerForSearch(unsigned long& webServerClientId, DBtran* tran) {
  int64_t value = 0;
  int code = GetNumber(kWebServerForSearch, value, tran);
  webServerClientId = static_cast<unsigned long>(value);
  return code;
}

int ClientProperties::setWebServerForSearch(unsigned long webServerClientId, DBtran* tran) {
  return SetNumber(kWebServerForSearch, static_cast<int64_t>(webServerClientId), tran);
}

int ClientProperties::setNoPhysicalMachinePresent(int value, DBtran* tran) {
  return SetNumber(kNoPhysicalMachine, value, tran);
}

int ClientProperties::getNoPhysicalMachinePresent(int& value, DBtran* tran) {
  int64_t number = 0;
  int code = GetNumber(kNoPhysicalMachine, number, tran);
  value = static_cast<int>(number);
  return code;
}

// The GUID is a column of the client's row, not a property, so failure here means the client was
// not found or the query failed. `guid` is then left unchanged.
int ClientProperties::getGuid(std::string& guid, DBtran* tran) {
  try {
    Value cell;
    int code = QueryOne(tran, "SELECT GUID FROM APP_Client WHERE id = ?",
                        {Value::Int(static_cast<int64_t>(client_id_))}, &cell,
                        "no client id [" + std::to_string(client_id_) + "]");
    if (code == kzdb::kOk) guid = kzrec::AsText(cell);
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// Needs no separate existence check as setProperty does: an UPDATE that finds no row is itself the
// sign that the client is missing.
int ClientProperties::setGuid(const std::string& guid, DBtran* tran) {
  try {
    return ChangeOne(tran, "UPDATE APP_Client SET GUID = ? WHERE id = ?",
                     {Value::Text(guid), Value::Int(static_cast<int64_t>(client_id_))},
                     "no client id [" + std::to_string(client_id_) + "]");
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// A user name that was never stored is answered as an empty one rather than as kNoRow, unlike the
// URLs and the patch directory.
int ClientProperties::getJobResultsDirUserName(std::string& userName, DBtran* tran) {
  return NoRowAsEmpty(getProperty(kJobResultsUser, userName, tran), userName);
}

int ClientProperties::setJobResultsDirUserName(const std::string& userName, DBtran* tran) {
  return setProperty(kJobResultsUser, userName, kTextAttribute, tran);
}

// The property holds the enciphered form. It is read into a local string and deciphered only when
// the lookup succeeded, so a failed lookup does not touch `password`.
int ClientProperties::getJobResultsDirUserPassword(std::string& password, DBtran* tran) {
  try {
    std::string enciphered;
    int code = NoRowAsEmpty(getProperty(kJobResultsPassword, enciphered, tran), enciphered);
    return code != kzdb::kOk ? code : DecipherStored(enciphered, &password);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// Enciphering comes first: if it fails, nothing is written and the password stored before stays in
// place.
int ClientProperties::setJobResultsDirUserPassword(const std::string& password, DBtran* tran) {
  try {
    std::string enciphered;
    int code = Encipher(password, &enciphered);
    if (code != kzdb::kOk) return code;
    return setProperty(kJobResultsPassword, enciphered, kTextAttribute, tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ClientProperties::setAdminURL(const std::string& url, DBtran* tran) {
  return setProperty(kAdminURL, url, kTextAttribute, tran);
}

// A URL that was never set comes back as kNoRow, and callers have to expect that code; the same
// holds for the two search URLs.
int ClientProperties::getAdminURL(std::string& url, DBtran* tran) {
  return getProperty(kAdminURL, url, tran);
}

int ClientProperties::setComplianceSearchURL(const std::string& url, DBtran* tran) {
  return setProperty(kComplianceSearchURL, url, kTextAttribute, tran);
}

int ClientProperties::getComplianceSearchURL(std::string& url, DBtran* tran) {
  return getProperty(kComplianceSearchURL, url, tran);
}

int ClientProperties::setEndUserSearchURL(const std::string& url, DBtran* tran) {
  return setProperty(kEndUserSearchURL, url, kTextAttribute, tran);
}

int ClientProperties::getEndUserSearchURL(std::string& url, DBtran* tran) {
  return getProperty(kEndUserSearchURL, url, tran);
}

// The existence check on the way through setProperty concerns client_id_, the owner of the
// property, not `proxyClientId`.
int ClientProperties::setProxyFSClientId(unsigned long proxyClientId, DBtran* tran) {
  return SetNumber(kProxyFSClient, static_cast<int64_t>(proxyClientId), tran);
}

// An id of 0 can be a stored 0 or a failed read; the returned code tells the two apart.
int ClientProperties::getProxyFSClientId(unsigned long& proxyClientId, DBtran* tran) {
  int64_t value = 0;
  int code = GetNumber(kProxyFSClient, value, tran);
  proxyClientId = static_cast<unsigned long>(value);
  return code;
}
