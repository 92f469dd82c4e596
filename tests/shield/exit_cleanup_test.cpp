// Putting the network back when the program ends or the profile is cleared: the recorded proxy
// core is ended and, outside safe mode, the system proxy is restored from its backup.
#include "shield/exit_cleanup.h"

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "hostnet/system_proxy.h"
#include "profile/store.h"
#include "shield/shield_control.h"
#include "tests/hostnet/fake_system_proxy.h"
#include "tests/shield/core_home.h"
#include "tests/support/gnome_settings.h"
#include "tests/support/run_program.h"
#include "tests/support/run_task.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;
using tests::backup_text;
using tests::FakeSystemProxy;

// The two settings differ in address and bypass list, so a comparison shows which of them is in
// force.
const SavedSystemProxy kUsers{1, "10.0.0.5:8080", "intranet"};
const SavedSystemProxy kOurs{1, "127.0.0.1:17890", std::string(kTakeoverBypassList)};

// A program's state with a running (idle) fake core recorded, our proxy in force and the user's
// own setting in the backup.
struct Running {
  // Members are destroyed in reverse order, so home outlives the rest; ctx is built from state,
  // runtime and services and has to stay below them.
  tests::CoreHome home;
  FakeSystemProxy settings{kOurs};
  AppRuntimeState state;
  AsyncRuntime runtime{1, 1};
  Services services;
  AppContext ctx{state, runtime, services};
  pid_t core = 0;

