#pragma once

#include "app/command_table.h"

namespace quillon {

// get_env_guard_status, apply_env_guard_now, restore_env_guard.
void register_hostnet_commands(CommandTable& table);

}  // namespace quillon
