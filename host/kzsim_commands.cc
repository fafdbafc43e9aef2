#include "kzsim_commands.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/net/CKzNetwork.h"
#include "platform/db/db_errors.h"
#include "platform/ev/ev.h"
#include "platform/pi/kzpi.h"
#include "platform/base/portability.h"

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

// The entry a client names to be served by the library's own receive loop.
const char kMessageHandlerEntry[] = "simMessageHandler";
// How long a command waits for a reply, in seconds.
const int kReplyTimeout = 120;

// The session code of a failed network call, as KZSim reports it.
unsigned long NetworkFailureCode(const CZhError& error) {
  return error.GetErrorCode() == SIM_NET_CONNECTION_LOST ? SIM_ERR_CONNECTION_LOST
                                                         : SIM_ERR_NETWORK;
}

// Said of a code that neither the reply nor the catalogue describes, so the
// failure line never ends in nothing.
const char kNoErrorText[] = "no description is known for this error code";

CommandResult Failure(unsigned long code, const std::string& text = "") {
  CommandResult result;
  result.code = code;
  result.text = text.empty() ? ErrorText(code) : text;
  if (result.text.empty()) result.text = kNoErrorText;
  return result;
}

// One exchange with the Vurozir service of `host`: through the library's
// receive loop (the installers' door) unless `dispatcher`, then through the
// host's dispatcher. `read` is handed the reply while it is still held.
CommandResult Exchange(const std::string& host, bool dispatcher, unsigned long requestType,
                       const void* request, size_t requestLen, unsigned long replyType,
                       const std::function<CommandResult(const char* reply)>& read) {
  if (dispatcher) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    sim->setRemotePlatformType(1);
    std::memcpy(sim->setupSendData(requestLen), request, requestLen);
    sim->setupRecvData();
    if (!sim->handleNetworkOperations(requestType, replyType, host.c_str(), true, true)) {
      return Failure(sim->getLastError());
    }
    return read(sim->getRecvArea());
  }
  CKzNetwork net;
  kzsExecuteRemoteDllType attach;
  kzstrcpy(attach.serviceKey, "sLNSIMSERVER", sizeof(attach.serviceKey));
  kzstrcpy(attach.processKey, "sLPSIMCINST", sizeof(attach.processKey));
  kzstrcpy(attach.entryName, kMessageHandlerEntry, sizeof(attach.entryName));
  bool flag = false;
  KZPI_Base local;
  CZhError error =
      net.Attach_RemoteDLL(host.c_str(), &attach, local.getClientName().c_str(), -1, flag);
  if (error.IsError()) return Failure(NetworkFailureCode(error));
  kzsDatabuf_v2 out;
  out.setExternalBuffer(const_cast<void*>(request), requestLen);
  out.setValidLen(requestLen);
  error = net.SendXDRMessage(requestType, &out, 0, kReplyTimeout, flag);
  if (error.IsError()) return Failure(NetworkFailureCode(error));
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  error = net.ReceiveXDRMessage(&type, &in, nullptr, 0, kReplyTimeout, flag);
  if (error.IsError()) return Failure(NetworkFailureCode(error));
  if (type != replyType) return Failure(SIM_ERR_NETWORK);
  CommandResult result = read(in.getDataBuffer());
  net.FreeReceivedMessage(type, &in);
  net.Disconnect(kReplyTimeout, flag);
  return result;
}

// A fixed text field of a peer's reply, read no further than the field.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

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

// The OS facts of the options: the given texts, or the local machine's.
bool FillOSInfo(const OSOptions& o, SIM_OS_Info_t* info, unsigned long* code) {
  if (o.name.empty() && o.osVersion.empty() && o.release.empty() && o.machine.empty()) {
    KZSim sim;
    if (!sim.getLocalOSInfo(info)) {
      *code = sim.getLastError();
      return false;
    }
    return true;
  }
  kzstrcpy(info->systemName, o.name.c_str(), sizeof(info->systemName));
  kzstrcpy(info->osVersion, o.osVersion.c_str(), sizeof(info->osVersion));
  kzstrcpy(info->release, o.release.c_str(), sizeof(info->release));
  kzstrcpy(info->machine, o.machine.c_str(), sizeof(info->machine));
  return true;
}

