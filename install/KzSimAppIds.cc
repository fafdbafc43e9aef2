// KZSimDb: the application ids of a newly installed agent (its regular,
// on-demand and Lotus Notes transaction-log application ids), the marks
// their agent classes need, the SharePoint database backup set, the agent's
// APP_ZYRName row and the convert-to-full setting of some file-system agents.
#include <strings.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "KzSim/KzSimDb.h"
#include "install/KzSimIdRanges.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/backup_set.h"
#include "platform/records/instance.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"
#include "platform/records/subclient.h"

namespace {

// Creates the application ids of an agent type on a client, driven by tables of type ranges.
// createNewAppID finds the type's row in kClasses, builds the regular id from it (and a log id
// where the row asks), creates it, marks its parts and then deals with the on-demand id.
// appIdCreateMode decides what is made: 0 the regular id, 1 the on-demand id, 2 both. The ids are
// handed out through pointers that the caller must delete, also after an error. Failed marks are
// logged without stopping the work, while failures of creation, client lookup and ConvertToFull
// are returned.
constexpr unsigned long kErrInvalidAppType = 0x14000021;
constexpr unsigned long kErrNoAppTypeClass = 0x40001a0;
constexpr unsigned long kErrAppIdCreate = 0x40000cd;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrAppMgrProps = 0x40001b4;
constexpr unsigned long kErrConvertToFull = 0x40001c7;
constexpr unsigned long kErrZYRNameRead = 0x4000149;
constexpr unsigned long kErrZYRNameCreate = 0x400014d;

// The archive backup set of the migration and mailbox-archive agents.
const char DEF_MIG_SET[] = "defaultArchiveSet";
// The SharePoint agent and the names of its backup sets from release 8.0
// (release id 13) on.
constexpr unsigned long kSharePointAppType = 78;
// Used both when looking for the "Documents" set and when renaming to it. The two tests have to
// agree, or a renamed set would not be found again.
constexpr unsigned long kRelease80 = 13;
const char kSharePointDatabasesSet[] = "Databases";
const char kSharePointDocumentsSet[] = "Documents";
// Agents of types above this have no class.
constexpr unsigned long kHighestClassifiedAppType = 652;

using kzsim::IdRange;
using kzsim::InRanges;

// Agent types that get no application id from here: their registration
// makes their tree itself.
const IdRange kNoAppId[] = {{81, 81}, {106, 106}, {126, 127}, {602, 602}};

// Where the regular application id of an agent class sits.
enum class InstanceOf { kDefaultId, kDefaultName, kOracle, kSAP, kArgument };
// Says which name the backup set gets. kArgument takes the caller's name and falls back to the
// default name when that is empty.
enum class BackupSetOf { kDefault, kDummy, kArchive, kClassicMigration, kContent, kArgument };

// The agent types of a class, as ranges.
struct Ranges {
  // Points into one of the static tables and owns nothing.
  const IdRange* begin;
  size_t count;
};

// Takes the count from the array's type, so a range added to a table is picked up without changing
// a number elsewhere. For kSAP, with its two ranges, it gives a count of 2.
template <size_t N>
constexpr Ranges Of(const IdRange (&ranges)[N]) {
  return Ranges{ranges, N};
}

// One row of the table that replaces a branch per agent type. The first three fields say which
// types it covers and which names their ids get; the four flags follow in the order declared here,
// and the rows of kClasses fill them by position.
struct AppIdClass {
  Ranges types;
  InstanceOf instance;
  BackupSetOf backupSet;
  // Copied to the caller's flag of the same name when true; false leaves the caller's flag alone.
  bool subclientsNeedConfig;
  bool otherIndicator;
  bool tranLog;     // a Lotus Notes transaction-log application id too
  bool ownTessary;  // Tessary id 2 instead of the argument
};

// A range names its first and last type, both included: {10, 13} covers 10, 11, 12 and 13, and {1,
// 1} just type 1.
const IdRange kPlainTypes[] = {
    {1, 1},     {10, 13},   {17, 21},   {24, 25},   {28, 29},   {33, 34},  {36, 36}, {40, 43},
    {47, 48},   {50, 50},   {63, 65},   {71, 72},   {74, 76},   {84, 84},  {86, 87}, {91, 91},
    {107, 107}, {121, 121}, {124, 124}, {131, 131}, {600, 600}, {604, 605}};
const IdRange kOracleIndicated[] = {{2, 2}, {22, 23}, {601, 601}};
// 126 and 127 would belong here; they get no application id at all.
const IdRange kOracle[] = {{3, 3}, {5, 5}, {104, 104}, {125, 125}, {128, 128}};
const IdRange kLotusNotesWithLogs[] = {{6, 6}, {51, 51}, {59, 59}, {77, 77}};
const IdRange kLotusNotes[] = {{7, 7}, {52, 52}, {60, 60}};
const IdRange kNamedInstance[] = {{8, 9},   {14, 15}, {26, 27}, {30, 32}, {35, 35},
                                  {44, 44}, {46, 46}, {53, 55}, {69, 69}, {606, 607}};
const IdRange kOracleDummySet[] = {{37, 37}, {62, 62}};
const IdRange kArchive[] = {{45, 45}, {56, 57}, {67, 68}, {82, 82}, {89, 89}};
// 106 would belong here; it gets no application id at all.
const IdRange kMigration[] = {{58, 58}, {66, 66}, {73, 73}, {83, 83}};
const IdRange kSAP[] = {{61, 61}, {79, 79}};
const IdRange kSharePoint[] = {{78, 78}};
const IdRange kClassicMigration[] = {{85, 85}};
const IdRange kLotusNotesArchive[] = {{90, 90}};
const IdRange kContentDefaultId[] = {{93, 93}};
const IdRange kContentNamed[] = {{105, 105}};
const IdRange kNamedDummySet[] = {{650, 650}, {652, 652}};

// No type appears in two of these rows, so their order has no effect on the result. Keep it so
// when adding a type, since ClassOf stops at the first match. As an example, type 6 falls into
// kLotusNotesWithLogs: its instance name comes from the caller, its set is the default one, and
// the third flag asks for a log id.
const AppIdClass kClasses[] = {
    {Of(kPlainTypes), InstanceOf::kDefaultId, BackupSetOf::kDefault, false, false, false, false},
    {Of(kOracleIndicated), InstanceOf::kOracle, BackupSetOf::kDefault, true, true, false, false},
    {Of(kOracle), InstanceOf::kOracle, BackupSetOf::kDefault, true, false, false, false},
    {Of(kLotusNotesWithLogs), InstanceOf::kArgument, BackupSetOf::kDefault, false, false, true,
     false},
    {Of(kLotusNotes), InstanceOf::kArgument, BackupSetOf::kDefault, false, false, false, false},
    {Of(kNamedInstance), InstanceOf::kDefaultName, BackupSetOf::kDefault, false, false, false,
     false},
    {Of(kOracleDummySet), InstanceOf::kOracle, BackupSetOf::kDummy, true, false, false, false},
    {Of(kArchive), InstanceOf::kDefaultName, BackupSetOf::kArchive, false, false, false, false},
    {Of(kMigration), InstanceOf::kDefaultId, BackupSetOf::kArchive, false, false, false, false},
    {Of(kSAP), InstanceOf::kSAP, BackupSetOf::kDefault, true, false, false, false},
    {Of(kSharePoint), InstanceOf::kDefaultName, BackupSetOf::kArgument, false, false, false, false},
    {Of(kClassicMigration), InstanceOf::kDefaultId, BackupSetOf::kClassicMigration, false, false,
     false, true},
    {Of(kLotusNotesArchive), InstanceOf::kArgument, BackupSetOf::kArchive, false, false, false,
     false},
    {Of(kContentDefaultId), InstanceOf::kDefaultId, BackupSetOf::kContent, false, false, false,
     false},
    {Of(kContentNamed), InstanceOf::kDefaultName, BackupSetOf::kContent, false, false, false,
     false},
    {Of(kNamedDummySet), InstanceOf::kDefaultName, BackupSetOf::kDummy, false, false, false, false},
};

// Returns a pointer into the static table, or null for a type that no row covers. A number below
// the upper limit can still be without a class: 651 lies between the ranges {650, 650} and {652,
// 652}.
const AppIdClass* ClassOf(unsigned long appType) {
  for (const AppIdClass& c : kClasses) {
    if (InRanges(c.types.begin, c.types.count, appType)) return &c;
  }
  return nullptr;
}

// Agent types whose regular application id is a dummy all the way down, or
// has hidden parts.
const IdRange kDummyTree[] = {{2, 3},   {5, 5},   {22, 23},   {37, 37},   {61, 62},
                              {79, 79}, {85, 85}, {104, 104}, {121, 121}, {125, 128}};
const IdRange kHiddenSubclient[] = {{13, 13}, {24, 25}, {28, 28}, {40, 40},  {47, 48},
                                    {50, 50}, {58, 58}, {65, 68}, {72, 73},  {75, 76},
                                    {83, 83}, {87, 87}, {89, 89}, {106, 106}};
constexpr unsigned long kDummyInstanceHiddenSet = 81;
const IdRange kHiddenSetAndSubclient[] = {{84, 84}, {107, 107}};
// Agent types whose backups convert to full when indexing fails.
const IdRange kConvertToFull[] = {{65, 65}, {75, 76}, {87, 87}};
// OS ids whose file-system subclients always use VSS.
const IdRange kVSSAlwaysOS[] = {{65, 67}, {93, 93}, {208, 208}, {210, 210}, {212, 212}};

// One part of an application id, marked and written by a marker.
struct Mark {
  // The method name under which the lines are logged, so that the shared helper reports as the
  // setter that called it.
  const char* tag;
  const char* done;    // the line of success
  // Used as a format string with the error text as its one argument, so a text that isn't empty
  // needs exactly one %s. The success line is printed as plain text and has no such rule.
  const char* failed;  // the line of a part that cannot be read ("" silent)
};

// Reads the part `get` of `appId`, applies `set` and writes it. Logs the
// outcome; never fails.
template <typename Part, typename Get, typename Set>
int MarkPart(KZSimEvMgr& ev, const Mark& mark, ApplicationId* appId, DBtran* tran, Get get,
             Set set) {
  // Returns 1 on this path as on the others, so a caller can't tell from the result whether the
  // mark was written; the log is the place to look.
  if (appId == nullptr) return 1;
  // get is a pointer to a member function of ApplicationId. Together with Part and set it lets one
  // body serve instances, backup sets and subclients.
  Part* part = (appId->*get)(tran);
  if (part == nullptr) {
    if (mark.failed[0] != '\0') ev.Debug(mark.tag, mark.failed, appId->getErrorString());
    return 1;
  }
  set(*part);
  // The setter changes the object in memory; this call writes it, within the caller's transaction.
  const int code = part->update(tran);
  if (code != 0) {
    ev.Debug(mark.tag, "Failed to write the mark. Error [%s]", part->getErrorString(code));
  } else {
    ev.Debug(mark.tag, "%s", mark.done);
  }
  return 1;
}

// Marks a newly created on-demand application id: its backup set as the
// agent's on-demand set, its subclient's new-index cycle. Failures are
// logged only.
void MarkOnDemand(KZSimEvMgr& ev, ApplicationId* onDemand, DBtran* tran) {
  static const char kTag[] = "KZSimDb::createNewAppID";
  BackupSet* set = onDemand->getBackupSet(tran);
  // The && chain stops at the first step that fails, so the set is written only when the property
  // was accepted. onDemand itself must not be null.
  if (set != nullptr && set->setOnDemand(true, tran) == 0 && set->update(tran) == 0) {
    ev.Debug(kTag, "set the backupset as OnDemand BackupSet.");
  } else {
    ev.Debug(kTag, "Failed to set the backupset as OnDemand BackupSet.");
  }
  // The subclient is handled whether or not the backup set could be marked; neither failure
  // reaches the caller.
  Subclient* subclient = onDemand->getSubclient(tran);
  if (subclient != nullptr && subclient->setNewIndexCycle(KZ_DEF_NEW_IDX_CYCLE, tran) == 0 &&
      subclient->update(tran) == 0) {
    ev.Debug(kTag, "set the NewIndexCycle property for onDemanBackupset to KZ_DEF_NEW_IDX_CYCLE.");
  } else {
    ev.Debug(kTag, "Failed to set the NewIndexCycle property for onDemanBackupset.");
  }
}

const char kNoInstance[] = "getInstance() failed. Failed to get the instance. Error [%s]";
const char kNoBackupSet[] = "getBackupSet() failed. Failed to get the backupset. Error [%s]";
const char kNoSubclient[] = "getSubclient() failed. Failed to get the subclient. Error [%s]";

}  // namespace

