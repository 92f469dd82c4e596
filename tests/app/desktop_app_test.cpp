/*
 * Exercises the desktop program at two levels. The hook functions are called directly on an
 * AppContext whose services are a recording proxy core, a system proxy that is already on, and an
 * in-memory shell; what a hook did is read from counters, the exit flag and the shell's call list.
 * run_desktop is then run whole: FakeShell stores the configuration, runs setup, lets a script
 * take the place of the event loop, and calls exited. Commands dispatched from such a script
 * answer through a callback, so the script waits on a promise before it checks the outcome.
 */
#include "app/desktop_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>

#include "platform/system_proxy_settings.h"
#include "tests/app/fake_shell.h"
#include "tests/support/command_harness.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {
using tests::FakeShell;

// A proxy core that only records being stopped.
class RecordedCore final : public platform::ChildProcess {
 public:
  // The counter lives outside the core because cleanup empties the slot that owns this object; a
  // count kept in here would be gone before the test could read it.
  explicit RecordedCore(int& stops) : stops_(stops) {}
  // Success with no exit status, on each call: the core never appears to have ended by itself, so
  // only terminate_and_wait can account for a stop.
  Result<std::optional<platform::ExitStatus>> try_wait() override { return std::optional<platform::ExitStatus>{}; }
  void terminate_and_wait() override { ++stops_; }

 private:
  int& stops_;
};

// The system proxy as the shield leaves it: on, pointing at the proxy core.
class ShieldedProxy final : public platform::SystemProxySettings {
 public:
  platform::SavedSystemProxy value{1, "127.0.0.1:17890", "localhost"};
  // Counts calls rather than changes, so a test can tell a proxy left alone from one rewritten
  // with the same values.
  int writes = 0;
  std::optional<platform::SavedSystemProxy> read() override { return value; }
  Status write(std::uint32_t enable, std::string_view server, std::string_view override_list) override {
    ++writes;
    value = {enable, std::string(server), std::string(override_list)};
    return {};
  }
};

// Member order matters. The services hold the addresses of proxy and shell, so both are declared
// before commands and outlive it; state and ctx are references into commands and must come after
// it.
struct Harness {
  tests::TempDataHome data;
  // Shields the tests from a value set in the developer's own environment, which would stop the
  // proxy from being restored.
  tests::ScopedEnv safe_mode{"QUILLON_SAFE_MODE", std::nullopt};
  FakeShell shell;
  ShieldedProxy proxy;
  tests::CommandHarness commands{{.system_proxy = &proxy, .window = &shell}, 1, 1};
  AppRuntimeState& state = commands.state;
  AppContext& ctx = commands.ctx;
  int core_stops = 0;

  // The slot stays locked only until this function returns. A hook called afterwards can therefore
  // take the same lock.
  void start_core() {
    auto slot = state.mihomo_process.lock();
    **slot = std::make_unique<RecordedCore>(core_stops);
  }
  // False both before start_core and after a cleanup has emptied the slot, so it says something
  // about cleanup only once a core was started.
  bool core_recorded() {
    auto slot = state.mihomo_process.lock();
    return static_cast<bool>(**slot);
  }
};

// A false answer vetoes the close. That happens for "main" alone, and only while no exit is under
// way; the veto comes with a hide, so the program lives on in the tray.
TEST(DesktopHooks, CloseHidesOnlyTheMainWindowUntilAnExitIsRequested) {
  struct Case {
    std::string_view label;
    bool exit_requested;
    bool proceeds;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"main", false, false, {"hide main"}},
      {"main", true, true, {}},
      {"claude-ip-check", false, true, {}},
      {"claude-ip-check", true, true, {}},
  };
  for (const Case& c : cases) {
    // A new harness for each row, since the shell's call list and the exit flag would otherwise
    // carry over.
    Harness h;
    h.state.exit_requested = c.exit_requested;
    EXPECT_EQ(on_close_requested(h.ctx, c.label), c.proceeds) << c.label << " " << c.exit_requested;
    EXPECT_EQ(h.shell.calls, c.calls) << c.label << " " << c.exit_requested;
  }
}

TEST(DesktopHooks, ShowingTheMainWindowPresentsItOrDoesNothingWhenItIsGone) {
  Harness h;
  on_tray_menu(h.ctx, "show");
  on_tray_activated(h.ctx);
  on_second_instance(h.ctx);
  EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"present main", "present main", "present main"}));

  h.shell.calls.clear();
  // FakeShell::present records a call for any label, even one it doesn't have. An empty call list
  // below thus shows that the hooks didn't ask for a window that is gone.
  h.shell.windows.clear();
  on_tray_menu(h.ctx, "show");
  on_second_instance(h.ctx);
  EXPECT_TRUE(h.shell.calls.empty());
}

