#include "install_flow.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/ev/ev.h"
#include "platform/pi/kzpi.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"

namespace kzhost {

namespace {

constexpr char kTag[] = "InstallClient";
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrClientRecord = 0x40000c8;
// Pre-configuration status events: the client's configuration succeeded or
// failed.
constexpr unsigned long kEvConfigured = 0x4000023;
constexpr unsigned long kEvConfigFailed = 0x4000024;

constexpr unsigned long kPlatformMediaAgent = 2;
constexpr unsigned long kPlatformBaseClient = 4;
// The base-client packages: on an OS of class 2, and on the others.
constexpr unsigned long kBaseClientPackage = 1001;
constexpr unsigned long kBaseClientPackageClass2 = 1045;
constexpr unsigned long kMediaAgentPackage = 1002;

// A text of a fixed field: false when it is not terminated inside it.
template <size_t N>
bool FieldText(const char (&field)[N], std::string* out) {
  size_t len = strnlen(field, N);
  if (len == N) return false;
  out->assign(field, len);
  return true;
}

std::string CatalogText(unsigned long code) {
  char text[1024];
  if (EvEvent::evPrintf(static_cast<uint32_t>(code), text, sizeof(text), 0) <= 0) return "";
  return text;
}

// The flow's state across its steps.
class InstallFlow {
 public:
  InstallFlow(const KZH_InstallClientReq_t& request, KZH_InstallClientRsp_t* reply, EvEvent* ev)
      : request_(request), reply_(reply), db_(ev) {
    db_.setFocus(KZPI_Focus::getFocus().c_str());
  }

  // The failure's own text, when a step gave one.
  const std::string& text() const { return text_; }

  // Runs the flow: 0, or the failing code (with text() when a step gave one).
  unsigned long Run() {
    if (!FieldText(request_.ClientName, &client_name_) ||
        !FieldText(request_.HostName, &host_name_) ||
        !FieldText(request_.InstanceName, &instance_name_) ||
        !FieldText(request_.PatchDirectory, &patch_dir_) || client_name_.empty() ||
        host_name_.empty() || request_.AgentCount == 0 ||
        request_.AgentCount > KZH_MAX_INSTALL_AGENTS) {
      text_ = "The install request lacks the client's names or its agents, or has more than " +
              std::to_string(KZH_MAX_INSTALL_AGENTS) + " agents.";
      return kErrMissingArgument;
    }
    KZPI_Vurozirr vurozir;
    tessary_id_ = vurozir.getTessaryId();
    if (tessary_id_ == 0) return vurozir.getLastError();

    bool own = false;
    DBtran* tran = nullptr;
    db_.startTransaction(own, tran);
    if (tran == nullptr || db_.getLastError() != 0) {
      unsigned long code = db_.getLastError() != 0 ? db_.getLastError() : kErrOutOfMemory;
      db_.completeTransaction(false, own, tran);
      return code;
    }
    unsigned long code = Steps(tran);
    // Ends the pre-configuration: its event, and the commit or the rollback.
    const bool ok = code == 0;
    if (!db_.exitPreConfig(ok ? kEvConfigured : kEvConfigFailed, client_name_.c_str(),
                           ok ? host_name_.c_str() : text_.c_str(), code, ok, true, tran) &&
        ok) {
      // The commit failed: nothing of the install stays.
      code = db_.getLastError();
      text_.clear();
    }
    return code;
  }

 private:
  unsigned long Steps(DBtran* tran) {
    // The names first: a short name another machine holds is found only
    // while this host name is unknown, so before any row is written.
    bool exists = false;
    unsigned long code = db_.checkIfClientIsValid(host_name_, client_name_, exists, tran);
    if (code != 0) return code;

    KZClient client(host_name_.c_str(), true, tessary_id_);
    if (exists) {
      int rc = client.lookup(tran);
      if (rc != 0) {
        text_ = client.getErrorString(rc);
        return kErrClientLookup;
      }
    } else {
      code = RegisterClient(client, tran);
      if (code != 0) return code;
    }
    client.getClientId(client_id_, tran);
    reply_->ClientId = client_id_;

    ClientProperties properties(client_id_);
    db_.setPatchLocation(client_id_, client, properties, patch_dir_, kPlatformBaseClient, tran);

    for (unsigned int i = 0; i < request_.AgentCount; ++i) {
      code = RegisterAgent(request_.AppTypes[i], &reply_->Agents[i], tran);
      if (code != 0) return code;
      ++reply_->AgentCount;
      if (uint32_t fault = kzplatform::FaultCheck32("install.agent")) return fault;
    }
    return 0;
  }

  // A new client: its row, its base-client platform and package, shaped as
  // the Vurozir's own client is.
  unsigned long RegisterClient(KZClient& client, DBtran* tran) {
    std::string vurozirHost;
    KZClient vurozirClient(2UL);
    vurozirClient.getNetworkHostname(vurozirHost, tran);
    int rc = client.create(client_name_, host_name_, static_cast<int>(request_.OsId),
                           request_.ReleaseId, vurozirHost, tran);
    if (rc == 0) rc = client.addPlatform(kPlatformBaseClient, tran);
    if (rc != 0) {
      text_ = client.getErrorString(rc);
      return kErrClientRecord;
    }
    reply_->NewClient = 1;
    unsigned long client_id = 0;
    client.getClientId(client_id, tran);
    const unsigned long package = KZSimDb::getClientOSType(request_.OsId, tran) == 2
                                      ? kBaseClientPackageClass2
                                      : kBaseClientPackage;
    return RecordPackage(client_id, package, tran);
  }

