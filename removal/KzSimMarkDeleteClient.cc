// Removal of a client's platforms and of the client (KZSimDb::markDeleteClient).
#include <string>

#include "KzSim/KzSimDb.h"

// Placeholders: refuse every platform removal until it is written.
bool KZSimDb::markDeleteClient(unsigned long, const char*, unsigned long, char**, bool, DBtran*,
                               unsigned long) {
  m_lastError = 0x40000c7;
  return false;
}

int KZSimDb::setUAAsUninstalled(unsigned long, DBtran*, std::string& message) {
  message = "not available";
  return -1;
}

bool KZSimDb::areAllZYRsMarkedDeleted(unsigned long, unsigned long, const char*, DBtran*) {
  return false;
}

unsigned long KZSimDb::deConfigAllDummyAppTypes(unsigned long, unsigned long, const char*, DBtran*) {
  return 0xFFFFFFFFul;
}
