// The checks that may refuse the removal of an agent: running jobs, Marnock
// snapshot associations, NAS storage policies written through a MediaAgent,
// file-replication sets and recovery points, and partner agents. Each
// answers 0 or the code that refuses; a found association is an answer,
// not a failure. Names reach the database only as bound values.
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"
#include "platform/records/replication_mgr.h"
#include "rows/Db/Cursor/AppCheckForMKSCAssoc.h"
#include "rows/Db/Cursor/SimCanUninstallNRS.h"
#include "rows/Db/Cursor/SimCheckIFSPAssociatedToNAS.h"
#include "rows/Db/Proc/GetFRactivePairsForZyr.h"
#include "rows/Db/Proc/GetFRsetsWithDestClient.h"

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrJobsRunning = 0x40000ae;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrCursor = 0x40000c8;
constexpr unsigned long kEvJobsRunning = 0x400014b;
constexpr unsigned long kEvJobsRunningForced = 0x4000173;
constexpr unsigned long kErrMKRecord = 0x4000177;
// Left only as the last error by hasAnyMKAssociations, whose return is still 0 then.
// CheckForMKAssociations refuses with 0x4000185 instead.
constexpr unsigned long kErrMKAssociations = 0x4000178;
constexpr unsigned long kErrMKRefused = 0x4000185;
constexpr unsigned long kErrNASRefused = 0x40001a4;
constexpr unsigned long kErrRepSets = 0x40001b7;
constexpr unsigned long kErrRecoveryPoints = 0x40001ec;
constexpr unsigned long kErrPartnerInstalled = 0x40001ed;
constexpr unsigned long kErrStatement = 0x100000a;

// Record and cursor calls answer one of these two or an error code. Whether 100 counts as a
// failure differs from check to check, so look at each test before reusing it.
constexpr int kFound = 0;
constexpr int kNoRow = 100;
// A bit of the OR-ed platform types, not a value to compare with: 6 & 2 is 2 and means a
// MediaAgent, 5 & 2 is 0 and does not.
constexpr unsigned long kMediaAgentPlatform = 2;
constexpr unsigned long kMarnockAppType = 72;
// The Tessary the association check is asked for.
constexpr unsigned long kLocalTessary = 2;

// A text column of a row: no further than its field.
template <size_t N>
std::string Column(const char (&field)[N]) {
  // strnlen stops at the terminator or at N, so a field filled to its last byte is still read
  // correctly: a char[4] holding "abcd" with no terminator gives 4 characters, one holding "ab"
  // gives 2.
  return std::string(field, strnlen(field, N));
}

// What tells the two NAS checks apart.
struct NASCheck {
  const char* tag;
  const char* prefix;     // of every line and text
  const char* statement;  // the cursor's name in texts
  const char* byName;     // the start of the text of a failed lookup by name
  bool mediaAgentOnly;    // clients that are no MediaAgent pass unread
};

// With mediaAgentOnly set, RunNASCheck answers 0 before its statement is opened unless the
// MediaAgent bit is found.
const NASCheck kZYRCheck = {"KZSimDb::CheckIfZYRCanBeUnInstalled", "[CheckIfZYRCanBeUnInstalled] ",
                            "SimCheckIFSPAssociatedToNAS", "client.lookup() for netHostName [",
                            true};
// Runs its statement whatever the platform types are. They are still read by NASClient, and a
// failure to read them still ends the check.
const NASCheck kNRSCheck = {"KZSimDb::CheckIfNRSZYRCanBeUnInstalled",
                            "[CheckIfNRSZYRCanBeUnInstalled] ", "SimCanUninstallNRS",
                            "client.lookup() for hostName [", false};

