#pragma once
// IANA time zone names: the validity rule for names learned from outside, and the mapping to
// Windows zone names used by the Windows layer.

#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kFallbackIanaZone = "America/Los_Angeles";
inline constexpr std::string_view kFallbackWindowsZone = "Pacific Standard Time";

// Trimmed, 1 to 64 characters, contains "/", no "..", does not begin or end with "/", and only
// ASCII letters, digits, "+", "-", "/" and "_".
bool is_valid_iana_zone(std::string_view name);

// The Windows zone name of a trimmed IANA name (exact, case-sensitive); every name not in the
// table maps to "Pacific Standard Time".
std::string windows_zone_for_iana(std::string_view iana);

}  // namespace quillon
