#include "hostnet/env_guard.h"

#include <gtest/gtest.h>

#include "core/safe_mode.h"
#include "platform/linux/managed_policy_store.h"
#include "platform/linux/timedated_time_zone.h"
#include "tests/support/temp_env.h"
#include "tests/support/testhost/loopback_http_server.h"
#include "tests/support/testhost/loopback_proxies.h"
#include "platform/outside_services_stand_in.h"
#include "tests/support/testhost/private_system_bus.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using tests::StubResponse;

// Both answers have the form of the first lookup service, the only one the fixture routes, so one
// request is enough to settle the zone.
const StubResponse kTokyo{200, R"({"success":true,"timezone":{"id":"Asia/Tokyo"}})"};
const StubResponse kBerlin{200, R"({"success":true,"timezone":{"id":"Europe/Berlin"}})"};
// The names joined as the guard's sentences show them, in the order of the policy store's browser
// table.
const char* kAllBrowsers = "Chrome / Edge / Brave / Chromium";

// The guard on the real Linux layer: policy folders under a temporary root and a mocked timedated
// on a private system bus; a loopback stand-in for the geolocation services.
class EnvGuardTest : public ::testing::Test {
 protected:
  // Runs timedated_ on the private bus with the given zone. This is sound because bus_ is declared
  // before timedated_ and is therefore built first, whatever the order written here.
  explicit EnvGuardTest(const std::string& initial_zone = "Asia/Shanghai") : timedated_(bus_, initial_zone) {}

  // Asks the store for the path, so tests do not repeat its folder layout. An unknown browser name
  // gives an empty path.
  fs::path policy_file(const std::string& browser) {
    for (const auto& b : policies_.browsers())
      if (b.name == browser) return b.target;
    return {};
  }
  // Reads through the store, as the guard does, not by parsing the file here. An unknown browser
  // name gives nullopt.
  std::optional<std::string> policy_value(const std::string& browser) {
    for (const auto& b : policies_.browsers())
      if (b.name == browser) return policies_.read(b);
    return std::nullopt;
  }
  Result<EnvGuardStatus> apply(const std::string& host = "8.8.8.8") {
    return apply_env_guard(seams_, runtime_.path(), host, std::nullopt);
  }
  bool backup_exists() { return fs::exists(runtime_.path() / "prev_env_guard.json"); }

  tests::NoProxyEnvironment no_proxy_;
  tests::PrivateSystemBus bus_;
  tests::MockTimedated timedated_;
  tests::TempDir policy_root_;
  tests::TempDir runtime_;
  tests::LoopbackHttpServer geo_{tests::route_by_prefix({{"/geo1/", kTokyo}})};
  OutsideServices outside_ = outside_services_at(geo_.base_url());
  platform::ManagedPolicyStore policies_{policy_root_.path()};
  platform::TimedatedTimeZone time_zone_;
  EnvGuardSeams seams_{time_zone_, policies_, outside_};
};

TEST_F(EnvGuardTest, ApplyProtectsEveryBrowserAndMatchesTheZone) {
  const auto status = apply();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_TRUE(status->webrtc_protected);
  EXPECT_EQ(status->webrtc_browsers, (std::vector<std::string>{"Chrome", "Edge", "Brave", "Chromium"}));
  EXPECT_EQ(status->current_timezone, "Asia/Tokyo");
  EXPECT_EQ(status->target_timezone, "Asia/Tokyo");
  EXPECT_EQ(status->original_timezone, "Asia/Shanghai");
  EXPECT_TRUE(status->timezone_synced);
  EXPECT_TRUE(status->has_backup);
  EXPECT_EQ(status->detail, std::string("已自动加固 WebRTC（") + kAllBrowsers +
                                "）且系统时区已切换为 Asia/Tokyo（已打开的浏览器重启一次即生效）");
  EXPECT_EQ(timedated_.set_calls(), std::vector<std::string>{"Asia/Tokyo"});
  for (const char* browser : {"Chrome", "Edge", "Brave", "Chromium"})
    EXPECT_EQ(policy_value(browser), "disable_non_proxied_udp") << browser;

  const auto backup = load_env_guard_backup(runtime_.path());
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(backup->original_timezone, "Asia/Shanghai");
  EXPECT_EQ(backup->applied_iana_timezone, "Asia/Tokyo");
  EXPECT_EQ(backup->applied_windows_timezone, "Asia/Tokyo");  // Linux sets IANA names
  EXPECT_TRUE(backup->timezone_applied);
  ASSERT_EQ(backup->webrtc_entries.size(), 4u);
  EXPECT_EQ(backup->webrtc_entries[0],
            (WebRtcEntryBackup{"Chrome", policy_file("Chrome").string(), false, std::nullopt}));
  EXPECT_EQ(get_env_guard_status(seams_, runtime_.path()).detail,
            std::string("已加固浏览器 WebRTC（") + kAllBrowsers + "）并同步系统时区为 Asia/Tokyo");
  EXPECT_EQ(status->problems, std::vector<std::string>{});
  EXPECT_EQ(get_env_guard_status(seams_, runtime_.path()).problems, std::vector<std::string>{});
}

