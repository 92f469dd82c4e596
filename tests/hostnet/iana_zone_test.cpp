/*
 * Pins which names is_valid_iana_zone accepts, with a list that must pass, a list that must fail,
 * and two lengths: 8 prefix characters plus 56 pass, plus 57 fail.
 */
#include "hostnet/iana_zone.h"

#include <string>

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(IanaZoneValidity, AcceptsOnlyPlainAreaSlashLocationNames) {
  // Blanks, tabs and newlines around a name are tolerated, while the second list refuses one
  // inside it.
  for (const char* name : {"America/Los_Angeles", "Etc/GMT+8", "Etc/GMT-14", "America/Argentina/Buenos_Aires",
                           " Asia/Tokyo ", "\tEurope/Berlin\n", "A/B"})
    EXPECT_TRUE(is_valid_iana_zone(name)) << name;
  const std::string long_name = "America/" + std::string(57, 'x');  // 65 characters
  for (const std::string& name :
       {std::string("UTC"), std::string(""), std::string("   "), std::string("/Asia/Tokyo"), std::string("Asia/Tokyo/"),
        std::string("Asia/../etc"), std::string("Asia/Tok yo"), std::string("Asia/Tokyo;rm"),
        std::string("Asia\\Tokyo"), std::string("Europe/Zürich"), long_name})
    EXPECT_FALSE(is_valid_iana_zone(name)) << name;
  EXPECT_TRUE(is_valid_iana_zone("America/" + std::string(56, 'x')));  // 64 characters
}

}  // namespace
}  // namespace quillon
