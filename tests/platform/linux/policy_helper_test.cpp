/*
 * Tests a small policy helper program and the runner that starts it through pkexec. The helper
 * runs as a child process and is judged by its exit code (0 done, 1 failed, 2 request refused) and
 * by what it leaves under a fixed test root. For the runner, a script named pkexec comes first on
 * PATH and either exits with a chosen code or runs the helper, and the test checks the sentence
 * that results. All tests share that one root and clear it first, so they must not run at the same
 * time.
 */
#include "platform/linux/policy_helper_runner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The helper built with its root moved under the build folder (a test-only program).
const fs::path kRoot = QUILLON_POLICY_HELPER_TEST_ROOT;
// Uses kRoot, so it has to be defined after it.
const fs::path kChromeFile = kRoot / "etc/opt/chrome/policies/managed/quillon_webrtc.json";
// Compared byte for byte, so a change in the helper's indentation or final newline fails the
// tests.
constexpr const char* kContent = "{\n  \"WebRtcIPHandlingPolicy\": \"disable_non_proxied_udp\"\n}\n";

// Clears on entry as well as on exit, because a run that was killed may have left files behind.
// The root itself is made again, so a test can check that it stayed empty.
struct CleanRoot {
  CleanRoot() {
    fs::remove_all(kRoot);
    fs::create_directories(kRoot);
  }
  ~CleanRoot() { fs::remove_all(kRoot); }
};

int run_helper(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QUILLON_POLICY_HELPER_TEST};
  argv.insert(argv.end(), args.begin(), args.end());
  return tests::run_program(argv, "", {}, std::chrono::seconds(10)).exit_code;
}

// lstat reports on a link itself and not on its target. A missing path gives 0, which differs from
// the modes expected below and so shows up as a failed check.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(PolicyHelper, WritesAndRemovesOnlyItsOwnFile) {
  CleanRoot root;
  const std::pair<const char*, const char*> browsers[] = {
      {"chrome", "etc/opt/chrome/policies/managed"},
      {"edge", "etc/opt/edge/policies/managed"},
      {"brave", "etc/brave/policies/managed"},
      {"chromium", "etc/chromium/policies/managed"},
  };
  ::umask(077);  // the folders and the file are readable by everyone whatever the caller's umask
  for (const auto& [key, folder] : browsers) {
    ASSERT_EQ(run_helper({"write", key}), 0) << key;
    const fs::path file = kRoot / folder / "quillon_webrtc.json";
    EXPECT_EQ(tests::read_file(file), kContent) << key;
    EXPECT_EQ(mode_of(file), 0644u) << key;
    EXPECT_EQ(mode_of(kRoot / folder), 0755u) << key;
    EXPECT_EQ(mode_of(kRoot / "etc"), 0755u) << key;
    // A policy file from someone else in the same folder; it has to outlive the removal below.
    tests::write_file(kRoot / folder / "other_policy.json", "{}\n");

    ASSERT_EQ(run_helper({"remove", key}), 0) << key;
    EXPECT_FALSE(fs::exists(file)) << key;
    EXPECT_TRUE(fs::exists(kRoot / folder / "other_policy.json")) << key;
    EXPECT_EQ(run_helper({"remove", key}), 0) << key << ": nothing to remove is no failure";
  }
  ::umask(022);
  // Removing where no folder was ever made creates nothing.
  fs::remove_all(kRoot / "etc");
  EXPECT_EQ(run_helper({"remove", "edge"}), 0);
  EXPECT_FALSE(fs::exists(kRoot / "etc"));
}

TEST(PolicyHelper, RefusesEveryOtherRequest) {
  CleanRoot root;
  // A request is accepted only as exactly two arguments: a known action and a lower-case browser
  // key. The key is matched whole, so "Chrome" and "../chrome" fail just as "firefox" does.
  const std::vector<std::vector<std::string>> requests = {
      {},
      {"write"},
      {"write", "firefox"},
      {"write", "Chrome"},
      {"write", "../chrome"},
      {"write", "chrome", "extra"},
      {"delete", "chrome"},
      {"write", ""},
      {"--help"},
  };
  for (const auto& request : requests) {
    EXPECT_EQ(run_helper(request), 2) << testing::PrintToString(request);
    // The empty root shows that the request is turned down before any folder is made.
    EXPECT_TRUE(fs::is_empty(kRoot)) << testing::PrintToString(request);
  }
}

