/*
 * Turns an IANA time zone name into the Windows name for that zone, by a search through a fixed
 * table. Several IANA names can share one Windows zone, so the mapping runs in one direction only.
 * A name outside the table gets the fallback zone, so the caller receives a zone name and no
 * error. The table is constant, so lookups share no changing state.
 */
#include "platform/windows/timezone_table.h"

#include <utility>

#include "base/text.h"

namespace quillon {
namespace {

// Each IANA name listed for its Windows zone.
constexpr std::pair<std::string_view, std::string_view> kWindowsZones[] = {
    {"US/Pacific", "Pacific Standard Time"},
    {"America/Los_Angeles", "Pacific Standard Time"},
    {"America/Tijuana", "Pacific Standard Time"},
    {"America/Vancouver", "Pacific Standard Time"},
    {"US/Eastern", "Eastern Standard Time"},
    {"America/New_York", "Eastern Standard Time"},
    {"America/Montreal", "Eastern Standard Time"},
    {"America/Toronto", "Eastern Standard Time"},
    {"America/Detroit", "Eastern Standard Time"},
    {"America/Kentucky/Louisville", "Eastern Standard Time"},
    {"America/Indiana/Indianapolis", "Eastern Standard Time"},
    {"US/Central", "Central Standard Time"},
    {"America/Chicago", "Central Standard Time"},
    {"America/Winnipeg", "Central Standard Time"},
    {"America/Menominee", "Central Standard Time"},
    {"America/Indiana/Knox", "Central Standard Time"},
    {"US/Mountain", "Mountain Standard Time"},
    {"America/Denver", "Mountain Standard Time"},
    {"America/Boise", "Mountain Standard Time"},
    {"America/Edmonton", "Mountain Standard Time"},
    {"US/Arizona", "US Mountain Standard Time"},
    {"America/Phoenix", "US Mountain Standard Time"},
    {"US/Alaska", "Alaskan Standard Time"},
    {"America/Juneau", "Alaskan Standard Time"},
    {"America/Anchorage", "Alaskan Standard Time"},
    {"US/Hawaii", "Hawaiian Standard Time"},
    {"Pacific/Honolulu", "Hawaiian Standard Time"},
    {"America/Halifax", "Atlantic Standard Time"},
    {"America/Mexico_City", "Central Standard Time (Mexico)"},
    {"America/Sao_Paulo", "E. South America Standard Time"},
    {"America/Argentina/Buenos_Aires", "Argentina Standard Time"},
    {"Europe/London", "GMT Standard Time"},
    {"Europe/Dublin", "GMT Standard Time"},
    {"Europe/Lisbon", "GMT Standard Time"},
    {"Europe/Berlin", "W. Europe Standard Time"},
    {"Europe/Vienna", "W. Europe Standard Time"},
    {"Europe/Zurich", "W. Europe Standard Time"},
    {"Europe/Rome", "W. Europe Standard Time"},
    {"Europe/Oslo", "W. Europe Standard Time"},
    {"Europe/Amsterdam", "W. Europe Standard Time"},
    {"Europe/Stockholm", "W. Europe Standard Time"},
    {"Europe/Copenhagen", "W. Europe Standard Time"},
    {"Europe/Paris", "Romance Standard Time"},
    {"Europe/Madrid", "Romance Standard Time"},
    {"Europe/Brussels", "Romance Standard Time"},
    {"Europe/Warsaw", "Central European Standard Time"},
    {"Europe/Prague", "Central European Standard Time"},
    {"Europe/Budapest", "Central European Standard Time"},
    {"Europe/Athens", "GTB Standard Time"},
    {"Europe/Bucharest", "GTB Standard Time"},
    {"Europe/Riga", "FLE Standard Time"},
    {"Europe/Sofia", "FLE Standard Time"},
    {"Europe/Tallinn", "FLE Standard Time"},
    {"Europe/Vilnius", "FLE Standard Time"},
    {"Europe/Helsinki", "FLE Standard Time"},
    {"Europe/Istanbul", "Turkey Standard Time"},
    {"Europe/Moscow", "Russian Standard Time"},
    {"Asia/Jerusalem", "Israel Standard Time"},
    {"Asia/Dubai", "Arabian Standard Time"},
    {"Asia/Kolkata", "India Standard Time"},
    {"Asia/Calcutta", "India Standard Time"},
    {"Asia/Bangkok", "SE Asia Standard Time"},
    {"Asia/Jakarta", "SE Asia Standard Time"},
    {"Asia/Ho_Chi_Minh", "SE Asia Standard Time"},
    {"Asia/Singapore", "Singapore Standard Time"},
    {"Asia/Kuala_Lumpur", "Singapore Standard Time"},
    {"Asia/Manila", "Singapore Standard Time"},
    {"Asia/Shanghai", "China Standard Time"},
    {"Asia/Hong_Kong", "China Standard Time"},
    {"Asia/Chongqing", "China Standard Time"},
    {"Asia/Macau", "China Standard Time"},
    {"Asia/Taipei", "Taipei Standard Time"},
    {"Asia/Seoul", "Korea Standard Time"},
    {"Asia/Tokyo", "Tokyo Standard Time"},
    {"Australia/Perth", "W. Australia Standard Time"},
    {"Australia/Sydney", "AUS Eastern Standard Time"},
    {"Australia/Melbourne", "AUS Eastern Standard Time"},
    {"Australia/Brisbane", "AUS Eastern Standard Time"},
    {"Pacific/Auckland", "New Zealand Standard Time"},
};

}  // namespace

// Asia/Kolkata and its older spelling Asia/Calcutta both give "India Standard Time", each through
// a row of its own. The result is a new string that does not depend on the argument staying alive.
std::string windows_zone_for_iana(std::string_view iana) {
  // Blanks around the name would defeat the exact comparison below. Trimming here lets callers
  // pass raw text, and a name that is already trimmed comes to no harm.
  const std::string trimmed = trim(iana);
  // The comparison is exact, case included: "Asia/Tokyo" is found but "asia/tokyo" is not. The
  // first match wins, so a second row for the same name would have no effect. Otherwise the order
  // of the rows does not matter, and a new name can be added anywhere.
  for (const auto& [name, windows] : kWindowsZones)
    if (name == trimmed) return std::string(windows);
  // Reached by an empty name, a misspelling or a real zone without a row, such as Africa/Cairo.
  // The result does not show that the fallback was used, so a caller cannot tell it from a match.
  return std::string(kFallbackWindowsZone);
}

}  // namespace quillon
