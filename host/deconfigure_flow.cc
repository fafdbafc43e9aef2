/*
 * Runs a forced removal for one request and turns its outcome into a reply. The serving function
 * takes reply space from the session, has the run fill it in and sends it; the run checks the
 * name, hands an order to the library's removal and maps the outcome to status 0 or 2.
 */
#include "deconfigure_flow.h"

#include <new>
#include <string>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimRemovalRun.h"
#include "install_flow.h"
#include "platform/db/db_errors.h"
#include "platform/pi/kzpi.h"

namespace kzhost {

namespace {

constexpr char kTag[] = "DeConfigureClient";
constexpr unsigned long kErrInvalidArgument = 0x4000005;

}  // namespace

void RunDeConfigureClient(const KZH_DeConfigureClientReq_t& request,
                          KZH_DeConfigureClientRsp_t* reply, EvEvent* ev) {
  // The caller may pass raw send-buffer bytes, so the reply is constructed in place before any
  // field is set.
  new (reply) KZH_DeConfigureClientRsp_t();
  // This text outlives a single call: left from earlier work, it could be taken below for the
  // cause of this failure.
  kzdb::ClearConditionText();
  KZSimDb db(ev);
  db.setFocus(KZPI_Focus::getFocus().c_str());
  // The termination check comes first because the name is later copied as a C string, which would
  // read past a full field.
  if (!simFieldTerminated(request.ClientName, sizeof(request.ClientName)) ||
      request.ClientName[0] == '\0') {
    db.getEvMgr().Debug(kTag, "%s",
                        "The request names no client, or a name longer than its field.");
    reply->Status = 2;
    reply->LastError = kErrInvalidArgument;
    return;
  }
  db.setForceDeConfig(true);
  KZSimRemovalOrder order;
  order.clientName = request.ClientName;
  order.platformType = request.PlatformType;
  order.applicationType = request.ApplicationType;
  const KZSimRemovalOutcome outcome = simRunRemoval(db, order);
  reply->Status = outcome.ok ? 0 : 2;
  reply->LastError = outcome.ok ? 0 : outcome.code;
  // The catalogue explains the code; a text is sent only to add the
  // database's own words on what stopped it.
  if (!outcome.ok && !kzdb::ConditionText().empty()) {
    const std::string text = HostFailureText(outcome.code, "");
    reply->ErrorText = simAllocText(text.c_str(), &reply->ErrorTextLen);
    if (reply->ErrorText == nullptr) reply->ErrorTextLen = 0;
  }
}

bool ServeDeConfigureClient(KZSim& session, void* request) {
  const auto* in = static_cast<const KZH_DeConfigureClientReq_t*>(request);
  session.debugNetMsgPrint(in);
  auto* reply = reinterpret_cast<KZH_DeConfigureClientRsp_t*>(
      session.setupSendData(sizeof(KZH_DeConfigureClientRsp_t)));
  RunDeConfigureClient(*in, reply, session.getEvMgr().getEventHandle());
  session.debugNetMsgPrint(reply);
  return session.sendReply(KZH_RSP_DeConfigureClient, kTag, &reply->ErrorText);
}

}  // namespace kzhost
