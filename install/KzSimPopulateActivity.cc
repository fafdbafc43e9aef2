// PopulateActivity: the default job-activity rows of the Vurozir, its
// clients, agent types and MediaAgents.
#include <atomic>
#include <new>

#include "KzSim/ETsnprintf.h"
#include "KzSim/KzCslEvMgr.h"
#include "KzSim/KzLocks.h"
#include "KzSim/PopulateActivity.h"
#include "platform/db/db_table.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev.h"
#include "platform/pi/kzpi.h"
#include "rows/Db/Tbl/APP_Application.h"

namespace {

// Writes and deletes the default rows of the JMJobAction table. The populate methods hand
// insertRows an operation list; it builds each row in m_row through setupJobActionData and inserts
// it before building the next. The clean methods narrow m_table with selectRows and then delete
// through the same object, so the selection has to come first. Rows also carry a default
// application id and instance id, which are looked up on demand, cached for the whole process and
// forgotten by resetDefaults.
constexpr int kVurozirClient = 1;
constexpr int kVurozirMediaAgent = 1;
constexpr int kDefaultAction = 2;
constexpr int kDefaultsAppType = 1000;
constexpr unsigned int kIsolationType = 4;
constexpr uint32_t kEvDeleteFailed = 0x13000098;

// Operation types of each kind of row, each list ending at 0.
const int kServerOps[] = {1, 4, 5, 57, 10, 13, 28, 31, 32, 53, 0};
// The tail of kServerOps from 10 on, so without 1, 4, 5 and 57. The closing 0 is what stops the
// loop in insertRows; a list without it would be read past its end.
const int kDefaultsTypeOps[] = {10, 13, 28, 31, 32, 53, 0};
const int kType93Ops[] = {57, 0};
const int kAgentOps[] = {4, 5, 0};
const int kClientOps[] = {4, 5, 57, 0};
const int kMediaAgentOps[] = {8, 0};

// The agent types the Vurozir gets rows of, in the order they are written.
const int kServerAppTypes[] = {1,  9,  8,  12, 10, 11, 4,  16, 13, 7,  6,  15, 14,  19, 20, 17,
                               18, 21, 2,  22, 23, 25, 27, 31, 29, 24, 32, 33, 34,  35, 38, 36,
                               3,  40, 41, 44, 46, 42, 43, 45, 48, 47, 50, 52, 51,  37, 62, 54,
                               53, 55, 56, 59, 60, 57, 58, 61, 79, 63, 64, 65, 66,  67, 68, 69,
                               70, 71, 73, 75, 76, 5,  74, 72, 77, 78, 82, 93, 128, 126};

const int* AgentOps(int appType) {
  if (appType == kDefaultsAppType) return kDefaultsTypeOps;
  if (appType == 93) return kType93Ops;
  return kAgentOps;
}

bool InsertSucceeded(int code) { return code == 0 || code == 101 || code == 102 || code == 1016; }
bool DeleteSucceeded(int code) { return code == 0 || code == 100; }

// The install-log line of a failed insert or delete (nothing without a log).
void LogDbError(KZCslEvMgr* log, const char* tag, const char* error) {
  if (log == nullptr) return;
  char line[2304];
  ET_snprintf(line, sizeof(line), "Database Error; JMJobAction Table; Error = %s", error);
  log->logIt(tag, "Event", "Critical", line, '\n');
}

// Shared by all PopulateActivity objects. 0 stands for not known yet, so a lookup that ends in 0
// is tried again by the next call.
std::atomic<int> g_defaultAppId{0};
std::atomic<int> g_defaultInstanceId{0};

// Each default has its own lock, made on first use; null when the lock
// cannot be made (the value is then not looked up: rows get 0 for now).
KzCriticalSection* AppIdLock() {
  try {
    // A static whose constructor throws counts as not yet built, so the next call tries again and
    // one failure does not disable the lookup for good.
    static KzCriticalSection cs;
    return &cs;
  } catch (const char*) {
    return nullptr;
  }
}

KzCriticalSection* InstanceIdLock() {
  try {
    static KzCriticalSection cs;
    return &cs;
  } catch (const char*) {
    return nullptr;
  }
}

// Reads the default from the APP_Application row of agent type 1000, at
// most one thread at a time, unless it is already known. The lookup only
// reads: it does not queue for the write lock behind another writer while
// holding the default's lock. Inside the thread's open transaction it sees
// that transaction's rows, which may yet be rolled back: such a value is
// used but not kept.
int FetchDefault(std::atomic<int>* cache, KzCriticalSection* lock, bool instance) {
  // First look without the lock, so callers no longer queue once the value is known. The acquire
  // load pairs with the release stores.
  int value = cache->load(std::memory_order_acquire);
  if (value != 0 || lock == nullptr) return value;
  KzCriticalSectionLock held(lock);
  // Second look under the lock: another thread may have stored the value while this one waited,
  // and then no second query is needed.
  value = cache->load(std::memory_order_acquire);
  if (value != 0) return value;
  try {
    DBtran tran(false);
    APP_Application table(&tran);
    table.setIsolationType(kIsolationType);
    table.setWhere("appTypeId = %d", kDefaultsAppType);
    if (instance) table.setTop(1);
    if (tran.startReadTran() == 0) {
      if (getOneRow(&table, false, -1, 0) == 0) {
        value = instance ? table.getDataPtr()->instance : table.getDataPtr()->id;
        if (!tran.isNested()) cache->store(value, std::memory_order_release);
      }
      tran.commitTran();
    }
  } catch (...) {
    value = 0;
  }
  return value;
}

}  // namespace

