// Removal of one agent type from a client (KZSimDb::markDeleteClientApplication).
#include "KzSim/KzSimDb.h"

// Placeholder: refuses every agent removal until it is written.
bool KZSimDb::markDeleteClientApplication(unsigned long, const char*, unsigned long, unsigned long,
                                          unsigned long, char**, DBtran*, unsigned long) {
  m_lastError = 0x4000149;
  return false;
}
