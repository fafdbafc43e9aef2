// Component platform/net: stands in for the closed network-session library, over TCP on loopback.
// Address texts and host names of the network library: an IPv4 address from
// its dotted text, and the host name the resolver knows for an address.
// Both are safe on many threads at once (no static storage).
#ifndef KZ_PLATFORM_NET_NAMES_H_
#define KZ_PLATFORM_NET_NAMES_H_

#include <netinet/in.h>

#include <cstddef>

// Parses the dotted IPv4 text `text` ("192.0.2.7") into *address. Returns 0
// when the text is a valid address; non-zero (address unchanged) for any
// other text, or a null argument.
int ZHNET_str2ip(const char* text, struct in_addr* address);

// Writes the host name the resolver gives for *address into `buffer` of
// `size` bytes, terminated. Returns 0 on success; non-zero (buffer emptied
// when there is one) when no name is known for the address, the name does
// not fit, or an argument is null or empty.
int ZHNET_ip2name(const struct in_addr* address, char* buffer, size_t size);

#endif  // KZ_PLATFORM_NET_NAMES_H_
