// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// The host's side of an attach, read without ever waiting: it sends the
// challenge, then takes the attach frame as its bytes arrive. One thread can
// so hold many connections that have not proven the instance key, each
// costing this object and its socket, and hand each on once its proof holds.
// CKzNetwork::ReadAttach() drives one the same way, waiting on its socket.
#ifndef KZ_PLATFORM_NET_ATTACH_H_
#define KZ_PLATFORM_NET_ATTACH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/net_key.h"
#include "platform/net/net_socket.h"

struct kzsAttachRecord;

namespace kzplatform {

class NetAttachReader {
 public:
  enum class Step {
    kMore,      // wait until the socket is readable, then call Continue() again
    kComplete,  // the whole attach frame is here: call Finish()
    kFailed,    // the connection is to be closed; *code says why
  };

  NetAttachReader() = default;
  NetAttachReader(const NetAttachReader&) = delete;
  NetAttachReader& operator=(const NetAttachReader&) = delete;

  // Sends the challenge (a fresh nonce) on the accepted socket `fd` without
  // waiting. Returns 0, kNetConnectionLost, or kNetSocketError (no nonce to
  // be had, or a socket that would not take the 64 bytes at once).
  unsigned int Begin(int fd);

  // Takes what `fd` holds now, without waiting and never a byte beyond the
  // attach frame. A first frame that is not an attach, or whose header
  // announces a body beyond kNetMaxAttachBody, fails from its header, its
  // body unread. Failures: kNetConnectionLost (the peer closed),
  // kNetMalformed, kNetTooLarge, kNetSocketError.
  Step Continue(int fd, unsigned int* code);

  // Once Continue() said kComplete: checks that the record decodes, then the
  // proof under `key` in constant time, and only then fills *record.
  // Returns 0; kNetMalformed for a record that does not decode; or
  // kNetKeyRefused with *refusal saying whether the proof was missing or
  // wrong (never what it held).
  unsigned int Finish(const NetKey& key, kzsAttachRecord* record, std::string* refusal);

  // Sends the answer to an attach (`code` 0 accepts it) with this side's
  // protocol `version`, without waiting. Returns 0, kNetConnectionLost, or
  // kNetSocketError (a socket that would not take it at once).
  static unsigned int Answer(int fd, unsigned int code, unsigned int version);

 private:
  unsigned char nonce_[kNetNonceBytes] = {};
  NetFrameHeader header_ = {};
  size_t header_got_ = 0;
  // Allocated once the header holds, at the size it announces (at most
  // kNetMaxAttachBody): a silent peer costs no body.
  std::unique_ptr<char[]> body_;
  size_t body_got_ = 0;
};

}  // namespace kzplatform

#endif  // KZ_PLATFORM_NET_ATTACH_H_
