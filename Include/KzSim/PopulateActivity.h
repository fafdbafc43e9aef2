// PopulateActivity: the default job-activity rows (table JMJobAction) of the
// Vurozir, of a client, of an agent type and of a MediaAgent, written when
// one of them is added and removed when it goes.
//
// Every row written has action 2 and, as its application id and instance
// id, the two process-wide defaults: the id and the instance of the
// APP_Application row of agent type 1000. Each default is looked up under a
// lock of its own until it is found, then kept for the life of the process;
// while none is found the rows get 0 and the next row looks again.
//
// The object works inside the caller's transaction (null: the thread's open
// one, else autocommit) and never starts, commits or rolls it back: rows
// written before a failure stay for the caller to commit or roll back.
//
// Failures: an insert succeeds with 0, 101, 102 or 1016, a delete with 0 or
// 100 (nothing to delete). The forms that take an EvEvent write a failed
// insert as a debug line of that event object and post a failed delete as
// major event 0x13000098; those that take a KZCslEvMgr write a critical
// install-log line through it. A null EvEvent or KZCslEvMgr only drops the
// report. An object serves one caller and is not shared between threads.
#ifndef KZSIM_POPULATEACTIVITY_H_
#define KZSIM_POPULATEACTIVITY_H_

#include "rows/Db/TblCommon/JMJobAction.h"

class DBtran;
class EvEvent;
class KZCslEvMgr;

class PopulateActivity {
 public:
  // Makes the JMJobAction accessor on `tran` (may be null); the row being
  // prepared starts zeroed. Without memory every operation answers false.
  explicit PopulateActivity(DBtran* tran);
  ~PopulateActivity();
  PopulateActivity(const PopulateActivity&) = delete;
  PopulateActivity& operator=(const PopulateActivity&) = delete;

  // The Vurozir's rows (client 1, MediaAgent 1, agent type 0, operation
  // types 1, 4, 5, 57, 10, 13, 28, 31, 32, 53), then populateSvrApptype for
  // each agent type of the Vurozir's list. Failures go to the install-log
  // file "populateServer.txt" in the default log directory. False, with no
  // per-type row written, when one of the ten rows fails; true otherwise,
  // whatever the per-type rows answer.
  bool populateServer();
  // The Vurozir's rows of agent type `appType`: 1000 gets operation types 10,
  // 13, 28, 31, 32, 53; 93 gets 57; any other 4 and 5. False at the first
  // failed row.
  bool populateSvrApptype(KZCslEvMgr* log, int appType);
  // The client's rows on MediaAgent 1 (agent type 0, operation types 4, 5,
  // 57). False at the first failed row.
  bool populateClient(EvEvent* ev, int clientId);
  // The client's rows of agent type `appType` on MediaAgent 1: 93 gets
  // operation type 57, any other 4 and 5. False at the first failed row.
  bool populateClientApptype(EvEvent* ev, int clientId, int appType);
  // The MediaAgent's row (client 1, agent type 0, operation type 8). False
  // when it fails.
  bool populateMediaAgent(EvEvent* ev, int mediaAgentId);

  // Deletes the Vurozir's rows of agent type 0 on MediaAgent 1 (its
  // per-type rows stay). False when the delete fails.
  bool cleanServer(KZCslEvMgr* log);
  // Deletes the Vurozir's rows of agent type `appType` on MediaAgent 1.
  bool cleanSvrApptype(KZCslEvMgr* log, int appType);
  // Deletes every row of the client on MediaAgent 1, whatever its agent
  // type. False when the delete fails.
  bool cleanClient(EvEvent* ev, int clientId);
  // Deletes the client's rows of agent type `appType` on MediaAgent 1.
  bool cleanClientApptype(EvEvent* ev, int clientId, int appType);
  // Deletes the Vurozir's agent-type-0 rows on MediaAgent `mediaAgentId`.
  bool cleanMediaAgent(EvEvent* ev, int mediaAgentId);

  // The Tessary id of the installation, or -1 when it has none (the
  // KZCslEvMgr form then writes a critical install-log line).
  int getTessaryID(KZCslEvMgr* log);
  int getTessaryID(EvEvent* ev);

  // The cached defaults: looked up (under the value's own lock) while 0,
  // then kept. 0 when there is no APP_Application row of agent type 1000 or
  // it cannot be read.
  static int getDefaultAppId();
  static int getDefaultInstanceId();
  // Forgets both cached defaults, so the next row looks them up again (for a
  // process that opens another database, as the tests do).
  static void resetDefaults();

 private:
  // Prepares the row: zeroed, then the given fields; an appId or instanceId
  // of 0 takes the cached default.
  void setupJobActionData(int clientId, int mediaAgentId, int appType, int opType, int action,
                          int appId, int instanceId);
  // Inserts the prepared row. True on success (0, 101, 102, 1016).
  bool insertJobActionData(EvEvent* ev);
  bool insertJobActionData(KZCslEvMgr* log, const char* tag);
  // Deletes the rows the accessor's filter selects. True on 0 or 100.
  bool deleteJobActionData(EvEvent* ev);
  bool deleteJobActionData(KZCslEvMgr* log, const char* tag);
  // Prepares and inserts one row per operation type of `opTypes` (ending at
  // a 0) for the client, MediaAgent and agent type; false at the first
  // failure. With a `tag` failures go to `log` under it, else to `ev`.
  bool insertRows(EvEvent* ev, KZCslEvMgr* log, const char* tag, int clientId, int mediaAgentId,
                  int appType, const int* opTypes);
  // Sets the accessor's filter to the rows of client, agent type and
  // MediaAgent (`appType` < 0: every agent type). False when refused.
  bool selectRows(int clientId, int appType, int mediaAgentId);

  JMJobAction* m_table;
  JMJobAction_t m_row;
};

#endif  // KZSIM_POPULATEACTIVITY_H_
