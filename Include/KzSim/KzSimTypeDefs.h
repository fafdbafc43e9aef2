// The install manager's message catalogue: the type codes of every request
// and reply, the component's error codes, and the fixed-layout structures of
// the exchanges. Each structure is placed whole in a 65,488-byte message
// area; its layout is checked below field by field.
//
// Inline text is a char array of N+1 bytes filled with a bounded copy. Owned
// text is a char* (with, in most structures, an unsigned 32-bit length that
// counts the NUL) allocated by the sender and freed after the send. The
// structure of each message type (its size, owned pointers and printed
// fields) is described in frame/KzSimMsgDesc.cc, from which it is registered
// with the network session's codec.
#ifndef KZSIM_KZSIMTYPEDEFS_H_
#define KZSIM_KZSIMTYPEDEFS_H_

#include <cstddef>
#include <cstring>
#include <string>

// Size of the send and receive areas; no structure is larger.
constexpr unsigned long SIM_MSG_AREA_SIZE = 65488;
// The subsystem word every message carries.
constexpr unsigned long SIM_SUBSYSTEM_WORD = 0x4000000;

// ---- Message types: request N, reply N + 1.
constexpr unsigned long SIM_REQ_OSLookup = 0x4000009;
constexpr unsigned long SIM_RSP_OSLookup = 0x400000a;
constexpr unsigned long SIM_REQ_SystemOSLookup = 0x400000b;
constexpr unsigned long SIM_RSP_SystemOSLookup = 0x400000c;
constexpr unsigned long SIM_REQ_NetworkInterface = 0x4000013;
constexpr unsigned long SIM_RSP_NetworkInterface = 0x4000014;
constexpr unsigned long SIM_REQ_Tessary = 0x4000015;
constexpr unsigned long SIM_RSP_Tessary = 0x4000016;
constexpr unsigned long SIM_REQ_ValidClient = 0x4000019;
constexpr unsigned long SIM_RSP_ValidClient = 0x400001a;
constexpr unsigned long SIM_REQ_DeleteClient = 0x400001b;
constexpr unsigned long SIM_RSP_DeleteClient = 0x400001c;
constexpr unsigned long SIM_REQ_GetDataPipeInterfaceName = 0x400001f;
constexpr unsigned long SIM_RSP_GetDataPipeInterfaceName = 0x4000020;
constexpr unsigned long SIM_REQ_GetClientInfo = 0x4000021;
constexpr unsigned long SIM_RSP_GetClientInfo = 0x4000022;
constexpr unsigned long SIM_REQ_JobsInProgress = 0x4000023;
constexpr unsigned long SIM_RSP_JobsInProgress = 0x4000024;
constexpr unsigned long SIM_REQ_GetCSReleaseVersion = 0x4000029;
constexpr unsigned long SIM_RSP_GetCSReleaseVersion = 0x400002a;
constexpr unsigned long SIM_REQ_GetClientPatchInfo = 0x4000040;
constexpr unsigned long SIM_RSP_GetClientPatchInfo = 0x4000041;
constexpr unsigned long SIM_REQ_TessaryInfo = 0x4000042;
constexpr unsigned long SIM_RSP_TessaryInfo = 0x4000043;
constexpr unsigned long SIM_REQ_AddHostsEntry = 0x4000044;
constexpr unsigned long SIM_RSP_AddHostsEntry = 0x4000045;
constexpr unsigned long SIM_REQ_GetClientTimeZoneInfo = 0x4000046;
constexpr unsigned long SIM_RSP_GetClientTimeZoneInfo = 0x4000047;
constexpr unsigned long SIM_REQ_ClientAppTypesList = 0x4000048;
constexpr unsigned long SIM_RSP_ClientAppTypesList = 0x4000049;
constexpr unsigned long SIM_REQ_NASClientConfigured = 0x4000056;
constexpr unsigned long SIM_RSP_NASClientConfigured = 0x4000057;
constexpr unsigned long SIM_REQ_GetClientInfoList = 0x400005a;
constexpr unsigned long SIM_RSP_GetClientInfoList = 0x400005b;
constexpr unsigned long SIM_REQ_AddSnapEngineInfo = 0x400005c;
constexpr unsigned long SIM_RSP_AddSnapEngineInfo = 0x400005d;
constexpr unsigned long SIM_REQ_GetMAIndexCacheUserInfo = 0x4000064;
constexpr unsigned long SIM_RSP_GetMAIndexCacheUserInfo = 0x4000065;
constexpr unsigned long SIM_REQ_MoveIndexCacheInfoToDB = 0x4000066;
constexpr unsigned long SIM_RSP_MoveIndexCacheInfoToDB = 0x4000067;
constexpr unsigned long SIM_REQ_CheckForConfiguredSC = 0x4000068;
constexpr unsigned long SIM_RSP_CheckForConfiguredSC = 0x4000069;
constexpr unsigned long SIM_REQ_UpdatePatchInstallInfo = 0x4000072;
constexpr unsigned long SIM_RSP_UpdatePatchInstallInfo = 0x4000073;
constexpr unsigned long SIM_REQ_CheckIfInstalledOnCS = 0x4000074;
constexpr unsigned long SIM_RSP_CheckIfInstalledOnCS = 0x4000075;
constexpr unsigned long SIM_REQ_GetTessaryInfo = 0x4000076;
constexpr unsigned long SIM_RSP_GetTessaryInfo = 0x4000077;
constexpr unsigned long SIM_REQ_GetVurozirrInfo = 0x4000078;
constexpr unsigned long SIM_RSP_GetVurozirrInfo = 0x4000079;
constexpr unsigned long SIM_REQ_SetMAIndexCacheDirInRegistry = 0x400007a;
constexpr unsigned long SIM_RSP_SetMAIndexCacheDirInRegistry = 0x400007b;
constexpr unsigned long SIM_REQ_CheckForGUID = 0x400007e;
constexpr unsigned long SIM_RSP_CheckForGUID = 0x400007f;
constexpr unsigned long SIM_REQ_CommitGUIDForAClient = 0x4000080;
constexpr unsigned long SIM_RSP_CommitGUIDForAClient = 0x4000081;
constexpr unsigned long SIM_REQ_GetHostNameInfo = 0x4000084;
constexpr unsigned long SIM_RSP_GetHostNameInfo = 0x4000085;
constexpr unsigned long SIM_REQ_SetHostNameInfo = 0x4000086;
constexpr unsigned long SIM_RSP_SetHostNameInfo = 0x4000087;
constexpr unsigned long SIM_REQ_GetOEMInfo = 0x4000088;
constexpr unsigned long SIM_RSP_GetOEMInfo = 0x4000089;
constexpr unsigned long SIM_REQ_CheckForMKAssocs = 0x400008a;
constexpr unsigned long SIM_RSP_CheckForMKAssocs = 0x400008b;
constexpr unsigned long SIM_REQ_GetNumOfClientsInstalled = 0x400008c;
constexpr unsigned long SIM_RSP_GetNumOfClientsInstalled = 0x400008d;
constexpr unsigned long SIM_REQ_SetOrGetVirtualClientProp = 0x400008e;
constexpr unsigned long SIM_RSP_SetOrGetVirtualClientProp = 0x400008f;
constexpr unsigned long SIM_REQ_StartFirstBackup = 0x4000092;
constexpr unsigned long SIM_RSP_StartFirstBackup = 0x4000093;
constexpr unsigned long SIM_REQ_GetSPLevel = 0x4000094;
constexpr unsigned long SIM_RSP_GetSPLevel = 0x4000095;
constexpr unsigned long SIM_REQ_GetClientIdFromHostName = 0x4000096;
constexpr unsigned long SIM_RSP_GetClientIdFromHostName = 0x4000097;
constexpr unsigned long SIM_REQ_GetAllNetwareClientNames = 0x4000098;
constexpr unsigned long SIM_RSP_GetAllNetwareClientNames = 0x4000099;
constexpr unsigned long SIM_REQ_CheckIfZYRCanBeUnInstalled = 0x400009c;
constexpr unsigned long SIM_RSP_CheckIfZYRCanBeUnInstalled = 0x400009d;
constexpr unsigned long SIM_REQ_IsAlreadyInstalledOnCS = 0x40000a0;
constexpr unsigned long SIM_RSP_IsAlreadyInstalledOnCS = 0x40000a1;
constexpr unsigned long SIM_REQ_ConfigDeConfigAppType = 0x40000a2;
constexpr unsigned long SIM_RSP_ConfigDeConfigAppType = 0x40000a3;
constexpr unsigned long SIM_REQ_CheckForFileRepSets = 0x40000a6;
constexpr unsigned long SIM_RSP_CheckForFileRepSets = 0x40000a7;
constexpr unsigned long SIM_REQ_GetClientInfoV2 = 0x40000ac;
constexpr unsigned long SIM_RSP_GetClientInfoV2 = 0x40000ad;
constexpr unsigned long SIM_REQ_SetClientInfoV4 = 0x40000ae;
constexpr unsigned long SIM_RSP_SetClientInfoV4 = 0x40000af;
constexpr unsigned long SIM_REQ_GetClientInfoListV2 = 0x40000b0;
constexpr unsigned long SIM_RSP_GetClientInfoListV2 = 0x40000b1;
constexpr unsigned long SIM_REQ_SetInstallFlagForCluster = 0x40000b2;
constexpr unsigned long SIM_RSP_SetInstallFlagForCluster = 0x40000b3;
constexpr unsigned long SIM_REQ_CheckIfClientExists = 0x40000b6;
constexpr unsigned long SIM_RSP_CheckIfClientExists = 0x40000b7;
constexpr unsigned long SIM_REQ_GetAllClientGroupsFromCS = 0x40000b8;
constexpr unsigned long SIM_RSP_GetAllClientGroupsFromCS = 0x40000b9;
constexpr unsigned long SIM_REQ_SetClientGroupsForClient = 0x40000ba;
constexpr unsigned long SIM_RSP_SetClientGroupsForClient = 0x40000bb;
constexpr unsigned long SIM_REQ_GetVMToPMAssocInfo = 0x40000bc;
constexpr unsigned long SIM_RSP_GetVMToPMAssocInfo = 0x40000bd;
constexpr unsigned long SIM_REQ_EnableGlobalFilter = 0x40000be;
constexpr unsigned long SIM_RSP_EnableGlobalFilter = 0x40000bf;
constexpr unsigned long SIM_REQ_GetJobResultsDirFromCSDB = 0x40000c0;
constexpr unsigned long SIM_RSP_GetJobResultsDirFromCSDB = 0x40000c1;
constexpr unsigned long SIM_REQ_UnInstallZYR = 0x40000c2;
constexpr unsigned long SIM_RSP_UnInstallZYR = 0x40000c3;
constexpr unsigned long SIM_REQ_IsScheduleExists = 0x40000c4;
constexpr unsigned long SIM_RSP_IsScheduleExists = 0x40000c5;
constexpr unsigned long SIM_REQ_GetOSandSPInfo = 0x40000c6;
constexpr unsigned long SIM_RSP_GetOSandSPInfo = 0x40000c7;
constexpr unsigned long SIM_REQ_SetZYRVersion = 0x40000ca;
constexpr unsigned long SIM_RSP_SetZYRVersion = 0x40000cb;
constexpr unsigned long SIM_REQ_GetClientConfigInfo = 0x40000ce;
constexpr unsigned long SIM_RSP_GetClientConfigInfo = 0x40000cf;
constexpr unsigned long SIM_REQ_DockClient = 0x40000d4;
constexpr unsigned long SIM_RSP_DockClient = 0x40000d5;
constexpr unsigned long SIM_REQ_IsClientReleaseSupported = 0x40000d6;
constexpr unsigned long SIM_RSP_IsClientReleaseSupported = 0x40000d7;
constexpr unsigned long SIM_REQ_GetIndexCacheFromCSDB = 0x40000d8;
constexpr unsigned long SIM_RSP_GetIndexCacheFromCSDB = 0x40000d9;
constexpr unsigned long SIM_REQ_SetActiveFlagForCluster = 0x40000da;
constexpr unsigned long SIM_RSP_SetActiveFlagForCluster = 0x40000db;
constexpr unsigned long SIM_REQ_JobsInProgressV2 = 0x40000dc;
constexpr unsigned long SIM_RSP_JobsInProgressV2 = 0x40000dd;
constexpr unsigned long SIM_REQ_GetCSInstanceFromCSDB = 0x40000de;
constexpr unsigned long SIM_RSP_GetCSInstanceFromCSDB = 0x40000df;
constexpr unsigned long SIM_REQ_SetWebServerURL = 0x40000e0;
constexpr unsigned long SIM_RSP_SetWebServerURL = 0x40000e1;
constexpr unsigned long SIM_REQ_SystemOSLookupV2 = 0x40000e2;
constexpr unsigned long SIM_RSP_SystemOSLookupV2 = 0x40000e3;
constexpr unsigned long SIM_REQ_GetAuthenticationForAgentInstalls = 0x40000e4;
constexpr unsigned long SIM_RSP_GetAuthenticationForAgentInstalls = 0x40000e5;
constexpr unsigned long SIM_REQ_DoesUserHaveAuthenticationManagement = 0x40000e6;
constexpr unsigned long SIM_RSP_DoesUserHaveAuthenticationManagement = 0x40000e7;
constexpr unsigned long SIM_REQ_UnInstallZYRV2 = 0x40000eb;
constexpr unsigned long SIM_RSP_UnInstallZYRV2 = 0x40000ec;
constexpr unsigned long SIM_REQ_GetCustomerDBMode = 0x40000ef;
constexpr unsigned long SIM_RSP_GetCustomerDBMode = 0x40000f0;
constexpr unsigned long SIM_REQ_GetOEMInfoV2 = 0x40000f1;
constexpr unsigned long SIM_RSP_GetOEMInfoV2 = 0x40000f2;
constexpr unsigned long SIM_REQ_SetProxyFSClientID = 0x40000f4;
constexpr unsigned long SIM_RSP_SetProxyFSClientID = 0x40000f5;
constexpr unsigned long SIM_REQ_EnableSQLInstanceAutoDiscovery = 0x40000f7;
constexpr unsigned long SIM_RSP_EnableSQLInstanceAutoDiscovery = 0x40000f8;
constexpr unsigned long SIM_REQ_GetReplicationPolicies = 0x40000fb;
constexpr unsigned long SIM_RSP_GetReplicationPolicies = 0x40000fc;
constexpr unsigned long SIM_REQ_ConfRepSetFromPolicy = 0x40000fd;
constexpr unsigned long SIM_RSP_ConfRepSetFromPolicy = 0x40000fe;
constexpr unsigned long SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease = 0x4000101;
constexpr unsigned long SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease = 0x4000102;

// ---- Error codes of the component (the same 0x40000xx space, a table of
// their own) and event-text ids used by the session.
constexpr unsigned long SIM_ERR_LOCAL_OS_INFO = 0x4000003;     // local system query failed
constexpr unsigned long SIM_ERR_MISSING_ARGUMENT = 0x4000006;  // no host, no buffer, ...
constexpr unsigned long SIM_ERR_OUT_OF_MEMORY = 0x4000092;
constexpr unsigned long SIM_ERR_NETWORK = 0x40000bb;  // network failure, any other code
constexpr unsigned long SIM_ERR_NO_VALID_PLATFORM =
    0x4000123;  // no platform for the Vurozir connection
constexpr unsigned long SIM_ERR_CONNECTION_LOST = 0x40001fa;  // network code 0x9000025
constexpr unsigned long SIM_EV_NETWORK_FAILED = 0x40001f5;  // minor event of a send/receive failure

// Network codes the session reacts to.
constexpr unsigned long SIM_NET_CONNECTION_LOST = 0x9000025;
constexpr unsigned long SIM_NET_UNEXPECTED_MESSAGE = 0x900001d;

// Clears a message structure: every field zero or empty, padding included.
#define SIM_ZERO_CTOR(T) \
  T() { std::memset(static_cast<void*>(this), 0, sizeof(T)); }

// ---- Reply headers. Most replies start with one of these; the payload
// follows from the header's size.
// Common: status (0 success, 2 failure), the owned error text with its length
// (counting the NUL), and the error code.
struct SIM_CommonRspHeader_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_CommonRspHeader_t)
};

// Error code first: status, the error code, then the owned error text with
// its length.
struct SIM_ErrorFirstRspHeader_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;            // owned
  SIM_ZERO_CTOR(SIM_ErrorFirstRspHeader_t)
};

// Short: status and last error.
struct SIM_ShortRspHeader_t {
  int Status;
  unsigned long LastError;
  SIM_ZERO_CTOR(SIM_ShortRspHeader_t)
};

// ---- The local system description.
struct SIM_OS_Info_t {
  char systemName[257];
  char nodeName[257];
  char release[257];
  char osVersion[257];
  char machine[257];
  char idNumber[257];
  SIM_ZERO_CTOR(SIM_OS_Info_t)
};

// ---- Operating-system lookups.
struct SIM_OSLookupReq_t {
  unsigned long osId;
  SIM_OS_Info_t osInfo;
  SIM_ZERO_CTOR(SIM_OSLookupReq_t)
};

struct SIM_OSLookupRsp_t {
  int status;
  unsigned long osId;
  unsigned long osType;
  unsigned long osFamily;
  unsigned long vendorId;
  char vendor[65];
  char release[65];
  char osVersion[65];
  char name[65];
  SIM_ZERO_CTOR(SIM_OSLookupRsp_t)
};

struct SIM_SystemOSLookupReq_t {
  unsigned long systemOSId;
  SIM_OS_Info_t osInfo;
  SIM_ZERO_CTOR(SIM_SystemOSLookupReq_t)
};

struct SIM_SystemOSLookupRsp_t {
  int status;
  unsigned long systemOSId;
  unsigned long hardwareId;
  unsigned long osId;
  unsigned long hardwareVendorId;
  char hardwareVendor[65];
  char hardwareName[129];
  SIM_ZERO_CTOR(SIM_SystemOSLookupRsp_t)
};

