// KZSim: the install manager's session object. One per connection on the
// Vurozir side (the host's dispatcher calls its reply operations), one per
// client request on the client side (its initiate operations). It is the
// network session itself and carries the two message areas every request and
// reply is built in, the status and error words every operation reports
// through, the connect parameters of the client side, and the event manager.
#ifndef KZSIM_KZSIM_H_
#define KZSIM_KZSIM_H_

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KzSim/KzSimEvMgr.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/net/CKzNetwork.h"
#include "platform/pi/kzpi.h"

class DBtran;
class KZClient;
struct SIM_IS_ClientInfo;
struct ERPath;

// The operations of KZSim::simOpERDestPath.
enum simOpERPath : int { simOpERPathGet = 1, simOpERPathSet = 2, simOpERPathValidate = 3 };

class KZSim : public CKzNetwork {
 public:
  KZSim();
  explicit KZSim(EvEvent* ev);
  // As KZSim(), and presents the local installation's client name at every
  // attach: the Vurozir's client name when the local platform type has bit
  // 0 set, else the physical machine's name.
  explicit KZSim(bool);
  ~KZSim();
  KZSim(const KZSim&) = delete;
  KZSim& operator=(const KZSim&) = delete;

  // Back to the reset state, with `ev` as the event handle.
  void initialize(EvEvent* ev);

  // ---- Client-side exchange.
  // Points the send buffer at the send area with `size` valid bytes and
  // returns the area (not cleared).
  char* setupSendData(unsigned long size);
  // Points the receive buffer at the receive area, clears the area and
  // returns it.
  char* setupRecvData();
  // Sends the send area as `requestType` (none when 0), then receives the
  // reply into the receive area (none when `replyType` is 0). A failure
  // posts the minor event 0x40001f5, sets status 2, disconnects (120) and
  // leaves last error 0x40001fa (network code 0x9000025) or 0x40000bb; a
  // reply of another type than `replyType` counts as a failed receive.
  bool handleMessageOperations(unsigned long requestType, unsigned long replyType);
  // One exchange with the install service of the target: connects first when
  // `connect`, disconnects (120) after when `disconnect`.
  bool handleNetworkOperations(unsigned long requestType, unsigned long replyType,
                               KZPI_PlatformBase* platform, bool connect, bool disconnect);
  bool handleNetworkOperations(unsigned long requestType, unsigned long replyType,
                               KZPI_ApplicationAgentBase* agent, bool connect, bool disconnect);
  bool handleNetworkOperations(unsigned long requestType, unsigned long replyType, const char* host,
                               bool connect, bool disconnect);
  bool handleNetworkOperationsNetware(unsigned long requestType, unsigned long replyType,
                                      const char* host, bool connect, bool disconnect);
  bool handleNetworkOperationsPreInstall(unsigned long requestType, unsigned long replyType,
                                         const char* host, unsigned long platformType, bool connect,
                                         bool disconnect);
  void piConnectOn() { m_piConnect = true; }
  void piConnectOff() { m_piConnect = false; }

  // ---- Connecting to the install service (true: attached).
  bool dllConnect(const char* host, unsigned long selector, unsigned long);
  bool dllConnectPreInstall(const char* host, unsigned long localType);
  bool dllConnectPreInstall(const char* host, unsigned long, unsigned long serverFlag);
  bool dllConnectPreInstallNetware(const char* host, unsigned long localType);
  bool dllConnect(KZPI_PlatformBase* platform);
  bool dllConnect(KZPI_ApplicationAgentBase* agent);
  bool dllConnectPreInstall(KZPI_PlatformBase* platform);
  bool dllConnectPreInstall(KZPI_ApplicationAgentBase* agent);
  bool getVurozirrConnection(bool preInstall, unsigned long platformType);

  // ---- Server-side reply convention.
  // Sends the send area as the reply `replyType` (the handler filled it
  // after setupSendData). On a send error writes "Failed to send response
  // message" under `tag` and sets status 2. Either way frees *ownedText
  // (from simAllocText) and sets it to null, so no reply text leaks.
  // Returns whether the send worked.
  bool sendReply(unsigned long replyType, const char* tag, char** ownedText = nullptr);

  // ---- Operating-system lookups (info/KzSimOSLookup.cc). The initiators
  // answer in-process when the platform's Vurozir override is 0 (this
  // machine holds the Vurozir's database), else over the network; they
  // return true with the reply copied, or false with the last error
  // (0x4000006 no reply buffer, 0x4000123 invalid platform, 0x400000a the
  // Vurozir answered with a failure status, or the network's code).
  bool initiateOSLookup(unsigned long osId, SIM_OSLookupRsp_t* reply, bool preInstall,
                        unsigned long platformType);
  bool requestOSLookup(KZPI_PlatformBase* platform, unsigned long osId, SIM_OSLookupRsp_t* reply,
                       bool connect, bool disconnect);
  bool initiateSystemOSLookup(unsigned long systemOSId, SIM_SystemOSLookupRsp_t* reply,
                              bool preInstall, unsigned long platformType);
  bool requestSystemOSLookup(KZPI_PlatformBase* platform, unsigned long systemOSId,
                             SIM_SystemOSLookupRsp_t* reply, bool connect, bool disconnect);
  // Fill a reply: status 0 with the record, or status 2 with the ids 0.
  void buildReplyOSLookup(SIM_OSLookupReq_t* request, SIM_OSLookupRsp_t* reply);
  void buildReplySystemOSLookup(SIM_SystemOSLookupReq_t* request, SIM_SystemOSLookupRsp_t* reply);
  // Reply handlers: build and send the reply; true when it went out (status
  // 2 otherwise). replyOSLookupNew maps the OS id for a requester version
  // below 14; the V2 request is answered from its OS texts alone.
  bool replyOSLookup(SIM_OSLookupReq_t* request);
  bool replyOSLookupNew(SIM_OSLookupReq_t* request, unsigned long requesterVersion);
  bool replySystemOSLookup(SIM_SystemOSLookupReq_t* request);
  bool replySystemOSLookupV2(SIM_SystemOSLookupReqV2_t* request);

  // ---- The Tessary (info/KzTessaryInfo.cc): the domain's record by id or
  // number, both 0 for the answering Vurozir's own. The initiator answers
  // in-process on the Vurozir (override 0); false with the last error
  // (0x4000006 missing argument, 0x400000a failure status, network codes).
  bool initiateTessary(SIM_TessaryReq_t* request, SIM_TessaryRsp_t* reply,
                       KZPI_PlatformBase* platform);
  bool requestTessary(KZPI_PlatformBase* platform, SIM_TessaryReq_t* request,
                      SIM_TessaryRsp_t* reply, bool connect, bool disconnect);
  void buildReplyTessary(SIM_TessaryReq_t* request, SIM_TessaryRsp_t* reply);
  bool replyTessary(SIM_TessaryReq_t* request);

  // ---- Tessary information and the Vurozir's reachability
  // (info/KzSimTessaryInfo.cc).
  // Asks the Vurozir service of `host` for the information of `infoType`
  // (1 the Tessary id, 2 the release configuration text) and copies at
  // most 256 characters of the answer, with the NUL, into `answer` (257
  // bytes). False with the last error: 0x4000006 (a null answer or host,
  // nothing sent, status 3), 0x400000a (a failure reply), or the network's.
  bool getTessaryInfo(long infoType, char* answer, const char* host);
  // One TessaryInfo exchange by host name in pre-install mode, which is
  // left on when the exchange fails. On success the reply (its answer
  // terminated within its field) is copied into *reply when given.
  bool requestTessaryInfo(KZPI_PlatformBase* platform, SIM_TessaryInfoReq_t* request,
                          SIM_TessaryInfoRsp_t* reply, bool connect, bool disconnect,
                          const char* host);
  // Answers the information of the request's type from this installation's
  // settings: status 0 with the answer (empty for an unknown type), status 2
  // when type 1 finds no Tessary id or a settings read fails. True when
  // the reply went out.
  bool replyTessaryInfo(SIM_TessaryInfoReq_t* request);
  // Whether the Vurozir answers: a connection of the platform record of
  // `platformType` (false, last error 0x4000123, when it is not installed
  // or the Vurozir cannot be reached), or to `host` in NetWare pre-install
  // mode (false with the network's code). Each closes what it opened. The
  // NetWare form with a file succeeds without asking anything.
  bool verifyVurozirrInfo(unsigned long platformType, bool preInstall);
  bool verifyVurozirrName(const char* host);
  bool verifyVurozirrInfoForNetware(const char* file, unsigned long platformType, bool preInstall);
  void debugNetMsgPrint(const SIM_TessaryInfoReq_t* m);
  void debugNetMsgPrint(const SIM_TessaryInfoRsp_t* m);

  // ---- Server utilities (info/KzSimServerUtil.cc): small questions about
  // the Tessary answered on the Vurozir or an installer host.

