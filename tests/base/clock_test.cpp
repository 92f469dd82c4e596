/*
 * Tests the RFC 3339 text of UTC times: whole seconds, fractions, the epoch and a leap day.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using namespace std::chrono;

TEST(Rfc3339, WritesUtcWithOffsetAndTheShortestWholeFraction) {
  const sys_seconds base = sys_days{year{2026} / 12 / 14} + hours{5} + minutes{6} + seconds{7};
  EXPECT_EQ(rfc3339_utc(base), "2026-12-14T05:06:07+00:00");
  // The fraction grows in groups of three digits: 120 milliseconds give .120 with its final zero
  // kept, and 5 microseconds give .000005. A zero fraction is left out together with its point.
  EXPECT_EQ(rfc3339_utc(base + milliseconds{120}), "2026-12-14T05:06:07.120+00:00");
  EXPECT_EQ(rfc3339_utc(base + microseconds{5}), "2026-12-14T05:06:07.000005+00:00");
  EXPECT_EQ(rfc3339_utc(time_point_cast<system_clock::duration>(base) + nanoseconds{0}), "2026-12-14T05:06:07+00:00");
}

TEST(Rfc3339, HandlesTheEpochAndLeapDays) {
  EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59}),
            "2024-02-29T23:59:59+00:00");
}

}  // namespace
}  // namespace quillon
