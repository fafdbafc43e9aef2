// KZSimDb: the database object of the install manager. A request handler, an
// initiator or an exported entry point that works on the management database
// makes one on its stack for one request. It carries the request's error
// state, the event facade, the caller's transaction when there is one, the
// locale for name lookups, and the flags that steer installation, upgrade
// and removal.
//
// Transactions: the level that starts a transaction ends it.
// startTransaction makes and starts a DBtran only when it is handed none;
// completeTransaction commits or rolls back only a transaction that level
// owns. A transaction handed in by a caller is never committed, rolled back
// or deleted here.
#ifndef KZSIM_KZSIMDB_H_
#define KZSIM_KZSIMDB_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KzSim/KzSimEvMgr.h"
#include "platform/xml/cn_message.h"  // MessageInfo
#include "platform/db/db_tran.h"
#include "platform/pi/kzpi.h"
#include "siblings/PeerInstallLib/PeerInstallLib.h"  // simJMActivityType

class ApplicationId;
class KZApplicationType;
class KZPI_Library;
struct SIM_VendorProductRsp_t;
struct SIM_OS_Info_t;
struct SIM_TessaryReq_t;
struct SIM_TessaryRsp_t;
struct SIM_ArchiveGroupName;
struct SimOperatingSystem_t;
struct SimAllOstrelRel_t;
struct APP_Tessary_t;
struct SIM_GetAllNetwareClientNamesRsp_t;
struct SIM_CheckForFileRepSetsRsp_t;
struct SIM_SetSQLInfoSharePointV2DBReq_t;

// One installed agent of a client: its application type and the type code
// of its install record, as the database gives them.
typedef std::pair<int, int> _appTypeCodePair;

// The request that stores the account of a granular Active Directory agent
// (application type 41). The password travels as an owned text: pointer and
// length (NUL included), as the catalogue's other owned texts do, so that
// both can be checked before the text is read.
struct SIM_SetGranADUserInfoReq_t {
  unsigned long AppType;     // agent type
  unsigned long AppId;       // application id of the agent's subclient
  char UserName[272];        // NUL-terminated
  char* Password;            // owned text, or null
  unsigned int PasswordLen;  // bytes at Password, NUL included
  SIM_SetGranADUserInfoReq_t()
      : AppType(0), AppId(0), UserName(), Password(nullptr), PasswordLen(0) {}
};
static_assert(offsetof(SIM_SetGranADUserInfoReq_t, UserName) == 16, "user name at 16");
static_assert(offsetof(SIM_SetGranADUserInfoReq_t, Password) == 288, "password at 288");
static_assert(sizeof(SIM_SetGranADUserInfoReq_t) == 304, "304 bytes");

// One client group as the client-group exchanges handle it: its id and name.
struct _SIM_CLIENT_GROUP {
  unsigned int groupId = 0;
  std::string groupName;
};

// The order of the client-group list: by name, compared in lower case (C
// locale), so "Alpha" comes before "beta".
bool UserDefinedSmaller(const _SIM_CLIENT_GROUP& a, const _SIM_CLIENT_GROUP& b);

class KZSimDb : public KZPI_Focus {
 public:
  KZSimDb();
  // As KZSimDb(), then hands `ev` to the event manager so events are posted.
  explicit KZSimDb(EvEvent* ev);
  virtual ~KZSimDb();
  KZSimDb(const KZSimDb&) = delete;
  KZSimDb& operator=(const KZSimDb&) = delete;

  // ---- Error state

  unsigned long getLastError() const { return m_lastError; }
  // Copies the last error text into `text`; returns the last error code.
  unsigned long getLastError(std::string& text);
  // Last error = msgId; the localised text of msgId (arguments: code, text)
  // goes to the debug log.
  void errorHandlerDb(unsigned long msgId, const char* text, unsigned long code);
  // Last error = msgId; the localised text of msgId (argument: text).
  void errorHandlerPatch(unsigned long msgId, char* text);
  void setWarningsToFail() { m_warningsFail = true; }
  void setWarningsToPass() { m_warningsFail = false; }
  bool getWarningSettings() const { return m_warningsFail; }

  // ---- Settings that steer installation and removal (each one field)

  void setLocaleId(int localeId) { m_localeId = localeId; }
  void setPreConfigAppForCCMigInProgress(bool on) { m_preConfigAppForCCMigInProgress = on; }
  void setForceDeConfig(bool on) { m_forceDeConfig = on; }
  void setIgnoreVMPMAssocs(bool on) { m_ignoreVMPMAssocs = on; }
  void setVirtualNodeUnInstall(bool on) { m_virtualNodeUnInstall = on; }
  void setPhysicalClientShortName(std::string name) { m_physicalClientShortName = name; }
  std::string getPhysicalClientShortName() { return m_physicalClientShortName; }
  // The caller's transaction (not owned); null when none.
  void set_transaction(DBtran* tran) { m_tran = tran; }
  DBtran* get_transaction() { return m_tran; }
  void setReleaseIdBfrUpgrade(unsigned long releaseId) { m_releaseIdBfrUpgrade = releaseId; }
  unsigned long getReleaseIdBfrUpgrade() { return m_releaseIdBfrUpgrade; }

  // The event facade every line and event of the object goes through.
  KZSimEvMgr& getEvMgr() { return m_evMgr; }

  // ---- Registration settings the host sets directly before it registers an
  // agent (all cleared by the constructors).

  // Set by the registration when the agent was installed and not marked
  // deleted: nothing was configured for it.
  bool reInstallNotDeleted;
  // 0 the regular application id only, 1 the on-demand one only, 2 both.
  unsigned int appIdCreateMode;
  // 1 associates the given storage policy with every usable subclient, 2
  // re-applies each subclient's own policies, any other value none.
  unsigned int spAssociationMode;
  // The instance the indexing subclient is created under (below 1: none
  // chosen yet).
  unsigned long newInstanceId;
  // Set by the registration of a Lotus Notes agent: the instance it found
  // or added for the instance name; 0 for other agents.
  unsigned long lotusNotesInstanceId;
  // Leaves the subclients of a registered agent unconfigured.
  bool skipSubclientConfig;

  // Flags the install and upgrade steps leave for their caller.
  bool getOSUpgradeFlag() const { return m_osUpgrade; }
  void setOSUpgradeFlag(bool on) { m_osUpgrade = on; }
  bool getUpgradeStepsFlag() const { return m_upgradeSteps; }
  bool getAlreadyInstalledFlag() const { return m_alreadyInstalled; }
  bool getAlreadyUninstalledFlag() const { return m_alreadyUninstalled; }

  // ---- Transactions

  // own = false. When `tran` is null: makes a DBtran, sets arith-abort, starts
  // it and sets own = true (tran is then the new transaction); a start that
  // fails is logged and becomes the last error, and the transaction refuses
  // work until completeTransaction ends it. A caller's `tran` is used as it is.
  void startTransaction(bool& own, DBtran*& tran);
  // As startTransaction, but the transaction made here only reads
  // (DBtran::startReadTran): it does not queue behind the writers. For work
  // that writes nothing; completeTransaction ends it like any other.
  void startReadTransaction(bool& own, DBtran*& tran);
  // startTransaction for work that cannot go on without its transaction:
  // false when a transaction made here did not start; it is then ended and
  // the start's own code stays the last error.
  bool startTransactionOrGiveUp(bool& own, DBtran*& tran);
  // Only when `own` and `tran` is not null: commits when `ok`, else rolls back
  // and writes "Transaction rolledback"; then deletes `tran` (the caller's
  // copy is stale afterwards). Returns 1, or 0 when the commit failed: the
  // failure is logged, becomes the last error and the work is rolled back.
  int completeTransaction(bool ok, bool own, DBtran* tran);

  // ---- String utilities

  // When `from` is not empty: appends it to `to` (after a "\n" when `to` is
  // not empty) and clears it.
  void appendString(std::string& to, std::string& from);
  // Removes trailing blanks (character 32) in place; the first character is
  // never removed. Null and "" are left alone.
  void rmTrailingSpaces(char* s);
  // Splits a "release(build)" text: see the implementation for the cases.
  bool splitRelAndBuild(const std::string& in, std::string& build, std::string& release);

  // ---- Self-contained operations. Debug lines go under
  // "KZSimDb::<operation>" ("KZSim::getProcessorType" for that one).

  // Caps the recovery points of every replication set at `maxPoints`
  // (procedure SetFRRepSetMaxConsistPts on `tran`). 0 on success; 0x400015e
  // (also the last error) when the procedure cannot run or refuses, with
  // the reason in `errorText`.
  unsigned long SetMaxRecPts(int maxPoints, std::string& errorText, DBtran* tran);
  // The processor type of the client with short name `clientShortName`.
  // False with last error 0x4000091 (no such client), 0x40000c4 (lookup
  // failed), the procedure's code, or 0x4000025.
  bool getProcessorType(const std::string& clientShortName, unsigned long& processorType,
                        DBtran* tran);
  // The client's counts of agents without a physical package and of other
  // agents (each output only when not null). 0 also when there is no row
  // (outputs untouched), else the procedure's code.
  int getAgentsInstalledOnClient(int clientId, int* withoutPackage, int* others, DBtran* tran);
  // Marks the client a dummy client when it carries agents without a
  // package and no other agent; clears the mark once another agent is
  // there. 0, or the code of the step that failed.
  int setDummyClientFlag(int clientId, DBtran* tran);
  int unsetDummyClientFlag(int clientId, DBtran* tran);
  // True when a virtual-server subclient (type 106) of the client has a
  // proxy client.
  bool isForeignSCExistOnClient(int clientId, DBtran* tran);
  // Stores the directory account of a granular AD agent (type 41; other
  // types are accepted and change nothing). False with the last error set
  // (0x4000006 for a missing or malformed request).
  bool setGranADUserInfoAndPassword(const SIM_SetGranADUserInfoReq_t* req);
  // Fills the vendor/product record of the client base package of a
  // Windows OS. False with 0x4000006 (null argument) or 0x4000005 (an OS
  // name without a known prefix).
  bool makeParrelBaseName(char* osName, SIM_VendorProductRsp_t* out);