PopulateActivity::PopulateActivity(DBtran* tran) : m_table(nullptr) {
  // With nothrow, a failed allocation leaves m_table null; the insert, delete and select methods
  // each test for that and return false.
  m_table = new (std::nothrow) JMJobAction(tran);
}

PopulateActivity::~PopulateActivity() { delete m_table; }

int PopulateActivity::getDefaultAppId() {
  return FetchDefault(&g_defaultAppId, AppIdLock(), false);
}

int PopulateActivity::getDefaultInstanceId() {
  return FetchDefault(&g_defaultInstanceId, InstanceIdLock(), true);
}

void PopulateActivity::resetDefaults() {
  {
    // Taking the lock waits out a lookup in progress. Without it, a thread that had already read
    // the old row could store its value after this reset and bring it back. The inner block
    // releases this lock before the second is taken, so the two are never held together here.
    KzCriticalSectionLock held(AppIdLock());
    g_defaultAppId.store(0, std::memory_order_release);
  }
  KzCriticalSectionLock held(InstanceIdLock());
  g_defaultInstanceId.store(0, std::memory_order_release);
}

void PopulateActivity::setupJobActionData(int clientId, int mediaAgentId, int appType, int opType,
                                          int action, int appId, int instanceId) {
  m_row = JMJobAction_t();
  m_row.clientId = clientId;
  m_row.mediaAgentID = mediaAgentId;
  m_row.appType = appType;
  m_row.opType = opType;
  m_row.action = action;
  // 0 asks for the default. insertRows passes 0 for both ids, so its rows take the looked-up
  // values, or 0 when a lookup finds nothing.
  m_row.appId = appId != 0 ? appId : getDefaultAppId();
  m_row.instanceID = instanceId != 0 ? instanceId : getDefaultInstanceId();
}

bool PopulateActivity::insertJobActionData(EvEvent* ev) {
  if (m_table == nullptr) return false;
  m_table->setValues(&m_row);
  const int code = m_table->rowInsert(true);
  if (InsertSucceeded(code)) return true;
  if (ev != nullptr) {
    char line[2304];
    ET_snprintf(line, sizeof(line), "JMJobAction Table: %s\n", m_table->getErrorStr(code));
    ev->debug(line);
  }
  return false;
}

bool PopulateActivity::insertJobActionData(KZCslEvMgr* log, const char* tag) {
  if (m_table == nullptr) return false;
  m_table->setValues(&m_row);
  const int code = m_table->rowInsert(true);
  if (InsertSucceeded(code)) return true;
  LogDbError(log, tag, m_table->getErrorStr(code));
  return false;
}

bool PopulateActivity::deleteJobActionData(EvEvent* ev) {
  if (m_table == nullptr) return false;
  const int code = m_table->rowDelete();
  if (DeleteSucceeded(code)) return true;
  if (ev != nullptr) {
    try {
      *ev << "JMJobAction" << m_table->getErrorStr(code);
      ev->MajorEvent(kEvDeleteFailed);
    } catch (...) {
    }
  }
  return false;
}

bool PopulateActivity::deleteJobActionData(KZCslEvMgr* log, const char* tag) {
  if (m_table == nullptr) return false;
  const int code = m_table->rowDelete();
  if (DeleteSucceeded(code)) return true;
  LogDbError(log, tag, m_table->getErrorStr(code));
  return false;
}

// The tag, not the log, picks the insert method: with a tag errors go to the log, which may be
// null, and without one to ev. Stops at the first failed insert and leaves the earlier rows as
// they are. For client 7, populateClient writes three rows with agent type 0, MediaAgent 1, action
// 2 and operations 4, 5 and 57.
bool PopulateActivity::insertRows(EvEvent* ev, KZCslEvMgr* log, const char* tag, int clientId,
                                  int mediaAgentId, int appType, const int* opTypes) {
  for (const int* op = opTypes; *op != 0; ++op) {
    setupJobActionData(clientId, mediaAgentId, appType, *op, kDefaultAction, 0, 0);
    if (!(tag != nullptr ? insertJobActionData(log, tag) : insertJobActionData(ev))) return false;
  }
  return true;
}

