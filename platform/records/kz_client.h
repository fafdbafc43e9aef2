// Component platform/records: stands in for the closed management-database record classes.
// KZClient: the record of one client machine of the domain (table
// APP_Client). A client is found by id, by short name (column name) or by
// network host name (column net_hostname); names compare without regard to
// case. Names are not unique: a name finds its live client before one marked
// deleted, the lowest id among live ones and the highest among deleted ones
// (a client just marked deleted by its removal is found before an older copy
// left by an earlier removal). A client marked deleted still holds its names
// (a re-install of a removed client finds it by them): whoever gives a name to
// a client counts it as the name's holder too. The Tessary (domain) id a record
// is built with is kept: this management database holds one domain, so it
// narrows no lookup.
//
// Columns of APP_Client behind the members: name (short name), net_hostname,
// simOperatingSystemId, releaseId, status (deleted bit), specialClientFlags,
// jobResultDir, csHostName (the Vurozir the client answers to), kzdPort and
// evmgrcPort (0: the default port), client_password (the network password,
// enciphered with KZPassword). The install directory of each platform is
// APP_Platform.install_dir.
//
// remove() deletes the client's row and the rows that only describe it: its
// platforms (APP_Platform), its properties (APP_ClientProp) and its
// client-group memberships (APP_ClientGroupAssoc). What the removal steps
// clean up themselves stays theirs: update-agent, patch and job-activity
// rows, media-agent host and snapshot-engine rows, replication rows, the
// virtual/physical map, and the application tree (whose rows other records
// and history keep referring to).
//
// Operations take the transaction last and follow platform/records/db_record.h:
// 0 success, 100 no such client, other codes errors with getErrorString.
//
// Flag words (getFlags): selector 1 is the client's special flags word
// (APP_Client.specialClientFlags), whose bit 0 (kVurozirClientFlag) marks
// the Vurozir's own client and bit 1 (kDummyClientFlag) a dummy client.
#ifndef KZ_PLATFORM_RECORDS_KZ_CLIENT_H_
#define KZ_PLATFORM_RECORDS_KZ_CLIENT_H_

#include <list>
#include <map>
#include <string>

#include "platform/records/db_record.h"

class KZClient : public KZDbRecord {
 public:
  // Bit of the client's special flags (APP_Client.specialClientFlags): a
  // client that carries dummy agents only.
  static constexpr int kDummyClientFlag = 0x2;
  // Bit of the client's status word (APP_Client.status): the whole client is
  // marked deleted (ClientProperties::isDeleted reads the same bit).
  static constexpr int kDeletedStatus = 0x4;
  // Bit of the client's status word: the client takes its names and network
  // password from its record when it next reaches the Vurozir, so a
  // re-configuration that could not reach the machine still changes the
  // record (KZRemoteClientUpdate).
  static constexpr int kTakesIdentityFromRecord = 0x2;
  // Answer of getORdPlatformTypes while the client still has a platform.
  static constexpr int kPlatformsLeft = 1;
  // The ports a client listens on when its row leaves them unset.
  static constexpr unsigned long kDefaultKZDPort = 8400;
  static constexpr unsigned long kDefaultEvmgrcPort = 8402;

  // The client `clientId`.
  explicit KZClient(unsigned long clientId);
  KZClient(unsigned long tessaryId, unsigned long clientId);
  // The client named `name`: its network host name when `byHostName`, else its
  // short name.
  KZClient(const char* name, bool byHostName, unsigned long tessaryId);
  KZClient(unsigned long tessaryId, const char* name, bool byHostName = false);
  // The same; `reserved` is not read (callers pass 0).
  KZClient(unsigned long tessaryId, const char* name, bool byHostName, int reserved);

  // Reads the client's row. 0 found, 100 no such client (also for an empty
  // name or id 0), or an error code.
  int lookup(DBtran* tran = nullptr);

  // The client's id into `id`: known at once for a record built from an id,
  // else by a lookup (whose result is returned; `id` is 0 then).
  int getClientId(unsigned long& id, DBtran* tran = nullptr);
  // The same into *id (when not null).
  int getClientId(unsigned long* id, DBtran* tran = nullptr);

