// Installer settings answered from the database: nine requests installers
// and the Vurozir's own set-up send (IsScheduleExists 0x40000c4, SetZYRVersion
// 0x40000ca, GetIndexCacheFromCSDB 0x40000d8, GetCSInstanceFromCSDB 0x40000de,
// SetWebServerURL 0x40000e0, GetAuthenticationForAgentInstalls 0x40000e4,
// DoesUserHaveAuthenticationManagement 0x40000e6, GetCustomerDBMode 0x40000ef,
// SetProxyFSClientID 0x40000f4), the global-parameter members, the schedule
// check and the support-portal link.
//
// Every write runs in one transaction of its own and is committed before the
// success reply, so a peer never hears of a change that did not land. No
// password, index-cache credential or database access value is ever logged.
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/lib/kzpi_library.h"
#include "platform/pi/kz_password.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/kzpi_database.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"
#include "platform/records/kz_global_param.h"
#include "platform/records/kzmmdb_host.h"
#include "rows/Db/TblCommon/SchedAdminTask.h"
#include "siblings/PeerInstallLib/PeerInstallLib.h"

namespace {

using kzsim_internal::SetFailure;
using kzsim_internal::WireText;

// These codes go out as a reply's ErrorCode and are kept in m_lastError, where 0 means success. A
// new one must therefore be nonzero, or the failure would be sent as a success.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
// Used in two ways: the index-cache request sends it for a failed database read, and the
// authentication-management request compares the result of getClientIdFromShortName with it to
// recognise a client that is not registered yet.
constexpr unsigned long kErrNotFound = 0x4000091;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrSecureInstallFlag = 0x4000046;
// Result of simGetSorvellLink when the stored password cannot be deciphered or the joined text is
// too long. Database failures there keep their own code instead.
constexpr unsigned int kSorvellFailed = 0xFFFFFFFF;

const char kPeerKey[] = "sLNSIMCS";

// The administrative tasks IsScheduleExists looks for: the Vurozir's own,
// and a client's, bound to it by a parameter of type kClientParam.
constexpr int kVurozirTask = 5785;
constexpr int kClientTask = 5784;
constexpr int kClientParam = 4309;

// A text pair of a reply: the reply's own copy of `value` with its length,
// left zero when `value` is empty. False when memory is short.
bool SetPair(const char* value, char** text, unsigned int* len) {
  *text = nullptr;
  *len = 0;
  // Null and empty text both count as done, with a null pointer and length 0. Callers can thus
  // read false as a failed allocation and nothing else.
  if (value == nullptr || *value == '\0') return true;
  *text = simAllocText(value, len);
  // Keeps the pair consistent: a null text never goes out with a nonzero length beside it.
  if (*text == nullptr) *len = 0;
  return *text != nullptr;
}

// A database code as a reply's error code (never 0 for a failure).
unsigned long Code(int code) { return static_cast<unsigned long>(static_cast<unsigned int>(code)); }

// Ends `tran` for a reply: commits when `code` is 0 (a failed commit
// becomes the code), rolls back otherwise. Returns the code.
unsigned long EndTransaction(DBtran& tran, unsigned long code, KZSimEvMgr& ev, const char* tag) {
  // A nonzero code means some step before has failed, so the commit is not even tried and that
  // first code is what the caller gets back.
  if (code == 0) {
    const int commit = tran.commitTran();
    if (commit == kzdb::kOk) return 0;
    ev.Debug(tag, "Failed to commit. Error : [%s]", tran.getErrorStr());
    // Code() casts through unsigned int first, so a negative code keeps its 32-bit form: -1
    // becomes 0xFFFFFFFF even where unsigned long has 64 bits, instead of being sign-extended.
    code = Code(commit);
  }
  // Reached both for a failure handed in and for a commit that has just failed. The rollback's own
  // result is not looked at, so the code returned is the one that caused it.
  tran.rollbackTran();
  return code;
}

}  // namespace

// ---- IsScheduleExists

unsigned int KZSimDb::IsScheduleExists(int selector, int clientId, bool& exists) {
  static const char kTag[] = "KZSimDb::IsScheduleExists";
  // Set before anything can fail, so each error return leaves false here. The caller must check
  // the returned code first: false with code 0 means no schedule, false with another code means
  // unknown.
  exists = false;
  try {
    SchedAdminTask task(nullptr);
    // Selector 0 asks about the Vurozir's own task and ignores clientId; other values ask about
    // the client's task.
    if (selector == 0) {
      task.setWhere("type = %d", kVurozirTask);
    } else {
      // The parameter's data is compared as text, hence the cast of the id. For client 42 this
      // finds a task of type 5784 whose id appears in a schedAdminParam row of type 4309 with data
      // '42'. An int takes at most 11 characters, sign included, so varchar(20) does not cut it.
      task.setWhere(
          "type = %d and id in ( select adminTaskId from schedAdminParam where type = %d and "
          "data = CAST(%d AS varchar(20)))",
          kClientTask, kClientParam, clientId);
    }
    const int code = getOneRow(&task, false, -1, 0);
    if (code == kzdb::kOk) {
      exists = true;
      return 0;
    }
    // Finding no row is a valid answer, not an error: exists stays false and the last error is
    // left untouched.
    if (code == kzdb::kNoRow) return 0;
    // A schedule that could not be read is not "no schedule".
    m_lastError = Code(code);
    m_lastErrorText = std::string("SchedAdminTask::getOneRow() failed error [") +
                      std::to_string(code) + "/" + task.getErrorStr(code) + "].";
    m_evMgr.Debug(kTag, "SchedAdminTask::getOneRow() failed error [%d/%s].", code,
                  task.getErrorStr(code));
    return Code(code);
  } catch (...) {
    // Whatever was thrown is reported as short memory. The text is cleared so that a message from
    // an earlier call is not read together with this code.
    m_lastError = kErrOutOfMemory;
    m_lastErrorText.clear();
    return static_cast<unsigned int>(kErrOutOfMemory);
  }
}

