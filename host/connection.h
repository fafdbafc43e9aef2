// One connection of the host service, from the client's attach to its end.
#ifndef KZ_HOST_CONNECTION_H_
#define KZ_HOST_CONNECTION_H_

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "KzSim/KzSim.h"
#include "dispatcher.h"

namespace kzhost {

// Lets a log line about a peer through at most once a second per peer
// address, so that a peer repeating a refused attach cannot flood the log.
// Thread-safe.
class PeerThrottle {
 public:
  // True when a line about `peer` (its address, without the port) may be
  // written now.
  bool Allow(const std::string& peer);
  // The same, at the time `now`.
  bool Allow(const std::string& peer, std::chrono::steady_clock::time_point now);

 private:
  std::mutex mu_;
  std::map<std::string, std::chrono::steady_clock::time_point> last_;
};

// The address part of "address:port".
std::string PeerAddress(const std::string& peer);

// The entry a client names in its attach to be served by the library's own
// receive loop instead of the dispatcher.
constexpr char kMessageHandlerEntry[] = "simMessageHandler";

// Serves the connection whose attach `session` holds, read and proven by the
// accept loop: refuses unknown service keys and entries other than the
// message handler, with their codes, else accepts the attach and hands the
// session to simMessageHandler when the client asks for it and the library
// has it, or to `dispatcher`. Returns when the connection is over.
void ServeAttached(KZSim& session, const Dispatcher& dispatcher);

}  // namespace kzhost

#endif  // KZ_HOST_CONNECTION_H_
