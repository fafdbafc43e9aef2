// kzsim's subcommands of removal: the refusal checks (mk-assocs,
// nas-configured, can-uninstall, file-rep-sets), and the removals themselves
// (remove, deconfigure).
#include <memory>
#include <new>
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

constexpr unsigned long kErrInvalidArgument = 0x4000005;
// A failed removal that carries no code of its own.
constexpr unsigned long kErrFailed = 0x40001f9;

// What a removal names: the client, and either a platform or an agent.
struct RemovalOptions {
  std::string client;
  unsigned long clientId = 0;
  unsigned long platform = 0;
  unsigned long agent = 0;
  CLI::Option* platformOption = nullptr;
  CLI::Option* agentOption = nullptr;
};

void AddRemovalOptions(CLI::App* sub, RemovalOptions* o) {
  sub->add_option("--client", o->client, "the client's short name")->required();
  o->platformOption =
      sub->add_option("--platform", o->platform,
                      "the platform to remove: 4 base client, 2 MediaAgent, 1 the remaining one");
  o->agentOption = sub->add_option("--agent", o->agent, "the agent (application) type to remove");
}

// Fills the name, platform and application type of a removal request: an
// agent goes with the base-client platform. False with the failure for a
// name longer than its field (cut, it could name another client), or a
// missing or zero choice.
template <typename Request>
bool FillRemoval(const RemovalOptions& o, Request* request, CommandResult* failure) {
  if (o.client.empty() || o.client.size() >= sizeof(request->ClientName)) {
    *failure = Failure(kErrInvalidArgument, "--client must have 1 to " +
                                                std::to_string(sizeof(request->ClientName) - 1) +
                                                " characters");
    return false;
  }
  const bool byAgent = o.agentOption->count() > 0;
  if (byAgent == (o.platformOption->count() > 0) || (byAgent ? o.agent : o.platform) == 0) {
    *failure = Failure(kErrInvalidArgument, "Give one of --platform TYPE and --agent TYPE, not 0.");
    return false;
  }
  kzstrcpy(request->ClientName, o.client.c_str(), sizeof(request->ClientName));
  request->PlatformType = byAgent ? 4 : o.platform;
  request->ApplicationType = byAgent ? o.agent : 0;
  return true;
}

// A removal's success line: `word` alone, or {"<key>": true}.
CommandResult Removed(const ClientContext& context, const char* word, const char* key) {
  CommandResult result;
  result.output = context.json ? "{" + JsonString(key) + ": true}" : word;
  return result;
}

// remove: DeleteClient, the removal of a platform of a client (the client
// goes with its last platform) or of one agent, as an installer asks it.
CommandRun SetupRemove(CLI::App* sub) {
  auto o = std::make_shared<RemovalOptions>();
  AddRemovalOptions(sub, o.get());
  sub->add_option("--client-id", o->clientId, "the client's id (the name is then not read)");
  return [o](const ClientContext& context) {
    SIM_DeleteClientReq_t request;
    CommandResult failure;
    if (!FillRemoval(*o, &request, &failure)) return failure;
    request.ClientId = o->clientId;
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    SIM_DeleteClientRsp_t reply;
    const std::string host = TargetHost(context);
    if (!sim->initiateDeleteClient(&request, &reply, host.c_str())) {
      const unsigned long code = sim->getLastError();
      return Failure(code != 0 ? code : kErrFailed);
    }
    return Removed(context, "removed", "removed");
  };
}

// deconfigure: the console's de-configure of a platform or an agent of a
// client, forced past the agents still installed.
CommandRun SetupDeConfigure(CLI::App* sub) {
  auto o = std::make_shared<RemovalOptions>();
  AddRemovalOptions(sub, o.get());
  return [o](const ClientContext& context) {
    KZH_DeConfigureClientReq_t request;
    CommandResult failure;
    if (!FillRemoval(*o, &request, &failure)) return failure;
    CommandResult result = Ask(context, true, KZH_REQ_DeConfigureClient, request,
                               {KZH_RSP_DeConfigureClient, kErrFailed});
    return result.code != 0 ? result : Removed(context, "de-configured", "deconfigured");
  };
}

// configured-sc: how many storage-policy associations of an agent's
// subclients on a client are usable and how many are not, through the
// library's own initiator.
CommandRun SetupConfiguredSC(CLI::App* sub) {
  struct Options {
    std::string host;
    int agent = 0;
    std::string instance;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--host", o->host, "the client's network host name")->required();
  sub->add_option("--agent", o->agent, "the agent (application) type")->required();
  sub->add_option("--instance", o->instance, "count one instance only (default: every one)");
  return [o](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    int valid = 0;
    int invalid = 0;
    if (!sim->initiateCheckForConfiguredSC(o->agent, o->host.c_str(), TargetHost(context).c_str(),
                                           valid, invalid, o->instance.c_str())) {
      return Failure(sim->getLastError());
    }
    SIM_CheckConfSCRsp_t reply;
    reply.ValidCount = static_cast<unsigned int>(valid);
    reply.InvalidCount = static_cast<unsigned int>(invalid);
    return PrintReply(SIM_RSP_CheckForConfiguredSC, &reply, context.json);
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
      {"remove", "remove a platform of a client (the client with its last one) or one agent",
       SetupRemove},
      {"deconfigure", "the console's forced de-configure of a platform or an agent of a client",
       SetupDeConfigure},
      {"configured-sc",
       "how many storage-policy associations of an agent's subclients are usable and how many not",
       SetupConfiguredSC},
  };
  return commands;
}

}  // namespace kzhost
