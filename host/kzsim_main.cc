// kzsim: the command-line client of the install manager. Each subcommand
// runs one request against a kzsimd and prints the reply; on failure it
// prints the error code and its text and exits with status 1.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "kzsim_commands.h"
#include "platform/net/CKzNetwork.h"
#include "platform/ev/log_file.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"

int main(int argc, char** argv) {
  CLI::App app{"kzsim: command-line client of the install manager"};
  app.require_subcommand(1);
  kzhost::ClientContext context;
  context.instance = "Instance001";
  app.add_option("--home", context.home, "installation home (default: $KZ_HOME, else ./var)");
  app.add_option("--instance", context.instance, "installation instance")->capture_default_str();
  app.add_option("--host", context.host,
                 "host of the kzsimd (default: the instance's Vurozir host, else 127.0.0.1)");
  app.add_flag("--json", context.json, "print the result as JSON");

  std::vector<std::pair<CLI::App*, kzhost::CommandRun>> runs;
  for (const kzhost::ClientCommand& command : kzhost::ClientCommands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.description);
    // Options of kzsim itself (--json, --home, ...) may also follow the subcommand.
    sub->fallthrough();
    runs.emplace_back(sub, command.setup(sub));
  }
  CLI11_PARSE(app, argc, argv);

  if (!context.home.empty()) kzplatform::SetHome(context.home);
  KZPI_Focus::setFocus(context.instance.c_str());
  for (auto& run : runs) {
    if (!run.first->parsed()) continue;
    kzhost::CommandResult result = run.second(context);
    // Whatever the subcommand made of a failed attach, a key that kept it
    // out is said plainly.
    if (result.code != 0 && CKzNetwork::LastAttachKeyFailure() != 0) {
      result.text = CKzNetwork::LastAttachKeyFailure() == kzplatform::kNetKeyUnreadable
                        ? "not allowed to talk to this instance: its key could not be read"
                        : "not allowed to talk to this instance: its key was refused";
    }
    if (result.code != 0) {
      if (context.json) {
        char code[32];
        std::snprintf(code, sizeof(code), "0x%lx", result.code);
        std::printf("{\"error\": \"%s\", \"text\": %s}\n", code,
                    kzhost::JsonString(result.text).c_str());
      }
      // Names and texts from the database reach the terminal with their
      // control characters escaped; JSON escapes its own.
      std::fprintf(stderr, "kzsim: %s failed with error 0x%lx: %s\n", run.first->get_name().c_str(),
                   result.code, kzplatform::ControlsEscaped(result.text).c_str());
      return 1;
    }
    if (!result.output.empty()) {
      std::printf("%s\n", context.json ? result.output.c_str()
                                        : kzplatform::ControlsEscaped(result.output).c_str());
    }
    return 0;
  }
  return 1;
}
