/*
 * Terminates the held mihomo process, waits for it and empties the slot, so a repeated call finds
 * nothing to stop.
 */
#include "app/exit_cleanup.h"

#include "app/safe_mode.h"

namespace quillon {

void exit_cleanup(AppContext& ctx) {
  if (auto slot = ctx.state.mihomo_process.lock()) {
    if (**slot) {
      (**slot)->terminate_and_wait();
      (**slot).reset();
    }
  }
  if (is_safe_mode()) return;
}

}  // namespace quillon
