// Client names and identity: GetHostNameInfo (0x4000084 -> 0x4000085),
// SetHostNameInfo (0x4000086 -> 0x4000087), GetClientIdFromHostName
// (0x4000096 -> 0x4000097), ValidClient (0x4000019 -> 0x400001a),
// GetAllNetwareClientNames (0x4000098 -> 0x4000099), both sides, and the
// answer to CheckIfClientExists (-> 0x40000b7), whose request no one here
// sends. Every name reaches the database as a bound value through KZClient.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "info/KzSimNameHolders.h"
#include "platform/db/db_tran.h"
#include "platform/records/kz_client.h"
#include "rows/Db/Cursor/SimGetAllClientNames.h"
#include "rows/Db/Tbl/APP_ZYRName.h"

namespace {

using kzsim_internal::TakeFailure;
using kzsim_internal::WireText;

// The codes below are sent in replies and stored as the session's last error, so both ends of an
// exchange must agree on their values.
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrClientNotFound = 0x4000091;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrClientId = 0x400012e;
constexpr unsigned long kErrNetwareNames = 0x4000197;
constexpr unsigned long kErrVurozirClient = 0x40001ac;
constexpr unsigned long kErrNameTaken = 0x40001af;
// Stands in when a failure reply carries the code 0, so that the last error never reads as success
// after a failure.
constexpr unsigned long kErrFailed = 0x40001f9;
// The Tessary lookup's "no such client", as peers know it.
constexpr unsigned long kClientUnknown = 50193;

// Results of the database calls. 0 is also what an update or a commit returns on success, and 100
// is handled on its own in most lookups because a client that is not there is often an answer and
// not a failure.
constexpr int kFound = 0;
constexpr int kNoRow = 100;
constexpr int kSeveralRows = 1004;

// Values of the Operation field. GetHostNameInfo sends 0 there, since it changes nothing;
// buildReplySetHostNameInfo acts on these two values alone.
constexpr unsigned long kSetHostName = 1;
constexpr unsigned long kSetShortName = 2;

const char kMissingArguments[] = "There are/is missing argument(s).";
const char kInsufficientArguments[] = "Insufficient arguments passed to the function. Aborting!";

// A message of GetHostNameInfo and SetHostNameInfo: formatted and cut to
// 1,023 characters.
std::string Message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Builds the text in a fixed buffer and returns it as a string of its own. Callers hand the result
// on as an argument of "%s" and not as a format, so a percent sign inside a client name is not
// read as a conversion.
std::string Message(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  return text;
}

// A heap copy of `text` for a reply, with its length (NUL included); on a
// memory shortage no text (length 0).
char* ReplyText(const std::string& text, unsigned int* len) {
  char* copy = simAllocText(text.c_str(), len);
  if (copy == nullptr) *len = 0;
  return copy;
}

// Asks the Vurozir of `target` a request of names (GetHostNameInfo,
// SetHostNameInfo) and returns its reply, left in the session's receive area;
// null when an argument is missing (last error 0x4000006) or the exchange
// failed. The request points at the caller's names only while it is sent.
template <typename Request, typename Reply>
Reply* AskNames(KZSim& sim, const char* tag, unsigned long type, unsigned long replyType,
                const std::string& target, const std::string& shortName,
                const std::string& hostName, unsigned long operation) {
  // The check comes before the send area is touched. Status 3 marks a request refused on this
  // side, while KeepNamesFailure uses status 2 for a failure that the peer reported.
  if (target.empty() || shortName.empty() || hostName.empty()) {
    sim.setOperationStatus(3);
    sim.setLastError(kErrMissingArgument);
    sim.getEvMgr().Debug(tag, "%s", kMissingArguments);
    return nullptr;
  }
  // The request is constructed in place in the session's send area, so there is nothing to delete
  // here; the receive area is only viewed as a Reply and is filled by the exchange.
  auto* request = new (sim.setupSendData(sizeof(Request))) Request();
  auto* answer = reinterpret_cast<Reply*>(sim.setupRecvData());
  // No copy is made: the fields are not const, hence the cast, and the caller's strings must stay
  // alive through the exchange. The length counts the closing NUL, so "WS7" goes out with length
  // 4.
  request->ShortName = const_cast<char*>(shortName.c_str());
  request->ShortNameLen = static_cast<unsigned int>(shortName.size() + 1);
  request->HostName = const_cast<char*>(hostName.c_str());
  request->HostNameLen = static_cast<unsigned int>(hostName.size() + 1);
  request->Operation = operation;
  sim.debugNetMsgPrint(request);
  const bool exchanged =
      sim.handleNetworkOperationsNetware(type, replyType, target.c_str(), true, true);
  // The send area lasts longer than the caller's strings. The pointers are cleared on success and
  // failure alike, before the result is tested, so that no later use of that area follows them.
  request->ShortName = nullptr;
  request->HostName = nullptr;
  if (!exchanged) return nullptr;
  sim.debugNetMsgPrint(answer);
  return answer;
}

// Keeps what a failure reply of a request of names says: status 2, its code
// as the last error (a failure without one as 0x40001f9), its text in the
// debug log, the session's failure text and gSimInstallErr.
void KeepNamesFailure(KZSim& sim, const char* tag, unsigned long code, const char* text,
                      unsigned int len) {
  sim.setOperationStatus(2);
  // The code and status are kept even when the peer sent no text.
  sim.setLastError(code != 0 ? code : kErrFailed);
  const std::string message = WireText(text, len);
  // Without a text the function stops here, so gSimInstallErr and the session's failure text keep
  // whatever they held before.
  if (message.empty()) return;
  sim.getEvMgr().Debug(tag, "%s", message.c_str());
  gSimInstallErr = message;
  sim.setFailureText(message);
}

}  // namespace

// ---- GetHostNameInfo

