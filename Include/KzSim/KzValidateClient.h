// KZValidateClient: asks one remote client or MediaAgent about itself on
// behalf of an installer or a Vurozir service, without the caller handling
// messages. The caller sets the remote host name (setRemoteHostName) and the
// remote platform type (a public field); each request then runs through a
// fresh KZSim, the answers are kept in the object, and a failure returns 0
// with the code in getLastError().
#ifndef KZSIM_KZVALIDATECLIENT_H_
#define KZSIM_KZVALIDATECLIENT_H_

#include <list>
#include <string>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/ev/ev_event.h"
#include "platform/pi/kzpi.h"

class KZValidateClient {
 public:
  // Owns a platform record of type 4 for the current focus.
  KZValidateClient();
  // Borrows `platform`, which must outlive the facade.
  explicit KZValidateClient(KZPI_PlatformBase* platform);
  ~KZValidateClient();
  KZValidateClient(const KZValidateClient&) = delete;
  KZValidateClient& operator=(const KZValidateClient&) = delete;

  // Asks the remote machine for its facts (GetClientInfo, the version by the
  // client's release). 1 on success: the remote platform type and host name,
  // the client name and the directories are taken from the answer (each
  // directory only when the answer has one). 0 on failure, last error set:
  // 0x400008c no remote host or platform type, 0x4000123 the local platform
  // is not installed, else the exchange's code.
  int getClientInfo();
  // Asks the Vurozir of the local platform whether jobs of the client named
  // by the last answer run for the job-check application type. 1 with
  // getJobStatus() set, or 0 with the last error. Needs no remote host name.
  int isJobInProgress();
  // The remote machine's operating system and service pack; absent texts
  // give empty strings. 1 / 0 as getClientInfo.
  int getOSandSPinfoFromClient(std::string& os, std::string& sp);
  // Copies the remote log-files directory into `buffer` (asking the remote
  // machine first when none is known yet) when its length is smaller than
  // *size, and sets *size to that length. 1 on success, else 0.
  int getLogFilesDir(char* buffer, int* size);
  // The agent types of the Tessary; only on the Vurozir (0x4000123 else).
  int getAppTypesOnTessary(long long& first, unsigned long key, std::list<long>& types,
                           bool last);
  // The remote patch list into `buffer` of `size` bytes (at most size - 1
  // characters). 0 with 0x400008c for a null buffer or a size below 1.
  int getClientPatchInfo(char* buffer, int size);
  // The remote machine's time zone into `info`. 1 / 0 as getClientInfo.
  int getClientTimeZoneInfo(SIM_TimeZoneInfo_t& info);
  // Reads (get) or sets (set) the index-cache user of a remote MediaAgent;
  // the user and password answered are kept when not empty.
  int getMAIndexCacheUserInfo();
  int setMAIndexCacheUserInfo(char* user, char* password);
  // Sets the index-cache directory of `mediaAgent`. 0 on success, else the
  // error code (0x4000006 for an empty argument, which leaves the last
  // error as it was).
  unsigned long setMAIndexCacheDirInReg(const std::string& directory,
                                        const std::string& mediaAgent);
  // At most 256 characters are kept; null empties it.
  void setRemoteHostName(const char* host);

  // What the object keeps.
  unsigned long getLastError() const { return m_lastError; }
  const char* getRemoteHostName() const { return m_remoteHostName; }
  const std::string& getClientName() const { return m_clientName; }
  const char* getBaseInstallDir() const { return m_baseInstallDir; }
  const char* getJobResultsDir() const { return m_jobResultsDir; }
  const char* getIndexCacheDir() const { return m_indexCacheDir; }
  const char* getLogFilesDir() const { return m_logFilesDir; }
  const char* getPatchList() const { return m_patchList; }
  const char* getIndexCacheUser() const { return m_indexCacheUser; }
  unsigned int getJobStatus() const { return m_jobStatus; }
  unsigned long getLocalPlatformType() const { return m_localPlatformType; }

  // Set by the caller before the requests that use them; answers may
  // overwrite the remote platform type.
  unsigned long m_remotePlatformType = 0;
  unsigned long m_remoteAppType = 0;
  unsigned long m_jobCheckAppType = 0;

 private:
  void init();
  // The checks every request to the remote machine makes first; false with
  // the last error set (and the error line under `tag` for an invalid local
  // platform unless `catalogueText`, which writes the catalogue's text).
  bool remoteReady(const char* tag, bool argumentsGiven, bool catalogueText = false);
  void errorLine(const char* tag, const char* format, unsigned long code);
  // GetMAIndexCacheUserInfo with `setFlag` (0 get, 1 set); keeps the answer.
  int askIndexCacheUser(const char* tag, unsigned int setFlag, const char* user,
                        const char* password);

  KZPI_PlatformBase* m_platform = nullptr;
  bool m_ownsPlatform = false;
  unsigned long m_lastError = 0;
  EvEvent m_event;
  bool m_eventStarted = false;
  unsigned long m_reserved1 = 0;
  unsigned long m_reserved2 = 0;
  unsigned long m_localPlatformType = 0;
  std::string m_clientName;
  char m_remoteHostName[257] = {};
  char m_baseInstallDir[257] = {};
  char m_jobResultsDir[257] = {};
  char m_indexCacheDir[257] = {};
  char m_logFilesDir[257] = {};
  char m_patchList[1024] = {};
  char m_indexCacheUser[257] = {};
  char m_indexCachePassword[257] = {};  // a credential: never logged
  unsigned int m_jobStatus = 0;
};

#endif  // KZSIM_KZVALIDATECLIENT_H_
