#pragma once

#include "app/command_table.h"

namespace quillon {

// detect_local_vpn, probe_server_port.
void register_localvpn_commands(CommandTable& table);

}  // namespace quillon