int KZSim::lookupHostName(const std::string& shortName, const std::string& hostName,
                          std::string& outShortName, std::string& outHostName,
                          std::string& errorText, long& code) {
  // This overload serves a short name that is already known in the database. It reports through
  // `code`: 3 when no client has the host name, 4 when a client with another short name has it, 5
  // when both names belong together. It returns 0 only for a failed lookup, with errorText and
  // m_replyErrorCode set.
  static const char kTag[] = "lookupHostName";
  (void)outShortName;  // the caller returns the requested short name
  // The second argument selects the key: true looks the client up by host name, false by short
  // name.
  KZClient clHN(hostName.c_str(), true, 0);
  const int rc = clHN.lookup();
  if (rc != kFound && rc != kNoRow) {
    errorText = Message("clHN.lookup failed with error [%s]", clHN.getErrorString(rc));
    m_evMgr.Debug(kTag, "%s", errorText.c_str());
    m_replyErrorCode = kErrClientLookup;
    return 0;
  }
  if (rc == kNoRow) {
    m_evMgr.Debug(
        kTag, "%s",
        Message("Could not find a client with host name [%s] in the DB.", hostName.c_str())
            .c_str());
    // The requested host name is only provisional here: for code 3 buildReplyGetHostNameInfo
    // replaces it with the host name recorded for the short name.
    outHostName = hostName;
    code = 3;
    return 1;
  }
  const std::string found = clHN.getShortName();
  // The comparison ignores case, so a request for "ws7" matches a record "WS7" and counts as a
  // re-install with code 5, not as a conflict with code 4.
  if (strcasecmp(found.c_str(), shortName.c_str()) != 0) {
    m_evMgr.Debug(kTag, "%s",
                  Message("A client with host name [%s] with a different client short name [%s] "
                          "is found in the DB. So this host name can not be used for re-installs",
                          hostName.c_str(), found.c_str())
                      .c_str());
    // An empty host name together with code 4 tells the asker that the requested one is in use by
    // another client.
    outHostName.clear();
    code = 4;
    return 1;
  }
  m_evMgr.Debug(kTag, "%s",
                Message("Re-installing with same client short name [%s] and host name [%s]",
                        shortName.c_str(), hostName.c_str())
                    .c_str());
  outHostName = hostName;
  code = 5;
  return 1;
}

// This overload serves a short name that the database does not know. Code 1 means that the host
// name is unknown too; code 2 means that a client has it, and that client's short name is returned
// in outShortName. For code 1 outShortName is left alone and the caller fills it in.
int KZSim::lookupHostName(const std::string& hostName, std::string& outShortName,
                          std::string& outHostName, std::string& errorText, long& code) {
  static const char kTag[] = "lookupHostName(without short name)";
  KZClient clHN(hostName.c_str(), true, 0);
  const int rc = clHN.lookup();
  if (rc != kFound && rc != kNoRow) {
    errorText = Message("clHN.lookup failed with error [%s]", clHN.getErrorString(rc));
    m_evMgr.Debug(kTag, "%s", errorText.c_str());
    m_replyErrorCode = kErrClientLookup;
    return 0;
  }
  outHostName = hostName;
  if (rc == kNoRow) {
    m_evMgr.Debug(
        kTag, "%s",
        Message("Could not find a client with host name [%s] in the DB.", hostName.c_str())
            .c_str());
    code = 1;
    return 1;
  }
  outShortName = clHN.getShortName();
  m_evMgr.Debug(kTag, "%s",
                Message("Found a client with host name [%s] and short name [%s] in the DB.",
                        hostName.c_str(), outShortName.c_str())
                    .c_str());
  code = 2;
  return 1;
}

// Returns 1 when there is an answer, even one that says nothing was looked up, and 0 when the
// database failed. On 0 the caller takes the reply's code from m_replyErrorCode, so each path that
// returns 0 has to set it.
int KZSim::buildReplyGetHostNameInfo(SIM_GetClientNameInfoReq_t* request, std::string& outShortName,
                                     std::string& outHostName, std::string& errorText, long& code) {
  static const char kTag[] = "buildReplyGetHostNameInfo";
  // -1 stays in place when there is no request or no short name; the reply then still carries
  // Status 0, with Code -1.
  code = -1;
  if (request == nullptr) return 1;
  debugNetMsgPrint(request);
  // The text is taken with the length the peer stated for it, not with a search for its end alone.
  const std::string shortName = WireText(request->ShortName, request->ShortNameLen);
  const std::string hostName = WireText(request->HostName, request->HostNameLen);
  // An empty short name is no short name: nothing to look up.
  if (shortName.empty()) return 1;
  try {
    // The short name is tried first, and its result decides which overload of lookupHostName runs.
    KZClient clCN(shortName.c_str(), false, 0);
    const int rc = clCN.lookup();
    if (rc != kFound && rc != kNoRow) {
      errorText = Message("clCN.lookup failed with error [%s]", clCN.getErrorString(rc));
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
      m_replyErrorCode = kErrClientLookup;
      return 0;
    }
    if (rc == kNoRow) {
      // Example: short name "A" is unknown and host name "h1" belongs to client "B". The overload
      // gives code 2 and "B", which is kept. Were "h1" unknown as well, the code would be 1 and
      // the next line would return "A" as the asker sent it.
      if (!lookupHostName(hostName, outShortName, outHostName, errorText, code)) return 0;
      if (code != 2) outShortName = shortName;
      return 1;
    }
    // A record whose operating system id is 0 is accepted with code 5 straight away: both names go
    // back as requested and the host name is not looked up, so a conflict on it is not reported
    // here.
    int osId = 0;
    clCN.getOperatingSystemId(osId);
    if (osId == 0) {
      outShortName = shortName;
      outHostName = hostName;
      code = 5;
      return 1;
    }
    if (!lookupHostName(shortName, hostName, outShortName, outHostName, errorText, code)) {
      return 0;
    }
    // The short name is known but the requested host name is not, so the asker is given the host
    // name on record. Codes 4 and 5 keep what lookupHostName set.
    if (code == 3) outHostName = clCN.getNetworkHostname();
    outShortName = shortName;
    return 1;
  } catch (...) {
    errorText = "Out of memory.";
    m_replyErrorCode = kErrClientLookup;
    return 0;
  }
}

