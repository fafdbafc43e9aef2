// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// The network session: one TCP connection between a client and a remote
// service, carrying typed messages whose owned texts and lists are encoded
// by message type (platform/net/net_codec.h).
//
// Client side: Attach_RemoteDLL() resolves the service key to a port through
// the settings of the process focus (section "Services", key = the service
// key, value = the port), connects to the host, and hands the attach record
// over. The host may be given in a client's connect form
// "host*name*kzdPort*evmgrcPort": the part before the first '*' is the host,
// and the port still comes from the service key. A session that attached
// out gives up on a reply after the number of seconds of the setting
// "Network"/"nREPLYTIMEOUT" (kDefaultReplyTimeout when absent or not
// positive) pass without a byte of it, where its caller gives no limit of
// its own, so a peer that never answers cannot hold it forever. It is a
// limit of silence: a reply that keeps coming is not cut. Host side: AcceptAttach() wraps an
// accepted socket and reads that record, AnswerAttach() accepts or refuses it; from then on both
// sides send and receive messages alike.
//
// Every attach proves that its sender holds the key of the instance the
// service key resolved through (platform/net/net_key.h): the host sends a
// fresh random nonce first on each connection, and the attach record ends
// with HMAC-SHA256 under the key of that nonce followed by the record. A
// recorded attach is worth nothing on another connection, and the key never
// travels. The host checks the proof before it reads anything else and
// refuses a missing or wrong one with kNetKeyRefused; an initiator that
// cannot read the key fails with kNetKeyUnreadable without sending anything.
//
// Every call but SetAuthenticationMethod() returns a CZhError. A refused,
// reset or closed connection is kNetConnectionLost (0x9000025). The fault
// plan fails calls on purpose under the keys "net.attach", "net.send",
// "net.recv", "net.free", "net.abort", "net.disconnect" and "net.version",
// with the armed code as the error code. Codes are 32-bit: a wider armed code,
// or a peer's abort code, fails as kNetSocketError with the value in its text.
//
// One session is used by one thread at a time; only Shutdown() may be called
// from another thread.
#ifndef KZ_PLATFORM_CKZNETWORK_H_
#define KZ_PLATFORM_CKZNETWORK_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/net_databuf.h"
#include "platform/net/net_error.h"
#include "platform/net/net_key.h"

namespace kzplatform {
struct NetFrameHeader;
}  // namespace kzplatform

// The attach request handed to Attach_RemoteDLL.
struct kzsExecuteRemoteDllType {
  char serviceKey[257];  // "sLNSIM" or "sLNSIMSERVER"
  char processKey[257];  // "sLPSIMCINST"
  unsigned long jobId;
  char entryName[257];  // remote entry to run; "" for the host's dispatcher

  kzsExecuteRemoteDllType();
};

// What a receive can report about the frame of the received message.
struct kzsHostProtocolHeader {
  uint64_t messageType = 0;
  uint64_t fixedLength = 0;
  uint64_t bodyLength = 0;
};

// What the host learns from a client's attach.
struct kzsAttachRecord {
  std::string serviceKey;
  std::string processKey;
  std::string entryName;
  std::string clientName;
  uint64_t jobId = 0;
  int authenticationMethod = 0;
  unsigned int protocolVersion = 0;
};

class CKzNetwork {
 public:
  // The protocol version a session announces unless told otherwise.
  static constexpr unsigned int kDefaultProtocolVersion = 15;
  // Seconds a session that attached out waits for a reply when neither its
  // caller nor the settings give a limit.
  static constexpr int kDefaultReplyTimeout = 300;

  CKzNetwork();
  virtual ~CKzNetwork();  // closes the connection
  CKzNetwork(const CKzNetwork&) = delete;
  CKzNetwork& operator=(const CKzNetwork&) = delete;