struct SIM_SystemOSLookupRspV2_t {
  int status;
  unsigned long systemOSId;
  unsigned long hardwareId;
  unsigned long osId;
  unsigned long hardwareVendorId;
  char hardwareVendor[65];
  char hardwareName[129];
  SIM_ZERO_CTOR(SIM_SystemOSLookupRspV2_t)
};

struct SIM_SystemOSLookupReqV2_t {
  unsigned long systemOSId;
  unsigned long dwMajorVersion;
  unsigned long dwMinorVersion;
  unsigned long dwBuildNumber;
  unsigned long dwPlatformId;
  unsigned int wServicePackMajor;
  unsigned int wServicePackMinor;
  unsigned int wSuiteMask;
  unsigned int wProductType;
  unsigned long wProcessorArchitecture;
  unsigned long dwPageSize;
  unsigned long dwNumberOfProcessors;
  unsigned long dwProcessorType;
  unsigned long dwAllocationGranularity;
  unsigned int wProcessorLevel;
  unsigned int wProcessorRevision;
  SIM_OS_Info_t osInfo;
  SIM_ZERO_CTOR(SIM_SystemOSLookupReqV2_t)
};

// ---- Network interfaces.
struct SIM_IP_Info_t {
  char address[20];
  char hostName[257];
  SIM_ZERO_CTOR(SIM_IP_Info_t)
};

constexpr unsigned long SIM_MAX_IP_INTERFACES = 26;

struct SIM_NetworkInterfaceReq_t {
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_NetworkInterfaceReq_t)
};

struct SIM_NetworkInterfaceRsp_t {
  int status;
  unsigned long ipCount;
  unsigned long lastError;
  unsigned long systemError;
  SIM_IP_Info_t ipInfo[SIM_MAX_IP_INTERFACES];
  SIM_ZERO_CTOR(SIM_NetworkInterfaceRsp_t)
};

// ---- Hosts-file entries. No part of this system reads the two texts; the
// installers send an address and a host name.
struct SIM_AddHostsEntryReq_t {
  char firstText[257];
  char secondText[257];
  int number;
  unsigned int flag;  // 0 or 1
  SIM_ZERO_CTOR(SIM_AddHostsEntryReq_t)
};

struct SIM_AddHostsEntryRsp_t {
  unsigned int status;
  char firstText[257];
  char secondText[257];
  unsigned long eventMsgId;
  unsigned long errorCode;
  SIM_ZERO_CTOR(SIM_AddHostsEntryRsp_t)
};

// ---- Tessary (domain).
struct SIM_TessaryReq_t {
  unsigned long Id;
  unsigned long Number;
  SIM_ZERO_CTOR(SIM_TessaryReq_t)
};

struct SIM_TessaryRsp_t {
  int Status;
  unsigned long Id;
  unsigned long Number;
  unsigned long ParentId;
  unsigned long ClientId;
  char ClientName[257];
  char HostName[257];
  char AliasName[257];
  SIM_ZERO_CTOR(SIM_TessaryRsp_t)
};

// A small piece of the Vurozir's information by type: 1 its Tessary id
// (decimal), 2 its release configuration text; other types answer an empty
// text. The request names the asking host; the answer is at most 256
// characters, terminated within its field by a sound peer.
struct SIM_TessaryInfoReq_t {
  unsigned long InfoType;
  char HostName[257];
  SIM_ZERO_CTOR(SIM_TessaryInfoReq_t)
};

struct SIM_TessaryInfoRsp_t {
  unsigned int Status;
  char Answer[257];
  SIM_ZERO_CTOR(SIM_TessaryInfoRsp_t)
};

// ---- Client validity and removal.
struct SIM_ValidClientReq_t {
  char ClientName[257];
  unsigned long PlatformType;
  unsigned long reserved;
  unsigned long ApplicationType;
  SIM_ZERO_CTOR(SIM_ValidClientReq_t)
};

struct SIM_ValidClientRsp_t {
  int Status;
  unsigned long LastError;
  unsigned long TessaryId;
  unsigned long ClientId;
  unsigned long NumberOfApplicationIds;
  SIM_ZERO_CTOR(SIM_ValidClientRsp_t)
};

struct SIM_DeleteClientReq_t {
  unsigned long ClientId;
  char ClientName[257];
  unsigned long PlatformType;
  unsigned long reserved;
  unsigned long ApplicationType;
  SIM_ZERO_CTOR(SIM_DeleteClientReq_t)
};

struct SIM_DeleteClientRsp_t {
  int Status;
  unsigned long LastError;
  SIM_ZERO_CTOR(SIM_DeleteClientRsp_t)
};

// UnInstallZYR: as DeleteClient, the client always named, with the short
// name of the physical machine whose node goes (the client's own name when
// the request is not for a virtual node).
struct SIM_DeleteClientV2Req_t {
  char ClientName[257];
  unsigned long PlatformType;
  unsigned long reserved;
  unsigned long ApplicationType;
  char PhysicalClientShortName[257];
  SIM_ZERO_CTOR(SIM_DeleteClientV2Req_t)
};

// UnInstallZYRV2: UnInstallZYR and one more word, handed on to the removal.
struct SIM_DeleteClientV3Req_t {
  char ClientName[257];
  unsigned long PlatformType;
  unsigned long reserved;
  unsigned long ApplicationType;
  char PhysicalClientShortName[257];
  unsigned long Unused;
  SIM_ZERO_CTOR(SIM_DeleteClientV3Req_t)
};

// The replies of UnInstallZYR and UnInstallZYRV2: the short header alone.
struct SIM_DeleteClientV2Rsp_t {
  int Status;
  unsigned long LastError;
  SIM_ZERO_CTOR(SIM_DeleteClientV2Rsp_t)
};

struct SIM_DeleteClientV3Rsp_t {
  int Status;
  unsigned long LastError;
  SIM_ZERO_CTOR(SIM_DeleteClientV3Rsp_t)
};

// ---- Client names and identity (info/KzSimClientNames.cc). Owned texts
// carry their length with the NUL; a length of 0 means no text.

// GetHostNameInfo and SetHostNameInfo: a short name and a host name, and for
// SetHostNameInfo the operation (1 set the host name of the client with the
// short name, 2 set the short name of the client with the host name).
struct SIM_GetClientNameInfoReq_t {
  unsigned int ShortNameLen;
  char* ShortName;  // owned
  unsigned int HostNameLen;
  char* HostName;  // owned
  unsigned long Operation;
  SIM_ZERO_CTOR(SIM_GetClientNameInfoReq_t)
};

struct SIM_SetClientNameInfoReq_t {
  unsigned int ShortNameLen;
  char* ShortName;  // owned
  unsigned int HostNameLen;
  char* HostName;  // owned
  unsigned long Operation;
  SIM_ZERO_CTOR(SIM_SetClientNameInfoReq_t)
};

// The names to use and the name code (-1 to 5) on success; the error text
// and, in Code, the error code on failure.
struct SIM_GetClientNameInfoRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ShortNameLen;
  char* ShortName;  // owned
  unsigned int HostNameLen;
  char* HostName;  // owned
  unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long reserved;
  long Code;
  SIM_ZERO_CTOR(SIM_GetClientNameInfoRsp_t)
};

struct SIM_SetClientNameInfoRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_SetClientNameInfoRsp_t)
};

// GetClientIdFromHostName.
struct SIM_GetClientIdReq_t {
  unsigned int HostNameLen;
  char* HostName;  // owned
  SIM_ZERO_CTOR(SIM_GetClientIdReq_t)
};

struct SIM_GetClientIdRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned long ClientId;
  SIM_ZERO_CTOR(SIM_GetClientIdRsp_t)
};

// GetAllNetwareClientNames: list kind 1 asks for the NetWare client names.
struct SIM_GetAllNetwareClientNamesReq_t {
  unsigned long ListKind;
  SIM_ZERO_CTOR(SIM_GetAllNetwareClientNamesReq_t)
};

// One name of the list; its length does not count the NUL.
struct SIM_NetwareClientName_t {
  unsigned int NameLen;
  char* Name;  // owned, NUL-terminated
  SIM_ZERO_CTOR(SIM_NetwareClientName_t)
};

// Largest number of names one reply carries.
constexpr unsigned long SIM_MAX_NETWARE_CLIENT_NAMES = 1UL << 20;

struct SIM_GetAllNetwareClientNamesRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned int Count;
  SIM_NetwareClientName_t* Names;  // owned array of Count names
  SIM_ZERO_CTOR(SIM_GetAllNetwareClientNamesRsp_t)
};

// CheckIfClientExists: no sender in this system, so the layout past the
// fields peers rely on (the two names at 0 and 8, the by-name flag at 20) is
// ours: each name's length with its NUL at 24 and 28, so that both travel as
// owned texts the receiver can check.
struct SIM_CheckIfClientExistsReq_t {
  char* ClientName;  // owned
  char* HostName;    // owned
  unsigned int reserved;
  unsigned int ByName;  // non-zero: by ClientName, else by HostName
  unsigned int ClientNameLen;
  unsigned int HostNameLen;
  SIM_ZERO_CTOR(SIM_CheckIfClientExistsReq_t)
};

// Status is always 0; Exists 1 when the client was found.
struct SIM_CheckIfClientExistsRsp_t {
  unsigned int Status;
  alignas(8) unsigned long reserved[2];
  unsigned int Exists;
  SIM_ZERO_CTOR(SIM_CheckIfClientExistsRsp_t)
};

// ---- Data pipe interface, client information.
struct SIM_GetDataPipeInterfaceNameReq_t {
  char ClientName[257];
  SIM_ZERO_CTOR(SIM_GetDataPipeInterfaceNameReq_t)
};

struct SIM_GetDataPipeInterfaceNameRsp_t {
  int Status;
  unsigned long LastError;
  char DataPipeInterfaceName[257];
  SIM_ZERO_CTOR(SIM_GetDataPipeInterfaceNameRsp_t)
};

struct SIM_GetClientInfoReq_t {
  unsigned long RemoteAppType;
  unsigned long RemotePlatformType;
  SIM_ZERO_CTOR(SIM_GetClientInfoReq_t)
};

struct SIM_GetClientInfoV2Req_t {
  unsigned long reserved;
  unsigned long RemotePlatformType;
  unsigned int ClientNameLen;  // with the NUL
  char* ClientName;
  unsigned int HostNameLen;  // with the NUL
  char* HostName;
  SIM_ZERO_CTOR(SIM_GetClientInfoV2Req_t)
};

struct SIM_GetClientInfoRsp_t {
  int Status;
  unsigned long LastError;
  unsigned long RemotePlatformType;
  char ClientName[257];
  char BaseInstallDir[257];
  char RemoteHostName[257];
  char JobResultsDir[257];
  char IndexCacheDir[257];
  char LogFilesDir[257];
  SIM_ZERO_CTOR(SIM_GetClientInfoRsp_t)
};

struct SIM_GetClientInfoV2Rsp_t {
  int Status;
  unsigned long LastError;
  unsigned long RemotePlatformType;
  char ClientName[257];
  char BaseInstallDir[257];
  char RemoteHostName[257];
  char JobResultsDir[257];
  char IndexCacheDir[257];
  char LogFilesDir[257];
  SIM_ZERO_CTOR(SIM_GetClientInfoV2Rsp_t)
};

struct SIM_GetClientPatchInfoRsp_t {
  int Status;
  unsigned long LastError;
  char PatchList[1024];
  SIM_ZERO_CTOR(SIM_GetClientPatchInfoRsp_t)
};

struct SIM_GetMAIndexCacheUserInfoReq_t {
  unsigned long RemotePlatformType;
  unsigned int SetFlag;
  char UserName[257];
  char Password[257];  // a credential: never dumped or logged
  SIM_ZERO_CTOR(SIM_GetMAIndexCacheUserInfoReq_t)
};

struct SIM_GetMAIndexCacheUserInfoRsp_t {
  int Status;
  unsigned long LastError;
  unsigned long RemotePlatformType;
  char UserName[257];
  char Password[257];  // a credential: never dumped or logged
  SIM_ZERO_CTOR(SIM_GetMAIndexCacheUserInfoRsp_t)
};

struct SIM_ClientSysTime_t {
  unsigned int wYear;
  unsigned int wMonth;
  unsigned int wDayOfWeek;
  unsigned int wDay;
  unsigned int wHour;
  unsigned int wMinute;
  unsigned int wSecond;
  unsigned int wMilliseconds;
  SIM_ZERO_CTOR(SIM_ClientSysTime_t)
};

struct SIM_TimeZoneInfo_t {
  unsigned long Bias;
  char StandardName[257];
  SIM_ClientSysTime_t StandardDate;
  unsigned long StandardBias;
  char DaylightName[257];
  SIM_ClientSysTime_t DaylightDate;
  unsigned long DaylightBias;
  SIM_ZERO_CTOR(SIM_TimeZoneInfo_t)
};

struct SIM_GetClientTimeZoneInfoRsp_t {
  int Status;
  unsigned long LastError;
  SIM_TimeZoneInfo_t TimeZoneInfo;
  SIM_ZERO_CTOR(SIM_GetClientTimeZoneInfoRsp_t)
};

struct SIM_OSandSPinfoReq_t {
  unsigned long RemotePlatformType;
  SIM_ZERO_CTOR(SIM_OSandSPinfoReq_t)
};

struct SIM_OSandSPinfoRsp_t {
  int Status;
  unsigned long LastError;
  char* OSText;  // owned, NUL-terminated
  char* SPText;  // owned, NUL-terminated
  SIM_ZERO_CTOR(SIM_OSandSPinfoRsp_t)
};

// SetMAIndexCacheDirInRegistry: the index-cache directory a media agent
// is to keep; the reply is the short header alone.
struct SIM_SetMAIndexCacheDirReq_t {
  char* IndexCacheDir;  // owned, NUL-terminated
  SIM_ZERO_CTOR(SIM_SetMAIndexCacheDirReq_t)
};

struct SIM_SetMAIndexCacheDirRsp_t {
  int Status;
  unsigned long LastError;
  SIM_ZERO_CTOR(SIM_SetMAIndexCacheDirRsp_t)
};

struct SIM_JobsInProgressReq_t {
  char ClientName[257];
  unsigned long ApplicationType;
  unsigned long OperationType;
  SIM_ZERO_CTOR(SIM_JobsInProgressReq_t)
};

struct SIM_JobsInProgressRsp_t {
  int Status;
  unsigned long LastError;
  unsigned int JobStatus;
  SIM_ZERO_CTOR(SIM_JobsInProgressRsp_t)
};

struct SIM_JobsInProgressV2Rsp_t {
  int Status;
  unsigned long LastError;
  unsigned int JobStatus;
  SIM_ZERO_CTOR(SIM_JobsInProgressV2Rsp_t)
};

// ClientJobStatusV2 (served under SIM_REQ_JobsInProgressV2): the V1 request
// and a flag handed on to the jobs check (non-zero: true).
struct SIM_JobsInProgressV2Req_t {
  char ClientName[257];
  unsigned long ApplicationType;
  unsigned long OperationType;  // not read by the server
  unsigned int Flag;
  SIM_ZERO_CTOR(SIM_JobsInProgressV2Req_t)
};

// ---- OEM information (GetOEMInfo and GetOEMInfoV2).
struct SIM_GetOEMInfoReq_t {
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_GetOEMInfoReq_t)
};

// The common header, then the OEM id and the OEM name; the id and the name
// are sent as they stand on failure too.
struct SIM_GetOEMInfoRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned long OemId;
  unsigned int OemNameLen;
  char* OemName;  // owned
  SIM_ZERO_CTOR(SIM_GetOEMInfoRsp_t)
};

// GetOEMInfoV2: the V1 reply and the OEM flag (0 or 1).
struct SIM_GetOEMInfoV2Rsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned long OemId;
  unsigned int OemNameLen;
  char* OemName;  // owned
  unsigned int OemFlag;
  SIM_ZERO_CTOR(SIM_GetOEMInfoV2Rsp_t)
};

// ---- GetNumOfClientsInstalled: the clients of a platform type installed
// in the Tessary (only type 4, the base clients, is counted).
struct SIM_GetNumClientsInstalledOnCSReq_t {
  unsigned int reserved;  // sent as 0
  alignas(8) unsigned int ClientPlatformType;
  unsigned long reserved2[2];
  SIM_ZERO_CTOR(SIM_GetNumClientsInstalledOnCSReq_t)
};

// The count comes first and the status at 12.
struct SIM_GetNumClientsInstalledOnCSRsp_t {
  long Count;
  unsigned int reserved;  // 0
  unsigned int Status;
  unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_GetNumClientsInstalledOnCSRsp_t)
};

struct SIM_GetCSReleaseVersionReq_t {
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_GetCSReleaseVersionReq_t)
};

struct SIM_GetCSReleaseVersionRsp_t {
  int Status;
  unsigned long LastError;
  char Version[257];
  SIM_ZERO_CTOR(SIM_GetCSReleaseVersionRsp_t)
};

struct SIM_ArchiveGroupPresentReq_t {
  char ClientName[257];
  SIM_ZERO_CTOR(SIM_ArchiveGroupPresentReq_t)
};

struct SIM_ArchiveGroupPresentRsp_t {
  unsigned int ArchiveGroupConfigured;
  int Status;
  unsigned long LastError;
  SIM_ZERO_CTOR(SIM_ArchiveGroupPresentRsp_t)
};

struct SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t {
  char* ClientName;  // owned, NUL-terminated
  unsigned int ReleaseId;  // bytes 12-15 are padding, never read
  SIM_ZERO_CTOR(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t)
};

struct SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t {
  int Status;
  unsigned long ErrorCode;
  unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;            // owned
  unsigned int FreshInstall;
  unsigned long UpgradeTime;
  SIM_ZERO_CTOR(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t)
};

// ---- Pre-install and pre-configuration (no message code of their own here).
struct SIM_PreInstallReq_t {
  unsigned long PlatformType;
  unsigned long SystemOSId;
  char ClientName[257];
  char HostName[257];
  char DataPipeInterfaceName[257];
  char Release[37];
  char* NetworkPassword;  // a credential: never dumped or logged
  char* InstallDirectory;
  SIM_ZERO_CTOR(SIM_PreInstallReq_t)
};

