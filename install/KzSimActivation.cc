// Small exported steps of installation and migration: activating a client in
// the job manager through PeerInstallLib, forwarding an application-record
// update to InstallPolicyLib, seeding the counter that marks where a
// migration of archive files starts, and the pre-configuration entries of
// agent kinds whose work is done elsewhere.
#include <climits>
#include <cstdio>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimLoadDll.h"
#include "platform/db/db_errors.h"
#include "platform/pi/kzpi.h"
#include "platform/records/application_id.h"
#include "platform/records/kz_client.h"
#include "rows/Db/TblCommon/ArchFile.h"
#include "rows/Db/TblCommon/QZCounter.h"

namespace {

constexpr unsigned long kErrBadArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrQueryFailed = 0x40000c8;
constexpr unsigned long kErrNoTessaryId = 0x4000123;

// The counter whose value is the largest archive-file id when migration
// started.
constexpr char kMigrationCounter[] = "startMigAFile";

}  // namespace

bool KZSimDb::activateClient(const char* clientName, unsigned long value, int number,
                             simJMActivityType activityType, DBtran* tran) {
  static const char kTag[] = "KZSimDb::activateClient";
  if (clientName == nullptr) {
    m_evMgr.Debug(kTag, "No client name was given.");
    m_lastError = kErrMissingArgument;
    return false;
  }
  // The library takes the value as an int: a wider one would arrive cut,
  // as another value.
  if (value > static_cast<unsigned long>(INT_MAX)) {
    m_evMgr.Debug(kTag, "The value [%lu] for client [%s] is out of range.", value, clientName);
    m_lastError = kErrBadArgument;
    return false;
  }
  try {
    KZPI_Vurozirr vurozir;
    const unsigned long tessaryId = vurozir.getTessaryId();
    if (tessaryId == 0) {
      m_evMgr.Debug(kTag, "Failed to read tessaryID from the registry");
      m_lastError = kErrNoTessaryId;
      return false;
    }
    KZClient client(tessaryId, clientName);
    int code = client.lookup(tran);
    unsigned long clientId = 0;
    if (code == kzdb::kOk) code = client.getClientId(clientId, tran);
    if (code != kzdb::kOk) {
      m_evMgr.Debug(kTag, "Failed to lookup client [%s] in tessary [%lu]. Error [%s]", clientName,
                    tessaryId, client.getErrorString(code));
      m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      m_evMgr.eventHandlerError(m_lastError);
      return false;
    }
    return loadSimCSActivateClient(tessaryId, clientId, static_cast<int>(value), number,
                                   activityType, tran);
  } catch (...) {
    // Only an allocation throws here; a false answer still says why.
    m_lastError = kErrOutOfMemory;
    return false;
  }
}

bool KZSimDb::updateSimClientApplication(unsigned long clientId, unsigned long osId,
                                         const char* releaseText, unsigned long value4,
                                         unsigned long appType, unsigned long value6,
                                         unsigned long number, DBtran* tran) {
  return simUpdateSimClientApplication(clientId, osId, releaseText, value4, appType, value6, number,
                                       tran);
}

bool KZSimDb::updateCounterTblForMigration(DBtran* tran) {
  static const char kTag[] = "KZSimDb::updateCounterTblForMigration";
  bool own = false;
  // No transaction, no counter: the start's own code stays the last error.
  if (!startTransactionOrGiveUp(own, tran)) return false;
  auto fail = [&]() {
    m_lastError = kErrQueryFailed;
    completeTransaction(false, own, tran);
    return false;
  };
  try {
    long largest = 0;
    {
      static const char kLargest[] = "id = (SELECT MAX(id) FROM ArchFile)";
      ArchFile files(tran);
      files.setWhere("id = (SELECT MAX(id) FROM ArchFile)");
      const int code = getOneRow(&files, false, -1, 0);
      if (code != kzdb::kOk && code != kzdb::kNoRow) {
        fail();
        m_evMgr.Debug(kTag, "getOneRow failed for ArchFile table. Where clause : [%s]", kLargest);
        return false;
      }
      if (code == kzdb::kOk) largest = files.getDataPtr()->id;
    }
    QZCounter counter(tran);
    counter.setWhere("name = '%s'", kMigrationCounter);
    const int code = getOneRow(&counter, false, -1, 0);
    if (code != kzdb::kOk && code != kzdb::kNoRow) {
      fail();
      m_evMgr.Debug(kTag, "getOneRow failed for ArchFile table. Where clause : [name = '%s']",
                    kMigrationCounter);
      return false;
    }
    if (code == kzdb::kOk) {
      m_evMgr.Debug(kTag, "There is already a counter by name %s in counter table.",
                    kMigrationCounter);
    } else {
      QZCounter_t* row = counter.getDataPtr();
      snprintf(row->name, sizeof(row->name), "%s", kMigrationCounter);
      row->next_h = static_cast<int>(largest);
      row->next_l = static_cast<int>(largest);
      if (counter.rowInsert() != kzdb::kOk) {
        fail();
        m_evMgr.Debug(kTag,
                      "Failed to insert row into counter table for value [%s] and "
                      "archFileID[%ld].",
                      kMigrationCounter, largest);
        return false;
      }
    }
  } catch (...) {
    return fail();
  }
  // A counter that did not reach the database must not be reported as set.
  return completeTransaction(true, own, tran) == 1;
}

int KZSimDb::processEXDBAgent(const SIM_PreConfigEXDBReq_t* /*request*/) { return 1; }

int KZSimDb::processEXDBAgentV2(const SIM_PreConfigEXDBReqV2_t* /*request*/) { return 1; }

int KZSimDb::processEXMBAgent(const SIM_PreConfigEXMBReq_t* /*request*/) { return 0; }

int KZSimDb::processEXMBAgentV2(const SIM_PreConfigEXMBReqV2_t* /*request*/) { return 1; }

int KZSimDb::processNetwareAgentV2(const SIM_PreConfigNetwareReqV2_t* /*request*/) { return 1; }

int KZSimDb::configNASMediaAgent(const SIM_NASMAConfigReq_t* /*request*/) { return 1; }

int KZSimDb::processClientV2(const SIM_PreInstallV2Req_t* /*request*/, DBtran* /*tran*/) {
  return 1;
}

int KZSimDb::processClientV3(const SIM_PreInstallV3Req_t* /*request*/, DBtran* /*tran*/) {
  return 1;
}

int KZSimDb::processClientV4(const SIM_PreInstallV4Req_t* /*request*/, DBtran* /*tran*/) {
  return 1;
}

int KZSimDb::preConfigForProxyHost(unsigned long tessaryId, unsigned long appId, DBtran* tran) {
  try {
    ApplicationId id(tessaryId, appId);
    BackupSet* set = id.getBackupSet(tran);
    // The proxy host's set is never the one on-demand backups use. Only a
    // marked set is written: each write adds a property row.
    bool onDemand = false;
    if (set != nullptr && set->isOnDemand(onDemand, tran) == kzdb::kOk && onDemand) {
      set->setOnDemand(false, tran);
    }
  } catch (...) {
  }
  return 0;
}
