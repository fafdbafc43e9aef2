/*
 * Turns an id text of five numbers, or a place in the application tree, into a subclient's row in
 * APP_Application, and creates that place on request. The constructors only store their input;
 * getApplicationId() does the first database work, searching instance, backup set and subclient in
 * turn when there is a place but no app_id_ yet, and then reading the row over the fields held.
 * Once app_id_ is set, reads go by it and no longer by the names. createApplicationId() inserts
 * the missing levels or revives deleted ones. The node records handed out belong to this object.
 */
#include "platform/records/application_id.h"

#include <strings.h>

#include <ctime>

#include "platform/db/db_errors.h"
#include "platform/records/app_manager_names.h"

using kzdb::Value;

namespace {

// Client, agent type, instance, backup set and subclient, in the order appIdText() writes them.
constexpr int kAppIdTextFields = 5;

// Parses the unsigned decimal field of an app-id text that starts at `at`
// and ends at the next ':' or the end of the text; `at` is left there.
// False for an empty field, a non-digit or a value that does not fit.
bool ParseField(const std::string& text, size_t& at, unsigned long& value) {
  const size_t start = at;
  unsigned long v = 0;
  while (at < text.size() && text[at] != ':') {
    const char c = text[at];
    if (c < '0' || c > '9') return false;
    const unsigned long digit = static_cast<unsigned long>(c - '0');
    // Tests for overflow before it can happen. With a 64-bit unsigned long, after
    // 1844674407370955161 a digit 5 still fits (the largest value ends in 1615), while for a 6 the
    // limit drops to 1844674407370955160 and the text is refused.
    if (v > (static_cast<unsigned long>(-1) - digit) / 10) return false;
    v = v * 10 + digit;
    ++at;
  }
  // Refuses an empty field, as in "1::3:4:5", which the loop leaves at once without an error.
  if (at == start) return false;
  value = v;
  return true;
}

}  // namespace

ApplicationId::ApplicationId(const std::string& appIdText) : tessary_id_(0), app_id_(0) {
  try {
    text_ = appIdText;
  } catch (...) {
    return;
  }
  // Fields are gathered here and copied to the members only when the whole text is good. After a
  // bad text app_id_ is still 0 and there is no place to search, so getApplicationId() answers 100
  // and quotes the text.
  unsigned long fields[kAppIdTextFields] = {};
  size_t at = 0;
  for (int i = 0; i < kAppIdTextFields; ++i) {
    if (i > 0) {
      if (at >= appIdText.size() || appIdText[at] != ':') return;
      ++at;
    }
    if (!ParseField(appIdText, at, fields[i])) return;
  }
  // With "1:2:3:4:5:6" five fields parse and `at` stops on the ':' before the 6, so the text is
  // refused here.
  if (at != appIdText.size()) return;
  client_id_ = fields[0];
  app_type_ = fields[1];
  instance_ = fields[2];
  backup_set_ = fields[3];
  app_id_ = fields[4];
}

ApplicationId::ApplicationId(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                             const std::string& instanceName, const std::string& backupSetName,
                             const std::string& subclientName)
    : tessary_id_(tessaryId), app_id_(0) {
  try {
    instance_name_ = instanceName;
    backup_set_name_ = backupSetName;
    subclient_name_ = subclientName;
  } catch (...) {
    return;  // names no application id: every read answers 100
  }
  client_id_ = clientId;
  app_type_ = appType;
  // Set last, once the names are all copied, so that no search runs on part of them.
  by_place_ = true;
}

ApplicationId::ApplicationId(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                             unsigned long instanceId, const std::string& backupSetName,
                             const std::string& subclientName)
    : tessary_id_(tessaryId), app_id_(0) {
  try {
    backup_set_name_ = backupSetName;
    subclient_name_ = subclientName;
  } catch (...) {
    return;
  }
  client_id_ = clientId;
  app_type_ = appType;
  // An id other than 0 makes FindInstance() skip the search by name. With 0 there is neither id
  // nor name, which createApplicationId() refuses.
  instance_ = instanceId;
  by_place_ = true;
}

ApplicationId::~ApplicationId() = default;

// The inverse of the constructor from text: 2, 33, 1, 7 and 45 give "2:33:1:7:45". The numbers are
// not checked against the database.
std::string ApplicationId::appIdText(unsigned long clientId, unsigned long appType,
                                     unsigned long instanceId, unsigned long backupSetId,
                                     unsigned long appId) {
  return std::to_string(clientId) + ":" + std::to_string(appType) + ":" +
         std::to_string(instanceId) + ":" + std::to_string(backupSetId) + ":" +
         std::to_string(appId);
}

