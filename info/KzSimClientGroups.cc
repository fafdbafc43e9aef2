// Client groups: the Tessary's groups for an installer to offer
// (GetAllClientGroupsFromCS 0x40000b8) and a new client's membership of the
// groups its user chose (SetClientGroupsForClient 0x40000ba), with the
// KZSimDb members behind them. Groups live in the Tessary of this Vurozir,
// always id 2.
#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/db/db_errors.h"
#include "platform/records/client_application_list.h"
#include "platform/records/client_group_assoc.h"
#include "platform/records/kz_client.h"
#include "platform/records/kz_client_group.h"

namespace {

using kzsim_internal::SetFailure;
using kzsim_internal::WireText;

// The list query and each group's lookup by name both use this id, so a name that was offered is
// later looked up under the same Tessary.
constexpr unsigned long kGroupTessaryId = 2;
constexpr unsigned long kErrClientLookup = 0x40000c4;
// Also the code for any exception caught in the two reply methods, whatever its type.
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrGroupList = 0x40001d0;
constexpr unsigned long kErrGroupAssociation = 0x40001d1;

// Folds case one byte at a time with the C library's tolower, so the result follows the process's
// C locale. The cast to unsigned char is needed because tolower is undefined for negative values
// other than EOF, which a plain char above 127 can be.
std::string Lowered(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Frees the names and the array of a list of groups.
void FreeGroups(SIM_ClientGroup_t*& groups, unsigned int count) {
  // `count` must not exceed the entries whose Name has been set. A null array skips the loop, and
  // since the caller's pointer is nulled afterwards, a second call on the same list does nothing.
  for (unsigned int i = 0; groups != nullptr && i < count; ++i) simFreeText(groups[i].Name);
  delete[] groups;
  groups = nullptr;
}

// The groups as the reply's array; none (count 0, no array) for an empty
// list. False, nothing left allocated, when memory is short.
bool FillGroups(const std::vector<_SIM_CLIENT_GROUP>& groups,
                SIM_GetAllClientGroupsFromCSRsp_t* reply) {
  // Cleared before anything can fail, so a caller that frees the reply's list after a false return
  // finds none.
  reply->Count = 0;
  reply->Groups = nullptr;
  if (groups.empty()) return true;
  auto* array = new (std::nothrow) SIM_ClientGroup_t[groups.size()];
  if (array == nullptr) return false;
  for (size_t i = 0; i < groups.size(); ++i) {
    array[i].GroupId = groups[i].groupId;
    array[i].Name = simAllocText(groups[i].groupName.c_str(), &array[i].NameLen);
    if (array[i].Name == nullptr) {
      // Entry i has no name, so just the i entries before it are freed: if the third name fails, i
      // is 2 and the names at 0 and 1 go, then the array.
      FreeGroups(array, static_cast<unsigned int>(i));
      return false;
    }
  }
  // The reply gets the array once all names are copied, so it never points at a half-filled list.
  reply->Groups = array;
  reply->Count = static_cast<unsigned int>(groups.size());
  return true;
}

// A record's code as a KZSimDb result (never 0 for a failure).
unsigned long Code(int code) { return static_cast<unsigned long>(static_cast<unsigned int>(code)); }

}  // namespace

// Orders groups by name without regard to case: "alpha" comes before "Beta", though a plain byte
// comparison would put the capital first. "Admin" and "admin" are equal here, neither being
// smaller, so their order is left to the sort.
bool UserDefinedSmaller(const _SIM_CLIENT_GROUP& a, const _SIM_CLIENT_GROUP& b) {
  return Lowered(a.groupName) < Lowered(b.groupName);
}

// ---- KZSimDb members

unsigned long KZSimDb::GetAllClientGroups(std::vector<_SIM_CLIENT_GROUP>& groups) {
  static const char kTag[] = "KZSimDb::GetAllClientGroups";
  groups.clear();
  std::list<unsigned long> ids;
  std::list<std::string> names;
  ClientApplicationList list;
  const int rc = list.getClientGroupList(ids, names, kGroupTessaryId, nullptr, 4);
  if (rc != kzdb::kOk) {
    const std::string reason = list.getErrorString(rc);
    m_evMgr.Debug(kTag, "Error getting client group list for tessary [%d]. Error [%s]",
                  static_cast<int>(kGroupTessaryId), reason.c_str());
    // The reply carries the code and this text: a failure never goes out
    // without them.
    m_lastError = kErrGroupList;
    m_lastErrorText = "Error getting client group list for tessary [" +
                      std::to_string(kGroupTessaryId) + "]. Error [" + reason + "]";
    return kErrGroupList;
  }
  auto id = ids.begin();
  auto name = names.begin();
  // The two lists are matched by position, the first id with the first name. The walk ends with
  // the shorter list, so an entry without its partner is left out.
  for (; id != ids.end() && name != names.end(); ++id, ++name) {
    _SIM_CLIENT_GROUP group;
    group.groupId = static_cast<unsigned int>(*id);
    group.groupName = *name;
    groups.push_back(std::move(group));
  }
  m_evMgr.Debug(kTag, "%s", "Completed successfully.");
  return 0;
}

// Turns the chosen groups into database ids by looking up each name; the groupId that came with a
// group is not used. A return of 0 can come with an empty list, when there were no groups or none
// was found, so the caller has to check for that. A name given twice yields its id twice.
unsigned long KZSimDb::GetValidClientGrpList(const std::vector<_SIM_CLIENT_GROUP>& groups,
                                             std::list<unsigned long>& groupIds) {
  static const char kTag[] = "KZSimDb::GetValidClientGrpList";
  groupIds.clear();
  if (groups.empty()) {
    m_evMgr.Debug(kTag, "%s", "ClientGroup list is empty. So no association needed.");
    return 0;
  }
  for (const _SIM_CLIENT_GROUP& group : groups) {
    KZClientGroup record(kGroupTessaryId, group.groupName.c_str());
    const int rc = record.lookup();
    if (rc != kzdb::kOk) {
      const std::string reason = record.getErrorString(rc);
      m_evMgr.Debug(kTag,
                    "AppManager Failed to lookup the server group [%s] in the database. Error "
                    "[%s].",
                    group.groupName.c_str(), reason.c_str());
      // Set before the kind of failure is known, so a skipped group leaves its text here too even
      // though the call may return 0. The text counts as an error only together with a nonzero
      // return.
      m_lastErrorText = "AppManager Failed to lookup the server group [" + group.groupName +
                        "] in the database. Error [" + reason + "]";
      // A group that is not there is skipped; one that could not be read
      // ends the list, or the client would silently miss a group it chose.
      if (rc == kzdb::kNoRow) continue;
      // The ids gathered so far are dropped, so a failure never hands back a partial list.
      groupIds.clear();
      return Code(rc);
    }
    if (record.getClientGroupId() != 0) groupIds.push_back(record.getClientGroupId());
  }
  if (groupIds.empty()) m_evMgr.Debug(kTag, "%s", "No valid client groups found.");
  return 0;
}

// Resolves the client first, then the groups, and writes the association last, so a failed lookup
// leaves nothing written by this call. No groups, no client name, or no group found all count as
// success with nothing to do.
unsigned long KZSimDb::SetClientGroupAssociation(const std::string& clientShortName,
                                                 std::vector<_SIM_CLIENT_GROUP> groups) {
  static const char kTag[] = "KZSimDb::SetClientGroupAssociation";
  if (groups.empty()) {
    m_evMgr.Debug(kTag, "%s", "No Client groups present. Nothing to associate with.");
    return 0;
  }
  if (clientShortName.empty()) {
    m_evMgr.Debug(kTag, "%s", "Client short name passed is empty. No client to associate with.");
    return 0;
  }
  KZClient client(clientShortName.c_str(), false, 0);
  unsigned long clientId = 0;
  // The order matters: the id is asked for once the lookup has succeeded, and an id of 0 is
  // treated as a failed lookup as well.
  if (client.lookup() != kzdb::kOk || client.getClientId(clientId) != kzdb::kOk ||
      clientId == 0) {
    m_evMgr.Debug(kTag, "Failed to lookup the client [%s].", clientShortName.c_str());
    m_lastErrorText = "Failed to lookup the client [" + clientShortName + "]";
    m_lastError = kErrClientLookup;
    return kErrClientLookup;
  }
  std::list<unsigned long> ids;
  // The record's own code is replaced by kErrGroupAssociation; the detail survives in the text.
  if (GetValidClientGrpList(groups, ids) != 0) {
    // The text of the group that could not be read stays the last text.
    m_lastError = kErrGroupAssociation;
    return kErrGroupAssociation;
  }
  if (ids.empty()) {
    m_evMgr.Debug(kTag, "%s", "listClGrpIds vector is empty ");
    return 0;
  }
  ClientGroupAssoc assoc;
  const int rc = assoc.setClientGroupList(clientId, ids, ClientGroupAssoc::kAddToGroups, nullptr);
  if (rc != kzdb::kOk) {
    const std::string reason = assoc.getErrorString(rc);
    m_evMgr.Debug(kTag, "ClientGroupAssoc.setClientGroupList() failed for client [%s]. Error [%s]",
                  clientShortName.c_str(), reason.c_str());
    m_lastErrorText =
        "Failed to associate the client to the client groups. AppManager Error : [" + reason + "]";
    m_lastError = kErrGroupAssociation;
    return kErrGroupAssociation;
  }
  return 0;
}

// ---- GetAllClientGroupsFromCS

bool KZSim::replyGetAllClientGroupsFromCS(SIM_GetAllClientGroupsFromCSReq_t* request) {
  static const char kTag[] = "KZSim::replyGetAllClientGroupsFromCS";
  // Builds the reply in place in the send buffer, before the try block, so the failure path has a
  // reply to fill whatever is thrown. The empty parentheses value-initialise it: the cleanup below
  // reads Groups and Count even if FillGroups was never reached.
  auto* reply = new (setupSendData(sizeof(SIM_GetAllClientGroupsFromCSRsp_t)))
      SIM_GetAllClientGroupsFromCSRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    if (request != nullptr) debugNetMsgPrint(request);
    KZSimDb simDb(m_evMgr.getEventHandle());
    // A null request merely goes without its trace and locale; the groups are still listed and
    // sent.
    if (request != nullptr) simDb.setLocaleId(static_cast<int>(request->LocaleId));
    std::vector<_SIM_CLIENT_GROUP> groups;
    code = simDb.GetAllClientGroups(groups);
    if (code != 0) {
      simDb.getLastError(errorText);
    } else {
      // Equal names keep the database's order.
      std::stable_sort(groups.begin(), groups.end(), UserDefinedSmaller);
      if (!FillGroups(groups, reply)) code = kErrOutOfMemory;
    }
  } catch (...) {
    code = kErrOutOfMemory;
    errorText.clear();
  }
  if (code != 0) {
    m_lastError = code;
    // The list is dropped before the failure is recorded, so a failed reply carries no groups.
    FreeGroups(reply->Groups, reply->Count);
    reply->Count = 0;
    SetFailure(reply, code, errorText);
  }
  debugNetMsgPrint(reply);
  const bool sent = sendReply(SIM_RSP_GetAllClientGroupsFromCS, kTag, &reply->ErrorText);
  // The array and names are separate allocations that the reply points to, so they must last until
  // sendReply returns. After a failure Groups is already null and this does nothing.
  FreeGroups(reply->Groups, reply->Count);
  reply->Count = 0;
  return sent;
}

