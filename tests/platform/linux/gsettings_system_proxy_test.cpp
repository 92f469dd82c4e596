#include "platform/linux/gsettings_system_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/text.h"
#include "core/safe_mode.h"
#include "hostnet/system_proxy.h"
#include "tests/support/gnome_settings.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;
using platform::GnomeProxyHosts;
using platform::GsettingsSystemProxy;
using tests::GnomeProxyState;
using tests::read_gnome_proxy;
using tests::write_gnome_proxy;

// ours() and the expected messages spell this number out, so they must change together with it.
constexpr std::uint16_t kPort = 17890;

// One user's desktop: a keyfile of GNOME settings and a runtime folder. The setting under test is
// opened after the user's state is arranged (a keyfile backend reads its file when it is made).
struct Desktop {
  // Stands first because keyfile and runtime are built from its path.
  tests::TempDir dir;
  // Clears the variable while the Desktop lives; a value inherited from the environment could make
  // a takeover refuse.
  tests::ScopedEnv safe_mode{"QUILLON_SAFE_MODE", std::nullopt};
  fs::path keyfile = dir.path() / "keyfile";
  fs::path runtime = dir.path() / "runtime";
  // Declared before opened, so it is destroyed after the setting that was given its backend.
  std::optional<tests::KeyfileSettings> file;
  std::optional<GsettingsSystemProxy> opened;

  // Opens the setting on the first call and returns the same object afterwards. State written to
  // the keyfile must therefore be in place before the first call.
  GsettingsSystemProxy& settings() {
    if (!opened) {
      file.emplace(keyfile);
      opened.emplace(file->backend());
    }
    return *opened;
  }
};

GnomeProxyState manual(GnomeProxyHosts hosts, std::vector<std::string> ignore) {
  return {"manual", std::move(hosts), std::move(ignore)};
}

// The state expected after a takeover. The bypass constant is one semicolon text while the setting
// holds a list, hence the split.
GnomeProxyState ours() {
  return manual({{"127.0.0.1", 17890}, {"127.0.0.1", 17890}, {"127.0.0.1", 17890}},
                split(std::string(kTakeoverBypassList), ";"));
}

TEST(GsettingsSystemProxy, ReadsTheThreeValuesFromTheGnomeSetting) {
  struct Case {
    std::optional<GnomeProxyState> state;  // none: the schema's defaults
    SavedSystemProxy read;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {0, "http=:8080;https=:0;socks=:0", "localhost;127.0.0.0/8;::1"}},
      {manual({{"127.0.0.5", 8080}, {"127.0.0.5", 8080}, {"127.0.0.5", 8080}}, {"*.corp.example"}),
       {1, "127.0.0.5:8080", "*.corp.example"}},
      {manual({{"proxy", 3128}, {"", 0}, {"", 0}}, {}), {1, "http=proxy:3128;https=:0;socks=:0", ";"}},
      {GnomeProxyState{"auto", {{"a", 1}, {"a", 1}, {"a", 1}}, {"x"}}, {2, "a:1", "x"}},
      {GnomeProxyState{"none", {{"::1", 3128}, {"::1", 3128}, {"::1", 3128}}, {"x", "y"}}, {0, "[::1]:3128", "x;y"}},
  };
  for (const auto& c : cases) {
    Desktop desktop;
    if (c.state) write_gnome_proxy(desktop.keyfile, *c.state);
    EXPECT_EQ(desktop.settings().read(), c.read) << c.read.proxy_server;
  }
}

