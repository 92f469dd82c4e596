#include "shield/shield_status.h"

#include "base/text.h"
#include "core/safe_mode.h"
#include "hostnet/system_proxy.h"
#include "hostnet/terminal_proxy.h"
#include "profile/store.h"
#include "shield/mihomo_config.h"

namespace quillon {
namespace {

bool core_is_running(AppRuntimeState& state) {
  auto slot = state.mihomo_process.lock();
  if (!slot || !**slot) return false;
  auto exited = (**slot)->try_wait();
  // A successful try_wait without an exit status means the process is still running.
  if (exited && !*exited) return true;
  (**slot).reset();  // the process has ended (or cannot be asked): drop the handle, do not end it
  return false;
}

bool system_proxy_points_at_core(AppContext& ctx) {
  return ctx.services.system_proxy && is_local_proxy_active(*ctx.services.system_proxy, kMixedPort);
}

}  // namespace

std::string describe_local_vpn_target(const LocalVpnConfig& vpn) {
  if (vpn.kind == LocalVpnKind::tun_passthrough) return "本机全局 VPN 网卡";
  std::string address = vpn.host + ":" + std::to_string(vpn.port);
  if (vpn.process_name) return *vpn.process_name + " (" + address + ")";
  return address;
}

ShieldStatus compute_shield_status(AppContext& ctx) {
  ShieldStatus status;
  status.safe_mode = is_safe_mode();
  status.mihomo_running = core_is_running(ctx.state);
  status.sysproxy_active = !status.safe_mode && system_proxy_points_at_core(ctx);
  status.sysproxy_followed = ctx.services.browsers_follow_system_proxy;
  if (auto mode = ctx.state.routing_mode.lock()) status.routing_mode = **mode;
  if (auto message = ctx.state.last_message.lock()) status.last_message = **message;
  if (auto problems = ctx.state.shield_problems.lock()) status.problems = **problems;
  status.chain_broken = ctx.state.chain_broken.load();

  auto loaded = load_profile();
  if (loaded && *loaded) {
    const ServerProfile& profile = **loaded;
    if (profile.local_vpn) status.local_vpn_target = describe_local_vpn_target(*profile.local_vpn);
    status.active_server_ip = profile.server_ip;
    const auto landing = usable_isp_landing(profile);
    if (landing) status.active_isp_ip = landing->server;
    status.expected_egress_ip = landing ? trim(landing->server) : trim(profile.server_ip);
  }
  status.shield_active = status.mihomo_running && status.sysproxy_active;
  const bool wanted = !(loaded && *loaded) || (*loaded)->terminal_proxy;
  const bool in_force = load_terminal_proxy_backup(runtime_dir()).has_value();
  // Where neither the session environment nor a home folder is known there is nothing to follow.
  const bool possible = ctx.services.session_environment || ctx.services.user_home;
  status.terminal_proxy = !wanted ? "off" : in_force ? "on" : status.shield_active && possible ? "failed" : "idle";
  return status;
}

}  // namespace quillon
