// KZSimDb: the steps that bring an agent's records up to date when it is
// installed again on a client (or its client is upgraded): the indexing
// subclient, full next backups for the Active Directory agent, mailbox
// auto-discovery and the SQL agents' upgrade procedures. Every step works in
// the caller's transaction and commits nothing.
#include <cstdio>
#include <ctime>
#include <list>
#include <memory>
#include <new>
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/client_application_list.h"
#include "platform/records/instance.h"
#include "platform/records/kz_application_type.h"
#include "rows/Db/Cursor/AppResetADSCBackupRefTime.h"
#include "rows/Db/Proc/SQLUnicodeSupport.h"
#include "rows/Db/Proc/SqlUpgradeSchedRestoreFiles.h"

namespace {

// Runs the steps that refresh an agent's records, with call59UpgradeFunctions in charge. It first
// makes sure the indexing subclient exists, then does what the agent type calls for: a reset for
// type 41, auto-discovery for the mailbox types, stored procedures for the SQL types. Two members
// link the steps to the rest of the object: newInstanceId suggests the instance for the indexing
// subclient, and m_upgradeSteps together with m_osUpgrade decides whether the SQL steps run. Steps
// return 0 or a nonzero code, and two small scope classes restore the flag and close cursors on
// early returns.
constexpr unsigned long kErrADCursor = 0x4000182;
constexpr unsigned long kErrIndexingAppId = 0x4000183;
constexpr unsigned long kErrAutoDiscovery = 0x4000187;
constexpr unsigned long kErrUnicodeSupport = 0x40001bd;
constexpr unsigned long kErrNoDefaultInstance = 0x40001c8;

constexpr unsigned long kActiveDirectoryAppType = 41;

bool IsMailboxAppType(unsigned long appType) {
  return appType == 45 || appType == 56 || appType == 57;
}
bool IsSqlUpgradeAppType(unsigned long appType) {
  return appType == 4 || appType == 16 || appType == 70 || appType == 81;
}
// Agent types whose indexing subclient sits in the agent's own first
// instance rather than in the shared default one.
bool NeedsOwnInstance(unsigned long appType) {
  return appType == 14 || appType == 54 || appType == 8;
}

// Sets a flag for as long as it lives and puts back the value it found, so
// that no return path leaves it changed.
class FlagScope {
 public:
  // entry_ is copied in the initializer list, before the body sets the flag. Scopes therefore
  // nest: an inner one finds true and puts back true, and the outer one then puts back the first
  // value.
  explicit FlagScope(bool& flag) : flag_(flag), entry_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = entry_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
  bool entry() const { return entry_; }

 private:
  bool& flag_;
  const bool entry_;
};

// Closes an open cursor when it goes out of scope, on every path.
class CursorCloser {
 public:
  // Keeps only a reference, so it must be declared after the table it closes; locals are destroyed
  // in reverse order, and the close then happens while the table still exists.
  explicit CursorCloser(DBtable& table) : table_(table) {}
  ~CursorCloser() { table_.closeCursor(); }
  CursorCloser(const CursorCloser&) = delete;
  CursorCloser& operator=(const CursorCloser&) = delete;

 private:
  DBtable& table_;
};

}  // namespace