struct SIM_PreInstallV2Req_t {
  unsigned long PlatformType;
  unsigned long SystemOSId;
  char ClientName[257];
  char HostName[257];
  char DataPipeInterfaceName[257];
  char Release[37];
  char* NetworkPassword;  // a credential: never dumped or logged
  char* InstallDirectory;
  SIM_ZERO_CTOR(SIM_PreInstallV2Req_t)
};

struct SIM_PreInstallV3Req_t {
  unsigned long PlatformType;
  unsigned long SystemOSId;
  char ClientName[257];
  char HostName[257];
  char DataPipeInterfaceName[257];
  char Release[37];
  char* NetworkPassword;  // a credential: never dumped or logged
  char* InstallDirectory;
  SIM_ZERO_CTOR(SIM_PreInstallV3Req_t)
};

struct SIM_PreInstallV4Req_t {
  unsigned long PlatformType;
  unsigned long SystemOSId;
  char ClientName[257];
  char HostName[257];
  char DataPipeInterfaceName[257];
  char Release[37];
  char* NetworkPassword;  // a credential: never dumped or logged
  char* InstallDirectory;
  unsigned char reserved[344];
  char* UserID;
  char* InstallDirectory2;
  char* OSName;
  char* OSVersion;
  char* OSRelease;
  char* Hardware;
  SIM_ZERO_CTOR(SIM_PreInstallV4Req_t)
};

struct SIM_PreInstallRsp_t {
  int Status;
  unsigned long LastError;
  SIM_ZERO_CTOR(SIM_PreInstallRsp_t)
};

struct SIM_PreInstallV3Rsp_t {
  int Status;
  unsigned long LastError;
  SIM_ZERO_CTOR(SIM_PreInstallV3Rsp_t)
};

struct SIM_PreInstallV4Rsp_t {
  int Status;
  unsigned long LastError;
  SIM_ZERO_CTOR(SIM_PreInstallV4Rsp_t)
};

struct SIM_VendorProductRsp_t {
  unsigned long Id;
  char Vendor[65];
  char Product[129];
  char Version[65];
  SIM_ZERO_CTOR(SIM_VendorProductRsp_t)
};

struct SIM_ApplicationRsp_t {
  unsigned long Id;
  char Name[129];
  char Version[71];
  unsigned long Status;
  SIM_ZERO_CTOR(SIM_ApplicationRsp_t)
};

struct SIM_PreConfigAATReq_t {
  unsigned long ApplicationAgentType;
  unsigned long ArchiveGroupNameId;
  char ClientName[257];
  char HostName[257];
  char Release[38];
  char* InstallDirectory;
  SIM_ZERO_CTOR(SIM_PreConfigAATReq_t)
};

struct SIM_V21_PreConfigAATReq_t {
  unsigned long ApplicationAgentType;
  unsigned long ArchiveGroupNameId;
  char ClientName[257];
  char HostName[257];
  char Release[38];
  char* InstallDirectory;
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_V21_PreConfigAATReq_t)
};

struct SIM_V22_PreConfigAATReq_t {
  unsigned long ApplicationAgentType;
  unsigned long ArchiveGroupNameId;
  char ClientName[257];
  char HostName[257];
  char Release[38];
  char* InstallDirectory;
  unsigned long reserved;
  unsigned long reserved2;
  unsigned long UserID;
  SIM_ZERO_CTOR(SIM_V22_PreConfigAATReq_t)
};

struct SIM_PreConfigDBReq_t {
  unsigned long ApplicationAgentType;
  unsigned long ArchiveGroupNameId;
  char ClientName[257];
  char HostName[257];
  char Release[38];
  char* InstallDirectory;
  unsigned long reserved;
  char InstanceName[257];
  SIM_ZERO_CTOR(SIM_PreConfigDBReq_t)
};

struct SIM_PreConfigAATRsp_t {
  int Status;
  unsigned long LastError;
  unsigned long AppNumber;
  SIM_ZERO_CTOR(SIM_PreConfigAATRsp_t)
};

struct SIM_PreConfigEXDBReq_t {
  char ServerName[257];
  char ClientName[257];
  char reserved[262];
  unsigned long AppNumber;
  SIM_ZERO_CTOR(SIM_PreConfigEXDBReq_t)
};

struct SIM_PreConfigEXMBReq_t {
  char ServerName[257];
  char ProfileName[257];
  char ClientName[257];
  char reserved[261];
  unsigned long AppNumber;
  SIM_ZERO_CTOR(SIM_PreConfigEXMBReq_t)
};

struct SIM_PreConfigNetwareReq_t {
  unsigned long AppType;
  char ClientName[257];
  char reserved[257];
  char TreeNode[257];
  unsigned long AppNumber;
  SIM_ZERO_CTOR(SIM_PreConfigNetwareReq_t)
};

struct SIM_NASMAConfigReq_t {
  unsigned long ApplicationAgentType;
  char ClientName[257];
  char HostName[257];
  char Release[38];
  char* InstallDirectory;
  SIM_ZERO_CTOR(SIM_NASMAConfigReq_t)
};

// The second versions of the Exchange database, Exchange mailbox and NetWare
// pre-configuration requests. The entries that take them
// (KZSimDb::processEXDBAgentV2 and its siblings) never read them and no
// exchange carries them, so they are declared only, without a layout.
struct SIM_PreConfigEXDBReqV2_t;
struct SIM_PreConfigEXMBReqV2_t;
struct SIM_PreConfigNetwareReqV2_t;

struct SIM_ActivateClientReq_t {
  unsigned int Activate;
  unsigned int PlatformType;
  unsigned int reserved;
  char ClientName[257];
  SIM_ZERO_CTOR(SIM_ActivateClientReq_t)
};

// The short replies of the pre-configuration family: status and last error.
#define SIM_SHORT_RSP(T)     \
  struct T {                 \
    int Status;              \
    unsigned long LastError; \
    SIM_ZERO_CTOR(T)         \
  };
SIM_SHORT_RSP(SIM_PreConfigEXDBRsp_t)
SIM_SHORT_RSP(SIM_PreConfigEXMBRsp_t)
SIM_SHORT_RSP(SIM_PreConfigNetwareRsp_t)
SIM_SHORT_RSP(SIM_ActivateClientRsp_t)
SIM_SHORT_RSP(SIM_NASMAConfigRsp_t)
#undef SIM_SHORT_RSP

// The pre-configuration of one agent of a client that exists already, as
// KZSimDb::checkAndPreconfigIfUpgrade and preConfigAATForUpgrades read it
// (handed in process, no message code). Texts are read only inside their
// fields; an instance name or release text without its NUL there is
// refused. The host's install flow fills one for each agent it installs on
// a client it already knew:
//   ApplicationType  the agent's type;
//   ClientName       the client's short name (logged only; a longer one is
//                    cut for the log);
//   InstanceName     the request's instance name, for the SharePoint agent
//                    (type 78) only;
//   Release          the release text of the request's release id ("9.0"),
//                    when the agent is upgraded;
//   NotAnUpgrade     1 unless the agent is upgraded: 0 when its install
//                    record holds an older release than the request's, or
//                    an older agent type was converted into it just before;
//   LicenseType      0: the update keeps the license type of the agent's
//                    install record.
struct SIM_PreConfigAllAAT_t {
  unsigned char reserved[256];    // not read
  unsigned long ApplicationType;  // agent type
  char ClientName[256];
  char InstanceName[256];
  char Release[288];           // runs to the next field
  unsigned long NotAnUpgrade;  // non-zero: nothing to do (not read for type 13)
  unsigned long LicenseType;   // the update's last number
  SIM_ZERO_CTOR(SIM_PreConfigAllAAT_t)
};
static_assert(offsetof(SIM_PreConfigAllAAT_t, ApplicationType) == 256, "type at 256");
static_assert(offsetof(SIM_PreConfigAllAAT_t, ClientName) == 264, "client name at 264");
static_assert(offsetof(SIM_PreConfigAllAAT_t, InstanceName) == 520, "instance name at 520");
static_assert(offsetof(SIM_PreConfigAllAAT_t, Release) == 776, "release at 776");
static_assert(offsetof(SIM_PreConfigAllAAT_t, NotAnUpgrade) == 1064, "flag at 1064");
static_assert(offsetof(SIM_PreConfigAllAAT_t, LicenseType) == 1072, "number at 1072");
static_assert(sizeof(SIM_PreConfigAllAAT_t) == 1080, "1080 bytes");

// ---- Archive groups.
struct SIM_ArchiveGroupListReq_t {
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_ArchiveGroupListReq_t)
};

struct SIM_ArchiveGroupListForAppTypeReq_t {
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_ArchiveGroupListForAppTypeReq_t)
};

struct SIM_ArchiveGroupEntry_t {
  unsigned long Id;
  char Name[64];
};

constexpr unsigned long SIM_MAX_ARCHIVE_GROUPS = 100;

struct SIM_ArchiveGroupListRsp_t {
  int Status;
  unsigned long LastError;
  unsigned int LastMessage;
  unsigned long Total;
  unsigned long Count;
  SIM_ArchiveGroupEntry_t Groups[SIM_MAX_ARCHIVE_GROUPS];
  SIM_ZERO_CTOR(SIM_ArchiveGroupListRsp_t)
};

// An in-process record, not a message.
struct SIM_ArchiveGroupName {
  unsigned long id = 0;
  std::string name;
};

// ---- Dummy agent types (install/KzSimConfigDeConfigAppType.cc).
// ConfigDeConfigAppType: configures or de-configures a dummy agent type of a
// client on the Vurozir.
struct SIM_ConfigDeConfigAppTypeReq_t {
  unsigned int ClientNameLen;  // with the NUL
  char* ClientName;            // owned: the client's network host name
  int AppType;
  int PassThrough;         // handed to the install-policy library unchanged
  unsigned int Configure;  // 1 configure, 0 de-configure
  SIM_ZERO_CTOR(SIM_ConfigDeConfigAppTypeReq_t)
};

struct SIM_ConfigDeConfigAppTypeRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;            // owned
  SIM_ZERO_CTOR(SIM_ConfigDeConfigAppTypeRsp_t)
};

// ---- Tessary and Vurozir information (info/KzSimServerUtil.cc). Neither
// request carries anything. Each reply text is the server's own copy of at
// most 255 characters, null when the text is empty.
struct SIM_GetTessaryInfoReq_t {
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_GetTessaryInfoReq_t)
};

struct SIM_GetTessaryInfoRsp_t {
  unsigned int Status;
  unsigned long LastError;  // failure only
  char* TessaryName;        // owned, NUL-terminated
  unsigned int TessaryId;
  SIM_ZERO_CTOR(SIM_GetTessaryInfoRsp_t)
};

struct SIM_GetVurozirrInfoReq_t {
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_GetVurozirrInfoReq_t)
};

// The short name of the Vurozir's client, the Vurozir host name of the
// answering installation's settings, its version text and the client's id.
struct SIM_GetVurozirrInfoRsp_t {
  unsigned int Status;
  unsigned long LastError;  // failure only
  char* ShortName;          // owned, NUL-terminated
  char* HostName;           // owned, NUL-terminated
  char* Version;            // owned, NUL-terminated
  unsigned int ClientId;
  SIM_ZERO_CTOR(SIM_GetVurozirrInfoRsp_t)
};

// ---- Requests of the host's own (outside the catalogue's 0x40000xx range):
// the steps the library leaves to its host, served by kzsimd's dispatcher.
// InstallClient: the host's install flow (host/install_flow.cc).
constexpr unsigned long KZH_REQ_InstallClient = 0x0f000001;
constexpr unsigned long KZH_RSP_InstallClient = 0x0f000002;

// The most agents one install request registers.
constexpr unsigned int KZH_MAX_INSTALL_AGENTS = 16;

struct KZH_InstallClientReq_t {
  char ClientName[257];      // short name
  char HostName[257];        // network host name
  char InstanceName[257];    // the agents' instance ("" none)
  char PatchDirectory[257];  // where the client keeps its patches ("" none)
  unsigned long OsId;
  unsigned long ReleaseId;
  unsigned long StoragePolicyId;  // associated with every usable subclient when given
  unsigned int StoragePolicyGiven;
  unsigned int AgentCount;  // at most KZH_MAX_INSTALL_AGENTS
  unsigned long AppTypes[KZH_MAX_INSTALL_AGENTS];
  SIM_ZERO_CTOR(KZH_InstallClientReq_t)
};

// What the registration of one agent made.
struct KZH_InstalledAgent_t {
  unsigned long AppType;
  unsigned long AppNumber;      // its application id (0: none read)
  unsigned long NewInstanceId;  // the instance of a fresh install (0: none)
  unsigned int ReInstallNotDeleted;  // installed already: nothing configured
  SIM_ZERO_CTOR(KZH_InstalledAgent_t)
};

struct KZH_InstallClientRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned long ClientId;
  unsigned int NewClient;  // the client row was made by this request
  unsigned int AgentCount;
  KZH_InstalledAgent_t* Agents;  // owned array of AgentCount
  SIM_ZERO_CTOR(KZH_InstallClientRsp_t)
};

// DeConfigureClient: the console's de-configure of a platform of a client
// (ApplicationType 0) or of one agent, forced past the agents still
// installed (host/deconfigure_flow.cc).
constexpr unsigned long KZH_REQ_DeConfigureClient = 0x0f000003;
constexpr unsigned long KZH_RSP_DeConfigureClient = 0x0f000004;

struct KZH_DeConfigureClientReq_t {
  char ClientName[257];  // short name
  unsigned long PlatformType;
  unsigned long ApplicationType;  // 0: the platform
  SIM_ZERO_CTOR(KZH_DeConfigureClientReq_t)
};

struct KZH_DeConfigureClientRsp_t {
  int Status;  // 0 done, 2 failed
  unsigned long LastError;
  unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;            // owned; none unless the database said why
  SIM_ZERO_CTOR(KZH_DeConfigureClientRsp_t)
};

// ---- Removal refusal checks (removal/KzSimRefusalExchanges.cc). Each
// request names the client by its network host name, an owned text whose
// length counts the NUL.

// CheckForMKAssocs: how many subclients of an agent type of the client are
// associated with Marnock snapshots.
struct SIM_CheckMKSCAssocsReq_t {
  unsigned long AppType;
  unsigned int ClientNameLen;
  char* ClientNetHostName;  // owned, or null
  SIM_ZERO_CTOR(SIM_CheckMKSCAssocsReq_t)
};

struct SIM_CheckMKSCAssocsRsp_t {
  unsigned int Count;
  unsigned int Status;
  unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_CheckMKSCAssocsRsp_t)
};

// CheckIfZYRCanBeUnInstalled: whether an agent of the client may go while
// NAS clients write through its MediaAgent storage.
struct SIM_CheckIfNASCanBeUnInstalledReq_t {
  unsigned int ClientNameLen;
  char* ClientNetHostName;  // owned, or null
  unsigned int reserved;
  unsigned char unused[28];
  unsigned long AppType;
  SIM_ZERO_CTOR(SIM_CheckIfNASCanBeUnInstalledReq_t)
};

struct SIM_CheckIfNASCanBeUnInstalledRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_CheckIfNASCanBeUnInstalledRsp_t)
};

// CheckForFileRepSets: the replication sets, pairs and recovery points
// that hold on to the client.
struct SIM_CheckForFileRepSetsReq_t {
  unsigned int ClientNameLen;
  char* ClientNetHostName;  // owned, or null
  unsigned long reserved[2];
  unsigned int AppType;
  SIM_ZERO_CTOR(SIM_CheckForFileRepSetsReq_t)
};

// One association; the name lengths do not count the NUL.
struct SIM_RepSetAssocList_t {
  unsigned long Id1;  // a client id
  unsigned long Id2;  // backup set or replication set
  unsigned long Id3;  // subclient or replication pair
  unsigned int Name1Len;
  char* Name1;  // owned
  unsigned int Name2Len;
  char* Name2;  // owned
  unsigned int Name3Len;
  char* Name3;  // owned
  SIM_ZERO_CTOR(SIM_RepSetAssocList_t)
};

// Largest number of associations one reply carries.
constexpr unsigned long SIM_MAX_REPSET_ASSOCS = 1UL << 16;

struct SIM_CheckForFileRepSetsRsp_t {
  unsigned int Status;
  alignas(8) unsigned int Count;
  SIM_RepSetAssocList_t* List;  // owned array of Count entries
  unsigned long ErrorCode;
  unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  SIM_ZERO_CTOR(SIM_CheckForFileRepSetsRsp_t)
};

// ---- Client configuration exchanges (install/KzSimClientConfig.cc).
// SetClientInfoV4: a client's new identity, sent to its install service.
// Empty texts leave a value unchanged.
struct SIM_SetClientInfoV4Req_t {
  unsigned long PlatformType;                // 1, 2 or 4
  char VurozirClientName[257];               // the Vurozir's own client name
  char NewVurozirClientName[257];            // the client's new name on the Vurozir
  char NewClientName[257];
  alignas(8) unsigned int NetworkPasswordLen;  // with the NUL; 0 when none is sent
  char* NetworkPassword;                     // owned, enciphered; a credential
  char NewJobResultsDir[257];
  char NewIndexCacheDir[257];
  char* ClientHostName;   // owned, or null
  char* VurozirHostName;  // owned, or null
  char OldClientName[257];
  SIM_ZERO_CTOR(SIM_SetClientInfoV4Req_t)
};

struct SIM_SetClientInfoV4Rsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_SetClientInfoV4Rsp_t)
};

// GetClientConfigInfo: the answering machine copies its pre-image file into
// its file-transfer directory. The request's content is not read.
struct SIM_GetClientConfigInfoReq_t {
  unsigned long Reserved;
  SIM_ZERO_CTOR(SIM_GetClientConfigInfoReq_t)
};

struct SIM_GetClientConfigInfoRsp_t {
  unsigned int Status;  // always 0
  unsigned int Copied;  // 1 when the pre-image file was copied
  char Reserved1[257];
  char Reserved2[257];
  char PreImageFile[1024];  // base name of the pre-image file
  char Reserved3[1026];
  SIM_ZERO_CTOR(SIM_GetClientConfigInfoRsp_t)
};

