#include "shield/yaml_text.h"

#include <cstdio>

#include "base/text.h"

namespace quillon {
namespace {

char32_t decode_at(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = lead & (0x3F >> (length - 1));
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
  return code;
}

// The escape sequence for a character that must not stand as itself in a double-quoted scalar,
// or empty when it may.
std::string escape_for(char32_t c) {
  switch (c) {
    case U'\\':
      return "\\\\";
    case U'"':
      return "\\\"";
    case 0x00:
      return "\\0";
    case 0x07:
      return "\\a";
    case 0x08:
      return "\\b";
    case 0x09:
      return "\\t";
    case 0x0A:
      return "\\n";
    case 0x0B:
      return "\\v";
    case 0x0C:
      return "\\f";
    case 0x0D:
      return "\\r";
    case 0x1B:
      return "\\e";
    case 0x2028:
      return "\\L";
    case 0x2029:
      return "\\P";
    default:
      break;
  }
  char buffer[16];
  // NEL (U+0085) goes out as \x85 too: some parsers turn the short form \N into a lone byte.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
    return buffer;
  }
  if (c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) {
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
    return buffer;
  }
  return {};
}

}  // namespace

std::string yaml_escape(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    const char32_t c = decode_at(text, i, length);
    const std::string escaped = escape_for(c);
    if (escaped.empty())
      out.append(text, i, length);
    else
      out += escaped;
    i += length;
  }
  return out;
}

std::string yaml_quoted(std::string_view text) { return "\"" + yaml_escape(text) + "\""; }

bool is_bare_yaml_address(std::string_view text) {
  // A lone "-" opens a list item and a ":" at the end closes a mapping key, wherever the value stands.
  if (text == "-" || text.ends_with(':')) return false;
  // Bare, these read back as no value at all rather than as the text.
  if (text == "null" || text == "Null" || text == "NULL") return false;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == ':' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace quillon