// Runs the steps in a fixed order and returns at the first failure, except for the Unicode step,
// whose failure is only logged. Earlier steps are not undone here; that is left to the caller's
// transaction.
unsigned long KZSimDb::call59UpgradeFunctions(unsigned long tessaryId, unsigned long clientId,
                                              unsigned long appType, DBtran* tran) {
  static const char kTag[] = "call59UpgradeFunctions";
  const int client = static_cast<int>(clientId);
  const int type = static_cast<int>(appType);
  // Must be a named local that lives to the end of the method: the steps below run with
  // m_upgradeSteps true, and each return puts the former value back.
  FlagScope upgradeSteps(m_upgradeSteps);

  unsigned long code = createIndexingSC(tessaryId, clientId, appType, tran);
  if (code != 0) {
    m_evMgr.Debug(kTag, "Failed to create indexing Subclient for clientId [%d], appType [%d].",
                  client, type);
    return code;
  }

  if (appType == kActiveDirectoryAppType) {
    code = convertAllNextBackupToFull(tessaryId, clientId, appType, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag,
                    "Function convertAllNextBackupToFull() failed for clientId [%d] and appType "
                    "[%d].",
                    client, type);
      return code;
    }
    m_evMgr.Debug(kTag, "convertAllNextBackupToFull() succeeded.");
  }

  if (IsMailboxAppType(appType)) {
    // An error code and an exception end in the same code, and either stops the method before its
    // SQL part.
    try {
      ApplicationTypeExchangeMB mailbox(clientId, appType);
      const int r = mailbox.setAutoDiscoveryEnabled(true, tran);
      if (r != 0) {
        m_evMgr.Debug(kTag,
                      "ApplicationTypeExchangeMB::setAutoDiscoveryEnabled failed for clientid [%d] "
                      "and apptype [%d]. Error [%s]",
                      client, type, mailbox.getErrorString(r));
        m_lastError = kErrAutoDiscovery;
        return kErrAutoDiscovery;
      }
    } catch (...) {
      m_lastError = kErrAutoDiscovery;
      return kErrAutoDiscovery;
    }
    m_evMgr.Debug(kTag, "setAutoDiscoveryEnabled() succeeded.");
  }

  // The SQL steps belong to an upgrade: one this object carried out, or an
  // upgrade run that was already going on when these steps were called.
  if ((upgradeSteps.entry() || m_osUpgrade) && IsSqlUpgradeAppType(appType)) {
    int c = 0;
    try {
      SqlUpgradeSchedRestoreFiles restore(tran);
      restore.setValues(client);
      c = getOneRow(&restore, false, -1, 0);
    } catch (...) {
      // Turns an exception into an ordinary failure value, so that one test below handles both.
      c = -1;
    }
    if (c != 0) {
      m_evMgr.Debug(kTag, "SqlUpgradeSchedRestoreFiles failed with retCode[%d]  for client [%d] ",
                    c, client);
      // The procedure's own value is passed on and m_lastError is not set here. A -1 becomes the
      // largest unsigned long, which is still nonzero and so still a failure to the caller.
      return static_cast<unsigned long>(static_cast<long>(c));
    }
    m_evMgr.Debug(kTag, "SqlUpgradeSchedRestoreFiles :: retCode[%d] client [%d] ", c, client);

    const unsigned long e = UnicodeSupportSQLClients(client, tran);
    // A failure is logged and the method still returns 0, though UnicodeSupportSQLClients has set
    // m_lastError by then. Callers must judge by the return value and not by that member.
    if (e != 0) {
      m_evMgr.Debug(kTag,
                    "UnicodeSupportSQLClients for clientid [%d] and apptype [%d] failed with "
                    "Error  [%d]",
                    client, type, static_cast<int>(e));
    } else {
      m_evMgr.Debug(kTag, "UnicodeSupportSQLClients for clientid [%d] and apptype [%d] successful.",
                    client, type);
    }
  }

  m_evMgr.Debug(kTag, "Successful for clientid [%d] and apptype [%d].", client, type);
  return 0;
}

