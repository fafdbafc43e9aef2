#include "kzsim_commands.h"

#include <cstdio>
#include <memory>

#include "KzSim/KzSim.h"
#include "platform/ev.h"
#include "platform/kzpi.h"

namespace kzhost {

namespace {

// attach: attaches to the install service of the host and disconnects: shows
// that the service answers and which service key reaches it.
CommandRun SetupAttach(CLI::App* sub) {
  auto server = std::make_shared<bool>(false);
  sub->add_flag("--server", *server, "attach to the Vurozir-side service (sLNSIMSERVER)");
  return [server](const ClientContext& context) {
    CommandResult result;
    const std::string host = TargetHost(context);
    KZSim sim(true);
    sim.setRemotePlatformType(*server ? 1 : 4);
    if (!sim.handleNetworkOperations(0, 0, host.c_str(), true, true)) {
      result.code = sim.getLastError();
      result.text = ErrorText(result.code);
      return result;
    }
    const char* service = *server ? "sLNSIMSERVER" : "sLNSIM";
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

const std::vector<ClientCommand>& ClientCommands() {
  static const std::vector<ClientCommand> commands = {
      {"attach", "attach to the install service of the host, then disconnect", SetupAttach},
  };
  return commands;
}

std::string TargetHost(const ClientContext& context) {
  if (!context.host.empty()) return context.host;
  KZPI_PlatformBase vurozir(1);
  std::string host = vurozir.getVurozirrHostName();
  return host.empty() ? "127.0.0.1" : host;
}

std::string ErrorText(unsigned long code) {
  char text[1024];
  if (EvEvent::evPrintf(static_cast<uint32_t>(code), text, sizeof(text), 0) <= 0) return "";
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace kzhost
