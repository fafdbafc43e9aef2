// KZSimDb queries over a client's application ids: how many of one agent
// type it has, and whether installing an agent type upgrades or downgrades
// one it already has.
#include <list>
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/pi/kzpi.h"
#include "platform/records/application_id.h"
#include "platform/records/client_application_list.h"

namespace {

// Stored in m_lastError by both upgrade and downgrade checks, whether listing the applications or
// reading one application's type failed, so the value alone does not tell the two apart.
constexpr unsigned long kErrAppList = 0x40000b4;

// One row of an upgrade or downgrade table: the agent type being installed
// and the installed types that make it one. A zero ends the list.
struct AppTypeRow {
  unsigned long installing;
  // Unlisted slots are zero-filled by aggregate initialization, which gives IsFrom its end mark.
  // The longest rows hold five types, and a full six would also work because the loop stops at the
  // array's end.
  unsigned long from[6];
};

// Installing type -> installed types it upgrades.
const AppTypeRow kUpgrades[] = {
    {11, {1}},
    {14, {8}},
    {33, {1, 11, 34, 42, 43}},
    {34, {1, 11, 33, 42, 43}},
    {42, {1, 11, 33}},
    {43, {1, 11, 33, 34, 42}},
    {45, {57}},
    {53, {15}},
    {54, {14}},
    {56, {45}},
    {59, {6}},
    {60, {7}},
    {77, {51}},
    {81, {70, 4, 16}},
};

// Installing type -> installed types that make installing it a downgrade.
const AppTypeRow kDowngrades[] = {
    {1, {11, 33, 34, 43, 42}},
    {4, {16, 70}},
    {6, {59}},
    {7, {60}},
    {8, {14, 54}},
    {9, {53, 15}},
    {11, {33, 34, 42, 43}},
    {14, {54}},
    {15, {53}},
    {16, {70}},
    {33, {34, 42, 43}},
    {34, {42, 43}},
    {42, {43}},
    {45, {56}},
    {57, {45, 56}},
};

// N is deduced from the table, so rows can be added without updating a count. Returns a pointer
// into the static table, or null when the type has no row.
template <size_t N>
const AppTypeRow* FindRow(const AppTypeRow (&table)[N], unsigned long installing) {
  for (const AppTypeRow& row : table) {
    if (row.installing == installing) return &row;
  }
  return nullptr;
}

bool IsFrom(const AppTypeRow& row, unsigned long installed) {
  for (unsigned long type : row.from) {
    if (type == 0) break;
    if (type == installed) return true;
  }
  return false;
}

}  // namespace

// Unlike the two checks below, this takes no transaction. On failure *count is left untouched, so
// read it only after a true return.
bool KZSimDb::lookupClientAppIds(unsigned long appType, unsigned long clientId,
                                 unsigned long* count) {
  try {
    unsigned long tessaryId = 0;
    if (!vurozirTessaryId(&tessaryId)) return false;
    ClientApplicationList apps;
    std::list<std::string> list;
    const int code = apps.getApplications(list, tessaryId, clientId, appType);
    if (code != 0) {
      // Going through unsigned int stops sign extension where long is 64 bits: -1 is stored as
      // 0xFFFFFFFF, not 0xFFFFFFFFFFFFFFFF.
      m_lastError = static_cast<unsigned long>(static_cast<unsigned int>(code));
      m_evMgr.eventHandlerError(m_lastError);
      return false;
    }
    if (count != nullptr) *count = static_cast<unsigned long>(list.size());
    return true;
  } catch (...) {
    return false;
  }
}

