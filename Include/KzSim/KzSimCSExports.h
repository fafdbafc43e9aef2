// Functions the install manager library exports under plain, unmangled names
// for its host, the network session library and other server processes.
#ifndef KZSIM_KZSIMCSEXPORTS_H_
#define KZSIM_KZSIMCSEXPORTS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/portability.h"

class DBtran;
class KZCslEvMgr;
class KZSimEvMgr;
struct _SIM_GUID;

extern "C" {

// The plain catalogue text of `messageId` (with `argument` as its first
// argument when non-zero) into `buffer` of `size` bytes; returns the
// characters written, 0 for a null buffer or an unknown message.
int simGetEventMessage(unsigned long messageId, char* buffer, unsigned long size,
                       unsigned long argument);

// Writes the text of `messageId` with `text1` and `text2` (those given) to the
// debug log under "Tarnwick", then posts it as an event of `severity` (1 info,
// 2 minor, 3 major, 4 critical; any other value posts nothing) for the event
// client type of `platformType`. Does nothing for a message the catalogue
// does not have; posts nothing without a focus.
void simLogEventNumber(unsigned long platformType, int severity, unsigned long messageId,
                       const char* text1, const char* text2);

// Formats `text` as a debug record and prints it on standard output.
void _simDebugCallback(const char* text);

// Does nothing.
void _simProcessMessage(unsigned int, unsigned int, unsigned long, unsigned int);

// Each writes "In" and "Out" to the install log and returns 0; neither fills
// its output.
int sim_mdgethostid(long* id);
int sim_mduname(md_utsname_s* name);

// The installation's OEM name, id and flag in process, as GetOEMInfo
// answers them (KZSim::buildReplyGetOEMInfo): 1 on success, else 0. Exported
// under the entry name KZSim::setLibraryInfoForKZD gives.
int getOEMInfoForKZD(std::string& oemName, std::string& errorText, long& oemId, bool& oemFlag);

// ---- Steps of the Vurozir database's upgrade and import tools. Each runs in
// the caller's process for the focus instance and reports by its result.

// The release id and version ("<release><build>", at most 64 characters,
// into `version` of at least 65 bytes) of the client whose network host name
// is `csHostName`, as its version row in the database gives them: 0 with
// *releaseId and `version` filled (0 and "" when it has no version row);
// 0x4000006 for a null argument; else the failure's code, never 0. Writes
// its lines to the install log "KzSimInstall.log".
int simGetCurrentVersionOfCSDB(const char* csHostName, int* releaseId, char* version);

// Adjusts a customer's database imported on this Vurozir: checks the
// Vurozir's own client (id 2) against this machine's operating system (a
// database from another operating-system family only when the marker file
// "/tmp/EnableCrossOSCSDump" exists), then renames that client to `newName`
// and `newHostName` and the domain's alias to `newName`, all in one
// transaction of its own. 0 on success; 0x4000006 for a null or empty new
// name or host name; -1 for a database from another operating system; else
// the failing step's code. On any failure nothing is changed. The other
// arguments are not read. Writes its lines to the install log.
int simAdjustCustomerDatabase(const char* unused1, const char* newName, const char* newHostName,
                              const char* unused2, const char* unused3);

// Fills the empty mail addresses of the directory groups (UMDSgroups and
// UMGroups) of every directory provider but those of service type 5 with
// the addresses the directory (DirectoryGroupLib) gives, in `tran` (null:
// the thread's open transaction, else autocommit). 0 when done; 1 when the
// library cannot be used or a read or an update fails (the updates stop
// there); 2 when a provider's directory could not be read (its groups are
// left, the others filled). `errorText` says why.
int UpgradeFillMailIdsForADGroups(std::string& errorText, DBtran* tran);

// Has the database create its CLR functions from the library "viRUZ" in the
// working directory (procedure AppCreateCLRFunctions). 0 on success; else
// the database's code or the procedure's non-zero result (0x40001f9 when the
// working directory cannot be read), with `errorText`. The transaction is
// not used.
int CreateCLRFunctions(std::string& errorText, DBtran* unused);

// Sets the transport mode of the setting "VirtualServer"/"VWTransportMode"
// on every virtual-server subclient (agent type 106), in `tran`. 0 when done
// or when the setting is absent (nothing changed, said in `errorText`); 1
// when a subclient failed (the others are set) or the subclients could not
// be read. Texts are appended to `errorText`.
int UpgradeTransportModeForVMWare(std::string& errorText, DBtran* tran);

// Converts the schedules to tasks through ScheduleConvertLib's "Convert",
// owned by the user flagged 64 (user 1 when none is), handing it `out` and
// `text`. 0 on success; 1 when the library cannot be used; else the
// library's code with its message in `errorText`.
int ConvertSchedulesToTask(std::string& errorText, unsigned long* out, const std::string& text);


// ---- Entry points of installers, upgrade tools and the Vurozir's own
// processes. Each sets the process focus it is given, writes its lines to
// the install log "KzSimInstall.log" (where said, to the debug log
// "KzSimInstall" of the focus) and returns 0 on success, 0x4000006 for a
// missing argument, else the failing operation's code (0x40001f9 when the
// failure carries none). No password reaches a log line. A null focus is
// taken as none: the lines still go to "KzSimInstall.log".

// The answer of simGetVurozirrEntityNames (caller's memory). Each name is
// cut to 257 characters and always terminated.
constexpr size_t kSimEntityNameSize = 258;
struct SIM_VurozirrEntityNames {
  uint32_t overrideFlag;  // 1: the Vurozir override is set
  uint32_t localFlag;     // 1: the override is off and a Vurozir is installed here
  char vurozirHostName[kSimEntityNameSize];
  char vurozirClientName[kSimEntityNameSize];
};

// Sizes of the caller's buffers of a found _SIM_GUID entry, the NUL
// included: a client name and a host name as APP_Client holds them, a GUID
// of 36 characters.
constexpr size_t kSimGuidNameSize = 511;
constexpr size_t kSimGuidSize = 37;

// A date and time of the database, broken down.
struct DB_DATETIME {
  int16_t year;
  uint16_t month;  // 1-12
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};

// Sets up the install log of an exported entry: a non-empty `focus` becomes
// the process focus, `writer` (when given) writes to "KzSimInstall.log", and
// the event log of `clientType` is opened once for a non-empty focus.
// Nothing for a null focus.
void simInitLogAndEventCS(KZCslEvMgr* writer, const char* focus, unsigned long clientType);

// *override = 1 when the Vurozir override of the platform `platformType`
// is set, else 0. 0x4000123 when that platform is not installed here.
int simVurozirrOverride(unsigned long platformType, uint32_t* override, char* focus);

// Fills *names from the platform record of `platformType`: its Vurozir's
// client and host names, the override flag, and the local flag. 0x4000123
// when the platform is not installed; a name that is not configured (or
// empty) or an override value of 0xFFFFFFFF and above is the platform's
// failure, with nothing filled.
int simGetVurozirrEntityNames(unsigned long platformType, SIM_VurozirrEntityNames* names,
                              char* focus);

// The NetWare check of the install file `iniFile` (a null file is missing):
// 0 whenever a file is given.
int simVerifyVurozirrInfoForNetware(const char* iniFile, unsigned long platformType, char* focus);

// Whether the Vurozir `csHostName` answers over the pre-install connection:
// 0, else the session's code.
int simVerifyVurozirrName(const char* csHostName, char* focus);

// *installed = 1 when the Vurozir `csHostName` has agent `appType`
// installed on the client `clientHostName`, else 0. 0x4000006 (nothing
// written) for a null `installed`; 0x4000006 (*installed 0) for type 0 or
// a missing name or focus.
int simCheckIfInstalledOnCS(uint32_t* installed, long appType, const char* clientHostName,
                            const char* csHostName, char* focus);

// Has MediaAgentConfigLib's "ConfigureMountPath" create a magnetic library
// of alias `libAlias` on `mountPath` of MediaAgent `maName`, for the focus
// `localHostName`. The two further values are handed over unchanged (they
// may be credentials: they are never logged). 0; 0x4000162 when the library
// or its entry cannot be used or the entry fails (its text logged).
int simConfigureMountPath(const char* localHostName, const char* maName, const char* libAlias,
                          const char* mountPath, const char* passThrough1,
                          const char* passThrough2);

// *count = the subclients of agent `appType` of the client `clientHostName`
// with snapshot associations, as the Vurozir `csHostName` counts them.
// 0x4000005, with no line written, for type 0, a missing argument or an
// empty host name; else the initiator's code.
int simCheckForMKAssocs(long appType, const char* csHostName, const char* clientHostName,
                        char* focus, uint32_t* count);

// Stores the indexing user name and the enciphered password in the
// MediaAgent settings of the focus ("MediaAgent"/"sINDEXINGUSER" and
// "pINDEXINGPWD"). 0x40000b2 when the password cannot be enciphered (nothing
// stored); the settings' code when a write fails. When the password cannot
// be written the user name goes back to what it was (removed when there was
// none), so no new user is left beside an old password.
int simSetIndexingUserNamePwd(const char* userName, char* password, char* focus);

// Looks the client of `entry` (GUID when not empty, else names) up in the
// management database of this Vurozir and copies its client name, host name
// (each into a buffer of kSimGuidNameSize bytes) and GUID (kSimGuidSize
// bytes) into the buffers `found` points at (a null buffer is skipped, its
// value neither checked nor copied). 0x4000006 for a missing argument, or
// (nothing written) when a found value does not fit its given buffer. Logs
// to the debug log "KzSimInstall".
int simGetClientEntryFromDB(const _SIM_GUID* entry, _SIM_GUID* found, const char* csHostName);

// Sends a MediaAgent's index-cache directory and credentials to the
// Vurozir: over the NetWare path to `csHostName` when `netware` is not 0,
// else to the Vurozir of the local MediaAgent (0x4000123 when none is
// installed). Logs to the debug log "KzSimInstall".
int simMoveMAIndexCacheInfotoDB(const char* maHostName, const char* indexCacheDir,
                                uint32_t netware, const char* csHostName, const char* focus,
                                const std::string& userName, const std::string& password);

// Whether `clientName`'s agent is installed on the Vurozir `serverName`:
// the initiator's result, with *installed and *type (0x4000006, nothing
// written, for a null out pointer). `number` is the caller's number, passed
// through unchanged. Writes no line.
int simIsAlreadyInstalledOnCS(const std::string& clientName, uint32_t number,
                              const std::string& serverName, bool* installed, uint32_t* type,
                              const std::string& focus);

// Rebuilds the localised event-message tables of the focus's database:
// KZSimDb::PopulateOstrelEventMessages's result; 0x4000006 for a null focus.
int simPopulateOstrelEventMessages(char* focus);

// Kept for its callers: does nothing and returns 0.
int simUpdateCSSimOSId(void* unused);

// `dt` in local time as seconds since the epoch (daylight saving left to
// the system).
unsigned long DbDatetimeToUlongTime(DB_DATETIME& dt);

}  // extern "C"

// Points `manager` at the install manager's debug log for `focus` (see
// KZSim::simInitLogging).
void simInitLogging(KZSimEvMgr& manager, const std::string& focus);

#endif  // KZSIM_KZSIMCSEXPORTS_H_
