#include "KzSim/KzSimMsgLayouts.h"

#include "KzSim/KzSimTypeDefs.h"

using kzplatform::NetLayout;

kzplatform::NetLayout simCommonReplyLayout(size_t size) { return NetLayout(size).Text(16, 8); }

kzplatform::NetLayout simErrorFirstReplyLayout(size_t size) { return NetLayout(size).Text(24, 16); }

bool simRegisterMessageLayouts() {
  bool ok = true;
  try {
    ok &= kzplatform::NetRegisterLayout(
        SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease,
        NetLayout(sizeof(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t))
            .CString(offsetof(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t, ClientName)));
    ok &= kzplatform::NetRegisterLayout(
        SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease,
        NetLayout(sizeof(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t))
            .Text(offsetof(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t, ErrorText),
                  offsetof(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t, ErrorTextLen)));
    ok &= kzplatform::NetRegisterLayout(SIM_REQ_GetClientInfoV2,
                                        NetLayout(sizeof(SIM_GetClientInfoV2Req_t))
                                            .Text(offsetof(SIM_GetClientInfoV2Req_t, ClientName),
                                                  offsetof(SIM_GetClientInfoV2Req_t, ClientNameLen))
                                            .Text(offsetof(SIM_GetClientInfoV2Req_t, HostName),
                                                  offsetof(SIM_GetClientInfoV2Req_t, HostNameLen)));
    ok &= kzplatform::NetRegisterLayout(SIM_RSP_GetOSandSPInfo,
                                        NetLayout(sizeof(SIM_OSandSPinfoRsp_t))
                                            .CString(offsetof(SIM_OSandSPinfoRsp_t, OSText))
                                            .CString(offsetof(SIM_OSandSPinfoRsp_t, SPText)));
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
