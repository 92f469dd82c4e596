#pragma once
// The page's bridge calls as they arrive in a POST body, and the answer that goes back. The calls
// are the same two forms the Linux shell reads:
//   {"kind":"invoke","command":NAME,"args":VALUE}   runs a command (args may be left out)
//   {"kind":"open","url":ADDRESS}                   hands an address to the user's default browser
// The answer is {"ok":VALUE} or {"error":TEXT}; the page resolves or rejects with it.

#include <string>
#include <string_view>
#include <variant>

#include "base/command_outcome.h"
#include "base/json.h"
#include "base/result.h"

namespace quillon::desktop {

struct BridgeInvoke {
  std::string command;
  Json args;
};
struct BridgeOpen {
  std::string url;
};
using BridgeCall = std::variant<BridgeInvoke, BridgeOpen>;

// The error is the sentence the page gets back.
Result<BridgeCall> read_bridge_message(std::string_view body);

Json bridge_answer(const CommandOutcome& outcome);

// True for the addresses the page may hand to the default browser: http, https, mailto, tel.
bool is_outside_address(std::string_view url);

}  // namespace quillon::desktop
