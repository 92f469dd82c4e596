#include "hostnet/system_proxy.h"

#include <gtest/gtest.h>

#include "core/safe_mode.h"
#include "tests/hostnet/fake_system_proxy.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;
using tests::backup_text;
using tests::FakeSystemProxy;
using tests::read_file;
using tests::write_file;
using Write = FakeSystemProxy::Write;

// The server texts and answers below spell 17890 out, so a change here must be made in those
// strings too.
constexpr std::uint16_t kPort = 17890;

// A fresh folder for one scenario. The runtime subfolder is named but not created, which leaves
// making it to the code under test or to write_file. Members initialise in declaration order, and
// path is built from dir, so dir must stay above it.
struct Runtime {
  tests::TempDir dir;
  // Clears the variable for the scenario's lifetime; a value inherited from the environment could
  // otherwise make takeover and restore refuse.
  tests::ScopedEnv safe_mode{"QUILLON_SAFE_MODE", std::nullopt};
  fs::path path = dir.path() / "runtime";
  fs::path backup = path / "prev_sysproxy.json";
};

TEST(SystemProxy, TheBypassListIsWrittenExactly) {
  std::string expected = "localhost;127.*;10.*;";
  // Sixteen blocks, 172.16 to 172.31, at 9 characters each make 144; with 21 before and 17 after,
  // that gives the 182 checked below.
  for (int block = 16; block <= 31; ++block) expected += "172." + std::to_string(block) + ".*;";
  expected += "192.168.*;<local>";
  EXPECT_EQ(kTakeoverBypassList, expected);
  EXPECT_EQ(kTakeoverBypassList.size(), 182u);
}

TEST(SystemProxy, LocalProxyIsASubstringTestOnAnEnabledProxy) {
  struct Case {
    std::optional<SavedSystemProxy> values;
    std::uint16_t port;
    bool active;
  };
  // An enable value of 7 counts as on, and 178901 matches because it begins with 17890. The match
  // is case-sensitive and looks at the server text alone, so LOCALHOST and an address sitting in
  // the bypass list do not count.
  const std::vector<Case> cases = {
      {SavedSystemProxy{1, "127.0.0.1:17890", ""}, kPort, true},
      {SavedSystemProxy{1, "localhost:17890", ""}, kPort, true},
      {SavedSystemProxy{1, "127.0.0.1:178901", ""}, kPort, true},
      {SavedSystemProxy{1, "http=10.0.0.1:80;https=127.0.0.1:17890", ""}, kPort, true},
      {SavedSystemProxy{7, "127.0.0.1:17890", ""}, kPort, true},
      {SavedSystemProxy{0, "127.0.0.1:17890", ""}, kPort, false},
      {SavedSystemProxy{1, "127.0.0.2:17890", ""}, kPort, false},
      {SavedSystemProxy{1, "LOCALHOST:17890", ""}, kPort, false},
      {SavedSystemProxy{1, "127.0.0.1:17890", ""}, 7890, false},
      {SavedSystemProxy{1, "", "127.0.0.1:17890"}, kPort, false},
      {std::nullopt, kPort, false},
  };
  for (const auto& c : cases) {
    FakeSystemProxy settings(c.values);
    EXPECT_EQ(is_local_proxy_active(settings, c.port), c.active)
        << (c.values ? c.values->proxy_server : "(unreadable)") << " port " << c.port;
    EXPECT_TRUE(settings.writes.empty());
  }
}

TEST(SystemProxy, AForeignProxyIsBackedUpTakenOverAndRestoredExactly) {
  Runtime rt;
  const SavedSystemProxy users{1, "10.0.0.5:8080", "*.corp.example;<local>"};
  FakeSystemProxy settings(users);

  auto taken = take_over_system_proxy(settings, rt.path, kPort);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(*taken, "系统代理已自动接管至 127.0.0.1:17890");
  EXPECT_EQ(read_file(rt.backup),
            "{\n  \"proxy_enable\": 1,\n  \"proxy_server\": \"10.0.0.5:8080\",\n"
            "  \"proxy_override\": \"*.corp.example;<local>\",\n  \"absent\": []\n}");
  EXPECT_EQ(settings.values, (SavedSystemProxy{1, "127.0.0.1:17890", std::string(kTakeoverBypassList)}));

  auto restored = restore_system_proxy(settings, rt.path, kPort);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, "已还原原有系统代理 (10.0.0.5:8080)");
  EXPECT_EQ(settings.values, users);
  EXPECT_EQ(settings.writes.back(), (Write{1, "10.0.0.5:8080", "*.corp.example;<local>"}));
  EXPECT_FALSE(fs::exists(rt.backup));
}

