/*
 * Moves bytes over TCP sockets for a framed protocol: it connects, puts a header in front of a
 * body, and sends or receives whole buffers. System errors are turned into kNet codes, with 0 for
 * success, so a caller need not look at errno. The exact-length read loops over the partial read,
 * which holds the waiting and timeout rules. A connected descriptor belongs to the caller, who has
 * to close it.
 */
#include "platform/net/net_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ev/ev_debug.h"
#include "platform/net/net_error.h"

namespace kzplatform {

namespace {

unsigned int CodeOfErrno(int err) {
  switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ECONNREFUSED:
    case ECONNABORTED:
    case ENOTCONN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT:
      return kNetConnectionLost;
    default:
      return kNetSocketError;
  }
}

}  // namespace

unsigned int NetWriteAll(int fd, const char* p, size_t n) {
  // The lines the thread made before it answers are in the log by the time
  // the peer has the answer.
  FlushDebugLines();
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would end
    // the process. A send may take part of the buffer: of 10 bytes with 4 taken, the next round
    // sends the other 6.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return CodeOfErrno(errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

unsigned int NetReadSome(int fd, char* p, size_t n, int timeout_seconds, size_t* got) {
  *got = 0;
  for (;;) {
    if (timeout_seconds != 0) {
      struct pollfd pfd = {fd, POLLIN, 0};
      int rc = ::poll(&pfd, 1, timeout_seconds > 0 ? timeout_seconds * 1000 : -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return kNetSocketError;
      }
      if (rc == 0) return kNetTimeout;
    }
    // After poll reports a hang-up or an error, recv is what tells which. `n` must be at least 1,
    // since a zero-byte read also returns 0 and would look like a closed peer.
    ssize_t r = ::recv(fd, p, n, 0);
    if (r == 0) return kNetConnectionLost;
    if (r < 0) {
      if (errno == EINTR) continue;
      // The socket's own receive limit (SO_RCVTIMEO) ran out; without a
      // limit of ours that limit is not the caller's, so keep waiting.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (timeout_seconds < 0) continue;
        return kNetTimeout;
      }
      return CodeOfErrno(errno);
    }
    *got = static_cast<size_t>(r);
    return 0;
  }
}

unsigned int NetReadAll(int fd, char* p, size_t n, int timeout_seconds) {
  while (n > 0) {
    size_t got = 0;
    // The limit applies to each part, not to the whole: with 5 seconds and data arriving in two
    // pieces, the call may take nearly 10.
    unsigned int rc = NetReadSome(fd, p, n, timeout_seconds, &got);
    if (rc != 0) return rc;
    p += got;
    n -= got;
  }
  return 0;
}

int64_t NetSteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

unsigned int NetConnect(const char* host, uint16_t port, int* fd) {
  *fd = -1;
  // getaddrinfo would take a null host as the loopback address, so it is refused first.
  if (host == nullptr || *host == '\0') return kNetUnknownHost;
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host, service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return kNetUnknownHost;
  }
  unsigned int code = kNetConnectionLost;
  for (struct addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      code = kNetSocketError;
      continue;
    }
    int rc;
    do {
      rc = ::connect(s, a->ai_addr, a->ai_addrlen);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      *fd = s;
      code = 0;
      break;
    }
    // The code is taken before close(), which may change errno. When every address fails, the last
    // one's code is returned.
    code = CodeOfErrno(errno);
    ::close(s);
  }
  ::freeaddrinfo(found);
  return code;
}

bool NetParsePort(const std::string& text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    // Digits only, because strtol would also take a sign or leading blanks. Five digits cannot
    // overflow a long; "65536" gets this far and fails the range check, while "00080" gives 80.
    if (c < '0' || c > '9') return false;
  }
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < 1 || v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

std::string NetFrameBytes(uint16_t kind, uint64_t type, uint32_t fixed_len,
                          const std::string& body) {
  // Zeroing the header keeps `reserved` at 0 on the wire.
  NetFrameHeader h = {};
  h.magic = kNetFrameMagic;
  h.kind = kind;
  h.format = kNetFrameFormat;
  h.type = type;
  h.fixed_len = fixed_len;
  h.body_len = body.size();
  std::string out(reinterpret_cast<const char*>(&h), sizeof(h));
  return out + body;
}

}  // namespace kzplatform
