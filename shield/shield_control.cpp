#include "shield/shield_control.h"

#include "core/safe_mode.h"
#include "hostnet/env_guard.h"
#include "hostnet/system_proxy.h"
#include "localvpn/isp_protocol.h"
#include "localvpn/local_vpn_detection.h"
#include "profile/store.h"
#include "shield/mihomo_config.h"
#include "shield/mihomo_process.h"

namespace quillon {
namespace {

constexpr std::string_view kSafeStopMessage = "只读保护模式：未改动宿主机系统网络。";
constexpr std::string_view kSafeEmergencyMessage = "只读保护模式：未改动宿主机系统网络与环境设置。";

void store_message(AppRuntimeState& state, std::string message) {
  if (auto held = state.last_message.lock()) **held = std::move(message);
}

RoutingMode routing_mode_in_force(AppRuntimeState& state, RoutingMode saved) {
  auto held = state.routing_mode.lock();
  return held ? **held : saved;
}

Result<std::string> take_over(AppContext& ctx, const std::filesystem::path& runtime) {
  if (!ctx.services.system_proxy) return fail("系统代理设置不可用");
  return take_over_system_proxy(*ctx.services.system_proxy, runtime, kMixedPort);
}

// The system proxy restore's sentence, or its failure folded into one.
std::string restore_proxy_sentence(AppContext& ctx, const std::filesystem::path& runtime) {
  auto restored = ctx.services.system_proxy ? restore_system_proxy(*ctx.services.system_proxy, runtime, kMixedPort)
                                            : Result<std::string>(fail("系统代理设置不可用"));
  return restored ? *restored : "系统代理恢复提示：" + restored.error();
}

std::string restore_environment_sentence(AppContext& ctx, const std::filesystem::path& runtime) {
  auto seams = env_guard_seams(ctx.services);
  auto restored = seams ? restore_env_guard(*seams, runtime) : Result<EnvGuardStatus>(fail(seams.error()));
  return restored ? restored->detail : "环境还原提示：" + restored.error();
}

// Records a core the start has launched. With the shield lock held the slot is empty here; a core
// that cannot be recorded is ended rather than left running unseen.
Status record_core(AppRuntimeState& state, platform::ProcessHandle core) {
  auto slot = state.mihomo_process.lock();
  if (!slot) {
    core->terminate_and_wait();
    return fail(slot.error());
  }
  stop_mihomo(**slot);
  **slot = std::move(core);
  return {};
}

void end_recorded_core(AppRuntimeState& state) {
  if (auto slot = state.mihomo_process.lock()) stop_mihomo(**slot);
}

}  // namespace

std::string relay_label(const LocalVpnConfig& vpn) {
  if (vpn.kind == LocalVpnKind::tun_passthrough) return "local-tun-vpn";
  return vpn.host + ":" + std::to_string(vpn.port);
}

Status shield_teardown(AppRuntimeState& state) {
  auto slot = state.mihomo_process.lock();
  if (!slot) return fail(slot.error());
  stop_mihomo(**slot);
  return {};
}

asio::awaitable<Result<ShieldStatus>> start_shield(AppContext& ctx) {
  auto permit = co_await ctx.state.shield_lock.acquire_async();
  if (auto allowed = ensure_not_safe_mode(); !allowed) co_return fail(allowed.error());

  auto loaded = load_profile();
  if (!loaded) co_return fail(loaded.error());
  if (!*loaded) co_return fail(std::string(kNoProfileForShield));
  ServerProfile working = std::move(**loaded);
  working.relay_mode = RelayMode::local_vpn;
  const RoutingMode mode = routing_mode_in_force(ctx.state, working.routing_mode);
  const auto runtime = runtime_dir();
  if (!usable_isp_landing(working)) co_return fail(std::string(kNoUsableLanding));

  auto resolved = co_await ctx.runtime.run_blocking(
      [&] { return resolve_local_vpn_target(runtime, ctx.services, working.local_vpn); });
  if (!resolved) co_return fail("校验本机 VPN 异常: " + resolved.error());
  if (!*resolved) co_return fail(resolved->error());
  const LocalVpnConfig vpn = **resolved;
  working.server_ip = relay_label(vpn);
  working.local_vpn = vpn;

  IspLandingConfig& landing = *working.isp_landing;
  if (!landing.explicit_protocol) landing.protocol = co_await detect_isp_protocol(landing, vpn);
  (void)save_profile(working);

  auto prepared = co_await ctx.runtime.run_blocking([&] { return prepare_mihomo_runtime(working, mode); });
  if (!prepared) co_return fail("启动内核任务失败: " + prepared.error());
  if (!*prepared) co_return fail(prepared->error());

  if (auto ended = shield_teardown(ctx.state); !ended) co_return fail(ended.error());
  const auto config_path = (*prepared)->config_path;
  auto started = co_await ctx.runtime.run_blocking([&] { return start_mihomo(config_path); });
  if (!started) co_return fail("启动内核任务失败: " + started.error());
  if (!*started) co_return fail(started->error());
  if (auto recorded = record_core(ctx.state, std::move(**started)); !recorded) co_return fail(recorded.error());

  auto taken = take_over(ctx, runtime);
  if (!taken) {
    end_recorded_core(ctx.state);
    co_return fail("接管系统代理失败：" + taken.error());
  }
  store_message(ctx.state, "防泄漏护盾已开启（静态 ISP " + landing.server + " · " +
                               std::string(to_text(landing.protocol)) + "）· " + *taken);
  co_return compute_shield_status(ctx);
}

Result<ShieldStatus> stop_shield(AppContext& ctx) {
  auto permit = ctx.state.shield_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) return fail(ended.error());
  const auto runtime = runtime_dir();
  if (is_safe_mode())
    store_message(ctx.state, std::string(kSafeStopMessage));
  else
    store_message(ctx.state, "护盾已关闭 · " + restore_proxy_sentence(ctx, runtime));
  return compute_shield_status(ctx);
}

Result<ShieldStatus> emergency_restore_network(AppContext& ctx) {
  auto permit = ctx.state.shield_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) return fail(ended.error());
  const auto runtime = runtime_dir();
  if (is_safe_mode()) {
    store_message(ctx.state, std::string(kSafeEmergencyMessage));
  } else {
    const std::string proxy = restore_proxy_sentence(ctx, runtime);
    store_message(ctx.state, "已执行全面恢复 · " + proxy + " · " + restore_environment_sentence(ctx, runtime));
  }
  return compute_shield_status(ctx);
}

Result<ShieldStatus> set_routing_mode(AppContext& ctx, RoutingMode mode) {
  {
    auto held = ctx.state.routing_mode.lock();
    if (!held) return fail(held.error());
    **held = mode;
  }
  if (auto loaded = load_profile(); loaded && *loaded) {
    (*loaded)->routing_mode = mode;
    (void)save_profile(**loaded);
  }
  return compute_shield_status(ctx);
}

Status clear_profile(AppContext& ctx) {
  auto permit = ctx.state.shield_lock.acquire();
  if (auto ended = shield_teardown(ctx.state); !ended) return fail(ended.error());
  if (!is_safe_mode() && ctx.services.system_proxy)
    (void)restore_system_proxy(*ctx.services.system_proxy, runtime_dir(), kMixedPort);
  return delete_profile();
}

}  // namespace quillon
