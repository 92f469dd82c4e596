/*
 * Maps the shield's status to one of three tray states, and each state to its words, icon name and
 * menu. These functions keep no state and touch no window, so equal states give equal trays, which
 * is why DesktopTray needs to compare only the state.
 */
#include "app/tray_view.h"

namespace quillon {
namespace {

std::string state_words(TrayShieldState state) {
  const std::string where = "127.0.0.1:" + std::to_string(kMixedPort);
  switch (state) {
    case TrayShieldState::on:
      return "护盾已开启 · " + where;
    case TrayShieldState::left_behind:
      return "护盾未正常结束 · 系统代理仍指向 " + where;
    case TrayShieldState::off:
      // off leaves the switch for the shared return, which also covers a value outside the
      // enumeration.
      break;
  }
  return "护盾未开启";
}

}  // namespace

TrayShieldState tray_state_of(const ShieldStatus& status, bool left_behind) {
  // An active shield wins, whatever left_behind says.
  if (status.shield_active) return TrayShieldState::on;
  return left_behind ? TrayShieldState::left_behind : TrayShieldState::off;
}

std::string_view tray_icon_name(TrayShieldState state) {
  switch (state) {
    case TrayShieldState::on:
      return "quillon-shield-on";
    case TrayShieldState::left_behind:
      return "quillon-shield-left-behind";
    case TrayShieldState::off:
      break;
  }
  return "quillon-shield-off";
}

// The menu has four entries, or five for left_behind, where the restore comes between the switch
// and "show". The switch's words must agree with DesktopTray::on_menu, which stops the shield only
// in the on state.
desktop::TrayConfig tray_config(TrayShieldState state) {
  const std::string words = state_words(state);
  desktop::TrayConfig config{
      .id = "quillon-tray",
      .tooltip = std::string(kTrayTooltip) + " · " + words,
      .icon = std::string(tray_icon_name(state)),
      .menu = {{std::string(kTrayMenuState), words, false},
               {std::string(kTrayMenuSwitch), state == TrayShieldState::on ? "关闭防泄漏护盾" : "开启防泄漏护盾"}},
  };
  if (state == TrayShieldState::left_behind) config.menu.push_back({std::string(kTrayMenuRestore), "恢复原有网络"});
  config.menu.push_back({std::string(kTrayMenuShow), "打开 quillon"});
  config.menu.push_back({std::string(kTrayMenuQuit), "退出 quillon（自动还原网络）"});
  return config;
}

}  // namespace quillon
