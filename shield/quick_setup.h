#pragma once
// The commands that create or change the profile: quick setup from a pasted static ISP, saving an
// imported profile, and swapping the landing. Each saves the profile, then (outside safe mode)
// brings the environment guard in line with the new landing and shows its sentence as the status.
// Each holds the host lock from start to end, so profile writes happen in the order asked for.

#include <optional>

#include <asio/awaitable.hpp>

#include "core/app_context.h"
#include "profile/records.h"

namespace quillon {

inline constexpr std::string_view kInvalidLanding = "请填写有效的静态 ISP 地址与端口。";
inline constexpr std::string_view kNoVpnForSetup =
    "未检测到运行中的本机 VPN。请先开启电脑上的 VPN 软件，或展开下方手动填写本机 VPN 端口。";
inline constexpr std::string_view kNoProfileForLanding = "尚未保存防泄漏配置，请先填写静态 ISP。";
inline constexpr std::string_view kNullLanding = "请保留有效的静态 ISP 作为落地出口。";

asio::awaitable<Result<ServerProfile>> setup_local_vpn_isp(AppContext& ctx, LocalVpnQuickSetupInput input);
asio::awaitable<Result<ServerProfile>> save_profile_command(AppContext& ctx, ServerProfile profile);
asio::awaitable<Result<ServerProfile>> update_isp_landing(AppContext& ctx, std::optional<IspLandingConfig> landing);

}  // namespace quillon
