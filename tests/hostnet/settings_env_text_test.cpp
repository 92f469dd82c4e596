#include "hostnet/settings_env_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon {
namespace {

constexpr std::string_view kProxy = R"("http://127.0.0.1:17890")";

struct Case {
  const char* name;
  std::string text;
  std::string with_proxy;  // the text after HTTPS_PROXY was set and then HTTP_PROXY
};

// Each file with the two proxy keys set, then taken away again in either order.
std::vector<Case> cases() {
  return {
      {"two-space indentation, no env", "{\n  \"model\": \"opus\",\n  \"theme\": \"dark\"\n}\n",
       "{\n  \"model\": \"opus\",\n  \"theme\": \"dark\",\n  \"env\": {\n    \"HTTPS_PROXY\": "
       "\"http://127.0.0.1:17890\",\n    \"HTTP_PROXY\": \"http://127.0.0.1:17890\"\n  }\n}\n"},
      {"tab indentation, env with other keys",
       "{\n\t\"env\": {\n\t\t\"DEBUG\": \"1\"\n\t},\n\t\"x\": [1, {\"y\": \"}\"}]\n}",
       "{\n\t\"env\": {\n\t\t\"DEBUG\": \"1\",\n\t\t\"HTTPS_PROXY\": \"http://127.0.0.1:17890\",\n\t\t\"HTTP_PROXY\": "
       "\"http://127.0.0.1:17890\"\n\t},\n\t\"x\": [1, {\"y\": \"}\"}]\n}"},
      {"one line, no spaces", R"({"a":1,"b":"c\"d"})",
       R"({"a":1,"b":"c\"d","env":{"HTTPS_PROXY":"http://127.0.0.1:17890","HTTP_PROXY":"http://127.0.0.1:17890"}})"},
      {"empty object", "{}",
       "{\n  \"env\": {\n    \"HTTPS_PROXY\": \"http://127.0.0.1:17890\",\n    \"HTTP_PROXY\": "
       "\"http://127.0.0.1:17890\"\n  }}"},
      {"empty env, CRLF lines", "{\r\n    \"env\": {}\r\n}\r\n",
       "{\r\n    \"env\": {\n        \"HTTPS_PROXY\": \"http://127.0.0.1:17890\",\n        \"HTTP_PROXY\": "
       "\"http://127.0.0.1:17890\"}\r\n}\r\n"},
  };
}

std::string set_both(const std::string& text) {
  auto once = edit_settings_env(text, "HTTPS_PROXY", kProxy, true);
  EXPECT_TRUE(once) << once.error();
  auto twice = edit_settings_env(*once, "HTTP_PROXY", kProxy, true);
  EXPECT_TRUE(twice) << twice.error();
  return *twice;
}

TEST(SettingsEnvText, AddsTheKeysWhereTheFileWouldAndTakesThemAwayToTheSameBytes) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const bool had_env = c.text.find("\"env\"") != std::string::npos;
    const std::string with_proxy = set_both(c.text);
    EXPECT_EQ(with_proxy, c.with_proxy);
    EXPECT_EQ(*settings_env_value(with_proxy, "HTTPS_PROXY"), std::optional<std::string>(kProxy));
    for (const bool https_first : {true, false}) {
      const char* first = https_first ? "HTTPS_PROXY" : "HTTP_PROXY";
      const char* second = https_first ? "HTTP_PROXY" : "HTTPS_PROXY";
      auto removed = edit_settings_env(with_proxy, first, std::nullopt, !had_env);
      ASSERT_TRUE(removed) << removed.error();
      auto restored = edit_settings_env(*removed, second, std::nullopt, !had_env);
      ASSERT_TRUE(restored) << restored.error();
      EXPECT_EQ(*restored, c.text) << "taken away " << first << " first";
    }
  }
}

TEST(SettingsEnvText, AValueTheUserHadIsReplacedWhereItStandsAndComesBack) {
  const std::string text = "{\n  \"env\": {\n    \"HTTPS_PROXY\": \"socks5://127.0.0.5:1080\",\n    \"A\": 1\n  }\n}\n";
  const auto earlier = settings_env_value(text, "HTTPS_PROXY");
  ASSERT_TRUE(earlier && *earlier);
  EXPECT_EQ(**earlier, "\"socks5://127.0.0.5:1080\"");
  const auto ours = edit_settings_env(text, "HTTPS_PROXY", kProxy);
  ASSERT_TRUE(ours);
  EXPECT_EQ(*ours, "{\n  \"env\": {\n    \"HTTPS_PROXY\": \"http://127.0.0.1:17890\",\n    \"A\": 1\n  }\n}\n");
  EXPECT_EQ(*edit_settings_env(*ours, "HTTPS_PROXY", **earlier), text);
}

TEST(SettingsEnvText, TextThatIsNotAnObjectWithAnObjectEnvIsRefused) {
  for (const char* text : {"{\"env\": {", "[1]", "{\"env\": \"x\"}", "// note\n{}", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(settings_env_value(text, "HTTPS_PROXY"));
    EXPECT_FALSE(edit_settings_env(text, "HTTPS_PROXY", kProxy));
  }
}

TEST(SettingsEnvText, AKeyWrittenWithEscapesIsTheSameKey) {
  const std::string text = R"({"env": {"HTTPS\u005fPROXY": "x"}})";
  EXPECT_EQ(*settings_env_value(text, "HTTPS_PROXY"), std::optional<std::string>("\"x\""));
}

}  // namespace
}  // namespace quillon