// DockClient: the answering machine re-homes itself to a Vurozir.
struct SIM_DockClientReq_t {
  char* ClientName;       // owned; may be empty or null
  char* HostName;         // owned: the client's new host name
  char* VurozirHostName;  // owned
  char* Guid;             // owned
  char* EncPassword;      // owned: the connection password, enciphered; a credential
  SIM_ZERO_CTOR(SIM_DockClientReq_t)
};

// The text reply: status, the message text (MsgCapacity bytes) and the
// result (0 success, -1 or a code a failure).
struct SIM_DockClientRsp_t {
  unsigned int Status;  // always 0
  alignas(8) unsigned int MsgCapacity;
  char* Msg;  // owned
  long long Result;
  char* HostName;  // owned: the client's host name as now stored
  SIM_OS_Info_t OSInfo;
  SIM_ZERO_CTOR(SIM_DockClientRsp_t)
};

// IsClientReleaseSupported: whether a peer supports a client release.
struct SIM_IsClientReleaseSupportedReq_t {
  char* Release;  // owned
  SIM_ZERO_CTOR(SIM_IsClientReleaseSupportedReq_t)
};

struct SIM_IsClientReleaseSupportedRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned int Supported;  // non-zero: supported
  SIM_ZERO_CTOR(SIM_IsClientReleaseSupportedRsp_t)
};

// ---- Replication policies (install/KzSimReplicationPolicies.cc). Both
// replies open with the text header: status (0 here), the capacity of the
// message text (4096, with its NUL), the owned message text, and the result
// (0 success, else the failure's code).

// GetReplicationPolicies: its content is not read.
struct SIM_GetReplicationPoliciesReq_t {
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_GetReplicationPoliciesReq_t)
};

struct SIM_RepPolicy_t {
  char* PolicyName;  // owned; null in a fresh record
  SIM_ZERO_CTOR(SIM_RepPolicy_t)
};

// Largest number of policies one reply carries.
constexpr unsigned long SIM_MAX_REP_POLICIES = 1UL << 16;

struct SIM_GetReplicationPoliciesResp_t {
  unsigned int Status;
  alignas(8) unsigned int MessageLen;
  char* Message;  // owned
  long Result;
  unsigned long NumPolicies;  // the same number twice
  unsigned int PolicyCount;
  SIM_RepPolicy_t* Policies;  // owned array of PolicyCount entries
  SIM_ZERO_CTOR(SIM_GetReplicationPoliciesResp_t)
};

// ConfRepSetFromPolicy: the three texts PeerInstallLib's
// simCSConfRepSetFromPolicy takes, in its order PolicyName, ClientName,
// DestinationClientName (siblings/PeerInstallLib/PeerInstallLib.h).
struct SIM_ConfRepsetFromPolicyReq_t {
  unsigned long reserved;       // not read
  char* ClientName;             // owned, or null
  char* PolicyName;             // owned, or null
  char* DestinationClientName;  // owned, or null
  SIM_ZERO_CTOR(SIM_ConfRepsetFromPolicyReq_t)
};

struct SIM_ConfRepsetFromPolicyResp_t {
  unsigned int Status;
  alignas(8) unsigned int MessageLen;
  char* Message;  // owned
  long Result;
  SIM_ZERO_CTOR(SIM_ConfRepsetFromPolicyResp_t)
};

// ---- Configured-subclient check (removal/KzSimConfiguredSC.cc): how many
// storage-policy associations of an agent's subclients on a client are
// usable and how many are not.
struct SIM_CheckConfSCReq_t {
  char* ClientName;  // owned, or null when empty
  int AppType;
  char* InstanceName;  // owned, or null: every instance
  SIM_ZERO_CTOR(SIM_CheckConfSCReq_t)
};

struct SIM_CheckConfSCRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned long reserved;
  unsigned int ValidCount;
  alignas(8) unsigned int InvalidCount;
  SIM_ZERO_CTOR(SIM_CheckConfSCRsp_t)
};

// ---- Service-pack level and patch install information
// (install/KzSimPatchInstallInfo.cc) and the cluster node requests
// (removal/KzSimClusterNodeRequests.cc).
// GetSPLevel: the highest service-pack level recorded for an agent type of a
// client (no host name: of type 1000 of any client).
struct SIM_GetSPLevelReq_t {
  unsigned int ClientHostNameLen;  // with the NUL; 0 when none
  char* ClientHostName;            // owned, or null
  int AppType;                     // 0 = none
  SIM_ZERO_CTOR(SIM_GetSPLevelReq_t)
};

struct SIM_GetSPLevelRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;                       // owned
  unsigned long ErrorCode;
  int SpLevel;
  SIM_ZERO_CTOR(SIM_GetSPLevelRsp_t)
};

// UpdatePatchInstallInfo: where a client takes its patches from.
struct SIM_UpdatePatchInfoReq_t {
  char* ClientName;     // owned: the client's network host name
  char* FTPSite;        // owned, or null: the Vurozir's FTP site stays
  char* LocalLocation;  // owned, or null
  char* FourthText;     // owned, or null; carried, not used
  int Flag;             // 1: patches from the local location
  SIM_ZERO_CTOR(SIM_UpdatePatchInfoReq_t)
};

struct SIM_UpdatePatchInfoRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_UpdatePatchInfoRsp_t)
};

// SetInstallFlagForCluster: records (Set non-zero) or removes a physical
// node of a virtual client.
struct SIM_GetORSetInstallFlagForClusterReq_t {
  char* PhysicalClientName;  // owned short name, or null: physical client id 0
  int AppType;
  int Reserved;
  unsigned int Set;
  alignas(8) unsigned char Unused[16];
  char* VirtualClientName;  // owned short name
  SIM_ZERO_CTOR(SIM_GetORSetInstallFlagForClusterReq_t)
};

// Unlike the other two cluster replies, the error code comes first.
struct SIM_GetORSetInstallFlagForClusterRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;            // owned
  alignas(8) unsigned char Unused[8];
  SIM_ZERO_CTOR(SIM_GetORSetInstallFlagForClusterRsp_t)
};

// GetVMToPMAssocInfo: how many map rows a virtual and/or physical client has.
struct SIM_GetVMToPMAssocInfoReq_t {
  alignas(8) unsigned char Unused[8];
  unsigned int VirtualClientNameLen;  // with the NUL; 0 = absent
  char* VirtualClientName;            // owned short name, or null
  unsigned int PhysicalClientNameLen;  // with the NUL; 0 = absent
  char* PhysicalClientName;            // owned short name, or null
  int AppType;
  int Reserved;
  SIM_ZERO_CTOR(SIM_GetVMToPMAssocInfoReq_t)
};

struct SIM_GetVMToPMAssocInfoRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;                       // owned
  unsigned long ErrorCode;
  unsigned int Count;
  SIM_ZERO_CTOR(SIM_GetVMToPMAssocInfoRsp_t)
};

// SetActiveFlagForCluster: the active physical node of a virtual client.
struct SIM_SetActivePhysicalReq_t {
  char* PhysicalClientName;  // owned short name, or null: id 0
  char* VirtualClientName;   // owned short name
  SIM_ZERO_CTOR(SIM_SetActivePhysicalReq_t)
};

struct SIM_SetActivePhysicalRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;                       // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_SetActivePhysicalRsp_t)
};

// ---- Agent settings: the global-filter mode and SQL instance discovery of
// a client's agents, a MediaAgent's index cache, snapshot engines and the
// first backup of a client.

// EnableGlobalFilter: the mode (0 "DO NOT USE", 1 "ALWAYS USE", 2
// "AUTOMATIC") for every subclient of agent AppType of the client.
struct SIM_EnableGlobalFiltersReq_t {
  unsigned int AppType;
  unsigned int Mode;
  unsigned long reserved;
  unsigned int ClientNameLen;  // with the NUL
  char* ClientName;            // owned: the client's short name
  SIM_ZERO_CTOR(SIM_EnableGlobalFiltersReq_t)
};

// EnableSQLInstanceAutoDiscovery: switch the discovery on (non-zero) or off.
struct SIM_EnableSQLInstanceAutoDiscoveryReq_t {
  unsigned int ClientNameLen;  // with the NUL
  char* ClientName;            // owned: the client's host name
  unsigned int Enable;
  SIM_ZERO_CTOR(SIM_EnableSQLInstanceAutoDiscoveryReq_t)
};

// The reply of EnableGlobalFilter, EnableSQLInstanceAutoDiscovery and
// StartFirstBackup.
struct SIM_AgentSettingRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_AgentSettingRsp_t)
};

// MoveIndexCacheInfoToDB: the index cache of the MediaAgent MAHostName. A
// missing user name or password travels as an empty text.
struct SIM_MoveIndexCacheToDBReq_t {
  unsigned int ShareFlag;
  char* IndexCacheDir;  // owned
  char* MAHostName;     // owned
  char* UserName;       // owned
  char* Password;       // owned, plain: never logged nor dumped
  SIM_ZERO_CTOR(SIM_MoveIndexCacheToDBReq_t)
};

struct SIM_MoveIndexCacheToDBRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_MoveIndexCacheToDBRsp_t)
};

// A snapshot engine as the registering caller describes it.
struct SIM_IS_SnapEngineInfo {
  int EngineType;
  char* Name;
  unsigned int Flags[4];
  char* Info[6];
  int Number1;
  int Number2;
  char* LastText;
  SIM_ZERO_CTOR(SIM_IS_SnapEngineInfo)
};

// AddSnapEngineInfo: the record above, numbers widened; an empty text
// travels as null.
struct SIM_AddSnapEngineInfoReq_t {
  long EngineType;
  char* Name;  // owned
  unsigned int Flag1;
  unsigned int Flag2;
  unsigned int Flag3;
  unsigned int Flag4;
  char* Info1;  // owned, each
  char* Info2;
  char* Info3;
  char* Info4;
  char* Info5;
  char* Info6;
  long Number1;
  long Number2;
  char* LastText;  // owned
  SIM_ZERO_CTOR(SIM_AddSnapEngineInfoReq_t)
};

struct SIM_AddSnapEngineInfoRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned int SnapEngineId;
  SIM_ZERO_CTOR(SIM_AddSnapEngineInfoRsp_t)
};

// One path of a first backup's content.
struct SIM_BkupSrcFile_t {
  unsigned int PathLen;  // with the NUL
  char* Path;            // owned
  SIM_ZERO_CTOR(SIM_BkupSrcFile_t)
};

// Largest number of content paths one StartFirstBackup carries.
constexpr unsigned long SIM_MAX_FIRST_BACKUP_PATHS = 1UL << 12;

// StartFirstBackup: back up Content with the client's on-demand backup set
// of agent AppType, storing on StoragePolicyId.
struct SIM_StartFirstBackupReq_t {
  unsigned int ClientNameLen;  // with the NUL
  char* ClientName;            // owned
  unsigned int ContentCount;
  SIM_BkupSrcFile_t* Content;  // owned array of ContentCount paths
  unsigned long AppType;
  unsigned long StoragePolicyId;
  SIM_ZERO_CTOR(SIM_StartFirstBackupReq_t)
};

// The remote SQL account of a SharePoint agent, stored at install (no
// exchange carries it).
struct SIM_SetSQLInfoSharePointV2DBReq_t {
  char* UserName;
  char* Password;
  char* ClientName;  // host name
  unsigned long AppType;
  SIM_ZERO_CTOR(SIM_SetSQLInfoSharePointV2DBReq_t)
};

static_assert(sizeof(SIM_EnableGlobalFiltersReq_t) == 32, "EnableGlobalFilter is 32 bytes");
static_assert(offsetof(SIM_EnableGlobalFiltersReq_t, Mode) == 4, "mode at 4");
static_assert(offsetof(SIM_EnableGlobalFiltersReq_t, ClientNameLen) == 16, "length at 16");
static_assert(offsetof(SIM_EnableGlobalFiltersReq_t, ClientName) == 24, "name at 24");
static_assert(sizeof(SIM_EnableSQLInstanceAutoDiscoveryReq_t) == 24, "24 bytes");
static_assert(offsetof(SIM_EnableSQLInstanceAutoDiscoveryReq_t, ClientName) == 8, "name at 8");
static_assert(offsetof(SIM_EnableSQLInstanceAutoDiscoveryReq_t, Enable) == 16, "enable at 16");
static_assert(sizeof(SIM_AgentSettingRsp_t) == 32, "32 bytes");
static_assert(offsetof(SIM_AgentSettingRsp_t, ErrorTextLen) == 8, "length at 8");
static_assert(offsetof(SIM_AgentSettingRsp_t, ErrorText) == 16, "text at 16");
static_assert(offsetof(SIM_AgentSettingRsp_t, ErrorCode) == 24, "code at 24");
static_assert(sizeof(SIM_MoveIndexCacheToDBReq_t) == 40, "40 bytes");
static_assert(offsetof(SIM_MoveIndexCacheToDBReq_t, IndexCacheDir) == 8, "directory at 8");
static_assert(offsetof(SIM_MoveIndexCacheToDBReq_t, MAHostName) == 16, "host at 16");
static_assert(offsetof(SIM_MoveIndexCacheToDBReq_t, UserName) == 24, "user at 24");
static_assert(offsetof(SIM_MoveIndexCacheToDBReq_t, Password) == 32, "password at 32");
static_assert(sizeof(SIM_MoveIndexCacheToDBRsp_t) == 16, "16 bytes");
static_assert(offsetof(SIM_MoveIndexCacheToDBRsp_t, ErrorCode) == 8, "code at 8");
static_assert(sizeof(SIM_IS_SnapEngineInfo) == 96, "96 bytes");
static_assert(offsetof(SIM_IS_SnapEngineInfo, Info) == 32, "texts at 32");
static_assert(offsetof(SIM_IS_SnapEngineInfo, Number1) == 80, "number at 80");
static_assert(offsetof(SIM_IS_SnapEngineInfo, Number2) == 84, "number at 84");
static_assert(offsetof(SIM_IS_SnapEngineInfo, LastText) == 88, "text at 88");
static_assert(sizeof(SIM_AddSnapEngineInfoReq_t) == 104, "104 bytes");
static_assert(offsetof(SIM_AddSnapEngineInfoReq_t, Flag1) == 16, "flags at 16");
static_assert(offsetof(SIM_AddSnapEngineInfoReq_t, Info1) == 32, "texts at 32");
static_assert(offsetof(SIM_AddSnapEngineInfoReq_t, Info6) == 72, "last of them at 72");
static_assert(offsetof(SIM_AddSnapEngineInfoReq_t, Number1) == 80, "number at 80");
static_assert(offsetof(SIM_AddSnapEngineInfoReq_t, Number2) == 88, "number at 88");
static_assert(offsetof(SIM_AddSnapEngineInfoReq_t, LastText) == 96, "text at 96");
static_assert(sizeof(SIM_AddSnapEngineInfoRsp_t) == 24, "24 bytes");
static_assert(offsetof(SIM_AddSnapEngineInfoRsp_t, ErrorCode) == 8, "code at 8");
static_assert(offsetof(SIM_AddSnapEngineInfoRsp_t, SnapEngineId) == 16, "id at 16");
static_assert(sizeof(SIM_BkupSrcFile_t) == 16, "16 bytes");
static_assert(offsetof(SIM_BkupSrcFile_t, Path) == 8, "path at 8");
static_assert(sizeof(SIM_StartFirstBackupReq_t) == 48, "48 bytes");
static_assert(offsetof(SIM_StartFirstBackupReq_t, ClientName) == 8, "name at 8");
static_assert(offsetof(SIM_StartFirstBackupReq_t, ContentCount) == 16, "count at 16");
static_assert(offsetof(SIM_StartFirstBackupReq_t, Content) == 24, "content at 24");
static_assert(offsetof(SIM_StartFirstBackupReq_t, AppType) == 32, "type at 32");
static_assert(offsetof(SIM_StartFirstBackupReq_t, StoragePolicyId) == 40, "policy at 40");

// ---- Push-install client lists (ClientAppTypesList) and client
// information lists (GetClientInfoList, GetClientInfoListV2).

// The clients carrying an application type (0 every client, 1002 the media
// agents), optionally only those older than `Version` ("release(build)").
struct SIM_ClientAppTypeListReq_t {
  unsigned long AppType;
  char Version[264];  // NUL-terminated; "" for no version filter
  SIM_ZERO_CTOR(SIM_ClientAppTypeListReq_t)
};

struct SIM_ClientAppTypeEntry_t {
  unsigned long ClientId;  // always 0
  char HostName[257];      // network host name, NUL-terminated
  char reserved[7];
};

// Slots of one reply message, and the names a message carries (one slot
// stays empty).
constexpr unsigned long SIM_CLIENT_APP_TYPE_SLOTS = 100;
constexpr unsigned long SIM_CLIENT_APP_TYPE_NAMES_PER_MESSAGE = 99;

// One message of the answer: every message but the last (LastMessage 0)
// carries 99 names and the total in Count; the last (LastMessage 1) the
// names it carries in Count.
struct SIM_ClientAppTypeListRsp_t {
  unsigned int Status;
  unsigned int LastMessage;
  unsigned long reserved;
  unsigned long Count;
  SIM_ClientAppTypeEntry_t Entries[SIM_CLIENT_APP_TYPE_SLOTS];
  SIM_ZERO_CTOR(SIM_ClientAppTypeListRsp_t)
};

struct SIM_GetClientInfoListReq_t {
  unsigned long reserved;
  SIM_ZERO_CTOR(SIM_GetClientInfoListReq_t)
};

struct SIM_GetClientInfoListV2Req_t {
  unsigned int reserved;
  unsigned int bInstalledClients;  // non-zero: installed clients only
  SIM_ZERO_CTOR(SIM_GetClientInfoListV2Req_t)
};

// An element of an entry's type list: V1 carries the type alone, V2 the
// type and a reserved word.
struct SIM_ClientAppType_t {
  unsigned long AppType;
};
struct SIM_ClientAppTypeV2_t {
  unsigned long AppType;
  unsigned long reserved;
};

