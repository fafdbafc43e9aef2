// kzsim's subcommands of the information requests: os-lookup,
// system-os-lookup, release-version.
#include <memory>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "kzsim_commands.h"
#include "kzsim_reply.h"
#include "platform/base/portability.h"
#include "platform/db/db_errors.h"

namespace kzhost {

namespace {

// The OS facts a command was given: an id, or texts (the local machine's
// when none is given).
struct OSOptions {
  unsigned long id = 0;
  std::string name, osVersion, release, machine;
  bool dispatcher = false;
};

void AddOSOptions(CLI::App* sub, OSOptions* o, const char* idHelp) {
  sub->add_option("--id", o->id, idHelp);
  sub->add_option("--name", o->name, "the OS name the machine reports (systemName)");
  sub->add_option("--os-version", o->osVersion, "the OS version it reports (osVersion)");
  sub->add_option("--release", o->release, "the OS release it reports (release)");
  sub->add_option("--machine", o->machine, "the hardware it reports (machine)");
}

// Fills the request's OS id, or its OS facts: the given texts, or the local
// machine's. False (with the code) when the local facts cannot be read.
template <typename Request>
bool FillOSRequest(const OSOptions& o, unsigned long Request::*id, Request* request,
                   unsigned long* code) {
  SIM_OS_Info_t* info = &request->osInfo;
  if (o.id != 0) {
    request->*id = o.id;
  } else if (o.name.empty() && o.osVersion.empty() && o.release.empty() && o.machine.empty()) {
    KZSim sim;
    if (!sim.getLocalOSInfo(info)) {
      *code = sim.getLastError();
      return false;
    }
  } else {
    kzstrcpy(info->systemName, o.name.c_str(), sizeof(info->systemName));
    kzstrcpy(info->osVersion, o.osVersion.c_str(), sizeof(info->osVersion));
    kzstrcpy(info->release, o.release.c_str(), sizeof(info->release));
    kzstrcpy(info->machine, o.machine.c_str(), sizeof(info->machine));
  }
  return true;
}

// os-lookup: the Vurozir's OS record of an OS id or of reported OS facts.
CommandRun SetupOSLookup(CLI::App* sub) {
  auto o = std::make_shared<OSOptions>();
  AddOSOptions(sub, o.get(), "look the OS up by its id");
  AddDispatcherFlag(sub, &o->dispatcher);
  return [o](const ClientContext& context) {
    SIM_OSLookupReq_t request;
    unsigned long code = 0;
    if (!FillOSRequest(*o, &SIM_OSLookupReq_t::osId, &request, &code)) return Failure(code);
    return Ask(context, o->dispatcher, SIM_REQ_OSLookup, request,
               {SIM_RSP_OSLookup, 0x400000a, 0x400000a,
                "the Vurozir has no operating system for the request"});
  };
}

// system-os-lookup: the system-OS (OS and hardware) ids of an id or of
// reported OS facts; the host's dispatcher serves it.
CommandRun SetupSystemOSLookup(CLI::App* sub) {
  auto o = std::make_shared<OSOptions>();
  AddOSOptions(sub, o.get(), "look the system OS up by its id");
  return [o](const ClientContext& context) {
    SIM_SystemOSLookupReq_t request;
    unsigned long code = 0;
    if (!FillOSRequest(*o, &SIM_SystemOSLookupReq_t::systemOSId, &request, &code)) {
      return Failure(code);
    }
    return Ask(context, true, SIM_REQ_SystemOSLookup, request,
               {SIM_RSP_SystemOSLookup, 0x400000a, 0x400000a,
                "the Vurozir has no system OS for the request"});
  };
}

// release-version: the Vurozir's software release. The receive loop's "no
// row" is its database reader's own code, which the catalogue does not hold.
CommandRun SetupReleaseVersion(CLI::App* sub) {
  auto dispatcher = std::make_shared<bool>(false);
  AddDispatcherFlag(sub, dispatcher.get());
  return [dispatcher](const ClientContext& context) {
    return Ask(context, *dispatcher, SIM_REQ_GetCSReleaseVersion, SIM_GetCSReleaseVersionReq_t(),
               {SIM_RSP_GetCSReleaseVersion, 0x40001f9, kzdb::kNoRow,
                "the Vurozir found no install record of its software in the management "
                "database"});
  };
}

}  // namespace

const std::vector<ClientCommand>& InfoCommands() {
  static const std::vector<ClientCommand> commands = {
      {"os-lookup", "the Vurozir's operating-system record of an OS id or of OS facts",
       SetupOSLookup},
      {"system-os-lookup", "the Vurozir's system-OS ids of an id or of OS facts",
       SetupSystemOSLookup},
      {"release-version", "the Vurozir's software release", SetupReleaseVersion},
  };
  return commands;
}

}  // namespace kzhost
