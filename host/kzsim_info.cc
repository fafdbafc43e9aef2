// kzsim's subcommands of the information requests: os-lookup,
// system-os-lookup, release-version, host-name-info, set-host-name,
// client-id, valid-client, netware-clients, oem-info, oem-info-v2,
// job-status, installed-clients, tessary-name, vurozir-info,
// client-info-list; client-info,
// client-patches, client-time-zone, os-sp-info, index-cache-user,
// set-index-cache-dir; tessary, tessary-info.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimClientLists.h"
#include "KzSim/KzSimTypeDefs.h"
#include "kzsim_commands.h"
#include "kzsim_reply.h"
#include "platform/base/portability.h"
#include "platform/db/db_errors.h"
#include "platform/pi/kzpi.h"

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

// A name as the owned text of a request (pointing at `text`, which must
// outlive the exchange).
void SetText(const std::string& text, char** ptr, unsigned int* len) {
  *ptr = const_cast<char*>(text.c_str());
  *len = static_cast<unsigned int>(text.size() + 1);
}

// The short and host names of a client-name request.
struct NameOptions {
  std::string client, host;
  unsigned long operation = 0;
};

void AddNameOptions(CLI::App* sub, NameOptions* o) {
  sub->add_option("--client", o->client, "the client's short name")->required();
  sub->add_option("--host", o->host, "the client's network host name")->required();
}

// host-name-info: whether a short name and a host name may be used for a
// (re)installation, the names to use and the name code (-1 to 5).
CommandRun SetupHostNameInfo(CLI::App* sub) {
  auto o = std::make_shared<NameOptions>();
  AddNameOptions(sub, o.get());
  return [o](const ClientContext& context) {
    SIM_GetClientNameInfoReq_t request;
    SetText(o->client, &request.ShortName, &request.ShortNameLen);
    SetText(o->host, &request.HostName, &request.HostNameLen);
    return Ask(context, true, SIM_REQ_GetHostNameInfo, request,
               {SIM_RSP_GetHostNameInfo, 0x40000c4});
  };
}

// set-host-name: renames a client on the Vurozir (operation 1 sets the host
// name of the client with the short name, 2 the short name of the client
// with the host name).
CommandRun SetupSetHostName(CLI::App* sub) {
  auto o = std::make_shared<NameOptions>();
  AddNameOptions(sub, o.get());
  sub->add_option("--operation", o->operation,
                  "1: set the host name of --client; 2: set the short name of --host")
      ->required();
  return [o](const ClientContext& context) {
    SIM_SetClientNameInfoReq_t request;
    SetText(o->client, &request.ShortName, &request.ShortNameLen);
    SetText(o->host, &request.HostName, &request.HostNameLen);
    request.Operation = o->operation;
    CommandResult result =
        Ask(context, true, SIM_REQ_SetHostNameInfo, request, {SIM_RSP_SetHostNameInfo, 0x40000c4});
    // The reply carries nothing but its outcome: say what was asked.
    if (result.code == 0) {
      const std::string op = std::to_string(o->operation);
      result.output = context.json
                          ? "{\"operation\": " + op + ", \"shortName\": " + JsonString(o->client) +
                                ", \"hostName\": " + JsonString(o->host) + "}"
                          : "operation " + op + ", shortName \"" + o->client + "\", hostName \"" +
                                o->host + "\"";
    }
    return result;
  };
}

// client-id: the client id of a network host name.
CommandRun SetupClientId(CLI::App* sub) {
  auto host = std::make_shared<std::string>();
  sub->add_option("--host", *host, "the client's network host name")->required();
  return [host](const ClientContext& context) {
    SIM_GetClientIdReq_t request;
    SetText(*host, &request.HostName, &request.HostNameLen);
    return Ask(context, true, SIM_REQ_GetClientIdFromHostName, request,
               {SIM_RSP_GetClientIdFromHostName, 0x4000091});
  };
}

