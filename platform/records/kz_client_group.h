// Component platform/records: stands in for the closed management-database record classes.
// KZClientGroup: one client group of a domain (table APP_ClientGroup), found
// by id or by name within its domain (names compare without regard to case;
// the lowest id among equals).
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_KZ_CLIENT_GROUP_H_
#define KZ_PLATFORM_RECORDS_KZ_CLIENT_GROUP_H_

#include <string>

#include "platform/records/db_record.h"

class KZClientGroup : public KZDbRecord {
 public:
  // The group named `name` in domain `tessaryId`.
  KZClientGroup(unsigned long tessaryId, const char* name)
      : tessary_id_(tessaryId), key_name_(name == nullptr ? "" : name) {}
  // The group `groupId`.
  explicit KZClientGroup(unsigned long groupId) : id_(groupId), by_id_(true) {}

  // Reads the group's row. 0 found, 100 no such group (also for an empty
  // name or id 0), or an error code.
  int lookup(DBtran* tran = nullptr);

  // What the last lookup read (0 / "" before; the id of a record built from
  // an id at once).
  unsigned long getClientGroupId() const { return id_; }
  const std::string& getName() const { return name_; }
  unsigned long getTessaryId() const { return tessary_id_; }

 private:
  unsigned long tessary_id_ = 0;
  std::string key_name_;
  unsigned long id_ = 0;
  bool by_id_ = false;
  std::string name_;
};

#endif  // KZ_PLATFORM_RECORDS_KZ_CLIENT_GROUP_H_
