#pragma once
// What the preview shows instead of the deployment scripts when the local VPN is the first hop.

#include <string_view>

namespace quillon::templates {

inline constexpr std::string_view kLocalModeFirewallNote =
    "# 本机 VPN + 静态 ISP（免服务器）模式下无需修改 Windows 底层防火墙，避免阻断原有 VPN 的传输通道。\n"
    "# 开启护盾时 quillon 会通过本机 mihomo (127.0.0.1:17890) 接管系统代理并将 Claude 流量严格锁死到静态 ISP，\n"
    "# 关闭护盾或退出程序时自动还原原有系统代理设置。\n";

inline constexpr std::string_view kLocalModeAnchorNote =
    "# 本机 VPN + 静态 ISP（免服务器）模式下不改动系统 pf 防火墙。\n";

inline constexpr std::string_view kLocalModeServerNote =
    "# 当前处于「本机 VPN + 静态 ISP（免服务器）」模式，无需在任何远程服务器上安装脚本。\n";

}  // namespace quillon::templates
