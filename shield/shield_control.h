#pragma once
// The shield's state machine after a start (shield_start.h): stop, emergency restore, routing mode
// and the profile clear. Each holds the host
// lock while it changes the host or the profile, so they run one after another in the order they
// were asked for. A stop, an emergency restore or a clear first cancels a start that is still in
// flight or in line: it ends leaving no core running and nothing taken over.

#include <asio/awaitable.hpp>

#include "core/app_context.h"
#include "shield/shield_status.h"

namespace quillon {

asio::awaitable<Result<ShieldStatus>> stop_shield(AppContext& ctx);
asio::awaitable<Result<ShieldStatus>> emergency_restore_network(AppContext& ctx);
asio::awaitable<Result<ShieldStatus>> set_routing_mode(AppContext& ctx, RoutingMode mode);

// Whether terminals and Claude Code follow the shield; saved in the profile and, while the shield
// runs, applied at once.
asio::awaitable<Result<ShieldStatus>> set_terminal_proxy(AppContext& ctx, bool enabled);

// Ends the shield's host effects and forgets the profile.
asio::awaitable<Status> clear_profile(AppContext& ctx);

}  // namespace quillon