  // ---- The companion library PeerInstallLib (configuration key
  // "sLNSIMCS"). Each resolves its entry per call and passes the process
  // focus where the entry takes one. True when the entry ran and returned 0;
  // false with the last error = the entry's result, or the resolver's error
  // when the entry cannot be resolved.

  // Whether jobs run for the client (last error 0x40000ae when they do). A
  // client already marked deleted answers true with last error 0x400009b
  // without asking the library.
  bool loadSimCSAreJobsRunning(const char* clientName, unsigned long appType, bool flag);
  // Deletes the client's scheduled events. 0, the entry's result, or the
  // resolver's error.
  unsigned long loadSimCSDelScheduleEvents(unsigned long tessaryId, unsigned long clientId,
                                           unsigned long appType, unsigned long instanceId,
                                           unsigned long backupSetId, unsigned long subclientId,
                                           int level, DBtran* tran);
  bool loadSimCSMarkDeleteClientInstance(unsigned long tessaryId, unsigned long clientId,
                                         unsigned long appType, unsigned long instanceId, int mode,
                                         DBtran* tran, bool agentDeleted);
  bool loadSimCSActivateClient(unsigned long tessaryId, unsigned long clientId, int value,
                               int number, simJMActivityType activityType, DBtran* tran);
  bool loadSimCSUpgradeDbFromAppType(unsigned long newAppType, unsigned long oldAppType,
                                     const char* clientName, int laterPass, unsigned long value,
                                     DBtran* tran);
  // The same with `value` 0.
  bool loadSimCSUpgradeDbFromAppType(unsigned long newAppType, unsigned long oldAppType,
                                     const char* clientName, int laterPass, DBtran* tran);
  bool loadSimCSMarkDeleteClientApplication(unsigned long tessaryId, unsigned long clientId,
                                            unsigned long appType, int mode, DBtran* tran,
                                            bool agentDeleted);
  // The storage policies of a MediaAgent into `list` (MediaAgentConfigLib,
  // opened for this call). 0, 0x40001a2 (library not loaded), 0x40001a3
  // (entry missing) or the entry's code with its text in `error`.
  unsigned long loadSimCSGetAllMASPs(unsigned long mediaAgentId, std::vector<long>& list,
                                     std::string& error, DBtran* tran);

  // ---- GUI messages

  // Answers GUI message `type` into `xml`: 0xd000660 gets the list of
  // operating-system types. 0 when a reply document was produced, else -1.
  long onMsgGuiXmlHandler(MessageInfo* info, unsigned long, unsigned long, unsigned long,
                          unsigned long type, std::string& xml);
  // The operating-system type list as an XML reply document. 0 or -1.
  int GetOSTypeListReq(std::string& xml);

  // ---- Lookups and queries shared by the request handlers (info/). Unless
  // said otherwise each answers true on success and leaves the failure's
  // code in the last error. Those that take a DBtran* join it when given,
  // else run in a transaction of their own.

  // The simOperatingSystem row of `key`: by its id when that is not -1,
  // else by its Name and Version (the version is left out for "Windows XP"
  // and "Windows XP 64-bit"). Copies it into `row` (when given) with the
  // trailing blanks of Name and Version removed. 0x4000006 without a key,
  // 0x4000005 for an empty key, 0x4000134 when no row is read.
  bool queryOS(const SimOperatingSystem_t* key, SimOperatingSystem_t* row, DBtran* tran);
  // Returns `osId`; 0 with last error 0x4000006 when it is 0.
  unsigned long getOSId(unsigned long osId, DBtran* tran);
  // The system-OS, hardware and OS ids SimGetNewOSId gives for reported
  // facts. 0x4000006 without facts; 0x40000ba when none is found.
  bool lookupSystemOS(const SIM_OS_Info_t* info, unsigned long& systemOSId,
                      unsigned long& hardwareId, unsigned long& osId);
  // The Tessary of a request (Id, else Number; both 0: the local Tessary)
  // into `reply` (when given), with the network host name of its client.
  // The platform's code, queryTessary's codes, or the client lookup's.
  bool getTessary(SIM_TessaryReq_t* request, SIM_TessaryRsp_t* reply);
  // The simAllOstrelRel row of `key`: by its id when not 0, else by its
  // release text (or the text before its first '.'). 0x4000006 for an
  // empty key, 0x400013d when no row is read.
  bool queryOstrelRelease(SimAllOstrelRel_t* key, SimAllOstrelRel_t* row, DBtran* tran);
  // The APP_Tessary row of `key`: by its id when not -1, else by every other
  // field that is set (not -1, alias not empty). 0x4000006 without a key,
  // 0x4000005 when nothing is set, 0x400013f when no row is read.
  bool queryTessary(const APP_Tessary_t* key, APP_Tessary_t* row);
  // The client named `clientName` in the local Tessary: its Tessary id and
  // client id (each written when its pointer is not null). With a non-zero
  // `platformTypeMask` the client must have a platform (not marked deleted)
  // of one of the mask's types. 0x4000091 when the client is not found,
  // 0x40000c4 when the database could not be read (its text logged),
  // 0x4000099 when it has none of the types, 0x400009b when it is marked
  // deleted, the record's code when its platforms cannot be read, the
  // platform's code, or 0x4000092 on a memory shortage.
  bool lookupTessaryClient(const char* clientName, unsigned long platformTypeMask,
                           unsigned long* tessaryId, unsigned long* clientId);
  // The number of application ids of agent type `appType` on the client into
  // *count (when not null). The platform's code or the list's.
  bool lookupClientAppIds(unsigned long appType, unsigned long clientId, unsigned long* count);
  // The VoreZavo (data pipe) interface name of the client named `clientName`
  // into `name`, which has room for 256 characters and the terminator.
  // 0x4000006 without `name`, 0x4000095 when the client is not found,
  // 0x4000096 when it has no such name recorded, or the platform's code.
  bool lookupDataPipeInterfaceName(const char* clientName, char* name);
  // The number of base clients installed in the Tessary (cursor
  // AppGetNumOfInstalledClients: clients with a platform of type 4, less
  // those whose base platform is marked deleted) into `count`. 0, or
  // 0x40000c8 with the reason in `errorText`.
  unsigned long getNumOfClientsInstalled(long& count, std::string& errorText);
  // Whether installing agent type `appType` on the client upgrades an agent
  // type it already has (found 1, fromAppType = that type) by the upgrade
  // table of the implementation; false only when an application id or its
  // type cannot be read (0x40000b4).
  bool isUpgradeFromAppType(int& found, unsigned long appType, unsigned long clientId,
                            unsigned long tessaryId, unsigned long& fromAppType, DBtran* tran);
  // The same for a downgrade: an installed agent type that is newer than
  // `appType` (by the downgrade table).
  bool isDowngradeFromAppType(int& found, unsigned long appType, unsigned long clientId,
                              unsigned long tessaryId, unsigned long& fromAppType, DBtran* tran);
  // The client's installed agents (cursor simGetAllInstalledApps), in row
  // order, appended to `list`. 0x40000c8 when the cursor fails.
  bool lookupAllInstalledClApps(unsigned long clientId, std::list<_appTypeCodePair>& list,
                                DBtran* tran);
  // Appends the storage policies PeerInstallLib lists for the local Tessary
  // (every one when `id` is 0, else those the subclients of application type
  // `id` use) to `list`; the caller owns and deletes the records. The
  // platform's, the loader's or the entry's code on failure (`list` as it
  // was).
  bool queryArchiveGroupList(std::vector<SIM_ArchiveGroupName*>& list, unsigned long id);
  // The display name of an application type into `name` of *length bytes:
  // whole (*length becomes its length) or cut to *length - 1 characters.
  // False without a code when an output is missing or the type is unknown.
  bool getApptypeName(int appType, unsigned long clientId, char* name, int* length);
  // Whether the client named `clientName` is a configured NAS client; since
  // the NAS client list is always empty, a found client is never one.
  // The platform's code, the lookup's code, or the list's.
  bool isNASClientConfigured(char* clientName, bool& configured, DBtran* tran);
  // Whether the archive groups of the client's MediaAgent (client by id, or
  // by name when `clientId` is 0) are gone: `deleted` true when PeerInstallLib
  // finds no storage policy writing through it, false when one does or the
  // check fails. 0x40000c4 when the name is not found, else the platform's
  // or loader's.
  bool isArchiveGroupDeleted(const char* clientName, bool& deleted, unsigned long clientId,
                             DBtran* tran);
  // The id, short name and network host name of the client `clientId` (or,
  // when 0, named `clientName`), and the local Tessary id. 0, 0x4000005
  // without either key, 0x40000c4 when the lookup fails, or the platform's
  // code.
  unsigned long getClientInfo(unsigned long clientId, const std::string& clientName,
                              unsigned long& outClientId, unsigned long& tessaryId,
                              std::string& shortName, std::string& hostName, DBtran* tran);
  // Stores the four OS texts a client reported as its property simOSInfo,
  // joined by ":-". False (no code) when a text is missing or the write fails.
  bool setOSInfoInClientProp(int clientId, const char* s1, const char* s2, const char* s3,
                             const char* s4, DBtran* tran);
  // Splits the client's simOSInfo into the four texts (the fourth is all that
  // follows the third ":-"). False (no code) when it cannot be read, is empty
  // or has fewer than three separators (the texts found before stay set).
  bool getOSInfoInClientProp(int clientId, std::string& s1, std::string& s2, std::string& s3,
                             std::string& s4, DBtran* tran);
  // Always 0 with both lists empty.
  unsigned long getClientListForNAS(unsigned long tessaryId, std::list<unsigned long>& ids,
                                    std::list<unsigned long>& numbers, const char* hostName,
                                    DBtran* tran);
  // The release of an agent type on a client from its newest install
  // record of type code `selector` (0: any): the outputs are cleared, then
  // filled when a record exists. 0 also when none does; 0x40001c9 when the
  // procedure fails.
  unsigned long GetVersionInfo(std::string& release, std::string& build, std::string& releaseBuild,
                               int& releaseId, int& installTime, std::string& installTimeText,
                               int clientId, int appType, int selector, DBtran* tran);
  // Whether the NAS agent is installed on the client, with the type code of
  // its install record in `value`. 0 also when it is not; 0x40001ca when the
  // procedure fails.
  unsigned long GetIsNASInstalled(int clientId, int& value, bool& installed, DBtran* tran);

