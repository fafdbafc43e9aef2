// KZSimDb: the subclients of a newly registered agent get their default
// content and their storage-policy (archive group) associations, and the
// removal side counts how many of an agent's subclients have usable ones.
#include <strings.h>

#include <list>
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/records/app_manager_names.h"
#include "platform/records/application_id.h"
#include "platform/records/client_application_list.h"
#include "platform/records/instance.h"
#include "platform/records/kz_client.h"
#include "platform/records/kz_global_param.h"
#include "platform/records/subclient.h"

namespace {

// Codes the methods below leave in m_lastError when they fail. kErrNoTessaryId is a fallback, used
// when the platform record reports no code of its own.
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrQuery = 0x40000c8;
constexpr unsigned long kErrNoTessaryId = 0x4000098;
constexpr unsigned long kErrDefaultContent = 0x40000d2;
constexpr unsigned long kErrNoSubclient = 0x400012b;
constexpr unsigned long kErrSetArchiveGroup = 0x400012c;
constexpr unsigned long kErrAppIdList = 0x4000140;
constexpr unsigned long kErrConfigure = 0x40001bf;

// A storage policy id that names a policy: 0 and 1 mean none.
bool IsPolicy(unsigned long id) { return id > 1; }

// Agents that keep a subclient of this name for what must never be backed
// up: it gets no storage policy.
bool HasDoNotBackupSubclient(unsigned long appType) {
  // A listed type alone excludes nothing: configureSubclient also compares the subclient's name
  // with kDoNotBackup, ignoring case. For type 7 a subclient called "do not backup" is passed
  // over; for type 9 one of the same name still gets its storage policy.
  static const unsigned long kTypes[] = {7, 8, 14, 35, 52, 54, 60};
  for (unsigned long t : kTypes) {
    if (t == appType) return true;
  }
  return false;
}
const char kDoNotBackup[] = "Do Not Backup";

// For these two types configureSubclient takes the storage policy id as a content index id and
// sets no archive groups. They differ in default content: 93 is in the table below and gets the
// root, 105 is not and gets none.
bool IsContentIndexing(unsigned long appType) { return appType == 105 || appType == 93; }

// The default content an agent's subclient starts with.
enum class DefaultContent { kNone, kRoot, kExchangeStores, kMailboxes };

// Bounds are inclusive and the first matching range wins. Type 12 falls in 10 to 13 and gives
// kRoot; type 14 falls in a gap and gives kNone, which configureSubclients treats as success with
// nothing to write.
DefaultContent DefaultContentOf(unsigned long appType) {
  struct Range {
    unsigned long lo, hi;
    DefaultContent content;
  };
  // The ranges are in ascending order and do not overlap, so at present the order has no effect on
  // the result. A new range that overlaps an earlier one would be hidden by it for the shared
  // types.
  static const Range kRanges[] = {
      {1, 1, DefaultContent::kRoot},        {9, 9, DefaultContent::kExchangeStores},
      {10, 13, DefaultContent::kRoot},      {17, 21, DefaultContent::kRoot},
      {24, 25, DefaultContent::kRoot},      {28, 29, DefaultContent::kRoot},
      {33, 34, DefaultContent::kRoot},      {35, 35, DefaultContent::kMailboxes},
      {36, 36, DefaultContent::kRoot},      {40, 43, DefaultContent::kRoot},
      {44, 44, DefaultContent::kMailboxes}, {46, 46, DefaultContent::kMailboxes},
      {47, 48, DefaultContent::kRoot},      {50, 50, DefaultContent::kRoot},
      {55, 55, DefaultContent::kMailboxes}, {58, 58, DefaultContent::kRoot},
      {63, 63, DefaultContent::kRoot},      {66, 66, DefaultContent::kRoot},
      {78, 78, DefaultContent::kMailboxes}, {82, 82, DefaultContent::kMailboxes},
      {83, 83, DefaultContent::kRoot},      {93, 93, DefaultContent::kRoot},
      {124, 124, DefaultContent::kRoot},    {131, 131, DefaultContent::kRoot},
  };
  for (const Range& r : kRanges) {
    if (appType >= r.lo && appType <= r.hi) return r.content;
  }
  return DefaultContent::kNone;
}

// One default storage policy of an instance: its name in the log lines and
// its getter and setter.
struct InstancePolicy {
  const char* get_name;
  const char* set_name;
  // Pointers to DB2Instance members, so that one loop in associateInstanceLevelSPs can serve each
  // kind of policy. Both return 0 on success; the getter delivers the id through its reference
  // argument.
  int (DB2Instance::*get)(unsigned long&, DBtran*);
  int (DB2Instance::*set)(unsigned long, DBtran*);
};
// Handled in this order for each instance. A failure stops the run, so the policies listed before
// the failing one have already been passed to their setters, under the caller's transaction.
const InstancePolicy kInstancePolicies[] = {
    {"getDefaultIndexSPLast", "setDefaultIndexSP", &DB2Instance::getDefaultIndexSPLast,
     &DB2Instance::setDefaultIndexSP},
    {"getDefaultDataSPLast", "setDefaultDataSP", &DB2Instance::getDefaultDataSPLast,
     &DB2Instance::setDefaultDataSP},
    {"getDefaultCommandLineSPLast", "setDefaultCommandLineSP",
     &DB2Instance::getDefaultCommandLineSPLast, &DB2Instance::setDefaultCommandLineSP},
};

}  // namespace