// The client of a NAS check (by host name when `clientId` is 0) and its
// OR-ed platform types. 0 also for a name that matches no client (id 0,
// no types), else 0x4000006 or 0x40000c4 with the text in `errorText`.
unsigned long NASClient(KZSimEvMgr& ev, const NASCheck& c, const std::string& hostName,
                        unsigned long& clientId, unsigned long& platforms, std::string& errorText,
                        DBtran* tran) {
  // getORdPlatformTypes wants a list as well; only the OR-ed value is used here.
  std::list<unsigned long> types;
  platforms = 0;
  // Unread platform types would make a MediaAgent look like any client.
  auto platformsFailed = [](int rc) {
    // Besides success, kPlatformsLeft and "no row" pass. Letting a real error through would leave
    // `platforms` at 0, the mask test in RunNASCheck would fail, and the ZYR check would answer 0
    // without asking its statement.
    return rc != kFound && rc != KZClient::kPlatformsLeft && rc != kNoRow;
  };
  // The name counts only when there is no id; a caller that passes both is answered for the id.
  if (clientId == 0 && !hostName.empty()) {
    KZClient client(hostName.c_str(), true, 0);
    // One rc serves both calls: after a successful lookup it is overwritten by the result of
    // reading the platform types, so the single test below covers a failure of either.
    int rc = client.lookup(tran);
    if (rc == kFound) {
      client.getClientId(clientId, tran);
      rc = client.getORdPlatformTypes(platforms, false, types, tran);
    }
    if (platformsFailed(rc)) {
      errorText = std::string(c.byName) + hostName + "] failed with error. Error = [" +
                  client.getErrorString(rc) + "]";
      ev.Debug(c.tag, "%s%s", c.prefix, errorText.c_str());
      return kErrClientLookup;
    }
    // An unknown name also ends here: lookup gives 100, which platformsFailed lets pass, and
    // clientId and platforms are both still 0.
    return 0;
  }
  if (clientId == 0) {
    // Nothing names a client: no answer may say that it can go.
    errorText = "Neither clientid not client name passed. Invalid arguments passed";
    ev.Debug(c.tag, "%s%s", c.prefix, errorText.c_str());
    return kErrMissingArgument;
  }
  // An id is not looked up first; the platform types are read for it directly, and "no row" is
  // accepted here too.
  KZClient client(clientId);
  const int rc = client.getORdPlatformTypes(platforms, false, types, tran);
  if (platformsFailed(rc)) {
    errorText = "client.lookup() for clientId [" + std::to_string(clientId) +
                "] failed with error. Error = [" + client.getErrorString(rc) + "]";
    ev.Debug(c.tag, "%s%s", c.prefix, errorText.c_str());
    return kErrClientLookup;
  }
  return 0;
}

