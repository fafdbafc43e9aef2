// The table of the host's reply handlers: which KZSim reply operation serves
// which request type.
#ifndef KZ_HOST_REPLY_HANDLERS_H_
#define KZ_HOST_REPLY_HANDLERS_H_

#include "dispatcher.h"

namespace kzhost {

// Registers every reply handler of the library with `dispatcher`.
void RegisterReplyHandlers(Dispatcher* dispatcher);

}  // namespace kzhost

#endif  // KZ_HOST_REPLY_HANDLERS_H_
