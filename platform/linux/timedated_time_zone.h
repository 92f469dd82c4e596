#pragma once
// The system time zone through systemd-timedated (org.freedesktop.timedate1) on the system bus,
// found as GIO finds it (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket). Each call opens its
// own short connection, so a restarted bus never leaves a stale one behind.

#include "platform/time_zone_settings.h"

namespace quillon::platform {

class TimedatedTimeZone final : public TimeZoneSettings {
 public:
  std::optional<std::string> read() override;
  Status set(std::string_view zone) override;
  std::string zone_name_for_iana(std::string_view iana) override { return std::string(iana); }
};

// The user's sentence for a refused SetTimezone: what the D-Bus error `error_name` means for them
// (refused, cancelled, no agent to ask, no answer), then the service's own text.
std::string time_zone_refusal_sentence(std::string_view error_name, std::string_view service_text);

// The program's one instance.
TimedatedTimeZone& system_time_zone();

}  // namespace quillon::platform
