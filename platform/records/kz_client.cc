/*
 * Finds one client row by id, short name or host name, copies it into members and answers most
 * getters from that copy, which is loaded on first use. The setters here change the copy and note
 * what they changed; update() then writes those changes alone, and refuses a record that was not
 * looked up. A successful lookup() drops changes not yet written, so the order is lookup, set,
 * update. Methods that touch several tables or steps run them inside Atomically, so that they take
 * effect together or not at all.
 */
#include "platform/records/kz_client.h"

#include <uuid/uuid.h>

#include <climits>
#include <ctime>

#include "platform/db/db_errors.h"
#include "platform/net/CKzNetwork.h"
#include "platform/records/client_properties.h"

using kzdb::Value;

namespace {

// The largest client id a registration makes.
constexpr int64_t kMaxClientId = INT_MAX;

// Whether client row `a` is the one a name means before row `b`: a live row
// before a deleted one, the oldest of the live, the newest of the deleted.
bool Means(const kzrec::Row& a, const kzrec::Row& b) {
  // Cells 0 and 5 are id and status by their place in the column list of lookup(); moving columns
  // there means changing these indexes.
  const int64_t a_id = kzrec::AsInt(a[0]);
  const int64_t b_id = kzrec::AsInt(b[0]);
  const bool a_deleted = (kzrec::AsInt(a[5]) & KZClient::kDeletedStatus) != 0;
  const bool b_deleted = (kzrec::AsInt(b[5]) & KZClient::kDeletedStatus) != 0;
  // Live 9 comes before deleted 12. Of live 4 and 7 the answer is 4; of deleted 4 and 7 it is 7.
  if (a_deleted != b_deleted) return !a_deleted;
  return a_deleted ? a_id > b_id : a_id < b_id;
}

}  // namespace

// Nothing is read here, so an id that has no row is first noticed by a method that queries the
// database.
KZClient::KZClient(unsigned long clientId) : by_(By::kId), id_(clientId) {}

KZClient::KZClient(unsigned long tessaryId, unsigned long clientId)
    : by_(By::kId), tessary_id_(tessaryId), id_(clientId) {}

// A null name becomes an empty one, which lookup() answers with kNoRow instead of searching for
// it.
KZClient::KZClient(const char* name, bool byHostName, unsigned long tessaryId)
    : by_(byHostName ? By::kHostName : By::kShortName),
      tessary_id_(tessaryId),
      key_name_(name == nullptr ? "" : name) {}

KZClient::KZClient(unsigned long tessaryId, const char* name, bool byHostName)
    : KZClient(name, byHostName, tessaryId) {}

KZClient::KZClient(unsigned long tessaryId, const char* name, bool byHostName, int /*reserved*/)
    : KZClient(name, byHostName, tessaryId) {}

