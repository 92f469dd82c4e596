#include "hostnet/terminal_proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "hostnet/settings_env_text.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;
using platform::SessionValue;

constexpr std::uint16_t kPort = 17890;
constexpr std::uint32_t kExpandSz = 2;  // REG_EXPAND_SZ, which a write must keep
const std::string kOurs = "http://127.0.0.1:17890";

// The session environment in memory; a failing write stands for a session that refuses changes.
class MemorySession final : public platform::SessionEnvironment {
 public:
  std::map<std::string, SessionValue, std::less<>> values;
  bool refuse_writes = false;
  int announced = 0;

  Result<std::optional<SessionValue>> read(std::string_view name) override {
    const auto found = values.find(name);
    if (found == values.end()) return std::optional<SessionValue>();
    return std::optional<SessionValue>(found->second);
  }
  Status write(std::string_view name, const SessionValue& value) override {
    if (refuse_writes) return fail("access denied");
    values[std::string(name)] = value;
    return {};
  }
  Status put_back(std::string_view name, const SessionValue& earlier) override { return write(name, earlier); }
  Status remove(std::string_view name) override {
    if (refuse_writes) return fail("access denied");
    if (const auto found = values.find(name); found != values.end()) values.erase(found);
    return {};
  }
  Status announce() override {
    ++announced;
    return {};
  }
};

struct Host {
  tests::TempDir dir;
  tests::ScopedEnv safe_mode{"QUILLON_SAFE_MODE", std::nullopt};
  fs::path runtime = dir.path() / "runtime";
  fs::path settings = dir.path() / "home" / ".claude" / "settings.json";
  MemorySession session;
  TerminalProxySeams seams{&session, settings};
  fs::path backup() const { return runtime / kTerminalProxyBackupFile; }
};

std::optional<std::string> file_text(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  return tests::read_file(file);
}

std::string env_value(const fs::path& file, const char* name) {
  auto value = settings_env_value(tests::read_file(file), name);
  return value && *value ? **value : "(none)";
}

// The settings file before the shield, round trip through take-over and restore.
TEST(TerminalProxy, TheSettingsFileComesBackByteForByte) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
  };
  const Case cases[] = {
      {"absent file", std::nullopt},
      {"other keys in four-space indentation",
       "{\n    \"model\": \"opus\",\n    \"permissions\": {\"allow\": []}\n}\n"},
      {"an env that already names a proxy",
       "{\n\t\"env\": {\n\t\t\"HTTPS_PROXY\": \"http://127.0.0.5:8080\",\n\t\t\"ANTHROPIC_MODEL\": \"x\"\n\t}\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    if (c.before) tests::write_file(host.settings, *c.before);
    auto taken = take_over_terminal_proxy(host.seams, host.runtime, kPort);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_TRUE(fs::exists(host.backup()));
    EXPECT_EQ(env_value(host.settings, "HTTPS_PROXY"), "\"" + kOurs + "\"");
    EXPECT_EQ(env_value(host.settings, "HTTP_PROXY"), "\"" + kOurs + "\"");
    EXPECT_EQ(env_value(host.settings, "NO_PROXY"), "\"localhost,127.0.0.1,::1\"");
    auto restored = restore_terminal_proxy(host.seams, host.runtime, kPort);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, "已还原终端与 Claude Code 的代理设置");
    EXPECT_EQ(file_text(host.settings), c.before);
    EXPECT_EQ(fs::exists(host.settings.parent_path()), c.before.has_value()) << "the folder quillon made goes";
    EXPECT_FALSE(fs::exists(host.backup()));
  }
}

TEST(TerminalProxy, ABrokenSettingsFileIsLeftUntouchedAndNamed) {
  Host host;
  const std::string broken = "{\n  \"env\": {\"A\": 1,}\n";
  tests::write_file(host.settings, broken);
  auto taken = take_over_terminal_proxy(host.seams, host.runtime, kPort);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_NE(taken->find("Claude Code 设置文件不是有效的 JSON，未作改动"), std::string::npos) << *taken;
  EXPECT_EQ(tests::read_file(host.settings), broken);
  EXPECT_EQ(host.session.values.at("HTTPS_PROXY").text, kOurs);  // the terminals still follow
  ASSERT_TRUE(restore_terminal_proxy(host.seams, host.runtime, kPort));
  EXPECT_EQ(tests::read_file(host.settings), broken);
  EXPECT_TRUE(host.session.values.empty());
}

