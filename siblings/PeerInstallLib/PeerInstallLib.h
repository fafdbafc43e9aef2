// PeerInstallLib: the Vurozir-side companion of the install manager (running
// jobs, scheduled events, marking agents and instances deleted, activation,
// agent-type conversion, storage policies, MediaAgent checks), reached through the configuration
// key "sLNSIMCS" (KZPI_Library). Each entry is looked up by its name and called through a pointer
// of its type (decltype of the declaration below).
//
// Every entry that is handed a transaction works inside it (null: the
// calling thread's open transaction, else a transaction of its own) and never
// ends a caller's transaction. 0 on success, else an error code. The fault
// plan fails an entry under "sib.<entry name>" with the armed code. `focus` is
// the caller's installation instance; the entries work on the management
// database of the process and only record it.
//
// What the entries write, for the code that reads it back:
//   - a subclient marked deleted has bit 2 of APP_Application.subclientStatus
//     set; an instance marked deleted, bit 2 of APP_InstanceName.status;
//   - a client's activity switch is its JMJobAction row with mediaAgentID 0,
//     appType 0 and opType the activity type; action holds the switch value.
//
// Adding an entry: declare it here, define it in PeerInstallLib.cc beginning
// with a kzsib::Entry, and call it through KZPI_Library("sLNSIMCS", name).
#ifndef KZ_SIBLINGS_PEERINSTALLLIB_H_
#define KZ_SIBLINGS_PEERINSTALLLIB_H_

#include <string>
#include <vector>

class DBtran;
struct SIM_ArchiveGroupName;           // Include/KzSim/KzSimTypeDefs.h
struct SIM_ConfRepsetFromPolicyReq_t;  // Include/KzSim/KzSimTypeDefs.h

// The job-manager activity a client's activation switches; handed through
// from the caller unchanged.
enum simJMActivityType : int {
  SIM_JM_ACTIVITY_ALL = 1,
  SIM_JM_ACTIVITY_BACKUP = 2,
  SIM_JM_ACTIVITY_RESTORE = 4,
  SIM_JM_ACTIVITY_ADMIN = 8,
};

// The answer of simCSAreJobsRunning when jobs run.
constexpr int kSimCSJobsRunning = 0x40000ae;
// The answer of the entries that name an unknown client.
constexpr int kSimCSClientNotFound = 0x4000091;
// The answer of simCSConfRepSetFromPolicy for a set that would be the policy.
constexpr int kSimCSInvalidArgument = 0x4000005;
// The answer of simCSIsMAConfigured when a storage policy writes through the
// client's MediaAgent.
constexpr int kSimCSMAConfigured = 1;

