// The localised event-message tables: EvLocaleMsgs and EvLocaleMsgArgInfo
// rebuilt from the event catalogue for every locale, then the alert
// templates refreshed from them.
#include "KzSim/KzSimEventMessages.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev.h"
#include "rows/Db/Cursor/EvBuildMsgArgInfo.h"
#include "rows/Db/Proc/Br_ntPopulateAlertTemplate.h"
#include "rows/Db/TblCommon/EvLocaleMsgArgInfo.h"
#include "rows/Db/TblCommon/EvLocaleMsgs.h"
#include "rows/Db/TblCommon/EvLocales.h"

// An entry's position is its subsystem id, and the id goes into every message id built below.
// Inserting or removing an entry in the middle would therefore renumber all later subsystems; new
// ones belong after the last, before the closing null entry. The null entry at 0 keeps the ids
// starting at 1. The size is tied to kSsIdMsgListLast, so that constant must grow with the list.
const SsIdMsgEntry SsId_MsgList[kSsIdMsgListLast + 2] = {
    {nullptr, nullptr},
    {"SS_DATABASE", "Database"},                                  // 1
    {"SS_NETWORK_COMMUNICATIONS", "Network Communications"},      // 2
    {"SS_EVENT_MANAGER", "Event Manager"},                        // 3
    {"SS_INSTALL_MANAGER", "Install Manager"},                    // 4
    {"SS_MEDIA_MANAGER", "Media Manager"},                        // 5
    {"SS_STORAGE_POLICIES", "Storage Policies"},                  // 6
    {"SS_SCHEDULER", "Scheduler"},                                // 7
    {"SS_ALERTS", "Alerts"},                                      // 8
    {"SS_REPORTS", "Reports"},                                    // 9
    {"SS_LICENSING", "Licensing"},                                // 10
    {"SS_SECURITY", "Security"},                                  // 11
    {"SS_USER_MANAGEMENT", "User Management"},                    // 12
    {"SS_CLIENT_GROUPS", "Client Groups"},                        // 13
    {"SS_DATA_AGING", "Data Aging"},                              // 14
    {"SS_AUXILIARY_COPY", "Auxiliary Copy"},                      // 15
    {"SS_INDEX_CACHE", "Index Cache"},                            // 16
    {"SS_CONTENT_INDEXING", "Content Indexing"},                  // 17
    {"SS_DEDUPLICATION", "Deduplication"},                        // 18
    {"SS_JOB_MANAGER", "Job Manager"},                            // 19
    {"SS_AGENT_TYPES", "Agent Types"},                            // 20
    {"SS_FILE_SYSTEM_AGENT", "File System Agent"},                // 21
    {"SS_SQL_SERVER_AGENT", "SQL Server Agent"},                  // 22
    {"SS_ORACLE_AGENT", "Oracle Agent"},                          // 23
    {"SS_EXCHANGE_MAILBOX_AGENT", "Exchange Mailbox Agent"},      // 24
    {"SS_EXCHANGE_DATABASE_AGENT", "Exchange Database Agent"},    // 25
    {"SS_SHAREPOINT_AGENT", "SharePoint Agent"},                  // 26
    {"SS_LOTUS_NOTES_AGENT", "Lotus Notes Agent"},                // 27
    {"SS_ACTIVE_DIRECTORY_AGENT", "Active Directory Agent"},      // 28
    {"SS_NDMP_AGENT", "NDMP Agent"},                              // 29
    {"SS_VIRTUAL_SERVER_AGENT", "Virtual Server Agent"},          // 30
    {"SS_SNAPSHOT_MANAGER", "Snapshot Manager"},                  // 31
    {"SS_REPLICATION", "Replication"},                            // 32
    {"SS_ARCHIVING", "Archiving"},                                // 33
    {"SS_RESTORE", "Restore"},                                    // 34
    {"SS_BACKUP", "Backup"},                                      // 35
    {"SS_BROWSE", "Browse"},                                      // 36
    {"SS_CONSOLE", "Console"},                                    // 37
    {"SS_WEB_CONSOLE", "Web Console"},                            // 38
    {"SS_COMMAND_LINE", "Command Line"},                          // 39
    {"SS_WORKFLOW", "Workflow"},                                  // 40
    {"SS_TAPE_LIBRARY", "Tape Library"},                          // 41
    {"SS_DISK_LIBRARY", "Disk Library"},                          // 42
    {"SS_CLOUD_LIBRARY", "Cloud Library"},                        // 43
    {"SS_DRIVE_POOL", "Drive Pool"},                              // 44
    {"SS_MEDIAAGENT", "MediaAgent"},                              // 45
    {"SS_VAULT_TRACKER", "Vault Tracker"},                        // 46
    {"SS_ENCRYPTION", "Encryption"},                              // 47
    {"SS_COMPRESSION", "Compression"},                            // 48
    {"SS_DATA_VERIFICATION", "Data Verification"},                // 49
    {"SS_CATALOG_MIGRATION", "Catalog Migration"},                // 50
    {"SS_DISASTER_RECOVERY", "Disaster Recovery"},                // 51
    {"SS_UPDATE_MANAGER", "Update Manager"},                      // 52
    {"SS_DOWNLOAD_MANAGER", "Download Manager"},                  // 53
    {"SS_REMOTE_INSTALL", "Remote Install"},                      // 54
    {"SS_PUSH_INSTALL", "Push Install"},                          // 55
    {"SS_CLIENT_ACTIVATION", "Client Activation"},                // 56
    {"SS_FIREWALL", "Firewall"},                                  // 57
    {"SS_NETWORK_THROTTLING", "Network Throttling"},              // 58
    {"SS_CLUSTER_SUPPORT", "Cluster Support"},                    // 59
    {"SS_OPERATION_WINDOWS", "Operation Windows"},                // 60
    {"SS_STORAGE_RESOURCE_MONITOR", "Storage Resource Monitor"},  // 61
    {"SS_AUDIT_TRAIL", "Audit Trail"},                            // 62
    {"SS_E_MAIL_NOTIFICATION", "E-Mail Notification"},            // 63
    {"SS_SNMP_NOTIFICATION", "SNMP Notification"},                // 64
    {"SS_HEALTH_MONITOR", "Health Monitor"},                      // 65
    {"SS_LOG_MANAGER", "Log Manager"},                            // 66
    {"SS_DIAGNOSTICS", "Diagnostics"},                            // 67
    {"SS_PERFORMANCE_COUNTERS", "Performance Counters"},          // 68
    {"SS_TESSARY_MANAGER", "Tessary Manager"},                    // 69
    {"SS_GLOBAL_REPOSITORY", "Global Repository"},                // 70
    {"SS_ENDPOINT_PROTECTION", "Endpoint Protection"},            // 71
    {"SS_MOBILE_ACCESS", "Mobile Access"},                        // 72
    {"SS_SEARCH_ENGINE", "Search Engine"},                        // 73
    {"SS_LEGAL_HOLD", "Legal Hold"},                              // 74
    {"SS_COMPLIANCE_SEARCH", "Compliance Search"},                // 75
    {"SS_RETENTION_RULES", "Retention Rules"},                    // 76
    {"SS_QUOTA_MANAGER", "Quota Manager"},                        // 77
    {"SS_BILLING", "Billing"},                                    // 78
    {"SS_CHARGEBACK", "Chargeback"},                              // 79
    {"SS_WORKLOAD_BALANCER", "Workload Balancer"},                // 80
    {"SS_RESOURCE_POOLS", "Resource Pools"},                      // 81
    {"SS_PLANS", "Plans"},                                        // 82
    {"SS_POLICY_TEMPLATES", "Policy Templates"},                  // 83
    {"SS_SUBCLIENT_POLICIES", "Subclient Policies"},              // 84
    {"SS_SCHEDULE_POLICIES", "Schedule Policies"},                // 85
    {"SS_GLOBAL_FILTERS", "Global Filters"},                      // 86
    {"SS_BLACKOUT_WINDOWS", "Blackout Windows"},                  // 87
    {"SS_JOB_CONTROLLER", "Job Controller"},                      // 88
    {"SS_JOB_HISTORY", "Job History"},                            // 89
    {"SS_JOB_RESULTS", "Job Results"},                            // 90
    {"SS_STREAMS_MANAGER", "Streams Manager"},                    // 91
    {"SS_DATA_INTERFACE_PAIRS", "Data Interface Pairs"},          // 92
    {"SS_HOST_REGISTRY", "Host Registry"},                        // 93
    {"SS_NAME_SERVICE", "Name Service"},                          // 94
    {"SS_ADDRESS_LISTS", "Address Lists"},                        // 95
    {"SS_CERTIFICATE_MANAGER", "Certificate Manager"},            // 96
    {"SS_KEY_MANAGEMENT", "Key Management"},                      // 97
    {"SS_PASSWORD_VAULT", "Password Vault"},                      // 98
    {"SS_DIRECTORY_SERVICES", "Directory Services"},              // 99
    {"SS_SINGLE_SIGN_ON", "Single Sign-On"},                      // 100
    {"SS_ROLE_MANAGER", "Role Manager"},                          // 101
    {"SS_TAG_MANAGER", "Tag Manager"},                            // 102
    {"SS_PROPERTIES_SERVICE", "Properties Service"},              // 103
    {"SS_SETTINGS_SERVICE", "Settings Service"},                  // 104
    {"SS_APPLICATION_SERVER", "Application Server"},              // 105
    {"SS_VIRTUALISATION_MANAGER", "Virtualisation Manager"},      // 106
    {"SS_HYPERVISOR_DISCOVERY", "Hypervisor Discovery"},          // 107
    {"SS_CONTAINER_PROTECTION", "Container Protection"},          // 108
    {"SS_DATABASE_DISCOVERY", "Database Discovery"},              // 109
    {"SS_APPLICATION_DISCOVERY", "Application Discovery"},        // 110
    {"SS_SNAPSHOT_ENGINES", "Snapshot Engines"},                  // 111
    {"SS_ARRAY_MANAGEMENT", "Array Management"},                  // 112
    {"SS_BLOCK_LEVEL_BACKUP", "Block-Level Backup"},              // 113
    {"SS_IMAGE_BACKUP", "Image Backup"},                          // 114
    {"SS_BARE_METAL_RECOVERY", "Bare-Metal Recovery"},            // 115
    {"SS_LIVE_BROWSE", "Live Browse"},                            // 116
    {"SS_LIVE_SYNC", "Live Sync"},                                // 117
    {"SS_CONTINUOUS_PROTECTION", "Continuous Protection"},        // 118
    {"SS_LOG_SHIPPING", "Log Shipping"},                          // 119
    {"SS_TRANSACTION_LOGS", "Transaction Logs"},                  // 120
    {"SS_ARCHIVE_LOGS", "Archive Logs"},                          // 121
    {"SS_STUB_RECALL", "Stub Recall"},                            // 122
    {"SS_FILE_RECALL", "File Recall"},                            // 123
    {"SS_OBJECT_STORAGE", "Object Storage"},                      // 124
    {"SS_STORAGE_TIERING", "Storage Tiering"},                    // 125
    {"SS_DATA_ANALYTICS", "Data Analytics"},                      // 126
    {"SS_DASHBOARD", "Dashboard"},                                // 127
    {"SS_ALERT_TEMPLATES", "Alert Templates"},                    // 128
    {"SS_EVENT_VIEWER", "Event Viewer"},                          // 129
    {"SS_MESSAGE_QUEUE", "Message Queue"},                        // 130
    {"SS_SERVICE_CONTROL", "Service Control"},                    // 131
    {"SS_PROCESS_MANAGER", "Process Manager"},                    // 132
    {"SS_UPGRADE_MANAGER", "Upgrade Manager"},                    // 133
    {"SS_PATCH_MANAGER", "Patch Manager"},                        // 134
    {"SS_SERVICE_PACKS", "Service Packs"},                        // 135
    {"SS_SOFTWARE_STORE", "Software Store"},                      // 136
    {"SS_PACKAGE_BUILDER", "Package Builder"},                    // 137
    {"SS_CONFIGURATION_EXPORT", "Configuration Export"},          // 138
    {"SS_CONFIGURATION_IMPORT", "Configuration Import"},          // 139
    {"SS_DATABASE_MAINTENANCE", "Database Maintenance"},          // 140
    {"SS_DATABASE_BACKUP", "Database Backup"},                    // 141
    {"SS_DATABASE_UPGRADE", "Database Upgrade"},                  // 142
    {"SS_DATA_MASKING", "Data Masking"},                          // 143
    {"SS_TEST_DATA", "Test Data"},                                // 144
    {"SS_MIGRATION_TOOLS", "Migration Tools"},                    // 145
    {"SS_VUROZIR_MIGRATION", "Vurozir Migration"},                // 146
    {"SS_REMOTE_OFFICE", "Remote Office"},                        // 147
    {"SS_LAPTOP_PROTECTION", "Laptop Protection"},                // 148
    {"SS_GATEWAY_SERVICE", "Gateway Service"},                    // 149
    {"SS_PROXY_SERVICE", "Proxy Service"},                        // 150
    {"SS_THIRD_PARTY_CONNECTORS", "Third-Party Connectors"},      // 151
    {"SS_SCRIPTING", "Scripting"},                                // 152
    {"SS_PROGRAMMING_INTERFACE", "Programming Interface"},        // 153
    {nullptr, nullptr},
};

