#pragma once
// Carries one call to the command table and settles it exactly once. Event-loop commands run at
// once on the calling (event-loop) thread; tasks run on the asynchronous runtime and settle on
// one of its threads, so a transport marshals the reply to its own thread where it must.

#include <functional>
#include <string>
#include <string_view>

#include "app/command_table.h"

namespace quillon {

struct CommandOutcome {
  enum class Kind {
    ok,        // the handler answered a value
    failed,    // the handler answered its error text
    rejected,  // no handler ran: unknown command, or missing or undecodable arguments
  };
  Kind kind = Kind::ok;
  Json value;
  std::string text;
};

using CommandReply = std::function<void(CommandOutcome)>;

void dispatch(const CommandTable& table, AppContext& ctx, std::string_view name, const Json& args,
              CommandReply reply);

}  // namespace quillon
