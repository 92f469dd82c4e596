#include "platform/linux/desktop/bridge_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::platform::gtk {
namespace {

constexpr std::string_view kPage = "quillon://app/index.html";
constexpr std::string_view kNotOurs = "the bridge answers only quillon's own page";
constexpr std::string_view kInvalid = "invalid bridge call";
const std::string kStatusCall = R"({"kind":"invoke","command":"get_shield_status"})";

TEST(BridgeCall, OnlyThePagesOwnOriginIsAnswered) {
  for (std::string_view shown : {"https://evil.example/", "quillon://app.evil.example/index.html",
                                 "quillon://other/index.html", "about:blank", "file:///tmp/x.html", ""}) {
    // The message is a valid one throughout, so only the address shown can be the cause of the
    // refusal.
    const auto call = read_bridge_call(shown, kStatusCall);
    ASSERT_FALSE(call) << shown;
    EXPECT_EQ(call.error(), kNotOurs) << shown;
  }
  // The same message from the page's own address is read, which shows that the refusals above do
  // not come from the message.
  EXPECT_TRUE(read_bridge_call(kPage, kStatusCall));
}

TEST(BridgeCall, MalformedCallsAreRefusedWithTheirReason) {
  struct Case {
    // No value stands for a message that was not a string.
    std::optional<std::string> message;
    std::string error;
  };
  // The kind is judged first, and its name is case-sensitive. An unknown or missing kind gives the
  // general text; a known kind whose field is absent or not a string, such as the command 7, gives
  // the text that names the field.
  const std::vector<Case> cases{
      {std::nullopt, std::string(kInvalid)},
      {"", std::string(kInvalid)},
      {"not json", std::string(kInvalid)},
      {"[]", std::string(kInvalid)},
      {"\"invoke\"", std::string(kInvalid)},
      {"{}", std::string(kInvalid)},
      {R"({"KIND":"invoke","command":"get_shield_status"})", std::string(kInvalid)},
      {R"({"kind":["invoke"],"command":"get_shield_status"})", std::string(kInvalid)},
      {R"({"kind":"eval","code":"1"})", std::string(kInvalid)},
      {R"({"kind":"invoke"})", "invalid bridge call: the command name is missing"},
      {R"({"kind":"invoke","command":7})", "invalid bridge call: the command name is missing"},
      {R"({"kind":"invoke","command":null})", "invalid bridge call: the command name is missing"},
      {R"({"kind":"open"})", "invalid bridge call: the address is missing"},
      {R"({"kind":"open","url":{"href":"https://x/"}})", "invalid bridge call: the address is missing"},
  };
  for (const auto& c : cases) {
    const auto call = read_bridge_call(kPage, c.message);
    ASSERT_FALSE(call) << c.message.value_or("(not a string)");
    EXPECT_EQ(call.error(), c.error) << c.message.value_or("(not a string)");
  }
}

TEST(BridgeCall, InvokeCarriesItsCommandAndArguments) {
  auto call = read_bridge_call(kPage, R"({"kind":"invoke","command":"set_routing_mode","args":{"mode":"global"}})");
  ASSERT_TRUE(call);
  // std::get throws if the call was read as the other kind, so this line checks the kind as well.
  const auto& invoke = std::get<BridgeInvoke>(*call);
  EXPECT_EQ(invoke.command, "set_routing_mode");
  EXPECT_EQ(invoke.args, Json({{"mode", "global"}}));

  call = read_bridge_call(kPage, kStatusCall);
  ASSERT_TRUE(call);
  // A call without args yields an empty object, not null, so a command can look up its arguments
  // without a special case.
  EXPECT_EQ(std::get<BridgeInvoke>(*call).args, Json::object());
}

TEST(BridgeCall, OpenCarriesItsAddress) {
  const auto call = read_bridge_call(kPage, R"({"kind":"open","url":"https://claude.ai/"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<BridgeOpen>(*call).url, "https://claude.ai/");
}

}  // namespace
}  // namespace quillon::platform::gtk
