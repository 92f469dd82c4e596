#pragma once
// The one table of the program's commands: each file of this folder binds the commands of one
// area to the operations that carry them out.

#include "core/command_table.h"

namespace quillon {

// get_environment_safety, run_health_check.
void register_health_commands(CommandTable& table);
// detect_local_vpn, probe_server_port.
void register_localvpn_commands(CommandTable& table);
// load_profile, clear_profile, setup_local_vpn_isp, save_profile, update_isp_landing.
void register_profile_commands(CommandTable& table);
// preview_dry_run_bundle, get_shield_status, set_routing_mode, start_shield, stop_shield,
// emergency_restore_network.
void register_shield_commands(CommandTable& table);
// get_env_guard_status, apply_env_guard_now, restore_env_guard.
void register_env_guard_commands(CommandTable& table);
// open_claude_ip_check_window, reload_claude_ip_check_window.
void register_window_commands(CommandTable& table);

// get_proxy_core_status, install_proxy_core, cancel_proxy_core_install.
void register_core_commands(CommandTable& table);
// get_autostart, set_autostart.
void register_autostart_commands(CommandTable& table);

// Every command of the program.
CommandTable make_command_table();

}  // namespace quillon
