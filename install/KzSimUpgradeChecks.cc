// KZSimDb: the checks the host runs when it pre-configures an agent of a
// client that exists already. A release upgrade (or an agent that needs no
// configuration) brings the agent's records up to date; an agent type that
// replaces an older one, or a client that changed its operating system, has
// the server library convert the older records. Everything runs in the
// caller's transaction; nothing here commits or rolls back.
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimLoadDll.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/records/application_id.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"

namespace {

// Decides whether an agent being pre-configured needs its records refreshed, and runs conversions
// from older agent types. checkAndPreconfigIfUpgrade validates the request, runs
// call59UpgradeFunctions, then preConfigAATForUpgrades, then two further steps for type 78, and
// stops at the first failure. checkAndDoOSUpgrade is a separate entry that repeats detection and
// conversion, and records a success in m_osUpgrade, which call59UpgradeFunctions reads later on
// the same object. The bool methods return false with the reason in m_lastError, so callers must
// read it before another call changes it.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrConfigFailed = 0x4000024;
// Not set in these methods: preConfigAATForUpgrades only recognises it, so that this one reason
// from the record update reaches the caller unchanged.
constexpr unsigned long kErrAppRecordKept = 0x40000c2;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrAppRecordUpdate = 0x40001bb;
constexpr unsigned long kErrUpgradeNotEnding = 0x4000210;

constexpr unsigned long kNASAppType = 13;
constexpr unsigned long kSharePointAppType = 78;
constexpr unsigned long kRepeatedUpgradeAppType = 81;

// Type 81 replaces three older types (70, 4 and 16), one per pass: a find
// after that many upgrades is one the server library did not remove.
constexpr int kMaxUpgradesOfOneType = 3;

bool NeedsNoConfiguration(unsigned long appType) { return appType == 12 || appType == 10; }
// The agents whose record update always carries 3 as its last number.
bool IsSqlUpgradeAppType(unsigned long appType) {
  return appType == 16 || appType == 4 || appType == 70 || appType == 81;
}

// The text of a fixed field: false when it has no NUL inside the field (a
// cut text could name something else).
template <size_t N>
bool FieldText(const char (&field)[N], std::string* out) {
  // strnlen stops at the field's end, so a result equal to N means no NUL was found. In a field of
  // 4, "abc" gives 3 and is accepted; four letters give 4 and are refused, with out left as it
  // was.
  const size_t len = strnlen(field, N);
  if (len == N) return false;
  out->assign(field, len);
  return true;
}

// The text of a field only logged: what lies inside the field.
template <size_t N>
std::string LoggedText(const char (&field)[N]) {
  // Takes an unterminated field whole instead of refusing it, which is enough for a log line but
  // not for a name used to find records.
  return std::string(field, strnlen(field, N));
}

}  // namespace

