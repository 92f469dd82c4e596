/*
 * Adds two health commands to the command table, one run on the event loop and one as a coroutine
 * task; both answer not_ready with their own name.
 */
#include "health/commands.h"

#include "app/pending.h"

namespace quillon {

void register_health_commands(CommandTable& table) {
  table.add_event_loop<>("get_environment_safety", {},
                         [](AppContext&) { return not_ready("get_environment_safety"); });
  table.add_task<>("run_health_check", {}, [](AppContext&) -> asio::awaitable<Result<Json>> {
    co_return not_ready("run_health_check");
  });
}

}  // namespace quillon
