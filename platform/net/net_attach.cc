#include "platform/net/net_attach.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/net/CKzNetwork.h"
#include "platform/net/net_error.h"

namespace kzplatform {

namespace {

bool Terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Reads what has arrived, at most `n` bytes, without waiting: 0 with *got
// (0 when nothing is there yet), or the failure's code.
unsigned int ReadNow(int fd, char* p, size_t n, size_t* got) {
  *got = 0;
  for (;;) {
    const ssize_t r = ::recv(fd, p, n, MSG_DONTWAIT);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return 0;
    }
    if (r == 0) return kNetConnectionLost;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return errno == ECONNRESET ? kNetConnectionLost : kNetSocketError;
  }
}

// Sends `frame` whole without waiting. Before a proof holds the host sends
// no more than the challenge and the answer, which a peer's side always has
// room for: a socket that would not take one at once is not worth waiting for.
unsigned int SendNow(int fd, const std::string& frame) {
  ssize_t w;
  do {
    w = ::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (w < 0 && errno == EINTR);
  if (w == static_cast<ssize_t>(frame.size())) return 0;
  return w < 0 && (errno == EPIPE || errno == ECONNRESET) ? kNetConnectionLost : kNetSocketError;
}

}  // namespace

unsigned int NetAttachReader::Begin(int fd) {
  header_got_ = 0;
  body_.reset();
  body_got_ = 0;
  // A fresh nonce per connection: a proof recorded on another one is worth
  // nothing here.
  if (!NetMakeNonce(nonce_)) return kNetSocketError;
  return SendNow(fd,
                 NetFrameBytes(kFrameChallenge, 0, 0,
                               std::string(reinterpret_cast<const char*>(nonce_), sizeof(nonce_))));
}

NetAttachReader::Step NetAttachReader::Continue(int fd, unsigned int* code) {
  *code = 0;
  // The header alone first: nothing of an unproven peer is read before its
  // header says the frame is an attach of a size one can be.
  while (header_got_ < sizeof(header_)) {
    size_t got = 0;
    *code = ReadNow(fd, reinterpret_cast<char*>(&header_) + header_got_,
                    sizeof(header_) - header_got_, &got);
    if (*code != 0) return Step::kFailed;
    if (got == 0) return Step::kMore;
    header_got_ += got;
    if (header_got_ < sizeof(header_)) continue;
    if (header_.magic != kNetFrameMagic || header_.format != kNetFrameFormat ||
        header_.kind != kFrameAttach) {
      *code = kNetMalformed;
      return Step::kFailed;
    }
    if (header_.body_len > kNetMaxAttachBody) {
      *code = kNetTooLarge;
      return Step::kFailed;
    }
    body_.reset(new (std::nothrow) char[header_.body_len + 1]);
    if (body_ == nullptr) {
      *code = kNetSocketError;
      return Step::kFailed;
    }
  }
  while (body_got_ < header_.body_len) {
    size_t got = 0;
    *code = ReadNow(fd, body_.get() + body_got_, header_.body_len - body_got_, &got);
    if (*code != 0) return Step::kFailed;
    if (got == 0) return Step::kMore;
    body_got_ += got;
  }
  return Step::kComplete;
}

unsigned int NetAttachReader::Finish(const NetKey& key, kzsAttachRecord* record,
                                     std::string* refusal) {
  const size_t size = body_got_;
  if (header_got_ < sizeof(header_) || size != header_.body_len || size < sizeof(NetAttachWire)) {
    return kNetMalformed;
  }
  NetAttachWire wire;
  std::memcpy(&wire, body_.get(), sizeof(wire));
  const uint64_t rest = size - sizeof(wire);
  const char* name = body_.get() + sizeof(wire);
  if (!Terminated(wire.service, sizeof(wire.service)) ||
      !Terminated(wire.process, sizeof(wire.process)) ||
      !Terminated(wire.entry, sizeof(wire.entry)) ||
      (wire.proof_len != 0 && wire.proof_len != kNetProofBytes) ||
      uint64_t{wire.client_len} + wire.proof_len != rest || wire.client_len > kNetMaxClientName ||
      (wire.client_len > 0 && !Terminated(name, wire.client_len))) {
    return kNetMalformed;
  }
  // Nothing of the record is taken before its proof holds.
  const char* wrong = nullptr;
  if (wire.proof_len == 0) {
    wrong = "The attach carries no proof of the instance key";
  } else if (!key.valid()) {
    wrong = "The host has no instance key to check the attach with";
  } else {
    const size_t signed_len = size - wire.proof_len;
    unsigned char expected[kNetProofBytes];
    if (!NetAttachProof(key, nonce_, body_.get(), signed_len, expected) ||
        !NetProofEqual(expected,
                       reinterpret_cast<const unsigned char*>(body_.get() + signed_len))) {
      wrong = "The attach's proof of the instance key is wrong";
    }
  }
  if (wrong != nullptr) {
    *refusal = wrong;
    return kNetKeyRefused;
  }
  *record = kzsAttachRecord();
  record->serviceKey = wire.service;
  record->processKey = wire.process;
  record->entryName = wire.entry;
  if (wire.client_len > 0) record->clientName = name;
  record->jobId = wire.job_id;
  record->authenticationMethod = wire.auth_method;
  record->protocolVersion = wire.version;
  return 0;
}

unsigned int NetAttachReader::Answer(int fd, unsigned int code, unsigned int version) {
  const NetAttachReplyWire reply = {code, version};
  return SendNow(fd,
                 NetFrameBytes(kFrameAttachReply, 0, 0,
                               std::string(reinterpret_cast<const char*>(&reply), sizeof(reply))));
}

}  // namespace kzplatform