namespace {

constexpr char kTag[] = "KZSimDb::PopulateOstrelEventMessages";
// Returned for a failure up to and including the commit of the message tables; the code below it
// stands for a failure after that commit, when the new messages are already in place.
constexpr unsigned long kErrRebuild = 0x400014e;
constexpr unsigned long kErrAlertTemplates = 0x40001ae;

// Message ids. Subsystem s up to 127 holds the top byte (s << 24) and
// numbers of 24 bits; a higher subsystem is s << 18 with bit 17 set and
// numbers of 17 bits. An id of subsystem 2 whose number has bit 17 set
// would also be an id of a subsystem from 128 on: such an id is that
// subsystem's, so no id is stored twice (the table's key is locale and id).
// Numbers start at 1, so an id whose low 17 bits are all 0 is no higher
// subsystem's and stays subsystem 2's.
constexpr int kLastLowSubsystem = 127;
// Serves twice: as the marker bit of a higher subsystem's id and, less 1, as the mask 0x1FFFF of
// its 17 number bits.
constexpr uint32_t kHighSubsystemBit = 0x20000;

// Subsystem 2 with number 5 gives 0x02000005; subsystem 128 with number 5 gives 0x02000000 |
// 0x20000 | 5 = 0x02020005. The number is simply or-ed in, so it must not exceed
// LastNumber(subsystem), or it would alter the subsystem's bits. Number 0 gives the base from
// which numbers are counted.
uint32_t MessageId(int subsystem, uint32_t number) {
  const uint32_t s = static_cast<uint32_t>(subsystem);
  return (subsystem <= kLastLowSubsystem ? s << 24 : (s << 18) | kHighSubsystemBit) | number;
}

// The highest number whose bits stay clear of the subsystem's: 16777215 for subsystems up to 127
// and 131071 from 128 on.
uint32_t LastNumber(int subsystem) {
  return subsystem <= kLastLowSubsystem ? 0xFFFFFFu : kHighSubsystemBit - 1;
}

// Decodes the id by the higher layout and checks that it names a subsystem of the table.
// 0x02020005 has bit 17 set, the number 5 and 0x02020005 >> 18 = 128, so it is one. 0x02000005
// lacks bit 17, and 0x02020000 has the number 0, so neither is. A value above kSsIdMsgListLast is
// refused too, which leaves such an id with its low subsystem.
bool IsIdOfAHighSubsystem(uint32_t id) {
  const uint32_t s = id >> 18;
  return (id & kHighSubsystemBit) != 0 && (id & (kHighSubsystemBit - 1)) != 0 &&
         s > kLastLowSubsystem &&
         s <= static_cast<uint32_t>(kSsIdMsgListLast);
}

// Copies `from` into `to` of `size` bytes, cut to size - 1 and terminated
// right after what was copied. A cut never splits a UTF-8 character: it
// backs off to the start of the character it would split, so the console
// never shows half a character.
void CopyText(char* to, size_t size, const char* from) {
  // `size` must be at least 1, since size - 1 would wrap round for 0. Afterwards from[n] is either
  // the terminator, when everything fits, or the first byte that does not fit.
  size_t n = strnlen(from, size - 1);
  // Bytes of the form 10xxxxxx continue a UTF-8 character. Take the five bytes of "abcé" and a
  // size of 5: n starts at 4, on the second byte of "é", and steps back to 3, its first byte, so
  // "abc" is copied. If from[n] already begins a character, the cut lies between two characters
  // and n stays.
  if (from[n] != '\0') {
    while (n > 0 && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// The distinct kzLocaleId values of evLocales in the order first met.
bool ReadLocales(KZSimEvMgr& ev, EvLocales& locales, std::vector<int>* ids) {
  // The condition leaves out locale rows with a negative id.
  locales.setWhere("id >= 0");
  int code = locales.openCursor();
  // Here 100 means no rows rather than an error; it is let through to the fetch loop, which has
  // its own check for it.
  if (code != 0 && code != 100) {
    ev.Debug(kTag, "*ERROR [%s]* Fetching locales from EvLocales table. Open Cursor Failed",
             locales.getErrorStr(code));
    return false;
  }
  while ((code = locales.fetchCursor(true)) == 0) {
    const int id = locales.getDataPtr()->kzLocaleId;
    bool seen = false;
    // A locale listed twice would have its texts inserted twice under the same locale and message
    // id, which is the table's key. Rows with the locales 0, 1, 0 give the list 0, 1.
    for (int known : *ids) seen = seen || known == id;
    if (!seen) ids->push_back(id);
  }
  // The loop ends on any code other than 0, and only 100 means that the rows ran out. Any other
  // code fails the read, so a partial list of locales is not used.
  if (code != 100) {
    ev.Debug(kTag, "*ERROR [%s]* Fetching locales from EvLocales table. Fetch Cursor Failed",
             locales.getErrorStr(code));
    locales.closeCursor();
    return false;
  }
  locales.closeCursor();
  return true;
}

// Inserts one EvLocaleMsgs row for every text the catalogue has for the
// subsystem in the locale. Every number from 1 to the subsystem's last
// answers: a number with a text gives a row, a number without one (a gap
// of the catalogue) gives none and does not end the subsystem, so no text
// after a gap is lost. The catalogue is asked for the next id that has a
// text rather than for every number of the range.
bool InsertTexts(KZSimEvMgr& ev, EvLocaleMsgs& msgs, int subsystem, const char* name,
                 int localeId) {
  // `base` is the id with number 0, which no message has; it serves as the starting point of the
  // search and as the value subtracted to get a message's number.
  const uint32_t base = MessageId(subsystem, 0);
  const uint32_t last = MessageId(subsystem, LastNumber(subsystem));
  // `id` is both the last id handled and the next one found, and 0 ends the search. Because each
  // `continue` goes back with the same id, the loop makes progress only as long as EvGetNextTextId
  // answers with an id beyond the one it was given.
  for (uint32_t id = base; (id = EvGetNextTextId(id, last, localeId)) != 0;) {
    // 0x02020005 turns up while subsystem 2 is searched, as its number 0x20005. It is skipped here
    // and stored later, when subsystem 128 is searched, as number 5. Without the check the second
    // insert would repeat the key.
    if (subsystem <= kLastLowSubsystem && IsIdOfAHighSubsystem(id)) continue;
    const char* text = EvGetTextRaw(id, localeId);
    if (text == nullptr) continue;
    // The table object has one row buffer, used again for every insert. It is reset first so that
    // no field keeps a value from the message before.
    EvLocaleMsgs_t* row = msgs.getDataPtr();
    *row = EvLocaleMsgs_t();
    row->SubsystemID = subsystem;
    CopyText(row->SubsystemName, sizeof(row->SubsystemName), name);
    row->LocaleID = localeId;
    // The highest possible id, subsystem 127 with number 0xFFFFFF, is 0x7FFFFFFF, so the signed
    // column holds every id without turning negative.
    row->MessageID = static_cast<int32_t>(id);
    // The number bits of `base` are all 0, so subtracting it gives back the number: 0x02020005 -
    // 0x02020000 = 5 for subsystem 128.
    row->MessageNum = static_cast<int>(id - base);
    CopyText(row->Message, sizeof(row->Message), text);
    // Only a starting value: the counts are worked out by BuildArgInfo after all texts are stored.
    row->ArgCount = 0;
    row->hasKBArticle = 1;
    const int code = msgs.rowInsert(true);
    // One failed insert gives up the whole rebuild; the false travels up to the caller, which
    // rolls back the deletes as well.
    if (code != 0) {
      ev.Debug(kTag, "*ERROR [%s]* Could not Insert into the HalmLocaleMsgs Table.",
               msgs.getErrorStr(code));
      return false;
    }
  }
  return true;
}

// Argument rows and counts of every stored message.
bool BuildArgInfo(KZSimEvMgr& ev, EvBuildMsgArgInfo& build) {
  build.setValues();
  int code = build.openCursor();
  // Unlike the other cursors here, 100 is not accepted on opening or fetching: the batch has to
  // deliver a row, because its ErrCode is the real outcome.
  if (code != 0) {
    ev.Debug(kTag, "*ERROR [%s]* Building HalmLocaleMsgArgInfo Table. Open Cursor Failed",
             build.getErrorStr(code));
    return false;
  }
  code = build.fetchCursor(true);
  if (code != 0) {
    ev.Debug(kTag, "*ERROR [%s]* Building HalmLocaleMsgArgInfo Table. Fetch Cursor Failed",
             build.getErrorStr(code));
    build.closeCursor();
    return false;
  }
  // The batch answers 100 when no message was stored: committing would
  // leave the tables empty, so that run fails and the old rows stay.
  const int result = build.getDataPtr()->ErrCode;
  build.closeCursor();
  if (result != 0) {
    ev.Debug(kTag, "*ERROR* Building HalmLocaleMsgArgInfo Table");
    return false;
  }
  return true;
}

// Empties and refills the message tables inside the open `tran`. True when
// every step succeeded; the caller then commits, else rolls back.
bool RebuildMessageTables(KZSimEvMgr& ev, DBtran* tran) {
  // All four objects work on the same transaction. The argument build can thus see the rows just
  // inserted, and the deletes, inserts and build take effect together or not at all.
  EvLocales locales(tran);
  EvLocaleMsgs msgs(tran);
  EvLocaleMsgArgInfo argInfo(tran);
  EvBuildMsgArgInfo build(tran);

  argInfo.setWhere("LocaleId >= 0");
  int code = argInfo.rowDelete();
  // 100 means there was nothing to delete, as when the tables are still empty, and the rebuild
  // goes on. The same holds for the messages below.
  if (code != 0 && code != 100) {
    ev.Debug(kTag, "*ERROR [%s]* Failed to delete EvLocaleMsgArgInfo table",
             argInfo.getErrorStr(code));
    return false;
  }
  msgs.setWhere("LocaleId >= 0");
  code = msgs.rowDelete();
  if (code != 0 && code != 100) {
    ev.Debug(kTag, "*ERROR [%s]* Failed to delete EvLocaleMsgs table", msgs.getErrorStr(code));
    return false;
  }

  std::vector<int> localeIds;
  // With no locales the loops below insert nothing, and the run is then failed by BuildArgInfo
  // rather than here.
  if (!ReadLocales(ev, locales, &localeIds)) return false;

  // Ids start at 1 because entry 0 of the table is empty. The upper end is inclusive, so the
  // closing null entry is not reached while every id up to kSsIdMsgListLast has a name.
  for (int s = 1; s <= kSsIdMsgListLast; ++s) {
    const char* name = SsId_MsgList[s].name;
    // A null name ends the walk but not the run: the subsystems before it are kept and the
    // argument build still follows.
    if (name == nullptr) {
      ev.Debug(kTag, "The subsystem is not found in SsId_MsgList for subSystemId [%ld]",
               static_cast<long>(s));
      break;
    }
    for (int localeId : localeIds) {
      ev.Debug(kTag, "Processing the subsystem [%s] with subSystemId [%ld] and localeid [%ld]",
               name, static_cast<long>(s), static_cast<long>(localeId));
      if (!InsertTexts(ev, msgs, s, name, localeId)) return false;
    }
  }
  // Has to come last, since it works on the messages stored by the loops above.
  return BuildArgInfo(ev, build);
}

// Runs br_ntPopulateAlertTemplate inside the open `tran`.
bool RefreshAlertTemplates(KZSimEvMgr& ev, DBtran* tran) {
  Br_ntPopulateAlertTemplate proc(tran);
  proc.setValues();
  int code = proc.openCursor();
  // 100 is accepted here and at the fetch, so the procedure may finish without returning a row.
  // Only the codes are checked; the contents of a returned row are not read.
  if (code != 0 && code != 100) {
    ev.Debug(kTag, "*ERROR [%s]* Br_ntPopulateAlertTemplate.openCursor Failed.",
             proc.getErrorStr(code));
    return false;
  }
  code = proc.fetchCursor(true);
  if (code != 0 && code != 100) {
    ev.Debug(kTag, "*ERROR [%s]* Br_ntPopulateAlertTemplate.fetchCursor Failed.",
             proc.getErrorStr(code));
    proc.closeCursor();
    return false;
  }
  proc.closeCursor();
  return true;
}

}  // namespace

// Works in two stages with a transaction each: the message tables are rebuilt and committed, then
// the alert templates are refreshed from them. A failure in the second stage leaves the new
// messages in place, and the returned code tells which stage failed.
unsigned long KZSimDb::PopulateOstrelEventMessages() {
  m_evMgr.Debug(kTag, "Starting...");
  bool committed = false;
  try {
    // Both transactions are the operation's own: each is rolled back, if
    // still open, and freed when it goes out of scope, on every path.
    DBtran messageTran;
    // Created here but started only after the messages are committed, so rolling it back cannot
    // undo them.
    DBtran alertTran;
    messageTran.setArithAbort(true);
    alertTran.setArithAbort(true);

    if (messageTran.startTran() != 0) {
      m_evMgr.Debug(kTag, "*ERROR [%s]* Could not start the transaction of the event messages.",
                    messageTran.getErrorStr());
      return kErrRebuild;
    }
    // The helpers only report success or failure and have logged the reason themselves; ending the
    // transaction is left to this method.
    if (!RebuildMessageTables(m_evMgr, &messageTran)) {
      messageTran.rollbackTran();
      return kErrRebuild;
    }
    // A commit that fails leaves the old rows: the rebuild failed.
    if (messageTran.commitTran() != 0) {
      m_evMgr.Debug(kTag, "*ERROR [%s]* Could not commit the event messages.",
                    messageTran.getErrorStr());
      messageTran.rollbackTran();
      return kErrRebuild;
    }
    // Set directly after the commit, because the catch block relies on it: an exception before
    // this point means the old messages are still there, one after it means that only the alert
    // templates are missing.
    committed = true;
    m_evMgr.Debug(kTag, "Populate Event messages completed Successfully.");

    if (alertTran.startTran() != 0) {
      m_evMgr.Debug(kTag, "*ERROR [%s]* Could not start the transaction of the alert templates.",
                    alertTran.getErrorStr());
      return kErrAlertTemplates;
    }
    if (!RefreshAlertTemplates(m_evMgr, &alertTran)) {
      alertTran.rollbackTran();
      return kErrAlertTemplates;
    }
    // Until this succeeds the refreshed templates are not permanent, so a failed commit is
    // reported like a failed refresh.
    if (alertTran.commitTran() != 0) {
      m_evMgr.Debug(kTag, "*ERROR [%s]* Could not commit the alert templates.",
                    alertTran.getErrorStr());
      alertTran.rollbackTran();
      return kErrAlertTemplates;
    }
    m_evMgr.Debug(kTag, "Successfully populated the alert templates in the database.");
    return 0;
  } catch (...) {
    // Both transaction objects are already destroyed when this runs, as they were declared inside
    // the try block. The exception goes no further; the caller sees only the code.
    m_evMgr.Debug(kTag, "*ERROR* Caught an exception.");
    return committed ? kErrAlertTemplates : kErrRebuild;
  }
}
