// The removal requests: DeleteClient (0x400001b -> 0x400001c, both sides),
// UnInstallZYR (0x40000c2 -> 0x40000c3) and UnInstallZYRV2 (0x40000eb ->
// 0x40000ec). Each hands its request to markDeleteClient or
// markDeleteClientApplication in a transaction of its own and answers with
// status 0, or status 2 and the code of the failure, nothing written.
//
// Names off the wire are read only inside their field: a name that does not
// end there is refused with 0x4000005 rather than cut, since a cut name
// could be the whole name of another client.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimRemovalRun.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/db/db_tran.h"

namespace {

constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrTransaction = 0x400000e;
// A step that failed with this code counts as done: the removal commits.
constexpr unsigned long kStepDone = 50193;

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 2;

// Fills a 16-byte removal reply from an outcome: status 0 with no code, or
// status 2 with `code`.
template <typename Reply>
void FillReply(Reply* reply, bool ok, unsigned long code) {
  reply->Status = ok ? kStatusOk : kStatusFailed;
  reply->LastError = ok ? 0 : code;
}

// The removal of a request as the session answers it: the outcome's code
// becomes the session's last error when the removal failed (50193
// included), as a success of nothing to do leaves it alone.
KZSimRemovalOutcome RunForSession(KZSim& sim, KZSimDb& db, const KZSimRemovalOrder& order) {
  KZSimRemovalOutcome outcome = simRunRemoval(db, order);
  if (!outcome.ok || outcome.code != 0) sim.setLastError(outcome.code);
  return outcome;
}

// UnInstallZYR and UnInstallZYRV2 share all but the extra word.
template <typename Request, typename Reply>
void BuildReplyV2(KZSim& sim, const char* tag, Request* request, Reply* reply,
                  unsigned long unused) {
  new (reply) Reply();
  if (request == nullptr || !simFieldTerminated(request->ClientName, sizeof(request->ClientName)) ||
      !simFieldTerminated(request->PhysicalClientShortName,
                          sizeof(request->PhysicalClientShortName))) {
    sim.getEvMgr().Debug(tag, "%s", "A client name of the request does not end in its field.");
    sim.setLastError(kErrInvalidArgument);
    FillReply(reply, false, kErrInvalidArgument);
    return;
  }
  KZSimDb db(sim.getEvMgr().getEventHandle());
  db.setFocus(KZPI_Focus::getFocus().c_str());
  // An empty physical name differs too: the node's machine is then unknown.
  if (std::strcmp(request->PhysicalClientShortName, request->ClientName) != 0) {
    db.setVirtualNodeUnInstall(true);
    db.setPhysicalClientShortName(request->PhysicalClientShortName);
    sim.getEvMgr().Debug(tag, "Removing the virtual node of [%s] on physical client [%s]",
                         request->ClientName, request->PhysicalClientShortName);
  } else {
    db.setVirtualNodeUnInstall(false);
  }
  KZSimRemovalOrder order;
  order.clientName = request->ClientName;
  order.platformType = request->PlatformType;
  order.applicationType = request->ApplicationType;
  order.reserved = request->reserved;
  order.unused = unused;
  const KZSimRemovalOutcome outcome = RunForSession(sim, db, order);
  FillReply(reply, outcome.ok, sim.getLastError());
  if (outcome.ok) return;
  sim.getEvMgr().Debug(tag, "simDb.getLastError() => %d", static_cast<int>(db.getLastError()));
  if (reply->LastError == 0) reply->LastError = db.getLastError();
}

}  // namespace

bool simFieldTerminated(const char* field, size_t size) {
  return field != nullptr && std::memchr(field, '\0', size) != nullptr;
}

KZSimRemovalOutcome simRunRemoval(KZSimDb& db, const KZSimRemovalOrder& order) {
  static const char kTag[] = "simRunRemoval";
  KZSimRemovalOutcome outcome;
  std::unique_ptr<DBtran> tran(new (std::nothrow) DBtran(false));
  if (tran == nullptr) {
    outcome.code = kErrTransaction;
    return outcome;
  }
  int rc = tran->startTran();
  if (rc != 0) {
    db.getEvMgr().Debug(kTag, "Failed to start a transaction: [%d] %s", rc, tran->getErrorStr());
    outcome.code = kErrTransaction;
    return outcome;
  }
  db.set_transaction(tran.get());
  const bool removed =
      order.applicationType == 0
          ? db.markDeleteClient(order.clientId, order.clientName, order.platformType, nullptr, true,
                                tran.get(), order.unused)
          : db.markDeleteClientApplication(order.clientId, order.clientName, order.platformType,
                                           order.applicationType, order.reserved, nullptr,
                                           tran.get(), order.unused);
  db.set_transaction(nullptr);
  outcome.ok = removed || db.getLastError() == kStepDone;
  outcome.code = removed ? 0 : db.getLastError();
  if (outcome.ok) {
    rc = tran->commitTran();
    if (rc == 0) return outcome;
    // Reported done, yet nothing of it is kept: that is a failure, and the
    // event log, which has the removal's "completed" event, says so too.
    db.getEvMgr().Debug(kTag, "Failed to commit the removal: [%d] %s", rc, tran->getErrorStr());
    db.getEvMgr().logEvent(kErrTransaction, 2, "");
    outcome.ok = false;
    outcome.code = kErrTransaction;
  }
  tran->rollbackTran();
  db.getEvMgr().Debug(kTag, "%s", "Transaction rolledback");
  return outcome;
}

