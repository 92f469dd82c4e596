#pragma once
// What the page asks of the bridge, read from one script message. Only a message that arrives
// while the view shows quillon's own page is read, and only these two forms:
//   {"kind":"invoke","command":NAME,"args":VALUE}   runs a command (args may be left out)
//   {"kind":"open","url":ADDRESS}                   hands an address to the user's default handler
// The error is the sentence the page gets back.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace quillon::platform::gtk {

struct BridgeInvoke {
  std::string command;
  Json args;
};

struct BridgeOpen {
  std::string url;
};

using BridgeCall = std::variant<BridgeInvoke, BridgeOpen>;

// `shown_uri`: the address the view shows (empty when it has none); `message`: the message's text,
// none when the page sent something other than a string.
Result<BridgeCall> read_bridge_call(std::string_view shown_uri, const std::optional<std::string>& message);

}  // namespace quillon::platform::gtk
