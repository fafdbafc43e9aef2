// The host's install request (KZH_REQ_InstallClient) as an installer fills
// it, for the programs that send it.
#ifndef KZ_HOST_INSTALL_REQUEST_H_
#define KZ_HOST_INSTALL_REQUEST_H_

#include <string>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"

namespace kzhost {

// The request that registers the client `client` of the machine `host`
// (OS id `osId`, release id `releaseId`) with `agents`; agents past
// KZH_MAX_INSTALL_AGENTS and names past their fields are cut off.
inline KZH_InstallClientReq_t InstallRequest(const std::string& client, const std::string& host,
                                             unsigned long osId, unsigned long releaseId,
                                             const std::vector<unsigned long>& agents) {
  KZH_InstallClientReq_t request;
  kzstrcpy(request.ClientName, client.c_str(), sizeof(request.ClientName));
  kzstrcpy(request.HostName, host.c_str(), sizeof(request.HostName));
  request.OsId = osId;
  request.ReleaseId = releaseId;
  for (unsigned long type : agents) {
    if (request.AgentCount == KZH_MAX_INSTALL_AGENTS) break;
    request.AppTypes[request.AgentCount++] = type;
  }
  return request;
}

}  // namespace kzhost

#endif  // KZ_HOST_INSTALL_REQUEST_H_
