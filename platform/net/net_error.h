// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// Results of the network session: the error object every session call
// returns, the status record of an abort, and the network error codes.
#ifndef KZ_PLATFORM_NET_ERROR_H_
#define KZ_PLATFORM_NET_ERROR_H_

#include <cstdint>
#include <string>

namespace kzplatform {

// Network error codes. A refused or dropped connection is always
// kNetConnectionLost; the others name what went wrong.
constexpr unsigned int kNetConnectionLost = 0x9000025;     // refused, reset or closed by the peer
constexpr unsigned int kNetUnexpectedMessage = 0x900001d;  // the peer cannot serve this message
constexpr unsigned int kNetNotConnected = 0x9000010;       // the session is not attached
constexpr unsigned int kNetMalformed = 0x9000011;    // a frame or message that does not decode
constexpr unsigned int kNetTooLarge = 0x9000012;     // fixed part or message beyond the limits
constexpr unsigned int kNetTimeout = 0x9000013;      // the time limit ran out
constexpr unsigned int kNetUnknownHost = 0x9000014;  // the host name does not resolve
constexpr unsigned int kNetNoService = 0x9000015;    // the service key has no port in the settings
constexpr unsigned int kNetBadArgument = 0x9000016;  // a null or inconsistent argument
constexpr unsigned int kNetAttachRefused = 0x9000017;  // the host refused the attach
constexpr unsigned int kNetSocketError = 0x9000018;    // any other socket failure
// The host refused the attach: it carried no proof of the instance key, or a wrong one.
constexpr unsigned int kNetKeyRefused = 0x9000019;
// The initiator could not read the instance key, so it cannot prove an attach.
constexpr unsigned int kNetKeyUnreadable = 0x900001a;

// A short description of a network code ("" for codes that are not ours).
const char* NetErrorText(unsigned int code);

}  // namespace kzplatform

// Result of a network or library-loading call: success, or an error code with
// its text.
class CZhError {
 public:
  CZhError() = default;
  // An error with `code` (0 is success) and the code's own text.
  explicit CZhError(unsigned int code);
  // An error with `code` and `text`.
  CZhError(unsigned int code, std::string text);

  bool Success() const { return code_ == 0; }
  bool IsError() const { return code_ != 0; }
  unsigned int GetErrorCode() const { return code_; }
  // The error's text; "" on success. Valid while this object lives unchanged.
  const char* AsString() const { return text_.c_str(); }

  // Makes this object a success again.
  void Clear() {
    code_ = 0;
    text_.clear();
  }

 private:
  unsigned int code_ = 0;
  std::string text_;
};

// Status handed to the peer when a session is aborted.
struct kzsStatus {
  int32_t status = 0;
  uint64_t errorCode = 0;
  int32_t severity = 0;
};

#endif  // KZ_PLATFORM_NET_ERROR_H_