  Running() {
    services.system_proxy = &settings;
    home.behave("never");
    auto child = platform::launch_hidden({FAKE_MIHOMO_PATH, {}, std::nullopt});
    // A fatal gtest assertion cannot be used in a constructor. A failed launch leaves core at 0
    // instead, which the tests catch with ASSERT_GT before they go on.
    EXPECT_TRUE(child);
    // The state takes over the child's handle, as it would after a real start, so the cleanup
    // finds the core there.
    if (child) **state.mihomo_process.lock() = std::move(*child);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The launch can return before the fake core has recorded its process id, so this polls for up
    // to 20 seconds.
    while (!home.core_pid() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    core = home.core_pid().value_or(0);
    tests::write_file(runtime_dir() / "prev_sysproxy.json", backup_text(kUsers));
    tests::write_file(profile_path(), "{}");
  }

  ~Running() {
    // The check for core > 0 matters, because kill with process id 0 signals the caller's whole
    // process group and would end the test program itself.
    if (core > 0 && !tests::process_is_gone(core)) ::kill(core, SIGKILL);  // one the cleanup rightly left
  }

  // A damaged lock cannot be taken and gives false here, so callers ask this only when the lock is
  // intact.
  bool slot_empty() {
    auto slot = state.mihomo_process.lock();
    return slot && **slot == nullptr;
  }
};

TEST(ExitCleanup, EndsTheCoreAndRestoresTheSystemProxyOutsideSafeMode) {
  struct Case {
    const char* name;
    bool safe_mode;
    bool damaged_lock;
    bool core_ends;
    bool restored;
  };
  // The two halves of the cleanup are independent. Safe mode ends the core but leaves the system
  // proxy and its backup alone; a damaged lock puts the core out of reach, yet the proxy is still
  // restored.
  const std::vector<Case> cases = {
      {"normal", false, false, true, true},
      {"safe mode", true, false, true, false},
      {"damaged core lock", false, true, false, true},
  };
  for (const auto& c : cases) {
    Running app;
    ASSERT_GT(app.core, 0);
    tests::ScopedEnv safe("QUILLON_SAFE_MODE", c.safe_mode ? std::optional<std::string>("1") : std::nullopt);
    if (c.damaged_lock) app.state.mihomo_process.mark_damaged();

    exit_cleanup(app.ctx);
    exit_cleanup(app.ctx);  // the hooks run it up to three times

    EXPECT_EQ(tests::process_is_gone(app.core), c.core_ends) << c.name;
    if (!c.damaged_lock) {
      EXPECT_TRUE(app.slot_empty()) << c.name;
    }
    EXPECT_EQ(app.settings.values, c.restored ? kUsers : kOurs) << c.name;
    // The backup disappears exactly when it has been put back, so an unrestored setting can still
    // be recovered later.
    EXPECT_EQ(fs::exists(runtime_dir() / "prev_sysproxy.json"), !c.restored) << c.name;
    if (c.safe_mode) {
      // Comparing values would miss a write of the same value, so the recorded writes are checked
      // too.
      EXPECT_TRUE(app.settings.writes.empty()) << c.name;
    }
  }
}

TEST(ExitCleanup, WithNothingToUndoChangesNothingAndStopsADownload) {
  tests::TempDataHome home;
  FakeSystemProxy settings(SavedSystemProxy{1, "10.0.0.5:8080", "x"});
  AppRuntimeState state;
  AsyncRuntime runtime{1, 1};
  Services services;
  services.system_proxy = &settings;
  AppContext ctx{state, runtime, services};
  // The token is taken before the cleanup and shares its stop state with the source, so a later
  // request shows up in it.
  const std::stop_token download = state.core_download_work.token();
  exit_cleanup(ctx);
  // The setting in force is the user's own and no backup exists, so even rewriting it would count
  // as a change.
  EXPECT_TRUE(settings.writes.empty());
  EXPECT_TRUE(download.stop_requested()) << "a core download in flight keeps running after the exit";
  services.system_proxy = nullptr;  // a process without the seam still ends cleanly
  exit_cleanup(ctx);
}

TEST(ClearProfile, EndsTheCoreRestoresTheProxyAndDeletesTheProfile) {
  struct Case {
    const char* name;
    bool safe_mode;
    bool damaged_lock;
    std::optional<std::string> error;
  };
  // Unlike exit_cleanup, clear_profile gives up when the lock is damaged: it returns the error,
  // and the core, the proxy setting and the profile all stay. In safe mode it still ends the core
  // and deletes the profile but leaves the system proxy alone.
  const std::vector<Case> cases = {
      {"normal", false, false, std::nullopt},
      {"safe mode", true, false, std::nullopt},
      {"damaged core lock", false, true, "状态锁异常"},
  };
  for (const auto& c : cases) {
    Running app;
    ASSERT_GT(app.core, 0);
    tests::ScopedEnv safe("QUILLON_SAFE_MODE", c.safe_mode ? std::optional<std::string>("1") : std::nullopt);
    if (c.damaged_lock) app.state.mihomo_process.mark_damaged();

    auto cleared = tests::run_task(app.runtime, clear_profile(app.ctx));

    if (c.error) {
      ASSERT_FALSE(cleared) << c.name;
      EXPECT_EQ(cleared.error(), *c.error);
    } else {
      EXPECT_TRUE(cleared) << c.name;
    }
    const bool acted = !c.damaged_lock;
    EXPECT_EQ(tests::process_is_gone(app.core), acted) << c.name;
    EXPECT_EQ(fs::exists(profile_path()), !acted) << c.name;
    EXPECT_EQ(app.settings.values, acted && !c.safe_mode ? kUsers : kOurs) << c.name;
  }
}

// What a stop, a clear or an emergency restore could not put back is a problem of the shield's
// status, told in its sentence too; a later operation's problems replace it.
TEST(ShieldProblems, RestoresThatFailAreProblemsOfTheStatus) {
  using Operation = std::function<void(Running&)>;
  const Operation stop = [](Running& app) { ASSERT_TRUE(tests::run_task(app.runtime, stop_shield(app.ctx))); };
  const Operation clear = [](Running& app) { ASSERT_TRUE(tests::run_task(app.runtime, clear_profile(app.ctx))); };
  const Operation emergency = [](Running& app) {
    ASSERT_TRUE(tests::run_task(app.runtime, emergency_restore_network(app.ctx)));
  };
  // This process has no environment guard: its restore's failure is a problem too.
  const std::string no_guard = "环境还原提示：该功能尚未就绪（环境加固）";
  struct Case {
    const char* name;
    Operation operation;
    bool proxy_refused;
    std::vector<std::string> other_problems;
  };
  const std::vector<Case> cases = {
      {"stop", stop, false, {}},
      {"stop, proxy refused", stop, true, {}},
      {"clear, proxy refused", clear, true, {}},
      {"emergency restore", emergency, false, {no_guard}},
      {"emergency restore, proxy refused", emergency, true, {no_guard}},
  };
  for (const auto& c : cases) {
    Running app;
    if (auto earlier = app.state.shield_problems.lock()) **earlier = {"an earlier start's problem"};
    if (c.proxy_refused) app.settings.write_error = "写入 ProxyEnable 失败: denied";
    c.operation(app);
    const ShieldStatus status = compute_shield_status(app.ctx);
    std::vector<std::string> problems = c.other_problems;
    if (c.proxy_refused) {
      ASSERT_FALSE(status.problems.empty()) << c.name;
      EXPECT_TRUE(status.problems[0].starts_with("系统代理恢复提示：")) << c.name << ": " << status.problems[0];
      problems.insert(problems.begin(), status.problems[0]);
    }
    EXPECT_EQ(status.problems, problems) << c.name;
    for (const auto& problem : status.problems)
      EXPECT_NE(status.last_message.find(problem), std::string::npos) << c.name << ": " << status.last_message;
  }
}

// A routing mode the profile cannot take is still in force; the answer says it was not saved.
TEST(ShieldProblems, ARoutingModeNotSavedIsAProblemOfTheAnswer) {
  Running app;
  ServerProfile profile;
  profile.label = "x";
  ASSERT_TRUE(save_profile(profile));
  struct Case {
    const char* name;
    bool writes_refused;
  };
  for (const auto& c : {Case{"saved", false}, Case{"not saved", true}}) {
    // Root writes anywhere; a file size limit of one byte refuses the profile's write all the same.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    if (c.writes_refused) {
      rlimit tiny = before;
      tiny.rlim_cur = 1;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    }
    auto status = tests::run_task(app.runtime, set_routing_mode(app.ctx, RoutingMode::global));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    ASSERT_TRUE(status) << c.name << ": " << status.error();
    EXPECT_EQ(status->routing_mode, RoutingMode::global) << c.name;
    if (c.writes_refused) {
      ASSERT_EQ(status->problems.size(), 1u) << c.name;
      EXPECT_TRUE(status->problems[0].starts_with("分流模式已切换，但未能保存到配置档案（写入本地档案失败: "))
          << status->problems[0];
      EXPECT_EQ((*load_profile())->routing_mode, RoutingMode::rule);
    } else {
      EXPECT_EQ(status->problems, std::vector<std::string>{}) << c.name;
      EXPECT_EQ((*load_profile())->routing_mode, RoutingMode::global);
      profile.routing_mode = RoutingMode::rule;
      ASSERT_TRUE(save_profile(profile));
    }
    // The answer's problem is its own: the shield's status does not keep it.
    EXPECT_EQ(compute_shield_status(app.ctx).problems, std::vector<std::string>{}) << c.name;
  }
}

