// kzsim's subcommands of the request frame: attach.
#include <memory>

#include "KzSim/KzSim.h"
#include "kzsim_commands.h"

namespace kzhost {

namespace {

// attach: attaches to the install service of the host and disconnects: shows
// that the service answers and which service key reaches it.
CommandRun SetupAttach(CLI::App* sub) {
  auto server = std::make_shared<bool>(false);
  sub->add_flag("--server", *server, "attach to the Vurozir-side service (sLNSIMSERVER)");
  return [server](const ClientContext& context) {
    const std::string host = TargetHost(context);
    KZSim sim(true);
    sim.setRemotePlatformType(*server ? 1 : 4);
    if (!sim.handleNetworkOperations(0, 0, host.c_str(), true, true)) {
      CommandResult result;
      result.code = sim.getLastError();
      result.text = ErrorText(result.code);
      return result;
    }
    const char* service = *server ? "sLNSIMSERVER" : "sLNSIM";
    CommandResult result;
    if (context.json) {
      result.output = "{\"host\": " + JsonString(host) + ", \"service\": " + JsonString(service) +
                      ", \"attached\": true}";
    } else {
      result.output = "attached to " + std::string(service) + " on " + host;
    }
    return result;
  };
}

}  // namespace

const std::vector<ClientCommand>& FrameCommands() {
  static const std::vector<ClientCommand> commands = {
      {"attach", "attach to the install service of the host, then disconnect", SetupAttach},
  };
  return commands;
}

}  // namespace kzhost
