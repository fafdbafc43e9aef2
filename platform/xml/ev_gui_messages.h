// Component platform/xml: stands in for the XML message library of the GUI messages.
// The GUI family's message classes the install manager answers with: thin
// wrappers over CNMessageBase (family 13) that fix their class number and,
// for a list reply, its list. Fields are set through the base.
#ifndef KZ_PLATFORM_EV_GUI_MESSAGES_H_
#define KZ_PLATFORM_EV_GUI_MESSAGES_H_

#include "platform/xml/cn_message.h"

namespace EVGui {

// The reply to the request for the operating-system type list: field 1 is
// the list (kind 1, list type 0xd000661, key 0xe968f5) of OSIdType items.
class GetOSTypeListResp : public CNMessageBase {
 public:
  GetOSTypeListResp() : CNMessageBase(13, 172) { setList(1, 1, 0xd000661, 0xe968f5, 1); }
  GetOSTypeListResp(const GetOSTypeListResp& other) = default;
  ~GetOSTypeListResp() override = default;
};

// One operating system of that list: field 1 its id, field 2 its type code.
class OSIdType : public CNMessageBase {
 public:
  OSIdType() : CNMessageBase(13, 795) {}
  OSIdType(const OSIdType& other) = default;
  ~OSIdType() override = default;
};

}  // namespace EVGui

#endif  // KZ_PLATFORM_EV_GUI_MESSAGES_H_