// The return value says whether the query worked; the answer is in found. True with found at 0
// means no listed application matches. Check the return first, since a failed completion returns
// false after found may already be 1.
bool KZSimDb::isUpgradeFromAppType(int& found, unsigned long appType, unsigned long clientId,
                                   unsigned long tessaryId, unsigned long& fromAppType,
                                   DBtran* tran) {
  static const char kTag[] = "KZSimDb::isUpgradeFromAppType";
  found = 0;
  fromAppType = 0;
  bool own = false;
  // own links this call to completeTransaction, so any new exit added below must complete the
  // transaction too.
  startTransaction(own, tran);
  try {
    ClientApplicationList apps;
    std::list<std::string> list;
    // Passes 0 where lookupClientAppIds passes a wanted type, because the loop has to compare
    // applications of other types.
    if (apps.getApplications(list, tessaryId, clientId, 0, 0, 0, tran, false) != 0) {
      m_lastError = kErrAppList;
      m_evMgr.eventHandlerErrorDebug(kErrAppList);
      completeTransaction(false, own, tran);
      return false;
    }
    const AppTypeRow* row = FindRow(kUpgrades, appType);
    for (const std::string& appId : list) {
      unsigned long installed = 0;
      // Read before the row test, so a failed read returns false even for a type that has no
      // upgrade row.
      if (ApplicationId(appId).getAppType(installed, tran) != 0) {
        m_lastError = kErrAppList;
        m_evMgr.eventHandlerErrorDebug(kErrAppList);
        completeTransaction(false, own, tran);
        return false;
      }
      // Reached only if the client has an application; with an empty list nothing is logged and
      // found stays 0.
      if (row == nullptr) {
        m_evMgr.Debug(kTag, "AppType [%d] cannot be upgraded to new release",
                      static_cast<int>(appType));
        break;
      }
      // The first match in list order wins. Installing 33 on a client listing 8, 42, 1 skips 8,
      // reports 42 and never reads 1.
      if (IsFrom(*row, installed)) {
        found = 1;
        fromAppType = installed;
        break;
      }
    }
    return completeTransaction(true, own, tran) != 0;
  } catch (...) {
    completeTransaction(false, own, tran);
    return false;
  }
}

// Same contract as isUpgradeFromAppType, but with its own table. The tables are not exclusive:
// installing 33 over 34 matches in both.
bool KZSimDb::isDowngradeFromAppType(int& found, unsigned long appType, unsigned long clientId,
                                     unsigned long tessaryId, unsigned long& fromAppType,
                                     DBtran* tran) {
  static const char kTag[] = "KZSimDb::isDowngradeFromAppType";
  found = 0;
  fromAppType = 0;
  bool own = false;
  startTransaction(own, tran);
  try {
    m_evMgr.Debug(kTag,
                  "Parameters: (currently installing) appType [%d], clientId [%d], "
                  "tessaryId [%d]",
                  static_cast<int>(appType), static_cast<int>(clientId),
                  static_cast<int>(tessaryId));
    ClientApplicationList apps;
    std::list<std::string> list;
    int code = apps.getApplications(list, tessaryId, clientId, 0, 0, 0, tran, false);
    if (code != 0) {
      m_lastError = kErrAppList;
      m_evMgr.eventHandlerErrorDebug(kErrAppList);
      // The specific code survives only in this debug text, as m_lastError holds the general one.
      m_evMgr.Debug(kTag, "ClientApplicationList.getApplications() failed. Error [%s]",
                    apps.getErrorString(code));
      completeTransaction(false, own, tran);
      return false;
    }
    const AppTypeRow* row = FindRow(kDowngrades, appType);
    for (const std::string& appId : list) {
      ApplicationId app(appId);
      unsigned long installed = 0;
      code = app.getAppType(installed, tran);
      if (code != 0) {
        m_lastError = kErrAppList;
        m_evMgr.eventHandlerErrorDebug(kErrAppList);
        m_evMgr.Debug(kTag, "ClientApplicationList.getAppType() failed. Error [%s]",
                      app.getErrorString(code));
        completeTransaction(false, own, tran);
        return false;
      }
      // A missing row does not end the loop here, so each application's type is still read and a
      // failed read still fails the call.
      if (row != nullptr && IsFrom(*row, installed)) {
        found = 1;
        fromAppType = installed;
        m_evMgr.Debug(kTag, "Found apptype [%d] already installed on this client id [%d]",
                      static_cast<int>(installed), static_cast<int>(clientId));
        break;
      }
    }
    return completeTransaction(true, own, tran) != 0;
  } catch (...) {
    completeTransaction(false, own, tran);
    return false;
  }
}
