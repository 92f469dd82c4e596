/*
 * Binds the commands that load, save, clear and set up the stored profile. Loading is answered
 * directly on the event loop; the commands that change something are tasks that receive the
 * context and are awaited. Typed arguments are decoded before a handler runs, so handlers work
 * with finished records and move them into the operation.
 */
#include "app/commands/commands.h"

#include "profile/store.h"
#include "shield/quick_setup.h"
#include "shield/shield_control.h"

namespace quillon {

void register_profile_commands(CommandTable& table) {
  table.add_event_loop<>("load_profile", {}, [](AppContext&) -> Result<Json> {
    auto profile = load_profile();
    if (!profile) return fail(profile.error());
    // The outer layer tells whether loading failed, the inner one whether a profile exists. Having
    // no profile is a normal answer, null, and not an error.
    return *profile ? Json(**profile) : Json(nullptr);
  });

  table.add_task<>("clear_profile", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    if (auto cleared = co_await clear_profile(ctx); !cleared) co_return fail(cleared.error());
    co_return Json(nullptr);
  });

  table.add_task<LocalVpnQuickSetupInput>(
      "setup_local_vpn_isp", {"input"},
      [](AppContext& ctx, LocalVpnQuickSetupInput input) -> asio::awaitable<Result<Json>> {
        co_return json_result(co_await setup_local_vpn_isp(ctx, std::move(input)));
      });
  table.add_task<ServerProfile>("save_profile", {"profile"},
                                [](AppContext& ctx, ServerProfile profile) -> asio::awaitable<Result<Json>> {
                                  co_return json_result(co_await save_profile_command(ctx, std::move(profile)));
                                });
  // The optional type lets a caller send no landing configuration at all; the empty value is
  // passed on for update_isp_landing to interpret.
  table.add_task<std::optional<IspLandingConfig>>(
      "update_isp_landing", {"ispLanding"},
      [](AppContext& ctx, std::optional<IspLandingConfig> landing) -> asio::awaitable<Result<Json>> {
        co_return json_result(co_await update_isp_landing(ctx, std::move(landing)));
      });
}

}  // namespace quillon
