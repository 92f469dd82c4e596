// The bridge's messages in a POST body and its answers, against tables.
#include <gtest/gtest.h>

#include "desktop/bridge_message.h"

namespace quillon::desktop {
namespace {

// Each body gives either a call or an error sentence, and both are written as one string for the
// table. Args are printed as compact JSON, so the expected text must have no spaces and must keep
// the key order of the body.
TEST(BridgeMessage, ReadsTheTwoCallForms) {
  struct Case {
    std::string body;
    std::string read;  // "invoke:NAME:ARGS", "open:URL" or the error
  };
  // The kind decides which field is required: "invoke" needs a command that is a string, "open"
  // needs a url. Only when the kind is known does the error name the missing field.
  const Case cases[] = {
      {R"({"kind":"invoke","command":"get_shield_status","args":{}})", "invoke:get_shield_status:{}"},
      {R"({"kind":"invoke","command":"probe_server_port","args":{"host":"h","port":1}})",
       R"(invoke:probe_server_port:{"host":"h","port":1})"},
      {R"({"kind":"invoke","command":"load_profile"})", "invoke:load_profile:{}"},
      {R"({"kind":"open","url":"https://example.com/"})", "open:https://example.com/"},
      {R"({"kind":"invoke"})", "invalid bridge call: the command name is missing"},
      {R"({"kind":"invoke","command":7})", "invalid bridge call: the command name is missing"},
      {R"({"kind":"open"})", "invalid bridge call: the address is missing"},
      {R"({"kind":"delete"})", "invalid bridge call"},
      {R"({"command":"x"})", "invalid bridge call"},
      {R"(["invoke"])", "invalid bridge call"},
      {R"({"kind":"invoke","command":)", "invalid bridge call"},
      {"", "invalid bridge call"},
  };
  for (const Case& c : cases) {
    const auto call = read_bridge_message(c.body);
    std::string read;
    if (!call)
      read = call.error();
    else if (const auto* invoke = std::get_if<BridgeInvoke>(&*call))
      read = "invoke:" + invoke->command + ":" + to_compact_json(invoke->args);
    else
      read = "open:" + std::get<BridgeOpen>(*call).url;
    EXPECT_EQ(read, c.read) << c.body;
  }
}

// The outcome's kind survives only as the choice between "ok" and "error"; a rejected command and
// a failed one differ in their text alone.
TEST(BridgeMessage, AnswersCarryTheValueOrTheSentence) {
  using Kind = CommandOutcome::Kind;
  struct Case {
    CommandOutcome outcome;
    std::string answer;
  };
  const Case cases[] = {
      {{Kind::ok, Json{{"running", true}}, ""}, R"({"ok":{"running":true}})"},
      {{Kind::ok, nullptr, ""}, R"({"ok":null})"},
      {{Kind::failed, nullptr, "代理没有回应"}, R"({"error":"代理没有回应"})"},
      {{Kind::rejected, nullptr, "unknown command: x"}, R"({"error":"unknown command: x"})"},
  };
  // bridge_answer returns a Json value here, so it is turned into compact text before the
  // comparison.
  for (const Case& c : cases) EXPECT_EQ(to_compact_json(bridge_answer(c.outcome)), c.answer);
}

// Addresses are let out by a short list of schemes, and everything else stays in.
TEST(BridgeMessage, OnlyWebMailAndPhoneAddressesLeaveTheWindow) {
  struct Case {
    std::string url;
    bool outside;
  };
  const Case cases[] = {
      {"https://claude.ai/", true},
      {"HTTP://example.com", true},
      {"mailto:a@example.com", true},
      {"tel:+8612345", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"javascript:alert(1)", false},
      {"ms-settings:network-proxy", false},
      {"https://", false},
      {"https://a.example/ \"-x", false},
      {"https://a.example/\t", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_outside_address(c.url), c.outside) << c.url;
}

}  // namespace
}  // namespace quillon::desktop
