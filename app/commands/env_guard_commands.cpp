/*
 * Exposes the environment guard's status, restore and apply operations as tasks. Each handler
 * awaits its operation, which gets the shared context, and json_result turns the outcome into the
 * command's JSON value or error text.
 */
#include "app/commands/commands.h"

#include "hostnet/env_guard_tasks.h"

namespace quillon {

void register_env_guard_commands(CommandTable& table) {
  table.add_task<>("get_env_guard_status", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    co_return json_result(co_await read_env_guard_status(ctx));
  });
  table.add_task<>("restore_env_guard", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    co_return json_result(co_await restore_env_guard_now(ctx));
  });
  table.add_task<>("apply_env_guard_now", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    co_return json_result(co_await apply_env_guard_now(ctx));
  });
}

}  // namespace quillon