TEST(DesktopHooks, TrayQuitStopsTheCoreRestoresTheProxyAndExitsWithZero) {
  Harness h;
  h.start_core();
  on_tray_menu(h.ctx, "quit");
  EXPECT_TRUE(h.state.exit_requested);
  EXPECT_EQ(h.core_stops, 1);
  EXPECT_FALSE(h.core_recorded());
  EXPECT_EQ(h.proxy.value.proxy_enable, 0u);
  // FakeShell::exit only records the code and returns, which is why the test can go on and fire
  // the exit events by hand.
  EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"exit 0"}));

  // The shell's exit events run the cleanup again; nothing more happens.
  on_exit_requested(h.ctx);
  on_exit(h.ctx);
  // Still 1, not 3: the first cleanup emptied the slot, so the two later passes find no core to
  // stop.
  EXPECT_EQ(h.core_stops, 1);
  EXPECT_EQ(h.proxy.value.proxy_enable, 0u);
}

TEST(DesktopHooks, UnknownTrayEntriesDoNothing) {
  Harness h;
  h.start_core();
  // Entry ids are matched exactly: neither another case nor the trailing space of "show " is
  // forgiven, and "exit" is not an entry even though the shell has a call of that name.
  for (std::string_view entry : {"", "Quit", "QUIT", "show ", "exit"}) on_tray_menu(h.ctx, entry);
  EXPECT_TRUE(h.shell.calls.empty());
  EXPECT_FALSE(h.state.exit_requested);
  EXPECT_TRUE(h.core_recorded());
  EXPECT_EQ(h.proxy.writes, 0);
}

TEST(DesktopHooks, ExitEventsCleanUpAndOnlyTheRequestMarksTheExit) {
  struct Case {
    const char* name;
    void (*hook)(AppContext&);
    bool marks_exit;
  };
  for (const Case& c : {Case{"exit requested", on_exit_requested, true}, Case{"exit", on_exit, false}}) {
    Harness h;
    h.start_core();
    c.hook(h.ctx);
    // The flag starts false in the new harness, so false after on_exit means that hook cleaned up
    // without touching it.
    EXPECT_EQ(h.state.exit_requested.load(), c.marks_exit) << c.name;
    EXPECT_EQ(h.core_stops, 1) << c.name;
    EXPECT_EQ(h.proxy.value.proxy_enable, 0u) << c.name;
  }
}

TEST(DesktopHooks, InSafeModeQuitStopsTheCoreButLeavesTheSystemProxy) {
  Harness h;
  // Must come after the harness, whose own ScopedEnv clears the same variable; declared before it,
  // the setting would be undone.
  tests::ScopedEnv safe("QUILLON_SAFE_MODE", "1");
  h.start_core();
  on_tray_menu(h.ctx, "quit");
  EXPECT_EQ(h.core_stops, 1);
  EXPECT_EQ(h.proxy.writes, 0);
  // exit_code is an optional, and an empty one is not equal to 0, so this also proves that exit
  // was called.
  EXPECT_EQ(h.shell.exit_code, 0);
}

TEST(DesktopProgram, BuildsTheTrayAndMainWindowFromTheStaticConfiguration) {
  tests::TempDataHome data;
  FakeShell shell;
  // With no script, FakeShell returns 0 straight after setup and exited, which is enough for the
  // configuration and the tray to be captured.
  EXPECT_EQ(run_desktop(shell, Services{}), 0);
  ASSERT_TRUE(shell.config && shell.tray);
  EXPECT_EQ(shell.config->application_id, "io.quillon.Shield");
  const desktop::MainWindowConfig& main = shell.config->main_window;
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "quillon");
  EXPECT_EQ(std::vector<int>({main.width, main.height, main.min_width, main.min_height}),
            std::vector<int>({1060, 740, 920, 620}));

  EXPECT_EQ(shell.tray->id, "quillon-tray");
  EXPECT_EQ(shell.tray->tooltip, "quillon · 静态 ISP 防泄漏护盾（后台运行中） · 护盾未开启");
  EXPECT_EQ(shell.tray->icon, "quillon-shield-off");
  std::vector<std::tuple<std::string, std::string, bool>> entries;
  for (const auto& entry : shell.tray->menu) entries.emplace_back(entry.id, entry.text, entry.enabled);
  // The "state" entry is disabled because it is a label, not an action. Its words are the same
  // ones that end the tooltip.
  EXPECT_EQ(entries,
            (std::vector<std::tuple<std::string, std::string, bool>>{{"state", "护盾未开启", false},
                                                                     {"switch", "开启防泄漏护盾", true},
                                                                     {"show", "打开 quillon", true},
                                                                     {"quit", "退出 quillon（自动还原网络）", true}}));
}

