// Client GUIDs: CheckForGUID (0x400007e -> 0x400007f) finds a client by
// GUID or host name and answers its names and GUID, making a new GUID for a
// client without one; CommitGUIDForAClient (0x4000080 -> 0x4000081) stores
// a GUID. The builders do the work, the reply handlers answer the network
// form, and the initiators call the builders in process on the Vurozir.
#include <uuid/uuid.h>

#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/InstallLogCommon.h"
#include "frame/KzSimExchangeText.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/records/client_from_guid.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"

namespace {

using kzsim_internal::CopyOptional;
using kzsim_internal::FormatLine;

constexpr unsigned long kErrMissingArgument = 0x4000006;
// Both builders also record this code for any exception they catch, so it can stand for more than
// a failed text copy.
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrClientLookup = 0x40000c4;
// Covers three steps of a commit: starting the transaction, setting the GUID and committing. The
// log line tells which one failed.
constexpr unsigned long kErrStoreGuid = 0x4000149;
// Used in both directions: finding a client by its GUID, and reading the stored GUID of a client
// already found.
constexpr unsigned long kErrGuidLookup = 0x4000150;
constexpr unsigned long kErrHostLookup = 0x4000152;
constexpr unsigned long kErrNoSuchHost = 0x4000153;

const char kMissing[] = "Missing/Invalid arguments passed.";

// A request text: a null one is an empty one, in every lookup, line and copy.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The install-log writer of one builder: its tag, "Info" or "Critical", and
// the end character 10.
class GuidLog {
 public:
  // The tag is kept as a pointer, not copied, so it must outlive the writer. Both builders pass a
  // static array.
  explicit GuidLog(const char* tag) : tag_(tag) { KZSim::simInitLogging(log_, ""); }
  void Info(const std::string& text) { log_.logIt(tag_, "Info", text.c_str(), '\n'); }
  void Critical(const std::string& text) { log_.logIt(tag_, "Critical", text.c_str(), '\n'); }

 private:
  const char* tag_;
  KZSimEvMgr log_;
};

// After a failed copyInToRspStructure the three name and GUID texts come through here a second
// time, so this relies on simFreeText accepting a pointer it has already released.
void FreeCheckForGUIDTexts(SIM_CheckForGUIDRsp_t* reply) {
  simFreeText(reply->MessageText);
  simFreeText(reply->ClientName);
  simFreeText(reply->HostName);
  simFreeText(reply->Guid);
}

// Takes addresses so that one helper serves both request types as well as the half-filled
// _SIM_GUID of initiateCheckForGUID.
void FreeRequestTexts(char** a, char** b, char** c) {
  simFreeText(*a);
  simFreeText(*b);
  simFreeText(*c);
}

}  // namespace

// Makes a random GUID in text form and stores it nowhere. The result is always true, which is why
// the callers don't test it.
bool KZSim::CreateAGUID(std::string& guid) {
  guid.clear();
  uuid_t raw;
  uuid_generate_random(raw);
  // The text form is 32 hex digits and 4 hyphens, 36 characters, plus the terminating null.
  char text[37];
  uuid_unparse(raw, text);
  guid = text;
  return true;
}

// All or nothing: when one copy fails, the ones already made are freed again, so the reply never
// goes out with only part of the answer. MessageText is left to the caller.
bool KZSim::copyInToRspStructure(const std::string& name, const std::string& host,
                                 const std::string& guid, SIM_CheckForGUIDRsp_t*& reply) {
  if (!CopyOptional(name.c_str(), &reply->ClientName) ||
      !CopyOptional(host.c_str(), &reply->HostName) || !CopyOptional(guid.c_str(), &reply->Guid)) {
    simFreeText(reply->ClientName);
    simFreeText(reply->HostName);
    simFreeText(reply->Guid);
    return false;
  }
  return true;
}

