/*
 * Reads and changes the start-at-login setting through the platform layer, directly on the event
 * loop. Both commands answer with the same {"enabled": …} object.
 */
#include "app/commands/commands.h"

#include "platform/autostart.h"

namespace quillon {
namespace {

Result<Json> autostart_state() {
  auto enabled = platform::autostart_enabled();
  if (!enabled) return fail(enabled.error());
  return Json{{"enabled", *enabled}};
}

}  // namespace

void register_autostart_commands(CommandTable& table) {
  table.add_event_loop<>("get_autostart", {}, [](AppContext&) { return autostart_state(); });
  table.add_event_loop<bool>("set_autostart", {"enabled"}, [](AppContext&, bool enabled) -> Result<Json> {
    if (auto changed = platform::set_autostart(enabled); !changed) return fail(changed.error());
    // Read back from the platform instead of echoing the argument, so the answer shows the state
    // actually in force.
    return autostart_state();
  });
}

}  // namespace quillon
