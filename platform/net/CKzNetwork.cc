#include "platform/net/CKzNetwork.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/net/net_attach.h"
#include "platform/net/net_codec.h"
#include "platform/net/net_socket.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"

namespace {

using kzplatform::NetFrameHeader;

using AttachWire = kzplatform::NetAttachWire;

struct AbortWire {
  int32_t status;
  uint32_t pad;
  uint64_t error_code;
  int32_t severity;
  uint32_t pad2;
};

constexpr size_t kMaxClientName = kzplatform::kNetMaxClientName;
constexpr size_t kKeepInBuffer = 1024 * 1024;  // larger receive buffers are released after use

// A session error carries a 32-bit code. A wider code (from the fault plan or
// a peer's abort) fails as kNetSocketError, its full value kept in the text:
// cut to its low half it could read as another error, or as a success.
unsigned int SessionCode(uint64_t code) {
  return code <= UINT32_MAX ? static_cast<unsigned int>(code) : kzplatform::kNetSocketError;
}

CZhError Fault(const char* op) {
  const uint64_t code = kzplatform::FaultCheck(op);
  if (code == 0) return CZhError();
  char text[96];
  std::snprintf(text, sizeof(text), "Fault plan failed %s with 0x%llx", op,
                static_cast<unsigned long long>(code));
  return CZhError(SessionCode(code), text);
}

// The key failure of this thread's last attach out.
thread_local unsigned int t_last_key_failure = 0;

using kzplatform::NetSteadyMilliseconds;

// The reply limit of the focus instance's settings, in seconds.
int ReplyLimitSetting() {
  // poll() takes milliseconds in an int.
  constexpr int64_t kLongest = 2000000;
  int64_t seconds = 0;
  if (!kzplatform::SettingGetNumber(KZPI_Focus::getFocus(), "Network", "nREPLYTIMEOUT", &seconds) ||
      seconds <= 0) {
    return CKzNetwork::kDefaultReplyTimeout;
  }
  return static_cast<int>(std::min(seconds, kLongest));
}

}  // namespace

kzsExecuteRemoteDllType::kzsExecuteRemoteDllType() {
  std::memset(serviceKey, 0, sizeof(serviceKey));
  std::memset(processKey, 0, sizeof(processKey));
  jobId = 0;
  std::memset(entryName, 0, sizeof(entryName));
}

CKzNetwork::CKzNetwork() = default;

CKzNetwork::~CKzNetwork() { CloseSocket(); }

bool CKzNetwork::IsConnected() const {
  std::lock_guard<std::mutex> lock(fd_mu_);
  return fd_ >= 0;
}

