// Re-configuration of an installed client from the Vurozir: a new name (as a
// machine and as a client of the Vurozir), a new network password, new
// job-results and index-cache directories, new JVM maximum and minimum, new
// web-server names, or another Vurozir host name.
//
// KZRemoteClientUpdate is what callers use: set the values to change, then
// update(tran). It finds the client's record, completes what the caller did
// not give, has the worker reach the client, and writes a new name and
// password into the record; when that write fails it has the worker set the
// client back.
//
// KZRemoteClientPIDUpdate is the worker that reaches the client: a client
// older than release 15 gets the SetClientInfoV4 message (KZSim::
// initiateSetClientInfoV4); a newer one is re-configured by the entry
// "RemoteClientUpdate" of the library the key "sLNKZINSTALLMGR" names
// (siblings/Tarnwick/Tarnwick.h). Each road carries only some values:
// SetClientInfoV4 has no field for the JVM values or the web-server names and
// takes directories and names (also the old client name and the Vurozir's own
// client name) of at most 256 characters; the library entry takes no
// index-cache directory. An update that sets a value its road cannot carry is
// refused before anything is sent (last error 0x4000005, a debug line naming
// the value), never sent without it.
//
// The network password is kept in plain text only inside the objects: it
// reaches no log line, event or recorded call, and SetClientInfoV4 carries it
// enciphered. One object serves one update, on one thread; its values stay
// set after update.
#ifndef KZSIM_KZREMOTECLIENTUPDATE_H_
#define KZSIM_KZREMOTECLIENTUPDATE_H_

#include <memory>
#include <string>

#include "KzSim/KzSimEvMgr.h"
#include "platform/ev/ev_event.h"
#include "platform/pi/kzpi.h"

class DBtran;

class KZRemoteClientPIDUpdate : public KZPI_Focus {
 public:
  // Set up the event poster and the Vurozir's platform record, then clear
  // every value and take the host name and platform type (when given).
  KZRemoteClientPIDUpdate();
  KZRemoteClientPIDUpdate(const char* remoteHostName, unsigned long platformType);
  ~KZRemoteClientPIDUpdate() override;
  KZRemoteClientPIDUpdate(const KZRemoteClientPIDUpdate&) = delete;
  KZRemoteClientPIDUpdate& operator=(const KZRemoteClientPIDUpdate&) = delete;

  // The client's host name (at most 256 characters). False with last error
  // 0x4000005 for a null or longer name (a longer one also fails update).
  bool setRemoteHostName(const char* name);
  // 1 (Vurozir), 2 (MediaAgent) or 4 (base client); any other type: false
  // with last error 0x4000005.
  bool setRemotePlatformType(unsigned long type);
  // The Vurozir's host name the client is to answer to. Null: false with
  // last error 0x4000005.
  bool setCSHostName(const char* name);
  // The values to change. Names take at most 256 characters, directories
  // 1024, the password 511: a longer value is not kept, sets last error
  // 0x4000005 and makes update refuse, naming it. Null leaves the value
  // unchanged (the web-server names: null is ignored).
  bool setNewClientName(const char* name);
  bool setNewCSClientName(const char* name);
  bool setNewJobResultsDir(const char* dir);
  bool setNewIndexCacheDir(const char* dir);
  bool setNewNetworkPassword(const char* password);
  bool setNewWebServerName(const char* name);
  bool setNewWebServerHostName(const char* name);
  void setOldClientName(const std::string& name) { m_oldClientName = name; }
  void setPMHostName(const std::string& name) { m_pmHostName = name; }
  void setCSGUID(const std::string& guid) { m_csGUID = guid; }
  void setClientID(int id) { m_clientId = id; }
  void setNewJvmMax(unsigned long value) { m_newJvmMax = value; }
  void setNewJvmMin(unsigned long value) { m_newJvmMin = value; }
  void setisWebServerNameChange(bool change) { m_webServerNameChange = change; }

  const char* getNewClientName() const { return m_newClientName; }
  const char* getNewNetworkPassword() const { return m_networkPassword; }
  unsigned long getLastError() const { return m_lastError; }
  int getClientID() const { return m_clientId; }
  const std::string& getOldClientName() const { return m_oldClientName; }
  // True when the last update refused its values before reaching the
  // client (a value too long, or one its road cannot carry): nothing was
  // sent, so nothing of it may be recorded either.
  bool wasRefused() const { return m_refused; }

  // Re-configures the client. True on success; false with the last error:
  // 0x400008c nothing to change, 0x4000005 a value refused (see above), the
  // version test's code, the SetClientInfoV4 exchange's code, -1 when the
  // library entry cannot be found, or the entry's code.
  bool update(DBtran* tran);

 private:
  // The values a setter can refuse for their length, by bit.
  enum Value : unsigned {
    kHostNameValue = 1,
    kClientNameValue = 2,
    kCSClientNameValue = 4,
    kJobResultsDirValue = 8,
    kIndexCacheDirValue = 16,
    kPasswordValue = 32,
    kWebServerNameValue = 64,
    kWebServerHostNameValue = 128,
  };
  void setupEvent();
  void initialize(const char* host, unsigned long type);
  // Copies `text` into `buffer` of `size` bytes when it fits, else keeps
  // nothing of it and marks `value` refused.
  bool keep(Value value, char* buffer, size_t size, const char* text);
  // As keep, for a value that is null while unchanged: `pointer` points at
  // `buffer` once the value is kept; null clears it.
  bool keepPointed(Value value, char* buffer, size_t size, const char* text, char*& pointer);
  // Refuses the update: last error 0x4000005 and the debug line `line`.
  bool refuse(const std::string& line);
  // The value of the road in use that it cannot carry ("" when none);
  // `vurozirClientName` is the Vurozir's own name the request would carry.
  std::string uncarried(bool older, const std::string& vurozirClientName) const;

