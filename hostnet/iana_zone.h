#pragma once
// IANA time zone names learned from outside: the validity rule, and the zone used when nothing counts.

#include <string_view>

namespace quillon {

inline constexpr std::string_view kFallbackIanaZone = "America/Los_Angeles";

// Trimmed, 1 to 64 characters, contains "/", no "..", does not begin or end with "/", and only
// ASCII letters, digits, "+", "-", "/" and "_".
bool is_valid_iana_zone(std::string_view name);

}  // namespace quillon