// Runs the NAS check `c` with its statement `Cursor`; only the first row
// is reported.
template <typename Cursor>
unsigned long RunNASCheck(KZSimEvMgr& ev, const NASCheck& c, const std::string& hostName,
                          unsigned long clientId, std::string& errorText, DBtran* tran) {
  // `clientId` is a copy, so the id that NASClient finds for a host name is used below but does
  // not reach the caller. The trace shows whichever of the two the caller gave.
  if (clientId != 0) {
    ev.Debug(c.tag, "%sStarting with Parameters: ulClientId = [%lu]", c.prefix, clientId);
  } else {
    ev.Debug(c.tag, "%sStarting with Parameters: strClientHostName = [%s]", c.prefix,
             hostName.c_str());
  }
  unsigned long platforms = 0;
  // On failure NASClient has already traced and filled `errorText`, so the code is passed on as it
  // is.
  const unsigned long code = NASClient(ev, c, hostName, clientId, platforms, errorText, tran);
  if (code != 0) return code;
  if (c.mediaAgentOnly) {
    // Tests one bit among the OR-ed types, so a client that is a MediaAgent and something else as
    // well is still checked. An unknown host name has no types and leaves here with 0.
    if ((platforms & kMediaAgentPlatform) == 0) {
      ev.Debug(c.tag,
               "%sClient with hostId [%lu] is NOT a Media Agent. No need to check if there are any "
               "Storage Policies are associated with NAS subclients. Can uninstall this client.",
               c.prefix, clientId);
      return 0;
    }
    ev.Debug(
        c.tag,
        "%sClient with hostId [%lu] is also a Media Agent. Will check if there are any Storage "
        "Policies are associated with NAS subclients.",
        c.prefix, clientId);
  }
  const std::string statement = c.statement;
  Cursor cursor(tran);
  // The id is bound as a value, not written into the statement. In the NRS check it can be 0, when
  // the host name matched no client.
  cursor.setValues(static_cast<int>(clientId));
  int rc = cursor.openCursor();
  // "No row" from the open is not an error; the fetch below decides whether there is an
  // association.
  if (rc != kFound && rc != kNoRow) {
    errorText = statement + ".openCursor failed. Error : " + cursor.getErrorStr(rc);
    ev.Debug(c.tag, "%s%s", c.prefix, errorText.c_str());
    return kErrStatement;
  }
  rc = cursor.fetchCursor(true);
  // No row is the good outcome here: nothing is associated, so the answer is 0 and `errorText`
  // stays as the caller passed it.
  if (rc == kNoRow) {
    cursor.closeCursor();
    ev.Debug(c.tag,
             "%s%s.fetchCursor return no data. This means there are no associations. "
             "Uninstall can continue.",
             c.prefix, c.statement);
    return 0;
  }
  if (rc != kFound) {
    errorText = statement + ".fetchCursor failed. Error : " + cursor.getErrorStr(rc);
    ev.Debug(c.tag, "%s%s", c.prefix, errorText.c_str());
    cursor.closeCursor();
    return kErrStatement;
  }
  // The text is built before closeCursor, so nothing reads through `row` once the cursor is
  // closed. Character columns go through Column, which does not rely on a terminator.
  const auto* row = cursor.getDataPtr();
  errorText =
      statement + ".fetchCursor returned the following SP association information : nasClientId [" +
      std::to_string(row->nasClientId) + "] net_hostname [" + Column(row->net_hostname) +
      "] archGroupId [" + std::to_string(row->archGroupId) + "] archGroupName [" +
      Column(row->archGroupName) + "] archGroupCopyId [" + std::to_string(row->archGroupCopyId) +
      "] archGroupCopyName [" + Column(row->archGroupCopyName) + "]";
  cursor.closeCursor();
  ev.Debug(c.tag, "%s%s", c.prefix, errorText.c_str());
  // The one code that means "association found"; other nonzero codes mean the check could not be
  // done. initiateCheckIfZYRCanBeUnInstalled tells them apart by exactly this value.
  return kErrNASRefused;
}

// One association of the file-replication check before it goes into a reply.
struct RepSetAssoc {
  // What the three ids hold depends on the source: client, backup set and subclient for a
  // replication set; source client, replication set and pair for an active pair; the client id and
  // two zeros for recovery points.
  unsigned long ids[3];
  // Not always parallel to `ids`: for an active pair the names are source client, destination
  // client and source path, while ids[1] is the replication set and ids[2] the pair. For recovery
  // points all three are empty.
  std::string names[3];
};

// Moves `assocs` into `reply` as its list. False (nothing allocated) on a
// memory shortage.
bool FillRepSetList(const std::vector<RepSetAssoc>& assocs, SIM_CheckForFileRepSetsRsp_t* reply) {
  // The nothrow form reports a shortage as null, which becomes the false below. The array form
  // must stay matched with the delete[] in FreeCheckForFileRepSetsRspMem.
  auto* list = new (std::nothrow) SIM_RepSetAssocList_t[assocs.size()];
  if (list == nullptr) return false;
  // The reply owns the array from here on, before its names are filled, so that one call to
  // FreeCheckForFileRepSetsRspMem can release a half-built list.
  reply->List = list;
  reply->Count = static_cast<unsigned int>(assocs.size());
  for (size_t i = 0; i < assocs.size(); ++i) {
    list[i].Id1 = assocs[i].ids[0];
    list[i].Id2 = assocs[i].ids[1];
    list[i].Id3 = assocs[i].ids[2];
    // Addresses of the name and length fields of this entry, in matching order, so that one loop
    // can fill the three pairs.
    char** names[3] = {&list[i].Name1, &list[i].Name2, &list[i].Name3};
    unsigned int* lens[3] = {&list[i].Name1Len, &list[i].Name2Len, &list[i].Name3Len};
    for (int n = 0; n < 3; ++n) {
      // simAllocText reports a length that includes the terminator, and the reply stores one less:
      // a reported 4 is kept as 3. initiateCheckForFileRepSets adds the 1 back when it reads the
      // names, so the two sides must change together.
      unsigned int len = 0;
      *names[n] = simAllocText(assocs[i].names[n].c_str(), &len);
      // Releasing also sets Count to 0 and List to null, so a false return leaves no partial list
      // that could be taken for an answer.
      if (*names[n] == nullptr) {
        KZSim::FreeCheckForFileRepSetsRspMem(reply);
        return false;
      }
      *lens[n] = len - 1;
    }
  }
  return true;
}

}  // namespace

