// kzsim's subcommands of a client's registration on the Vurozir:
// virtual-client, installed-on-vurozir.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "kzsim_commands.h"
#include "kzsim_reply.h"

namespace kzhost {

namespace {

// virtual-client: reads, sets (--set) or clears (--clear) the virtual-client
// mark of a client through the library's own initiator.
CommandRun SetupVirtualClient(CLI::App* sub) {
  struct Options {
    std::string client;
    bool set = false;
    bool clear = false;
  };
  // CLI11 stores the parsed values through references into this struct, long after this function
  // has returned. The returned lambda therefore copies the shared pointer, which keeps the struct
  // alive until the command runs.
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's network host name")->required();
  auto* on = sub->add_flag("--set", o->set, "make the client a virtual client");
  auto* off = sub->add_flag("--clear", o->clear, "make the client a physical client");
  // Giving both flags is a parse error, so at most one of set and clear is true below.
  on->excludes(off);
  return [o](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    // Holds the wanted mark going in and the printed mark coming out. With --set the call gets
    // (true, true), with --clear (true, false), and with neither flag (false, false), which only
    // reads.
    bool isVirtual = o->set;
    std::string text;
    const unsigned long code = sim->initiateSetGetVirtualClientProp(
        o->client, TargetHost(context), o->set || o->clear, isVirtual, text);
    if (code != 0) return Failure(code, text);
    SIM_SetOrGetVirtualClientPropRsp_t reply;
    reply.IsVirtual = isVirtual ? 1 : 0;
    return PrintReply(SIM_RSP_SetOrGetVirtualClientProp, &reply, context.json);
  };
}

// installed-on-vurozir: whether the Vurozir holds an agent type of a client
// installed, through the library's own initiator.
CommandRun SetupInstalledOnVurozir(CLI::App* sub) {
  struct Options {
    std::string client;
    long agent = 0;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's network host name")->required();
  sub->add_option("--agent", o->agent, "the agent type")->required();
  return [o](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    std::string host = TargetHost(context);
    bool installed = false;
    // A false return means the check itself failed; "not installed" is a success with installed
    // left false. The initiator takes the names as writable char pointers, hence &s[0] and the
    // local copy of the host.
    if (!sim->initiateCheckIfInstalledOnCS(o->agent, &o->client[0], &host[0], installed)) {
      return Failure(sim->getLastError());
    }
    // The answer is put into the reply structure so that PrintReply can format it from the
    // message's field description, as text or JSON.
    SIM_CheckIfInstalledOnCSRsp_t reply;
    reply.Installed = installed ? 1 : 0;
    return PrintReply(SIM_RSP_CheckIfInstalledOnCS, &reply, context.json);
  };
}

}  // namespace

const std::vector<ClientCommand>& RegistrationCommands() {
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const std::vector<ClientCommand> commands = {
      {"virtual-client", "read, set or clear the virtual-client mark of a client",
       SetupVirtualClient},
      {"installed-on-vurozir", "whether the Vurozir holds an agent type of a client installed",
       SetupInstalledOnVurozir},
  };
  return commands;
}

}  // namespace kzhost
