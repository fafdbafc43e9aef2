// kzsim's subcommands of the removal refusal checks: mk-assocs,
// nas-configured, can-uninstall, file-rep-sets.
#include <memory>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "kzsim_commands.h"
#include "kzsim_reply.h"
#include "platform/base/portability.h"

namespace kzhost {

namespace {

// The client's network host name and an agent type.
struct HostAgent {
  std::string host;
  unsigned long agent = 0;
};

std::shared_ptr<HostAgent> AddHostAgent(CLI::App* sub) {
  auto o = std::make_shared<HostAgent>();
  sub->add_option("--host", o->host, "the client's network host name")->required();
  sub->add_option("--agent", o->agent, "the agent (application) type")->required();
  return o;
}

// Points a request's owned name at `o->host` (alive for the exchange).
template <typename Request>
void PutHost(const HostAgent& o, Request* request) {
  request->ClientNetHostName = const_cast<char*>(o.host.c_str());
  request->ClientNameLen = static_cast<unsigned int>(o.host.size() + 1);
}

// mk-assocs: how many subclients of the agent have Marnock snapshot
// associations.
CommandRun SetupMKAssocs(CLI::App* sub) {
  auto o = AddHostAgent(sub);
  return [o](const ClientContext& context) {
    SIM_CheckMKSCAssocsReq_t request;
    request.AppType = o->agent;
    PutHost(*o, &request);
    return Ask(context, true, SIM_REQ_CheckForMKAssocs, request,
               {SIM_RSP_CheckForMKAssocs, 0x40000c8});
  };
}

// nas-configured: whether a NAS client is configured for a client.
CommandRun SetupNASConfigured(CLI::App* sub) {
  auto client = std::make_shared<std::string>();
  sub->add_option("--client", *client, "the client's short name")->required();
  return [client](const ClientContext& context) {
    SIM_ArchiveGroupPresentReq_t request;
    kzstrcpy(request.ClientName, client->c_str(), sizeof(request.ClientName));
    return Ask(context, true, SIM_REQ_NASClientConfigured, request,
               {SIM_RSP_NASClientConfigured, 0x40000c4, 100,
                "the Vurozir has no client with that short name"});
  };
}

// can-uninstall: whether the agent may be removed while NAS clients write
// through the client's MediaAgent storage (refused: 0x40001a4).
CommandRun SetupCanUninstall(CLI::App* sub) {
  auto o = AddHostAgent(sub);
  return [o](const ClientContext& context) {
    SIM_CheckIfNASCanBeUnInstalledReq_t request;
    request.AppType = o->agent;
    PutHost(*o, &request);
    return Ask(context, true, SIM_REQ_CheckIfZYRCanBeUnInstalled, request,
               {SIM_RSP_CheckIfZYRCanBeUnInstalled, 0x100000a});
  };
}

// file-rep-sets: the replication sets, pairs and recovery points that hold
// on to the client.
CommandRun SetupFileRepSets(CLI::App* sub) {
  auto o = AddHostAgent(sub);
  return [o](const ClientContext& context) {
    SIM_CheckForFileRepSetsReq_t request;
    request.AppType = static_cast<unsigned int>(o->agent);
    PutHost(*o, &request);
    return Ask(context, true, SIM_REQ_CheckForFileRepSets, request,
               {SIM_RSP_CheckForFileRepSets, 0x40001b7});
  };
}

}  // namespace

const std::vector<ClientCommand>& RemovalCommands() {
  static const std::vector<ClientCommand> commands = {
      {"mk-assocs", "how many subclients of an agent have Marnock snapshot associations",
       SetupMKAssocs},
      {"nas-configured", "whether a NAS client is configured for a client", SetupNASConfigured},
      {"can-uninstall",
       "whether NAS storage policies through the client's MediaAgent keep an agent",
       SetupCanUninstall},
      {"file-rep-sets", "the replication sets, pairs and recovery points that use a client",
       SetupFileRepSets},
  };
  return commands;
}

}  // namespace kzhost