// ---- DeleteClient

bool KZSim::initiateDeleteClient(SIM_DeleteClientReq_t* request, SIM_DeleteClientRsp_t* reply,
                                 const char* host) {
  static const char kTag[] = "KZSim::initiateDeleteClient";
  if (request == nullptr || reply == nullptr || host == nullptr) {
    logInstallError(kTag, "Missing arguments.");
    m_lastError = kErrInvalidArgument;
    m_evMgr.eventHandlerError(kErrInvalidArgument);
    m_operationStatus = 3;
    return false;
  }
  auto* sent = reinterpret_cast<SIM_DeleteClientReq_t*>(setupSendData(sizeof(*request)));
  std::memcpy(static_cast<void*>(sent), request, sizeof(*request));
  auto* answer = reinterpret_cast<SIM_DeleteClientRsp_t*>(setupRecvData());
  debugNetMsgPrint(sent);
  if (!handleNetworkOperationsNetware(SIM_REQ_DeleteClient, SIM_RSP_DeleteClient, host, true,
                                      true)) {
    logInstallError(kTag, "Could not connect to Vurozirr");
    return false;
  }
  debugNetMsgPrint(answer);
  if (answer->Status != kStatusOk) {
    m_operationStatus = 2;
    m_lastError = answer->LastError;
    m_evMgr.eventHandlerErrorDebug(m_lastError);
    logInstallError(kTag, "Delete operation failed. Check CS kzd.log for more information.");
    return false;
  }
  reply->Status = answer->Status;
  reply->LastError = answer->LastError;
  return true;
}

void KZSim::buildReplyDeleteClient(SIM_DeleteClientReq_t* request, SIM_DeleteClientRsp_t* reply) {
  static const char kTag[] = "KZSim::buildReplyDeleteClient";
  new (reply) SIM_DeleteClientRsp_t();
  if (request != nullptr) debugNetMsgPrint(request);
  if (request == nullptr || !simFieldTerminated(request->ClientName, sizeof(request->ClientName))) {
    m_evMgr.Debug(kTag, "%s", "The client name of the request does not end in its field.");
    m_lastError = kErrInvalidArgument;
    FillReply(reply, false, kErrInvalidArgument);
  } else {
    KZSimDb db(m_evMgr.getEventHandle());
    db.setFocus(KZPI_Focus::getFocus().c_str());
    KZSimRemovalOrder order;
    order.clientId = request->ClientId;
    order.clientName = request->ClientName;
    order.platformType = request->PlatformType;
    order.applicationType = request->ApplicationType;
    order.reserved = request->reserved;
    const KZSimRemovalOutcome outcome = RunForSession(*this, db, order);
    FillReply(reply, outcome.ok, m_lastError);
  }
  debugNetMsgPrint(reply);
}

bool KZSim::replyDeleteClient(SIM_DeleteClientReq_t* request) {
  auto* reply =
      reinterpret_cast<SIM_DeleteClientRsp_t*>(setupSendData(sizeof(SIM_DeleteClientRsp_t)));
  buildReplyDeleteClient(request, reply);
  return sendReply(SIM_RSP_DeleteClient, "KZSim::replyDeleteClient");
}

// ---- UnInstallZYR and UnInstallZYRV2

void KZSim::buildReplyDeleteClientV2(SIM_DeleteClientV2Req_t* request,
                                     SIM_DeleteClientV2Rsp_t* reply) {
  BuildReplyV2(*this, "KZSim::buildReplyDeleteClientV2", request, reply, 0);
}

void KZSim::buildReplyDeleteClientV3(SIM_DeleteClientV3Req_t* request,
                                     SIM_DeleteClientV3Rsp_t* reply) {
  BuildReplyV2(*this, "KZSim::buildReplyDeleteClientV3", request, reply,
               request != nullptr ? request->Unused : 0);
}

bool KZSim::replyUnInstallZYR(SIM_DeleteClientV2Req_t* request) {
  auto* reply =
      reinterpret_cast<SIM_DeleteClientV2Rsp_t*>(setupSendData(sizeof(SIM_DeleteClientV2Rsp_t)));
  buildReplyDeleteClientV2(request, reply);
  return sendReply(SIM_RSP_UnInstallZYR, "KZSim::replyUnInstallZYR");
}

bool KZSim::replyUnInstallZYRV2(SIM_DeleteClientV3Req_t* request) {
  auto* reply =
      reinterpret_cast<SIM_DeleteClientV3Rsp_t*>(setupSendData(sizeof(SIM_DeleteClientV3Rsp_t)));
  buildReplyDeleteClientV3(request, reply);
  return sendReply(SIM_RSP_UnInstallZYRV2, "KZSim::replyUnInstallZYRV2");
}
