/*
 * Binds the shield's commands to the functions that carry them out and turns their results into
 * JSON. Queries are event-loop commands, answered at once on the calling thread, so they must not
 * wait for anything. Commands that change the shield or the network are tasks: they co_await their
 * operation and json_result converts its value or error.
 */
#include "app/commands/commands.h"

#include "shield/dry_run_bundle.h"
#include "shield/left_behind.h"
#include "shield/shield_control.h"
#include "shield/shield_start.h"

namespace quillon {
void register_shield_commands(CommandTable& table) {
  // The names pair with the template types by position: "profile" is decoded as ServerProfile and
  // "mode" as RoutingMode. Changing one list means changing the other and the handler's
  // parameters.
  table.add_event_loop<ServerProfile, RoutingMode>(
      "preview_dry_run_bundle", {"profile", "mode"},
      [](AppContext&, const ServerProfile& profile, RoutingMode mode) -> Result<Json> {
        return Json(preview_dry_run_bundle(profile, mode));
      });
  table.add_event_loop<>("get_shield_status", {},
                         [](AppContext& ctx) -> Result<Json> { return Json(compute_shield_status(ctx)); });
  table.add_event_loop<>("get_left_behind", {}, [](AppContext& ctx) -> Result<Json> {
    const auto found = find_left_behind(ctx);
    // Null tells the page that nothing was left behind, which is not an error.
    return found ? Json(*found) : Json(nullptr);
  });
  table.add_task<RoutingMode>("set_routing_mode", {"mode"},
                              [](AppContext& ctx, RoutingMode mode) -> asio::awaitable<Result<Json>> {
                                co_return json_result(co_await set_routing_mode(ctx, mode));
                              });
  table.add_task<bool>("set_terminal_proxy", {"enabled"},
                       [](AppContext& ctx, bool enabled) -> asio::awaitable<Result<Json>> {
                         co_return json_result(co_await set_terminal_proxy(ctx, enabled));
                       });
  table.add_task<>("start_shield", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    co_return json_result(co_await start_shield(ctx));
  });
  table.add_task<>("stop_shield", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    co_return json_result(co_await stop_shield(ctx));
  });
  table.add_task<>("emergency_restore_network", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    co_return json_result(co_await emergency_restore_network(ctx));
  });
}

}  // namespace quillon
