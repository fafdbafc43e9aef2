/*
 * Tells a dispatcher which function answers each request type the host serves. An entry joins
 * three things: the number a peer sends, a label naming the answering method, and a function that
 * takes the session and the untyped request. Entries for library methods instantiate ReplyTo with
 * the request structure and the KZSim member to call; the OS lookup and the host's own install and
 * deconfigure requests supply plain functions instead. The service's main fills its dispatcher
 * here before it builds the server on it, so the entries are in place when listening starts.
 */
#include "reply_handlers.h"

#include "deconfigure_flow.h"
#include "install_flow.h"

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"

namespace kzhost {

namespace {

// The OS lookup maps new OS ids for older requesters: a peer that announced
// protocol version 14 gets the ids of version 13, every other peer (and one
// whose version cannot be read) the ids of 14 and later, as the library's
// own receive loop answers it.
bool ReplyOSLookupForPeer(KZSim& session, void* request) {
  // Zero stands for a version that is not known. It differs from 14, so such a peer falls into the
  // general case below.
  unsigned int version = 0;
  // The version is passed by reference, so a failing call could leave some other value in it.
  // Setting it back to 0 keeps a stray 14 from choosing the older ids for a peer whose version was
  // never read.
  if (session.GetProtocolVersion(version).IsError()) version = 0;
  // The test is for equality, not for a range: an announced 14 passes 13, while 13, 15 and the
  // unknown 0 all pass 14. Turning it into a less-or-equal test would change the answer for peers
  // below 14. The cast holds because this function is registered for SIM_REQ_OSLookup alone, whose
  // message is a SIM_OSLookupReq_t; the pointer is passed on without a null check here.
  return session.replyOSLookupNew(static_cast<SIM_OSLookupReq_t*>(request),
                                  version == 14 ? 13 : 14);
}

}  // namespace

// The dispatcher must not be null, as it is used without a check. Each request constant is named
// once below, so no entry relies on coming before or after another. To add a request, choose the
// constant, the structure its sender fills and the method together: the constant is a plain
// number, and nothing in the call ties it to the structure the bytes are read as.
void RegisterReplyHandlers(Dispatcher* dispatcher) {
  // This lookup cannot go through ReplyTo as the others do, because replyOSLookupNew takes a
  // second argument, the version worked out from the session. The label still names the library
  // method rather than the wrapper, so a search for the label leads to the code that builds the
  // answer.
  dispatcher->Register(SIM_REQ_OSLookup, "KZSim::replyOSLookupNew", &ReplyOSLookupForPeer);
  // The method is a template argument, so each ReplyTo instance is a function of its own with its
  // target fixed at compile time, and an entry needs no object or captured state. The label is a
  // string literal, which lives as long as the process.
  dispatcher->Register(SIM_REQ_SystemOSLookup, "KZSim::replySystemOSLookup",
                       &ReplyTo<SIM_SystemOSLookupReq_t, &KZSim::replySystemOSLookup>);
  // The second version has its own structure as well as its own number. The two entries must
  // change together with their structures: one version's bytes read through the other's layout
  // would give wrong fields.
  dispatcher->Register(SIM_REQ_SystemOSLookupV2, "KZSim::replySystemOSLookupV2",
                       &ReplyTo<SIM_SystemOSLookupReqV2_t, &KZSim::replySystemOSLookupV2>);
  dispatcher->Register(SIM_REQ_Tessary, "KZSim::replyTessary",
                       &ReplyTo<SIM_TessaryReq_t, &KZSim::replyTessary>);
  // Not to be confused with SIM_REQ_GetTessaryInfo further down: that is a separate request with
  // its own structure and method, despite the nearly equal name.
  dispatcher->Register(SIM_REQ_TessaryInfo, "KZSim::replyTessaryInfo",
                       &ReplyTo<SIM_TessaryInfoReq_t, &KZSim::replyTessaryInfo>);
  dispatcher->Register(SIM_REQ_GetCSReleaseVersion, "KZSim::replyGetCSReleaseVersion",
                       &ReplyTo<SIM_GetCSReleaseVersionReq_t, &KZSim::replyGetCSReleaseVersion>);
  dispatcher->Register(SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease,
                       "KZSim::replyIsClientFreshlyInstalledOnOrBeforeRelease",
                       &ReplyTo<SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t,
                                &KZSim::replyIsClientFreshlyInstalledOnOrBeforeRelease>);
  // The constant and the method say host name where the structure says client name. The same holds
  // for the set request that follows, so a search for one term finds half of the pair.
  dispatcher->Register(SIM_REQ_GetHostNameInfo, "KZSim::replyGetHostNameInfo",
                       &ReplyTo<SIM_GetClientNameInfoReq_t, &KZSim::replyGetHostNameInfo>);
  dispatcher->Register(SIM_REQ_SetHostNameInfo, "KZSim::replySetHostNameInfo",
                       &ReplyTo<SIM_SetClientNameInfoReq_t, &KZSim::replySetHostNameInfo>);
  dispatcher->Register(SIM_REQ_GetClientIdFromHostName, "KZSim::replyGetClientIdFromHostName",
                       &ReplyTo<SIM_GetClientIdReq_t, &KZSim::replyGetClientIdFromHostName>);
  dispatcher->Register(SIM_REQ_ValidClient, "KZSim::replyValidClient",
                       &ReplyTo<SIM_ValidClientReq_t, &KZSim::replyValidClient>);
  dispatcher->Register(
      SIM_REQ_GetAllNetwareClientNames, "KZSim::replyGetAllNetwareClientNames",
      &ReplyTo<SIM_GetAllNetwareClientNamesReq_t, &KZSim::replyGetAllNetwareClientNames>);
  // No request type of its own: peers send it as its reply type less one.
  dispatcher->Register(SIM_REQ_CheckIfClientExists, "KZSim::replyCheckIfClientExists",
                       &ReplyTo<SIM_CheckIfClientExistsReq_t, &KZSim::replyCheckIfClientExists>);
  dispatcher->Register(
      SIM_REQ_ConfigDeConfigAppType, "KZSim::replyConfigDeConfigAppType",
      &ReplyTo<SIM_ConfigDeConfigAppTypeReq_t, &KZSim::replyConfigDeConfigAppType>);
  // Client information requests: the answering machine's own facts.
  dispatcher->Register(SIM_REQ_GetClientInfo, "KZSim::replyGetClientInfo",
                       &ReplyTo<SIM_GetClientInfoReq_t, &KZSim::replyGetClientInfo>);
  dispatcher->Register(SIM_REQ_GetClientInfoV2, "KZSim::replyGetClientInfoV2",
                       &ReplyTo<SIM_GetClientInfoV2Req_t, &KZSim::replyGetClientInfoV2>);
  dispatcher->Register(
      SIM_REQ_GetMAIndexCacheUserInfo, "KZSim::replyGetMAIndexCacheUserInfo",
      &ReplyTo<SIM_GetMAIndexCacheUserInfoReq_t, &KZSim::replyGetMAIndexCacheUserInfo>);
  // Shares SIM_GetClientInfoReq_t with the plain client information request and the time-zone
  // request below. The structure therefore does not tell these three apart; the request type alone
  // picks the method. A change to that structure reaches all three.
  dispatcher->Register(SIM_REQ_GetClientPatchInfo, "KZSim::replyGetClientPatchInfo",
                       &ReplyTo<SIM_GetClientInfoReq_t, &KZSim::replyGetClientPatchInfo>);
  // Answers nothing: this platform keeps no time-zone record.
  dispatcher->Register(SIM_REQ_GetClientTimeZoneInfo, "KZSim::replyGetClientTimeZoneInfo",
                       &ReplyTo<SIM_GetClientInfoReq_t, &KZSim::replyGetClientTimeZoneInfo>);
  dispatcher->Register(SIM_REQ_GetOSandSPInfo, "KZSim::replyGetOSandSPInfo",
                       &ReplyTo<SIM_OSandSPinfoReq_t, &KZSim::replyGetOSandSPInfo>);
  dispatcher->Register(
      SIM_REQ_SetMAIndexCacheDirInRegistry, "KZSim::replySetMAIndexCacheDirInRegistry",
      &ReplyTo<SIM_SetMAIndexCacheDirReq_t, &KZSim::replySetMAIndexCacheDirInRegistry>);
  // OEM information, VoreZavo interface name, job status, installed-client
  // count. The interface name and job status V2 have no request type of
  // their own: peers send them as their reply type less one.
  dispatcher->Register(SIM_REQ_GetOEMInfo, "KZSim::replyGetOEMInfo",
                       &ReplyTo<SIM_GetOEMInfoReq_t, &KZSim::replyGetOEMInfo>);
  // Here the second version keeps the first one's request structure, unlike most V2 entries in
  // this list. The two differ by request number and by the method that answers, so a field added
  // for one is also seen by the other.
  dispatcher->Register(SIM_REQ_GetOEMInfoV2, "KZSim::replyGetOEMInfoV2",
                       &ReplyTo<SIM_GetOEMInfoReq_t, &KZSim::replyGetOEMInfoV2>);
  dispatcher->Register(
      SIM_REQ_GetDataPipeInterfaceName, "KZSim::replyGetDataPipeInterfaceName",
      &ReplyTo<SIM_GetDataPipeInterfaceNameReq_t, &KZSim::replyGetDataPipeInterfaceName>);
  // The request is named for jobs in progress and the method for client job status. The label
  // carries the method's name, so start from this entry when going from a label back to the
  // request type.
  dispatcher->Register(SIM_REQ_JobsInProgress, "KZSim::replyClientJobStatus",
                       &ReplyTo<SIM_JobsInProgressReq_t, &KZSim::replyClientJobStatus>);
  dispatcher->Register(SIM_REQ_JobsInProgressV2, "KZSim::replyClientJobStatusV2",
                       &ReplyTo<SIM_JobsInProgressV2Req_t, &KZSim::replyClientJobStatusV2>);
  dispatcher->Register(
      SIM_REQ_GetNumOfClientsInstalled, "KZSim::replyGetNumOfClientsInstalled",
      &ReplyTo<SIM_GetNumClientsInstalledOnCSReq_t, &KZSim::replyGetNumOfClientsInstalled>);
  // Takes SIM_GetTessaryInfoReq_t, whereas SIM_REQ_TessaryInfo takes SIM_TessaryInfoReq_t.
  // Swapping the two structures is an easy slip, as the names differ by one word.
  dispatcher->Register(SIM_REQ_GetTessaryInfo, "KZSim::replyGetTessaryInfo",
                       &ReplyTo<SIM_GetTessaryInfoReq_t, &KZSim::replyGetTessaryInfo>);
  dispatcher->Register(SIM_REQ_GetVurozirrInfo, "KZSim::replyGetVurozirrInfo",
                       &ReplyTo<SIM_GetVurozirrInfoReq_t, &KZSim::replyGetVurozirrInfo>);
  dispatcher->Register(SIM_REQ_GetClientConfigInfo, "KZSim::replyGetClientConfigInfo",
                       &ReplyTo<SIM_GetClientConfigInfoReq_t, &KZSim::replyGetClientConfigInfo>);
  dispatcher->Register(SIM_REQ_DockClient, "KZSim::replyDockClient",
                       &ReplyTo<SIM_DockClientReq_t, &KZSim::replyDockClient>);
  // The host's own requests.
  dispatcher->Register(KZH_REQ_InstallClient, "kzhost::ServeInstallClient", &ServeInstallClient);
  // Like the install entry above, this passes a host function directly, with no ReplyTo around it.
  // Such a function receives the request untyped, as ReplyOSLookupForPeer does, and has to turn it
  // into its own structure itself.
  dispatcher->Register(KZH_REQ_DeConfigureClient, "kzhost::ServeDeConfigureClient",
                       &ServeDeConfigureClient);
  dispatcher->Register(SIM_REQ_CheckForMKAssocs, "KZSim::replyCheckForMKAssocs",
                       &ReplyTo<SIM_CheckMKSCAssocsReq_t, &KZSim::replyCheckForMKAssocs>);
  // The structure is named for an archive group and not for the request, so the pairing cannot be
  // guessed from the constant. Keep it matched to what replyNASClientConfigured takes.
  dispatcher->Register(SIM_REQ_NASClientConfigured, "KZSim::replyNASClientConfigured",
                       &ReplyTo<SIM_ArchiveGroupPresentReq_t, &KZSim::replyNASClientConfigured>);
  dispatcher->Register(
      SIM_REQ_CheckIfZYRCanBeUnInstalled, "KZSim::replyCheckIfZYRCanBeUnInstalled",
      &ReplyTo<SIM_CheckIfNASCanBeUnInstalledReq_t, &KZSim::replyCheckIfZYRCanBeUnInstalled>);
  dispatcher->Register(SIM_REQ_CheckForFileRepSets, "KZSim::replyCheckForFileRepSets",
                       &ReplyTo<SIM_CheckForFileRepSetsReq_t, &KZSim::replyCheckForFileRepSets>);
  // Replication policies: no request type of their own, peers send each as
  // its reply type less one.
  dispatcher->Register(
      SIM_REQ_GetReplicationPolicies, "KZSim::replyGetReplicationPolicies",
      &ReplyTo<SIM_GetReplicationPoliciesReq_t, &KZSim::replyGetReplicationPolicies>);
  dispatcher->Register(
      SIM_REQ_ConfRepSetFromPolicy, "KZSim::replyConfRepSetFromPolicy",
      &ReplyTo<SIM_ConfRepsetFromPolicyReq_t, &KZSim::replyConfRepSetFromPolicy>);
  dispatcher->Register(SIM_REQ_CheckForConfiguredSC, "KZSim::replyCheckForConfiguredSC",
                       &ReplyTo<SIM_CheckConfSCReq_t, &KZSim::replyCheckForConfiguredSC>);
  dispatcher->Register(SIM_REQ_DeleteClient, "KZSim::replyDeleteClient",
                       &ReplyTo<SIM_DeleteClientReq_t, &KZSim::replyDeleteClient>);
  // Nothing of ours sends the two later versions; other services do.
  dispatcher->Register(SIM_REQ_UnInstallZYR, "KZSim::replyUnInstallZYR",
                       &ReplyTo<SIM_DeleteClientV2Req_t, &KZSim::replyUnInstallZYR>);
  // The version numbers are one apart: UnInstallZYR reads SIM_DeleteClientV2Req_t and
  // UnInstallZYRV2 reads SIM_DeleteClientV3Req_t, the plain SIM_DeleteClientReq_t belonging to
  // DeleteClient. Lining the numbers up by name would give the V2 request the wrong layout.
  dispatcher->Register(SIM_REQ_UnInstallZYRV2, "KZSim::replyUnInstallZYRV2",
                       &ReplyTo<SIM_DeleteClientV3Req_t, &KZSim::replyUnInstallZYRV2>);
  // Service-pack level, patch install information and the cluster node
  // requests (the last three sent by no initiator of ours).
  dispatcher->Register(SIM_REQ_GetSPLevel, "KZSim::replyGetSPLevel",
                       &ReplyTo<SIM_GetSPLevelReq_t, &KZSim::replyGetSPLevel>);
  dispatcher->Register(SIM_REQ_UpdatePatchInstallInfo, "KZSim::replyUpdatePatchInstallInfo",
                       &ReplyTo<SIM_UpdatePatchInfoReq_t, &KZSim::replyUpdatePatchInstallInfo>);
  // The structure's name covers both getting and setting the flag, while the constant and the
  // method speak of setting alone.
  dispatcher->Register(
      SIM_REQ_SetInstallFlagForCluster, "KZSim::replySetInstallFlagForCluster",
      &ReplyTo<SIM_GetORSetInstallFlagForClusterReq_t, &KZSim::replySetInstallFlagForCluster>);
  dispatcher->Register(SIM_REQ_GetVMToPMAssocInfo, "KZSim::replyGetVMToPMAssocInfo",
                       &ReplyTo<SIM_GetVMToPMAssocInfoReq_t, &KZSim::replyGetVMToPMAssocInfo>);
  dispatcher->Register(SIM_REQ_SetActiveFlagForCluster, "KZSim::replySetActiveFlagForCluster",
                       &ReplyTo<SIM_SetActivePhysicalReq_t, &KZSim::replySetActiveFlagForCluster>);
  // Agent settings requests.
  dispatcher->Register(SIM_REQ_EnableGlobalFilter, "KZSim::replyEnableGlobalFilter",
                       &ReplyTo<SIM_EnableGlobalFiltersReq_t, &KZSim::replyEnableGlobalFilter>);
  dispatcher->Register(SIM_REQ_EnableSQLInstanceAutoDiscovery,
                       "KZSim::replyEnableSQLInstanceAutoDiscovery",
                       &ReplyTo<SIM_EnableSQLInstanceAutoDiscoveryReq_t,
                                &KZSim::replyEnableSQLInstanceAutoDiscovery>);
  dispatcher->Register(SIM_REQ_MoveIndexCacheInfoToDB, "KZSim::replyMoveIndexCacheInfoToDB",
                       &ReplyTo<SIM_MoveIndexCacheToDBReq_t, &KZSim::replyMoveIndexCacheInfoToDB>);
  dispatcher->Register(SIM_REQ_AddSnapEngineInfo, "KZSim::replyAddSnapEngineInfo",
                       &ReplyTo<SIM_AddSnapEngineInfoReq_t, &KZSim::replyAddSnapEngineInfo>);
  dispatcher->Register(SIM_REQ_StartFirstBackup, "KZSim::replyStartFirstBackup",
                       &ReplyTo<SIM_StartFirstBackupReq_t, &KZSim::replyStartFirstBackup>);
  // Push-install client lists and client information lists.
  dispatcher->Register(SIM_REQ_ClientAppTypesList, "KZSim::replyClientAppTypesList",
                       &ReplyTo<SIM_ClientAppTypeListReq_t, &KZSim::replyClientAppTypesList>);
  dispatcher->Register(SIM_REQ_GetClientInfoList, "KZSim::replyGetClientInfoList",
                       &ReplyTo<SIM_GetClientInfoListReq_t, &KZSim::replyGetClientInfoList>);
  // The list requests follow the single-client ones in having a separate structure for the second
  // version, so each version of the list is read with its own layout.
  dispatcher->Register(SIM_REQ_GetClientInfoListV2, "KZSim::replyGetClientInfoListV2",
                       &ReplyTo<SIM_GetClientInfoListV2Req_t, &KZSim::replyGetClientInfoListV2>);
  // Installer settings answered from the database (sent by no initiator of
  // ours).
  dispatcher->Register(SIM_REQ_IsScheduleExists, "KZSim::replyIsScheduleExists",
                       &ReplyTo<SIM_IsScheduleExistsReq_t, &KZSim::replyIsScheduleExists>);
  dispatcher->Register(SIM_REQ_SetZYRVersion, "KZSim::replySetZYRVersion",
                       &ReplyTo<SIM_SetZYRVersionReq_t, &KZSim::replySetZYRVersion>);
  dispatcher->Register(SIM_REQ_GetIndexCacheFromCSDB, "KZSim::replyGetIndexCacheFromCSDB",
                       &ReplyTo<SIM_GetIndexCacheReq_t, &KZSim::replyGetIndexCacheFromCSDB>);
  dispatcher->Register(SIM_REQ_GetCSInstanceFromCSDB, "KZSim::replyGetCSInstanceFromCSDB",
                       &ReplyTo<SIM_GetCSSQLInstanceReq_t, &KZSim::replyGetCSInstanceFromCSDB>);
  dispatcher->Register(SIM_REQ_SetWebServerURL, "KZSim::replySetWebServerURL",
                       &ReplyTo<SIM_SetWebServerURLReq_t, &KZSim::replySetWebServerURL>);
  dispatcher->Register(SIM_REQ_GetAuthenticationForAgentInstalls,
                       "KZSim::replyGetAuthenticationForAgentInstalls",
                       &ReplyTo<SIM_AuthenticationForAgentInstallsReq_t,
                                &KZSim::replyGetAuthenticationForAgentInstalls>);
  dispatcher->Register(SIM_REQ_DoesUserHaveAuthenticationManagement,
                       "KZSim::replyDoesUserHaveAuthenticationManagement",
                       &ReplyTo<SIM_UserAuthenticationManagementReq_t,
                                &KZSim::replyDoesUserHaveAuthenticationManagement>);
  dispatcher->Register(SIM_REQ_GetCustomerDBMode, "KZSim::replyGetCustomerDBMode",
                       &ReplyTo<SIM_GetCustomerDBModeReq_t, &KZSim::replyGetCustomerDBMode>);
  dispatcher->Register(SIM_REQ_SetProxyFSClientID, "KZSim::replySetProxyFSClientID",
                       &ReplyTo<SIM_SetProxyFSClientReq_t, &KZSim::replySetProxyFSClientID>);
  // Client GUIDs (no request type of their own: peers send each as its
  // reply type less one), the virtual-client property and the installed
  // checks.
  dispatcher->Register(SIM_REQ_CheckForGUID, "KZSim::replyCheckForGUID",
                       &ReplyTo<SIM_CheckForGUIDReq_t, &KZSim::replyCheckForGUID>);
  dispatcher->Register(SIM_REQ_CommitGUIDForAClient, "KZSim::replyCommitGUIDForAClient",
                       &ReplyTo<SIM_CommitGUIDReq_t, &KZSim::replyCommitGUIDForAClient>);
  // Reading and writing the property share one request type and one structure, so the dispatcher
  // cannot tell them apart and the choice is left to the method. The method's name drops the "Or"
  // that the constant and the structure have.
  dispatcher->Register(
      SIM_REQ_SetOrGetVirtualClientProp, "KZSim::replySetGetVirtualClientProp",
      &ReplyTo<SIM_SetOrGetVirtualClientPropReq_t, &KZSim::replySetGetVirtualClientProp>);
  dispatcher->Register(
      SIM_REQ_IsAlreadyInstalledOnCS, "KZSim::replyIsAlreadyInstalledOnCS",
      &ReplyTo<SIM_IsAlreadyInstalledOnCSReq_t, &KZSim::replyIsAlreadyInstalledOnCS>);
  // A separate request from SIM_REQ_IsAlreadyInstalledOnCS above, with its own structure and
  // method, although the two names read alike. Neither entry can stand in for the other.
  dispatcher->Register(SIM_REQ_CheckIfInstalledOnCS, "KZSim::replyCheckIfInstalledOnCS",
                       &ReplyTo<SIM_CheckIfInstalledOnCSReq_t, &KZSim::replyCheckIfInstalledOnCS>);
  // Client groups and the job results directory: no request type of their
  // own, peers send them as their reply type less one.
  dispatcher->Register(
      SIM_REQ_GetAllClientGroupsFromCS, "KZSim::replyGetAllClientGroupsFromCS",
      &ReplyTo<SIM_GetAllClientGroupsFromCSReq_t, &KZSim::replyGetAllClientGroupsFromCS>);
  dispatcher->Register(
      SIM_REQ_SetClientGroupsForClient, "KZSim::replySetClientGroupsForClient",
      &ReplyTo<SIM_SetClientGroupsForClientReq_t, &KZSim::replySetClientGroupsForClient>);
  dispatcher->Register(
      SIM_REQ_GetJobResultsDirFromCSDB, "KZSim::replyGetJobResultsDirFromCSDB",
      &ReplyTo<SIM_GetJobResultsDirReq_t, &KZSim::replyGetJobResultsDirFromCSDB>);
}

}  // namespace kzhost
