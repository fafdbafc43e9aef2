#include "reply_handlers.h"

namespace kzhost {

void RegisterReplyHandlers(Dispatcher* dispatcher) {
  // One line per request served by a KZSim reply operation, for example:
  //   dispatcher->Register(SIM_REQ_DeleteClient, "KZSim::replyDeleteClient",
  //                        &ReplyTo<SIM_DeleteClientReq_t, &KZSim::replyDeleteClient>);
  (void)dispatcher;
}

}  // namespace kzhost
