#include "hostnet/env_guard_webrtc.h"

#include <gtest/gtest.h>

#include <map>

#include "hostnet/env_guard.h"
#include "tests/support/temp_env.h"
#include "platform/outside_services_stand_in.h"

namespace quillon {
namespace {

// In-memory stand-ins for the two seams, to reach the outcomes the real folders and the real
// service give only to other users: writes refused for want of rights, or failing otherwise.
class FakePolicies final : public platform::BrowserPolicyStore {
 public:
  enum class Refusal { none, access_denied, broken };
  std::map<std::string, std::string> values;
  std::map<std::string, Refusal> refusals;

  std::vector<platform::PolicyBrowser> browsers() override {
    return {{"Chrome", "c"}, {"Edge", "e"}, {"Brave", "b"}, {"Chromium", "m"}};
  }
  std::optional<std::string> read(const platform::PolicyBrowser& browser) override {
    const auto it = values.find(browser.name);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  platform::PolicyWriteStatus write(const platform::PolicyBrowser& browser, std::string_view value) override {
    switch (refusals[browser.name]) {
      case Refusal::access_denied:
        return std::unexpected(
            platform::PolicyWriteError{"创建 " + browser.name + " WebRTC 策略项失败: Permission denied", true});
      case Refusal::broken:
        return std::unexpected(
            platform::PolicyWriteError{"写入 " + browser.name + " WebRTC 策略失败: I/O error", false});
      case Refusal::none:
        break;
    }
    values[browser.name] = std::string(value);
    return {};
  }
  Status remove(const platform::PolicyBrowser& browser) override {
    values.erase(browser.name);
    return {};
  }
};

class FakeTimeZone final : public platform::TimeZoneSettings {
 public:
  std::string zone = "Asia/Shanghai";
  bool refuse = false;
  bool unreadable = false;
  std::optional<std::string> read() override { return unreadable ? std::nullopt : std::optional(zone); }
  Status set(std::string_view wanted) override {
    if (refuse) return fail("切换系统时区失败: denied");
    zone = wanted;
    return {};
  }
  std::string zone_name_for_iana(std::string_view iana) override { return std::string(iana); }
};

class EnvGuardRightsTest : public ::testing::Test {
 protected:
  Result<EnvGuardStatus> apply() { return apply_env_guard(seams_, runtime_.path(), "isp.example.net", std::nullopt); }

