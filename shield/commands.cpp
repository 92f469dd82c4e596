/*
 * Binds command names to the shield functions that carry them out, and turns what those return
 * into JSON. start_shield is registered as a task because it is a coroutine that has to be
 * awaited; the other commands return their answer directly.
 */
#include "shield/commands.h"

#include "shield/dry_run_bundle.h"
#include "shield/shield_control.h"

namespace quillon {
namespace {

// An error passes through unchanged, so the caller gets the shield's own message.
Result<Json> as_json(Result<ShieldStatus> status) {
  if (!status) return fail(status.error());
  return Json(*status);
}

}  // namespace

void register_shield_commands(CommandTable& table) {
  // The names pair by position with the template's types: "profile" is read as a ServerProfile,
  // "mode" as a RoutingMode.
  table.add_event_loop<ServerProfile, RoutingMode>(
      "preview_dry_run_bundle", {"profile", "mode"},
      [](AppContext&, const ServerProfile& profile, RoutingMode mode) -> Result<Json> {
        return Json(preview_dry_run_bundle(profile, mode));
      });
  table.add_event_loop<>("get_shield_status", {},
                         [](AppContext& ctx) -> Result<Json> { return Json(compute_shield_status(ctx)); });
  table.add_event_loop<RoutingMode>("set_routing_mode", {"mode"}, [](AppContext& ctx, RoutingMode mode) {
    return as_json(set_routing_mode(ctx, mode));
  });
  table.add_task<>("start_shield", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    co_return as_json(co_await start_shield(ctx));
  });
  table.add_event_loop<>("stop_shield", {}, [](AppContext& ctx) { return as_json(stop_shield(ctx)); });
  table.add_event_loop<>("emergency_restore_network", {},
                         [](AppContext& ctx) { return as_json(emergency_restore_network(ctx)); });
}

}  // namespace quillon