  // The agent types (below 1000, deleted agents included) recorded in the
  // Tessary into `types`. `key` must be non-zero; the other two arguments
  // are not used. False with the last error: 0x4000006 (key 0), 0x4000123
  // (this installation is not the Vurozir), or the database's code.
  bool getAppTypesOnTessary(long long& first, unsigned long key, std::list<long>& types, bool last);
  // Gets, sets or validates the ER destination path kept in the global
  // parameters. False with last error 0x40000d4 when the operation fails
  // (nothing stored, an incomplete path, an unknown operation).
  bool simOpERDestPath(ERPath& path, simOpERPath op);
  // Stores the ER path from its three texts. False (last error the global
  // parameters' code) when it cannot be stored.
  bool setERPathValues(const std::string& first, const std::string& second,
                       const std::string& third);
  // Creates the ER application id on the Vurozir's own client of `focus`:
  // 0 also when it exists already; 0xFFFFFFFF without a focus or a Tessary
  // id; 0x40000c4 when the client or the application id cannot be had.
  unsigned int CreateERAppID(char* focus);
  // The release id of client `clientId` (0 first), read in `tran`. 0, or
  // the database's code (100: the client has no version row).
  unsigned int GetQzVersionOfClient(long clientId, int& version, DBtran* tran);
  // The release of the newest installation of `appType` on the client, read
  // in `tran`. 0, or the database's code (100: none).
  unsigned int GetRelOfAppTypeOnClient(long clientId, long appType, int& release, DBtran* tran);
  // Whether a client's release id is below `version` (less false first).
  // By client id: the version read's code. By network host name and by
  // application id: 0 once the client is found, also when it has no version
  // row (less stays false); a failed version read returns its code; a
  // failed lookup returns the lookup's code (host name), 0x400012e (no
  // client behind the application id) or the platform's code (no Tessary
  // id).
  unsigned long IsClientVersionLessThan(long clientId, int version, bool& less, DBtran* tran);
  unsigned long IsClientVersionLessThan(char* networkHostName, int version, bool& less,
                                        DBtran* tran);
  unsigned long IsClientVersionLessThan(unsigned long appId, int version, bool& less, DBtran* tran);
  // GetTessaryInfo: the Tessary id and name of the Vurozir `corbanerHost`.
  // `nameOut` takes at most 255 characters and the NUL. False with the last
  // error: 0x4000006 (a missing argument or buffer), the reply's code, or
  // the network's. `focus` is checked but not used.
  bool initiateGetTessaryInfo(char* focus, char* corbanerHost, char* nameOut, int& tessaryId);
  // The Tessary id of this installation and its name (at most 255
  // characters in `name`, 256 bytes). False with the last error.
  bool buildReplyGetTessaryInfo(int& tessaryId, char* name);
  bool replyGetTessaryInfo(SIM_GetTessaryInfoReq_t* request);
  // GetVurozirrInfo: the Vurozir client's short name, the Vurozir host name,
  // its version and its client id, from the Vurozir `corbanerHost`. Each
  // buffer takes at most 255 characters and the NUL. False as
  // initiateGetTessaryInfo.
  bool initiateGetVurozirrInfo(const char* focus, const char* corbanerHost, char* shortNameOut,
                               char* hostNameOut, char* versionOut, int& clientId);
  // Fills the three 256-byte buffers and the id. False with the last error.
  bool buildReplyGetVurozirrInfo(int& clientId, char* shortName, char* hostName, char* version);
  bool replyGetVurozirrInfo(SIM_GetVurozirrInfoReq_t* request);

  // ---- The Vurozir's release version (info/KzSimReleaseVersion.cc).
  // Copies the release text into `version` of *size bytes. False with the
  // last error: 0x4000006 (missing argument, or a buffer too small), 0x4000123
  // (invalid platform), the reply's error code, or the network's code.
  bool initiateGetCSReleaseVersion(char* version, int* size, unsigned long platformType);
  // Status 0 with the release text of the Vurozir's own client, or status 2
  // with the failure's code in LastError.
  void buildReplyGetCSReleaseVersion(SIM_GetCSReleaseVersionReq_t* request,
                                     SIM_GetCSReleaseVersionRsp_t* reply);
  // Answers the fixed NetWare text when "Session"/"nAllowNetwareInstalls" is
  // set, else the builder's reply. True when the reply went out.
  bool replyGetCSReleaseVersion(SIM_GetCSReleaseVersionReq_t* request);

  // ---- Whether a client was freshly installed on or before a release
  // (install/KzSimFreshInstall.cc). The reply carries the flag and the
  // upgrade time, or an error code and text (status stays 0 in this form).
  void buildReplyIsClientFreshlyInstalledOnOrBeforeRelease(
      SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t* request,
      SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t* reply);
  bool replyIsClientFreshlyInstalledOnOrBeforeRelease(
      SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t* request);
  // Asks the Vurozir service of `host`. True with `reply` filled (its error
  // text, when any, copied into `errorText`) when an answer came back with
  // error code 0; false with the last error: 0x4000006 (missing argument),
  // the answer's error code, or the network's code.
  bool initiateIsClientFreshlyInstalledOnOrBeforeRelease(
      const char* clientName, unsigned long releaseId, const char* host,
      SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t* reply, std::string* errorText);

  // ---- Client names and identity (info/KzSimClientNames.cc). Lookups run
  // on the management database of this process (the Vurozir's); the
  // initiators ask the Vurozir service of `target` over the NetWare
  // pre-install path. Names are looked up as given, without regard to case.

  // Whether `shortName` and `hostName` may be used for a (re)installation:
  // the names to use and the name code (-1 no short name, 1 new client, 2
  // host name known, 3 short name known, 4 host name held by another short
  // name, 5 re-install). 1 on success; 0 with the last error (0x4000006 a
  // name or the target missing, the reply's code, or the network's).
  int initiateGetHostNameInfo(const std::string& target, const std::string& shortName,
                              const std::string& hostName, std::string& outShortName,
                              std::string& outHostName, long& code);
  // The server side of it: 1 with the names and code, or 0 with the error
  // text and the reply error code 0x40000c4 (a lookup failed).
  int buildReplyGetHostNameInfo(SIM_GetClientNameInfoReq_t* request, std::string& outShortName,
                                std::string& outHostName, std::string& errorText, long& code);
  // The host-name rule for a client known by `shortName` (codes 3, 4, 5) and
  // for no known short name (codes 1, 2). 1, or 0 with the error text and
  // reply error code 0x40000c4 when the host-name lookup fails.
  int lookupHostName(const std::string& shortName, const std::string& hostName,
                     std::string& outShortName, std::string& outHostName, std::string& errorText,
                     long& code);
  int lookupHostName(const std::string& hostName, std::string& outShortName,
                     std::string& outHostName, std::string& errorText, long& code);
  // Renames a client on the Vurozir: operation 1 sets the host name of the
  // client with the short name, 2 the short name of the client with the host
  // name. 1 on success; 0 with the last error as initiateGetHostNameInfo.
  int initiateSetHostNameInfo(const std::string& target, const std::string& shortName,
                              const std::string& hostName, long operation);
  // The server side of it, in one transaction: 1 when renamed (or for an
  // operation other than 1 and 2, which changes nothing); 0 with the error
  // text and the reply error code: 0x40001ac for the Vurozir's own client,
  // 0x40001af when another client already holds the new name, 0x40000c4
  // when the client is not found or the lookup or update fails.
  int buildReplySetHostNameInfo(SIM_SetClientNameInfoReq_t* request, std::string& errorText);
  // Whether the looked-up client is the Vurozir's own (its special flags
  // word has bit 0 set); also true when its id or flags cannot be read, so
  // that a failed read refuses a rename rather than allowing it.
  bool isThisAVurozirr(KZClient& client);
  // The client id of `hostName` from the Vurozir of `target`. 0 with the id;
  // else the code (0x4000006 missing argument, 0x4000092 no memory, the
  // reply's code, or the network's) with its text in `errorText`.
  unsigned long initiateGetClientIdFromHostName(const std::string& target,
                                                const std::string& hostName, std::string& errorText,
                                                unsigned long& clientId);
  // The client id of a host name, or of a short name in the caller's
  // transaction `tran`. 0 with the id; 0x4000091 not found, 0x40000c4 the
  // lookup failed, 0x400012e the id could not be read (for a short name also
  // an id of 0), each with its text in `errorText`.
  unsigned long getClientIdFromHostName(const std::string& hostName, std::string& errorText,
                                        unsigned long& clientId);
  unsigned long getClientIdFromShortName(const std::string& shortName, std::string& errorText,
                                         unsigned long& clientId, DBtran* tran);
  // Whether the client named in the request is known in the Tessary, and
  // how many application ids of the request's agent type it has: answered
  // in process on the Vurozir (override 0), else over the network. True with
  // `reply` filled (LastError 50193: the client is unknown); false with the
  // last error (0x4000006, 0x4000123, the reply's LastError, the network's).
  bool initiateValidClient(SIM_ValidClientReq_t* request, SIM_ValidClientRsp_t* reply,
                           KZPI_PlatformBase* platform, bool preInstall);
  void buildReplyValidClient(SIM_ValidClientReq_t* request, SIM_ValidClientRsp_t* reply);
  // The names of the NetWare clients from the Vurozir of `target` into
  // `names`. 0, or the code (0x4000006, the reply's, the network's) with
  // its text in `errorText`.
  unsigned long initiateGetAllNetwareClientNames(const std::string& target, std::string& errorText,
                                                 std::vector<std::string>& names);
  // Releases the names, the array and the error text of a reply built by
  // KZSimDb::getAllNWClientNames, and clears them.
  static void FreeGetAllNetwareClientNamesRsp(SIM_GetAllNetwareClientNamesRsp_t* reply);
  // Reply handlers. These three answer every request, a failure with status
  // 2: true when the reply went out, whether it tells success or failure;
  // false only when it could not be sent.
  bool replyGetHostNameInfo(SIM_GetClientNameInfoReq_t* request);
  bool replyValidClient(SIM_ValidClientReq_t* request);
  bool replySetHostNameInfo(SIM_SetClientNameInfoReq_t* request);
  // These two also answer every request, but return true only when a
  // success reply went out: false when the reply told a failure or could not
  // be sent.
  bool replyGetClientIdFromHostName(SIM_GetClientIdReq_t* request);
  bool replyGetAllNetwareClientNames(SIM_GetAllNetwareClientNamesReq_t* request);
  // Answers status 0 and whether the client exists; a failed lookup answers
  // "does not exist" and is written to the debug log.
  bool replyCheckIfClientExists(SIM_CheckIfClientExistsReq_t* request);

