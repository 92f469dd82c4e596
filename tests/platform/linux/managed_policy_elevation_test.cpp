// The policy store of a user without rights to the policy folders: it asks through pkexec (a
// stand-in on PATH that records its arguments and answers as told), and only for what the helper
// can do. The store runs as the user "nobody" in a tool of its own, so this needs root.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHelper = "/usr/libexec/quillon/quillon-policy-helper";

struct UnprivilegedStore {
  tests::TempDir dir;
  fs::path root = dir.path() / "root";
  fs::path log = dir.path() / "pkexec.log";

  explicit UnprivilegedStore(const std::string& pkexec_exit) {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(root / "etc");
    tests::write_file(log, "");
    fs::permissions(log, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    const fs::path pkexec = dir.path() / "bin" / "pkexec";
    tests::write_file(pkexec, "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\nexit " + pkexec_exit + "\n");
    fs::permissions(dir.path() / "bin", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(pkexec, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  }

  std::string run(const std::vector<std::string>& request) {
    std::vector<std::string> argv = {"setpriv",
                                     "--reuid=65534",
                                     "--regid=65534",
                                     "--clear-groups",
                                     "env",
                                     "PATH=" + (dir.path() / "bin").string() + ":/usr/bin:/bin",
                                     QUILLON_POLICY_STORE_TOOL,
                                     root.string(),
                                     kHelper};
    argv.insert(argv.end(), request.begin(), request.end());
    const auto result = tests::run_program(argv, "", {}, std::chrono::seconds(30));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
  }
};

TEST(ManagedPolicyElevation, AsksThroughPkexecOnlyWhenDeniedAndOnlyForWhatTheHelperDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the store as another user needs root";
  const struct {
    const char* pkexec_exit;
    std::vector<std::string> request;
    const char* answer;
    const char* pkexec_call;  // empty: pkexec is not asked
  } cases[] = {
      {"0", {"write", "Chrome", "disable_non_proxied_udp"}, "ok\n", "write chrome"},
      {"0", {"write", "Brave", "disable_non_proxied_udp"}, "ok\n", "write brave"},
      {"126",
       {"write", "Edge", "disable_non_proxied_udp"},
       "denied|设置浏览器 WebRTC 策略失败: 授权已取消，策略未改动\n",
       "write edge"},
      // A user's earlier value cannot be put back by the helper: the denial stands.
      {"0", {"write", "Chromium", "default"}, "denied|创建 Chromium WebRTC 策略项失败: Permission denied\n", ""},
  };
  for (const auto& c : cases) {
    UnprivilegedStore store(c.pkexec_exit);
    EXPECT_EQ(store.run(c.request), c.answer) << c.request[1];
    const std::string expected_log = *c.pkexec_call ? std::string(kHelper) + " " + c.pkexec_call + "\n" : "";
    EXPECT_EQ(tests::read_file(store.log), expected_log) << c.request[1];
  }

  // A cancelled prompt is not shown again for the next browsers of the same pass.
  UnprivilegedStore cancelled("126");
  const std::string refusal = "denied|设置浏览器 WebRTC 策略失败: 授权已取消，策略未改动\n";
  EXPECT_EQ(cancelled.run({"write-all", "-", "disable_non_proxied_udp"}), refusal + refusal + refusal + refusal);
  EXPECT_EQ(tests::read_file(cancelled.log), std::string(kHelper) + " write chrome\n");

  UnprivilegedStore store("0");
  const fs::path file = store.root / "etc/opt/chrome/policies/managed/quillon_webrtc.json";
  tests::write_file(file, "{\"WebRtcIPHandlingPolicy\": \"disable_non_proxied_udp\"}\n");
  fs::permissions(file,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  for (const auto& folder :
       {"etc", "etc/opt", "etc/opt/chrome", "etc/opt/chrome/policies", "etc/opt/chrome/policies/managed"})
    fs::permissions(store.root / folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(store.run({"remove", "Chrome"}), "ok\n");
  EXPECT_EQ(tests::read_file(store.log), std::string(kHelper) + " remove chrome\n");
}

}  // namespace
}  // namespace quillon
