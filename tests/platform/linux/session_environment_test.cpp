// The Linux session environment on a private session bus: a mocked systemd user manager
// (python3-dbusmock with SetEnvironment/UnsetEnvironment and its Environment property), the bus's
// own activation environment (a service activated afterwards dumps what it got), and the login
// file under a temporary XDG_CONFIG_HOME.
#include "platform/session_environment.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <fstream>

#include "hostnet/terminal_proxy.h"
#include "tests/support/temp_env.h"
#include "tests/support/testhost/helper_process.h"
#include "tests/support/testhost/private_system_bus.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;
using platform::SessionValue;

constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kDumpService = "org.quillon.test.EnvDump";

class SessionBus {
 public:
  explicit SessionBus(bool with_systemd) {
    const fs::path root = dir_.path();
    address_ = "unix:path=" + (root / "bus").string();
    fs::create_directories(root / "services");
    tests::write_file(root / "dump.sh", "env > " + (root / "env.tmp").string() + " && mv " +
                                            (root / "env.tmp").string() + " " + (root / "env.txt").string() + "\n");
    // One service per activation: one that never takes its name stays pending for a while.
    for (int n = 0; n < 3; ++n) {
      const std::string name = std::string(kDumpService) + std::to_string(n);
      tests::write_file(root / "services" / (name + ".service"),
                        "[D-BUS Service]\nName=" + name + "\nExec=/bin/sh " + (root / "dump.sh").string() + "\n");
    }
    // The machine's session bus configuration with the test's service folder added.
    tests::write_file(root / "session.conf",
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>"
                      "<include>/usr/share/dbus-1/session.conf</include><servicedir>" +
                          (root / "services").string() + "</servicedir></busconfig>\n");
    daemon_ = std::make_unique<tests::HelperProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (root / "session.conf").string(),
                                 "--address=" + address_, "--nofork", "--nopidfile"},
        root / "dbus-daemon.log");
    bus_env_ = std::make_unique<tests::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
    if (!tests::wait_until([&] { return tests::bus_has_owner(address_, "org.freedesktop.DBus"); }))
      throw std::runtime_error("the private session bus did not come up");
    if (with_systemd) start_systemd();
  }

  fs::path config() const { return dir_.path() / "config"; }

  // The systemd manager's Environment property.
  std::vector<std::string> manager_environment() const {
    GVariant* reply =
        tests::call_on_bus(address_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                           "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kManager, "Environment"));
    std::vector<std::string> entries;
    if (!reply) return entries;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    gsize count = 0;
    const gchar** strings = g_variant_get_strv(boxed, &count);
    for (gsize i = 0; i < count; ++i) entries.emplace_back(strings[i]);
    g_free(static_cast<gpointer>(strings));
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return entries;
  }

  // The environment a service activated now is started with.
  std::string activated_environment() {
    const std::string service = std::string(kDumpService) + std::to_string(activations_++);
    const fs::path dump = dir_.path() / "env.txt";
    fs::remove(dump);
    GVariant* reply =
        tests::call_on_bus(address_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "StartServiceByName", g_variant_new("(su)", service.c_str(), 0u));
    if (reply) g_variant_unref(reply);  // the service never takes its name: the call may fail
    tests::wait_until([&] { return fs::exists(dump); });
    return fs::exists(dump) ? tests::read_file(dump) : "";
  }

 private:
  void start_systemd() {
    systemd_ = std::make_unique<tests::HelperProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.systemd1",
                                 "/org/freedesktop/systemd1", kManager},
        dir_.path() / "systemd.log");
    if (!tests::wait_until([&] { return tests::bus_has_owner(address_, "org.freedesktop.systemd1"); }))
      throw std::runtime_error("the mocked systemd manager did not appear on the bus");
    const char* initial[] = {"PATH=/usr/bin", "HTTPS_PROXY=http://127.0.0.5:8080", nullptr};
    mock("AddProperty", g_variant_new("(ssv)", kManager, "Environment", g_variant_new_strv(initial, -1)));
    // The mock runs these with exec(): loops, as comprehensions there do not see its locals.
    const std::string keep =
        "env = self.props['org.freedesktop.systemd1.Manager']['Environment']\n"
        "kept = []\n"
        "for e in env:\n"
        "    if e.split('=', 1)[0] not in names:\n"
        "        kept.append(e)\n";
    const std::string store =
        "self.props['org.freedesktop.systemd1.Manager']['Environment'] = dbus.Array(kept, signature='s')\n";
    const std::string set = "names = [a.split('=', 1)[0] for a in args[0]]\n" + keep + "kept.extend(args[0])\n" + store;
    const std::string unset = "names = list(args[0])\n" + keep + store;
    mock("AddMethod", g_variant_new("(sssss)", kManager, "SetEnvironment", "as", "", set.c_str()));
    mock("AddMethod", g_variant_new("(sssss)", kManager, "UnsetEnvironment", "as", "", unset.c_str()));
  }

  void mock(const char* method, GVariant* args) const {
    GVariant* reply = tests::call_on_bus(address_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                         "org.freedesktop.DBus.Mock", method, args);
    if (!reply) throw std::runtime_error(std::string("the mock refused ") + method);
    g_variant_unref(reply);
  }

  tests::TempDir dir_;
  int activations_ = 0;
  std::string address_;
  std::unique_ptr<tests::HelperProcess> daemon_;
  std::unique_ptr<tests::HelperProcess> systemd_;
  std::unique_ptr<tests::ScopedEnv> bus_env_;
};