// Returns 0 on success or an error code. A null regular after success means that no new regular id
// was made: either the mode didn't ask for one or it existed already. Callers should pass the
// three pointers as null and the two flags as false, because the early return for kNoAppId touches
// none of them and onDemand isn't reset at all.
unsigned long KZSimDb::createNewAppID(unsigned long appType, unsigned long tessaryId,
                                      unsigned long clientId, bool& subclientsNeedConfig,
                                      bool& otherIndicator, ApplicationId*& regular,
                                      ApplicationId*& tranLog, ApplicationId*& onDemand,
                                      DBtran* tran, std::string instanceName,
                                      std::string backupSetName) {
  static const char kTag[] = "KZSimDb::createNewAppID";
  if (InRanges(kNoAppId, appType)) return 0;
  regular = nullptr;
  tranLog = nullptr;
  if (appType == 0) {
    m_evMgr.Debug(kTag, "Invalid appType [%d] detected.", static_cast<int>(appType));
    return kErrInvalidAppType;
  }
  try {
    const int type = static_cast<int>(appType);
    const int client = static_cast<int>(clientId);
    // Stays 0 when only the on-demand id is asked for, so the later test for an existing id
    // doesn't apply then.
    int regularCode = 0;
    if (appIdCreateMode == 0 || appIdCreateMode == 2) {
      // The class is needed for the regular id alone. In mode 1 this block is skipped and a type
      // without a class isn't refused here.
      const AppIdClass* cls = appType > kHighestClassifiedAppType ? nullptr : ClassOf(appType);
      if (cls == nullptr) {
        m_evMgr.Debug(kTag, "Invalid appType [%d] detected.", type);
        return kErrNoAppTypeClass;
      }
      // Left empty for kDefaultId, whose ids are built from the instance id instead of a name.
      std::string instance;
      switch (cls->instance) {
        case InstanceOf::kDefaultId:
          break;
        case InstanceOf::kDefaultName:
          instance = DefaultInstanceName;
          break;
        case InstanceOf::kOracle:
          instance = DefaultOracleInstanceName;
          break;
        case InstanceOf::kSAP:
          instance = DefaultSAPInstanceName;
          break;
        case InstanceOf::kArgument:
          instance = instanceName;
          break;
      }
      std::string backupSet;
      switch (cls->backupSet) {
        case BackupSetOf::kDefault:
          backupSet = DefaultBackupSetName;
          break;
        case BackupSetOf::kDummy:
          backupSet = DefaultDummyBackupSetName;
          break;
        case BackupSetOf::kArchive:
          backupSet = DEF_MIG_SET;
          break;
        case BackupSetOf::kClassicMigration:
          backupSet = ClassicMigrationBackupSetName;
          break;
        case BackupSetOf::kContent:
          backupSet = DefaultContentBackupSetName;
          break;
        case BackupSetOf::kArgument:
          // An empty argument gives the default set name. For SharePoint this is the name the set
          // is created under, before the code below renames it.
          backupSet = backupSetName.empty() ? DefaultBackupSetName : backupSetName;
          break;
      }
      // Applies only if the caller named no set. With a name such as "Databases" the lookup is
      // skipped and that name is kept.
      if (appType == kSharePointAppType && backupSetName.empty() &&
          sharePointDocumentsExist(clientId, tessaryId, tran)) {
        // Renamed to "Documents" when it was made: ask for it under that
        // name, or a second registration would make a second set.
        backupSet = kSharePointDocumentsSet;
      }
      // Type 85 is the one whose row sets ownTessary: it gets 2 whatever the caller passed, while
      // every other class uses the argument.
      const unsigned long tessary = cls->ownTessary ? 2 : tessaryId;
      // The choice of constructor matters: one takes the numeric default instance id, the other an
      // instance name. Passing the empty name kept for kDefaultId to the second would ask for a
      // different instance.
      if (cls->instance == InstanceOf::kDefaultId) {
        regular = new ApplicationId(tessary, clientId, appType, KZ_DEFAULT_INSTANCE_ID, backupSet,
                                    DefaultSubclientName);
      } else {
        regular = new ApplicationId(tessary, clientId, appType, instance, backupSet,
                                    DefaultSubclientName);
      }
      // The log id has the same client, type, instance and backup set as the regular one and
      // differs in its subclient name.
      if (cls->tranLog) {
        tranLog = new ApplicationId(tessary, clientId, appType, instance, backupSet,
                                    LNDBTransactionLogsSubclient);
      }
      // The flags are raised here and not lowered, so a caller that registers several types with
      // the same variables learns whether one of them needed it.
      if (cls->subclientsNeedConfig) subclientsNeedConfig = true;
      if (cls->otherIndicator) otherIndicator = true;

      regularCode = regular->createApplicationId(tran);
      // An id that exists already is no failure, which lets an agent be registered twice. The
      // object is kept for now because the steps below still read its backup set and subclient.
      if (regularCode != 0 && regularCode != kzrec::kAppIdExists) {
        m_evMgr.Debug(kTag,
                      "Failed to create regular appID for appType [%d] on clientId [%d]. Error : "
                      "[%s]",
                      type, client, regular->getErrorString(regularCode));
        return kErrAppIdCreate;
      }
      if (regularCode == 0) {
        // Marks go on a newly created id only, and the result isn't used: an id whose marks failed
        // still counts as created.
        setAppMgrPropsOnAppID(regular, appType, tran);
      } else {
        m_evMgr.Debug(kTag,
                      "Failed to create regular appID for appType [%d] on clientId [%d] since it "
                      "already exists.",
                      type, client);
      }
    }

    // Both checks below read the regular application id: without one
    // (on-demand only) there is nothing to rename or mark.
    if (regular != nullptr && appType == kSharePointAppType && backupSetName.empty() &&
        isClientAtOrAboveRelease(clientId, kRelease80, nullptr, tran)) {
      BackupSet* set = regular->getBackupSet(tran);
      if (set != nullptr) {
        // Stays 0 when the name already matches, so that case logs the same line as a successful
        // rename. The comparison ignores case, so a set called "documents" is not renamed.
        int code = 0;
        // A set found under that name already (a second registration) is
        // left as it is.
        if (strcasecmp(set->getName().c_str(), kSharePointDocumentsSet) != 0) {
          set->setBackupSetName(kSharePointDocumentsSet);
          code = set->update(tran);
        }
        if (code == 0) {
          m_evMgr.Debug(kTag, "set the default backupset name as Documents");
        } else {
          m_evMgr.Debug(kTag, "Failed to set the default backupset name as Documents iRet [%d]",
                        code);
        }
      } else {
        m_evMgr.Debug(kTag, "Failed to set the default backupset name as Documents");
      }
    }

    KZClient kzClient(clientId);
    // The client must be read before its operating system id can be asked for. A failure here
    // returns an error although the regular id may have been created already; the caller still
    // holds it and has to delete it.
    const int lookup = kzClient.lookup(tran);
    if (lookup != 0) {
      m_evMgr.Debug(kTag, "client.lookup() failed with error Error Code [%d].", lookup);
      return kErrClientLookup;
    }
    int osId = 0;
    kzClient.getOperatingSystemId(osId, nullptr);
    // regular is dropped only further down, so this also runs for an id that existed before. An
    // osId still 0 lies in none of the ranges and sets nothing.
    if (regular != nullptr && InRanges(kVSSAlwaysOS, static_cast<unsigned long>(osId))) {
      Subclient* subclient = regular->getSubclient(tran);
      if (subclient != nullptr) {
        const int code = subclient->setUseVSSAlways(true, tran);
        if (code == 0) {
          m_evMgr.Debug(kTag, "set the property which uses VSS always on the File System.");
        } else {
          m_evMgr.Debug(kTag,
                        "Failed to set the property which uses VSS always on the File System. "
                        "iRet[%d]",
                        code);
        }
      } else {
        m_evMgr.Debug(kTag, "Failed to set the property which uses VSS always on the File System.");
      }
    }

    // An existing id isn't handed out. It is deleted here, after its last use, and set to null so
    // the caller neither uses nor deletes it again.
    if (regularCode == kzrec::kAppIdExists) {
      delete regular;
      regular = nullptr;
    }
    if (tranLog != nullptr) setTranLogSubclient(tranLog, tran);

    if (appIdCreateMode == 1 || appIdCreateMode == 2) {
      // Type 12 is left out even if isFileSystemAppType accepts it. Being left out is logged and
      // is no error: the method goes on to ConvertToFull.
      if (!isFileSystemAppType(appType) || appType == 12) {
        m_evMgr.Debug(kTag,
                      "This is not a FileSystem apptype. OnDemand BackupSet will be created only "
                      "for FileSystem(Unix and Windows) apptypes.");
      } else {
        // Uses the caller's tessaryId and the default instance, not the values chosen from the
        // class, because in mode 1 no class has been looked up.
        onDemand = new ApplicationId(tessaryId, clientId, appType, KZ_DEFAULT_INSTANCE_ID,
                                     KZ_ON_DEMAND_BST, DefaultSubclientName);
        const int code = onDemand->createApplicationId(tran);
        if (code == kzrec::kAppIdExists) {
          m_evMgr.Debug(kTag,
                        "Failed to create OnDemand BackupSet appID for appType [%d] on clientId "
                        "[%d] since it already exists.",
                        type, client);
          // Treated like an existing regular id: the object is dropped, its marks are left as they
          // are and the registration continues.
          delete onDemand;
          onDemand = nullptr;
        } else if (code != 0) {
          m_evMgr.Debug(kTag,
                        "Failed to create OnDemand BackupSet appID for appType [%d] on clientId "
                        "[%d]. Error : [%s]",
                        type, client, onDemand->getErrorString(code));
          // The failed object stays in onDemand, and in mode 2 regular may hold a new id as well.
          // Both are the caller's to delete.
          return kErrAppIdCreate;
        } else {
          MarkOnDemand(m_evMgr, onDemand, tran);
        }
      }
    }

    // Runs in all three modes and also when the ids existed already. Its code becomes the result,
    // so an error here doesn't mean that the ids were not made.
    return ConvertToFull(clientId, appType, tran);
  } catch (const std::bad_alloc&) {
    // Only a failed allocation is caught; other exceptions pass through to the caller.
    m_evMgr.Debug(kTag, "Out of memory while making the application ids of appType [%d].",
                  static_cast<int>(appType));
    return kErrAppIdCreate;
  }
}