TEST(TerminalProxy, TheSessionsValuesComeBackWithTheirTypeAndOursGo) {
  Host host;
  host.session.values["HTTP_PROXY"] = {"%PROXY_HOST%:3128", kExpandSz};
  host.session.values["PATH"] = {"/usr/bin", 0};
  ASSERT_TRUE(take_over_terminal_proxy(host.seams, host.runtime, kPort));
  EXPECT_EQ(host.session.values.at("HTTP_PROXY"), (SessionValue{kOurs, kExpandSz}));
  EXPECT_EQ(host.session.values.at("HTTPS_PROXY"), (SessionValue{kOurs, 0}));
  EXPECT_EQ(host.session.announced, 1);
  ASSERT_TRUE(restore_terminal_proxy(host.seams, host.runtime, kPort));
  EXPECT_EQ(host.session.values, (std::map<std::string, SessionValue, std::less<>>{
                                     {"HTTP_PROXY", {"%PROXY_HOST%:3128", kExpandSz}}, {"PATH", {"/usr/bin", 0}}}));
  EXPECT_EQ(host.session.announced, 2);
}

// A second take-over (the shield started again without a stop between) keeps the first backup.
TEST(TerminalProxy, ASecondTakeOverKeepsTheUsersValuesInTheBackup) {
  Host host;
  host.session.values["NO_PROXY"] = {"corp.example", 0};
  ASSERT_TRUE(take_over_terminal_proxy(host.seams, host.runtime, kPort));
  ASSERT_TRUE(take_over_terminal_proxy(host.seams, host.runtime, kPort));
  ASSERT_TRUE(restore_terminal_proxy(host.seams, host.runtime, kPort));
  EXPECT_EQ(host.session.values.at("NO_PROXY").text, "corp.example");
  EXPECT_FALSE(fs::exists(host.settings));
}

TEST(TerminalProxy, WhatTheUserChangedWhileTheShieldRanIsTheirsAndTheRestoreSaysSo) {
  Host host;
  tests::write_file(host.settings, "{\"env\": {\"DEBUG\": \"1\"}}");
  ASSERT_TRUE(take_over_terminal_proxy(host.seams, host.runtime, kPort));
  auto text = tests::read_file(host.settings);
  tests::write_file(host.settings, *edit_settings_env(text, "HTTPS_PROXY", "\"http://127.0.0.9:1\""));
  host.session.values["HTTP_PROXY"] = {"http://127.0.0.9:2", 0};
  auto restored = restore_terminal_proxy(host.seams, host.runtime, kPort);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_NE(restored->find("Claude Code HTTPS_PROXY"), std::string::npos) << *restored;
  EXPECT_NE(restored->find("终端 HTTP_PROXY"), std::string::npos) << *restored;
  EXPECT_EQ(tests::read_file(host.settings), "{\"env\": {\"DEBUG\": \"1\",\"HTTPS_PROXY\": \"http://127.0.0.9:1\"}}");
  EXPECT_EQ(host.session.values.at("HTTP_PROXY").text, "http://127.0.0.9:2");
  EXPECT_FALSE(host.session.values.contains("HTTPS_PROXY"));
}

TEST(TerminalProxy, AFailedRestoreKeepsItsBackupAndSaysSo) {
  Host host;
  ASSERT_TRUE(take_over_terminal_proxy(host.seams, host.runtime, kPort));
  host.session.refuse_writes = true;
  auto restored = restore_terminal_proxy(host.seams, host.runtime, kPort);
  ASSERT_FALSE(restored);
  EXPECT_NE(restored.error().find("备份已保留"), std::string::npos) << restored.error();
  EXPECT_TRUE(fs::exists(host.backup()));
  host.session.refuse_writes = false;
  ASSERT_TRUE(restore_terminal_proxy(host.seams, host.runtime, kPort));
  EXPECT_TRUE(host.session.values.empty());
  EXPECT_FALSE(fs::exists(host.settings));
}

TEST(TerminalProxy, SafeModeRefusesBothWays) {
  Host host;
  tests::ScopedEnv safe("QUILLON_SAFE_MODE", "1");
  EXPECT_FALSE(take_over_terminal_proxy(host.seams, host.runtime, kPort));
  EXPECT_FALSE(restore_terminal_proxy(host.seams, host.runtime, kPort));
  EXPECT_TRUE(host.session.values.empty());
  EXPECT_FALSE(fs::exists(host.settings));
}

}  // namespace
}  // namespace quillon
