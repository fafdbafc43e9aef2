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
#include "dispatcher.h"
#include "platform/net/net_listener.h"

namespace kzhost {

class Server {
 public:
  // `dispatcher` must outlive the server.
  explicit Server(const Dispatcher* dispatcher) : dispatcher_(dispatcher) {}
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
  // open connection down and waits for its thread.
  void Run(int stop_fd);

 private:
  struct Connection {
    std::unique_ptr<KZSim> session;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  // Joins finished connections (all of them when `all`).
  void Reap(bool all);

  const Dispatcher* dispatcher_;
  kzplatform::NetListener listener_;
  std::list<std::unique_ptr<Connection>> connections_;  // touched by Run's thread only
};

}  // namespace kzhost

#endif  // KZ_HOST_SERVER_H_
