// The agent settings requests, both sides where this system has them:
//   - EnableGlobalFilter (0x40000be -> 0x40000bf) and
//     EnableSQLInstanceAutoDiscovery (0x40000f7 -> 0x40000f8): server side
//     only;
//   - MoveIndexCacheInfoToDB (0x4000066 -> 0x4000067): a MediaAgent's index
//     cache and its account;
//   - AddSnapEngineInfo (0x400005c -> 0x400005d): a snapshot engine
//     registered with the replication manager;
//   - StartFirstBackup (0x4000092 -> 0x4000093).
// Initiators release what they put into a request when the exchange ends,
// and wipe the password copy first.
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/pi/kzpi.h"
#include "platform/records/replication_mgr.h"

namespace {

using kzsim_internal::CopyOptional;
using kzsim_internal::SetFailure;
using kzsim_internal::TakeFailure;
using kzsim_internal::WireText;

// Handles five agent settings messages. A server-side reply method builds its answer in the send
// buffer, turns an exception from the work into an error code, fills in a failure, prints the
// reply and sends it. A client-side method fills a request in the send buffer, runs the exchange,
// releases the copied texts and then reads the answer from the receive buffer. Where a separate
// build method does the server's work, m_lastError or m_replyErrorCode carries its code to the
// reply method, so the build method must set that member before it returns false.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrInvalidPlatform = 0x4000123;
constexpr unsigned long kErrSnapEngine = 0x4000124;
constexpr unsigned int kStatusFailed = 2;

const char kInsufficientArguments[] = "Insufficient arguments passed to the function. Aborting!";
const char kMissingFirstBackupArguments[] =
    "[replyStartFirstBackup] The request structure has Missing arguments. Call will be aborted!";

// Overwrites a password copy before it is released.
void WipeText(char* text) {
  // Null is accepted because the release step also runs when the password copy could not be made.
  if (text == nullptr) return;
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // about to be freed. The loop stops at the terminator, so "abc" takes three writes and an empty
  // text takes none.
  volatile char* p = text;
  while (*p != '\0') *p++ = '\0';
}

// Whether a number of the wire reads as the same int: the initiator sends
// an int widened with its sign, so a negative one arrives as such.
bool FitsInt(unsigned long value) {
  // Where long has 64 bits, -1 arrives as 0xFFFFFFFFFFFFFFFF, turns back into -1 here and fits.
  // 4294967374 (2^32 + 78) stays that large and is refused, although a plain cast to int would
  // have made it 78.
  const long signedValue = static_cast<long>(value);
  return signedValue >= INT_MIN && signedValue <= INT_MAX;
}

}  // namespace

// ---- EnableGlobalFilter and EnableSQLInstanceAutoDiscovery

bool KZSim::replyEnableGlobalFilter(SIM_EnableGlobalFiltersReq_t* request) {
  static const char kTag[] = "KZSim::replyEnableGlobalFilter";
  // The reply is constructed inside the send buffer itself, which is why sendReply is later given
  // the message id and no pointer to the reply.
  auto* reply = new (setupSendData(sizeof(SIM_AgentSettingRsp_t))) SIM_AgentSettingRsp_t();
  debugNetMsgPrint(request);
  unsigned long code = 0;
  std::string errorText;
  try {
    // A null request ends up as an empty name, so one test covers both a missing request and a
    // missing client name. Past that test, request is known to be non-null and its other fields
    // may be read.
    const std::string name =
        request == nullptr ? std::string() : WireText(request->ClientName, request->ClientNameLen);
    if (name.empty()) {
      code = kErrMissingArgument;
    } else {
      unsigned long clientId = 0;
      code = getClientIdFromShortName(name, errorText, clientId, nullptr);
      if (code == 0 && clientId != 0) {
        // The focus is set before the first call on the new KZSimDb object, as in the other
        // server-side methods that open one.
        KZSimDb db(m_evMgr.getEventHandle());
        db.setFocus(KZPI_Focus::getFocus().c_str());
        code = db.EnableGlobalFilters(static_cast<int>(clientId),
                                      static_cast<int>(request->AppType),
                                      static_cast<int>(request->Mode), nullptr);
      }
    }
  } catch (...) {
    // Whatever was thrown becomes this one code, so the client still gets a reply instead of
    // waiting for one that is not sent.
    code = SIM_ERR_OUT_OF_MEMORY;
  }
  // Dumped as sent: a failure's part is filled first.
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  if (code == 0) return sendReply(SIM_RSP_EnableGlobalFilter, kTag);
  sendReply(SIM_RSP_EnableGlobalFilter, kTag, &reply->ErrorText);
  // A served failure returns false even when the reply that reports it went out, so the caller
  // can't read false as a sending error.
  return false;
}

