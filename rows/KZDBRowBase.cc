#include "rows/KZDBRowBase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// ---- KZSimpleDBSem

KZSimpleDBSem::KZSimpleDBSem(int count) : m_sem(nullptr) {
  try {
    m_sem = new KzSemaphore(count);
  } catch (const char*) {
    m_sem = nullptr;
  } catch (...) {
    m_sem = nullptr;
  }
}

KZSimpleDBSem::~KZSimpleDBSem() { delete m_sem; }

int KZSimpleDBSem::wait() { return m_sem != nullptr ? m_sem->wait() : -1; }

int KZSimpleDBSem::release(int) { return m_sem != nullptr ? m_sem->release(1) : -1; }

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

KZDBRowBase::KZDBRowBase() : m_flag(false), m_ownLock(nullptr), m_word1(0), m_word2(0), m_word3(0) {
  try {
    m_ownLock = new KZSimpleDBSem(1);
  } catch (...) {
    m_ownLock = nullptr;
  }
}

KZDBRowBase::~KZDBRowBase() {
  // Objects of the block are ended in place; the block goes with the row.
  for (KZDBDataTypeBase* v : m_columns) v->~KZDBDataTypeBase();
  m_columns.clear();
  m_columnMap.clear();
  delete m_ownLock;
  m_ownLock = nullptr;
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

std::vector<KZDBDataTypeBase*> KZDBRowBase::getData() { return m_columns; }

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

void KZDBRowBase::MakeColumnValues(const KZDBObjectDesc& d) {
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

void KZDBAccessorBase::setUp(void* rowBuffer, long long* indicators, KZDBRowBase* (*makeRow)()) {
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
      m_rowObject = makeRow();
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
    delete m_rowObject;
  } catch (...) {
  }
  m_rowObject = nullptr;
}
