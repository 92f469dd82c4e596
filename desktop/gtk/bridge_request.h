#pragma once
// Which POSTs to quillon://app/bridge are read as the page's calls (desktop/bridge_call.h): only a
// request of the main view, while it shows quillon's own page. The error is the sentence the page
// gets back.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/bridge_call.h"

namespace quillon::desktop::gtk {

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
Result<BridgeCall> read_page_bridge_call(std::string_view shown_uri, const std::optional<std::string>& message);

}  // namespace quillon::desktop::gtk