TEST(GsettingsSystemProxy, TakeoverAndRestoreBringTheUsersSettingBackExactly) {
  struct Case {
    GnomeProxyState user;
    std::string restore_answer;
  };
  const std::vector<Case> cases = {
      {GnomeProxyState{}, "已还原系统代理设置"},
      {manual({{"127.0.0.5", 8080}, {"127.0.0.5", 8080}, {"127.0.0.5", 8080}}, {"localhost", "*.corp.example"}),
       "已还原原有系统代理 (127.0.0.5:8080)"},
      {manual({{"proxy.corp", 3128}, {"", 3129}, {"socks.corp", 1080}}, {}),
       "已还原原有系统代理 (http=proxy.corp:3128;https=:3129;socks=socks.corp:1080)"},
      {GnomeProxyState{"none", {{"127.0.0.5", 8080}, {"127.0.0.6", 8443}, {"", 1080}}, {"intranet"}},
       "已还原系统代理设置"},
      {manual({{"fe80::1", 8080}, {"fe80::1", 8080}, {"fe80::1", 8080}}, {"::1"}),
       "已还原原有系统代理 ([fe80::1]:8080)"},
      {GnomeProxyState{"auto", {{"127.0.0.5", 8080}, {"", 0}, {"", 0}}, {"intranet"}}, "已还原系统代理设置"},
  };
  for (const auto& c : cases) {
    Desktop desktop;
    write_gnome_proxy(desktop.keyfile, c.user);

    auto taken = take_over_system_proxy(desktop.settings(), desktop.runtime, kPort);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(*taken, "系统代理已自动接管至 127.0.0.1:17890");
    EXPECT_EQ(read_gnome_proxy(desktop.keyfile), ours()) << c.user;
    EXPECT_TRUE(is_local_proxy_active(desktop.settings(), kPort));

    auto restored = restore_system_proxy(desktop.settings(), desktop.runtime, kPort);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, c.restore_answer);
    EXPECT_EQ(read_gnome_proxy(desktop.keyfile), c.user);
    EXPECT_FALSE(fs::exists(desktop.runtime / "prev_sysproxy.json"));
  }
}

TEST(GsettingsSystemProxy, ASecondTakeoverStillRestoresTheUsersOwnSetting) {
  Desktop desktop;
  const GnomeProxyState user = manual({{"127.0.0.5", 8080}, {"", 0}, {"", 0}}, {"intranet"});
  write_gnome_proxy(desktop.keyfile, user);
  ASSERT_TRUE(take_over_system_proxy(desktop.settings(), desktop.runtime, kPort));
  ASSERT_TRUE(take_over_system_proxy(desktop.settings(), desktop.runtime, kPort));
  ASSERT_TRUE(restore_system_proxy(desktop.settings(), desktop.runtime, kPort));
  EXPECT_EQ(read_gnome_proxy(desktop.keyfile), user);
}

TEST(GsettingsSystemProxy, RestoreWithoutBackupSwitchesOurProxyOffAndLeavesTheRest) {
  Desktop desktop;
  write_gnome_proxy(desktop.keyfile, ours());
  auto restored = restore_system_proxy(desktop.settings(), desktop.runtime, kPort);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, "已清理本机代理 (17890)");
  // With no backup there is nothing to put back, so only the mode changes; the hosts and the
  // ignore list stay as the takeover wrote them.
  GnomeProxyState off = ours();
  off.mode = "none";
  EXPECT_EQ(read_gnome_proxy(desktop.keyfile), off);
  EXPECT_FALSE(is_local_proxy_active(desktop.settings(), kPort));
}

TEST(GsettingsSystemProxy, EmptyTextsLeaveTheirValuesAlone) {
  Desktop desktop;
  const GnomeProxyState user = manual({{"a", 1}, {"b", 2}, {"c", 3}}, {"x"});
  write_gnome_proxy(desktop.keyfile, user);
  // An empty text means "do not touch", unlike ";", which stands for an empty ignore list. Only
  // the mode goes from manual to none.
  ASSERT_TRUE(desktop.settings().write(0, "", ""));
  GnomeProxyState expected = user;
  expected.mode = "none";
  EXPECT_EQ(read_gnome_proxy(desktop.keyfile), expected);
}