bool KZSimDb::sharePointDocumentsExist(unsigned long clientId, unsigned long tessaryId,
                                       DBtran* tran) {
  // Below release id 13 sets are not renamed to "Documents", so there is nothing to look for.
  if (!isClientAtOrAboveRelease(clientId, kRelease80, nullptr, tran)) return false;
  // Must name the same instance and subclient as the SharePoint row gives the regular id, or the
  // lookup would miss the set that createNewAppID made.
  ApplicationId documents(tessaryId, clientId, kSharePointAppType, DefaultInstanceName,
                          kSharePointDocumentsSet, DefaultSubclientName);
  return documents.getApplicationId(tran) == 0;
}

unsigned long KZSimDb::setAppMgrPropsOnAppID(ApplicationId*& appId, unsigned long appType,
                                             DBtran* tran) {
  static const char kTag[] = "KZSimDb::setAppMgrPropsOnAppID";
  // The lists share no type, so the branches can't compete. Type 2 gets all three parts marked as
  // dummy, 13 a hidden subclient, 84 a hidden set and subclient, and type 1 is in none of them and
  // stays unmarked. The setters' results are ignored, as they return 1 in any case.
  if (InRanges(kDummyTree, appType)) {
    setDummyInstance(appId, tran);
    setDummyBackupset(appId, tran);
    setDummySubClient(appId, tran);
  } else if (InRanges(kHiddenSubclient, appType)) {
    setHiddenSubClient(appId, tran);
  } else if (appType == kDummyInstanceHiddenSet) {
    setDummyInstance(appId, tran);
    setHiddenBackupset(appId, tran);
  } else if (InRanges(kHiddenSetAndSubclient, appType)) {
    setHiddenBackupset(appId, tran);
    setHiddenSubClient(appId, tran);
  }
  // Read after the marks because the settings below need it. Without a subclient the method
  // returns an error, though marks made so far remain.
  Subclient* subclient = appId != nullptr ? appId->getSubclient(tran) : nullptr;
  if (subclient == nullptr) {
    m_evMgr.Debug(kTag, kNoSubclient,
                  appId != nullptr ? appId->getErrorString() : "no application id");
    return kErrAppMgrProps;
  }
  // A failed system state ends the method with an error, whereas a failed stream count further
  // down is just logged.
  if (isWindowsFileSystemAppType(appType)) {
    Win2KFsSubclientConfiguration config(subclient->getSubclientId());
    const int code = config.setSystemState(tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Win2KFsSubclientConfiguration::setSystemState failed. Error [%s]",
                    config.getErrorString(code));
      m_lastError = kErrAppMgrProps;
      return kErrAppMgrProps;
    }
  }
  if (isFileSystemAppType(appType)) {
    const unsigned long streams = 1;
    const int code = subclient->setMaxNumberOfStreams(streams, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "setMaxNumberOfStreams() failed. Error [%s]",
                    subclient->getErrorString(code));
    } else {
      m_evMgr.Debug(kTag, "setMaxNumberOfStreams() called with numStreams = [%d].",
                    static_cast<int>(streams));
    }
  }
  return 0;
}

