#pragma once
// The page's bridge calls, the same two forms in both shells, and the answer that goes back:
//   {"kind":"invoke","command":NAME,"args":VALUE}   runs a command (args may be left out)
//   {"kind":"open","url":ADDRESS}                   hands an address to the user's default browser
// The answer is {"ok":VALUE} or {"error":TEXT}; the page resolves or rejects with it. Each shell
// only carries the text: a POST to quillon://app/bridge on Linux, to the page server on Windows.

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
Result<BridgeCall> read_bridge_call(std::string_view body);

// The answer's text to a command, to an address handed to the browser, and to a call not read.
std::string bridge_answer(const CommandOutcome& outcome);
std::string bridge_answer(const Status& opened);
std::string bridge_error(const std::string& sentence);

}  // namespace quillon::desktop