// Picks an instance, then creates the indexing backup set and subclient under it. It can be
// repeated: an existing application id counts as success, as does an agent type without indexing.
unsigned long KZSimDb::createIndexingSC(unsigned long tessaryId, unsigned long clientId,
                                        unsigned long appType, DBtran* tran) {
  static const char kTag[] = "createIndexingSC";
  if (!isIndexingSupported(appType)) {
    m_evMgr.Debug(kTag, "No need to create indexing subclient for this apptype [%ld]",
                  static_cast<long>(appType));
    return 0;
  }
  char parameters[256];
  // Formatted before newInstanceId may be replaced below, so that a failure logs the value the
  // method started with.
  snprintf(parameters, sizeof(parameters),
           "parameters passed : tessaryId - [%ld], clientId - [%ld], appType - [%ld], "
           "m_instanceIdForIndxSC = [%ld]",
           static_cast<long>(tessaryId), static_cast<long>(clientId), static_cast<long>(appType),
           static_cast<long>(newInstanceId));

  // The instance id may be left from another agent registered through this
  // object: only an instance of this client and agent (or the shared default
  // one) may hold the indexing subclient.
  unsigned long given = static_cast<long>(newInstanceId) >= 1 ? newInstanceId : 0;
  if (given != 0 && given != KZ_DEFAULT_INSTANCE_ID) {
    Instance own(given);
    // A failed lookup is treated like a foreign instance: the id is dropped and the choice falls
    // to the code below, without failing the call.
    if (own.lookup(tran) != 0 || own.getClientId() != clientId || own.getAppTypeId() != appType) {
      m_evMgr.Debug(kTag, "Instance [%ld] is not of this client and apptype. Not used.",
                    static_cast<long>(given));
      given = 0;
    }
  }

  // Say newInstanceId is 25 and belongs to another client, so given is now 0. For type 14,
  // GetDefaultInstance may return 40, and both newInstanceId and given become 40. For a type
  // outside the three, newInstanceId stays 25 and the shared default instance is used.
  if (NeedsOwnInstance(appType) && given == 0) {
    unsigned long id = 0;
    const unsigned long code = GetDefaultInstance(tessaryId, clientId, appType, id, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "%s", parameters);
      m_evMgr.Debug(kTag, "GetDefaultInstance() failed. Failed to create indexing subclient.");
      return code;
    }
    // Kept in the member as well, so later code on this object sees the instance that was found.
    newInstanceId = id;
    given = id;
  }

  const unsigned long instance = given != 0 ? given : KZ_DEFAULT_INSTANCE_ID;
  std::unique_ptr<ApplicationId> app;
  try {
    // A failed allocation gives null through nothrow, while an exception from the constructor is
    // caught; both leave app empty for the single test below.
    app.reset(new (std::nothrow) ApplicationId(tessaryId, clientId, appType, instance,
                                               IndexingBackupSetName, IndexingSubclientName));
  } catch (...) {
    app.reset();
  }
  if (app == nullptr) {
    m_evMgr.Debug(kTag, "%s", parameters);
    m_evMgr.Debug(kTag, "Memory allocation failed for the ApplicationId object");
    m_lastError = kErrIndexingAppId;
    return kErrIndexingAppId;
  }

  const int code = app->createApplicationId(tran);
  if (code == 0) {
    // The marks keep the indexing set and subclient out of the agent's
    // ordinary ones; a mark that cannot be written does not undo the
    // creation.
    // The getters hand back the nodes freshly looked up.
    if (BackupSet* backupSet = app->getBackupSet(tran)) {
      backupSet->setDummy(tran);
      backupSet->update(tran);
    }
    if (Subclient* subclient = app->getSubclient(tran)) {
      subclient->setDummy(tran);
      subclient->setEraseBackupSubclient(tran);
      subclient->update(tran);
    }
  } else if (code == kzrec::kAppIdExists) {
    m_evMgr.Debug(kTag, "There is already a indexing subclient. So no need to create new.");
  } else {
    m_evMgr.Debug(kTag, "%s", parameters);
    m_evMgr.Debug(kTag, "Failed to create appID for indexing subclient. Error [%s]",
                  app->getErrorString());
    m_lastError = kErrIndexingAppId;
    return kErrIndexingAppId;
  }
  return 0;
}

