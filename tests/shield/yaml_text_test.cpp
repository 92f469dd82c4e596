/*
 * Checks the two decisions behind writing text into YAML: how yaml_escape encodes characters
 * inside double quotes, and which texts is_bare_yaml_address lets stand without quotes. The
 * escapes are compared exactly and also read back through yaml-cpp.
 */
#include "shield/yaml_text.h"

#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

namespace quillon {
namespace {

TEST(YamlEscape, EscapesWhatADoubleQuotedScalarCannotHoldAsItself) {
  struct Case {
    std::string in, out;
  };
  // The zero byte is appended as a std::string, because a plain literal would end at it.
  const std::vector<Case> cases{
      {"", ""},
      {"plain-text.example:443", "plain-text.example:443"},
      {"中文 é 🙂 '#&*", "中文 é 🙂 '#&*"},
      {R"(a\b)", R"(a\\b)"},
      {R"(say "hi")", R"(say \"hi\")"},
      {"line\nbreak\r\n", R"(line\nbreak\r\n)"},
      {"tab\tbell\a nul" + std::string(1, '\0'), R"(tab\tbell\a nul\0)"},
      {"\x01\x1F\x7F", R"(\x01\x1F\x7F)"},
      {"\x1B", R"(\e)"},
      {"\u0085\u2028\u2029", R"(\x85\L\P)"},
      {"\u0080\u009F", R"(\x80\x9F)"},
      {"\uFEFF\uFFFE\uFFFF", R"(\uFEFF\uFFFE\uFFFF)"},
      {"\u00A0\u3000", "\u00A0\u3000"},
      {"bad\xFF", "bad\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(yaml_escape(c.in), c.out) << c.in;
    // The byte 0xFF is not valid UTF-8 and comes out as U+FFFD, so this one input cannot read back
    // as itself.
    const auto expected = c.in == "bad\xFF" ? std::string("bad\uFFFD") : c.in;
    EXPECT_EQ(YAML::Load("v: " + yaml_quoted(c.in))["v"].as<std::string>(), expected) << c.in;
  }
}

TEST(BareYamlAddress, OnlyAddressCharacters) {
  struct Case {
    std::string text;
    bool bare;
  };
  // Allowed characters alone do not decide it: "::1" may stand bare, but "2001:db8::" ends in a
  // colon, and "-1" may while "-" may not.
  const std::vector<Case> cases{
      {"203.0.113.7", true},
      {"2001:db8::1", true},
      {"::1", true},
      {"relay-1.example_host.net", true},
      {"", true},
      {" 203.0.113.7", false},
      {"1.2.3.4 #x", false},
      {"a: b", false},
      {"a\nb", false},
      {"\"q\"", false},
      {"[::1]", false},
      {"{x}", false},
      {"a,b", false},
      {"ä.example", false},
      {"a/b", false},
      {"-", false},           // a list item of its own
      {"2001:db8::", false},  // a mapping key of its own
      {"a:", false},
      {"-1", true},
      {"null", false},  // no value at all, bare
      {"Null", false},
      {"NULL", false},
      {"nulls.example", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_bare_yaml_address(c.text), c.bare) << c.text;
}

}  // namespace
}  // namespace quillon
