// kzsim's subcommands of installation: freshly-installed, config-dummy.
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

// config-dummy: configures or de-configures a dummy agent type of a client
// through the library's own initiator (the host's dispatcher serves it).
CommandRun SetupConfigDummy(CLI::App* sub) {
  struct Options {
    std::string client;
    int agent = 0;
    int pass = 0;
    bool configure = false;
    bool deconfigure = false;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's network host name")->required();
  sub->add_option("--agent", o->agent, "the dummy agent type")->required();
  sub->add_option("--pass", o->pass, "the number handed to the install-policy library")->required();
  auto* on = sub->add_flag("--configure", o->configure, "configure the agent type");
  auto* off = sub->add_flag("--deconfigure", o->deconfigure, "de-configure the agent type");
  on->excludes(off);
  return [o](const ClientContext& context) {
    if (o->configure == o->deconfigure) {
      return Failure(0x4000006, "Give one of --configure and --deconfigure.");
    }
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    std::string text;
    const unsigned long code = sim->initiateConfigDeConfigAppType(
        o->client, o->agent, o->pass, o->configure, TargetHost(context), text);
    if (code != 0) return Failure(code, text);
    CommandResult result;
    result.output =
        context.json ? std::string(R"({"configured": )") + (o->configure ? "true" : "false") + "}"
                     : (o->configure ? "configured" : "de-configured");
    return result;
  };
}

}  // namespace

const std::vector<ClientCommand>& InstallCommands() {
  static const std::vector<ClientCommand> commands = {
      {"freshly-installed",
       "whether a client was freshly installed on or before a release, and when it was upgraded",
       SetupFreshlyInstalled},
      {"config-dummy", "configure or de-configure a dummy agent type of a client",
       SetupConfigDummy},
  };
  return commands;
}

}  // namespace kzhost