// A GUID in the request takes precedence and the host name is the fallback. A missing row is a
// normal answer, not a failure; only other database codes end the call with false and a code in
// m_replyErrorCode. Nothing is written to the database here, so a GUID made for a client is lost
// unless the caller commits it afterwards.
bool KZSim::buildReplyCheckForGUID(SIM_CheckForGUIDReq_t* request, SIM_CheckForGUIDRsp_t*& reply) {
  static const char kTag[] = "buildReplyCheckForGUID";
  try {
    GuidLog log(kTag);
    log.Info("Starting");
    // The failure's line goes to the log first, then into the reply.
    const auto fail = [&](unsigned long code, const std::string& text, bool critical) {
      if (critical) {
        log.Critical(text);
      } else {
        log.Info(text);
      }
      m_replyErrorCode = code;
      // The check for missing arguments also fails through here, so the reply itself may be null.
      // The code in m_replyErrorCode is then all the caller gets.
      if (reply != nullptr) {
        simFreeText(reply->MessageText);
        reply->MessageText = simAllocText(text.c_str(), nullptr);
      }
      return false;
    };
    if (request == nullptr || reply == nullptr) return fail(kErrMissingArgument, kMissing, false);
    debugNetMsgPrint(request);

    const std::string guid = Text(request->Guid);
    const std::string host = Text(request->HostName);
    std::string outName, outHost, outGuid;
    // Looks the client with the request's host name up: the names of its
    // record, or the request's when it is not registered. False when the
    // lookup failed.
    const auto byHost = [&](KZClient& client, int& rc) {
      // The code is handed back through rc because the callers need more than success: kOk and
      // kNoRow both return true, but only kOk means the client has an id to ask for.
      rc = client.lookup();
      if (rc != kzdb::kOk && rc != kzdb::kNoRow) return false;
      outName = rc == kzdb::kOk ? client.getShortName() : Text(request->ClientName);
      outHost = rc == kzdb::kOk ? client.getNetworkHostname() : host;
      return true;
    };
    const auto hostFailed = [&](KZClient& client, int rc) {
      return fail(kErrHostLookup,
                  FormatLine("pClient->lookup() failed for client [%s] with error [%s]",
                             host.c_str(), client.getErrorString(rc)),
                  true);
    };
    if (!guid.empty()) {
      ClientFromGUID byGuid(guid);
      unsigned long clientId = 0;
      int rc = byGuid.getClientId(clientId);
      if (rc != kzdb::kOk && rc != kzdb::kNoRow) {
        return fail(kErrGuidLookup,
                    FormatLine("pClientFrmGuid->getClientId failed for with error [%s]",
                               byGuid.getErrorString(rc)),
                    true);
      }
      if (rc == kzdb::kOk) {
        // The GUID is known, so its client id decides and the host name in the request is not
        // consulted, even if it names another client.
        KZClient client(clientId);
        rc = client.lookup();
        if (rc != kzdb::kOk && rc != kzdb::kNoRow) {
          return fail(kErrClientLookup,
                      FormatLine("client.lookup() failed for clientid [%lu] with error [%s]",
                                 clientId, client.getErrorString(rc)),
                      true);
        }
        outName = client.getShortName();
        outHost = client.getNetworkHostname();
        outGuid = guid;
      } else if (host.empty()) {
        // The GUID is unknown and there is no host name to fall back on: the GUID goes back alone,
        // without names, and the call still succeeds.
        outGuid = guid;
      } else {
        KZClient client(host.c_str(), true, 0);
        if (!byHost(client, rc)) return hostFailed(client, rc);
        // The caller's GUID is kept although no client was found by it. If the host's client has a
        // different GUID stored, that one is neither read nor reported here.
        outGuid = guid;
      }
    } else if (!host.empty()) {
      KZClient client(host.c_str(), true, 0);
      int rc = kzdb::kOk;
      if (!byHost(client, rc)) return hostFailed(client, rc);
      unsigned long clientId = 0;
      // The id is asked for only when the record was found, so an unregistered host keeps the 0
      // set above and takes the branch that makes a new GUID.
      if (rc == kzdb::kOk) client.getClientId(clientId);
      if (clientId == 0) {
        // Not registered yet: a new GUID, which CommitGUID stores later.
        log.Critical(FormatLine("getClientId() failed with error [%s]", client.getErrorString(rc)));
        CreateAGUID(outGuid);
      } else {
        ClientProperties properties(clientId);
        std::string stored;
        rc = properties.getGuid(stored);
        if (rc != kzdb::kOk && rc != kzdb::kNoRow) {
          return fail(kErrGuidLookup,
                      FormatLine("clProp.getGuid() for client hostname [%s] failed with error [%s]",
                                 host.c_str(), properties.getErrorString(rc)),
                      true);
        }
        // A registered client may have no GUID row or an empty one, and both get a new GUID. As it
        // is not stored here, asking twice for such a client gives two different GUIDs until one
        // is committed.
        if (rc == kzdb::kNoRow || stored.empty()) {
          CreateAGUID(outGuid);
        } else {
          outGuid = stored;
        }
      }
    }
    // No GUID and no host name: nothing is looked up, the texts stay null.
    if (!copyInToRspStructure(outName, outHost, outGuid, reply)) {
      return fail(kErrOutOfMemory, "Memory allocation failed.", true);
    }
    log.Info("Completed successfully");
    return true;
  } catch (...) {
    // No message is built here, since building a text could throw again. The reply may therefore
    // carry a code without a text.
    m_replyErrorCode = kErrOutOfMemory;
    return false;
  }
}