bool KZSim::replyGetHostNameInfo(SIM_GetClientNameInfoReq_t* request) {
  static const char kTag[] = "replyGetHostNameInfo";
  // The reply is constructed before the request is worked on, so that a reply can be sent on each
  // path below, including a null request and an exception.
  auto* reply =
      new (setupSendData(sizeof(SIM_GetClientNameInfoRsp_t))) SIM_GetClientNameInfoRsp_t();
  std::string shortName, hostName, errorText;
  long code = -1;
  bool ok = false;
  try {
    // Both the result and the names come back through the arguments. If building fails after a
    // name was set, that name still goes out beside the error.
    ok = buildReplyGetHostNameInfo(request, shortName, hostName, errorText, code) == 1;
  } catch (...) {
    ok = false;
    m_replyErrorCode = kErrClientLookup;
  }
  if (ok) {
    reply->Status = 0;
    // On success Code carries the outcome, -1 or 1 to 5; on failure the same field carries the
    // error code. The receiver must look at Status first to know which it is.
    reply->Code = code;
  } else {
    reply->Status = 2;
    // m_replyErrorCode was set by whichever step failed; it is read right after the build, before
    // another request can replace it.
    reply->Code = static_cast<long>(m_replyErrorCode);
    reply->ErrorText = ReplyText(errorText, &reply->ErrorTextLen);
  }
  // Both names go out in every case; an empty one as the empty text.
  reply->ShortName = ReplyText(shortName, &reply->ShortNameLen);
  reply->HostName = ReplyText(hostName, &reply->HostNameLen);
  debugNetMsgPrint(reply);
  const bool sent = sendReply(SIM_RSP_GetHostNameInfo, kTag, &reply->ErrorText);
  // sendReply is handed the address of ErrorText alone, so the two names are freed here. That must
  // wait until after the send, because the reply points at them.
  simFreeText(reply->ShortName);
  simFreeText(reply->HostName);
  return sent;
}

// The output names and `code` change only when the peer answered with Status 0. On a failure they
// keep the caller's values, and the reason is found in the session's last error and failure text.
int KZSim::initiateGetHostNameInfo(const std::string& target, const std::string& shortName,
                                   const std::string& hostName, std::string& outShortName,
                                   std::string& outHostName, long& code) {
  static const char kTag[] = "initiateGetHostNameInfo";
  // AskNames refuses an empty short or host name, so both must be given here even though the
  // answering side could do without a host name.
  auto* answer = AskNames<SIM_GetClientNameInfoReq_t, SIM_GetClientNameInfoRsp_t>(
      *this, kTag, SIM_REQ_GetHostNameInfo, SIM_RSP_GetHostNameInfo, target, shortName, hostName,
      0);
  if (answer == nullptr) return 0;
  const int result = answer->Status == 0 ? 1 : 0;
  if (result == 0) {
    KeepNamesFailure(*this, kTag, static_cast<unsigned long>(answer->Code), answer->ErrorText,
                     answer->ErrorTextLen);
  } else {
    code = answer->Code;
    if (answer->ShortName != nullptr) {
      // The texts are copied into the caller's strings because the reply they belong to is
      // released below.
      outShortName = WireText(answer->ShortName, answer->ShortNameLen);
    }
    if (answer->HostName != nullptr) outHostName = WireText(answer->HostName, answer->HostNameLen);
  }
  // This has to stay after the last use of `answer`, including the error text read by
  // KeepNamesFailure. It is reached on success and on a reported failure; a failed exchange has
  // returned already.
  FreeReceivedMessage(SIM_RSP_GetHostNameInfo, &m_recvBuf);
  return result;
}

// ---- SetHostNameInfo

bool KZSim::isThisAVurozirr(KZClient& client) {
  // The flags are read only if the id could be read, since the first failing call ends the test.
  unsigned long id = 0;
  unsigned long flags = 0;
  // A client whose flags cannot be read might be the Vurozir's own: treat it
  // as such, so that a failed read never lets its names change.
  if (client.getClientId(id) != 0 || client.getFlags(KZClient::kSpecialFlagsSelector, flags) != 0) {
    return true;
  }
  return (flags & KZClient::kVurozirClientFlag) != 0;
}

// Tells whether a client other than `self` has the name. The return value is 0 when the question
// could be answered and a database code otherwise, in which case *error holds the reason and
// *taken stays false. So a caller must test the return value before it trusts *taken.
int kzsim_internal::NameHeldByAnother(const std::string& name, bool byHostName,
                                      unsigned long self, bool* taken, std::string* error,
                                      DBtran* tran) {
  *taken = false;
  KZClient holder(name.c_str(), byHostName, 0);
  const int rc = holder.lookup(tran);
  // No row means that the name is free, which is a full answer and no error.
  if (rc == kNoRow) return 0;
  unsigned long id = 0;
  int code = rc;
  if (code == kFound) code = holder.getClientId(id, tran);
  if (code != kFound) {
    *error = holder.getErrorString(code);
    return code;
  }
  // A removed client keeps its names: its re-install finds it by them, so
  // giving one away would let that lookup find the wrong client. The lookup
  // prefers a live holder, so a live other always counts.
  *taken = id != self;
  return 0;
}

