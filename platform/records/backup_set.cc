/*
 * Binds the generic tree record to the backup-set tables and gives two of its properties typed
 * access. The on-demand mark and the replication options go through SetNumber and GetNumber, and a
 * property that was never set reads as a default, not as a failure.
 */
#include "platform/records/backup_set.h"

#include "platform/db/db_errors.h"

namespace {
const char kReplicationOptions[] = "Replication Options";
const char kOnDemandMark[] = "OnDemand Backupset";
}  // namespace

BackupSet::BackupSet(unsigned long backupSetId)
    : AppTreeRecord({"APP_BackupSetName", "name", "status", "APP_BackupSetProp", "backup set"},
                    backupSetId) {}

// `name` is assigned only when the lookup succeeds.
int BackupSet::getBackupSetName(std::string& name, DBtran* tran) {
  const int code = LookupIfNeeded(tran);
  if (code == kzdb::kOk) name = getName();
  return code;
}

int BackupSet::setOnDemand(bool on, DBtran* tran) {
  return SetNumber(kOnDemandMark, on ? 1 : 0, tran);
}

int BackupSet::isOnDemand(bool& onDemand, DBtran* tran) {
  int64_t value = 0;
  const int code = GetNumber(kOnDemandMark, value, tran);
  if (code != kzdb::kOk && code != kzdb::kNoRow) return code;
  // Only a stored 1 counts: 0, 2 or a missing row gives false. On other errors `onDemand` is left
  // alone.
  onDemand = code == kzdb::kOk && value == 1;
  return kzdb::kOk;
}

int FileReplicationBackupSet::getReplicationOptions(unsigned long& options, DBtran* tran) {
  int64_t value = 0;
  const int code = GetNumber(kReplicationOptions, value, tran);
  // A missing row becomes 0 options with kOk, so callers cannot tell it from a stored 0.
  if (code == kzdb::kNoRow) {
    options = 0;
    return kzdb::kOk;
  }
  if (code == kzdb::kOk) options = static_cast<unsigned long>(value);
  return code;
}

int FileReplicationBackupSet::setReplicationOptions(unsigned long options, DBtran* tran) {
  return SetNumber(kReplicationOptions, static_cast<int64_t>(options), tran);
}
