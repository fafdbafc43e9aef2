#include "install_flow.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/db/db_errors.h"
#include "platform/ev/ev.h"
#include "platform/pi/kzpi.h"
#include "platform/records/application_id.h"
#include "platform/records/client_application_list.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_application_type.h"
#include "platform/records/kz_client.h"
#include "platform/records/kzmmdb_host.h"
#include "platform/records/record_sql.h"
#include "rows/Db/Tbl/SimAllOstrelRel.h"

namespace kzhost {

namespace {

constexpr char kTag[] = "InstallClient";
constexpr unsigned long kErrMissingArgument = 0x4000006;
constexpr unsigned long kErrNoTessaryId = 0x4000098;
constexpr unsigned long kErrTransaction = 0x400000e;
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrClientLookup = 0x40000c4;
constexpr unsigned long kErrClientRecord = 0x40000c8;
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrReleaseLookup = 0x400013d;
constexpr unsigned long kSharePointAppType = 78;
// Pre-configuration status events: the client's configuration succeeded or
// failed.
constexpr unsigned long kEvConfigured = 0x4000023;
constexpr unsigned long kEvConfigFailed = 0x4000024;

constexpr unsigned long kPlatformVurozir = 1;
constexpr unsigned long kPlatformMediaAgent = 2;
constexpr unsigned long kPlatformBaseClient = 4;
// The platform packages: the Vurozir, the base client (on an OS of class 2,
// and on the others) and the MediaAgent.
constexpr unsigned long kVurozirPackage = 1000;
constexpr unsigned long kBaseClientPackage = 1001;
constexpr unsigned long kBaseClientPackageClass2 = 1045;
constexpr unsigned long kMediaAgentPackage = 1002;

// The platform a platform package installs, or 0 for an agent type.
unsigned long PlatformOfPackage(unsigned long appType) {
  switch (appType) {
    case kVurozirPackage:
      return kPlatformVurozir;
    case kBaseClientPackage:
    case kBaseClientPackageClass2:
      return kPlatformBaseClient;
    case kMediaAgentPackage:
      return kPlatformMediaAgent;
    default:
      return 0;
  }
}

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
    if (tessary_id_ == 0) {
      // An id of 0 is no id, whether or not the read said why.
      const unsigned long code = vurozir.getLastError();
      return code != 0 ? code : kErrNoTessaryId;
    }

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
      // The commit failed: nothing of the install stays. The last error
      // need not say so (it may be 0), so the code is the transaction's.
      code = kErrTransaction;
      text_.clear();
    }
    return code;
  }

 private:
  unsigned long Steps(DBtran* tran) {
    // Only reads come before the names' check; it may rename the client.
    unsigned long code = CheckStoragePolicy(tran);
    if (code != 0) return code;
    // The names first: a short name another machine holds is found only
    // while this host name is unknown, so before any row is written.
    bool exists = false;
    code = db_.checkIfClientIsValid(host_name_, client_name_, exists, tran);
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
    int rc = client.getClientId(client_id_, tran);
    if (rc != 0 || client_id_ == 0) {
      text_ = rc != 0 ? client.getErrorString(rc) : "The client has no id.";
      return kErrClientLookup;
    }
    reply_->ClientId = client_id_;
    if (exists) {
      code = UndeleteClient(client, tran);
      if (code != 0) return code;
    }

    ClientProperties properties(client_id_);
    db_.setPatchLocation(client_id_, client, properties, patch_dir_, kPlatformBaseClient, tran);

    for (unsigned int i = 0; i < request_.AgentCount; ++i) {
      const unsigned long appType = request_.AppTypes[i];
      // On a client known before, an older agent type the agent replaces is
      // converted before the registration, so that the registration and the
      // release check after it run the upgrade steps of an upgrade.
      bool upgrade = false;
      bool unrecorded = false;
      if (exists) {
        code = UpgradeOlderAgentType(appType, &upgrade, &unrecorded, tran);
        if (code != 0) return code;
      }
      code = RegisterAgent(appType, unrecorded, &reply_->Agents[i], tran);
      if (code != 0) return code;
      if (exists) {
        code = CheckReleaseUpgrade(appType, upgrade, tran);
        if (code != 0) return code;
      }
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
    rc = client.getClientId(client_id, tran);
    if (rc != 0 || client_id == 0) {
      text_ = rc != 0 ? client.getErrorString(rc) : "The new client has no id.";
      return kErrClientLookup;
    }
    return RecordPackage(client_id, BaseClientPackage(tran), tran);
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

  // A storage policy given must name a policy: the registration would
  // write the id as every subclient's policy.
  unsigned long CheckStoragePolicy(DBtran* tran) {
    if (request_.StoragePolicyGiven == 0) return 0;
    return db_.checkStoragePolicy(request_.StoragePolicyId, text_, tran);
  }


  // A client a removal marked deleted comes back whole: its deleted bit, its
  // base platform's deleted mark and its base-client package row are
  // cleared.
  unsigned long UndeleteClient(KZClient& client, DBtran* tran) {
    bool deleted = false;
    int rc = client.isDeleted(deleted, tran);
    if (rc == 0 && deleted) {
      client.clearDeleted();
      rc = client.update(tran);
    }
    if (rc != 0) {
      text_ = client.getErrorString(rc);
      return kErrClientRecord;
    }
    ClientProperties properties(client_id_);
    bool platformDeleted = false;
    rc = properties.isDeletedPlatform(kPlatformBaseClient, platformDeleted, tran);
    if (rc == 0 && platformDeleted) {
      // "0" rather than no value: the history shows when it came back.
      rc = properties.setProperty(
          (kzrec::kPlatformDeletedPrefix + std::to_string(kPlatformBaseClient)).c_str(), "0",
          kzrec::kNumberAttribute, tran);
    }
    if (rc != 0) {
      text_ = properties.getErrorString(rc);
      return kErrClientRecord;
    }
    bool installed = false, markedDeleted = false;
    const unsigned long package = BaseClientPackage(tran);
    unsigned long code = AgentState(package, installed, markedDeleted, tran);
    if (code != 0 || !markedDeleted) return code;
    return RecordPackage(client_id_, package, tran);
  }

  unsigned long BaseClientPackage(DBtran* tran) const {
    return KZSimDb::getClientOSType(request_.OsId, tran) == 2 ? kBaseClientPackageClass2
                                                              : kBaseClientPackage;
  }

  // Whether `appType` is on the client and not marked deleted, into
  // `installed`, and whether a removal marked it, into `markedDeleted`.
  unsigned long AgentState(unsigned long appType, bool& installed, bool& markedDeleted,
                           DBtran* tran) {
    KZApplicationType type(client_id_, appType);
    markedDeleted = false;
    int rc = type.isDeleted(markedDeleted, tran);
    if (rc != 0 && rc != 100) {
      text_ = type.getErrorString(rc);
      return kErrClientRecord;
    }
    installed = rc == 0 && !markedDeleted;
    return 0;
  }

  // A platform package gets no application ids: its platform, its package
  // row and install record.
  unsigned long RegisterPlatform(unsigned long appType, unsigned long platform, bool unrecorded,
                                 DBtran* tran) {
    bool installed = false, markedDeleted = false;
    unsigned long code = AgentState(appType, installed, markedDeleted, tran);
    if (code != 0) return code;
    KZClient client(client_id_);
    int rc = client.addPlatform(platform, tran);
    if (rc != 0) {
      text_ = client.getErrorString(rc);
      return kErrClientRecord;
    }
    if (platform == kPlatformMediaAgent) {
      code = RegisterMediaAgent(tran);
      if (code != 0) return code;
    }
    return installed && !unrecorded ? 0 : RecordPackage(client_id_, appType, tran);
  }

  // A MediaAgent needs its media-agent record (the index-cache requests
  // change only an existing one), and one a removal marked deleted is live
  // again: its mark would keep it out of the MediaAgent lists.
  unsigned long RegisterMediaAgent(DBtran* tran) {
    KZMMDBHost host;
    int rc = host.createMediaAgentRecord(client_id_, tran);
    if (rc != 0) {
      text_ = host.getErrorString(rc);
      return kErrClientRecord;
    }
    ClientProperties properties(client_id_);
    bool platformDeleted = false;
    rc = properties.isDeletedPlatform(kPlatformMediaAgent, platformDeleted, tran);
    if (rc == 0 && platformDeleted) {
      // "0" rather than no value, as for the base client's mark.
      rc = properties.setProperty(
          (kzrec::kPlatformDeletedPrefix + std::to_string(kPlatformMediaAgent)).c_str(), "0",
          kzrec::kNumberAttribute, tran);
    }
    if (rc != 0) {
      text_ = properties.getErrorString(rc);
      return kErrClientRecord;
    }
    return 0;
  }

  // `unrecorded`: the agent's row is there but it has no install record of
  // its type (converted from an older type), so it gets one.
  unsigned long RegisterAgent(unsigned long appType, bool unrecorded, KZH_InstalledAgent_t* out,
                              DBtran* tran) {
    out->AppType = appType;
    if (const unsigned long platform = PlatformOfPackage(appType)) {
      return RegisterPlatform(appType, platform, unrecorded, tran);
    }
    bool installed = false, markedDeleted = false;
    unsigned long code = AgentState(appType, installed, markedDeleted, tran);
    if (code != 0) return code;
    // The registration reads these, and sets newInstanceId only on some
    // paths: a value left from the previous agent would put this agent's
    // indexing subclient under that agent's instance.
    db_.newInstanceId = 0;
    db_.appIdCreateMode = 0;
    db_.spAssociationMode = request_.StoragePolicyGiven != 0 ? 1 : 0;
    unsigned long appNumber = 0;
    code =
        db_.createAppIdsIfReqd(tessary_id_, client_id_, appType, instance_name_, appNumber,
                               request_.StoragePolicyId, client_name_.c_str(), tran, markedDeleted);
    if (code != 0) return code;
    // The registration reads the number back only for some re-installed
    // types; the installer still needs every agent's, of the instance it
    // installed where the agent has several.
    if (appNumber == 0) {
      code = FirstAppNumber(appType, db_.lotusNotesInstanceId, appNumber, tran);
      if (code != 0) return code;
    }
    out->AppNumber = appNumber;
    out->NewInstanceId = db_.newInstanceId;
    out->ReInstallNotDeleted = db_.reInstallNotDeleted ? 1 : 0;
    return installed && !unrecorded ? 0 : RecordPackage(client_id_, appType, tran);
  }

  // Converts an older agent type that `appType` replaces on the client, and
  // tells whether the agent is upgraded: converted so, or recorded at an
  // older release than the request's. `unrecorded` tells that the agent has
  // no install record of its own type (a converted one has none).
  unsigned long UpgradeOlderAgentType(unsigned long appType, bool* upgrade, bool* unrecorded,
                                      DBtran* tran) {
    unsigned long code = 0;
    bool convert = false;
    code = ConvertsNoRequestedType(appType, &convert, tran);
    if (code != 0) return code;
    if (convert) {
      std::string name = client_name_;
      code = db_.checkAndDoOSUpgrade(appType, &name[0], client_id_, tessary_id_, tran);
      if (code != 0) return code;
    }
    *upgrade = convert && db_.getOSUpgradeFlag();
    *unrecorded = *upgrade;
    if (*upgrade) return 0;
    std::string release, build, releaseBuild, timeText;
    int releaseId = 0, installTime = 0;
    code = db_.GetVersionInfo(release, build, releaseBuild, releaseId, installTime, timeText,
                              static_cast<int>(client_id_), static_cast<int>(appType), 0, tran);
    if (code != 0) return code;
    *upgrade = releaseId > 0 && static_cast<unsigned long>(releaseId) < request_.ReleaseId;
    *unrecorded = releaseId <= 0;
    return 0;
  }

  // Whether the older agent type `appType` replaces on the client may be
  // converted: not when this request installs that type too (both stay, as
  // on a new client).
  unsigned long ConvertsNoRequestedType(unsigned long appType, bool* convert, DBtran* tran) {
    int found = 0;
    unsigned long older = 0;
    if (!db_.isUpgradeFromAppType(found, appType, client_id_, tessary_id_, older, tran)) {
      return Failed(kEvConfigFailed);
    }
    *convert = found != 0;
    for (unsigned int i = 0; *convert && i < request_.AgentCount; ++i) {
      if (request_.AppTypes[i] == older) *convert = false;
    }
    return 0;
  }

  // The release check of an agent of a client known before: an upgraded
  // agent gets its records brought up to the request's release (see
  // SIM_PreConfigAllAAT_t for what the check is handed).
  unsigned long CheckReleaseUpgrade(unsigned long appType, bool upgrade, DBtran* tran) {
    SIM_PreConfigAllAAT_t check;
    check.ApplicationType = appType;
    kzstrcpy(check.ClientName, client_name_.c_str(), sizeof(check.ClientName));
    check.NotAnUpgrade = upgrade ? 0 : 1;
    if (upgrade) {
      SimAllOstrelRel_t key, row;
      key.id = static_cast<int>(request_.ReleaseId);
      if (!db_.queryOstrelRelease(&key, &row, tran)) return Failed(kErrReleaseLookup);
      kzstrcpy(check.Release, row.release, sizeof(check.Release));
      if (appType == kSharePointAppType) {
        if (instance_name_.size() >= sizeof(check.InstanceName)) {
          text_ = "The instance name is too long for the upgrade of the agent.";
          return kErrInvalidArgument;
        }
        kzstrcpy(check.InstanceName, instance_name_.c_str(), sizeof(check.InstanceName));
      }
    }
    std::string nas = host_name_;
    if (!db_.checkAndPreconfigIfUpgrade(&check, &nas[0], client_id_, tessary_id_, 0, nullptr,
                                        tran)) {
      return Failed(kEvConfigFailed);
    }
    return 0;
  }

  // The last error of a step that failed, or `fallback` when it left none.
  unsigned long Failed(unsigned long fallback) {
    const unsigned long code = db_.getLastError();
    return code != 0 ? code : fallback;
  }

  // The number of the agent's first application id in instance
  // `instanceId` (0: any), or 0 when it has none. An instance's first is
  // its default subclient's, made before its others.
  unsigned long FirstAppNumber(unsigned long appType, unsigned long instanceId,
                               unsigned long& number, DBtran* tran) {
    ClientApplicationList list;
    std::list<std::string> appIds;
    int rc = list.getApplications(appIds, tessary_id_, client_id_, appType, instanceId, 0, tran,
                                  false);
    if (rc == 0 && !appIds.empty()) {
      ApplicationId first(appIds.front());
      rc = first.getAppId(number, tran);
      if (rc != 0) {
        text_ = first.getErrorString();
        return kErrClientRecord;
      }
    } else if (rc != 0) {
      text_ = list.getErrorString(rc);
      return kErrClientRecord;
    }
    return 0;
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

std::string DatabaseCause(unsigned long code) {
  const std::string& database = kzdb::ConditionText();
  if (database.empty()) return "";
  const unsigned long noted =
      static_cast<unsigned long>(static_cast<unsigned int>(kzdb::ConditionCode()));
  return code == kErrTransaction || code == noted ? database : "";
}

std::string HostFailureText(unsigned long code, const std::string& own) {
  std::string text = own.empty() ? CatalogText(code) : own;
  const std::string database = DatabaseCause(code);
  if (!database.empty() && text.find(database) == std::string::npos) {
    text += text.empty() ? database : " (" + database + ")";
  }
  return text;
}

void RunInstallClient(const KZH_InstallClientReq_t& request, KZH_InstallClientRsp_t* reply,
                      EvEvent* ev) {
  new (reply) KZH_InstallClientRsp_t();
  kzplatform::DebugLineBatch batch;  // the install's lines, written together
  kzdb::ClearConditionText();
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
  text = HostFailureText(code, text);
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
