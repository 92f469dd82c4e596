#pragma once
// The system time zone on Windows through the system's tzutil ("/g" reads, "/s NAME" sets), run
// hidden; zone names are Windows names, mapped from IANA names by the zone table.

#include "platform/time_zone_settings.h"

namespace quillon::platform {

class TzutilTimeZone final : public TimeZoneSettings {
 public:
  std::optional<std::string> read() override;
  Status set(std::string_view zone) override;
  std::string zone_name_for_iana(std::string_view iana) override;
};

// The program's one instance.
TzutilTimeZone& windows_time_zone();

}  // namespace quillon::platform