// Follows the same steps as replyEnableGlobalFilter but finds the client by host name instead of
// short name. The wire's Enable number becomes a bool, so 1 and 5 both switch the discovery on and
// 0 switches it off.
bool KZSim::replyEnableSQLInstanceAutoDiscovery(SIM_EnableSQLInstanceAutoDiscoveryReq_t* request) {
  static const char kTag[] = "KZSim::replyEnableSQLInstanceAutoDiscovery";
  auto* reply = new (setupSendData(sizeof(SIM_AgentSettingRsp_t))) SIM_AgentSettingRsp_t();
  debugNetMsgPrint(request);
  unsigned long code = 0;
  std::string errorText;
  try {
    const std::string name =
        request == nullptr ? std::string() : WireText(request->ClientName, request->ClientNameLen);
    if (name.empty()) {
      code = kErrMissingArgument;
    } else {
      unsigned long clientId = 0;
      code = getClientIdFromHostName(name, errorText, clientId);
      if (code == 0 && clientId != 0) {
        KZSimDb db(m_evMgr.getEventHandle());
        db.setFocus(KZPI_Focus::getFocus().c_str());
        code = db.enableSQLInstanceAutoDiscovery(clientId, request->Enable != 0, nullptr);
      }
    }
  } catch (...) {
    code = SIM_ERR_OUT_OF_MEMORY;
  }
  // Dumped as sent: a failure's part is filled first.
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  if (code == 0) return sendReply(SIM_RSP_EnableSQLInstanceAutoDiscovery, kTag);
  sendReply(SIM_RSP_EnableSQLInstanceAutoDiscovery, kTag, &reply->ErrorText);
  return false;
}

// ---- MoveIndexCacheInfoToDB

bool KZSim::initiateMoveIndexCacheInfoToDB(char* indexCacheDir, const char* userName,
                                           const char* password, char* maHostName,
                                           KZPI_PlatformBase* target) {
  // Null pointers are refused before the platform object is asked anything. userName and password
  // are not part of this test; they are checked later through their copies.
  if (indexCacheDir == nullptr || maHostName == nullptr || target == nullptr) {
    return refuseRequest(kErrMissingArgument);
  }
  if (target->invalidKZPlatform() != 0) return refuseRequest(kErrInvalidPlatform);
  return sendMoveIndexCacheInfo(indexCacheDir, userName, password, maHostName, target, nullptr);
}

bool KZSim::initiateMoveIndexCacheInfoToDBNetware(char* indexCacheDir, const char* userName,
                                                  const char* password, char* maHostName,
                                                  char* vurozirHostName) {
  if (indexCacheDir == nullptr || maHostName == nullptr || vurozirHostName == nullptr) {
    return refuseRequest(kErrMissingArgument);
  }
  // The null target is what makes sendMoveIndexCacheInfo take the host name route.
  return sendMoveIndexCacheInfo(indexCacheDir, userName, password, maHostName, nullptr,
                                vurozirHostName);
}