TEST_F(EnvGuardTest, ApplyingTwiceKeepsTheFirstOriginalsAndRestorePutsThemBack) {
  // Chrome starts with a value of its own and the others with none, so the backup holds an entry
  // to write back as well as entries to delete.
  fs::create_directories(policy_file("Chrome").parent_path());
  tests::write_file(policy_file("Chrome"), R"({"WebRtcIPHandlingPolicy":"default_public_interface_only"})");
  ASSERT_TRUE(apply().has_value());
  // By now the system zone is Asia/Tokyo and the policies hold the guard's value. A backup taken
  // afresh would record those as the originals, and the user's own settings would be lost.
  geo_.set_handler(tests::route_by_prefix({{"/geo1/", kBerlin}}));
  const auto second = apply();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->target_timezone, "Europe/Berlin");
  EXPECT_EQ(second->original_timezone, "Asia/Shanghai");  // not the Tokyo of the first apply

  const auto backup = load_env_guard_backup(runtime_.path());
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(backup->original_timezone, "Asia/Shanghai");
  EXPECT_EQ(backup->webrtc_entries[0].existed, true);
  EXPECT_EQ(backup->webrtc_entries[0].previous_value, "default_public_interface_only");
  EXPECT_EQ(backup->webrtc_entries[1].existed, false);

  const auto restored = restore_env_guard(seams_, runtime_.path());
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->detail, "已还原浏览器 WebRTC 策略 · 系统时区已切换为 Asia/Shanghai");
  EXPECT_FALSE(restored->has_backup);
  EXPECT_FALSE(restored->webrtc_protected);
  EXPECT_EQ(restored->current_timezone, "Asia/Shanghai");
  EXPECT_FALSE(backup_exists());
  EXPECT_EQ(policy_value("Chrome"), "default_public_interface_only");
  EXPECT_FALSE(fs::exists(policy_file("Edge")));
  EXPECT_TRUE(fs::is_directory(policy_file("Edge").parent_path()));  // the "key" stays
  // The whole history of the zone: two applies, then one restore straight back to the first
  // original without a stop at Asia/Tokyo.
  EXPECT_EQ(timedated_.set_calls(), (std::vector<std::string>{"Asia/Tokyo", "Europe/Berlin", "Asia/Shanghai"}));
}

TEST_F(EnvGuardTest, ARefusedZoneChangeIsReportedNotFailed) {
  timedated_.fail_set_timezone("Access denied");
  const auto status = apply();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->detail,
            std::string("已自动加固 WebRTC（") + kAllBrowsers +
                "）；时区未变更（切换系统时区失败: 系统没有授权更改时区（密码未通过或未输入），时区未改动 (Access "
                "denied)，可稍后在护盾页点击「同步时区与 WebRTC」重试）");
  EXPECT_FALSE(status->timezone_synced);
  EXPECT_EQ(status->current_timezone, "Asia/Shanghai");
  const auto backup = load_env_guard_backup(runtime_.path());
  ASSERT_TRUE(backup.has_value());
  EXPECT_FALSE(backup->timezone_applied);
  EXPECT_EQ(get_env_guard_status(seams_, runtime_.path()).detail,
            std::string("已加固浏览器 WebRTC（") + kAllBrowsers + "）；当前系统时区为 Asia/Shanghai");
  // Pressing the guard's button again meets the same refusal: the way out is the system's settings.
  EXPECT_EQ(
      status->problems,
      std::vector<std::string>{
          "系统时区未能切换为 Asia/Tokyo（切换系统时区失败: 系统没有授权更改时区（密码未通过或未输入），时区未改动 "
          "(Access denied)）：请在系统设置中手动将时区改为 Asia/Tokyo"});
  EXPECT_EQ(get_env_guard_status(seams_, runtime_.path()).problems,
            std::vector<std::string>{"系统时区（Asia/Shanghai）未能切换为静态 ISP 所在地时区 "
                                     "Asia/Tokyo：请在系统设置中手动将时区改为 Asia/Tokyo"});
}

