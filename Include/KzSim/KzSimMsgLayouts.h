// The owned pointers of the catalogue's messages, as the network session's
// codec must know them to carry texts and lists (platform/net/net_codec.h).
//
// Every message type of the catalogue is registered at load, with its
// structure's size and owned pointers, from its description in the table of
// frame/KzSimMsgDesc.cc (Include/KzSim/KzSimMsgDesc.h). A message type added
// later is described in that table, or registered from its own source file
// with a SimMsgLayoutRegistrar at namespace scope:
//
//   static const SimMsgLayoutRegistrar kReg(SIM_RSP_EnableGlobalFilter,
//                                           simCommonReplyLayout(32));
#ifndef KZSIM_KZSIMMSGLAYOUTS_H_
#define KZSIM_KZSIMMSGLAYOUTS_H_

#include <cstddef>

#include "platform/net/net_codec.h"

// Registers the layout of every described message type. Returns true when every one was
// accepted. Runs at load; calling it again changes nothing.
bool simRegisterMessageLayouts();

// Layout of a reply of `size` bytes with the common header: status at 0, the
// error text's length (with its NUL) at 8, the owned error text at 16, the
// error code at 24.
kzplatform::NetLayout simCommonReplyLayout(size_t size);
// Layout of a reply of `size` bytes with the error code first: status at 0,
// error code at 8, the error text's length at 16, the owned error text at 24.
kzplatform::NetLayout simErrorFirstReplyLayout(size_t size);

// Registers one layout when built (for registrations at namespace scope).
struct SimMsgLayoutRegistrar {
  SimMsgLayoutRegistrar(unsigned long type, const kzplatform::NetLayout& layout);
  bool registered;
};

#endif  // KZSIM_KZSIMMSGLAYOUTS_H_
