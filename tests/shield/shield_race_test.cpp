// Overlapping commands against a real start: a real SOCKS5 proxy as the local VPN, a stand-in core
// (tests/shield/fake_mihomo.cpp), the system proxy in memory. What they prove: a later stop,
// emergency restore or quit wins over a start still in flight or in line (the start ends leaving no
// core running and nothing taken over), profile writes happen in the order they were asked for,
// and no command blocks the caller while the host lock is busy.

#include <chrono>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "app/commands/commands.h"
#include "core/dispatcher.h"
#include "profile/store.h"
#include "shield/exit_cleanup.h"
#include "shield/mihomo_process.h"
#include "shield/quick_setup.h"
#include "shield/shield_control.h"
#include "shield/shield_start.h"
#include "tests/hostnet/fake_system_proxy.h"
#include "tests/shield/core_home.h"
#include "tests/support/command_harness.h"
#include "tests/support/loopback_peers.h"
#include "tests/support/proxy_daemons.h"
#include "tests/support/run_task.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const platform::SavedSystemProxy kUsers{1, "127.0.0.5:8080", "localhost;*.corp.example"};

struct Shield {
  tests::CoreHome home;
  tests::ProxyDaemon vpn = tests::ProxyDaemon::microsocks();
  tests::FakeSystemProxy system_proxy{kUsers};
  tests::CommandHarness commands{{.system_proxy = &system_proxy}, 2, 2};
  AppRuntimeState& state = commands.state;
  AsyncRuntime& runtime = commands.runtime;
  AppContext& ctx = commands.ctx;

  explicit Shield(const std::string& core_mode, std::uint16_t isp_port = 0, bool explicit_protocol = true) {
    home.install_core();
    home.behave(core_mode);
    ServerProfile profile;
    profile.relay_mode = RelayMode::local_vpn;
    profile.label = "earlier";
    profile.server_ip = "127.0.0.1:" + std::to_string(vpn.port());
    profile.provisioned_at = "2026-12-01T00:00:00+00:00";
    profile.local_vpn = LocalVpnConfig{
        LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", vpn.port(), std::nullopt, std::nullopt};
    IspLandingConfig landing;
    landing.enabled = true;
    landing.explicit_protocol = explicit_protocol;
    landing.server = "127.0.0.1";
    landing.port = isp_port ? isp_port : tests::free_loopback_port();
    profile.isp_landing = landing;
    EXPECT_TRUE(save_profile(profile));
  }

  std::future<Result<ShieldStatus>> begin_start() {
    return asio::co_spawn(runtime.task_strand(), start_shield(ctx), asio::use_future);
  }

  // Waits until the start has launched its core (the stand-in wrote its process id).
  bool core_launched(std::chrono::milliseconds limit = 10s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      if (home.core_pid()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  bool core_recorded() { return static_cast<bool>(**state.mihomo_process.lock()); }
};

TEST(ShieldRaces, AnEmergencyRestoreCancelsAStartThatWaitsForItsCore) {
  Shield shield("never");  // the core never listens: the start would wait out its readiness limit
  ASSERT_TRUE(shield.vpn.ready());
  auto start = shield.begin_start();
  ASSERT_TRUE(shield.core_launched());

  const auto restored = tests::run_task(shield.runtime, emergency_restore_network(shield.ctx));
  ASSERT_TRUE(restored) << restored.error();
  const auto started = start.get();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), kStartOvertaken);  // cancelled, not timed out
  EXPECT_TRUE(tests::process_is_gone(*shield.home.core_pid()));
  EXPECT_FALSE(shield.core_recorded());
  EXPECT_EQ(shield.system_proxy.values, kUsers);
  EXPECT_TRUE(shield.system_proxy.writes.empty());
}

TEST(ShieldStart, ATakeoverThatFailsHalfwayPutsTheUsersProxyBackAndLeavesNoCore) {
  Shield shield("listen");
  ASSERT_TRUE(shield.vpn.ready());
  shield.system_proxy.writes_landing_as_failures = 1;  // the takeover's write lands, then fails
  const auto started = shield.begin_start().get();
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("接管系统代理失败：")) << started.error();
  EXPECT_FALSE(shield.core_recorded());
  ASSERT_TRUE(shield.home.core_pid());
  EXPECT_TRUE(tests::process_is_gone(*shield.home.core_pid()));
  EXPECT_EQ(shield.system_proxy.values, kUsers);  // not left on 127.0.0.1:17890
}

