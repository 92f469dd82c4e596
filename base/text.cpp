/*
 * Trims, checks, splits, rewrites and compares text byte by byte, without consulting the locale.
 * Two helpers that measure one code point at a given position drive the main loops: one recognises
 * white space for trimming, the other checks UTF-8 for validation and repair, and both answer 0
 * for no match. Case changes touch ASCII letters alone, so multi-byte characters pass through
 * intact.
 */
#include "base/text.h"

#include <algorithm>

namespace quillon {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of a white-space code point starting at text[i], or 0.
size_t white_space_at(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  if (is_ascii_space(text[i])) return 1;
  // U+0085 and U+00A0. The length test comes first because byte() does not check its index.
  if (i + 1 < text.size() && byte(i) == 0xC2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
  if (i + 2 < text.size()) {
    const unsigned a = byte(i), b = byte(i + 1), c = byte(i + 2);
    if (a == 0xE1 && b == 0x9A && c == 0x80) return 3;  // U+1680
    if (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF))
      return 3;                                         // U+2000..200A, 2028, 2029, 202F
    if (a == 0xE2 && b == 0x81 && c == 0x9F) return 3;  // U+205F
    if (a == 0xE3 && b == 0x80 && c == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of a white-space code point ending just before text[end], or 0.
size_t white_space_before(std::string_view text, size_t end) {
  // The match must be exactly len bytes long, so that it ends at end. The last byte of "à" (C3 A0)
  // is therefore not taken for a no-break space: neither A0 nor C3 A0 matches.
  for (size_t len = 1; len <= 3 && len <= end; ++len)
    if (white_space_at(text, end - len) == len) return len;
  return 0;
}

}  // namespace

std::string trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    const size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  while (end > begin) {
    const size_t n = white_space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return std::string(text.substr(begin, end - begin));
}

// The result points into the caller's text and must not outlive it.
std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Explicit ranges avoid std::tolower, which depends on the locale and is undefined for negative
  // char values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is invalid.
size_t utf8_sequence_at(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  if (lead < 0x80) return 1;
  size_t len;
  // Four lead bytes narrow the second byte's range: after E0 and F0 the low values would be
  // overlong forms, after ED the high ones are surrogates, and after F4 they lie beyond U+10FFFF.
  unsigned min_second = 0x80, max_second = 0xBF;
  // C0 and C1 could start nothing but overlong forms, so two-byte leads begin at C2. Stray
  // continuation bytes end in the final else.
  if (lead >= 0xC2 && lead <= 0xDF)
    len = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) min_second = 0xA0;
    if (lead == 0xED) max_second = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) min_second = 0x90;
    if (lead == 0xF4) max_second = 0x8F;
  } else
    return 0;
  if (i + len > text.size()) return 0;
  if (byte(i + 1) < min_second || byte(i + 1) > max_second) return 0;
  for (size_t k = 2; k < len; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_sequence_at(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8_sequence_at(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Advancing by one byte gives one mark per bad byte: a text ending in the cut-off pair E2 82
      // gets two.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The separator must not be empty, since its length is what moves start past a match.
  while (true) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  // The tail is added even when empty, so there is one more part than separators: "a,,b" gives
  // "a", "", "b", and an empty text gives one empty part.
  parts.emplace_back(text.substr(start));
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop below would not end.
  if (from.empty()) return text;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Skipping the inserted text keeps it from being searched again; replacing "a" by "aa" would
    // otherwise go on forever.
    at += to.size();
  }
  return text;
}

std::optional<std::array<std::uint8_t, 4>> parse_ipv4_literal(std::string_view text) {
  const auto parts = split(text, ".");
  if (parts.size() != 4) return std::nullopt;
  std::array<std::uint8_t, 4> octets{};
  for (size_t i = 0; i < 4; ++i) {
    const std::string& part = parts[i];
    // The three-digit cap also keeps value at 999 or less, so the sum cannot overflow. "0" passes,
    // "01" does not.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    octets[i] = static_cast<std::uint8_t>(value);
  }
  return octets;
}

}  // namespace quillon