// Renames one client within one transaction. The order matters: find the client, refuse the
// Vurozir's own, check that the new name is free, update, commit. It returns 1 when done or when
// there was nothing to do, and 0 with errorText and m_replyErrorCode set.
int KZSim::buildReplySetHostNameInfo(SIM_SetClientNameInfoReq_t* request, std::string& errorText) {
  static const char kTag[] = "buildReplySetHostNameInfo";
  if (request == nullptr) return 1;
  debugNetMsgPrint(request);
  const unsigned long operation = request->Operation;
  // An operation other than 1 or 2 ends here with 1 and changes nothing, just as a null request
  // does.
  if (operation != kSetHostName && operation != kSetShortName) return 1;
  const std::string shortName = WireText(request->ShortName, request->ShortNameLen);
  const std::string hostName = WireText(request->HostName, request->HostNameLen);
  const bool setHost = operation == kSetHostName;
  // The key names the client; the other name is what it gets.
  const std::string& key = setHost ? shortName : hostName;
  // Example: operation 1 with short name "WS7" and host name "ws7.lab" finds the client by the key
  // "WS7" and gives it the value "ws7.lab"; operation 2 finds it by "ws7.lab" and gives it "WS7".
  // Both are references to the two local strings above, which live until the method returns.
  const std::string& value = setHost ? hostName : shortName;
  // These words only shape the messages, so that one code path can serve both operations.
  const char* record = setHost ? "clCN" : "clHN";
  const char* keyKind = setHost ? "short name" : "host name";
  const char* valueKind = setHost ? "host name" : "short name";
  if (setHost) {
    m_evMgr.Debug(kTag, "%s",
                  Message("Will set the hostname [%s] for the client with client name [%s] if "
                          "this is not a corbaner machine.",
                          hostName.c_str(), shortName.c_str())
                      .c_str());
  } else {
    m_evMgr.Debug(kTag, "%s",
                  Message("Will set the short name [%s] for the client with host name [%s] if "
                          "this is not a corbaner machine.",
                          shortName.c_str(), hostName.c_str())
                      .c_str());
  }
  if (value.empty()) {
    // A client without a name could no longer be found by it.
    errorText = Message("No %s was given for the client with %s [%s]. Nothing was changed.",
                        valueKind, keyKind, key.c_str());
    m_evMgr.Debug(kTag, "%s", errorText.c_str());
    // Refused before the transaction is opened, as no lookup is needed to see it.
    m_replyErrorCode = kErrMissingArgument;
    return 0;
  }
  try {
    // The check that the new name is free and the rename land together: no
    // other writer can give the name away between them.
    auto lookupFailed = [&](const char* reason) {
      // The helper logs, sets the reply code and returns 0, so a caller can write it straight into
      // its return statement. It also serves a failed start of the transaction and a failed read
      // of the id or flags.
      errorText = Message("%s.lookup for client with %s [%s] failed with error [%s]", record,
                          keyKind, key.c_str(), reason);
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
      m_replyErrorCode = kErrClientLookup;
      return 0;
    };
    DBtran tran;
    int rc = tran.startTran();
    if (rc != 0) return lookupFailed(tran.getErrorStr());
    // The flag is inverted because the key is the other name: setting the host name means finding
    // the client by its short name.
    KZClient client(key.c_str(), !setHost, 0);
    rc = client.lookup();
    // Here a missing client is refused along with a real database error, unlike in
    // GetHostNameInfo, because a rename needs a record to change.
    if (rc != kFound) return lookupFailed(client.getErrorString(rc));
    // The id and the flags are read here, so that a read failure is refused
    // as what it is rather than taken for the Vurozir's own client.
    unsigned long self = 0;
    unsigned long flags = 0;
    // The id is also needed below, to tell this client from another holder of the new name.
    rc = client.getClientId(self);
    if (rc == kFound) rc = client.getFlags(KZClient::kSpecialFlagsSelector, flags);
    if (rc != kFound) return lookupFailed(client.getErrorString(rc));
    // Must come before any setter is called on the client, so that the Vurozir's own record is
    // never updated with a new name.
    if (isThisAVurozirr(client)) {
      errorText = Message(
          "This client with host name [%s] and short name [%s] is a corbaner. "
          "Invalid operation. Can not change the names of the corbaner.",
          hostName.c_str(), shortName.c_str());
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
      m_replyErrorCode = kErrVurozirClient;
      return 0;
    }
    bool taken = false;
    std::string lookupError;
    // The new name is searched by its own kind, so setHost goes in as it is here, whereas the
    // lookup by the key used its opposite.
    rc = kzsim_internal::NameHeldByAnother(value, setHost, self, &taken, &lookupError);
    if (rc != 0 || taken) {
      errorText = rc != 0 ? Message("Lookup of the client with %s [%s] failed with error [%s]",
                                    valueKind, value.c_str(), lookupError.c_str())
                          : Message(
                                "Another client already has the %s [%s]. Can not set it for the "
                                "client with %s [%s].",
                                valueKind, value.c_str(), keyKind, key.c_str());
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
      // The two refusals stay apart for the peer: 0x40000c4 when the check itself failed,
      // 0x40001af when another client has the name.
      m_replyErrorCode = rc != 0 ? kErrClientLookup : kErrNameTaken;
      return 0;
    }
    if (setHost) {
      // The setter only prepares the change in the record object; update() and the commit below
      // are what carry it to the database.
      client.setNetworkHostname(hostName);
    } else {
      client.setShortName(shortName);
    }
    std::string reason;
    rc = client.update();
    if (rc != kFound) {
      reason = client.getErrorString(rc);
    } else {
      // The commit is tried only after a successful update. Either failure ends in the same
      // message, so `reason` is taken from the object that failed: the client for the update, the
      // transaction for the commit.
      rc = tran.commitTran();
      if (rc != kFound) reason = tran.getErrorStr();
    }
    if (rc != kFound) {
      errorText = Message(
          "%s.update() to set the %s [%s] for client with %s [%s] failed with "
          "error [%s]",
          record, valueKind, value.c_str(), keyKind, key.c_str(), reason.c_str());
      m_evMgr.Debug(kTag, "%s", errorText.c_str());
      m_replyErrorCode = kErrClientLookup;
      return 0;
    }
    m_evMgr.Debug(kTag, "%s",
                  Message("Successfully set the %s [%s] for client with %s [%s]", valueKind,
                          value.c_str(), keyKind, key.c_str())
                      .c_str());
    return 1;
  } catch (...) {
    errorText = "Out of memory.";
    m_replyErrorCode = kErrClientLookup;
    return 0;
  }
}

// The return value says whether the reply was sent, not whether the rename worked. On success the
// reply goes out as it was constructed; its fields are written only for a refusal.
bool KZSim::replySetHostNameInfo(SIM_SetClientNameInfoReq_t* request) {
  static const char kTag[] = "replySetHostNameInfo";
  auto* reply =
      new (setupSendData(sizeof(SIM_SetClientNameInfoRsp_t))) SIM_SetClientNameInfoRsp_t();
  std::string errorText;
  bool ok = false;
  try {
    ok = buildReplySetHostNameInfo(request, errorText) == 1;
  } catch (...) {
    // `ok` is still false at this point, since the assignment did not complete, so the exception
    // is reported as a refusal.
    m_replyErrorCode = kErrClientLookup;
  }
  if (!ok) {
    reply->Status = 2;
    reply->ErrorCode = m_replyErrorCode;
    reply->ErrorText = ReplyText(errorText, &reply->ErrorTextLen);
  }
  debugNetMsgPrint(reply);
  // A refusal is told to the peer; whether the reply went out is the answer.
  return sendReply(SIM_RSP_SetHostNameInfo, kTag, &reply->ErrorText);
}

