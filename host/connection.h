// One connection of the host service, from the client's attach to its end.
#ifndef KZ_HOST_CONNECTION_H_
#define KZ_HOST_CONNECTION_H_

#include "KzSim/KzSim.h"
#include "dispatcher.h"

namespace kzhost {

// The entry a client names in its attach to be served by the library's own
// receive loop instead of the dispatcher.
constexpr char kMessageHandlerEntry[] = "simMessageHandler";

// Serves the connection whose socket `session` adopted: reads the attach
// (refusing unknown service keys, and entries other than the message
// handler, with their codes), then hands the session to simMessageHandler
// when the client asks for it and the library has it, else to `dispatcher`.
// Returns when the connection is over.
void ServeConnection(KZSim& session, const Dispatcher& dispatcher);

}  // namespace kzhost

#endif  // KZ_HOST_CONNECTION_H_
