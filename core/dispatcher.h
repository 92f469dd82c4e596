#pragma once
// Carries one call to the command table and settles it exactly once. Event-loop commands run at
// once on the calling (event-loop) thread; tasks run on the asynchronous runtime and settle on
// one of its threads, so a transport marshals the reply to its own thread where it must.

#include <string_view>

#include "base/command_outcome.h"
#include "core/command_table.h"

namespace quillon {

void dispatch(const CommandTable& table, AppContext& ctx, std::string_view name, const Json& args, CommandReply reply);

}  // namespace quillon
