/*
 * Runs the guard's apply, restore and status read as coroutines that hand the blocking work to a
 * worker. Apply and restore serialize on the host lock, and a restore first cancels pending
 * applies so that it has the last word.
 */
#include "hostnet/env_guard_tasks.h"

#include "hostnet/env_guard.h"
#include "profile/store.h"

namespace quillon {
namespace {

void remember_detail(AppContext& ctx, const EnvGuardStatus& status) {
  if (auto message = ctx.state.last_message.lock()) **message = status.detail;
}

}  // namespace

asio::awaitable<Result<EnvGuardStatus>> apply_env_guard_now(AppContext& ctx) {
  // Taken before waiting for the lock, so a restore requested during the wait cancels this apply
  // too.
  const std::stop_token cancelled = ctx.state.guard_work.token();
  auto permit = co_await ctx.state.host_lock.acquire();
  auto loaded = load_profile();
  if (!loaded) co_return fail(loaded.error());
  if (!*loaded) co_return fail(std::string(kNoProfileForGuard));
  // Catches a restore that arrived while this call was queued, before any work starts.
  if (cancelled.stop_requested()) co_return fail(std::string(kGuardOvertaken));
  auto status = co_await apply_env_guard_for_profile(ctx, **loaded, cancelled);
  if (status) remember_detail(ctx, *status);
  co_return status;
}

asio::awaitable<Result<EnvGuardStatus>> restore_env_guard_now(AppContext& ctx) {
  auto seams = env_guard_seams(ctx.services);
  if (!seams) co_return fail(seams.error());
  // Must precede the lock: a running apply holds it and can then stop at its next check instead of
  // finishing first.
  ctx.state.guard_work.cancel_all();
  auto permit = co_await ctx.state.host_lock.acquire();
  const auto dir = runtime_dir();
  auto status = co_await ctx.runtime.run_blocking([&] { return restore_env_guard(*seams, dir); });
  if (status) remember_detail(ctx, *status);
  co_return status;
}

asio::awaitable<Result<EnvGuardStatus>> read_env_guard_status(AppContext& ctx) {
  auto seams = env_guard_seams(ctx.services);
  if (!seams) co_return fail(seams.error());
  const auto dir = runtime_dir();
  auto status = co_await ctx.runtime.run_blocking([&] { return get_env_guard_status(*seams, dir); });
  // get_env_guard_status itself returns no error, so one here comes from running it on the worker.
  if (!status) co_return fail(status.error());
  co_return std::move(*status);
}

}  // namespace quillon