// os-lookup: the Vurozir's OS record of an OS id or of reported OS facts.
CommandRun SetupOSLookup(CLI::App* sub) {
  auto o = std::make_shared<OSOptions>();
  AddOSOptions(sub, o.get(), "look the OS up by its id");
  sub->add_flag("--dispatcher", o->dispatcher,
                "ask through the service's dispatcher instead of its receive loop");
  return [o](const ClientContext& context) {
    SIM_OSLookupReq_t request;
    unsigned long code = 0;
    if (o->id != 0) {
      request.osId = o->id;
    } else if (!FillOSInfo(*o, &request.osInfo, &code)) {
      return Failure(code);
    }
    return Exchange(
        TargetHost(context), o->dispatcher, SIM_REQ_OSLookup, &request, sizeof(request),
        SIM_RSP_OSLookup, [&context](const char* data) {
          const auto* r = reinterpret_cast<const SIM_OSLookupRsp_t*>(data);
          if (r->status != 0) {
            return Failure(0x400000a, "the Vurozir has no operating system for the request");
          }
          const std::string name = Field(r->name, sizeof(r->name));
          const std::string release = Field(r->release, sizeof(r->release));
          const std::string version = Field(r->osVersion, sizeof(r->osVersion));
          const std::string vendor = Field(r->vendor, sizeof(r->vendor));
          CommandResult result;
          if (context.json) {
            result.output = "{\"osId\": " + std::to_string(r->osId) +
                            ", \"osType\": " + std::to_string(r->osType) +
                            ", \"osFamily\": " + std::to_string(r->osFamily) +
                            ", \"vendorId\": " + std::to_string(r->vendorId) +
                            ", \"vendor\": " + JsonString(vendor) +
                            ", \"name\": " + JsonString(name) +
                            ", \"release\": " + JsonString(release) +
                            ", \"osVersion\": " + JsonString(version) + "}";
          } else {
            result.output = "osId " + std::to_string(r->osId) + ", osType " +
                            std::to_string(r->osType) + ", name \"" + name + "\", release \"" +
                            release + "\", osVersion \"" + version + "\"";
          }
          return result;
        });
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
    if (o->id != 0) {
      request.systemOSId = o->id;
    } else if (!FillOSInfo(*o, &request.osInfo, &code)) {
      return Failure(code);
    }
    return Exchange(
        TargetHost(context), true, SIM_REQ_SystemOSLookup, &request, sizeof(request),
        SIM_RSP_SystemOSLookup, [&context](const char* data) {
          const auto* r = reinterpret_cast<const SIM_SystemOSLookupRsp_t*>(data);
          if (r->status != 0) {
            return Failure(0x400000a, "the Vurozir has no system OS for the request");
          }
          const std::string hardware = Field(r->hardwareName, sizeof(r->hardwareName));
          CommandResult result;
          if (context.json) {
            result.output = "{\"systemOSId\": " + std::to_string(r->systemOSId) +
                            ", \"hardwareId\": " + std::to_string(r->hardwareId) +
                            ", \"osId\": " + std::to_string(r->osId) +
                            ", \"hardwareVendorId\": " + std::to_string(r->hardwareVendorId) +
                            ", \"hardwareName\": " + JsonString(hardware) + "}";
          } else {
            result.output = "systemOSId " + std::to_string(r->systemOSId) + ", hardwareId " +
                            std::to_string(r->hardwareId) + ", osId " + std::to_string(r->osId) +
                            ", hardwareName \"" + hardware + "\"";
          }
          return result;
        });
  };
}

// What the receive loop's "no row" (its database reader's own code, which
// the catalogue does not hold) means for the release.
const char kNoReleaseRecord[] =
    "the Vurozir found no install record of its software in the management database";