int KZSimDb::setDummyInstance(ApplicationId*& appId, DBtran* tran) {
  static const Mark kMark = {"KZSimDb::setDummyInstance", "set the instance as Dummy.",
                             kNoInstance};
  if (appId != nullptr) {
    Instance* instance = appId->getInstance(tran);
    // A differing client id is how the shared instance is recognised. Types 85 and 121 are in
    // kDummyTree and have ids built on the default instance id, so this test matters for them. If
    // the instance can't be read, MarkPart tries again and logs the failure.
    if (instance != nullptr && instance->getClientId() != appId->getClientId()) {
      // The shared default instance (KZ_DEFAULT_INSTANCE_ID) belongs to no
      // agent: marking it would make every agent in it a dummy.
      m_evMgr.Debug(kMark.tag, "The instance is the shared default instance: not marked.");
      return 1;
    }
  }
  return MarkPart<Instance>(m_evMgr, kMark, appId, tran, &ApplicationId::getInstance,
                            [](Instance& i) { i.setDummy(); });
}

// Like the other setters here, it supplies the getter, the change and the log lines, and leaves
// reading, writing and logging to MarkPart.
int KZSimDb::setDummyBackupset(ApplicationId*& appId, DBtran* tran) {
  static const Mark kMark = {"KZSimDb::setDummyBackupset", "set the backupset as Dummy.",
                             kNoBackupSet};
  return MarkPart<BackupSet>(m_evMgr, kMark, appId, tran, &ApplicationId::getBackupSet,
                             [](BackupSet& b) { b.setDummy(); });
}

