#include "base/command_outcome.h"

#include <array>
#include <string_view>
#include <utility>

namespace quillon {
namespace {

using Kind = CommandOutcome::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 3> kKindNames{{
    {Kind::ok, "ok"},
    {Kind::failed, "failed"},
    {Kind::rejected, "rejected"},
}};

}  // namespace

std::string_view outcome_kind_name(Kind kind) {
  for (const auto& [known, name] : kKindNames)
    if (known == kind) return name;
  return "failed";
}

std::optional<Kind> outcome_kind_named(std::string_view name) {
  for (const auto& [kind, known] : kKindNames)
    if (known == name) return kind;
  return std::nullopt;
}

Json outcome_to_json(const CommandOutcome& outcome) {
  return Json{{"kind", outcome_kind_name(outcome.kind)}, {"value", outcome.value}, {"text", outcome.text}};
}

std::optional<CommandOutcome> outcome_from_json(const Json& wire) {
  if (!wire.is_object() || !wire.contains("kind") || !wire["kind"].is_string()) return std::nullopt;
  const auto kind = outcome_kind_named(wire["kind"].get<std::string>());
  if (!kind) return std::nullopt;
  CommandOutcome outcome{*kind, nullptr, {}};
  if (wire.contains("value")) outcome.value = wire["value"];
  if (wire.contains("text") && wire["text"].is_string()) outcome.text = wire["text"].get<std::string>();
  return outcome;
}

}  // namespace quillon
