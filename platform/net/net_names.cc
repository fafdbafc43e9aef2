#include "platform/net/net_names.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace {

constexpr int kInvalid = 1;
constexpr int kNoName = 2;

}  // namespace

int ZHNET_str2ip(const char* text, struct in_addr* address) {
  if (text == nullptr || address == nullptr) return kInvalid;
  struct in_addr parsed;
  if (::inet_pton(AF_INET, text, &parsed) != 1) return kInvalid;
  *address = parsed;
  return 0;
}

int ZHNET_ip2name(const struct in_addr* address, char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (address == nullptr || buffer == nullptr || size == 0) return kInvalid;
  struct sockaddr_in sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_addr = *address;
  // NI_NAMEREQD: an address without a name is a failure here, never its own
  // text, so that the caller decides what stands in for the name.
  const int rc = ::getnameinfo(reinterpret_cast<const struct sockaddr*>(&sa), sizeof(sa), buffer,
                               static_cast<socklen_t>(size), nullptr, 0, NI_NAMEREQD);
  if (rc != 0) {
    buffer[0] = '\0';
    return kNoName;
  }
  return 0;
}