  // The agent type's row on the client (un-deleted when a removal marked
  // it) and its install record.
  unsigned long RecordPackage(unsigned long clientId, unsigned long appType, DBtran* tran) {
    KZApplicationType type(clientId, appType);
    bool wasDeleted = false;
    unsigned long code = db_.createRowInZYRNameTbl(type, wasDeleted, tran);
    if (code != 0) return code;
    int rc = type.recordInstall(request_.ReleaseId, static_cast<int>(request_.OsId), tran);
    if (rc != 0) {
      text_ = type.getErrorString(rc);
      return kErrClientRecord;
    }
    return 0;
  }

  unsigned long RegisterAgent(unsigned long appType, KZH_InstalledAgent_t* out, DBtran* tran) {
    out->AppType = appType;
    KZApplicationType type(client_id_, appType);
    bool markedDeleted = false;
    int rc = type.isDeleted(markedDeleted, tran);
    if (rc != 0 && rc != 100) {
      text_ = type.getErrorString(rc);
      return kErrClientRecord;
    }
    const bool installed = rc == 0 && !markedDeleted;
    // The registration reads these, and sets newInstanceId only on some
    // paths: a value left from the previous agent would put this agent's
    // indexing subclient under that agent's instance.
    db_.newInstanceId = 0;
    db_.appIdCreateMode = 0;
    db_.spAssociationMode = request_.StoragePolicyGiven != 0 ? 1 : 0;
    unsigned long appNumber = 0;
    unsigned long code = db_.createAppIdsIfReqd(tessary_id_, client_id_, appType, instance_name_,
                                                appNumber, request_.StoragePolicyId,
                                                client_name_.c_str(), tran, markedDeleted);
    if (code != 0) return code;
    out->AppNumber = appNumber;
    out->NewInstanceId = db_.newInstanceId;
    out->ReInstallNotDeleted = db_.reInstallNotDeleted ? 1 : 0;
    if (appType == kMediaAgentPackage) {
      KZClient client(client_id_);
      rc = client.addPlatform(kPlatformMediaAgent, tran);
      if (rc != 0) {
        text_ = client.getErrorString(rc);
        return kErrClientRecord;
      }
    }
    return installed ? 0 : RecordPackage(client_id_, appType, tran);
  }

  const KZH_InstallClientReq_t& request_;
  KZH_InstallClientRsp_t* reply_;
  KZSimDb db_;
  std::string client_name_, host_name_, instance_name_, patch_dir_;
  unsigned long tessary_id_ = 0;
  unsigned long client_id_ = 0;
  std::string text_;  // the failure's own text, when a step gave one
};

}  // namespace

void RunInstallClient(const KZH_InstallClientReq_t& request, KZH_InstallClientRsp_t* reply,
                      EvEvent* ev) {
  new (reply) KZH_InstallClientRsp_t();
  const unsigned int count = std::min(request.AgentCount, KZH_MAX_INSTALL_AGENTS);
  reply->Agents = new (std::nothrow) KZH_InstalledAgent_t[count == 0 ? 1 : count];
  unsigned long code = kErrOutOfMemory;
  std::string text;
  if (reply->Agents != nullptr) {
    InstallFlow flow(request, reply, ev);
    code = flow.Run();
    text = flow.text();
  }
  if (code == 0) return;
  // A failed install reports nothing it made: it was rolled back.
  reply->Status = 2;
  reply->ErrorCode = code;
  reply->ClientId = 0;
  reply->NewClient = 0;
  reply->AgentCount = 0;
  if (text.empty()) text = CatalogText(code);
  if (!text.empty()) reply->ErrorText = simAllocText(text.c_str(), &reply->ErrorTextLen);
}

void FreeInstallClientRsp(KZH_InstallClientRsp_t* reply) {
  delete[] reply->Agents;
  reply->Agents = nullptr;
  reply->AgentCount = 0;
  simFreeText(reply->ErrorText);
  reply->ErrorTextLen = 0;
}

bool ServeInstallClient(KZSim& session, void* request) {
  const auto* in = static_cast<const KZH_InstallClientReq_t*>(request);
  session.debugNetMsgPrint(in);
  auto* reply = reinterpret_cast<KZH_InstallClientRsp_t*>(
      session.setupSendData(sizeof(KZH_InstallClientRsp_t)));
  RunInstallClient(*in, reply, session.getEvMgr().getEventHandle());
  session.debugNetMsgPrint(reply);
  KZH_InstalledAgent_t* agents = reply->Agents;
  bool sent = session.sendReply(KZH_RSP_InstallClient, kTag, &reply->ErrorText);
  delete[] agents;
  return sent;
}

}  // namespace kzhost
