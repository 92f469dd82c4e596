#pragma once

#include "app/command_table.h"

namespace quillon {

// open_claude_ip_check_window, reload_claude_ip_check_window.
void register_window_commands(CommandTable& table);

}  // namespace quillon