// True means either that the records were brought up to date or that there was nothing to do; the
// two are not told apart. The order of the steps matters: text checks come before the first
// change, and the type 78 steps come after the common record update.
bool KZSimDb::checkAndPreconfigIfUpgrade(const SIM_PreConfigAllAAT_t* req, char* nasText,
                                         unsigned long clientId, unsigned long tessaryId,
                                         int value, unsigned long* result, DBtran* tran) {
  static const char kTag[] = "KZSimDb::checkAndPreconfigIfUpgrade";
  if (req == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  const unsigned long appType = req->ApplicationType;
  // Type 13 goes on even when NotAnUpgrade is set. Type 33 with NotAnUpgrade 1 returns true here,
  // while type 13 with the same value runs every step below.
  if (appType != kNASAppType && req->NotAnUpgrade != 0) return true;
  if (NeedsNoConfiguration(appType)) return true;

  const std::string clientName = LoggedText(req->ClientName);
  m_evMgr.Debug(kTag,
                "Detected that this is an release upgrade or an ZYR that does not require to be "
                "configured on client [%s]",
                clientName.c_str());

  // Checked before anything is changed, so that a refusal changes nothing.
  std::string instanceName, release;
  // Only type 78 uses the instance name, so a bad one does not stop the other types.
  if (appType == kSharePointAppType && !FieldText(req->InstanceName, &instanceName)) {
    m_evMgr.Debug(kTag, "The instance name of the request is not terminated inside its field.");
    m_lastError = kErrInvalidArgument;
    return false;
  }
  // The copy made here serves only as a check; preConfigAATForUpgrades reads the field again for
  // itself.
  if (!FieldText(req->Release, &release)) {
    m_evMgr.Debug(kTag, "The release text of the request is not terminated inside its field.");
    m_lastError = kErrInvalidArgument;
    return false;
  }

  const unsigned long code = call59UpgradeFunctions(tessaryId, clientId, appType, tran);
  if (code != 0) {
    m_evMgr.Debug(kTag, "call59UpgradeFunctions() for clientid [%d] apptype [%d] failed.",
                  static_cast<int>(clientId), static_cast<int>(appType));
    // The code is stored here because call59UpgradeFunctions can return one, such as a failed SQL
    // step, without having set m_lastError.
    m_lastError = code;
    return false;
  }

  if (appType == kNASAppType) ClientProperties(clientId).setInstalled(kNASAppType, tran);

  // No code is stored on failure, since preConfigAATForUpgrades has already set m_lastError on
  // each of its false returns.
  if (!preConfigAATForUpgrades(req, nasText, clientId, tessaryId, value, result, tran)) {
    m_evMgr.Debug(kTag, "preConfigAATForUpgrades() failed.");
    return false;
  }

  if (appType == kSharePointAppType) {
    m_evMgr.Debug(kTag, "Upgrade of old release client for sharepoint apptype");
    // The three pointers start as null so that the owners built after the call have something
    // valid to hold even if createNewAppID fails before filling them.
    ApplicationId* regular = nullptr;
    ApplicationId* tranLog = nullptr;
    ApplicationId* onDemand = nullptr;
    bool subclientsNeedConfig = true;
    bool otherIndicator = true;
    unsigned long spCode =
        createNewAppID(kSharePointAppType, 2, clientId, subclientsNeedConfig, otherIndicator,
                       regular, tranLog, onDemand, tran, instanceName, "");
    // Whatever came back is ours to delete, on failure too.
    std::unique_ptr<ApplicationId> ownRegular(regular), ownTranLog(tranLog), ownOnDemand(onDemand);
    if (spCode != 0) {
      m_evMgr.Debug(kTag, "createNewAppID failed for share point doc with error [%d]",
                    static_cast<int>(spCode));
      m_lastError = spCode;
      return false;
    }
    unsigned long spClientId = clientId;
    spCode = sharePointAppTypeInsallUpgradeFunction(spClientId, instanceName, tran);
    if (spCode != 0) {
      m_evMgr.Debug(kTag, "Upgrade of old release client for sharepoint apptype failed with "
                    "error [%d]",
                    static_cast<int>(spCode));
      m_lastError = spCode;
      return false;
    }
  }

  m_evMgr.Debug(kTag, "Successfully upgraded/updated version info for apptype [%ld] on client [%s]",
                static_cast<long>(appType), clientName.c_str());
  return true;
}

// Builds a list of clients with one number for each, then updates the application record of each
// client in turn. A failure part-way leaves the earlier updates in the caller's transaction, so
// the caller must roll back to undo them. The unnamed parameters have no effect.
bool KZSimDb::preConfigAATForUpgrades(const SIM_PreConfigAllAAT_t* req, char* nasText,
                                      unsigned long clientId, unsigned long tessaryId,
                                      unsigned long /*value*/, unsigned long* /*result*/,
                                      DBtran* tran) {
  static const char kTag[] = "KZSimDb::preConfigAATForUpgrades";
  if (tran == nullptr || req == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  std::string release;
  if (!FieldText(req->Release, &release)) {
    m_evMgr.Debug(kTag, "The release text of the request is not terminated inside its field.");
    m_lastError = kErrInvalidArgument;
    return false;
  }
  const unsigned long appType = req->ApplicationType;
  try {
    std::list<unsigned long> ids;
    std::list<unsigned long> numbers;
    if (appType == kNASAppType) {
      // For type 13 the clients come from this list, not from clientId. An empty list updates
      // nothing and still returns true.
      const unsigned long code = getClientListForNAS(tessaryId, ids, numbers, nasText, tran);
      if (code != 0) {
        m_lastError = code;
        return false;
      }
    } else {
      ids.push_back(clientId);
      numbers.push_back(req->LicenseType);
      // This member stays true after the method returns; the type 13 path does not touch it.
      reInstallNotDeleted = true;
    }

    auto number = numbers.begin();
    // The two lists are walked in step and only ids is tested for its end, so numbers must hold at
    // least as many entries as ids.
    for (auto id = ids.begin(); id != ids.end(); ++id, ++number) {
      KZClient client(*id);
      const int rc = client.lookup(tran);
      if (rc != 0) {
        m_evMgr.Debug(kTag, "Client lookup failed for clientid [%d]. Error [%s]",
                      static_cast<int>(*id), client.getErrorString(rc));
        m_lastError = kErrClientLookup;
        return false;
      }
      int osId = 0;
      client.getOperatingSystemId(osId, tran);
      // Type 16 with a LicenseType of 7 passes 3; type 33 with the same request passes 7.
      const unsigned long last = IsSqlUpgradeAppType(appType) ? 3 : *number;
      if (!simUpdateSimClientApplication(*id, static_cast<unsigned long>(osId), release.c_str(), 0,
                                         appType, 0, last, tran)) {
        m_evMgr.Debug(kTag, "simUpdateSimClientApplication failed for clientid [%d] apptype [%d]",
                      static_cast<int>(*id), static_cast<int>(appType));
        // Any other code left by the update is replaced by the general one, while
        // kErrAppRecordKept is passed on.
        if (m_lastError != kErrAppRecordKept) m_lastError = kErrAppRecordUpdate;
        return false;
      }
    }
    return true;
  } catch (...) {
    m_lastError = kErrAppRecordUpdate;
    return false;
  }
}

// Asks for an older agent type and converts it, once for most types and repeatedly for type 81.
// Returns 0 when nothing was found as well as when the conversions worked; m_osUpgrade tells these
// apart.
unsigned long KZSimDb::checkAndDoOSUpgrade(unsigned long appType, char* clientName,
                                           unsigned long clientId, unsigned long tessaryId,
                                           DBtran* tran) {
  static const char kTag[] = "KZSimDb::checkAndDoOSUpgrade";
  if (tran == nullptr) return kErrConfigFailed;
  const char* name = clientName != nullptr ? clientName : "";
  // Reset on each call, so an upgrade of a client handled earlier by this object does not count
  // for this one. It turns true with the first success and stays so even if a later pass fails.
  m_osUpgrade = false;
  bool again = true;
  bool laterPass = false;
  int upgrades = 0;
  // A failure whose step left no code of its own still fails.
  auto failed = [this]() { return m_lastError != 0 ? m_lastError : kErrConfigFailed; };
  while (again) {
    int found = 0;
    unsigned long oldAppType = 0;
    if (!isUpgradeFromAppType(found, appType, clientId, tessaryId, oldAppType, tran)) {
      return failed();
    }
    if (found == 0) {
      m_evMgr.Debug(kTag,
                    "No OS/Application upgrade detected on client [%s]. Do not perform any OS "
                    "upgrade.",
                    name);
      again = false;
    } else {
      // Tested before converting: for type 81, finds in passes one to three are converted and pass
      // four should find nothing. If it does find a type, upgrades is 3 and the loop ends here
      // instead of running forever.
      if (upgrades == kMaxUpgradesOfOneType) {
        m_evMgr.Debug(kTag,
                      "Old appType [%d] is still found on client [%s] after [%d] upgrades. "
                      "Giving up.",
                      static_cast<int>(oldAppType), name, upgrades);
        m_lastError = kErrUpgradeNotEnding;
        return kErrUpgradeNotEnding;
      }
      m_evMgr.Debug(kTag,
                    "Detected apptype or OS upgrade on client [%s] from old appType [%d] to new "
                    "appType [%d]. Do OS upgrade...",
                    name, static_cast<int>(oldAppType), static_cast<int>(appType));
      // Gets the caller's clientName pointer, which may be null; the substitute name is only for
      // the log. The flag is 0 in the first pass and 1 in later ones.
      if (!loadSimCSUpgradeDbFromAppType(appType, oldAppType, clientName, laterPass ? 1 : 0,
                                         tran)) {
        m_evMgr.Debug(kTag, "Failed to perform FS OS upgrade on client [%s].", name);
        return failed();
      }
      ++upgrades;
      m_evMgr.Debug(kTag, "OS/Application upgrade on client [%s] succeeded.", name);
      m_osUpgrade = true;
    }
    // Other types leave after one pass, whether or not something was converted. Type 81 leaves
    // through the pass that finds nothing.
    if (appType != kRepeatedUpgradeAppType) again = false;
    laterPass = true;
  }
  return 0;
}
