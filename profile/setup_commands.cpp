/*
 * Binds three command names to coroutines that await the function doing the work and pass its
 * outcome through json_result.
 */
#include "profile/commands.h"
#include "profile/quick_setup.h"

namespace quillon {
void register_profile_setup_commands(CommandTable& table) {
  table.add_task<LocalVpnQuickSetupInput>(
      "setup_local_vpn_isp", {"input"},
      [](AppContext& ctx, LocalVpnQuickSetupInput input) -> asio::awaitable<Result<Json>> {
        // The input is a by-value parameter, so the coroutine frame owns it across suspension; ctx
        // is a reference and must outlive the task.
        co_return json_result(co_await setup_local_vpn_isp(ctx, std::move(input)));
      });
  table.add_task<ServerProfile>("save_profile", {"profile"},
                                [](AppContext& ctx, ServerProfile profile) -> asio::awaitable<Result<Json>> {
                                  co_return json_result(co_await save_profile_command(ctx, std::move(profile)));
                                });
  // The optional lets a call carry no landing, which reaches update_isp_landing as an empty value.
  table.add_task<std::optional<IspLandingConfig>>(
      "update_isp_landing", {"ispLanding"},
      [](AppContext& ctx, std::optional<IspLandingConfig> landing) -> asio::awaitable<Result<Json>> {
        co_return json_result(co_await update_isp_landing(ctx, std::move(landing)));
      });
}

}  // namespace quillon
