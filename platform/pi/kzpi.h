// Component platform/pi: stands in for the installation information (focus, settings, cipher).
// Installation records of the platform: the process focus (the instance the
// process works for) and the records that answer what is installed here,
// under which names and in which directories. Every value comes from the
// settings of the focus instance (platform/pi/settings.h); the keys are listed
// in docs/settings.md. A value that is not configured leaves the record's
// last error set to one of the codes below.
#ifndef KZ_PLATFORM_KZPI_H_
#define KZ_PLATFORM_KZPI_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kzplatform {
// Last-error codes of the installation records.
constexpr uint64_t kPiNoFocus = 0xA000001;       // no instance in focus
constexpr uint64_t kPiNotConfigured = 0xA000002; // the setting is absent
constexpr uint64_t kPiWriteFailed = 0xA000003;   // the settings file could not be written
constexpr uint64_t kPiNotInstalled = 0xA000004;  // no platform of that type here
}  // namespace kzplatform

// Carries the process-wide focus: the name of the installation instance that
// every record and every operation of the process works for.
class KZPI_Focus {
 public:
  KZPI_Focus() = default;
  virtual ~KZPI_Focus() = default;

  // The current process focus ("" when none was set). Thread-safe.
  static std::string getFocus();
  // Sets the process focus (a null name clears it). Thread-safe.
  static void setFocus(const char* name);
  // How many times the focus changed: a reader that keeps what it derived
  // from the focus sees a change without asking for the name.
  static uint64_t focusChangeCount();
};

// The base record of the local installation.
class KZPI_Base : public KZPI_Focus {
 public:
  KZPI_Base();
  explicit KZPI_Base(const char* focus);  // sets the process focus when non-empty
  ~KZPI_Base() override = default;

  // Bit set of the platform types installed here (1 Vurozir, 2 MediaAgent,
  // 4 base client); 0 with the last error set when not configured.
  unsigned long getPlatformType();
  // The installation's home directory (where its scripts live); "" when unknown.
  std::string getHomeDirectory();
  // The host name of this machine (setting, else gethostname).
  std::string getHostName();
  // The client name of this machine (setting, else the host name up to its first dot).
  std::string getClientName();

  uint64_t getLastError() const { return last_error_; }

 protected:
  // Reads a setting of the focus into *value; sets the last error when absent.
  bool readString(const char* section, const char* key, std::string* value);
  bool readNumber(const char* section, const char* key, int64_t* value);
  uint64_t last_error_ = 0;
};

// The record of one platform (Vurozir 1, MediaAgent 2, base client 4).
class KZPI_PlatformBase : public KZPI_Base {
 public:
  explicit KZPI_PlatformBase(unsigned long platformType = 4);
  ~KZPI_PlatformBase() override = default;

  // Non-zero when no platform of this record's type is installed here.
  int invalidKZPlatform();
  // The platform type this record stands for.
  unsigned long getClassPIDPlatformType() const { return platform_type_; }
  // Name of the platform type ("Vurozir", "MediaAgent", "Client", "Unknown").
  std::string getPlatformTypeName() const;
  // The base installation directory; "" when unknown.
  std::string getBaseHomeDirectory();
  // The directory of the log files; "" when unknown.
  std::string getLogFilesDirectory();
  // The Vurozir this installation belongs to: host and client names.
  std::string getVurozirrHostName();
  std::string getVurozirrClientName();
  // The Vurozir override value (0 when not set).
  unsigned long getVurozirrOverride(bool reread);
  // The patches installed for agent type `appType` (0: the platform's own
  // software) as one text; "" with the last error set when none is recorded.
  std::string getPatchList(int appType);
  // The release text of the installed software; "" with the last error set
  // when not configured.
  std::string getVersion();

 protected:
  unsigned long platform_type_;
};

// The record of an installed agent (application type) of the local installation.
class KZPI_ApplicationAgentBase : public KZPI_PlatformBase {
 public:
  explicit KZPI_ApplicationAgentBase(unsigned long appType = 0);
  ~KZPI_ApplicationAgentBase() override = default;

  unsigned long getAppType() const { return app_type_; }
  // The agent type's display name, the last error 0; "Agent <type>" when
  // none is configured, the last error set then.
  std::string getAATName();

 private:
  unsigned long app_type_;
};

// The event manager's record: where the log files go.
class KZPI_EventManager : public KZPI_Base {
 public:
  KZPI_EventManager() = default;
  // The log-files directory of the focus instance; "" with the last error
  // set when there is no focus or the instance is not installed.
  std::string getLogFilesDirectory();
};

