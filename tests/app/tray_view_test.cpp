/*
 * Checks tray_config, which maps a shield state to the complete tray: icon, tooltip and menu. The
 * words for a state appear twice, in the tooltip and as the menu's first entry, and the test holds
 * both to the same text.
 */
#include "app/tray_view.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(TrayView, EachStateHasItsIconWordsSwitchAndTooltip) {
  struct Case {
    TrayShieldState state;
    std::string icon;
    std::string words;
    std::string switch_text;
    std::vector<std::string> ids;
  };
  // Only left_behind adds a "restore" entry. Its switch still offers to turn the shield on, as in
  // the off state.
  const std::vector<Case> cases = {
      {TrayShieldState::on,
       "quillon-shield-on",
       "护盾已开启 · 127.0.0.1:17890",
       "关闭防泄漏护盾",
       {"state", "switch", "show", "quit"}},
      {TrayShieldState::off, "quillon-shield-off", "护盾未开启", "开启防泄漏护盾", {"state", "switch", "show", "quit"}},
      {TrayShieldState::left_behind,
       "quillon-shield-left-behind",
       "护盾未正常结束 · 系统代理仍指向 127.0.0.1:17890",
       "开启防泄漏护盾",
       {"state", "switch", "restore", "show", "quit"}},
  };
  for (const Case& c : cases) {
    const desktop::TrayConfig config = tray_config(c.state);
    EXPECT_EQ(config.id, "quillon-tray");
    EXPECT_EQ(config.icon, c.icon);
    EXPECT_EQ(config.tooltip, "quillon · 静态 ISP 防泄漏护盾（后台运行中） · " + c.words);
    std::vector<std::string> ids;
    for (const auto& entry : config.menu) ids.push_back(entry.id);
    EXPECT_EQ(ids, c.ids) << c.icon;
    EXPECT_EQ(config.menu[0].text, c.words);
    EXPECT_FALSE(config.menu[0].enabled);
    EXPECT_EQ(config.menu[1].text, c.switch_text);
    for (size_t i = 1; i < config.menu.size(); ++i) EXPECT_TRUE(config.menu[i].enabled) << config.menu[i].id;
    EXPECT_EQ(config.menu.back().text, "退出 quillon（自动还原网络）");
    // Counted from the end because "restore" shifts the entries: "show" is at index 2 in a menu of
    // four and 3 in a menu of five.
    EXPECT_EQ(config.menu[config.menu.size() - 2].text, "打开 quillon");
  }
}

}  // namespace
}  // namespace quillon