  tests::TempDir runtime_;
  FakePolicies policies_;
  FakeTimeZone time_zone_;
  OutsideServices outside_ = outside_services_at("http://127.0.0.1:9");
  EnvGuardSeams seams_{time_zone_, policies_, outside_};
};

using Refusal = FakePolicies::Refusal;

// Without administrator rights the time zone is still matched, and the sentence names the
// browsers left unprotected instead of claiming them.
TEST_F(EnvGuardRightsTest, BrowsersNeedingAdministratorAreNamedNotClaimed) {
  struct Case {
    const char* what;
    std::vector<const char*> denied;
    std::vector<const char*> protected_before;
    bool zone_refused;
    const char* detail;
    std::vector<std::string> problems;
  };
  const auto admin = [](const std::string& names) {
    return names +
           " 的浏览器策略需要管理员权限才能写入，未加固：再次点击「同步时区与 "
           "WebRTC」，在系统弹出的授权窗口中确认即可写入";
  };
  const std::string zone =
      "系统时区未能切换为 America/Los_Angeles（切换系统时区失败: denied）：请在系统设置中手动将时区改为 "
      "America/Los_Angeles";
  const Case cases[] = {
      {"all denied",
       {"Chrome", "Edge", "Brave", "Chromium"},
       {},
       false,
       "未能加固 WebRTC：Chrome / Edge / Brave / Chromium 的浏览器策略需要管理员权限才能写入；系统时区已切换为 "
       "America/Los_Angeles",
       {admin("Chrome / Edge / Brave / Chromium")}},
      {"some denied",
       {"Brave", "Chromium"},
       {},
       false,
       "已自动加固 WebRTC（Chrome / Edge）；Brave / Chromium 的浏览器策略需要管理员权限才能写入，未加固；"
       "系统时区已切换为 America/Los_Angeles（已打开的浏览器重启一次即生效）",
       {admin("Brave / Chromium")}},
      {"all denied, zone refused",
       {"Chrome", "Edge", "Brave", "Chromium"},
       {},
       true,
       "未能加固 WebRTC：Chrome / Edge / Brave / Chromium "
       "的浏览器策略需要管理员权限才能写入；时区未变更（切换系统时区失败: "
       "denied，可稍后在护盾页点击「同步时区与 WebRTC」重试）",
       {admin("Chrome / Edge / Brave / Chromium"), zone}},
      {"none denied, zone refused",
       {},
       {},
       true,
       "已自动加固 WebRTC（Chrome / Edge / Brave / Chromium）；时区未变更（切换系统时区失败: "
       "denied，可稍后在护盾页点击「同步时区与 WebRTC」重试）",
       {zone}},
      {"denied but already protected",
       {"Chrome", "Edge", "Brave", "Chromium"},
       {"Edge"},
       false,
       "已自动加固 WebRTC（Edge）；Chrome / Brave / Chromium 的浏览器策略需要管理员权限才能写入，未加固；"
       "系统时区已切换为 America/Los_Angeles（已打开的浏览器重启一次即生效）",
       {admin("Chrome / Brave / Chromium")}},
  };
  for (const auto& c : cases) {
    policies_ = FakePolicies{};
    time_zone_ = FakeTimeZone{};
    time_zone_.refuse = c.zone_refused;
    for (const char* name : c.denied) policies_.refusals[name] = Refusal::access_denied;
    for (const char* name : c.protected_before) policies_.values[name] = "disable_non_proxied_udp";
    const auto status = apply();
    ASSERT_TRUE(status.has_value()) << c.what << ": " << status.error();
    EXPECT_EQ(status->detail, c.detail) << c.what;
    EXPECT_EQ(status->problems, c.problems) << c.what;
    EXPECT_EQ(status->webrtc_protected, c.denied.size() < 4 || !c.protected_before.empty()) << c.what;
    EXPECT_EQ(time_zone_.zone, c.zone_refused ? "Asia/Shanghai" : "America/Los_Angeles") << c.what;
    std::filesystem::remove(runtime_.path() / "prev_env_guard.json");
  }
}

// A zone the service cannot read cannot be said to match: the guard's status says so, and what to do.
TEST_F(EnvGuardRightsTest, AnUnreadableZoneIsAProblem) {
  ASSERT_TRUE(apply().has_value());
  time_zone_.unreadable = true;
  const EnvGuardStatus status = get_env_guard_status(seams_, runtime_.path());
  EXPECT_EQ(status.detail, "已加固浏览器 WebRTC（Chrome / Edge / Brave / Chromium）；当前系统时区为 Unknown");
  EXPECT_EQ(status.problems,
            std::vector<std::string>{"无法读取当前系统时区，未能确认已与静态 ISP 所在地（America/Los_Angeles）"
                                     "一致：请在系统设置中手动将时区改为 America/Los_Angeles"});
}

// Nothing of ours was written for a refused browser, so its backup holds nothing to put back;
// a browser already recorded keeps its entry for a later restore with the rights.
TEST_F(EnvGuardRightsTest, BackupRecordsOnlyWhatCanBePutBack) {
  policies_.refusals["Edge"] = Refusal::access_denied;
  ASSERT_TRUE(apply().has_value());
  auto backup = load_env_guard_backup(runtime_.path());
  ASSERT_TRUE(backup.has_value());
  std::vector<std::string> names;
  for (const auto& entry : backup->webrtc_entries) names.push_back(entry.browser);
  EXPECT_EQ(names, (std::vector<std::string>{"Chrome", "Brave", "Chromium"}));

  policies_.refusals["Edge"] = Refusal::none;
  policies_.refusals["Chrome"] = Refusal::access_denied;
  ASSERT_TRUE(apply().has_value());
  backup = load_env_guard_backup(runtime_.path());
  names.clear();
  for (const auto& entry : backup->webrtc_entries) names.push_back(entry.browser);
  EXPECT_EQ(names, (std::vector<std::string>{"Chrome", "Edge", "Brave", "Chromium"}));
}

// Any other failure stops the apply as it is: browsers before it stay protected and the zone is
// not touched. The backup was written before anything changed, so a restore puts back the browser
// that was already written.
TEST_F(EnvGuardRightsTest, OtherWriteFailuresStopTheApplyAndTheBackupCoversWhatChanged) {
  policies_.values["Chrome"] = "default";
  policies_.refusals["Edge"] = Refusal::broken;
  const auto status = apply();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "写入 Edge WebRTC 策略失败: I/O error");
  EXPECT_EQ(policies_.values["Chrome"], "disable_non_proxied_udp");
  EXPECT_FALSE(policies_.values.contains("Brave"));
  EXPECT_EQ(time_zone_.zone, "Asia/Shanghai");

