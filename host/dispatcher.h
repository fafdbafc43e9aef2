// The host's dispatcher: a table from request type to the reply handler
// that serves it, and the loop that receives requests on a host-owned
// session and hands each to its handler.
//
// Reply handlers are KZSim members named reply followed by the request's
// name; they are registered in reply_handlers.cc:
//
//   d->Register(SIM_REQ_DeleteClient, "KZSim::replyDeleteClient",
//               &ReplyTo<SIM_DeleteClientReq_t, &KZSim::replyDeleteClient>);
#ifndef KZ_HOST_DISPATCHER_H_
#define KZ_HOST_DISPATCHER_H_

#include <string>
#include <unordered_map>
#include <vector>

#include "KzSim/KzSim.h"

namespace kzhost {

// Serves one received request on `session`; `request` is the received
// structure, owned (and freed) by the dispatcher. Returns whether the reply
// went out.
using ReplyHandler = bool (*)(KZSim& session, void* request);

// Adapts a reply method of KZSim to a ReplyHandler.
template <typename Request, bool (KZSim::*Method)(Request*)>
bool ReplyTo(KZSim& session, void* request) {
  return (session.*Method)(static_cast<Request*>(request));
}

class Dispatcher {
 public:
  Dispatcher() = default;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Registers `handler` (named `name` in the log) for `requestType`,
  // replacing an earlier one. Not thread-safe: register before serving.
  void Register(unsigned long requestType, const char* name, ReplyHandler handler);

  // The handler of `requestType`, or null.
  ReplyHandler Find(unsigned long requestType) const;

  // Every registered request type, in ascending order.
  std::vector<unsigned long> Types() const;

  // Receives request after request on the attached `session` and hands each
  // to its handler, until the session ends: a receive error ends it; a type
  // without handler is freed and the connection aborted with {2, 0x900001d,
  // 2}; a request whose release fails aborts with the release's code. A
  // handler's failure does not end it. Thread-safe once registration is done.
  void Serve(KZSim& session) const;

 private:
  struct Entry {
    std::string name;
    ReplyHandler handler;
  };
  std::unordered_map<unsigned long, Entry> table_;
};

}  // namespace kzhost

#endif  // KZ_HOST_DISPATCHER_H_
