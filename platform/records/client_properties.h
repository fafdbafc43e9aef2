// Component platform/records: stands in for the closed management-database record classes.
// ClientProperties: the named properties of one client (table
// APP_ClientProp, componentNameId = the client id). The current value of a
// property is its row with modified = 0; a change keeps the old value as a
// history row stamped with the time it was replaced.
//
// The typed properties and the names they are kept under (attrName; <n> is
// the number the call is given):
//   "DataPipe Interface"          VoreZavo interface name (text)
//   "simOSInfo"                   operating-system texts joined by ":-"
//   "PlatformDeleted <n>"         "1": platform type n is marked deleted
//                                 (also read by KZClient::getORdPlatformTypes
//                                 and the installed-client count)
//   "Installed <n>"               "1": application type n is installed
//   "Virtual Client"              "1" a virtual client (cluster node), "0" not
//   "Current Physical Node"       client id of the active physical node
//   "DC Not Installed On Client"  "1": the virtual-client agent is gone
//   "Patch Local Location"        the client's local patch directory
//   "Patch Location Flag"         number
//   "Web Server For Search"       client id of the search web server
//   "No Physical Machine Present" number
//   "Job Results Dir User Name"   account of the job-results directory
//   "Job Results Dir Password"    its password, enciphered (KZPassword)
//   "Admin URL", "Compliance Search URL", "End User Search URL"
//   "Proxy FS Client Id"          client id of the proxy file-system client
// The client's GUID is not a property: it is the GUID column of its
// APP_Client row, so a GUID finds its client through an index
// (ClientFromGUID).
//
// Operations take the transaction last and follow platform/records/db_record.h:
// getters answer 100 when the client has no such property (numbers are then
// 0, texts untouched).
#ifndef KZ_PLATFORM_RECORDS_CLIENT_PROPERTIES_H_
#define KZ_PLATFORM_RECORDS_CLIENT_PROPERTIES_H_

#include <string>

#include "platform/records/db_record.h"

namespace kzrec {
// The name of the mark of a deleted platform, before its platform type.
constexpr char kPlatformDeletedPrefix[] = "PlatformDeleted ";
// Answer of a property write for a client that has no row: the database
// library's code for a row refused because the row it belongs to is missing.
// The client removal writes a last property after the client may be gone
// and takes this code as "nothing to mark"; any other caller sees a failure.
constexpr int kClientGone = 1016;
}  // namespace kzrec

class ClientProperties : public KZDbRecord {
 public:
  explicit ClientProperties(unsigned long clientId) : client_id_(clientId) {}

  // The current value of property `name` into `value`. 0, 100 when the
  // client has no such property, or an error code.
  int getProperty(const char* name, std::string& value, DBtran* tran = nullptr);
  // Sets property `name` to `value` (of attribute type `attrType`). 0,
  // kzrec::kClientGone (nothing written) when the client has no row, or an
  // error code. The typed setters below answer the same.
  int setProperty(const char* name, const std::string& value, int attrType, DBtran* tran = nullptr);

  // The VoreZavo (data pipe) interface name the client uses. 0, 100 when
  // none is recorded, or an error code.
  int getDataPipeInterface(std::string& name, DBtran* tran = nullptr);
  int setDataPipeInterface(const std::string& name, DBtran* tran = nullptr);

  // The operating-system texts the client reported about itself (joined by
  // ":-" by the caller). 0, 100 when none is recorded, or an error code.
  int getSimOSInfo(std::string& value, DBtran* tran = nullptr);
  int setSimOSInfo(const std::string& value, DBtran* tran = nullptr);

  // Whether the whole client is marked deleted (the deleted bit of its
  // status word, see KZClient::kDeletedStatus). 0, 100 for an unknown
  // client, or an error code.
  int isDeleted(bool& deleted, DBtran* tran = nullptr);

  // Marks platform type `platformType` of the client deleted. 0 or an error
  // code.
  int setDeletedPlatform(unsigned long platformType, DBtran* tran = nullptr);
  // Whether platform type `platformType` is marked deleted (false when it
  // never was). 0 or an error code.
  int isDeletedPlatform(unsigned long platformType, bool& deleted, DBtran* tran = nullptr);

  // Marks application type `appType` installed on the client, or no longer
  // installed ("Installed <n>" = "0", kept as the current value so its
  // history shows when); whether it is (false when never marked). 0 or an
  // error code.
  int setInstalled(unsigned long appType, DBtran* tran = nullptr);
  int setUninstalled(unsigned long appType, DBtran* tran = nullptr);
  int isInstalled(unsigned long appType, bool& installed, DBtran* tran = nullptr);