// ---- SetClientGroupsForClient

bool KZSim::replySetClientGroupsForClient(SIM_SetClientGroupsForClientReq_t* request) {
  static const char kTag[] = "KZSim::replySetClientGroupsForClient";
  auto* reply = new (setupSendData(sizeof(SIM_SetClientGroupsForClientRsp_t)))
      SIM_SetClientGroupsForClientRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    // With a null request nothing is looked up or changed, and the reply goes out with code still
    // 0.
    if (request != nullptr) {
      debugNetMsgPrint(request);
      KZSimDb simDb(m_evMgr.getEventHandle());
      simDb.setLocaleId(static_cast<int>(request->LocaleId));
      std::vector<_SIM_CLIENT_GROUP> groups;
      // A null array counts as no groups, whatever Count says.
      for (unsigned int i = 0; request->Groups != nullptr && i < request->Count; ++i) {
        const SIM_ClientGroup_t& entry = request->Groups[i];
        // An entry without a name is passed over, since groups are found by name.
        if (entry.Name == nullptr) continue;
        _SIM_CLIENT_GROUP group;
        group.groupId = entry.GroupId;
        group.groupName = WireText(entry.Name, entry.NameLen);
        groups.push_back(std::move(group));
      }
      // A null short name is an empty one: nothing to associate.
      const std::string name = WireText(request->ShortName, request->ShortNameLen);
      code = simDb.SetClientGroupAssociation(name, std::move(groups));
      if (code != 0) simDb.getLastError(errorText);
    }
  } catch (...) {
    code = kErrOutOfMemory;
    errorText.clear();
  }
  if (code != 0) {
    m_lastError = code;
    SetFailure(reply, code, errorText);
  }
  debugNetMsgPrint(reply);
  // The error text is freed whether or not the reply went out.
  return sendReply(SIM_RSP_SetClientGroupsForClient, kTag, &reply->ErrorText);
}
