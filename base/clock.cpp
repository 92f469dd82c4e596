/*
 * Turns a clock time into UTC text: it splits the time into whole seconds and leftover
 * nanoseconds, prints the calendar date and time of day, then adds the shortest of three fraction
 * widths that loses no digit.
 */
#include "base/clock.h"

#include <cstdio>

namespace quillon {

std::string rfc3339_utc(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(at.time_since_epoch());
  // floor rounds down where duration_cast would round towards zero, so nanos stays non-negative
  // before 1970: -0.5 s becomes -1 s plus 500000000 ns.
  auto seconds = floor<std::chrono::seconds>(since_epoch);
  long long nanos = (since_epoch - seconds).count();
  const auto day = floor<days>(seconds);
  const year_month_day date{sys_days{day}};
  const hh_mm_ss time{seconds - day};
  char head[32];
  std::snprintf(head, sizeof head, "%04d-%02u-%02uT%02lld:%02lld:%02lld", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), (long long)time.hours().count(), (long long)time.minutes().count(),
                (long long)time.seconds().count());
  std::string out = head;
  if (nanos != 0) {
    char frac[24];  // room for any 64-bit value, though nanos is always below 10^9
    // 120000000 gives ".120", while 1500 needs ".000001500".
    if (nanos % 1'000'000 == 0)
      std::snprintf(frac, sizeof frac, ".%03lld", nanos / 1'000'000);
    else if (nanos % 1'000 == 0)
      std::snprintf(frac, sizeof frac, ".%06lld", nanos / 1'000);
    else
      std::snprintf(frac, sizeof frac, ".%09lld", nanos);
    out += frac;
  }
  return out + "+00:00";
}

std::string rfc3339_utc_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace quillon