// Common part of both initiators. Exactly one of target and vurozirHostName is non-null, and the
// choice of network call below depends on it. The callers must also have ruled out null for
// indexCacheDir and maHostName, as the first line reads their first characters.
bool KZSim::sendMoveIndexCacheInfo(const char* indexCacheDir, const char* userName,
                                   const char* password, const char* maHostName,
                                   KZPI_PlatformBase* target, const char* vurozirHostName) {
  if (*indexCacheDir == '\0' || *maHostName == '\0') return refuseRequest(kErrMissingArgument);
  auto* request =
      new (setupSendData(sizeof(SIM_MoveIndexCacheToDBReq_t))) SIM_MoveIndexCacheToDBReq_t();
  // The answer pointer is taken before the exchange but holds nothing of use until the exchange
  // has succeeded, so it is read only after that check.
  const auto* answer = reinterpret_cast<const SIM_MoveIndexCacheToDBRsp_t*>(setupRecvData());
  request->IndexCacheDir = simAllocText(indexCacheDir, nullptr);
  request->MAHostName = simAllocText(maHostName, nullptr);
  request->UserName = simAllocText(userName, nullptr);
  request->Password = simAllocText(password, nullptr);
  // Captures the request pointer and not the texts, so it frees whatever the fields hold when it
  // is called. The password has to be wiped before simFreeText, since its memory may not be
  // touched afterwards.
  auto release = [request] {
    WipeText(request->Password);
    simFreeText(request->Password);
    simFreeText(request->UserName);
    simFreeText(request->MAHostName);
    simFreeText(request->IndexCacheDir);
  };
  // All four copies are tested together, after the last was tried, so a single release covers any
  // mix of made and failed copies.
  if (request->IndexCacheDir == nullptr || request->MAHostName == nullptr ||
      request->UserName == nullptr || request->Password == nullptr) {
    release();
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    m_evMgr.eventHandlerError(SIM_ERR_OUT_OF_MEMORY);
    // Status 3 marks a copy that failed on this side; a refusal by the server is recorded as 2
    // further down.
    m_operationStatus = 3;
    return false;
  }
  const bool exchanged =
      target != nullptr
          ? handleNetworkOperations(SIM_REQ_MoveIndexCacheInfoToDB, SIM_RSP_MoveIndexCacheInfoToDB,
                                    target, true, true)
          : handleNetworkOperationsNetware(SIM_REQ_MoveIndexCacheInfoToDB,
                                           SIM_RSP_MoveIndexCacheInfoToDB, vurozirHostName, true,
                                           true);
  // Runs before the result is looked at, so the texts and the password copy are gone on success
  // and on failure alike.
  release();
  if (!exchanged) return false;
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_lastError = kzsim_internal::ReplyCode(answer->ErrorCode);
    m_evMgr.eventHandlerError(m_lastError);
    return false;
  }
  return true;
}

// Does the server's work for replyMoveIndexCacheInfoToDB, which copies m_replyErrorCode into the
// reply when this returns false. Each path that returns false therefore sets that member; an
// exception is covered by the caller's catch.
bool KZSim::buildReplyMoveIndexCacheInfoToDB(SIM_MoveIndexCacheToDBReq_t* request) {
  if (request == nullptr) {
    m_lastError = kErrMissingArgument;
    m_replyErrorCode = kErrMissingArgument;
    return false;
  }
  debugNetMsgPrint(request);
  KZSimDb db(m_evMgr.getEventHandle());
  db.setFocus(KZPI_Focus::getFocus().c_str());
  const int code =
      db.moveIndexCacheInfoToDB(request->MAHostName, request->ShareFlag != 0,
                                request->IndexCacheDir, request->UserName, request->Password,
                                nullptr);
  if (code == 0) return true;
  m_replyErrorCode = static_cast<unsigned long>(code);
  return false;
}

bool KZSim::replyMoveIndexCacheInfoToDB(SIM_MoveIndexCacheToDBReq_t* request) {
  auto* reply =
      new (setupSendData(sizeof(SIM_MoveIndexCacheToDBRsp_t))) SIM_MoveIndexCacheToDBRsp_t();
  bool built = false;
  try {
    built = buildReplyMoveIndexCacheInfoToDB(request);
  } catch (...) {
    m_replyErrorCode = SIM_ERR_OUT_OF_MEMORY;
  }
  if (!built) {
    reply->Status = kStatusFailed;
    reply->ErrorCode = m_replyErrorCode;
  }
  debugNetMsgPrint(reply);
  // The return value tells whether the reply was sent, not whether the move worked: a reported
  // failure that goes out still gives the result of sendReply. replyAddSnapEngineInfo differs, as
  // it needs both to hold.
  return sendReply(SIM_RSP_MoveIndexCacheInfoToDB, "KZSim::replyMoveIndexCacheInfoToDB");
}