int KZSimDb::setHiddenBackupset(ApplicationId*& appId, DBtran* tran) {
  static const Mark kMark = {"KZSimDb::setHiddenBackupset", "set the backupset as Hidden.",
                             kNoBackupSet};
  return MarkPart<BackupSet>(m_evMgr, kMark, appId, tran, &ApplicationId::getBackupSet,
                             [](BackupSet& b) { b.setHidden(); });
}

int KZSimDb::setDummySubClient(ApplicationId*& appId, DBtran* tran) {
  static const Mark kMark = {"KZSimDb::setDummySubClient", "set the subclient as Dummy.",
                             kNoSubclient};
  return MarkPart<Subclient>(m_evMgr, kMark, appId, tran, &ApplicationId::getSubclient,
                             [](Subclient& s) { s.setDummy(); });
}

int KZSimDb::setHiddenSubClient(ApplicationId*& appId, DBtran* tran) {
  // A missing subclient is not worth a line here.
  static const Mark kMark = {"KZSimDb::setHiddenSubClient", "set the subclient as hidden.", ""};
  return MarkPart<Subclient>(m_evMgr, kMark, appId, tran, &ApplicationId::getSubclient,
                             [](Subclient& s) { s.setHidden(); });
}

// Meant for the id built with the LNDBTransactionLogsSubclient name; createNewAppID calls it only
// when the class asked for such an id.
int KZSimDb::setTranLogSubclient(ApplicationId*& appId, DBtran* tran) {
  static const Mark kMark = {"KZSimDb::setTranLogSubclient",
                             "set the subclient as TranLogSubclient.", kNoSubclient};
  return MarkPart<Subclient>(m_evMgr, kMark, appId, tran, &ApplicationId::getSubclient,
                             [](Subclient& s) { s.setTranLogSubclient(); });
}