// Returns the first instance listed for the client and agent. instanceId is 0 after a failed
// listing or an empty one, and all failures share one code.
unsigned long KZSimDb::GetDefaultInstance(unsigned long tessaryId, unsigned long clientId,
                                          unsigned long appType, unsigned long& instanceId,
                                          DBtran* tran) {
  static const char kTag[] = "GetDefaultInstance";
  const int client = static_cast<int>(clientId);
  const int type = static_cast<int>(appType);
  instanceId = 0;
  try {
    ClientApplicationList clientApps;
    std::list<unsigned long> ids;
    std::list<std::string> names;
    const int code = clientApps.getInstanceList(ids, names, tessaryId, clientId, appType, tran, 1);
    if (code != 0) {
      m_evMgr.Debug(kTag,
                    "clientApps.getInstanceList() failed for clientid [%d], apptypeid [%d]. "
                    "Error [%s]",
                    client, type, clientApps.getErrorString(code));
      m_lastError = kErrNoDefaultInstance;
      return kErrNoDefaultInstance;
    }
    // An empty list is a failure even though the call succeeded: the caller needs a real instance
    // id to build the application id.
    if (ids.empty()) {
      m_evMgr.Debug(kTag,
                    "clientApps.getInstanceList() failed for clientid [%d], apptypeid [%d]. The "
                    "list is empty. So function returned empty list.",
                    client, type);
      m_lastError = kErrNoDefaultInstance;
      return kErrNoDefaultInstance;
    }
    instanceId = ids.front();
    m_evMgr.Debug(kTag,
                  "clientApps.getInstanceList() for clientid [%d], apptypeid [%d] returned the "
                  "instanceid [%d]",
                  client, type, static_cast<int>(instanceId));
    return 0;
  } catch (...) {
    m_lastError = kErrNoDefaultInstance;
    return kErrNoDefaultInstance;
  }
}

// Runs one cursor with the client, the agent type and the current time. With a caller's
// transaction it leaves the commit to the caller; with a null one it opens and commits its own.
unsigned long KZSimDb::convertAllNextBackupToFull(unsigned long tessaryId, unsigned long clientId,
                                                  unsigned long appType, DBtran* tran) {
  static const char kTag[] = "convertAllNextBackupToFull";
  // call59UpgradeFunctions already tests the type; this guards other callers, for whom a different
  // agent is a success with nothing done.
  if (appType != kActiveDirectoryAppType) {
    m_evMgr.Debug(kTag, "Only needed for Active Directory. The apptype passed is not. Returning.");
    return 0;
  }
  const unsigned long long timeStamp = static_cast<unsigned long long>(time(nullptr));
  char parameters[256];
  snprintf(parameters, sizeof(parameters),
           "parameters passed : tessaryId - [%lu], clientId - [%lu], appType - [%lu], "
           "timeStamp - [%llu]",
           tessaryId, clientId, appType, timeStamp);
  try {
    // The cursor is several statements: without the caller's transaction it
    // runs in one of its own, so that a failure half-way cannot leave the
    // times cleared without their reason.
    std::unique_ptr<DBtran> own;
    // From here on tran is non-null, either the caller's or own. own is declared before the cursor
    // and so outlives it, which keeps the transaction alive until the cursor is destroyed.
    if (tran == nullptr) {
      own.reset(new DBtran(false));
      const int begun = own->startTran();
      if (begun != 0) {
        m_evMgr.Debug(kTag, "%s", parameters);
        m_evMgr.Debug(kTag, "startTran failed. Error [%s]", own->getErrorStr());
        m_lastError = kErrADCursor;
        return kErrADCursor;
      }
      tran = own.get();
    }
    AppResetADSCBackupRefTime reset(tran);
    reset.setValues(static_cast<int>(clientId), static_cast<int>(appType),
                    static_cast<int>(timeStamp));
    int code = reset.openCursor();
    // Created before code is tested, so the error returns below close the cursor too.
    CursorCloser closer(reset);
    // 100 is the no-data code and is accepted at both the open and the fetch: a client without
    // matching rows has nothing to reset.
    if (code != 0 && code != 100) {
      m_evMgr.Debug(kTag, "%s", parameters);
      m_evMgr.Debug(kTag, "openCursor failed. Error [%s]", reset.getErrorStr(code));
      m_lastError = kErrADCursor;
      return kErrADCursor;
    }
    code = reset.fetchCursor(true);
    if (code != 0 && code != 100) {
      m_evMgr.Debug(kTag, "%s", parameters);
      m_evMgr.Debug(kTag, "fetchCursor failed. Error [%s]", reset.getErrorStr(code));
      m_lastError = kErrADCursor;
      return kErrADCursor;
    }
    reset.closeCursor();  // before the commit: no statement left open in it
    // own is set only when the caller gave no transaction, so a caller's work is never committed
    // here. A failed commit fails the step, as the changes cannot be relied on.
    if (own != nullptr && own->commitTran() != 0) {
      m_evMgr.Debug(kTag, "%s", parameters);
      m_evMgr.Debug(kTag, "commitTran failed. Error [%s]", own->getErrorStr());
      m_lastError = kErrADCursor;
      return kErrADCursor;
    }
    m_evMgr.Debug(kTag, "subClientProp table were modified.");
    return 0;
  } catch (...) {
    m_lastError = kErrADCursor;
    return kErrADCursor;
  }
}

