/*
 * Classifies relay addresses by strict syntax and renders other text in forms that fit a
 * PowerShell string or a single comment line. The results are meant for the bare and quoted fields
 * of a ScriptSlot, which fill_script_template copies into the template without escaping anything
 * itself. The caller must therefore pick the right form before filling. The scanners work on bytes
 * and step over a multi-byte character as a whole only where they have to recognise it.
 */
#include "shield/script_text.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace quillon {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The cast matters: passing a negative char to the cctype functions is undefined behaviour, and
// bytes above 0x7F are negative where char is signed.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool is_ipv4(std::string_view text) {
  const auto parts = split(text, ".");
  if (parts.size() != 4) return false;
  for (const auto& part : parts) {
    // The length and digit tests also protect std::stoi below, which throws on text without a
    // number or out of range.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit)) return false;
    // Leading zeros are refused because some parsers read them as octal, where 010 means 8; a lone
    // 0 passes.
    if (part.size() > 1 && part[0] == '0') return false;
    if (std::stoi(part) > 255) return false;
  }
  return true;
}

// Counts the 16-bit groups of one side of "::"; -1 when a group is malformed.
int ipv6_groups(std::string_view side, bool may_end_in_ipv4) {
  if (side.empty()) return 0;
  const auto groups = split(side, ":");
  int count = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    const auto& group = groups[i];
    // Only the last group may be dotted, and it counts as two because an IPv4 address fills 32
    // bits.
    if (may_end_in_ipv4 && i + 1 == groups.size() && group.find('.') != std::string::npos) {
      if (!is_ipv4(group)) return -1;
      count += 2;
    } else {
      if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), is_hex)) return -1;
      count += 1;
    }
  }
  return count;
}

bool is_ipv6(std::string_view text) {
  const size_t gap = text.find("::");
  // Without "::" all eight groups must be written out; six hex groups and a dotted tail also make
  // 6 + 2 = 8.
  if (gap == std::string_view::npos) return ipv6_groups(text, true) == 8;
  // Searching from gap + 1 also catches overlaps, so ":::" is refused as well as two separate
  // gaps.
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  const int head = ipv6_groups(text.substr(0, gap), false);
  const int tail = ipv6_groups(text.substr(gap + 2), true);
  // The gap must stand for at least one group, hence 7 and not 8. For "fe80::1" head is 1 and tail
  // is 1, and the gap covers the other six.
  return head >= 0 && tail >= 0 && head + tail <= 7;
}

bool is_host_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return is_alnum(c) || c == '-'; });
}

bool is_host_name(std::string_view text) {
  if (text.size() > 253) return false;
  const auto labels = split(text, ".");
  if (labels.size() < 2 || !std::all_of(labels.begin(), labels.end(), is_host_label)) return false;
  const auto& last = labels.back();
  return !std::all_of(last.begin(), last.end(), is_digit);
}

// Writes length only when it returns true; otherwise the caller's value of 1 stands and the loop
// moves on by one byte.
bool is_single_quote_at(std::string_view text, size_t i, size_t& length) {
  if (text[i] == '\'') {
    length = 1;
    return true;
  }
  // U+2018, U+2019, U+201A, U+201B
  if (i + 2 < text.size() && text.compare(i, 2, "\xE2\x80") == 0) {
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if (third >= 0x98 && third <= 0x9B) {
      length = 3;
      return true;
    }
  }
  return false;
}

// Length of a control character or line break at text[i] (valid UTF-8), or 0.
size_t control_at(std::string_view text, size_t i) {
  // Bytes are compared as unsigned, since values such as 0xC2 would be negative in a signed char
  // and never match.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  if (byte(i) < 0x20 || byte(i) == 0x7F) return 1;
  if (byte(i) == 0xC2 && i + 1 < text.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return 2;
  if (i + 2 < text.size() && byte(i) == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9))
    return 3;
  return 0;
}

const ScriptSlot* find_slot(std::span<const ScriptSlot> slots, std::string_view name) {
  for (const auto& slot : slots)
    if (slot.name == name) return &slot;
  return nullptr;
}

}  // namespace

bool is_plain_address_or_host(std::string_view text) { return is_ipv4(text) || is_ipv6(text) || is_host_name(text); }

std::string powershell_single_quoted(std::string_view text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    if (is_single_quote_at(text, i, length)) {
      out.append(text.substr(i, length));
      out.append(text.substr(i, length));
    } else {
      out += text[i];
    }
    i += length;
  }
  return out + "'";
}

std::string single_line_text(std::string_view raw) {
  // Invalid bytes are replaced first, because control_at relies on 0xC2 and 0xE2 appearing only as
  // lead bytes. Each control character gets its own mark, so "\r\n" becomes two.
  const std::string text = utf8_lossy(raw);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (const size_t length = control_at(text, i)) {
      out += "\xEF\xBF\xBD";
      i += length;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string fill_script_template(std::string_view tmpl, std::span<const ScriptSlot> slots) {
  std::string out;
  out.reserve(tmpl.size() + 256);
  size_t at = 0;
  while (at < tmpl.size()) {
    const size_t open = tmpl.find("{{", at);
    const size_t close = open == std::string_view::npos ? open : tmpl.find("}}", open + 2);
    if (close == std::string_view::npos) {
      out.append(tmpl.substr(at));
      break;
    }
    const ScriptSlot* slot = find_slot(slots, tmpl.substr(open + 2, close - open - 2));
    if (!slot) {
      // Only the braces are passed over, not the whole unknown name, so a real placeholder behind
      // them is still found: in "{{x{{A}}" the name "x{{A" fails, and the next round fills A.
      out.append(tmpl.substr(at, open + 2 - at));
      at = open + 2;
      continue;
    }
    const size_t end = close + 2;
    // The opening quote must lie in template text not yet consumed. In "{{A}}"{{B}}" with a quote
    // at the very start, A uses up the middle quote, so B is written bare.
    const bool between_quotes = open > at && tmpl[open - 1] == '"' && end < tmpl.size() && tmpl[end] == '"';
    if (between_quotes) {
      // Both surrounding quotes are dropped, here and by end + 1 below, because the quoted form
      // brings its own.
      out.append(tmpl.substr(at, open - 1 - at));
      out += slot->quoted;
      at = end + 1;
    } else {
      out.append(tmpl.substr(at, open - at));
      out += slot->bare;
      at = end;
    }
  }
  return out;
}

}  // namespace quillon