// The Vurozir (management server) record of the local installation.
class KZPI_Vurozirr : public KZPI_PlatformBase {
 public:
  KZPI_Vurozirr() : KZPI_PlatformBase(1) {}
  // The Tessary (domain) id; 0 with the last error set when not configured.
  unsigned long getTessaryId();
  // The Vurozir's release configuration text; "" with the last error set
  // when not configured.
  std::string getCslRelConf();
};

// The MediaAgent record of the local installation.
class KZPI_MediaAgent : public KZPI_PlatformBase {
 public:
  KZPI_MediaAgent() : KZPI_PlatformBase(2) {}
  // The index-cache directory configured for a client; "" when none.
  std::string getIndexCacheDirectory(const char* clientName);
};

// The base client (the file-system agent's platform) of the local installation.
class KZPI_Parrel : public KZPI_PlatformBase {
 public:
  KZPI_Parrel() : KZPI_PlatformBase(4) {}
  // The directory where job results are kept for `clientName` (this
  // installation keeps one for all); "" with the last error set when none is
  // configured.
  std::string getJobResultsDirectory(const char* clientName);
};

class KZPassword;

// Reads and writes the local configuration of the focus instance.
class KZPlatformInfo : public KZPI_Focus {
 public:
  KZPlatformInfo() = default;
  explicit KZPlatformInfo(const char* focus);  // sets the process focus when non-empty

  // Reads a number; true when present and numeric.
  bool getNumber(const char* section, const char* key, unsigned long& value);
  bool getNumber(const char* section, const char* key, long& value);
  bool getNumber(const char* section, const char* key, int& value);
  // Reads a text; true when present.
  bool getString(const char* section, const char* key, std::string& value);
  // Reads a text into `buffer` of *length bytes; on success *length is the
  // text's length. False when absent or when it does not fit.
  bool getString(const char* section, const char* key, char* buffer, int* length);
  // Writes a text of `length` characters; non-zero on success.
  int setString(const char* section, const char* key, const char* text, int length);
  // Writes a number; non-zero on success.
  int setNumber(const char* section, const char* key, long value);
  // Removes a value; non-zero when it is absent afterwards, 0 (last error
  // set) when the file cannot be written.
  int removeValue(const char* section, const char* key);

  // The client name of the Vurozir this installation belongs to, into
  // `buffer` of `size` bytes; non-zero when found.
  int findVurozirrClientName(char* buffer, int size);
  // The host name of the Vurozir this installation belongs to; non-zero when found.
  int findVurozirrHostName(char* buffer, int size);
  // The client name of the physical machine; null when unknown.
  const char* getPhysicalMachine();

  // Renames the local client `oldName` to `newName`: its section
  // "Machines/<old>" (when there is one) becomes "Machines/<new>", and the
  // physical machine's name ("Base"/"sCLIENTNAME") becomes `newName`.
  // Non-zero on success; 0 (kPiWriteFailed, nothing renamed) for a null or
  // empty name, one the settings refuse, or a file that cannot be written.
  int renameClientName(const char* oldName, const char* newName);
  // Writes the host name of the local client `clientName` into
  // "Machines/<clientName>"/"sHOSTNAME". Non-zero on success; 0 as setString.
  int setClientHostName(const char* clientName, const char* hostName);
  // Stores the enciphered form of the password `password` holds. Non-zero
  // on success; 0 as setString (the plain form is never written).
  int setPassword(const char* section, const char* key, const KZPassword& password);
  // Writes a value of type `type`: 0 is a text of `length` characters, as
  // setString. Non-zero on success; 0 (kPiWriteFailed) for another type or a
  // failed write.
  int setRegValue(const char* section, const char* key, int type, const char* value, int length);

  // The ids of the packages installed here ("Base"/"sINSTALLEDPACKAGES":
  // decimal numbers separated by commas or blanks) into `packageIds`. True
  // when the list was read (an empty setting is an empty list); false, the
  // list empty and the last error set (kPiNotConfigured also for a setting
  // holding anything but such numbers), when it cannot be read.
  bool GetListOfInstalledPackages(std::vector<unsigned long>& packageIds);

  uint64_t getLastError() const { return last_error_; }

 private:
  std::string physical_machine_;
  uint64_t last_error_ = 0;
};

#endif  // KZ_PLATFORM_KZPI_H_