bool has_entry(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(SessionEnvironment, TheTakeOverReachesProgramsStartedLaterAndTheRestoreTakesItBack) {
  SessionBus bus(true);
  tests::ScopedEnv config("XDG_CONFIG_HOME", bus.config().string());
  tests::ScopedEnv safe("QUILLON_SAFE_MODE", std::nullopt);
  tests::TempDir runtime;
  auto& session = platform::user_session_environment();
  const TerminalProxySeams seams{&session, std::nullopt};
  auto earlier = session.read("HTTPS_PROXY");
  ASSERT_TRUE(earlier) << earlier.error();
  EXPECT_EQ(*earlier, (std::optional<SessionValue>(SessionValue{"http://127.0.0.5:8080"})));

  auto taken = take_over_terminal_proxy(seams, runtime.path(), 17890);
  ASSERT_TRUE(taken) << taken.error();
  const auto manager = bus.manager_environment();
  EXPECT_TRUE(has_entry(manager, "HTTPS_PROXY=http://127.0.0.1:17890"));
  EXPECT_TRUE(has_entry(manager, "HTTP_PROXY=http://127.0.0.1:17890"));
  EXPECT_TRUE(has_entry(manager, "NO_PROXY=localhost,127.0.0.1,::1"));
  EXPECT_TRUE(has_entry(manager, "PATH=/usr/bin"));
  const std::string activated = bus.activated_environment();
  EXPECT_NE(activated.find("\nHTTPS_PROXY=http://127.0.0.1:17890\n"), std::string::npos) << activated;
  const fs::path login = bus.config() / "environment.d" / "90-quillon-proxy.conf";
  ASSERT_TRUE(fs::exists(login));
  EXPECT_NE(tests::read_file(login).find("\nHTTP_PROXY=http://127.0.0.1:17890\n"), std::string::npos);

  auto restored = restore_terminal_proxy(seams, runtime.path(), 17890);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(bus.manager_environment(),
            (std::vector<std::string>{"PATH=/usr/bin", "HTTPS_PROXY=http://127.0.0.5:8080"}));
  const std::string after = bus.activated_environment();
  EXPECT_NE(after.find("\nHTTPS_PROXY=http://127.0.0.5:8080\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("=http://127.0.0.1:17890"), std::string::npos) << after;
  EXPECT_FALSE(fs::exists(login));
  EXPECT_FALSE(fs::exists(login.parent_path())) << "the folder quillon made goes with its file";
}

TEST(SessionEnvironment, WithoutASystemdManagerTheLoginFileAndTheBusCarryIt) {
  SessionBus bus(false);
  tests::ScopedEnv config("XDG_CONFIG_HOME", bus.config().string());
  fs::create_directories(bus.config() / "environment.d");
  tests::write_file(bus.config() / "environment.d" / "10-user.conf", "EDITOR=vi\n");
  auto& session = platform::user_session_environment();
  ASSERT_TRUE(session.write("HTTP_PROXY", {"http://127.0.0.1:17890"}));
  EXPECT_EQ(*session.read("HTTP_PROXY"), (std::optional<SessionValue>(SessionValue{"http://127.0.0.1:17890"})));
  EXPECT_NE(bus.activated_environment().find("\nHTTP_PROXY=http://127.0.0.1:17890\n"), std::string::npos);
  ASSERT_TRUE(session.remove("HTTP_PROXY"));
  EXPECT_EQ(*session.read("HTTP_PROXY"), std::nullopt);
  EXPECT_FALSE(fs::exists(bus.config() / "environment.d" / "90-quillon-proxy.conf"));
  EXPECT_EQ(tests::read_file(bus.config() / "environment.d" / "10-user.conf"), "EDITOR=vi\n");
}

}  // namespace
}  // namespace quillon
