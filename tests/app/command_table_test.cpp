#include "app/commands/commands.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/command_harness.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

struct Harness : tests::CommandHarness {
  Harness() : CommandHarness({}, 2, 2) {}
};

TEST(CommandTable, HoldsExactlyTheTwentyEightCommands) {
  const auto names = make_command_table().names();
  const std::vector<std::string> expected = {"apply_env_guard_now",
                                             "cancel_proxy_core_install",
                                             "clear_profile",
                                             "detect_local_vpn",
                                             "emergency_restore_network",
                                             "get_autostart",
                                             "get_env_guard_status",
                                             "get_environment_safety",
                                             "get_left_behind",
                                             "get_proxy_core_status",
                                             "get_shield_status",
                                             "install_proxy_core",
                                             "load_profile",
                                             "open_claude_ip_check_window",
                                             "preview_dry_run_bundle",
                                             "probe_server_port",
                                             "reload_claude_ip_check_window",
                                             "restore_env_guard",
                                             "run_health_check",
                                             "save_profile",
                                             "set_autostart",
                                             "set_routing_mode",
                                             "set_terminal_proxy",
                                             "setup_local_vpn_isp",
                                             "start_shield",
                                             "stop_shield",
                                             "take_tray_failure",
                                             "update_isp_landing"};
  EXPECT_EQ(names, expected);
}

TEST(CommandTable, RealCommandsRejectBadArgumentsAndLeaveTheStateAlone) {
  tests::TempDataHome home;
  Harness h;
  const CommandTable table = make_command_table();
  EXPECT_EQ(h.call(table, "set_routing_mode", {{"mode", "fast"}}).kind, CommandOutcome::Kind::rejected);
  // The mode is still the one a fresh state starts with, so the bad value was refused before
  // anything was stored.
  EXPECT_EQ(**h.state.routing_mode.lock(), RoutingMode::rule);
  // 70000 does not fit a port number, which ends at 65535.
  EXPECT_EQ(h.call(table, "probe_server_port", {{"host", "127.0.0.1"}, {"port", 70000}}).kind,
            CommandOutcome::Kind::rejected);
  // A profile with just a label lacks required fields; the missing file below shows that nothing
  // was written before the refusal.
  EXPECT_EQ(h.call(table, "save_profile", {{"profile", {{"label", "x"}}}}).kind, CommandOutcome::Kind::rejected);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "quillon" / "profile.json"));
}

}  // namespace
}  // namespace quillon
