#pragma once

#include "app/command_table.h"

namespace quillon {

// get_environment_safety, run_health_check.
void register_health_commands(CommandTable& table);

}  // namespace quillon
