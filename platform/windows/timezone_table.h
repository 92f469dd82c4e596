#pragma once
// The Windows zone names of IANA time zones, for tzutil.

#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kFallbackWindowsZone = "Pacific Standard Time";

// The Windows zone name of a trimmed IANA name (exact, case-sensitive); every name not in the
// table maps to "Pacific Standard Time".
std::string windows_zone_for_iana(std::string_view iana);

}  // namespace quillon