// Resolves the short name to a client id, asks KZSimDb::IsScheduleExists and sends the answer. A
// failure does not end the method early: it is gathered in code and errorText, written into the
// reply and sent like a result. The other reply methods here follow the same course.
bool KZSim::replyIsScheduleExists(SIM_IsScheduleExistsReq_t* request) {
  static const char kTag[] = "KZSim::replyIsScheduleExists";
  // The reply is built in place in the buffer that setupSendData returns, so it must not be
  // deleted here. The empty parentheses value-initialise it, which gives fields not set later a
  // defined value.
  auto* reply =
      new (setupSendData(sizeof(SIM_IsScheduleExistsRsp_t))) SIM_IsScheduleExistsRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    if (request != nullptr) debugNetMsgPrint(request);
    // A null request gives an empty name as well. Both skip the lookup and are answered with code
    // 0 and Exists as initialised.
    const std::string name =
        request != nullptr ? WireText(request->ShortName, request->ShortNameLen) : "";
    unsigned long clientId = 0;
    // Without a name there is nothing to look for: the reply as it is.
    if (!name.empty()) code = getClientIdFromShortName(name, errorText, clientId, nullptr);
    // The id is unsigned long but the query takes an int. With a 32-bit int, 2147483647 still
    // passes and 2147483648 is refused; without the check the cast below could turn it into a
    // negative id that matches nothing.
    if (code == 0 && clientId > static_cast<unsigned long>(INT_MAX)) {
      // The schedule parameters hold a client as an int: a wider id cannot
      // be looked for, and answering "no schedule" would be a guess.
      code = kErrInvalidArgument;
      errorText = "The id [" + std::to_string(clientId) + "] of client " + name +
                  " is out of range for a schedule check.";
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
    } else if (code == 0 && clientId != 0) {
      // Runs for a resolved, nonzero id, so even a question about the Vurozir's own task, with
      // Selector 0, needs a client name that resolves.
      KZSimDb simDb(m_evMgr.getEventHandle());
      bool exists = false;
      code = simDb.IsScheduleExists(static_cast<int>(request->Selector),
                                    static_cast<int>(clientId), exists);
      if (code == 0) {
        reply->Exists = exists ? 1 : 0;
      } else {
        // The error text belongs to simDb, which ends with this block, so it has to be fetched
        // here and not where the reply is filled in.
        simDb.getLastError(errorText);
      }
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
  // The order of the operands matters: sendReply must run first so that a failure reaches the peer
  // too. With code == 0 in front, a failed request would get no reply. The result is true when the
  // request succeeded and its reply was sent.
  return sendReply(SIM_RSP_IsScheduleExists, kTag, &reply->ErrorText) && code == 0;
}

// ---- SetZYRVersion

bool KZSim::replySetZYRVersion(SIM_SetZYRVersionReq_t* request) {
  static const char kTag[] = "KZSim::replySetZYRVersion";
  auto* reply =
      new (setupSendData(sizeof(SIM_InstallerSettingRsp_t))) SIM_InstallerSettingRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    // Refused before a transaction is started. This tests for a null pointer alone; an empty
    // version text goes on to setZYRversion.
    if (request == nullptr || request->Version == nullptr) {
      code = kErrMissingArgument;
      m_evMgr.Debug(kTag, "%s", "The request has no version text.");
    } else {
      debugNetMsgPrint(request);
      DBtran tran(false);
      const int start = tran.startTran();
      if (start != kzdb::kOk) {
        code = Code(start);
        errorText = tran.getErrorStr();
      } else {
        KZSimDb simDb(m_evMgr.getEventHandle());
        simDb.setLocaleId(static_cast<int>(request->LocaleId));
        // The client is named by its id in this request, so there is no short-name lookup as in
        // the other setters.
        KZApplicationType appType(request->ClientId, request->AppType);
        const int rc = appType.setZYRversion(request->Version, &tran);
        if (rc != kzdb::kOk) {
          code = Code(rc);
          errorText = appType.getErrorString(rc);
          m_evMgr.Debug(kTag, "Failed to set the version of agent [%lu] of client [%lu]. Error : [%s]",
                        request->AppType, request->ClientId, errorText.c_str());
        }
        // Called for success and failure alike, and code must take its result: a failed commit
        // turns a 0 into an error. In that case errorText stays empty, since the commit's message
        // goes to the debug log.
        code = EndTransaction(tran, code, m_evMgr, kTag);
      }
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
  return sendReply(SIM_RSP_SetZYRVersion, kTag, &reply->ErrorText) && code == 0;
}

// ---- GetIndexCacheFromCSDB

bool KZSim::replyGetIndexCacheFromCSDB(SIM_GetIndexCacheReq_t* request) {
  static const char kTag[] = "KZSim::replyGetIndexCacheFromCSDB";
  auto* reply = new (setupSendData(sizeof(SIM_GetIndexCacheRsp_t))) SIM_GetIndexCacheRsp_t();
  unsigned long code = 0;
  std::string errorText;
  // Declared ahead of the try so that the clearing after the catch can reach password however the
  // block ends. The sizes come from KZMMDBHost, which fills the three buffers.
  char path[KZMMDBHost::kPathSize] = {};
  char user[KZMMDBHost::kUserSize] = {};
  char password[KZMMDBHost::kPasswordSize] = {};
  try {
    if (request != nullptr) debugNetMsgPrint(request);
    const std::string name =
        request != nullptr ? WireText(request->ClientName, request->ClientNameLen) : "";
    unsigned long clientId = 0;
    if (!name.empty()) {
      code = getClientIdFromShortName(name, errorText, clientId, nullptr);
      if (code == 0) {
        KZMMDBHost host;
        const int rc = host.getMediaAgentIdxCacheLocationUserNameAndPasswd(clientId, path, user,
                                                                           password, nullptr);
        if (rc != kzdb::kOk) {
          // A failed read is sent as kErrNotFound whatever rc was; the database code itself is not
          // passed on.
          code = kErrNotFound;
          errorText = "mmDBHost getMediaAgentIdxCacheLocationUserNameAndPasswd() for client " +
                      name + " failed. Reason: ";
          m_evMgr.Debug(kTag, "%s", errorText.c_str());
        } else if (!SetPair(path, &reply->IndexCachePath, &reply->IndexCachePathLen) ||
                   !SetPair(user, &reply->UserName, &reply->UserNameLen) ||
                   !SetPair(password, &reply->Password, &reply->PasswordLen)) {
          // The tests above stop at the first pair that fails, so path or user may already be
          // allocated here. The failure branch below frees them.
          code = kErrOutOfMemory;
        }
      }
    }
  } catch (...) {
    code = kErrOutOfMemory;
    errorText.clear();
  }
  std::memset(password, 0, sizeof(password));
  if (code != 0) {
    m_lastError = code;
    // A failed reply carries none of the three values, not even those already copied. The same
    // fields are freed again after sending, so this relies on simFreeText resetting the pointer it
    // is given.
    simFreeText(reply->IndexCachePath);
    simFreeText(reply->UserName);
    simFreeText(reply->Password);
    reply->IndexCachePathLen = reply->UserNameLen = reply->PasswordLen = 0;
    SetFailure(reply, code, errorText);
  }
  debugNetMsgPrint(reply);
  // The result is kept in a variable because the texts must outlive the call: the reply points to
  // them until sendReply returns, and they are released after that.
  const bool sent = sendReply(SIM_RSP_GetIndexCacheFromCSDB, kTag, &reply->ErrorText);
  simFreeText(reply->IndexCachePath);
  simFreeText(reply->UserName);
  // The copy is overwritten before it is freed, while PasswordLen still gives its length. After a
  // failure the pointer is null and this is skipped.
  if (reply->Password != nullptr) std::memset(reply->Password, 0, reply->PasswordLen);
  simFreeText(reply->Password);
  return sent && code == 0;
}

// ---- GetCSInstanceFromCSDB

bool KZSim::replyGetCSInstanceFromCSDB(SIM_GetCSSQLInstanceReq_t* request) {
  static const char kTag[] = "KZSim::replyGetCSInstanceFromCSDB";
  auto* reply =
      new (setupSendData(sizeof(SIM_GetCSSQLInstanceRsp_t))) SIM_GetCSSQLInstanceRsp_t();
  unsigned long code = 0;
  try {
    if (request != nullptr) debugNetMsgPrint(request);
    KZPI_DataBase database;
    const std::string instance = database.getInstance();
    KZPlatformInfo info;
    std::string access;
    if (!info.getString("Database", "pACCESS", access)) {
      // A failure must carry a code: the settings' own.
      code = info.getLastError() != 0 ? static_cast<unsigned long>(info.getLastError())
                                      : kzplatform::kPiNotConfigured;
      m_evMgr.Debug(kTag, "%s", "Failed to read the database access value from the registry.");
    } else if (!SetPair(instance.c_str(), &reply->InstanceName, &reply->InstanceNameLen) ||
               !SetPair(access.c_str(), &reply->Access, &reply->AccessLen)) {
      code = kErrOutOfMemory;
    }
    // By now the reply has its own copy. Assigning zeros of the same length writes over the
    // characters, while clear() would merely set the length to 0.
    access.assign(access.size(), '\0');
  } catch (...) {
    code = kErrOutOfMemory;
  }
  if (code != 0) {
    m_lastError = code;
    // Either pair may be filled when the other fails, so both are released and their lengths
    // reset; the peer gets the code and no half answer.
    simFreeText(reply->InstanceName);
    simFreeText(reply->Access);
    reply->InstanceNameLen = reply->AccessLen = 0;
    reply->Status = 2;
    reply->ErrorCode = code;
  }
  debugNetMsgPrint(reply);
  // sendReply is handed the address of InstanceName, and the lines below release Access alone. A
  // text added to this reply would need its own release here.
  const bool sent = sendReply(SIM_RSP_GetCSInstanceFromCSDB, kTag, &reply->InstanceName);
  if (reply->Access != nullptr) std::memset(reply->Access, 0, reply->AccessLen);
  simFreeText(reply->Access);
  return sent && code == 0;
}

// ---- SetWebServerURL

bool KZSim::replySetWebServerURL(SIM_SetWebServerURLReq_t* request) {
  static const char kTag[] = "KZSim::replySetWebServerURL";
  auto* reply =
      new (setupSendData(sizeof(SIM_InstallerSettingRsp_t))) SIM_InstallerSettingRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    if (request != nullptr) debugNetMsgPrint(request);
    const std::string name =
        request != nullptr ? WireText(request->ClientName, request->ClientNameLen) : "";
    unsigned long clientId = 0;
    if (!name.empty()) code = getClientIdFromShortName(name, errorText, clientId, nullptr);
    // An empty client name is not an error: nothing is written, no transaction is started and the
    // reply reports success.
    if (!name.empty() && code == 0) {
      // The three addresses land together or not at all.
      DBtran tran(false);
      const int start = tran.startTran();
      if (start != kzdb::kOk) {
        code = Code(start);
        errorText = tran.getErrorStr();
      } else {
        ClientProperties props(clientId);
        // Pairs each setter with its decoded address, so one loop with one error path serves them.
        // The three texts are built before the first setter runs. An empty address is not skipped;
        // it is passed to its setter like the others.
        const struct {
          int (ClientProperties::*set)(const std::string&, DBtran*);
          std::string url;
        } setters[] = {
            {&ClientProperties::setComplianceSearchURL,
             WireText(request->ComplianceSearchURL, request->ComplianceSearchURLLen)},
            {&ClientProperties::setEndUserSearchURL,
             WireText(request->EndUserSearchURL, request->EndUserSearchURLLen)},
            {&ClientProperties::setAdminURL, WireText(request->AdminURL, request->AdminURLLen)},
        };
        for (const auto& s : setters) {
          const int rc = (props.*s.set)(s.url, &tran);
          if (rc != kzdb::kOk) {
            code = Code(rc);
            errorText = props.getErrorString(rc);
            m_evMgr.Debug(kTag, "Failed to set the web server URL of client [%s]. Error : [%s]",
                          name.c_str(), errorText.c_str());
            // Leaving the loop with code set makes EndTransaction roll back. If the second setter
            // fails, the first one's write is undone and the third is not tried.
            break;
          }
        }
        code = EndTransaction(tran, code, m_evMgr, kTag);
      }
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
  return sendReply(SIM_RSP_SetWebServerURL, kTag, &reply->ErrorText) && code == 0;
}

// ---- GetAuthenticationForAgentInstalls

bool KZSim::replyGetAuthenticationForAgentInstalls(
    SIM_AuthenticationForAgentInstallsReq_t* request) {
  static const char kTag[] = "KZSim::replyGetAuthenticationForAgentInstalls";
  auto* reply = new (setupSendData(sizeof(SIM_AuthenticationForAgentInstallsRsp_t)))
      SIM_AuthenticationForAgentInstallsRsp_t();
  unsigned long code = 0;
  try {
    if (request != nullptr) debugNetMsgPrint(request);
    bool enabled = false;
    const int rc = KZGlobalParam().getUseSecureAgentInstall(enabled, nullptr);
    if (rc != kzdb::kOk) {
      // The peer gets this fixed code instead of rc: without the flag it cannot be told whether a
      // login is needed.
      code = kErrSecureInstallFlag;
      m_evMgr.Debug(kTag, "%s",
                    "Unable to determine whether the Authentication for Agent Install feather is "
                    "enabled or not ");
    } else if (!enabled) {
      // Being switched off is a valid answer: code stays 0 and the reply goes out as initialised,
      // without the library being loaded.
      m_evMgr.Debug(kTag, "%s", "Authentication for Agent Install feather is not enabled");
    } else {
      // The function is looked up by name at run time. The type comes from its declaration through
      // decltype, so a changed signature is followed by the compiler, but a changed name must be
      // changed in the string as well. lib is kept in scope across the call.
      KZPI_Library lib(kPeerKey, "simCSGetProviderInfoFromLoginName");
      lib.setEntryLookupOff();
      auto entry =
          reinterpret_cast<decltype(&simCSGetProviderInfoFromLoginName)>(lib.getEntryPoint());
      if (entry == nullptr) {
        code = lib.getLastError();
        m_evMgr.Debug(kTag, "%s", "Failed to load PeerInstallLib.dll");
      } else {
        long long providerId = 0;
        std::string domainName, fqdn, principalName;
        bool domainConfigured = false, ssoEnabled = false;
        // The call fills the six variables after the login name by reference; they are read only
        // when it returns 0. Without a request the login name is passed as null.
        const int result = entry(request != nullptr ? request->LoginName : nullptr, providerId,
                                 domainName, fqdn, principalName, domainConfigured, ssoEnabled);
        if (result != 0) {
          // The entry's own code: the library loaded, so its last error is 0.
          code = Code(result);
          m_evMgr.Debug(kTag, "%s", "simCS::simCSGetProviderInfoFromLoginName failed");
        } else {
          // Unlike SetPair, a null pointer here means short memory even for an empty text, so
          // simAllocText has to return a non-null copy for an empty name too.
          reply->DomainName = simAllocText(domainName.c_str(), nullptr);
          reply->Fqdn = simAllocText(fqdn.c_str(), nullptr);
          reply->PrincipalName = simAllocText(principalName.c_str(), nullptr);
          if (reply->DomainName == nullptr || reply->Fqdn == nullptr ||
              reply->PrincipalName == nullptr) {
            code = kErrOutOfMemory;
          } else {
            // The flags are set once the three texts exist, so InstallAuthenticationEnabled is 1
            // only in a complete answer.
            reply->IsDomainConfigured = domainConfigured ? 1 : 0;
            reply->IsSSOEnabled = ssoEnabled ? 1 : 0;
            reply->ProviderId = static_cast<unsigned long>(providerId);
            reply->InstallAuthenticationEnabled = 1;
            m_evMgr.Debug(kTag,
                          "providerId [%d], domainName [%s], fqdn [%s] principalName [%s], "
                          "bIsDomainConfigured [%d] , bIsSSOenabled [%d], "
                          "pResp->bInstallAuthenticationEnabled [%d]",
                          static_cast<int>(providerId), reply->DomainName, reply->Fqdn,
                          reply->PrincipalName, static_cast<int>(reply->IsDomainConfigured),
                          static_cast<int>(reply->IsSSOEnabled),
                          static_cast<int>(reply->InstallAuthenticationEnabled));
          }
        }
      }
    }
  } catch (...) {
    code = kErrOutOfMemory;
  }
  if (code != 0) {
    m_lastError = code;
    // The texts must be freed before the whole reply is reset on the next statement, which
    // overwrites the pointers to them.
    simFreeText(reply->DomainName);
    simFreeText(reply->Fqdn);
    simFreeText(reply->PrincipalName);
    *reply = SIM_AuthenticationForAgentInstallsRsp_t();
    reply->Status = 2;
    reply->ErrorCode = code;
  }
  debugNetMsgPrint(reply);
  // sendReply gets the address of DomainName, which is why just the other two texts are freed
  // afterwards. They must stay valid until it returns.
  const bool sent =
      sendReply(SIM_RSP_GetAuthenticationForAgentInstalls, kTag, &reply->DomainName);
  simFreeText(reply->Fqdn);
  simFreeText(reply->PrincipalName);
  return sent && code == 0;
}

// ---- DoesUserHaveAuthenticationManagement

bool KZSim::replyDoesUserHaveAuthenticationManagement(
    SIM_UserAuthenticationManagementReq_t* request) {
  static const char kTag[] = "KZSim::replyDoesUserHaveAuthenticationManagement";
  auto* reply = new (setupSendData(sizeof(SIM_UserAuthenticationManagementRsp_t)))
      SIM_UserAuthenticationManagementRsp_t();
  unsigned long code = 0;
  try {
    // An empty name would be asked about as client 0, like one not
    // registered yet: refuse it as a missing one.
    if (request == nullptr || request->ClientName == nullptr || *request->ClientName == '\0') {
      code = kErrMissingArgument;
      m_evMgr.Debug(kTag, "%s", "The request has no client name.");
    } else {
      debugNetMsgPrint(request);
      std::string errorText;
      unsigned long clientId = 0;
      // errorText is used for the debug log alone; the failure branch below sends the code without
      // a text.
      code = getClientIdFromShortName(request->ClientName, errorText, clientId, nullptr);
      // A client not registered yet is asked about as client 0.
      if (code == kErrNotFound) {
        // Turns one particular failure into a normal case, so installing on a new machine can
        // still be asked about. Other lookup errors keep their code and skip the permission check.
        code = 0;
        clientId = 0;
      }
      if (code != 0) m_evMgr.Debug(kTag, "%s", errorText.c_str());
      if (code == 0) {
        KZPI_Library lib(kPeerKey, "simCSCanManageInstallation");
        lib.setEntryLookupOff();
        auto entry = reinterpret_cast<decltype(&simCSCanManageInstallation)>(lib.getEntryPoint());
        if (entry == nullptr) {
          code = lib.getLastError();
          m_evMgr.Debug(kTag, "%s", "Failed to load PeerInstallLib.dll");
        } else {
          // The library function takes pointers to long long, so the values are widened into
          // locals of that type instead of passing the addresses of the request's fields.
          long long userId = static_cast<long long>(request->UserId);
          long long entityType = kSimCSEntityClient;
          long long entityId = static_cast<long long>(clientId);
          // The function returns only yes or no. A no is sent as a successful reply with IsCapable
          // 0; a peer tells it from a failed check by Status and ErrorCode.
          const bool capable = entry(&userId, &entityType, &entityId, &request->Scope);
          reply->IsCapable = capable ? 1 : 0;
          m_evMgr.Debug(kTag, "isCapable [%d]", static_cast<int>(reply->IsCapable));
        }
      }
    }
  } catch (...) {
    code = kErrOutOfMemory;
  }
  if (code != 0) {
    m_lastError = code;
    reply->Status = 2;
    reply->ErrorCode = code;
    reply->IsCapable = 0;
  }
  debugNetMsgPrint(reply);
  // No text is allocated in this reply, so sendReply gets no text field.
  return sendReply(SIM_RSP_DoesUserHaveAuthenticationManagement, kTag) && code == 0;
}

// ---- GetCustomerDBMode

bool KZSim::replyGetCustomerDBMode(SIM_GetCustomerDBModeReq_t* request) {
  static const char kTag[] = "KZSim::replyGetCustomerDBMode";
  auto* reply =
      new (setupSendData(sizeof(SIM_GetCustomerDBModeRsp_t))) SIM_GetCustomerDBModeRsp_t();
  unsigned long code = 0;
  try {
    if (request != nullptr) debugNetMsgPrint(request);
    // Only a read: its transaction takes no write lock and ends before the
    // reply, so a slow peer holds nothing.
    DBtran tran(false);
    const int start = tran.startReadTran();
    KZGlobalParam params;
    int mode = 0;
    // The parameter is not read when the transaction did not start; the start's code then takes
    // the place of the read's result.
    const int rc = start != kzdb::kOk ? start : params.getCustomerDBMode(mode, &tran);
    if (rc != kzdb::kOk) {
      code = Code(rc);
      // The message must come from the object that failed: the transaction for a failed start, the
      // parameters for a failed read.
      m_evMgr.Debug(kTag, "Failed to get the customerDBMode in globalParams table. Error : [%s]",
                    start != kzdb::kOk ? tran.getErrorStr() : params.getErrorString(rc));
    } else {
      // Reduces the stored number to a flag: 0 stays 0, and another value such as 3 is sent as 1.
      reply->Mode = mode != 0 ? 1 : 0;
    }
    code = EndTransaction(tran, code, m_evMgr, kTag);
  } catch (...) {
    code = kErrOutOfMemory;
  }
  if (code != 0) {
    m_lastError = code;
    reply->Status = 2;
    reply->ErrorCode = code;
    // Mode may already hold the value read when the commit fails afterwards, so it is reset
    // together with the error.
    reply->Mode = 0;
  }
  debugNetMsgPrint(reply);
  return sendReply(SIM_RSP_GetCustomerDBMode, kTag) && code == 0;
}

// ---- SetProxyFSClientID

bool KZSim::replySetProxyFSClientID(SIM_SetProxyFSClientReq_t* request) {
  static const char kTag[] = "KZSim::replySetProxyFSClientID";
  auto* reply =
      new (setupSendData(sizeof(SIM_InstallerSettingRsp_t))) SIM_InstallerSettingRsp_t();
  unsigned long code = 0;
  std::string errorText;
  try {
    if (request == nullptr || request->ClientName == nullptr ||
        request->ProxyClientName == nullptr) {
      code = kErrMissingArgument;
      m_evMgr.Debug(kTag, "%s", "The request has no client name or no proxy client name.");
    } else {
      debugNetMsgPrint(request);
      DBtran tran(false);
      const int start = tran.startTran();
      if (start != kzdb::kOk) {
        code = Code(start);
        errorText = tran.getErrorStr();
      } else {
        // Looks up one client id inside the open transaction. On failure it sets code and
        // errorText through the captured references and returns false. The text in line is used as
        // a format for rc, so it must contain exactly one %d.
        const auto idOf = [&](const char* name, const char* line, unsigned long& id) {
          KZClient client(name, false, 0);
          const int rc = client.getClientId(id, &tran);
          if (rc == kzdb::kOk) return true;
          m_evMgr.Debug(kTag, line, rc);
          code = Code(rc);
          errorText = client.getErrorString(rc);
          return false;
        };
        // The && below stops after a failed client lookup, so the proxy lookup cannot replace its
        // code. Nothing has been written at that point, and EndTransaction just ends the
        // transaction with the error.
        unsigned long clientId = 0, proxyId = 0;
        // The proxy's name must resolve whatever the mode.
        if (idOf(request->ClientName, " Unable to get the client ID. Error Code [%d]", clientId) &&
            idOf(request->ProxyClientName, " Unable to get the proxyFSClient ID. Error Code [%d]",
                 proxyId)) {
          m_evMgr.Debug(kTag, "pReq->bMode = [%d]", static_cast<int>(request->Mode));
          ClientProperties props(clientId);
          // Mode chooses between setting and removing: with proxy id 12, Mode 1 stores 12 and Mode
          // 0 stores 0.
          const int rc = props.setProxyFSClientId(request->Mode != 0 ? proxyId : 0, &tran);
          if (rc != kzdb::kOk) {
            code = Code(rc);
            errorText = props.getErrorString(rc);
            m_evMgr.Debug(kTag,
                          "Failed to set the proxy FS client ID [%d] for clientID [%d] in "
                          "globalParams table. Error : [%s]",
                          static_cast<int>(proxyId), static_cast<int>(clientId),
                          errorText.c_str());
          }
        }
        code = EndTransaction(tran, code, m_evMgr, kTag);
      }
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
  return sendReply(SIM_RSP_SetProxyFSClientID, kTag, &reply->ErrorText) && code == 0;
}

// ---- Global parameters

namespace {

// One call of a global-parameter member: its result and the debug line of
// its failure (the value concerned is in `what`, never a password).
struct ParamStep {
  // A kzdb code: kOk lets the next step run, other values end the sequence.
  int code;
  // Built on success too, but used only on failure, when RunParamSteps appends the error: "Failed
  // to set X." becomes "Failed to set X. Error : [reason]".
  std::string line;
};

}  // namespace

// Runs `steps` (each returns its ParamStep) in one transaction of its own:
// the first failure writes its line, becomes the last error and rolls all
// back. True when every step and the commit succeeded.
template <typename... Steps>
static bool RunParamSteps(KZSim& sim, KZSimEvMgr& ev, const char* tag, bool write,
                          KZGlobalParam& params, Steps... steps) {
  try {
    DBtran tran(false);
    const int start = write ? tran.startTran() : tran.startReadTran();
    if (start != kzdb::kOk) {
      ev.Debug(tag, "Failed to start a transaction. Error : [%s]", tran.getErrorStr());
      sim.setLastError(Code(start));
      return false;
    }
    int code = kzdb::kOk;
    std::string line;
    // Runs one step unless an earlier one has failed. The fold over the comma operator below calls
    // it for the steps from left to right, so they run in the order the caller lists them, and
    // after a failure the rest fall through without touching the database.
    const auto run = [&](auto step) {
      if (code != kzdb::kOk) return;
      ParamStep s = step(&tran);
      code = s.code;
      // The reason is asked of params, so the steps must work on that same object; with another
      // KZGlobalParam the text would not belong to the failure.
      if (code != kzdb::kOk) line = s.line + " Error : [" + params.getErrorString(code) + "]";
    };
    (run(steps), ...);
    if (code == kzdb::kOk) {
      // Reads are committed as well, so a read whose commit fails counts as failed.
      code = tran.commitTran();
      if (code != kzdb::kOk) line = std::string("Failed to commit. Error : [") + tran.getErrorStr() + "]";
    }
    if (code == kzdb::kOk) return true;
    ev.Debug(tag, "%s", line.c_str());
    // Serves a failed step and a failed commit alike. The line has been written by now, and code
    // still holds the original failure for setLastError.
    tran.rollbackTran();
    sim.setLastError(Code(code));
    return false;
  } catch (...) {
    sim.setLastError(kErrOutOfMemory);
    return false;
  }
}

bool KZSim::setUpdatesCacheValues(const std::string& dir, const std::string& user,
                                  const std::string& password) {
  // The lambdas use p by reference and RunParamSteps gets the same object, which lets it ask p for
  // the error text. The three values are stored together: if the password fails, the directory and
  // user name are rolled back.
  KZGlobalParam p;
  return RunParamSteps(
      *this, m_evMgr, "KZSim::setUpdatesCacheValues", true, p,
      [&](DBtran* t) {
        return ParamStep{p.setVurozirPatchDirectory(dir, t),
                         "Failed to set the CS Patch Dir [" + dir + "] in globalParams table."};
      },
      [&](DBtran* t) {
        return ParamStep{p.setVurozirPatchDirectoryUserName(user, t),
                         "Failed to set the csPatchDirUserName [" + user +
                             "] in globalParams table."};
      },
      [&](DBtran* t) {
        return ParamStep{p.setVurozirPatchDirectoryPassword(password, t),
                         "Failed to set the csPatchDirUserPwd in globalParams table."};
      });
}

bool KZSim::getUpdatesCacheValues(std::string& dir, std::string& user, std::string& password) {
  KZGlobalParam p;
  // The steps read into locals, so the caller's strings stay as they were unless the three reads
  // and the commit succeed.
  std::string d, u, w;
  const bool ok = RunParamSteps(
      *this, m_evMgr, "KZSim::getUpdatesCacheValues", false, p,
      [&](DBtran* t) {
        const int code = p.getVurozirPatchDirectory(d, t);
        return ParamStep{code, "Failed to get the CS Patch Dir [" + d + "] in globalParams table."};
      },
      [&](DBtran* t) {
        const int code = p.getVurozirPatchDirectoryUserName(u, t);
        return ParamStep{code,
                         "Failed to get the csPatchDirUserName [" + u + "] in globalParams table."};
      },
      [&](DBtran* t) {
        return ParamStep{p.getVurozirPatchDirectoryPassword(w, t),
                         "Failed to get the csPatchDirUserPwd in globalParams table."};
      });
  if (ok) {
    dir.swap(d);
    user.swap(u);
    password.swap(w);
  }
  // After the swap w holds the text the caller's password string had before; after a failure it
  // holds whatever was read. Both are overwritten here.
  w.assign(w.size(), '\0');
  return ok;
}

// A single write still goes through RunParamSteps, which gives it the commit, the rollback, the
// debug line and the last error.
bool KZSim::setCustomerDBMode(const bool& mode) {
  KZGlobalParam p;
  return RunParamSteps(*this, m_evMgr, "KZSim::setCustomerDBMode", true, p, [&](DBtran* t) {
    return ParamStep{p.setCustomerDBMode(mode, t),
                     "Failed to set the customerDBMode in globalParams table."};
  });
}

bool KZSim::SetExpressPasswordCheck(const bool& enabled) {
  KZGlobalParam p;
  return RunParamSteps(*this, m_evMgr, "KZSim::SetExpressPasswordCheck", true, p, [&](DBtran* t) {
    return ParamStep{p.setExpressPasswordCheckEnabled(enabled, t),
                     "Failed to set the PasswordCheck in globalParams table."};
  });
}

// ---- The support-portal link

bool KZSimDb::encode(const std::string& in, std::string& out) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The size of the array less its terminator: 26 + 26 + 10 = 62 characters. Counting the
  // terminator would make the rotation below wrap at the wrong place.
  constexpr size_t kSize = sizeof(kAlphabet) - 1;
  // The limit applies to the text before encoding, and out is left unchanged when it is exceeded.
  if (in.size() > kSorvellMaxText) return false;
  std::string result;
  // One character becomes at most three, so the result needs no further allocation.
  result.reserve(in.size() * 3);
  for (const char ch : in) {
    // strchr also finds the terminating zero of the alphabet. Without the test a zero byte would
    // get index 62 and come out as 'N', the same as 'A'; with it, it becomes %00.
    const char* at = ch != '\0' ? std::strchr(kAlphabet, ch) : nullptr;
    if (at != nullptr) {
      // Moves 13 places on and wraps at 62: 'A' (0) gives 'N' (13), 'z' (51) gives 64 % 62 = 2,
      // 'C', and '9' (61) gives 12, 'M'.
      result += kAlphabet[(static_cast<size_t>(at - kAlphabet) + 13) % kSize];
    } else {
      // Room for the percent sign, two hex digits and the terminator.
      char hex[4];
      // The cast to unsigned char comes first because char may be signed: byte 0xE9 would
      // otherwise widen to FFFFFFE9 and be cut to %FF instead of %E9.
      std::snprintf(hex, sizeof(hex), "%%%02X", static_cast<unsigned int>(static_cast<unsigned char>(ch)));
      result += hex;
    }
  }
  out.swap(result);
  return true;
}

// Reads the portal account, checks that the stored password can be deciphered, joins the parts,
// encodes them and appends them to the portal address. Returns 0 with link set; on failure it
// returns the code it also keeps in m_lastError and leaves link unchanged.
unsigned int KZSimDb::simGetSorvellLink(std::string& link) {
  static const char kTag[] = "KZSimDb::simGetSorvellLink";
  try {
    KZGlobalParam params;
    std::string user, stored;
    int code = params.getSorvellUserName(user);
    // Skipped when the user name could not be read, so code and the message still describe that
    // first failure.
    if (code == kzdb::kOk) code = params.getSorvellPassword(stored);
    if (code != kzdb::kOk) {
      m_lastError = Code(code);
      m_evMgr.Debug(kTag, "Failed to read the support portal account. Error : [%s]",
                    params.getErrorString(code));
      return Code(code);
    }
    // The stored form travels; deciphering proves it is a sound one.
    KZPassword cipher;
    // putEncPwd signals failure with 0, the reverse of the database calls here. Its own error goes
    // to the log, and the caller gets kSorvellFailed.
    if (cipher.putEncPwd(stored.c_str()) == 0) {
      m_lastError = kSorvellFailed;
      m_evMgr.Debug(kTag, "Failed to decrypt the support portal password. Error [%d]",
                    cipher.getLastError());
      return kSorvellFailed;
    }
    std::string encoded;
    // The backticks separate user, stored password and page, and are encoded along with them:
    // "ab`" becomes "no%60". The length limit covers the joined text, so the separators and the
    // page name count as well as the account.
    if (!encode(user + "`" + stored + "`" + kSorvellPage, encoded)) {
      m_lastError = kSorvellFailed;
      m_evMgr.Debug(kTag, "The support portal account is longer than [%zu] characters.",
                    kSorvellMaxText);
      return kSorvellFailed;
    }
    link = std::string(kSorvellPortal) + "?guid=" + encoded;
    return 0;
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return static_cast<unsigned int>(kErrOutOfMemory);
  }
}
