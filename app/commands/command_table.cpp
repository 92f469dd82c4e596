/*
 * Assembles the full command table from the register functions of this folder, so a new area
 * becomes reachable by adding its call here.
 */
#include "app/commands/commands.h"

namespace quillon {

CommandTable make_command_table() {
  CommandTable table;
  register_health_commands(table);
  register_localvpn_commands(table);
  register_profile_commands(table);
  register_shield_commands(table);
  register_env_guard_commands(table);
  register_window_commands(table);
  register_core_commands(table);
  register_autostart_commands(table);
  return table;
}

}  // namespace quillon