// The type comes from the row just read, not from the id text, whose second number may differ from
// it.
int ApplicationId::getAppType(unsigned long& appType, DBtran* tran) {
  const int code = getApplicationId(tran);
  if (code == kzdb::kOk) appType = app_type_;
  return code;
}

// The search by place runs only until it has found an id, but the row is read on each call, so a
// subclient moved or renamed since shows its new place. The row's values replace those held,
// including the first four numbers of an id text.
int ApplicationId::getApplicationId(DBtran* tran) {
  try {
    if (app_id_ == 0 && by_place_) {
      const int code = FindByPlace(tran);
      if (code != kzdb::kOk) return code;
    }
    // Reached when the text did not parse or ends in 0, or when a constructor could not copy its
    // input.
    if (app_id_ == 0) {
      return Fail(kzdb::kNoRow, text_.empty() ? std::string("application id 0 is no application id")
                                              : "[" + text_ + "] is no application id");
    }
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     "SELECT clientId, appTypeId, instance, backupSet, subclientName, "
                     "subclientStatus FROM APP_Application WHERE id = ?",
                     {Value::Int(static_cast<int64_t>(app_id_))}, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty() || rows[0].size() < 6) {
      return Fail(kzdb::kNoRow,
                  "no application id [" + std::to_string(app_id_) + "] in the database");
    }
    const kzrec::Row& r = rows[0];
    client_id_ = static_cast<unsigned long>(kzrec::AsInt(r[0]));
    app_type_ = static_cast<unsigned long>(kzrec::AsInt(r[1]));
    instance_ = static_cast<unsigned long>(kzrec::AsInt(r[2]));
    backup_set_ = static_cast<unsigned long>(kzrec::AsInt(r[3]));
    subclient_name_ = kzrec::AsText(r[4]);
    subclient_status_ = static_cast<int>(kzrec::AsInt(r[5]));
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

namespace {
// A live node before one marked deleted, the lowest id among equals.
const char kLiveFirst[] = " ORDER BY (%s & 2) <> 0, id LIMIT 1";

// Puts the status column into the ORDER BY: "status" gives "(status & 2) <> 0, id". The comparison
// is 0 for a live row and 1 for a deleted one, so a live id 9 comes before a deleted id 4. The 2
// is AppTreeRecord::kDeleted.
std::string LiveFirst(const char* status) {
  std::string order = kLiveFirst;
  order.replace(order.find("%s"), 2, status);
  return order;
}

// 0 stands for no row, so a row whose id is 0 would count as not found.
unsigned long FirstId(const std::vector<kzrec::Row>& rows) {
  return rows.empty() || rows[0].empty() ? 0 : static_cast<unsigned long>(kzrec::AsInt(rows[0][0]));
}
}  // namespace

// Gives 100 when nothing matches, which Create() takes as the sign to insert. `*id` is 0 after any
// failure.
int ApplicationId::FindNode(DBtran* tran, const std::string& sql, const std::vector<Value>& params,
                            const std::string& what, unsigned long* id) {
  *id = 0;
  std::vector<kzrec::Row> rows;
  const int code = Query(tran, sql, params, &rows);
  if (code != kzdb::kOk) return code;
  *id = FirstId(rows);
  return *id != 0 ? kzdb::kOk : Fail(kzdb::kNoRow, "no " + what);
}

int ApplicationId::FindInstance(DBtran* tran, unsigned long* id) {
  // An id given by the caller wins and is not checked here; Create() checks it itself. The search
  // by name covers only rows of this client and agent type, so the shared default instance, a row
  // of another client, has to be given by id.
  if (instance_ != 0) {
    *id = instance_;
    return kzdb::kOk;
  }
  return FindNode(tran,
                  "SELECT id FROM APP_InstanceName WHERE clientId = ? AND appTypeId = ? AND "
                  "name = ?" +
                      LiveFirst("status"),
                  {Value::Int(static_cast<int64_t>(client_id_)),
                   Value::Int(static_cast<int64_t>(app_type_)), Value::Text(instance_name_)},
                  "instance [" + instance_name_ + "]", id);
}

int ApplicationId::FindBackupSet(DBtran* tran, unsigned long instance, unsigned long* id) {
  return FindNode(
      tran,
      "SELECT id FROM APP_BackupSetName WHERE clientId = ? AND appTypeId = ? AND "
      "instance = ? AND name = ?" +
          LiveFirst("status"),
      {Value::Int(static_cast<int64_t>(client_id_)), Value::Int(static_cast<int64_t>(app_type_)),
       Value::Int(static_cast<int64_t>(instance)), Value::Text(backup_set_name_)},
      "backup set [" + backup_set_name_ + "]", id);
}

int ApplicationId::FindSubclient(DBtran* tran, unsigned long instance, unsigned long backupSet,
                                 unsigned long* id) {
  return FindNode(
      tran,
      "SELECT id FROM APP_Application WHERE clientId = ? AND appTypeId = ? AND "
      "instance = ? AND backupSet = ? AND subclientName = ?" +
          LiveFirst("subclientStatus"),
      {Value::Int(static_cast<int64_t>(client_id_)), Value::Int(static_cast<int64_t>(app_type_)),
       Value::Int(static_cast<int64_t>(instance)), Value::Int(static_cast<int64_t>(backupSet)),
       Value::Text(subclient_name_)},
      "subclient [" + subclient_name_ + "]", id);
}

// Each search needs the id found by the one before, so the first failure ends the walk and its
// text names the missing level. app_id_ is set only when all three succeed; the instance and
// backup set ids are left for the read of the row to fill in.
int ApplicationId::FindByPlace(DBtran* tran) {
  try {
    unsigned long instance = 0, backupSet = 0, id = 0;
    int code = FindInstance(tran, &instance);
    if (code == kzdb::kOk) code = FindBackupSet(tran, instance, &backupSet);
    if (code == kzdb::kOk) code = FindSubclient(tran, instance, backupSet, &id);
    if (code == kzdb::kOk) app_id_ = id;
    return code;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int ApplicationId::getAppId(unsigned long& number, DBtran* tran) {
  const int code = getApplicationId(tran);
  if (code == kzdb::kOk) number = app_id_;
  return code;
}

// The five numbers come from one read of the row, so they belong together; on failure `info` is
// untouched.
int ApplicationId::getAppIdInfo(AppIdInfo& info, DBtran* tran) {
  const int code = getApplicationId(tran);
  if (code == kzdb::kOk) {
    info.clientId = client_id_;
    info.appType = app_type_;
    info.instanceId = instance_;
    info.backupSetId = backup_set_;
    info.subclientId = app_id_;
  }
  return code;
}

int ApplicationId::createApplicationId(DBtran* tran) {
  try {
    // Without a place there are no names to create from, so the answer is either that the id
    // exists or the failure of the read.
    if (!by_place_) {
      const int code = getApplicationId(tran);
      if (code != kzdb::kOk) return code;
      return Fail(kzrec::kAppIdExists,
                  "application id [" + std::to_string(app_id_) + "] already exists");
    }
    if (app_type_ == 0 || backup_set_name_.empty() || subclient_name_.empty() ||
        (instance_ == 0 && instance_name_.empty())) {
      return Fail(kzrec::kErrBadTreePlace,
                  "an application id needs an agent type, an instance, a backup-set name and a "
                  "subclient name");
    }
    // Create() may insert up to three rows; they belong in one unit so that a failure at the
    // subclient does not leave a new instance or backup set behind.
    return Atomically(tran, [this](DBtran* t) { return Create(t); });
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

// Goes down from client to subclient. The client, and an instance given by id, must exist already;
// an instance given by name, the backup set and the subclient are inserted when the search answers
// 100, and any other error ends the walk. A live subclient gives kAppIdExists, a deleted one is
// revived and gives 0.
int ApplicationId::Create(DBtran* tran) {
  const std::string place =
      "client [" + std::to_string(client_id_) + "], agent type [" + std::to_string(app_type_) + "]";
  std::vector<kzrec::Row> rows;
  int code = Query(tran, "SELECT 1 FROM APP_Client WHERE id = ?",
                   {Value::Int(static_cast<int64_t>(client_id_))}, &rows);
  if (code != kzdb::kOk) return code;
  if (rows.empty()) return Fail(kzdb::kNoRow, "no client id [" + std::to_string(client_id_) + "]");
  const Value now = Value::Int(static_cast<int64_t>(std::time(nullptr)));
  const Value client = Value::Int(static_cast<int64_t>(client_id_));
  const Value type = Value::Int(static_cast<int64_t>(app_type_));

  unsigned long instance = 0;
  if (instance_ != 0) {
    // The client's row is still in here; emptied so that the test below speaks for the instance
    // query alone.
    rows.clear();
    // Asked by id alone: a condition on the client would turn away the shared default instance.
    code = Query(tran, "SELECT 1 FROM APP_InstanceName WHERE id = ?",
                 {Value::Int(static_cast<int64_t>(instance_))}, &rows);
    if (code != kzdb::kOk) return code;
    if (rows.empty())
      return Fail(kzdb::kNoRow, "no instance id [" + std::to_string(instance_) + "]");
    instance = instance_;
  } else {
    code = FindInstance(tran, &instance);
    if (code == kzdb::kNoRow) {
      // None of the name, live or deleted: the row inserted is the one a
      // search would find.
      int64_t made = 0;
      code = Change(tran,
                    "INSERT INTO APP_InstanceName(name, clientId, appTypeId, created) "
                    "VALUES(?, ?, ?, ?)",
                    {Value::Text(instance_name_), client, type, now}, nullptr, &made);
      instance = static_cast<unsigned long>(made);
    }
    // Catches a failed search and a failed insert alike, since both leave their result in `code`.
    if (code != kzdb::kOk) return code;
  }

  unsigned long backupSet = 0;
  // Deleted backup sets match too, so one of this name is reused and unmarked further down instead
  // of getting a second row beside it.
  code = FindBackupSet(tran, instance, &backupSet);
  if (code == kzdb::kNoRow) {
    int64_t made = 0;
    code = Change(tran,
                  "INSERT INTO APP_BackupSetName(name, clientId, appTypeId, instance, created) "
                  "VALUES(?, ?, ?, ?, ?)",
                  {Value::Text(backup_set_name_), client, type,
                   Value::Int(static_cast<int64_t>(instance)), now},
                  nullptr, &made);
    backupSet = static_cast<unsigned long>(made);
  }
  if (code != kzdb::kOk) return code;

  unsigned long id = 0;
  code = FindSubclient(tran, instance, backupSet, &id);
  if (code == kzdb::kOk) {
    // Lets the read below go by id to learn the status. It stays set when the answer is
    // kAppIdExists, so the caller can go on with the subclient that is there.
    app_id_ = id;
    code = getApplicationId(tran);
    if (code != kzdb::kOk) return code;
    if ((subclient_status_ & Subclient::kDeleted) != 0) {
      // Only a deleted one: bring it back with its path.
      code = ClearDeletedPath(tran, instance, backupSet, id);
      // Read again because subclient_status_ still has the deleted bit from before the update.
      return code == kzdb::kOk ? getApplicationId(tran) : code;
    }
    return Fail(kzrec::kAppIdExists, "the application id of " + place + ", subclient [" +
                                         subclient_name_ + "] already exists");
  }
  if (code != kzdb::kNoRow) return code;
  // A new subclient goes under a live instance and backup set.
  code = ClearDeletedPath(tran, instance, backupSet, 0);
  if (code != kzdb::kOk) return code;
  // Case is ignored, so "Default" and "DEFAULT" get the default flag as well.
  const bool isDefault = strcasecmp(subclient_name_.c_str(), DefaultSubclientName) == 0;
  int64_t made = 0;
  code = Change(tran,
                "INSERT INTO APP_Application(clientId, appTypeId, instance, backupSet, "
                "subclientName, subclientStatus, refTime) VALUES(?, ?, ?, ?, ?, ?, ?)",
                {client, type, Value::Int(static_cast<int64_t>(instance)),
                 Value::Int(static_cast<int64_t>(backupSet)), Value::Text(subclient_name_),
                 Value::Int(isDefault ? Subclient::kDefault : 0), now},
                nullptr, &made);
  if (code != kzdb::kOk) return code;
  id = static_cast<unsigned long>(made);
  // The row is the one just inserted in this transaction: the record takes
  // what it wrote rather than reading it back (no trigger changes it).
  app_id_ = id;
  instance_ = instance;
  backup_set_ = backupSet;
  subclient_status_ = isDefault ? Subclient::kDefault : 0;
  return kzdb::kOk;
}

// Takes the deleted mark off the nodes on the path. The condition on the status keeps live
// instance and backup set rows from being written at all, and matching no row is no error, as the
// count is not asked for.
int ApplicationId::ClearDeletedPath(DBtran* tran, unsigned long instance, unsigned long backupSet,
                                    unsigned long subclient) {
  const Value bit = Value::Int(AppTreeRecord::kDeleted);
  // The shared default instance belongs to another client: it stays as it is.
  int code =
      Change(tran,
             "UPDATE APP_InstanceName SET status = status & ~? WHERE id = ? AND clientId = ? "
             "AND (status & ?) <> 0",
             {bit, Value::Int(static_cast<int64_t>(instance)),
              Value::Int(static_cast<int64_t>(client_id_)), bit},
             nullptr);
  if (code != kzdb::kOk) return code;
  code = Change(
      tran, "UPDATE APP_BackupSetName SET status = status & ~? WHERE id = ? AND (status & ?) <> 0",
      {bit, Value::Int(static_cast<int64_t>(backupSet)), bit}, nullptr);
  // A subclient of 0 means that none exists yet: only the levels above it are unmarked.
  if (code != kzdb::kOk || subclient == 0) return code;
  return Change(tran,
                "UPDATE APP_Application SET subclientStatus = subclientStatus & ~? WHERE id = ?",
                {bit, Value::Int(static_cast<int64_t>(subclient))}, nullptr);
}

// Reads a fresh node into `slot`, which owns it. The pointer returned holds until the next call
// for the same part or the end of this object; on failure the slot is empty and the result null.
template <typename Node>
Node* ApplicationId::Part(std::unique_ptr<Node>& slot, unsigned long nodeId, DBtran* tran) {
  try {
    slot.reset(new Node(nodeId));
  } catch (...) {
    Fail(kzdb::FromSqlite(7), "out of memory");
    return nullptr;
  }
  const int code = slot->lookup(tran);
  if (code != kzdb::kOk) {
    // The node's failure becomes this record's, and must be copied before the reset destroys the
    // node that holds the text.
    Fail(code, slot->getErrorString(code));
    slot.reset();
  }
  return slot.get();
}

Instance* ApplicationId::getInstance(DBtran* tran) {
  // Emptied before the read, so a pointer from an earlier call is no longer valid even when this
  // call fails.
  instance_part_.reset();
  if (getApplicationId(tran) != kzdb::kOk) return nullptr;
  return Part(instance_part_, instance_, tran);
}

BackupSet* ApplicationId::getBackupSet(DBtran* tran) {
  backup_set_part_.reset();
  if (getApplicationId(tran) != kzdb::kOk) return nullptr;
  return Part(backup_set_part_, backup_set_, tran);
}

Subclient* ApplicationId::getSubclient(DBtran* tran) {
  subclient_part_.reset();
  // The subclient is the application id's own row: its one read serves both
  // (the row's place and the subclient), as getApplicationId would have
  // read it.
  if (app_id_ == 0 && by_place_ && FindByPlace(tran) != kzdb::kOk) return nullptr;
  if (app_id_ == 0) {
    getApplicationId(tran);  // the failure and its text
    return nullptr;
  }
  Subclient* subclient = Part(subclient_part_, app_id_, tran);
  if (subclient == nullptr) {
    // Replaces the node's text with the one getApplicationId() gives, so that a missing row reads
    // the same either way.
    if (getLastError() == kzdb::kNoRow) {
      Fail(kzdb::kNoRow, "no application id [" + std::to_string(app_id_) + "] in the database");
    }
    return nullptr;
  }
  try {
    // The name goes first because copying it can throw. The numbers after it cannot, so the fields
    // are taken over all together or not at all.
    subclient_name_ = subclient->getSubclientName();
  } catch (...) {
    subclient_part_.reset();
    Fail(kzdb::FromSqlite(7), "out of memory");
    return nullptr;
  }
  client_id_ = subclient->getClientId();
  app_type_ = subclient->getAppTypeId();
  instance_ = subclient->getInstanceId();
  backup_set_ = subclient->getBackupSetId();
  subclient_status_ = subclient->getStatus();
  return subclient;
}

// Shared by both setters; `data` picks the group. `previous` is written only on success and
// `errorText` only on failure, and either may be null.
int ApplicationId::SetGroup(bool data, unsigned long id, DBtran* tran, unsigned long* previous,
                            std::string* errorText) {
  Subclient* subclient = getSubclient(tran);
  int code = getLastError();
  if (subclient != nullptr) {
    // Taken before the setter runs, as the record may hold the new id afterwards. getSubclient()
    // has just read the row, so this is the value from the database.
    const unsigned long old =
        data ? subclient->getDataArchiveGroup() : subclient->getIndexArchiveGroup();
    code =
        data ? subclient->setDataArchiveGroup(id, tran) : subclient->setIndexArchiveGroup(id, tran);
    if (code == kzdb::kOk) {
      if (previous != nullptr) *previous = old;
      return code;
    }
    // The setter failed on the subclient's record; copied here so that this object's
    // getErrorString() can give the text.
    Fail(code, subclient->getErrorString(code));
  }
  if (errorText != nullptr) {
    try {
      *errorText = getErrorString(code);
    } catch (...) {
      errorText->clear();
    }
  }
  return code;
}

int ApplicationId::setDataArchiveGroup(unsigned long id, DBtran* tran, unsigned long* previous,
                                       std::string* errorText) {
  return SetGroup(true, id, tran, previous, errorText);
}

int ApplicationId::setIndexArchiveGroup(unsigned long id, DBtran* tran, unsigned long* previous,
                                        std::string* errorText) {
  return SetGroup(false, id, tran, previous, errorText);
}
