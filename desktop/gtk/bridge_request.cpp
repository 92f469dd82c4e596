/*
 * Checks a request's view, method and origin, then the page shown and the presence of a body,
 * before read_bridge_call sees the text.
 */
#include "desktop/gtk/bridge_request.h"

#include "desktop/gtk/page_address.h"

namespace quillon::desktop::gtk {

std::optional<BridgeRefusal> refuse_bridge_request(const BridgeRequest& request) {
  if (!request.from_main_view) return BridgeRefusal{403, "the bridge answers only the main window"};
  if (request.method != "POST") return BridgeRefusal{405, "the bridge takes POST only"};
  // A request without an Origin header passes; only a header naming another origin is refused.
  if (request.origin && *request.origin != kPageOrigin) return BridgeRefusal{403, "foreign origin"};
  return std::nullopt;
}

Result<BridgeCall> read_page_bridge_call(std::string_view shown_uri, const std::optional<std::string>& message) {
  if (!is_page_uri(shown_uri)) return fail("the bridge answers only quillon's own page");
  if (!message) return fail("invalid bridge call");
  return read_bridge_call(*message);
}

}  // namespace quillon::desktop::gtk
