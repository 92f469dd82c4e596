// The outcome's wire form between two quillon processes: every kind goes there and back, and a
// text that is no outcome is not read as one.
#include "base/command_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

using Kind = CommandOutcome::Kind;

// The outcome goes out as text and is parsed again, as it would be between processes, rather than
// handed over as a Json value. The rows cover a value, a null value and text outside ASCII, each
// of which has to survive both steps.
TEST(CommandOutcomeWire, EveryKindComesBackAsItWent) {
  const CommandOutcome cases[] = {
      {Kind::ok, Json{{"running", true}}, ""},
      {Kind::ok, nullptr, ""},
      {Kind::failed, nullptr, "代理没有回应"},
      {Kind::rejected, nullptr, "unknown command: x"},
  };
  for (const CommandOutcome& sent : cases) {
    const Json wire = Json::parse(to_compact_json(outcome_to_json(sent)));
    const auto read = outcome_from_json(wire);
    ASSERT_TRUE(read) << wire;
    EXPECT_EQ(read->kind, sent.kind) << wire;
    EXPECT_EQ(read->value, sent.value) << wire;
    EXPECT_EQ(read->text, sent.text) << wire;
  }
  // The exact text is fixed as well: key order, and a null value that is still written out. A
  // round trip alone would pass if writer and reader changed together.
  EXPECT_EQ(to_compact_json(outcome_to_json({Kind::failed, nullptr, "x"})),
            R"({"kind":"failed","value":null,"text":"x"})");
}

TEST(CommandOutcomeWire, KindsHaveOneNameEach) {
  for (const Kind kind : {Kind::ok, Kind::failed, Kind::rejected})
    EXPECT_EQ(outcome_kind_named(outcome_kind_name(kind)), kind) << outcome_kind_name(kind);
  EXPECT_EQ(outcome_kind_name(Kind::rejected), "rejected");
  // Names are matched exactly, case included.
  EXPECT_FALSE(outcome_kind_named("OK"));
  EXPECT_FALSE(outcome_kind_named(""));
}

TEST(CommandOutcomeWire, ATextThatIsNoOutcomeIsNotRead) {
  for (const char* text : {"", "null", "[]", R"("ok")", R"({})", R"({"kind":1})", R"({"kind":"OK"})",
                           R"({"kind":"done","value":1})", R"({"value":1,"text":"x"})"}) {
    // Exceptions are off, so the empty text parses to a discarded value, and outcome_from_json
    // must refuse that too.
    EXPECT_FALSE(outcome_from_json(Json::parse(text, nullptr, false))) << text;
  }
}

}  // namespace
}  // namespace quillon
