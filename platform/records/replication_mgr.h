// Component platform/records: stands in for the closed management-database record classes.
// ReplicationMgr: the replication manager's side of the management
// database: the snapshot engines registered with it (table SNRSnapEngine),
// the recovery points of replicated clients (SNRRecoveryPoint) and the
// file-replication sets and pairs (FRRepSet, FRRepPair) it cleans up when a
// client leaves.
//
// Each call takes an argument record and fills a result record; it answers
// true on success, false on failure with the code and text in the result.
// The transaction comes last and follows platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_REPLICATION_MGR_H_
#define KZ_PLATFORM_RECORDS_REPLICATION_MGR_H_

#include <cstdint>
#include <string>

#include "platform/records/db_record.h"

// What every call reports on failure.
struct ReplicationMgrRet_t {
  int errorCode = 0;
  std::string errorText;
};

// A snapshot engine's registration, fields in the order the registering
// client sends them.
struct AddSnapEngineInfoV3Args_t {
  int64_t engineType = 0;
  std::string name;  // the key: a name registered again replaces the first
  bool flags[4] = {false, false, false, false};
  int64_t number1 = 0;
  int64_t number2 = 0;
  std::string texts[6];
  std::string lastText;
};
struct AddSnapEngineInfoV3Ret_t : ReplicationMgrRet_t {
  int id = 0;  // the engine's id
};

struct CleanupByClientIdArgs_t {
  int32_t clientId = -1;
  // true: the client's replication rows are removed; false (partial): they
  // are marked deleted and stay for the history of its jobs.
  bool complete = false;
};
struct CleanupByClientIdRet_t : ReplicationMgrRet_t {};

struct RemoveSnapEngineInfoByNameArgs_t {
  std::string name;
};
struct RemoveSnapEngineInfoByNameRet_t : ReplicationMgrRet_t {};

struct doesClientHaveAnyRPsArgs_t {
  int32_t clientId = 0;
  int32_t appType = -1;  // -1: any
};
struct doesClientHaveAnyRPsRet_t : ReplicationMgrRet_t {
  int nRP = 0;
};

class ReplicationMgr : public KZDbRecord {
 public:
  ReplicationMgr() = default;

  // Registers a snapshot engine by its name, or replaces the fields of the
  // engine registered under that name; ret.id is its id. False for an empty
  // name or a database failure.
  bool AddSnapEngineInfo(const AddSnapEngineInfoV3Args_t& args, AddSnapEngineInfoV3Ret_t& ret,
                         DBtran* tran = nullptr);

  // Removes the registration of the engine named args.name (true also when
  // there is none). False on a database failure.
  bool RemoveSnapEngineInfoByName(const RemoveSnapEngineInfoByNameArgs_t& args,
                                  RemoveSnapEngineInfoByNameRet_t& ret, DBtran* tran = nullptr);

  // Cleans up the replication rows of client args.clientId: its recovery
  // points and the file-replication sets (with their pairs) and pairs it is
  // the source or destination of; removed (complete) or marked deleted
  // (partial), all or none. False for a client id below 1 or a database
  // failure.
  bool CleanupByClientId(const CleanupByClientIdArgs_t& args, CleanupByClientIdRet_t& ret,
                         DBtran* tran = nullptr);

  // The number of recovery points of client args.clientId (of agent type
  // args.appType, -1 any) that are not marked deleted into ret.nRP. False
  // on a database failure (ret.nRP 0).
  bool doesClientHaveAnyRP(const doesClientHaveAnyRPsArgs_t& args, doesClientHaveAnyRPsRet_t& ret,
                           DBtran* tran = nullptr);

 private:
  // Ends a call: true for 0, else false with `code` and its text in `ret`.
  bool Done(int code, ReplicationMgrRet_t& ret);
};

#endif  // KZ_PLATFORM_RECORDS_REPLICATION_MGR_H_
