#pragma once
// The shield's status record, computed afresh from the runtime state, the system proxy and the
// saved profile by every shield command and by the check-up.

#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "profile/records.h"

namespace quillon {

inline constexpr std::uint16_t kMixedPort = 17890;
inline constexpr std::uint16_t kControllerPort = 19090;
inline constexpr std::uint16_t kDnsPort = 15353;

struct ShieldStatus {
  bool shield_active = false;
  bool mihomo_running = false;
  bool killswitch_active = false;
  bool sysproxy_active = false;
  RelayMode relay_mode = RelayMode::local_vpn;
  std::optional<std::string> local_vpn_target;
  RoutingMode routing_mode = RoutingMode::rule;
  bool safe_mode = false;
  std::optional<std::string> active_server_ip;
  std::optional<std::string> active_isp_ip;
  std::optional<std::string> expected_egress_ip;
  std::uint16_t mixed_port = kMixedPort;
  std::uint16_t controller_port = kControllerPort;
  std::string last_message;
  // False when the session's browsers may not read the system proxy at all (see Services).
  bool sysproxy_followed = true;
  // What did not work, each as the user's sentence: in the last start, stop, emergency restore or
  // clear, or in the command that answers this record.
  std::vector<std::string> problems;
  // The last start's proof of the chain failed: the core runs and fails closed, but Claude cannot
  // be reached through it. The sentence saying which link broke is among `problems`.
  bool chain_broken = false;
  // Terminals and Claude Code: "on" (following the shield), "off" (turned off by the user),
  // "failed" (the shield runs but they could not be pointed at it), "idle" (the shield is off).
  std::string terminal_proxy = "idle";
  bool operator==(const ShieldStatus&) const = default;
};

constexpr auto json_fields(std::type_identity<ShieldStatus>) {
  return std::tuple{field("shield_active", &ShieldStatus::shield_active),
                    field("mihomo_running", &ShieldStatus::mihomo_running),
                    field("killswitch_active", &ShieldStatus::killswitch_active),
                    field("sysproxy_active", &ShieldStatus::sysproxy_active),
                    field("relay_mode", &ShieldStatus::relay_mode),
                    field("local_vpn_target", &ShieldStatus::local_vpn_target),
                    field("routing_mode", &ShieldStatus::routing_mode),
                    field("safe_mode", &ShieldStatus::safe_mode),
                    field("active_server_ip", &ShieldStatus::active_server_ip),
                    field("active_isp_ip", &ShieldStatus::active_isp_ip),
                    field("expected_egress_ip", &ShieldStatus::expected_egress_ip),
                    field("mixed_port", &ShieldStatus::mixed_port),
                    field("controller_port", &ShieldStatus::controller_port),
                    field("last_message", &ShieldStatus::last_message),
                    field("sysproxy_followed", &ShieldStatus::sysproxy_followed),
                    field("problems", &ShieldStatus::problems),
                    field("chain_broken", &ShieldStatus::chain_broken),
                    field("terminal_proxy", &ShieldStatus::terminal_proxy)};
}

// The local VPN described for the user: "本机全局 VPN 网卡" for a TUN pass-through, else
// "name (host:port)" when the process is known, else "host:port".
std::string describe_local_vpn_target(const LocalVpnConfig& vpn);

ShieldStatus compute_shield_status(AppContext& ctx);

}  // namespace quillon