// valid-client: whether a client is known in the Tessary (lastError 50193:
// it is not), and how many application ids of an agent type it has.
CommandRun SetupValidClient(CLI::App* sub) {
  struct Options {
    std::string client;
    unsigned long platform = 0, agent = 0;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's short name")->required();
  sub->add_option("--platform", o->platform,
                  "platform types the client must have (1 Vurozir, 2 MediaAgent, 4 base client; "
                  "0 any)")
      ->required();
  sub->add_option("--agent", o->agent, "count the application ids of this agent type");
  return [o](const ClientContext& context) {
    SIM_ValidClientReq_t request;
    kzstrcpy(request.ClientName, o->client.c_str(), sizeof(request.ClientName));
    request.PlatformType = o->platform;
    request.ApplicationType = o->agent;
    return Ask(context, true, SIM_REQ_ValidClient, request, {SIM_RSP_ValidClient, 0x40000c4});
  };
}

// netware-clients: the names of the clients on a NetWare operating system.
CommandRun SetupNetwareClients(CLI::App*) {
  return [](const ClientContext& context) {
    SIM_GetAllNetwareClientNamesReq_t request;
    request.ListKind = 1;
    return Ask(context, true, SIM_REQ_GetAllNetwareClientNames, request,
               {SIM_RSP_GetAllNetwareClientNames, 0x4000197});
  };
}

// ---- Client information requests: the initiators ask the machine --host
// (as this instance's management database knows it, where they look it up)
// about its platform class --platform.

// What a client information request names.
struct MachineOptions {
  std::string host;
  unsigned long platform = 0;
  unsigned long agent = 0;
  std::string user;
  bool set = false;
  bool passwordStdin = false;
  std::string directory;
};

// The failure an initiator left on `sim`: the asked machine lacking the
// platform class is said so, the catalogue's text being about the Vurozir;
// so is a directory the media agent's settings refused.
CommandResult MachineFailure(const KZSim& sim) {
  const unsigned long code = sim.getLastError();
  if (code == SIM_ERR_NO_VALID_PLATFORM) {
    return Failure(code, "the machine asked has no platform of that type installed");
  }
  if (code == kzplatform::kPiWriteFailed) {
    return Failure(code, "the media agent's settings refused the directory");
  }
  return Failure(code);
}

// A subcommand that fills a `Request` from its options (--host and
// --platform, and what `fill` reads), runs `initiate` with it on a new
// session and prints its `Reply` (of message type `replyType`).
template <typename Request, typename Reply>
CommandRun AskMachine(CLI::App* sub, std::shared_ptr<MachineOptions> o, unsigned long replyType,
                      void (*fill)(const MachineOptions&, Request*),
                      int (KZSim::*initiate)(KZPI_PlatformBase*, Request&, Reply&, const char*)) {
  sub->add_option("--host", o->host, "the machine's network host name")->required();
  sub->add_option("--platform", o->platform,
                  "the platform class asked about (1 Vurozir, 2 MediaAgent, 4 base client)")
      ->required();
  return [o, replyType, fill, initiate](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    std::unique_ptr<Request> request(new (std::nothrow) Request());
    std::unique_ptr<Reply> reply(new (std::nothrow) Reply());
    if (!sim || !request || !reply) return Failure(SIM_ERR_OUT_OF_MEMORY);
    KZPI_PlatformBase platform(4);
    fill(*o, request.get());
    const int done = ((*sim).*initiate)(&platform, *request, *reply, o->host.c_str());
    // A password to set is kept no longer than needed.
    std::memset(static_cast<void*>(request.get()), 0, sizeof(Request));
    if (!done) return MachineFailure(*sim);
    // Texts a reply points at live in the session: printed while it lives.
    return PrintReply(replyType, reply.get(), context.json);
  };
}

// client-info: the installation directories of a platform class of a
// machine, asked with the version its release understands.
CommandRun SetupClientInfo(CLI::App* sub) {
  return AskMachine<SIM_GetClientInfoV2Req_t, SIM_GetClientInfoV2Rsp_t>(
      sub, std::make_shared<MachineOptions>(), SIM_RSP_GetClientInfoV2,
      [](const MachineOptions& opt, SIM_GetClientInfoV2Req_t* r) {
        r->RemotePlatformType = opt.platform;
      },
      &KZSim::initiateGetClientInfo);
}

// client-patches: the patch list of an agent type (0: the platform's own) of
// a platform class of a machine.
CommandRun SetupClientPatches(CLI::App* sub) {
  auto o = std::make_shared<MachineOptions>();
  sub->add_option("--agent", o->agent, "the agent (application) type; 0 the platform's own");
  return AskMachine<SIM_GetClientInfoReq_t, SIM_GetClientPatchInfoRsp_t>(
      sub, o, SIM_RSP_GetClientPatchInfo,
      [](const MachineOptions& opt, SIM_GetClientInfoReq_t* r) {
        r->RemotePlatformType = opt.platform;
        r->RemoteAppType = opt.agent;
      },
      &KZSim::initiateGetClientPatchInfo);
}

// client-time-zone: the time zone of a machine. This system's own service
// never answers it: the command then fails at the reply limit.
CommandRun SetupClientTimeZone(CLI::App* sub) {
  return AskMachine<SIM_GetClientInfoReq_t, SIM_GetClientTimeZoneInfoRsp_t>(
      sub, std::make_shared<MachineOptions>(), SIM_RSP_GetClientTimeZoneInfo,
      [](const MachineOptions& opt, SIM_GetClientInfoReq_t* r) {
        r->RemotePlatformType = opt.platform;
      },
      &KZSim::initiateGetClientTimeZoneInfo);
}

// os-sp-info: the operating system and service pack of a machine.
CommandRun SetupOSandSPInfo(CLI::App* sub) {
  return AskMachine<SIM_OSandSPinfoReq_t, SIM_OSandSPinfoRsp_t>(
      sub, std::make_shared<MachineOptions>(), SIM_RSP_GetOSandSPInfo,
      [](const MachineOptions& opt, SIM_OSandSPinfoReq_t* r) {
        r->RemotePlatformType = opt.platform;
      },
      &KZSim::initiateGetOSandSPInfo);
}

// index-cache-user: the index-cache user of a media agent, or with --set the
// user to keep (its password read from the first line of standard input with
// --password-stdin, so that it shows in no command line).
CommandRun SetupIndexCacheUser(CLI::App* sub) {
  auto o = std::make_shared<MachineOptions>();
  sub->add_flag("--set", o->set, "have the media agent keep --user and the password");
  sub->add_option("--user", o->user, "the index-cache user name to set");
  sub->add_flag("--password-stdin", o->passwordStdin,
                "read the password to set from the first line of standard input");
  return AskMachine<SIM_GetMAIndexCacheUserInfoReq_t, SIM_GetMAIndexCacheUserInfoRsp_t>(
      sub, o, SIM_RSP_GetMAIndexCacheUserInfo,
      [](const MachineOptions& opt, SIM_GetMAIndexCacheUserInfoReq_t* r) {
        r->RemotePlatformType = opt.platform;
        r->SetFlag = opt.set ? 1 : 0;
        if (!opt.set) return;
        kzstrcpy(r->UserName, opt.user.c_str(), sizeof(r->UserName));
        std::string password;
        if (opt.passwordStdin) std::getline(std::cin, password);
        kzstrcpy(r->Password, password.c_str(), sizeof(r->Password));
        std::fill(password.begin(), password.end(), '\0');
      },
      &KZSim::initiateGetMAindexCacheUserInfo);
}

// set-index-cache-dir: has a media agent keep a directory as its index cache.
CommandRun SetupSetIndexCacheDir(CLI::App* sub) {
  auto o = std::make_shared<MachineOptions>();
  sub->add_option("--host", o->host, "the media agent's network host name")->required();
  sub->add_option("--directory", o->directory, "the index-cache directory")->required();
  return [o](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    if (!sim->initiateSetMAIndexCacheDirInRegistry(o->directory, o->host)) {
      return MachineFailure(*sim);
    }
    // The reply carries nothing but its outcome: say what was set.
    CommandResult result;
    result.output = context.json ? "{\"indexCacheDir\": " + JsonString(o->directory) + "}"
                                 : "indexCacheDir " + JsonString(o->directory);
    return result;
  };
}

// ---- OEM information, job status and the installed-client count, each
// through its client-side initiator in the library; the answer is printed
// from the reply's description.

// A failed request that carries no code of its own.
constexpr unsigned long kErrFailed = 0x40001f9;
// The code of an OEM reply whose Vurozir has no "GetOEMInfo" entry.
constexpr unsigned long kNoOEMEntry = ~0UL;

// The failure an initiator left on `sim`, with `text` when it has one.
CommandResult InitiatorFailure(const KZSim& sim, const std::string& text = "") {
  const unsigned long code = sim.getLastError();
  return Failure(code != 0 ? code : kErrFailed, text);
}

// oem-info and oem-info-v2: the Vurozir's OEM id and name (and, in V2, its
// flag).
template <bool kV2>
CommandRun SetupOEMInfo(CLI::App*) {
  return [](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    int oemId = 0;
    bool oemFlag = false;
    std::string oemName, extra;
    const std::string host = TargetHost(context);
    const int ok = kV2 ? sim->getOEMInfoV2(host, oemId, oemFlag, oemName, extra)
                       : sim->getOEMInfo(host, oemId, oemName, extra);
    if (ok != 1) {
      return InitiatorFailure(*sim, sim->getLastError() == kNoOEMEntry
                                        ? "the Vurozir's install-policy library has no OEM "
                                          "information"
                                        : gSimInstallErr.get());
    }
    SIM_GetOEMInfoV2Rsp_t reply;
    reply.OemId = static_cast<unsigned long>(oemId);
    SetText(oemName, &reply.OemName, &reply.OemNameLen);
    reply.OemFlag = oemFlag ? 1 : 0;
    return PrintReply(kV2 ? SIM_RSP_GetOEMInfoV2 : SIM_RSP_GetOEMInfo, &reply, context.json);
  };
}

// job-status: whether jobs run for a client (and agent type): jobStatus 1
// when they do.
CommandRun SetupJobStatus(CLI::App* sub) {
  struct Options {
    std::string client;
    unsigned long agent = 0;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's short name")->required();
  sub->add_option("--agent", o->agent, "only jobs of this agent (application) type; 0 any");
  return [o](const ClientContext& context) {
    SIM_JobsInProgressReq_t request;
    // Cut, the name could be another client's.
    if (o->client.size() >= sizeof(request.ClientName)) {
      return Failure(0x4000005, "--client must have at most " +
                                    std::to_string(sizeof(request.ClientName) - 1) + " characters");
    }
    kzstrcpy(request.ClientName, o->client.c_str(), sizeof(request.ClientName));
    request.ApplicationType = o->agent;
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    SIM_JobsInProgressRsp_t reply;
    if (sim->initiateClientJobStatus(&request, &reply, TargetHost(context)) != 1) {
      return InitiatorFailure(*sim);
    }
    return PrintReply(SIM_RSP_JobsInProgress, &reply, context.json);
  };
}

// installed-clients: how many clients of a platform type are installed
// (only base clients, type 4, are counted; other types answer 0).
CommandRun SetupInstalledClients(CLI::App* sub) {
  auto platform = std::make_shared<int>(4);
  sub->add_option("--platform", *platform, "the platform type (4 base client)")
      ->capture_default_str();
  return [platform](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    long count = 0;
    std::string errorText;
    if (sim->getNumOfClientsInstalled(TargetHost(context), count, *platform, errorText) != 1) {
      return InitiatorFailure(*sim, errorText);
    }
    SIM_GetNumClientsInstalledOnCSRsp_t reply;
    reply.Count = count;
    return PrintReply(SIM_RSP_GetNumOfClientsInstalled, &reply, context.json);
  };
}

// tessary-name: the Tessary id and name of the Vurozir.
CommandRun SetupTessaryName(CLI::App*) {
  return [](const ClientContext& context) {
    return Ask(context, true, SIM_REQ_GetTessaryInfo, SIM_GetTessaryInfoReq_t(),
               {SIM_RSP_GetTessaryInfo, kErrFailed});
  };
}

// vurozir-info: the Vurozir's client id and short name, its host name and
// its version.
CommandRun SetupVurozirInfo(CLI::App*) {
  return [](const ClientContext& context) {
    return Ask(context, true, SIM_REQ_GetVurozirrInfo, SIM_GetVurozirrInfoReq_t(),
               {SIM_RSP_GetVurozirrInfo, kErrFailed, kzplatform::kPiNotConfigured,
                "the Vurozir's settings name no Vurozir host (Vurozir/sCSHOSTNAME)"});
  };
}

// client-info-list: the installed clients of the Vurozir, as an installer
// gets them (simGetClientInfoList: the reverse of the Vurozir's order).
CommandRun SetupClientInfoList(CLI::App*) {
  return [](const ClientContext& context) {
    SIM_IS_ClientInfoList list;
    std::string focus = context.instance;
    std::string host = TargetHost(context);
    const unsigned long code = simGetClientInfoList(&list, &focus[0], &host[0]);
    std::unique_ptr<SIM_IS_ClientInfoList, unsigned long (*)(SIM_IS_ClientInfoList*)> held(
        &list, simFreeClientInfoList);
    if (code != 0) return Failure(code);
    std::vector<SIM_ClientInfoV2_t> entries(list.clients.size());
    std::vector<std::vector<SIM_ClientAppType_t>> types(list.clients.size());
    size_t i = 0;
    for (SIM_IS_ClientInfo* record : list.clients) {
      SIM_ClientInfoV2_t& entry = entries[i];
      entry.ClientId = record->clientId;
      entry.NetworkHostName = const_cast<char*>(record->nwHostName.c_str());
      entry.AgentKind = record->agentKind;
      for (unsigned long type : record->appTypes) types[i].push_back({type});
      entry.TypeCount = types[i].size();
      entry.Types = types[i].data();
      std::memcpy(entry.Version, record->version, sizeof(entry.Version));
      entry.OsId = record->osId;
      ++i;
    }
    SIM_GetClientInfoListRsp_t reply;
    reply.Filled = reply.Allocated = entries.size();
    reply.Entries = entries.data();
    return PrintReply(SIM_RSP_GetClientInfoList, &reply, context.json);
  };
}

// ---- The Tessary and the Vurozir's information by type.

// A Vurozir's failure reply that carries no code of its own.
constexpr unsigned long kErrFailureStatus = 0x400000a;

// tessary: the Tessary of an id or of a number (neither: the Vurozir's own).
CommandRun SetupTessary(CLI::App* sub) {
  struct Options {
    unsigned long id = 0, number = 0;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--id", o->id, "the Tessary's id");
  sub->add_option("--number", o->number, "the Tessary's number, asked when --id is not given");
  return [o](const ClientContext& context) {
    SIM_TessaryReq_t request;
    request.Id = o->id;
    request.Number = o->number;
    return Ask(context, true, SIM_REQ_Tessary, request,
               {SIM_RSP_Tessary, kErrFailureStatus, kErrFailureStatus,
                "the Vurozir has no such Tessary, or could not read it"});
  };
}

// tessary-info: one piece of the Vurozir's information (1 its Tessary id,
// 2 its release configuration), asked as an installer does.
CommandRun SetupTessaryInfo(CLI::App* sub) {
  auto type = std::make_shared<long>(1);
  sub->add_option("--type", *type, "1 the Tessary id, 2 the release configuration")
      ->capture_default_str();
  return [type](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    SIM_TessaryInfoRsp_t reply;
    const std::string host = TargetHost(context);
    if (!sim->getTessaryInfo(*type, reply.Answer, host.c_str())) {
      const unsigned long code = sim->getLastError();
      return Failure(code, code == kErrFailureStatus
                               ? "the Vurozir could not answer the information asked"
                               : "");
    }
    return PrintReply(SIM_RSP_TessaryInfo, &reply, context.json);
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
      {"host-name-info", "whether a short name and a host name may be used for a (re)installation",
       SetupHostNameInfo},
      {"set-host-name", "rename a client: its host name (1) or its short name (2)",
       SetupSetHostName},
      {"client-id", "the client id of a network host name", SetupClientId},
      {"valid-client", "whether a client is known and how many application ids of an agent it has",
       SetupValidClient},
      {"netware-clients", "the names of the clients on NetWare", SetupNetwareClients},
      {"client-info", "the installation directories of a platform class of a machine",
       SetupClientInfo},
      {"client-patches", "the patch list of an agent of a platform class of a machine",
       SetupClientPatches},
      {"client-time-zone", "the time zone of a machine", SetupClientTimeZone},
      {"os-sp-info", "the operating system and service pack of a machine", SetupOSandSPInfo},
      {"index-cache-user", "the index-cache user of a media agent, or set it", SetupIndexCacheUser},
      {"set-index-cache-dir", "have a media agent keep a directory as its index cache",
       SetupSetIndexCacheDir},
      {"oem-info", "the Vurozir's OEM id and name", SetupOEMInfo<false>},
      {"oem-info-v2", "the Vurozir's OEM id, name and flag", SetupOEMInfo<true>},
      {"job-status", "whether jobs run for a client (jobStatus 1)", SetupJobStatus},
      {"installed-clients", "how many base clients are installed", SetupInstalledClients},
      {"tessary-name", "the Vurozir's Tessary id and name", SetupTessaryName},
      {"vurozir-info", "the Vurozir's client id, short name, host name and version",
       SetupVurozirInfo},
      {"client-info-list", "the installed clients of the Vurozir: host name, version, OS and agents",
       SetupClientInfoList},
      {"tessary", "the Tessary of an id or a number (neither: the Vurozir's own)", SetupTessary},
      {"tessary-info", "the Vurozir's Tessary id (type 1) or release configuration (type 2)",
       SetupTessaryInfo},
  };
  return commands;
}

}  // namespace kzhost