  // ---- Dummy agent types (install/KzSimConfigDeConfigAppType.cc).
  // Asks the Vurozir of `vurozirHost` to configure (or de-configure) dummy
  // agent type `appType` of the client with network host name `clientName`.
  // 0; else the code with its text in `errorText`: 0x4000006 for a missing
  // name or host or an agent type or pass-through number of 0, 0x4000092 no
  // memory, 0x40000bb the exchange failed, or the reply's code (0x40001f9
  // for a failed reply without one).
  unsigned long initiateConfigDeConfigAppType(std::string clientName, int appType, int passThrough,
                                              bool configure, std::string vurozirHost,
                                              std::string& errorText);
  // Looks the client up and hands the request to InstallPolicyLib
  // (simPreConfigForDummyApptypes50Later, no transaction). Answers every
  // request: status 0, or status 2 with 0x4000006 (no client name), 0x4000005
  // (a name longer than 511 characters), 0x4000095 (the client is not found
  // or cannot be read) with its text, or the library's code without text.
  // True only when a success reply went out.
  bool replyConfigDeConfigAppType(SIM_ConfigDeConfigAppTypeReq_t* request);
  // ---- Service-pack level and patch install information
  // (install/KzSimPatchInstallInfo.cc). The initiators ask the Vurozir
  // service of `vurozirHost` over the NetWare pre-install path.
  // The highest service-pack level of agent type `appType` of the client
  // with host name `clientHostName` (none: of type 1000 of any client) into
  // `spLevel`. 0; 0x4000006 without a Vurozir host; the network's code; or
  // the reply's code (0x4000095, 0x40000c8, 0x4000193; 0x40001f9 for a failed
  // reply without one) with its text in `errorText`.
  unsigned long initiateGetSPLevel(std::string vurozirHost, std::string& errorText, int& spLevel,
                                   std::string clientHostName, int appType);
  // Answers the level, or status 2 with KZSimDb::GetSPLevel's code and
  // text. A request without host name is answered for type 0, whatever type
  // it carries. True only when a success reply went out.
  bool replyGetSPLevel(SIM_GetSPLevelReq_t* request);
  // Tells the Vurozir where the client with host name `clientName` takes
  // its patches from. 1, or 0 with the last error: 0x4000006 (and event
  // 0x4000005) without client name or Vurozir host, the network's code, or
  // the reply's code (0x40001f9 for a failed reply without one).
  int initiateUpdatePatchInstallInfo(char* clientName, char* vurozirHost, char* ftpSite,
                                     char* localLocation, char* fourthText, int flag);
  // Status 0, or status 2 with the last error of the builder. True only
  // when a success reply went out.
  bool replyUpdatePatchInstallInfo(SIM_UpdatePatchInfoReq_t* request);
  // In one transaction of its own, committed before the reply: the Vurozir's
  // FTP site (when given), the client's patch-location flag and, with flag
  // 1, its local location; any failure rolls all of it back. False with the
  // last error: 0x4000006 without a client name, 0x400000e when the
  // transaction fails to start or commit, the Tessary id's error, 0x4000091
  // for an unknown client, the database's code for a failed lookup or id
  // read, or the failing write's code.
  bool buildReplyUpdatePatchInstallInfo(char* clientName, char* ftpSite, char* localLocation,
                                        char* fourthText, int flag);

  // ---- Cluster node requests (removal/KzSimClusterNodeRequests.cc),
  // served on the Vurozir only. Each answers every request (status 2 with
  // the code and the name lookup's text on failure) and returns true only
  // when a success reply went out. A request without the virtual client's
  // name is refused with 0x4000006 before any lookup.
  // Records (Set non-zero: map row unless type 1049, the virtual client's
  // patch rows deleted unless it is client 2) or removes (every row of the
  // virtual client when no physical name is given) a physical node, in one
  // transaction.
  bool replySetInstallFlagForCluster(SIM_GetORSetInstallFlagForClusterReq_t* request);
  // The number of map rows of the named clients; an unknown name counts as
  // absent, two unknown names count 0.
  bool replyGetVMToPMAssocInfo(SIM_GetVMToPMAssocInfoReq_t* request);
  // Stores the active physical node of the virtual client.
  bool replySetActiveFlagForCluster(SIM_SetActivePhysicalReq_t* request);
  void debugNetMsgPrint(const SIM_GetSPLevelReq_t* m);
  void debugNetMsgPrint(const SIM_GetSPLevelRsp_t* m);
  void debugNetMsgPrint(const SIM_UpdatePatchInfoReq_t* m);
  void debugNetMsgPrint(const SIM_UpdatePatchInfoRsp_t* m);
  void debugNetMsgPrint(const SIM_GetORSetInstallFlagForClusterReq_t* m);
  void debugNetMsgPrint(const SIM_GetORSetInstallFlagForClusterRsp_t* m);
  void debugNetMsgPrint(const SIM_GetVMToPMAssocInfoReq_t* m);
  void debugNetMsgPrint(const SIM_GetVMToPMAssocInfoRsp_t* m);
  void debugNetMsgPrint(const SIM_SetActivePhysicalReq_t* m);
  void debugNetMsgPrint(const SIM_SetActivePhysicalRsp_t* m);

  // ---- Removal refusal exchanges (removal/KzSimRefusalExchanges.cc),
  // answered on the Vurozir from its management database. The initiators
  // ask the Vurozir service of `target` over the NetWare pre-install path.

  // The Tessary id of this Vurozir and the id of the client with network
  // host name `hostName`. 0, 0x4000098 (no Tessary id) or 0x40000c4 (not
  // found, or the lookup failed), with the text in `errorText`.
  unsigned long GetInfo(const std::string& hostName, unsigned long& tessaryId,
                        unsigned long& clientId, std::string& errorText);
  // How many subclients of agent type `appType` of the client `hostName`
  // have Marnock snapshot associations, into `count`. 0, or the reply's
  // code (0x4000005 no name, 0x40000c4 unknown host, ...), 0x4000092 or
  // 0x40000bb, with its text in `errorText`.
  unsigned long initiateCheckForMKAssocs(unsigned long appType, const std::string& target,
                                         const std::string& hostName, const std::string& unused,
                                         std::string& errorText, int& count);
  // Answers with the count (status 0) or a failure (status 2, code, text).
  // True when the reply went out.
  bool replyCheckForMKAssocs(SIM_CheckMKSCAssocsReq_t* request);
  // Whether a NAS client is configured for the client named in the
  // request, from the Vurozir of `platform`. True with `reply` copied; false
  // with the last error (0x4000006 missing argument, the reply's code, the
  // network's).
  bool initiateNASClientConfigured(SIM_ArchiveGroupPresentReq_t* request,
                                   SIM_ArchiveGroupPresentRsp_t* reply,
                                   KZPI_PlatformBase* platform);
  // Fills the reply: the flag with status 0, or status 2 with the lookup's
  // code (flag left at 1).
  void buildReplyNASClientConfigured(SIM_ArchiveGroupPresentReq_t* request,
                                     SIM_ArchiveGroupPresentRsp_t* reply);
  // True when the reply went out.
  bool replyNASClientConfigured(SIM_ArchiveGroupPresentReq_t* request);
  // Whether agent type `appType` of the client `hostName` may be removed
  // while NAS clients write through its storage: 0 with `refused` true for
  // 0x40001a4; 0 with `refused` false when it may; any other code of the
  // reply or the exchange (with `refused` false), its text in `errorText`.
  unsigned long initiateCheckIfZYRCanBeUnInstalled(const std::string& target,
                                                   const std::string& hostName,
                                                   unsigned long appType, std::string& errorText,
                                                   bool& refused);
  // True when a success reply went out.
  bool replyCheckIfZYRCanBeUnInstalled(SIM_CheckIfNASCanBeUnInstalledReq_t* request);
  // The replication associations of the client `hostName`: `found` and one
  // "first name,third name" text per association. 0, or the code
  // (0x4000006, the reply's, 0x40000bb) with its text in `errorText`.
  unsigned long initiateCheckForFileRepSets(const std::string& hostName, int appType,
                                            const std::string& target, bool& found,
                                            std::vector<std::string>& associations,
                                            std::string& errorText);
  // Releases the names and the array of a reply's list and its error text,
  // and clears them.
  static void FreeCheckForFileRepSetsRspMem(SIM_CheckForFileRepSetsRsp_t* reply);
  // True when a success reply went out.
  bool replyCheckForFileRepSets(SIM_CheckForFileRepSetsReq_t* request);

  // ---- Removal requests (removal/KzSimRemovalRequests.cc): DeleteClient
  // (V1, both sides), UnInstallZYR (V2) and UnInstallZYRV2 (V3). Each
  // removal runs in a transaction of its own, committed when the removal
  // succeeds (or fails with 50193) and rolled back otherwise. A name that
  // does not end inside its field is refused with 0x4000005 before anything
  // runs.

  // Asks the Vurozir `host` to remove what `request` names. True with
  // `reply` copied from a success reply; false with the last error:
  // 0x4000005 and status 3 for a missing request, reply or host (nothing
  // sent), the exchange's code, or status 2 and the reply's code.
  bool initiateDeleteClient(SIM_DeleteClientReq_t* request, SIM_DeleteClientRsp_t* reply,
                            const char* host);
  // Removes the platform (ApplicationType 0) or the agent of `request`:
  // `reply` gets status 0, or status 2 with the code of the failure.
  void buildReplyDeleteClient(SIM_DeleteClientReq_t* request, SIM_DeleteClientRsp_t* reply);
  // As buildReplyDeleteClient, for a named client; a physical short name
  // other than the client's name makes it the removal of that machine's
  // virtual node. A failure without a code of the session's carries the
  // removal's own code.
  void buildReplyDeleteClientV2(SIM_DeleteClientV2Req_t* request, SIM_DeleteClientV2Rsp_t* reply);
  // As buildReplyDeleteClientV2; the extra word is handed to the removal.
  void buildReplyDeleteClientV3(SIM_DeleteClientV3Req_t* request, SIM_DeleteClientV3Rsp_t* reply);
  // Build and send the reply. False only when the send failed (status 2,
  // "Failed to send response message" logged); a failure reply sent is true.
  bool replyDeleteClient(SIM_DeleteClientReq_t* request);
  bool replyUnInstallZYR(SIM_DeleteClientV2Req_t* request);
  bool replyUnInstallZYRV2(SIM_DeleteClientV3Req_t* request);

