// The system-state flag of the default subclient of a Windows file-system
// agent: whether a subclient of the agent carries it, and clearing it on the
// default subclient (after an upgrade of an older client, and on virtual
// clients, whose system state belongs to the physical machine).
#include <list>
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_errors.h"
#include "platform/records/application_id.h"
#include "platform/records/client_application_list.h"
#include "platform/records/client_properties.h"
#include "platform/records/subclient.h"
#include "rows/Db/Cursor/SimGetWndsDefSC.h"

namespace {

// Looks for the system-state flag on an agent's subclients and takes it off the default subclient,
// for five Windows file-system agent types or for a virtual client. The three working methods
// share one contract: 0 means success, which includes having nothing to do, and a failure comes
// back as a code that is also left in m_lastError. The check goes from application id text to
// ApplicationId to Subclient, while both clearing methods first find a subclient id and then hand
// it to Win2KFsSubclientConfiguration. They work with the caller's DBtran and commit nothing.
constexpr unsigned long kErrSubclientMissing = 0x400012b;
// Stands for a failed listing and also for any exception in checkIfSystemStateSCPresent, so the
// code alone does not tell which step broke.
constexpr unsigned long kErrAppIdList = 0x4000140;
constexpr unsigned long kErrClearFlag = 0x4000184;
constexpr unsigned long kErrDefaultSCCursor = 0x40001b9;
constexpr unsigned long kErrClearVirtualFlag = 0x40001ba;
constexpr unsigned long kErrVirtualClientRead = 0x40001ce;

// The Windows file-system agent types whose subclients carry the flag.
bool IsWindowsFileSystem(unsigned long appType) {
  // An agent type added here is at once both checked and cleared, because
  // checkIfSystemStateSCPresent and clear42SysStateFlag share this gate.
  // ClearSystemStateIfVirtualClient does not use it.
  switch (appType) {
    case 11:
    case 33:
    case 34:
    case 42:
    case 43:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Walks the agent's application ids and stops at the first subclient with the flag. Read present
// only when the return is 0: an error also leaves it false. A type outside the five, or an empty
// id list, gives 0 with present false.
unsigned long KZSimDb::checkIfSystemStateSCPresent(unsigned long tessaryId, unsigned long clientId,
                                                   unsigned long appType, bool& present,
                                                   DBtran* tran) {
  static const char kTag[] = "KZSimDb::checkIfSystemStateSCPresent";
  present = false;
  if (!IsWindowsFileSystem(appType)) return 0;
  m_evMgr.Debug(kTag, "Parameters passed: tessaryId - [%ld], clientId - [%ld], appType - [%ld]",
                static_cast<long>(tessaryId), static_cast<long>(clientId),
                static_cast<long>(appType));
  try {
    std::list<std::string> appIds;
    ClientApplicationList clientApps;
    if (clientApps.getApplications(appIds, tessaryId, clientId, appType, 0, 0, tran, false) !=
        kzdb::kOk) {
      m_evMgr.Debug(kTag, "Could not get the appid list from appmanager");
      m_evMgr.Debug(kTag, "clientApps.getApplications() failed.");
      m_lastError = kErrAppIdList;
      return m_lastError;
    }
    for (const std::string& text : appIds) {
      ApplicationId appId(text);
      // The backup set itself is not used further; a null one ends the whole check, since an id
      // that cannot be resolved leaves the question open.
      if (appId.getBackupSet(tran) == nullptr) {
        m_evMgr.Debug(kTag, "Failed to get the backupset for appid [%s]. Error [%s]", text.c_str(),
                      appId.getErrorString());
        m_lastError = kErrSubclientMissing;
        return m_lastError;
      }
      Subclient* subclient = appId.getSubclient(tran);
      if (subclient == nullptr) {
        m_evMgr.Debug(kTag, "Failed to get the subclient for appid [%s]. Error [%s]", text.c_str(),
                      appId.getErrorString());
        m_lastError = kErrSubclientMissing;
        return m_lastError;
      }
      bool systemState = false;
      // A flag that cannot be read is no answer: reported like a missing
      // subclient rather than taken for "not set".
      const int code = subclient->isSystemState(systemState, tran);
      if (code != kzdb::kOk) {
        m_evMgr.Debug(kTag, "Failed to read the system state flag of appid [%s]. Error [%s]",
                      text.c_str(), subclient->getErrorString(code));
        m_lastError = kErrSubclientMissing;
        return m_lastError;
      }
      // One flagged subclient settles the answer, so later ids are not read. With three ids whose
      // second is flagged, the third is never resolved, and a fault in it would go unnoticed.
      if (systemState) {
        present = true;
        return 0;
      }
    }
  } catch (...) {
    m_lastError = kErrAppIdList;
    return m_lastError;
  }
  m_evMgr.Debug(kTag, "Completed successfully.");
  return 0;
}

// Succeeds without touching a record for other agent types. Failing to find the default subclient,
// failing to clear it and an exception all share kErrClearFlag, and only the debug log separates
// the first two.
unsigned long KZSimDb::clear42SysStateFlag(unsigned long /*tessaryId*/, unsigned long clientId,
                                           unsigned long appType, DBtran* tran) {
  static const char kTag[] = "KZSimDb::clear42SysStateFlag";
  if (!IsWindowsFileSystem(appType)) return 0;
  try {
    ClientApplicationList clientApps;
    unsigned long subclientId = 0;
    int code = clientApps.getDefaultSubclient(clientId, appType, subclientId, tran);
    if (code != kzdb::kOk) {
      m_evMgr.Debug(kTag, "ClientApplicationList::getDefaultSubclient failed. Error [%s]",
                    clientApps.getErrorString(code));
      m_lastError = kErrClearFlag;
      return m_lastError;
    }
    // An id of 0 with a good code means there is no default subclient, so there is no flag to
    // clear and the call still succeeds.
    if (subclientId == 0) {
      m_evMgr.Debug(kTag,
                    "ClientApplicationList::getDefaultSubclient retirned subclientid as 0. So not "
                    "clearing the system state flag.");
      return 0;
    }
    Win2KFsSubclientConfiguration subclient(subclientId);
    code = subclient.clearSystemState(tran);
    if (code != kzdb::kOk) {
      m_evMgr.Debug(kTag, "Win2KFsSubclientConfiguration::clearSystemState failed. Error [%s]",
                    subclient.getErrorString(code));
      m_lastError = kErrClearFlag;
      return m_lastError;
    }
  } catch (...) {
    m_lastError = kErrClearFlag;
    return m_lastError;
  }
  return 0;
}

// Does nothing for a physical client. Failures set the local failed mark instead of returning, so
// that all of them reach the one closing log line and the return of m_lastError at the end.
int KZSimDb::ClearSystemStateIfVirtualClient(int clientId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::ClearSystemStateIfVirtualClient";
  bool failed = false;
  try {
    bool isVirtual = false;
    ClientProperties properties(static_cast<unsigned long>(clientId));
    int code = properties.isVirtualClient(isVirtual, tran);
    if (code != kzdb::kOk) {
      // An unread mark is no answer: a virtual client's flag would be left set.
      m_evMgr.Debug(kTag, "ClientProperties::isVirtualClient failed. Error [%s]",
                    properties.getErrorString(code));
      m_lastError = kErrVirtualClientRead;
      failed = true;
    } else if (isVirtual) {
      // Stays 0 unless the cursor delivers a row, which is how an absent default subclient turns
      // into "nothing to clear" below.
      int subclientId = 0;
      SimGetWndsDefSC cursor(tran);
      cursor.setValues(clientId);
      code = cursor.openCursor();
      // The fetch runs only after a good open; otherwise code keeps the open error for the test
      // that follows.
      if (code == kzdb::kOk) code = cursor.fetchCursor(true);
      if (code == kzdb::kOk && cursor.getDataPtr() != nullptr) {
        subclientId = cursor.getDataPtr()->iDefWndsSCID;
      } else if (code != kzdb::kNoRow) {
        m_evMgr.Debug(kTag, "SimGetWndsDefSC.openCursor failed. Error [%s]",
                      cursor.getErrorStr(code));
        m_lastError = kErrDefaultSCCursor;
        failed = true;
      }
      // Reached after a row, no row or an error code alike, because none of those branches
      // returns; the cursor is closed before the subclient is changed.
      cursor.closeCursor();
      // Ids below 1 are skipped, which also keeps a negative int from turning into a huge unsigned
      // id in the cast.
      if (!failed && subclientId >= 1) {
        Win2KFsSubclientConfiguration subclient(static_cast<unsigned long>(subclientId));
        code = subclient.lookup(tran);
        // The record is looked up before it is changed. If the lookup gives kNoRow, the subclient
        // is gone and the method ends in success; any other error fails it.
        if (code == kzdb::kOk) {
          code = subclient.clearSystemState(tran);
          if (code != kzdb::kOk) {
            m_evMgr.Debug(kTag,
                          "Win2KFsSubclientConfiguration::clearSystemState failed. Error [%s]",
                          subclient.getErrorString(code));
            m_lastError = kErrClearVirtualFlag;
            failed = true;
          }
        } else if (code != kzdb::kNoRow) {
          m_evMgr.Debug(kTag, "Subclient.lookup failed. Error: [%s]",
                        subclient.getErrorString(code));
          m_lastError = kErrClearVirtualFlag;
          failed = true;
        }
      }
    }
  } catch (...) {
    m_lastError = kErrClearVirtualFlag;
    failed = true;
  }
  if (!failed) return 0;
  m_evMgr.Debug(kTag, "Failed to clear the system state flag for clientid [%d]", clientId);
  // Each path that sets failed has stored its code first, so this is never a leftover from an
  // earlier call. The codes used here fit in a positive int.
  return static_cast<int>(static_cast<unsigned int>(m_lastError));
}

int KZSimDb::createSystemStateSC(unsigned long /*tessaryId*/, unsigned long /*clientId*/,
                                 unsigned long /*appType*/, DBtran* /*tran*/,
                                 unsigned long /*firstId*/, unsigned long /*secondId*/) {
  return 0;
}

int KZSimDb::createSystemStateSCForW2KClientUpgradesTo50(unsigned long /*tessaryId*/,
                                                         unsigned long /*clientId*/,
                                                         unsigned long /*appType*/,
                                                         DBtran* /*tran*/) {
  return 0;
}
