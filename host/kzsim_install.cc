// kzsim's subcommands of installation: freshly-installed, config-dummy, install,
// set-client-info, release-supported; agent settings: move-index-cache,
// add-snap-engine, start-first-backup.
#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "kzsim_commands.h"
#include "kzsim_reply.h"
#include "platform/base/portability.h"

namespace kzhost {

namespace {

// Builds the installer-side subcommands: a setup function declares a command's options on the
// parser and returns a closure that does the work once parsing is over. Most closures open a KZSim
// session, call one of its initiators and turn the outcome into a CommandResult; install, and
// freshly-installed without its dispatcher flag, fill a request and hand it to Ask instead. The
// usual peer is TargetHost(context), but set-client-info and release-supported talk to the machine
// named by --host. Initiators signal success differently (true, 0 or 1), so each call needs its
// own test. InstallCommands is the only way out of the unnamed namespace.
constexpr unsigned long kErrInvalidArgument = 0x4000005;

// freshly-installed: whether a client was freshly installed on or before a
// release, and when it was upgraded past it. Through the dispatcher it runs
// the library's own initiator.
CommandRun SetupFreshlyInstalled(CLI::App* sub) {
  struct Options {
    std::string client;
    unsigned long release = 0;
    bool dispatcher = false;
  };
  // The parser stores into these fields through references after this function has returned, so
  // the object must keep one address; the closure's copy of the shared pointer keeps it alive
  // until the command has run. The other setup functions depend on the same arrangement.
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's name")->required();
  sub->add_option("--release", o->release, "the release id (9 for 5.0 ... 14 for 9.0)")->required();
  AddDispatcherFlag(sub, &o->dispatcher);
  return [o](const ClientContext& context) {
    // Two routes give the same kind of reply. With the flag the session builds and sends the
    // request and may leave an explanatory text; without it the request is filled by hand below
    // and goes through Ask with its dispatcher argument false.
    if (o->dispatcher) {
      // The nothrow form yields null when memory runs out, which the next line turns into an
      // ordinary command failure instead of an exception.
      std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
      if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
      SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t reply;
      std::string text;
      if (!sim->initiateIsClientFreshlyInstalledOnOrBeforeRelease(
              o->client.c_str(), o->release, TargetHost(context).c_str(), &reply, &text)) {
        return Failure(sim->getLastError(), text);
      }
      // Printed before sim goes out of scope, so that anything in the reply pointing into the
      // session would still be valid.
      return PrintReply(SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease, &reply, context.json);
    }
    // The request carries 32 bits: a wider id would arrive as another release.
    if (o->release > std::numeric_limits<unsigned int>::max()) return Failure(kErrInvalidArgument);
    SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t request;
    // The request borrows the option's buffer and does not own it. The closure holds o, so the
    // pointer stays valid for the whole exchange; the cast is there because the field is a plain
    // char pointer.
    request.ClientName = const_cast<char*>(o->client.c_str());
    request.ReleaseId = static_cast<unsigned int>(o->release);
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
  // The parser itself rejects a command line with both flags. It still accepts one with neither,
  // which the closure has to catch.
  on->excludes(off);
  return [o](const ClientContext& context) {
    // Equal values mean both flags or neither: with neither, false == false fails here. Past this
    // point o->configure alone tells the direction, and it is the only one of the two that is
    // passed on.
    if (o->configure == o->deconfigure) {
      return Failure(0x4000006, "Give one of --configure and --deconfigure.");
    }
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    std::string text;
    // This initiator returns the error code itself, 0 being success, and fills text for the
    // failure message, so getLastError is not consulted.
    const unsigned long code = sim->initiateConfigDeConfigAppType(
        o->client, o->agent, o->pass, o->configure, TargetHost(context), text);
    if (code != 0) return Failure(code, text);
    CommandResult result;
    // The output restates the option, since success brings back no data: --configure with JSON
    // prints {"configured": true}, --deconfigure without it prints de-configured.
    result.output =
        context.json ? std::string(R"({"configured": )") + (o->configure ? "true" : "false") + "}"
                     : (o->configure ? "configured" : "de-configured");
    return result;
  };
}

// install: what an installer asks once it has put a client's software on a
// machine: the client and its agents registered in the Vurozir's database.
CommandRun SetupInstall(CLI::App* sub) {
  struct Options {
    std::string client, host, instance, instancePath, patchDir;
    unsigned long osId = 0, release = 0, storagePolicy = 0;
    std::vector<unsigned long> agents;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's short name")->required();
  sub->add_option("--host", o->host, "the client's network host name")->required();
  sub->add_option("--os-id", o->osId, "the client's operating-system id")->required();
  sub->add_option("--release", o->release, "the release id (9 for 5.0 ... 14 for 9.0)")
      ->required();
  // The delimiter splits one argument into several elements, so 3,7 gives a vector of two. Order
  // and duplicates are kept all the way into AppTypes.
  sub->add_option("--agent", o->agents, "the agent types installed (TYPE[,TYPE...])")
      ->required()
      ->delimiter(',');
  sub->add_option("--instance", o->instance, "the agents' instance name");
  sub->add_option("--instance-path", o->instancePath,
                  "the instance's database path (Lotus Notes): sent after the instance name, "
                  "behind the character 0x12");
  // The option object is kept because the parsed number alone cannot tell a missing
  // --storage-policy from an explicit 0.
  auto* policy = sub->add_option("--storage-policy", o->storagePolicy,
                                 "associate this storage policy with every usable subclient");
  sub->add_option("--patch-dir", o->patchDir, "where the client keeps its patches");
  // policy is a plain pointer to an object owned by the parser, so the parser must outlive this
  // closure.
  return [o, policy](const ClientContext& context) {
    // Bounds the loop that fills AppTypes further down, which has no check of its own. Exactly
    // KZH_MAX_INSTALL_AGENTS agents are still accepted.
    if (o->agents.size() > KZH_MAX_INSTALL_AGENTS) {
      return Failure(SIM_ERR_MISSING_ARGUMENT,
                     "at most " + std::to_string(KZH_MAX_INSTALL_AGENTS) + " agents per install");
    }
    auto request = std::make_unique<KZH_InstallClientReq_t>();
    // Instance "ab" with path "/db" becomes six characters: ab, the separator, /db. Without a path
    // no separator is added; with a path and no instance the text starts with the separator.
    const std::string instance =
        o->instancePath.empty() ? o->instance : o->instance + '\x12' + o->instancePath;
    // A name cut to its field would register another client or instance.
    const struct {
      const char* option;
      // A reference, not a copy: the strings belong to o and to the local instance, which both
      // outlive the loop.
      const std::string& value;
      char* field;
    } texts[] = {
        {"--client", o->client, request->ClientName},
        {"--host", o->host, request->HostName},
        {"--instance and --instance-path", instance, request->InstanceName},
        {"--patch-dir", o->patchDir, request->PatchDirectory},
    };
    // Every text is checked before the request is sent, so one that is too long stops the command
    // with nothing registered. A field of N bytes takes at most N - 1 characters, the last byte
    // being the terminator; for the instance, that limit covers name, separator and path together.
    for (const auto& t : texts) {
      // The four fields have one size.
      if (t.value.size() >= sizeof(request->ClientName)) {
        return Failure(kErrInvalidArgument, std::string(t.option) + " is longer than " +
                                                std::to_string(sizeof(request->ClientName) - 1) +
                                                " characters");
      }
      // The size has to come from ClientName, because t.field is a pointer and its sizeof would be
      // that of a pointer. If one of the four fields ever changes size, this table needs a size
      // per entry.
      kzstrcpy(t.field, t.value.c_str(), sizeof(request->ClientName));
    }
    request->OsId = o->osId;
    request->ReleaseId = o->release;
    // An explicit --storage-policy 0 sends 1 here with id 0, while leaving the option out sends 0
    // with id 0. The two must stay distinguishable to the receiver.
    request->StoragePolicyGiven = policy->count() > 0 ? 1 : 0;
    request->StoragePolicyId = o->storagePolicy;
    request->AgentCount = static_cast<unsigned int>(o->agents.size());
    // AgentCount, set just before, tells how many leading entries of AppTypes are meaningful, so
    // the two must be changed together.
    for (size_t i = 0; i < o->agents.size(); ++i) request->AppTypes[i] = o->agents[i];
    return Ask(context, true, KZH_REQ_InstallClient, *request, {KZH_RSP_InstallClient, 0x4000024});
  };
}

// set-client-info: sends a client's new identity (names, network password,
// directories) to the install service of its machine. The password is read
// from the first line of standard input with --password-stdin, so that it
// shows in no command line.
CommandRun SetupSetClientInfo(CLI::App* sub) {
  struct Options {
    std::string host, client, vurozirClient, newClient, newVurozirClient, jobResultsDir,
        indexCacheDir, clientHost, vurozirHost;
    unsigned long platform = 0;
    bool passwordStdin = false;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--host", o->host, "the client machine's network host name")->required();
  sub->add_option("--platform", o->platform, "its platform type (1, 2 or 4)")->required();
  sub->add_option("--client", o->client, "the client's current short name")->required();
  sub->add_option("--vurozir-client", o->vurozirClient, "the Vurozir's own client name")
      ->required();
  // This pointer and the three kept below let the closure ask whether an option appeared at all,
  // which its string cannot show when the value given is empty.
  auto* newClient = sub->add_option("--new-client", o->newClient, "the client's new name");
  auto* newVurozirClient = sub->add_option("--new-vurozir-client", o->newVurozirClient,
                                           "the client's new name on the Vurozir");
  auto* jobResults =
      sub->add_option("--job-results-dir", o->jobResultsDir, "the new job-results directory");
  auto* indexCache =
      sub->add_option("--index-cache-dir", o->indexCacheDir, "the new index-cache directory");
  sub->add_option("--client-host", o->clientHost, "the client's host name to send");
  sub->add_option("--vurozir-host", o->vurozirHost, "the Vurozir's host name to send");
  sub->add_flag("--password-stdin", o->passwordStdin,
                "read the new network password from the first line of standard input");
  // Captures by value: the shared pointer and the four option pointers are locals of the setup
  // function, and references to them would dangle by the time the command runs.
  return [=](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    std::string password;
    // End of input leaves the password empty, just as an empty line does, and both are then passed
    // on as no password.
    if (o->passwordStdin) std::getline(std::cin, password);
    // An option not given is no change; one given empty is sent empty. An
    // empty password line is no password: the client would refuse one.
    auto given = [](CLI::Option* option, const std::string& value) {
      // The pointer stays valid after the return because value refers to a string inside o, not to
      // a temporary. Passing a temporary string to this helper would leave the pointer dangling.
      return option->count() > 0 ? value.c_str() : nullptr;
    };
    // The names and directories that can change go through the helper and may be null, whereas
    // --client-host and --vurozir-host are passed as empty texts when not given. The target is
    // --host; context only chooses the output format.
    const bool done = sim->initiateSetClientInfoV4(
        o->host.c_str(), o->platform, o->vurozirClient.c_str(), given(newClient, o->newClient),
        !password.empty() ? &password[0] : nullptr, given(newVurozirClient, o->newVurozirClient),
        given(jobResults, o->jobResultsDir), given(indexCache, o->indexCacheDir),
        o->clientHost.c_str(), o->vurozirHost.c_str(), o->client);
    // Stands before the test of done so that both the success and the failure path pass through
    // it. It must also stay after the call, which is given a pointer into this buffer.
    std::fill(password.begin(), password.end(), '\0');
    if (!done) {
      // The command does not itself check that some change was asked for or that the platform is
      // 1, 2 or 4; it relies on the initiator's code and explains that one code in terms of the
      // options.
      const unsigned long code = sim->getLastError();
      return Failure(code, code == kErrInvalidArgument
                               ? "Give one of --new-client, --new-vurozir-client, "
                                 "--job-results-dir, --index-cache-dir and --password-stdin, "
                                 "and --platform 1, 2 or 4."
                               : "");
    }
    CommandResult result;
    result.output = context.json ? R"({"accepted": true})" : "accepted";
    return result;
  };
}

// release-supported: whether the install service of a machine supports a
// client release.
CommandRun SetupReleaseSupported(CLI::App* sub) {
  struct Options {
    std::string host, release;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--host", o->host, "the machine's network host name")->required();
  sub->add_option("--release", o->release, "the release text asked about")->required();
  return [o](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    // The answer and the outcome are separate: an unsupported release is a successful command that
    // prints 0, and only a nonzero code means the question was not answered.
    bool supported = false;
    const unsigned long code =
        sim->initiateIsClientReleaseSupported(o->release.c_str(), o->host.c_str(), supported);
    if (code != 0) return Failure(code);
    // The initiator yields just a boolean, so a reply is filled locally to let PrintReply format
    // it like one that was received.
    SIM_IsClientReleaseSupportedRsp_t reply;
    reply.Supported = supported ? 1 : 0;
    return PrintReply(SIM_RSP_IsClientReleaseSupported, &reply, context.json);
  };
}

// sp-level: the highest service-pack level the Vurozir records for an
// agent type of a client (no client: of the platform type 1000 of any
// client), through the library's own initiator.
CommandRun SetupSPLevel(CLI::App* sub) {
  struct Options {
    std::string client;
    int agent = 0;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's network host name");
  sub->add_option("--agent", o->agent, "the agent type (0: the platform type 1000)");
  return [o](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    std::string text;
    int level = 0;
    // An omitted client or agent travels as an empty text or 0, and this command gives those
    // values no special treatment. The level is used only when the code is 0.
    const unsigned long code =
        sim->initiateGetSPLevel(TargetHost(context), text, level, o->client, o->agent);
    if (code != 0) return Failure(code, text);
    CommandResult result;
    // The additions bind tighter than the conditional, so each branch is a whole text: level 7
    // prints {"spLevel": 7} or spLevel 7.
    result.output = context.json ? R"({"spLevel": )" + std::to_string(level) + "}"
                                 : "spLevel " + std::to_string(level);
    return result;
  };
}

// patch-location: tells the Vurozir where a client takes its patches from
// (and, when given, the Vurozir's FTP site), through the library's own
// initiator.
CommandRun SetupPatchLocation(CLI::App* sub) {
  struct Options {
    std::string client, ftpSite, local;
    int flag = 0;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's network host name")->required();
  sub->add_option("--flag", o->flag, "the patch-location flag (1: the local location)")
      ->required();
  sub->add_option("--local", o->local, "the client's local patch location (with --flag 1)");
  sub->add_option("--ftp-site", o->ftpSite, "the Vurozir's FTP site (unchanged when not given)");
  return [o](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    // A named, modifiable copy, because the initiator is given plain char pointers and a temporary
    // could not supply one that lasts. Taking &s[0] of an empty string is valid and gives a
    // pointer to its terminator, so options not given arrive as empty texts.
    std::string host = TargetHost(context);
    // The initiator sends an empty text as none.
    if (sim->initiateUpdatePatchInstallInfo(&o->client[0], &host[0], &o->ftpSite[0],
                                            &o->local[0], nullptr, o->flag) != 1) {
      // Only 1 counts as success for this initiator, unlike those in this group that return 0 for
      // it. The reason is then read from the session.
      return Failure(sim->getLastError());
    }
    CommandResult result;
    result.output = context.json ? R"({"updated": true})" : "updated";
    return result;
  };
}

// ---- Agent settings.

// A result that prints `fields` ((name, JSON value) pairs) as text and JSON.
CommandResult Printed(const ClientContext& context,
                      const std::vector<std::pair<std::string, std::string>>& fields) {
  // Values must already be valid JSON, since they are appended unchanged in both formats; names
  // are quoted here for JSON only. The fields client with "a" and paths with 2 print {"client":
  // "a", "paths": 2}, or client "a", paths 2 as plain text.
  CommandResult result;
  for (const auto& f : fields) {
    if (context.json) {
      // An empty output marks the first field, which brings the opening brace; later ones bring a
      // comma. The list must therefore not be empty for the brace added after the loop to match,
      // and both callers pass two fields.
      result.output += (result.output.empty() ? "{" : ", ") + JsonString(f.first) + ": " + f.second;
    } else {
      result.output += (result.output.empty() ? "" : ", ") + f.first + " " + f.second;
    }
  }
  if (context.json) result.output += "}";
  return result;
}

// The failure an initiator left on `sim`, with `text` when it has one.
CommandResult SimFailure(const KZSim& sim, unsigned long code, const std::string& text = "") {
  // A code returned by the initiator wins; callers whose initiator gives only true or false pass 0
  // to have the session's last error used.
  return Failure(code != 0 ? code : sim.getLastError(), text);
}

// move-index-cache: has the Vurozir record a MediaAgent's index-cache
// directory and account (the password read from the first line of standard
// input with --password-stdin, so that it shows in no command line).
CommandRun SetupMoveIndexCache(CLI::App* sub) {
  struct Options {
    std::string host, directory, user;
    bool passwordStdin = false;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--ma-host", o->host, "the MediaAgent's network host name")->required();
  sub->add_option("--directory", o->directory, "the index-cache directory")->required();
  sub->add_option("--user", o->user, "the index-cache user name");
  sub->add_flag("--password-stdin", o->passwordStdin,
                "read the user's password from the first line of standard input");
  return [o](const ClientContext& context) {
    std::string password;
    if (o->passwordStdin) std::getline(std::cin, password);
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    // Two hosts are in play: o->host is the MediaAgent being described, while this one is the
    // Vurozir that is asked to record it. They are adjacent arguments of the same type in the
    // call, so swapping them would still compile.
    std::string host = TargetHost(context);
    const bool ok = sim->initiateMoveIndexCacheInfoToDBNetware(
        &o->directory[0], o->user.c_str(), password.c_str(), &o->host[0], &host[0]);
    std::fill(password.begin(), password.end(), '\0');
    if (!ok) return SimFailure(*sim, 0);
    // Echoes what was asked, as the initiator returns only success or failure. The account is left
    // out of the output.
    return Printed(context, {{"maHost", JsonString(o->host)},
                             {"indexCacheDir", JsonString(o->directory)}});
  };
}

// add-snap-engine: registers a snapshot engine with the Vurozir's
// replication manager and prints its id.
CommandRun SetupAddSnapEngine(CLI::App* sub) {
  struct Options {
    std::string name, lastText;
    int type = 0, number1 = 0, number2 = 0;
    std::vector<unsigned int> flags;
    std::vector<std::string> infos;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--name", o->name, "the engine's name (its key)")->required();
  sub->add_option("--type", o->type, "the engine's type");
  sub->add_option("--flag", o->flags, "up to four flags (0 or 1), in order")->expected(0, 4);
  sub->add_option("--info", o->infos, "up to six texts, in order")->expected(0, 6);
  sub->add_option("--number1", o->number1, "the first number");
  sub->add_option("--number2", o->number2, "the second number");
  sub->add_option("--last-text", o->lastText, "the last text");
  return [o](const ClientContext& context) {
    SIM_IS_SnapEngineInfo info;
    info.EngineType = o->type;
    // The structure borrows the option strings, so o must stay alive and unchanged until the
    // initiator returns. The closure's constness does not reach through the shared pointer, which
    // is why a modifiable pointer can be taken here.
    info.Name = &o->name[0];
    // Values fill the slots in the order given: --flag 1 0 sets Flags[0] to 1 and Flags[1] to 0,
    // and the loop leaves the others untouched. The second bound keeps the index inside the first
    // four slots whatever the vector holds; the texts below follow the same scheme with six.
    for (size_t i = 0; i < o->flags.size() && i < 4; ++i) info.Flags[i] = o->flags[i];
    for (size_t i = 0; i < o->infos.size() && i < 6; ++i) info.Info[i] = &o->infos[i][0];
    info.Number1 = o->number1;
    info.Number2 = o->number2;
    // When the option is not given this points at an empty text, not null.
    info.LastText = &o->lastText[0];
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    std::string host = TargetHost(context);
    int id = 0;
    // The name goes in twice, inside the structure and as the separate key argument, and both come
    // from the same option so that they agree. The new id comes back through the last argument.
    if (!sim->initiateAddSnapEngineInfo(&info, o->name.c_str(), &host[0], id)) {
      return SimFailure(*sim, 0);
    }
    SIM_AddSnapEngineInfoRsp_t reply;
    reply.SnapEngineId = static_cast<unsigned int>(id);
    return PrintReply(SIM_RSP_AddSnapEngineInfo, &reply, context.json);
  };
}

// start-first-backup: starts the first backup of paths of a client's agent
// with its on-demand backup set.
CommandRun SetupStartFirstBackup(CLI::App* sub) {
  struct Options {
    std::string client;
    int agent = 0, storagePolicy = 0;
    std::vector<std::string> content;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's network host name")->required();
  sub->add_option("--agent", o->agent, "the agent (application) type")->required();
  sub->add_option("--storage-policy", o->storagePolicy, "the storage policy of a new set");
  sub->add_option("--content", o->content, "a path to back up (repeat for more)");
  return [o](const ClientContext& context) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    std::string errorText;
    // The content list may be empty, because --content is not required; it is handed on as it is.
    const unsigned long code = sim->initiateStartFirstBackup(
        o->client, TargetHost(context), o->content, errorText, o->agent, o->storagePolicy);
    if (code != 0) return SimFailure(*sim, code, errorText);
    // The count is the number of --content values given, not a count of what was backed up: two
    // paths print 2, none prints 0.
    return Printed(context, {{"client", JsonString(o->client)},
                             {"paths", std::to_string(o->content.size())}});
  };
}

}  // namespace

const std::vector<ClientCommand>& InstallCommands() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // returned reference. An entry joins the command's name, its help text and its setup function; a
  // setup function without an entry cannot be reached from outside.
  static const std::vector<ClientCommand> commands = {
      {"freshly-installed",
       "whether a client was freshly installed on or before a release, and when it was upgraded",
       SetupFreshlyInstalled},
      {"config-dummy", "configure or de-configure a dummy agent type of a client",
       SetupConfigDummy},
      {"install", "register a client and its agents in the Vurozir's database", SetupInstall},
      {"sp-level", "the highest service-pack level recorded for an agent type of a client",
       SetupSPLevel},
      {"patch-location", "record where a client takes its patches from", SetupPatchLocation},
      {"move-index-cache", "have the Vurozir record a MediaAgent's index cache and its account",
       SetupMoveIndexCache},
      {"add-snap-engine", "register a snapshot engine with the Vurozir's replication manager",
       SetupAddSnapEngine},
      {"start-first-backup", "start the first backup of paths of a client's agent",
       SetupStartFirstBackup},
      {"set-client-info", "send a client's new names, password or directories to its machine",
       SetupSetClientInfo},
      {"release-supported", "whether a machine's install service supports a client release",
       SetupReleaseSupported},
  };
  return commands;
}

}  // namespace kzhost
