#pragma once
// What the tray shows of the shield: its icon, its tooltip and its menu, worked out from the
// shield's status and from what an earlier quillon left behind.

#include <string>
#include <string_view>

#include "desktop/desktop_shell.h"
#include "shield/shield_status.h"

namespace quillon {

enum class TrayShieldState { off, on, left_behind };

inline constexpr std::string_view kTrayMenuState = "state";
inline constexpr std::string_view kTrayMenuSwitch = "switch";
inline constexpr std::string_view kTrayMenuRestore = "restore";
inline constexpr std::string_view kTrayMenuShow = "show";
inline constexpr std::string_view kTrayMenuQuit = "quit";
inline constexpr std::string_view kTrayTooltip = "quillon · 静态 ISP 防泄漏护盾（后台运行中）";

TrayShieldState tray_state_of(const ShieldStatus& status, bool left_behind);

// The icon's name for each state; the shells hold one picture under each name.
std::string_view tray_icon_name(TrayShieldState state);

// The whole tray for a state: a first disabled entry with the state in words, the switch, the
// emergency restore while something is left behind, then "show" and "quit".
desktop::TrayConfig tray_config(TrayShieldState state);

}  // namespace quillon