  // ---- Classes of agent types and operating systems, and the release map
  // (install/KzSimAppTypes.cc). The predicates read no database and change
  // nothing; each answers whether the id is of its class.

  // Dummy agent types: configured by the install manager itself.
  static bool isDummyAppType(unsigned long appType);
  // Dummy agent types configured directly, without the dummy steps.
  static bool isDirectDummyAppType(unsigned long appType);
  // Dummy agent types that have no package of their own.
  static bool isDummyAppTypeWithoutPackage(unsigned long appType);
  // Agent types installed independently of the client's file-system agent.
  static bool isIndependentZYR(unsigned long appType);
  // Agent types whose client is not a real machine.
  static bool isNotARealclient(unsigned long appType);
  // Agent types whose subclient associations are examined before removal.
  static bool isSCAssocCheckNeeded(unsigned long appType);
  // Agent types that an operating-system upgrade upgrades, or downgrades.
  static bool isItOSUpgradableAppType(unsigned long appType);
  static bool isItOSDownGradableAppType(unsigned long appType);
  // OS ids of NAS filers.
  static bool isNASTypeOS(unsigned long osId);
  // The Lotus Notes agent types.
  static bool isLotusNotesAppType(unsigned long appType);
  // The class of an OS id: 1 Windows family, 2 another known system, 3
  // NetWare; 0 for an id that is none of these (not a valid OS id). `tran` is
  // not used.
  static int getClientOSType(unsigned long osId, DBtran* tran);
  // As getClientOSType, but an unknown id is of class 2; never fails.
  static int getOSType(unsigned long osId);
  // out = osId; returns 1.
  static int getSimOSID(unsigned long osId, unsigned long& out, DBtran* tran);
  // The release id of a release text ("5.0" 9 up to "9.0" 14, compared
  // exactly). Any other text is logged, sets last error 0x40001c0 and gives 0.
  unsigned long GetRelIdFromRelStr(std::string release);
  // Whether the client's release id is at least `minimumReleaseId`. The id
  // read goes to *clientRelease when it is not null (0 when it cannot be
  // read). A client whose release cannot be read (unknown client, database
  // error) gives false; the last error is not touched.
  bool isClientAtOrAboveRelease(unsigned long clientId, unsigned long minimumReleaseId,
                                unsigned long* clientRelease, DBtran* tran);

  // ---- Client names (info/KzSimClientNames.cc).
  // The client id of the client with short name `shortName`, read in `tran`
  // (see KZSim::getClientIdFromShortName, to which it forwards).
  unsigned long getClientIdFromShortName(const std::string& shortName, std::string& errorText,
                                         unsigned long& clientId, DBtran* tran);
  // The names of the clients whose operating system is of type NetWare, each
  // once, into `reply` (Count and a heap array of Names that
  // KZSim::FreeGetAllNetwareClientNamesRsp releases). 0, or 0x4000197 with
  // the text in `errorText` (nothing allocated then).
  unsigned long getAllNWClientNames(std::string& errorText,
                                    SIM_GetAllNetwareClientNamesRsp_t* reply);

  // ---- Application ids of a newly installed agent (install/KzSimAppIds.cc).
  // Every write runs in `tran` (null: the thread's open transaction, else
  // autocommit); debug lines go under "KZSimDb::<operation>".

  // Makes the application ids of agent `appType` newly installed on client
  // `clientId`, as appIdCreateMode asks (0 the regular one, 1 the on-demand
  // one, 2 both, other values neither): the regular one at the place its
  // agent class names (the instance name argument for Lotus Notes agents,
  // `backupSetName` for type 78 when not empty), marked as its class needs;
  // for the Lotus Notes types 6, 51, 59, 77 also a transaction-log object,
  // built and marked but not created (the caller creates it); the on-demand
  // one for file-system agents other than 12. A regular or on-demand id that
  // existed already is deleted and its pointer nulled. Types 81, 106, 602,
  // 126 and 127 return 0 at once without touching the out-parameters; else
  // `regular` and `tranLog` start null, and `onDemand` is written only when
  // an on-demand id is built. `subclientsNeedConfig` / `otherIndicator` are
  // set (never cleared) for the classes that need them. 0 on success;
  // 0x14000021 for type 0, 0x40001a0 for a type with no class (when a
  // regular id is to be made), 0x40000cd when an id cannot be created,
  // 0x40000c4 when the client cannot be looked up, or ConvertToFull's code.
  // On failure the objects built stay in the out-parameters: the caller
  // deletes them, as it always does.
  unsigned long createNewAppID(unsigned long appType, unsigned long tessaryId,
                               unsigned long clientId, bool& subclientsNeedConfig,
                               bool& otherIndicator, ApplicationId*& regular,
                               ApplicationId*& tranLog, ApplicationId*& onDemand, DBtran* tran,
                               std::string instanceName, std::string backupSetName);
  // Marks a newly created regular application id as its agent type needs
  // (dummy / hidden instance, backup set and subclient), sets the system
  // state of a Windows file-system subclient and one stream for every
  // file-system subclient. 0; 0x40001b4 when it has no subclient or the
  // system state cannot be set (then also the last error).
  unsigned long setAppMgrPropsOnAppID(ApplicationId*& appId, unsigned long appType, DBtran* tran);
  // Each marks one part of `appId` (instance, backup set or subclient) dummy,
  // hidden or as the transaction-log subclient and writes it. A part that
  // cannot be read or written is logged and left as it is. Always 1.
  int setDummyInstance(ApplicationId*& appId, DBtran* tran);
  int setDummyBackupset(ApplicationId*& appId, DBtran* tran);
  int setHiddenBackupset(ApplicationId*& appId, DBtran* tran);
  int setDummySubClient(ApplicationId*& appId, DBtran* tran);
  int setHiddenSubClient(ApplicationId*& appId, DBtran* tran);
  int setTranLogSubclient(ApplicationId*& appId, DBtran* tran);
  // For agent types 65, 75, 76 and 87: backups whose indexing fails become
  // full backups. 0 (also for other types); 0x40001c7 (also the last error)
  // when the setting cannot be written.
  unsigned long ConvertToFull(unsigned long clientId, unsigned long appType, DBtran* tran);
  // Makes the SharePoint database backup set "Databases" of agent 78 on the
  // client (Tessary 2) through createNewAppID and marks its backup set and
  // subclient as SharePoint database ones (when the id was made here; one
  // that existed was marked when it was made). The application-id objects
  // are deleted on every path. createNewAppID's result.
  unsigned long sharePointAppTypeInsallUpgradeFunction(unsigned long& clientId,
                                                       std::string& instanceName, DBtran* tran);
  // Gives the agent type its APP_ZYRName row on the client: creates it when
  // there is none, clears its deleted mark when it has one (`wasDeleted`
  // then true). 0, or the record's code with the last error 0x400014d (the
  // row cannot be created) or 0x4000149 (it cannot be read or undeleted).
  unsigned long createRowInZYRNameTbl(KZApplicationType& type, bool& wasDeleted, DBtran* tran);

  // ---- Subclient and storage-policy configuration (install/KzSimSubclientConfig.cc).
  // A storage policy (archive group) id of 0 or 1 means none. A subclient
  // that is marked not real (Subclient::isNotRealSubclient), dummy or hidden
  // never gets a policy from reAssociateAllSubClients. Debug lines go under
  // "KZSimDb::<operation>"; every failure stops at once and leaves what was
  // written before it in `tran` for the caller to commit or roll back.

