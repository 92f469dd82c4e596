#pragma once
// The shield's start: the profile and its local VPN checked, the ISP's protocol learnt, the core
// configured, launched and awaited, the chain it dials proven once, then the system proxy taken
// over. It holds the host lock throughout; a stop, an emergency restore or a clear cancels it.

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

}  // namespace quillon
