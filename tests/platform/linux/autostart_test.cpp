/*
 * Switches the Linux log-in entry on and off under a temporary XDG_CONFIG_HOME and compares the
 * file on disk with the state reported. Two further tests cover a configuration folder that cannot
 * be determined and a directory standing where the entry file belongs.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, TheLogInEntryComesAndGoes) {
  tests::TempDir dir;
  tests::ScopedEnv config_home("XDG_CONFIG_HOME", (dir.path() / "config").string());
  const fs::path entry = dir.path() / "config/autostart/io.quillon.Shield.desktop";

  // Both directions are repeated, because switching to the state already in force must succeed and
  // leave it as it is.
  const struct {
    bool enable;
    bool present_after;
  } steps[] = {{false, false}, {true, true}, {true, true}, {false, false}, {false, false}};
  EXPECT_EQ(platform::autostart_enabled(), false);
  for (const auto& step : steps) {
    ASSERT_TRUE(platform::set_autostart(step.enable).has_value()) << step.enable;
    EXPECT_EQ(fs::exists(entry), step.present_after) << step.enable;
    EXPECT_EQ(platform::autostart_enabled(), step.present_after) << step.enable;
    if (!step.present_after) continue;
    const std::string text = tests::read_file(entry);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
    // The line breaks on both sides make this match the whole Exec line: the bare path, without
    // quotes or arguments.
    EXPECT_NE(text.find("\nExec=" + platform::own_executable_path()->string() + "\n"), std::string::npos) << text;
  }
}

TEST(Autostart, WithoutAConfigurationFolderItSaysSo) {
  // The XDG rules ignore a relative path, and with HOME unset there is nothing to fall back on.
  tests::ScopedEnv no_config_home("XDG_CONFIG_HOME", "relative/folder");
  tests::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(platform::autostart_enabled().has_value());
  const auto set = platform::set_autostart(true);
  ASSERT_FALSE(set.has_value());
  EXPECT_TRUE(set.error().starts_with("更改开机自启动设置失败: ")) << set.error();
}

TEST(Autostart, AFolderInTheEntrysPlaceIsAnError) {
  tests::TempDir dir;
  tests::ScopedEnv config_home("XDG_CONFIG_HOME", dir.path().string());
  // The inner folder keeps the directory from being empty, so a plain remove cannot delete it and
  // switching off has to fail too.
  fs::create_directories(dir.path() / "autostart/io.quillon.Shield.desktop/inside");
  EXPECT_EQ(platform::autostart_enabled(), false);
  EXPECT_FALSE(platform::set_autostart(true).has_value());
  EXPECT_FALSE(platform::set_autostart(false).has_value());
}

}  // namespace
}  // namespace quillon
