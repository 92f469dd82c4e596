#pragma once
// The system time zone (Linux: systemd-timedated on the system bus, IANA names; Windows: tzutil
// and Windows zone names).

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillon::platform {

class TimeZoneSettings {
 public:
  virtual ~TimeZoneSettings() = default;
  // The present zone's name, trimmed; none when it cannot be read or is empty.
  virtual std::optional<std::string> read() = 0;
  // Sets the zone; where the system requires it, the desktop asks the user for a password first.
  // The error is the user's sentence: a fixed prefix naming what failed, then what a refusal or
  // cancel means and the system's text. A failed call changes nothing.
  virtual Status set(std::string_view zone) = 0;
  // The name this platform uses for an IANA zone (Linux: the IANA name itself).
  virtual std::string zone_name_for_iana(std::string_view iana) = 0;
};

}  // namespace quillon::platform