// Returns 1 only if the peer answered with Status 0. A missing name, a failed exchange and a
// refusal all give 0, and the session's last error tells them apart.
int KZSim::initiateSetHostNameInfo(const std::string& target, const std::string& shortName,
                                   const std::string& hostName, long operation) {
  static const char kTag[] = "initiateSetHostNameInfo";
  auto* answer = AskNames<SIM_SetClientNameInfoReq_t, SIM_SetClientNameInfoRsp_t>(
      *this, kTag, SIM_REQ_SetHostNameInfo, SIM_RSP_SetHostNameInfo, target, shortName, hostName,
      static_cast<unsigned long>(operation));
  if (answer == nullptr) return 0;
  const int result = answer->Status == 0 ? 1 : 0;
  if (result == 0) {
    // Must run before FreeReceivedMessage, because it reads the reply's text.
    KeepNamesFailure(*this, kTag, answer->ErrorCode, answer->ErrorText, answer->ErrorTextLen);
  }
  FreeReceivedMessage(SIM_RSP_SetHostNameInfo, &m_recvBuf);
  return result;
}

// ---- Client ids

namespace {

// The client id of the client `name` (its host name when `byHostName`, else
// its short name), read in `tran`; with `zeroIsError` an id of 0 is no id.
unsigned long ClientIdOf(const std::string& name, bool byHostName, DBtran* tran, bool zeroIsError,
                         std::string& errorText, unsigned long& clientId) {
  // Cleared first, so that each error return below leaves 0 and not an id from an earlier call.
  clientId = 0;
  KZClient client(name.c_str(), byHostName, 0);
  const int rc = client.lookup(tran);
  if (rc == kNoRow) {
    errorText = std::string("KZClient lookup returned no data. Client with ") +
                (byHostName ? "host name " : "short name ") + name + " not found in the database.";
    return kErrClientNotFound;
  }
  if (rc != kFound) {
    errorText =
        "KZClient lookup for client " + name + " failed. Reason: " + client.getErrorString(rc);
    return kErrClientLookup;
  }
  // The id is read into a local and handed over only after both checks have passed.
  unsigned long id = 0;
  const int code = client.getClientId(id, tran);
  if (code != kFound) {
    errorText = "KZClient.getClientId for client " + name +
                " failed. Reason: " + client.getErrorString(code);
    return kErrClientId;
  }
  // Whether 0 is acceptable depends on the caller: the lookup by short name rejects it with
  // 0x400012e, while the lookup by host name returns it as a success with id 0.
  if (zeroIsError && id == 0) {
    errorText = "KZClient.getClientId for client " + name +
                " failed. Reason: client.getClientId(ulClientId) returned 0 for clientid!";
    return kErrClientId;
  }
  clientId = id;
  return 0;
}

}  // namespace

// Returns 0 on success or an error code, and lets no exception out. It runs without a transaction
// of the caller's and accepts an id of 0, so a caller that needs a real id must test for it.
unsigned long KZSim::getClientIdFromHostName(const std::string& hostName, std::string& errorText,
                                             unsigned long& clientId) {
  try {
    return ClientIdOf(hostName, true, nullptr, false, errorText, clientId);
  } catch (...) {
    clientId = 0;
    return kErrOutOfMemory;
  }
}

// The caller's transaction is used for the lookup and for reading the id, so both see the database
// through it; an id of 0 is an error here.
unsigned long KZSim::getClientIdFromShortName(const std::string& shortName, std::string& errorText,
                                              unsigned long& clientId, DBtran* tran) {
  try {
    return ClientIdOf(shortName, false, tran, true, errorText, clientId);
  } catch (...) {
    clientId = 0;
    return kErrOutOfMemory;
  }
}

unsigned long KZSimDb::getClientIdFromShortName(const std::string& shortName,
                                                std::string& errorText, unsigned long& clientId,
                                                DBtran* tran) {
  try {
    // Borrows the lookup of KZSim through a temporary session on the same event handle. It is
    // created inside the try block, so a failure to build it also comes back as 0x4000092 with the
    // id cleared.
    KZSim sim(m_evMgr.getEventHandle());
    return sim.getClientIdFromShortName(shortName, errorText, clientId, tran);
  } catch (...) {
    clientId = 0;
    return kErrOutOfMemory;
  }
}

bool KZSim::replyGetClientIdFromHostName(SIM_GetClientIdReq_t* request) {
  static const char kTag[] = "replyGetClientIdFromHostName";
  auto* reply = new (setupSendData(sizeof(SIM_GetClientIdRsp_t))) SIM_GetClientIdRsp_t();
  std::string errorText;
  unsigned long clientId = 0;
  unsigned long code = 0;
  try {
    // A null request is turned into an empty name, so that both cases share the one refusal below.
    const std::string hostName =
        request != nullptr ? WireText(request->HostName, request->HostNameLen) : "";
    if (hostName.empty()) {
      code = kErrMissingArgument;
      errorText =
          "[replyGetClientIdFromHostName] The request structure has Missing arguments. Call will "
          "be aborted!";
    } else {
      debugNetMsgPrint(request);
      // Failures come back as a code and not as an exception; the catch below covers the strings
      // built here.
      code = getClientIdFromHostName(hostName, errorText, clientId);
    }
  } catch (...) {
    code = kErrOutOfMemory;
  }
  if (code == 0) {
    reply->ClientId = clientId;
  } else {
    m_evMgr.Debug(kTag, "%s", errorText.c_str());
    reply->Status = 2;
    reply->ErrorCode = code;
    // The text may be empty, for instance when memory ran out before one could be built. The reply
    // then carries the code alone.
    if (!errorText.empty()) reply->ErrorText = ReplyText(errorText, &reply->ErrorTextLen);
  }
  debugNetMsgPrint(reply);
  // sendReply comes first in the condition so that the peer gets its reply even when the lookup
  // failed. True needs both a sent reply and a found client, which is stricter than
  // replySetHostNameInfo.
  return sendReply(SIM_RSP_GetClientIdFromHostName, kTag, &reply->ErrorText) && code == 0;
}