// Stores the request's GUID for the client with the request's host name; the client name is not
// used. Lookup, id and write share one transaction. A failure's text goes only to the log, and the
// caller gets just the code in m_replyErrorCode.
bool KZSim::buildReplyCommitGUIDForAClient(SIM_CommitGUIDReq_t* request) {
  static const char kTag[] = "buildReplyCommitGUIDForAClient";
  try {
    GuidLog log(kTag);
    // Read before the request is checked because the starting line needs the host name. A null
    // request gives two empty texts here and is refused below.
    const std::string host = request != nullptr ? Text(request->HostName) : std::string();
    const std::string guid = request != nullptr ? Text(request->Guid) : std::string();
    log.Info(FormatLine("Starting for client [%s]", host.c_str()));
    const auto fail = [&](unsigned long code, const std::string& text) {
      log.Critical(text);
      m_replyErrorCode = code;
      return false;
    };
    // An empty GUID would wipe the client's identity, an empty host name
    // names no client: neither is stored.
    if (request == nullptr || host.empty() || guid.empty()) {
      return fail(kErrMissingArgument, kMissing);
    }
    debugNetMsgPrint(request);

    // Scoped to this call: every return below rolls back what is not
    // committed, so no write lock outlives the request.
    DBtran tran(false);
    int rc = tran.startTran();
    if (rc != kzdb::kOk) {
      // Nothing can be stored without the transaction.
      return fail(kErrStoreGuid,
                  FormatLine("Failed to start a transaction for client hostname [%s] with error "
                             "[%s].",
                             host.c_str(), tran.getErrorStr()));
    }
    KZClient client(host.c_str(), true, 0);
    rc = client.lookup(&tran);
    if (rc != kzdb::kOk && rc != kzdb::kNoRow) {
      return fail(kErrClientLookup,
                  FormatLine("client.lookup() failed for client [%s] with error [%s]", host.c_str(),
                             client.getErrorString(rc)));
    }
    // Unlike in buildReplyCheckForGUID, an unregistered host is an error: there is no client
    // record to attach the GUID to.
    if (rc == kzdb::kNoRow) {
      return fail(kErrNoSuchHost,
                  FormatLine("The client [%s] is not found in the database.", host.c_str()));
    }
    unsigned long clientId = 0;
    client.getClientId(clientId, &tran);
    ClientProperties properties(clientId);
    rc = properties.setGuid(guid, &tran);
    if (rc != kzdb::kOk) {
      tran.rollbackTran();
      return fail(kErrStoreGuid,
                  FormatLine("clientProps.setGuid for client hostname [%s] failed with error [%s].",
                             host.c_str(), properties.getErrorString(rc)));
    }
    rc = tran.commitTran();
    if (rc != kzdb::kOk) {
      // Copied before the rollback, so that the rollback cannot change the error text that is
      // logged.
      const std::string text = tran.getErrorStr();
      tran.rollbackTran();
      return fail(kErrStoreGuid,
                  FormatLine("Failed to commit the guid for client hostname [%s] with error [%s].",
                             host.c_str(), text.c_str()));
    }
    log.Info(FormatLine("Successfully set the guid for the client [%s].", host.c_str()));
    return true;
  } catch (...) {
    m_replyErrorCode = kErrOutOfMemory;
    return false;
  }
}

// The reply is built in place in the send buffer, so it is never deleted; only the texts it points
// to are freed. Status and ErrorCode are set on failure alone, and success goes out with the
// values the constructor gave them.
bool KZSim::replyCheckForGUID(SIM_CheckForGUIDReq_t* request) {
  static const char kTag[] = "KZSim::replyCheckForGUID";
  auto* reply = new (setupSendData(sizeof(SIM_CheckForGUIDRsp_t))) SIM_CheckForGUIDRsp_t();
  m_replyErrorCode = 0;
  if (!buildReplyCheckForGUID(request, reply)) {
    reply->Status = 2;
    reply->ErrorCode = m_replyErrorCode;
  }
  // The builder sets a message only when it fails, so a success gets an empty text instead of a
  // null pointer.
  if (reply->MessageText == nullptr) reply->MessageText = simAllocText("", nullptr);
  debugNetMsgPrint(reply);
  const bool sent = sendReply(SIM_RSP_CheckForGUID, kTag);
  // Released whether or not the reply went out.
  FreeCheckForGUIDTexts(reply);
  return sent;
}

