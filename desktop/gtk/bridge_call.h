#pragma once
// What the page asks of the bridge, read from one POST to quillon://app/bridge. Only a request of
// the main view, while it shows quillon's own page, is read, and only these two forms:
//   {"kind":"invoke","command":NAME,"args":VALUE}   runs a command (args may be left out)
//   {"kind":"open","url":ADDRESS}                   hands an address to the user's default handler
// The error is the sentence the page gets back.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace quillon::desktop::gtk {

struct BridgeInvoke {
  std::string command;
  Json args;
};

struct BridgeOpen {
  std::string url;
};

using BridgeCall = std::variant<BridgeInvoke, BridgeOpen>;

// What a request to the bridge's address says of where it comes from.
struct BridgeRequest {
  bool from_main_view = false;
  std::string_view method;
  std::optional<std::string_view> origin;  // the Origin header, when the request has one
};

struct BridgeRefusal {
  int status;
  std::string reason;
};

// Why a request may not be read as a call, or nothing when it may: it must come from the main view
// by POST, and name the page's own origin when it names one (the check-up window shares the
// page's scheme, and a frame of another origin would name its own).
std::optional<BridgeRefusal> refuse_bridge_request(const BridgeRequest& request);

// `shown_uri`: the address the view shows (empty when it has none); `message`: the call's text, none
// when there was no readable one.
Result<BridgeCall> read_bridge_call(std::string_view shown_uri, const std::optional<std::string>& message);

}  // namespace quillon::desktop::gtk
