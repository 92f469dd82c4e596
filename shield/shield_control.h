#pragma once
// The shield's state machine: start (core configured, launched and awaited, then the system proxy
// taken over), stop, emergency restore, routing mode and the profile clear. Each holds the host
// lock while it changes the host or the profile, so they run one after another in the order they
// were asked for. A stop, an emergency restore or a clear first cancels a start that is still in
// flight or in line: it ends leaving no core running and nothing taken over.

#include <asio/awaitable.hpp>

#include "core/app_context.h"
#include "shield/shield_status.h"

namespace quillon {

inline constexpr std::string_view kNoProfileForShield = "尚未保存防泄漏配置，请先填写静态 ISP 信息。";
inline constexpr std::string_view kNoUsableLanding = "请先配置有效的静态 ISP 落地代理。";
inline constexpr std::string_view kStartOvertaken = "开启护盾已取消：随后的关闭或恢复操作优先执行。";

// The relay label a start writes into the profile's server_ip: "local-tun-vpn" for a TUN
// pass-through, otherwise the local VPN's host, ":" and its port.
std::string relay_label(const LocalVpnConfig& vpn);

asio::awaitable<Result<ShieldStatus>> start_shield(AppContext& ctx);
asio::awaitable<Result<ShieldStatus>> stop_shield(AppContext& ctx);
asio::awaitable<Result<ShieldStatus>> emergency_restore_network(AppContext& ctx);
asio::awaitable<Result<ShieldStatus>> set_routing_mode(AppContext& ctx, RoutingMode mode);

// Whether terminals and Claude Code follow the shield; saved in the profile and, while the shield
// runs, applied at once.
asio::awaitable<Result<ShieldStatus>> set_terminal_proxy(AppContext& ctx, bool enabled);

// Ends the shield's host effects and forgets the profile.
asio::awaitable<Status> clear_profile(AppContext& ctx);

}  // namespace quillon
