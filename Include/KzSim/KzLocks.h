// The install manager's lock classes: a counting semaphore, a mutex with a
// scoped holder, and the recursive, process-shareable critical section of the
// database library.
//
// Every class here is inline so that the database library in libkzplatform
// (which holds the table accessors' critical section) can use them without
// linking against libKzSim.
//
// Exceptions: the constructors of KzSemaphore and KzCriticalSection throw a
// character string (`const char*`) when the platform lock cannot be made.
// The library lets no exception escape its own code, so every place that
// constructs one (including through `new`, a member or a function-static)
// must catch `const char*` where it does so. No other operation throws, except
// FXCriticalSection::Lock() for a mutex error that is not an interprocess
// error (Boost reports none such on this platform).
#ifndef KZSIM_KZLOCKS_H_
#define KZSIM_KZLOCKS_H_

#include <atomic>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/sync/interprocess_recursive_mutex.hpp>
#include <cstdint>

#include "platform/base/kz_lock_handles.h"
#include "platform/base/portability.h"

// A counting semaphore.
class KzSemaphore {
 public:
  // Throws "Not enough memory to initialize KzSemaphore" (const char*) when
  // the platform semaphore cannot be made (also for a negative count).
  explicit KzSemaphore(int count) : m_sem(KzAllocSemaphore(count)) {
    if (m_sem == nullptr) throw "Not enough memory to initialize KzSemaphore";
  }
  ~KzSemaphore() {
    if (m_sem != nullptr) KzFreeSemaphore(m_sem);
    m_sem = nullptr;
  }
  KzSemaphore(const KzSemaphore&) = delete;
  KzSemaphore& operator=(const KzSemaphore&) = delete;

  // Takes one unit, blocking while there is none. 0 on success.
  int wait() { return KzWaitSemaphore(m_sem); }
  // Returns `count` units. 0 on success; EINVAL for a count below 1.
  int release(int count) { return KzReleaseSemaphore(m_sem, count); }

 private:
  KzSemaphoreH* m_sem;
};

// A mutex that the holding thread may enter again (it leaves as often).
class KzCriticalSection {
 public:
  // Throws "Not enough memory to initialize KzCriticalSection" (const char*)
  // when the platform mutex cannot be made.
  KzCriticalSection() : m_cs(KzAllocCriticalSection()) {
    if (m_cs == nullptr) throw "Not enough memory to initialize KzCriticalSection";
  }
  ~KzCriticalSection() {
    KzFreeCriticalSection(m_cs);
    m_cs = nullptr;
  }
  KzCriticalSection(const KzCriticalSection&) = delete;
  KzCriticalSection& operator=(const KzCriticalSection&) = delete;

  // Locks; with `wait` false returns EBUSY instead of blocking when another
  // thread holds it. 0 once held.
  int enter(bool wait) { return KzEnterCriticalSection(m_cs, wait); }
  // Leaves one level. 0 on success; EPERM when this thread does not hold it.
  int leave() { return KzLeaveCriticalSection(m_cs); }

 private:
  KzCriticalSectionH* m_cs;
};

// Holds a KzCriticalSection for its own lifetime; a null section is ignored.
class KzCriticalSectionLock {
 public:
  explicit KzCriticalSectionLock(KzCriticalSection* cs) : m_cs(cs) {
    if (m_cs != nullptr) m_cs->enter(true);
  }
  ~KzCriticalSectionLock() {
    if (m_cs != nullptr) m_cs->leave();
  }
  KzCriticalSectionLock(const KzCriticalSectionLock&) = delete;
  KzCriticalSectionLock& operator=(const KzCriticalSectionLock&) = delete;

 private:
  KzCriticalSection* m_cs;
};

// The record of which thread holds a lockable resource (0: none recorded).
class FXLockableResource {
 public:
  FXLockableResource() : m_lockOwner(0) {}

  void SetLockOwner() { m_lockOwner.store(GetCurrentThreadId(), std::memory_order_relaxed); }
  void ClearLockOwner() { m_lockOwner.store(0, std::memory_order_relaxed); }
  // The recorded owner thread id, or 0.
  uint32_t GetLockOwner() const { return m_lockOwner.load(std::memory_order_relaxed); }

 protected:
  std::atomic<uint32_t> m_lockOwner;
};

// A recursive mutex that also works between processes when it lies in shared
// memory. The owner record is cleared by every Unlock(), so after nested
// locking it reads 0 while an outer level still holds the mutex.
class FXCriticalSection : public FXLockableResource {
 public:
  FXCriticalSection() = default;
  FXCriticalSection(const FXCriticalSection&) = delete;
  FXCriticalSection& operator=(const FXCriticalSection&) = delete;

  // Locks (blocking) and records the calling thread as owner. Returns false,
  // without holding the mutex or recording an owner, when the mutex reports
  // an interprocess error; the caller must then not call Unlock().
  bool Lock() {
    try {
      m_mutex.lock();
    } catch (const boost::interprocess::interprocess_exception&) {
      return false;
    }
    SetLockOwner();
    return true;
  }

  // Like Lock() but does not block: false when another thread holds it.
  bool TryLock() {
    bool held = false;
    try {
      held = m_mutex.try_lock();
    } catch (const boost::interprocess::interprocess_exception&) {
      return false;
    }
    if (held) SetLockOwner();
    return held;
  }

  // Clears the owner record, then leaves one level of the mutex. Only the
  // thread that holds it may call this.
  void Unlock() {
    ClearLockOwner();
    m_mutex.unlock();
  }

 private:
  boost::interprocess::interprocess_recursive_mutex m_mutex;
};

#endif  // KZSIM_KZLOCKS_H_
