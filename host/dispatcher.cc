/*
 * Maps request types to handlers and runs a session's receive loop over that map. One request
 * buffer serves all turns: a message is received into it, handled, then released before the next
 * receive. The loop only reads the table, so sessions can share one dispatcher as long as nothing
 * registers meanwhile.
 */
#include "dispatcher.h"

#include <algorithm>
#include <cstdio>

#include "platform/ev/ev.h"

namespace kzhost {

namespace {

const char kTag[] = "kzsimd::Dispatcher";

void Log(const std::string& text) {
  EvDebug log;
  log.Debug(kTag, text.c_str());
}

std::string Hex(unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "0x%lx", v);
  return buf;
}

}  // namespace

void Dispatcher::Register(unsigned long requestType, const char* name, ReplyHandler handler) {
  // A null name is stored as an empty string, since building a std::string from null is undefined.
  table_[requestType] = Entry{name != nullptr ? name : "", handler};
}

ReplyHandler Dispatcher::Find(unsigned long requestType) const {
  auto it = table_.find(requestType);
  return it == table_.end() ? nullptr : it->second.handler;
}

std::vector<unsigned long> Dispatcher::Types() const {
  std::vector<unsigned long> types;
  for (const auto& entry : table_) types.push_back(entry.first);
  // The hash table has no order to rely on; a caller that picks a type by index needs the same
  // order on each run.
  std::sort(types.begin(), types.end());
  return types;
}

void Dispatcher::Serve(KZSim& session) const {
  kzsDatabuf_v2 request;
  bool flag = false;
  unsigned long type = 0;
  for (;;) {
    CZhError error = session.ReceiveXDRMessage(&type, &request, nullptr, 0, -1, flag);
    if (error.IsError()) {
      Log("Receive ended the session with error [" + Hex(error.GetErrorCode()) + "] " +
          error.AsString());
      return;
    }
    // The request's debug lines are written together when it is served.
    kzplatform::DebugLineBatch batch;
    auto it = table_.find(type);
    if (it == table_.end()) {
      Log("No reply handler for message type [" + Hex(type) + "]; aborting the connection");
      // This path returns before the release at the end of the loop, so the message is released
      // here.
      session.FreeReceivedMessage(type, &request);
      kzsStatus status;
      status.status = 2;
      status.errorCode = kzplatform::kNetUnexpectedMessage;
      status.severity = 2;
      session.AbortConnection(status, -1, flag);
      return;
    }
    if (!it->second.handler(session, request.getDataBuffer())) {
      // Some handlers also report false after sending a failure reply: this
      // line cannot tell that from a reply that was never sent.
      Log(it->second.name +
          " reported a failure (a failure reply, or none sent) for message type [" + Hex(type) +
          "]");
    }
    error = session.FreeReceivedMessage(type, &request);
    if (error.IsError()) {
      kzsStatus status;
      status.status = 2;
      status.errorCode = error.GetErrorCode();
      status.severity = 2;
      session.AbortConnection(status, -1, flag);
      return;
    }
    // The session may have been disconnected while the request was served; leaving here avoids
    // another receive on it.
    if (!session.IsConnected()) return;
  }
}

}  // namespace kzhost