  // ---- Client side.
  // Connects to the service `request->serviceKey` of `host` and hands it the
  // attach record (keys, job id, entry, `clientName`, authentication method).
  // A connection already open is closed first. On failure the session is
  // left unconnected: kNetBadArgument (null host or request), kNetNoService
  // (no port for the key), kNetUnknownHost, kNetConnectionLost (refused),
  // kNetTimeout, kNetKeyUnreadable (the key of the focus instance cannot be
  // read), or the host's refusal code (kNetKeyRefused for the proof).
  // `timeout` in seconds, <= 0 the reply limit of the settings. From then on
  // a receive without a limit of its own waits at most that reply limit.
  CZhError Attach_RemoteDLL(const char* host, kzsExecuteRemoteDllType* request,
                            const char* clientName, int timeout, bool& flag);
  // Sets the authentication method announced at the next attach (0 by
  // default). Method 1, which the pre-install connects set, means "proven by
  // the instance key": the challenge-response above. It is the only method
  // this session speaks, so every attach carries the proof whatever is set;
  // the value only travels in the record for the host's log, and none turns
  // the proof off.
  void SetAuthenticationMethod(int method) { auth_method_ = method; }
  // The key failure of this thread's last Attach_RemoteDLL: kNetKeyUnreadable,
  // kNetKeyRefused, or 0 when it succeeded or failed for another reason. For
  // callers whose own error code no longer tells (KZSim maps both to
  // 0x40000bb).
  static unsigned int LastAttachKeyFailure();

  // ---- Host side.
  // Sets the instance key the host checks attaches with. A host session
  // without one refuses every attach.
  void SetAttachKey(const kzplatform::NetKey& key) { key_ = key; }
  // Takes ownership of the accepted socket `fd` (closing a connection held
  // before). From then on Shutdown() reaches it, and a receive without a
  // limit waits as long as the peer stays connected.
  void AdoptSocket(int fd);
  // Sends the challenge on the adopted socket and reads the client's attach
  // record (GetAttachRecord()), the whole of it within `timeout` seconds of
  // the challenge however it trickles (<= 0: no limit). A first frame that
  // is not an attach, or whose header announces a body beyond
  // kNetMaxAttachBody, is refused from its header, its body unread. Fails
  // with kNetNotConnected, kNetMalformed, kNetTooLarge, kNetTimeout,
  // kNetConnectionLost or kNetSocketError, and then closes the socket; an attach
  // without a right proof is answered with kNetKeyRefused, the socket
  // closed, and fails with that code (its text says whether the proof was
  // missing or wrong, never what it held).
  CZhError ReadAttach(int timeout);
  // Takes ownership of the socket `fd` of an attach already read and proven
  // elsewhere (a kzplatform::NetAttachReader), as AdoptSocket() does, with
  // its `record`; AnswerAttach() is next.
  void AdoptAttached(int fd, const kzsAttachRecord& record);
  // AdoptSocket(fd), then ReadAttach(timeout).
  CZhError AcceptAttach(int fd, int timeout);
  // Answers the attach: 0 accepts it; any other code refuses it with that
  // code and closes the connection.
  CZhError AnswerAttach(unsigned int code);
  const kzsAttachRecord& GetAttachRecord() const { return record_; }

  // ---- Both sides.
  // Sends the fixed part of `buffer` (its valid length, at most 65,488
  // bytes) as a message of `type`, with the owned parts its layout names.
  // Fails with kNetNotConnected, kNetBadArgument (valid length beyond the
  // buffer), kNetTooLarge, kNetMalformed (a text without its NUL), or
  // kNetConnectionLost (the connection is then closed).
  CZhError SendXDRMessage(unsigned long type, kzsDatabuf_v2* buffer, int, int timeout, bool& flag);
  // Receives the next message into `buffer` (its external area, or its own
  // storage) and stores its type in *type (`timeout` in seconds, <= 0 none,
  // or the reply limit on a session that attached out); the owned parts live in the
  // buffer until FreeReceivedMessage, the next receive into it, or its
  // destruction. Fails with kNetNotConnected, kNetTimeout, kNetMalformed or
  // kNetTooLarge (the message is refused; its pointers are null), the
  // peer's abort code (the connection is then closed), or kNetConnectionLost.
  CZhError ReceiveXDRMessage(unsigned long* type, kzsDatabuf_v2* buffer,
                             kzsHostProtocolHeader* header, int, int timeout, bool& flag);
  // Releases the owned parts of the message last received into `buffer`
  // and sets its pointers to null.
  CZhError FreeReceivedMessage(unsigned long type, kzsDatabuf_v2* buffer);
  // Hands `status` to the peer (whose receive then fails with the status's
  // error code) and closes the connection.
  CZhError AbortConnection(kzsStatus& status, int, bool& flag);
  // Tells the peer the session ends and closes the connection; succeeds
  // when nothing is connected. The connection is closed even when the call
  // fails.
  CZhError Disconnect(int timeout, bool& flag);
  // The peer's protocol version (from the attach). kNetNotConnected when the
  // session is not attached.
  CZhError GetProtocolVersion(unsigned int& version);

