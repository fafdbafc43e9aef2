// The descriptions of the catalogue's message types (Include/KzSim/KzSimMsgDesc.h).
#include "KzSim/KzSimMsgDesc.h"

#include "KzSim/KzSimTypeDefs.h"

// Describes message types as data: an entry pairs a type with the struct that carries it and with
// the members worth naming, some flagged as status, error code or secret. The type is the key, not
// the struct: SIM_GetClientInfoReq_t serves the requests for client information, patch information
// and time zone alike. simFindMessageDesc goes from a type to its entry, and simNetLayout turns an
// entry into a layout. A member that the layout must treat as a text, name or list has to be named
// in the entry, since simNetLayout learns nothing else of the struct but its size.
const std::vector<SimMsgDesc>& simMessageDescs() {
  // Built once, at the first call: C++ makes threads that arrive meanwhile wait until it is
  // complete, and an exception while building leaves it for the next call to try again. Being
  // const, it is then read without a lock. The vector is never resized, so the address of an
  // element holds until static objects are destroyed at exit. OSText and SPText are entered
  // through simField directly, with the names osText and spText written out, where other members
  // go through the SIM_ macros.
  static const std::vector<SimMsgDesc> kDescs = {
      // ---- Operating-system lookups (info/KzSimOSLookup.cc).
      SIM_MESSAGE(SIM_REQ_OSLookup, SIM_OSLookupReq_t),
      SIM_MESSAGE(SIM_RSP_OSLookup, SIM_OSLookupRsp_t, SIM_FIELD(status, kSimStatus),
                  SIM_FIELD(osId), SIM_FIELD(osType), SIM_FIELD(osFamily, kSimJsonOnly),
                  SIM_FIELD(vendorId, kSimJsonOnly), SIM_FIELD(vendor, kSimJsonOnly),
                  SIM_FIELD(name), SIM_FIELD(release), SIM_FIELD(osVersion)),
      SIM_MESSAGE(SIM_REQ_SystemOSLookup, SIM_SystemOSLookupReq_t),
      SIM_MESSAGE(SIM_RSP_SystemOSLookup, SIM_SystemOSLookupRsp_t, SIM_FIELD(status, kSimStatus),
                  SIM_FIELD(systemOSId), SIM_FIELD(hardwareId), SIM_FIELD(osId),
                  SIM_FIELD(hardwareVendorId, kSimJsonOnly), SIM_FIELD(hardwareName)),
      SIM_MESSAGE(SIM_REQ_SystemOSLookupV2, SIM_SystemOSLookupReqV2_t),
      SIM_MESSAGE(SIM_RSP_SystemOSLookupV2, SIM_SystemOSLookupRspV2_t),
      // ---- Network interfaces, Tessary, client validity and removal.
      SIM_MESSAGE(SIM_REQ_NetworkInterface, SIM_NetworkInterfaceReq_t),
      SIM_MESSAGE(SIM_RSP_NetworkInterface, SIM_NetworkInterfaceRsp_t),
      SIM_MESSAGE(SIM_REQ_Tessary, SIM_TessaryReq_t),
      SIM_MESSAGE(SIM_RSP_Tessary, SIM_TessaryRsp_t),
      SIM_MESSAGE(SIM_REQ_ValidClient, SIM_ValidClientReq_t),
      // LastError is 50193 in a success reply for an unknown client.
      SIM_MESSAGE(SIM_RSP_ValidClient, SIM_ValidClientRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimResult), SIM_FIELD(TessaryId), SIM_FIELD(ClientId),
                  SIM_FIELD(NumberOfApplicationIds)),
      // The removal requests (removal/KzSimRemovalRequests.cc).
      SIM_MESSAGE(SIM_REQ_DeleteClient, SIM_DeleteClientReq_t),
      SIM_MESSAGE(SIM_RSP_DeleteClient, SIM_DeleteClientRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimErrorCode)),
      SIM_MESSAGE(SIM_REQ_UnInstallZYR, SIM_DeleteClientV2Req_t),
      SIM_MESSAGE(SIM_RSP_UnInstallZYR, SIM_DeleteClientV2Rsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimErrorCode)),
      SIM_MESSAGE(SIM_REQ_UnInstallZYRV2, SIM_DeleteClientV3Req_t),
      SIM_MESSAGE(SIM_RSP_UnInstallZYRV2, SIM_DeleteClientV3Rsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimErrorCode)),
      // ---- Data pipe interface, client information.
      SIM_MESSAGE(SIM_REQ_GetDataPipeInterfaceName, SIM_GetDataPipeInterfaceNameReq_t),
      SIM_MESSAGE(SIM_RSP_GetDataPipeInterfaceName, SIM_GetDataPipeInterfaceNameRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(LastError, kSimErrorCode),
                  SIM_FIELD(DataPipeInterfaceName)),
      // Client information requests (info/KzSimClientInfo.cc).
      SIM_MESSAGE(SIM_REQ_GetClientInfo, SIM_GetClientInfoReq_t),
      SIM_MESSAGE(SIM_RSP_GetClientInfo, SIM_GetClientInfoRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimErrorCode), SIM_FIELD(RemotePlatformType),
                  SIM_FIELD(ClientName), SIM_FIELD(BaseInstallDir), SIM_FIELD(RemoteHostName),
                  SIM_FIELD(JobResultsDir), SIM_FIELD(IndexCacheDir), SIM_FIELD(LogFilesDir)),
      SIM_MESSAGE(SIM_REQ_GetClientInfoV2, SIM_GetClientInfoV2Req_t,
                  SIM_TEXT(ClientName, ClientNameLen), SIM_TEXT(HostName, HostNameLen)),
      SIM_MESSAGE(SIM_RSP_GetClientInfoV2, SIM_GetClientInfoV2Rsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimErrorCode), SIM_FIELD(RemotePlatformType),
                  SIM_FIELD(ClientName), SIM_FIELD(BaseInstallDir), SIM_FIELD(RemoteHostName),
                  SIM_FIELD(JobResultsDir), SIM_FIELD(IndexCacheDir), SIM_FIELD(LogFilesDir)),
      SIM_MESSAGE(SIM_REQ_GetClientPatchInfo, SIM_GetClientInfoReq_t),
      SIM_MESSAGE(SIM_RSP_GetClientPatchInfo, SIM_GetClientPatchInfoRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(LastError, kSimErrorCode),
                  SIM_FIELD(PatchList)),
      SIM_MESSAGE(SIM_REQ_GetClientTimeZoneInfo, SIM_GetClientInfoReq_t),
      SIM_MESSAGE(SIM_RSP_GetClientTimeZoneInfo, SIM_GetClientTimeZoneInfoRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(LastError, kSimErrorCode),
                  SIM_SUBFIELD(TimeZoneInfo, Bias), SIM_SUBFIELD(TimeZoneInfo, StandardName),
                  SIM_SUBFIELD(TimeZoneInfo, StandardBias),
                  SIM_SUBFIELD(TimeZoneInfo, DaylightName),
                  SIM_SUBFIELD(TimeZoneInfo, DaylightBias)),
      SIM_MESSAGE(SIM_REQ_JobsInProgress, SIM_JobsInProgressReq_t),
      // A failure answers JobStatus 1 too: the client counts as busy.
      SIM_MESSAGE(SIM_RSP_JobsInProgress, SIM_JobsInProgressRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimErrorCode), SIM_FIELD(JobStatus)),
      SIM_MESSAGE(SIM_REQ_JobsInProgressV2, SIM_JobsInProgressV2Req_t),
      SIM_MESSAGE(SIM_RSP_JobsInProgressV2, SIM_JobsInProgressV2Rsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(LastError, kSimErrorCode),
                  SIM_FIELD(JobStatus)),
      // ---- Release version (info/KzSimReleaseVersion.cc).
      SIM_MESSAGE(SIM_REQ_GetCSReleaseVersion, SIM_GetCSReleaseVersionReq_t),
      SIM_MESSAGE(SIM_RSP_GetCSReleaseVersion, SIM_GetCSReleaseVersionRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(LastError, kSimErrorCode),
                  SIM_FIELD(Version, kSimBare)),
      SIM_MESSAGE(SIM_REQ_NASClientConfigured, SIM_ArchiveGroupPresentReq_t),
      SIM_MESSAGE(SIM_RSP_NASClientConfigured, SIM_ArchiveGroupPresentRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(LastError, kSimErrorCode),
                  SIM_FIELD(ArchiveGroupConfigured)),
      // The password travels inline and is never printed.
      SIM_MESSAGE(SIM_REQ_GetMAIndexCacheUserInfo, SIM_GetMAIndexCacheUserInfoReq_t),
      SIM_MESSAGE(SIM_RSP_GetMAIndexCacheUserInfo, SIM_GetMAIndexCacheUserInfoRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(LastError, kSimErrorCode),
                  SIM_FIELD(RemotePlatformType), SIM_FIELD(UserName)),
      SIM_MESSAGE(SIM_REQ_GetOEMInfo, SIM_GetOEMInfoReq_t),
      SIM_MESSAGE(SIM_REQ_GetOEMInfoV2, SIM_GetOEMInfoReq_t),
      // OEM information (info/KzSimOEMAndJobStatus.cc), and the installed-client count.
      SIM_MESSAGE(SIM_RSP_GetOEMInfo, SIM_GetOEMInfoRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(ErrorCode, kSimErrorCode), SIM_FIELD(OemId),
                  SIM_TEXT(OemName, OemNameLen)),
      SIM_MESSAGE(SIM_RSP_GetOEMInfoV2, SIM_GetOEMInfoV2Rsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(ErrorCode, kSimErrorCode), SIM_FIELD(OemId),
                  SIM_TEXT(OemName, OemNameLen), SIM_FIELD(OemFlag)),
      SIM_MESSAGE(SIM_REQ_GetNumOfClientsInstalled, SIM_GetNumClientsInstalledOnCSReq_t),
      SIM_MESSAGE(SIM_RSP_GetNumOfClientsInstalled, SIM_GetNumClientsInstalledOnCSRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(ErrorCode, kSimErrorCode), SIM_FIELD(Count)),
      SIM_MESSAGE(SIM_REQ_GetOSandSPInfo, SIM_OSandSPinfoReq_t),
      SIM_MESSAGE(SIM_RSP_GetOSandSPInfo, SIM_OSandSPinfoRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimErrorCode),
                  simField<decltype(SimMsg_::OSText)>("osText", offsetof(SimMsg_, OSText)),
                  simField<decltype(SimMsg_::SPText)>("spText", offsetof(SimMsg_, SPText))),
      SIM_MESSAGE(SIM_REQ_SetMAIndexCacheDirInRegistry, SIM_SetMAIndexCacheDirReq_t,
                  SIM_FIELD(IndexCacheDir)),
      SIM_MESSAGE(SIM_RSP_SetMAIndexCacheDirInRegistry, SIM_SetMAIndexCacheDirRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(LastError, kSimErrorCode)),
      // ---- Freshly installed on or before a release (install/KzSimFreshInstall.cc).
      SIM_MESSAGE(SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease,
                  SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t, SIM_FIELD(ClientName)),
      // A non-zero error code fails the request whatever its status.
      SIM_MESSAGE(SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease,
                  SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(ErrorCode, kSimStatus | kSimErrorCode),
                  SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText), SIM_FIELD(FreshInstall),
                  SIM_FIELD(UpgradeTime)),
      // ---- Client names and identity (info/KzSimClientNames.cc).
      SIM_MESSAGE(SIM_REQ_GetHostNameInfo, SIM_GetClientNameInfoReq_t,
                  SIM_TEXT(ShortName, ShortNameLen), SIM_TEXT(HostName, HostNameLen)),
      // The code is the name code on success and the error code on failure.
      SIM_MESSAGE(SIM_RSP_GetHostNameInfo, SIM_GetClientNameInfoRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_TEXT(ShortName, ShortNameLen),
                  SIM_TEXT(HostName, HostNameLen), SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(Code, kSimResult)),
      SIM_MESSAGE(SIM_REQ_SetHostNameInfo, SIM_SetClientNameInfoReq_t,
                  SIM_TEXT(ShortName, ShortNameLen), SIM_TEXT(HostName, HostNameLen)),
      SIM_MESSAGE(SIM_RSP_SetHostNameInfo, SIM_SetClientNameInfoRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(ErrorCode, kSimErrorCode)),
      SIM_MESSAGE(SIM_REQ_GetClientIdFromHostName, SIM_GetClientIdReq_t,
                  SIM_TEXT(HostName, HostNameLen)),
      SIM_MESSAGE(SIM_RSP_GetClientIdFromHostName, SIM_GetClientIdRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(ErrorCode, kSimErrorCode), SIM_FIELD(ClientId)),
      SIM_MESSAGE(SIM_REQ_GetAllNetwareClientNames, SIM_GetAllNetwareClientNamesReq_t),
      SIM_MESSAGE(SIM_RSP_GetAllNetwareClientNames, SIM_GetAllNetwareClientNamesRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(ErrorCode, kSimErrorCode), SIM_FIELD(Count),
                  SIM_LIST(Names, Count, SIM_MAX_NETWARE_CLIENT_NAMES, SIM_NetwareClientName_t,
                           SIM_NAME(Name, NameLen))),
      SIM_MESSAGE(SIM_REQ_CheckIfClientExists, SIM_CheckIfClientExistsReq_t,
                  SIM_TEXT(ClientName, ClientNameLen), SIM_TEXT(HostName, HostNameLen)),
      SIM_MESSAGE(SIM_RSP_CheckIfClientExists, SIM_CheckIfClientExistsRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(Exists)),
      SIM_MESSAGE(SIM_REQ_ConfigDeConfigAppType, SIM_ConfigDeConfigAppTypeReq_t,
                  SIM_TEXT(ClientName, ClientNameLen)),
      SIM_MESSAGE(SIM_RSP_ConfigDeConfigAppType, SIM_ConfigDeConfigAppTypeRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(ErrorCode, kSimErrorCode),
                  SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText)),
      // ---- Tessary and Vurozir information (info/KzSimServerUtil.cc).
      SIM_MESSAGE(SIM_REQ_GetTessaryInfo, SIM_GetTessaryInfoReq_t),
      SIM_MESSAGE(SIM_RSP_GetTessaryInfo, SIM_GetTessaryInfoRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimErrorCode), SIM_FIELD(TessaryId),
                  SIM_FIELD(TessaryName)),
      SIM_MESSAGE(SIM_REQ_GetVurozirrInfo, SIM_GetVurozirrInfoReq_t),
      SIM_MESSAGE(SIM_RSP_GetVurozirrInfo, SIM_GetVurozirrInfoRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_FIELD(LastError, kSimErrorCode), SIM_FIELD(ClientId), SIM_FIELD(ShortName),
                  SIM_FIELD(HostName), SIM_FIELD(Version)),
      // ---- Client configuration exchanges.
      SIM_MESSAGE(SIM_REQ_SetClientInfoV4, SIM_SetClientInfoV4Req_t,
                  SIM_TEXT(NetworkPassword, NetworkPasswordLen, kSimSecret),
                  SIM_FIELD(ClientHostName), SIM_FIELD(VurozirHostName)),
      SIM_MESSAGE(SIM_RSP_SetClientInfoV4, SIM_SetClientInfoV4Rsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(ErrorCode, kSimErrorCode)),
      SIM_MESSAGE(SIM_REQ_GetClientConfigInfo, SIM_GetClientConfigInfoReq_t),
      SIM_MESSAGE(SIM_RSP_GetClientConfigInfo, SIM_GetClientConfigInfoRsp_t),
      SIM_MESSAGE(SIM_REQ_DockClient, SIM_DockClientReq_t, SIM_FIELD(ClientName),
                  SIM_FIELD(HostName), SIM_FIELD(VurozirHostName), SIM_FIELD(Guid),
                  SIM_FIELD(EncPassword, kSimSecret)),
      SIM_MESSAGE(SIM_RSP_DockClient, SIM_DockClientRsp_t, SIM_TEXT(Msg, MsgCapacity),
                  SIM_FIELD(HostName)),
      SIM_MESSAGE(SIM_REQ_IsClientReleaseSupported, SIM_IsClientReleaseSupportedReq_t,
                  SIM_FIELD(Release)),
      SIM_MESSAGE(SIM_RSP_IsClientReleaseSupported, SIM_IsClientReleaseSupportedRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(ErrorCode, kSimErrorCode),
                  SIM_FIELD(Supported)),
      // ---- Requests of the host's own.
      SIM_MESSAGE(KZH_REQ_InstallClient, KZH_InstallClientReq_t),
      SIM_MESSAGE(KZH_RSP_InstallClient, KZH_InstallClientRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(ErrorCode, kSimErrorCode), SIM_FIELD(ClientId), SIM_FIELD(NewClient),
                  SIM_LIST(Agents, AgentCount, KZH_MAX_INSTALL_AGENTS, KZH_InstalledAgent_t,
                           SIM_FIELD(AppType), SIM_FIELD(AppNumber), SIM_FIELD(NewInstanceId),
                           SIM_FIELD(ReInstallNotDeleted))),
      SIM_MESSAGE(KZH_REQ_DeConfigureClient, KZH_DeConfigureClientReq_t),
      SIM_MESSAGE(KZH_RSP_DeConfigureClient, KZH_DeConfigureClientRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(LastError, kSimErrorCode),
                  SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText)),
      // ---- Removal refusal checks (removal/KzSimRefusalExchanges.cc).
      SIM_MESSAGE(SIM_REQ_CheckForMKAssocs, SIM_CheckMKSCAssocsReq_t,
                  SIM_TEXT(ClientNetHostName, ClientNameLen)),
      SIM_MESSAGE(SIM_RSP_CheckForMKAssocs, SIM_CheckMKSCAssocsRsp_t, SIM_FIELD(Status, kSimStatus),
                  SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(ErrorCode, kSimErrorCode), SIM_FIELD(Count)),
      SIM_MESSAGE(SIM_REQ_CheckIfZYRCanBeUnInstalled, SIM_CheckIfNASCanBeUnInstalledReq_t,
                  SIM_TEXT(ClientNetHostName, ClientNameLen)),
      // Success prints errorCode 0: the agent may go.
      SIM_MESSAGE(SIM_RSP_CheckIfZYRCanBeUnInstalled, SIM_CheckIfNASCanBeUnInstalledRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText),
                  SIM_FIELD(ErrorCode, kSimResult)),
      SIM_MESSAGE(SIM_REQ_CheckForFileRepSets, SIM_CheckForFileRepSetsReq_t,
                  SIM_TEXT(ClientNetHostName, ClientNameLen)),
      SIM_MESSAGE(
          SIM_RSP_CheckForFileRepSets, SIM_CheckForFileRepSetsRsp_t, SIM_FIELD(Status, kSimStatus),
          SIM_TEXT(ErrorText, ErrorTextLen, kSimErrorText), SIM_FIELD(ErrorCode, kSimErrorCode),
          SIM_FIELD(Count),
          SIM_LIST(List, Count, SIM_MAX_REPSET_ASSOCS, SIM_RepSetAssocList_t, SIM_FIELD(Id1),
                   SIM_FIELD(Id2), SIM_FIELD(Id3), SIM_NAME(Name1, Name1Len),
                   SIM_NAME(Name2, Name2Len), SIM_NAME(Name3, Name3Len))),
      // ---- Replication policies (install/KzSimReplicationPolicies.cc): a
      // non-zero result fails the request; the message says why.
      SIM_MESSAGE(SIM_REQ_GetReplicationPolicies, SIM_GetReplicationPoliciesReq_t),
      SIM_MESSAGE(SIM_RSP_GetReplicationPolicies, SIM_GetReplicationPoliciesResp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_TEXT(Message, MessageLen, kSimErrorText),
                  SIM_FIELD(Result, kSimStatus | kSimErrorCode), SIM_FIELD(NumPolicies),
                  SIM_LIST(Policies, PolicyCount, SIM_MAX_REP_POLICIES, SIM_RepPolicy_t,
                           SIM_FIELD(PolicyName))),
      SIM_MESSAGE(SIM_REQ_ConfRepSetFromPolicy, SIM_ConfRepsetFromPolicyReq_t,
                  SIM_FIELD(ClientName), SIM_FIELD(PolicyName), SIM_FIELD(DestinationClientName)),
      SIM_MESSAGE(SIM_RSP_ConfRepSetFromPolicy, SIM_ConfRepsetFromPolicyResp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_TEXT(Message, MessageLen, kSimErrorText),
                  SIM_FIELD(Result, kSimStatus | kSimErrorCode)),
      // ---- Configured-subclient check (removal/KzSimConfiguredSC.cc).
      SIM_MESSAGE(SIM_REQ_CheckForConfiguredSC, SIM_CheckConfSCReq_t, SIM_FIELD(ClientName),
                  SIM_FIELD(InstanceName)),
      SIM_MESSAGE(SIM_RSP_CheckForConfiguredSC, SIM_CheckConfSCRsp_t,
                  SIM_FIELD(Status, kSimStatus), SIM_FIELD(ErrorCode, kSimErrorCode),
                  SIM_FIELD(ValidCount), SIM_FIELD(InvalidCount)),
  };
  // Returned by reference, not as a copy, because simFindMessageDesc hands out addresses of the
  // elements; into a copy those would dangle as soon as the copy was gone. It also spares each
  // lookup a copy of the whole table with its field lists.
  return kDescs;
}

