#include "shield/shield_control.h"

#include "core/safe_mode.h"
#include "profile/store.h"
#include "shield/host_effects.h"

namespace quillon {
namespace {

constexpr std::string_view kSafeStopMessage = "只读保护模式：未改动宿主机系统网络。";
constexpr std::string_view kSafeEmergencyMessage = "只读保护模式：未改动宿主机系统网络与环境设置。";

// A restore whose worker itself failed: its sentence, which is also its one problem.
RestoreOutcome folded_worker_failure(std::string_view prefix, const std::string& error) {
  std::string folded = std::string(prefix) + error;
  return {folded, {folded}};
}

}  // namespace

asio::awaitable<Result<ShieldStatus>> stop_shield(AppContext& ctx) {
  ctx.state.shield_work.cancel_all();
  auto permit = co_await ctx.state.host_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) co_return fail(ended.error());
  const auto runtime = runtime_dir();
  if (is_safe_mode()) {
    store_message(ctx.state, std::string(kSafeStopMessage));
  } else {
    auto proxy = co_await ctx.runtime.run_blocking([&] { return restore_proxy(ctx, runtime); });
    const RestoreOutcome restored =
        proxy ? std::move(*proxy) : folded_worker_failure("系统代理恢复提示：", proxy.error());
    store_message(ctx.state, "护盾已关闭 · " + restored.sentence, restored.problems);
  }
  co_return compute_shield_status(ctx);
}

asio::awaitable<Result<ShieldStatus>> emergency_restore_network(AppContext& ctx) {
  ctx.state.shield_work.cancel_all();
  ctx.state.guard_work.cancel_all();
  auto permit = co_await ctx.state.host_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) co_return fail(ended.error());
  const auto runtime = runtime_dir();
  if (is_safe_mode()) {
    store_message(ctx.state, std::string(kSafeEmergencyMessage));
    co_return compute_shield_status(ctx);
  }
  auto restored = co_await ctx.runtime.run_blocking([&] {
    RestoreOutcome proxy = restore_proxy(ctx, runtime);
    RestoreOutcome environment = restore_environment(ctx, runtime);
    proxy.sentence += " · " + environment.sentence;
    proxy.problems.insert(proxy.problems.end(), environment.problems.begin(), environment.problems.end());
    return proxy;
  });
  const RestoreOutcome outcome =
      restored ? std::move(*restored) : folded_worker_failure("环境还原提示：", restored.error());
  store_message(ctx.state, "已执行全面恢复 · " + outcome.sentence, outcome.problems);
  co_return compute_shield_status(ctx);
}

asio::awaitable<Result<ShieldStatus>> set_routing_mode(AppContext& ctx, RoutingMode mode) {
  auto permit = co_await ctx.state.host_lock.acquire();
  {
    auto held = ctx.state.routing_mode.lock();
    if (!held) co_return fail(held.error());
    **held = mode;
  }
  ShieldStatus status;
  if (auto loaded = load_profile(); loaded && *loaded) {
    (*loaded)->routing_mode = mode;
    auto saved = save_profile(**loaded);
    status = compute_shield_status(ctx);
    if (!saved) status.problems.push_back("分流模式已切换，但未能保存到配置档案（" + saved.error() + "）");
  } else {
    status = compute_shield_status(ctx);
  }
  co_return status;
}

asio::awaitable<Status> clear_profile(AppContext& ctx) {
  ctx.state.shield_work.cancel_all();
  ctx.state.guard_work.cancel_all();
  auto permit = co_await ctx.state.host_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) co_return fail(ended.error());
  if (!is_safe_mode()) {
    // The clear ends the shield as a stop does, and its status says so.
    const auto runtime = runtime_dir();
    auto proxy = co_await ctx.runtime.run_blocking([&] { return restore_proxy(ctx, runtime); });
    const RestoreOutcome restored =
        proxy ? std::move(*proxy) : folded_worker_failure("系统代理恢复提示：", proxy.error());
    store_message(ctx.state, "护盾已关闭 · " + restored.sentence, restored.problems);
  }
  co_return delete_profile();
}

}  // namespace quillon
