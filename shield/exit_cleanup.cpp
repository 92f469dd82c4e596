#include "shield/exit_cleanup.h"

#include "core/safe_mode.h"
#include "hostnet/system_proxy.h"
#include "profile/store.h"
#include "shield/mihomo_process.h"
#include "shield/shield_status.h"

namespace quillon {

void exit_cleanup(AppContext& ctx) {
  // A start in progress finishes first, so its core and takeover are undone too; a start that
  // does not end in time does not keep the program from ending.
  auto permit = ctx.state.shield_lock.acquire_for(std::chrono::seconds(20));
  if (auto slot = ctx.state.mihomo_process.lock()) stop_mihomo(**slot);
  if (is_safe_mode()) return;
  if (ctx.services.system_proxy) (void)restore_system_proxy(*ctx.services.system_proxy, runtime_dir(), kMixedPort);
}

}  // namespace quillon