bool KZSim::replyCommitGUIDForAClient(SIM_CommitGUIDReq_t* request) {
  static const char kTag[] = "KZSim::replyCommitGUIDForAClient";
  auto* reply = new (setupSendData(sizeof(SIM_CommitGUIDRsp_t))) SIM_CommitGUIDRsp_t();
  m_replyErrorCode = 0;
  if (!buildReplyCommitGUIDForAClient(request)) {
    reply->Status = 2;
    reply->ErrorCode = m_replyErrorCode;
  }
  // Empty on failure too: the builder has no access to this reply, so the peer learns the reason
  // from ErrorCode alone.
  reply->MessageText = simAllocText("", nullptr);
  debugNetMsgPrint(reply);
  return sendReply(SIM_RSP_CommitGUIDForAClient, kTag, &reply->MessageText);
}

// Runs the builder directly instead of sending anything; vurozirHostName is only checked for being
// present. Both message buffers serve as working space, so whatever they held before is
// overwritten. On failure m_lastError holds the code and *out is unchanged.
bool KZSim::initiateCheckForGUID(std::string clientName, std::string hostName, std::string guid,
                                 std::string vurozirHostName, _SIM_GUID* out) {
  static const char kTag[] = "initiateCheckForGUID";
  if (vurozirHostName.empty() || out == nullptr) {
    m_evMgr.Debug(kTag, "[%s] There are/is missing argument(s).", kTag);
    m_lastError = kErrMissingArgument;
    m_operationStatus = 3;
    return false;
  }
  auto* request = new (setupSendData(sizeof(SIM_CheckForGUIDReq_t))) SIM_CheckForGUIDReq_t();
  auto* reply = new (setupRecvData()) SIM_CheckForGUIDRsp_t();
  const auto release = [&] {
    FreeRequestTexts(&request->ClientName, &request->HostName, &request->Guid);
    FreeCheckForGUIDTexts(reply);
  };
  // Allocated even when the GUID is empty, so a null pointer here can only mean that the
  // allocation failed.
  request->Guid = simAllocText(guid.c_str(), nullptr);
  if (!CopyOptional(clientName.c_str(), &request->ClientName) ||
      !CopyOptional(hostName.c_str(), &request->HostName) || request->Guid == nullptr) {
    release();
    m_lastError = kErrOutOfMemory;
    return false;
  }
  m_replyErrorCode = 0;
  if (!buildReplyCheckForGUID(request, reply)) {
    m_lastError = m_replyErrorCode;
    release();
    return false;
  }
  // The reply's texts are freed by release(), so the caller needs copies of its own. They are
  // gathered in a local first, and *out changes only once all three exist. After that nothing here
  // frees them: they pass to the caller.
  _SIM_GUID copy;
  if (!CopyOptional(reply->ClientName, &copy.clientName) ||
      !CopyOptional(reply->HostName, &copy.hostName) || !CopyOptional(reply->Guid, &copy.guid)) {
    FreeRequestTexts(&copy.clientName, &copy.hostName, &copy.guid);
    release();
    m_lastError = kErrOutOfMemory;
    return false;
  }
  *out = copy;
  release();
  return true;
}

// In-process counterpart of the commit exchange. Success is told by the return value alone, and
// *out is left as it was.
bool KZSim::initiateCommitGUID(std::string clientName, std::string hostName, std::string guid,
                               std::string vurozirHostName, _SIM_GUID* out) {
  static const char kTag[] = "initiateCommitGUID";
  if (vurozirHostName.empty() || out == nullptr) {
    m_evMgr.Debug(kTag, "[%s] There are/is missing argument(s).", kTag);
    m_lastError = kErrMissingArgument;
    m_operationStatus = 3;
    return false;
  }
  auto* request = new (setupSendData(sizeof(SIM_CommitGUIDReq_t))) SIM_CommitGUIDReq_t();
  new (setupRecvData()) SIM_CommitGUIDRsp_t();
  request->Guid = simAllocText(guid.c_str(), nullptr);
  bool done = false;
  if (!CopyOptional(clientName.c_str(), &request->ClientName) ||
      !CopyOptional(hostName.c_str(), &request->HostName) || request->Guid == nullptr) {
    m_lastError = kErrOutOfMemory;
  } else {
    m_replyErrorCode = 0;
    // An empty host name or GUID is not caught above but refused by the builder, so m_lastError
    // becomes kErrMissingArgument while m_operationStatus, unlike for a missing Vurozir host name,
    // is not touched.
    done = buildReplyCommitGUIDForAClient(request);
    if (!done) m_lastError = m_replyErrorCode;
  }
  // Reached on every path after the request is set up, including a partly failed copy, so the
  // texts need no other release.
  FreeRequestTexts(&request->ClientName, &request->HostName, &request->Guid);
  return done;
}