void CKzNetwork::Shutdown() {
  std::lock_guard<std::mutex> lock(fd_mu_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

int64_t CKzNetwork::WaitingSince() const {
  const int64_t since = waiting_since_ms_.load();
  return since == kClosingMarker ? 0 : since;
}

int64_t CKzNetwork::WaitingMilliseconds() const {
  const int64_t since = WaitingSince();
  return since == 0 ? 0 : std::max<int64_t>(NetSteadyMilliseconds() - since, 1);
}

bool CKzNetwork::ShutdownIfWaitingSince(int64_t since) {
  if (since == 0 || since == kClosingMarker) return false;
  std::lock_guard<std::mutex> lock(fd_mu_);
  // Only a receive still waiting since `since` is cut: one that has read its
  // frame meanwhile cleared the field, and its request is served.
  int64_t expected = since;
  if (!waiting_since_ms_.compare_exchange_strong(expected, kClosingMarker)) return false;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  return true;
}

unsigned int CKzNetwork::LastAttachKeyFailure() { return t_last_key_failure; }

void CKzNetwork::CloseSocket() {
  std::lock_guard<std::mutex> lock(fd_mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  peer_version_ = 0;
  // Bytes read ahead belong to the closed connection, never to the next.
  ahead_pos_ = 0;
  ahead_len_ = 0;
  socket_wait_ = -1;
}

unsigned int CKzNetwork::WriteFrame(uint16_t kind, uint64_t type, const char* body,
                                    size_t body_len) {
  NetFrameHeader h = {};
  h.magic = kzplatform::kNetFrameMagic;
  h.kind = kind;
  h.format = kzplatform::kNetFrameFormat;
  h.type = type;
  h.body_len = body_len;
  out_.assign(reinterpret_cast<const char*>(&h), sizeof(h));
  if (body_len > 0) out_.append(body, body_len);
  return kzplatform::NetWriteAll(fd_, out_.data(), out_.size());
}

int CKzNetwork::PollWait(int timeout) {
  const int want = timeout > 0 ? timeout : 0;
  if (want != socket_wait_) {
    struct timeval limit = {want, 0};
    if (kzplatform::FaultCheck("net.rcvlimit") != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) != 0) {
      // The socket keeps a limit that is not the one wanted: this read
      // polls for its own, or waits past the socket's when none is wanted.
      socket_wait_ = -1;
      return want > 0 ? want : kzplatform::kNetWaitForever;
    }
    socket_wait_ = want;
  }
  return 0;
}

unsigned int CKzNetwork::ReadFrame(NetFrameHeader* h, int timeout) {
  // The wait is the socket's own receive limit, so that a receive is one
  // call rather than a poll and then the receive.
  const int wait = PollWait(timeout);
  unsigned int rc = ReadHeader(h, wait);
  if (rc != 0) return rc;
  if (h->body_len > kzplatform::kNetMaxBody) return kzplatform::kNetTooLarge;
  return ReadBody(*h, wait);
}

unsigned int CKzNetwork::ReadHeader(NetFrameHeader* h, int wait) {
  // One receive takes the header and whatever of the body (or of the next
  // frames) has already arrived; what is left over waits for the next call.
  if (ahead_ == nullptr) {
    ahead_.reset(new (std::nothrow) char[kReadAhead]);
    if (ahead_ == nullptr) return kzplatform::kNetSocketError;
  }
  if (ahead_len_ < sizeof(*h) && ahead_pos_ > 0) {
    std::memmove(ahead_.get(), ahead_.get() + ahead_pos_, ahead_len_);
    ahead_pos_ = 0;
  }
  while (ahead_len_ < sizeof(*h)) {
    size_t got = 0;
    unsigned int rc = kzplatform::NetReadSome(fd_, ahead_.get() + ahead_len_,
                                              kReadAhead - ahead_len_, wait, &got);
    if (rc != 0) return rc;
    ahead_len_ += got;
  }
  std::memcpy(h, ahead_.get() + ahead_pos_, sizeof(*h));
  ahead_pos_ += sizeof(*h);
  ahead_len_ -= sizeof(*h);
  if (h->magic != kzplatform::kNetFrameMagic || h->format != kzplatform::kNetFrameFormat) {
    return kzplatform::kNetMalformed;
  }
  return 0;
}

unsigned int CKzNetwork::ReadBody(const NetFrameHeader& h, int wait) {
  if (in_.capacity() > kKeepInBuffer && h.body_len <= kKeepInBuffer) {
    std::vector<char>().swap(in_);
  }
  // The body read ahead is at most what the header claims; the rest comes
  // from the socket, so the buffer grows with what actually arrives and a
  // header that merely claims a large body cannot make us allocate it.
  const size_t ahead = static_cast<size_t>(std::min<uint64_t>(ahead_len_, h.body_len));
  in_.assign(ahead_.get() + ahead_pos_, ahead_.get() + ahead_pos_ + ahead);
  ahead_pos_ += ahead;
  ahead_len_ -= ahead;
  if (ahead_len_ == 0) ahead_pos_ = 0;
  constexpr size_t kChunk = 1024 * 1024;
  size_t got = ahead;
  while (got < h.body_len) {
    if (in_.size() == got) in_.resize(got + std::min<size_t>(h.body_len - got, kChunk));
    size_t n = 0;
    unsigned int rc = kzplatform::NetReadSome(fd_, in_.data() + got, in_.size() - got, wait, &n);
    if (rc != 0) return rc;
    got += n;
  }
  return 0;
}

CZhError CKzNetwork::Attach_RemoteDLL(const char* host, kzsExecuteRemoteDllType* request,
                                      const char* clientName, int timeout, bool& /*flag*/) {
  t_last_key_failure = 0;
  CZhError fault = Fault("net.attach");
  if (fault.IsError()) return fault;
  if (host == nullptr || *host == '\0' || request == nullptr) {
    return CZhError(kzplatform::kNetBadArgument);
  }
  CloseSocket();
  AttachWire wire;
  std::memset(&wire, 0, sizeof(wire));
  kzstrcpy(wire.service, request->serviceKey, sizeof(wire.service));
  kzstrcpy(wire.process, request->processKey, sizeof(wire.process));
  kzstrcpy(wire.entry, request->entryName, sizeof(wire.entry));

  // A client's connect form carries its names and ports after the host.
  const std::string target(host, std::strcspn(host, "*"));
  if (target.empty()) {
    return CZhError(kzplatform::kNetUnknownHost, std::string("No host in ") + host);
  }
  std::string port_text;
  uint16_t port = 0;
  if (!kzplatform::SettingGetString(KZPI_Focus::getFocus(), "Services", wire.service, &port_text) ||
      !kzplatform::NetParsePort(port_text, &port)) {
    return CZhError(kzplatform::kNetNoService,
                    std::string("No port is configured for the service ") + wire.service);
  }
  // The key of the instance whose settings gave the port: without it the
  // host would refuse the attach anyway, so nothing is sent (a host that
  // cannot be reached is still told first). It is read, and a first proof
  // made with it (OpenSSL reads its configuration at its first use), before
  // the connect, and so are the settings: the proof then follows the host's
  // challenge at once, well within the time strangers crowding the host
  // leave an unproven connection.
  kzplatform::NetKey key;
  const bool have_key = kzplatform::ReadInstanceKey(KZPI_Focus::getFocus(), false, &key, nullptr) ==
                        kzplatform::NetKeyStatus::kOk;
  if (have_key) {
    const unsigned char nonce[kzplatform::kNetNonceBytes] = {};
    unsigned char proof[kzplatform::kNetProofBytes];
    kzplatform::NetAttachProof(key, nonce, "", 0, proof);
  }
  const int reply_limit = ReplyLimitSetting();
  int fd = -1;
  unsigned int rc = kzplatform::NetConnect(target.c_str(), port, &fd);
  if (rc != 0) {
    return CZhError(rc, std::string(kzplatform::NetErrorText(rc)) + " (" + target + ":" +
                            std::to_string(port) + ")");
  }
  reply_limit_ = reply_limit;
  {
    std::lock_guard<std::mutex> lock(fd_mu_);
    fd_ = fd;
  }
  if (!have_key) {
    CloseSocket();
    t_last_key_failure = kzplatform::kNetKeyUnreadable;
    return CZhError(kzplatform::kNetKeyUnreadable);
  }
  const int limit = timeout > 0 ? timeout : reply_limit_;
  NetFrameHeader h;
  rc = ReadFrame(&h, limit);
  if (rc == 0 &&
      (h.kind != kzplatform::kFrameChallenge || in_.size() != kzplatform::kNetNonceBytes)) {
    rc = kzplatform::kNetMalformed;
  }
  if (rc != 0) {
    CloseSocket();
    return CZhError(rc);
  }
  unsigned char nonce[kzplatform::kNetNonceBytes];
  std::memcpy(nonce, in_.data(), sizeof(nonce));

  wire.job_id = request->jobId;
  wire.auth_method = auth_method_;
  wire.version = local_version_;
  wire.proof_len = kzplatform::kNetProofBytes;
  const size_t name_len = clientName == nullptr ? 0 : strnlen(clientName, kMaxClientName - 1);
  if (clientName != nullptr) wire.client_len = static_cast<uint32_t>(name_len + 1);
  std::string body(reinterpret_cast<const char*>(&wire), sizeof(wire));
  if (clientName != nullptr) {
    body.append(clientName, name_len);
    body.push_back('\0');
  }
  unsigned char proof[kzplatform::kNetProofBytes];
  if (!kzplatform::NetAttachProof(key, nonce, body.data(), body.size(), proof)) {
    CloseSocket();
    return CZhError(kzplatform::kNetSocketError, "The proof of the attach could not be made");
  }
  body.append(reinterpret_cast<const char*>(proof), sizeof(proof));
  rc = WriteFrame(kzplatform::kFrameAttach, 0, body.data(), body.size());
  if (rc == 0) rc = ReadFrame(&h, limit);
  if (rc == 0 && (h.kind != kzplatform::kFrameAttachReply ||
                  in_.size() != sizeof(kzplatform::NetAttachReplyWire))) {
    rc = kzplatform::kNetMalformed;
  }
  if (rc != 0) {
    CloseSocket();
    return CZhError(rc);
  }
  kzplatform::NetAttachReplyWire reply;
  std::memcpy(&reply, in_.data(), sizeof(reply));
  if (reply.code == kzplatform::kNetKeyRefused) {
    CloseSocket();
    t_last_key_failure = kzplatform::kNetKeyRefused;
    return CZhError(reply.code, std::string("The host refused the proof of the instance key for ") +
                                    wire.service);
  }
  if (reply.code != 0) {
    CloseSocket();
    return CZhError(reply.code, std::string("The host refused the attach to ") + wire.service);
  }
  peer_version_ = reply.version;
  return CZhError();
}

void CKzNetwork::AdoptSocket(int fd) {
  CloseSocket();
  // A host-side connection may stay idle between requests for as long as
  // its client likes.
  reply_limit_ = 0;
  std::lock_guard<std::mutex> lock(fd_mu_);
  fd_ = fd;
}

CZhError CKzNetwork::AcceptAttach(int fd, int timeout) {
  AdoptSocket(fd);
  return ReadAttach(timeout);
}

CZhError CKzNetwork::ReadAttach(int timeout) {
  record_ = kzsAttachRecord();
  if (fd_ < 0) return CZhError(kzplatform::kNetNotConnected);
  // One deadline for the whole attach, from the challenge to the last byte
  // of the proof: a peer that trickles is cut as one that stays silent.
  const int64_t deadline_ms = timeout > 0 ? NetSteadyMilliseconds() + int64_t{timeout} * 1000 : 0;
  kzplatform::NetAttachReader reader;
  unsigned int rc = reader.Begin(fd_);
  while (rc == 0) {
    const kzplatform::NetAttachReader::Step step = reader.Continue(fd_, &rc);
    if (step != kzplatform::NetAttachReader::Step::kMore) break;
    int wait_ms = -1;
    if (deadline_ms != 0) {
      const int64_t left = deadline_ms - NetSteadyMilliseconds();
      if (left <= 0) {
        rc = kzplatform::kNetTimeout;
        break;
      }
      wait_ms = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
    struct pollfd pfd = {fd_, POLLIN, 0};
    if (::poll(&pfd, 1, wait_ms) < 0 && errno != EINTR) rc = kzplatform::kNetSocketError;
  }
  std::string refusal;
  if (rc == 0) rc = reader.Finish(key_, &record_, &refusal);
  // The session needs its copy of the key no more.
  key_.Clear();
  if (rc == kzplatform::kNetKeyRefused) {
    AnswerAttach(kzplatform::kNetKeyRefused);
    CloseSocket();
    return CZhError(rc, refusal);
  }
  if (rc != 0) {
    CloseSocket();
    return CZhError(rc);
  }
  peer_version_ = record_.protocolVersion;
  return CZhError();
}

void CKzNetwork::AdoptAttached(int fd, const kzsAttachRecord& record) {
  AdoptSocket(fd);
  record_ = record;
  peer_version_ = record.protocolVersion;
}

CZhError CKzNetwork::AnswerAttach(unsigned int code) {
  if (fd_ < 0) return CZhError(kzplatform::kNetNotConnected);
  kzplatform::NetAttachReplyWire reply = {code, local_version_};
  unsigned int rc = WriteFrame(kzplatform::kFrameAttachReply, 0,
                               reinterpret_cast<const char*>(&reply), sizeof(reply));
  if (rc != 0 || code != 0) CloseSocket();
  return CZhError(rc);
}

CZhError CKzNetwork::SendXDRMessage(unsigned long type, kzsDatabuf_v2* buffer, int, int /*timeout*/,
                                    bool& /*flag*/) {
  CZhError fault = Fault("net.send");
  if (fault.IsError()) return fault;
  if (fd_ < 0) return CZhError(kzplatform::kNetNotConnected);
  if (buffer == nullptr) return CZhError(kzplatform::kNetBadArgument);
  const size_t len = buffer->getValidLen();
  const char* data = buffer->getDataBuffer();
  if (len > kzplatform::kNetMaxFixedPart) return CZhError(kzplatform::kNetTooLarge);
  if (len > buffer->getCapacity() || (len > 0 && data == nullptr)) {
    return CZhError(kzplatform::kNetBadArgument);
  }
  NetFrameHeader h = {};
  out_.assign(sizeof(h), '\0');
  std::shared_ptr<const kzplatform::NetLayout> layout = kzplatform::NetFindLayout(type);
  unsigned int rc = kzplatform::NetEncode(layout.get(), data, len, &out_);
  if (rc != 0) return CZhError(rc);
  h.magic = kzplatform::kNetFrameMagic;
  h.kind = kzplatform::kFrameMessage;
  h.format = kzplatform::kNetFrameFormat;
  h.type = type;
  h.fixed_len = static_cast<uint32_t>(len);
  h.body_len = out_.size() - sizeof(h);
  std::memcpy(&out_[0], &h, sizeof(h));
  rc = kzplatform::NetWriteAll(fd_, out_.data(), out_.size());
  if (out_.capacity() > kKeepInBuffer) std::string().swap(out_);
  if (rc != 0) {
    CloseSocket();
    return CZhError(rc);
  }
  return CZhError();
}

CZhError CKzNetwork::ReceiveXDRMessage(unsigned long* type, kzsDatabuf_v2* buffer,
                                       kzsHostProtocolHeader* header, int, int timeout,
                                       bool& /*flag*/) {
  CZhError fault = Fault("net.recv");
  if (fault.IsError()) return fault;
  if (type == nullptr || buffer == nullptr) return CZhError(kzplatform::kNetBadArgument);
  if (fd_ < 0) return CZhError(kzplatform::kNetNotConnected);
  NetFrameHeader h;
  waiting_since_ms_.store(NetSteadyMilliseconds());
  unsigned int rc = ReadFrame(&h, timeout > 0 ? timeout : reply_limit_);
  // Closed as idle while the frame came in: the session is over, and the
  // frame is not handed on half-way through its close.
  if (waiting_since_ms_.exchange(0) == kClosingMarker) {
    CloseSocket();
    return CZhError(kzplatform::kNetConnectionLost, "The host closed the idle session");
  }
  if (rc != 0) {
    CloseSocket();
    return CZhError(rc);
  }
  switch (h.kind) {
    case kzplatform::kFrameMessage:
      break;
    case kzplatform::kFrameAbort: {
      AbortWire abort = {};
      // A short abort record (even none at all) reads as zeros beyond what came.
      if (!in_.empty()) std::memcpy(&abort, in_.data(), std::min(in_.size(), sizeof(abort)));
      CloseSocket();
      const unsigned int code =
          abort.error_code == 0 ? kzplatform::kNetConnectionLost : SessionCode(abort.error_code);
      char text[96];
      std::snprintf(text, sizeof(text), "The peer aborted the session with status %d, error 0x%llx",
                    abort.status, static_cast<unsigned long long>(abort.error_code));
      return CZhError(code, text);
    }
    case kzplatform::kFrameDisconnect:
      CloseSocket();
      return CZhError(kzplatform::kNetConnectionLost, "The peer closed the session");
    default:
      CloseSocket();
      return CZhError(kzplatform::kNetMalformed);
  }
  // The frame was read whole, so a refused message leaves the stream in step.
  if (h.fixed_len > kzplatform::kNetMaxFixedPart) return CZhError(kzplatform::kNetTooLarge);
  if (h.fixed_len > h.body_len) return CZhError(kzplatform::kNetMalformed);
  char* dest = buffer->PrepareReceive(h.fixed_len);
  if (dest == nullptr) {
    return CZhError(kzplatform::kNetTooLarge, "The message does not fit the receive buffer");
  }
  std::shared_ptr<const kzplatform::NetLayout> layout = kzplatform::NetFindLayout(h.type);
  rc = kzplatform::NetDecode(layout.get(), in_.data(), in_.size(), h.fixed_len, dest,
                             buffer->arena());
  if (rc != 0) {
    buffer->ReleaseReceived();
    char text[96];
    std::snprintf(text, sizeof(text), "Malformed message of type 0x%llx refused",
                  static_cast<unsigned long long>(h.type));
    return CZhError(rc, text);
  }
  buffer->SetReceived(h.type, std::move(layout), h.fixed_len);
  *type = h.type;
  if (header != nullptr) {
    header->messageType = h.type;
    header->fixedLength = h.fixed_len;
    header->bodyLength = h.body_len;
  }
  return CZhError();
}

CZhError CKzNetwork::FreeReceivedMessage(unsigned long /*type*/, kzsDatabuf_v2* buffer) {
  CZhError fault = Fault("net.free");
  if (fault.IsError()) return fault;
  if (buffer == nullptr) return CZhError(kzplatform::kNetBadArgument);
  buffer->ReleaseReceived();
  return CZhError();
}

CZhError CKzNetwork::AbortConnection(kzsStatus& status, int, bool& /*flag*/) {
  CZhError fault = Fault("net.abort");
  if (fault.IsError()) return fault;
  if (fd_ < 0) return CZhError(kzplatform::kNetNotConnected);
  AbortWire abort = {};
  abort.status = status.status;
  abort.error_code = status.errorCode;
  abort.severity = status.severity;
  unsigned int rc =
      WriteFrame(kzplatform::kFrameAbort, 0, reinterpret_cast<const char*>(&abort), sizeof(abort));
  CloseSocket();
  return CZhError(rc);
}

CZhError CKzNetwork::Disconnect(int timeout, bool& /*flag*/) {
  last_disconnect_timeout_ = timeout;
  CZhError fault = Fault("net.disconnect");
  if (fault.IsError()) {
    // The goodbye failed, yet the session ends: the socket is not kept, and
    // the peer learns of the end as a lost connection.
    CloseSocket();
    return fault;
  }
  if (fd_ < 0) return CZhError();
  // The peer learns of the end either way; a failed goodbye changes nothing.
  WriteFrame(kzplatform::kFrameDisconnect, 0, nullptr, 0);
  CloseSocket();
  return CZhError();
}

CZhError CKzNetwork::GetProtocolVersion(unsigned int& version) {
  CZhError fault = Fault("net.version");
  if (fault.IsError()) return fault;
  if (fd_ < 0) return CZhError(kzplatform::kNetNotConnected);
  version = peer_version_;
  return CZhError();
}

CZhError CKzNetwork::clearAntiChatterFlag() {
  const std::string focus = KZPI_Focus::getFocus();
  if (focus.empty()) return CZhError(kzplatform::kNetBadArgument, "No instance in focus");
  if (!kzplatform::SettingSetNumber(focus, "Network", "nChatterFlag", 0)) {
    return CZhError(static_cast<unsigned int>(kzplatform::kPiWriteFailed),
                    "The setting nChatterFlag could not be written");
  }
  return CZhError();
}

std::string MangleHostName(const char* hostName, const char* clientName, unsigned long kzdPort,
                           unsigned long evmgrcPort) {
  std::string form = hostName != nullptr ? hostName : "";
  form += '*';
  if (clientName != nullptr) form += clientName;
  return form + '*' + std::to_string(kzdPort) + '*' + std::to_string(evmgrcPort);
}