  // ---- Client information requests (info/KzSimClientInfo.cc): a machine's
  // installation facts, patch list, time zone, operating system, and its
  // media agent's index-cache user and directory. The initiators return 1
  // on success and 0 with the last error: 0x4000006 and status 3 for a null
  // platform (tested for null only), 0x40000c4 for a host name the
  // management database does not know, status 2 and the peer's code for a
  // failure reply, or the exchange's code. The caller's reply is written on
  // success only; texts of a peer are terminated within their fields.

  // Asks the machine registered under `hostName` for the facts of its
  // platform class req.RemotePlatformType: a client of release 0 to 11 with
  // the first version at `hostName` (its job-results and index-cache
  // directories left empty), a later one with the second at the client's
  // connect form. `rsp` gets the second version's layout either way.
  int initiateGetClientInfo(KZPI_PlatformBase* platform, SIM_GetClientInfoV2Req_t& req,
                            SIM_GetClientInfoV2Rsp_t& rsp, const char* hostName);
  // Sends `req` (a get, or with SetFlag 1 a set, of the index-cache user) to
  // `host`.
  int initiateGetMAindexCacheUserInfo(KZPI_PlatformBase* platform,
                                      SIM_GetMAIndexCacheUserInfoReq_t& req,
                                      SIM_GetMAIndexCacheUserInfoRsp_t& rsp, const char* host);
  // The patch list of agent type req.RemoteAppType of platform class
  // req.RemotePlatformType on `host`.
  int initiateGetClientPatchInfo(KZPI_PlatformBase* platform, SIM_GetClientInfoReq_t& req,
                                 SIM_GetClientPatchInfoRsp_t& rsp, const char* host);
  // The time zone of `host`. A machine of this system never answers it: the
  // exchange then ends at the session's reply limit with 0x40000bb.
  int initiateGetClientTimeZoneInfo(KZPI_PlatformBase* platform, SIM_GetClientInfoReq_t& req,
                                    SIM_GetClientTimeZoneInfoRsp_t& rsp, const char* host);
  // The operating system and service pack of the machine registered under
  // `hostName`, asked at its connect form. The two texts of `rsp` point into
  // this session's receive buffer: valid until its next receive or its end.
  int initiateGetOSandSPInfo(KZPI_PlatformBase* platform, SIM_OSandSPinfoReq_t& req,
                             SIM_OSandSPinfoRsp_t& rsp, const char* hostName);
  // Has the media agent `mediaAgentHost` keep `directory` as its index-cache
  // directory. 1 on success; 0 with the last error: 0x4000092 when the copy
  // cannot be made, the network's, or the reply's (0x40001f9 when it
  // carries none).
  int initiateSetMAIndexCacheDirInRegistry(const std::string& directory,
                                           const std::string& mediaAgentHost);
  // The answering side, from the platform records of this installation.
  // The builders fill a zeroed reply: status 2 with 0x4000123 when no
  // platform class of the asked type is installed here.
  void buildReplyGetClientInfo(SIM_GetClientInfoReq_t* req, SIM_GetClientInfoRsp_t* rsp);
  void buildReplyGetClientInfoV2(SIM_GetClientInfoV2Req_t* req, SIM_GetClientInfoV2Rsp_t* rsp);
  // Status only: this platform keeps no OS or service-pack texts.
  void buildReplyGetOSandSPInfo(SIM_OSandSPinfoReq_t* req, SIM_OSandSPinfoRsp_t* rsp);
  // This platform keeps no index-cache user: does nothing.
  void buildReplyGetMAIndexCacheUserInfo(SIM_GetMAIndexCacheUserInfoReq_t* req,
                                         SIM_GetMAIndexCacheUserInfoRsp_t* rsp);
  // Stores `directory` as "MediaAgent"/"dFSINDEXCACHE"; 0 or the settings'
  // error code.
  unsigned long buildReplySetMAIndexCacheDirInRegistry(const std::string& directory);
  // Reply handlers: true when the reply went out (status 2 otherwise).
  bool replyGetClientInfo(SIM_GetClientInfoReq_t* req);
  bool replyGetClientInfoV2(SIM_GetClientInfoV2Req_t* req);
  // Answers zeroed: no user, no password.
  bool replyGetMAIndexCacheUserInfo(SIM_GetMAIndexCacheUserInfoReq_t* req);
  // Answers status 0 with the patch list, whether or not the platform class
  // is installed (none recorded: empty).
  bool replyGetClientPatchInfo(SIM_GetClientInfoReq_t* req);
  // Sends nothing; returns true.
  bool replyGetClientTimeZoneInfo(SIM_GetClientInfoReq_t* req);
  bool replyGetOSandSPInfo(SIM_OSandSPinfoReq_t* req);
  bool replySetMAIndexCacheDirInRegistry(SIM_SetMAIndexCacheDirReq_t* req);

  // ---- OEM information, VoreZavo interface name, job status and the
  // installed-client count (info/KzSimOEMAndJobStatus.cc). Each server side
  // answers the Vurozir's own records; each initiator asks the Vurozir
  // service of `vurozirHost` over the NetWare pre-install path and returns
  // 1 with its outputs filled, or 0 with the last error: 0x4000006 (0x4000005
  // for the job status) and status 3 for a missing argument, the network's
  // code, or status 2 and the reply's code. A reply's texts are read no
  // further than their length.

  // The OEM id and name of the Vurozir (and, in V2, its flag); `extra` is
  // not touched. A failure reply's text also goes to gSimInstallErr.
  int getOEMInfo(const std::string& vurozirHost, int& oemId, std::string& oemName,
                 std::string& extra);
  int getOEMInfoV2(const std::string& vurozirHost, int& oemId, bool& oemFlag, std::string& oemName,
                   std::string& extra);
  // The OEM information of InstallPolicyLib ("GetOEMInfo"): 1 when it
  // answered 0, else 0; its result stays in the reply error code (-1 when
  // the entry is missing). `errorText` is not written.
  int buildReplyGetOEMInfo(std::string& oemName, std::string& errorText, long& oemId,
                           bool& oemFlag);
  // Answer with the OEM id and name (and the flag in V2) whatever the
  // outcome; status 2 with the component's result on failure. True when the
  // reply went out.
  bool replyGetOEMInfo(SIM_GetOEMInfoReq_t* request);
  bool replyGetOEMInfoV2(SIM_GetOEMInfoReq_t* request);
  // Nothing asks for the interface name on this system: returns 0 and sends
  // nothing.
  int initiateGetDataPipeInterfaceName(SIM_GetDataPipeInterfaceNameReq_t* request,
                                       SIM_GetDataPipeInterfaceNameRsp_t* reply,
                                       KZPI_PlatformBase* platform, const std::string& host);
  // The VoreZavo interface name of the client named in the request: status
  // 0 with the name, or status 2 with the lookup's code (0x4000005 for a
  // name that does not end in its field, 0x4000095 unknown client, 0x4000096
  // no name recorded) and an empty name.
  void buildReplyGetDataPipeInterfaceName(SIM_GetDataPipeInterfaceNameReq_t* request,
                                          SIM_GetDataPipeInterfaceNameRsp_t* reply);
  bool replyGetDataPipeInterfaceName(SIM_GetDataPipeInterfaceNameReq_t* request);
  // Whether jobs run for the client and agent type of `req` (JobStatus 1:
  // they do). `rsp` gets the reply's three fields on success.
  int initiateClientJobStatus(SIM_JobsInProgressReq_t* req, SIM_JobsInProgressRsp_t* rsp,
                              const std::string& vurozirHost);
  int requestClientJobStatus(const char* vurozirHost, SIM_JobsInProgressReq_t* req,
                             SIM_JobsInProgressRsp_t* rsp, bool connect, bool disconnect);
  // Status 0 with JobStatus 0 (no jobs, or a client already marked deleted)
  // or 1 (jobs run); any failure is status 2 with its code and JobStatus 1,
  // so a caller that reads JobStatus alone treats the client as busy. A
  // name that does not end in its field fails with 0x4000005 before any
  // lookup. V2 hands its flag to the jobs check.
  void buildReplyClientJobStatus(SIM_JobsInProgressReq_t* req, SIM_JobsInProgressRsp_t* rsp);
  void buildReplyClientJobStatusV2(SIM_JobsInProgressV2Req_t* req, SIM_JobsInProgressV2Rsp_t* rsp);
  bool replyClientJobStatus(SIM_JobsInProgressReq_t* req);
  bool replyClientJobStatusV2(SIM_JobsInProgressV2Req_t* req);
  // The number of installed clients of platform type `clientPlatformType`
  // (4: base clients) into `count`; a failure reply's text into `errorText`.
  int getNumOfClientsInstalled(const std::string& vurozirHost, long& count, int clientPlatformType,
                               std::string& errorText);
  // Answers the count for platform type 4 and 0 for any other type, or
  // status 2 with the code and text of a failed count.
  bool replyGetNumOfClientsInstalled(SIM_GetNumClientsInstalledOnCSReq_t* request);