TEST(ShieldRaces, AStopAskedWhileAStartWaitsInLineCancelsItBeforeItLaunchesAnything) {
  Shield shield("listen");
  auto busy = shield.state.host_lock.acquire_for(1s);  // another host change holds the lock
  ASSERT_TRUE(busy);
  auto start = shield.begin_start();
  auto stop = asio::co_spawn(shield.runtime.task_strand(), stop_shield(shield.ctx), asio::use_future);
  std::this_thread::sleep_for(50ms);
  busy.reset();

  const auto started = start.get();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), kStartOvertaken);
  ASSERT_TRUE(stop.get());
  EXPECT_FALSE(shield.home.core_pid());  // no core was ever launched
  EXPECT_EQ(shield.system_proxy.values, kUsers);
}

TEST(ShieldRaces, AQuitDuringAStartLeavesNoCoreAndNothingTakenOverAfterwards) {
  Shield shield("never");
  auto start = shield.begin_start();
  ASSERT_TRUE(shield.core_launched());
  exit_cleanup(shield.ctx);
  const auto started = start.get();
  ASSERT_FALSE(started);
  EXPECT_TRUE(tests::process_is_gone(*shield.home.core_pid()));
  EXPECT_EQ(shield.system_proxy.values, kUsers);

  // After the exit cleanup nothing takes the host over again, even a start asked later.
  shield.home.behave("listen");
  const auto late = tests::run_task(shield.runtime, start_shield(shield.ctx));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), kStartOvertaken);
  EXPECT_FALSE(shield.core_recorded());
  EXPECT_EQ(shield.system_proxy.values, kUsers);
}

// The start used to load the profile, probe for seconds and save its copy, undoing a profile
// saved meanwhile. Now the later save waits for the start and is what stays on disk.
TEST(ShieldRaces, AProfileSavedDuringAStartIsTheOneThatStays) {
  tests::ScriptedPeer silent_isp(tests::silent_peer());  // the protocol probe waits for its answer limit
  Shield shield("listen", silent_isp.port(), /*explicit_protocol=*/false);
  auto start = shield.begin_start();
  std::this_thread::sleep_for(300ms);  // the start is probing the ISP now

  ServerProfile later = **load_profile();
  later.label = "later";
  later.isp_landing->explicit_protocol = true;
  const auto saved = tests::run_task(shield.runtime, save_profile_command(shield.ctx, later));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(start.get());
  EXPECT_EQ((*load_profile())->label, "later");
  EXPECT_TRUE((*load_profile())->isp_landing->explicit_protocol);
  (void)tests::run_task(shield.runtime, stop_shield(shield.ctx));
  silent_isp.finish();
}

// The window's thread hands every command that may wait for the host lock to the runtime: the
// dispatch returns at once, whatever holds the lock.
TEST(ShieldRaces, CommandsThatWaitForTheHostLockNeverHoldTheCallersThread) {
  Shield shield("listen");
  auto busy = shield.state.host_lock.acquire_for(1s);
  ASSERT_TRUE(busy);
  const CommandTable table = make_command_table();
  std::vector<std::future<CommandOutcome>> answers;
  for (const char* command :
       {"stop_shield", "emergency_restore_network", "clear_profile", "apply_env_guard_now", "start_shield"}) {
    auto settled = std::make_shared<std::promise<CommandOutcome>>();
    answers.push_back(settled->get_future());
    dispatch(table, shield.ctx, command, Json::object(),
             [settled](CommandOutcome outcome) { settled->set_value(std::move(outcome)); });
    EXPECT_EQ(answers.back().wait_for(0s), std::future_status::timeout)
        << command << " answered on the caller's thread";
  }
  const auto mode = Json{{"mode", "global"}};
  auto settled = std::make_shared<std::promise<CommandOutcome>>();
  answers.push_back(settled->get_future());
  dispatch(table, shield.ctx, "set_routing_mode", mode,
           [settled](CommandOutcome outcome) { settled->set_value(std::move(outcome)); });
  busy.reset();
  for (auto& answer : answers) EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace quillon
