#pragma once

#include "app/command_table.h"

namespace quillon {

// preview_dry_run_bundle, get_shield_status, set_routing_mode, start_shield, stop_shield,
// emergency_restore_network.
void register_shield_commands(CommandTable& table);

}  // namespace quillon
