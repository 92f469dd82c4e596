#include "shield/quick_setup.h"

#include "base/clock.h"
#include "base/text.h"
#include "core/safe_mode.h"
#include "hostnet/env_guard.h"
#include "localvpn/isp_protocol.h"
#include "localvpn/local_vpn_detection.h"
#include "profile/store.h"

namespace quillon {
namespace {

// Trims the landing's server and switches it on; fails when the server is blank or the port 0.
Result<IspLandingConfig> checked_landing(IspLandingConfig landing) {
  // Trimming comes before the blank test, so a server made only of spaces is refused, and the
  // label and the saved profile both get the trimmed text.
  landing.server = trim(landing.server);
  if (landing.server.empty() || landing.port == 0) return fail(std::string(kInvalidLanding));
  landing.enabled = true;
  return landing;
}

std::string landing_label(const IspLandingConfig& landing) { return "静态 ISP 护盾 (" + landing.server + ")"; }

// Saves the profile, then applies the environment guard for it outside safe mode; a guard that
// cannot be applied does not fail the command. The caller holds the host lock.
asio::awaitable<Result<ServerProfile>> finish(AppContext& ctx, ServerProfile profile, std::stop_token guard_cancelled) {
  // If the save fails the guard is not run, so the environment is never matched to a profile that
  // was not stored.
  if (auto saved = save_profile(profile); !saved) co_return fail(saved.error());
  if (is_safe_mode()) co_return profile;
  auto applied = co_await apply_env_guard_for_profile(ctx, profile, guard_cancelled);
  if (applied) {
    if (auto message = ctx.state.last_message.lock()) **message = applied->detail;
  }
  co_return profile;
}

asio::awaitable<Result<LocalVpnConfig>> detected_local_vpn(AppContext& ctx) {
  const auto runtime = runtime_dir();
  // The lambda borrows runtime from this coroutine's frame, which stays alive while the co_await
  // is pending.
  auto detection = co_await ctx.runtime.run_blocking([&] { return detect_local_vpn(runtime, ctx.services); });
  if (!detection) co_return fail("扫描本机 VPN 失败: " + detection.error());
  if (!detection->detected) co_return fail(std::string(kNoVpnForSetup));
  co_return LocalVpnConfig{detection->kind, detection->protocol,     detection->host,
                           detection->port, detection->process_name, detection->detail};
}

}  // namespace

asio::awaitable<Result<ServerProfile>> setup_local_vpn_isp(AppContext& ctx, LocalVpnQuickSetupInput input) {
  const std::stop_token guard_cancelled = ctx.state.guard_work.token();
  auto permit = co_await ctx.state.host_lock.acquire();
  auto landing = checked_landing(input.isp_landing);
  if (!landing) co_return fail(landing.error());

  LocalVpnConfig vpn;
  if (input.local_vpn) {
    vpn = *input.local_vpn;
  } else {
    auto detected = co_await detected_local_vpn(ctx);
    if (!detected) co_return fail(detected.error());
    vpn = *detected;
  }
  landing->protocol = co_await detect_isp_protocol(*landing, vpn);

  ServerProfile profile;
  profile.relay_mode = RelayMode::local_vpn;
  profile.local_vpn = vpn;
  profile.isp_landing = *landing;
  profile.routing_mode = input.routing_mode;
  const std::string label = input.label ? trim(*input.label) : std::string();
  profile.label = label.empty() ? landing_label(*landing) : label;
  profile.server_ip =
      vpn.kind == LocalVpnKind::tun_passthrough ? "local-tun-vpn" : trim(vpn.host) + ":" + std::to_string(vpn.port);
  profile.provisioned_at = rfc3339_utc_now();
  // A new setup keeps the user's choice for the terminals.
  if (auto earlier = load_profile(); earlier && *earlier) profile.terminal_proxy = (*earlier)->terminal_proxy;

  if (auto mode = ctx.state.routing_mode.lock()) **mode = input.routing_mode;
  co_return co_await finish(ctx, std::move(profile), guard_cancelled);
}

asio::awaitable<Result<ServerProfile>> save_profile_command(AppContext& ctx, ServerProfile profile) {
  const std::stop_token guard_cancelled = ctx.state.guard_work.token();
  auto permit = co_await ctx.state.host_lock.acquire();
  co_return co_await finish(ctx, std::move(profile), guard_cancelled);
}

asio::awaitable<Result<ServerProfile>> update_isp_landing(AppContext& ctx, std::optional<IspLandingConfig> sent) {
  const std::stop_token guard_cancelled = ctx.state.guard_work.token();
  auto permit = co_await ctx.state.host_lock.acquire();
  auto loaded = load_profile();
  if (!loaded) co_return fail(loaded.error());
  if (!*loaded) co_return fail(std::string(kNoProfileForLanding));
  if (!sent) co_return fail(std::string(kNullLanding));
  auto landing = checked_landing(*sent);
  if (!landing) co_return fail(landing.error());

  ServerProfile profile = std::move(**loaded);
  // Without a local VPN in the profile there is no path to probe through, and the protocol that
  // was sent stays.
  if (profile.local_vpn) landing->protocol = co_await detect_isp_protocol(*landing, *profile.local_vpn);
  // The label names the landing's server, so it is rebuilt here and replaces one typed at setup.
  profile.label = landing_label(*landing);
  profile.isp_landing = *landing;
  co_return co_await finish(ctx, std::move(profile), guard_cancelled);
}

}  // namespace quillon