  // Configures the subclients of agent `appType` on the client (narrowed to
  // `instanceId` when not 0) after registration: a content-indexing agent
  // (105, 93) gets `storagePolicyId` as its index id when above 1; others
  // are associated by spAssociationMode (1: the given policy, see
  // reAssociateAllSubClients; 2: each subclient's own groups above 1 again),
  // except subclients marked deleted and, for the agents that keep one, the
  // subclient "Do Not Backup". Then, when `appId` is not 0, the default
  // content (configureSubclients), and for types 37 and 62 the instance
  // defaults (associateInstanceLevelSPs). True on success; false with the
  // last error 0x4000140 (app ids unreadable), 0x400012b (a subclient
  // cannot be had), 0x400012c (a group cannot be set) or 0x40001bf.
  bool configureSubclient(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                          unsigned long instanceId, unsigned long storagePolicyId,
                          unsigned long appId, DBtran* tran);
  // Adds the default content of agent class `appType` to the subclient of
  // application id `appId`: the agent's root (its directory delimiter), the
  // three Exchange stores for 9, or "\MB"; other types get none. 1 on
  // success (also when there is nothing to add); 0 with last error
  // 0x40000d2 when the subclient or its content cannot be had or written.
  int configureSubclients(unsigned long appType, unsigned long tessaryId, unsigned long appId,
                          DBtran* tran);
  // Sets `storagePolicyId` (whatever it is) as data and index archive group
  // of the subclient of `appId`, unless the subclient is marked not real,
  // dummy or hidden (then nothing). 0, or the last error: 0x400012b when the
  // subclient cannot be had, 0x400012c when a group cannot be set.
  unsigned long reAssociateAllSubClients(ApplicationId& appId, unsigned long appType,
                                         unsigned long storagePolicyId, DBtran* tran);
  // Sets the default index, data and command-line storage policies of each
  // of the agent's own instances on the client: in spAssociationMode 1 to
  // `storagePolicyId`, otherwise only those that have none (at most 1) and
  // only when `storagePolicyId` is at least 2. 0, or 0x40001bf (also the
  // last error) when the instances or a default cannot be read or written.
  unsigned long associateInstanceLevelSPs(unsigned long tessaryId, unsigned long clientId,
                                          unsigned long appType, unsigned long storagePolicyId,
                                          DBtran* tran);
  // Whether the subclient of app-id text `appIdText` counts for storage-policy
  // associations: not marked deleted, and neither dummy nor hidden unless it
  // is the indexing subclient (IndexingSubclientName). When it counts:
  // `valid` true and its data and index archive groups; otherwise false and
  // 0, 0. 0, or 0x400012b (also the last error) when the subclient or its
  // name cannot be had.
  unsigned long getAGIDsIfValidSC(const std::string& appIdText, bool& valid,
                                  unsigned long& dataArchiveGroup, unsigned long& indexArchiveGroup,
                                  DBtran* tran);
  // Counts the storage-policy associations of agent `appType` on the client
  // with network host name `clientHostName` (in instance `instanceName` when
  // not null or empty): for each subclient that counts (getAGIDsIfValidSC)
  // its data group and its index group each add one to `validCount` when
  // above 1, else to `invalidCount`. `agentFound` tells whether the agent
  // has any app id there. True also for an unknown client (counts 0, agent
  // not found, last error 0x40000c4) or instance (counts 0); false with the
  // last error 0x4000006 (no host name or type 0), the platform's code (no
  // Tessary id), 0x40000c4 / 0x40000c8 (the client / instance cannot be
  // read), 0x4000140 (app ids unreadable) or 0x400012b.
  bool CheckForConfiguredSC(char* clientHostName, int appType, int& validCount, int& invalidCount,
                            bool& agentFound, DBtran* tran, char* instanceName);

  // ---- Upgrade steps of a re-installed agent (install/KzSimUpgradeSteps.cc).
  // All work runs in the caller's `tran` (null: the thread's open
  // transaction, else autocommit); nothing here commits or rolls back. Debug
  // lines go under the operation's name.

  // Marks an upgrade run as going on (or not) for the steps called from now
  // on: call59UpgradeFunctions then runs the SQL upgrade procedures also
  // without an operating-system upgrade.
  void setUpgradeStepsFlag(bool on) { m_upgradeSteps = on; }
  // Brings an agent's records up to date after it was installed again: its
  // indexing subclient; for type 41 the next backups become full; for 45, 56
  // and 57 mailbox auto-discovery is switched on; for 4, 16, 70 and 81 the
  // two SQL upgrade procedures run when the OS-upgrade flag is set or the
  // upgrade-steps flag already was on entry. The upgrade-steps flag is set
  // while the steps run and is back at its entry value on return. 0, or the
  // code of the first step that failed (0x4000187 when auto-discovery cannot
  // be switched on, the database code of SqlUpgradeSchedRestoreFiles); a
  // failing Unicode step is logged only. Steps done before a failure stay in
  // `tran`.
  unsigned long call59UpgradeFunctions(unsigned long tessaryId, unsigned long clientId,
                                       unsigned long appType, DBtran* tran);
  // Creates the agent's indexing backup set and subclient (marked dummy, the
  // subclient also erase-backup) under newInstanceId, or the shared default
  // instance when none is chosen; for types 14, 54 and 8 without a chosen
  // instance, newInstanceId becomes the agent's first instance. 0 also when
  // the type keeps no index or the subclient exists already (nothing
  // changed); 0x40001c8 (GetDefaultInstance) or 0x4000183, also as the last
  // error.
  unsigned long createIndexingSC(unsigned long tessaryId, unsigned long clientId,
                                 unsigned long appType, DBtran* tran);
  // The first instance of the agent on the client into `instanceId` (0
  // first). 0, or 0x40001c8 (also the last error) when the instances cannot
  // be read or there is none.
  unsigned long GetDefaultInstance(unsigned long tessaryId, unsigned long clientId,
                                   unsigned long appType, unsigned long& instanceId, DBtran* tran);
  // Type 41 only (others: 0, nothing changed): clears "sys:last incr" and
  // "sys:last full" of the agent's subclients and records "Reason last
  // backup time cleared" 10, so their next backups are full. 0, or 0x4000182
  // (also the last error) when the cursor fails.
  unsigned long convertAllNextBackupToFull(unsigned long tessaryId, unsigned long clientId,
                                           unsigned long appType, DBtran* tran);
  // Runs the procedure SQLUnicodeSupport (it takes no input; `clientId` is
  // not passed on). 0 also when the database has no such procedure;
  // 0x40001bd (also the last error) when it fails or answers non-zero.
  unsigned long UnicodeSupportSQLClients(int clientId, DBtran* tran);

  // ---- Release and operating-system upgrade checks of an agent of a client
  // that exists already (install/KzSimUpgradeChecks.cc). All work runs in
  // the caller's `tran`; what was done before a failure stays in it.

  // The release-upgrade case of one agent (`req`, see SIM_PreConfigAllAAT_t).
  // Types 10 and 12, and any type but 13 whose NotAnUpgrade is set: true at
  // once, nothing changed. Otherwise call59UpgradeFunctions; for type 13 the
  // client is marked installed for platform 13; preConfigAATForUpgrades; for
  // type 78 its regular application id and its "Databases" set again. True
  // when done; false with the last error: the upgrade steps' code, those of
  // preConfigAATForUpgrades, 0x4000005 for a release text not terminated in
  // its field (refused before any step) or a type-78 instance name not
  // terminated in its field, or the SharePoint step's code. `value` and
  // `result` are handed on and not read.
  bool checkAndPreconfigIfUpgrade(const struct SIM_PreConfigAllAAT_t* req, char* nasText,
                                  unsigned long clientId, unsigned long tessaryId, int value,
                                  unsigned long* result, DBtran* tran);
  // Updates the application record of the agent through InstallPolicyLib
  // (simUpdateSimClientApplication) with the client's OS id and the
  // request's release text; the last number is the request's LicenseType,
  // or 3 for types 4, 16, 70 and 81. Type 13 updates the NAS clients of
  // getClientListForNAS (none); every other type the client `clientId`, and
  // sets reInstallNotDeleted. False with the last error 0x4000006 (no
  // transaction or request), 0x4000005 (a release text not terminated in its
  // field), 0x40000c4 (the client is not in the database), 0x40001bb (the
  // update failed or is missing; an existing 0x40000c2 is kept).
  bool preConfigAATForUpgrades(const struct SIM_PreConfigAllAAT_t* req, char* nasText,
                               unsigned long clientId, unsigned long tessaryId,
                               unsigned long value, unsigned long* result, DBtran* tran);
  // Has the server library (PeerInstallLib) convert the records of an older
  // agent type that `appType` replaces on the client (isUpgradeFromAppType),
  // and sets the OS-upgrade flag when it did (cleared first). Type 81 repeats
  // until nothing more is found, at most three upgrades. 0; 0x4000024
  // without a transaction; 0x4000210 when an older type is still found after
  // three upgrades; else the lookup's or the library's code.
  unsigned long checkAndDoOSUpgrade(unsigned long appType, char* clientName,
                                    unsigned long clientId, unsigned long tessaryId, DBtran* tran);

  // ---- Dummy agent types (install/KzSimDummyAppTypes.cc).
  // Configures (configure true) or de-configures dummy agent type `appType`
  // of the client through InstallPolicyLib's "PreConfigForDummyApptypes50Later"
  // (simPreConfigForDummyApptypes50Later). Its result: 0 done, -1 when the
  // entry is missing, else the library's code.
  long preConfigForDummyApptypes50Later(unsigned long clientId, unsigned long appType,
                                        unsigned long passThrough, bool configure, DBtran* tran);
  // The same, after recording `dummyAppTypes` on the object.
  long preConfigForDummyApptypes50Later(unsigned long dummyAppTypes, unsigned long clientId,
                                        unsigned long appType, unsigned long passThrough,
                                        bool configure, DBtran* tran);
  // The client's release as "<release>.<build>", its release id and build
  // (procedure simGetVersionOfClient). 0; 0x40000c8 when the client has no
  // version row or it cannot be read (the outputs are then cleared).
  unsigned long GetReleaseString(unsigned long clientId, std::string& release, int& releaseId,
                                 std::string& buildId, DBtran* tran);
  // Marks agent type `appType` installed on the client (configure) or no
  // longer installed. Already so: 0 with getAlreadyInstalledFlag() (or
  // getAlreadyUninstalledFlag()) set and nothing changed. 0x4000131 when the
  // mark cannot be read, 0x400012f when it cannot be changed (also the last
  // error). Its debug lines go to the debug log "ConfigDeconfigAppType".
  unsigned long ConfigDeconfigAppType(unsigned long clientId, unsigned long appType, bool configure,
                                      std::string clientName, DBtran* tran);
  // Configures or de-configures a dummy agent type that InstallPolicyLib
  // does not handle. Configure: records its patch row at the client's
  // release (InsertPatchInfoTbl). De-configure: deletes its patch rows, then,
  // except for the base-client types 1001 and 1045, its virtual-to-physical
  // map rows: under force those of the client as virtual or physical client,
  // otherwise those of a virtual client (with the physical node named by
  // setPhysicalClientShortName on a virtual-node removal). 0; 0x4000006 for
  // a client, agent type or Tessary id of 0; GetReleaseString's code;
  // InsertPatchInfoTbl's; 0x4000143 when the patch rows cannot be deleted;
  // or the map's code (each also the last error).
  unsigned long preConfigDirectDummyAppTypes(unsigned long tessaryId, unsigned long clientId,
                                             unsigned long appType, bool configure, DBtran* tran);

