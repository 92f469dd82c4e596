#pragma once
// The environment guard as the program's commands run it: under the host lock, its blocking calls
// on workers (the time zone service may take seconds to answer), and its sentence kept as the
// shield's status line.

#include <asio/awaitable.hpp>

#include "core/app_context.h"
#include "hostnet/env_guard_records.h"

namespace quillon {

// Applies the guard for the saved profile. A restore asked for meanwhile cancels it.
asio::awaitable<Result<EnvGuardStatus>> apply_env_guard_now(AppContext& ctx);
// Puts the state before back; cancels an apply that is in flight or in line first.
asio::awaitable<Result<EnvGuardStatus>> restore_env_guard_now(AppContext& ctx);
asio::awaitable<Result<EnvGuardStatus>> read_env_guard_status(AppContext& ctx);

}  // namespace quillon