// Works in three stages: storage policies for each subclient of the agent, default content for the
// one subclient named by appId, then instance-level policies for two agent types. The first
// failure that counts ends the call with false, leaving later subclients and stages undone. No
// stage commits or rolls back tran; that stays with the caller.
bool KZSimDb::configureSubclient(unsigned long tessaryId, unsigned long clientId,
                                 unsigned long appType, unsigned long instanceId,
                                 unsigned long storagePolicyId, unsigned long appId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::configureSubclient";
  try {
    ClientApplicationList clientApps;
    std::list<std::string> appIds;
    int code = clientApps.getApplications(appIds, tessaryId, clientId, appType, instanceId, 0, tran,
                                          false);
    if (code != 0) {
      // The registration's own code (0x4000198) tells the failure.
      m_evMgr.Debug(kTag, "clientApps.getApplications failed with error code [%d].", code);
      return false;
    }
    for (const std::string& text : appIds) {
      ApplicationId applId(text);
      Subclient* subclient = applId.getSubclient(tran);
      bool deleted = false;
      // Without a subclient there is nothing to ask, so the code comes from the application id
      // instead. The null test is repeated in the next condition so that a missing subclient fails
      // even if that code is 0.
      code = subclient == nullptr ? applId.getLastError() : subclient->isDeleted(deleted, tran);
      if (subclient == nullptr || code != 0) {
        m_evMgr.Debug(kTag, "applId.getSubclient failed with error code [%d].", code);
        return false;
      }
      // A deleted subclient is passed over without an error, and the remaining ones are still
      // configured.
      if (deleted) continue;

      // This branch comes before the association modes and ends in continue, so spAssociationMode
      // has no effect on these agents' subclients. The default content stage after the loop still
      // applies to them.
      if (IsContentIndexing(appType)) {
        m_evMgr.Debug(kTag,
                      "This is a content indexing client archGrpID =  FAST Content Indexing Id = "
                      "[%lu].",
                      storagePolicyId);
        // Not a reason to fail the registration: the index id can be set later.
        code =
            IsPolicy(storagePolicyId) ? subclient->setFastContentIndexId(storagePolicyId, tran) : 0;
        if (code != 0) {
          m_evMgr.Debug(kTag, "setFastContentIndexId failed with error [%d].", code);
        }
        continue;
      }
      // Must stay ahead of the mode test below: either mode could otherwise write a storage policy
      // to the subclient that is meant to have none.
      if (HasDoNotBackupSubclient(appType) &&
          strcasecmp(subclient->getSubclientName().c_str(), kDoNotBackup) == 0) {
        continue;
      }

      // Mode 1 puts the storage policy passed in on the subclient, replacing what it had. Mode 2
      // keeps the subclient's own groups and writes them again through the application id. With
      // other values the subclient's associations are left alone.
      if (spAssociationMode == 1) {
        if (reAssociateAllSubClients(applId, appType, storagePolicyId, tran) != 0) return false;
      } else if (spAssociationMode == 2) {
        // Both groups are read before the first is written: setting a group
        // replaces the subclient record the application id hands out.
        const unsigned long dataGroup = subclient->getDataArchiveGroup();
        const unsigned long indexGroup = subclient->getIndexArchiveGroup();
        // Ids 0 and 1 are not written back. With data group 5 and index group 1, the data group is
        // set again and the index step is skipped. A nonzero return from the setter means failure.
        if (IsPolicy(dataGroup) && applId.setDataArchiveGroup(dataGroup, tran, nullptr, nullptr)) {
          m_evMgr.Debug(kTag, "Could not set the data archive group id [%lu] for appid [%s]",
                        dataGroup, text.c_str());
          m_lastError = kErrSetArchiveGroup;
          return false;
        }
        if (IsPolicy(indexGroup) &&
            applId.setIndexArchiveGroup(indexGroup, tran, nullptr, nullptr)) {
          m_evMgr.Debug(kTag, "Could not set the index archive group id [%lu] for appid [%s]",
                        indexGroup, text.c_str());
          m_lastError = kErrSetArchiveGroup;
          return false;
        }
      }
    }

    // configureSubclients answers 1 for success and 0 for failure, the reverse of the calls around
    // it, hence the comparison with 0. An appId of 0 skips the default content. On failure
    // kErrConfigure replaces the more specific code that the callee left in m_lastError.
    if (appId != 0 && configureSubclients(appType, tessaryId, appId, tran) == 0) {
      m_evMgr.Debug(kTag,
                    "configureSubclients failed for tessaryid [%lu], apptype [%lu] and appid "
                    "[%lu].",
                    tessaryId, appType, appId);
      m_lastError = kErrConfigure;
      return false;
    }
    // These two agent types also hold default policies on their instances, which the loop over
    // subclients does not reach. m_lastError is not set here because associateInstanceLevelSPs
    // sets it on each failing return.
    if ((appType == 37 || appType == 62) &&
        associateInstanceLevelSPs(tessaryId, clientId, appType, storagePolicyId, tran) != 0) {
      m_evMgr.Debug(kTag, "associateInstanceLevelSPs failed.");
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Writes the default content of a single subclient, the one given by tessaryId and appId. Returns
// 1 on success and 0 on failure, with kErrDefaultContent in m_lastError; callers must not read the
// result as an error code.
int KZSimDb::configureSubclients(unsigned long appType, unsigned long tessaryId,
                                 unsigned long appId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::configureSubclients";
  try {
    const DefaultContent kind = DefaultContentOf(appType);
    // An agent type without default content is a success, not an error. Returning here also avoids
    // looking up a subclient that would not be changed.
    if (kind == DefaultContent::kNone) return 1;

    ApplicationId applId(tessaryId, appId);
    Subclient* subclient = applId.getSubclient(tran);
    if (subclient == nullptr) {
      m_evMgr.Debug(kTag, "Could not get the subclient for appid [%lu] from appmanager. Error [%s]",
                    appId, applId.getErrorString());
      m_lastError = kErrDefaultContent;
      return 0;
    }
    BackupContent content;
    // The root is not a fixed text: the platform gives the directory delimiter for the agent type,
    // and that delimiter becomes the whole content entry.
    if (kind == DefaultContent::kRoot) {
      KZGlobalParam params;
      std::string root;
      const int code = params.getDirDelimiter(appType, root, tran);
      if (code != 0) {
        m_evMgr.Debug(kTag, "getDirDelimiter failed for apptype [%lu] with error [%d].", appType,
                      code);
        m_lastError = kErrDefaultContent;
        return 0;
      }
      content.addToContent(root);
    } else if (kind == DefaultContent::kExchangeStores) {
      // The stores are a starting point the agent rediscovers: one that
      // cannot be written is logged and does not fail the registration.
      static const ExchangeDBProperty kStores[] = {
          {"PRIV", "MDB", false}, {"PUB", "MDB", false}, {"DIR", "DSA", false}};
      // Each store is written through its own BackupContent, so a failed write of PRIV does not
      // keep PUB and DIR from being tried. The return after the loop bypasses the shared write
      // below, whose failure would count as an error.
      for (const ExchangeDBProperty& store : kStores) {
        BackupContent one;
        one.addToContent(store);
        const int code = subclient->addToFiles(one, tran);
        m_evMgr.Debug(kTag, "Adding database [%s] of type [%s] to appid [%lu] returned [%d].",
                      store.name.c_str(), store.type.c_str(), appId, code);
      }
      return 1;
    } else {
      // The doubled backslash is C++ escaping: the stored entry is three characters, one backslash
      // followed by MB.
      content.addToContent("\\MB");
    }
    const int code = subclient->addToFiles(content, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "subClient->addToFiles failed with error [%d].", code);
      m_lastError = kErrDefaultContent;
      return 0;
    }
    return 1;
  } catch (...) {
    m_lastError = kErrDefaultContent;
    return 0;
  }
}

// Handles the one application id it is given; the loop in configureSubclient supplies the others.
// Returns 0 when both groups were set and also when the subclient was deliberately passed over.
// Each failing branch sets m_lastError before falling through to the common log line, so the value
// returned at the end is nonzero.
unsigned long KZSimDb::reAssociateAllSubClients(ApplicationId& appId, unsigned long appType,
                                                unsigned long storagePolicyId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::reAssociateAllSubClients";
  unsigned long number = 0;
  // The number serves the log lines only; the work below goes through the application id itself.
  appId.getAppId(number, tran);
  Subclient* subclient = appId.getSubclient(tran);
  if (subclient == nullptr) {
    m_evMgr.Debug(kTag, "Could not get the subclient for appid [%lu] from appmanager", number);
    m_lastError = kErrNoSubclient;
  } else if (subclient->isNotRealSubclient() || subclient->isDummy() || subclient->isHidden()) {
    return 0;
  } else if (appId.setDataArchiveGroup(storagePolicyId, tran, nullptr, nullptr) != 0) {
    m_evMgr.Debug(kTag,
                  "Could not set the data archive group id [%lu] for appid [%lu] from appmanager",
                  storagePolicyId, number);
    m_lastError = kErrSetArchiveGroup;
  } else if (appId.setIndexArchiveGroup(storagePolicyId, tran, nullptr, nullptr) != 0) {
    m_evMgr.Debug(kTag,
                  "Could not set the index archive group id [%lu] for appid [%lu] from appmanager",
                  storagePolicyId, number);
    m_lastError = kErrSetArchiveGroup;
  } else {
    return 0;
  }
  m_evMgr.Debug(kTag, "Parameters passed: archGrpID - [%lu], appType - [%lu], appid = [%lu]",
                storagePolicyId, appType, number);
  return m_lastError;
}

// Goes through the agent's instances and settles each entry of kInstancePolicies on them. The flag
// ok carries the outcome: clearing it stops both loops and leads to the common failure exit. An
// agent with no instances leaves it true and so succeeds.
unsigned long KZSimDb::associateInstanceLevelSPs(unsigned long tessaryId, unsigned long clientId,
                                                 unsigned long appType,
                                                 unsigned long storagePolicyId, DBtran* tran) {
  static const char kTag[] = "KZSimDb::associateInstanceLevelSPs";
  m_evMgr.Debug(
      kTag, "Input parameters:: tessaryId [%lu], clientid [%lu], appType [%lu], archGrpID [%lu]",
      tessaryId, clientId, appType, storagePolicyId);
  bool ok = false;
  try {
    ClientApplicationList clientApps;
    std::list<unsigned long> ids;
    std::list<std::string> names;
    int code = clientApps.getInstanceList(ids, names, tessaryId, clientId, appType, tran, 1);
    if (code != 0) {
      m_evMgr.Debug(kTag, "clientApps.getInstanceList failed with error code [%s].",
                    clientApps.getErrorString(code));
    } else {
      ok = true;
      for (auto id = ids.begin(); ok && id != ids.end(); ++id) {
        DB2Instance instance(*id);
        code = instance.lookup(tran);
        if (code != 0) {
          m_evMgr.Debug(kTag, "instance.lookup failed for instance id [%lu] with error code [%s].",
                        *id, instance.getErrorString(code));
          ok = false;
        }
        for (const InstancePolicy& p : kInstancePolicies) {
          if (!ok) break;
          unsigned long current = 0;
          unsigned long wanted = storagePolicyId;
          // In mode 1 the policy passed in is written whatever the instance holds, so the current
          // value is not read.
          if (spAssociationMode != 1) {
            code = (instance.*p.get)(current, tran);
            if (code != 0) {
              m_evMgr.Debug(kTag,
                            "clientApps.%s failed for instance id [%lu] with error code [%s].",
                            p.get_name, *id, instance.getErrorString(code));
              ok = false;
              break;
            }
            // The passed policy fills a gap but does not replace a real one. With 7 passed in, a
            // current value of 0 becomes 7 and a current value of 5 stays 5. With 0 passed in, a
            // current value of 1 stays 1.
            wanted = current <= 1 && storagePolicyId >= 2 ? storagePolicyId : current;
          }
          // Written back also when it stays as it is: the setter itself
          // writes nothing (no history row) for an unchanged value.
          code = (instance.*p.set)(wanted, tran);
          if (code != 0) {
            m_evMgr.Debug(kTag, "clientApps.%s failed for instance id [%lu] with error code [%s].",
                          p.set_name, *id, instance.getErrorString(code));
            ok = false;
          }
        }
      }
    }
  } catch (...) {
    ok = false;
  }
  if (ok) {
    m_evMgr.Debug(kTag, "returning successfully");
    return 0;
  }
  // Building this text can itself run out of memory. The inner try keeps that from escaping, so
  // the failure is still logged, with empty parameters, and the error code is still returned.
  std::string parameters;
  try {
    parameters = "clientId = " + std::to_string(clientId) +
                 ", appType = " + std::to_string(appType) +
                 ", archGrpID = " + std::to_string(storagePolicyId);
  } catch (...) {
  }
  m_evMgr.Debug(kTag,
                "Failed to configure the subclients for clientId [%lu] and appType [%lu]. "
                "Parameters passed [%s]",
                clientId, appType, parameters.c_str());
  m_lastError = kErrConfigure;
  return kErrConfigure;
}

// A nonzero return means the subclient could not be read. A subclient that was read but does not
// count returns 0 with valid left false, so callers must test both. The outputs are cleared first,
// which keeps values from an earlier call from showing through.
unsigned long KZSimDb::getAGIDsIfValidSC(const std::string& appIdText, bool& valid,
                                         unsigned long& dataArchiveGroup,
                                         unsigned long& indexArchiveGroup, DBtran* tran) {
  static const char kTag[] = "KZSimDb::getAGIDsIfValidSC";
  valid = false;
  dataArchiveGroup = 0;
  indexArchiveGroup = 0;
  try {
    ApplicationId applId(appIdText);
    Subclient* subclient = applId.getSubclient(tran);
    if (subclient == nullptr) {
      m_evMgr.Debug(
          kTag, "Could not get the subclient from appid string [%s] from appmanager. Error [%s]",
          appIdText.c_str(), applId.getErrorString());
      m_lastError = kErrNoSubclient;
      return kErrNoSubclient;
    }
    const std::string name = subclient->getSubclientName();
    if (name.empty()) {
      m_evMgr.Debug(kTag,
                    "Could not get the subclient name from appid string [%s] from appmanager. "
                    "Error [%s]",
                    appIdText.c_str(), "the subclient has no name");
      m_lastError = kErrNoSubclient;
      return kErrNoSubclient;
    }
    bool deleted = false;
    const int code = subclient->isDeleted(deleted, tran);
    if (code != 0) {
      m_evMgr.Debug(
          kTag, "Could not get the subclient from appid string [%s] from appmanager. Error [%s]",
          appIdText.c_str(), subclient->getErrorString(code));
      m_lastError = kErrNoSubclient;
      return kErrNoSubclient;
    }
    if (deleted) {
      m_evMgr.Debug(kTag,
                    "This subclient [%s] for appid [%s] is deleted and so need not be used for "
                    "re-associating SP's. ",
                    name.c_str(), appIdText.c_str());
      return 0;
    }
    // Only the indexing subclient's own name, as the application manager
    // writes it, keeps a hidden subclient counted.
    if ((subclient->isDummy() || subclient->isHidden()) && name != IndexingSubclientName) {
      m_evMgr.Debug(kTag,
                    "This subclient [%s] for appid [%s] need not be used for re-associating SP's. ",
                    name.c_str(), appIdText.c_str());
      return 0;
    }
    // Valid says that the subclient counts, not that it has a policy: either group may still be 0
    // or 1, and CheckForConfiguredSC then counts that association as invalid.
    valid = true;
    dataArchiveGroup = subclient->getDataArchiveGroup();
    indexArchiveGroup = subclient->getIndexArchiveGroup();
    return 0;
  } catch (...) {
    m_lastError = kErrNoSubclient;
    return kErrNoSubclient;
  }
}

// Resolves the client, then the optional instance, then the agent's application ids, and tallies
// their archive groups. True means the counts can be used, including zeros for an unknown client
// or instance; false means something could not be read, with the reason in m_lastError.
bool KZSimDb::CheckForConfiguredSC(char* clientHostName, int appType, int& validCount,
                                   int& invalidCount, bool& agentFound, DBtran* tran,
                                   char* instanceName) {
  static const char kTag[] = "KZSimDb::CheckForConfiguredSC";
  if (clientHostName == nullptr || appType == 0) {
    m_evMgr.Debug(kTag, "Missing arguments passed");
    m_lastError = kErrMissingArgument;
    return false;
  }
  try {
    KZPI_Vurozirr cs;
    const unsigned long tessaryId = cs.getTessaryId();
    if (tessaryId == 0) {
      m_evMgr.Debug(kTag, "Could not get the tessaryid");
      m_evMgr.Debug(kTag, "cs.getTessaryId() failed.");
      // A platform record that gives no code must not make a failure
      // reply without one.
      m_lastError = cs.getLastError() != 0 ? cs.getLastError() : kErrNoTessaryId;
      return false;
    }
    // Cleared before the client and instance lookups because both can return true early, and those
    // answers rely on the counts being 0.
    validCount = 0;
    invalidCount = 0;

    KZClient client(clientHostName, true, 0);
    int code = client.lookup(tran);
    unsigned long clientId = 0;
    // The id is asked for only after a successful lookup, so one code covers both steps. Code 100
    // means no such client and gives true with agentFound false; other nonzero codes give false.
    if (code == 0) code = client.getClientId(clientId, tran);
    if (code != 0) {
      m_evMgr.Debug(kTag, "client.lookup() failed.");
      m_lastError = kErrClientLookup;
      agentFound = false;
      // An unknown client has nothing configured; a client that cannot be
      // read may have, and must not be reported as having none.
      return code == 100;
    }

    // An empty name is no name, as the request's sender means it: looked
    // up, it would find no instance and report nothing configured.
    const bool byInstance = instanceName != nullptr && instanceName[0] != '\0';
    // Stays 0 when no instance name was given, and is passed to getApplications in that state.
    unsigned long instanceId = 0;
    if (byInstance) {
      InstanceByName instances;
      code = instances.getInstanceId(clientId, static_cast<unsigned long>(appType), instanceName,
                                     &instanceId, tran);
      if (code == 0) {
        m_evMgr.Debug(kTag, "getInstanceId() returned instance id [%lu].", instanceId);
      } else if (code == 100) {
        m_evMgr.Debug(kTag,
                      "getInstanceId() failed. That means there is no instance by name [%s]. Will "
                      "return with valid and invalid count set to 0",
                      instanceName);
        return true;
      } else {
        // An instance that cannot be read is not one that does not exist:
        // answering "nothing configured" would report a failure as success.
        m_evMgr.Debug(kTag, "getInstanceId() failed for instance [%s]. Error [%s]", instanceName,
                      instances.getErrorString(code));
        m_lastError = kErrQuery;
        return false;
      }
    }

    ClientApplicationList clientApps;
    std::list<std::string> appIds;
    code =
        clientApps.getApplications(appIds, tessaryId, clientId, static_cast<unsigned long>(appType),
                                   instanceId, 0, tran, false);
    if (code != 0) {
      m_evMgr.Debug(kTag, "Could not get the appid list from appmanager. Error [%s]",
                    clientApps.getErrorString(code));
      m_evMgr.Debug(kTag, "Parameters passed : apptype [%d], clientHostName [%s]", appType,
                    clientHostName);
      if (byInstance) m_evMgr.Debug(kTag, "Parameters passed : instanceName [%s]", instanceName);
      m_lastError = kErrAppIdList;
      return false;
    }

    // Taken from the unfiltered list: an agent whose subclients are all deleted is still found,
    // with both counts at 0.
    agentFound = !appIds.empty();
    for (const std::string& text : appIds) {
      bool valid = false;
      unsigned long dataGroup = 0;
      unsigned long indexGroup = 0;
      const unsigned long result = getAGIDsIfValidSC(text, valid, dataGroup, indexGroup, tran);
      if (result != 0) {
        m_lastError = result;
        return false;
      }
      if (!valid) continue;
      // Associations are counted, not subclients, so each valid subclient adds two. With data
      // group 5 and index group 1 it adds one to validCount and one to invalidCount. The
      // conditional yields a reference, and the increment acts on the chosen counter.
      ++(IsPolicy(dataGroup) ? validCount : invalidCount);
      ++(IsPolicy(indexGroup) ? validCount : invalidCount);
    }
    m_evMgr.Debug(kTag,
                  "Found [%d] VALID and [%d] INVALID subclient associations for apptype [%d] and "
                  "clientId [%lu]",
                  validCount, invalidCount, appType, clientId);
    return true;
  } catch (...) {
    m_lastError = kErrAppIdList;
    return false;
  }
}
