#include "shield/shield_control.h"

#include "core/safe_mode.h"
#include "profile/store.h"
#include "shield/host_effects.h"

namespace quillon {
namespace {

constexpr std::string_view kSafeStopMessage = "只读保护模式：未改动宿主机系统网络。";
constexpr std::string_view kSafeEmergencyMessage = "只读保护模式：未改动宿主机系统网络与环境设置。";

}  // namespace

asio::awaitable<Result<ShieldStatus>> stop_shield(AppContext& ctx) {
  ctx.state.shield_work.cancel_all();
  auto permit = co_await ctx.state.host_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) co_return fail(ended.error());
  const auto runtime = runtime_dir();
  if (is_safe_mode()) {
    store_message(ctx.state, std::string(kSafeStopMessage));
  } else {
    auto proxy = co_await ctx.runtime.run_blocking(
        [&] { return restore_proxy_sentence(ctx, runtime) + and_then(restore_terminals_sentence(ctx, runtime)); });
    store_message(ctx.state, "护盾已关闭 · " + (proxy ? *proxy : "系统代理恢复提示：" + proxy.error()));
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
    const std::string proxy = restore_proxy_sentence(ctx, runtime);
    const std::string terminals = restore_terminals_sentence(ctx, runtime);
    return "已执行全面恢复 · " + proxy + and_then(terminals) + " · " + restore_environment_sentence(ctx, runtime);
  });
  store_message(ctx.state, restored ? *restored : "已执行全面恢复 · 环境还原提示：" + restored.error());
  co_return compute_shield_status(ctx);
}

asio::awaitable<Result<ShieldStatus>> set_routing_mode(AppContext& ctx, RoutingMode mode) {
  auto permit = co_await ctx.state.host_lock.acquire();
  {
    auto held = ctx.state.routing_mode.lock();
    if (!held) co_return fail(held.error());
    **held = mode;
  }
  if (auto loaded = load_profile(); loaded && *loaded) {
    (*loaded)->routing_mode = mode;
    (void)save_profile(**loaded);
  }
  co_return compute_shield_status(ctx);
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
    auto sentence = co_await ctx.runtime.run_blocking([&] {
      if (!enabled) {
        const std::string restored = restore_terminals_sentence(ctx, runtime);
        return restored.empty() ? std::string("终端与 Claude Code 已不再跟随护盾") : restored;
      }
      auto taken = take_over_terminals(ctx, runtime);
      return taken ? *taken : "终端代理提示：" + taken.error();
    });
    store_message(ctx.state, sentence ? *sentence : "终端代理提示：" + sentence.error());
  }
  co_return compute_shield_status(ctx);
}

asio::awaitable<Status> clear_profile(AppContext& ctx) {
  ctx.state.shield_work.cancel_all();
  ctx.state.guard_work.cancel_all();
  auto permit = co_await ctx.state.host_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) co_return fail(ended.error());
  if (!is_safe_mode()) {
    const auto runtime = runtime_dir();
    (void)co_await ctx.runtime.run_blocking(
        [&] { return restore_proxy_sentence(ctx, runtime) + restore_terminals_sentence(ctx, runtime); });
  }
  co_return delete_profile();
}

}  // namespace quillon
