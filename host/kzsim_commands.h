// The subcommands of kzsim. Each runs one client-side request against a
// kzsimd (or one exported entry point) and reports its result.
//
// The subcommands of each subsystem live in a file of their own, which
// lists them in its table (the ClientCommand of kzsim_client.h: name,
// description, setup); ClientCommands() joins the tables in this order.
#ifndef KZ_HOST_KZSIM_COMMANDS_H_
#define KZ_HOST_KZSIM_COMMANDS_H_

#include <vector>

#include "kzsim_client.h"

namespace kzhost {

// Request frame (kzsim_frame.cc): attach.
const std::vector<ClientCommand>& FrameCommands();
// Information requests (kzsim_info.cc): os-lookup, system-os-lookup,
// release-version, host-name-info, set-host-name, client-id, valid-client,
// netware-clients, oem-info, oem-info-v2, job-status, installed-clients,
// tessary-name, vurozir-info.
const std::vector<ClientCommand>& InfoCommands();
// Installation (kzsim_install.cc): freshly-installed, config-dummy, install,
// sp-level, patch-location.
const std::vector<ClientCommand>& InstallCommands();
// Removal (kzsim_removal.cc): mk-assocs, nas-configured, can-uninstall,
// file-rep-sets.
const std::vector<ClientCommand>& RemovalCommands();

// A client's registration on the Vurozir (kzsim_registration.cc):
// virtual-client, installed-on-vurozir.
const std::vector<ClientCommand>& RegistrationCommands();

// Address lists (kzsim_addresses.cc): network-interface, add-hosts-entry.
const std::vector<ClientCommand>& AddressCommands();

// Every subcommand: frame, information, installation, removal, registration,
// address lists.
const std::vector<ClientCommand>& ClientCommands();

}  // namespace kzhost

#endif  // KZ_HOST_KZSIM_COMMANDS_H_