bool KZSimDb::IsRunningJobsCheckNeeded(unsigned long appType) {
  // Either flag switches the running-jobs check off for all application types; the list of exempt
  // types below matters only when both are clear.
  if (m_migrationRemoval || m_allZYRsMarkedDeleted) return false;
  return appType != 1011 && appType != 1012 && appType != 13 && appType != 88;
}

// Refuses both when jobs run and when that could not be determined. The two cases differ in the
// trace and in the event, which is logged only for the first.
unsigned long KZSimDb::CheckForRunningJobs(const std::string& clientName, unsigned long appType,
                                           const std::string& appTypeName) {
  static const char kTag[] = "KZSimDb::CheckForRunningJobs";
  if (!IsRunningJobsCheckNeeded(appType)) return 0;
  // The answer is read from the last error, which a failure without a code
  // leaves as an earlier check set it.
  m_lastError = 0;
  // True means no obstacle. False covers both "jobs are running" and "could not find out", and
  // only the last error tells which, hence the reset above.
  if (loadSimCSAreJobsRunning(clientName.c_str(), appType, false)) return 0;
  if (m_lastError == kErrJobsRunning) {
    m_evMgr.Debug(kTag,
                  "Uninstall of AppType [%ld] on client [%s] can NOT complete since jobs are "
                  "running on this client.",
                  static_cast<long>(appType), clientName.c_str());
    m_evMgr.logEvent(m_forceDeConfig ? kEvJobsRunningForced : kEvJobsRunning, 1, "%s %s",
                     appTypeName, clientName);
  } else {
    m_evMgr.Debug(kTag,
                  "Uninstall of AppType [%ld], on client [%s] can NOT complete since could not "
                  "find if any jobs are running on this client.",
                  static_cast<long>(appType), clientName.c_str());
  }
  // Set again because in the second case the last error may be 0 or some other code.
  // m_forceDeConfig does not soften the answer; it only picks the event that is logged.
  m_lastError = kErrJobsRunning;
  return kErrJobsRunning;
}

// Turns the found/count answer of hasAnyMKAssociations into a refusal: 0 when the type needs no
// check or nothing is associated, 0x4000185 when something is, and the lookup's own code when it
// failed.
unsigned long KZSimDb::CheckForMKAssociations(int clientId, int appType, std::string hostName,
                                              const std::string& appTypeName, DBtran* /*tran*/) {
  static const char kTag[] = "KZSimDb::CheckForMKAssociations";
  if (!isSCAssocCheckNeeded(static_cast<unsigned long>(appType))) return 0;
  bool found = false;
  int count = 0;
  // Asked with no transaction: inside a removal it joins the removal's own.
  const unsigned long code =
      hasAnyMKAssociations(kLocalTessary, static_cast<unsigned long>(clientId),
                           static_cast<unsigned long>(appType), hostName, found, count, nullptr);
  // hasAnyMKAssociations has already recorded this code as the last error.
  if (code != 0) return code;
  if (!found) return 0;
  m_evMgr.Debug(kTag,
                "Agent [%s] with apptype [%d] can NOT be removed from client [%s] since [%d] of "
                "its subclients have associations to Marnock SnapShots.",
                appTypeName.c_str(), appType, hostName.c_str(), count);
  // Replaces the 0x4000178 that hasAnyMKAssociations leaves as last error when it finds
  // associations, so that the last error and the returned code agree.
  m_lastError = kErrMKRefused;
  return kErrMKRefused;
}

