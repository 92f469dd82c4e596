// What an earlier quillon left on the host, as the page and the tray are told at start.
#include "shield/left_behind.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "hostnet/system_proxy.h"
#include "profile/store.h"
#include "shield/shield_status.h"
#include "tests/hostnet/fake_system_proxy.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

// Stands in for a live core without starting a process: try_wait succeeds with an empty optional,
// meaning no exit status yet, so the child counts as still running however often it is asked.
class RunningCore final : public platform::ChildProcess {
 public:
  Result<std::optional<platform::ExitStatus>> try_wait() override { return std::optional<platform::ExitStatus>{}; }
  void terminate_and_wait() override {}
};

const platform::SavedSystemProxy kUsersOwn{1, "127.0.0.9:3128", "localhost"};

TEST(LeftBehind, IsFoundOnlyWhenOurSettingOrBackupOutlivedTheCore) {
  struct Case {
    const char* name;
    bool taken_over;     // our setting on 127.0.0.1:17890, with the user's backed up
    bool put_back;       // then the user's setting back by hand, the backup still kept
    bool core_running;   // this program's core is recorded as running
    bool port_answered;  // something (another quillon's core) listens on 17890
    bool safe_mode;
    // The first flag tells that our setting is still in place, the second that the backup is still
    // kept; nullopt means there is nothing to report.
    std::optional<LeftBehind> expected;
  };
  const std::vector<Case> cases = {
      {"nothing was ever taken over", false, false, false, false, false, std::nullopt},
      {"killed while on", true, false, false, false, false, LeftBehind{true, true}},
      {"the backup alone", true, true, false, false, false, LeftBehind{false, true}},
      {"our own core runs", true, false, true, false, false, std::nullopt},
      {"another quillon's core answers", true, false, false, true, false, std::nullopt},
      {"safe mode", true, false, false, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    tests::TempDataHome home;
    // Clears any value inherited from the caller's environment, so the takeover below runs outside
    // safe mode in every case; the case's own value is set only afterwards.
    tests::ScopedEnv outside_safe_mode("QUILLON_SAFE_MODE", std::nullopt);
    tests::FakeSystemProxy proxy(kUsersOwn);
    if (c.taken_over) {
      ASSERT_TRUE(take_over_system_proxy(proxy, runtime_dir(), kMixedPort)) << c.name;
    }
    // Written straight into the fake, past the restoring code, which is why the backup outlives
    // the change and the case expects {false, true}.
    if (c.put_back) proxy.values = kUsersOwn;
    tests::ScopedEnv safe("QUILLON_SAFE_MODE", c.safe_mode ? std::optional<std::string>("1") : std::nullopt);
    AppRuntimeState state;
    AsyncRuntime runtime{1, 1};
    Services services{.system_proxy = &proxy};
    AppContext ctx{state, runtime, services};
    // The first * reaches through the temporary lock to the slot, the second fills it; the lock is
    // released at the end of the statement, before the search runs.
    if (c.core_running) **state.mihomo_process.lock() = std::make_unique<RunningCore>();
    asio::io_context io;
    // Declared outside the if so that an opened socket lasts through the check and closes with the
    // iteration, leaving the port free for the next case.
    asio::ip::tcp::acceptor listener(io);
    if (c.port_answered) {
      listener.open(asio::ip::tcp::v4());
      listener.set_option(asio::socket_base::reuse_address(true));
      listener.bind({asio::ip::make_address_v4("127.0.0.1"), kMixedPort});
      // No accept is needed: the system completes connections from the backlog, so a connect to
      // the port succeeds.
      listener.listen();
    }
    EXPECT_EQ(find_left_behind(ctx), c.expected) << c.name;
    runtime.shutdown();
  }
}

TEST(LeftBehind, IsNotReportedWhileAChangeOfTheHostIsUnderWay) {
  tests::TempDataHome home;
  tests::ScopedEnv safe("QUILLON_SAFE_MODE", std::nullopt);
  tests::FakeSystemProxy proxy(kUsersOwn);
  ASSERT_TRUE(take_over_system_proxy(proxy, runtime_dir(), kMixedPort));
  AppRuntimeState state;
  AsyncRuntime runtime{1, 1};
  Services services{.system_proxy = &proxy};
  AppContext ctx{state, runtime, services};
  {
    // Held to the end of this block, so the search meets a taken host lock.
    auto permit = state.host_lock.acquire_for(std::chrono::seconds(1));
    ASSERT_TRUE(permit);
    EXPECT_EQ(find_left_behind(ctx), std::nullopt);  // a stop between the core's end and the restore
  }
  // Only the permit has gone since the last call, so the lock alone accounts for the earlier
  // nullopt.
  EXPECT_EQ(find_left_behind(ctx), (LeftBehind{true, true}));
  runtime.shutdown();
}

}  // namespace
}  // namespace quillon