// Agent-kind flags of a client information entry.
constexpr unsigned long SIM_AGENT_KIND_VUROZIR = 1;   // type 1000
constexpr unsigned long SIM_AGENT_KIND_MEDIA = 2;     // 1002, 1003 or 1004
constexpr unsigned long SIM_AGENT_KIND_OTHER = 4;     // any other type (listed)

// Most entries of a client information list, and most types of an entry,
// a message may carry.
constexpr unsigned long SIM_MAX_CLIENT_INFO_ENTRIES = 1UL << 22;
constexpr unsigned long SIM_MAX_CLIENT_INFO_TYPES = 1UL << 16;

struct SIM_ClientInfoV2_t {
  unsigned long ClientId;
  char* NetworkHostName;  // owned, NUL-terminated
  unsigned long AgentKind;
  unsigned long TypeCount;
  unsigned int TypeCount32;  // the same number
  SIM_ClientAppType_t* Types;  // owned array of TypeCount
  char Version[25];            // "release.build", NUL-terminated
  unsigned long OsId;
  SIM_ZERO_CTOR(SIM_ClientInfoV2_t)
};

struct SIM_ClientInfoV3_t {
  unsigned long ClientId;
  char* NetworkHostName;  // owned, NUL-terminated
  unsigned long AgentKind;
  unsigned long TypeCount;
  unsigned int TypeCount32;
  SIM_ClientAppTypeV2_t* Types;  // owned array of TypeCount
  char Version[25];
  unsigned long OsId;
  char* ShortName;  // owned, NUL-terminated
  unsigned int Virtual;  // 1: a virtual (cluster) client
  char reserved[4];
  SIM_ZERO_CTOR(SIM_ClientInfoV3_t)
};

// Entries holds Allocated entries, of which the first Filled are clients.
struct SIM_GetClientInfoListRsp_t {
  unsigned int Status;
  unsigned int LastMessage;  // always 1
  unsigned long ErrorCode;
  unsigned long Filled;
  unsigned long Allocated;
  SIM_ClientInfoV2_t* Entries;  // owned array of Allocated
  SIM_ZERO_CTOR(SIM_GetClientInfoListRsp_t)
};

struct SIM_GetClientInfoListV2Rsp_t {
  unsigned int Status;
  unsigned int LastMessage;
  unsigned long ErrorCode;
  unsigned long Filled;
  unsigned long Allocated;
  SIM_ClientInfoV3_t* Entries;  // owned array of Allocated
  SIM_ZERO_CTOR(SIM_GetClientInfoListV2Rsp_t)
};

static_assert(sizeof(SIM_ClientAppTypeListReq_t) == 272, "SIM_ClientAppTypeListReq_t is 272 bytes");
static_assert(offsetof(SIM_ClientAppTypeListReq_t, Version) == 8, "Version at 8");
static_assert(sizeof(SIM_ClientAppTypeEntry_t) == 272, "SIM_ClientAppTypeEntry_t is 272 bytes");
static_assert(offsetof(SIM_ClientAppTypeEntry_t, HostName) == 8, "HostName at 8");
static_assert(sizeof(SIM_ClientAppTypeListRsp_t) == 27224, "SIM_ClientAppTypeListRsp_t is 27224 bytes");
static_assert(offsetof(SIM_ClientAppTypeListRsp_t, LastMessage) == 4, "LastMessage at 4");
static_assert(offsetof(SIM_ClientAppTypeListRsp_t, Count) == 16, "Count at 16");
static_assert(offsetof(SIM_ClientAppTypeListRsp_t, Entries) == 24, "Entries at 24");
static_assert(sizeof(SIM_GetClientInfoListReq_t) == 8, "SIM_GetClientInfoListReq_t is 8 bytes");
static_assert(sizeof(SIM_GetClientInfoListV2Req_t) == 8, "SIM_GetClientInfoListV2Req_t is 8 bytes");
static_assert(offsetof(SIM_GetClientInfoListV2Req_t, bInstalledClients) == 4, "bInstalledClients at 4");
static_assert(sizeof(SIM_ClientAppType_t) == 8, "SIM_ClientAppType_t is 8 bytes");
static_assert(sizeof(SIM_ClientAppTypeV2_t) == 16, "SIM_ClientAppTypeV2_t is 16 bytes");
static_assert(sizeof(SIM_ClientInfoV2_t) == 88, "SIM_ClientInfoV2_t is 88 bytes");
static_assert(offsetof(SIM_ClientInfoV2_t, NetworkHostName) == 8, "NetworkHostName at 8");
static_assert(offsetof(SIM_ClientInfoV2_t, AgentKind) == 16, "AgentKind at 16");
static_assert(offsetof(SIM_ClientInfoV2_t, TypeCount) == 24, "TypeCount at 24");
static_assert(offsetof(SIM_ClientInfoV2_t, TypeCount32) == 32, "TypeCount32 at 32");
static_assert(offsetof(SIM_ClientInfoV2_t, Types) == 40, "Types at 40");
static_assert(offsetof(SIM_ClientInfoV2_t, Version) == 48, "Version at 48");
static_assert(offsetof(SIM_ClientInfoV2_t, OsId) == 80, "OsId at 80");
static_assert(sizeof(SIM_ClientInfoV3_t) == 104, "SIM_ClientInfoV3_t is 104 bytes");
static_assert(offsetof(SIM_ClientInfoV3_t, Types) == 40, "Types at 40");
static_assert(offsetof(SIM_ClientInfoV3_t, Version) == 48, "Version at 48");
static_assert(offsetof(SIM_ClientInfoV3_t, OsId) == 80, "OsId at 80");
static_assert(offsetof(SIM_ClientInfoV3_t, ShortName) == 88, "ShortName at 88");
static_assert(offsetof(SIM_ClientInfoV3_t, Virtual) == 96, "Virtual at 96");
static_assert(sizeof(SIM_GetClientInfoListRsp_t) == 40, "SIM_GetClientInfoListRsp_t is 40 bytes");
static_assert(offsetof(SIM_GetClientInfoListRsp_t, ErrorCode) == 8, "ErrorCode at 8");
static_assert(offsetof(SIM_GetClientInfoListRsp_t, Filled) == 16, "Filled at 16");
static_assert(offsetof(SIM_GetClientInfoListRsp_t, Allocated) == 24, "Allocated at 24");
static_assert(offsetof(SIM_GetClientInfoListRsp_t, Entries) == 32, "Entries at 32");
static_assert(sizeof(SIM_GetClientInfoListV2Rsp_t) == 40, "SIM_GetClientInfoListV2Rsp_t is 40 bytes");
static_assert(offsetof(SIM_GetClientInfoListV2Rsp_t, Filled) == 16, "Filled at 16");
static_assert(offsetof(SIM_GetClientInfoListV2Rsp_t, Allocated) == 24, "Allocated at 24");
static_assert(offsetof(SIM_GetClientInfoListV2Rsp_t, Entries) == 32, "Entries at 32");
// ---- Installer settings answered from the database
// (info/KzSimInstallerSettings.cc), served on the Vurozir only. Six replies
// start with the common header (status, owned error text with its length
// counting the NUL, error code); a text of their payload is a u32 length
// counting the NUL and, 8 bytes on, the reply's own copy (both 0 when the
// text is empty). Credentials travel as stored and are never printed.

// IsScheduleExists: selector 0 asks for the Vurozir's own schedule, any
// other value for the client's.
struct SIM_IsScheduleExistsReq_t {
  unsigned long Reserved;
  unsigned int Selector;
  alignas(8) unsigned int ShortNameLen;  // with the NUL; 0 = absent
  char* ShortName;                       // owned short name, or null
  SIM_ZERO_CTOR(SIM_IsScheduleExistsReq_t)
};

struct SIM_IsScheduleExistsRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned int Exists;  // 1 when the schedule exists
  SIM_ZERO_CTOR(SIM_IsScheduleExistsRsp_t)
};

// SetZYRVersion: the version of agent AppType's software on the client.
struct SIM_SetZYRVersionReq_t {
  unsigned int LocaleId;
  char* Version;  // owned
  unsigned long ClientId;
  unsigned long AppType;
  SIM_ZERO_CTOR(SIM_SetZYRVersionReq_t)
};

// The status-only reply of SetZYRVersion, SetWebServerURL and
// SetProxyFSClientID.
struct SIM_InstallerSettingRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_InstallerSettingRsp_t)
};

// GetIndexCacheFromCSDB: the index cache of a MediaAgent client (by name).
struct SIM_GetIndexCacheReq_t {
  unsigned long Reserved;
  unsigned int ClientNameLen;  // with the NUL; 0 = absent
  char* ClientName;            // owned, or null
  SIM_ZERO_CTOR(SIM_GetIndexCacheReq_t)
};

struct SIM_GetIndexCacheRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned int IndexCachePathLen;
  char* IndexCachePath;  // owned
  unsigned int UserNameLen;
  char* UserName;  // owned credential: never printed
  unsigned int PasswordLen;
  char* Password;  // owned, enciphered as the record keeps it: never printed
  SIM_ZERO_CTOR(SIM_GetIndexCacheRsp_t)
};

// GetCSInstanceFromCSDB: the SQL instance of the Vurozir's database and its
// access credential. The request carries nothing.
struct SIM_GetCSSQLInstanceReq_t {
  unsigned long Reserved;
  SIM_ZERO_CTOR(SIM_GetCSSQLInstanceReq_t)
};

struct SIM_GetCSSQLInstanceRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned int InstanceNameLen;
  char* InstanceName;  // owned
  unsigned int AccessLen;
  char* Access;  // owned credential ("Database"/"pACCESS"): never printed
  SIM_ZERO_CTOR(SIM_GetCSSQLInstanceRsp_t)
};

// SetWebServerURL: the three web addresses of a client (by name).
struct SIM_SetWebServerURLReq_t {
  unsigned long Reserved;
  unsigned int ClientNameLen;  // with the NUL; 0 = absent
  char* ClientName;            // owned, or null
  unsigned int AdminURLLen;
  char* AdminURL;  // owned
  unsigned int ComplianceSearchURLLen;
  char* ComplianceSearchURL;  // owned
  unsigned int EndUserSearchURLLen;
  char* EndUserSearchURL;  // owned
  SIM_ZERO_CTOR(SIM_SetWebServerURLReq_t)
};

// GetAuthenticationForAgentInstalls: the directory provider of a login.
struct SIM_AuthenticationForAgentInstallsReq_t {
  unsigned long Reserved;
  char* LoginName;  // owned
  SIM_ZERO_CTOR(SIM_AuthenticationForAgentInstallsReq_t)
};

struct SIM_AuthenticationForAgentInstallsRsp_t {
  unsigned int InstallAuthenticationEnabled;  // 1: the provider fields are filled
  unsigned int IsDomainConfigured;
  char* DomainName;     // owned
  char* Fqdn;           // owned
  char* PrincipalName;  // owned
  unsigned int IsSSOEnabled;
  unsigned long ProviderId;
  unsigned int Status;
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_AuthenticationForAgentInstallsRsp_t)
};

// DoesUserHaveAuthenticationManagement: may user UserId manage the
// installations of the client? Scope is handed to the peer library as it is.
struct SIM_UserAuthenticationManagementReq_t {
  unsigned long Reserved;
  char* ClientName;  // owned
  unsigned int Scope;
  unsigned int UserId;
  SIM_ZERO_CTOR(SIM_UserAuthenticationManagementReq_t)
};

struct SIM_UserAuthenticationManagementRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned int IsCapable;
  SIM_ZERO_CTOR(SIM_UserAuthenticationManagementRsp_t)
};

// GetCustomerDBMode: the request carries nothing.
struct SIM_GetCustomerDBModeReq_t {
  unsigned long Reserved;
  SIM_ZERO_CTOR(SIM_GetCustomerDBModeReq_t)
};

struct SIM_GetCustomerDBModeRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned int Mode;
  SIM_ZERO_CTOR(SIM_GetCustomerDBModeRsp_t)
};

// SetProxyFSClientID: the proxy file-system client of a client (by names);
// Mode 0 clears it.
struct SIM_SetProxyFSClientReq_t {
  char* ClientName;       // owned
  char* ProxyClientName;  // owned
  unsigned int Mode;
  SIM_ZERO_CTOR(SIM_SetProxyFSClientReq_t)
};
// ---- Client GUIDs (install/KzSimClientGUID.cc) and the virtual-client
// property and installed-on-Vurozir checks (install/KzSimVirtualClient.cc).
// CheckForGUID and CommitGUIDForAClient: each text is a bare owned text,
// null when empty (the GUID of CheckForGUID is always sent, possibly empty).
struct SIM_CheckForGUIDReq_t {
  char* ClientName;  // owned, or null
  char* HostName;    // owned, or null
  char* Guid;        // owned
  SIM_ZERO_CTOR(SIM_CheckForGUIDReq_t)
};

// The client's names and GUID on success; the failure's text otherwise
// (always a text, empty on success).
struct SIM_CheckForGUIDRsp_t {
  unsigned int Status;
  char* MessageText;  // owned
  unsigned long ErrorCode;
  char* ClientName;  // owned, or null
  char* HostName;    // owned, or null
  char* Guid;        // owned, or null
  SIM_ZERO_CTOR(SIM_CheckForGUIDRsp_t)
};

struct SIM_CommitGUIDReq_t {
  char* ClientName;  // owned, or null; not read
  char* HostName;    // owned, or null
  char* Guid;        // owned, or null
  SIM_ZERO_CTOR(SIM_CommitGUIDReq_t)
};

struct SIM_CommitGUIDRsp_t {
  unsigned int Status;
  char* MessageText;  // owned: always an empty text
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_CommitGUIDRsp_t)
};

// What KZSim::initiateCheckForGUID hands its caller: copies made with
// simAllocText (free each with simFreeText), null when empty.
struct _SIM_GUID {
  char* clientName;
  char* hostName;
  char* guid;
  SIM_ZERO_CTOR(_SIM_GUID)
};

// SetOrGetVirtualClientProp: set (Set 1; Value 1 or more makes the client
// virtual, less makes it physical) or read (Set 0) the virtual-client mark
// of the client with this network host name.
struct SIM_SetOrGetVirtualClientPropReq_t {
  unsigned int ClientHostNameLen;  // with the NUL
  char* ClientHostName;            // owned
  unsigned int Set;
  unsigned int Value;
  SIM_ZERO_CTOR(SIM_SetOrGetVirtualClientPropReq_t)
};

// The flag comes first and the status at 4.
struct SIM_SetOrGetVirtualClientPropRsp_t {
  unsigned int IsVirtual;
  unsigned int Status;
  unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;            // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_SetOrGetVirtualClientPropRsp_t)
};

// IsAlreadyInstalledOnCS: whether the Vurozir holds agent AppType of the
// client (network host name; empty: the Vurozir's own client) installed.
// No sender in this system: past the fields peers rely on (the name at 8,
// the type at 16) the layout is ours, the name a bare text.
struct SIM_IsAlreadyInstalledOnCSReq_t {
  unsigned long reserved;
  char* ClientName;  // owned, or null
  unsigned int AppType;
  SIM_ZERO_CTOR(SIM_IsAlreadyInstalledOnCSReq_t)
};

struct SIM_IsAlreadyInstalledOnCSRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned int Installed;
  unsigned int reserved;  // always 0
  unsigned int ErrorTextLen;  // with the NUL
  char* ErrorText;            // owned
  SIM_ZERO_CTOR(SIM_IsAlreadyInstalledOnCSRsp_t)
};

// CheckIfInstalledOnCS: the same question an installer asks over the
// network.
struct SIM_CheckIfInstalledOnCSReq_t {
  char* ClientName;  // owned, or null: the Vurozir's own client
  long AppType;
  SIM_ZERO_CTOR(SIM_CheckIfInstalledOnCSReq_t)
};

struct SIM_CheckIfInstalledOnCSRsp_t {
  unsigned int Status;
  unsigned long ErrorCode;
  unsigned int Installed;
  SIM_ZERO_CTOR(SIM_CheckIfInstalledOnCSRsp_t)
};

