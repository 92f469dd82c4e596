#include "desktop/bridge_call.h"

namespace quillon::desktop {
namespace {

std::string answer_ok(const Json& value) { return to_compact_json(Json{{"ok", value}}); }

}  // namespace

Result<BridgeCall> read_bridge_call(std::string_view body) {
  const Json call = parse_json_or_discarded(body);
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

std::string bridge_answer(const CommandOutcome& outcome) {
  return outcome.kind == CommandOutcome::Kind::ok ? answer_ok(outcome.value) : bridge_error(outcome.text);
}

std::string bridge_answer(const Status& opened) { return opened ? answer_ok(nullptr) : bridge_error(opened.error()); }

std::string bridge_error(const std::string& sentence) { return to_compact_json(Json{{"error", sentence}}); }

}  // namespace quillon::desktop
