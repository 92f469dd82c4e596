#include "shield/exit_cleanup.h"

#include "core/safe_mode.h"
#include "hostnet/system_proxy.h"
#include "shield/host_effects.h"
#include "profile/store.h"
#include "shield/mihomo_process.h"
#include "shield/shield_status.h"

namespace quillon {

void exit_cleanup(AppContext& ctx) {
  // Nothing is taken over from now on: a start in flight is cancelled and stops before its next
  // host change, and one still in line finds the exit marked. A start that does not give the lock
  // back in time does not keep the program from ending.
  ctx.state.host_released.store(true);
  ctx.state.shield_work.cancel_all();
  ctx.state.guard_work.cancel_all();
  // A download of the proxy core in flight ends at its next check instead of keeping the exit
  // waiting for its transfer; its staging folder is cleared by the next download.
  ctx.state.core_download_work.cancel_all();
  auto permit = ctx.state.host_lock.acquire_for(std::chrono::seconds(20));
  if (auto slot = ctx.state.mihomo_process.lock()) stop_mihomo(**slot);
  if (is_safe_mode()) return;
  if (ctx.services.system_proxy) (void)restore_system_proxy(*ctx.services.system_proxy, runtime_dir(), kMixedPort);
  (void)restore_terminals(ctx, runtime_dir());
}

}  // namespace quillon