// --- through the real program, with the real GNOME setting in a keyfile --------------------

struct ProgramDesktop {
  tests::TempDir dir;
  // The paths are derived from dir and from one another, so their order of declaration has to
  // stay.
  fs::path data = dir.path() / "data";
  fs::path config = dir.path() / "config";
  fs::path keyfile = config / "glib-2.0" / "settings" / "keyfile";
  fs::path backup = data / "quillon" / "runtime" / "prev_sysproxy.json";
  // The keyfile backend makes GSettings store its values in a file under XDG_CONFIG_HOME, so the
  // program works with real settings code without touching the desktop of the person running the
  // test.
  std::map<std::string, std::optional<std::string>> env{{"XDG_DATA_HOME", data.string()},
                                                        {"XDG_CONFIG_HOME", config.string()},
                                                        {"GSETTINGS_BACKEND", "keyfile"},
                                                        {"QUILLON_SAFE_MODE", std::nullopt}};
  const tests::GnomeProxyState user{
      "manual", {{"10.0.0.5", 8080}, {"", 0}, {"socks.corp", 1080}}, {"localhost", "*.corp.example"}};

  ProgramDesktop() {
    fs::create_directories(keyfile.parent_path());
    tests::GnomeProxyState taken_over{
        "manual", {{"127.0.0.1", 17890}, {"127.0.0.1", 17890}, {"127.0.0.1", 17890}}, {"localhost", "<local>"}};
    tests::write_gnome_proxy(keyfile, taken_over);
    tests::write_file(backup, backup_text(SavedSystemProxy{1, "http=10.0.0.5:8080;https=:0;socks=socks.corp:1080",
                                                           "localhost;*.corp.example"}));
  }
};

