// The bridge's calls as both shells receive them and its answers, against tables.
#include <gtest/gtest.h>

#include "desktop/bridge_call.h"

namespace quillon::desktop {
namespace {

// Accepted and refused calls are both flattened into one string, so a single column can hold
// either result. The prefixes "invoke:" and "open:" keep a call that was read apart from an error
// sentence.
TEST(BridgeCall, ReadsTheTwoCallForms) {
  struct Case {
    std::string body;
    std::string read;  // "invoke:NAME:ARGS", "open:URL" or the error
  };
  // A missing args becomes an empty object. A command or url of the wrong type, null included,
  // gets the same sentence as a missing one, while an unknown kind, a body that is not an object
  // and broken JSON all share the general sentence. The row with 100000 nested arrays in args is
  // well-formed JSON, and is refused for its depth alone.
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
      {"not json", "invalid bridge call"},
      {R"({"kind":"invoke","command":"x","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "invalid bridge call"},
      {"[]", "invalid bridge call"},
      {"\"invoke\"", "invalid bridge call"},
      {"{}", "invalid bridge call"},
      {R"({"KIND":"invoke","command":"get_shield_status"})", "invalid bridge call"},
      {R"({"kind":["invoke"],"command":"get_shield_status"})", "invalid bridge call"},
      {R"({"kind":"eval","code":"1"})", "invalid bridge call"},
      {R"({"kind":"invoke","command":null})", "invalid bridge call: the command name is missing"},
      {R"({"kind":"open","url":{"href":"https://x/"}})", "invalid bridge call: the address is missing"},
      {R"({"kind":"invoke","command":"set_routing_mode","args":{"mode":"global"}})",
       R"(invoke:set_routing_mode:{"mode":"global"})"},
      {R"({"kind":"open","url":"https://claude.ai/"})", "open:https://claude.ai/"},
  };
  for (const Case& c : cases) {
    const auto call = read_bridge_call(c.body);
    std::string read;
    // The error has to be handled first, since the branches below look inside the call and there
    // is none after a refusal.
    if (!call)
      read = call.error();
    else if (const auto* invoke = std::get_if<BridgeInvoke>(&*call))
      read = "invoke:" + invoke->command + ":" + to_compact_json(invoke->args);
    else
      read = "open:" + std::get<BridgeOpen>(*call).url;
    EXPECT_EQ(read, c.read) << c.body;
  }
}

// Failed and rejected outcomes look alike to the page: both become an "error" with the text, and
// the kind is dropped. A command without a value still answers with an "ok" key holding null, so
// the key alone tells success from failure.
TEST(BridgeCall, AnswersCarryTheValueOrTheSentence) {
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
  for (const Case& c : cases) EXPECT_EQ(bridge_answer(c.outcome), c.answer);
  // A Status has no value of its own, so success is written as null, just like an ok outcome
  // without a value.
  EXPECT_EQ(bridge_answer(Status{}), R"({"ok":null})");
  EXPECT_EQ(bridge_answer(Status(fail("没有默认浏览器"))), R"({"error":"没有默认浏览器"})");
  EXPECT_EQ(bridge_error("invalid bridge call"), R"({"error":"invalid bridge call"})");
}

}  // namespace
}  // namespace quillon::desktop