// Searches the table from the front and returns the first entry of the type, or null when there is
// none, so a caller has to test the result before using it. The entry belongs to the table and
// must not be deleted. If two entries had the same type, the later one would never be found, so a
// new message needs a type of its own. Nothing is cached: the cost of a lookup grows with the
// entry's place in the table, one comparison for SIM_REQ_OSLookup at the front and a full pass for
// an unknown type.
const SimMsgDesc* simFindMessageDesc(unsigned long type) {
  // The loop variable has to stay a reference: with a copy, the address returned below would be
  // that of a local that ends with the loop.
  for (const SimMsgDesc& desc : simMessageDescs()) {
    // The whole number is compared, with no masking or ranges, so a request and its reply are
    // found separately. SIM_REQ_Tessary, for example, does not lead to the entry of
    // SIM_RSP_Tessary.
    if (desc.type == type) return &desc;
  }
  // Reached only after every entry was compared. An unknown type is an ordinary outcome here:
  // nothing is logged and no error is set, so reporting it is left to the caller.
  return nullptr;
}

// Builds the layout of one message struct from its description: the size first, then one part for
// each text, C string, name or list among the fields, in the order of the table. Fields of other
// kinds add nothing and are covered by the size alone. Flags are not looked at, so a text marked
// kSimSecret or kSimErrorText is laid out like any other; the flags do not change what the layout
// holds. The layout is built anew at each call, lists included, so a caller that needs it often
// may want to keep the result.
kzplatform::NetLayout simNetLayout(const SimMsgDesc& desc) {
  // The size is that of the whole struct, so members that the entry does not name are still
  // counted in it. For an entry without fields, such as SIM_REQ_Tessary, the loop below does
  // nothing and this size is the whole layout.
  kzplatform::NetLayout layout(desc.size);
  // A field has one kind, so at most one of the four tests below holds for it and their order does
  // not matter. A new kind that needs its own part in the layout needs a test here as well;
  // without one it would be passed over silently.
  for (const SimField& f : desc.fields) {
    // A text is given by two offsets within the struct, that of the text member and that of its
    // length member, as with ErrorText and ErrorTextLen. Both are offsets, not values: the actual
    // length differs from message to message and is not known when the layout is built.
    if (f.kind == SimFieldKind::kText) layout.Text(f.offset, f.len_offset);
    // A C string has no length member, so only its own offset is passed; len_offset has no part in
    // this kind.
    if (f.kind == SimFieldKind::kCString) layout.CString(f.offset);
    // A name takes the same two offsets as a text but is registered through a call of its own, so
    // the two kinds stay distinct in the layout and must not be merged here. In the table SIM_NAME
    // is used only for the elements of lists, such as Name with NameLen in
    // SIM_NetwareClientName_t.
    if (f.kind == SimFieldKind::kName) layout.Name(f.offset, f.len_offset);
    // The element pointer is followed in the next step, so a list without an element description
    // is left out of the layout instead of being dereferenced as null.
    if (f.kind == SimFieldKind::kList && f.element != nullptr) {
      // For a list, len_offset is the place of the member that counts the elements, count_width
      // the width of that member and max_count the upper limit given in the table. The element is
      // a description itself, so the same function lays it out. For SIM_RSP_CheckForFileRepSets
      // the outer call adds ErrorText and then List, counted by Count and limited by
      // SIM_MAX_REPSET_ASSOCS, while the inner call starts from the size of one
      // SIM_RepSetAssocList_t and adds Name1, Name2 and Name3. The recursion ends because no
      // element in the table holds a list; a description that led back to itself would never end.
      layout.List(f.offset, f.len_offset, f.count_width, f.max_count, simNetLayout(*f.element));
    }
  }
  // Complete only here, after the last field: an inner call returns its finished element layout to
  // the List call of the outer one, and the outermost call returns the layout of the whole
  // message.
  return layout;
}
