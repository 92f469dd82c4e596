#pragma once
// The answer to one named command, as every transport carries it: the page's bridge, the command
// line and a command handed to the running program.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The kind's name on the wire ("ok", "failed", "rejected"), and the kind a name stands for.
std::string_view outcome_kind_name(CommandOutcome::Kind kind);
std::optional<CommandOutcome::Kind> outcome_kind_named(std::string_view name);

// The outcome's wire form between two quillon processes (a command handed to the running program):
// {"kind":"ok"|"failed"|"rejected","value":VALUE,"text":TEXT}.
Json outcome_to_json(const CommandOutcome& outcome);
// None when the value is no outcome of that form.
std::optional<CommandOutcome> outcome_from_json(const Json& wire);

}  // namespace quillon
