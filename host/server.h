// The connection server of the host service: listens on 127.0.0.1, reads
// every accepted connection's attach on its accept loop's thread, and serves each
// connection whose proof holds on a thread of its own with a host-owned
// KZSim. Connections that have not proven the instance key get a share of
// their own, apart from the sessions' slots, so strangers who reconnect as
// fast as they are cut cannot shut a key holder out.
#ifndef KZ_HOST_SERVER_H_
#define KZ_HOST_SERVER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSim.h"
#include "connection.h"
#include "dispatcher.h"
#include "platform/net/net_attach.h"
#include "platform/net/net_key.h"
#include "platform/net/net_listener.h"

namespace kzhost {

// The host's own bounds on its connections (apart from the library's
// receive limits).
struct ServerLimits {
  // Sessions served at once, each on a thread of its own; a connection
  // whose proof holds beyond them is closed.
  size_t max_connections = 256;
  // Connections that have not proven the instance key yet, held at once
  // apart from the sessions, all on the accept loop's thread; a newcomer
  // beyond takes the place of the one that has waited longest.
  size_t max_unproven = 1024;
  // Seconds an attached connection may wait for its next request before
  // the host closes it; 0 for no limit.
  int64_t idle_seconds = 30 * 60;
};

class Server {
 public:
  // `dispatcher` must outlive the server. Attaches are checked with `key`,
  // the key of `instance` read at start; when its file is replaced, or its
  // owner or mode changed in place, the next attach checked reads it again
  // with the start's checks, so new attaches need the new key while
  // attached connections keep their session. A file that is refused (open
  // mode, another owner, not a key) leaves no key: every attach is refused
  // until it is fixed.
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
  // open connection down and waits for its thread. Each accepted connection
  // gets the challenge at once and has kAttachSeconds for its whole attach,
  // read on this thread as it arrives; once its proof holds, it is served on
  // a thread of its own. About once a second it closes the attached
  // connections idle past the limit.
  void Run(int stop_fd);

  // Seconds from the challenge within which the whole attach must arrive.
  static constexpr int kAttachSeconds = 5;

 private:
  struct Connection {
    std::unique_ptr<KZSim> session;
    std::string peer;
    std::thread thread;
    std::atomic<bool> done{false};
    bool idle_closed = false;
  };
  // A connection whose attach is still being read.
  struct Unproven {
    Unproven(int socket, std::string address, int64_t until)
        : fd(socket), peer(std::move(address)), deadline_ms(until) {}
    ~Unproven();  // closes fd unless it was handed on
    Unproven(const Unproven&) = delete;
    Unproven& operator=(const Unproven&) = delete;

    int fd;
    std::string peer;
    int64_t deadline_ms;  // steady clock
    kzplatform::NetAttachReader reader;
  };

  // Joins finished connections (all of them when `all`).
  void Reap(bool all);
  // Accepts the connections waiting at the listener, a batch at most, each
  // with its challenge; a newcomer beyond the share of unproven connections
  // takes the place of the one that has waited longest, and so does one
  // that finds the process out of descriptors. Sets *paused_until_ms when
  // the process is out of descriptors with no unproven one to close.
  void AcceptSome(int64_t* paused_until_ms);
  // Closes the unproven connection that has waited longest (there is one),
  // with a line in the debug log as the throttle lets through.
  void ReplaceOldest();
  // Reads what came on the unproven connections `readable` marks, and serves
  // or closes each one whose attach is whole or failed.
  void ReadAttaches(const std::vector<bool>& readable);
  // Closes the unproven connections whose deadline passed by `now_ms`.
  void CloseLate(int64_t now_ms);
  // Checks the whole attach of `u`: serves it on a thread of its own (which
  // takes u's socket), or answers a wrong proof with kNetKeyRefused, or
  // leaves it unanswered when the record does not decode or every session's
  // place is taken. The caller closes what is left of u.
  void Prove(Unproven* u);
  // Logs a failed or refused attach from `peer`, as the throttle lets through.
  void LogAttachFailure(const std::string& peer, const CZhError& error);
  // Shuts down the connections that waited for a request past the limit.
  void CloseIdle();
  // Reads the key again when its file changed since it was last read.
  void RefreshKey();

  const Dispatcher* dispatcher_;
  const std::string instance_;
  kzplatform::NetKey key_;
  std::string key_stamp_;  // what identified the key file when key_ was read
  const ServerLimits limits_;
  PeerThrottle refusals_;  // failed attaches, logged at most once a second per peer
  PeerThrottle full_;      // proven connections closed for want of a session's place, likewise
  PeerThrottle replaced_;  // unproven connections that gave their place to a newcomer, likewise
  kzplatform::NetListener listener_;
  // Touched by Run's thread only.
  std::list<std::unique_ptr<Connection>> connections_;
  std::deque<std::unique_ptr<Unproven>> unproven_;  // the one waiting longest first
};

}  // namespace kzhost

#endif  // KZ_HOST_SERVER_H_