  // Whether the client's dummy flag is set (looked up when not yet). 0 or the
  // lookup's code.
  int isDummyClient(bool& dummy, DBtran* tran = nullptr);
  // Change the dummy flag of the record in memory; update() writes it.
  void setDummyClient() { SetBits(&flags_, &flags_changes_, kDummyClientFlag, true); }
  void clearDummyClient() { SetBits(&flags_, &flags_changes_, kDummyClientFlag, false); }

  // Whether the client is marked deleted (looked up when not yet). 0 or the
  // lookup's code.
  int isDeleted(bool& deleted, DBtran* tran = nullptr);
  void setDeleted() { SetBits(&status_, &status_changes_, kDeletedStatus, true); }
  void clearDeleted() { SetBits(&status_, &status_changes_, kDeletedStatus, false); }

  // The operating-system id and the release id of the client (looked up
  // when not yet). 0 or the lookup's code.
  int getOperatingSystemId(int& osId, DBtran* tran = nullptr);
  int getReleaseId(unsigned long& releaseId, DBtran* tran = nullptr);

  // The client's platform types (APP_Platform rows: 1 the Vurozir, 2 a
  // MediaAgent, 4 the base client, ...) into `list`, ascending, and their OR
  // into `mask`. With `excludeDeleted` the platforms marked deleted (client
  // property "PlatformDeleted <type>" = "1") are left out. When read: 0 when
  // the client has no platform (left), so `mask` is 0 and `list` empty;
  // kPlatformsLeft when it has one. 100 for an unknown client, or an error
  // code; on failure `mask` is 0 and `list` empty. (The removal of a client
  // takes 0 as "the last platform is gone".)
  //
  // Clearing an install directory (setInstallDirectory(type, "") + update)
  // keeps the platform's APP_Platform row: only its deleted mark takes a
  // platform out, so a "last platform" check must pass `excludeDeleted`
  // true. A database error is as non-zero as kPlatformsLeft: callers that
  // act on "platforms left" must tell the two apart (kPlatformsLeft, 100,
  // anything else an error).
  int getORdPlatformTypes(unsigned long& mask, bool excludeDeleted, std::list<unsigned long>& list,
                          DBtran* tran = nullptr);

  // Writes what the record's setters changed since the lookup back to its
  // row, and leaves every other column as it is now (another writer may have
  // changed it since, in the same transaction): the name, host name,
  // job-results directory and network password when set; of the status and
  // special-flag words only the bits set or cleared, by bit mask. The install
  // directories set since the lookup go to the client's platform rows. All
  // or none. 0, 100 when the row is gone, kErrNotLookedUp when the record was
  // never read, or an error code.
  int update(DBtran* tran = nullptr);

  // Creates a client as the installation registers a new machine: short
  // name `shortName`, host name `hostName`, OS `osId`, release `releaseId`,
  // answering to the Vurozir `csHostName`, with a new GUID and its short
  // name as display name. The record then names the new client (getId). 0,
  // kzrec::kErrIdPastInt with nothing made when the new id would pass
  // 2147483647, or an error code.
  int create(const std::string& shortName, const std::string& hostName, int osId,
             unsigned long releaseId, const std::string& csHostName, DBtran* tran = nullptr);
  // Records platform `platformType` as installed on the client (its row
  // kept when it has one already). 0, 100 for an unknown client, or an error
  // code.
  int addPlatform(unsigned long platformType, DBtran* tran = nullptr);

  // Deletes the client (see the header comment for what goes with it), all
  // or nothing. 0, 100 for an unknown client, or an error code.
  int remove(DBtran* tran = nullptr);

  // Sets the install directory of platform `platformType` in the record;
  // update() writes it (a platform the client does not have is skipped).
  void setInstallDirectory(unsigned long platformType, const std::string& directory);
  // The stored install directory of platform `platformType`. 0, 100 when
  // the client has no such platform, or an error code.
  int getInstallDirectory(unsigned long platformType, std::string& directory,
                          DBtran* tran = nullptr);

