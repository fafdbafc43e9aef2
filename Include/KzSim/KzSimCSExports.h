// Functions the install manager library exports under plain, unmangled names
// for its host, the network session library and other server processes.
#ifndef KZSIM_KZSIMCSEXPORTS_H_
#define KZSIM_KZSIMCSEXPORTS_H_

#include <string>

#include "platform/base/portability.h"

class DBtran;
class KZSimEvMgr;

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

}  // extern "C"

// Points `manager` at the install manager's debug log for `focus` (see
// KZSim::simInitLogging).
void simInitLogging(KZSimEvMgr& manager, const std::string& focus);

#endif  // KZSIM_KZSIMCSEXPORTS_H_
