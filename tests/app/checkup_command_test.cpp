
#include <gtest/gtest.h>

#include "app/commands/commands.h"
#include "platform/system_proxy_settings.h"
#include "profile/store.h"
#include "tests/health/checkup_harness.h"
#include "tests/support/command_harness.h"
#include "tests/support/platform_support.h"
#include "tests/support/temp_env.h"
#include "tests/support/testhost/loopback_proxies.h"

namespace quillon {
namespace {

// The proxy core as the runtime state records it, played by tinyproxy on the core's port.
class StandInCore final : public platform::ChildProcess {
 public:
  // The second argument is the address the proxy sends from, which lets the server tell proxied
  // requests from direct ones on the same machine.
  StandInCore() : proxy_(kMixedPort, "127.0.0.3") {}
  // An empty optional means still running; an exit status, here a default one, means the process
  // has ended.
  Result<std::optional<platform::ExitStatus>> try_wait() override {
    if (proxy_.process().running()) return std::optional<platform::ExitStatus>();
    return std::optional(platform::ExitStatus{});
  }
  void terminate_and_wait() override { proxy_.process().stop(); }

 private:
  tests::TinyProxy proxy_;
};

// The system proxy pointing at the core (the seam's own tests cover the real settings).
class ProxyPointingAtCore final : public platform::SystemProxySettings {
 public:
  std::optional<platform::SavedSystemProxy> read() override {
    return platform::SavedSystemProxy{1, "127.0.0.1:17890", ""};
  }
  // Fails on purpose, so a check-up that tried to change the system proxy could not succeed in
  // doing so.
  Status write(std::uint32_t, std::string_view, std::string_view) override { return fail("read only"); }
};

class CheckupCommandTest : public ::testing::Test {
 protected:
  CheckupCommandTest() {
    ServerProfile profile;
    profile.relay_mode = RelayMode::local_vpn;
    profile.local_vpn = LocalVpnConfig{};
    profile.local_vpn->port = 7890;
    IspLandingConfig landing;
    landing.enabled = true;
    landing.server = "203.0.113.7";
    landing.port = 1080;
    profile.isp_landing = landing;
    EXPECT_TRUE(save_profile(profile).has_value());
    commands_.table = make_command_table();
  }

  Json run_command() {
    const CommandOutcome outcome = commands_.call("run_health_check");
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::ok) << outcome.text;
    return outcome.value;
  }

  tests::TempDataHome data_home_;
  tests::NoProxyEnvironment no_proxy_;
  tests::LoopbackHttpServer server_{tests::route_by_prefix(tests::healthy_routes())};
  OutsideServices outside_ = outside_services_at(server_.base_url());
  ProxyPointingAtCore system_proxy_;
  tests::CommandHarness commands_{{.system_proxy = &system_proxy_, .outside = &outside_}};
  AppRuntimeState& state_ = commands_.state;
};

TEST_F(CheckupCommandTest, WithTheCoreRunningEveryRequestGoesThroughItsPort) {
  **state_.mihomo_process.lock() = std::make_unique<StandInCore>();
  const Json report = run_command();
  EXPECT_EQ(report["overall"], "pass");
  EXPECT_EQ(report["expected_server_ip"], "203.0.113.7");
  EXPECT_EQ(report["isp_chained"], true);
  // The sentence names the platform it runs on.
  const std::string platform = tests::expected_os_name() == "windows" ? "Windows" : "Linux";
  EXPECT_EQ(report["probes"][3]["detail"],
            platform +
                " 系统代理已接管至 quillon (127.0.0.1:17890)，浏览器/WebView 的 Claude 流量已锁死静态 ISP 且禁用 "
                "QUIC/IPv6");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.peer, "127.0.0.3") << request.path;
}

// The first three probes pass while the overall result is warn, so the warning can come only from
// the fourth.
TEST_F(CheckupCommandTest, SafeModeStillChecksAndOnlyTheKillswitchSaysSo) {
  tests::ScopedEnv safe_mode("QUILLON_SAFE_MODE", "1");
  **state_.mihomo_process.lock() = std::make_unique<StandInCore>();
  const Json report = run_command();
  ASSERT_EQ(report["probes"].size(), 4u);
  EXPECT_EQ(report["probes"][0]["status"], "pass");
  EXPECT_EQ(report["probes"][1]["status"], "pass");
  EXPECT_EQ(report["probes"][2]["status"], "pass");
  EXPECT_EQ(report["probes"][3]["name"], "本机系统防护状态");
  EXPECT_EQ(report["overall"], "warn");
  for (const auto& request : server_.requests()) EXPECT_EQ(request.peer, "127.0.0.3") << request.path;
}

TEST_F(CheckupCommandTest, WithTheCoreStoppedRequestsGoOutDirectly) {
  const Json report = run_command();
  EXPECT_EQ(report["probes"][3]["detail"],
            "护盾尚未开启（或系统代理未指向 127.0.0.1:17890）；请前往「防泄漏护盾」点击开启护盾。");
  EXPECT_EQ(report["probes"][0]["status"], "pass");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.peer, "127.0.0.1") << request.path;
}

}  // namespace
}  // namespace quillon
