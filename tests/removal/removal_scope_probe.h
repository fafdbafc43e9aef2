// Runs test code inside one client removal's RemovalScope, as the calls a
// removal makes run, so that what the removal keeps between them shows.
#ifndef KZ_TESTS_REMOVAL_REMOVAL_SCOPE_PROBE_H_
#define KZ_TESTS_REMOVAL_REMOVAL_SCOPE_PROBE_H_

#include "KzSim/KzSimDb.h"
#include "removal/KzSimRemovalScope.h"

struct RemovalScopeProbe {
  template <typename Body>
  static void InOneRemoval(KZSimDb& db, Body body) {
    KZSimDb::RemovalScope scope(db);
    body();
  }
};

#endif  // KZ_TESTS_REMOVAL_REMOVAL_SCOPE_PROBE_H_