// Picks the check by application type: 84 asks for recovery points and replication sets, 65 and 75
// for a partner agent, 1004 and the Windows file system types for NAS policies; other types pass
// with 0. `errorText` is written only when the replication-set check of type 84 fails.
unsigned long KZSimDb::CheckIfAppTypeCanBeUninstalled(int clientId, int appType, char** errorText,
                                                      size_t errorTextSize,
                                                      const std::string& /*appTypeName*/,
                                                      DBtran* tran) {
  static const char kTag[] = "KZSimDb::CheckIfAppTypeCanBeUninstalled";
  // Each refusal goes through here, so that the last error and the returned code cannot drift
  // apart.
  auto refuse = [this](unsigned long code) {
    m_lastError = code;
    return code;
  };
  try {
    if (appType == 84) {
      ReplicationMgr replication;
      doesClientHaveAnyRPsArgs_t args;
      args.clientId = clientId;
      args.appType = -1;
      doesClientHaveAnyRPsRet_t points;
      // False means the question was not answered. Not knowing refuses the removal just as a
      // recovery point would.
      if (!replication.doesClientHaveAnyRP(args, points, tran)) {
        m_evMgr.Debug(kTag,
                      "Uninstallation of apptype [%d] can not continue from client [%d]. Reason: "
                      "doesClientHaveAnyRP() failed",
                      appType, clientId);
        return refuse(kErrRepSets);
      }
      // Asked before the replication sets, so a client with both is refused for its recovery
      // points.
      if (points.nRP > 0) {
        m_evMgr.Debug(kTag,
                      "Uninstallation of apptype [%d] can not continue from client [%d]. Reason: "
                      "doesClientHaveAnyRP returned [%d] RPs",
                      appType, clientId, points.nRP);
        return refuse(kErrRecoveryPoints);
      }
      SIM_CheckForFileRepSetsRsp_t reply;
      std::string text;
      const unsigned long code =
          CheckForFileRepSets("", static_cast<unsigned long>(clientId),
                              static_cast<unsigned long>(appType), &reply, text, tran);
      // Must be read before the release on the next line, which sets Count to 0. Releasing here,
      // ahead of the tests, covers the return paths below with one call.
      const bool found = reply.Count > 0;
      KZSim::FreeCheckForFileRepSetsRspMem(&reply);
      if (code != 0) {
        // The caller's buffer holds errorTextSize bytes: the text is cut to it.
        if (errorText != nullptr && *errorText != nullptr && errorTextSize > 0 && !text.empty()) {
          // One byte is kept for the terminator: with errorTextSize 16 and a text of 40
          // characters, n is 15 and the terminator goes to index 15, the last byte of the buffer.
          const size_t n = std::min(text.size(), errorTextSize - 1);
          std::memcpy(*errorText, text.data(), n);
          (*errorText)[n] = '\0';
        }
        return refuse(kErrRecoveryPoints);
      }
      if (found) return refuse(kErrRepSets);
      m_evMgr.Debug(kTag, "%s", "CheckForFileRepSets() succeeded.");
      return 0;
    }
    if (appType == 65 || appType == 75) {
      // Type 65 is held back by an installed 76, type 75 by an installed 87. An agent whose record
      // is marked deleted does not count as installed.
      const unsigned long partner = appType == 65 ? 76 : 87;
      KZApplicationType agent(static_cast<unsigned long>(clientId), partner);
      bool deleted = false;
      // No row (or an unreadable one) lets the removal go on.
      if (agent.isDeleted(deleted, tran) == kFound && !deleted) {
        m_evMgr.Debug(kTag,
                      "UnInstallation of AppType [%d] on client [%d] failed. error [%s is "
                      "installed].",
                      appType, clientId,
                      appType == 65 ? "KZ_APPTYPE_PROXYHOST_IMAGELEVEL"
                                    : "KZ_APPTYPE_PROXYHOST_IMAGELEVEL_UNIX");
        return refuse(kErrPartnerInstalled);
      }
      return 0;
    }
    const bool nrs = appType == 1004;
    // Type 1004 is tested first and uses the NRS statement; the Windows file system types use the
    // ZYR one.
    if (nrs || isWindowsFileSystemAppType(static_cast<unsigned long>(appType))) {
      const char* check = nrs ? "CheckIfNRSZYRCanBeUnInstalled" : "CheckIfZYRCanBeUnInstalled";
      std::string text;
      // No host name is passed, so the client is known by id alone; with clientId 0 the check
      // answers 0x4000006.
      const unsigned long code =
          nrs ? CheckIfNRSZYRCanBeUnInstalled("", static_cast<unsigned long>(clientId), text, tran)
              : CheckIfZYRCanBeUnInstalled("", static_cast<unsigned long>(clientId), text, tran);
      // The code is passed on unchanged, whether it is the NAS refusal or a failure. The text goes
      // to the trace only, not to the caller's buffer.
      if (code != 0) {
        m_evMgr.Debug(kTag, "%s() failed. Error [0x%lx] [%s]", check, code, text.c_str());
        return refuse(code);
      }
      m_evMgr.Debug(kTag, "%s() succeeded.", check);
    }
    return 0;
  } catch (...) {
    // Only an allocation throws here, on whichever branch.
    return refuse(kErrOutOfMemory);
  }
}

