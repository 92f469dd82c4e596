#include <asio/experimental/awaitable_operators.hpp>

#include "core/safe_mode.h"
#include "localvpn/isp_chain_proof.h"
#include "localvpn/isp_protocol.h"
#include "localvpn/local_vpn_detection.h"
#include "base/outside_services.h"
#include "profile/store.h"
#include "shield/host_effects.h"
#include "shield/mihomo_config.h"
#include "shield/mihomo_process.h"
#include "shield/shield_start.h"

namespace quillon {
namespace {

using namespace asio::experimental::awaitable_operators;

// The runtime mode wins over the saved one, which serves only when the lock cannot be had.
RoutingMode routing_mode_in_force(AppRuntimeState& state, RoutingMode saved) {
  auto held = state.routing_mode.lock();
  return held ? **held : saved;
}

// A later stop, emergency restore, profile clear or quit undoes what this start would do.
bool overtaken(AppContext& ctx, const std::stop_token& cancelled) {
  return cancelled.stop_requested() || ctx.state.host_released.load();
}

// The landing's protocol as the ISP answers through the local VPN, unless the start is overtaken.
asio::awaitable<std::optional<ProxyProtocol>> probe_protocol(const IspLandingConfig& landing, const LocalVpnConfig& vpn,
                                                             std::stop_token cancelled) {
  // The operator || finishes with whichever side completes first and cancels the other; index 0
  // means the probe won, index 1 that the token was cancelled.
  auto outcome = co_await (detect_isp_protocol(landing, vpn) || until_cancelled(cancelled));
  if (outcome.index() != 0) co_return std::nullopt;
  co_return std::get<0>(outcome);
}

// Whether the chain the core dials answers: none when it does or when this process has no echo
// service to aim at, else the user's sentence for the link that broke. A proof still running when
// the start is overtaken ends within its own limit; the caller checks for that next.
asio::awaitable<std::optional<std::string>> chain_problem(AppContext& ctx, const IspLandingConfig& landing,
                                                          const LocalVpnConfig& vpn) {
  if (!ctx.services.outside) co_return std::nullopt;
  const auto target = chain_target_of(ctx.services.outside->ipv4_echo_url);
  if (!target) co_return std::nullopt;
  auto proved = co_await ctx.runtime.run_blocking([&] { return prove_isp_chain_blocking(landing, vpn, *target); });
  co_return proved ? std::move(*proved) : std::nullopt;
}

// The steps of a start that leave the core running and the system proxy pointing at it. The
// caller holds the host lock. Overtaken, it stops before the next host change and leaves no core.
asio::awaitable<Result<ShieldStatus>> start_locked(AppContext& ctx, std::stop_token cancelled) {
  auto loaded = load_profile();
  if (!loaded) co_return fail(loaded.error());
  if (!*loaded) co_return fail(std::string(kNoProfileForShield));
  ServerProfile working = std::move(**loaded);
  working.relay_mode = RelayMode::local_vpn;
  const RoutingMode mode = routing_mode_in_force(ctx.state, working.routing_mode);
  const auto runtime = runtime_dir();
  if (!usable_isp_landing(working)) co_return fail(std::string(kNoUsableLanding));

  auto resolved = co_await ctx.runtime.run_blocking(
      [&] { return resolve_local_vpn_target(runtime, ctx.services, working.local_vpn); }, "校验本机 VPN 异常: ");
  if (!resolved) co_return fail(resolved.error());
  const LocalVpnConfig vpn = *resolved;
  working.server_ip = relay_label(vpn);
  working.local_vpn = vpn;

  IspLandingConfig& landing = *working.isp_landing;
  if (!landing.explicit_protocol) {
    auto protocol = co_await probe_protocol(landing, vpn, cancelled);
    if (!protocol) co_return fail(std::string(kStartOvertaken));
    landing.protocol = *protocol;
  }
  if (overtaken(ctx, cancelled)) co_return fail(std::string(kStartOvertaken));
  // The start goes on with what it learnt; the page is told that the saved profile lags behind.
  std::vector<std::string> problems;
  if (auto saved = save_profile(working); !saved)
    problems.push_back("本次检测到的本机 VPN 与 ISP 协议未能保存到配置档案（" + saved.error() + "）");

  auto prepared =
      co_await ctx.runtime.run_blocking([&] { return prepare_mihomo_runtime(working, mode); }, "启动内核任务失败: ");
  if (!prepared) co_return fail(prepared.error());

  if (auto ended = shield_teardown(ctx.state); !ended) co_return fail(ended.error());
  const auto config_path = prepared->config_path;
  auto started =
      co_await ctx.runtime.run_blocking([&] { return start_mihomo(config_path, cancelled); }, "启动内核任务失败: ");
  if (!started) co_return fail(overtaken(ctx, cancelled) ? std::string(kStartOvertaken) : started.error());
  if (auto recorded = record_core(ctx.state, std::move(*started)); !recorded) co_return fail(recorded.error());

  // The shield stays on whatever the proof finds (it fails closed); only its claim changes.
  auto broken = co_await chain_problem(ctx, landing, vpn);
  if (broken) problems.push_back(*broken);

  if (overtaken(ctx, cancelled)) {
    (void)shield_teardown(ctx.state);
    co_return fail(std::string(kStartOvertaken));
  }
  auto taken = co_await ctx.runtime.run_blocking([&] { return take_over(ctx, runtime); });
  if (!taken) {
    (void)shield_teardown(ctx.state);
    // A takeover that failed halfway must not leave the system proxy on a port where nothing listens.
    (void)co_await ctx.runtime.run_blocking([&] { return restore_proxy(ctx, runtime); });
    co_return fail("接管系统代理失败：" + taken.error());
  }
  std::string terminals;
  if (working.terminal_proxy && !overtaken(ctx, cancelled)) {
    auto followed = co_await ctx.runtime.run_blocking([&] { return take_over_terminals(ctx, runtime); });
    if (followed) {
      terminals = and_then(*followed);
    } else {
      problems.push_back("终端代理提示：" + followed.error());
      terminals = and_then(problems.back());
    }
  }
  store_message(ctx.state,
                "防泄漏护盾已开启（静态 ISP " + landing.server + " · " + std::string(to_text(landing.protocol)) +
                    "）· " + *taken + terminals,
                std::move(problems));
  ctx.state.chain_broken = broken.has_value();
  co_return compute_shield_status(ctx);
}

}  // namespace

std::string relay_label(const LocalVpnConfig& vpn) {
  if (vpn.kind == LocalVpnKind::tun_passthrough) return "local-tun-vpn";
  return vpn.host + ":" + std::to_string(vpn.port);
}

asio::awaitable<Result<ShieldStatus>> start_shield(AppContext& ctx) {
  // Taken before queueing: if a stop arrives while this start waits behind another one, its token
  // is cancelled and the check below ends it before anything is touched.
  const std::stop_token cancelled = ctx.state.shield_work.token();
  auto permit = co_await ctx.state.host_lock.acquire();
  if (auto allowed = ensure_not_safe_mode(); !allowed) co_return fail(allowed.error());
  if (overtaken(ctx, cancelled)) co_return fail(std::string(kStartOvertaken));
  co_return co_await start_locked(ctx, cancelled);
}

}  // namespace quillon
