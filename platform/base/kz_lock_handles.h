// Component platform/base: the platform's portability calls and lock handles; our fault plan.
// The platform lock objects behind the install manager's lock classes
// (Include/KzSim/KzLocks.h): a mutex that its owner may enter again, and a
// counting semaphore. Both are opaque handles made and freed here.
//
// Every operation returns 0 on success or an errno value on failure; none
// throws. Allocation consults the fault plan under the key "lock.alloc".
#ifndef KZ_PLATFORM_KZ_LOCK_HANDLES_H_
#define KZ_PLATFORM_KZ_LOCK_HANDLES_H_

struct KzCriticalSectionH;
struct KzSemaphoreH;

// Makes an unlocked mutex. Returns null when memory runs out or the fault
// plan fails "lock.alloc".
KzCriticalSectionH* KzAllocCriticalSection();

// Destroys and frees a mutex made by KzAllocCriticalSection (null is ignored).
// The mutex must not be held nor waited on.
void KzFreeCriticalSection(KzCriticalSectionH* cs);

// Locks the mutex for the calling thread; a thread that already holds it
// enters again (it must leave as often as it entered). With `wait` false the
// call does not block: it returns EBUSY when another thread holds the mutex.
// Returns 0 once held, EINVAL for a null handle.
int KzEnterCriticalSection(KzCriticalSectionH* cs, bool wait);

// Leaves one level of the mutex; the last level unlocks it. Returns 0, EPERM
// when the calling thread does not hold it (nothing changes), EINVAL for null.
int KzLeaveCriticalSection(KzCriticalSectionH* cs);

// Makes a counting semaphore holding `count` units. Returns null when `count`
// is negative, memory runs out or the fault plan fails "lock.alloc".
KzSemaphoreH* KzAllocSemaphore(int count);

// Destroys and frees a semaphore made by KzAllocSemaphore (null is ignored).
// No thread may be waiting on it.
void KzFreeSemaphore(KzSemaphoreH* sem);

// Takes one unit, blocking while there is none. Returns 0, EINVAL for null.
int KzWaitSemaphore(KzSemaphoreH* sem);

// Returns `count` units and wakes waiters. Returns 0; EINVAL for a null
// handle or a count below 1; EOVERFLOW (nothing returned) when the units
// would exceed INT_MAX.
int KzReleaseSemaphore(KzSemaphoreH* sem, int count);

// Number of threads blocked in KzWaitSemaphore right now (0 for null). For
// diagnostics and tests: the answer may be stale as soon as it is read.
int KzSemaphoreWaiters(KzSemaphoreH* sem);

#endif  // KZ_PLATFORM_KZ_LOCK_HANDLES_H_