extern "C" {

// Whether jobs run for client `clientId` (of agent type `appType`; 0: any):
// 0 when none, kSimCSJobsRunning when one does (table JMRunningJob). `flag`
// is not used.
int simCSAreJobsRunning(unsigned long clientId, unsigned long appType, const char* focus,
                        bool flag);

// Deletes the scheduled events of client `clientId`: its per-client
// administrative tasks (SchedAdminTask of type 5784 bound to the client by a
// schedAdminParam row of type 4309) with their parameters. The other values
// are not used.
int simCSDelScheduleEvents(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                           unsigned long instanceId, unsigned long backupSetId,
                           unsigned long subclientId, int level, DBtran* tran);

// Marks instance `instanceId` of agent type `appType` on client `clientId`
// deleted (mode 0) or re-enables it (mode 1), with its subclients.
int simCSMarkDeleteClientInstance(unsigned long tessaryId, unsigned long clientId,
                                  unsigned long appType, unsigned long instanceId, int mode,
                                  const char* focus, DBtran* tran, bool agentDeleted);

// Sets the switch of activity `activityType` of client `clientId` to
// `value` (`number` is not used).
int simCSActivateClient(unsigned long tessaryId, unsigned long clientId, int value, int number,
                        const char* focus, simJMActivityType activityType, DBtran* tran);

// Converts the records of client `clientName` (short name) from agent type
// `oldAppType` to `newAppType`: its agent-type rows, instances, backup sets
// and subclients. kSimCSClientNotFound for an unknown client. `laterPass`
// and `value` are not used.
int simCSUpgradeDbFromAppType(unsigned long newAppType, unsigned long oldAppType,
                              const char* clientName, int laterPass, unsigned long value,
                              const char* focus, DBtran* tran);

// Marks agent type `appType` on client `clientId` deleted (mode 0) or
// re-enables it (mode 1): its instances and subclients.
int simCSMarkDeleteClientApplication(unsigned long tessaryId, unsigned long clientId,
                                     unsigned long appType, int mode, const char* focus,
                                     DBtran* tran, bool agentDeleted);

// Appends to `list` one record, allocated with new and owned by the caller
// from then on, per storage policy (ArchGroup row; ids 0 and 1 mean no
// policy and are never listed), ascending by id: every policy when `appType`
// is 0, else those that a subclient of application type `appType` uses for
// its data or its log. On failure `list` is left as it was.
int simCSGetArchiveGroupList(unsigned long tessaryId, std::vector<SIM_ArchiveGroupName*>& list,
                             unsigned long appType, const char* focus);

// Whether the MediaAgent of client `clientId` is configured: 0 when no
// storage-policy copy writes through a drive pool of it or names it as the
// host of a data path (its archive groups are gone), kSimCSMAConfigured when
// one does, kSimCSClientNotFound for an unknown client, else an error code.
int simCSIsMAConfigured(unsigned long tessaryId, unsigned long clientId, const char* focus,
                        DBtran* tran);

// The number of libraries configured to the MediaAgent of the client whose
// network host name is `hostName` (a live client before one marked deleted)
// into `count`: the distinct libraries of its drive pools (MMDrivePool; a
// pool without a library, id 0, counts as one, since it still serves the host).
// It takes no transaction: the read joins the calling thread's open
// transaction, so it sees what a removal de-configured before it. 0 (count
// 0 also when no drive pool is left), kSimCSClientNotFound for an unknown
// host name (count 0), else an error code.
int simCSAnyMALibrariesConfigured(const char* hostName, int& count, const char* focus);

// Creates the replication set of policy `policyName` for client
// `clientName` (short names) replicating to client `destinationClientName`:
// a backup set of the file-replication agent (type 1090) named after the
// policy in the default instance of the client, carrying the policy's
// replication options less its policy bit, in a transaction of its own.
// The policy is a live backup set of agent 1090 in the default instance of
// the Vurozir's own client (id 2) with FileReplicationBackupSet::
// kReplicationPolicy set. A set of that name that exists already is
// configured again, not made twice. `repsetId` gets the set's id and
// `destClientId` the destination's client id. kSimCSClientNotFound for an
// unknown (or deleted) client, 100 for an unknown policy,
// kSimCSInvalidArgument when the client is the Vurozir's own (the set would
// be the policy itself; nothing changes), else 0 or an error code; `error`
// says what failed.
// `request` is the caller's message and is not read.
int simCSConfRepSetFromPolicy(const char* policyName, const char* clientName,
                              const char* destinationClientName,
                              const SIM_ConfRepsetFromPolicyReq_t* request, int& repsetId,
                              int& destClientId, std::string& error);

// Starts the first backup of `content` with subclient `subclientId` of
// backup set `backupSetId` in instance `instanceId` of agent type `appType`
// on client `clientId`: the backup job itself belongs to the job manager,
// so the entry checks that the subclient is that client's live one and
// hands the job over. 0; kSimCSClientNotFound when the subclient is not
// the client's (the reason in `errorText`); or an error code. Reads only,
// in `tran` (null: the thread's open transaction, else autocommit).
int simCSStartFirstBackup(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                          unsigned long instanceId, unsigned long backupSetId,
                          unsigned long subclientId, const std::vector<std::string>& content,
                          std::string& errorText, DBtran* tran);

// The installer settings entries. A user (UMUsers) whose flags hold
// kSimCSUserAdministrator administers the domain; a directory provider
// (UMDSProviders) whose flags hold kSimCSProviderSSO signs its users on
// once; kSimCSEntityClient is the entity type of a client.
constexpr int kSimCSUserAdministrator = 64;
constexpr int kSimCSProviderSSO = 0x1;
constexpr long long kSimCSEntityClient = 2;

// The directory provider of the user whose login is `loginName`: its id,
// domain name, fully qualified name (its DNS root), the user's principal
// name ("login@fqdn"; the login alone without a DNS root), whether the
// provider is enabled and whether it signs on once. A user of no provider
// (a local user) answers 0 with provider id 0, empty names, the login as
// principal name and both flags false. 0; kSimCSInvalidArgument for a null
// or empty login; 100 when no user has that login; else an error code. The
// outputs are cleared first.
int simCSGetProviderInfoFromLoginName(const char* loginName, long long& providerId,
                                      std::string& domainName, std::string& fqdn,
                                      std::string& principalName, bool& isDomainConfigured,
                                      bool& isSSOEnabled);

// Whether user *userId may manage the installations of entity *entityId of
// type *entityType: only clients (kSimCSEntityClient) are managed, by an
// enabled administrator, on a live client or on one not registered yet
// (id 0). `scope` is the caller's word, recorded and not read. False for a
// null argument, an unknown or disabled user, a deleted or unknown client,
// or a read that fails.
bool simCSCanManageInstallation(long long* userId, long long* entityType, long long* entityId,
                                unsigned int* scope);

}  // extern "C"

#endif  // KZ_SIBLINGS_PEERINSTALLLIB_H_