TEST(ProgramExit, InvokeAndRpcRestoreTheSystemProxyWhenTheyEnd) {
  // The runs end in different ways: a known command, an unknown one, an rpc session whose input
  // runs out, and clear_profile, which already restores the proxy before the exit cleanup comes.
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{"invoke", "get_environment_safety"}, ""},
      {{"invoke", "no_such_command"}, ""},
      {{"rpc"},
       R"({"id":1,"command":"load_profile"})"
       "\n"},
      {{"invoke", "clear_profile"}, ""},
  };
  for (auto [args, input] : runs) {
    ProgramDesktop desktop;
    args.insert(args.begin(), tests::quillon_program().string());
    auto run = tests::run_program(args, input, desktop.env);
    EXPECT_FALSE(run.timed_out);
    // The exit code is not required to be 0, since an unknown command may fail and must still
    // restore the setting.
    EXPECT_NE(run.exit_code, -1) << run.err;
    EXPECT_EQ(tests::read_gnome_proxy(desktop.keyfile), desktop.user) << args[1] << " " << args.back();
    EXPECT_FALSE(fs::exists(desktop.backup)) << args.back();
  }
}

// GSettings accepts a write before its backend stores it; dconf without a session bus (a terminal
// or ssh session, a cleanup at log-out) never stores it. The restore must see that and keep the
// backup of the user's own setting instead of reporting success and deleting it.
TEST(ProgramExit, ARestoreThatNeverReachesTheSettingsStoreKeepsTheBackup) {
  ProgramDesktop desktop;
  desktop.env["GSETTINGS_BACKEND"] = "dconf";
  desktop.env["XDG_RUNTIME_DIR"] = (desktop.dir.path() / "run").string();
  // No socket exists at this address, so dconf cannot reach a bus to store the write.
  desktop.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (desktop.dir.path() / "no-bus").string();
  fs::create_directories(desktop.dir.path() / "run");
  const std::string backup = tests::read_file(desktop.backup);
  auto run = tests::run_program({tests::quillon_program().string(), "invoke", "stop_shield"}, "", desktop.env);
  // The failed restore does not make the command fail; it is reported in last_message, which is
  // checked next.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Json status = Json::parse(run.out);
  // The expected text says that writing ProxyEnable failed because the value read back differs
  // from the one written, so the read-back is what uncovers the lost write.
  EXPECT_NE(
      status["last_message"].get<std::string>().find("系统代理恢复提示：写入 ProxyEnable 失败: 写入后读回的值不一致"),
      std::string::npos)
      << status["last_message"];
  ASSERT_TRUE(fs::exists(desktop.backup));
  EXPECT_EQ(tests::read_file(desktop.backup), backup);
}

TEST(ProgramExit, SafeModeOrAMissingSchemaLeavesTheSettingAndTheBackup) {
  const std::vector<std::pair<std::string, std::string>> variations = {
      {"QUILLON_SAFE_MODE", "1"}, {"XDG_DATA_DIRS", "/nonexistent"},  // no GSettings schemas at all
  };
  for (const auto& [name, value] : variations) {
    ProgramDesktop desktop;
    const auto before = tests::read_gnome_proxy(desktop.keyfile);
    const std::string backup = tests::read_file(desktop.backup);
    desktop.env[name] = value;
    // GLib also looks for schemas in this folder, so a value inherited from the caller could bring
    // back the schema that the second variation takes away.
    desktop.env["GSETTINGS_SCHEMA_DIR"] = std::nullopt;
    auto run =
        tests::run_program({tests::quillon_program().string(), "invoke", "get_environment_safety"}, "", desktop.env);
    // GSettings aborts the process when asked for a schema that is not installed, so a clean exit
    // shows that the absence was handled first.
    EXPECT_EQ(run.exit_code, 0) << name << ": " << run.err;
    EXPECT_EQ(tests::read_gnome_proxy(desktop.keyfile), before) << name;
    EXPECT_EQ(tests::read_file(desktop.backup), backup) << name;
  }
}

}  // namespace
}  // namespace quillon
