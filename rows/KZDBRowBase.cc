#include "rows/KZDBRowBase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// ---- KZSimpleDBSem

KZSimpleDBSem::KZSimpleDBSem(int count) : m_sem(nullptr), m_unavailable(false), m_count(count) {}

KZSimpleDBSem::~KZSimpleDBSem() { delete m_sem.load(std::memory_order_acquire); }

KzSemaphore* KZSimpleDBSem::Get() {
  KzSemaphore* sem = m_sem.load(std::memory_order_acquire);
  if (sem != nullptr || m_unavailable.load(std::memory_order_acquire)) return sem;
  KzSemaphore* made = nullptr;
  try {
    made = new KzSemaphore(m_count);
  } catch (...) {
    // As if it could not be made at construction: never tried again, so a
    // wait and a release always fail alike.
    m_unavailable.store(true, std::memory_order_release);
    return m_sem.load(std::memory_order_acquire);
  }
  // Two first users: one semaphore wins, the other is let go unused.
  KzSemaphore* expected = nullptr;
  if (m_sem.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
  delete made;
  return expected;
}

int KZSimpleDBSem::wait() {
  KzSemaphore* sem = Get();
  return sem != nullptr ? sem->wait() : -1;
}

int KZSimpleDBSem::release(int) {
  KzSemaphore* sem = Get();
  return sem != nullptr ? sem->release(1) : -1;
}

// ---- KZDBRowBase

namespace {

// Made at load: a semaphore holds nothing that needs the focus, the
// database or the logs.
KZSimpleDBSem* MakeColumnVecSem() {
  try {
    return new KZSimpleDBSem(1);
  } catch (...) {
    return nullptr;
  }
}

// Stands in for the shared semaphore if the platform could not make it, so
// the first fill stays serialised.
std::mutex& FallbackMutex() {
  static std::mutex mu;
  return mu;
}

// How the calling thread took the class-wide lock: the semaphore it waited on,
// or the fallback mutex. unLock() gives back exactly that, also when only one
// of the two semaphore calls fails. (A semaphore call fails only for want of
// a platform semaphore, which every thread then lacks alike, so two threads
// never hold the lock by different means.)
struct HeldClassLock {
  bool held = false;
  KZSimpleDBSem* sem = nullptr;  // null: the fallback mutex
};
thread_local HeldClassLock t_classLock;

}  // namespace

KZSimpleDBSem* KZDBRowBase::s_semColumnVec = MakeColumnVecSem();

KZDBRowBase::KZDBRowBase()
    : m_flag(false),
      m_ownLock(&m_ownLockSpace),
      m_word1(0),
      m_word2(0),
      m_word3(0),
      m_ownLockSpace(1) {}

KZDBRowBase::~KZDBRowBase() {
  // Objects of the block are ended in place; the block goes with the row.
  for (KZDBDataTypeBase* v : m_columns) v->~KZDBDataTypeBase();
  m_columns.clear();
  m_columnMap.clear();
  // The own lock ends with the row that holds it.
  m_ownLock = nullptr;
}

void KZDBRowBase::setRowClass(const KZDBObjectDesc* desc,
                              std::shared_ptr<const ColumnIndex> (*index)()) {
  m_rowDesc = desc;
  m_classIndex = index;
}

void KZDBRowBase::MakeRowData() const {
  if (m_rowDataMade || m_rowDesc == nullptr) return;
  m_rowDataMade = true;
  const KZDBObjectDesc& d = *m_rowDesc;
  try {
    MakeColumnValues(d);
    if (d.kind == 1) {
      m_primaryKeys.reserve(static_cast<size_t>(d.keyCount > 0 ? d.keyCount : 0));
      for (int i = 0; i < d.keyCount; ++i) m_primaryKeys.push_back(d.keys[i]);
    }
  } catch (...) {
    // Out of memory: the row answers with what could be made.
  }
}

void KZDBRowBase::lock() {
  KZSimpleDBSem* sem = s_semColumnVec;
  if (sem == nullptr || sem->wait() != 0) {
    FallbackMutex().lock();
    sem = nullptr;
  }
  t_classLock.held = true;
  t_classLock.sem = sem;
}

void KZDBRowBase::unLock() {
  if (!t_classLock.held) {
    // Not taken by this thread: a semaphore may be given back by another
    // thread than the one that took it, the fallback mutex may not.
    if (s_semColumnVec != nullptr) s_semColumnVec->release(1);
    return;
  }
  KZSimpleDBSem* sem = t_classLock.sem;
  t_classLock = HeldClassLock();
  if (sem != nullptr) {
    sem->release(1);
  } else {
    FallbackMutex().unlock();
  }
}

std::string KZDBRowBase::getColumnName(int const& i) { return std::string(getColumnName_t2(i)); }

std::vector<KZDBDataTypeBase*> KZDBRowBase::getData() {
  MakeRowData();
  return m_columns;
}

std::string KZDBRowBase::getStructDef() { return ""; }

int KZDBRowBase::getHeaderType() { return -1; }

int KZDBRowBase::searchForeignKey(std::string) { return 0; }

KZDBRowBase& KZDBRowBase::operator=(KZDBRowBase&) { return *this; }

std::string KZDBRowBase::fillForTime(char const* fmt) {
  std::string out = fmt != nullptr ? fmt : "";
  for (char& c : out) {
    if (c == 'x') c = 'b';
  }
  return out;
}

KZDBDataTypeBase* KZDBRowBase::getColumn(const std::string& name) const {
  MakeRowData();
  if (m_columnIndex != nullptr) {
    auto at = m_columnIndex->find(name);
    return at == m_columnIndex->end() || at->second >= m_columns.size() ? nullptr
                                                                        : m_columns[at->second];
  }
  auto it = m_columnMap.find(name);
  return it == m_columnMap.end() ? nullptr : it->second;
}

bool KZDBRowBase::IsColumnCode(const char* code) {
  return code != nullptr && code[0] != '\0' && std::strchr("ixbftsu", code[0]) != nullptr;
}

namespace {

using IntValue = KZDBPrimitiveType<int, &KZDB_int_format, 1>;
using Int64Value = KZDBPrimitiveType<long long, &KZDB___int64_format, 4>;
using FloatValue = KZDBPrimitiveType<float, &KZDB_float_format, 2>;

// One slot of a row's value block holds any value object.
constexpr size_t kValueAlign = 16;  // what new char[] gives
constexpr size_t kValueSlot = (std::max({sizeof(IntValue), sizeof(Int64Value), sizeof(FloatValue),
                                         sizeof(KZDB_datetime), sizeof(KZDB_string)}) +
                               kValueAlign - 1) /
                              kValueAlign * kValueAlign;
static_assert(std::max({alignof(IntValue), alignof(Int64Value), alignof(FloatValue),
                        alignof(KZDB_datetime), alignof(KZDB_string)}) <= kValueAlign,
              "value objects fit the block's alignment");

KZDBDataTypeBase* PlaceColumnValue(const char* code, void* at) {
  switch (code != nullptr ? code[0] : '\0') {
    case 'i':
      return new (at) IntValue();
    case 'x':
    case 'b':
      return new (at) Int64Value();
    case 'f':
      return new (at) FloatValue();
    case 't':
      return new (at) KZDB_datetime();
    case 's':
    case 'u':
      return new (at) KZDB_string();
    default:
      return nullptr;
  }
}

}  // namespace

void KZDBRowBase::MakeColumnValues(const KZDBObjectDesc& d) const {
  const size_t count = d.columnCount > 0 ? static_cast<size_t>(d.columnCount) : 0;
  m_columns.reserve(count);
  if (count == 0) return;
  m_valueBlock.reset(new char[count * kValueSlot]);
  char* at = m_valueBlock.get();
  for (size_t i = 0; i < count; ++i) {
    if (KZDBDataTypeBase* v = PlaceColumnValue(d.columnCodes[i], at)) {
      m_columns.push_back(v);
      at += kValueSlot;
    }
  }
  // The names: the class's shared index when its statics are filled, else a
  // map of this row's own.
  if (m_classIndex != nullptr) m_columnIndex = m_classIndex();
  if (m_columnIndex != nullptr) return;
  size_t made = 0;
  for (size_t i = 0; i < count && made < m_columns.size(); ++i) {
    if (!IsColumnCode(d.columnCodes[i])) continue;
    m_columnMap[d.columnNames[i]] = m_columns[made++];
  }
}

// ---- KZDBAccessorBase

KZDBAccessorBase::KZDBAccessorBase(const KZDBObjectDesc& d, DBtran* tran)
    : DBtable(d.dbName, d.dbArg, tran), m_desc(&d) {}

KZDBAccessorBase::KZDBAccessorBase(const KZDBObjectDesc& d, int arg, DBtran* tran)
    : DBtable(d.dbName, arg, tran), m_desc(&d) {}

KZDBAccessorBase::~KZDBAccessorBase() {}

void KZDBAccessorBase::dataBindClearFirstTime(void* rowBuffer) {
  setLayout(m_desc->layout, rowBuffer);
}

void KZDBAccessorBase::dataBindClear() { closeCursor(); }

void KZDBAccessorBase::setUp(void* rowBuffer, long long* indicators, KZDBRowBase* (*makeRow)(void*),
                             void* rowSpace) {
  const KZDBObjectDesc& d = *m_desc;
  m_kind = d.kind;
  m_columnList = d.columnList;
  m_description = d.description;
  if (d.kind == 1) {
    m_revision = d.revision;
    bool identity = d.identity != nullptr && d.identity[0] != '\0';
    m_dataPtr = identity ? rowBuffer : nullptr;
    m_dataPtr2 = nullptr;
    m_serialColumn = identity ? d.identity : "";
    setOrderBy(d.orderBy);
  } else {
    m_dataPtr = nullptr;
    m_serialColumn = nullptr;
  }
  dataBindClearFirstTime(rowBuffer);
  setExtIndicatorArray(indicators);
  if (DBtable::b_newDBBase == 1) {
    try {
      m_rowObject = makeRow(rowSpace);
    } catch (...) {
      m_rowObject = nullptr;
    }
  }
  if (d.kind == 2) std::snprintf(m_headerCode, sizeof(m_headerCode), "%s", d.headerCode);
  // Registration with the transaction, serialised with every other
  // accessor's; taken after the row object is built, never inside the row
  // classes' semaphore.
  bool locked = DBtable::DBCriticalSection.Lock();
  DBtran* tran = getTransaction();
  if (tran != nullptr) {
    try {
      tran->addObject(this);
    } catch (...) {
      log_error(__FILE__, __LINE__, d.failureFormat,
                static_cast<unsigned int>(reinterpret_cast<uintptr_t>(this)));
    }
  }
  if (locked) DBtable::DBCriticalSection.Unlock();
}

void KZDBAccessorBase::tearDown() {
  try {
    if (m_kind == 1) dataBindClear();
    if (m_rowObject != nullptr) m_rowObject->~KZDBRowBase();
  } catch (...) {
  }
  m_rowObject = nullptr;
}
