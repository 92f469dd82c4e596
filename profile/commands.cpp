/*
 * Registers the commands that read and clear the saved profile, and does the clearing: process
 * first, then system proxy, then the file.
 */
#include "profile/commands.h"

#include "app/safe_mode.h"
#include "hostnet/system_proxy.h"
#include "profile/store.h"
#include "shield/mihomo_process.h"
#include "shield/shield_status.h"

namespace quillon {

Status clear_profile(AppContext& ctx) {
  // Held until return, so all steps run under one permit; the process slot is released earlier, at
  // the end of the inner block.
  auto permit = ctx.state.shield_lock.acquire();
  {
    auto slot = ctx.state.mihomo_process.lock();
    if (!slot) return fail(slot.error());
    stop_mihomo(**slot);
  }
  // The result is dropped on purpose: a failed restore does not keep the profile from being
  // deleted.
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
}

}  // namespace quillon