// Returns 0 on success, else the error code. `clientId` is cleared only once the request is ready
// to go, so the earlier refusals leave the caller's value as it was.
unsigned long KZSim::initiateGetClientIdFromHostName(const std::string& target,
                                                     const std::string& hostName,
                                                     std::string& errorText,
                                                     unsigned long& clientId) {
  if (target.empty() || hostName.empty()) {
    m_operationStatus = 3;
    m_lastError = kErrMissingArgument;
    errorText = kInsufficientArguments;
    return kErrMissingArgument;
  }
  auto* request = new (setupSendData(sizeof(SIM_GetClientIdReq_t))) SIM_GetClientIdReq_t();
  auto* answer = reinterpret_cast<SIM_GetClientIdRsp_t*>(setupRecvData());
  // Unlike AskNames, this request owns a heap copy of the name, which has to be released after the
  // exchange.
  request->HostName = simAllocText(hostName.c_str(), &request->HostNameLen);
  if (request->HostName == nullptr) {
    request->HostNameLen = 0;
    m_lastError = kErrOutOfMemory;
    errorText = "Memory allocation failed.";
    return kErrOutOfMemory;
  }
  clientId = 0;
  const bool exchanged = handleNetworkOperationsNetware(
      SIM_REQ_GetClientIdFromHostName, SIM_RSP_GetClientIdFromHostName, target.c_str(), true, true);
  // Done before the result is tested, so that a failed exchange does not leak the copy.
  simFreeText(request->HostName);
  request->HostNameLen = 0;
  // The exchange reports only true or false; its reason is read from the session's last error.
  if (!exchanged) return m_lastError;
  unsigned long result = 0;
  if (answer->Status != 0) {
    // Takes the code and the text out of the reply, so it must come before the reply is released.
    result = TakeFailure(*this, answer, errorText);
  } else {
    clientId = answer->ClientId;
  }
  FreeReceivedMessage(SIM_RSP_GetClientIdFromHostName, &m_recvBuf);
  return result;
}

// ---- ValidClient

void KZSim::buildReplyValidClient(SIM_ValidClientReq_t* request, SIM_ValidClientRsp_t* reply) {
  static const char kTag[] = "buildReplyValidClient";
  if (reply == nullptr) return;
  // The target may be the send area or, when this machine answers itself, the receive area.
  // Constructing the reply anew gives its fields defined values whichever it is.
  new (reply) SIM_ValidClientRsp_t();
  if (request == nullptr) {
    m_lastError = kErrMissingArgument;
    reply->Status = 2;
    reply->LastError = m_lastError;
    return;
  }
  debugNetMsgPrint(request);
  bool ok = true;
  try {
    KZSimDb db(m_evMgr.getEventHandle());
    db.setFocus(KZPI_Focus::getFocus().c_str());
    // The name is bounded by its field, whether or not the peer ended it.
    const std::string name(request->ClientName,
                           strnlen(request->ClientName, sizeof(request->ClientName)));
    // These three stay 0 unless a lookup fills them, and they are copied into the reply only at
    // the end.
    unsigned long tessaryId = 0;
    unsigned long clientId = 0;
    unsigned long count = 0;
    if (!db.lookupTessaryClient(name.c_str(), request->PlatformType, &tessaryId, &clientId)) {
      unsigned long code = db.getLastError();
      // "No such client" is an answer, given as peers know it.
      if (code == kErrClientNotFound) code = kClientUnknown;
      // An unknown client goes out with Status 0, LastError 50193 and both ids 0; another lookup
      // error clears `ok` and ends as Status 2. The two must stay apart, because the asker treats
      // Status 2 as a failed call.
      reply->LastError = code;
      m_lastError = code;
      ok = code == kClientUnknown;
      tessaryId = 0;
      clientId = 0;
    } else if (request->ApplicationType != 0 &&
               !db.lookupClientAppIds(request->ApplicationType, clientId, &count)) {
      // Reached when an application type was asked for and lookupClientAppIds returned false. This
      // second query decides whether the request as a whole fails.
      APP_ZYRName agent(nullptr);
      // Both values are numbers, and the casts make them match the %ld conversions.
      agent.setWhere("appTypeId = %ld and clientId = %ld",
                     static_cast<long>(request->ApplicationType), static_cast<long>(clientId));
      const int rc = getOneRow(&agent, false, -1, 0);
      // No row, one row and several rows are all accepted, as the row itself is not used; another
      // code fails the request.
      if (rc != kFound && rc != kNoRow && rc != kSeveralRows) {
        m_evMgr.Debug(kTag, "APP_ZYRName lookup failed with error [%s]", agent.getErrorStr(rc));
        m_lastError = db.getLastError();
        ok = false;
      }
    }
    if (ok) {
      reply->Status = 0;
      reply->TessaryId = tessaryId;
      reply->ClientId = clientId;
      reply->NumberOfApplicationIds = count;
    }
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    ok = false;
  }
  if (!ok) {
    // Constructing the reply again drops whatever was filled in before the failure, so that only
    // the status and the error go out.
    new (reply) SIM_ValidClientRsp_t();
    reply->Status = 2;
    reply->LastError = m_lastError;
  }
  debugNetMsgPrint(reply);
}

bool KZSim::replyValidClient(SIM_ValidClientReq_t* request) {
  static const char kTag[] = "replyValidClient";
  auto* reply =
      reinterpret_cast<SIM_ValidClientRsp_t*>(setupSendData(sizeof(SIM_ValidClientRsp_t)));
  buildReplyValidClient(request, reply);
  return sendReply(SIM_RSP_ValidClient, kTag);
}

