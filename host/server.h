// The connection server of the host service: listens on 127.0.0.1 and
// serves each accepted connection on its own thread with a host-owned KZSim.
#ifndef KZ_HOST_SERVER_H_
#define KZ_HOST_SERVER_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "KzSim/KzSim.h"
#include "connection.h"
#include "dispatcher.h"
#include "platform/net/net_key.h"
#include "platform/net/net_listener.h"

namespace kzhost {

// The host's own bounds on its connections (apart from the library's
// receive limits).
struct ServerLimits {
  // Connections served at once; one beyond is closed at accept.
  size_t max_connections = 256;
  // Seconds an attached connection may wait for its next request before
  // the host closes it; 0 for no limit.
  int64_t idle_seconds = 30 * 60;
};

class Server {
 public:
  // `dispatcher` must outlive the server. Attaches are checked with `key`,
  // the key of `instance` read at start; when its file is replaced, or its
  // owner or mode changed in place, the next accept reads it again with the
  // start's checks, so new attaches need the new key while attached
  // connections keep their session. A file that is refused (open mode,
  // another owner, not a key) leaves no key: every attach is refused until
  // it is fixed.
  Server(const Dispatcher* dispatcher, std::string instance, const kzplatform::NetKey& key,
         ServerLimits limits);
  // Ends every connection still open.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1:`port` (0 picks a free port). False with *error.
  bool Listen(uint16_t port, std::string* error);
  uint16_t port() const { return listener_.port(); }
  // The errno of the last failed Listen (EADDRINUSE: the port is taken).
  int listen_errno() const { return listener_.listen_errno(); }

  // Accepts connections until `stop_fd` becomes readable, then shuts every
  // open connection down and waits for its thread. About once a second it
  // closes the attached connections idle past the limit.
  void Run(int stop_fd);

 private:
  struct Connection {
    std::unique_ptr<KZSim> session;
    std::string peer;
    std::thread thread;
    std::atomic<bool> done{false};
    bool idle_closed = false;
  };

  // Joins finished connections (all of them when `all`).
  void Reap(bool all);
  // Accepts one connection and serves it on a thread of its own, or closes
  // it when the limit of connections is reached.
  void AcceptOne();
  // Shuts down the connections that waited for a request past the limit.
  void CloseIdle();
  // Reads the key again when its file changed since it was last read.
  void RefreshKey();

  const Dispatcher* dispatcher_;
  const std::string instance_;
  kzplatform::NetKey key_;
  std::string key_stamp_;  // what identified the key file when key_ was read
  const ServerLimits limits_;
  PeerThrottle refusals_;  // refused attaches, logged at most once a second per peer
  PeerThrottle full_;      // connections closed at accept, likewise
  kzplatform::NetListener listener_;
  std::list<std::unique_ptr<Connection>> connections_;  // touched by Run's thread only
};

}  // namespace kzhost

#endif  // KZ_HOST_SERVER_H_
