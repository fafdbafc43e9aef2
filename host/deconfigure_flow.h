// The console's de-configure: a platform of a client, or one agent, removed
// at the console's word, forced past what the removal requests would refuse
// for agents still installed. The library gives the removal; starting it
// forced is the host's, and lives here.
#ifndef KZ_HOST_DECONFIGURE_FLOW_H_
#define KZ_HOST_DECONFIGURE_FLOW_H_

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"

class EvEvent;

namespace kzhost {

// Removes platform PlatformType of the client named in `request`
// (ApplicationType 0; a hard delete, as the removal requests ask) or agent
// ApplicationType, with force de-configure on, in a transaction of its own.
// `reply` gets status 0 when the removal was committed (also when it failed
// with 50193, or found nothing to remove), or status 2 with the failing code
// and nothing written: 0x4000005 for a name that is empty or does not end in
// its field, 0x400000e when the transaction could not be started or
// committed, else the removal's code; a failure that the database's
// surroundings caused also carries the catalogue's text of the code with the
// database's own after it (an owned text: simFreeText). Events go through
// `ev` (may be null).
void RunDeConfigureClient(const KZH_DeConfigureClientReq_t& request,
                          KZH_DeConfigureClientRsp_t* reply, EvEvent* ev);

// The dispatcher's handler of KZH_REQ_DeConfigureClient on `session`: runs
// the de-configure and sends its reply. Whether the reply went out.
bool ServeDeConfigureClient(KZSim& session, void* request);

}  // namespace kzhost

#endif  // KZ_HOST_DECONFIGURE_FLOW_H_
