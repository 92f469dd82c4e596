/*
 * Checks the two gates a page's call passes. refuse_bridge_request judges the request by its view,
 * method and origin, and answers with an HTTP status or with nothing when it may go on.
 * read_bridge_call then judges the address being shown and the message itself, and gives an
 * invoke, an open or an error sentence. The two are tested apart, so a row for one gate says
 * nothing about the other.
 */
#include "desktop/gtk/bridge_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon::desktop::gtk {
namespace {

constexpr std::string_view kPage = "quillon://app/index.html";
constexpr std::string_view kNotOurs = "the bridge answers only quillon's own page";
constexpr std::string_view kInvalid = "invalid bridge call";
const std::string kStatusCall = R"({"kind":"invoke","command":"get_shield_status"})";

TEST(BridgeCall, OnlyThePagesOwnOriginIsAnswered) {
  for (std::string_view shown : {"https://evil.example/", "quillon://app.evil.example/index.html",
                                 "quillon://other/index.html", "about:blank", "file:///tmp/x.html", ""}) {
    const auto call = read_bridge_call(shown, kStatusCall);
    ASSERT_FALSE(call) << shown;
    EXPECT_EQ(call.error(), kNotOurs) << shown;
  }
  EXPECT_TRUE(read_bridge_call(kPage, kStatusCall));
}

TEST(BridgeCall, OnlyAPostOfTheMainViewFromThePagesOwnOriginIsRead) {
  struct Case {
    BridgeRequest request;
    // Empty means the request goes through; otherwise it is the expected HTTP status.
    std::optional<int> refused_with;
  };
  const std::vector<Case> cases{
      {{true, "POST", std::nullopt}, std::nullopt},
      {{true, "POST", "quillon://app"}, std::nullopt},
      // The check-up window shares the page's scheme: its page must not reach the bridge.
      {{false, "POST", std::nullopt}, 403},
      {{false, "POST", "quillon://app"}, 403},
      {{true, "GET", std::nullopt}, 405},
      {{true, "post", std::nullopt}, 405},
      {{true, "", std::nullopt}, 405},
      // A frame of another origin inside the main view names its own origin.
      {{true, "POST", "https://ip.net.coffee"}, 403},
      {{true, "POST", "null"}, 403},
      {{true, "POST", "quillon://app.evil.example"}, 403},
      {{true, "POST", ""}, 403},
  };
  for (const auto& c : cases) {
    const auto refusal = refuse_bridge_request(c.request);
    const std::string shown =
        std::string(c.request.method) + " from " + std::string(c.request.origin.value_or("(no origin)"));
    // Stops the test on a mismatch, so that the expected status below is read only when there is
    // one.
    ASSERT_EQ(refusal.has_value(), c.refused_with.has_value()) << shown;
    if (refusal) {
      EXPECT_EQ(refusal->status, *c.refused_with) << shown;
      EXPECT_FALSE(refusal->reason.empty()) << shown;
    }
  }
}

TEST(BridgeCall, MalformedCallsAreRefusedWithTheirReason) {
  struct Case {
    // Empty stands for a message that was not a string at all.
    std::optional<std::string> message;
    std::string error;
  };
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
  // The page address is the right one here, so each refusal comes from the message.
  for (const auto& c : cases) {
    const auto call = read_bridge_call(kPage, c.message);
    ASSERT_FALSE(call) << c.message.value_or("(not a string)");
    EXPECT_EQ(call.error(), c.error) << c.message.value_or("(not a string)");
  }
}

TEST(BridgeCall, InvokeCarriesItsCommandAndArguments) {
  auto call = read_bridge_call(kPage, R"({"kind":"invoke","command":"set_routing_mode","args":{"mode":"global"}})");
  ASSERT_TRUE(call);
  // std::get throws if the call was read as the other kind, so this line checks the kind too.
  const auto& invoke = std::get<BridgeInvoke>(*call);
  EXPECT_EQ(invoke.command, "set_routing_mode");
  EXPECT_EQ(invoke.args, Json({{"mode", "global"}}));

  call = read_bridge_call(kPage, kStatusCall);
  ASSERT_TRUE(call);
  // kStatusCall has no args; the handler side still gets an empty object, not null.
  EXPECT_EQ(std::get<BridgeInvoke>(*call).args, Json::object());
}

TEST(BridgeCall, OpenCarriesItsAddress) {
  const auto call = read_bridge_call(kPage, R"({"kind":"open","url":"https://claude.ai/"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<BridgeOpen>(*call).url, "https://claude.ai/");
}

}  // namespace
}  // namespace quillon::desktop::gtk
