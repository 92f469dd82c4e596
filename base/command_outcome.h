#pragma once
// The answer to one named command, as every transport carries it: the page's bridge, the command
// line and a command handed to the running program.

#include <functional>
#include <string>

#include "base/json.h"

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

// Settles one call; may be called on any thread.
using CommandReply = std::function<void(CommandOutcome)>;

}  // namespace quillon
