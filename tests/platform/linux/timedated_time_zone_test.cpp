/*
 * Reads and sets the system time zone through the timedated service, using a private bus and a
 * mock service so the machine's own zone stays as it is. Tests start the bus, then the mock on it,
 * then the zone object. A refusal carries a D-Bus error name, which picks the sentence shown, and
 * a message, which is passed on with it. The last two tests take away first the service and then
 * the bus itself.
 */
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
  // One entry for one set: neither of the reads may reach the service as a change.
  EXPECT_EQ(timedated.set_calls(), std::vector<std::string>{"Asia/Tokyo"});
  // The service may ask the desktop's polkit agent for the user's password.
  EXPECT_EQ(timedated.set_call_interactive_flags(), std::vector<std::string>{"True"});
  // The service takes IANA names directly, so this name comes back unchanged.
  EXPECT_EQ(zone.zone_name_for_iana("America/Los_Angeles"), "America/Los_Angeles");
}

TEST(TimedatedTimeZone, FailuresCarryTheServicesText) {
  tests::PrivateSystemBus bus;
  tests::MockTimedated timedated(bus, "Asia/Shanghai");
  timedated.fail_set_timezone("Interactive authentication required");
  platform::TimedatedTimeZone zone;
  const auto set = zone.set("Asia/Tokyo");
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error(),
            "切换系统时区失败: 系统没有授权更改时区（密码未通过或未输入），时区未改动 "
            "(Interactive authentication required)");
  EXPECT_EQ(zone.read(), "Asia/Shanghai");

  // D-Bus strings must be valid UTF-8, and the byte FF occurs in no such text. The name has to end
  // as an ordinary error.
  const auto not_text = zone.set("Asia/\xff");
  ASSERT_FALSE(not_text.has_value());
  EXPECT_TRUE(not_text.error().starts_with("切换系统时区失败: ")) << not_text.error();
}

TEST(TimedatedTimeZone, EachRefusalGivesItsOwnSentenceAndChangesNothing) {
  tests::PrivateSystemBus bus;
  tests::MockTimedated timedated(bus, "Asia/Shanghai");
  platform::TimedatedTimeZone zone;
  // The error name decides, not the message: "Interactive authentication required" gives the
  // missing-agent sentence here but the not-authorised one in the test above. The general Failed
  // name gets no explanation, just the service's own text.
  const struct {
    const char* error_name;
    const char* message;
    const char* sentence;
  } cases[] = {
      {"org.freedesktop.PolicyKit1.Error.Cancelled", "Request dismissed",
       "切换系统时区失败: 授权已取消，时区未改动 (Request dismissed)"},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "Interactive authentication required",
       "切换系统时区失败: 更改时区需要管理员密码，但桌面没有可以询问密码的授权程序（polkit agent），时区未改动 "
       "(Interactive authentication required)"},
      {"org.freedesktop.PolicyKit1.Error.NotAuthorized", "Not authorized",
       "切换系统时区失败: 系统没有授权更改时区（密码未通过或未输入），时区未改动 (Not authorized)"},
      {"org.freedesktop.DBus.Error.Failed", "Invalid or not installed time zone",
       "切换系统时区失败: Invalid or not installed time zone"},
  };
  for (const auto& c : cases) {
    timedated.fail_set_timezone(c.message, c.error_name);
    const auto set = zone.set("Asia/Tokyo");
    ASSERT_FALSE(set.has_value()) << c.error_name;
    EXPECT_EQ(set.error(), c.sentence);
    EXPECT_EQ(zone.read(), "Asia/Shanghai") << c.error_name;
  }
  // Four cases, four flags: each attempt reached the service and allowed a prompt, even after
  // earlier refusals.
  EXPECT_EQ(timedated.set_call_interactive_flags(), std::vector<std::string>(std::size(cases), "True"));
}

TEST(TimedatedTimeZone, AnUnansweredPromptIsATimeout) {
  // Calls the sentence function directly, which spares the test a real wait for a timeout.
  EXPECT_EQ(platform::time_zone_refusal_sentence("org.freedesktop.DBus.Error.NoReply", "Timeout was reached"),
            "切换系统时区失败: 等待授权超时，时区未改动 (Timeout was reached)");
  // Without an error name there is nothing to choose by, so the text follows the general opening
  // alone.
  EXPECT_EQ(platform::time_zone_refusal_sentence("", "Connection closed"), "切换系统时区失败: Connection closed");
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
  // Points to a socket that does not exist, so connecting fails. It is set before the zone object
  // is made, and the error opens differently from the one for a missing service.
  tests::ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir.path() / "no_socket").string());
  platform::TimedatedTimeZone zone;
  EXPECT_EQ(zone.read(), std::nullopt);
  const auto set = zone.set("Asia/Tokyo");
  ASSERT_FALSE(set.has_value());
  EXPECT_TRUE(set.error().starts_with("调用 timedated 失败: ")) << set.error();
}

}  // namespace
}  // namespace quillon