  // ---- Service-pack level (install/KzSimPatchInstallInfo.cc).
  // The highest service-pack level of agent type `appType` of the client
  // with host name `hostName` from its newest patch row (cursor
  // SimGetPatchInfo; no host name: client id 0, so type 0 reads type 1000
  // of any client and another type answers -1 without a read). 0; else the
  // last error with its text in `errorText`: 0x4000095 when the lookup or
  // the id read fails, 0x40000c8 when the cursor fails, 0x4000193 when no
  // row matches.
  unsigned long GetSPLevel(int& spLevel, std::string& errorText, const std::string& hostName,
                           int appType, DBtran* tran);

  // ---- Virtual-to-physical machine map and removal clean-up (removal/).

  // Deletes the patch rows (PatchInfo) of client `clientId` of agent type
  // `appTypeId` (0: every type), with those of its companion type (1000 ->
  // 1062, 1018 -> 1060, 1070 -> 1074, 1082 -> 1080; a companion failure is
  // only logged), in `tran` or, when null, a transaction of its own. With a
  // non-zero type nothing is deleted while the client is the physical node
  // of a virtual client. 0 (also when there was nothing to delete);
  // 0x4000005 for client id 0; the client lookup's code; 0x100000a when the
  // map cannot be read; a database code (the own transaction rolled back).
  unsigned long DeletePatchInfoTbl(unsigned long clientId, unsigned long appTypeId, DBtran* tran);
  // Kept for its callers: patch rows are written by the update packages
  // themselves. Always 0; writes nothing.
  unsigned long InsertPatchInfoTbl(unsigned long clientId, unsigned long releaseId,
                                   unsigned long appTypeId, unsigned long value,
                                   const std::string& build, DBtran* tran);
  // Cleans the replication tables of the client (ReplicationMgr::
  // CleanupByClientId) completely, partly or not at all, as removing agent
  // type `appType` (or, with platform type 2 and type 0, the MediaAgent
  // 1002) leaves the MediaAgent, the image agent (24) and the recovery
  // agents (47, 50). True when cleaned, when the other agents keep the
  // tables, and for another agent with platform type 2; false for client id
  // 0, both type and platform 0, another agent without platform type 2 (not
  // asked for), a failed installed-check or a failed clean-up. The snapshot-engine descriptions
  // go with a complete clean-up when no other client has 24, 47 or 50.
  bool deleteReplicationAndSDMTblEntries(unsigned long clientId, unsigned long appType,
                                         unsigned long platType, DBtran* tran);
  // installed = whether agent type `appType` is installed and not marked
  // deleted on the client (1002: whether the client has the MediaAgent
  // platform). 0, or 0xFFFFFFFF when that cannot be read.
  unsigned long CheckIfInstalledOnClient(unsigned long clientId, unsigned long appType,
                                         bool& installed, DBtran* tran);
  // ---- The virtual-client property and the installed check of a client
  // named by its network host name (install/KzSimVirtualClient.cc).
  // Sets (`set`: value 1 or more makes the client virtual, less physical) or
  // reads the client's virtual-client mark in `tran`; isVirtual is the mark
  // as it stands after the call. 0, or the code (also the last error) with
  // its text in `errorText`: 0x4000095 (the lookup failed or no such
  // client), 0x400018d (the set or clear failed), 0x400018e (the read
  // failed).
  unsigned long setOrGetVirtualClientProp(std::string& clientHostName, bool set, int value,
                                          bool& isVirtual, std::string& errorText, DBtran* tran);
  // installed = whether agent type `appType` of the client (empty name: the
  // Vurozir's own client, id 2) is installed and not removed; a client that
  // is not registered has nothing installed. 0, or 0x4000095 (also the last
  // error) with its text when the lookup or the installed check failed.
  unsigned long IsAlreadyInstalledOnCS(std::string clientName, unsigned int appType,
                                       bool& installed, std::string& errorText);
  // De-configures package-less agent type `appType` on the client
  // (InstallPolicyLib), and for the NDMP agent (1029) removes the client's
  // NDMP hosts. 0, or the failing step's code (ignored, with 0, while a
  // migration removes the client).
  unsigned long unInstallProperty(unsigned long clientId, unsigned long appType,
                                  const char* clientName, DBtran* tran);
  // Removes the NDMP hosts of the client through MediaClientLib, inside the
  // thread's open transaction when there is one. 0 (also for client id 0,
  // no name, or no host to remove); -1 when the library fails; the system
  // error code when the library or its entry cannot be loaded.
  unsigned long deleteEntriesFromMMS2NDMPHostInfoTbl(unsigned long clientId,
                                                     const char* clientName);
  // Whether the client's file-system agent may go: allOthersRemoved is set
  // false, with last error 0x4000176, when an agent that depends on it is
  // still installed (left as the caller preset it while agents are removed
  // for a whole client or a migration). 0 in both cases; 0x400014a (also
  // the last error) when the client's agent list cannot be read.
  unsigned long areAllOtherZYRsUnInstalled(unsigned long clientId, const char* clientName,
                                           bool& allOthersRemoved, DBtran* tran);
  // De-configures every library of the NetWare MediaAgent `maHostName`
  // (MediaAgentConfigLib's ConfigureMediaAgent, inside the thread's open
  // transaction when there is one). 0, or 0x4000163 when the library or
  // its entry is missing or the entry fails (its code in the last error).
  unsigned long DeconFigNWMALibs(const char* maHostName);
  // Whether `osId` is a NetWare operating system.
  static bool isNetWareOS(unsigned long osId);

  // ---- Removal refusal checks (removal/KzSimRefusalChecks.cc).

  // Each check answers 0 to let a removal go on, or the code that refuses
  // it (also left as the last error). Reads handed no transaction join the
  // thread's open one, so inside a removal they see its earlier writes.

  // Leaves out the running-jobs check: while areAllZYRsMarkedDeleted
  // removes the agents of a client it checked once as a whole, and while a
  // Tessary migration removes an agent.
  void setSkipRunningJobsCheck(bool on) { m_allZYRsMarkedDeleted = on; }
  void setTessaryMigrationRemoval(bool on) { m_migrationRemoval = on; }
  // False under either flag above and for agent types 13, 88, 1011 and
  // 1012; true otherwise.
  bool IsRunningJobsCheckNeeded(unsigned long appType);
  // 0 when no check is needed, when no job runs on the client (short name
  // `clientName`) or when it is already marked deleted. Else 0x40000ae:
  // jobs run (event 0x4000173 under force de-configure, 0x400014b
  // otherwise, with `appTypeName` and the client name), or whether they run
  // could not be found out (logged, no event).
  unsigned long CheckForRunningJobs(const std::string& clientName, unsigned long appType,
                                    const std::string& appTypeName);
  // For the agent types whose subclient associations are checked (24, 25,
  // 40, 47, 48, 50, 76, 87): 0x4000185 when subclients of the agent have
  // Marnock snapshot associations, hasAnyMKAssociations's code when it
  // fails; 0 otherwise and for every other type.
  unsigned long CheckForMKAssociations(int clientId, int appType, std::string hostName,
                                       const std::string& appTypeName, DBtran* tran);
  // The dependencies of one agent type. 84: 0x40001b7 when the recovery
  // points cannot be read or replication sets use the client, 0x40001ec
  // when recovery points exist or the replication check fails (its text
  // copied into the caller's buffer *errorText of `errorTextSize` bytes,
  // cut and terminated, when both are given). 65 and 75: 0x40001ed while
  // their partner (76, 87) is installed and not deleted. 1004 and the
  // Windows file-system types: the NAS checks' codes. 0 otherwise.
  unsigned long CheckIfAppTypeCanBeUninstalled(int clientId, int appType, char** errorText,
                                               size_t errorTextSize, const std::string& appTypeName,
                                               DBtran* tran);
  // Leaves `name` as it is.
  void GetBinaryName(std::string& name);
  // Whether subclients of agent type `appType` of the client (live ones,
  // by current properties) are associated with snapshots of the Marnock
  // agent (type 72): found and count. A client without that agent answers
  // 0 with count 0. 0 (last error 0x4000178 when found), 0x4000177 when
  // the agent's record cannot be read, 0x40000c8 when the count cannot.
  unsigned long hasAnyMKAssociations(unsigned long tessaryId, unsigned long clientId,
                                     unsigned long appType, const std::string& hostName,
                                     bool& found, int& count, DBtran* tran);
  // Whether a file-system agent of the client (by id, or by network host
  // name when `clientId` is 0; a name that matches no client is client 0)
  // may be removed: 0 when the client is no MediaAgent or no NAS storage
  // policy writes through it; 0x40001a4 with the first association in
  // `errorText`; 0x40000c4 when the client cannot be read; 0x100000a when
  // the statement fails (texts in `errorText`).
  unsigned long CheckIfZYRCanBeUnInstalled(const std::string& hostName, unsigned long clientId,
                                           std::string& errorText, DBtran* tran);
  // The same for the NRS agent (1004), for any client, MediaAgent or not.
  unsigned long CheckIfNRSZYRCanBeUnInstalled(const std::string& hostName, unsigned long clientId,
                                              std::string& errorText, DBtran* tran);
  // Always 0; sets no output.
  unsigned long isThisSPAssociatedWithAnyNASClient(unsigned long spId, bool& found,
                                                   std::string& name1, std::string& name2,
                                                   unsigned long& id, DBtran* tran);
  // The associations that hold on to the client (by id, or by host name
  // when `clientId` is 0): replication sets whose destination it is, its
  // active replication pairs, else one entry for its recovery points. Fills
  // `reply` (Count and List, released by KZSim::FreeCheckForFileRepSetsRspMem;
  // cleared first) and describes them in `errorText`. 0 also when some are
  // found; 0x40000c4 when the client lookup fails, 0x40001b7 when a
  // procedure fails (nothing allocated then).
  unsigned long CheckForFileRepSets(const std::string& hostName, unsigned long clientId,
                                    unsigned long appType, SIM_CheckForFileRepSetsRsp_t* reply,
                                    std::string& errorText, DBtran* tran);

