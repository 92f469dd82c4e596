/*
 * Checks the KDE proxy setting on real files: takeover and restore, the signal sent to running
 * programs, and writes that must be refused. KdeConfigHome points the environment at a temporary
 * folder, where a KioslavercSystemProxy made without a path finds its file, so the home is created
 * before the setting. For the signal test a private bus replaces the missing session bus, and
 * ReparseListener counts what arrives there.
 */
#include "platform/linux/kioslaverc_system_proxy.h"

#include <gio/gio.h>

#include <chrono>

#include <gtest/gtest.h>

#include "hostnet/system_proxy.h"
#include "tests/support/temp_env.h"
#include "tests/support/testhost/private_system_bus.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The file contents expected below spell this number out.
constexpr std::uint16_t kPort = 17890;

// A user's configuration folder of its own, with no session bus to tell programs on.
struct KdeConfigHome {
  // Declared first because the other members use its path; it is also destroyed last, after the
  // variables are put back.
  tests::TempDir dir;
  // The folder itself is not made here, so the case with no file also covers a missing folder.
  tests::ScopedEnv config_home{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
  tests::ScopedEnv no_session_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  // GIO can also find a session bus through the socket in this folder, so clearing the address
  // alone would not be enough.
  tests::ScopedEnv no_runtime_dir{"XDG_RUNTIME_DIR", std::nullopt};
  tests::ScopedEnv no_safe_mode{"QUILLON_SAFE_MODE", std::nullopt};
  fs::path file = dir.path() / "config" / "kioslaverc";
  fs::path runtime = dir.path() / "runtime";
};

TEST(KioslavercSystemProxy, TakeoverAndRestoreGiveBackTheUsersFileByteForByte) {
  const struct {
    const char* name;
    // Without a value no file exists beforehand, and the restore must then delete the one the
    // takeover made.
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
    // The line end belongs to the match, so a longer value that merely starts the same way would
    // not pass.
    EXPECT_NE(during.find("ProxyType=1\n"), std::string::npos) << during;
    EXPECT_NE(during.find("httpProxy=http://127.0.0.1:17890\n"), std::string::npos) << during;
    EXPECT_NE(during.find("socksProxy=socks://127.0.0.1:17890\n"), std::string::npos) << during;
    // The file separates entries with commas, unlike the semicolons of the bypass text; only the
    // start of the list is checked.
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

// A KIO listener on a private session bus: counts the "read your proxy again" signals it hears.
class ReparseListener {
 public:
  // Opens a connection of its own rather than GIO's shared one, so closing it disturbs nobody
  // else. A bus needs both flags: one for the client side of authentication, the other for the
  // greeting that registers the connection. On failure the connection stays null, which
  // listening() reports.
  explicit ReparseListener(const std::string& address) {
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    if (!connection_) return;
    // The null sender accepts the signal from any program. The callback runs from the main context
    // of this thread, so signals are counted only while heard() iterates it.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, "org.kde.KIO.Scheduler", "reparseSlaveConfiguration", "/KIO/Scheduler", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer heard) {
          // The pointer is the address of heard_, so the listener must stay where it is while
          // subscribed.
          ++*static_cast<int*>(heard);
        },
        &heard_, nullptr);
  }
  // Unsubscribing and closing both need the connection, so its reference is dropped last.
  ~ReparseListener() {
    if (!connection_) return;
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  // A copy would release the same connection a second time, while the callback went on counting in
  // the first object.
  ReparseListener(const ReparseListener&) = delete;
  ReparseListener& operator=(const ReparseListener&) = delete;

  bool listening() const { return connection_ != nullptr; }
  // Runs this thread's default context until `count` signals were heard, five seconds at most.
  bool heard(int count) {
    // The iteration below does not block, so the deadline is checked on each turn even when no
    // signal comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (heard_ < count && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    // More signals than asked for also count as success, so a surplus shows only when a higher
    // count is tested.
    return heard_ >= count;
  }

 private:
  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
  // Counts from construction and is not reset, which is why the test asks for 1, then 2, then 3.
  int heard_ = 0;
};

TEST(KioslavercSystemProxy, RunningProgramsAreToldToReadTheProxyAgainAfterEachConfirmedWrite) {
  KdeConfigHome home;
  tests::PrivateSystemBus bus;
  // Overrides the cleared address in home. Being declared after the bus, it is undone before the
  // bus goes away.
  tests::ScopedEnv session_bus{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
  // Must subscribe before the first write, since a bus does not keep signals for later listeners.
  ReparseListener listener(bus.address());
  ASSERT_TRUE(listener.listening());
  platform::KioslavercSystemProxy settings;

  ASSERT_TRUE(take_over_system_proxy(settings, home.runtime, kPort).has_value());
  EXPECT_TRUE(listener.heard(1)) << "no signal after the takeover";
  ASSERT_TRUE(restore_system_proxy(settings, home.runtime, kPort).has_value());
  EXPECT_TRUE(listener.heard(2)) << "no signal after the restore";

  // A refused write stored nothing, so nobody is told to read it.
  EXPECT_FALSE(settings.write(1, "127.0.0.1", "").has_value());
  // Waits the full five seconds, because absence can only be shown by letting the time run out.
  EXPECT_FALSE(listener.heard(3));
}

TEST(KioslavercSystemProxy, ABadAddressChangesNothing) {
  KdeConfigHome home;
  const std::string user = "[Proxy Settings]\nProxyType=0\n";
  tests::write_file(home.file, user);
  // Here the path is passed in directly instead of being found through the environment.
  platform::KioslavercSystemProxy settings(home.file);
  const auto written = settings.write(1, "127.0.0.1", "");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("写入 ProxyServer 失败: ")) << written.error();
  EXPECT_EQ(tests::read_file(home.file), user);
}

TEST(KioslavercSystemProxy, AFileThatCannotBeReachedIsNeitherReadNorWritten) {
  KdeConfigHome home;
  // With a plain file in the folder's place, opening kioslaverc fails for a reason other than its
  // absence. That must not be read as an empty setting.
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
  // These values ask for nothing invalid, so the refusal is not about them.
  EXPECT_FALSE(settings.write(0, "", "").has_value());
}

}  // namespace
}  // namespace quillon
