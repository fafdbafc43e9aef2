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

// A request about agent type --agent of the client with network host name
// --host, sent to the dispatcher and read as `reading` says.
template <typename Request>
CommandRun SetupHostAgent(CLI::App* sub, unsigned long type, ReplyReading reading) {
  struct Options {
    std::string host;
    unsigned long agent = 0;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--host", o->host, "the client's network host name")->required();
  sub->add_option("--agent", o->agent, "the agent (application) type")->required();
  return [o, type, reading](const ClientContext& context) {
    Request request;
    request.AppType = static_cast<decltype(request.AppType)>(o->agent);
    // The name stays alive in the options for the exchange.
    request.ClientNetHostName = const_cast<char*>(o->host.c_str());
    request.ClientNameLen = static_cast<unsigned int>(o->host.size() + 1);
    return Ask(context, true, type, request, reading);
  };
}

// mk-assocs: how many subclients of the agent have Marnock snapshot
// associations.
CommandRun SetupMKAssocs(CLI::App* sub) {
  return SetupHostAgent<SIM_CheckMKSCAssocsReq_t>(sub, SIM_REQ_CheckForMKAssocs,
                                                  {SIM_RSP_CheckForMKAssocs, 0x40000c8});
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
  return SetupHostAgent<SIM_CheckIfNASCanBeUnInstalledReq_t>(
      sub, SIM_REQ_CheckIfZYRCanBeUnInstalled, {SIM_RSP_CheckIfZYRCanBeUnInstalled, 0x100000a});
}

// file-rep-sets: the replication sets, pairs and recovery points that hold
// on to the client.
CommandRun SetupFileRepSets(CLI::App* sub) {
  return SetupHostAgent<SIM_CheckForFileRepSetsReq_t>(sub, SIM_REQ_CheckForFileRepSets,
                                                      {SIM_RSP_CheckForFileRepSets, 0x40001b7});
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
