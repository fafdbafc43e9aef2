/*
 * Joins the subsystems' command tables into one list, built on the first call and shared by later
 * ones.
 */
#include "kzsim_commands.h"

namespace kzhost {

const std::vector<ClientCommand>& ClientCommands() {
  static const std::vector<ClientCommand> commands = [] {
    std::vector<ClientCommand> all;
    // Taking addresses avoids copying each table before its entries are inserted.
    for (const auto* part : {&FrameCommands(), &InfoCommands(), &InstallCommands(),
                             &RemovalCommands(), &RegistrationCommands(),
                             &AddressCommands()}) {
      all.insert(all.end(), part->begin(), part->end());
    }
    return all;
  }();
  return commands;
}

}  // namespace kzhost