// ---- AddSnapEngineInfo

bool KZSim::initiateAddSnapEngineInfo(SIM_IS_SnapEngineInfo* info, const char* name,
                                      char* serverHostName, int& id) {
  if (info == nullptr || name == nullptr || serverHostName == nullptr) {
    m_lastError = kErrMissingArgument;
    m_evMgr.eventHandlerError(kErrMissingArgument);
    return false;
  }
  auto* request =
      new (setupSendData(sizeof(SIM_AddSnapEngineInfoReq_t))) SIM_AddSnapEngineInfoReq_t();
  const auto* answer = reinterpret_cast<const SIM_AddSnapEngineInfoRsp_t*>(setupRecvData());
  request->EngineType = info->EngineType;
  request->Flag1 = info->Flags[0];
  request->Flag2 = info->Flags[1];
  request->Flag3 = info->Flags[2];
  request->Flag4 = info->Flags[3];
  request->Number1 = info->Number1;
  request->Number2 = info->Number2;
  // The two arrays run in parallel: sources[i] is copied to texts[i], so an entry added to one
  // needs its partner at the same index in the other. The request counts from 1 and info from 0,
  // so index 3 takes info->Info[2] to request->Info3.
  char** texts[] = {&request->Name,  &request->Info1, &request->Info2,   &request->Info3,
                    &request->Info4, &request->Info5, &request->Info6, &request->LastText};
  const char* sources[] = {info->Name,    info->Info[0], info->Info[1], info->Info[2],
                           info->Info[3], info->Info[4], info->Info[5], info->LastText};
  bool copied = true;
  for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i) {
    // CopyOptional stands to the left of &&, so it runs for all eight texts even after one has
    // failed. With the operands swapped, the first failure would skip the remaining fields, which
    // release goes through as well.
    copied = CopyOptional(sources[i], texts[i]) && copied;
  }
  auto release = [&texts] {
    for (char** text : texts) simFreeText(*text);
  };
  if (!copied) {
    release();
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    m_evMgr.eventHandlerError(SIM_ERR_OUT_OF_MEMORY);
    return false;
  }
  // The last flag is false, which leaves the session up after the exchange; the separate call
  // below takes it down.
  const bool exchanged = handleNetworkOperationsNetware(
      SIM_REQ_AddSnapEngineInfo, SIM_RSP_AddSnapEngineInfo, serverHostName, true, false);
  release();
  // The session goes down whatever the exchange did.
  const unsigned long lastError = m_lastError;
  // Message ids of 0 mean that nothing is exchanged here. Since this call can change m_lastError,
  // the exchange's own code is saved before it and put back after it.
  handleNetworkOperations(0, 0, serverHostName, false, true);
  m_lastError = lastError;
  if (!exchanged) return false;
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_lastError = kzsim_internal::ReplyCode(answer->ErrorCode);
    m_evMgr.eventHandlerError(m_lastError);
    return false;
  }
  // id is written on success only, so after a false return the caller's value is unchanged.
  id = static_cast<int>(answer->SnapEngineId);
  return true;
}