  std::unique_ptr<KZPI_Vurozirr> m_vurozir;
  unsigned long m_lastError = 0;
  EvEvent m_event;
  bool m_ownsEvent = false;
  KZSimEvMgr m_log{&m_event};
  // Null when unchanged, else into the buffers below.
  char* m_newClientName = nullptr;
  char* m_newCSClientName = nullptr;
  char* m_newJobResultsDir = nullptr;
  char* m_newIndexCacheDir = nullptr;
  char m_networkPassword[512] = {};  // plain: never logged
  unsigned long m_remotePlatformType = 0;
  char m_remoteHostName[257] = {};
  char m_newCSClientNameBuf[257] = {};
  char m_newClientNameBuf[257] = {};
  char m_newJobResultsDirBuf[1025] = {};
  char m_newIndexCacheDirBuf[1025] = {};
  char m_newWebServerName[257] = {};
  char m_newWebServerHostName[257] = {};
  std::string m_remoteHostNameString;
  std::string m_csHostName;
  std::string m_oldClientName;
  std::string m_pmHostName;
  std::string m_csGUID;
  int m_clientId = 0;
  unsigned long m_newJvmMax = 0;
  unsigned long m_newJvmMin = 0;
  bool m_webServerNameChange = false;
  unsigned m_tooLong = 0;  // Value bits a setter refused
  bool m_refused = false;
};

class KZRemoteClientUpdate : public KZPI_Focus {
 public:
  // Set up the event poster and clear every value; the second form also
  // names the client (its short name or its host name).
  KZRemoteClientUpdate();
  explicit KZRemoteClientUpdate(const char* clientName);
  ~KZRemoteClientUpdate() override;
  KZRemoteClientUpdate(const KZRemoteClientUpdate&) = delete;
  KZRemoteClientUpdate& operator=(const KZRemoteClientUpdate&) = delete;

  // Null: false with last error 0x4000005.
  bool setClientName(const char* name);
  // Each passes the value to the worker and marks it to change; null or
  // empty leaves it unchanged (an empty name or password is not a value
  // either road can send). False when the worker refuses the value (see
  // KZRemoteClientPIDUpdate); update then refuses too.
  bool setNewClientName(const char* name);
  bool setNewVurozirClientName(const char* name);
  bool setNewJobResultsDir(const char* dir);
  bool setNewIndexCacheDir(const char* dir);
  bool setNewWebServerName(const char* name);
  bool setNewWebServerHostName(const char* name);
  bool setNewNetworkPassword(std::string password);
  // The client's host name, when the record's is not the one to use; an
  // empty name is ignored.
  bool setRemoteHostName(char* name);
  // The Vurozir's host name the client is to answer to. Null: false with
  // last error 0x4000005.
  bool setCSHostName(char* name);
  // Empty texts are ignored.
  void setOldClientName(const std::string& name);
  void setPMHostName(const std::string& name);
  void setCSGUID(const std::string& guid);
  // Finds the client by its id instead of its name (ids above 0 only).
  void setClientID(int id);
  // Non-zero values only.
  void setNewJvmMax(unsigned long value);
  void setNewJvmMin(unsigned long value);
  void setisWebServerNameChange(bool change);

  // Re-configures the client and records its new name and password in its
  // record, inside `tran`. True on success. False with the last error:
  // 0x400008c nothing to change (or no client name), the platform record's
  // code (no Tessary id), the client lookup's code, the code of reading the
  // former password (when a new one is set), 0x40001af when another client
  // (live or removed) holds the new client name as its short name (nothing
  // is sent then), the code of that lookup, the worker's code, or
  // 0x400008f when the record could not be written (the client is then set
  // back to the record's name, or the caller's old name, and its former
  // password; a set-back that failed, or could not restore the password
  // because there was none, also posts the critical event 0x400008e).
  //
  // A worker that ran and failed leaves the record as it was, unless the
  // record's status has KZClient::kTakesIdentityFromRecord: then the record
  // still changes and the result stays false. A worker that refused its
  // values changes nothing whatever the status.
  bool update(DBtran* tran);

  unsigned long getLastError() const { return m_lastError; }

 private:
  void setupEvent();

  unsigned long m_lastError = 0;
  EvEvent m_event;
  bool m_ownsEvent = false;
  KZSimEvMgr m_log{&m_event};
  KZRemoteClientPIDUpdate m_worker;
  bool m_newClientNameSet = false;
  bool m_newNetworkPasswordSet = false;
  bool m_newCSClientNameSet = false;
  bool m_newJobResultsDirSet = false;
  bool m_newIndexCacheDirSet = false;
  bool m_remoteHostNameSet = false;
  bool m_csHostNameSet = false;
  bool m_newWebServerNameSet = false;
  bool m_newWebServerHostNameSet = false;
  std::string m_clientName;
  std::string m_csClientName;  // the record's name, read by update
  std::string m_networkPassword;  // the record's former password: never logged
  unsigned long m_newJvmMax = 0;
  unsigned long m_newJvmMin = 0;
};

#endif  // KZSIM_KZREMOTECLIENTUPDATE_H_
