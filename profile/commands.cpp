#include "profile/commands.h"

#include "app/pending.h"
#include "app/safe_mode.h"
#include "hostnet/system_proxy.h"
#include "profile/store.h"
#include "shield/mihomo_process.h"
#include "shield/shield_status.h"

namespace quillon {

Status clear_profile(AppContext& ctx) {
  {
    auto slot = ctx.state.mihomo_process.lock();
    if (!slot) return fail(slot.error());
    stop_mihomo(**slot);
  }
  if (!is_safe_mode() && ctx.services.system_proxy)
    (void)restore_system_proxy(*ctx.services.system_proxy, runtime_dir(), kMixedPort);
  return delete_profile();
}

void register_profile_commands(CommandTable& table) {
  table.add_event_loop<>("load_profile", {}, [](AppContext&) -> Result<Json> {
    auto profile = load_profile();
    if (!profile) return fail(profile.error());
    return *profile ? Json(**profile) : Json(nullptr);
  });

  table.add_event_loop<>("clear_profile", {}, [](AppContext& ctx) -> Result<Json> {
    if (auto cleared = clear_profile(ctx); !cleared) return fail(cleared.error());
    return Json(nullptr);
  });

  table.add_task<ServerProfile>("save_profile", {"profile"},
                                [](AppContext&, ServerProfile profile) -> asio::awaitable<Result<Json>> {
                                  if (auto saved = save_profile(profile); !saved) co_return fail(saved.error());
                                  co_return Json(profile);
                                });

  table.add_task<LocalVpnQuickSetupInput>(
      "setup_local_vpn_isp", {"input"},
      [](AppContext&, LocalVpnQuickSetupInput) -> asio::awaitable<Result<Json>> {
        co_return not_ready("setup_local_vpn_isp");
      });

  table.add_task<std::optional<IspLandingConfig>>(
      "update_isp_landing", {"ispLanding"},
      [](AppContext&, std::optional<IspLandingConfig>) -> asio::awaitable<Result<Json>> {
        co_return not_ready("update_isp_landing");
      });
}

}  // namespace quillon
