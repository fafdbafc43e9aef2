// kzsim's subcommands of address lists: network-interface, add-hosts-entry.
#include <cstdio>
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

// network-interface: the addresses, each with its host name, that the
// install service of the host lists for its own machine.
CommandRun SetupNetworkInterface(CLI::App*) {
  return [](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    std::unique_ptr<SIM_NetworkInterfaceRsp_t> reply(new (std::nothrow)
                                                         SIM_NetworkInterfaceRsp_t());
    if (!sim || !reply) return Failure(SIM_ERR_OUT_OF_MEMORY);
    if (!sim->initiateNetworkInterface(TargetHost(context).c_str(), reply.get())) {
      return Failure(sim->getLastError());
    }
    return PrintReply(SIM_RSP_NetworkInterface, reply.get(), context.json);
  };
}

// add-hosts-entry: asks the install service of the host to add an address
// and its host name to the machine's hosts file.
CommandRun SetupAddHostsEntry(CLI::App* sub) {
  struct Options {
    std::string address;
    std::string name;
    int number = 0;
    bool flag = false;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--address", o->address, "the address of the entry")->required();
  sub->add_option("--name", o->name, "the host name of the entry")->required();
  sub->add_option("--number", o->number, "the number sent with the entry");
  sub->add_flag("--flag", o->flag, "set the flag sent with the entry");
  return [o](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    int errorCode = 0;
    if (!sim->initiateHostsFileEntry(&o->address[0], &o->name[0], TargetHost(context).c_str(),
                                     o->number, o->flag, &errorCode)) {
      // The session's code is the failure; the peer's own code (its number
      // space, not the catalogue's) is told in the text.
      const unsigned long code = sim->getLastError();
      std::string text = ErrorText(code);
      if (errorCode != 0) {
        char note[64];
        std::snprintf(note, sizeof(note), "%sThe peer answered with its own error code 0x%x.",
                      text.empty() ? "" : " ", static_cast<unsigned int>(errorCode));
        text += note;
      }
      return Failure(code, text);
    }
    CommandResult result;
    result.output = context.json ? R"({"accepted": true})" : "accepted";
    return result;
  };
}

}  // namespace

const std::vector<ClientCommand>& AddressCommands() {
  static const std::vector<ClientCommand> commands = {
      {"network-interface", "the addresses and host names a machine's install service lists",
       SetupNetworkInterface},
      {"add-hosts-entry", "ask a machine's install service to add a hosts-file entry",
       SetupAddHostsEntry},
  };
  return commands;
}

}  // namespace kzhost
