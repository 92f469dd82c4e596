#include "shield/template_fill.h"

#include "shield/yaml_text.h"

namespace quillon {
namespace {

const TemplateSlot* find_slot(std::span<const TemplateSlot> slots, std::string_view name) {
  for (const auto& slot : slots)
    if (slot.name == name) return &slot;
  return nullptr;
}

// The core splits a rule at its commas: in a value that is no plain address each comma becomes
// U+FFFD, so the value cannot add fields to the rule it stands in.
std::string without_field_separators(const std::string& value) {
  std::string out;
  for (char c : value) out += c == ',' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
  return out;
}

struct FilledLine {
  std::string text;
  bool needs_quoting = false;  // a bare text value is not a plain address
};

FilledLine fill_line(std::string_view line, std::span<const TemplateSlot> slots) {
  FilledLine out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t open = line.find("{{", at);
    const size_t close = open == std::string_view::npos ? open : line.find("}}", open + 2);
    if (close == std::string_view::npos) {
      out.text.append(line.substr(at));
      break;
    }
    out.text.append(line.substr(at, open - at));
    const TemplateSlot* slot = find_slot(slots, line.substr(open + 2, close - open - 2));
    if (!slot) {
      out.text.append("{{");
      at = open + 2;
      continue;
    }
    const size_t end = close + 2;
    const bool between_quotes = open > 0 && line[open - 1] == '"' && end < line.size() && line[end] == '"';
    const bool as_it_is = slot->kind == SlotKind::verbatim || (!between_quotes && is_bare_yaml_address(slot->value));
    if (as_it_is)
      out.text += slot->value;
    else if (between_quotes)
      out.text += yaml_escape(slot->value);
    else {
      out.text += without_field_separators(slot->value);
      out.needs_quoting = true;
    }
    at = end;
  }
  return out;
}

// Writes the scalar part of a line ("  - value" or "  key: value") as one double-quoted scalar.
std::string quote_scalar_part(const std::string& line) {
  const size_t indent = line.find_first_not_of(' ');
  if (indent != std::string::npos && line.compare(indent, 2, "- ") == 0)
    return line.substr(0, indent + 2) + yaml_quoted(line.substr(indent + 2));
  const size_t colon = line.find(": ");
  if (colon != std::string::npos) return line.substr(0, colon + 2) + yaml_quoted(line.substr(colon + 2));
  return yaml_escape(line);
}

}  // namespace

std::string fill_yaml_template(std::string_view tmpl, std::span<const TemplateSlot> slots) {
  std::string out;
  out.reserve(tmpl.size() + 1024);
  size_t start = 0;
  while (start <= tmpl.size()) {
    const size_t end = tmpl.find('\n', start);
    const std::string_view line = tmpl.substr(start, end == std::string_view::npos ? end : end - start);
    FilledLine filled = fill_line(line, slots);
    out += filled.needs_quoting ? quote_scalar_part(filled.text) : filled.text;
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace quillon
