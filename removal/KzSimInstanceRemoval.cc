// Removal or re-enabling of one instance of an agent
// (KZSimDb::markDeleteClientInstance) and the removal of an agent while a
// Tessary migration moves its client (KZSimDb::markDeleteClientApplicationForCCMig).
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_errors.h"
#include "platform/pi/kzpi.h"
#include "platform/records/instance.h"
#include "platform/records/kz_application_type.h"

namespace {

constexpr unsigned long kErrJobsRunning = 0x40000ae;
constexpr unsigned long kEvJobsRunning = 0x400014b;
constexpr unsigned long kEvReEnabled = 0x400011b;
constexpr unsigned long kEvMarkedDeleted = 0x400011c;
constexpr unsigned long kEvNotesReEnabled = 0x400011d;
constexpr unsigned long kEvNotesMarkedDeleted = 0x400011e;

// The mode "simCSMarkDeleteClientInstance" takes: re-enable or mark deleted.
constexpr int kReEnableMode = 1;
constexpr int kMarkDeletedMode = 0;

}  // namespace

bool KZSimDb::markDeleteClientInstance(unsigned long clientId, const char* clientName,
                                       unsigned long platformType, unsigned long appType,
                                       unsigned long instanceId, char** /*errorText*/,
                                       DBtran* tran, bool reEnable) {
  static const char kTag[] = "KZSimDb::markDeleteClientInstance";
  const long type = static_cast<long>(appType);
  const long instance = static_cast<long>(instanceId);
  try {
    unsigned long client = 0;
    unsigned long tessaryId = 0;
    std::string shortName;
    std::string hostName;
    if (getClientInfo(clientId, clientName != nullptr ? clientName : "", client, tessaryId,
                      shortName, hostName, tran) != 0) {
      m_evMgr.Debug(kTag, "Uninstall of AppType [%ld] failed.", type);
      return false;
    }
    m_evMgr.Debug(kTag, "%s of AppType [%ld] instanceId [%ld] on client [%s] starts.",
                  reEnable ? "Re-enabling" : "Uninstall", type, instance, shortName.c_str());
    m_evMgr.Debug(kTag,
                  "Other parameters: clientId [%ld], platformType [%ld], tessaryId [%ld], "
                  "bReEnable [%d]",
                  static_cast<long>(client), static_cast<long>(platformType),
                  static_cast<long>(tessaryId), reEnable ? 1 : 0);

    // The answer is read from the last error, which a failure without a
    // code would leave as an earlier step set it.
    m_lastError = 0;
    if (!loadSimCSAreJobsRunning(shortName.c_str(), appType, false)) {
      if (m_lastError == kErrJobsRunning) {
        m_evMgr.Debug(kTag,
                      "Uninstall of AppType [%ld] instanceId [%ld] on client [%s] can NOT "
                      "complete since jobs are running on this client.",
                      type, instance, shortName.c_str());
        KZPI_ApplicationAgentBase agent(appType);
        std::string agentName = agent.getAATName();
        if (agent.getLastError() != 0) agentName.clear();
        m_evMgr.logEvent(kEvJobsRunning, 1, "%s %s", agentName, shortName);
      } else {
        m_evMgr.Debug(kTag,
                      "Uninstall of AppType [%ld] instanceId [%ld] on client [%s] can NOT "
                      "complete since could not find if any jobs are running on this client.",
                      type, instance, shortName.c_str());
      }
      return false;
    }

    // The entry is told whether the agent is marked deleted: a read that
    // fails must not pass as "not deleted". An agent without a row has no
    // mark. An instance without a name is named by none.
    bool agentDeleted = false;
    const int read = KZApplicationType(client, appType).isDeleted(agentDeleted, tran);
    if (read != kzdb::kOk && read != kzdb::kNoRow) {
      m_lastError = static_cast<unsigned long>(read);
      m_evMgr.Debug(kTag,
                    "Uninstall of AppType [%ld] instanceId [%ld] on client [%s] can NOT "
                    "complete since could not read whether the agent is deleted. Error [%d]",
                    type, instance, shortName.c_str(), read);
      return false;
    }
    std::string instanceName;
    Instance(instanceId).getInstanceName(instanceName, tran);

    bool own = false;
    // No transaction, no change: the start's own code stays the last error.
    if (!startTransactionOrGiveUp(own, tran)) return false;
    const bool notes = isLotusNotesAppType(appType);
    if (reEnable) {
      if (!loadSimCSMarkDeleteClientInstance(tessaryId, client, appType, instanceId, kReEnableMode,
                                             tran, agentDeleted)) {
        completeTransaction(false, own, tran);
        return false;
      }
      // A commit that fails re-enables nothing: its code is the last error.
      if (completeTransaction(true, own, tran) == 0) return false;
      m_evMgr.logEvent(notes ? kEvNotesReEnabled : kEvReEnabled, 1, "%s", instanceName);
      return true;
    }
    if (appType != 0 && instanceId != 0 &&
        !loadSimCSMarkDeleteClientInstance(tessaryId, client, appType, instanceId,
                                           kMarkDeletedMode, tran, agentDeleted)) {
      completeTransaction(false, own, tran);
      return false;
    }
    if (completeTransaction(true, own, tran) == 0) return false;
    m_evMgr.logEvent(notes ? kEvNotesMarkedDeleted : kEvMarkedDeleted, 1, "%s", instanceName);
    return true;
  } catch (...) {
    return false;
  }
}

bool KZSimDb::markDeleteClientApplicationForCCMig(unsigned long clientId, const char* clientName,
                                                  unsigned long platformType,
                                                  unsigned long appType, DBtran* tran) {
  m_evMgr.Debug("KZSimDb::markDeleteClientApplicationForCCMig", "Starting...");
  // Cleared on every way out, so the flag never outlives this removal.
  struct MigrationFlag {
    explicit MigrationFlag(KZSimDb* db) : db_(db) { db_->setTessaryMigrationRemoval(true); }
    ~MigrationFlag() { db_->setTessaryMigrationRemoval(false); }
    KZSimDb* db_;
  } flag(this);
  return markDeleteClientApplication(clientId, clientName, platformType, appType, 0, nullptr,
                                     tran, 0);
}
