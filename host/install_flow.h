// The host's install flow: what an installer asks the Vurozir when it has put
// a client's software on a machine. The library gives the steps (client
// validity, patch location, the registration of each agent, the end of the
// pre-configuration); their order is the host's, and lives here.
#ifndef KZ_HOST_INSTALL_FLOW_H_
#define KZ_HOST_INSTALL_FLOW_H_

#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"

class EvEvent;

namespace kzhost {

// Installs the client of `request` with its agents, in one transaction of
// its own: the client's names are checked before anything is written, a new
// client gets its row, base-client platform and release, the patch location
// is recorded, each agent is registered (its application ids, subclients and
// storage policy; a re-install brings back what a removal marked deleted,
// the client itself included), a platform package records its platform, and
// the pre-configuration ends with its event and the commit, or the rollback
// of everything on any failure. A storage policy given must be one of the
// database's (ids 0 and 1 mean none and are refused). `reply` gets status 0 with the
// client id and what each agent's registration made (an owned list:
// FreeInstallClientRsp), or status 2 with the failing code and its text
// (HostFailureText).
// Events go through `ev` (may be null).
void RunInstallClient(const KZH_InstallClientReq_t& request, KZH_InstallClientRsp_t* reply,
                      EvEvent* ev);

// The failure text of a host request that failed with `code`: `own` when a
// step gave one, else the catalogue's text of the code; followed by the
// database's own text of what stopped it ("database or disk is full"), when
// one was noted on this thread since the request began and `own` does not
// already say it.
std::string HostFailureText(unsigned long code, const std::string& own);

// Releases what RunInstallClient allocated in `reply`.
void FreeInstallClientRsp(KZH_InstallClientRsp_t* reply);

// The dispatcher's handler of KZH_REQ_InstallClient on `session`: runs the
// flow and sends its reply. Whether the reply went out.
bool ServeInstallClient(KZSim& session, void* request);

}  // namespace kzhost

#endif  // KZ_HOST_INSTALL_FLOW_H_
