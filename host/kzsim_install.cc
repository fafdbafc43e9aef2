// kzsim's subcommands of installation: freshly-installed.
#include <memory>
#include <new>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "kzsim_commands.h"
#include "kzsim_reply.h"

namespace kzhost {

namespace {

// freshly-installed: whether a client was freshly installed on or before a
// release, and when it was upgraded past it. Through the dispatcher it runs
// the library's own initiator.
CommandRun SetupFreshlyInstalled(CLI::App* sub) {
  struct Options {
    std::string client;
    unsigned long release = 0;
    bool dispatcher = false;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's name")->required();
  sub->add_option("--release", o->release, "the release id (9 for 5.0 ... 14 for 9.0)")->required();
  AddDispatcherFlag(sub, &o->dispatcher);
  return [o](const ClientContext& context) {
    if (o->dispatcher) {
      std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
      if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
      SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t reply;
      std::string text;
      if (!sim->initiateIsClientFreshlyInstalledOnOrBeforeRelease(
              o->client.c_str(), o->release, TargetHost(context).c_str(), &reply, &text)) {
        return Failure(sim->getLastError(), text);
      }
      return PrintReply(SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease, &reply, context.json);
    }
    SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t request;
    request.ClientName = const_cast<char*>(o->client.c_str());
    request.ReleaseId = o->release;
    return Ask(context, false, SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease, request,
               {SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease, 0x4000095});
  };
}

}  // namespace

const std::vector<ClientCommand>& InstallCommands() {
  static const std::vector<ClientCommand> commands = {
      {"freshly-installed",
       "whether a client was freshly installed on or before a release, and when it was upgraded",
       SetupFreshlyInstalled},
  };
  return commands;
}

}  // namespace kzhost