TEST_F(EnvGuardTest, AZoneThatDriftedOrCannotBeReadIsAProblemOfTheStatus) {
  ASSERT_TRUE(apply().has_value());
  struct Case {
    const char* zone;  // the zone the user (or nothing) left
    const char* problem;
  };
  const Case cases[] = {
      {"Asia/Tokyo", nullptr},
      {"Europe/Paris",
       "系统时区（Europe/Paris）已与静态 ISP 所在地时区 Asia/Tokyo 不一致：点击「同步时区与 WebRTC」重新同步"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(time_zone_.set(c.zone).has_value());
    const auto problems = get_env_guard_status(seams_, runtime_.path()).problems;
    EXPECT_EQ(problems, c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{}) << c.zone;
  }
}

TEST_F(EnvGuardTest, HostsWithoutALookupGetTheFallbackZone) {
  // None of these hosts is a public IPv4 literal. The loop shares one fixture, so later rounds
  // find the fallback zone already set, and the last check covers the requests of all three.
  for (const char* host : {"isp.example.net", "192.168.1.10", ""}) {
    const auto status = apply(host);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->target_timezone, "America/Los_Angeles") << host;
  }
  EXPECT_TRUE(geo_.requests().empty());
}

TEST_F(EnvGuardTest, RestoreWithoutBackupChangesNothing) {
  const auto status = restore_env_guard(seams_, runtime_.path());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->detail, "未检测到环境修改记录，当前无需还原。");
  EXPECT_FALSE(status->has_backup);
  EXPECT_EQ(status->current_timezone, "Asia/Shanghai");
  EXPECT_TRUE(timedated_.set_calls().empty());
  // The policy folders lie below etc, so its absence shows that a restore without a backup does
  // not even create empty folders.
  EXPECT_FALSE(fs::exists(policy_root_.path() / "etc"));
}

TEST_F(EnvGuardTest, RestoreSaysWhatBecameOfTheZone) {
  struct Case {
    std::optional<std::string> original;
    bool service_refuses;
    const char* message;
    bool backup_kept;
  };
  const Case cases[] = {
      {std::nullopt, false, "未记录原时区，跳过时区还原", false},
      {"Unknown", false, "无需还原系统时区", false},
      {"   ", false, "无需还原系统时区", false},
      {"Asia/Shanghai", false, "系统时区已与 ISP 一致 (Asia/Shanghai)", false},
      {" Europe/Paris ", false, "系统时区已切换为 Europe/Paris", false},
      {"Asia/Seoul", true,
       "未能还原系统时区（切换系统时区失败: 系统没有授权更改时区（密码未通过或未输入），时区未改动 (Access "
       "denied)）；未还原的项目已保留在备份中，可稍后再次还原",
       true},
  };
  for (const auto& c : cases) {
    if (c.service_refuses) timedated_.fail_set_timezone("Access denied");
    ASSERT_TRUE(save_env_guard_backup(runtime_.path(), {c.original, "Asia/Tokyo", "Asia/Tokyo", true, {}, "x"}));
    const auto status = restore_env_guard(seams_, runtime_.path());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->detail, std::string("已还原浏览器 WebRTC 策略 · ") + c.message);
    EXPECT_EQ(backup_exists(), c.backup_kept) << c.message;  // kept only while the zone is not back
    const std::vector<std::string> problems =
        c.backup_kept ? std::vector<std::string>{"未能还原系统时区（切换系统时区失败: 系统没有授权更改时区（密码未通过或未输入），"
                                                 "时区未改动 (Access denied)）：已保留在备份中，可稍后点击「还原原时区与 "
                                                 "WebRTC」再次还原"}
                      : std::vector<std::string>{};
    EXPECT_EQ(status->problems, problems) << c.message;
  }
}

