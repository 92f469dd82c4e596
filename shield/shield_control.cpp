#include "shield/shield_control.h"

#include "core/safe_mode.h"
#include "profile/store.h"
#include "shield/host_effects.h"
#include "shield/shield_start.h"

namespace quillon {
namespace {

constexpr std::string_view kSafeStopMessage = "只读保护模式：未改动宿主机系统网络。";
constexpr std::string_view kSafeEmergencyMessage = "只读保护模式：未改动宿主机系统网络与环境设置。";

// A restore whose worker itself failed: its sentence, which is also its one problem.
RestoreOutcome folded_worker_failure(std::string_view prefix, const std::string& error) {
  std::string folded = std::string(prefix) + error;
  return {folded, {folded}};
}

// After the core has ended: the system proxy, the terminals and Claude Code put back, and the
// status says so ("护盾已关闭 · …") with what did not come back.
asio::awaitable<void> put_back_after_the_core(AppContext& ctx) {
  const auto runtime = runtime_dir();
  auto put_back = co_await ctx.runtime.run_blocking([&] {
    RestoreOutcome restored = restore_proxy(ctx, runtime);
    add_restore(restored, restore_terminals(ctx, runtime));
    return restored;
  });
  const RestoreOutcome restored =
      put_back ? std::move(*put_back) : folded_worker_failure("系统代理恢复提示：", put_back.error());
  store_message(ctx.state, "护盾已关闭 · " + restored.sentence, restored.problems);
}

}  // namespace

asio::awaitable<Result<ShieldStatus>> stop_shield(AppContext& ctx) {
  ctx.state.shield_work.cancel_all();
  auto permit = co_await ctx.state.host_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) co_return fail(ended.error());
  if (is_safe_mode()) {
    store_message(ctx.state, std::string(kSafeStopMessage));
  } else {
    co_await put_back_after_the_core(ctx);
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
    RestoreOutcome outcome = restore_proxy(ctx, runtime);
    add_restore(outcome, restore_terminals(ctx, runtime));
    add_restore(outcome, restore_environment(ctx, runtime));
    return outcome;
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

asio::awaitable<Result<ShieldStatus>> set_terminal_proxy(AppContext& ctx, bool enabled) {
  auto permit = co_await ctx.state.host_lock.acquire();
  auto loaded = load_profile();
  if (!loaded) co_return fail(loaded.error());
  if (!*loaded) co_return fail(std::string(kNoProfileForShield));
  (*loaded)->terminal_proxy = enabled;
  if (auto saved = save_profile(**loaded); !saved) co_return fail(saved.error());
  if (!is_safe_mode() && compute_shield_status(ctx).shield_active) {
    const auto runtime = runtime_dir();
    auto switched = co_await ctx.runtime.run_blocking([&] {
      if (!enabled) {
        RestoreOutcome restored = restore_terminals(ctx, runtime);
        if (restored.sentence.empty()) restored.sentence = "终端与 Claude Code 已不再跟随护盾";
        return restored;
      }
      auto taken = take_over_terminals(ctx, runtime);
      return taken ? RestoreOutcome{*taken, {}} : folded_worker_failure("终端代理提示：", taken.error());
    });
    const RestoreOutcome told =
        switched ? std::move(*switched) : folded_worker_failure("终端代理提示：", switched.error());
    store_message(ctx.state, told.sentence, told.problems);
  }
  co_return compute_shield_status(ctx);
}

asio::awaitable<Status> clear_profile(AppContext& ctx) {
  ctx.state.shield_work.cancel_all();
  ctx.state.guard_work.cancel_all();
  auto permit = co_await ctx.state.host_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) co_return fail(ended.error());
  if (!is_safe_mode()) {
    // The clear ends the shield as a stop does, and its status says so.
    co_await put_back_after_the_core(ctx);
  }
  co_return delete_profile();
}

}  // namespace quillon
