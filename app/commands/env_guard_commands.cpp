#include "app/commands/commands.h"

#include "hostnet/env_guard.h"
#include "profile/store.h"

namespace quillon {
namespace {

void remember_detail(AppContext& ctx, const EnvGuardStatus& status) {
  if (auto message = ctx.state.last_message.lock()) **message = status.detail;
}

Result<Json> get_status_command(AppContext& ctx) {
  auto seams = env_guard_seams(ctx.services);
  if (!seams) return fail(seams.error());
  return Json(get_env_guard_status(*seams, runtime_dir()));
}

Result<Json> restore_command(AppContext& ctx) {
  auto seams = env_guard_seams(ctx.services);
  if (!seams) return fail(seams.error());
  auto status = restore_env_guard(*seams, runtime_dir());
  if (!status) return fail(status.error());
  remember_detail(ctx, *status);
  return Json(*status);
}

asio::awaitable<Result<Json>> apply_now_command(AppContext& ctx) {
  auto loaded = load_profile();
  if (!loaded) co_return fail(loaded.error());
  if (!*loaded) co_return fail(std::string(kNoProfileForGuard));
  auto status = co_await apply_env_guard_for_profile(ctx, **loaded);
  if (!status) co_return fail(status.error());
  remember_detail(ctx, *status);
  co_return Json(*status);
}

}  // namespace

void register_env_guard_commands(CommandTable& table) {
  table.add_event_loop<>("get_env_guard_status", {}, get_status_command);
  table.add_event_loop<>("restore_env_guard", {}, restore_command);
  table.add_task<>("apply_env_guard_now", {}, apply_now_command);
}

}  // namespace quillon