  // ---- Removal of platforms, clients and agents (removal/KzSimMarkDeleteClient.cc,
  // removal/KzSimMarkDeleteApp.cc, removal/KzSimVMPMCheck.cc). Each runs in `tran`, or
  // in a transaction of its own when `tran` is null; the three call one another and
  // share the caller's transaction and this object.

  // The size of the error-text buffer a removal's caller may hand in.
  static constexpr size_t kRemovalErrorTextSize = 1024;

  // Removes platform `platformType` (4 base client, 2 MediaAgent, 1 the
  // remaining type) of the client (by id, or by name when `clientId` is 0),
  // after the checks that may refuse it; the client is marked deleted when
  // its last platform goes, and removed on a hard delete of the MediaAgent.
  // True when removed, and when there is nothing to do (last error 0x400009b
  // for a client already deleted, 0x40000a3 for a platform it lacks); false
  // with the reason in the last error; nothing is written then, except that
  // a refusal by the virtual-to-physical map (0x40001fc) keeps what the map
  // check removed (committed when the transaction is this call's own).
  // `errorText`, when given, is a buffer of kRemovalErrorTextSize bytes that
  // gets the media-management error number (decimal) of a failed host
  // removal. `unused` is not read.
  bool markDeleteClient(unsigned long clientId, const char* clientName, unsigned long platformType,
                        char** errorText, bool hardDelete, DBtran* tran, unsigned long unused);
  // Marks the client's live update-agent row uninstalled. 0 (also when it
  // has none) or -1; `message` says what happened in every case.
  int setUAAsUninstalled(unsigned long clientId, DBtran* tran, std::string& message);
  // Whether the base platform of the client may go: every agent already
  // marked deleted (agent 106 passes without force), or, under force
  // de-configure, removed here. The client's map rows as physical node go.
  // False also when the agent list cannot be read (its code stays the last
  // error) and when jobs run on the client (0x40000ae) or that cannot be
  // found out.
  bool areAllZYRsMarkedDeleted(unsigned long clientId, unsigned long tessaryId,
                               const char* clientName, DBtran* tran);
  // De-configures every dummy agent type of the client at base-client
  // removal. 0, an error code, or all bits set when the agents cannot be read.
  unsigned long deConfigAllDummyAppTypes(unsigned long clientId, unsigned long tessaryId,
                                         const char* clientName, DBtran* tran);
  // Removes agent type `appType` from the client (by id, or by name when
  // `clientId` is 0), after the checks that may refuse it. `platformType` is
  // only logged; `reserved` and `unused` are not read. `errorText` as for
  // markDeleteClient (handed to the refusal checks). True when removed;
  // false with the reason in the last error, everything written in an own
  // transaction rolled back; except a refusal by CheckForVMPMAssociatons
  // (0x40001fc), after which an own transaction commits what that check
  // detached. A node removal naming an unknown physical node fails with the
  // name lookup's code.
  bool markDeleteClientApplication(unsigned long clientId, const char* clientName,
                                   unsigned long platformType, unsigned long appType,
                                   unsigned long reserved, char** errorText, DBtran* tran,
                                   unsigned long unused);
  // The virtual-to-physical map's say on removing agent or platform type
  // `appType` of the client: for a virtual client, removes the physical nodes
  // that are its alone and its map rows; for a physical client, refuses while
  // virtual clients depend on it, or removes its map rows. `bCanUnInstall`
  // tells whether the removal may go on. 0 when the check worked, else an
  // error code (also the last error). `unused` and `clientLevel` are not read.
  int CheckForVMPMAssociatons(int clientId, int appType, int unused, int physicalClientId,
                              bool clientLevel, bool& bCanUnInstall, DBtran* tran);

  // ---- Instance removal and library-backed updates (removal/KzSimInstanceRemoval.cc,
  // removal/KzSimLibraryUpdates.cc). Called by the host and other Vurozir components.

  // Marks instance `instanceId` of agent `appType` of the client (by id, or
  // by name when `clientId` is 0) deleted, or re-enables it when
  // `reEnable`, through PeerInstallLib's "simCSMarkDeleteClientInstance" in
  // `tran` (or a transaction of its own, committed on success). Marking
  // deleted with type or instance id 0 changes nothing and succeeds. Info
  // event 0x400011b / 0x400011c (0x400011d / 0x400011e for a Lotus Notes
  // type) with the instance's name. False when the client cannot be found,
  // jobs run on it (last error 0x40000ae, event 0x400014b) or whether they
  // run cannot be found out, or the agent's deleted mark cannot be read (the
  // read's code): no transaction is started then. False too when the entry
  // fails (its code in the last error) or the commit fails: a transaction of
  // its own is rolled back, so nothing is written; a caller's transaction is
  // left to the caller, holding whatever the entry wrote before it failed.
  // `errorText` and `platformType` are not written or used beyond the log.
  bool markDeleteClientInstance(unsigned long clientId, const char* clientName,
                                unsigned long platformType, unsigned long appType,
                                unsigned long instanceId, char** errorText, DBtran* tran,
                                bool reEnable);
  // markDeleteClientApplication (no error text) while a Tessary migration
  // removes the agent: the migration flag is set for that call only
  // (setTessaryMigrationRemoval) and cleared whatever the result.
  bool markDeleteClientApplicationForCCMig(unsigned long clientId, const char* clientName,
                                           unsigned long platformType, unsigned long appType,
                                           DBtran* tran);
  // Updates the patch-baseline status of agent `appType` of the client
  // through PatchBaselineLib's "UpdateBaselineStatusForAppType" in `tran`.
  // True when the entry succeeded; the library is then closed. False when
  // the library or its entry cannot be loaded or the entry fails; the
  // library stays loaded until a later success.
  bool UpdateBaselineStatus(unsigned long clientId, unsigned long appType, DBtran* tran);
  // Hands the four texts and `value` to SharePointConfigLib's
  // "srmSPWebServerConfiguration" in `tran`; its return value goes to
  // `result`, its error code and text to `errorCode` and `errorText`. True
  // when the result and the error code are both 0; the library is then
  // closed. False when the library or its entry cannot be loaded, or the
  // entry answers a failure (the library stays loaded until a later
  // success), and for a `value` above 32 bits, which the entry cannot take
  // whole: last error 0x4000005, nothing is loaded or called, and the
  // outputs are untouched.
  bool UpdateSRMDB(const std::string& text1, const std::string& text2, const std::string& text3,
                   const std::string& text4, const uint64_t& value, int& errorCode,
                   std::string& errorText, int& result, DBtran* tran);

  // ---- Registration and pre-configuration status (install/KzSimRegistration.cc).

  // Whether a client with network host name `hostName` and short name
  // `shortName` may be installed; to run before the install writes any
  // client row. `exists` tells whether the host name is known. For a known
  // client a short name that differs (letter case aside) renames it, unless
  // it is the Vurozir's own client (0x40001ac) or another client holds the
  // new name (0x40000bc, event 0x4000148); a rename posts event 0x400011a.
  // For an unknown host name a short name another client holds refuses the
  // install (0x40000bc, event 0x4000148). 0 when acceptable; else the code,
  // also the last error, except that a failed lookup returns the lookup's
  // code (last error 0x40000c4) and a failed update the update's (last
  // error 0x40000c9); the caller rolls back then. Empty names: 0x4000006.
  unsigned long checkIfClientIsValid(const std::string& hostName, const std::string& shortName,
                                     bool& exists, DBtran* tran);
  // Records `patchDirectory` as the client's local patch location with the
  // location flag 1, when installing platform 2 (MediaAgent), or platform 4
  // (base client) on a client without a MediaAgent or whose MediaAgent has
  // no location yet. Nothing for the Vurozir's own client or an empty
  // directory. The location and the flag are written together or not at
  // all. Always 0: problems are logged. `clientId` is not read.
  unsigned long setPatchLocation(unsigned long clientId, class KZClient& client,
                                 class ClientProperties& properties,
                                 const std::string& patchDirectory, unsigned long platformType,
                                 DBtran* tran);
  // Whether the OR of the client's platform types (excluding those marked
  // deleted when `excludeDeleted`) shares a bit with `platformMask`; false
  // when they cannot be read.
  bool isAlreadyInstalled(class KZClient& client, unsigned long platformMask, DBtran* tran,
                          bool excludeDeleted);
  // Whether the first file-system agent type recorded on the client (deleted
  // ones included, ascending by type) is live: `installed`; a later
  // file-system type is not looked at. 0, or -1 when the agent list cannot
  // be read (`installed` false).
  int isFileSystemAlreadyInstalled(unsigned long clientId, bool& installed, DBtran* tran);
  // Whether two operating-system ids are of the same class (getClientOSType).
  // False with last error 0x4000199 when either is of no class, 0x40001ad
  // when the classes differ.
  bool isCompatibleOS(unsigned long srcOSId, unsigned long destOSId, DBtran* tran);
  // Posts the outcome of a client's configuration with `clientName` and
  // `text` as its arguments: 0x4000023 and 0x40000b9 an Info event of that
  // id; 0x4000024 a Critical event whose id is `errorCode` (0x4000024 when
  // that is 0), which becomes the last error; any other id writes the text
  // of `errorCode` to the debug log and makes `messageId` the last error.
  void logClientPreConfigStatus(unsigned long messageId, const char* clientName, const char* text,
                                unsigned long errorCode, bool success);
  // logClientPreConfigStatus, then, when `endTransaction` and `tran` is
  // given: commits `tran` on `success`, else rolls it back, and deletes it
  // (the caller's pointer is stale afterwards). With `endTransaction` false
  // the transaction is left to the caller. A commit is tried before the
  // status is posted: when it fails, the work is rolled back and the failure
  // is posted instead (last error 0x400000e). True when the outcome stands
  // as `success` says; false after a failed commit.
  bool exitPreConfig(unsigned long messageId, const char* clientName, const char* text,
                     unsigned long errorCode, bool success, bool endTransaction, DBtran* tran);
  // Kept for callers of the older form; do nothing and return 1.
  int processClient(const struct SIM_PreInstallReq_t* request, DBtran* tran);
  int processAllApplicationAgents(const struct SIM_PreConfigAllAAT_t* request,
                                  unsigned long* result, unsigned long flags, DBtran* tran);
  // Registers agent `appType` on client `clientId` in the caller's `tran`:
  // a fresh install creates its application ids (by appIdCreateMode) and
  // indexing subclient; a re-install re-enables what a removal marked deleted
  // (`markedDeleted`: the caller found the agent so) and runs the upgrade
  // steps, or only sets reInstallNotDeleted; a Lotus Notes install finds the
  // instance whose path (after the 0x12 of `instanceName`) it names or adds
  // it. Then the subclients are configured with `storagePolicyId` unless
  // skipSubclientConfig. `appNumber` gets the agent's application id number
  // where one is read (else 0); newInstanceId the new instance on a fresh
  // install, lotusNotesInstanceId the Lotus Notes instance. 0; 0x400014c (the agent's application ids or type cannot be
  // read or un-deleted), 0x40000cd (a Lotus Notes instance or
  // transaction-log application id cannot be had), 0x4000198 (the
  // subclients cannot be configured), or the failing step's code. Nothing is
  // undone here on failure: the caller rolls back.
  unsigned long createAppIdsIfReqd(unsigned long tessaryId, unsigned long clientId,
                                   unsigned long appType, std::string instanceName,
                                   unsigned long& appNumber, unsigned long storagePolicyId,
                                   const char* clientName, DBtran* tran, bool markedDeleted);

