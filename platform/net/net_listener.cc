/*
 * Opens an IPv4 listening socket and hands out its connections one by one. Listen drops any
 * earlier socket and stores the new one only after bind and listen have succeeded, so after a
 * failure Accept answers EBADF. Accepted sockets are independent of the listener: Close and the
 * destructor leave them open.
 */
#include "platform/net/net_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kzplatform {

NetListener::~NetListener() { Close(); }

bool NetListener::Listen(const std::string& address, uint16_t port, std::string* error) {
  Close();
  // Preset for the address check, since inet_pton sets no errno for a text it cannot parse.
  listen_errno_ = EINVAL;
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return false;
  }
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    listen_errno_ = errno;
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // The longest queue the system allows: under a storm of strangers a key
  // holder's connection waits in it for the accept loop rather than being
  // dropped and tried again a second later.
  if (::bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(s, SOMAXCONN) != 0) {
    // Saved at once, before building the message or closing the socket can change errno.
    listen_errno_ = errno;
    *error =
        "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(s);
    return false;
  }
  // With port 0 the system picks the port, and only getsockname tells which; port_ is taken from
  // its answer.
  socklen_t len = sizeof(addr);
  ::getsockname(s, reinterpret_cast<struct sockaddr*>(&addr), &len);
  fd_ = s;
  port_ = ntohs(addr.sin_port);
  listen_errno_ = 0;
  return true;
}

int NetListener::Accept(int timeout_ms, std::string* peer) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  struct pollfd pfd = {fd_, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&pfd, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) {
    // poll leaves errno alone on a timeout, so it is set here to tell a timeout from a failure.
    if (rc == 0) errno = EAGAIN;
    return -1;
  }
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  socklen_t addr_len = sizeof(addr);
  int s;
  do {
    // accept4 overwrites the length, so each retry starts from the full size again.
    addr_len = sizeof(addr);
    s = ::accept4(fd_, reinterpret_cast<struct sockaddr*>(&addr), &addr_len, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return -1;
  if (peer != nullptr) {
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    *peer = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
  }
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return s;
}

void NetListener::Close() {
  if (fd_ >= 0) ::close(fd_);
  // The -1 makes a second Close harmless, as when the destructor follows an explicit call.
  fd_ = -1;
  port_ = 0;
}

}  // namespace kzplatform