// Works from client and type alone and needs no application id, so it can run on a repeated
// registration too. Type 76 falls into {75, 76} and is set; type 77 is in no range and returns 0
// with nothing written.
unsigned long KZSimDb::ConvertToFull(unsigned long clientId, unsigned long appType, DBtran* tran) {
  static const char kTag[] = "KZSimDb::ConvertToFull";
  if (!InRanges(kConvertToFull, appType)) return 0;
  ApplicationTypeFS fs(clientId, appType);
  const int code = fs.setNewIndexIfFail(true, tran);
  if (code != 0) {
    m_evMgr.Debug(kTag, "ApplicationTypeFS.setNewIndexIfFail(true) failed, Error [%s]",
                  fs.getErrorString(code));
    m_lastError = kErrConvertToFull;
    return kErrConvertToFull;
  }
  m_evMgr.Debug(kTag,
                "Successfully set the application level property [Convert to Full backup on "
                "Indexing Failures] for clientid [%d], apptype [%d].",
                static_cast<int>(clientId), static_cast<int>(appType));
  return 0;
}

unsigned long KZSimDb::sharePointAppTypeInsallUpgradeFunction(unsigned long& clientId,
                                                              std::string& instanceName,
                                                              DBtran* tran) {
  static const char kTag[] = "KZSimDb::sharePointAppTypeInsallUpgradeFunction";
  m_evMgr.Debug(kTag, "In");
  ApplicationId* regular = nullptr;
  ApplicationId* tranLog = nullptr;
  ApplicationId* onDemand = nullptr;
  bool subclientsNeedConfig = false;
  bool otherIndicator = false;
  const unsigned long code =
      createNewAppID(kSharePointAppType, 2, clientId, subclientsNeedConfig, otherIndicator, regular,
                     tranLog, onDemand, tran, instanceName, kSharePointDatabasesSet);
  // Whatever createNewAppID handed back is ours to delete, also on failure.
  std::unique_ptr<ApplicationId> ownRegular(regular), ownTranLog(tranLog), ownOnDemand(onDemand);
  if (code != 0) {
    m_evMgr.Debug(kTag, "createNewAppID failed with error [%d].", static_cast<int>(code));
    return code;
  }
  // No regular id: none was asked for, or it existed already. An existing
  // set is marked again: one made before it carried the marks may lack them,
  // and a mark already set is written unchanged.
  if (regular == nullptr) {
    // Tells the two reasons for a null id apart: in a mode other than 0 and 2 no regular id was
    // wanted and there is nothing to mark.
    if (appIdCreateMode != 0 && appIdCreateMode != 2) return 0;
    try {
      // Repeats the values createNewAppID used for this type: 2, the default instance, "Databases"
      // and the default subclient. If these drifted apart, the marks would go to another set.
      ownRegular.reset(new ApplicationId(2, clientId, kSharePointAppType, DefaultInstanceName,
                                         kSharePointDatabasesSet, DefaultSubclientName));
    } catch (...) {
      m_evMgr.Debug(kTag, "Failed to set the backupset as SPDB BackupSet");
      // Returns 0 because the marks are extras: the registration itself has succeeded by now.
      return 0;
    }
    regular = ownRegular.get();
  }
  BackupSet* set = regular->getBackupSet(tran);
  // setSPDB changes the object and update writes it. The backup set and the subclient are marked
  // one after the other, and a failure of the first doesn't keep the second from being tried.
  if (set != nullptr) set->setSPDB(true);
  if (set != nullptr && set->update(tran) == 0) {
    m_evMgr.Debug(kTag, "set the backupset as SPDB BackupSet.");
  } else {
    m_evMgr.Debug(kTag, "Failed to set the backupset as SPDB BackupSet");
  }
  Subclient* subclient = regular->getSubclient(tran);
  if (subclient != nullptr) subclient->setSPDB(true);
  if (subclient != nullptr && subclient->update(tran) == 0) {
    m_evMgr.Debug(kTag, "set the SPDB property for the subclient");
  } else {
    m_evMgr.Debug(kTag, "Failed to set the SPDB property for the subclient.");
  }
  return 0;
}