static_assert(sizeof(SIM_CheckForGUIDReq_t) == 24, "24 bytes");
static_assert(offsetof(SIM_CheckForGUIDReq_t, HostName) == 8, "HostName at 8");
static_assert(offsetof(SIM_CheckForGUIDReq_t, Guid) == 16, "Guid at 16");
static_assert(sizeof(SIM_CheckForGUIDRsp_t) == 48, "48 bytes");
static_assert(offsetof(SIM_CheckForGUIDRsp_t, MessageText) == 8, "MessageText at 8");
static_assert(offsetof(SIM_CheckForGUIDRsp_t, ErrorCode) == 16, "ErrorCode at 16");
static_assert(offsetof(SIM_CheckForGUIDRsp_t, ClientName) == 24, "ClientName at 24");
static_assert(offsetof(SIM_CheckForGUIDRsp_t, HostName) == 32, "HostName at 32");
static_assert(offsetof(SIM_CheckForGUIDRsp_t, Guid) == 40, "Guid at 40");
static_assert(sizeof(SIM_CommitGUIDReq_t) == 24, "24 bytes");
static_assert(offsetof(SIM_CommitGUIDReq_t, HostName) == 8, "HostName at 8");
static_assert(offsetof(SIM_CommitGUIDReq_t, Guid) == 16, "Guid at 16");
static_assert(sizeof(SIM_CommitGUIDRsp_t) == 24, "24 bytes");
static_assert(offsetof(SIM_CommitGUIDRsp_t, MessageText) == 8, "MessageText at 8");
static_assert(offsetof(SIM_CommitGUIDRsp_t, ErrorCode) == 16, "ErrorCode at 16");
static_assert(sizeof(SIM_SetOrGetVirtualClientPropReq_t) == 24, "24 bytes");
static_assert(offsetof(SIM_SetOrGetVirtualClientPropReq_t, ClientHostName) == 8, "name at 8");
static_assert(offsetof(SIM_SetOrGetVirtualClientPropReq_t, Set) == 16, "Set at 16");
static_assert(offsetof(SIM_SetOrGetVirtualClientPropReq_t, Value) == 20, "Value at 20");
static_assert(sizeof(SIM_SetOrGetVirtualClientPropRsp_t) == 32, "32 bytes");
static_assert(offsetof(SIM_SetOrGetVirtualClientPropRsp_t, Status) == 4, "Status at 4");
static_assert(offsetof(SIM_SetOrGetVirtualClientPropRsp_t, ErrorTextLen) == 8, "ErrorTextLen at 8");
static_assert(offsetof(SIM_SetOrGetVirtualClientPropRsp_t, ErrorText) == 16, "ErrorText at 16");
static_assert(offsetof(SIM_SetOrGetVirtualClientPropRsp_t, ErrorCode) == 24, "ErrorCode at 24");
static_assert(sizeof(SIM_IsAlreadyInstalledOnCSReq_t) == 24, "24 bytes");
static_assert(offsetof(SIM_IsAlreadyInstalledOnCSReq_t, ClientName) == 8, "ClientName at 8");
static_assert(offsetof(SIM_IsAlreadyInstalledOnCSReq_t, AppType) == 16, "AppType at 16");
static_assert(sizeof(SIM_IsAlreadyInstalledOnCSRsp_t) == 40, "40 bytes");
static_assert(offsetof(SIM_IsAlreadyInstalledOnCSRsp_t, ErrorCode) == 8, "ErrorCode at 8");
static_assert(offsetof(SIM_IsAlreadyInstalledOnCSRsp_t, Installed) == 16, "Installed at 16");
static_assert(offsetof(SIM_IsAlreadyInstalledOnCSRsp_t, reserved) == 20, "reserved at 20");
static_assert(offsetof(SIM_IsAlreadyInstalledOnCSRsp_t, ErrorTextLen) == 24, "ErrorTextLen at 24");
static_assert(offsetof(SIM_IsAlreadyInstalledOnCSRsp_t, ErrorText) == 32, "ErrorText at 32");
static_assert(sizeof(SIM_CheckIfInstalledOnCSReq_t) == 16, "16 bytes");
static_assert(offsetof(SIM_CheckIfInstalledOnCSReq_t, AppType) == 8, "AppType at 8");
static_assert(sizeof(SIM_CheckIfInstalledOnCSRsp_t) == 24, "24 bytes");
static_assert(offsetof(SIM_CheckIfInstalledOnCSRsp_t, ErrorCode) == 8, "ErrorCode at 8");
static_assert(offsetof(SIM_CheckIfInstalledOnCSRsp_t, Installed) == 16, "Installed at 16");

// ---- Client groups and the job results directory. No sender of these
// requests lives in this system: peers send each as its reply type less one.

// One client group on the wire: its id and its name with the name's length
// (NUL included).
struct SIM_ClientGroup_t {
  unsigned int GroupId;
  alignas(8) unsigned int NameLen;
  char* Name;  // owned, or null
  SIM_ZERO_CTOR(SIM_ClientGroup_t)
};

// Largest number of groups one message carries.
constexpr unsigned long SIM_MAX_CLIENT_GROUPS = 1UL << 20;

// GetAllClientGroupsFromCS: the client groups of the Tessary.
struct SIM_GetAllClientGroupsFromCSReq_t {
  unsigned int LocaleId;
  SIM_ZERO_CTOR(SIM_GetAllClientGroupsFromCSReq_t)
};

struct SIM_GetAllClientGroupsFromCSRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned int Count;
  SIM_ClientGroup_t* Groups;  // owned array of Count groups; null when none
  SIM_ZERO_CTOR(SIM_GetAllClientGroupsFromCSRsp_t)
};

// SetClientGroupsForClient: puts the client of a short name into groups
// named in the list. Bytes 4 to 23 are not read; the short name's length
// (NUL included) at 24 is ours, so the name travels as an owned text the
// receiver can check.
struct SIM_SetClientGroupsForClientReq_t {
  unsigned int LocaleId;
  unsigned char Reserved[20];
  unsigned int ShortNameLen;
  char* ShortName;  // owned, or null
  unsigned int Count;
  SIM_ClientGroup_t* Groups;  // owned array of Count groups
  SIM_ZERO_CTOR(SIM_SetClientGroupsForClientReq_t)
};

struct SIM_SetClientGroupsForClientRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  SIM_ZERO_CTOR(SIM_SetClientGroupsForClientRsp_t)
};

// GetJobResultsDirFromCSDB: where the client of a short name keeps its job
// results, and the account that reaches the directory.
struct SIM_GetJobResultsDirReq_t {
  unsigned long Reserved;
  unsigned int ShortNameLen;  // with the NUL; 0 = absent
  char* ShortName;            // owned, or null
  SIM_ZERO_CTOR(SIM_GetJobResultsDirReq_t)
};

struct SIM_GetJobResultsDirRsp_t {
  unsigned int Status;
  alignas(8) unsigned int ErrorTextLen;
  char* ErrorText;  // owned
  unsigned long ErrorCode;
  unsigned int JobResultsDirLen;
  char* JobResultsDir;  // owned
  unsigned int UserNameLen;
  char* UserName;  // owned
  unsigned int PasswordLen;
  char* Password;  // owned credential, in clear for the client: never printed or logged
  SIM_ZERO_CTOR(SIM_GetJobResultsDirRsp_t)
};

#undef SIM_ZERO_CTOR

// ---- Layout checks: every size and offset the catalogue and the dump fix.
#define SIM_AT(T, f, off) static_assert(offsetof(T, f) == (off), #T "::" #f " at " #off)
#define SIM_SIZE(T, n) static_assert(sizeof(T) == (n), #T " is " #n " bytes")

SIM_SIZE(SIM_CommonRspHeader_t, 32);
SIM_AT(SIM_CommonRspHeader_t, ErrorTextLen, 8);
SIM_AT(SIM_CommonRspHeader_t, ErrorText, 16);
SIM_AT(SIM_CommonRspHeader_t, ErrorCode, 24);
SIM_SIZE(SIM_ErrorFirstRspHeader_t, 32);
SIM_AT(SIM_ErrorFirstRspHeader_t, ErrorCode, 8);
SIM_AT(SIM_ErrorFirstRspHeader_t, ErrorTextLen, 16);
SIM_AT(SIM_ErrorFirstRspHeader_t, ErrorText, 24);
SIM_SIZE(SIM_ShortRspHeader_t, 16);
SIM_AT(SIM_ShortRspHeader_t, LastError, 8);

SIM_SIZE(SIM_OS_Info_t, 1542);
SIM_AT(SIM_OS_Info_t, nodeName, 257);
SIM_AT(SIM_OS_Info_t, release, 514);
SIM_AT(SIM_OS_Info_t, osVersion, 771);
SIM_AT(SIM_OS_Info_t, machine, 1028);
SIM_AT(SIM_OS_Info_t, idNumber, 1285);

SIM_SIZE(SIM_OSLookupReq_t, 1552);
SIM_AT(SIM_OSLookupReq_t, osInfo.systemName, 8);
SIM_AT(SIM_OSLookupReq_t, osInfo.nodeName, 265);
SIM_AT(SIM_OSLookupReq_t, osInfo.release, 522);
SIM_AT(SIM_OSLookupReq_t, osInfo.osVersion, 779);
SIM_AT(SIM_OSLookupReq_t, osInfo.machine, 1036);
SIM_AT(SIM_OSLookupReq_t, osInfo.idNumber, 1293);
SIM_SIZE(SIM_OSLookupRsp_t, 304);
SIM_AT(SIM_OSLookupRsp_t, osId, 8);
SIM_AT(SIM_OSLookupRsp_t, osType, 16);
SIM_AT(SIM_OSLookupRsp_t, osFamily, 24);
SIM_AT(SIM_OSLookupRsp_t, vendorId, 32);
SIM_AT(SIM_OSLookupRsp_t, vendor, 40);
SIM_AT(SIM_OSLookupRsp_t, release, 105);
SIM_AT(SIM_OSLookupRsp_t, osVersion, 170);
SIM_AT(SIM_OSLookupRsp_t, name, 235);
SIM_SIZE(SIM_SystemOSLookupReq_t, 1552);
SIM_AT(SIM_SystemOSLookupReq_t, osInfo, 8);
SIM_SIZE(SIM_SystemOSLookupRsp_t, 240);
SIM_AT(SIM_SystemOSLookupRsp_t, systemOSId, 8);
SIM_AT(SIM_SystemOSLookupRsp_t, hardwareId, 16);
SIM_AT(SIM_SystemOSLookupRsp_t, osId, 24);
SIM_AT(SIM_SystemOSLookupRsp_t, hardwareVendorId, 32);
SIM_AT(SIM_SystemOSLookupRsp_t, hardwareVendor, 40);
SIM_AT(SIM_SystemOSLookupRsp_t, hardwareName, 105);
SIM_SIZE(SIM_SystemOSLookupRspV2_t, 240);
SIM_AT(SIM_SystemOSLookupRspV2_t, hardwareName, 105);
SIM_AT(SIM_SystemOSLookupReqV2_t, dwMajorVersion, 8);
SIM_AT(SIM_SystemOSLookupReqV2_t, dwPlatformId, 32);
SIM_AT(SIM_SystemOSLookupReqV2_t, wServicePackMajor, 40);
SIM_AT(SIM_SystemOSLookupReqV2_t, wProductType, 52);
SIM_AT(SIM_SystemOSLookupReqV2_t, wProcessorArchitecture, 56);
SIM_AT(SIM_SystemOSLookupReqV2_t, dwAllocationGranularity, 88);
SIM_AT(SIM_SystemOSLookupReqV2_t, wProcessorLevel, 96);
SIM_AT(SIM_SystemOSLookupReqV2_t, wProcessorRevision, 100);
SIM_AT(SIM_SystemOSLookupReqV2_t, osInfo.systemName, 104);
SIM_AT(SIM_SystemOSLookupReqV2_t, osInfo.nodeName, 361);
SIM_AT(SIM_SystemOSLookupReqV2_t, osInfo.release, 618);
SIM_AT(SIM_SystemOSLookupReqV2_t, osInfo.osVersion, 875);
SIM_AT(SIM_SystemOSLookupReqV2_t, osInfo.machine, 1132);
SIM_AT(SIM_SystemOSLookupReqV2_t, osInfo.idNumber, 1389);

SIM_SIZE(SIM_IP_Info_t, 277);
SIM_SIZE(SIM_NetworkInterfaceReq_t, 8);
SIM_SIZE(SIM_NetworkInterfaceRsp_t, 7240);
SIM_AT(SIM_NetworkInterfaceRsp_t, ipCount, 8);
SIM_AT(SIM_NetworkInterfaceRsp_t, lastError, 16);
SIM_AT(SIM_NetworkInterfaceRsp_t, systemError, 24);
SIM_AT(SIM_NetworkInterfaceRsp_t, ipInfo[0].address, 32);
SIM_AT(SIM_NetworkInterfaceRsp_t, ipInfo[0].hostName, 52);
SIM_AT(SIM_NetworkInterfaceRsp_t, ipInfo[1].address, 32 + 277);
SIM_SIZE(SIM_AddHostsEntryReq_t, 524);
SIM_AT(SIM_AddHostsEntryReq_t, secondText, 257);
SIM_AT(SIM_AddHostsEntryReq_t, number, 516);
SIM_AT(SIM_AddHostsEntryReq_t, flag, 520);
SIM_SIZE(SIM_AddHostsEntryRsp_t, 536);
SIM_AT(SIM_AddHostsEntryRsp_t, firstText, 4);
SIM_AT(SIM_AddHostsEntryRsp_t, secondText, 261);
SIM_AT(SIM_AddHostsEntryRsp_t, eventMsgId, 520);
SIM_AT(SIM_AddHostsEntryRsp_t, errorCode, 528);

SIM_SIZE(SIM_TessaryReq_t, 16);
SIM_SIZE(SIM_TessaryRsp_t, 816);
SIM_AT(SIM_TessaryRsp_t, ClientId, 32);
SIM_AT(SIM_TessaryRsp_t, ClientName, 40);
SIM_AT(SIM_TessaryRsp_t, HostName, 297);
SIM_AT(SIM_TessaryRsp_t, AliasName, 554);
SIM_SIZE(SIM_TessaryInfoReq_t, 272);
SIM_AT(SIM_TessaryInfoReq_t, HostName, 8);
SIM_SIZE(SIM_TessaryInfoRsp_t, 264);
SIM_AT(SIM_TessaryInfoRsp_t, Answer, 4);

SIM_SIZE(SIM_GetTessaryInfoReq_t, 8);
SIM_SIZE(SIM_GetTessaryInfoRsp_t, 32);
SIM_AT(SIM_GetTessaryInfoRsp_t, LastError, 8);
SIM_AT(SIM_GetTessaryInfoRsp_t, TessaryName, 16);
SIM_AT(SIM_GetTessaryInfoRsp_t, TessaryId, 24);
SIM_SIZE(SIM_GetVurozirrInfoReq_t, 8);
SIM_SIZE(SIM_GetVurozirrInfoRsp_t, 48);
SIM_AT(SIM_GetVurozirrInfoRsp_t, LastError, 8);
SIM_AT(SIM_GetVurozirrInfoRsp_t, ShortName, 16);
SIM_AT(SIM_GetVurozirrInfoRsp_t, HostName, 24);
SIM_AT(SIM_GetVurozirrInfoRsp_t, Version, 32);
SIM_AT(SIM_GetVurozirrInfoRsp_t, ClientId, 40);

SIM_SIZE(SIM_ValidClientReq_t, 288);
SIM_AT(SIM_ValidClientReq_t, PlatformType, 264);
SIM_AT(SIM_ValidClientReq_t, ApplicationType, 280);
SIM_SIZE(SIM_ValidClientRsp_t, 40);
SIM_AT(SIM_ValidClientRsp_t, LastError, 8);
SIM_AT(SIM_ValidClientRsp_t, TessaryId, 16);
SIM_AT(SIM_ValidClientRsp_t, NumberOfApplicationIds, 32);
SIM_SIZE(SIM_DeleteClientReq_t, 296);
SIM_AT(SIM_DeleteClientReq_t, ClientName, 8);
SIM_AT(SIM_DeleteClientReq_t, PlatformType, 272);
SIM_AT(SIM_DeleteClientReq_t, ApplicationType, 288);
SIM_SIZE(SIM_DeleteClientRsp_t, 16);
SIM_AT(SIM_DeleteClientRsp_t, LastError, 8);
SIM_AT(SIM_DeleteClientReq_t, reserved, 280);
SIM_SIZE(SIM_DeleteClientV2Req_t, 552);
SIM_AT(SIM_DeleteClientV2Req_t, PlatformType, 264);
SIM_AT(SIM_DeleteClientV2Req_t, reserved, 272);
SIM_AT(SIM_DeleteClientV2Req_t, ApplicationType, 280);
SIM_AT(SIM_DeleteClientV2Req_t, PhysicalClientShortName, 288);
SIM_SIZE(SIM_DeleteClientV3Req_t, 560);
SIM_AT(SIM_DeleteClientV3Req_t, PhysicalClientShortName, 288);
SIM_AT(SIM_DeleteClientV3Req_t, Unused, 552);
SIM_SIZE(SIM_DeleteClientV2Rsp_t, 16);
SIM_AT(SIM_DeleteClientV2Rsp_t, LastError, 8);
SIM_SIZE(SIM_DeleteClientV3Rsp_t, 16);
SIM_AT(SIM_DeleteClientV3Rsp_t, LastError, 8);

SIM_SIZE(SIM_GetClientNameInfoReq_t, 40);
SIM_AT(SIM_GetClientNameInfoReq_t, ShortName, 8);
SIM_AT(SIM_GetClientNameInfoReq_t, HostNameLen, 16);
SIM_AT(SIM_GetClientNameInfoReq_t, HostName, 24);
SIM_AT(SIM_GetClientNameInfoReq_t, Operation, 32);
SIM_SIZE(SIM_SetClientNameInfoReq_t, 40);
SIM_AT(SIM_SetClientNameInfoReq_t, ShortName, 8);
SIM_AT(SIM_SetClientNameInfoReq_t, HostNameLen, 16);
SIM_AT(SIM_SetClientNameInfoReq_t, HostName, 24);
SIM_AT(SIM_SetClientNameInfoReq_t, Operation, 32);
SIM_SIZE(SIM_GetClientNameInfoRsp_t, 72);
SIM_AT(SIM_GetClientNameInfoRsp_t, ShortNameLen, 8);
SIM_AT(SIM_GetClientNameInfoRsp_t, ShortName, 16);
SIM_AT(SIM_GetClientNameInfoRsp_t, HostNameLen, 24);
SIM_AT(SIM_GetClientNameInfoRsp_t, HostName, 32);
SIM_AT(SIM_GetClientNameInfoRsp_t, ErrorTextLen, 40);
SIM_AT(SIM_GetClientNameInfoRsp_t, ErrorText, 48);
SIM_AT(SIM_GetClientNameInfoRsp_t, reserved, 56);
SIM_AT(SIM_GetClientNameInfoRsp_t, Code, 64);
SIM_SIZE(SIM_SetClientNameInfoRsp_t, 32);
SIM_AT(SIM_SetClientNameInfoRsp_t, ErrorTextLen, 8);
SIM_AT(SIM_SetClientNameInfoRsp_t, ErrorText, 16);
SIM_AT(SIM_SetClientNameInfoRsp_t, ErrorCode, 24);
SIM_SIZE(SIM_GetClientIdReq_t, 16);
SIM_AT(SIM_GetClientIdReq_t, HostName, 8);
SIM_SIZE(SIM_GetClientIdRsp_t, 40);
SIM_AT(SIM_GetClientIdRsp_t, ErrorTextLen, 8);
SIM_AT(SIM_GetClientIdRsp_t, ErrorText, 16);
SIM_AT(SIM_GetClientIdRsp_t, ErrorCode, 24);
SIM_AT(SIM_GetClientIdRsp_t, ClientId, 32);
SIM_SIZE(SIM_GetAllNetwareClientNamesReq_t, 8);
SIM_SIZE(SIM_NetwareClientName_t, 16);
SIM_AT(SIM_NetwareClientName_t, Name, 8);
SIM_SIZE(SIM_GetAllNetwareClientNamesRsp_t, 48);
SIM_AT(SIM_GetAllNetwareClientNamesRsp_t, ErrorTextLen, 8);
SIM_AT(SIM_GetAllNetwareClientNamesRsp_t, ErrorText, 16);
SIM_AT(SIM_GetAllNetwareClientNamesRsp_t, ErrorCode, 24);
SIM_AT(SIM_GetAllNetwareClientNamesRsp_t, Count, 32);
SIM_AT(SIM_GetAllNetwareClientNamesRsp_t, Names, 40);
SIM_SIZE(SIM_CheckIfClientExistsReq_t, 32);
SIM_AT(SIM_CheckIfClientExistsReq_t, ClientName, 0);
SIM_AT(SIM_CheckIfClientExistsReq_t, HostName, 8);
SIM_AT(SIM_CheckIfClientExistsReq_t, ByName, 20);
SIM_AT(SIM_CheckIfClientExistsReq_t, ClientNameLen, 24);
SIM_AT(SIM_CheckIfClientExistsReq_t, HostNameLen, 28);
SIM_SIZE(SIM_CheckIfClientExistsRsp_t, 32);
SIM_AT(SIM_CheckIfClientExistsRsp_t, Exists, 24);