  const auto backup = load_env_guard_backup(runtime_.path());
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(backup->original_timezone, "Asia/Shanghai");
  ASSERT_FALSE(backup->webrtc_entries.empty());
  EXPECT_EQ(backup->webrtc_entries[0].previous_value, "default");
  policies_.refusals.clear();
  ASSERT_TRUE(restore_env_guard(seams_, runtime_.path()).has_value());
  EXPECT_EQ(policies_.values["Chrome"], "default");
  EXPECT_FALSE(policies_.values.contains("Edge"));
}

// A backup that cannot be written changes nothing: no policy, no zone.
TEST_F(EnvGuardRightsTest, ABackupThatCannotBeWrittenChangesNothing) {
  std::filesystem::create_directories(runtime_.path() / "prev_env_guard.json");  // a folder where the file goes
  const auto status = apply();
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(status.error().find("保存环境加固备份失败"), std::string::npos) << status.error();
  EXPECT_TRUE(policies_.values.empty());
  EXPECT_EQ(time_zone_.zone, "Asia/Shanghai");
}

// A restore that cannot put something back keeps exactly that in the backup and says what it is;
// the next restore, once it can, finishes the job and deletes the backup.
TEST_F(EnvGuardRightsTest, RestoreKeepsWhatCouldNotBePutBack) {
  policies_.values["Brave"] = "default";
  time_zone_.zone = "Asia/Shanghai";
  ASSERT_TRUE(apply().has_value());
  ASSERT_EQ(time_zone_.zone, "America/Los_Angeles");

  policies_.refusals["Brave"] = Refusal::broken;
  time_zone_.refuse = true;
  const auto first = restore_env_guard(seams_, runtime_.path());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->detail,
            "未能还原 Brave 的 WebRTC 策略（写入 Brave WebRTC 策略失败: I/O error） · "
            "未能还原系统时区（切换系统时区失败: denied）；未还原的项目已保留在备份中，可稍后再次还原");
  EXPECT_TRUE(first->has_backup);
  EXPECT_FALSE(policies_.values.contains("Chrome"));  // what could be put back, was
  const auto kept = load_env_guard_backup(runtime_.path());
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->webrtc_entries.size(), 1u);
  EXPECT_EQ(kept->webrtc_entries[0].browser, "Brave");
  EXPECT_EQ(kept->original_timezone, "Asia/Shanghai");

  policies_.refusals.clear();
  time_zone_.refuse = false;
  const auto second = restore_env_guard(seams_, runtime_.path());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->detail, "已还原浏览器 WebRTC 策略 · 系统时区已切换为 Asia/Shanghai");
  EXPECT_EQ(policies_.values["Brave"], "default");
  EXPECT_EQ(time_zone_.zone, "Asia/Shanghai");
  EXPECT_FALSE(load_env_guard_backup(runtime_.path()).has_value());
}

TEST_F(EnvGuardRightsTest, RestoreWritesBackOrDeletesAsRecorded) {
  policies_.values["Chrome"] = "disable_non_proxied_udp";
  policies_.values["Edge"] = "disable_non_proxied_udp";
  policies_.values["Brave"] = "disable_non_proxied_udp";
  ASSERT_TRUE(save_env_guard_backup(
      runtime_.path(),
      {"Asia/Shanghai",
       "America/Los_Angeles",
       "America/Los_Angeles",
       true,
       {{"Chrome", "c", true, "default"}, {"Edge", "e", false, std::nullopt}, {"Brave", "b", true, std::nullopt}},
       "x"}));
  ASSERT_TRUE(restore_env_guard(seams_, runtime_.path()).has_value());
  EXPECT_EQ(policies_.values["Chrome"], "default");
  EXPECT_FALSE(policies_.values.contains("Edge"));
  EXPECT_EQ(policies_.values["Brave"], "disable_non_proxied_udp");  // existed without a value: nothing to write
}

}  // namespace
}  // namespace quillon