  // ---- Client activation, the migration counter and the pre-configuration
  // entries of agents configured elsewhere (install/KzSimActivation.cc).

  // Activates the client named `clientName` (short name) in the job manager:
  // PeerInstallLib's "simCSActivateClient" gets the Tessary id, the client
  // id, `value` (the switch of activity `activityType`), `number` and the
  // focus, in `tran`. False with the last error: 0x4000006 without a name,
  // 0x4000005 for a value wider than an int, 0x4000123 when no Tessary id is
  // configured, the lookup's code (100 for an unknown client, also posted as
  // an error event), or the library's (see loadSimCSActivateClient).
  bool activateClient(const char* clientName, unsigned long value, int number,
                      simJMActivityType activityType, DBtran* tran);
  // simUpdateSimClientApplication with the same arguments, and its answer.
  bool updateSimClientApplication(unsigned long clientId, unsigned long osId,
                                  const char* releaseText, unsigned long value4,
                                  unsigned long appType, unsigned long value6,
                                  unsigned long number, DBtran* tran);
  // Writes the counter "startMigAFile" of QZCounter with next_h and next_l
  // both the largest archFile id (0 when there is none), unless it exists
  // (then nothing changes). In `tran`, else in a transaction of its own.
  // True; false with last error 0x40000c8 when a read or the insert fails
  // (an own transaction rolled back), or the commit's code.
  bool updateCounterTblForMigration(DBtran* tran);
  // Accept the request and do nothing: 1, except processEXMBAgent, 0.
  int processEXDBAgent(const struct SIM_PreConfigEXDBReq_t* request);
  int processEXDBAgentV2(const struct SIM_PreConfigEXDBReqV2_t* request);
  int processEXMBAgent(const struct SIM_PreConfigEXMBReq_t* request);
  int processEXMBAgentV2(const struct SIM_PreConfigEXMBReqV2_t* request);
  int processNetwareAgentV2(const struct SIM_PreConfigNetwareReqV2_t* request);
  int configNASMediaAgent(const struct SIM_NASMAConfigReq_t* request);
  int processClientV2(const struct SIM_PreInstallV2Req_t* request, DBtran* tran);
  int processClientV3(const struct SIM_PreInstallV3Req_t* request, DBtran* tran);
  int processClientV4(const struct SIM_PreInstallV4Req_t* request, DBtran* tran);
  // Takes away the on-demand mark of the backup set of application id
  // `appId` (BackupSet::setOnDemand(false), written at once, joining the
  // thread's open transaction). Always 0, whatever happens.
  int preConfigForProxyHost(unsigned long tessaryId, unsigned long appId, DBtran* tran);

  // ---- The system-state flag of a Windows file-system agent's subclients
  // (types 11, 33, 34, 42, 43; install/KzSimSystemState.cc). Debug lines go
  // under "KZSimDb::<operation>".

  // Whether a subclient of the agent carries the flag, into `present`
  // (false for other types, without reading the database). 0; 0x4000140
  // when the application ids cannot be read; 0x400012b when one has no
  // backup set or subclient, or its flag cannot be read. Also the last error.
  unsigned long checkIfSystemStateSCPresent(unsigned long tessaryId, unsigned long clientId,
                                            unsigned long appType, bool& present, DBtran* tran);
  // Clears the flag on the agent's default subclient (none: nothing).
  // `tessaryId` is not read. 0, or 0x4000184 (also the last error) when the
  // default subclient cannot be read or its flag not cleared.
  unsigned long clear42SysStateFlag(unsigned long tessaryId, unsigned long clientId,
                                    unsigned long appType, DBtran* tran);
  // For a virtual client: clears the flag on its default Windows subclient
  // (cursor SimGetWndsDefSC); a client that is not virtual, has no such
  // subclient, or whose subclient is gone, is left alone. 0, or the last
  // error's low 32 bits: 0x40001ce (the virtual-client mark cannot be read),
  // 0x40001b9 (the cursor failed), 0x40001ba (the subclient cannot be read
  // or its flag not cleared).
  int ClearSystemStateIfVirtualClient(int clientId, DBtran* tran);
  // Kept for callers; do nothing and return 0.
  int createSystemStateSC(unsigned long tessaryId, unsigned long clientId, unsigned long appType,
                          DBtran* tran, unsigned long firstId, unsigned long secondId);
  int createSystemStateSCForW2KClientUpgradesTo50(unsigned long tessaryId, unsigned long clientId,
                                                  unsigned long appType, DBtran* tran);

  // ---- Agent and domain settings stored at install, and the settings the
  // agent settings requests change (install/KzSimAgentSettings.cc). Those
  // that take a DBtran* and own no caller's transaction run in one of their
  // own, rolled back on any failure; a caller's is neither committed nor
  // rolled back. No password (nor the SharePoint account's name) is logged.

  // Stores the index-cache directory and account of the MediaAgent whose
  // network host name is `clientHostName` (password enciphered; a null user
  // or password is empty; `shared` is only logged). 0; 0x4000006 without a
  // host name or directory; 0x40000c4 for an unknown host name; 0x4000099
  // when the client is no MediaAgent (it has no media-agent record, which
  // only the MediaAgent's install makes); 0x4000005 for a value too long to be read back
  // whole; or the record's or the commit's code. Also the last error.
  int moveIndexCacheInfoToDB(char* clientHostName, bool shared, char* indexCacheDir,
                             char* userName, char* password, DBtran* tran);
  // Sets the Exchange server name of the instance of application id
  // `appNumber`. False with last error 0x4000006 (null name, type 0), the
  // platform's code or 0x4000098 when it gives none (no Tessary id),
  // 0x400012d (no instance) or 0x40000d2.
  bool SetExchangeServerNameInCSDB(char* serverName, int appType, unsigned long appNumber,
                                   DBtran* tran);
  // Stores the remote SQL account of SharePoint agent 69, 78 or 89 of the
  // client named (host name) in the request; other types change nothing.
  // 0; 0x4000006 for a null request or text; 0x40000c4 unknown client;
  // 0x40000d2 refused (the password is not tried after a refused name);
  // `errorText` begins "setSQLInfoSharePointDB: " and holds the reason.
  unsigned long setSQLInfoSharePointDB(const SIM_SetSQLInfoSharePointV2DBReq_t* request,
                                       std::string& errorText);
  // Sets the client's search web server from the client property
  // "Desktop Search Server" when it has none. Always 0.
  int preConfigWebServerforExch(unsigned long clientId, DBtran* tran);
  // Gives the domain the alert sender "<OEM e-mail>@<Vurozir host>" unless
  // it has one. 0; the platform's code or 0x4000098 when it gives none (no
  // Tessary id), 0x40000c4 (no Vurozir host name; nothing stored),
  // 0x400015a (no e-mail setting), 0x4000123 or 0x40000d2.
  unsigned long setFTPValues(long oemId, DBtran* tran);
  // Sets global-filter mode `mode` (0 "DO NOT USE", 1 "ALWAYS USE", 2
  // "AUTOMATIC") on every subclient of agent `appType` of the client but the
  // indexing, hidden and dummy ones. 0; 0x4000005 for another mode (nothing
  // changed); 0x400012b when a subclient cannot be read or written (all
  // rolled back); or the commit's code.
  unsigned long EnableGlobalFilters(int clientId, int appType, int mode, DBtran* tran);
  // Switches the SQL instance discovery of the client's agent 81. 0 or the
  // record's code.
  unsigned long enableSQLInstanceAutoDiscovery(unsigned long clientId, bool enable,
                                               DBtran* tran);
  // Whether `storagePolicyId` names a storage policy (ArchGroup): ids up to
  // 1 mean none. 0; 0x4000006 with the reason in `errorText` when it names
  // none; or the query's code with its text.
  unsigned long checkStoragePolicy(unsigned long storagePolicyId, std::string& errorText,
                                   DBtran* tran);
  // Starts the first backup of `content` for agent `appType` of the client
  // (host name): its on-demand backup set, created, marked and given
  // `storagePolicyId` when there is none (committed before the backup
  // starts), handed to PeerInstallLib's "simCSStartFirstBackup". 0;
  // 0x4000006 (nothing changed) when `storagePolicyId` names no storage
  // policy (checkStoragePolicy); 0x4000098, 0x400009d, 0x40000c8,
  // 0x40000cd, 0x4000191 or the entry's code, with the reason in
  // `errorText`.
  unsigned long StartFirstBackup(const std::string& clientName,
                                 const std::vector<std::string>& content, int appType,
                                 int storagePolicyId, std::string& errorText, DBtran* tran);

