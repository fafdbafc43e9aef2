// Operating-system lookups on the Vurozir: the classes that turn what a
// machine reports about itself (SIM_OS_Info_t) into a row of the table
// simOperatingSystem and back, and the helpers of the OS-lookup exchanges.
//
// KZSimOS finds an OS record by id, by an OS-lookup request or by the local
// machine's facts; when the table has no row for a reported OS, the
// procedure SimGetNewOSId finds or adds one. KZSimSystemOS adds the id of
// the OS-and-hardware combination and sorts a client's OS into a class.
// Objects live on the stack for one request; every operation answers true
// on success and keeps the code of its last failure (getLastError).
#ifndef KZSIM_KZSIMOS_H_
#define KZSIM_KZSIMOS_H_

#include "KzSim/KzSimEvMgr.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/pi/kzpi.h"

class CKzNetwork;

// OS type codes of a simOperatingSystem row's Type text. The table and the
// SimGetNewOSId path of KZSimOS::performLookupOS give the first set (compare
// ignoring case); KZSimOS::lookupOS(info, id) gives the second (exact
// compare) and leaves the type as it was for any other text.
constexpr unsigned long SIM_OSTYPE_WINDOWS = 6;
constexpr unsigned long SIM_OSTYPE_UNIX = 5;
constexpr unsigned long SIM_OSTYPE_NETWARE = 10;
constexpr unsigned long SIM_OSTYPE_WINDOWS_EXACT = 3;
constexpr unsigned long SIM_OSTYPE_UNIX_EXACT = 2;

// The requester version from which OS ids go out unmapped.
constexpr unsigned long SIM_OS_MAPPING_VERSION = 14;

class KZSimOS : public KZPI_Focus {
 public:
  KZSimOS();
  explicit KZSimOS(unsigned long platformType);
  KZSimOS(EvEvent* ev, unsigned long platformType);
  virtual ~KZSimOS();
  KZSimOS(const KZSimOS&) = delete;
  KZSimOS& operator=(const KZSimOS&) = delete;

  // Clears the four ids and the four texts.
  void initialize();
  // Sets the process focus (when `name` is not empty) for the object and
  // its event manager.
  void setFocus(const char* name);

  // Each fills the record: by OS id, from the local machine's facts, or
  // from an OS-lookup request (by its osId, else by its OS texts). A row
  // missing for reported texts is found or added by SimGetNewOSId.
  bool lookupOS(unsigned long osId);
  bool lookupOS();
  bool lookupOS(SIM_OSLookupReq_t* request);

  // Reads the simOperatingSystem row the request names (its osId, else its
  // systemName and osVersion cut at the first ':') into `reply` (status 0;
  // vendor, family and vendor id 0). False when there is no such row (no
  // event) or the read fails (an error event).
  bool queryOS(SIM_OSLookupReq_t* request, SIM_OSLookupRsp_t* reply);

  // With `osId` 0: finds the OS id of the reported facts through
  // SimGetNewOSId (last error 0x4000006 without facts, 0x40000ba when none
  // is found) and stores it in `osId`. Then reads that id's row into the
  // record (last error 0x40000ba when it cannot).
  bool lookupOS(SIM_OS_Info_t const* info, unsigned long& osId);

  unsigned long getLastError() const { return m_lastError; }
  unsigned long getOSId() const { return m_osId; }
  unsigned long getOSType() const { return m_osType; }
  unsigned long getOSFamily() const { return m_osFamily; }
  unsigned long getOSVendorId() const { return m_vendorId; }
  const char* getOSVendorName() const { return m_vendor; }
  const char* getOSRelease() const { return m_release; }
  const char* getOSVersion() const { return m_osVersion; }
  const char* getOSName() const { return m_name; }

  unsigned long getPlatformType() const { return m_platformType; }
  void setCSPlatformType() { m_platformType = 1; }
  void setMAPlatformType() { m_platformType = 2; }
  void setCCPlatformType() { m_platformType = 4; }

 protected:
  // The lookup behind the three lookupOS forms: a request made from `osId`
  // when it is not 0, else a copy of `request`, else the local facts.
  bool performLookupOS(unsigned long osId, SIM_OSLookupReq_t* request);

  unsigned long m_lastError;
  KZSimEvMgr m_evMgr;
  unsigned long m_platformType;
  unsigned long m_osId;
  unsigned long m_osType;
  unsigned long m_osFamily;
  unsigned long m_vendorId;
  char m_vendor[65];
  char m_release[65];
  char m_osVersion[65];
  char m_name[65];
};

class KZSimSystemOS : public KZSimOS {
 public:
  KZSimSystemOS();
  explicit KZSimSystemOS(unsigned long platformType);
  KZSimSystemOS(EvEvent* ev, unsigned long platformType);
  ~KZSimSystemOS() override;

  // Clears the OS record, the three ids, the two texts and the request mode.
  void initialize();

  // The system OS of `id` (0: of the local machine). An object that served
  // a system-OS request takes the request path (performLookupSystemOS);
  // otherwise newSimOSLookup.
  bool lookupSystemOS(unsigned long id);
  bool lookupSystemOS();
  // Serves a system-OS request; the object keeps the request path from now.
  bool lookupSystemOS(SIM_SystemOSLookupReq_t* request);

  // The system-OS ids of a request: its systemOSId as it stands, else the
  // ids SimGetNewOSId gives for its OS texts. Status 0 on success; false
  // with the database object's last error.
  bool querySystemOS(SIM_SystemOSLookupReq_t* request, SIM_SystemOSLookupRsp_t* reply);
  // Finds the OS of the local facts (id 0) or reads the OS of `id`, keeping
  // the found OS id as the system-OS id too.
  bool newSimOSLookup(unsigned long id);

  // The OS class of a client: 1 Windows, 2 Unix, 3 NetWare, 0 otherwise or
  // when the client's OS cannot be read.
  int getClientOS(unsigned long clientId);

  // The display name of an application type into `name` of *length bytes
  // (see KZSimDb::getApptypeName). False with last error 0x4000005 when
  // either output is missing, else the database object's.
  bool getAppTypeName(int appType, unsigned long clientId, char* name, int* length);

  unsigned long getSystemOSId() const { return m_systemOSId; }
  unsigned long getHardwareId() const { return m_hardwareId; }
  unsigned long getHardwareVendorId() const { return m_hardwareVendorId; }
  const char* getHardwareName() const { return m_hardwareName; }
  const char* getHardwareVendor() const { return m_hardwareVendor; }

 private:
  bool performLookupSystemOS(unsigned long id, SIM_SystemOSLookupReq_t* request);

  unsigned long m_systemOSId;
  unsigned long m_hardwareId;
  unsigned long m_hardwareVendorId;
  char m_hardwareVendor[65];
  char m_hardwareName[129];
  unsigned char m_requestMode;
};

// Maps a new OS id to the id an older requester knows: ids 200 to 213 for
// versions 12 and 13; every other id or version is left as it is.
void GetMappedOlderSIMOSIDIfRequired(unsigned long& osId, unsigned int const& version);

// The receive loop's answer to an OS-lookup request on `connection`: looks
// the OS up (status 0 with the record, or status 2 with the ids 0), maps the
// OS id when `requesterVersion` is below 14, and sends reply 0x400000a.
// True when the reply went out.
bool replyOSLookupNew(CKzNetwork* connection, SIM_OSLookupReq_t* request,
                      unsigned long requesterVersion);

extern "C" {
// The OS class of a client (see KZSimSystemOS::getClientOS), as the
// Vurozir's platform sees it.
int getClientOS(unsigned long clientId);
}

#endif  // KZSIM_KZSIMOS_H_