// release-version: the Vurozir's software release.
CommandRun SetupReleaseVersion(CLI::App* sub) {
  auto dispatcher = std::make_shared<bool>(false);
  sub->add_flag("--dispatcher", *dispatcher,
                "ask through the service's dispatcher instead of its receive loop");
  return [dispatcher](const ClientContext& context) {
    SIM_GetCSReleaseVersionReq_t request;
    return Exchange(TargetHost(context), *dispatcher, SIM_REQ_GetCSReleaseVersion, &request,
                    sizeof(request), SIM_RSP_GetCSReleaseVersion, [&context](const char* data) {
                      const auto* r = reinterpret_cast<const SIM_GetCSReleaseVersionRsp_t*>(data);
                      if (r->Status != 0) {
                        const unsigned long code = r->LastError != 0 ? r->LastError : 0x40001f9;
                        return Failure(code, code == kzdb::kNoRow ? kNoReleaseRecord : "");
                      }
                      const std::string version = Field(r->Version, sizeof(r->Version));
                      CommandResult result;
                      result.output =
                          context.json ? "{\"version\": " + JsonString(version) + "}" : version;
                      return result;
                    });
  };
}

// freshly-installed: whether a client was freshly installed on or before a
// release, and when it was upgraded past it.
CommandRun SetupFreshlyInstalled(CLI::App* sub) {
  struct Options {
    std::string client;
    unsigned long release = 0;
    bool dispatcher = false;
  };
  auto o = std::make_shared<Options>();
  sub->add_option("--client", o->client, "the client's name")->required();
  sub->add_option("--release", o->release, "the release id (9 for 5.0 ... 14 for 9.0)")->required();
  sub->add_flag("--dispatcher", o->dispatcher,
                "ask through the service's dispatcher instead of its receive loop");
  return [o](const ClientContext& context) {
    auto print = [&context](const SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t& r) {
      CommandResult result;
      if (context.json) {
        result.output = "{\"freshInstall\": " + std::to_string(r.FreshInstall) +
                        ", \"upgradeTime\": " + std::to_string(r.UpgradeTime) + "}";
      } else {
        result.output = "freshInstall " + std::to_string(r.FreshInstall) + ", upgradeTime " +
                        std::to_string(r.UpgradeTime);
      }
      return result;
    };
    if (o->dispatcher) {
      std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
      if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
      SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t reply;
      std::string text;
      if (!sim->initiateIsClientFreshlyInstalledOnOrBeforeRelease(
              o->client.c_str(), o->release, TargetHost(context).c_str(), &reply, &text)) {
        return Failure(sim->getLastError(), text);
      }
      return print(reply);
    }
    SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t request;
    request.ClientName = const_cast<char*>(o->client.c_str());
    request.ReleaseId = o->release;
    return Exchange(
        TargetHost(context), false, SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease, &request,
        sizeof(request), SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease,
        [&print](const char* data) {
          const auto* r =
              reinterpret_cast<const SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t*>(data);
          if (r->Status != 0 || r->ErrorCode != 0) {
            std::string text;
            if (r->ErrorText != nullptr) text = Field(r->ErrorText, r->ErrorTextLen);
            return Failure(r->ErrorCode != 0 ? r->ErrorCode : 0x4000095, text);
          }
          return print(*r);
        });
  };
}

}  // namespace

const std::vector<ClientCommand>& ClientCommands() {
  static const std::vector<ClientCommand> commands = {
      {"attach", "attach to the install service of the host, then disconnect", SetupAttach},
      {"os-lookup", "the Vurozir's operating-system record of an OS id or of OS facts",
       SetupOSLookup},
      {"system-os-lookup", "the Vurozir's system-OS ids of an id or of OS facts",
       SetupSystemOSLookup},
      {"release-version", "the Vurozir's software release", SetupReleaseVersion},
      {"freshly-installed",
       "whether a client was freshly installed on or before a release, and when it was upgraded",
       SetupFreshlyInstalled},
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
