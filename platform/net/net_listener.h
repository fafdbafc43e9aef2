// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// A listening TCP socket for a host service: an accepted connection's attach
// is read by a NetAttachReader, or by CKzNetwork::AcceptAttach().
#ifndef KZ_PLATFORM_NET_LISTENER_H_
#define KZ_PLATFORM_NET_LISTENER_H_

#include <cstdint>
#include <string>

namespace kzplatform {

class NetListener {
 public:
  NetListener() = default;
  ~NetListener();  // closes the socket
  NetListener(const NetListener&) = delete;
  NetListener& operator=(const NetListener&) = delete;

  // Listens on `address` (an IPv4 address such as "127.0.0.1") and `port`
  // (0 picks a free port). Returns false with *error set on failure.
  bool Listen(const std::string& address, uint16_t port, std::string* error);

  // The port listened on (0 before Listen succeeded).
  uint16_t port() const { return port_; }
  // The errno of the last failed Listen (EADDRINUSE: the port is taken), 0
  // after a successful one.
  int listen_errno() const { return listen_errno_; }
  // The listening socket, for poll(); -1 when closed.
  int fd() const { return fd_; }

  // Waits up to `timeout_ms` (-1: no limit) for a connection and returns its
  // socket (owned by the caller, close-on-exec, no Nagle delay); -1 on
  // timeout (errno EAGAIN), failure (errno tells: EMFILE when the process
  // is out of descriptors) or a closed listener (EBADF). `peer`, when given, gets the
  // peer's address and port ("127.0.0.1:40312").
  int Accept(int timeout_ms, std::string* peer = nullptr);

  // Stops listening.
  void Close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  int listen_errno_ = 0;
};

}  // namespace kzplatform

#endif  // KZ_PLATFORM_NET_LISTENER_H_