// GNOME's automatic (PAC) mode keeps the manual hosts it does not use; hosts of ours left there by
// an earlier takeover do not make the user's automatic setting ours.
TEST(SystemProxy, AnAutomaticSettingWithOurHiddenHostsIsBackedUpAndComesBack) {
  Runtime rt;
  const SavedSystemProxy users{2, "127.0.0.1:17890", "localhost;*.corp.example"};
  FakeSystemProxy settings(users);
  // The enable value of 2 outweighs the matching address, which lets the takeover below save these
  // values instead of taking them for its own.
  EXPECT_FALSE(is_local_proxy_active(settings, kPort));

  ASSERT_TRUE(take_over_system_proxy(settings, rt.path, kPort));
  EXPECT_EQ(load_system_proxy_backup(rt.path), users);
  auto restored = restore_system_proxy(settings, rt.path, kPort);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(settings.values, users);
  EXPECT_FALSE(fs::exists(rt.backup));
}

TEST(SystemProxy, ASecondTakeoverKeepsTheFirstBackup) {
  Runtime rt;
  FakeSystemProxy settings(SavedSystemProxy{0, "192.168.1.2:3128", "intranet"});
  ASSERT_TRUE(take_over_system_proxy(settings, rt.path, kPort));
  const std::string first = read_file(rt.backup);
  ASSERT_TRUE(take_over_system_proxy(settings, rt.path, kPort));
  EXPECT_EQ(read_file(rt.backup), first);
  EXPECT_EQ(load_system_proxy_backup(rt.path), (SavedSystemProxy{0, "192.168.1.2:3128", "intranet"}));
}

TEST(SystemProxy, RestoreWritesWhatTheBackupCalls) {
  struct Case {
    SavedSystemProxy backup;
    Write written;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{1, "http=127.0.0.1:17890;https=127.0.0.1:17890;socks=10.0.0.1:1080", "a;b"},
       {0, "", "a;b"},
       "已还原系统代理设置"},
      {{1, "127.0.0.1:17890", ""}, {0, "", ""}, "已还原系统代理设置"},
      {{0, "", ""}, {0, "", ""}, "已还原系统代理设置"},
      {{0, "", "intranet;<local>"}, {0, "", "intranet;<local>"}, "已还原系统代理设置"},
      {{0, "10.0.0.5:8080", "x"}, {0, "10.0.0.5:8080", "x"}, "已还原系统代理设置"},
      {{1, "", "x"}, {1, "", "x"}, "已还原系统代理设置"},
      {{2, "10.0.0.5:8080", ""}, {2, "10.0.0.5:8080", ""}, "已还原系统代理设置"},
      // GNOME's automatic mode keeps the hosts of an earlier takeover hidden beside it: still the user's.
      {{2, "127.0.0.1:17890", "intranet"}, {2, "127.0.0.1:17890", "intranet"}, "已还原系统代理设置"},
      {{1, "localhost:17890", ""}, {1, "localhost:17890", ""}, "已还原原有系统代理 (localhost:17890)"},
      {{1, "http=10.0.0.5:8080;https=:0;socks=:0", ";"},
       {1, "http=10.0.0.5:8080;https=:0;socks=:0", ";"},
       "已还原原有系统代理 (http=10.0.0.5:8080;https=:0;socks=:0)"},
  };
  for (const auto& c : cases) {
    Runtime rt;
    write_file(rt.backup, backup_text(c.backup));
    FakeSystemProxy settings(SavedSystemProxy{1, "127.0.0.1:17890", std::string(kTakeoverBypassList)});
    auto restored = restore_system_proxy(settings, rt.path, kPort);
    ASSERT_TRUE(restored) << c.backup.proxy_server << ": " << restored.error();
    EXPECT_EQ(*restored, c.answer) << c.backup.proxy_server;
    // Comparing the whole list also shows that a restore writes once, with no separate step that
    // switches the proxy off first.
    EXPECT_EQ(settings.writes, std::vector<Write>{c.written}) << c.backup.proxy_server;
    EXPECT_FALSE(fs::exists(rt.backup));
  }
}

