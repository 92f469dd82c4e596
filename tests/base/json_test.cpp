// Reading JSON text from outside: deep nesting is refused while parsing.
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

// Wraps inner in the given number of open and close pairs: nested(2, "[", "]") gives [[1]]. A pair
// that holds two brackets, such as {"a":[ with ]}, adds two levels for each repeat.
std::string nested(int levels, const std::string& open, const std::string& close, const std::string& inner = "1") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(ParseJson, RefusesNestingDeeperThanTheLimitAndKeepsEverythingUpToIt) {
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  const std::string deep_object = nested(kJsonNestingLimit + 1, R"({"a":)", "}");
  // Builds 20001 small arrays side by side in one outer array, so the text never goes deeper than
  // two levels. It would be refused if the parser counted brackets opened so far instead of those
  // still open.
  std::string wide = "[[1]";
  for (int i = 0; i < 20000; ++i) wide += ",[1]";
  wide += "]";
  // The mixed rows halve the limit because each repeat opens an object and an array. With a limit
  // of 64, 32 repeats reach exactly 64 levels and 33 reach 66.
  const std::vector<Case> cases{
      {"arrays at the limit", nested(kJsonNestingLimit, "[", "]"), true},
      {"arrays one past the limit", nested(kJsonNestingLimit + 1, "[", "]"), false},
      {"objects at the limit", nested(kJsonNestingLimit, R"({"a":)", "}"), true},
      {"objects one past the limit", deep_object, false},
      {"objects and arrays at the limit", nested(kJsonNestingLimit / 2, R"({"a":[)", "]}"), true},
      {"objects and arrays past the limit", nested(kJsonNestingLimit / 2 + 1, R"({"a":[)", "]}"), false},
      {"a hundred thousand levels of arrays", nested(100000, "[", "]"), false},
      {"a hundred thousand levels in an id", R"({"id":)" + nested(100000, "[", "]") + R"(,"command":"x"})", false},
      {"a hundred thousand levels in args",
       R"({"id":1,"command":"load_profile","args":{"x":)" + nested(100000, "[", "]") + "}}", false},
      {"unclosed deep arrays", std::string(100000, '['), false},
      {"brackets inside a string do not nest", "[\"" + std::string(1000, '[') + "\"]", true},
      {"wide but shallow", wide, true},
  };
  for (const auto& c : cases) {
    // Both entry points must agree on what is refused: one answers with a discarded value, the
    // other throws.
    const Json parsed = parse_json_or_discarded(c.text);
    EXPECT_EQ(!parsed.is_discarded(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_THROW((void)parse_json(c.text), std::exception) << c.name;
    }
  }
}

TEST(ParseJson, SaysWhyDeepTextIsRefused) {
  try {
    (void)parse_json(nested(100000, "[", "]"));
    FAIL() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "JSON nests deeper than 64 levels");
  }
}

TEST(ParseJson, ReadsWhatTheLibraryReads) {
  const std::string text = R"({"b":[1,2.5,"x",null,true,{"c":{}}],"a":-3})";
  EXPECT_EQ(parse_json(text), Json::parse(text));
  // "b" comes before "a" in the text, so a Json type that sorted its keys would fail here.
  EXPECT_EQ(parse_json(text).dump(), text);  // keys keep their order
  EXPECT_TRUE(parse_json_or_discarded("{").is_discarded());
  EXPECT_TRUE(parse_json_or_discarded("").is_discarded());
}

// The typed reader gives an empty result for deep text and lets no exception out.
TEST(ReadRecordText, RefusesDeepText) { EXPECT_FALSE(read_record_text<Json>(nested(100000, "[", "]"))); }

}  // namespace
}  // namespace quillon
