/*
 * Checks the lookup that turns IANA zone names into Windows zone names. One table of pairs drives
 * one loop: each row's first name goes through the lookup and the result is compared with the
 * second.
 */
#include "platform/windows/timezone_table.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(WindowsZoneTable, MapsListedNamesExactlyAndEverythingElseToPacific) {
  // The last rows fix the edge rules. Spaces around a name are trimmed, so " Asia/Tokyo " still
  // gives Tokyo, but letter case counts: "asia/tokyo" is not found and gets the Pacific fallback,
  // as the unlisted "Europe/Kiev" does.
  const std::pair<const char*, const char*> cases[] = {
      {"America/Los_Angeles", "Pacific Standard Time"},
      {"US/Pacific", "Pacific Standard Time"},
      {"America/New_York", "Eastern Standard Time"},
      {"America/Indiana/Knox", "Central Standard Time"},
      {"America/Phoenix", "US Mountain Standard Time"},
      {"America/Mexico_City", "Central Standard Time (Mexico)"},
      {"Europe/London", "GMT Standard Time"},
      {"Europe/Copenhagen", "W. Europe Standard Time"},
      {"Europe/Brussels", "Romance Standard Time"},
      {"Europe/Helsinki", "FLE Standard Time"},
      {"Asia/Kolkata", "India Standard Time"},
      {"Asia/Calcutta", "India Standard Time"},
      {"Asia/Macau", "China Standard Time"},
      {"Asia/Manila", "Singapore Standard Time"},
      {"Australia/Brisbane", "AUS Eastern Standard Time"},
      {"Pacific/Auckland", "New Zealand Standard Time"},
      {" Asia/Tokyo ", "Tokyo Standard Time"},
      {"Europe/Kiev", "Pacific Standard Time"},
      {"Asia/Singapore ", "Singapore Standard Time"},
      {"asia/tokyo", "Pacific Standard Time"},
      {"", "Pacific Standard Time"},
  };
  for (const auto& [iana, windows] : cases) EXPECT_EQ(windows_zone_for_iana(iana), windows) << iana;
}

}  // namespace
}  // namespace quillon
