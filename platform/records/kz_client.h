// Component platform/records: stands in for the closed management-database record classes.
// KZClient: the record of one client machine of the domain (table
// APP_Client). A client is found by id, by short name (column name) or by
// network host name (column net_hostname); names compare without regard to
// case. Names are not unique: a name finds its live client before one marked
// deleted, and the lowest id among equals. The Tessary (domain) id a record
// is built with is kept: this management database holds one domain, so it
// narrows no lookup.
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

  // The client `clientId`.
  explicit KZClient(unsigned long clientId);
  KZClient(unsigned long tessaryId, unsigned long clientId);
  // The client named `name`: its network host name when `byHostName`, else its
  // short name.
  KZClient(const char* name, bool byHostName, unsigned long tessaryId);
  KZClient(unsigned long tessaryId, const char* name, bool byHostName = false);

  // Reads the client's row. 0 found, 100 no such client (also for an empty
  // name or id 0), or an error code.
  int lookup(DBtran* tran = nullptr);

  // The client's id into `id`: known at once for a record built from an id,
  // else by a lookup (whose result is returned; `id` is 0 then).
  int getClientId(unsigned long& id, DBtran* tran = nullptr);

  // Whether the client's dummy flag is set (looked up when not yet). 0 or the
  // lookup's code.
  int isDummyClient(bool& dummy, DBtran* tran = nullptr);
  // Change the dummy flag of the record in memory; update() writes it.
  void setDummyClient() { flags_ |= kDummyClientFlag; }
  void clearDummyClient() { flags_ &= ~kDummyClientFlag; }

  // Whether the client is marked deleted (looked up when not yet). 0 or the
  // lookup's code.
  int isDeleted(bool& deleted, DBtran* tran = nullptr);
  void setDeleted() { status_ |= kDeletedStatus; }
  void clearDeleted() { status_ &= ~kDeletedStatus; }

  // The operating-system id and the release id of the client (looked up
  // when not yet). 0 or the lookup's code.
  int getOperatingSystemId(int& osId, DBtran* tran = nullptr);
  int getReleaseId(unsigned long& releaseId, DBtran* tran = nullptr);

  // The client's platform types (APP_Platform rows: 1 the Vurozir, 2 a
  // MediaAgent, 4 the base client, ...) into `list`, ascending, and their OR
  // into `mask`. With `excludeDeleted` the platforms marked deleted (client
  // property "PlatformDeleted <type>" = "1") are left out. 0 when read (`mask`
  // 0 and `list` empty when the client has no platform left), 100 for an
  // unknown client, or an error code; on failure `mask` is 0 and `list`
  // empty.
  int getORdPlatformTypes(unsigned long& mask, bool excludeDeleted, std::list<unsigned long>& list,
                          DBtran* tran = nullptr);

  // Writes the record's name, host name, operating system, release, status
  // and special flags back to its row. 0, 100 when the row is gone,
  // kErrNotLookedUp when the record was never read, or an error code.
  int update(DBtran* tran = nullptr);

  // What the last lookup read ("" / 0 before).
  const std::string& getShortName() const { return name_; }
  const std::string& getName() const { return name_; }
  const std::string& getNetworkHostname() const { return host_; }
  int getStatus() const { return status_; }
  int getSpecialFlags() const { return flags_; }
  unsigned long getTessaryId() const { return tessary_id_; }
  bool isLookedUp() const { return looked_up_; }

  void setShortName(const std::string& name) { name_ = name; }
  void setNetworkHostname(const std::string& host) { host_ = host; }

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
  int LookupIfNeeded(DBtran* tran);

  By by_;
  unsigned long tessary_id_ = 0;
  std::string key_name_;  // the name looked up by
  unsigned long id_ = 0;
  bool looked_up_ = false;
  std::string name_;
  std::string host_;
  int os_id_ = 0;
  unsigned long release_id_ = 0;
  int status_ = 0;
  int flags_ = 0;
};

#endif  // KZ_PLATFORM_RECORDS_KZ_CLIENT_H_