// The user's values that were not there are gone again after the restore; what was there comes
// back as it was.
TEST(SystemProxy, AbsentValuesAreBackedUpAndDeletedAgainOnRestore) {
  struct Case {
    const char* label;
    SavedSystemProxy users;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"a proxy without bypass list",
       {1, "127.0.0.5:8080", "", {"ProxyOverride"}},
       "已还原原有系统代理 (127.0.0.5:8080)"},
      {"no proxy server", {0, "", "<local>", {"ProxyServer"}}, "已还原系统代理设置"},
      {"nothing at all", {0, "", "", {"ProxyEnable", "ProxyServer", "ProxyOverride"}}, "已还原系统代理设置"},
      {"only a switch", {1, "", "", {"ProxyServer", "ProxyOverride"}}, "已还原系统代理设置"},
      {"everything there", {1, "127.0.0.5:8080", "<local>", {}}, "已还原原有系统代理 (127.0.0.5:8080)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Runtime rt;
    FakeSystemProxy settings(c.users);
    ASSERT_TRUE(take_over_system_proxy(settings, rt.path, kPort));
    EXPECT_EQ(load_system_proxy_backup(rt.path), c.users);
    EXPECT_EQ(settings.values, (SavedSystemProxy{1, "127.0.0.1:17890", std::string(kTakeoverBypassList)}));

    auto restored = restore_system_proxy(settings, rt.path, kPort);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, c.answer);
    EXPECT_EQ(settings.values, c.users);
    using Removals = std::vector<std::vector<std::string>>;
    EXPECT_EQ(settings.removals, c.users.absent.empty() ? Removals{} : Removals{c.users.absent});
    EXPECT_FALSE(fs::exists(rt.backup));
  }
}

TEST(SystemProxy, TheBackupRecordsAbsentValuesAndOlderBackupsStillRead) {
  struct Case {
    const char* label;
    std::string text;
    std::optional<SavedSystemProxy> read;
  };
  const std::vector<Case> cases = {
      {"written before absent values were kept",
       R"({"proxy_enable":1,"proxy_server":"127.0.0.5:8080","proxy_override":""})",
       SavedSystemProxy{1, "127.0.0.5:8080", "", {}}},
      {"absent values", R"({"proxy_enable":0,"proxy_server":"","proxy_override":"","absent":["ProxyServer"]})",
       SavedSystemProxy{0, "", "", {"ProxyServer"}}},
      {"a name this version does not know",
       R"({"proxy_enable":0,"proxy_server":"","proxy_override":"","absent":["AutoConfigURL"]})",
       SavedSystemProxy{0, "", "", {"AutoConfigURL"}}},
      {"absent as text", R"({"proxy_enable":0,"proxy_server":"","proxy_override":"","absent":"ProxyServer"})",
       std::nullopt},
      {"absent names as numbers", R"({"proxy_enable":0,"proxy_server":"","proxy_override":"","absent":[1]})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Runtime rt;
    write_file(rt.backup, c.text);
    EXPECT_EQ(load_system_proxy_backup(rt.path), c.read);
  }
  // Written and read back whole.
  Runtime rt;
  const SavedSystemProxy saved{1, "127.0.0.5:8080", "", {"ProxyOverride"}};
  write_file(rt.backup, backup_text(saved));
  EXPECT_EQ(read_file(rt.backup),
            "{\n  \"proxy_enable\": 1,\n  \"proxy_server\": \"127.0.0.5:8080\",\n  \"proxy_override\": \"\",\n"
            "  \"absent\": [\n    \"ProxyOverride\"\n  ]\n}");
  EXPECT_EQ(load_system_proxy_backup(rt.path), saved);
}

TEST(SystemProxy, ARestoreThatCannotDeleteKeepsTheBackup) {
  Runtime rt;
  write_file(rt.backup, backup_text(SavedSystemProxy{1, "127.0.0.5:8080", "", {"ProxyOverride"}}));
  struct DeleteRefused final : platform::SystemProxySettings {
    tests::FakeSystemProxy inner{SavedSystemProxy{1, "127.0.0.1:17890", std::string(kTakeoverBypassList)}};
    std::optional<SavedSystemProxy> read() override { return inner.read(); }
    Status write(std::uint32_t enable, std::string_view server, std::string_view override_list) override {
      return inner.write(enable, server, override_list);
    }
    Status remove(const std::vector<std::string>&) override { return fail("删除 ProxyOverride 失败: denied"); }
  } settings;
  auto restored = restore_system_proxy(settings, rt.path, kPort);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), "删除 ProxyOverride 失败: denied");
  EXPECT_TRUE(fs::exists(rt.backup));
}

