// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// Socket plumbing of the network session: the frame header and whole-buffer
// reads and writes on a TCP socket. Internal to the network session and its
// listener.
#ifndef KZ_PLATFORM_NET_SOCKET_H_
#define KZ_PLATFORM_NET_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/net_key.h"

namespace kzplatform {

// Every frame starts with this header (little-endian, 32 bytes); `body_len`
// bytes follow it.
struct NetFrameHeader {
  uint32_t magic;
  uint16_t kind;
  uint16_t format;
  uint64_t type;       // message type (kMessage)
  uint32_t fixed_len;  // bytes of the fixed part at the start of the body (kMessage)
  uint32_t reserved;
  uint64_t body_len;
};
static_assert(sizeof(NetFrameHeader) == 32, "frame header is 32 bytes");

constexpr uint32_t kNetFrameMagic = 0x314e5a4b;  // "KZN1"
constexpr uint16_t kNetFrameFormat = 1;

enum NetFrameKind : uint16_t {
  kFrameAttach = 1,       // body: the attach record
  kFrameAttachReply = 2,  // body: result code and protocol version
  kFrameMessage = 3,      // body: a message (fixed part and owned parts)
  kFrameAbort = 4,        // body: the abort status
  kFrameDisconnect = 5,   // no body
  kFrameChallenge = 6,    // body: the service's nonce, sent first on every connection
};

// Body of an attach frame; the client name (`client_len` bytes with its
// NUL, none when 0) follows it, then the proof (`proof_len` bytes: 0, or
// kNetProofBytes of HMAC-SHA256 under the instance key of the challenge's
// nonce followed by everything of the body before the proof).
struct NetAttachWire {
  char service[257];
  char process[257];
  char entry[257];
  char pad[5];
  uint64_t job_id;
  int32_t auth_method;
  uint32_t version;
  uint32_t client_len;
  uint32_t proof_len;
};
static_assert(sizeof(NetAttachWire) == 800, "attach record is 800 bytes");

// Body of an attach-reply frame.
struct NetAttachReplyWire {
  uint32_t code;     // 0: accepted; else the refusal's code
  uint32_t version;  // the host's protocol version
};
static_assert(sizeof(NetAttachReplyWire) == 8, "attach reply is 8 bytes");

// Longest client name an attach carries, its NUL included.
constexpr size_t kNetMaxClientName = 4096;
// Largest body of a valid attach: the record, the longest client name and
// the proof (kNetProofBytes). The attach does not go through the message codec, so nothing
// else travels in its body; its frame is this plus the 32-byte header.
// Before an attach is proven nothing larger is read.
constexpr uint64_t kNetMaxAttachBody = sizeof(NetAttachWire) + kNetMaxClientName + kNetProofBytes;
static_assert(kNetMaxAttachBody == 4928, "largest attach body is 4,928 bytes");

// A whole frame as it travels: the header of `kind` (with `type` and
// `fixed_len` for a message) followed by `body`.
std::string NetFrameBytes(uint16_t kind, uint64_t type, uint32_t fixed_len,
                          const std::string& body);

// Writes all `n` bytes. Returns 0, kNetConnectionLost when the peer is gone,
// or kNetSocketError.
unsigned int NetWriteAll(int fd, const char* p, size_t n);

// A read's wait with no limit at all, whatever limit the socket itself has.
constexpr int kNetWaitForever = -1;

// Reads what has arrived, at least one byte and at most `n`, into `p`,
// waiting at most `timeout_seconds`; *got is the count. With 0 the wait is
// the socket's own receive limit (SO_RCVTIMEO; none unless one was set),
// whose running out is kNetTimeout; with kNetWaitForever (any negative) it
// waits as long as the peer stays connected. Returns 0, or the codes of
// NetReadAll.
unsigned int NetReadSome(int fd, char* p, size_t n, int timeout_seconds, size_t* got);

// Reads exactly `n` bytes, waiting for each part as NetReadSome does.
// Returns 0, kNetConnectionLost when the peer closed or reset the
// connection, kNetTimeout, or kNetSocketError.
unsigned int NetReadAll(int fd, char* p, size_t n, int timeout_seconds);

// The steady clock in milliseconds: the time base of a deadline.
int64_t NetSteadyMilliseconds();

// Connects to `host`:`port` over TCP with no Nagle delay. Returns 0 and the
// socket in *fd, or kNetUnknownHost, kNetConnectionLost (refused or
// unreachable), kNetSocketError.
unsigned int NetConnect(const char* host, uint16_t port, int* fd);

// Parses a port number (1..65535). Returns false for anything else.
bool NetParsePort(const std::string& text, uint16_t* port);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_NET_SOCKET_H_
