#include "platform/linux/timedated_time_zone.h"

#include <gtest/gtest.h>

#include "tests/support/testhost/private_system_bus.h"

namespace quillon {
namespace {

TEST(TimedatedTimeZone, ReadsAndSetsThroughTheSystemBus) {
  tests::PrivateSystemBus bus;
  tests::MockTimedated timedated(bus, "Asia/Shanghai");
  platform::TimedatedTimeZone zone;
  EXPECT_EQ(zone.read(), "Asia/Shanghai");
  ASSERT_TRUE(zone.set("Asia/Tokyo").has_value());
  EXPECT_EQ(zone.read(), "Asia/Tokyo");
  EXPECT_EQ(timedated.set_calls(), std::vector<std::string>{"Asia/Tokyo"});
  EXPECT_EQ(zone.zone_name_for_iana("America/Los_Angeles"), "America/Los_Angeles");
}

TEST(TimedatedTimeZone, FailuresCarryTheServicesText) {
  tests::PrivateSystemBus bus;
  tests::MockTimedated timedated(bus, "Asia/Shanghai");
  timedated.fail_set_timezone("Interactive authentication required");
  platform::TimedatedTimeZone zone;
  const auto set = zone.set("Asia/Tokyo");
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error(), "切换系统时区失败: Interactive authentication required");
  EXPECT_EQ(zone.read(), "Asia/Shanghai");

  const auto not_text = zone.set("Asia/\xff");
  ASSERT_FALSE(not_text.has_value());
  EXPECT_TRUE(not_text.error().starts_with("切换系统时区失败: ")) << not_text.error();
}

TEST(TimedatedTimeZone, WithoutTheServiceTheZoneIsUnknown) {
  tests::PrivateSystemBus bus;  // no timedated on it
  platform::TimedatedTimeZone zone;
  EXPECT_EQ(zone.read(), std::nullopt);
  const auto set = zone.set("Asia/Tokyo");
  ASSERT_FALSE(set.has_value());
  EXPECT_TRUE(set.error().starts_with("切换系统时区失败: ")) << set.error();
}

TEST(TimedatedTimeZone, WithoutABusNothingIsReadOrSet) {
  tests::TempDir dir;
  tests::ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir.path() / "no_socket").string());
  platform::TimedatedTimeZone zone;
  EXPECT_EQ(zone.read(), std::nullopt);
  const auto set = zone.set("Asia/Tokyo");
  ASSERT_FALSE(set.has_value());
  EXPECT_TRUE(set.error().starts_with("调用 timedated 失败: ")) << set.error();
}

}  // namespace
}  // namespace quillon
