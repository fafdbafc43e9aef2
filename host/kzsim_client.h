// What every kzsim subcommand shares: the global options it is given, its
// outcome, the exchange of one request with a kzsimd (through the library's
// receive loop or through the host's dispatcher), failure results and JSON
// quoting. Subcommands live in one file per subsystem (kzsim_frame.cc,
// kzsim_info.cc, kzsim_install.cc, ...); replies are read and printed from
// their descriptions by kzsim_reply.h.
#ifndef KZ_HOST_KZSIM_CLIENT_H_
#define KZ_HOST_KZSIM_CLIENT_H_

#include <CLI/CLI.hpp>
#include <cstddef>
#include <functional>
#include <string>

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

// One subcommand: its name, a description, and a function that adds its own
// options to its CLI11 subcommand and returns the function that runs it.
struct ClientCommand {
  const char* name;
  const char* description;
  CommandRun (*setup)(CLI::App* sub);
};

// The host a command talks to: --host, else the Vurozir host of the
// instance's settings, else "127.0.0.1".
std::string TargetHost(const ClientContext& context);

// The catalogue text of an error code ("" when it has none).
std::string ErrorText(unsigned long code);

// A JSON string literal of `text`.
std::string JsonString(const std::string& text);

// A failed result with `code` and `text`; an empty `text` is the catalogue's
// text of the code, else a fixed sentence, so a failure line never ends in
// nothing.
CommandResult Failure(unsigned long code, const std::string& text = "");

// Adds the flag --dispatcher to `sub`: ask through the service's dispatcher
// instead of its receive loop.
void AddDispatcherFlag(CLI::App* sub, bool* dispatcher);

// One exchange with the Vurozir service of `host`: sends the request
// (`requestLen` bytes of `request`) through the library's receive loop (the
// installers' door) unless `dispatcher`, then through the host's dispatcher,
// and receives a reply of `replyType`. Returns what `read` makes of the
// reply (handed over while it is still held), or the failure of the network
// (0x40001fa for a refused or dropped connection, 0x40000bb otherwise).
CommandResult Exchange(const std::string& host, bool dispatcher, unsigned long requestType,
                       const void* request, size_t requestLen, unsigned long replyType,
                       const std::function<CommandResult(const char* reply)>& read);

}  // namespace kzhost

#endif  // KZ_HOST_KZSIM_CLIENT_H_
