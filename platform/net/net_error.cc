/*
 * Turns network codes into fixed texts and builds error objects from them. An error made from a
 * code alone takes the table's text, or the code in hexadecimal when the table has none; one made
 * with a text keeps that text as given.
 */
#include "platform/net/net_error.h"

#include <cstdio>
#include <utility>

namespace kzplatform {

const char* NetErrorText(unsigned int code) {
  switch (code) {
    case kNetConnectionLost:
      return "The connection was refused or dropped by the peer";
    case kNetUnexpectedMessage:
      return "The peer cannot serve this message";
    case kNetNotConnected:
      return "The session is not attached";
    case kNetMalformed:
      return "Malformed network message";
    case kNetTooLarge:
      return "Network message too large";
    case kNetTimeout:
      return "The network operation timed out";
    case kNetUnknownHost:
      return "The host name does not resolve";
    case kNetNoService:
      return "No port is configured for the service";
    case kNetBadArgument:
      return "Invalid argument to a network call";
    case kNetAttachRefused:
      return "The host refused the attach";
    case kNetSocketError:
      return "Socket error";
    case kNetKeyRefused:
      return "The host refused the attach: no valid proof of the instance key";
    case kNetKeyUnreadable:
      return "The key of the instance could not be read";
    default:
      // Empty rather than null, because the CZhError constructor reads the first character without
      // a null check.
      return "";
  }
}

}  // namespace kzplatform

CZhError::CZhError(unsigned int code) : code_(code) {
  if (code_ == 0) return;
  const char* text = kzplatform::NetErrorText(code_);
  if (*text != '\0') {
    text_ = text;
  } else {
    // With a 32-bit code the longest result is 8 characters, 8 digits and the NUL, 17 bytes; code
    // 5 gives "Error 0x5".
    char buf[32];
    std::snprintf(buf, sizeof(buf), "Error 0x%x", code_);
    text_ = buf;
  }
}

CZhError::CZhError(unsigned int code, std::string text) : code_(code), text_(std::move(text)) {}
