#include "health/environment_safety.h"

#include <gtest/gtest.h>

#include "app/commands/commands.h"
#include "health/checkup.h"
#include "hostnet/system_proxy.h"
#include "profile/store.h"
#include "shield/shield_status.h"
#include "tests/hostnet/fake_system_proxy.h"
#include "tests/support/command_harness.h"
#include "tests/support/platform_support.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;

// A data home and an empty search path, so the core's program is found only where a case puts it.
struct Host {
  // Member order matters: path takes its value from empty_path, so that folder has to be declared
  // first. Destruction runs the other way round, so path is gone before the folder it names.
  tests::TempDataHome home;
  tests::TempDir empty_path;
  tests::ScopedEnv path{"PATH", empty_path.path().string()};
  tests::ScopedEnv safe_mode{"QUILLON_SAFE_MODE", std::nullopt};
  fs::path app_data() const { return home.path() / "quillon"; }
};

TEST(EnvironmentSafety, SafeModeFollowsTheVariableExactly) {
  // Letter case is ignored but blanks are not trimmed: "tRuE" turns safe mode on, while " 1" and
  // "1 " leave it off. An empty value counts the same as an unset one.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"1", true},   {"true", true}, {"TRUE", true}, {"tRuE", true}, {" 1", false},
      {"1 ", false}, {"yes", false}, {"0", false},   {"", false},    {std::nullopt, false},
  };
  for (const auto& [value, safe] : cases) {
    Host host;
    // Declared after host, which has just unset the same variable, so the case's value is the one
    // in force during the report.
    tests::ScopedEnv variable("QUILLON_SAFE_MODE", value);
    const EnvironmentSafety report = environment_safety_report();
    EXPECT_EQ(report.safe_mode, safe) << value.value_or("(unset)");
    EXPECT_EQ(report.reason, safe ? kSafeModeReason : kStandaloneReason) << value.value_or("(unset)");
  }
}

TEST(EnvironmentSafety, ReportsTheHostAndTheCoresProgramFile) {
  Host host;
  // The values are positional, in the order of the keys in the command test below. A new field in
  // the middle of the record would shift them.
  EnvironmentSafety expected{
      tests::expected_os_name(), false, std::string(kStandaloneReason), false, false, std::nullopt, false,
      host.app_data().string()};
  EXPECT_EQ(environment_safety_report(), expected);
  EXPECT_FALSE(fs::exists(host.app_data()));  // the report creates nothing

  // The file holds nothing but the text "core" and is still reported as found. The expected record
  // is reused with two fields changed, so the new file must not alter any other field.
  const auto core = host.app_data() / "bin" / tests::expected_core_program_name();
  tests::write_file(core, "core");
  expected.mihomo_binary_found = true;
  expected.mihomo_binary_path = core.string();
  EXPECT_EQ(environment_safety_report(), expected);
}

TEST(EnvironmentSafety, TheCommandAnswersTheRecordInItsFixedForm) {
  Host host;
  tests::ScopedEnv safe("QUILLON_SAFE_MODE", "True");
  tests::CommandHarness commands({}, 1, 1);
  const CommandOutcome outcome = commands.call(make_command_table(), "get_environment_safety");
  ASSERT_EQ(outcome.kind, CommandOutcome::Kind::ok) << outcome.text;
  EXPECT_EQ(to_compact_json(outcome.value),
            "{\"os\":\"" + tests::expected_os_name() + "\",\"safe_mode\":true,\"reason\":\"" +
                std::string(kSafeModeReason) +
                "\",\"host_brindle_detected\":false,\"mihomo_binary_found\":false,\"mihomo_binary_path\":null,"
                "\"ssh_binary_found\":false,\"app_data_dir\":" +
                Json(host.app_data().string()).dump() + "}");
}

TEST(ShieldStatusFlags, SafeModeAndTheSystemProxyComeFromTheirSources) {
  struct Case {
    std::optional<std::string> safe_mode;
    std::optional<SavedSystemProxy> proxy;  // none: no system proxy service in this process
    bool status_safe_mode;
    bool sysproxy_active;
  };
  const std::vector<Case> cases = {
      {std::nullopt, SavedSystemProxy{1, "127.0.0.1:17890", ""}, false, true},
      {std::nullopt, SavedSystemProxy{1, "localhost:17890", ""}, false, true},
      {std::nullopt, SavedSystemProxy{0, "127.0.0.1:17890", ""}, false, false},
      {std::nullopt, SavedSystemProxy{1, "10.0.0.5:8080", ""}, false, false},
      {std::nullopt, std::nullopt, false, false},
      {"true", SavedSystemProxy{1, "127.0.0.1:17890", ""}, true, false},
  };
  for (const auto& c : cases) {
    Host host;
    tests::ScopedEnv safe("QUILLON_SAFE_MODE", c.safe_mode);
    tests::FakeSystemProxy settings(c.proxy);
    tests::CommandHarness commands({.system_proxy = c.proxy ? &settings : nullptr}, 1, 1);
    const ShieldStatus status = compute_shield_status(commands.ctx);
    EXPECT_EQ(status.safe_mode, c.status_safe_mode);
    EXPECT_EQ(status.sysproxy_active, c.sysproxy_active) << (c.proxy ? c.proxy->proxy_server : "(no service)");
    EXPECT_FALSE(status.shield_active);  // no core is running
  }
}

TEST(ShieldStatusFlags, ADesktopWhoseBrowsersIgnoreTheSystemProxyIsSaidSoUpToTheCheckup) {
  Host host;
  tests::FakeSystemProxy settings(SavedSystemProxy{1, "127.0.0.1:17890", ""});
  for (const bool followed : {true, false}) {
    tests::CommandHarness commands({.system_proxy = &settings, .browsers_follow_system_proxy = followed}, 1, 1);
    const ShieldStatus status = compute_shield_status(commands.ctx);
    EXPECT_TRUE(status.sysproxy_active);
    EXPECT_EQ(status.sysproxy_followed, followed);
    EXPECT_EQ(checkup_input_from(status).system_proxy_followed, followed);
  }
}

}  // namespace
}  // namespace quillon
