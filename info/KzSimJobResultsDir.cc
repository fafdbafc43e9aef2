// The job results directory of a client (GetJobResultsDirFromCSDB
// 0x40000c0): where the client named by its short name keeps its job
// results, and the user name and password that reach the directory. The
// password goes out in the reply only: it is never logged, never put in an
// error text and never dumped.
#include <cstring>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "frame/KzSimExchangeText.h"
#include "platform/db/db_errors.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"

namespace {

using kzsim_internal::SetFailure;
using kzsim_internal::WireText;

constexpr unsigned long kErrNotFound = 0x4000091;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrClientLookup = 0x40000c4;

// A value of the reply: its own copy with its length, left null with
// length 0 when `value` is empty. False when memory is short.
bool PlaceValue(const std::string& value, char** text, unsigned int* len) {
  *text = nullptr;
  *len = 0;
  if (value.empty()) return true;
  *text = simAllocText(value.c_str(), len);
  if (*text == nullptr) *len = 0;
  return *text != nullptr;
}

void Wipe(std::string& secret) {
  if (!secret.empty()) std::memset(&secret[0], 0, secret.size());
  secret.clear();
}

}  // namespace

bool KZSim::replyGetJobResultsDirFromCSDB(SIM_GetJobResultsDirReq_t* request) {
  static const char kTag[] = "KZSim::replyGetJobResultsDirFromCSDB";
  auto* reply =
      new (setupSendData(sizeof(SIM_GetJobResultsDirRsp_t))) SIM_GetJobResultsDirRsp_t();
  unsigned long code = 0;
  std::string errorText;
  std::string password;
  try {
    if (request != nullptr) debugNetMsgPrint(request);
    const std::string name =
        request != nullptr ? WireText(request->ShortName, request->ShortNameLen) : "";
    // Without a name there is nothing to look up: the zeroed reply.
    if (!name.empty()) {
      KZClient client(name.c_str(), false, 0);
      int rc = client.lookup();
      if (rc == kzdb::kNoRow) {
        code = kErrNotFound;
        errorText = "KZClient lookup returned no data. Client with short name " + name +
                    " not found in the database.";
      } else if (rc != kzdb::kOk) {
        code = kErrClientLookup;
        errorText = "KZClient lookup for client " + name +
                    " failed. Reason: " + client.getErrorString(rc);
      }
      std::string directory;
      if (code == 0 && (rc = client.getjobResultDirectory(directory)) != kzdb::kOk) {
        code = kErrNotFound;
        errorText = "KZClient getjobResultDirectory() for client " + name +
                    " failed. Reason: " + client.getErrorString(rc);
      }
      if (code == 0 &&
          !PlaceValue(directory, &reply->JobResultsDir, &reply->JobResultsDirLen)) {
        code = kErrOutOfMemory;
      }
      unsigned long clientId = 0;
      if (code == 0) client.getClientId(clientId);
      ClientProperties properties(clientId);
      std::string user;
      if (code == 0 && (rc = properties.getJobResultsDirUserName(user)) != kzdb::kOk) {
        code = kErrNotFound;
        errorText = "KZClient getJobResultsDirUserName() for client " + name +
                    " failed. Reason: " + properties.getErrorString(rc);
      }
      if (code == 0 && !PlaceValue(user, &reply->UserName, &reply->UserNameLen)) {
        code = kErrOutOfMemory;
      }
      if (code == 0 &&
          (rc = properties.getJobResultsDirUserPassword(password)) != kzdb::kOk) {
        code = kErrNotFound;
        errorText = "KZClient getJobResultsDirUserPassword() for client " + name +
                    " failed. Reason: " + properties.getErrorString(rc);
      }
      if (code == 0 && !PlaceValue(password, &reply->Password, &reply->PasswordLen)) {
        code = kErrOutOfMemory;
      }
    }
  } catch (...) {
    code = kErrOutOfMemory;
    errorText.clear();
  }
  Wipe(password);
  if (code != 0) {
    // What was read before the failure goes out with it.
    m_lastError = code;
    if (!errorText.empty()) m_evMgr.Debug(kTag, "%s", errorText.c_str());
    SetFailure(reply, code, errorText);
  }
  debugNetMsgPrint(reply);
  const bool sent = sendReply(SIM_RSP_GetJobResultsDirFromCSDB, kTag, &reply->ErrorText);
  simFreeText(reply->JobResultsDir);
  simFreeText(reply->UserName);
  if (reply->Password != nullptr) std::memset(reply->Password, 0, reply->PasswordLen);
  simFreeText(reply->Password);
  reply->JobResultsDirLen = reply->UserNameLen = reply->PasswordLen = 0;
  return sent && code == 0;
}
