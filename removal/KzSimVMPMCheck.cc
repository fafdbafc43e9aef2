// The virtual-to-physical map's say on a removal (KZSimDb::CheckForVMPMAssociatons).
#include "KzSim/KzSimDb.h"

// Placeholder: lets every removal go on until the check is written.
int KZSimDb::CheckForVMPMAssociatons(int, int, int, int, bool, bool& bCanUnInstall, DBtran*) {
  bCanUnInstall = true;
  return 0;
}