void KZSimDb::GetBinaryName(std::string& /*name*/) {}

// Answers through `found` and `count`; the return value is 0 whenever the question could be
// answered, also when associations exist. `tessaryId` appears only in the trace, since the
// statement is bound to the client and application type.
unsigned long KZSimDb::hasAnyMKAssociations(unsigned long tessaryId, unsigned long clientId,
                                            unsigned long appType, const std::string& hostName,
                                            bool& found, int& count, DBtran* tran) {
  static const char kTag[] = "KZSimDb::hasAnyMKAssociations";
  char parameters[1024];
  // snprintf cuts a long host name to the buffer; this text is only traced, so a cut changes no
  // answer.
  snprintf(parameters, sizeof(parameters),
           "tessaryId [%ld], clientId [%ld], appType [%ld], strClientHostName [%s]",
           static_cast<long>(tessaryId), static_cast<long>(clientId), static_cast<long>(appType),
           hostName.c_str());
  // Cleared first, so that the failure returns and the early return for a client without Marnock
  // also leave a defined answer.
  found = false;
  count = 0;
  auto fail = [&](unsigned long code) {
    m_lastError = code;
    m_evMgr.Debug(kTag, "%s", parameters);
    return code;
  };
  // Without a record of this application type on the client there can be nothing to count, and the
  // association statement is not run.
  KZApplicationType marnock(clientId, kMarnockAppType);
  int rc = marnock.lookup(tran);
  if (rc == kNoRow) {
    m_evMgr.Debug(kTag,
                  "Marnock ZYR is NOT installed on the client [%s]. So no need to check the "
                  "subclient associations to Marnock.",
                  hostName.c_str());
    m_evMgr.Debug(kTag, "%s", parameters);
    return 0;
  }
  // An unreadable record is kept apart from a missing one: it fails with 0x4000177 instead of
  // answering "no associations".
  if (rc != kFound) {
    m_evMgr.Debug(kTag, "KZApplicationType::lookup() on client [%s] failed. Error [%s]",
                  hostName.c_str(), marnock.getErrorString(rc));
    return fail(kErrMKRecord);
  }
  AppCheckForMKSCAssoc cursor(tran);
  cursor.setValues(static_cast<int>(clientId), static_cast<int>(appType));
  rc = cursor.openCursor();
  if (rc != kFound && rc != kNoRow) {
    m_evMgr.Debug(kTag, "openCursor failed. Error [%s]", cursor.getErrorStr(rc));
    return fail(kErrCursor);
  }
  rc = cursor.fetchCursor(true);
  // Here "no row" is a failure too, unlike in the NAS checks: the statement delivers its count in
  // a row, so a count of zero is a row holding 0 and not an empty result.
  if (rc != kFound) {
    m_evMgr.Debug(kTag, "fetchCursor failed. Error [%s]", cursor.getErrorStr(rc));
    cursor.closeCursor();
    return fail(kErrCursor);
  }
  // Copied out before the cursor is closed.
  count = cursor.getDataPtr()->scCount;
  cursor.closeCursor();
  if (count > 0) {
    m_evMgr.Debug(kTag, "%s", parameters);
    m_evMgr.Debug(kTag,
                  "This ZYR with apptype [%d] has [%d] subclients that have associations to "
                  "Marnock SnapShots.",
                  static_cast<int>(appType), count);
    // A last error is recorded although the function returns 0. Callers must go by the return
    // value and `found`, not by the last error.
    m_lastError = kErrMKAssociations;
    found = true;
  } else {
    m_evMgr.Debug(kTag,
                  "No subclients of ZYR with apptype [%ld] on client [%s] have any associations "
                  "to Marnock SnapShots.",
                  static_cast<long>(appType), hostName.c_str());
  }
  m_evMgr.Debug(kTag, "%s", parameters);
  return 0;
}