// Makes sure the type has a usable row: creates it when there is none, revives it when it was
// deleted, and leaves a live one alone. On failure the return value is the record's own code,
// while m_lastError gets one of this file's codes.
unsigned long KZSimDb::createRowInZYRNameTbl(KZApplicationType& type, bool& wasDeleted,
                                             DBtran* tran) {
  static const char kTag[] = "KZSimDb::createRowInZYRNameTbl";
  wasDeleted = false;
  int code = type.isDeleted(wasDeleted, tran);
  // The one result that leads to a new row. It has to be tested before the general check for a
  // nonzero code, which would report it as an error.
  if (code == 100) {
    code = type.create(tran);
    if (code != 0) {
      m_lastError = kErrZYRNameCreate;
      m_evMgr.Debug(kTag,
                    "An appmanager error occurred while creating  application type in APP_ZYRName "
                    "table. Error - [%d]",
                    code);
      return static_cast<unsigned long>(code);
    }
    return 0;
  }
  if (code != 0) {
    m_lastError = kErrZYRNameRead;
    m_evMgr.Debug(kTag, "An appmanager error occurred. isDeleted() failed. Error - [%d]", code);
    return static_cast<unsigned long>(code);
  }
  // The row exists and is in use, so nothing is written.
  if (!wasDeleted) return 0;
  m_evMgr.Debug(kTag,
                "The application type in APP_ZYRName table has been deleted. Should undelete it.");
  type.setUndeleted(tran);
  // wasDeleted stays true after a successful update, so the caller can tell a revived row from one
  // that was live all along.
  code = type.update(tran);
  if (code != 0) {
    m_lastError = kErrZYRNameRead;
    m_evMgr.Debug(kTag,
                  "An appmanager error occurred while unDeleting application type in APP_ZYRName "
                  "table. Error - [%d]",
                  code);
    return static_cast<unsigned long>(code);
  }
  m_evMgr.Debug(kTag, "The application type in APP_ZYRName table has been un-deleted.");
  return 0;
}