// Fills *reply only when it returns true. True does not prove that the client exists: an unknown
// one also comes back as true, with LastError 50193 and ClientId 0, so the caller has to look at
// the reply.
bool KZSim::initiateValidClient(SIM_ValidClientReq_t* request, SIM_ValidClientRsp_t* reply,
                                KZPI_PlatformBase* platform, bool preInstall) {
  if (request == nullptr || reply == nullptr || platform == nullptr) {
    // The connection setting is switched off on the refusals as well, so that no way out of this
    // method leaves it on.
    piConnectOff();
    return refuseRequest(kErrMissingArgument);
  }
  if (platform->invalidKZPlatform() != 0) {
    piConnectOff();
    m_lastError = SIM_ERR_NO_VALID_PLATFORM;
    m_evMgr.eventHandlerError(m_lastError);
    m_operationStatus = 3;
    return false;
  }
  auto* sent = new (setupSendData(sizeof(SIM_ValidClientReq_t))) SIM_ValidClientReq_t();
  // The caller's structure is copied as plain bytes into the send area, so the caller's own
  // request is not changed by the exchange.
  std::memcpy(static_cast<void*>(sent), request, sizeof(SIM_ValidClientReq_t));
  auto* answer = reinterpret_cast<SIM_ValidClientRsp_t*>(setupRecvData());
  // A nonzero result sends the request over the network; zero answers it here with the method the
  // replying side uses. Both ways leave the result in `answer`, so the checks below are shared.
  if (platform->getVurozirrOverride(false) != 0) {
    debugNetMsgPrint(sent);
    if (preInstall) piConnectOn();
    const bool exchanged =
        handleNetworkOperations(SIM_REQ_ValidClient, SIM_RSP_ValidClient, platform, true, true);
    // Switched off before the result is tested, so that a failed exchange does not leave it on.
    piConnectOff();
    if (!exchanged) return false;
    debugNetMsgPrint(answer);
  } else {
    // This machine holds the Vurozir's database.
    piConnectOff();
    buildReplyValidClient(sent, answer);
  }
  if (answer->Status != 0) {
    m_operationStatus = 2;
    m_lastError = answer->LastError;
    m_evMgr.eventHandlerError(m_lastError);
    return false;
  }
  // The bytes are copied out because `answer` lies in the session's receive area, which other
  // exchanges use too.
  std::memcpy(static_cast<void*>(reply), answer, sizeof(SIM_ValidClientRsp_t));
  return true;
}

// ---- GetAllNetwareClientNames

void KZSim::FreeGetAllNetwareClientNamesRsp(SIM_GetAllNetwareClientNamesRsp_t* reply) {
  if (reply == nullptr) return;
  if (reply->Names != nullptr) {
    // The names have to go before the array that holds their pointers. Count must therefore match
    // the number of entries that were filled, which getAllNWClientNames ensures by setting both
    // fields together at its end.
    for (unsigned int i = 0; i < reply->Count; ++i) delete[] reply->Names[i].Name;
    delete[] reply->Names;
  }
  // Cleared so that a second call on the same reply finds no names to free again.
  reply->Names = nullptr;
  reply->Count = 0;
  simFreeText(reply->ErrorText);
  reply->ErrorTextLen = 0;
}

// Collects the names first and builds the reply's array afterwards, so a database error midway
// leaves no half-built list. On success the reply owns the array and the names, and
// FreeGetAllNetwareClientNamesRsp releases them.
unsigned long KZSimDb::getAllNWClientNames(std::string& errorText,
                                           SIM_GetAllNetwareClientNamesRsp_t* reply) {
  static const char kTag[] = "[getAllNWClientNames] ";
  if (reply == nullptr) return kErrMissingArgument;
  // Declared outside the try block so that the handler can still state how many names had been
  // read.
  std::vector<std::string> names;
  // Sets the text, the last error and the log entry together and returns the code, so each failure
  // can leave with a single return.
  auto fail = [&](const std::string& text) {
    errorText = text;
    m_lastError = kErrNetwareNames;
    m_evMgr.logInToFile(kTag, "%s", text.c_str());
    return kErrNetwareNames;
  };
  try {
    SimGetAllClientNames cursor(nullptr);
    cursor.setValues(1);
    int rc = cursor.openCursor();
    if (rc != kFound && rc != kNoRow) {
      return fail(std::string("openCursor failed for SimGetAllClientNames. DB Error: [") +
                  cursor.getErrorStr(rc) + "]");
    }
    while (true) {
      rc = cursor.fetchCursor(true);
      if (rc == kNoRow) {
        m_evMgr.logInToFile(kTag, "%s",
                            "All client names have been returned. No more data. Done with all "
                            "netware client names.");
        break;
      }
      if (rc != kFound) {
        // The message is built before the cursor is closed, because it asks the cursor for the
        // error text.
        const std::string text = std::string(
                                     "fetchCursor failed for SimGetAllClientNames. DB "
                                     "Error: [") +
                                 cursor.getErrorStr(rc) + "]";
        cursor.closeCursor();
        return fail(text);
      }
      const SimGetAllClientNames_t* row = cursor.getDataPtr();
      if (row == nullptr) {
        cursor.closeCursor();
        return fail("getDataPtr returned NULL pointer for SimGetAllClientNames. DB Error:");
      }
      // The length is bounded by the field, so a name that fills it without a closing NUL is not
      // read past its end.
      names.emplace_back(row->out_clientName,
                         strnlen(row->out_clientName, sizeof(row->out_clientName)));
    }
    cursor.closeCursor();
  } catch (...) {
    return fail("Memory allocation for : " + std::to_string(names.size()) +
                " elements of SIM_NetwareClientName_t type failed.");
  }
  // Set before the checks below, so that a refusal from here on leaves an empty list that can be
  // freed like any other.
  reply->Count = 0;
  reply->Names = nullptr;
  // A reply cannot carry more; one that tried would never be sent, leaving
  // the asker waiting.
  if (names.size() > SIM_MAX_NETWARE_CLIENT_NAMES) {
    return fail("Too many netware client names: " + std::to_string(names.size()) +
                ", more than the " + std::to_string(SIM_MAX_NETWARE_CLIENT_NAMES) +
                " one reply can carry.");
  }
  // With no names the array stays null and Count 0, and the call still succeeds: an empty list is
  // a valid answer.
  if (!names.empty()) {
    auto* entries = new (std::nothrow) SIM_NetwareClientName_t[names.size()];
    if (entries == nullptr) {
      return fail("Memory allocation for : " + std::to_string(names.size()) +
                  " elements of SIM_NetwareClientName_t type failed.");
    }
    for (size_t i = 0; i < names.size(); ++i) {
      unsigned int len = 0;
      entries[i].Name = simAllocText(names[i].c_str(), &len);
      if (entries[i].Name == nullptr) {
        // Undoes the entries made so far. If the copy for index 2 fails, entries 0 and 1 are
        // freed, then the array; the reply has not been given the array yet, so nothing points at
        // it.
        for (size_t j = 0; j < i; ++j) delete[] entries[j].Name;
        delete[] entries;
        return fail("Memory allocation for : " + names[i] + " failed. Aborting !");
      }
      // simAllocText counts the closing NUL and this field does not: "FS1" gives len 4 and NameLen
      // 3. The other name lengths in these exchanges include the NUL.
      entries[i].NameLen = len - 1;
    }
    // The reply takes ownership only now, when each entry has its name.
    reply->Names = entries;
    reply->Count = static_cast<unsigned int>(names.size());
  }
  m_evMgr.logInToFile(kTag, "%s", "Function completed successfully.");
  return 0;
}

