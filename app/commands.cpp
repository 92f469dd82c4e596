/*
 * Builds the command table by passing one empty table through each area's register function and
 * returning it by value. A command can be called only if its area is registered here.
 */
#include "app/command_table.h"
#include "app/window_commands.h"
#include "health/commands.h"
#include "hostnet/commands.h"
#include "localvpn/commands.h"
#include "profile/commands.h"
#include "shield/commands.h"

namespace quillon {

CommandTable make_command_table() {
  CommandTable table;
  register_health_commands(table);
  register_localvpn_commands(table);
  register_profile_commands(table);
  register_profile_setup_commands(table);
  register_shield_commands(table);
  register_hostnet_commands(table);
  register_window_commands(table);
  return table;
}

}  // namespace quillon