TEST(PolicyHelper, FollowsNoLinks) {
  CleanRoot root;
  tests::TempDir outside;
  const fs::path target = outside.path() / "target.json";
  tests::write_file(target, "keep\n");

  // A linked folder on the way is refused.
  fs::create_directories(kRoot / "etc/opt");
  // Following this link would create policies/managed in the outside folder. The request itself is
  // well formed, so the answer is 1 for a failed operation and not 2.
  fs::create_directory_symlink(outside.path(), kRoot / "etc/opt/chrome");
  EXPECT_EQ(run_helper({"write", "chrome"}), 1);
  EXPECT_EQ(run_helper({"remove", "chrome"}), 1);
  EXPECT_FALSE(fs::exists(outside.path() / "policies"));

  // A link in the file's place, or in its temporary file's, is replaced, never written through.
  fs::create_directories(kRoot / "etc/brave/policies/managed");
  fs::create_symlink(target, kRoot / "etc/brave/policies/managed/quillon_webrtc.json");
  // The temporary file has a fixed name, so something may already be lying there. Writing through
  // either link would replace the "keep" text of the target.
  fs::create_symlink(target, kRoot / "etc/brave/policies/managed/.quillon_webrtc.json.new");
  ASSERT_EQ(run_helper({"write", "brave"}), 0);
  EXPECT_FALSE(fs::is_symlink(kRoot / "etc/brave/policies/managed/quillon_webrtc.json"));
  EXPECT_EQ(tests::read_file(kRoot / "etc/brave/policies/managed/quillon_webrtc.json"), kContent);
  EXPECT_EQ(tests::read_file(target), "keep\n");

  fs::create_directories(kRoot / "etc/chromium/policies/managed");
  // Removing has to delete the link itself and leave the file it points to.
  fs::create_symlink(target, kRoot / "etc/chromium/policies/managed/quillon_webrtc.json");
  ASSERT_EQ(run_helper({"remove", "chromium"}), 0);
  EXPECT_FALSE(fs::exists(kRoot / "etc/chromium/policies/managed/quillon_webrtc.json"));
  EXPECT_EQ(tests::read_file(target), "keep\n");
}

// A stand-in pkexec on PATH: it records its arguments and answers as told (a pkexec exit code),
// or runs the test helper with the request as an authorised pkexec would.
struct StandInPkexec {
  tests::TempDir dir;
  fs::path log = dir.path() / "pkexec.log";
  // The script's folder comes first, so a real pkexec in /usr/bin is not picked. Declared after
  // dir, which it reads.
  tests::ScopedEnv path{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"};

  explicit StandInPkexec(const std::string& answer) {
    const fs::path program = dir.path() / "bin" / "pkexec";
    // The script's first argument is the helper path, which it ignores; the second and third are
    // the action and browser. For "run" it executes the test helper, whose exit code becomes its
    // own. For an answer such as "126" it just runs exit 126.
    const std::string run = answer == "run" ? "exec '" + std::string(QUILLON_POLICY_HELPER_TEST) + "' \"$2\" \"$3\"\n"
                                            : "exit " + answer + "\n";
    // The arguments are logged before the answer is given, and appended, so a second call would
    // show up as an extra line.
    tests::write_file(program, "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\n" + run);
    fs::permissions(program, fs::perms::owner_all);
  }
};

TEST(PolicyHelperRunner, AsksThroughPkexecAndSaysWhyNothingChanged) {
  CleanRoot root;
  // Need not exist on this machine: the script only logs it and runs the test helper instead.
  const fs::path helper = "/usr/libexec/quillon/quillon-policy-helper";
  // 126 is pkexec's own code for a dismissed dialog and 127 for a missing authorisation. The
  // firefox row gets its 2 from the helper itself. Rows build on each other: the first creates the
  // file, the four failures must leave it there, and the last removes it.
  const struct {
    const char* answer;
    const char* action;
    const char* browser;
    std::optional<std::string> error;
  } cases[] = {
      {"run", "write", "chrome", std::nullopt},
      {"126", "write", "chrome", "设置浏览器 WebRTC 策略失败: 授权已取消，策略未改动"},
      {"127", "write", "chrome",
       "设置浏览器 WebRTC 策略失败: 系统没有授权（密码未通过、未输入或没有可以询问密码的授权程序），策略未改动"},
      {"run", "write", "firefox", "设置浏览器 WebRTC 策略失败: 策略助手不接受这个请求，策略未改动"},
      {"1", "write", "chrome", "设置浏览器 WebRTC 策略失败: 策略助手未能写入策略文件 (exit 1)"},
      {"run", "remove", "chrome", std::nullopt},
  };
  for (const auto& c : cases) {
    // Taken before each call, so a failing row can be shown to have neither created nor removed
    // the file.
    const bool existed = fs::exists(kChromeFile);
    StandInPkexec pkexec(c.answer);
    const auto status = platform::run_policy_helper(helper, c.action, c.browser);
    EXPECT_EQ(tests::read_file(pkexec.log), helper.string() + " " + c.action + " " + c.browser + "\n");
    if (c.error) {
      ASSERT_FALSE(status.has_value()) << c.answer;
      EXPECT_EQ(status.error(), *c.error);
      EXPECT_EQ(fs::exists(kChromeFile), existed) << c.answer;
    } else {
      ASSERT_TRUE(status.has_value()) << c.answer << ": " << status.error();
      EXPECT_EQ(fs::exists(kChromeFile), std::string(c.action) == "write") << c.action;
    }
  }

  tests::TempDir empty;
  // With an empty folder as the whole PATH there is no pkexec to start. The sentence has to differ
  // from the one for 127, which would wrongly blame the password.
  tests::ScopedEnv no_pkexec("PATH", empty.path().string());
  const auto missing = platform::run_policy_helper(helper, "write", "chrome");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "设置浏览器 WebRTC 策略失败: 找不到 pkexec（polkit），无法请求管理员授权");
}

}  // namespace
}  // namespace quillon
