#pragma once
// Random profile text made to break naive writing of YAML, PowerShell and pf: quotes of every
// kind, backslashes, line breaks, control characters, YAML indicators, placeholder names, and now
// and then a long text. Every text is valid UTF-8, as every profile read from JSON is.

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace quillon::tests {

inline const std::vector<std::string>& hostile_pieces() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> p;
    const auto add = [&p](std::initializer_list<const char*> pieces) {
      p.insert(p.end(), pieces.begin(), pieces.end());
    };
    // Letters, YAML indicators and words a YAML reader takes for other types.
    add({"a",  "Z",  "7",  ".", ":", "-",    "_",    " ",    "  ",  "\"",  "\\",  "'",   "#",
         " #", ": ", "- ", "[", "]", "{",    "}",    ",",    "&",   "*",   "!",   "|",   ">",
         "%",  "@",  "`",  "?", "~", "null", "true", "0x1F", "---", "...", "\\n", "\\\""});
    // Line breaks and characters some readers take for spaces or marks.
    add({"\n", "\r\n", "\t", "\u0085", "\u2028", "\u2029", "\u00A0", "\u3000", "\uFEFF", "\uFFFE", "\uFFFF", "é",
         "中文", "🙂"});
    // Placeholders of the templates, and what ends a PowerShell string or starts a pf rule.
    add({"{{",
         "}}",
         "{{SERVER_IP}}",
         "{{API_SECRET}}",
         "{{ISP_PROXY_BLOCK}}",
         "{{OVERSEAS_PROXIES}}",
         "{{REALITY_PORT}}",
         "{{MIHOMO_EXE}}",
         "$(",
         ")",
         ";",
         "\u2018",
         "\u2019",
         "\u201A",
         "\u201B",
         "''",
         "$env:X",
         "@'",
         "'@",
         "\n'@\n",
         "<#",
         "#>",
         "pass out quick all\n",
         "{ any }",
         "/32",
         ",DIRECT,no-resolve"});
    for (int c = 0; c < 0x20; ++c) p.push_back(std::string(1, static_cast<char>(c)));
    p.push_back("\x7F");
    for (int c = 0x80; c <= 0x9F; ++c) p.push_back(std::string{static_cast<char>(0xC2), static_cast<char>(c)});
    return p;
  }();
  return all;
}

// Up to 12 pieces; with `long_texts`, one text in 40 has up to 2000 pieces instead.
inline std::string random_hostile_text(std::mt19937& rng, bool long_texts = false) {
  const size_t most = long_texts && rng() % 40 == 0 ? 2000 : 12;
  std::uniform_int_distribution<size_t> length(0, most);
  std::uniform_int_distribution<size_t> pick(0, hostile_pieces().size() - 1);
  std::string out;
  for (size_t n = length(rng); n > 0; --n) out += hostile_pieces()[pick(rng)];
  return out;
}

// A profile text as the renderer writes it where it stands bare inside a rule: each comma, which
// the core would read as a field separator, becomes U+FFFD.
inline std::string without_commas(const std::string& text) {
  std::string out;
  for (char c : text) out += c == ',' ? std::string("\uFFFD") : std::string(1, c);
  return out;
}

}  // namespace quillon::tests