  // ---- Installer settings (info/KzSimInstallerSettings.cc).
  // Whether a scheduled admin task exists into `exists`: of type 5785 (the
  // Vurozir's own) for selector 0, else of type 5784 bound to client
  // `clientId` by a parameter of type 4309. 0 (false when none), or the
  // read's code (exists false).
  unsigned int IsScheduleExists(int selector, int clientId, bool& exists);
  // The login link of the support portal: kSorvellPortal, "?guid=" and the
  // encoded text of the portal user name, the stored (enciphered) portal
  // password and the portal page, joined by backquotes. 0; the global
  // parameters' code when the account cannot be read (100: none stored);
  // 0xFFFFFFFF when the stored password does not decipher or the text is
  // longer than kSorvellMaxText. `link` is untouched on failure.
  unsigned int simGetSorvellLink(std::string& link);
  // The substitution code of the portal link: each letter or digit becomes
  // the one 13 places further on in "A..Za..z0..9" (wrapping); any other
  // byte becomes "%XX" (upper-case hexadecimal), so the link is a valid
  // address. False, `out` untouched, for a text over kSorvellMaxText bytes.
  static bool encode(const std::string& in, std::string& out);
  static constexpr const char* kSorvellPortal = "https://support.sorvell.example/login";
  static constexpr const char* kSorvellPage = "home.aspx";
  static constexpr size_t kSorvellMaxText = 1024;

  // ---- Client groups (info/KzSimClientGroups.cc). The Tessary is always
  // id 2, the Vurozir's own.
  // The Tessary's client groups into `groups` (cleared first), in the
  // database's order. 0; 0x40001d0 (the last error, with the read's text)
  // when the list cannot be read.
  unsigned long GetAllClientGroups(std::vector<_SIM_CLIENT_GROUP>& groups);
  // Adds the client of `clientShortName` to the groups of `groups` that
  // exist (found by name; the ids given are not read), keeping the groups
  // it is in already. 0, also when there is nothing to do (no group, an
  // empty name, no group found); else the last error with its text:
  // 0x40000c4 the client was not found, 0x40001d1 a group could not be
  // read or the association could not be stored (nothing is stored then).
  unsigned long SetClientGroupAssociation(const std::string& clientShortName,
                                          std::vector<_SIM_CLIENT_GROUP> groups);
  // The ids of the groups of `groups` found by name in the Tessary, in
  // order, into `groupIds` (cleared first); a group not found is logged and
  // skipped. 0; the lookup's code when a group could not be read (the last
  // error text says which; `groupIds` is empty then).
  unsigned long GetValidClientGrpList(const std::vector<_SIM_CLIENT_GROUP>& groups,
                                      std::list<unsigned long>& groupIds);

  // ---- Localised event-message tables (install/KzSimEventMessages.cc).
  // Rebuilds EvLocaleMsgs and EvLocaleMsgArgInfo from the event catalogue,
  // every subsystem of SsId_MsgList in every locale of evLocales, in a
  // transaction of its own, then refreshes the alert templates in a second
  // one. 0; 0x400014e when the message tables could not be rebuilt (their
  // old rows stay; also when no text at all would be stored); 0x40001ae when
  // they were rebuilt and committed but the alert templates were not
  // refreshed.
  unsigned long PopulateOstrelEventMessages();

 private:
  // startTransaction and startReadTransaction: `write` picks the kind.
  void beginTransaction(bool& own, DBtran*& tran, bool write);
  // The Tessary id of this Vurozir into `id`; false, with its last error
  // taken and posted as an error event, when the installation has none.
  bool vurozirTessaryId(unsigned long* id);
  // Resolves `entry` of PeerInstallLib through `lib`; null with the last
  // error set (and `missing`, when not null, written under `tag`).
  void* peerEntry(KZPI_Library& lib, const char* tag, const char* missing);
  // The result of a PeerInstallLib entry: 0 gives true; another code
  // becomes the last error (with an error event when `event`) and gives false.
  bool peerResult(int code, bool event);

  bool m_osUpgrade;                       // checkAndDoOSUpgrade -> call59UpgradeFunctions
  unsigned long m_lastError;              // message id or error code of the last failure
  bool m_warningsFail;                    // warnings fail (true) or pass
  KZSimEvMgr m_evMgr;                     // every debug line and event of the object
  bool m_alreadyInstalled;                // ConfigDeconfigAppType found nothing to configure
  bool m_alreadyUninstalled;              // ConfigDeconfigAppType found nothing to de-configure
  unsigned long m_dummyAppTypes;          // preConfigForDummyApptypes50Later
  int m_localeId;                         // setLocaleId
  DBtran* m_tran;                         // the caller's transaction, not owned
  unsigned long m_work13;                 // no user outside the constructors
  unsigned long m_work14;                 // no user outside the constructors
  bool m_migrationRemoval;                // markDeleteClientApplicationForCCMig
  bool m_preConfigAppForCCMigInProgress;  // setPreConfigAppForCCMigInProgress
  bool m_forceDeConfig;                   // setForceDeConfig
  bool m_upgradeSteps;                    // set by call59UpgradeFunctions around its steps
  bool m_work20;                          // no user in this system
  std::string m_lastErrorText;            // getLastError(std::string&)
  bool m_ignoreVMPMAssocs;                // setIgnoreVMPMAssocs
  bool m_allZYRsMarkedDeleted;            // areAllZYRsMarkedDeleted
  bool m_virtualNodeUnInstall;            // setVirtualNodeUnInstall
  std::string m_physicalClientShortName;  // set/getPhysicalClientShortName
  unsigned long m_releaseIdBfrUpgrade;    // set/getReleaseIdBfrUpgrade
  unsigned long m_first_clientid_uninstall_cluster;  // first client of markDeleteClient
  bool m_insideClientRemoval;             // set by markDeleteClient, never cleared
  bool m_basePatchRowsStay;               // the base stays: the map check keeps its patch rows
  bool m_work30;                          // no user outside the constructors

  // createNewAppID: whether agent 78 of a client at release 8.0 or later has
  // its regular application id on the set renamed "Documents" already.
  bool sharePointDocumentsExist(unsigned long clientId, unsigned long tessaryId, DBtran* tran);
  // CheckForVMPMAssociatons: removes platform `appType` (1002, 1001 or 1045)
  // of physical node `node`, which serves virtual client `clientId` alone.
  // -1 with `code` set when the node's map row or the removal failed; 0 when
  // the removal succeeded and the node's patch rows of `appType` are no
  // longer to be deleted (the node is gone, or its base stays); 1 when they
  // are.
  int RemoveOwnNode(int clientId, int node, int appType, unsigned int& code, DBtran* tran);

  // ---- What one client removal looks up once (removal/KzSimRemovalScope.cc)
  // The outermost markDeleteClient holds a RemovalScope: while it lives,
  // the PeerInstallLib entries and the Tessary id are looked up at their
  // first use and kept, not looked up again for each agent removed; they are
  // let go when that markDeleteClient returns.
  class RemovalScope;
  struct RemovalLookups;
  // Tests hold a scope of their own around the calls a removal makes.
  friend struct RemovalScopeProbe;
  // `lib`'s entry, kept for the removal; as peerEntry outside a removal.
  void* removalPeerEntry(KZPI_Library& lib, const char* tag, const char* missing);
  // The Tessary id of this Vurozir (0 with `vurozir`'s last error when it
  // has none), kept for the removal once read.
  unsigned long removalTessaryId(KZPI_Vurozirr& vurozir);
  // Whether client `clientId` was found during this removal, so need not be
  // read again to be known to exist (false outside a removal); a client is
  // noted once read, and forgotten when the removal takes its row away.
  bool removalClientKnown(unsigned long clientId) const;
  void removalNoteClient(unsigned long clientId, bool present);
  // The short and host names getClientInfo read of client `clientId` during
  // this removal (false when none were kept); kept until the client is
  // forgotten.
  bool removalClientNames(unsigned long clientId, std::string& shortName,
                          std::string& hostName) const;
  void removalNoteClientNames(unsigned long clientId, const std::string& shortName,
                              const std::string& hostName);
  // The virtual mark of client `clientId` as read during this removal, or
  // null when it was not read (or outside a removal).
  const bool* removalVirtualMark(unsigned long clientId) const;
  void removalNoteVirtualMark(unsigned long clientId, bool isVirtual);
  // The association count the map check has just read for the physical
  // node whose patch rows it then deletes: DeletePatchInfoTbl takes it
  // instead of reading the same rows again (clientId 0: none).
  struct KnownAssociations {
    unsigned long clientId = 0;
    int count = 0;
  };
  unsigned long DeletePatchInfoTbl(unsigned long clientId, unsigned long appTypeId, DBtran* tran,
                                   const KnownAssociations& known);
  // CheckIfInstalledOnClient for checks made one after another with no
  // change between them: the client's installed agents are read into
  // `kept` by the first check that needs them and taken from there after.
  unsigned long CheckIfInstalledOnClient(unsigned long clientId, unsigned long appType,
                                         bool& installed, DBtran* tran,
                                         std::optional<std::list<_appTypeCodePair>>* kept);
  std::shared_ptr<RemovalLookups> m_removalLookups;  // only while a removal runs
};

#endif  // KZSIM_KZSIMDB_H_
