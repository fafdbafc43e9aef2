#include "KzSim/KzSimMsgLayouts.h"

#include "KzSim/KzSimMsgDesc.h"
#include "KzSim/KzSimTypeDefs.h"

using kzplatform::NetLayout;

kzplatform::NetLayout simCommonReplyLayout(size_t size) {
  return NetLayout(size).Text(offsetof(SIM_CommonRspHeader_t, ErrorText),
                              offsetof(SIM_CommonRspHeader_t, ErrorTextLen));
}

kzplatform::NetLayout simErrorFirstReplyLayout(size_t size) {
  return NetLayout(size).Text(offsetof(SIM_ErrorFirstRspHeader_t, ErrorText),
                              offsetof(SIM_ErrorFirstRspHeader_t, ErrorTextLen));
}

bool simRegisterMessageLayouts() {
  // Every described type is registered, those without owned pointers too:
  // the codec needs their size, so that a shorter message of the type is
  // refused rather than read as zeros.
  bool ok = true;
  try {
    for (const SimMsgDesc& desc : simMessageDescs()) {
      ok &= kzplatform::NetRegisterLayout(desc.type, simNetLayout(desc));
    }
  } catch (...) {
    ok = false;
  }
  return ok;
}

SimMsgLayoutRegistrar::SimMsgLayoutRegistrar(unsigned long type,
                                             const kzplatform::NetLayout& layout) {
  try {
    registered = kzplatform::NetRegisterLayout(type, layout);
  } catch (...) {
    registered = false;
  }
}