// Turns an exception, such as a failed allocation, into 0x100000a, so none leaves this method. It
// sets no last error itself; CheckIfAppTypeCanBeUninstalled does that for its callers.
unsigned long KZSimDb::CheckIfZYRCanBeUnInstalled(const std::string& hostName,
                                                  unsigned long clientId, std::string& errorText,
                                                  DBtran* tran) {
  try {
    return RunNASCheck<SimCheckIFSPAssociatedToNAS>(m_evMgr, kZYRCheck, hostName, clientId,
                                                    errorText, tran);
  } catch (...) {
    return kErrStatement;
  }
}

// Same contract as CheckIfZYRCanBeUnInstalled, with the other statement and without the MediaAgent
// condition.
unsigned long KZSimDb::CheckIfNRSZYRCanBeUnInstalled(const std::string& hostName,
                                                     unsigned long clientId, std::string& errorText,
                                                     DBtran* tran) {
  try {
    return RunNASCheck<SimCanUninstallNRS>(m_evMgr, kNRSCheck, hostName, clientId, errorText, tran);
  } catch (...) {
    return kErrStatement;
  }
}

unsigned long KZSimDb::isThisSPAssociatedWithAnyNASClient(unsigned long /*spId*/, bool& /*found*/,
                                                          std::string& /*name1*/,
                                                          std::string& /*name2*/,
                                                          unsigned long& /*id*/, DBtran* /*tran*/) {
  return 0;
}