// The members are assigned after a row has been chosen, so a lookup that fails in its query or
// finds no row leaves an earlier copy as it was.
int KZClient::lookup(DBtran* tran) {
  try {
    // The cells are read by position below and in Means(), so a new column goes at the end and the
    // row size check grows with it.
    static const char* const kSelect =
        "SELECT id, name, net_hostname, simOperatingSystemId, releaseId, status, "
        "specialClientFlags, jobResultDir, csHostName, kzdPort, evmgrcPort, client_password "
        "FROM APP_Client WHERE ";
    std::string sql = kSelect;
    std::vector<Value> params;
    std::string what;
    switch (by_) {
      case By::kId:
        if (id_ == 0) return Fail(kzdb::kNoRow, "client id 0 is no client");
        sql += "id = ?";
        params.push_back(Value::Int(static_cast<int64_t>(id_)));
        what = "id [" + std::to_string(id_) + "]";
        break;
      case By::kShortName:
      case By::kHostName:
        if (key_name_.empty()) return Fail(kzdb::kNoRow, "no client name given");
        // Names are not unique: a client deleted and installed again under
        // its name leaves its old row marked deleted. The live client is the
        // one a name means (among live ones the oldest); when all are marked
        // deleted, the newest, which is the one a removal under way has just
        // marked. The few rows of a name are chosen from here, not sorted by
        // SQLite, which would build a sorter for every lookup.
        sql += by_ == By::kHostName ? "net_hostname = ?" : "name = ?";
        params.push_back(Value::Text(key_name_));
        what = (by_ == By::kHostName ? "host name [" : "name [") + key_name_ + "]";
        break;
    }
    std::vector<kzrec::Row> rows;
    int code = Query(tran, sql, params, &rows);
    if (code != kzdb::kOk) return code;
    const kzrec::Row* chosen = nullptr;
    // One pass keeps the best row so far. `chosen` points into `rows`, which must stay unchanged
    // until the members are filled.
    for (const kzrec::Row& row : rows) {
      // A row with fewer cells than the select lists is passed over, since cells up to r[11] are
      // read below.
      if (row.size() < 12) continue;
      if (chosen == nullptr || Means(row, *chosen)) chosen = &row;
    }
    if (chosen == nullptr) {
      return Fail(kzdb::kNoRow, "no client with " + what + " in the database");
    }
    const kzrec::Row& r = *chosen;
    // A record built from a name has its id from here on, but by_ stays as it was: another
    // lookup() searches by the name again and may settle on a different row.
    id_ = static_cast<unsigned long>(kzrec::AsInt(r[0]));
    name_ = kzrec::AsText(r[1]);
    host_ = kzrec::AsText(r[2]);
    os_id_ = static_cast<int>(kzrec::AsInt(r[3]));
    release_id_ = static_cast<unsigned long>(kzrec::AsInt(r[4]));
    status_ = static_cast<int>(kzrec::AsInt(r[5]));
    flags_ = static_cast<int>(kzrec::AsInt(r[6]));
    job_result_dir_ = kzrec::AsText(r[7]);
    cs_host_ = kzrec::AsText(r[8]);
    kzd_port_ = static_cast<unsigned long>(kzrec::AsInt(r[9]));
    evmgrc_port_ = static_cast<unsigned long>(kzrec::AsInt(r[10]));
    enc_password_ = kzrec::AsText(r[11]);
    // The copy now equals the row, so pending directories, column marks and bit changes are
    // forgotten; otherwise update() would write them over what was just read.
    install_dirs_.clear();
    changed_ = 0;
    status_changes_ = BitChanges();
    flags_changes_ = BitChanges();
    looked_up_ = true;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::LookupIfNeeded(DBtran* tran) { return looked_up_ ? kzdb::kOk : lookup(tran); }

int KZClient::getClientId(unsigned long& id, DBtran* tran) {
  // A record built from an id gives it back without a query, so success here does not show that
  // the client exists. A name is looked up first, and `id` is 0 if that fails.
  if (by_ == By::kId || looked_up_) {
    id = id_;
    return kzdb::kOk;
  }
  id = 0;
  int code = lookup(tran);
  if (code == kzdb::kOk) id = id_;
  return code;
}

// Takes a null `id`, for a caller that wants just the code; after a failure *id is 0.
int KZClient::getClientId(unsigned long* id, DBtran* tran) {
  unsigned long found = 0;
  int code = getClientId(found, tran);
  if (id != nullptr) *id = found;
  return code;
}

// Like the getters after it that go through LookupIfNeeded, this leaves the caller's variable
// alone when the lookup fails.
int KZClient::isDummyClient(bool& dummy, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) dummy = (flags_ & kDummyClientFlag) != 0;
  return code;
}

int KZClient::isDeleted(bool& deleted, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) deleted = (status_ & kDeletedStatus) != 0;
  return code;
}

int KZClient::getOperatingSystemId(int& osId, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) osId = os_id_;
  return code;
}

int KZClient::getReleaseId(unsigned long& releaseId, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) releaseId = release_id_;
  return code;
}