  // Values of the client's row (looked up when not yet): 0 or the lookup's
  // code. The ports are the defaults when the row leaves them unset.
  int getjobResultDirectory(std::string& directory, DBtran* tran = nullptr);
  int getCSHostname(std::string& hostName, DBtran* tran = nullptr);
  int getKZDPort(unsigned long& port, DBtran* tran = nullptr);
  int getevmgrcPort(unsigned long& port, DBtran* tran = nullptr);
  int getNetworkHostname(std::string& hostName, DBtran* tran = nullptr);
  int getShortName(std::string& name, DBtran* tran = nullptr);
  // The host name in the form used to connect to the client:
  // "<net_hostname>*<name>*<KZD port>*<event-manager port>".
  int getNetworkHostnameMangled(std::string& target, DBtran* tran = nullptr);
  // The network password, deciphered ("" when none is stored). 0, the
  // lookup's code, or kErrBadPassword for a stored text that is no password.
  int getNetworkPassword(std::string& password, DBtran* tran = nullptr);
  // Sets the network password in the record (enciphered at once; update()
  // writes it). 0 or kErrBadPassword.
  int setNetworkPassword(const std::string& password);
  // Sets the job-results directory in the record; update() writes it.
  void setjobResultDirectory(const std::string& directory) {
    job_result_dir_ = directory;
    changed_ |= kJobResultDirChanged;
  }

  // What the last lookup read ("" / 0 before).
  const std::string& getShortName() const { return name_; }
  const std::string& getName() const { return name_; }
  const std::string& getNetworkHostname() const { return host_; }
  int getStatus() const { return status_; }
  int getSpecialFlags() const { return flags_; }
  unsigned long getTessaryId() const { return tessary_id_; }
  bool isLookedUp() const { return looked_up_; }

  void setShortName(const std::string& name) {
    name_ = name;
    changed_ |= kNameChanged;
  }
  void setNetworkHostname(const std::string& host) {
    host_ = host;
    changed_ |= kHostChanged;
  }

  // Bit of the client's special flags (APP_Client.specialClientFlags): the
  // Vurozir's own client.
  static constexpr int kVurozirClientFlag = 0x1;
  // Selector of getFlags: the special flags word.
  static constexpr int kSpecialFlagsSelector = 1;
  // The client's flag word chosen by `selector` into `flags` (looked up when
  // not yet): 1 the special flags word. 0, the lookup's code (`flags`
  // untouched), or kzrec::kErrBadSelector for another selector.
  int getFlags(int selector, unsigned long& flags, DBtran* tran = nullptr);

 private:
  enum class By { kId, kShortName, kHostName };
  // The bits of a status or flag word the record set and cleared since the
  // lookup.
  struct BitChanges {
    int set = 0;
    int cleared = 0;
  };
  // Which text columns the record's setters changed since the lookup.
  enum : unsigned {
    kNameChanged = 1,
    kHostChanged = 2,
    kJobResultDirChanged = 4,
    kPasswordChanged = 8,
  };
  static void SetBits(int* word, BitChanges* changes, int bits, bool on) {
    if (on) {
      *word |= bits;
      changes->set |= bits;
      changes->cleared &= ~bits;
    } else {
      *word &= ~bits;
      changes->cleared |= bits;
      changes->set &= ~bits;
    }
  }
  int LookupIfNeeded(DBtran* tran);

  By by_;
  unsigned long tessary_id_ = 0;
  std::string key_name_;  // the name looked up by
  unsigned long id_ = 0;
  bool looked_up_ = false;
  std::string name_;
  std::string host_;
  std::string job_result_dir_;
  std::string cs_host_;
  std::string enc_password_;
  unsigned long kzd_port_ = 0;
  unsigned long evmgrc_port_ = 0;
  // Install directories set since the lookup, by platform type.
  std::map<unsigned long, std::string> install_dirs_;
  int os_id_ = 0;
  unsigned long release_id_ = 0;
  int status_ = 0;
  int flags_ = 0;
  unsigned changed_ = 0;
  BitChanges status_changes_;
  BitChanges flags_changes_;
};

#endif  // KZ_PLATFORM_RECORDS_KZ_CLIENT_H_
