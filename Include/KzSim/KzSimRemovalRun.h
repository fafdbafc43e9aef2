// One removal of a platform, a client or an agent, run the way the removal
// requests (removal/KzSimRemovalRequests.cc) and the host's console
// de-configure run it: in a transaction of its own that is committed or
// rolled back whole, so a request never leaves a partial removal behind.
#ifndef KZSIM_KZSIMREMOVALRUN_H_
#define KZSIM_KZSIMREMOVALRUN_H_

#include <cstddef>

class KZSimDb;

// What to remove: platform `platformType` of the client when
// `applicationType` is 0, else that agent; the client by id, or by name
// when `clientId` is 0. `reserved` and `unused` are handed on as they come.
struct KZSimRemovalOrder {
  unsigned long clientId = 0;
  const char* clientName = nullptr;  // NUL-terminated
  unsigned long platformType = 0;
  unsigned long applicationType = 0;
  unsigned long reserved = 0;
  unsigned long unused = 0;
};

// The outcome: `ok` when the removal's work was committed; `code` is then 0,
// or 50193 when the removal failed with that code (a step that counts as
// done). When not ok, everything was rolled back and `code` is the removal's
// last error (0 when it set none), or 0x400000e when the transaction could
// not be started or committed.
struct KZSimRemovalOutcome {
  bool ok = false;
  unsigned long code = 0;
};

// Runs `order` through db.markDeleteClient (hard delete) or
// db.markDeleteClientApplication with a new transaction, made the current
// transaction of `db` for the run and cleared after. The caller sets the
// flags that steer the removal (force, virtual node) on `db` first.
KZSimRemovalOutcome simRunRemoval(KZSimDb& db, const KZSimRemovalOrder& order);

// Whether a name field off the wire ends inside its `size` bytes.
bool simFieldTerminated(const char* field, size_t size);

#endif  // KZSIM_KZSIMREMOVALRUN_H_