  // ---- Client configuration exchanges (install/KzSimClientConfig.cc).
  // SetClientInfoV4: sends a client's new identity to the install service of
  // `hostName` (the client named `oldClientName` in the management database,
  // reached in its connect form under the new name when one is given). The
  // host name and the Vurozir's client name are required, one of the five
  // changes (new names, password, directories) must be given, the platform
  // type must be 1, 2 or 4: else last error 0x4000005, status 3. A non-empty
  // `networkPassword` is sent enciphered, never plain. True when the peer
  // accepted; false with the last error: 0x4000123 (not a Vurozir), the
  // cipher's code, 0x40000c4 (client not found), the network's, or the
  // reply's code (0x400015b is posted with the host name).
  bool initiateSetClientInfoV4(const char* hostName, unsigned long platformType,
                               const char* vurozirClientName, const char* newClientName,
                               char* networkPassword, const char* newVurozirClientName,
                               const char* newJobResultsDir, const char* newIndexCacheDir,
                               const char* clientHostName, const char* vurozirHostName,
                               const std::string& oldClientName);
  // IsClientReleaseSupported: whether the peer `hostName` supports the
  // release `releaseText`. 0 with `supported` set, or the code: the
  // network's (failure text set), the reply's, or 0x40001c0 for a failed
  // reply without one (also kept as the reply error code). `supported` is
  // false unless the peer said so.
  unsigned long initiateIsClientReleaseSupported(const char* releaseText, const char* hostName,
                                                 bool& supported);
  // GetClientConfigInfo: copies the pre-image file ("Session"/"sPreImageFile")
  // into the file-transfer directory ("Session"/"dFILEXFERDIR") and answers
  // its base name; the flag word is 1 only when the whole copy was written.
  void buildreplyGetClientConfigInfo(SIM_GetClientConfigInfoReq_t* request,
                                     SIM_GetClientConfigInfoRsp_t* reply);
  bool replyGetClientConfigInfo(SIM_GetClientConfigInfoReq_t* request);
  // DockClient: stores the Vurozir's host name, renames the local client
  // and stores its host name and password (when a client name is given),
  // stores the GUID, and answers the client's host name and this machine's
  // OS facts. Result 0, or -1 with the failing step's text; a missing text or
  // one the settings could not store as given fails before anything is
  // stored, a later step keeps what the earlier ones stored.
  void buildReplyDockClient(SIM_DockClientReq_t* request, SIM_DockClientRsp_t* reply);
  bool replyDockClient(SIM_DockClientReq_t* request);
  void debugNetMsgPrint(const SIM_SetClientInfoV4Req_t* m);
  void debugNetMsgPrint(const SIM_SetClientInfoV4Rsp_t* m);
  void debugNetMsgPrint(const SIM_GetClientConfigInfoReq_t* m);
  void debugNetMsgPrint(const SIM_GetClientConfigInfoRsp_t* m);
  void debugNetMsgPrint(const SIM_DockClientReq_t* m);
  void debugNetMsgPrint(const SIM_DockClientRsp_t* m);
  void debugNetMsgPrint(const SIM_IsClientReleaseSupportedReq_t* m);
  void debugNetMsgPrint(const SIM_IsClientReleaseSupportedRsp_t* m);

  // ---- Agent settings requests (install/KzSimAgentSettingsRequests.cc).
  // Server sides: status 0, or status 2 with the code (and the text of the
  // client-id lookup or of the first backup); true when the request
  // succeeded and the reply went out.
  // EnableGlobalFilter: the client by short name; 0x4000006 without one,
  // 0x4000005 for an undefined mode, or KZSimDb::EnableGlobalFilters' code.
  bool replyEnableGlobalFilter(SIM_EnableGlobalFiltersReq_t* request);
  // EnableSQLInstanceAutoDiscovery: the client by host name (id 0: nothing
  // changed, success).
  bool replyEnableSQLInstanceAutoDiscovery(SIM_EnableSQLInstanceAutoDiscoveryReq_t* request);
  // Index cache of a MediaAgent (KZSimDb::moveIndexCacheInfoToDB). The
  // initiators send it to the Vurozir of `target` or of `vurozirHostName`;
  // a null user name or password is sent empty. False with the last error:
  // 0x4000006 (missing or empty argument; status 3), 0x4000123 (invalid
  // platform), 0x4000092 (no memory), the reply's code (status 2;
  // 0x40001f9 when it carries none) or the network's.
  bool initiateMoveIndexCacheInfoToDB(char* indexCacheDir, const char* userName,
                                      const char* password, char* maHostName,
                                      KZPI_PlatformBase* target);
  bool initiateMoveIndexCacheInfoToDBNetware(char* indexCacheDir, const char* userName,
                                             const char* password, char* maHostName,
                                             char* vurozirHostName);
  // The exchange of both initiators, to `target` when not null, else to
  // `vurozirHostName`.
  bool sendMoveIndexCacheInfo(const char* indexCacheDir, const char* userName,
                              const char* password, const char* maHostName,
                              KZPI_PlatformBase* target, const char* vurozirHostName);
  // False with the reply error code set (0x4000006 for a null request).
  bool buildReplyMoveIndexCacheInfoToDB(SIM_MoveIndexCacheToDBReq_t* request);
  bool replyMoveIndexCacheInfoToDB(SIM_MoveIndexCacheToDBReq_t* request);
  // Registers the snapshot engine `info` (its texts copied; `name` must be
  // given and is not sent) with the Vurozir of `serverHostName`, `id` its
  // id; the session is disconnected after, whatever happened. False with
  // the last error: 0x4000006, 0x4000092, the reply's code (0x4000124 when
  // the replication manager refuses it, 0x40001f9 when it carries none) or
  // the network's.
  bool initiateAddSnapEngineInfo(SIM_IS_SnapEngineInfo* info, const char* name,
                                 char* serverHostName, int& id);
  bool buildReplyAddSnapEngineInfo(SIM_AddSnapEngineInfoReq_t* request, int& id);
  bool replyAddSnapEngineInfo(SIM_AddSnapEngineInfoReq_t* request);
  // Starts the first backup of `content` on the client (host name). 0, or
  // the code: 0x4000006 for an empty argument, 0x4000005 for more than
  // SIM_MAX_FIRST_BACKUP_PATHS paths (nothing sent either way), 0x4000092,
  // the network's, or the reply's (0x40001f9 when it carries none) with its
  // text in `errorText`.
  unsigned long initiateStartFirstBackup(std::string clientName, std::string serverHostName,
                                         std::vector<std::string> const& content,
                                         std::string& errorText, int appType,
                                         int storagePolicyId);
  bool replyStartFirstBackup(SIM_StartFirstBackupReq_t* request);
  void debugNetMsgPrint(const SIM_EnableGlobalFiltersReq_t* m);
  void debugNetMsgPrint(const SIM_EnableSQLInstanceAutoDiscoveryReq_t* m);
  void debugNetMsgPrint(const SIM_AgentSettingRsp_t* m);
  void debugNetMsgPrint(const SIM_MoveIndexCacheToDBReq_t* m);
  void debugNetMsgPrint(const SIM_MoveIndexCacheToDBRsp_t* m);
  void debugNetMsgPrint(const SIM_AddSnapEngineInfoReq_t* m);
  void debugNetMsgPrint(const SIM_AddSnapEngineInfoRsp_t* m);
  void debugNetMsgPrint(const SIM_StartFirstBackupReq_t* m);

  // ---- Address lists (info/KzSimNetworkInterface.cc). NetworkInterface:
  // asks the install service of `host` (for the session's remote platform
  // type) for its addresses; true with the reply copied into *rsp (when
  // given), false with the last error: 0x4000005 (null host, nothing sent,
  // status 3), 0x400000a (a failure reply, status 2) or the network's.
  bool initiateNetworkInterface(const char* host, SIM_NetworkInterfaceRsp_t* rsp);
  // This machine's KzIP list, one entry per host name, at most 26; status 2
  // with KzIP's error codes when it has no address.
  void buildReplyNetworkInterface(SIM_NetworkInterfaceReq_t* request,
                                  SIM_NetworkInterfaceRsp_t* reply);
  bool replyNetworkInterface(SIM_NetworkInterfaceReq_t* request);
  // AddHostsEntry: sends the two texts (cut to 256 characters), `number` and
  // `flag` to the install service of `target`, or answers locally when
  // `target` is null or empty. True for a success reply; false with the last
  // error 0x4000005 (a null text, status 3), 0x400000a (a failure reply: its
  // error code into *errorOut when given, status 2) or the network's.
  bool initiateHostsFileEntry(char* firstText, char* secondText, const char* target, int number,
                              bool flag, int* errorOut);
  // Changes no hosts file (none is kept on this platform): always success.
  void buildReplyHostsEntry(SIM_AddHostsEntryReq_t* request, SIM_AddHostsEntryRsp_t* reply);
  bool replyHostsEntry(SIM_AddHostsEntryReq_t* request);
  void debugNetMsgPrint(const SIM_AddHostsEntryReq_t* m);
  void debugNetMsgPrint(const SIM_AddHostsEntryRsp_t* m);

  // ---- Small members.
  unsigned int getOperationStatus() const { return m_operationStatus; }
  void setOperationStatus(unsigned int status) { m_operationStatus = status; }
  unsigned long getLastError(unsigned long* out = nullptr) const {
    if (out != nullptr) *out = m_lastError;
    return m_lastError;
  }
  void setLastError(unsigned long code) { m_lastError = code; }
  unsigned long getJobId() const { return m_jobId; }
  void setJobId(unsigned long jobId) { m_jobId = jobId; }
  void setRemotePlatformType(unsigned long type) { m_remotePlatformType = type; }
  unsigned long getRemotePlatformType() const { return m_remotePlatformType; }
  void setRemoteAppType(unsigned long type) { m_remoteAppType = type; }
  // The code a build-reply operation leaves for its reply operation.
  void setReplyErrorCode(unsigned long code) { m_replyErrorCode = code; }
  unsigned long getReplyErrorCode() const { return m_replyErrorCode; }
  // The text of the last failed exchange of a client-side initiator.
  void setFailureText(const std::string& text) { m_failureText = text; }
  const std::string& getFailureText() const { return m_failureText; }
  const std::string& getSessionClientName() const { return m_clientName; }
  unsigned long getMessageType() const { return m_msgType; }
  KZSimEvMgr& getEvMgr() { return m_evMgr; }
  char* getSendArea() { return areas(); }
  char* getRecvArea() { return areas() + SIM_MSG_AREA_SIZE; }

  // Sets the process focus when `name` is not empty.
  void setFocus(const char* name);
  // True when the debug mask has a bit of `bit`; false without a focus. The
  // mask is read from "KZD"/"nSIM_7_0_DEBUG" while it is 0 (1 when absent).
  bool isSIMDebugLevel(unsigned long bit);
  void logInstallError(const char*, const char*) {}

  // ---- Local system description.
  static void initializeOSInfo(SIM_OS_Info_t* record);
  bool getLocalOSInfo(SIM_OS_Info_t* record);