// The result code carries the answer: kOk means no platform is listed, kPlatformsLeft that at
// least one is, so a caller must not take a code other than kOk for a failure. `mask` is the
// bitwise OR of the types: 1 and 4 give 5.
int KZClient::getORdPlatformTypes(unsigned long& mask, bool excludeDeleted,
                                  std::list<unsigned long>& list, DBtran* tran) {
  mask = 0;
  list.clear();
  try {
    int code = LookupIfNeeded(tran);
    if (code != kzdb::kOk) return code;
    std::vector<kzrec::Row> rows;
    // The mark is found by APP_ClientProp_component (client, name, modified:
    // three matched columns beat the name index's two, see db/schema.sql);
    // on the name's index it walked every removed client's mark.
    code = Query(tran,
                 "SELECT p.platformType FROM APP_Platform p WHERE p.clientId = ? AND (? = 0 OR "
                 "NOT EXISTS (SELECT 1 FROM APP_ClientProp c WHERE c.componentNameId = p.clientId "
                 "AND c.attrName = ? || p.platformType AND c.modified = 0 AND "
                 "c.attrVal = '1')) ORDER BY p.platformType",
                 {Value::Int(static_cast<int64_t>(id_)), Value::Int(excludeDeleted ? 1 : 0),
                  Value::Text(kzrec::kPlatformDeletedPrefix)},
                 &rows);
    if (code != kzdb::kOk) return code;
    // Collected in a local list and swapped in at the end, so an exception on the way does not
    // hand the caller half a list.
    std::list<unsigned long> types;
    unsigned long ored = 0;
    for (const kzrec::Row& r : rows) {
      if (r.empty()) continue;
      const unsigned long type = static_cast<unsigned long>(kzrec::AsInt(r[0]));
      types.push_back(type);
      ored |= type;
    }
    list.swap(types);
    mask = ored;
    return list.empty() ? kzdb::kOk : kPlatformsLeft;
  } catch (...) {
    list.clear();
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::update(DBtran* tran) {
  try {
    // Written back only from a row that was read: a record built from a
    // name or an id alone would blank the columns it never saw.
    if (!looked_up_) return Fail(kzrec::kErrNotLookedUp, "the client record was not looked up");
    const Value id = Value::Int(static_cast<int64_t>(id_));
    // The client row and the platform rows are one unit: if a directory cannot be written, the
    // client columns are not changed either.
    return Atomically(tran, [&](DBtran* t) {
      // Only what this record changed: a column another record wrote since
      // our lookup (a new job-results directory, a flag bit) is kept.
      const auto changed = [this](unsigned column) {
        return Value::Int((changed_ & column) ? 1 : 0);
      };
      // Each column has a switch parameter before its value, and with the switch at 0 it keeps
      // what the table holds. The bit words are merged into the stored value: status 4 with 2 set
      // and 4 cleared becomes (4 | 2) & ~4 = 2, and bits named in neither stay.
      int code = ChangeOne(
          t,
          "UPDATE APP_Client SET name = CASE WHEN ?1 THEN ?2 ELSE name END, "
          "net_hostname = CASE WHEN ?3 THEN ?4 ELSE net_hostname END, "
          "jobResultDir = CASE WHEN ?5 THEN ?6 ELSE jobResultDir END, "
          "client_password = CASE WHEN ?7 THEN ?8 ELSE client_password END, "
          "status = (status | ?9) & ~?10, "
          "specialClientFlags = (specialClientFlags | ?11) & ~?12 WHERE id = ?13",
          {changed(kNameChanged), Value::Text(name_), changed(kHostChanged), Value::Text(host_),
           changed(kJobResultDirChanged), Value::Text(job_result_dir_), changed(kPasswordChanged),
           Value::Text(enc_password_), Value::Int(status_changes_.set),
           Value::Int(status_changes_.cleared), Value::Int(flags_changes_.set),
           Value::Int(flags_changes_.cleared), id},
          "client id [" + std::to_string(id_) + "] is no longer there");
      if (code != kzdb::kOk) return code;
      // No change count is asked for, so a platform type without a row is passed over without an
      // error; the row has to be made first, with addPlatform().
      for (const auto& dir : install_dirs_) {
        code = Change(t,
                      "UPDATE APP_Platform SET install_dir = ? WHERE clientId = ? AND "
                      "platformType = ?",
                      {Value::Text(dir.second), id, Value::Int(static_cast<int64_t>(dir.first))},
                      nullptr);
        if (code != kzdb::kOk) return code;
      }
      return kzdb::kOk;
    });
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::remove(DBtran* tran) {
  try {
    // For a record built from a name this resolves the name by the rule in Means(), so a live
    // client is removed before one marked deleted.
    unsigned long id = 0;
    int code = getClientId(id, tran);
    if (code != kzdb::kOk) return code;
    if (id == 0) return Fail(kzdb::kNoRow, "client id 0 is no client");
    const Value client = Value::Int(static_cast<int64_t>(id));
    return Atomically(tran, [&](DBtran* t) {
      // The client row goes first because ChangeOne reports when it is missing; the other tables
      // may rightly have no rows for the client, so their counts are not checked.
      int rc = ChangeOne(t, "DELETE FROM APP_Client WHERE id = ?", {client},
                         "no client id [" + std::to_string(id) + "] to remove");
      if (rc != kzdb::kOk) return rc;
      for (const char* sql : {"DELETE FROM APP_Platform WHERE clientId = ?",
                              "DELETE FROM APP_ClientProp WHERE componentNameId = ?",
                              "DELETE FROM APP_ClientGroupAssoc WHERE clientId = ?"}) {
        rc = Change(t, sql, {client}, nullptr);
        if (rc != kzdb::kOk) return rc;
      }
      return kzdb::kOk;
    });
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// Held in memory until update(), and dropped by a lookup() in between. A second call for the same
// platform type replaces the first.
void KZClient::setInstallDirectory(unsigned long platformType, const std::string& directory) {
  install_dirs_[platformType] = directory;
}

int KZClient::getInstallDirectory(unsigned long platformType, std::string& directory,
                                  DBtran* tran) {
  try {
    unsigned long id = 0;
    int code = getClientId(id, tran);
    if (code != kzdb::kOk) return code;
    Value cell;
    // Read from the table on each call, not from the copy, so a directory given to
    // setInstallDirectory() shows here after update() has written it.
    code = QueryOne(
        tran, "SELECT install_dir FROM APP_Platform WHERE clientId = ? AND platformType = ?",
        {Value::Int(static_cast<int64_t>(id)), Value::Int(static_cast<int64_t>(platformType))},
        &cell,
        "client id [" + std::to_string(id) + "] has no platform type [" +
            std::to_string(platformType) + "]");
    if (code == kzdb::kOk) directory = kzrec::AsText(cell);
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::getjobResultDirectory(std::string& directory, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) directory = job_result_dir_;
  return code;
}

int KZClient::getCSHostname(std::string& hostName, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) hostName = cs_host_;
  return code;
}

int KZClient::getKZDPort(unsigned long& port, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  // A stored port of 0 counts as not set and gives the default; getevmgrcPort() does the same with
  // its own.
  if (code == kzdb::kOk) port = kzd_port_ != 0 ? kzd_port_ : kDefaultKZDPort;
  return code;
}

int KZClient::getevmgrcPort(unsigned long& port, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) port = evmgrc_port_ != 0 ? evmgrc_port_ : kDefaultEvmgrcPort;
  return code;
}

int KZClient::getNetworkHostname(std::string& hostName, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) hostName = host_;
  return code;
}

int KZClient::getShortName(std::string& name, DBtran* tran) {
  int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) name = name_;
  return code;
}

int KZClient::getNetworkHostnameMangled(std::string& target, DBtran* tran) {
  try {
    unsigned long kzd = 0;
    unsigned long evmgrc = 0;
    int code = getKZDPort(kzd, tran);
    if (code != kzdb::kOk) return code;
    // The code needs no check: getKZDPort() has just loaded the record, so this call answers from
    // the copy. That load is also what fills host_ and name_ for the next line.
    getevmgrcPort(evmgrc, tran);
    target = MangleHostName(host_.c_str(), name_.c_str(), kzd, evmgrc);
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::getFlags(int selector, unsigned long& flags, DBtran* tran) {
  if (selector != kSpecialFlagsSelector) {
    return Fail(kzrec::kErrBadSelector, "no flag word " + std::to_string(selector));
  }
  int code = LookupIfNeeded(tran);
  // The step through unsigned int keeps the word at 32 bits. With the top bit set, flags_ is
  // negative, and a direct cast to a 64-bit unsigned long would give 0xFFFFFFFF80000000 instead of
  // 0x80000000.
  if (code == kzdb::kOk) flags = static_cast<unsigned long>(static_cast<unsigned int>(flags_));
  return code;
}

int KZClient::getNetworkPassword(std::string& password, DBtran* tran) {
  try {
    int code = LookupIfNeeded(tran);
    // The record holds the enciphered form; it is deciphered anew for each call.
    return code != kzdb::kOk ? code : DecipherStored(enc_password_, &password);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::setNetworkPassword(const std::string& password) {
  try {
    std::string enciphered;
    // An empty password is stored as an empty string, not enciphered.
    if (!password.empty()) {
      int code = Encipher(password, &enciphered);
      if (code != kzdb::kOk) return code;
    }
    // Swapped in after Encipher succeeded, so a failure leaves the earlier password and its change
    // mark alone. The row itself changes with update().
    enc_password_.swap(enciphered);
    changed_ |= kPasswordChanged;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::create(const std::string& shortName, const std::string& hostName, int osId,
                     unsigned long releaseId, const std::string& csHostName, DBtran* tran) {
  try {
    uuid_t raw;
    uuid_generate(raw);
    // A UUID in text form has 36 characters, and one more is needed for the ending null.
    char guid[37];
    uuid_unparse_lower(raw, guid);
    kzdb::Value id;
    int code = Atomically(tran, [&](DBtran* t) {
      // ?1 is used twice, so the display name starts out equal to the short name.
      int c =
          Change(t,
                 "INSERT INTO APP_Client(name, net_hostname, simOperatingSystemId, releaseId, "
                 "csHostName, GUID, displayName, refTime) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?1, ?7)",
                 {Value::Text(shortName), Value::Text(hostName), Value::Int(osId),
                  Value::Int(static_cast<int64_t>(releaseId)), Value::Text(csHostName),
                  Value::Text(guid), Value::Int(static_cast<int64_t>(std::time(nullptr)))},
                 nullptr);
      if (c != kzdb::kOk) return c;
      // SQLite keeps this id per connection, and a later insert replaces it, so it is read
      // straight after the insert and in the same transaction.
      c = QueryOne(t, "SELECT last_insert_rowid()", {}, &id, "no client made");
      // The interfaces carry a client id as an int: a larger one would be
      // read as another client or a negative one. Failing here rolls the
      // row (and the id sequence) back.
      if (c == kzdb::kOk && id.i > kMaxClientId) {
        const std::string text = "The client [" + shortName +
                                 "] cannot be registered: client ids past " +
                                 std::to_string(kMaxClientId) + " are not supported";
        return Fail(kzrec::kErrIdPastInt, text);
      }
      return c;
    });
    if (code != kzdb::kOk) return code;
    // The record is tied to the new id before it is read back. By name, lookup() could choose an
    // older live client of the same name, since the lowest live id wins.
    by_ = By::kId;
    id_ = static_cast<unsigned long>(id.i);
    looked_up_ = false;
    return lookup(tran);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZClient::addPlatform(unsigned long platformType, DBtran* tran) {
  try {
    // Resolves a name to its id, and stops with the lookup's code when there is no such client, so
    // that no platform row is made for it.
    int code = LookupIfNeeded(tran);
    if (code != kzdb::kOk) return code;
    // refTime 0: the row is current, which is how the checks that look for
    // a live MediaAgent platform find it.
    return Change(
        tran,
        "INSERT INTO APP_Platform(clientId, platformType, refTime) VALUES (?, ?, 0) "
        "ON CONFLICT(clientId, platformType) DO NOTHING",
        {Value::Int(static_cast<int64_t>(id_)), Value::Int(static_cast<int64_t>(platformType))},
        nullptr);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
