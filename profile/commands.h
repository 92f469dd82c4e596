#pragma once

#include "app/command_table.h"

namespace quillon {

// load_profile, clear_profile.
void register_profile_commands(CommandTable& table);

// setup_local_vpn_isp, save_profile, update_isp_landing.
void register_profile_setup_commands(CommandTable& table);

// Ends the shield's host effects and forgets the profile.
Status clear_profile(AppContext& ctx);

}  // namespace quillon
