#include "shield/commands.h"

#include "app/pending.h"
#include "shield/dry_run_bundle.h"

namespace quillon {

void register_shield_commands(CommandTable& table) {
  table.add_event_loop<ServerProfile, RoutingMode>(
      "preview_dry_run_bundle", {"profile", "mode"},
      [](AppContext&, const ServerProfile& profile, RoutingMode mode) -> Result<Json> {
        return Json(preview_dry_run_bundle(profile, mode));
      });

  for (const char* name : {"get_shield_status", "stop_shield", "emergency_restore_network"})
    table.add_event_loop<>(name, {}, [name](AppContext&) { return not_ready(name); });
  table.add_event_loop<RoutingMode>("set_routing_mode", {"mode"},
                                    [](AppContext&, RoutingMode) { return not_ready("set_routing_mode"); });
  table.add_task<>("start_shield", {}, [](AppContext&) -> asio::awaitable<Result<Json>> {
    co_return not_ready("start_shield");
  });
}

}  // namespace quillon