bool PopulateActivity::selectRows(int clientId, int appType, int mediaAgentId) {
  if (m_table == nullptr) return false;
  // A negative type drops the agent-type condition, so cleanClient, which passes -1, also covers
  // the rows populateClientApptype wrote. 0 is a real value here, the type populateClient writes.
  if (appType < 0) {
    return m_table->setWhere("clientId = %d AND mediaAgentID = %d", clientId, mediaAgentId) == 0;
  }
  return m_table->setWhere("clientId = %d AND appType = %d AND mediaAgentID = %d", clientId,
                           appType, mediaAgentId) == 0;
}

// True means that the rows of type 0 were written; the results of the agent types are not looked
// at. A throw from any step gives false, even with rows already written.
bool PopulateActivity::populateServer() {
  try {
    KZCslEvMgr log;
    log.setEventInfo(nullptr, "populateServer.txt");
    if (!insertRows(nullptr, &log, "PopulateActivity:populateServer", kVurozirClient,
                    kVurozirMediaAgent, 0, kServerOps)) {
      return false;
    }
    // A failed agent type leaves the others to be written.
    for (int appType : kServerAppTypes) populateSvrApptype(&log, appType);
    return true;
  } catch (...) {
    return false;
  }
}

bool PopulateActivity::populateSvrApptype(KZCslEvMgr* log, int appType) {
  return insertRows(nullptr, log, "PopulateActivity:populateSvrApptype", kVurozirClient,
                    kVurozirMediaAgent, appType, AgentOps(appType));
}

bool PopulateActivity::populateClient(EvEvent* ev, int clientId) {
  return insertRows(ev, nullptr, nullptr, clientId, kVurozirMediaAgent, 0, kClientOps);
}

// Does not go through AgentOps: type 1000 gets operations 4 and 5 here, not the longer list.
bool PopulateActivity::populateClientApptype(EvEvent* ev, int clientId, int appType) {
  return insertRows(ev, nullptr, nullptr, clientId, kVurozirMediaAgent, appType,
                    appType == 93 ? kType93Ops : kAgentOps);
}

bool PopulateActivity::populateMediaAgent(EvEvent* ev, int mediaAgentId) {
  return insertRows(ev, nullptr, nullptr, kVurozirClient, mediaAgentId, 0, kMediaAgentOps);
}

// Reaches only the rows of type 0; those of an agent type need cleanSvrApptype.
bool PopulateActivity::cleanServer(KZCslEvMgr* log) {
  return selectRows(kVurozirClient, 0, kVurozirMediaAgent) &&
         deleteJobActionData(log, "PopulateActivity:cleanServer");
}

bool PopulateActivity::cleanSvrApptype(KZCslEvMgr* log, int appType) {
  return selectRows(kVurozirClient, appType, kVurozirMediaAgent) &&
         deleteJobActionData(log, "PopulateActivity:cleanSvrApptype");
}

bool PopulateActivity::cleanClient(EvEvent* ev, int clientId) {
  return selectRows(clientId, -1, kVurozirMediaAgent) && deleteJobActionData(ev);
}

bool PopulateActivity::cleanClientApptype(EvEvent* ev, int clientId, int appType) {
  return selectRows(clientId, appType, kVurozirMediaAgent) && deleteJobActionData(ev);
}

bool PopulateActivity::cleanMediaAgent(EvEvent* ev, int mediaAgentId) {
  return selectRows(kVurozirClient, 0, mediaAgentId) && deleteJobActionData(ev);
}

int PopulateActivity::getTessaryID(KZCslEvMgr* log) {
  // The cast picks the overload, as a bare nullptr would fit both. That overload turns its
  // failures into -1, which is logged here.
  const int id = getTessaryID(static_cast<EvEvent*>(nullptr));
  if (id == -1 && log != nullptr) {
    log->logIt("PopulateActivity:getTessaryID", "Event", "Critical",
               "Could not get the Tessary ID from the registry", '\n');
  }
  return id;
}

int PopulateActivity::getTessaryID(EvEvent*) {
  try {
    KZPI_Vurozirr vurozir;
    const unsigned long id = vurozir.getTessaryId();
    // An id of 0 is reported as -1, just like a throw, so callers have one failure value to test.
    return id == 0 ? -1 : static_cast<int>(id);
  } catch (...) {
    return -1;
  }
}