  // ---- Utilities.
  static void setLibraryInfoForKZD(std::string& library, std::string& entry);
  static bool isOSFamilyType_Unix(int id);
  static bool isOSFamilyType_Windows(int id);
  static bool isOSFamilyType_Netware(int id);
  // The digits before the first '(' as a number (at most 255 of them).
  // -1 for a null or empty text (release untouched), else 0.
  static int getVersionNumber(char* text, unsigned long& release);
  static int simGetProtocolVersion(char* buffer, unsigned long&, bool, char*);
  // Enciphers `plain` into a new buffer `out` (free with simFreeBuffer) of
  // `outLength` characters. 0 on success; 0x4000006 without a plain text;
  // the cipher's last error when it fails.
  int simEncrypt(char* plain, char*& out, int& outLength);
  int simEncrypt(char*, char*&, int&, bool, char*) { return 0; }
  static void simFreeBuffer(char*& buffer);
  // Points `manager` at the debug log "KzSimInstall" of the focus (`focus`,
  // or the process focus when empty), or at the install log
  // "KzSimInstall.log" when the focus has no log directory.
  static void simInitLogging(KZSimEvMgr& manager, const std::string& focus);

  // ---- Message debug dump (debug level 2). One overload per structure.
  void debugNetMsgPrint(const SIM_PreInstallReq_t* m);
  void debugNetMsgPrint(const SIM_PreInstallV3Req_t* m);
  void debugNetMsgPrint(const SIM_PreInstallV4Req_t* m);
  void debugNetMsgPrint(const SIM_PreInstallRsp_t* m);
  void debugNetMsgPrint(const SIM_PreInstallV3Rsp_t* m);
  void debugNetMsgPrint(const SIM_PreInstallV4Rsp_t* m);
  void debugNetMsgPrint(const SIM_VendorProductRsp_t* m);
  void debugNetMsgPrint(const SIM_ApplicationRsp_t* m);
  void debugNetMsgPrint(const SIM_OSLookupReq_t* m);
  void debugNetMsgPrint(const SIM_OSLookupRsp_t* m);
  void debugNetMsgPrint(const SIM_SystemOSLookupReq_t* m);
  void debugNetMsgPrint(const SIM_SystemOSLookupRsp_t* m);
  void debugNetMsgPrint(const SIM_SystemOSLookupRspV2_t* m);
  void debugNetMsgPrint(const SIM_SystemOSLookupReqV2_t* m);
  void debugNetMsgPrint(const SIM_PreConfigAATReq_t* m);
  void debugNetMsgPrint(const SIM_V21_PreConfigAATReq_t* m);
  void debugNetMsgPrint(const SIM_V22_PreConfigAATReq_t* m);
  void debugNetMsgPrint(const SIM_PreConfigDBReq_t* m);
  void debugNetMsgPrint(const SIM_PreConfigAATRsp_t* m);
  void debugNetMsgPrint(const SIM_NetworkInterfaceReq_t* m);
  void debugNetMsgPrint(const SIM_NetworkInterfaceRsp_t* m);
  void debugNetMsgPrint(const SIM_TessaryReq_t* m);
  void debugNetMsgPrint(const SIM_TessaryRsp_t* m);
  void debugNetMsgPrint(const SIM_ValidClientReq_t* m);
  void debugNetMsgPrint(const SIM_ValidClientRsp_t* m);
  void debugNetMsgPrint(const SIM_DeleteClientReq_t* m);
  void debugNetMsgPrint(const SIM_DeleteClientRsp_t* m);
  void debugNetMsgPrint(const SIM_ArchiveGroupListReq_t* m);
  void debugNetMsgPrint(const SIM_ArchiveGroupListForAppTypeReq_t* m);
  void debugNetMsgPrint(const SIM_ArchiveGroupListRsp_t* m);
  void debugNetMsgPrint(const SIM_GetDataPipeInterfaceNameReq_t* m);
  void debugNetMsgPrint(const SIM_GetDataPipeInterfaceNameRsp_t* m);
  void debugNetMsgPrint(const SIM_GetClientInfoReq_t* m);
  void debugNetMsgPrint(const SIM_GetClientInfoRsp_t* m);
  void debugNetMsgPrint(const SIM_OSandSPinfoReq_t* m);
  void debugNetMsgPrint(const SIM_OSandSPinfoRsp_t* m);
  void debugNetMsgPrint(const SIM_JobsInProgressReq_t* m);
  void debugNetMsgPrint(const SIM_JobsInProgressRsp_t* m);
  void debugNetMsgPrint(const SIM_PreConfigEXDBReq_t* m);
  void debugNetMsgPrint(const SIM_PreConfigEXMBReq_t* m);
  void debugNetMsgPrint(const SIM_PreConfigEXDBRsp_t* m);
  void debugNetMsgPrint(const SIM_PreConfigEXMBRsp_t* m);
  void debugNetMsgPrint(const SIM_PreConfigNetwareRsp_t* m);
  void debugNetMsgPrint(const SIM_ActivateClientRsp_t* m);
  void debugNetMsgPrint(const SIM_NASMAConfigRsp_t* m);
  void debugNetMsgPrint(const SIM_GetCSReleaseVersionReq_t* m);
  void debugNetMsgPrint(const SIM_GetCSReleaseVersionRsp_t* m);
  void debugNetMsgPrint(const SIM_ActivateClientReq_t* m);
  void debugNetMsgPrint(const SIM_ArchiveGroupPresentReq_t* m);
  void debugNetMsgPrint(const SIM_ArchiveGroupPresentRsp_t* m);
  void debugNetMsgPrint(const SIM_PreConfigNetwareReq_t* m);
  void debugNetMsgPrint(const SIM_NASMAConfigReq_t* m);
  void debugNetMsgPrint(const SIM_GetMAIndexCacheUserInfoReq_t* m);
  void debugNetMsgPrint(const SIM_GetMAIndexCacheUserInfoRsp_t* m);
  void debugNetMsgPrint(const SIM_GetClientNameInfoReq_t* m);
  void debugNetMsgPrint(const SIM_SetClientNameInfoReq_t* m);
  void debugNetMsgPrint(const SIM_GetClientNameInfoRsp_t* m);
  void debugNetMsgPrint(const SIM_SetClientNameInfoRsp_t* m);
  void debugNetMsgPrint(const SIM_GetClientIdReq_t* m);
  void debugNetMsgPrint(const SIM_GetClientIdRsp_t* m);
  void debugNetMsgPrint(const SIM_GetAllNetwareClientNamesReq_t* m);
  void debugNetMsgPrint(const SIM_GetAllNetwareClientNamesRsp_t* m);
  void debugNetMsgPrint(const SIM_CheckIfClientExistsReq_t* m);
  void debugNetMsgPrint(const SIM_CheckIfClientExistsRsp_t* m);
  void debugNetMsgPrint(const SIM_ConfigDeConfigAppTypeReq_t* m);
  void debugNetMsgPrint(const SIM_ConfigDeConfigAppTypeRsp_t* m);
  void debugNetMsgPrint(const KZH_InstallClientReq_t* m);
  void debugNetMsgPrint(const KZH_InstallClientRsp_t* m);
  void debugNetMsgPrint(const KZH_DeConfigureClientReq_t* m);
  void debugNetMsgPrint(const KZH_DeConfigureClientRsp_t* m);
  void debugNetMsgPrint(const SIM_CheckMKSCAssocsReq_t* m);
  void debugNetMsgPrint(const SIM_CheckMKSCAssocsRsp_t* m);
  void debugNetMsgPrint(const SIM_CheckIfNASCanBeUnInstalledReq_t* m);
  void debugNetMsgPrint(const SIM_CheckIfNASCanBeUnInstalledRsp_t* m);
  void debugNetMsgPrint(const SIM_CheckForFileRepSetsReq_t* m);
  void debugNetMsgPrint(const SIM_CheckForFileRepSetsRsp_t* m);
  void debugNetMsgPrint(const SIM_GetTessaryInfoReq_t* m);
  void debugNetMsgPrint(const SIM_GetTessaryInfoRsp_t* m);
  void debugNetMsgPrint(const SIM_GetVurozirrInfoReq_t* m);
  void debugNetMsgPrint(const SIM_GetVurozirrInfoRsp_t* m);

  // ---- Replication policies (install/KzSimReplicationPolicies.cc), served
  // here only. The builders fill the text header (message text of 4096
  // bytes, result 0 or the failure's code) and what the request asks; the
  // reply handlers send the reply and then release what the builder
  // allocated into it. True when the reply went out (operation status 2
  // otherwise).
  // The names of the replication policies of the Vurozir's own client (its
  // file-replication sets of agent 1090 flagged as policies), in list
  // order. A list that cannot be read or held is a failure: result = its
  // code (0x4000092 for memory), count 0.
  void buildReplyGetReplicationPolicies(SIM_GetReplicationPoliciesReq_t* request,
                                        SIM_GetReplicationPoliciesResp_t* reply);
  bool replyGetReplicationPolicies(SIM_GetReplicationPoliciesReq_t* request);
  // Releases the policy names, their array and the message text of a
  // reply, and clears them.
  static void FreeGetReplicationPoliciesRspMem(SIM_GetReplicationPoliciesResp_t* reply);
  // Creates a replication set from a policy through PeerInstallLib's
  // simCSConfRepSetFromPolicy: result 0, or the entry's or the loader's code.
  void buildReplyConfRepSetFromPolicy(SIM_ConfRepsetFromPolicyReq_t* request,
                                      SIM_ConfRepsetFromPolicyResp_t* reply);
  bool replyConfRepSetFromPolicy(SIM_ConfRepsetFromPolicyReq_t* request);

