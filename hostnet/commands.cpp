/*
 * Adds three environment guard commands to the command table; each answers not_ready with its own
 * name.
 */
#include "hostnet/commands.h"

#include "app/pending.h"

namespace quillon {

void register_hostnet_commands(CommandTable& table) {
  // The handler copies the pointer, since the loop variable is gone when it runs; the literal it
  // points to lives on.
  for (const char* name : {"get_env_guard_status", "restore_env_guard"})
    table.add_event_loop<>(name, {}, [name](AppContext&) { return not_ready(name); });
  table.add_task<>("apply_env_guard_now", {}, [](AppContext&) -> asio::awaitable<Result<Json>> {
    co_return not_ready("apply_env_guard_now");
  });
}

}  // namespace quillon