bool KZSim::replyGetAllNetwareClientNames(SIM_GetAllNetwareClientNamesReq_t* request) {
  static const char kTag[] = "replyGetAllNetwareClientNames";
  auto* reply = new (setupSendData(sizeof(SIM_GetAllNetwareClientNamesRsp_t)))
      SIM_GetAllNetwareClientNamesRsp_t();
  unsigned long code = 0;
  if (request != nullptr) debugNetMsgPrint(request);
  // Only list kind 1 is worked on. A null request or another kind gets the reply as constructed,
  // with no names and no error.
  if (request != nullptr && request->ListKind == 1) {
    std::string errorText;
    try {
      KZSimDb db(m_evMgr.getEventHandle());
      db.setFocus(KZPI_Focus::getFocus().c_str());
      code = db.getAllNWClientNames(errorText, reply);
    } catch (...) {
      code = kErrNetwareNames;
    }
    if (code != 0) {
      reply->Status = 2;
      reply->ErrorCode = code;
      reply->ErrorText = ReplyText(errorText, &reply->ErrorTextLen);
    }
  }
  debugNetMsgPrint(reply);
  // ErrorText is not handed to sendReply here, unlike in the replies above; the call below frees
  // it together with the names, and has to come after the send.
  const bool sent = sendReply(SIM_RSP_GetAllNetwareClientNames, kTag);
  FreeGetAllNetwareClientNamesRsp(reply);
  return sent && code == 0;
}

// Returns 0 on success, else the error code. `names` is replaced only when the peer answered with
// Status 0; after a refusal, a failed exchange or a failure reply it keeps its old content.
unsigned long KZSim::initiateGetAllNetwareClientNames(const std::string& target,
                                                      std::string& errorText,
                                                      std::vector<std::string>& names) {
  if (target.empty()) {
    m_operationStatus = 3;
    m_lastError = kErrMissingArgument;
    errorText = kInsufficientArguments;
    return kErrMissingArgument;
  }
  auto* request = new (setupSendData(sizeof(SIM_GetAllNetwareClientNamesReq_t)))
      SIM_GetAllNetwareClientNamesReq_t();
  request->ListKind = 1;
  auto* answer = reinterpret_cast<SIM_GetAllNetwareClientNamesRsp_t*>(setupRecvData());
  if (!handleNetworkOperationsNetware(SIM_REQ_GetAllNetwareClientNames,
                                      SIM_RSP_GetAllNetwareClientNames, target.c_str(), true,
                                      true)) {
    return m_lastError;
  }
  unsigned long result = 0;
  try {
    if (answer->Status != 0) {
      result = TakeFailure(*this, answer, errorText);
    } else {
      names.clear();
      // No more names than the reply states, and none without its array.
      for (unsigned int i = 0; answer->Names != nullptr && i < answer->Count; ++i) {
        const SIM_NetwareClientName_t& entry = answer->Names[i];
        // An entry without a name becomes an empty string, so the list keeps the length and the
        // positions of the reply.
        names.push_back(entry.Name != nullptr ? entry.Name : "");
      }
    }
  } catch (...) {
    // The handler falls through to the release below, so the reply does not leak; names added
    // before the exception remain in the caller's vector.
    result = kErrOutOfMemory;
    m_lastError = result;
  }
  FreeReceivedMessage(SIM_RSP_GetAllNetwareClientNames, &m_recvBuf);
  return result;
}

// ---- CheckIfClientExists

bool KZSim::replyCheckIfClientExists(SIM_CheckIfClientExistsReq_t* request) {
  static const char kTag[] = "replyCheckIfClientExists";
  auto* reply =
      new (setupSendData(sizeof(SIM_CheckIfClientExistsRsp_t))) SIM_CheckIfClientExistsRsp_t();
  if (request != nullptr) {
    debugNetMsgPrint(request);
    try {
      // ByName selects both the field to read and the key of the lookup: nonzero takes ClientName
      // and searches by short name, zero takes HostName and searches by host name.
      const bool byName = request->ByName != 0;
      const std::string name = byName ? WireText(request->ClientName, request->ClientNameLen)
                                      : WireText(request->HostName, request->HostNameLen);
      KZClient client(name.c_str(), !byName, 0);
      const int rc = client.lookup();
      reply->Exists = rc == kFound ? 1 : 0;
      if (rc != kFound && rc != kNoRow) {
        // The peer hears "does not exist" either way; the reason stays here.
        m_evMgr.Debug(kTag, "Lookup of the client with %s [%s] failed with error [%s]",
                      byName ? "name" : "host name", name.c_str(), client.getErrorString(rc));
      }
    } catch (...) {
      // An exception may come after the answer was set, for example while the log entry is made,
      // so it is put back to 0.
      reply->Exists = 0;
    }
  }
  debugNetMsgPrint(reply);
  // The result tells whether the reply was sent; whether the client exists is told to the peer
  // alone.
  return sendReply(SIM_RSP_CheckIfClientExists, kTag);
}
