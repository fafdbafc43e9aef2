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

// Serves the connection from `peer` whose socket `session` adopted: reads
// the attach (refusing one without a right proof of the instance key, which
// it logs with the peer's address as `refusals` lets through, unknown
// service keys, and entries other than the message handler, with their
// codes), then hands the session to simMessageHandler when the client asks
// for it and the library has it, else to `dispatcher`. Returns when the
// connection is over.
void ServeConnection(KZSim& session, const Dispatcher& dispatcher, const std::string& peer,
                     PeerThrottle* refusals);

}  // namespace kzhost

#endif  // KZ_HOST_CONNECTION_H_