TEST_F(EnvGuardTest, RestoreTouchesOnlyTheBrowsersOfItsTable) {
  // The entry claims that Chrome's policy lay at this path with the value "x". A restore that
  // trusted the recorded target would write the file there; it has to use the store's own target
  // for the browser instead.
  const fs::path elsewhere = policy_root_.path() / "elsewhere.json";
  ASSERT_TRUE(save_env_guard_backup(
      runtime_.path(),
      {std::nullopt, "Asia/Tokyo", "Asia/Tokyo", true, {{"Chrome", elsewhere.string(), true, "x"}}, "x"}));
  ASSERT_TRUE(restore_env_guard(seams_, runtime_.path()).has_value());
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(EnvGuardTest, SafeModeRefusesAndTouchesNothing) {
  // Saved before safe mode is switched on, so the restore has real work to refuse: the recorded
  // Asia/Seoul differs from the current zone.
  ASSERT_TRUE(save_env_guard_backup(runtime_.path(), {"Asia/Seoul", "Asia/Tokyo", "Asia/Tokyo", true, {}, "x"}));
  tests::ScopedEnv safe_mode("QUILLON_SAFE_MODE", "true");
  const auto applied = apply();
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error(), kSafeModeRefusal);
  const auto restored = restore_env_guard(seams_, runtime_.path());
  ASSERT_FALSE(restored.has_value());
  EXPECT_EQ(restored.error(), kSafeModeRefusal);
  // The refusal has to come before the lookup as well, not just before the first write.
  EXPECT_TRUE(geo_.requests().empty());
  EXPECT_TRUE(timedated_.set_calls().empty());
  EXPECT_FALSE(fs::exists(policy_root_.path() / "etc"));
  EXPECT_EQ(load_env_guard_backup(runtime_.path())->original_timezone, "Asia/Seoul");
  EXPECT_EQ(get_env_guard_status(seams_, runtime_.path()).has_backup, true);  // status only reads
}

TEST_F(EnvGuardTest, StatusReadsPoliciesWithoutRegardToCase) {
  fs::create_directories(policy_file("Edge").parent_path());
  // The value is the guard's own in capitals and still counts as protection. Chrome's file below
  // is not valid JSON, which makes Chrome unprotected but does not make the status fail.
  tests::write_file(policy_file("Edge"), R"({"WebRtcIPHandlingPolicy":"DISABLE_NON_PROXIED_UDP"})");
  fs::create_directories(policy_file("Chrome").parent_path());
  tests::write_file(policy_file("Chrome"), "{unreadable");
  const EnvGuardStatus status = get_env_guard_status(seams_, runtime_.path());
  EXPECT_TRUE(status.webrtc_protected);
  EXPECT_EQ(status.webrtc_browsers, std::vector<std::string>{"Edge"});
  EXPECT_FALSE(status.has_backup);
  EXPECT_FALSE(status.timezone_synced);
  // The target zone is known only from a backup. Without one there is nothing to compare the
  // system zone with, so it does not count as synced.
  EXPECT_EQ(status.target_timezone, std::nullopt);
  EXPECT_EQ(status.detail, "已加固浏览器 WebRTC（Edge）；当前系统时区为 Asia/Shanghai");

  // With Edge's file gone no browser is protected and no backup exists, which selects the sentence
  // for a guard that was not applied.
  fs::remove(policy_file("Edge"));
  EXPECT_EQ(get_env_guard_status(seams_, runtime_.path()).detail, "尚未应用环境加固（当前系统时区：Asia/Shanghai）");
}

TEST_F(EnvGuardTest, FilesThatCannotBeWrittenFailTheApply) {
  tests::TempDir blocked;
  // A plain file where the path needs a folder makes creating the folder fail for any user,
  // whereas missing permissions would not stop root. The checks compare just the start of the
  // message, since the rest depends on the failure.
  tests::write_file(blocked.path() / "file", "");
  const auto no_folder = apply_env_guard(seams_, blocked.path() / "file" / "runtime", "8.8.8.8", std::nullopt);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_TRUE(no_folder.error().starts_with("创建运行时目录失败: ")) << no_folder.error();

  fs::create_directories(runtime_.path() / "prev_env_guard.json");  // a folder where the file belongs
  const auto no_backup = apply();
  ASSERT_FALSE(no_backup.has_value());
  EXPECT_TRUE(no_backup.error().starts_with("保存环境加固备份失败: ")) << no_backup.error();
}

// Starts the time service in the fallback zone, spelled in lower case, so that a match depends on
// ignoring case.
class EnvGuardAlreadyInZoneTest : public EnvGuardTest {
 protected:
  EnvGuardAlreadyInZoneTest() : EnvGuardTest("america/los_angeles") {}
};

TEST_F(EnvGuardAlreadyInZoneTest, AMatchingZoneIsLeftAloneAndCountsAsApplied) {
  // This host is not looked up, so the target is America/Los_Angeles. It equals the current zone
  // apart from case: no call is made to the service, yet the backup records the zone as applied.
  const auto status = apply("isp.example.net");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->detail, std::string("已自动加固 WebRTC（") + kAllBrowsers +
                                "）且系统时区已与 ISP 一致 (America/Los_Angeles)（已打开的浏览器重启一次即生效）");
  EXPECT_TRUE(status->timezone_synced);
  EXPECT_TRUE(timedated_.set_calls().empty());
  EXPECT_TRUE(load_env_guard_backup(runtime_.path())->timezone_applied);
}

}  // namespace
}  // namespace quillon
