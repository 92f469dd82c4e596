/*
 * Registers both window commands with a handler that answers not_ready, quoting the command's own
 * name.
 */
#include "app/window_commands.h"

#include "app/pending.h"

namespace quillon {

void register_window_commands(CommandTable& table) {
  for (const char* name : {"open_claude_ip_check_window", "reload_claude_ip_check_window"})
    table.add_event_loop<>(name, {}, [name](AppContext&) { return not_ready(name); });
}

}  // namespace quillon