TEST(SystemProxy, RestoreWithoutBackupOnlySwitchesOurOwnProxyOff) {
  struct Case {
    std::optional<SavedSystemProxy> present;
    std::vector<Write> writes;
    std::string answer;
  };
  // Both spellings of our address are switched off when enabled; a proxy that is already off,
  // points elsewhere or cannot be read gets no write.
  const std::vector<Case> cases = {
      {SavedSystemProxy{1, "localhost:17890", "x"}, {{0, "", ""}}, "已清理本机代理 (17890)"},
      {SavedSystemProxy{1, "127.0.0.1:17890", "x"}, {{0, "", ""}}, "已清理本机代理 (17890)"},
      {SavedSystemProxy{0, "127.0.0.1:17890", "x"}, {}, "系统代理已就绪"},
      {SavedSystemProxy{1, "10.0.0.5:8080", "x"}, {}, "系统代理已就绪"},
      {std::nullopt, {}, "系统代理已就绪"},
  };
  for (const auto& c : cases) {
    Runtime rt;
    FakeSystemProxy settings(c.present);
    auto restored = restore_system_proxy(settings, rt.path, kPort);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, c.answer);
    EXPECT_EQ(settings.writes, c.writes);
  }
  Runtime rt;
  FakeSystemProxy settings(SavedSystemProxy{1, "localhost:17890", "x"});
  ASSERT_TRUE(restore_system_proxy(settings, rt.path, kPort));
  EXPECT_EQ(settings.values, (SavedSystemProxy{0, "localhost:17890", "x"}));  // the texts stay
}

TEST(SystemProxy, AnInvalidBackupCountsAsNoneAndStaysOnDisk) {
  // All three keys must be present with the right types, and no further text may follow the
  // object. The enable value has to be a whole number that fits 32 unsigned bits: -1, 1.5 and
  // 4294967296, one past the maximum, each void the file.
  const std::vector<std::string> texts = {
      "",
      "{",
      "[]",
      "null",
      R"({"proxy_enable":1,"proxy_server":"10.0.0.5:8080"})",
      R"({"proxy_server":"10.0.0.5:8080","proxy_override":""})",
      R"({"proxy_enable":1,"proxy_server":"10.0.0.5:8080","proxy_override":""} x)",
      R"({"proxy_enable":1,"proxy_server":"10.0.0.5:8080","proxy_override":""}{})",
      R"({"proxy_enable":-1,"proxy_server":"10.0.0.5:8080","proxy_override":""})",
      R"({"proxy_enable":4294967296,"proxy_server":"10.0.0.5:8080","proxy_override":""})",
      R"({"proxy_enable":1.5,"proxy_server":"10.0.0.5:8080","proxy_override":""})",
      R"({"proxy_enable":"1","proxy_server":"10.0.0.5:8080","proxy_override":""})",
      R"({"proxy_enable":1,"proxy_server":null,"proxy_override":""})",
      R"({"proxy_enable":1,"proxy_server":"10.0.0.5:8080","proxy_override":7})",
  };
  for (const auto& text : texts) {
    Runtime rt;
    write_file(rt.backup, text);
    EXPECT_EQ(load_system_proxy_backup(rt.path), std::nullopt) << text;
    FakeSystemProxy settings(SavedSystemProxy{1, "127.0.0.1:17890", "ours"});
    auto restored = restore_system_proxy(settings, rt.path, kPort);
    ASSERT_TRUE(restored);
    // This is the answer a restore gives with no backup, so none of the file's values were used,
    // not even the well-formed ones.
    EXPECT_EQ(*restored, "已清理本机代理 (17890)") << text;
    EXPECT_EQ(read_file(rt.backup), text);
  }
}