  // The virtual-client mark: set, cleared, read (false when never set).
  // 0 or an error code.
  int setVirtualClient(DBtran* tran = nullptr);
  int clearVirtualClient(DBtran* tran = nullptr);
  int isVirtualClient(bool& isVirtual, DBtran* tran = nullptr);

  // The active physical node of a virtual client. 0 (getter: 100 when none
  // is recorded) or an error code.
  int setCurrentPhysicalNode(unsigned long physicalClientId, DBtran* tran = nullptr);
  int getCurrentPhysicalNode(unsigned long& physicalClientId, DBtran* tran = nullptr);

  // Records that the virtual-client agent is no longer installed on the
  // client. 0 or an error code.
  int setDCnotInstalledOnClient(DBtran* tran = nullptr);

  // The client's local patch directory and the patch-location flag. 0
  // (getters: 100 when none is recorded) or an error code.
  int setPatchLocalLocation(const std::string& directory, DBtran* tran = nullptr);
  int getPatchLocalLocation(std::string& directory, DBtran* tran = nullptr);
  int setPatchLocationFlag(int flag, DBtran* tran = nullptr);
  int getPatchLocationFlag(int& flag, DBtran* tran = nullptr);

  // The client id of the web server the client's search uses. 0 (getter:
  // 100 and 0 when none is recorded) or an error code.
  int getWebServerForSearch(unsigned long& webServerClientId, DBtran* tran = nullptr);
  int setWebServerForSearch(unsigned long webServerClientId, DBtran* tran = nullptr);

  // The no-physical-machine-present mark of a removed physical client.
  // 0 (getter: 100 when none is recorded) or an error code.
  int setNoPhysicalMachinePresent(int value, DBtran* tran = nullptr);
  int getNoPhysicalMachinePresent(int& value, DBtran* tran = nullptr);

  // The client's GUID (column GUID of its row). getGuid: 0 ("" when the
  // client has none), 100 for an unknown client, or an error code. setGuid:
  // 0, 100 for an unknown client, or an error code.
  int getGuid(std::string& guid, DBtran* tran = nullptr);
  int setGuid(const std::string& guid, DBtran* tran = nullptr);

  // The account of the client's job-results directory; the password is
  // stored enciphered and handed out deciphered. A client without an account
  // is a plain case, not a failure: the getters answer 0 with an empty text
  // when none is recorded. 0, kErrBadPassword (a password that cannot be
  // enciphered or a stored one that cannot be deciphered), or an error code.
  int getJobResultsDirUserName(std::string& userName, DBtran* tran = nullptr);
  int setJobResultsDirUserName(const std::string& userName, DBtran* tran = nullptr);
  int getJobResultsDirUserPassword(std::string& password, DBtran* tran = nullptr);
  int setJobResultsDirUserPassword(const std::string& password, DBtran* tran = nullptr);

  // The web-console addresses of the client's search server. 0 (getters:
  // 100 when none is recorded) or an error code.
  int setAdminURL(const std::string& url, DBtran* tran = nullptr);
  int getAdminURL(std::string& url, DBtran* tran = nullptr);
  int setComplianceSearchURL(const std::string& url, DBtran* tran = nullptr);
  int getComplianceSearchURL(std::string& url, DBtran* tran = nullptr);
  int setEndUserSearchURL(const std::string& url, DBtran* tran = nullptr);
  int getEndUserSearchURL(std::string& url, DBtran* tran = nullptr);

  // The proxy file-system client of the client (0: none). 0 (getter: 100
  // and 0 when none is recorded) or an error code.
  int setProxyFSClientId(unsigned long proxyClientId, DBtran* tran = nullptr);
  int getProxyFSClientId(unsigned long& proxyClientId, DBtran* tran = nullptr);

  unsigned long getClientId() const { return client_id_; }

 private:
  int GetNumber(const std::string& name, int64_t& value, DBtran* tran);
  int SetNumber(const std::string& name, int64_t value, DBtran* tran);
  // A "1" mark: true when the current value is "1", false when it is
  // anything else or absent.
  int GetMark(const std::string& name, bool& set, DBtran* tran);

  unsigned long client_id_;
};

#endif  // KZ_PLATFORM_RECORDS_CLIENT_PROPERTIES_H_
