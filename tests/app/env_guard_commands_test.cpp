#include "app/commands/commands.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/linux/managed_policy_store.h"
#include "platform/linux/timedated_time_zone.h"
#include "profile/store.h"
#include "tests/support/command_harness.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_env.h"
#include "tests/support/testhost/loopback_http_server.h"
#include "tests/support/testhost/loopback_proxies.h"
#include "platform/outside_services_stand_in.h"
#include "tests/support/testhost/private_system_bus.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The zone differs from both the mock's starting zone, Asia/Shanghai, and the fallback
// America/Los_Angeles, so seeing Asia/Tokyo proves that the lookup's answer was used.
const tests::StubResponse kTokyo{200, R"({"success":true,"timezone":{"id":"Asia/Tokyo"}})"};

// Fills in only what the guard tests vary. The server text is stored as given, spaces included,
// and passing no VPN leaves local_vpn empty although the relay mode is local_vpn.
ServerProfile profile_with_landing(const std::string& server, bool enabled, std::optional<LocalVpnConfig> vpn) {
  ServerProfile profile;
  profile.relay_mode = RelayMode::local_vpn;
  profile.local_vpn = std::move(vpn);
  IspLandingConfig landing;
  landing.enabled = enabled;
  landing.server = server;
  landing.port = 1080;
  profile.isp_landing = landing;
  return profile;
}

// The guard's three commands on the real Linux layer (temporary policy root, mocked timedated,
// loopback geolocation stand-in), through the command table and through quillon_testhost.
class EnvGuardCommandsTest : public ::testing::Test {
 protected:
  EnvGuardCommandsTest() { commands_.table = make_command_table(); }

  CommandOutcome call(const std::string& command) { return commands_.call(command); }
  std::string last_message() { return **state_.last_message.lock(); }

  // Declaration order is construction order here: the bus exists before the mock that joins it,
  // the server before outside_ asks for its address, and the stores before commands_ takes
  // pointers to them. state_ refers into commands_ and so comes last.
  tests::TempDataHome data_home_;
  tests::NoProxyEnvironment no_proxy_;
  tests::PrivateSystemBus bus_;
  tests::MockTimedated timedated_{bus_, "Asia/Shanghai"};
  tests::TempDir policy_root_;
  tests::LoopbackHttpServer geo_{tests::route_by_prefix({{"/geo1/", kTokyo}})};
  OutsideServices outside_ = outside_services_at(geo_.base_url());
  platform::ManagedPolicyStore policies_{policy_root_.path()};
  platform::TimedatedTimeZone time_zone_;
  tests::CommandHarness commands_{{.time_zone = &time_zone_, .browser_policies = &policies_, .outside = &outside_}};
  AppRuntimeState& state_ = commands_.state;
};

TEST_F(EnvGuardCommandsTest, ApplyNowNeedsASavedProfile) {
  const CommandOutcome outcome = call("apply_env_guard_now");
  EXPECT_EQ(outcome.kind, CommandOutcome::Kind::failed);
  EXPECT_EQ(outcome.text, "请先保存静态 ISP 配置后再同步环境。");
  EXPECT_EQ(last_message(), kInitialLastMessage);
  // The refusal comes before any change to the system: no zone was set, and the last message is
  // still the initial one.
  EXPECT_TRUE(timedated_.set_calls().empty());
}