TEST(GsettingsSystemProxy, AnUnreadableAddressTextChangesNothing) {
  Desktop desktop;
  const GnomeProxyState user = manual({{"a", 1}, {"b", 2}, {"c", 3}}, {"x"});
  write_gnome_proxy(desktop.keyfile, user);
  // Only the port is wrong, being above 65535. The valid mode 0 and bypass text "y" must not be
  // stored either.
  auto written = desktop.settings().write(0, "http=a:99999", "y");
  ASSERT_FALSE(written);
  // Searching backwards from position 0 can match only there, so this tests the prefix and leaves
  // the detail after it open.
  EXPECT_EQ(written.error().rfind("写入 ProxyServer 失败: ", 0), 0u) << written.error();
  EXPECT_EQ(read_gnome_proxy(desktop.keyfile), user);
}

TEST(GsettingsSystemProxy, SafeModeLeavesTheSettingAndTheBackupAlone) {
  Desktop desktop;
  const GnomeProxyState user = manual({{"127.0.0.5", 8080}, {"", 0}, {"", 0}}, {"intranet"});
  write_gnome_proxy(desktop.keyfile, user);
  tests::ScopedEnv safe("QUILLON_SAFE_MODE", "1");
  auto taken = take_over_system_proxy(desktop.settings(), desktop.runtime, kPort);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), kSafeModeRefusal);
  EXPECT_EQ(read_gnome_proxy(desktop.keyfile), user);
  EXPECT_FALSE(fs::exists(desktop.runtime));
}

// The desktop program's event loop runs the process's default main context on another thread than
// the commands, and a keyfile backend reloads its file from there each time the file changes
// (our own writes included), while the next write may already be under way.
class EventLoopThread {
 public:
  EventLoopThread() : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {}
  ~EventLoopThread() {
    g_main_loop_quit(loop_);
    g_main_context_wakeup(nullptr);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  EventLoopThread(const EventLoopThread&) = delete;
  EventLoopThread& operator=(const EventLoopThread&) = delete;

 private:
  GMainLoop* loop_;
  std::thread thread_;
};

TEST(GsettingsSystemProxy, WritesLandWhileTheEventLoopReloadsTheKeyfile) {
  Desktop desktop;
  const GnomeProxyState user = manual({{"127.0.0.5", 8080}, {"", 0}, {"", 0}}, {"intranet"});
  write_gnome_proxy(desktop.keyfile, user);
  desktop.settings();
  const EventLoopThread loop;
  for (int round = 0; round < 25; ++round) {
    auto taken = take_over_system_proxy(desktop.settings(), desktop.runtime, kPort);
    ASSERT_TRUE(taken) << "round " << round << ": " << taken.error();
    EXPECT_EQ(read_gnome_proxy(desktop.keyfile), ours()) << "round " << round;
    auto restored = restore_system_proxy(desktop.settings(), desktop.runtime, kPort);
    ASSERT_TRUE(restored) << "round " << round << ": " << restored.error();
    EXPECT_EQ(read_gnome_proxy(desktop.keyfile), user) << "round " << round;
  }
}

TEST(GsettingsSystemProxy, AChangeByAnotherProgramIsReadAndKeptByTheNextWrite) {
  Desktop desktop;
  write_gnome_proxy(desktop.keyfile, GnomeProxyState{});
  ASSERT_EQ(desktop.settings().read()->proxy_enable, 0u);
  const GnomeProxyState user = manual({{"127.0.0.5", 8080}, {"", 0}, {"", 0}}, {"intranet"});
  write_gnome_proxy(desktop.keyfile, user);
  // The file monitor reports the change a moment later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (desktop.settings().read()->proxy_enable != 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(desktop.settings().read(), (SavedSystemProxy{1, "http=127.0.0.5:8080;https=:0;socks=:0", "intranet"}));
  ASSERT_TRUE(desktop.settings().write(0, "", ""));
  GnomeProxyState off = user;
  off.mode = "none";
  EXPECT_EQ(read_gnome_proxy(desktop.keyfile), off);
}

}  // namespace
}  // namespace quillon