TEST(SystemProxy, ABackupMayCarryWhiteSpaceUnicodeAndUnknownKeys) {
  Runtime rt;
  write_file(rt.backup,
             "{\"proxy_enable\":4294967295,\"proxy_server\":\"代理:1\",\"proxy_override\":\"\",\"note\":1}\n \t\r\n");
  EXPECT_EQ(load_system_proxy_backup(rt.path), (SavedSystemProxy{4294967295u, "代理:1", ""}));
}

TEST(SystemProxy, FailuresKeepTheBackupAndReportTheirText) {
  {  // the restore cannot write: the backup stays for a later restore
    Runtime rt;
    write_file(rt.backup, backup_text(SavedSystemProxy{1, "10.0.0.5:8080", "x"}));
    FakeSystemProxy settings(SavedSystemProxy{1, "127.0.0.1:17890", "ours"});
    // The fake records the attempt and then fails before changing its values.
    settings.write_error = "写入 ProxyEnable 失败: denied";
    auto restored = restore_system_proxy(settings, rt.path, kPort);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "写入 ProxyEnable 失败: denied");
    EXPECT_TRUE(fs::exists(rt.backup));
  }
  {  // the takeover cannot write: the backup was made first and stays
    Runtime rt;
    FakeSystemProxy settings(SavedSystemProxy{1, "10.0.0.5:8080", "x"});
    settings.write_error = "写入 ProxyServer 失败: denied";
    auto taken = take_over_system_proxy(settings, rt.path, kPort);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "写入 ProxyServer 失败: denied");
    // Had the write come before the save, a takeover that failed halfway could leave the user's
    // values unsaved.
    EXPECT_EQ(load_system_proxy_backup(rt.path), (SavedSystemProxy{1, "10.0.0.5:8080", "x"}));
  }
  {  // the backup cannot be saved: the setting is not touched
    Runtime rt;
    // A non-empty directory at the backup's path cannot be replaced by a file, which forces the
    // save to fail.
    fs::create_directories(rt.backup / "in-the-way");
    FakeSystemProxy settings(SavedSystemProxy{1, "10.0.0.5:8080", "x"});
    auto taken = take_over_system_proxy(settings, rt.path, kPort);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().rfind("保存系统代理备份失败: ", 0), 0u) << taken.error();
    EXPECT_TRUE(settings.writes.empty());
  }
  {  // the runtime folder cannot be made
    Runtime rt;
    // A regular file holds the folder's name, so creating the directory fails before the setting
    // is written.
    write_file(rt.path, "a file where the folder should be");
    FakeSystemProxy settings;
    auto taken = take_over_system_proxy(settings, rt.path, kPort);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().rfind("创建运行时目录失败: ", 0), 0u) << taken.error();
    EXPECT_TRUE(settings.writes.empty());
  }
}

TEST(SystemProxy, AnUnreadableSettingIsTakenOverWithoutBackup) {
  Runtime rt;
  FakeSystemProxy settings(std::nullopt);
  // With nothing readable there is nothing to save, yet the takeover goes on to write; the error
  // it returns is the fake's write error, which shows that it got that far.
  auto taken = take_over_system_proxy(settings, rt.path, kPort);
  ASSERT_FALSE(taken);  // this fake cannot be written either
  EXPECT_EQ(taken.error(), "打开系统代理注册表项失败: not available");
  EXPECT_FALSE(fs::exists(rt.backup));
  EXPECT_TRUE(fs::is_directory(rt.path));
}

TEST(SystemProxy, SafeModeTouchesNeitherTheSettingNorTheBackup) {
  Runtime rt;
  const std::string backup = backup_text(SavedSystemProxy{1, "10.0.0.5:8080", "x"});
  write_file(rt.backup, backup);
  FakeSystemProxy settings(SavedSystemProxy{1, "127.0.0.1:17890", "ours"});
  // Declared after rt, so it overrides the cleared variable and is undone first, leaving rt to put
  // back the value from before the test. Upper-case TRUE must count as on.
  tests::ScopedEnv safe("QUILLON_SAFE_MODE", "TRUE");
  for (auto operation : {take_over_system_proxy, restore_system_proxy}) {
    auto answer = operation(settings, rt.path, kPort);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kSafeModeRefusal);
  }
  EXPECT_TRUE(settings.writes.empty());
  EXPECT_EQ(read_file(rt.backup), backup);
}

}  // namespace
}  // namespace quillon