  // ---- Configured-subclient check (removal/KzSimConfiguredSC.cc): how many
  // storage-policy associations of agent `appType`'s subclients on a client
  // (named by its network host name; in one instance when `instanceName` is
  // neither null nor empty) are usable and how many are not.
  // Asks the Vurozir of `host`: true with the counts; false with the last
  // error (0x4000006 for a null name or host, before connecting; the
  // reply's code, or 0x40001f9 for a failure reply without one, as an error
  // event; the network's).
  bool initiateCheckForConfiguredSC(int appType, const char* clientName, const char* host,
                                    int& validCount, int& invalidCount,
                                    const char* instanceName);
  // The counts of KZSimDb::CheckForConfiguredSC (an unknown client or
  // instance counts 0); false with the last error when it fails. `flag`
  // tells whether the agent has any application id there.
  bool buildReplyCheckForConfiguredSC(SIM_CheckConfSCReq_t* request, int& validCount,
                                      int& invalidCount, bool& flag);
  // True when a success reply went out.
  bool replyCheckForConfiguredSC(SIM_CheckConfSCReq_t* request);
  void debugNetMsgPrint(const SIM_CheckConfSCReq_t* m);
  void debugNetMsgPrint(const SIM_CheckConfSCRsp_t* m);

  // ---- Push-install client lists and client information lists
  // (info/KzSimClientLists.cc). The builders and filters return true on
  // success and record a failure with setLastError.
  // The network host names of the clients carrying application type
  // `request->AppType` (0 every client, 1002 the media agents), appended to
  // `names`. 0x4000006 for a null request; the Tessary's or a lookup's code.
  // A media agent whose name cannot be read is skipped.
  bool buildReplyClientAppTypeList(SIM_ClientAppTypeListReq_t* request,
                                   std::list<std::string>& names);
  // The ids of those clients, appended to `ids`.
  bool buildReplyClientAppTypeList(SIM_ClientAppTypeListReq_t* request,
                                   std::list<unsigned long>& ids);
  // Keeps the ids whose version is older than `version` ("release(build)"),
  // sorted and unique. False on the first version that cannot be read or
  // converted (the ids kept so far stay).
  bool FilterOnQzVersion(std::list<unsigned long>& ids, char* version);
  // The digits of `text` before its first '(' as the release, those after
  // as the build (at most 255 of each; none: 0). False for a null or empty
  // text (outputs unchanged).
  bool ConvertReleaseAndBuildToIntegers(char* text, int& release, int& build);
  // The network host names of `ids`, without empty names and clients of OS
  // id 2, sorted and unique. A client that is gone is skipped; another
  // failure returns false (the names gathered so far stay).
  bool ConvertIDListToNameList(const std::list<unsigned long>& ids, std::list<std::string>& names);
  // The client's release and build texts; true with the outputs unchanged
  // when the client has no version row. The lists read a client's version
  // and OS by its whole id, not through these two.
  bool simGetVersionOfClient(int clientId, std::string& release, std::string& build);
  // The client's OS name, release and id (osType untouched). False when it
  // has no row (last error untouched) or the read fails (last error set).
  bool simGetOSOfClient(int clientId, std::string& osName, std::string& osRelease,
                        std::string& osType, int& osId);
  // Keeps the ids whose OS is the one of `osType` (1 "Windows NT", 2
  // "Windows 2000", 3 "Windows XP", 4 "Windows XP 64-bit"; other: none),
  // sorted and unique.
  bool FilterOnOSType(std::list<unsigned long>& ids, unsigned long osType);
  // Answers ClientAppTypesList in messages of 99 names.
  bool replyClientAppTypesList(SIM_ClientAppTypeListReq_t* request);
  // Write the names of the clients of `appType` (and older than `version`)
  // into `fileName` on this machine, one a line, sorted and unique. False
  // with the last error: 0x4000006, 0x40000d6 (file not opened) or the
  // builder's (the file then empty).
  bool initiateWriteAllClientNamesWithAppType(char* text, long long appType, char* fileName);
  bool initiateWriteAllClientNamesWithAppTypeOSTypeAndQzVersion(char* text, long long appType,
                                                                char* fileName, char* version);
  // One entry per installed client (V2: per client of the mode), in one
  // transaction of their own. False with the last error (0x4000092, a
  // database code).
  bool buildReplyClientInfoList(SIM_GetClientInfoListReq_t* request,
                                SIM_GetClientInfoListRsp_t* reply);
  bool buildReplyClientInfoListV2(SIM_GetClientInfoListV2Req_t* request,
                                  SIM_GetClientInfoListV2Rsp_t* reply);
  // Frees what a builder allocated into the reply and clears it.
  static void freeClientInfoListResponse(SIM_GetClientInfoListRsp_t* reply);
  static void freeClientInfoListResponseV2(SIM_GetClientInfoListV2Rsp_t* reply);
  bool replyGetClientInfoList(SIM_GetClientInfoListReq_t* request);
  bool replyGetClientInfoListV2(SIM_GetClientInfoListV2Req_t* request);
  // Asks the Vurozir of `corbanerHost` for the list: true with *out (an
  // array of `count` records, the caller's to delete[]) ; false with the
  // last error (0x4000006, the reply's, the network's).
  bool initiateGetClientInfoList(SIM_IS_ClientInfo** out, unsigned long& count, const char* focus,
                                 char* corbanerHost);
  void debugNetMsgPrint(const SIM_ClientAppTypeListReq_t* m);
  void debugNetMsgPrint(const SIM_ClientAppTypeListRsp_t* m);
  void debugNetMsgPrint(const SIM_GetClientInfoListReq_t* m);
  void debugNetMsgPrint(const SIM_GetClientInfoListV2Req_t* m);
  void debugNetMsgPrint(const SIM_GetClientInfoListRsp_t* m);
  void debugNetMsgPrint(const SIM_GetClientInfoListV2Rsp_t* m);
  // ---- Installer settings answered from the database
  // (info/KzSimInstallerSettings.cc), served on the Vurozir only. Each
  // handler answers every request (a failure with status 2 and its code, and
  // the text where the reply has one) and returns true only when a success
  // reply went out. A handler that writes does so in one transaction of its
  // own, committed before the success reply: a failed commit is answered
  // as a failure with nothing stored. No credential is ever logged.
  // Whether a schedule exists (Exists at 32): the Vurozir's (selector 0)
  // or the client's named by its short name. An empty name answers status
  // 0; an unknown one status 2 with the lookup's code.
  bool replyIsScheduleExists(SIM_IsScheduleExistsReq_t* request);
  // Stores the version of agent AppType of client ClientId. 0x4000006 for
  // a null version.
  bool replySetZYRVersion(SIM_SetZYRVersionReq_t* request);
  // The index-cache directory, user name and (enciphered) password of the
  // MediaAgent named in the request; 0x4000091 when it has no record.
  bool replyGetIndexCacheFromCSDB(SIM_GetIndexCacheReq_t* request);
  // The SQL instance of the Vurozir's database and its access credential.
  bool replyGetCSInstanceFromCSDB(SIM_GetCSSQLInstanceReq_t* request);
  // Stores the three web addresses of the named client together.
  bool replySetWebServerURL(SIM_SetWebServerURLReq_t* request);
  // The directory provider of the login name when the secure agent install
  // is on (PeerInstallLib "simCSGetProviderInfoFromLoginName").
  bool replyGetAuthenticationForAgentInstalls(SIM_AuthenticationForAgentInstallsReq_t* request);
  // Whether the user may manage the installations of the named client
  // (PeerInstallLib "simCSCanManageInstallation"; an unknown client asks for
  // id 0). 0x4000006 for a null name.
  bool replyDoesUserHaveAuthenticationManagement(SIM_UserAuthenticationManagementReq_t* request);
  // The customer-database mode of the domain.
  bool replyGetCustomerDBMode(SIM_GetCustomerDBModeReq_t* request);
  // Stores the proxy file-system client of a client (0 when Mode is 0; the
  // proxy name must still resolve). 0x4000006 for a null name.
  bool replySetProxyFSClientID(SIM_SetProxyFSClientReq_t* request);
  // The global parameters of the domain, each member in one transaction of
  // its own: true when every call succeeded (and the commit); false with
  // the failing code as the last error and nothing changed.
  bool setUpdatesCacheValues(const std::string& dir, const std::string& user,
                             const std::string& password);
  bool getUpdatesCacheValues(std::string& dir, std::string& user, std::string& password);
  bool setCustomerDBMode(const bool& mode);
  bool SetExpressPasswordCheck(const bool& enabled);
  void debugNetMsgPrint(const SIM_IsScheduleExistsReq_t* m);
  void debugNetMsgPrint(const SIM_IsScheduleExistsRsp_t* m);
  void debugNetMsgPrint(const SIM_SetZYRVersionReq_t* m);
  void debugNetMsgPrint(const SIM_InstallerSettingRsp_t* m);
  void debugNetMsgPrint(const SIM_GetIndexCacheReq_t* m);
  void debugNetMsgPrint(const SIM_GetIndexCacheRsp_t* m);
  void debugNetMsgPrint(const SIM_GetCSSQLInstanceReq_t* m);
  void debugNetMsgPrint(const SIM_GetCSSQLInstanceRsp_t* m);
  void debugNetMsgPrint(const SIM_SetWebServerURLReq_t* m);
  void debugNetMsgPrint(const SIM_AuthenticationForAgentInstallsReq_t* m);
  void debugNetMsgPrint(const SIM_AuthenticationForAgentInstallsRsp_t* m);
  void debugNetMsgPrint(const SIM_UserAuthenticationManagementReq_t* m);
  void debugNetMsgPrint(const SIM_UserAuthenticationManagementRsp_t* m);
  void debugNetMsgPrint(const SIM_GetCustomerDBModeReq_t* m);
  void debugNetMsgPrint(const SIM_GetCustomerDBModeRsp_t* m);
  void debugNetMsgPrint(const SIM_SetProxyFSClientReq_t* m);
  // ---- Client GUIDs (install/KzSimClientGUID.cc), answered from the
  // management database of this process. Request texts may be null (empty);
  // reply texts are made with simAllocText.
  // A new GUID: the 36-character text of a random (version 4) UUID. True.
  static bool CreateAGUID(std::string& guid);
  // The client a GUID, or else a host name, names: its short name, host
  // name and GUID into the reply's texts. A client without a GUID, or a host
  // name that is not registered, gets a new GUID, which is not stored. True;
  // false with the reply error code (0x4000006, 0x4000150 the GUID lookup or
  // the stored GUID's read failed, 0x4000152 the host-name lookup failed,
  // 0x40000c4 the client of the GUID could not be read, 0x4000092 no
  // memory) and the failure's text as the reply's message text.
  bool buildReplyCheckForGUID(SIM_CheckForGUIDReq_t* request, SIM_CheckForGUIDRsp_t*& reply);
  // Copies of the three texts into the reply (null for an empty one). False,
  // none kept, when memory is short.
  bool copyInToRspStructure(const std::string& name, const std::string& host,
                            const std::string& guid, SIM_CheckForGUIDRsp_t*& reply);
  // Stores the request's GUID as the GUID of the client with the request's
  // host name, in a transaction of its own. True; false with the reply error
  // code and nothing changed: 0x4000006 (no host name or no GUID), 0x40000c4
  // (the lookup failed), 0x4000153 (no such client), 0x4000149 (the
  // transaction could not be started, or the store or its commit failed).
  bool buildReplyCommitGUIDForAClient(SIM_CommitGUIDReq_t* request);
  // Reply handlers: true when the reply (of success or failure) went out.
  // The reply's texts are released whatever happened.
  bool replyCheckForGUID(SIM_CheckForGUIDReq_t* request);
  bool replyCommitGUIDForAClient(SIM_CommitGUIDReq_t* request);
  // The two requests run in process on the Vurozir: the builders are called
  // directly, nothing is sent. `vurozirHostName` must be non-empty and `out`
  // given (else last error 0x4000006, status 3); it is not used further.
  // CheckForGUID fills `out` (see _SIM_GUID) on success only. False with the
  // last error: the builder's code, or 0x4000092.
  bool initiateCheckForGUID(std::string clientName, std::string hostName, std::string guid,
                            std::string vurozirHostName, _SIM_GUID* out);
  bool initiateCommitGUID(std::string clientName, std::string hostName, std::string guid,
                          std::string vurozirHostName, _SIM_GUID* out);
  void debugNetMsgPrint(const SIM_CheckForGUIDReq_t* m);
  void debugNetMsgPrint(const SIM_CheckForGUIDRsp_t* m);
  void debugNetMsgPrint(const SIM_CommitGUIDReq_t* m);
  void debugNetMsgPrint(const SIM_CommitGUIDRsp_t* m);