// Collects replication sets that have the client as destination, then active pairs, and asks for
// recovery points only if both are empty. Returns 0 when the questions were answered, with Count
// telling whether anything was found. The caller must release the reply with
// FreeCheckForFileRepSetsRspMem.
unsigned long KZSimDb::CheckForFileRepSets(const std::string& hostName, unsigned long clientId,
                                           unsigned long appType,
                                           SIM_CheckForFileRepSetsRsp_t* reply,
                                           std::string& errorText, DBtran* tran) {
  static const char kTag[] = "KZSimDb::CheckForFileRepSets";
  static const char kPrefix[] = "[CheckForFileRepSets] ";
  if (reply == nullptr) return kErrMissingArgument;
  // Done before the first return that can follow, since callers read Count and release the reply
  // whatever the code is.
  reply->Count = 0;
  reply->List = nullptr;
  reply->ErrorCode = 0;
  reply->ErrorTextLen = 0;
  reply->ErrorText = nullptr;
  m_evMgr.Debug(kTag,
                "%sStarting with Parameters: strClientHostName = [%s], ulClientId = [%lu], "
                "ulAppType = [%lu]",
                kPrefix, hostName.c_str(), clientId, appType);
  auto fail = [&](unsigned long code, const std::string& text) {
    errorText = text;
    m_lastError = code;
    return code;
  };
  try {
    // A name matching no client is not a failure: clientId stays 0 and the statements below are
    // run for client 0.
    if (clientId == 0 && !hostName.empty()) {
      KZClient client(hostName.c_str(), true, 0);
      const int rc = client.lookup(tran);
      if (rc == kFound) {
        client.getClientId(clientId, tran);
      } else if (rc != kNoRow) {
        const std::string text = "client.lookup() for hostName [" + hostName +
                                 "] failed with error. Error = [" + client.getErrorString(rc) + "]";
        m_evMgr.Debug(kTag, "%s%s", kPrefix, text.c_str());
        return fail(kErrClientLookup, text);
      }
    }
    // Gathered here first, because the reply needs one array of the final size and the number of
    // rows is not known until both statements are read.
    std::vector<RepSetAssoc> assocs;
    {
      GetFRsetsWithDestClient sets(tran);
      sets.setValues(static_cast<int>(clientId));
      int rc = sets.openCursor();
      if (rc != kFound && rc != kNoRow) {
        m_evMgr.Debug(kTag, "%sGetFRsetsWithDestClient.openCursor Failed. %s", kPrefix,
                      sets.getErrorStr(rc));
        return fail(kErrRepSets, "GetFRsetsWithDestClient.openCursor Failed");
      }
      // The loop ends on any code but 0, so rc afterwards tells the normal end (100) from a broken
      // fetch. Rows read before a failure are dropped with `assocs`.
      while ((rc = sets.fetchCursor(true)) == kFound) {
        const GetFRsetsWithDestClient_t* row = sets.getDataPtr();
        // The columns are copied, as the row data may be replaced by the next fetch.
        assocs.push_back(
            {{static_cast<unsigned long>(row->clientId),
              static_cast<unsigned long>(row->backupSetId),
              static_cast<unsigned long>(row->subClientId)},
             {Column(row->clientName), Column(row->backupSetName), Column(row->subClientName)}});
      }
      sets.closeCursor();
      if (rc != kNoRow) {
        m_evMgr.Debug(kTag, "%sGetFRsetsWithDestClient.fetchCursor Failed.", kPrefix);
        return fail(kErrRepSets, "GetFRsetsWithDestClient.fetchCursor Failed");
      }
    }
    {
      GetFRactivePairsForZyr pairs(tran);
      pairs.setValues(static_cast<int>(clientId));
      int rc = pairs.openCursor();
      // rc carries the open's result into the loop: a failed open skips the fetches and reaches
      // the test below unchanged, while an open that answers "no row" counts as an empty result.
      while (rc == kFound && (rc = pairs.fetchCursor(true)) == kFound) {
        const GetFRactivePairsForZyr_t* row = pairs.getDataPtr();
        assocs.push_back(
            {{static_cast<unsigned long>(row->srcClientId),
              static_cast<unsigned long>(row->replicationSetId),
              static_cast<unsigned long>(row->pairId)},
             {Column(row->srcClientName), Column(row->destClientName), Column(row->srcPath)}});
      }
      pairs.closeCursor();
      if (rc != kNoRow) {
        m_evMgr.Debug(kTag, "%sGetFRactivePairsForZyr.openCursor Failed. %s", kPrefix,
                      pairs.getErrorStr(rc));
        return fail(kErrRepSets, "GetFRactivePairsForZyr.openCursor Failed");
      }
    }
    if (assocs.empty()) {
      ReplicationMgr replication;
      doesClientHaveAnyRPsArgs_t args;
      args.clientId = static_cast<int32_t>(clientId);
      args.appType = -1;
      doesClientHaveAnyRPsRet_t points;
      if (replication.doesClientHaveAnyRP(args, points, tran)) {
        m_evMgr.Debug(kTag, "%sRepMgr.doesClientHaveAnyRP Succeeded Ret.nRP = [%d].", kPrefix,
                      points.nRP);
        // One entry stands for however many points there are: client 7 with 3 points gives the ids
        // 7, 0, 0 and empty names. It makes Count nonzero, which is what callers test.
        if (points.nRP > 0) assocs.push_back({{clientId, 0, 0}, {"", "", ""}});
      } else {
        m_evMgr.Debug(kTag, "%sRepMgr.doesClientHaveAnyRP returned false", kPrefix);
      }
    }
    if (!assocs.empty()) {
      // FillRepSetList has emptied the reply again when it returns false, so there is nothing left
      // to release here.
      if (!FillRepSetList(assocs, reply)) return fail(kErrRepSets, "Memory allocation failed.");
      // Filled although the return is 0, so a text alone does not mean failure. Each association
      // is one line such as "a, b, c"; a recovery-point entry shows only its commas.
      errorText = "Following RepSet Associations detected: \n";
      for (const RepSetAssoc& a : assocs) {
        errorText += a.names[0] + ", " + a.names[1] + ", " + a.names[2] + "\n";
      }
    }
    m_evMgr.Debug(kTag, "%sCompleted successfully.", kPrefix);
    return 0;
  } catch (...) {
    // The list may already hang on the reply when building the text throws, so it is released
    // before the failure is returned.
    KZSim::FreeCheckForFileRepSetsRspMem(reply);
    return fail(kErrRepSets, "Memory allocation failed.");
  }
}