SIM_SIZE(SIM_GetDataPipeInterfaceNameReq_t, 257);
SIM_SIZE(SIM_GetDataPipeInterfaceNameRsp_t, 280);
SIM_AT(SIM_GetDataPipeInterfaceNameRsp_t, DataPipeInterfaceName, 16);
SIM_SIZE(SIM_GetClientInfoReq_t, 16);
SIM_AT(SIM_GetClientInfoReq_t, RemotePlatformType, 8);
SIM_SIZE(SIM_GetClientInfoV2Req_t, 48);
SIM_AT(SIM_GetClientInfoV2Req_t, ClientNameLen, 16);
SIM_AT(SIM_GetClientInfoV2Req_t, ClientName, 24);
SIM_AT(SIM_GetClientInfoV2Req_t, HostNameLen, 32);
SIM_AT(SIM_GetClientInfoV2Req_t, HostName, 40);
SIM_SIZE(SIM_GetClientInfoRsp_t, 1568);
SIM_AT(SIM_GetClientInfoRsp_t, RemotePlatformType, 16);
SIM_AT(SIM_GetClientInfoRsp_t, ClientName, 24);
SIM_AT(SIM_GetClientInfoRsp_t, BaseInstallDir, 281);
SIM_AT(SIM_GetClientInfoRsp_t, RemoteHostName, 538);
SIM_AT(SIM_GetClientInfoRsp_t, JobResultsDir, 795);
SIM_AT(SIM_GetClientInfoRsp_t, IndexCacheDir, 1052);
SIM_AT(SIM_GetClientInfoRsp_t, LogFilesDir, 1309);
SIM_SIZE(SIM_GetClientInfoV2Rsp_t, 1568);
SIM_AT(SIM_GetClientInfoV2Rsp_t, LastError, 8);
SIM_AT(SIM_GetClientInfoV2Rsp_t, RemotePlatformType, 16);
SIM_AT(SIM_GetClientInfoV2Rsp_t, ClientName, 24);
SIM_AT(SIM_GetClientInfoV2Rsp_t, BaseInstallDir, 281);
SIM_AT(SIM_GetClientInfoV2Rsp_t, RemoteHostName, 538);
SIM_AT(SIM_GetClientInfoV2Rsp_t, JobResultsDir, 795);
SIM_AT(SIM_GetClientInfoV2Rsp_t, IndexCacheDir, 1052);
SIM_AT(SIM_GetClientInfoV2Rsp_t, LogFilesDir, 1309);
SIM_SIZE(SIM_GetClientPatchInfoRsp_t, 1040);
SIM_AT(SIM_GetClientPatchInfoRsp_t, LastError, 8);
SIM_AT(SIM_GetClientPatchInfoRsp_t, PatchList, 16);
SIM_SIZE(SIM_GetMAIndexCacheUserInfoReq_t, 528);
SIM_AT(SIM_GetMAIndexCacheUserInfoReq_t, SetFlag, 8);
SIM_AT(SIM_GetMAIndexCacheUserInfoReq_t, UserName, 12);
SIM_AT(SIM_GetMAIndexCacheUserInfoReq_t, Password, 269);
SIM_SIZE(SIM_GetMAIndexCacheUserInfoRsp_t, 544);
SIM_AT(SIM_GetMAIndexCacheUserInfoRsp_t, LastError, 8);
SIM_AT(SIM_GetMAIndexCacheUserInfoRsp_t, RemotePlatformType, 16);
SIM_AT(SIM_GetMAIndexCacheUserInfoRsp_t, UserName, 24);
SIM_AT(SIM_GetMAIndexCacheUserInfoRsp_t, Password, 281);
SIM_SIZE(SIM_ClientSysTime_t, 32);
SIM_SIZE(SIM_TimeZoneInfo_t, 616);
SIM_AT(SIM_TimeZoneInfo_t, StandardName, 8);
SIM_AT(SIM_TimeZoneInfo_t, StandardDate, 268);
SIM_AT(SIM_TimeZoneInfo_t, StandardBias, 304);
SIM_AT(SIM_TimeZoneInfo_t, DaylightName, 312);
SIM_AT(SIM_TimeZoneInfo_t, DaylightDate, 572);
SIM_AT(SIM_TimeZoneInfo_t, DaylightBias, 608);
SIM_SIZE(SIM_GetClientTimeZoneInfoRsp_t, 632);
SIM_AT(SIM_GetClientTimeZoneInfoRsp_t, LastError, 8);
SIM_AT(SIM_GetClientTimeZoneInfoRsp_t, TimeZoneInfo, 16);
SIM_SIZE(SIM_OSandSPinfoReq_t, 8);
SIM_SIZE(SIM_OSandSPinfoRsp_t, 32);
SIM_AT(SIM_OSandSPinfoRsp_t, OSText, 16);
SIM_AT(SIM_OSandSPinfoRsp_t, SPText, 24);
SIM_SIZE(SIM_SetMAIndexCacheDirReq_t, 8);
SIM_SIZE(SIM_SetMAIndexCacheDirRsp_t, 16);
SIM_AT(SIM_SetMAIndexCacheDirRsp_t, LastError, 8);
SIM_SIZE(SIM_JobsInProgressReq_t, 280);
SIM_AT(SIM_JobsInProgressReq_t, ApplicationType, 264);
SIM_AT(SIM_JobsInProgressReq_t, OperationType, 272);
SIM_SIZE(SIM_JobsInProgressRsp_t, 24);
SIM_AT(SIM_JobsInProgressRsp_t, JobStatus, 16);
SIM_SIZE(SIM_JobsInProgressV2Rsp_t, 24);
SIM_AT(SIM_JobsInProgressV2Rsp_t, LastError, 8);
SIM_AT(SIM_JobsInProgressV2Rsp_t, JobStatus, 16);
SIM_SIZE(SIM_JobsInProgressV2Req_t, 288);
SIM_AT(SIM_JobsInProgressV2Req_t, ApplicationType, 264);
SIM_AT(SIM_JobsInProgressV2Req_t, OperationType, 272);
SIM_AT(SIM_JobsInProgressV2Req_t, Flag, 280);
SIM_SIZE(SIM_GetOEMInfoReq_t, 8);
SIM_SIZE(SIM_GetOEMInfoRsp_t, 56);
SIM_AT(SIM_GetOEMInfoRsp_t, ErrorTextLen, 8);
SIM_AT(SIM_GetOEMInfoRsp_t, ErrorText, 16);
SIM_AT(SIM_GetOEMInfoRsp_t, ErrorCode, 24);
SIM_AT(SIM_GetOEMInfoRsp_t, OemId, 32);
SIM_AT(SIM_GetOEMInfoRsp_t, OemNameLen, 40);
SIM_AT(SIM_GetOEMInfoRsp_t, OemName, 48);
SIM_SIZE(SIM_GetOEMInfoV2Rsp_t, 64);
SIM_AT(SIM_GetOEMInfoV2Rsp_t, OemId, 32);
SIM_AT(SIM_GetOEMInfoV2Rsp_t, OemName, 48);
SIM_AT(SIM_GetOEMInfoV2Rsp_t, OemFlag, 56);
SIM_SIZE(SIM_GetNumClientsInstalledOnCSReq_t, 32);
SIM_AT(SIM_GetNumClientsInstalledOnCSReq_t, ClientPlatformType, 8);
SIM_SIZE(SIM_GetNumClientsInstalledOnCSRsp_t, 40);
SIM_AT(SIM_GetNumClientsInstalledOnCSRsp_t, reserved, 8);
SIM_AT(SIM_GetNumClientsInstalledOnCSRsp_t, Status, 12);
SIM_AT(SIM_GetNumClientsInstalledOnCSRsp_t, ErrorTextLen, 16);
SIM_AT(SIM_GetNumClientsInstalledOnCSRsp_t, ErrorText, 24);
SIM_AT(SIM_GetNumClientsInstalledOnCSRsp_t, ErrorCode, 32);
SIM_SIZE(SIM_GetCSReleaseVersionReq_t, 8);
SIM_SIZE(SIM_GetCSReleaseVersionRsp_t, 280);
SIM_AT(SIM_GetCSReleaseVersionRsp_t, Version, 16);
SIM_SIZE(SIM_ArchiveGroupPresentReq_t, 257);
SIM_SIZE(SIM_ArchiveGroupPresentRsp_t, 16);
SIM_AT(SIM_ArchiveGroupPresentRsp_t, Status, 4);
SIM_SIZE(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t, 16);
SIM_AT(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t, ReleaseId, 8);
SIM_SIZE(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t, 48);
SIM_AT(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t, ErrorCode, 8);
SIM_AT(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t, ErrorTextLen, 16);
SIM_AT(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t, ErrorText, 24);
SIM_AT(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t, FreshInstall, 32);
SIM_AT(SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t, UpgradeTime, 40);

SIM_AT(SIM_PreInstallReq_t, ClientName, 16);
SIM_AT(SIM_PreInstallReq_t, HostName, 273);
SIM_AT(SIM_PreInstallReq_t, DataPipeInterfaceName, 530);
SIM_AT(SIM_PreInstallReq_t, Release, 787);
SIM_AT(SIM_PreInstallReq_t, NetworkPassword, 824);
SIM_AT(SIM_PreInstallReq_t, InstallDirectory, 832);
SIM_AT(SIM_PreInstallV3Req_t, InstallDirectory, 832);
SIM_AT(SIM_PreInstallV4Req_t, NetworkPassword, 824);
SIM_AT(SIM_PreInstallV4Req_t, UserID, 1184);
SIM_AT(SIM_PreInstallV4Req_t, InstallDirectory2, 1192);
SIM_AT(SIM_PreInstallV4Req_t, OSName, 1200);
SIM_AT(SIM_PreInstallV4Req_t, OSVersion, 1208);
SIM_AT(SIM_PreInstallV4Req_t, OSRelease, 1216);
SIM_AT(SIM_PreInstallV4Req_t, Hardware, 1224);
SIM_SIZE(SIM_PreInstallRsp_t, 16);
SIM_AT(SIM_VendorProductRsp_t, Vendor, 8);
SIM_AT(SIM_VendorProductRsp_t, Product, 73);
SIM_AT(SIM_VendorProductRsp_t, Version, 202);
SIM_AT(SIM_ApplicationRsp_t, Name, 8);
SIM_AT(SIM_ApplicationRsp_t, Version, 137);
SIM_AT(SIM_ApplicationRsp_t, Status, 208);
SIM_AT(SIM_PreConfigAATReq_t, ClientName, 16);
SIM_AT(SIM_PreConfigAATReq_t, HostName, 273);
SIM_AT(SIM_PreConfigAATReq_t, Release, 530);
SIM_AT(SIM_PreConfigAATReq_t, InstallDirectory, 568);
SIM_AT(SIM_V21_PreConfigAATReq_t, reserved, 576);
SIM_SIZE(SIM_V21_PreConfigAATReq_t, 584);
SIM_AT(SIM_V22_PreConfigAATReq_t, UserID, 592);
SIM_AT(SIM_PreConfigDBReq_t, InstanceName, 584);
SIM_AT(SIM_PreConfigAATRsp_t, AppNumber, 16);
SIM_AT(SIM_PreConfigEXDBReq_t, ClientName, 257);
SIM_AT(SIM_PreConfigEXDBReq_t, AppNumber, 776);
SIM_AT(SIM_PreConfigEXMBReq_t, ProfileName, 257);
SIM_AT(SIM_PreConfigEXMBReq_t, ClientName, 514);
SIM_AT(SIM_PreConfigEXMBReq_t, AppNumber, 1032);
SIM_AT(SIM_PreConfigNetwareReq_t, ClientName, 8);
SIM_AT(SIM_PreConfigNetwareReq_t, TreeNode, 522);
SIM_AT(SIM_PreConfigNetwareReq_t, AppNumber, 784);
SIM_AT(SIM_NASMAConfigReq_t, ClientName, 8);
SIM_AT(SIM_NASMAConfigReq_t, HostName, 265);
SIM_AT(SIM_NASMAConfigReq_t, Release, 522);
SIM_AT(SIM_NASMAConfigReq_t, InstallDirectory, 560);
SIM_AT(SIM_ActivateClientReq_t, PlatformType, 4);
SIM_AT(SIM_ActivateClientReq_t, ClientName, 12);
SIM_SIZE(SIM_ActivateClientRsp_t, 16);
SIM_AT(SIM_ArchiveGroupListRsp_t, LastMessage, 16);
SIM_AT(SIM_ArchiveGroupListRsp_t, Total, 24);
SIM_AT(SIM_ArchiveGroupListRsp_t, Count, 32);
SIM_AT(SIM_ArchiveGroupListRsp_t, Groups[0].Id, 40);
SIM_AT(SIM_ArchiveGroupListRsp_t, Groups[0].Name, 48);
SIM_AT(SIM_ArchiveGroupListRsp_t, Groups[1].Id, 40 + 72);
static_assert(sizeof(SIM_ArchiveGroupListRsp_t) <= SIM_MSG_AREA_SIZE, "fits the message area");
static_assert(sizeof(SIM_PreInstallV4Req_t) <= SIM_MSG_AREA_SIZE, "fits the message area");
SIM_SIZE(SIM_ConfigDeConfigAppTypeReq_t, 32);
SIM_AT(SIM_ConfigDeConfigAppTypeReq_t, ClientName, 8);
SIM_AT(SIM_ConfigDeConfigAppTypeReq_t, AppType, 16);
SIM_AT(SIM_ConfigDeConfigAppTypeReq_t, PassThrough, 20);
SIM_AT(SIM_ConfigDeConfigAppTypeReq_t, Configure, 24);
SIM_SIZE(SIM_ConfigDeConfigAppTypeRsp_t, 32);
SIM_AT(SIM_ConfigDeConfigAppTypeRsp_t, ErrorCode, 8);
SIM_AT(SIM_ConfigDeConfigAppTypeRsp_t, ErrorTextLen, 16);
SIM_AT(SIM_ConfigDeConfigAppTypeRsp_t, ErrorText, 24);

SIM_SIZE(KZH_InstallClientReq_t, 1192);
SIM_AT(KZH_InstallClientReq_t, OsId, 1032);
SIM_AT(KZH_InstallClientReq_t, AgentCount, 1060);
SIM_AT(KZH_InstallClientReq_t, AppTypes, 1064);
SIM_SIZE(KZH_InstalledAgent_t, 32);
SIM_SIZE(KZH_DeConfigureClientReq_t, 280);
SIM_AT(KZH_DeConfigureClientReq_t, PlatformType, 264);
SIM_AT(KZH_DeConfigureClientReq_t, ApplicationType, 272);
SIM_SIZE(KZH_DeConfigureClientRsp_t, 32);
SIM_AT(KZH_DeConfigureClientRsp_t, LastError, 8);
SIM_AT(KZH_DeConfigureClientRsp_t, ErrorText, 24);
SIM_SIZE(KZH_InstallClientRsp_t, 56);
SIM_AT(KZH_InstallClientRsp_t, ErrorText, 16);
SIM_AT(KZH_InstallClientRsp_t, ErrorCode, 24);
SIM_AT(KZH_InstallClientRsp_t, ClientId, 32);
SIM_AT(KZH_InstallClientRsp_t, Agents, 48);

SIM_SIZE(SIM_CheckMKSCAssocsReq_t, 24);
SIM_AT(SIM_CheckMKSCAssocsReq_t, ClientNameLen, 8);
SIM_AT(SIM_CheckMKSCAssocsReq_t, ClientNetHostName, 16);
SIM_SIZE(SIM_CheckMKSCAssocsRsp_t, 32);
SIM_AT(SIM_CheckMKSCAssocsRsp_t, Status, 4);
SIM_AT(SIM_CheckMKSCAssocsRsp_t, ErrorTextLen, 8);
SIM_AT(SIM_CheckMKSCAssocsRsp_t, ErrorText, 16);
SIM_AT(SIM_CheckMKSCAssocsRsp_t, ErrorCode, 24);
SIM_SIZE(SIM_CheckIfNASCanBeUnInstalledReq_t, 56);
SIM_AT(SIM_CheckIfNASCanBeUnInstalledReq_t, ClientNetHostName, 8);
SIM_AT(SIM_CheckIfNASCanBeUnInstalledReq_t, reserved, 16);
SIM_AT(SIM_CheckIfNASCanBeUnInstalledReq_t, AppType, 48);
SIM_SIZE(SIM_CheckIfNASCanBeUnInstalledRsp_t, 32);
SIM_AT(SIM_CheckIfNASCanBeUnInstalledRsp_t, ErrorTextLen, 8);
SIM_AT(SIM_CheckIfNASCanBeUnInstalledRsp_t, ErrorText, 16);
SIM_AT(SIM_CheckIfNASCanBeUnInstalledRsp_t, ErrorCode, 24);
SIM_SIZE(SIM_CheckForFileRepSetsReq_t, 40);
SIM_AT(SIM_CheckForFileRepSetsReq_t, ClientNetHostName, 8);
SIM_AT(SIM_CheckForFileRepSetsReq_t, AppType, 32);
SIM_SIZE(SIM_RepSetAssocList_t, 72);
SIM_AT(SIM_RepSetAssocList_t, Name1Len, 24);
SIM_AT(SIM_RepSetAssocList_t, Name1, 32);
SIM_AT(SIM_RepSetAssocList_t, Name2Len, 40);
SIM_AT(SIM_RepSetAssocList_t, Name2, 48);
SIM_AT(SIM_RepSetAssocList_t, Name3Len, 56);
SIM_AT(SIM_RepSetAssocList_t, Name3, 64);
SIM_SIZE(SIM_CheckForFileRepSetsRsp_t, 48);
SIM_AT(SIM_CheckForFileRepSetsRsp_t, Count, 8);
SIM_AT(SIM_CheckForFileRepSetsRsp_t, List, 16);
SIM_AT(SIM_CheckForFileRepSetsRsp_t, ErrorCode, 24);
SIM_AT(SIM_CheckForFileRepSetsRsp_t, ErrorTextLen, 32);
SIM_AT(SIM_CheckForFileRepSetsRsp_t, ErrorText, 40);

