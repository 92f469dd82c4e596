#include "desktop/bridge_message.h"

#include "base/text.h"

namespace quillon::desktop {

Result<BridgeCall> read_bridge_message(std::string_view body) {
  const Json call = Json::parse(body, nullptr, false);
  if (!call.is_object() || !call.contains("kind")) return fail("invalid bridge call");
  if (call["kind"] == "invoke") {
    if (!call.contains("command") || !call["command"].is_string())
      return fail("invalid bridge call: the command name is missing");
    return BridgeInvoke{call["command"].get<std::string>(), call.contains("args") ? call["args"] : Json::object()};
  }
  if (call["kind"] == "open") {
    if (!call.contains("url") || !call["url"].is_string()) return fail("invalid bridge call: the address is missing");
    return BridgeOpen{call["url"].get<std::string>()};
  }
  return fail("invalid bridge call");
}

Json bridge_answer(const CommandOutcome& outcome) {
  if (outcome.kind == CommandOutcome::Kind::ok) return Json{{"ok", outcome.value}};
  return Json{{"error", outcome.text}};
}

bool is_outside_address(std::string_view url) {
  for (const unsigned char c : url)
    if (c <= ' ' || c == 0x7f || c == '"') return false;
  const std::string lowered = ascii_lower(url);
  for (std::string_view scheme : {"http://", "https://"})
    if (lowered.starts_with(scheme) && lowered.size() > scheme.size()) return true;
  for (std::string_view scheme : {"mailto:", "tel:"})
    if (lowered.starts_with(scheme) && lowered.size() > scheme.size()) return true;
  return false;
}

}  // namespace quillon::desktop
