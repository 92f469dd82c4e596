#pragma once
// Small text helpers shared by the whole program.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Trims Unicode white space at both ends (ASCII white space, NEL, NBSP and the
// other White_Space code points), as the profile rules ask for.
std::string trim(std::string_view text);

// Trims only ASCII white space (space, tab, line feed, carriage return, form feed, vertical tab).
std::string_view trim_ascii(std::string_view text);

bool is_blank(std::string_view text);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view text);
// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

std::vector<std::string> split(std::string_view text, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// A dotted-decimal IPv4 literal as written: four decimal parts of at most three digits each, no
// leading zeros, each at most 255. The system's own parsers differ (Windows also takes "1.2.3"
// or "01.2.3.4"), so the program's decisions about literals use this one.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4_literal(std::string_view text);

}  // namespace quillon