  // True while a connection is open.
  bool IsConnected() const;
  // Sets the protocol version this side announces at attach.
  void SetLocalProtocolVersion(unsigned int version) { local_version_ = version; }
  // The time limit of the last Disconnect() call (-1 before any).
  int GetLastDisconnectTimeout() const { return last_disconnect_timeout_; }
  // Shuts the connection down so that a blocked receive returns
  // kNetConnectionLost. Callable from any thread.
  void Shutdown();
  // How long, in milliseconds, a receive has been waiting for the next
  // frame; 0 when none waits. Callable from any thread.
  int64_t WaitingMilliseconds() const;
  // The steady-clock millisecond at which the receive now waiting began; 0
  // when none waits. Callable from any thread.
  int64_t WaitingSince() const;
  // Shuts the connection down only if the receive that began waiting at
  // `since` (a WaitingSince() value) still waits; that receive then fails
  // with kNetConnectionLost even when a frame came in meanwhile, so nothing
  // is served half-way through a close. A request read before it is served
  // whole. True when it shut down. Callable from any thread.
  bool ShutdownIfWaitingSince(int64_t since);

  // Clears the anti-chatter flag of the focus instance's network layer
  // ("Network"/"nChatterFlag" set to 0), which holds back connections to a
  // Vurozir that refused this machine. Fails with kNetBadArgument when no
  // instance is in focus, or with 0xA000003 when the setting cannot be
  // written.
  static CZhError clearAntiChatterFlag();

 private:
  void CloseSocket();
  // Reads the next frame whole, each read waiting at most `timeout`
  // seconds; a body beyond kNetMaxBody is refused from its header.
  unsigned int ReadFrame(kzplatform::NetFrameHeader* header, int timeout);
  // Reads the next frame's header (checking its magic and format), each
  // read waiting `wait` as NetReadSome() takes it (PollWait()'s answer).
  unsigned int ReadHeader(kzplatform::NetFrameHeader* header, int wait);
  // Reads the body of the frame whose header was just read into in_.
  unsigned int ReadBody(const kzplatform::NetFrameHeader& header, int wait);
  // Sets the socket's receive limit to `timeout` seconds (none when <= 0).
  // Returns 0, or when the socket cannot take the limit the wait each read
  // must take itself: `timeout` seconds, or kNetWaitForever for none.
  int PollWait(int timeout);
  unsigned int WriteFrame(uint16_t kind, uint64_t type, const char* body, size_t body_len);

  mutable std::mutex fd_mu_;  // guards fd_ against Shutdown() from other threads
  int fd_ = -1;
  int auth_method_ = 0;
  unsigned int local_version_ = kDefaultProtocolVersion;
  unsigned int peer_version_ = 0;
  int last_disconnect_timeout_ = -1;
  int reply_limit_ = 0;  // seconds; 0 on a session that did not attach out
  kzsAttachRecord record_;
  kzplatform::NetKey key_;  // host side: the key attaches are checked with
  // What waiting_since_ms_ holds once ShutdownIfWaitingSince() closed the session.
  static constexpr int64_t kClosingMarker = -1;
  std::atomic<int64_t> waiting_since_ms_{0};  // steady clock; 0 when no receive waits
  std::string out_;                           // frame being sent, reused
  std::vector<char> in_;                      // frame body being received, reused
  // Bytes received beyond the frame last read: a request's header and body
  // usually come in one receive. Sized for the usual request; a larger body
  // is read from the socket straight into in_.
  static constexpr size_t kReadAhead = 4096;
  std::unique_ptr<char[]> ahead_;
  size_t ahead_pos_ = 0;  // first byte not yet taken
  size_t ahead_len_ = 0;  // bytes not yet taken
  int socket_wait_ = -1;  // the socket's receive limit in seconds (0: none); -1 not yet set
};

// The connect form of a client, "host*name*kzdPort*evmgrcPort", which
// Attach_RemoteDLL takes as a host. Null texts count as empty.
std::string MangleHostName(const char* hostName, const char* clientName, unsigned long kzdPort,
                           unsigned long evmgrcPort);

#endif  // KZ_PLATFORM_CKZNETWORK_H_
