/*
 * Decides whether a request may be read as a bridge call and turns its JSON text into a typed
 * BridgeCall. Whatever does not fit comes back as a refusal or an error sentence, not as an
 * exception.
 */
#include "desktop/gtk/bridge_call.h"

#include "desktop/gtk/page_address.h"

namespace quillon::desktop::gtk {

std::optional<BridgeRefusal> refuse_bridge_request(const BridgeRequest& request) {
  if (!request.from_main_view) return BridgeRefusal{403, "the bridge answers only the main window"};
  if (request.method != "POST") return BridgeRefusal{405, "the bridge takes POST only"};
  if (request.origin && *request.origin != kPageOrigin) return BridgeRefusal{403, "foreign origin"};
  return std::nullopt;
}

Result<BridgeCall> read_bridge_call(std::string_view shown_uri, const std::optional<std::string>& message) {
  if (!is_page_uri(shown_uri)) return fail("the bridge answers only quillon's own page");
  // Parsing with exceptions off gives a discarded value for broken text, and a missing message
  // gives null; neither is an object, so the next test catches both.
  const Json call = message ? Json::parse(*message, nullptr, false) : Json();
  if (!call.is_object() || !call.contains("kind")) return fail("invalid bridge call");
  if (call["kind"] == "invoke") {
    if (!call.contains("command") || !call["command"].is_string())
      return fail("invalid bridge call: the command name is missing");
    // Left-out args become an empty object, while an explicit null stays null. The type of args is
    // not checked here.
    return BridgeInvoke{call["command"].get<std::string>(), call.contains("args") ? call["args"] : Json::object()};
  }
  if (call["kind"] == "open") {
    if (!call.contains("url") || !call["url"].is_string()) return fail("invalid bridge call: the address is missing");
    return BridgeOpen{call["url"].get<std::string>()};
  }
  return fail("invalid bridge call");
}

}  // namespace quillon::desktop::gtk