// Unpacks the wire request into the argument structure of ReplicationMgr. Each path that returns
// false sets m_lastError first, because replyAddSnapEngineInfo sends that member as the error
// code.
bool KZSim::buildReplyAddSnapEngineInfo(SIM_AddSnapEngineInfoReq_t* request, int& id) {
  static const char kTag[] = "KZSim::buildReplyAddSnapEngineInfo";
  if (request == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  debugNetMsgPrint(request);
  AddSnapEngineInfoV3Args_t args;
  // A std::string may not be built from a null pointer, so an absent text is passed on as an empty
  // one.
  auto text = [](const char* t) { return t == nullptr ? std::string() : std::string(t); };
  args.engineType = request->EngineType;
  args.name = text(request->Name);
  args.flags[0] = request->Flag1 != 0;
  args.flags[1] = request->Flag2 != 0;
  args.flags[2] = request->Flag3 != 0;
  args.flags[3] = request->Flag4 != 0;
  args.number1 = request->Number1;
  args.number2 = request->Number2;
  const char* infos[] = {request->Info1, request->Info2, request->Info3,
                         request->Info4, request->Info5, request->Info6};
  for (size_t i = 0; i < 6; ++i) args.texts[i] = text(infos[i]);
  args.lastText = text(request->LastText);
  AddSnapEngineInfoV3Ret_t ret;
  ReplicationMgr manager;
  if (!manager.AddSnapEngineInfo(args, ret, nullptr)) {
    // The manager's own error text goes to the debug log alone; the client gets the general code
    // kErrSnapEngine.
    m_evMgr.Debug(kTag, "ReplicationMgr::AddSnapEngineInfo failed. Error [%s]",
                  ret.errorText.c_str());
    m_lastError = kErrSnapEngine;
    return false;
  }
  id = ret.id;
  return true;
}

bool KZSim::replyAddSnapEngineInfo(SIM_AddSnapEngineInfoReq_t* request) {
  auto* reply =
      new (setupSendData(sizeof(SIM_AddSnapEngineInfoRsp_t))) SIM_AddSnapEngineInfoRsp_t();
  bool built = false;
  int id = 0;
  try {
    built = buildReplyAddSnapEngineInfo(request, id);
  } catch (...) {
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
  }
  if (built) {
    reply->SnapEngineId = static_cast<unsigned int>(id);
  } else {
    reply->Status = kStatusFailed;
    reply->ErrorCode = m_lastError;
  }
  debugNetMsgPrint(reply);
  const bool sent = sendReply(SIM_RSP_AddSnapEngineInfo, "KZSim::replyAddSnapEngineInfo");
  // True needs both a registered engine and a sent reply.
  return built && sent;
}

// ---- StartFirstBackup

unsigned long KZSim::initiateStartFirstBackup(std::string clientName, std::string serverHostName,
                                              std::vector<std::string> const& content,
                                              std::string& errorText, int appType,
                                              int storagePolicyId) {
  // These checks come before the send buffer is touched, so a refused call leaves nothing to
  // release. Besides returning the code, they give the caller a readable errorText.
  if (clientName.empty() || serverHostName.empty() || content.empty()) {
    m_lastError = kErrMissingArgument;
    errorText = kInsufficientArguments;
    return kErrMissingArgument;
  }
  // The message carries at most this many paths: more is the caller's
  // mistake, not a memory shortage.
  if (content.size() > SIM_MAX_FIRST_BACKUP_PATHS) {
    m_lastError = kErrInvalidArgument;
    errorText = "Too many paths for the first backup: at most " +
                std::to_string(SIM_MAX_FIRST_BACKUP_PATHS) + " are allowed.";
    return kErrInvalidArgument;
  }
  auto* request =
      new (setupSendData(sizeof(SIM_StartFirstBackupReq_t))) SIM_StartFirstBackupReq_t();
  const auto* answer = reinterpret_cast<const SIM_AgentSettingRsp_t*>(setupRecvData());
  // Frees the paths first, then the array that holds them. Content and ContentCount are reset
  // because the request structure stays behind in the send buffer and would otherwise point at
  // freed memory.
  auto release = [request] {
    if (request->Content != nullptr) {
      for (unsigned int i = 0; i < request->ContentCount; ++i) {
        simFreeText(request->Content[i].Path);
      }
      delete[] request->Content;
      request->Content = nullptr;
    }
    request->ContentCount = 0;
    simFreeText(request->ClientName);
  };
  request->ClientName = simAllocText(clientName.c_str(), &request->ClientNameLen);
  bool copied = request->ClientName != nullptr;
  if (copied) {
    request->Content = new (std::nothrow) SIM_BkupSrcFile_t[content.size()];
    copied = request->Content != nullptr;
  }
  if (copied) {
    // The count is set before the paths are copied, so release can reach those already made when a
    // later copy fails. The limit checked above keeps the cast from losing anything.
    request->ContentCount = static_cast<unsigned int>(content.size());
    for (size_t i = 0; i < content.size() && copied; ++i) {
      request->Content[i].Path = simAllocText(content[i].c_str(), &request->Content[i].PathLen);
      copied = request->Content[i].Path != nullptr;
    }
  }
  // Converting an int to unsigned long extends its sign, so -1 becomes all one bits. FitsInt on
  // the server side relies on this to recognise negative values.
  request->AppType = static_cast<unsigned long>(appType);
  request->StoragePolicyId = static_cast<unsigned long>(storagePolicyId);
  if (!copied) {
    release();
    m_lastError = SIM_ERR_OUT_OF_MEMORY;
    errorText = "Memory allocation failed.";
    return SIM_ERR_OUT_OF_MEMORY;
  }
  const bool exchanged = handleNetworkOperationsNetware(
      SIM_REQ_StartFirstBackup, SIM_RSP_StartFirstBackup, serverHostName.c_str(), true, true);
  release();
  if (!exchanged) return m_lastError;
  // The failure must be taken out of the answer before FreeReceivedMessage releases the message in
  // m_recvBuf.
  const unsigned long result = answer->Status != 0 ? TakeFailure(*this, answer, errorText) : 0;
  FreeReceivedMessage(SIM_RSP_StartFirstBackup, &m_recvBuf);
  return result;
}

bool KZSim::replyStartFirstBackup(SIM_StartFirstBackupReq_t* request) {
  static const char kTag[] = "KZSim::replyStartFirstBackup";
  auto* reply = new (setupSendData(sizeof(SIM_AgentSettingRsp_t))) SIM_AgentSettingRsp_t();
  debugNetMsgPrint(request);
  unsigned long code = 0;
  std::string errorText;
  try {
    std::vector<std::string> paths;
    std::string name;
    // Without a content array the name isn't read either; both stay empty and the request is
    // refused below as incomplete.
    if (request != nullptr && request->Content != nullptr) {
      name = WireText(request->ClientName, request->ClientNameLen);
      for (unsigned int i = 0; i < request->ContentCount; ++i) {
        const SIM_BkupSrcFile_t& entry = request->Content[i];
        // Entries without a path are skipped, not treated as an error: three entries of which one
        // is null give a backup of two paths.
        if (entry.Path != nullptr) paths.push_back(WireText(entry.Path, entry.PathLen));
      }
    }
    // Nothing to back up is refused as the client side refuses it.
    if (name.empty() || paths.empty()) {
      code = kErrMissingArgument;
      errorText = kMissingFirstBackupArguments;
    } else if (!FitsInt(request->AppType) || !FitsInt(request->StoragePolicyId)) {
      // The backup takes both as ints: a wider number would be served as
      // another agent type or storage policy.
      code = kErrInvalidArgument;
      errorText = "The agent type [" + std::to_string(request->AppType) +
                  "] or the storage policy [" + std::to_string(request->StoragePolicyId) +
                  "] is out of range.";
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
    } else {
      KZSimDb db(m_evMgr.getEventHandle());
      db.setFocus(KZPI_Focus::getFocus().c_str());
      // Both casts keep their values, as FitsInt has accepted the two numbers by this point.
      code = db.StartFirstBackup(name, paths, static_cast<int>(request->AppType),
                                 static_cast<int>(request->StoragePolicyId), errorText, nullptr);
    }
  } catch (...) {
    code = SIM_ERR_OUT_OF_MEMORY;
  }
  // Dumped as sent: a failure's part is filled first.
  if (code != 0) SetFailure(reply, code, errorText);
  debugNetMsgPrint(reply);
  if (code == 0) return sendReply(SIM_RSP_StartFirstBackup, kTag);
  sendReply(SIM_RSP_StartFirstBackup, kTag, &reply->ErrorText);
  return false;
}