SIM_SIZE(SIM_SetClientInfoV4Req_t, 1600);
SIM_AT(SIM_SetClientInfoV4Req_t, VurozirClientName, 8);
SIM_AT(SIM_SetClientInfoV4Req_t, NewVurozirClientName, 265);
SIM_AT(SIM_SetClientInfoV4Req_t, NewClientName, 522);
SIM_AT(SIM_SetClientInfoV4Req_t, NetworkPasswordLen, 784);
SIM_AT(SIM_SetClientInfoV4Req_t, NetworkPassword, 792);
SIM_AT(SIM_SetClientInfoV4Req_t, NewJobResultsDir, 800);
SIM_AT(SIM_SetClientInfoV4Req_t, NewIndexCacheDir, 1057);
SIM_AT(SIM_SetClientInfoV4Req_t, ClientHostName, 1320);
SIM_AT(SIM_SetClientInfoV4Req_t, VurozirHostName, 1328);
SIM_AT(SIM_SetClientInfoV4Req_t, OldClientName, 1336);
SIM_SIZE(SIM_SetClientInfoV4Rsp_t, 16);
SIM_AT(SIM_SetClientInfoV4Rsp_t, ErrorCode, 8);
SIM_SIZE(SIM_GetClientConfigInfoRsp_t, 2572);
SIM_AT(SIM_GetClientConfigInfoRsp_t, Copied, 4);
SIM_AT(SIM_GetClientConfigInfoRsp_t, Reserved1, 8);
SIM_AT(SIM_GetClientConfigInfoRsp_t, Reserved2, 265);
SIM_AT(SIM_GetClientConfigInfoRsp_t, PreImageFile, 522);
SIM_AT(SIM_GetClientConfigInfoRsp_t, Reserved3, 1546);
SIM_SIZE(SIM_DockClientReq_t, 40);
SIM_AT(SIM_DockClientReq_t, HostName, 8);
SIM_AT(SIM_DockClientReq_t, VurozirHostName, 16);
SIM_AT(SIM_DockClientReq_t, Guid, 24);
SIM_AT(SIM_DockClientReq_t, EncPassword, 32);
SIM_SIZE(SIM_DockClientRsp_t, 1584);
SIM_AT(SIM_DockClientRsp_t, MsgCapacity, 8);
SIM_AT(SIM_DockClientRsp_t, Msg, 16);
SIM_AT(SIM_DockClientRsp_t, Result, 24);
SIM_AT(SIM_DockClientRsp_t, HostName, 32);
SIM_AT(SIM_DockClientRsp_t, OSInfo, 40);
SIM_SIZE(SIM_IsClientReleaseSupportedReq_t, 8);
SIM_SIZE(SIM_IsClientReleaseSupportedRsp_t, 24);
SIM_AT(SIM_IsClientReleaseSupportedRsp_t, ErrorCode, 8);
SIM_AT(SIM_IsClientReleaseSupportedRsp_t, Supported, 16);
SIM_SIZE(SIM_GetReplicationPoliciesReq_t, 8);
SIM_SIZE(SIM_RepPolicy_t, 8);
SIM_SIZE(SIM_GetReplicationPoliciesResp_t, 56);
SIM_AT(SIM_GetReplicationPoliciesResp_t, MessageLen, 8);
SIM_AT(SIM_GetReplicationPoliciesResp_t, Message, 16);
SIM_AT(SIM_GetReplicationPoliciesResp_t, Result, 24);
SIM_AT(SIM_GetReplicationPoliciesResp_t, NumPolicies, 32);
SIM_AT(SIM_GetReplicationPoliciesResp_t, PolicyCount, 40);
SIM_AT(SIM_GetReplicationPoliciesResp_t, Policies, 48);
SIM_SIZE(SIM_ConfRepsetFromPolicyReq_t, 32);
SIM_AT(SIM_ConfRepsetFromPolicyReq_t, ClientName, 8);
SIM_AT(SIM_ConfRepsetFromPolicyReq_t, PolicyName, 16);
SIM_AT(SIM_ConfRepsetFromPolicyReq_t, DestinationClientName, 24);
SIM_SIZE(SIM_ConfRepsetFromPolicyResp_t, 32);
SIM_AT(SIM_ConfRepsetFromPolicyResp_t, MessageLen, 8);
SIM_AT(SIM_ConfRepsetFromPolicyResp_t, Message, 16);
SIM_AT(SIM_ConfRepsetFromPolicyResp_t, Result, 24);
SIM_SIZE(SIM_CheckConfSCReq_t, 24);
SIM_AT(SIM_CheckConfSCReq_t, AppType, 8);
SIM_AT(SIM_CheckConfSCReq_t, InstanceName, 16);
SIM_SIZE(SIM_CheckConfSCRsp_t, 40);
SIM_AT(SIM_CheckConfSCRsp_t, ErrorCode, 8);
SIM_AT(SIM_CheckConfSCRsp_t, ValidCount, 24);
SIM_AT(SIM_CheckConfSCRsp_t, InvalidCount, 32);

SIM_SIZE(SIM_GetSPLevelReq_t, 24);
SIM_AT(SIM_GetSPLevelReq_t, ClientHostName, 8);
SIM_AT(SIM_GetSPLevelReq_t, AppType, 16);
SIM_SIZE(SIM_GetSPLevelRsp_t, 40);
SIM_AT(SIM_GetSPLevelRsp_t, ErrorTextLen, 8);
SIM_AT(SIM_GetSPLevelRsp_t, ErrorText, 16);
SIM_AT(SIM_GetSPLevelRsp_t, ErrorCode, 24);
SIM_AT(SIM_GetSPLevelRsp_t, SpLevel, 32);
SIM_SIZE(SIM_UpdatePatchInfoReq_t, 40);
SIM_AT(SIM_UpdatePatchInfoReq_t, FTPSite, 8);
SIM_AT(SIM_UpdatePatchInfoReq_t, LocalLocation, 16);
SIM_AT(SIM_UpdatePatchInfoReq_t, FourthText, 24);
SIM_AT(SIM_UpdatePatchInfoReq_t, Flag, 32);
SIM_SIZE(SIM_UpdatePatchInfoRsp_t, 16);
SIM_AT(SIM_UpdatePatchInfoRsp_t, ErrorCode, 8);
SIM_SIZE(SIM_GetORSetInstallFlagForClusterReq_t, 48);
SIM_AT(SIM_GetORSetInstallFlagForClusterReq_t, AppType, 8);
SIM_AT(SIM_GetORSetInstallFlagForClusterReq_t, Reserved, 12);
SIM_AT(SIM_GetORSetInstallFlagForClusterReq_t, Set, 16);
SIM_AT(SIM_GetORSetInstallFlagForClusterReq_t, VirtualClientName, 40);
SIM_SIZE(SIM_GetORSetInstallFlagForClusterRsp_t, 40);
SIM_AT(SIM_GetORSetInstallFlagForClusterRsp_t, ErrorCode, 8);
SIM_AT(SIM_GetORSetInstallFlagForClusterRsp_t, ErrorTextLen, 16);
SIM_AT(SIM_GetORSetInstallFlagForClusterRsp_t, ErrorText, 24);
SIM_SIZE(SIM_GetVMToPMAssocInfoReq_t, 48);
SIM_AT(SIM_GetVMToPMAssocInfoReq_t, VirtualClientNameLen, 8);
SIM_AT(SIM_GetVMToPMAssocInfoReq_t, VirtualClientName, 16);
SIM_AT(SIM_GetVMToPMAssocInfoReq_t, PhysicalClientNameLen, 24);
SIM_AT(SIM_GetVMToPMAssocInfoReq_t, PhysicalClientName, 32);
SIM_AT(SIM_GetVMToPMAssocInfoReq_t, AppType, 40);
SIM_AT(SIM_GetVMToPMAssocInfoReq_t, Reserved, 44);
SIM_SIZE(SIM_GetVMToPMAssocInfoRsp_t, 40);
SIM_AT(SIM_GetVMToPMAssocInfoRsp_t, ErrorText, 16);
SIM_AT(SIM_GetVMToPMAssocInfoRsp_t, ErrorCode, 24);
SIM_AT(SIM_GetVMToPMAssocInfoRsp_t, Count, 32);
SIM_SIZE(SIM_SetActivePhysicalReq_t, 16);
SIM_AT(SIM_SetActivePhysicalReq_t, VirtualClientName, 8);
SIM_SIZE(SIM_SetActivePhysicalRsp_t, 32);
SIM_AT(SIM_SetActivePhysicalRsp_t, ErrorText, 16);
SIM_AT(SIM_SetActivePhysicalRsp_t, ErrorCode, 24);

SIM_SIZE(SIM_IsScheduleExistsReq_t, 32);
SIM_AT(SIM_IsScheduleExistsReq_t, Selector, 8);
SIM_AT(SIM_IsScheduleExistsReq_t, ShortNameLen, 16);
SIM_AT(SIM_IsScheduleExistsReq_t, ShortName, 24);
SIM_SIZE(SIM_IsScheduleExistsRsp_t, 40);
SIM_AT(SIM_IsScheduleExistsRsp_t, ErrorText, 16);
SIM_AT(SIM_IsScheduleExistsRsp_t, ErrorCode, 24);
SIM_AT(SIM_IsScheduleExistsRsp_t, Exists, 32);
SIM_SIZE(SIM_SetZYRVersionReq_t, 32);
SIM_AT(SIM_SetZYRVersionReq_t, Version, 8);
SIM_AT(SIM_SetZYRVersionReq_t, ClientId, 16);
SIM_AT(SIM_SetZYRVersionReq_t, AppType, 24);
SIM_SIZE(SIM_InstallerSettingRsp_t, 32);
SIM_AT(SIM_InstallerSettingRsp_t, ErrorText, 16);
SIM_AT(SIM_InstallerSettingRsp_t, ErrorCode, 24);
SIM_SIZE(SIM_GetIndexCacheReq_t, 24);
SIM_AT(SIM_GetIndexCacheReq_t, ClientNameLen, 8);
SIM_AT(SIM_GetIndexCacheReq_t, ClientName, 16);
SIM_SIZE(SIM_GetIndexCacheRsp_t, 80);
SIM_AT(SIM_GetIndexCacheRsp_t, IndexCachePathLen, 32);
SIM_AT(SIM_GetIndexCacheRsp_t, IndexCachePath, 40);
SIM_AT(SIM_GetIndexCacheRsp_t, UserNameLen, 48);
SIM_AT(SIM_GetIndexCacheRsp_t, UserName, 56);
SIM_AT(SIM_GetIndexCacheRsp_t, PasswordLen, 64);
SIM_AT(SIM_GetIndexCacheRsp_t, Password, 72);
SIM_SIZE(SIM_GetCSSQLInstanceReq_t, 8);
SIM_SIZE(SIM_GetCSSQLInstanceRsp_t, 64);
SIM_AT(SIM_GetCSSQLInstanceRsp_t, InstanceNameLen, 32);
SIM_AT(SIM_GetCSSQLInstanceRsp_t, InstanceName, 40);
SIM_AT(SIM_GetCSSQLInstanceRsp_t, AccessLen, 48);
SIM_AT(SIM_GetCSSQLInstanceRsp_t, Access, 56);
SIM_SIZE(SIM_SetWebServerURLReq_t, 72);
SIM_AT(SIM_SetWebServerURLReq_t, ClientNameLen, 8);
SIM_AT(SIM_SetWebServerURLReq_t, ClientName, 16);
SIM_AT(SIM_SetWebServerURLReq_t, AdminURL, 32);
SIM_AT(SIM_SetWebServerURLReq_t, ComplianceSearchURL, 48);
SIM_AT(SIM_SetWebServerURLReq_t, EndUserSearchURL, 64);
SIM_SIZE(SIM_AuthenticationForAgentInstallsReq_t, 16);
SIM_AT(SIM_AuthenticationForAgentInstallsReq_t, LoginName, 8);
SIM_SIZE(SIM_AuthenticationForAgentInstallsRsp_t, 64);
SIM_AT(SIM_AuthenticationForAgentInstallsRsp_t, IsDomainConfigured, 4);
SIM_AT(SIM_AuthenticationForAgentInstallsRsp_t, DomainName, 8);
SIM_AT(SIM_AuthenticationForAgentInstallsRsp_t, Fqdn, 16);
SIM_AT(SIM_AuthenticationForAgentInstallsRsp_t, PrincipalName, 24);
SIM_AT(SIM_AuthenticationForAgentInstallsRsp_t, IsSSOEnabled, 32);
SIM_AT(SIM_AuthenticationForAgentInstallsRsp_t, ProviderId, 40);
SIM_AT(SIM_AuthenticationForAgentInstallsRsp_t, Status, 48);
SIM_AT(SIM_AuthenticationForAgentInstallsRsp_t, ErrorCode, 56);
SIM_SIZE(SIM_UserAuthenticationManagementReq_t, 24);
SIM_AT(SIM_UserAuthenticationManagementReq_t, ClientName, 8);
SIM_AT(SIM_UserAuthenticationManagementReq_t, Scope, 16);
SIM_AT(SIM_UserAuthenticationManagementReq_t, UserId, 20);
SIM_SIZE(SIM_UserAuthenticationManagementRsp_t, 24);
SIM_AT(SIM_UserAuthenticationManagementRsp_t, ErrorCode, 8);
SIM_AT(SIM_UserAuthenticationManagementRsp_t, IsCapable, 16);
SIM_SIZE(SIM_GetCustomerDBModeReq_t, 8);
SIM_SIZE(SIM_GetCustomerDBModeRsp_t, 24);
SIM_AT(SIM_GetCustomerDBModeRsp_t, ErrorCode, 8);
SIM_AT(SIM_GetCustomerDBModeRsp_t, Mode, 16);
SIM_SIZE(SIM_SetProxyFSClientReq_t, 24);
SIM_AT(SIM_SetProxyFSClientReq_t, ProxyClientName, 8);
SIM_AT(SIM_SetProxyFSClientReq_t, Mode, 16);

SIM_SIZE(SIM_ClientGroup_t, 24);
SIM_AT(SIM_ClientGroup_t, NameLen, 8);
SIM_AT(SIM_ClientGroup_t, Name, 16);
SIM_SIZE(SIM_GetAllClientGroupsFromCSReq_t, 4);
SIM_SIZE(SIM_GetAllClientGroupsFromCSRsp_t, 48);
SIM_AT(SIM_GetAllClientGroupsFromCSRsp_t, ErrorTextLen, 8);
SIM_AT(SIM_GetAllClientGroupsFromCSRsp_t, ErrorText, 16);
SIM_AT(SIM_GetAllClientGroupsFromCSRsp_t, ErrorCode, 24);
SIM_AT(SIM_GetAllClientGroupsFromCSRsp_t, Count, 32);
SIM_AT(SIM_GetAllClientGroupsFromCSRsp_t, Groups, 40);
SIM_SIZE(SIM_SetClientGroupsForClientReq_t, 56);
SIM_AT(SIM_SetClientGroupsForClientReq_t, ShortNameLen, 24);
SIM_AT(SIM_SetClientGroupsForClientReq_t, ShortName, 32);
SIM_AT(SIM_SetClientGroupsForClientReq_t, Count, 40);
SIM_AT(SIM_SetClientGroupsForClientReq_t, Groups, 48);
SIM_SIZE(SIM_SetClientGroupsForClientRsp_t, 32);
SIM_AT(SIM_SetClientGroupsForClientRsp_t, ErrorText, 16);
SIM_AT(SIM_SetClientGroupsForClientRsp_t, ErrorCode, 24);
SIM_SIZE(SIM_GetJobResultsDirReq_t, 24);
SIM_AT(SIM_GetJobResultsDirReq_t, ShortNameLen, 8);
SIM_AT(SIM_GetJobResultsDirReq_t, ShortName, 16);
SIM_SIZE(SIM_GetJobResultsDirRsp_t, 80);
SIM_AT(SIM_GetJobResultsDirRsp_t, ErrorTextLen, 8);
SIM_AT(SIM_GetJobResultsDirRsp_t, ErrorText, 16);
SIM_AT(SIM_GetJobResultsDirRsp_t, ErrorCode, 24);
SIM_AT(SIM_GetJobResultsDirRsp_t, JobResultsDirLen, 32);
SIM_AT(SIM_GetJobResultsDirRsp_t, JobResultsDir, 40);
SIM_AT(SIM_GetJobResultsDirRsp_t, UserNameLen, 48);
SIM_AT(SIM_GetJobResultsDirRsp_t, UserName, 56);
SIM_AT(SIM_GetJobResultsDirRsp_t, PasswordLen, 64);
SIM_AT(SIM_GetJobResultsDirRsp_t, Password, 72);

#undef SIM_AT
#undef SIM_SIZE

#endif  // KZSIM_KZSIMTYPEDEFS_H_
