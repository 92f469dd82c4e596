#pragma once
// Times written into records: RFC 3339 in UTC with the offset +00:00.

#include <chrono>
#include <string>

namespace quillon {

// Whole seconds, then a fraction of 3, 6 or 9 digits when it is not zero, then "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point at);
std::string rfc3339_utc_now();

}  // namespace quillon