// Runs the conversion procedure if the database has it. There are two ways to succeed, an absent
// procedure or a result of 0; everything else, exceptions included, falls through to the shared
// failure return at the end. The client id is not used, so the procedure is not limited to one
// client.
unsigned long KZSimDb::UnicodeSupportSQLClients(int /*clientId*/, DBtran* tran) {
  static const char kTag[] = "UnicodeSupportSQLClients";
  try {
    SQLUnicodeSupport unicode(tran);
    bool exists = false;
    int code = unicode.isObjectInDB(exists);
    if (code != 0) {
      // Not knowing whether the procedure is there is a failure, not its
      // absence.
      m_evMgr.Debug(kTag, "SqlUnicodeSupport.isObjectInDB failed. Error : %s",
                    unicode.getErrorStr(code));
    } else if (!exists) {
      // An absent procedure means there is nothing to run, so m_lastError is left alone.
      return 0;
    } else {
      m_evMgr.Debug(kTag, "Moving data from sqlnames table to sqlnames2 table");
      unicode.setValues();
      code = unicode.openCursor();
      // Declared inside this branch, after unicode, so the cursor is closed on the early return as
      // well as when control falls through to the end.
      CursorCloser closer(unicode);
      if (code != 0 && code != 100) {
        m_evMgr.Debug(kTag, "SqlUnicodeSupport.openCursor failed. Error : %s",
                      unicode.getErrorStr(code));
      } else {
        code = unicode.fetchCursor(true);
        m_evMgr.Debug(kTag, "SqlUnicodeSupport procedure returned[%d]", code);
        if (code != 0 && code != 100) {
          m_evMgr.Debug(kTag, "SqlUnicodeSupport.fetchCursor failed. Error : %s",
                        unicode.getErrorStr(code));
        } else {
          // The row is read only after a fetch code of 0. A fetch code of 100 brings no row and
          // counts as result 0, thus success; a fetch code of 0 with retVal 5 goes on to the
          // failure return.
          const int result = code == 0 ? unicode.getDataPtr()->retVal : 0;
          if (result == 0) return 0;
          m_evMgr.Debug(kTag, "SqlUnicodeSupport succeeded and returned[%d]", result);
        }
      }
    }
  } catch (...) {
  }
  // The catch block above is empty because control simply arrives here, which gives an exception
  // the same code as a failed open or fetch.
  m_lastError = kErrUnicodeSupport;
  return kErrUnicodeSupport;
}