TEST_F(EnvGuardCommandsTest, ApplyNowLooksUpTheLandingThroughTheLocalVpnAndReports) {
  tests::MicroSocks vpn;
  ASSERT_TRUE(save_profile(profile_with_landing(
      " 8.8.8.8 ", true,
      LocalVpnConfig{LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", vpn.port(), {}, {}})));
  const CommandOutcome applied = call("apply_env_guard_now");
  ASSERT_EQ(applied.kind, CommandOutcome::Kind::ok) << applied.text;
  EXPECT_EQ(applied.value["target_timezone"], "Asia/Tokyo");
  EXPECT_EQ(applied.value["current_timezone"], "Asia/Tokyo");
  EXPECT_EQ(last_message(), applied.value["detail"].get<std::string>());
  const auto requests = geo_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/geo1/8.8.8.8");
  // The connection reached the server from the SOCKS proxy's outgoing side, which rules out a
  // direct lookup that bypassed the VPN.
  EXPECT_EQ(requests[0].peer, vpn.outgoing());
  // The state from before the apply is kept in this file while the guard is active; the restore
  // below removes it.
  EXPECT_TRUE(fs::exists(runtime_dir() / "prev_env_guard.json"));

  const CommandOutcome status = call("get_env_guard_status");
  ASSERT_EQ(status.kind, CommandOutcome::Kind::ok);
  EXPECT_EQ(status.value["detail"],
            "已加固浏览器 WebRTC（Chrome / Edge / Brave / Chromium）并同步系统时区为 Asia/Tokyo");

  const CommandOutcome restored = call("restore_env_guard");
  ASSERT_EQ(restored.kind, CommandOutcome::Kind::ok);
  // Asia/Shanghai is the zone the mock started with, so the restore went back to the earlier zone
  // and not to a fixed default.
  EXPECT_EQ(restored.value["detail"], "已还原浏览器 WebRTC 策略 · 系统时区已切换为 Asia/Shanghai");
  EXPECT_EQ(last_message(), "已还原浏览器 WebRTC 策略 · 系统时区已切换为 Asia/Shanghai");
  EXPECT_FALSE(fs::exists(runtime_dir() / "prev_env_guard.json"));
}

TEST_F(EnvGuardCommandsTest, AnUnusableLandingIsNotLookedUp) {
  // The disabled flag is what prevents the lookup. A missing VPN alone does not: the testhost test
  // below saves an enabled landing without one and still gets Asia/Tokyo.
  ASSERT_TRUE(save_profile(profile_with_landing("8.8.8.8", false, std::nullopt)));
  const CommandOutcome applied = call("apply_env_guard_now");
  ASSERT_EQ(applied.kind, CommandOutcome::Kind::ok) << applied.text;
  EXPECT_EQ(applied.value["target_timezone"], "America/Los_Angeles");
  EXPECT_TRUE(geo_.requests().empty());
}

TEST_F(EnvGuardCommandsTest, SafeModeRefusalReachesTheCaller) {
  ASSERT_TRUE(save_profile(profile_with_landing("8.8.8.8", true, std::nullopt)));
  tests::ScopedEnv safe_mode("QUILLON_SAFE_MODE", "1");
  for (const char* command : {"apply_env_guard_now", "restore_env_guard"}) {
    const CommandOutcome outcome = call(command);
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::failed) << command;
    EXPECT_EQ(outcome.text, "当前处于 QUILLON_SAFE_MODE=1 安全模式，已拦截系统网络写操作。") << command;
  }
  // Neither refusal overwrote the last message, and the status command, which only reads, keeps
  // working in safe mode.
  EXPECT_EQ(last_message(), kInitialLastMessage);
  EXPECT_EQ(call("get_env_guard_status").kind, CommandOutcome::Kind::ok);
}

// quillon_testhost: the same commands from another process, with the outside services, the
// policy root and the system bus moved by its environment.
TEST_F(EnvGuardCommandsTest, TestHostRunsTheCommandsOnTheMovedServices) {
  ASSERT_TRUE(save_profile(profile_with_landing("8.8.8.8", true, std::nullopt)));
  const std::map<std::string, std::optional<std::string>> env = {
      {"QUILLON_TEST_OUTSIDE_BASE", geo_.base_url()},
      {"QUILLON_TEST_POLICY_ROOT", policy_root_.path().string()},
  };
  // One JSON request per line; the ids are needed because the answers may come back in either
  // order.
  const std::string input = R"({"id":1,"command":"apply_env_guard_now"})"
                            "\n"
                            R"({"id":2,"command":"get_env_guard_status"})"
                            "\n";
  const auto run = tests::run_program({tests::quillon_testhost_program().string(), "rpc"}, input, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<Json> lines;
  for (const auto& line : split(run.out, "\n"))
    if (!line.empty()) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // Has to be an ASSERT: the lines are read through const references below, and indexing a const
  // Json with a missing key is undefined.
  for (const Json& line : lines) ASSERT_TRUE(line.contains("ok")) << line.dump();
  // rpc does not order an event-loop command after a task: the apply's own answer tells.
  const Json& status = lines[0]["id"] == 1 ? lines[0]["ok"] : lines[1]["ok"];
  EXPECT_EQ(status["target_timezone"], "Asia/Tokyo");
  EXPECT_EQ(status["webrtc_browsers"].size(), 4u);
  EXPECT_TRUE(fs::exists(policy_root_.path() / "etc/opt/chrome/policies/managed/quillon_webrtc.json"));
  // Exactly one call, made by the other process on this test's mocked timedated; the status
  // request set nothing.
  EXPECT_EQ(timedated_.set_calls(), std::vector<std::string>{"Asia/Tokyo"});

  // Without a policy root or a bus the guard is unavailable rather than reaching the machine's own.
  const auto unmoved =
      tests::run_program({tests::quillon_testhost_program().string(), "invoke", "get_env_guard_status"}, "",
                         {{"DBUS_SYSTEM_BUS_ADDRESS", std::nullopt}});
  EXPECT_EQ(unmoved.exit_code, 1) << unmoved.out;
}

}  // namespace
}  // namespace quillon
