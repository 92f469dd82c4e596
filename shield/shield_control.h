#pragma once
// The shield's state machine: start (core configured, launched and awaited, then the system proxy
// taken over), stop, emergency restore, routing mode. Start, stop, emergency restore and the
// profile clear are serialised by the runtime state's shield lock.

#include <asio/awaitable.hpp>

#include "core/app_context.h"
#include "shield/shield_status.h"

namespace quillon {

inline constexpr std::string_view kNoProfileForShield = "尚未保存防泄漏配置，请先填写静态 ISP 信息。";
inline constexpr std::string_view kNoUsableLanding = "请先配置有效的静态 ISP 落地代理。";

// The relay label a start writes into the profile's server_ip: "local-tun-vpn" for a TUN
// pass-through, otherwise the local VPN's host, ":" and its port.
std::string relay_label(const LocalVpnConfig& vpn);

// Ends the recorded core, if any; "状态锁异常" when the core's lock is damaged.
Status shield_teardown(AppRuntimeState& state);

asio::awaitable<Result<ShieldStatus>> start_shield(AppContext& ctx);
Result<ShieldStatus> stop_shield(AppContext& ctx);
Result<ShieldStatus> emergency_restore_network(AppContext& ctx);
Result<ShieldStatus> set_routing_mode(AppContext& ctx, RoutingMode mode);

// Ends the shield's host effects and forgets the profile.
Status clear_profile(AppContext& ctx);

}  // namespace quillon
