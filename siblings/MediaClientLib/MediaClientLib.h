// MediaClientLib: the media-management client side of the install manager:
// the NDMP hosts registered for a client (table MMNDMPHostInfo). Opened by
// its platform file name; each entry is looked up by its name.
//
// The entries take no transaction: their statements join the calling
// thread's open transaction when it has one (a removal's), else run in a
// transaction of their own. The fault plan makes an entry answer the armed
// code under "sib.<entry name>".
#ifndef KZ_SIBLINGS_MEDIACLIENTLIB_H_
#define KZ_SIBLINGS_MEDIACLIENTLIB_H_

// The host record the entries take: the host's name, NUL-terminated.
struct MMNDMPHostRecord_t {
  char hostName[264];
};
static_assert(sizeof(MMNDMPHostRecord_t) == 264, "264 bytes");

// Operation of mmndmpDeleteNDMPHost: remove the NDMP host rows of the
// client that carry the record's host name. Only those: the entry is handed
// one host record, and the client's other NDMP hosts belong to their own
// agents, which remove them when they go.
constexpr int kMMNDMPDeleteClientHosts = 5;

extern "C" {

// Carries out `operation` (kMMNDMPDeleteClientHosts) for client `clientId`
// and the host named in `host`. 0 when rows were removed, 1 when there was
// none to remove, -1 for a missing record, an unknown operation or a
// database failure.
int mmndmpDeleteNDMPHost(int clientId, MMNDMPHostRecord_t* host, int operation);

}  // extern "C"

#endif  // KZ_SIBLINGS_MEDIACLIENTLIB_H_