TEST(DesktopProgram, ARefusedStartFromTheTrayOpensTheWindowAndIsKeptForThePage) {
  tests::TempDataHome data;  // no profile saved: the start is refused before it touches the host
  FakeShell shell;
  shell.script = [&shell](desktop::DesktopHooks& hooks) {
    hooks.tray_menu("switch");
    // A limit for the failing case: if the window is never presented the loop ends after 20
    // seconds, and the check of the calls after run_desktop reports it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::ranges::find(shell.calls, "present main") == shell.calls.end() &&
           std::chrono::steady_clock::now() < give_up) {
      // FakeShell only queues posted work, so the script has to play the loop's part here, or work
      // handed to the loop would never run.
      shell.run_posted();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The callback writes to this local by reference; that holds because get() below blocks until
    // the callback has set the value.
    std::promise<CommandOutcome> taken;
    hooks.dispatch("take_tray_failure", Json::object(), [&](CommandOutcome o) { taken.set_value(o); });
    EXPECT_EQ(taken.get_future().get().value, Json("尚未保存防泄漏配置，请先填写静态 ISP 信息。"));
    std::promise<CommandOutcome> again;
    hooks.dispatch("take_tray_failure", Json::object(), [&](CommandOutcome o) { again.set_value(o); });
    EXPECT_EQ(again.get_future().get().value, nullptr);  // handed over once
    // Runs whatever is still queued, so that a late tray update or window call would show up in
    // the counts checked after the run.
    shell.run_posted();
    return 0;
  };
  EXPECT_EQ(run_desktop(shell, Services{}), 0);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"present main"}));
  EXPECT_EQ(shell.tray_updates, 0);  // the shield stayed off: the tray had nothing new to show
  ASSERT_TRUE(shell.tray);
  EXPECT_EQ(shell.tray->icon, "quillon-shield-off");
}

TEST(DesktopProgram, HooksReachTheCommandsTheWindowsAndTheExit) {
  tests::TempDataHome data;
  FakeShell shell;
  shell.script = [&shell](desktop::DesktopHooks& hooks) {
    // A command from the page runs with the program's own state and settles once.
    std::promise<CommandOutcome> answered;
    hooks.dispatch("load_profile", Json::object(), [&](CommandOutcome outcome) { answered.set_value(outcome); });
    const CommandOutcome outcome = answered.get_future().get();
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::ok);
    // The temporary data home holds no profile, and load_profile answers that with null, not with
    // an error.
    EXPECT_EQ(outcome.value, nullptr);

    std::promise<CommandOutcome> rejected;
    // Empty arguments give "rejected", a different outcome from a command that ran and failed.
    hooks.dispatch("provision_server", Json::object(), [&](CommandOutcome o) { rejected.set_value(o); });
    EXPECT_EQ(rejected.get_future().get().kind, CommandOutcome::Kind::rejected);

    // The commands see this shell as their window service.
    std::promise<CommandOutcome> opened;
    hooks.dispatch("open_claude_ip_check_window", Json::object(), [&](CommandOutcome o) { opened.set_value(o); });
    EXPECT_EQ(opened.get_future().get().kind, CommandOutcome::Kind::ok);

    EXPECT_FALSE(hooks.close_requested("main"));
    hooks.second_instance();
    hooks.tray_menu("quit");
    // The same close that was vetoed above now goes through, because the quit in between has
    // marked the exit.
    EXPECT_TRUE(hooks.close_requested("main"));
    return 7;  // the code of a loop that was not ended by the program itself
  };
  // The exit code recorded by the quit wins over the script's 7: FakeShell returns the script's
  // code only when exit was never called.
  EXPECT_EQ(run_desktop(shell, Services{}), 0);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"open claude-ip-check", "hide main", "present main", "exit 0"}));
}

TEST(DesktopProgram, ATrayThatCannotBeBuiltEndsTheProgramWithTheBuildFailure) {
  class NoTrayShell final : public desktop::DesktopShell {
   public:
    Result<int> run(const desktop::DesktopConfig&, desktop::DesktopHooks hooks) override {
      // The tray is built during setup, so the error of build_tray comes back here and is passed
      // on as the failure of run; run_desktop turns it into exit code 1 and a line on stderr.
      if (auto ready = hooks.setup(); !ready) return fail(ready.error());
      return 0;
    }
    Status build_tray(const desktop::TrayConfig&) override { return fail("no tray"); }
    void update_tray(const desktop::TrayConfig&) override {}
    void post(std::function<void()>) override {}
    bool has_window(std::string_view) override { return false; }
    void present(std::string_view) override {}
    void hide(std::string_view) override {}
    void focus(std::string_view) override {}
    Status open_web_window(const desktop::WebWindowRequest&) override { return {}; }
    Status navigate(std::string_view, std::string_view) override { return {}; }
    void exit(int) override {}
  } shell;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_desktop(shell, Services{}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error while building quillon application: no tray\n");
}

}  // namespace
}  // namespace quillon
