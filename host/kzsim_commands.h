// The subcommands of kzsim. Each runs one client-side request against a
// kzsimd (or one exported entry point) and reports its result.
//
// A subcommand is one entry of the table in kzsim_commands.cc: its name, a
// description, and a function that adds its own options to its CLI11
// subcommand and returns the function that runs it.
#ifndef KZ_HOST_KZSIM_COMMANDS_H_
#define KZ_HOST_KZSIM_COMMANDS_H_

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace kzhost {

// What every subcommand is given (the global options).
struct ClientContext {
  std::string home;
  std::string instance;
  std::string host;  // the kzsimd host; "" when not given
  bool json = false;
};

// The outcome of a subcommand: code 0 with what to print, or the failing
// code and its text.
struct CommandResult {
  unsigned long code = 0;
  std::string text;    // failure text
  std::string output;  // printed on success (already JSON with --json)
};

using CommandRun = std::function<CommandResult(const ClientContext&)>;

struct ClientCommand {
  const char* name;
  const char* description;
  // Adds the command's options to `sub` and returns its run function.
  CommandRun (*setup)(CLI::App* sub);
};

// The table of subcommands.
const std::vector<ClientCommand>& ClientCommands();

// The host a command talks to: --host, else the Vurozir host of the
// instance's settings, else "127.0.0.1".
std::string TargetHost(const ClientContext& context);

// The catalogue text of an error code ("" when it has none).
std::string ErrorText(unsigned long code);

// A JSON string literal of `text`.
std::string JsonString(const std::string& text);

}  // namespace kzhost

#endif  // KZ_HOST_KZSIM_COMMANDS_H_