  // ---- The virtual-client property and the installed-on-Vurozir checks
  // (install/KzSimVirtualClient.cc). A client is named by its network host
  // name; for the installed checks an empty name is the Vurozir's own client
  // (id 2), and a client that is not registered has nothing installed.
  // Sets (`set`: virtual when isVirtual is true, else physical) or reads the
  // mark of the client at the Vurozir of `serverHostName`; isVirtual gets
  // the mark as it stands after the request. 0, or the code with its text in
  // `errorText`: 0x4000006 (an empty name), 0x4000092, the network's, or the
  // reply's (0x4000095 unknown client, 0x400018d, 0x400018e).
  unsigned long initiateSetGetVirtualClientProp(std::string clientHostName,
                                                std::string serverHostName, bool set,
                                                bool& isVirtual, std::string& errorText);
  // Answers the mark, or status 2 with KZSimDb::setOrGetVirtualClientProp's
  // code and text (0x4000006 without a host name). True only when a success
  // reply went out.
  bool replySetGetVirtualClientProp(SIM_SetOrGetVirtualClientPropReq_t* request);
  // A stub: nothing is asked; installed is false, `reserved` 0. Returns 0.
  int initiateIsAlreadyInstalledOnCS(const std::string& clientName, unsigned int appType,
                                     const std::string& serverHostName, bool& installed,
                                     unsigned int& reserved);
  // Answers the installed flag, or status 2 with KZSimDb::IsAlreadyInstalledOnCS's
  // code and "IsAlreadyInstalledOnCS() failed :-  " and its text. True only
  // when a success reply went out.
  bool replyIsAlreadyInstalledOnCS(SIM_IsAlreadyInstalledOnCSReq_t* request);
  // Asks the Vurozir of `serverHostName` whether agent `appType` of the
  // client `clientName` is installed there. True with `installed`; false with
  // the last error: 0x4000006 (type 0, a null or empty name, a null host;
  // nothing sent), 0x4000092, the network's, or the reply's (status 2).
  bool initiateCheckIfInstalledOnCS(long appType, char* clientName, char* serverHostName,
                                    bool& installed);
  // True with `installed`; false with the reply error code: 0x4000006 (no
  // request), 0x4000095 (the client lookup or the installed check failed).
  bool buildReplyCheckIfInstalledOnCS(SIM_CheckIfInstalledOnCSReq_t* request, bool& installed);
  // True when the reply (of success or failure) went out.
  bool replyCheckIfInstalledOnCS(SIM_CheckIfInstalledOnCSReq_t* request);
  void debugNetMsgPrint(const SIM_SetOrGetVirtualClientPropReq_t* m);
  void debugNetMsgPrint(const SIM_SetOrGetVirtualClientPropRsp_t* m);
  void debugNetMsgPrint(const SIM_IsAlreadyInstalledOnCSReq_t* m);
  void debugNetMsgPrint(const SIM_IsAlreadyInstalledOnCSRsp_t* m);
  void debugNetMsgPrint(const SIM_CheckIfInstalledOnCSReq_t* m);
  void debugNetMsgPrint(const SIM_CheckIfInstalledOnCSRsp_t* m);
  // ---- Client groups (info/KzSimClientGroups.cc) and the job results
  // directory (info/KzSimJobResultsDir.cc), served on the Vurozir only;
  // nothing in this system asks them. Each handler answers every request
  // (a failure with status 2, its code and text) and frees every text of
  // its reply once the reply was sent or could not be.
  // The Tessary's client groups ordered by name without regard to case;
  // none: count 0 and no array. True when the reply went out.
  bool replyGetAllClientGroupsFromCS(SIM_GetAllClientGroupsFromCSReq_t* request);
  // Puts the client of the request's short name into the listed groups that
  // exist (found by name; entries without a name are skipped). An empty
  // name or no group stores nothing and succeeds. True when the reply went
  // out.
  bool replySetClientGroupsForClient(SIM_SetClientGroupsForClientReq_t* request);
  // The job-results directory of the client of the request's short name and
  // the directory's user name and password (the password in clear, in the
  // reply only: it is never logged or dumped). No name: status 0 and no
  // values. A failure reply carries the values read before it. True only
  // when a success reply went out.
  bool replyGetJobResultsDirFromCSDB(SIM_GetJobResultsDirReq_t* request);
  void debugNetMsgPrint(const SIM_GetAllClientGroupsFromCSReq_t* m);
  void debugNetMsgPrint(const SIM_GetAllClientGroupsFromCSRsp_t* m);
  void debugNetMsgPrint(const SIM_SetClientGroupsForClientReq_t* m);
  void debugNetMsgPrint(const SIM_SetClientGroupsForClientRsp_t* m);
  void debugNetMsgPrint(const SIM_GetJobResultsDirReq_t* m);
  void debugNetMsgPrint(const SIM_GetJobResultsDirRsp_t* m);

  // ---- The Vurozir database's version (install/KzSimCSDbUpgrade.cc).
  // The version row of the client whose network host name is `name`: true
  // with `releaseId` and `version` (release and build joined, no
  // separator), or true with both unchanged when the client has no version
  // row; false with the last error (0x4000006 for a null name, the
  // platform's code, 0x40001f9 when it has none, when the Tessary id is not
  // configured, the lookup's code, 100 included, or the database's).
  bool GetCurrentVersionOfCSDB(const char* name, int& releaseId, std::string& version);

 private:
  // An initiator's refusal before anything is sent: last error `code`, its
  // text in the debug log, operation status 3. Returns false.
  bool refuseRequest(unsigned long code);
  bool attach(const char* host, const char* serviceKey, bool preInstall, bool logFailure);
  bool connectRecord(KZPI_PlatformBase* record, bool preInstall);
  void networkFailure(const CZhError& error);
  // Sends the send area as the reply `replyType`; status 2 when the send
  // fails, nothing logged.
  bool sendQuietReply(unsigned long replyType);

  unsigned int m_operationStatus;
  kzsDatabuf_v2 m_sendBuf;
  kzsDatabuf_v2 m_recvBuf;
  unsigned long m_subsystem;
  unsigned long m_msgType;
  // The send area and then the receive area, zeroed, made on first use:
  // most sessions made for one lookup or a dump never send, and clearing
  // 128 KiB per object was most of what such a request cost.
  char* areas();
  std::unique_ptr<char[]> m_areas;
  bool m_piConnect;
  unsigned long m_jobId;
  unsigned long m_remotePlatformType;
  unsigned long m_remoteAppType;
  unsigned long m_replyErrorCode;
  unsigned long m_simDebugMask;
  unsigned long m_lastError;
  std::string m_clientName;
  bool m_netFlag;
  int m_netInt;
  std::string m_failureText;
  KZSimEvMgr m_evMgr;
};

// A heap copy of `text` ("" for null) that a reply owns, and its length with
// the NUL in *len (when given). Null when memory is short. Free it with
// simFreeText (KZSim::sendReply does so).
char* simAllocText(const char* text, unsigned int* len);
// Frees a text from simAllocText and sets the pointer to null.
void simFreeText(char*& text);

// The text of the last failed client-side request, written by initiators on
// any thread: every access is under the text's own lock.
class KZSimGuardedText {
 public:
  KZSimGuardedText& operator=(const std::string& text);
  KZSimGuardedText& operator=(const char* text);
  // A copy of the text.
  std::string get() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::string text_;
};

extern KZSimGuardedText gSimInstallErr;

// Renames the local client `oldName` (the physical machine's name) to
// `newName` through KZPlatformInfo::renameClientName; its result.
int changeClientName(KZPlatformInfo& info, const char* oldName, const char* newName);

#endif  // KZSIM_KZSIM_H_
