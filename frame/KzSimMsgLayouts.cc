#include "KzSim/KzSimMsgLayouts.h"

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
  // Structures without owned pointers: the codec still needs their size, so
  // that a shorter message of the type is refused rather than read as zeros.
  struct Plain {
    unsigned long type;
    size_t size;
  };
  static const Plain kPlain[] = {
      {SIM_REQ_OSLookup, sizeof(SIM_OSLookupReq_t)},
      {SIM_RSP_OSLookup, sizeof(SIM_OSLookupRsp_t)},
      {SIM_REQ_SystemOSLookup, sizeof(SIM_SystemOSLookupReq_t)},
      {SIM_RSP_SystemOSLookup, sizeof(SIM_SystemOSLookupRsp_t)},
      {SIM_REQ_SystemOSLookupV2, sizeof(SIM_SystemOSLookupReqV2_t)},
      {SIM_RSP_SystemOSLookupV2, sizeof(SIM_SystemOSLookupRspV2_t)},
      {SIM_REQ_NetworkInterface, sizeof(SIM_NetworkInterfaceReq_t)},
      {SIM_RSP_NetworkInterface, sizeof(SIM_NetworkInterfaceRsp_t)},
      {SIM_REQ_Tessary, sizeof(SIM_TessaryReq_t)},
      {SIM_RSP_Tessary, sizeof(SIM_TessaryRsp_t)},
      {SIM_REQ_ValidClient, sizeof(SIM_ValidClientReq_t)},
      {SIM_RSP_ValidClient, sizeof(SIM_ValidClientRsp_t)},
      {SIM_REQ_DeleteClient, sizeof(SIM_DeleteClientReq_t)},
      {SIM_RSP_DeleteClient, sizeof(SIM_DeleteClientRsp_t)},
      {SIM_RSP_UnInstallZYR, sizeof(SIM_DeleteClientV2Rsp_t)},
      {SIM_RSP_UnInstallZYRV2, sizeof(SIM_DeleteClientV3Rsp_t)},
      {SIM_REQ_GetDataPipeInterfaceName, sizeof(SIM_GetDataPipeInterfaceNameReq_t)},
      {SIM_RSP_GetDataPipeInterfaceName, sizeof(SIM_GetDataPipeInterfaceNameRsp_t)},
      {SIM_REQ_GetClientInfo, sizeof(SIM_GetClientInfoReq_t)},
      {SIM_RSP_GetClientInfo, sizeof(SIM_GetClientInfoRsp_t)},
      {SIM_RSP_GetClientInfoV2, sizeof(SIM_GetClientInfoV2Rsp_t)},
      {SIM_REQ_GetClientPatchInfo, sizeof(SIM_GetClientInfoReq_t)},
      {SIM_RSP_GetClientPatchInfo, sizeof(SIM_GetClientPatchInfoRsp_t)},
      {SIM_REQ_GetClientTimeZoneInfo, sizeof(SIM_GetClientInfoReq_t)},
      {SIM_RSP_GetClientTimeZoneInfo, sizeof(SIM_GetClientTimeZoneInfoRsp_t)},
      {SIM_REQ_JobsInProgress, sizeof(SIM_JobsInProgressReq_t)},
      {SIM_RSP_JobsInProgress, sizeof(SIM_JobsInProgressRsp_t)},
      {SIM_RSP_JobsInProgressV2, sizeof(SIM_JobsInProgressV2Rsp_t)},
      {SIM_REQ_GetCSReleaseVersion, sizeof(SIM_GetCSReleaseVersionReq_t)},
      {SIM_RSP_GetCSReleaseVersion, sizeof(SIM_GetCSReleaseVersionRsp_t)},
      {SIM_REQ_NASClientConfigured, sizeof(SIM_ArchiveGroupPresentReq_t)},
      {SIM_RSP_NASClientConfigured, sizeof(SIM_ArchiveGroupPresentRsp_t)},
      {SIM_REQ_GetMAIndexCacheUserInfo, sizeof(SIM_GetMAIndexCacheUserInfoReq_t)},
      {SIM_RSP_GetMAIndexCacheUserInfo, sizeof(SIM_GetMAIndexCacheUserInfoRsp_t)},
      {SIM_REQ_GetOEMInfo, sizeof(SIM_GetOEMInfoReq_t)},
      {SIM_REQ_GetOEMInfoV2, sizeof(SIM_GetOEMInfoReq_t)},
      {SIM_REQ_GetOSandSPInfo, sizeof(SIM_OSandSPinfoReq_t)},
  };
  bool ok = true;
  try {
    for (const Plain& p : kPlain) ok &= kzplatform::NetRegisterLayout(p.type, NetLayout(p.size));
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
