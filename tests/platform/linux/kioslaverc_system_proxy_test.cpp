#include "platform/linux/kioslaverc_system_proxy.h"

#include <gtest/gtest.h>

#include "hostnet/system_proxy.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kPort = 17890;

// A user's configuration folder of its own, with no session bus to tell programs on.
struct KdeConfigHome {
  tests::TempDir dir;
  tests::ScopedEnv config_home{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
  tests::ScopedEnv no_session_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  tests::ScopedEnv no_runtime_dir{"XDG_RUNTIME_DIR", std::nullopt};
  tests::ScopedEnv no_safe_mode{"QUILLON_SAFE_MODE", std::nullopt};
  fs::path file = dir.path() / "config" / "kioslaverc";
  fs::path runtime = dir.path() / "runtime";
};

TEST(KioslavercSystemProxy, TakeoverAndRestoreGiveBackTheUsersFileByteForByte) {
  const struct {
    const char* name;
    std::optional<std::string> file;
  } cases[] = {
      {"no file at all", std::nullopt},
      {"manual",
       "[$Version]\nupdate_info=kioslave.upd:esc-to-url\n\n[Proxy Settings]\nNoProxyFor=localhost,.corp\n"
       "Proxy Config Script=\nProxyType=1\nReversedException=false\nftpProxy=http://127.0.0.5:8080\n"
       "httpProxy=http://127.0.0.5 "
       "8080\nhttpsProxy=http://127.0.0.5:8080\nsocksProxy=\n\n[Cache]\nMaxCacheSize=5120\n"},
      {"PAC", "[Proxy Settings]\nProxy Config Script=http://127.0.0.5/proxy.pac\nProxyType=2\n"},
      {"none", "[Proxy Settings]\nProxyType=0\nNoProxyFor=\nhttpProxy=\n"},
      {"another group only", "[General]\nx=1\n"},
  };
  for (const auto& c : cases) {
    KdeConfigHome home;
    if (c.file) tests::write_file(home.file, *c.file);
    platform::KioslavercSystemProxy settings;

    const auto taken = take_over_system_proxy(settings, home.runtime, kPort);
    ASSERT_TRUE(taken.has_value()) << c.name << ": " << taken.error();
    EXPECT_TRUE(is_local_proxy_active(settings, kPort)) << c.name;
    const std::string during = tests::read_file(home.file);
    EXPECT_NE(during.find("ProxyType=1\n"), std::string::npos) << during;
    EXPECT_NE(during.find("httpProxy=http://127.0.0.1:17890\n"), std::string::npos) << during;
    EXPECT_NE(during.find("socksProxy=socks://127.0.0.1:17890\n"), std::string::npos) << during;
    EXPECT_NE(during.find("NoProxyFor=localhost,127.*,10.*,"), std::string::npos) << during;

    // A second takeover keeps the first backup: the user's setting, not ours.
    ASSERT_TRUE(take_over_system_proxy(settings, home.runtime, kPort).has_value()) << c.name;

    const auto restored = restore_system_proxy(settings, home.runtime, kPort);
    ASSERT_TRUE(restored.has_value()) << c.name << ": " << restored.error();
    EXPECT_FALSE(is_local_proxy_active(settings, kPort)) << c.name;
    if (c.file)
      EXPECT_EQ(tests::read_file(home.file), *c.file) << c.name;
    else
      EXPECT_FALSE(fs::exists(home.file)) << c.name;
  }
}

TEST(KioslavercSystemProxy, ABadAddressChangesNothing) {
  KdeConfigHome home;
  const std::string user = "[Proxy Settings]\nProxyType=0\n";
  tests::write_file(home.file, user);
  platform::KioslavercSystemProxy settings(home.file);
  const auto written = settings.write(1, "127.0.0.1", "");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("写入 ProxyServer 失败: ")) << written.error();
  EXPECT_EQ(tests::read_file(home.file), user);
}

TEST(KioslavercSystemProxy, AFileThatCannotBeReachedIsNeitherReadNorWritten) {
  KdeConfigHome home;
  tests::write_file(home.dir.path() / "config", "a file where the folder should be\n");
  platform::KioslavercSystemProxy settings;
  EXPECT_EQ(settings.read(), std::nullopt);
  const auto written = settings.write(1, "127.0.0.1:17890", "");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("打开系统代理注册表项失败: ")) << written.error();
}

TEST(KioslavercSystemProxy, WithoutAConfigurationFolderNothingIsReadOrWritten) {
  tests::ScopedEnv no_config_home("XDG_CONFIG_HOME", std::nullopt);
  tests::ScopedEnv no_home("HOME", std::nullopt);
  platform::KioslavercSystemProxy settings;
  EXPECT_EQ(settings.read(), std::nullopt);
  EXPECT_FALSE(settings.write(0, "", "").has_value());
}

}  // namespace
}  // namespace quillon
